// The dashboard: which cards the status item's menu shows, what they are given, and the actions
// their buttons start.
#include <algorithm>
#include <cstdio>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/AppDelegate.h"
#include "cards/CorvCards.h"
#include "platform/StatusBar.h"
#include "platform/Workspace.h"
#include "sampling/ProcessHelper.h"

namespace corvella {

namespace {
constexpr double kCardWidth = 330;
constexpr std::int64_t kListedApps = 2;
constexpr double kReportSeconds = 3.0;
constexpr double kAfterQuitSeconds = 0.4;

template <typename Card>
Card& cardIn(std::unique_ptr<Card>& field) {
    if (!field) field = std::make_unique<Card>(kCardWidth);
    return *field;
}

std::string freedReport(std::uint64_t freedBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "\u2713 %.0f MB liberados", static_cast<double>(freedBytes) / 1024.0 / 1024.0);
    return text;
}
}  // namespace

void AppDelegate::updateMenuDetails() {
    if (!statusItem) return;  // no menu before monitoring starts
    platform::StatusMenu& menu = statusItem->menu();
    menu.removeAllItems();
    for (QWidget* card : prepareDashboardCards()) menu.addViewItem(card);
    menu.endRebuild();
}

std::vector<QWidget*> AppDelegate::prepareDashboardCards() {
    std::vector<QWidget*> cards;

    cards.push_back(&cardIn(headerCard));

    if (settings.showCPU) {
        CorvProcessorCardView& card = cardIn(processorCard);
        card.thermalState = metrics.thermalState;
        card.setNeedsDisplay();
        cards.push_back(&card);
    }

    if (settings.showMemory) {
        CorvMemoryCardView& card = cardIn(memoryCard);
        card.updateState(metrics.memUsed, metrics.memTotal, metrics.memPercent, isOptimizingMemory, lastFreedMsg);
        card.onCleanClick = weakly([](AppDelegate& app) { app.optimizeMemoryAction(); });
        cards.push_back(&card);
    }

    // The disk has no card: its flag chooses the title's segment only.
    if (settings.showBattery && metrics.hasBattery) {
        CorvBatteryCardView& card = cardIn(batteryCard);
        card.update(metrics.batteryPercent, metrics.batteryTime, metrics.batteryCharging, metrics.batteryFullyCharged);
        cards.push_back(&card);
    }

    {
        CorvTopAppsCardView& card = cardIn(topAppsCard);
        // The cycle's sample is the list. Asking for it by getTopApps would list every process
        // again with each rebuild while nothing is running (an empty list is sampled afresh).
        ProcessHelper& helper = processHelper();
        if (helper.hasSampled()) {
            const std::vector<TopAppInfo>& last = helper.lastTopApps();
            card.update({last.begin(), last.begin() + std::min<std::ptrdiff_t>(kListedApps, std::ssize(last))});
        } else {
            card.update(helper.getTopApps(kListedApps));
        }
        card.onQuitApp = weakly<std::shared_ptr<platform::RunningApplication>>(
            [](AppDelegate& self, const std::shared_ptr<platform::RunningApplication>& app) {
                self.quitApplicationAction(app);
            });
        cards.push_back(&card);
    }

    {
        CorvCaffeineCardView& card = cardIn(caffeineCard);
        card.setManager(&caffeineManager());
        card.refreshState();
        card.onSelectTimer =
            weakly<std::int64_t>([](AppDelegate& app, std::int64_t minutes) { app.selectKeepAwakeTimer(minutes); });
        card.onTurnOff = weakly([](AppDelegate& app) { app.turnOffKeepAwake(); });
        cards.push_back(&card);
    }

    {
        CorvFooterCardView& card = cardIn(footerCard);
        card.onSettings = weakly([](AppDelegate& app) { app.openSettings(); });
        card.onQuit = weakly([](AppDelegate& app) { app.quit(); });
        card.onHistory = weakly([](AppDelegate& app) { app.openHistory(); });
        cards.push_back(&card);
    }
    return cards;
}

void AppDelegate::menuWillOpen() { updateMenuDetails(); }

void AppDelegate::optimizeMemoryAction() {
    if (isOptimizingMemory) return;
    isOptimizingMemory = true;
    lastFreedMsg.reset();
    updateMenuDetails();

    memoryOptimizer().optimize(weakly<std::uint64_t>([](AppDelegate& self, std::uint64_t freedBytes) {
        self.onMainQueue([freedBytes](AppDelegate& app) {
            app.isOptimizingMemory = false;
            app.lastFreedMsg = freedReport(freedBytes);
            app.updateMemory();
            app.updateMenuDetails();
            // Never cancelled: a later clean-up's report goes when this one's time is up.
            app.onMainQueueAfter(kReportSeconds, [](AppDelegate& later) {
                later.lastFreedMsg.reset();
                later.updateMenuDetails();
            });
        });
    }));
}

void AppDelegate::quitApplicationAction(const std::shared_ptr<platform::RunningApplication>& app) {
    // A polite request, through the handle of the very process the row showed: it reaches no
    // other process, and nothing at all once that one has gone.
    const bool sent = app && app->terminate();
    if (sent) {
        // The application may take a moment to go, or refuse.
        onMainQueueAfter(kAfterQuitSeconds, [](AppDelegate& later) { later.updateAll(); });
    } else {
        // Nothing was delivered (the process has gone, or it is not ours to ask): the row is out
        // of date, so the list is taken again at once.
        onMainQueue([](AppDelegate& later) { later.updateAll(); });
    }
}

void AppDelegate::selectKeepAwakeTimer(std::int64_t minutes) {
    caffeineManager().activate(minutes);
    if (caffeineCard) caffeineCard->refreshState();
}

void AppDelegate::turnOffKeepAwake() {
    caffeineManager().deactivate(false);
    if (caffeineCard) caffeineCard->refreshState();
}

}  // namespace corvella
