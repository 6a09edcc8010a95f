/*
 * Drives the dashboard's controller through whole user actions and checks what its cards, buttons
 * and collaborators end up holding. The harness supplies fake host readings, applications, status
 * bar, clock and dispatcher; a test prepares the host, calls start(), then presses buttons or
 * moves time on. Queued work waits until a test releases it: advance() lets timed work fall due,
 * while runBackground() and runMain() run the two queues. A check placed before such a step
 * therefore sees the state in between.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/AppDelegate.h"
#include "cards/CorvCards.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/RecordingPowerAssertions.h"
#include "platform/NotificationCenter.h"
#include "sampling/ProcessHelper.h"
#include "support/DashboardHarness.h"
#include "support/ScreenKit.h"

using namespace corvella;

namespace {

constexpr std::uint64_t kPage = 4096;

// The dashboard's controller on doubles with the recording status bar, launched by each test.
class DashboardTest : public ::testing::Test, protected testkit::DashboardHarness {
protected:
    DashboardTest() {
        // Quitting is counted in the fixture, whose counter outlives the controller that the last
        // test destroys.
        app->terminate = [this] { ++terminated; };
    }
    void start() { app->applicationDidFinishLaunching(); }
    // back() needs an item in the status bar, so the tests call start() before they use the menu.
    fakes::FakeStatusMenu& menu() { return h.statusBar->items.back()->fakeMenu; }
    std::vector<std::string> shown() {
        std::vector<std::string> names;
        for (QWidget* v : menu().views) names.push_back(v->objectName().toStdString());
        return names;
    }
    template <typename B = CorvCardButton>
    B* buttonIn(QWidget* card, const char* name) {
        auto* b = card ? card->findChild<B*>(name) : nullptr;
        EXPECT_TRUE(b) << name;
        return b;
    }

    int terminated = 0;
};

const std::vector<std::string> kAllButBattery = {"headerCard",  "processorCard", "memoryCard",
                                                 "topAppsCard", "caffeineCard",  "footerCard"};

}  // namespace

TEST_F(DashboardTest, CardsAreMadeOnceAndShownInOrderByTheDisplayFlags) {
    start();
    EXPECT_EQ(shown(), kAllButBattery) << "no battery card without a battery";
    // A copy of the pointers, not a reference to the menu's list, so comparing it later shows
    // whether the same objects came back.
    const std::vector<QWidget*> first = menu().views;
    for (QWidget* card : first) EXPECT_EQ(card->width(), 330);

    h.dispatch->advance(9);
    EXPECT_EQ(menu().views, first) << "the same card objects on every rebuild";

    app->metrics.hasBattery = true;
    app->updateMenuDetails();
    EXPECT_EQ(shown(), (std::vector<std::string>{"headerCard", "processorCard", "memoryCard", "batteryCard",
                                                 "topAppsCard", "caffeineCard", "footerCard"}));

    // Every flag off: what stays, whatever the disk's flag says; hidden cards keep their objects.
    for (bool disk : {false, true}) {
        // The third flag is the disk's and changes nothing here. With the other three off, the
        // processor, memory and battery cards go, although hasBattery was set to true above.
        app->settings = MonitorSettings(false, false, disk, false);
        app->updateMenuDetails();
        EXPECT_EQ(shown(), (std::vector<std::string>{"headerCard", "topAppsCard", "caffeineCard", "footerCard"}));
    }
    EXPECT_EQ(app->processorCard.get(), first[1]);
    app->settings = MonitorSettings(true, true, true, false);
    app->updateMenuDetails();
    EXPECT_EQ(shown(), kAllButBattery);
    EXPECT_EQ(menu().views, first);
}

TEST_F(DashboardTest, CardsGetTheLastReadingAndOpeningTakesNoNewOne) {
    h.host->thermal = 2;
    start();
    EXPECT_EQ(app->processorCard->thermalState, 2);
    EXPECT_EQ(app->memoryCard->totalBytes, 16ULL << 30);
    EXPECT_EQ(app->memoryCard->usedBytes, 1'200'000 * kPage);
    EXPECT_EQ(app->topAppsCard->height(), 90);

    // The host now reports other values than the cycle read. Opening must rebuild the menu once
    // yet show the stored reading, so state 2 and 1,200,000 pages stay.
    h.host->thermal = 3;
    h.host->meminfo = fakes::memoryInUse(10 * 4096ULL);
    const int rebuilds = menu().rebuilds;
    menu().willOpen();
    EXPECT_EQ(menu().rebuilds, rebuilds + 1);
    EXPECT_EQ(app->processorCard->thermalState, 2) << "the state of the last cycle";
    EXPECT_EQ(app->memoryCard->usedBytes, 1'200'000 * kPage);
}

TEST_F(DashboardTest, CleanUpShowsItsStatesReportsAndClearsThreeSecondsLater) {
    start();
    // One application whose inactive page cache is 512 MB, which the kernel gives back.
    h.host->groups = {{"/app.slice/app-editor.scope", 9, 2048ULL << 20, 512ULL << 20}};
    h.host->onReclaim = [this](const platform::MemoryGroup&, std::uint64_t bytes) {
        h.host->groups[0].current -= bytes;
        return true;
    };
    CorvCardButton* clean = buttonIn(app->memoryCard.get(), "cleanButton");
    ASSERT_TRUE(clean);
    testkit::click(clean);
    EXPECT_TRUE(app->isOptimizingMemory);
    EXPECT_EQ(clean->title(), "✨ Otimizando Memória...");
    EXPECT_FALSE(clean->isEnabled());
    app->optimizeMemoryAction();  // a second press while cleaning
    // The second press must be dropped while the first clean-up is under way; otherwise two jobs
    // would be waiting here.
    EXPECT_EQ(h.dispatch->pendingBackground(), 1u) << "one clean-up only";

    // 131,072 pages of 4096 bytes are 512 MB, the same amount the group gives back. The new figure
    // is in place before the background job runs, so the memory reading taken afterwards finds it.
    h.host->meminfo = fakes::memoryInUse((1'200'000 - 131'072) * 4096ULL);
    // The clean-up runs on the background queue and its outcome reaches the cards through the main
    // queue, so the two must run in this order.
    h.dispatch->runBackground();
    h.dispatch->runMain();
    EXPECT_FALSE(app->isOptimizingMemory);
    EXPECT_EQ(app->lastFreedMsg, "✓ 512 MB liberados");
    EXPECT_EQ(clean->title(), "✓ 512 MB liberados");
    EXPECT_TRUE(clean->isEnabled());
    EXPECT_EQ(app->memoryCard->usedBytes, (1'200'000 - 131'072) * kPage) << "memory sampled again";

    h.dispatch->advance(2.9);
    EXPECT_EQ(clean->title(), "✓ 512 MB liberados");
    h.dispatch->advance(0.1);
    EXPECT_FALSE(app->lastFreedMsg);
    EXPECT_EQ(clean->title(), "✨ 1-Click Clean RAM");
}

TEST_F(DashboardTest, AClearingIsNeverCancelledByALaterCleanUp) {
    start();
    auto cleanOnce = [&] {
        app->optimizeMemoryAction();
        h.dispatch->runBackground();
        h.dispatch->runMain();
    };
    // The first report is due to clear at 3 s. The second clean-up runs at 2 s and does not move
    // that moment, so its own report is gone after 1 s.
    cleanOnce();
    h.dispatch->advance(2);
    cleanOnce();
    ASSERT_TRUE(app->lastFreedMsg);
    h.dispatch->advance(1);
    EXPECT_FALSE(app->lastFreedMsg) << "the first report's 3 seconds end the second's too";
}

TEST_F(DashboardTest, QuittingAnApplicationAsksPolitelyAndRunsAFullCycleLater) {
    start();
    h.clock->set(h.clock->now() + 1);
    testkit::click(buttonIn(app->topAppsCard.get(), "quitAppButton1"));
    EXPECT_EQ(browser->terminateCalls, 1);
    EXPECT_EQ(editor->terminateCalls, 0);
    const int listings = workspace->listings;
    // The refresh comes 0.4 s after the press: nothing at 0.39 s, one new listing once the last
    // 0.01 s has passed.
    h.dispatch->advance(0.39);
    EXPECT_EQ(workspace->listings, listings);
    h.dispatch->advance(0.01);
    EXPECT_EQ(workspace->listings, listings + 1) << "a process sample, the end of a full cycle";
}

TEST_F(DashboardTest, TheCardListsWhatTheCycleMeasuredEvenWhenOpenedRightAfterIt) {
    start();
    // 1.5 s of processor time over a 3 s cycle gives the 50.0% looked for below and puts Browser
    // in row 0.
    h.host->tasks[301] += 1'500'000'000;  // Browser: half a core over the next cycle
    h.dispatch->advance(3);
    ASSERT_EQ(app->topAppsCard->height(), 90) << "both applications listed";
    // A new sample taken on opening would cover almost no time, and the 50% measured over the
    // cycle would be lost.
    menu().willOpen();  // the dashboard opened a moment after the cycle's sample
    const auto rec = [&] {
        ui::RecordingPainter p(QSizeF(app->topAppsCard->width(), app->topAppsCard->height()));
        app->topAppsCard->draw(p);
        return p;
    }();
    // The name is drawn between Unicode isolate marks, which keep its text direction from
    // affecting what surrounds it, so the search has to include them.
    const ui::PaintOp* first = rec.findText("\u2068Browser\u2069");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect.y(), 56) << "Browser in row 0";
    EXPECT_TRUE(rec.findText("50.0%"));
    EXPECT_EQ(app->topAppsCard->findChildren<CorvCardButton*>().size(), 2);
}

TEST_F(DashboardTest, APressForAnApplicationThatHasGoneSignalsNoOtherAndRefreshesTheList) {
    start();
    auto pressRow0 = [&] {
        testkit::click(buttonIn(app->topAppsCard.get(), "quitAppButton0"));
        h.dispatch->runMain();
        // Qt destroys objects released with deleteLater when this event is delivered; without it,
        // buttons of a replaced list could still be counted by findChildren.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // Editor, in row 0, quits; its handle can deliver nothing any more. A sample since lists
    // Browser alone: the press asks only the handle the row was made with, and the list is
    // taken again at once.
    editor->terminateResult = false;
    workspace->apps.erase(workspace->apps.begin());
    h.host->tasks.erase(300);
    h.clock->set(h.clock->now() + 1);
    // The sample updates the process list but not the row already on the card, so the press must
    // still go to Editor's handle and not to Browser's.
    processes->sample();
    pressRow0();
    EXPECT_EQ(editor->terminateCalls, 1);
    EXPECT_EQ(browser->terminateCalls, 0);
    EXPECT_EQ(app->topAppsCard->findChildren<CorvCardButton*>().size(), 1) << "refreshed: Browser alone";

    // Browser, now in row 0, quits and a newcomer gets its pid before the press.
    browser->terminateResult = false;
    // Same pid 301 as Browser but another handle: a press that looked the application up by pid
    // would ask this one to quit.
    auto intruder = std::make_shared<fakes::FakeRunningApplication>(301, "Intruder");
    workspace->apps = {intruder};
    h.host->tasks[301] = 0;
    h.clock->set(h.clock->now() + 1);
    processes->sample();
    pressRow0();
    EXPECT_EQ(browser->terminateCalls, 1);
    EXPECT_EQ(intruder->terminateCalls, 0) << "a reused pid is never asked";
}

TEST_F(DashboardTest, KeepAwakeButtonsStartAndStopItAndRefreshTheCardAtOnce) {
    start();
    CorvCaffeineCardView* card = app->caffeineCard.get();
    const int rebuilds = menu().rebuilds;
    // A press has two effects: the card is refreshed within the call, while the rebuild of the
    // menu waits on the main queue.
    testkit::click(buttonIn(card, "timerButton60"));
    EXPECT_TRUE(caffeine->isActive());
    EXPECT_EQ(buttonIn(card, "timerButton60")->style().contentTint, CorvTheme::amber) << "refreshed at once";
    EXPECT_EQ(menu().rebuilds, rebuilds) << "the full rebuild is queued";
    h.dispatch->runMain();
    EXPECT_EQ(menu().rebuilds, rebuilds + 1);

    testkit::click(buttonIn(card, "powerButton"));
    EXPECT_FALSE(caffeine->isActive());
    EXPECT_EQ(buttonIn(card, "timerButton60")->style().contentTint, CorvTheme::textSecondary);
}

TEST_F(DashboardTest, FooterQuitsAndCallbacksOutliveTheControllerHarmlessly) {
    start();
    caffeine->activate(15);
    testkit::click(buttonIn(app->footerCard.get(), "quitButton"));
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(caffeine->isActive());
    testkit::click(buttonIn(app->footerCard.get(), "settingsButton"));  // no window yet

    // Copies, so they can still be called once the controller is gone. After the reset they must
    // do nothing: no second quit is counted and no clean-up is queued.
    const auto onQuit = app->footerCard->onQuit;
    const auto onClean = app->memoryCard->onCleanClick;
    app.reset();
    onQuit();
    onClean();
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(h.dispatch->pendingBackground(), 0u);
}
