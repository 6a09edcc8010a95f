#include "app/shell/QtStatusBar.h"

#include <algorithm>
#include <cstdint>

#include <QAccessible>
#include <QActionEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

#include "platform/linux/X11Hints.h"

#include "app/shell/DashboardAccess.h"
#include "app/shell/StatusStripLook.h"
#include "app/shell/StripPlacement.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Theme.h"

namespace corvella {

using platform::keepOutOfTaskbar;
using platform::makeDock;
using platform::reserveTopEdge;
using platform::StatusItem;
using platform::StatusMenu;

namespace {

// A menu item showing a view it does not own: the view is handed back, not deleted, when the
// menu lets go of it, so cards outlive every rebuild.
class BorrowedViewAction : public QWidgetAction {
public:
    BorrowedViewAction(QObject* parent, QWidget* view) : QWidgetAction(parent), view_(view) {}
    QWidget* view() const { return view_; }
    // The view's height when the menu last placed it.
    int placedHeight = -1;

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

// Menu geometry without the style's frame and margins: the panel is painted by the menu itself.
class DashboardMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            case PM_MenuPanelWidth:
            case PM_MenuHMargin:
            case PM_MenuVMargin:
            case PM_MenuDesktopFrameWidth: return 0;
            default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// The dashboard's window: a dark, slightly translucent rounded panel whatever the desktop's theme,
// since the cards are drawn for a dark menu.
class DashboardMenu : public QMenu {
public:
    DashboardMenu() {
        setAttribute(Qt::WA_TranslucentBackground);
        setStyle(&style_);
        setContentsMargins(0, kPanelPadding, 0, kPanelPadding);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // Every card is see-through, so any card's repaint repaints the panel under it: the
            // panel is drawn once per size and pixel ratio and copied.
            const QSize panelSize = size();
            const QImage& panel = panel_.picture(panelSize, devicePixelRatioF(), [panelSize](QPainter& p) {
                QPainterPath path;
                path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(panelSize)).adjusted(0.5, 0.5, -0.5, -0.5),
                                    kPanelRadius, kPanelRadius);
                p.fillPath(path, ui::toQColor(ui::theme::dashboardBackground));
                p.strokePath(path, QPen(ui::toQColor(ui::theme::dashboardBorder), 1));
            });
            QPainter p(this);
            p.drawImage(QPointF(0, 0), panel);
        }
        // Plain text items (none in the dashboard itself) are drawn the usual way.
        const auto items = actions();
        const bool plain =
            std::any_of(items.begin(), items.end(), [](QAction* a) { return !qobject_cast<QWidgetAction*>(a); });
        if (plain) QMenu::paintEvent(event);
    }
    // The keyboard moves between the cards' buttons, not the menu's entries.
    bool focusNextPrevChild(bool next) override { return moveDashboardFocus(this, next); }
    void keyPressEvent(QKeyEvent* event) override {
        if (!handleDashboardKey(this, event)) QMenu::keyPressEvent(event);
    }

private:
    static constexpr int kPanelPadding = 5;
    static constexpr double kPanelRadius = 8;
    DashboardMenuStyle style_;
    ui::CachedLayer panel_;  // the panel as last drawn
};

}  // namespace

// A rebuild reuses the menu's entries where the same view stays in the same order and adds or
// removes only what differs, so a rebuild of an open dashboard never closes, moves or repaints it
// as a whole: the pointer's hover and a button held down stay as they are.
class QtStatusMenu : public StatusMenu {
public:
    QtStatusMenu() : menu_(new DashboardMenu) {
        menu_->setObjectName("dashboardMenu");
        QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
            if (willOpen_) willOpen_();
        });
    }
    // Entries let go of their views before the menu goes, so the views are never deleted with it.
    ~QtStatusMenu() override {
        const auto items = menu_->actions();
        for (QAction* a : items) menu_->removeAction(a);
    }
    void removeAllItems() override { cursor_ = 0; }
    void addActionItem(const std::string& title, std::function<void()> action) override {
        auto* a = new QAction(QString::fromStdString(title), menu_.get());
        QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] {
            if (action) action();
        });
        insert(a);
    }
    void addViewItem(QWidget* view) override {
        const auto items = menu_->actions();
        for (qsizetype j = cursor_; j < items.size(); ++j) {
            const auto* shown = dynamic_cast<BorrowedViewAction*>(items[j]);
            if (shown && shown->view() == view) {
                for (qsizetype k = cursor_; k < j; ++k) discard(items[k]);
                ++cursor_;
                return;
            }
        }
        insert(new BorrowedViewAction(menu_.get(), view));
    }
    void addSeparator() override {
        auto* a = new QAction(menu_.get());
        a->setSeparator(true);
        insert(a);
    }
    void endRebuild() override {
        const auto items = menu_->actions();
        for (qsizetype k = cursor_; k < items.size(); ++k) discard(items[k]);
        // A view that changed its height (the top-apps card) needs the entries below it moved.
        for (QAction* a : menu_->actions()) {
            auto* borrowed = dynamic_cast<BorrowedViewAction*>(a);
            if (!borrowed || borrowed->placedHeight == borrowed->view()->height()) continue;
            borrowed->placedHeight = borrowed->view()->height();
            QActionEvent changed(QEvent::ActionChanged, a);
            QCoreApplication::sendEvent(menu_.get(), &changed);
        }
    }
    void setWillOpen(std::function<void()> willOpen) override { willOpen_ = std::move(willOpen); }

    QMenu* qmenu() const { return menu_.get(); }

private:
    void insert(QAction* a) {
        const auto items = menu_->actions();
        menu_->insertAction(cursor_ < items.size() ? items[cursor_] : nullptr, a);
        ++cursor_;
    }
    // Taken out now, deleted later: the caller may be running inside one of the menu's actions.
    // A view in the entry is handed back.
    void discard(QAction* a) {
        menu_->removeAction(a);
        if (a->parent() == menu_.get()) a->deleteLater();
    }

    std::unique_ptr<QMenu> menu_;
    std::function<void()> willOpen_;
    qsizetype cursor_ = 0;
};

class StatusStrip : public QWidget {
public:
    explicit StatusStrip(QtStatusMenu* menu)
        : QWidget(nullptr,
                  Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          menu_(menu) {
        setObjectName("statusStrip");
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle("Corvella");
        setAccessibleName("Corvella");
        setFixedSize(statusStripSize(title_));
        // A change of the primary screen, of its size or of its panels moves the strip at once,
        // not only with the next title.
        QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
            followScreen(screen);
            placeSoon();
        });
        followScreen(QGuiApplication::primaryScreen());
        // A panel that comes, goes or changes its band moves the strip at once (the window
        // manager's work area and client list change), not only with the next title.
        rootWatch_ = platform::watchRootArea([this] { placeSoon(); });
        // A first look at the work area and the bands, before the strip ever shows, so that a
        // band then withdrawn is known as a band.
        if (rootWatch_) placeSoon();
    }

    // What screen readers hear of the readings: the title in words, announced when it changes
    // (setting the description sends DescriptionChanged, so an unchanged one is not set again).
    void setWords(const QString& words) {
        if (words == accessibleDescription()) return;
        setAccessibleDescription(words);
    }

    // An empty title leaves the program's mark on the strip, so the dashboard stays reachable.
    void setTitle(const ui::AttributedString& title) {
        // Every reading of a cycle sets the title; one that looks the same repaints nothing.
        const bool same = titled_ && title == title_;
        title_ = title;
        titled_ = true;
        const QSize wanted = same ? size() : statusStripSize(title_);
        const bool resized = wanted != size();
        if (resized) setFixedSize(wanted);
        // A hidden strip has no place: it is placed from the screen as it is when it shows again.
        // A shown one stays where it is until its size changes; the screen, the work area and the
        // other docks moving it are followed as they change (the watches in the constructor), so a
        // cycle costs the X server no round trips.
        if (wanted_) {
            if (!isVisible() || resized) placeAtTopRight();
            if (!isVisible()) {
                keepOutOfTaskbar(this);  // the window manager forgets it whenever the strip is hidden
                makeDock(this);          // the band itself was reserved as the strip was placed
                show();
                platform::showOnEveryDesktop(this);  // Qt gives it the current desktop as it maps it
            }
        }
        if (!same) update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintStatusStrip(p, title_, size());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
            clearDashboardFocus(menu_->qmenu());  // a click shows no focus ring
            popUpMenu();
        }
    }

public:
    // A hidden strip stays hidden through new titles until it is wanted again, and reserves
    // nothing meanwhile: its band is withdrawn and the dock unmapped.
    void setWanted(bool wanted) {
        wanted_ = wanted;
        if (!wanted) {
            if (!reserved_.isEmpty()) reserveTopEdge(this, QRect());
            reserved_ = QRect();
            hide();
        } else if (titled_) {
            setTitle(title_);
        }
    }
    bool wanted() const { return wanted_; }
    // How many times the strip was placed (its free area asked of the display server).
    std::uint64_t placements() const { return placements_; }
    void popUpMenu() {
        QMenu* m = menu_->qmenu();
        // From the strip's own geometry (where it was placed), not mapToGlobal: that goes through
        // Qt's platform window, whose position follows the window manager's configure events, and
        // under openbox it read 0,0 for the mapped dock until the window manager next configured
        // it, so the first dashboards opened at the screen's left edge.
        const QRect at = geometry();
        m->popup(QPoint(at.x() + at.width() - m->sizeHint().width(), at.y() + at.height()));
    }

private:
    // At the top-right of the primary screen's free area. On X11 the strip is a dock that
    // reserves its band at the top edge, so that maximised windows (and their title bars' buttons)
    // start below it, and the reservation follows the strip.
    // The changes that move the strip come together (the window manager sets its work area and
    // client list at once, and Qt reports the work area too, also after the strip's own band
    // changed it): one placement after them, from the event loop.
    void placeSoon() {
        if (placementQueued_) return;
        placementQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            placementQueued_ = false;
            if (isVisible()) {
                placeAtTopRight();
            } else if (QScreen* s = QGuiApplication::primaryScreen()) {
                // A hidden strip follows the work area too, so that when it shows again it can
                // tell a band being withdrawn from a bar no window publishes.
                if (const auto others = platform::otherStruts(this)) learnWorkArea(*s, *others);
            }
        });
    }

    void placeAtTopRight() {
        QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return;
        ++placements_;
        move(placeOn(*s));
        if (geometry() != reserved_) {
            reserveTopEdge(this, geometry());
            reserved_ = geometry();
        }
    }

    // Where the strip's top-left corner goes on the screen, in Qt's coordinates. On X11 the free
    // area is computed from what the other docks reserve and what else the window manager's work
    // area holds (GNOME Shell's bar), never from the strip's own band, which that work area counts
    // too; elsewhere the strip reserves nothing and Qt's available area is the free one.
    QPoint placeOn(const QScreen& s) {
        const QRect screen = s.geometry();
        if (const auto others = platform::otherStruts(this)) {
            // The server's pixels: Qt keeps the screen's origin in them and scales what lies inside.
            const double ratio = s.devicePixelRatio() > 0 ? s.devicePixelRatio() : 1;
            const QPoint origin = screen.topLeft();
            const QRect device(origin, (QSizeF(screen.size()) * ratio).toSize());
            learnWorkArea(s, *others);
            const QRect place = strip::stripPlacement(device, others->root, others->struts,
                                                      (QSizeF(size()) * ratio).toSize(), unlisted_);
            return origin + (QPointF(place.topLeft() - origin) / ratio).toPoint();
        }
        const QRect area = s.availableGeometry();
        return {area.right() - width() + 1, area.top()};
    }

    // What the work area reserves beyond the docks' bands, in the server's pixels, beside the
    // strip's own band as last reserved.
    void learnWorkArea(const QScreen& s, const platform::OtherStruts& others) {
        const double ratio = s.devicePixelRatio() > 0 ? s.devicePixelRatio() : 1;
        const QPoint origin = s.geometry().topLeft();
        const QRect device(origin, (QSizeF(s.geometry().size()) * ratio).toSize());
        QRect own;
        if (!reserved_.isEmpty()) {
            own = QRect(origin + (QPointF(reserved_.topLeft() - origin) * ratio).toPoint(),
                        (QSizeF(reserved_.size()) * ratio).toSize());
        }
        unlisted_ = strip::unlistedEdges(device, others.root, others.struts, others.workArea, own, unlisted_);
    }

    void followScreen(QScreen* screen) {
        QObject::disconnect(screenChanged_);
        QObject::disconnect(areaChanged_);
        if (!screen) return;
        screenChanged_ = QObject::connect(screen, &QScreen::geometryChanged, this, [this] { placeSoon(); });
        areaChanged_ = QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] { placeSoon(); });
    }

    QtStatusMenu* menu_;
    ui::AttributedString title_;
    bool wanted_ = true;
    bool titled_ = false;  // the strip shows nothing before its first title
    std::uint64_t placements_ = 0;
    bool placementQueued_ = false;
    // The band last reserved at the top edge (the strip's geometry then); empty before the first.
    QRect reserved_;
    // What the work area reserved beyond the docks' bands when it last told (see unlistedEdges).
    strip::UnlistedEdges unlisted_;
    QMetaObject::Connection screenChanged_;
    QMetaObject::Connection areaChanged_;
    std::unique_ptr<platform::RootAreaWatch> rootWatch_;  // null off X11
};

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
        const QImage pulse =
            ui::tintedSymbol(ui::symbol("waveform.path.ecg", box.height() * 11.0 / 13.0, ui::FontWeight::Bold),
                             ui::theme::markGreen, box);
        p.drawImage(QRectF(QPointF(inset, inset), box), pulse);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QtStatusItem::QtStatusItem(bool withTray)
    : menu_(std::make_unique<QtStatusMenu>()), strip_(std::make_unique<StatusStrip>(menu_.get())) {
    setDashboardOpener(strip_.get(), [this] { popUpMenu(); });
    setTrayShown(withTray);
}

void QtStatusItem::setStripShown(bool shown) { strip_->setWanted(shown); }

void QtStatusItem::setTrayShown(bool shown) {
    trayWanted_ = shown;
    if (!shown) {
        tray_.reset();
        return;
    }
    if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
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
        focusFirstDashboardButton(m);
    });
    if (!trayToolTip_.isEmpty()) tray_->setToolTip(trayToolTip_);
    tray_->show();
}

QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::setAttributedTitle(const ui::AttributedString& title) {
    strip_->setTitle(title);
    if (!trayToolTipInWords_) trayToolTip_ = QString::fromStdString(title.textOnly());
    if (tray_) tray_->setToolTip(trayToolTip_);
}

void QtStatusItem::setTrayToolTip(const QString& text) {
    trayToolTipInWords_ = true;
    trayToolTip_ = text;
    if (tray_) tray_->setToolTip(trayToolTip_);
}

QSystemTrayIcon* QtStatusItem::trayIcon() const { return tray_.get(); }

StatusMenu& QtStatusItem::menu() { return *menu_; }

void QtStatusItem::popUpMenu() {
    strip_->popUpMenu();
    // Asked for by another copy of the program or a panel's menu: the keyboard takes over.
    focusFirstDashboardButton(qmenu());
}

void QtStatusItem::setPanelReadings(const platform::PanelReadings& readings) {
    strip_->setWords(QString::fromStdString(readings.words));
}

QWidget* QtStatusItem::strip() const { return strip_.get(); }

std::uint64_t QtStatusItem::stripPlacements() const { return strip_->placements(); }

QMenu* QtStatusItem::qmenu() const { return menu_->qmenu(); }

std::shared_ptr<StatusItem> QtStatusBar::statusItem(double) { return std::make_shared<QtStatusItem>(); }

}  // namespace corvella
