#pragma once
// The status item and its dashboard menu.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AttributedString.h"

class QWidget;

namespace corvella::platform {

// The dashboard. A rebuild is removeAllItems(), the items in order, then endRebuild(); a menu
// that is open shows the new items in place from endRebuild() on. Main thread only.
class StatusMenu {
public:
    virtual ~StatusMenu() = default;
    virtual void removeAllItems() = 0;
    // A plain text item that calls `action` when chosen.
    virtual void addActionItem(const std::string& title, std::function<void()> action) = 0;
    // An item showing `view`; the menu does not take ownership, so the view outlives rebuilds.
    virtual void addViewItem(QWidget* view) = 0;
    virtual void addSeparator() = 0;
    // The items added since removeAllItems() are all there are.
    virtual void endRebuild() {}
    // Called just before the menu opens.
    virtual void setWillOpen(std::function<void()> willOpen) = 0;
};

// What a desktop panel shows of the readings beside (or instead of) the drawn title.
struct PanelReadings {
    std::string words;       // the title in words, each value labelled (the tooltip)
    std::string label;       // the title's text without its symbols ("Normal · 75% · 7% · 14%")
    std::string labelGuide;  // the widest label the current choices can give, for the panel to reserve
    bool needsAttention = false;
    // The small menu's entries, in the interface language: open the dashboard, settings, quit.
    std::string openDashboardText;
    std::string settingsText;
    // The history window's entry ("History…"); empty: the menu has none.
    std::string historyText;
    std::string quitText;
    bool operator==(const PanelReadings&) const = default;
};

// Main thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // False when the item has nothing to show a title on; setting a title then does nothing.
    virtual bool hasButton() const = 0;
    virtual void setAttributedTitle(const ui::AttributedString& title) = 0;
    virtual StatusMenu& menu() = 0;
    // Opens the menu where the item is, as a click on it does. An item with no place to show a
    // menu does nothing.
    virtual void popUpMenu() {}
    // The readings for a desktop panel that hosts the item; an item without a panel ignores them.
    virtual void setPanelReadings(const PanelReadings&) {}
    // The user's choice of the item's own strip (settings key showStrip), given at start and again
    // whenever the settings change; an item without a strip of its own ignores it.
    virtual void setStripWanted(bool wanted) { (void)wanted; }
    // What the panel's small menu does besides opening the dashboard. Taken by value: an item
    // keeps them.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void setPanelActions(std::function<void()> openSettings, std::function<void()> quit) {
        (void)openSettings;
        (void)quit;
    }
    // What the panel's menu entry for the history window does.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): taken by value, an item keeps it
    virtual void setHistoryAction(std::function<void()> openHistory) { (void)openHistory; }
};

// Main thread only.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    static constexpr double kVariableLength = -1;
    virtual std::shared_ptr<StatusItem> statusItem(double length) = 0;
};

}  // namespace corvella::platform
