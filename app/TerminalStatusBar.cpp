/*
 * Presents a terminal as a status bar, so code that sets a status item's title ends up writing a
 * line through the shared title writer. A status item forwards titles to that writer and offers a
 * menu that ignores every call.
 */
#include "app/TerminalStatusBar.h"

namespace corvella {

namespace {

class NoMenu : public platform::StatusMenu {
public:
    void removeAllItems() override {}
    void addActionItem(const std::string&, std::function<void()>) override {}
    void addViewItem(QWidget*) override {}
    void addSeparator() override {}
    void setWillOpen(std::function<void()>) override {}
};

class TerminalStatusItem : public platform::StatusItem {
public:
    explicit TerminalStatusItem(std::shared_ptr<TerminalTitleWriter> writer) : writer_(std::move(writer)) {}
    bool hasButton() const override { return writer_ != nullptr; }
    void setAttributedTitle(const ui::AttributedString& title) override {
        if (writer_) writer_->show(title);
    }
    platform::StatusMenu& menu() override { return menu_; }

private:
    std::shared_ptr<TerminalTitleWriter> writer_;
    NoMenu menu_;
};

}  // namespace

TerminalStatusBar::TerminalStatusBar(std::shared_ptr<TerminalTitleWriter> writer) : writer_(std::move(writer)) {}

// The argument is ignored. Each call makes a new item, but all of them share one writer.
std::shared_ptr<platform::StatusItem> TerminalStatusBar::statusItem(double) {
    return std::make_shared<TerminalStatusItem>(writer_);
}

}  // namespace corvella
