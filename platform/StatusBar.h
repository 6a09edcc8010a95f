#pragma once
// The status item and its dashboard menu.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AttributedString.h"

class QWidget;

namespace corvella::platform {

// The dashboard. Main thread only.
class StatusMenu {
public:
    virtual ~StatusMenu() = default;
    virtual void removeAllItems() = 0;
    // A plain text item that calls `action` when chosen.
    virtual void addActionItem(const std::string& title, std::function<void()> action) = 0;
    // An item showing `view`; the menu does not take ownership, so the view outlives rebuilds.
    virtual void addViewItem(QWidget* view) = 0;
    virtual void addSeparator() = 0;
    // Called just before the menu opens.
    virtual void setWillOpen(std::function<void()> willOpen) = 0;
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
};

// Main thread only.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    static constexpr double kVariableLength = -1;
    virtual std::shared_ptr<StatusItem> statusItem(double length) = 0;
};

}  // namespace corvella::platform
