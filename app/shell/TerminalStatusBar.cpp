/*
 * Hands out status items that forward title segments to one shared writer and ignore drawn titles
 * and menu entries.
 */
#include "app/shell/TerminalStatusBar.h"

namespace corvella {

namespace {

// Drops whatever it is given: no action or opening callback is ever run, and a view stays with its
// caller.
class NoMenu : public platform::StatusMenu {
public:
    void removeAllItems() override {}
    void addActionItem(const std::string&, std::function<void()>) override {}
    void addViewItem(QWidget*) override {}
    void addSeparator() override {}
    void setWillOpen(std::function<void()>) override {}
};

// Takes the title as segments: a drawn title has nothing a terminal can use.
class TerminalStatusItem : public platform::StatusItem, public TitleSegmentSink {
public:
    explicit TerminalStatusItem(std::shared_ptr<TerminalTitleWriter> writer) : writer_(std::move(writer)) {}
    // The writer may be null: the item then reports no button and showSegments does nothing.
    bool hasButton() const override { return writer_ != nullptr; }
    void setAttributedTitle(const ui::AttributedString&) override {}
    void showSegments(const std::vector<TitleSegment>& segments) override {
        if (writer_) writer_->show(segments);
    }
    platform::StatusMenu& menu() override { return menu_; }

private:
    std::shared_ptr<TerminalTitleWriter> writer_;
    NoMenu menu_;
};

}  // namespace

TerminalStatusBar::TerminalStatusBar(std::shared_ptr<TerminalTitleWriter> writer) : writer_(std::move(writer)) {}

std::shared_ptr<platform::StatusItem> TerminalStatusBar::statusItem(double) {
    // Each call makes a new item, but all of them share this bar's writer, which lives on while
    // any item holds it.
    return std::make_shared<TerminalStatusItem>(writer_);
}

}  // namespace corvella
