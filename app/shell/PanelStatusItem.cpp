#include "app/shell/PanelStatusItem.h"

#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "app/shell/DashboardAccess.h"
#include "app/shell/DisplayPlatform.h"
#include "app/shell/PanelPlacement.h"
#include "app/shell/QtStatusBar.h"
#include "app/shell/WindowActivation.h"
#include "platform/AppId.h"
#include "platform/UserDefaults.h"
#include "platform/linux/SessionBusKeeper.h"
#include "platform/linux/StatusNotifierItem.h"

namespace corvella {

namespace {

// The dashboard as a window of its own, for Wayland: Qt turns a popup with no window of ours to
// hang from into a centred toplevel named after the program's binary. Here it is a toplevel on
// purpose, titled "Corvella", of a fixed size that follows its cards (tiling compositors float a
// window whose smallest and largest sizes agree, as sway does), closing on Escape and when the
// compositor gives the focus elsewhere, as the popup does on X11.
class DashboardWindowRules : public QObject {
public:
    explicit DashboardWindowRules(QMenu* dashboard) : QObject(dashboard), dashboard_(dashboard) {
        dashboard->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        dashboard->setWindowTitle(QStringLiteral("Corvella"));
        dashboard->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dashboard_) return false;
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::LayoutRequest: fitSize(); break;
            case QEvent::ActionAdded:
            case QEvent::ActionChanged:
            case QEvent::ActionRemoved:
                // The menu measures its entries anew after this event: the size follows then.
                QTimer::singleShot(0, this, [this] { fitSize(); });
                break;
            case QEvent::WindowDeactivate: dashboard_->hide(); break;
            case QEvent::KeyPress:
                // Also when a card's button has the focus: the key comes up to the dashboard.
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                    dashboard_->hide();
                    return true;
                }
                break;
            default: break;
        }
        return false;
    }

private:
    void fitSize() {
        const QSize wanted = dashboard_->sizeHint();
        if (wanted.isValid() && (dashboard_->minimumSize() != wanted || dashboard_->maximumSize() != wanted)) {
            dashboard_->setFixedSize(wanted);
        }
    }

    QMenu* dashboard_;
};

// Screens as the dashboard's placement sees them.
std::vector<panel::ScreenArea> screenAreas() {
    std::vector<panel::ScreenArea> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back({s->geometry(), s->availableGeometry()});
    return screens;
}

// A dashboard opened where a panel asked is placed again whenever its size changes while it is
// open (a row added to the applications' list): QMenu keeps its top-left corner as it grows, so
// one opened above a panel at the bottom would grow down over the panel and off the screen.
class KeepAtPanelAnchor : public QObject {
public:
    KeepAtPanelAnchor(QMenu* dashboard, const std::optional<QPoint>& anchor)
        : QObject(dashboard), dashboard_(dashboard), anchor_(anchor) {
        dashboard->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dashboard_ || event->type() != QEvent::Resize || !anchor_ || !dashboard_->isVisible()) {
            return false;
        }
        const QPoint at = panel::dashboardPlacement(*anchor_, dashboard_->size(), screenAreas());
        if (at != dashboard_->pos()) dashboard_->move(at);
        return false;
    }

private:
    QMenu* dashboard_;
    const std::optional<QPoint>& anchor_;  // the panel's point while the dashboard opened there is open
};

}  // namespace

namespace {
constexpr int kPictureSides[] = {24, 48};

QString iconFile(const QString& themePath, int side) {
    return QStringLiteral("%1/hicolor/%2x%2/apps/%3.png").arg(themePath).arg(side).arg(QLatin1String(platform::kAppId));
}
}  // namespace

QString panelIconThemePath() {
    const QString app = QCoreApplication::applicationDirPath();
    // The build tree keeps the icons beside the program; an install keeps them under its prefix.
    for (const QString& folder : {app + QStringLiteral("/icons"), app + QStringLiteral("/../share/icons")}) {
        if (QFileInfo::exists(iconFile(folder, kPictureSides[0]))) return QDir(folder).absolutePath();
    }
    return {};
}

QList<QImage> panelIconPictures() {
    QList<QImage> pictures;
    const QString theme = panelIconThemePath();
    if (!theme.isEmpty()) {
        for (int side : kPictureSides) {
            // Our own PNG files, read as PNG only: a reader left to guess first asks every image
            // plugin (GIF, ICO, JPEG with libjpeg) whether it reads the file, which loads them all
            // for the rest of the run.
            QImageReader reader(iconFile(theme, side), "png");
            reader.setAutoDetectImageFormat(false);
            const QImage picture = reader.read();
            if (!picture.isNull()) pictures.append(picture);
        }
    }
    if (!pictures.isEmpty()) return pictures;
    const QIcon icon = trayPicture();
    for (int side : kPictureSides) pictures.append(icon.pixmap(QSize(side, side)).toImage());
    return pictures;
}

PanelStatusItem::PanelStatusItem(bool showStrip, QDBusConnection bus, const QString& platform)
    : tell([](const char* line) { std::fprintf(stderr, "corvella: %s\n", line); }),
      showStrip_(showStrip),
      platform_((platform.isEmpty() ? QGuiApplication::platformName() : platform).toStdString()),
      qt_(std::make_unique<QtStatusItem>(false)),
      panel_(std::make_unique<platform::StatusNotifierItem>(QString::fromLatin1(platform::kAppId),
                                                            QStringLiteral("Corvella"), std::move(bus))) {
    panel_->setIconThemePath(panelIconThemePath());
    panel_->setIcon(QString::fromLatin1(platform::kAppId), panelIconPictures());
    panel_->onActivate = [this](QPoint anchor) { activatedAt(anchor); };
    panel_->onOpenDashboard = [this] { popUpMenu(); };
    panel_->onSettings = [this] {
        if (openSettings_) openSettings_();
    };
    panel_->onQuit = [this] {
        if (quit_) quit_();
    };
    panel_->onHistory = [this] {
        if (openHistory_) openHistory_();
    };
    panel_->onHostAvailableChanged = [this](bool available) { hostChanged(available); };
    panel_->runAction = [this](const QString& token, const std::function<void()>& action) {
        runWithActivationToken(platform_, token, action);
    };
    if (isWaylandPlatform(platform_)) {
        new DashboardWindowRules(qt_->qmenu());
    } else {
        new KeepAtPanelAnchor(qt_->qmenu(), openAtAnchor_);
        // Opened from the strip next, it grows down from under the strip as it should.
        QObject::connect(qt_->qmenu(), &QMenu::aboutToHide, qt_->qmenu(), [this] { openAtAnchor_.reset(); });
    }
    // A hidden strip waits for the answer on a panel host instead of flashing up meanwhile.
    showStripAsChosen();
    // Without a bus no panel can host the item: the tray and the strip do the work.
    if (!panel_->start()) hostChanged(false);
}

PanelStatusItem::~PanelStatusItem() = default;

void PanelStatusItem::hostChanged(bool available) {
    // A panel showing our item makes Qt's own icon a second copy; without one the strip shows
    // whatever the user chose, so the dashboard stays within reach. While a watcher holds our
    // item, Qt's icon stays away as well: a panel starting up runs its watcher before its host,
    // and Qt's icon would register there too, to show for a moment as a second, blank item.
    hosted_ = available;
    qt_->setTrayShown(!available && !panel_->heldByWatcher());
    showStripAsChosen();
}

void PanelStatusItem::setStripWanted(bool wanted) {
    if (wanted == showStrip_) return;
    showStrip_ = wanted;
    showStripAsChosen();
}

void PanelStatusItem::showStripAsChosen() {
    // Before the panel's answer a strip the user hid keeps waiting for it.
    const StripOnScreen strip = stripOnScreen(platform_, hosted_, showStrip_);
    qt_->setStripShown(strip.shown);
    if (strip.hint && !hinted_) {
        hinted_ = true;
        if (tell) tell(kWaylandStripHint);
    }
}

void PanelStatusItem::setAttributedTitle(const ui::AttributedString& title) { qt_->setAttributedTitle(title); }

platform::StatusMenu& PanelStatusItem::menu() { return qt_->menu(); }

void PanelStatusItem::popUpMenu() {
    if (lastAnchor_ && !qt_->strip()->isVisible()) {
        popUpMenuAt(*lastAnchor_);
        return;
    }
    qt_->popUpMenu();
}

void PanelStatusItem::activatedAt(QPoint given) {
    // On X11 the pointer's place is known, and it is where the click was when a panel gives a
    // point far from it.
    std::optional<QPoint> pointer;
    if (platform_ == "xcb") pointer = QCursor::pos();
    popUpMenuAt(panel::activationPoint(given, pointer));
}

void PanelStatusItem::popUpMenuAt(QPoint anchor) {
    lastAnchor_ = anchor;
    QMenu* m = qt_->qmenu();
    m->popup(panel::dashboardPlacement(anchor, m->sizeHint(), screenAreas()));
    openAtAnchor_ = anchor;
    // On Wayland the dashboard is a window of its own: asking for the focus hands the compositor
    // the panel's activation token, when it gave one.
    if (isWaylandPlatform(platform_)) m->activateWindow();
    focusFirstDashboardButton(m);
}

void PanelStatusItem::setPanelReadings(const platform::PanelReadings& r) {
    qt_->setPanelReadings(r);  // the strip's words for screen readers
    panel_->setToolTip(QString::fromStdString(r.words));
    // The same words where Qt's tray icon stands in for the panel item.
    qt_->setTrayToolTip(QStringLiteral("Corvella\n") + QString::fromStdString(r.words));
    panel_->setLabel(QString::fromStdString(r.label), QString::fromStdString(r.labelGuide));
    panel_->setNeedsAttention(r.needsAttention);
    panel_->setMenuTexts(QString::fromStdString(r.openDashboardText), QString::fromStdString(r.settingsText),
                         QString::fromStdString(r.quitText));
    // The history entry shows once the controller has somewhere to send it.
    panel_->setHistoryMenuText(openHistory_ ? QString::fromStdString(r.historyText) : QString());
}

void PanelStatusItem::setPanelActions(std::function<void()> openSettings, std::function<void()> quit) {
    openSettings_ = std::move(openSettings);
    quit_ = std::move(quit);
}

void PanelStatusItem::setHistoryAction(std::function<void()> openHistory) { openHistory_ = std::move(openHistory); }

std::shared_ptr<platform::StatusItem> PanelStatusBar::statusItem(double) {
    if (!keeper_) return std::make_shared<PanelStatusItem>(showStrip_);
    auto item = std::make_shared<PanelStatusItem>(showStrip_, keeper_->bus());
    platform::StatusNotifierItem* panel = &item->panelItem();
    QObject::connect(keeper_, &platform::SessionBusKeeper::reconnected, panel,
                     [panel](const QDBusConnection& bus) { panel->moveToBus(bus); });
    return item;
}

}  // namespace corvella
