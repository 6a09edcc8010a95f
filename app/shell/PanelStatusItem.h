#pragma once
// The status item on a Linux desktop with a panel: the strip and the dashboard (QtStatusItem) and
// the program's own StatusNotifierItem, which shows the readings as a label and a tooltip in the
// panel and opens the dashboard where the panel asks. While no panel hosts the item, the strip
// shows whatever the user chose (the dashboard must stay reachable), and while no watcher holds
// the item either, Qt's tray icon stands in where the desktop has an XEmbed tray.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include "platform/StatusBar.h"

namespace corvella {

namespace platform {
class SessionBusKeeper;
class StatusNotifierItem;
}  // namespace platform

class QtStatusItem;

// Main thread only, after the QApplication exists.
//
// On Wayland without XWayland (Qt's platform "wayland…") the strip has no place of its own: while
// a panel hosts the item there is no strip at all, and the dashboard is an ordinary window titled
// "Corvella" (the compositor places it) that closes on Escape and when it loses the focus, since
// a popup needs a window of ours to hang from and the panel's is not ours.
class PanelStatusItem : public platform::StatusItem {
public:
    // `platform` is Qt's platform name; empty takes the running application's.
    explicit PanelStatusItem(bool showStrip, QDBusConnection bus = QDBusConnection::sessionBus(),
                             const QString& platform = QString());
    ~PanelStatusItem() override;

    bool hasButton() const override { return true; }
    void setAttributedTitle(const ui::AttributedString& title) override;
    platform::StatusMenu& menu() override;
    // At the strip while it shows; otherwise where the panel last asked for the dashboard.
    void popUpMenu() override;
    void setPanelReadings(const platform::PanelReadings& readings) override;
    void setPanelActions(std::function<void()> openSettings, std::function<void()> quit) override;
    void setHistoryAction(std::function<void()> openHistory) override;
    // showStrip as the settings say now; the strip follows at once.
    void setStripWanted(bool wanted) override;

    // Opens the dashboard for a panel that asked at `anchor` (global coordinates).
    void popUpMenuAt(QPoint anchor);
    // A panel's Activate at `given`: the dashboard at the point, or at the pointer when the point
    // is far from it.
    void activatedAt(QPoint given);

    QtStatusItem& qtItem() const { return *qt_; }
    platform::StatusNotifierItem& panelItem() const { return *panel_; }

    // Says a line on stderr (prefixed with the program's name); the hint about XWayland goes here,
    // once, the first time a strip is shown on Wayland.
    std::function<void(const char* line)> tell;

private:
    void hostChanged(bool available);
    // The strip shown or hidden as the user's choice and the panel's presence say.
    void showStripAsChosen();

    bool showStrip_;
    // Whether a panel hosts the item; unknown until the panel's watcher answers.
    std::optional<bool> hosted_;
    std::string platform_;
    bool hinted_ = false;  // the XWayland hint was said
    // Where a panel opened the dashboard, while it is open; none when it is closed or was opened
    // from the strip. Before qt_: the dashboard, which qt_ owns, reads it until it is gone.
    std::optional<QPoint> openAtAnchor_;
    std::unique_ptr<QtStatusItem> qt_;
    std::unique_ptr<platform::StatusNotifierItem> panel_;
    std::function<void()> openSettings_;
    std::function<void()> quit_;
    std::function<void()> openHistory_;
    std::optional<QPoint> lastAnchor_;
};

// The program's own icon theme: the folder holding hicolor/<N>x<N>/apps/<app id>.png beside the
// program (the build tree's icons/, or share/icons under the install prefix); empty when neither
// holds the icon.
QString panelIconThemePath();
// The item's pictures for panels that cannot find its themed icon: two sizes (24 and 48 pixels)
// of the icon from that theme, else of the tray picture. Hosts scale the nearest one, and read
// them again with every other property after each change signal, so they stay few.
QList<QImage> panelIconPictures();

class PanelStatusBar : public platform::StatusBar {
public:
    // `keeper`, when given, outlives the bar and its items: they follow it to a new connection.
    explicit PanelStatusBar(bool showStrip, platform::SessionBusKeeper* keeper = nullptr)
        : showStrip_(showStrip), keeper_(keeper) {}
    std::shared_ptr<platform::StatusItem> statusItem(double length) override;

private:
    bool showStrip_;
    platform::SessionBusKeeper* keeper_;
};

}  // namespace corvella
