#pragma once
// The status bar of the terminal mode: its one item writes every title's segments it is given
// through a TerminalTitleWriter; its menu keeps nothing, since a terminal has no dashboard to open.
#include <memory>

#include "app/present/TerminalTitle.h"
#include "platform/StatusBar.h"

namespace corvella {

// Main thread only.
class TerminalStatusBar : public platform::StatusBar {
public:
    explicit TerminalStatusBar(std::shared_ptr<TerminalTitleWriter> writer);
    std::shared_ptr<platform::StatusItem> statusItem(double length) override;

private:
    std::shared_ptr<TerminalTitleWriter> writer_;
};

}  // namespace corvella
