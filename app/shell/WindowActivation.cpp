#include "app/shell/WindowActivation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "app/shell/DisplayPlatform.h"
#include "platform/linux/X11Hints.h"

namespace corvella {

namespace {

// Gives the startup id to each ordinary window shown while it exists. The show event comes
// before Qt maps the window, which is when the window manager reads the id.
class StartupIdGiver : public QObject {
public:
    explicit StartupIdGiver(QByteArray id) : id_(std::move(id)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~StartupIdGiver() override { platform::endStartup(id_); }
    StartupIdGiver(const StartupIdGiver&) = delete;
    StartupIdGiver& operator=(const StartupIdGiver&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip) platform::setStartupId(widget, id_);
        return false;
    }

private:
    QByteArray id_;
};

}  // namespace

void runWithActivationToken(const std::string& platform, const QString& token, const std::function<void()>& action) {
    if (token.isEmpty()) {
        if (action) action();
        return;
    }
    const QByteArray bytes = token.toLatin1();
    if (isWaylandPlatform(platform)) {
        qputenv("XDG_ACTIVATION_TOKEN", bytes);
        if (action) action();
        // Qt unsets the variable when a window takes it.
        if (qgetenv("XDG_ACTIVATION_TOKEN") == bytes) qunsetenv("XDG_ACTIVATION_TOKEN");
        return;
    }
    const StartupIdGiver giver(bytes);
    if (action) action();
}

}  // namespace corvella
