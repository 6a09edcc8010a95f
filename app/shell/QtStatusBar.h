#pragma once
// The status item on a Linux desktop: a frameless, always-on-top strip at the top-right of the
// primary screen's available area that draws the title and opens the dashboard below itself;
// where the desktop has a tray, also a tray icon whose tooltip is the title's text and which
// opens the same dashboard at the icon.
#include <cstdint>
#include <memory>

#include <QIcon>
#include <QString>

#include "platform/StatusBar.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace corvella {

class QtStatusMenu;
class StatusStrip;

class QtStatusItem : public platform::StatusItem {
public:
    // Needs the QApplication. Main thread only. `withTray` false leaves the tray icon out until
    // setTrayShown(true).
    explicit QtStatusItem(bool withTray = true);
    ~QtStatusItem() override;
    bool hasButton() const override { return true; }
    void setAttributedTitle(const ui::AttributedString& title) override;
    platform::StatusMenu& menu() override;
    // Below the strip, where a click on it opens the menu; its first button has the keyboard.
    void popUpMenu() override;
    // The strip's description for screen readers: the title in words.
    void setPanelReadings(const platform::PanelReadings& readings) override;

    QWidget* strip() const;
    // How many times the strip has been placed on the screen (each asks the display server for
    // the other docks' bands): at its first showing, when its size changes, and when the screen
    // or the work area changes, never merely because a cycle set a title.
    std::uint64_t stripPlacements() const;
    // The strip hidden stays hidden until shown again (a panel shows the readings instead).
    void setStripShown(bool shown);
    // The Qt tray icon, where the desktop has a tray.
    void setTrayShown(bool shown);
    // The tray's tooltip from now on, instead of the title's text.
    void setTrayToolTip(const QString& text);
    QMenu* qmenu() const;
    // Null where the desktop has no tray.
    QSystemTrayIcon* trayIcon() const;
    // Whether the tray icon is asked for now (it shows only where the desktop has a tray).
    bool trayWanted() const { return trayWanted_; }

private:
    std::unique_ptr<QtStatusMenu> menu_;
    std::unique_ptr<StatusStrip> strip_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QString trayToolTip_;
    bool trayToolTipInWords_ = false;
    bool trayWanted_ = false;
};

// The program's small picture for trays, at the usual tray sizes.
QIcon trayPicture();

class QtStatusBar : public platform::StatusBar {
public:
    std::shared_ptr<platform::StatusItem> statusItem(double length) override;
};

}  // namespace corvella
