// The history window's operations on the controller: making it and opening it.
#include "app/AppDelegate.h"
#include "platform/ui/WindowPlacement.h"

namespace corvella {

std::unique_ptr<HistoryWindow> AppDelegate::makeHistoryWindow() {
    // The window belongs to the controller and never outlives it.
    HistoryWindowActions actions;
    actions.toggleSetting = [this](TaggedCheckBox& sender) { toggleSetting(sender); };
    return std::make_unique<HistoryWindow>(historySource, settings, std::move(actions));
}

void AppDelegate::openHistory() {
    if (!historyWindow) {
        historyWindow = makeHistoryWindow();
        // Centred the first time, its frame included; afterwards it opens where the user left it.
        ui::centreOnScreen(*historyWindow);
    } else {
        historyWindow->refresh();
    }
    // A window minimised when it was closed keeps that state, and Qt maps it minimised again
    // (iconic), where it stays out of sight; one that is only minimised is not brought back by
    // show(). Either way the request means: in front, as it was.
    historyWindow->setWindowState(historyWindow->windowState() & ~Qt::WindowMinimized);
    historyWindow->show();
    historyWindow->raise();
    historyWindow->activateWindow();
}

}  // namespace corvella
