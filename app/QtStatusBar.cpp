#include "app/QtStatusBar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QWidgetAction>

#include "platform/linux/X11Hints.h"

#include "app/StatusStripLook.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Theme.h"

namespace corvella {

using platform::StatusMenu;
using platform::StatusItem;
using platform::keepOutOfTaskbar;

namespace {

// A menu item showing a view it does not own: the view is handed back, not deleted, when the
// menu lets go of it, so cards outlive every rebuild.
class BorrowedViewAction : public QWidgetAction {
public:
    BorrowedViewAction(QObject* parent, QWidget* view) : QWidgetAction(parent), view_(view) {}

protected:
    QWidget* createWidget(QWidget* parent) override {
        view_->setParent(parent);
        return view_;
    }
    void deleteWidget(QWidget* widget) override {
        widget->hide();
        widget->setParent(nullptr);
    }

private:
    QWidget* view_;
};

}  // namespace

class QtStatusMenu : public StatusMenu {
public:
    QtStatusMenu() : menu_(new QMenu) {
        menu_->setObjectName("dashboardMenu");
        QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
            if (willOpen_) willOpen_();
        });
    }
    // QMenu::clear() would delete the menu's own actions at once, under a caller that may be one
    // of them; they are taken out and deleted later instead. Views in the items are handed back.
    void removeAllItems() override {
        const auto actions = menu_->actions();
        for (QAction* a : actions) {
            menu_->removeAction(a);
            if (a->parent() == menu_.get()) a->deleteLater();
        }
    }
    void addActionItem(const std::string& title, std::function<void()> action) override {
        QAction* a = menu_->addAction(QString::fromStdString(title));
        QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] {
            if (action) action();
        });
    }
    void addViewItem(QWidget* view) override { menu_->addAction(new BorrowedViewAction(menu_.get(), view)); }
    void addSeparator() override { menu_->addSeparator(); }
    void setWillOpen(std::function<void()> willOpen) override { willOpen_ = std::move(willOpen); }

    QMenu* qmenu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
    std::function<void()> willOpen_;
};

class StatusStrip : public QWidget {
public:
    explicit StatusStrip(QtStatusMenu* menu)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          menu_(menu) {
        setObjectName("statusStrip");
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle("Corvella");
        setFixedSize(statusStripSize(title_));
    }

    // An empty title shows nothing: the strip goes away until a title has something to show.
    void setTitle(const ui::AttributedString& title) {
        title_ = title;
        setFixedSize(statusStripSize(title_));
        placeAtTopRight();
        if (title_.empty()) {
            hide();
        } else if (!isVisible()) {
            keepOutOfTaskbar(this);  // the window manager forgets it whenever the strip is hidden
            show();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintStatusStrip(p, title_, size());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) popUpMenu();
    }

public:
    void popUpMenu() {
        QMenu* m = menu_->qmenu();
        m->popup(mapToGlobal(QPoint(width() - m->sizeHint().width(), height())));
    }

private:
    void placeAtTopRight() {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            move(area.right() - width() + 1, area.top());
        }
    }

    QtStatusMenu* menu_;
    ui::AttributedString title_;
};

namespace {

// The tray's picture: the pulse symbol, light on a dark rounded square.
QIcon trayPicture() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
        p.fillPath(square, ui::toQColor(ui::theme::trayBackground));
        const double inset = side * 0.14;
        const QSizeF box(side - 2 * inset, side - 2 * inset);
        const QImage pulse = ui::tintedSymbol(ui::symbol("waveform.path.ecg", box.height() * 11.0 / 13.0,
                                                         ui::FontWeight::Bold),
                                              ui::theme::markGreen, box);
        p.drawImage(QRectF(QPointF(inset, inset), box), pulse);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

QtStatusItem::QtStatusItem()
    : menu_(std::make_unique<QtStatusMenu>()), strip_(std::make_unique<StatusStrip>(menu_.get())) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = std::make_unique<QSystemTrayIcon>(trayPicture());
    tray_->setToolTip("Corvella");
    // Our own dashboard, never the tray's exported menu: that one drops the cards.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](QSystemTrayIcon::ActivationReason) {
        QMenu* m = menu_->qmenu();
        const QRect icon = tray_->geometry();
        if (!icon.isValid()) {
            m->popup(QCursor::pos());
            return;
        }
        // Below the icon when it sits in the upper half of its screen, above it otherwise.
        const QScreen* screen = QGuiApplication::screenAt(icon.center());
        const bool top = !screen || icon.center().y() < screen->geometry().center().y();
        const QSize menuSize = m->sizeHint();
        m->popup(top ? icon.bottomLeft() + QPoint(0, 1) : icon.topLeft() - QPoint(0, menuSize.height() + 1));
    });
    tray_->show();
}

QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::setAttributedTitle(const ui::AttributedString& title) {
    strip_->setTitle(title);
    if (tray_) tray_->setToolTip(QString::fromStdString(title.textOnly()));
}

QSystemTrayIcon* QtStatusItem::trayIcon() const { return tray_.get(); }

StatusMenu& QtStatusItem::menu() { return *menu_; }

void QtStatusItem::popUpMenu() { strip_->popUpMenu(); }

QWidget* QtStatusItem::strip() const { return strip_.get(); }

QMenu* QtStatusItem::qmenu() const { return menu_->qmenu(); }

std::shared_ptr<StatusItem> QtStatusBar::statusItem(double) { return std::make_shared<QtStatusItem>(); }

}  // namespace corvella
