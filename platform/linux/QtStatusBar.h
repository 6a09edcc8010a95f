#pragma once
// The status item on a Linux desktop: a frameless, always-on-top strip at the top-right of the
// primary screen's available area that draws the title and opens the dashboard below itself.
#include <memory>

#include "platform/StatusBar.h"

class QMenu;
class QWidget;

namespace corvella::platform {

class QtStatusMenu;
class StatusStrip;

class QtStatusItem : public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;
    bool hasButton() const override { return true; }
    void setAttributedTitle(const ui::AttributedString& title) override;
    StatusMenu& menu() override;

    QWidget* strip() const;
    QMenu* qmenu() const;

private:
    std::unique_ptr<QtStatusMenu> menu_;
    std::unique_ptr<StatusStrip> strip_;
};

class QtStatusBar : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItem(double length) override;
};

}  // namespace corvella::platform
