/*
 * Drives the monitoring controller through launch, reading cycles, thermal alerts, keep-awake
 * changes, notification clicks and its own end, entirely on doubles. The snapshot classes copy the
 * controller's metrics at the moment a menu is cleared or a title is set, which lets the tests
 * check the order of steps as well as the results. They see the controller through a pointer owned
 * by the fixture and shared by reference, filled in by make(). Timers and queued work move when a
 * test calls advance or runMain, so a test that counts queued work or rebuilds first has to drain
 * what the launch left behind. The last tests use ControllerHarness instead of the fixture.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "doubles/FakeHost.h"
#include "doubles/ManualDispatch.h"
#include "doubles/MemoryUserDefaults.h"
#include "doubles/RecordingServices.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/NotificationCenter.h"
#include "settings/LocalizationManager.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"

using namespace corvella;

namespace {

// What the controller's state was at each dashboard rebuild.
struct RebuildSeen {
    // Copied values, so later cycles do not alter what was recorded. Titles are recorded in the
    // same form.
    int thermal;
    double mem;
    double disk;
};

// Takes the clearing of the menu as the start of a rebuild: whatever the metrics hold at that
// moment is what the new cards will be built from.
class SnapshotMenu : public fakes::FakeStatusMenu {
public:
    // A reference to the pointer, not a copy: the bar is created before any controller exists, and
    // a copied pointer would stay null.
    explicit SnapshotMenu(const AppDelegate*& app) : app_(app) {}
    void removeAllItems() override {
        FakeStatusMenu::removeAllItems();
        // Nothing is recorded while no controller has been announced through the shared pointer.
        if (app_) seen.push_back({app_->metrics.thermalState, app_->metrics.memPercent, app_->metrics.diskPercent});
    }
    std::vector<RebuildSeen> seen;

private:
    const AppDelegate*& app_;
};

class SnapshotItem : public platform::StatusItem {
public:
    explicit SnapshotItem(const AppDelegate*& app) : menu_(app), app_(app) {}
    bool hasButton() const override { return true; }
    // Both lists grow together, so titles[i] was set while the metrics were those in titleSaw[i].
    // The pointer is used unchecked because make() fills it before the launch that creates the
    // item.
    void setAttributedTitle(const ui::AttributedString& t) override {
        titles.push_back(t);
        titleSaw.push_back({app_->metrics.thermalState, app_->metrics.memPercent, app_->metrics.diskPercent});
    }
    platform::StatusMenu& menu() override { return menu_; }
    SnapshotMenu& snapshotMenu() { return menu_; }
    std::vector<ui::AttributedString> titles;
    std::vector<RebuildSeen> titleSaw;

private:
    SnapshotMenu menu_;
    const AppDelegate*& app_;
};

class SnapshotBar : public platform::StatusBar {
public:
    explicit SnapshotBar(const AppDelegate*& app) : app_(app) {}
    // The bar keeps its own share of each item, so the tests can read titles and rebuilds whatever
    // the controller does with the pointer it gets.
    std::shared_ptr<platform::StatusItem> statusItem(double length) override {
        lengths.push_back(length);
        items.push_back(std::make_shared<SnapshotItem>(app_));
        return items.back();
    }
    std::vector<double> lengths;
    std::vector<std::shared_ptr<SnapshotItem>> items;

private:
    const AppDelegate*& app_;
};

// Wires one set of doubles into a Services value, which goes both to the controller and to the
// global installation. Each test makes its controller as a local, so it is gone before the
// fixture's destructor empties the global services.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() {
        // 8 GiB is 2,097,152 pages of 4096 bytes, so 175,000 pages in use are about 8.3 %. The
        // volume has 250,000 of 1,000,000 blocks free and thus reads as 75 % used.
        host->memory = 8'589'934'592ULL;
        host->meminfo = fakes::memoryInUse(175'000 * 4096ULL);
        host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
        services.dispatch = dispatch;
        services.clock = clock;
        services.defaults = defaults;
        services.notifications = notifications;
        services.userNotifications = userNotifications;
        services.loginItems = loginItems;
        services.host = host;
        services.statusBar = bar;
        platform::Services::install(services);
    }
    // The installed services are global, so they are emptied to keep the next test from meeting
    // these doubles.
    ~AppDelegateTest() override { platform::Services::install({}); }

    // Every controller under test comes from here, because the order matters: appView is set and
    // both hooks are replaced before the caller launches it.
    std::unique_ptr<AppDelegate> make() {
        auto app = std::make_unique<AppDelegate>(services);
        appView = app.get();
        app->makeOnboarding = [this]() -> std::unique_ptr<OnboardingWindowController> {
            // Read at the very moment the window is asked for, which is how the first-launch test
            // proves that the flag was written earlier.
            flagWhenOnboardingShown = defaults->boolForKey("hasLaunchedBefore");
            ++onboardingShown;
            // No window is made, so a test that needs the end of the first launch posts
            // kOnboardingFinished itself.
            return nullptr;
        };
        // Counts instead of ending the process, which would take the test program with it.
        app->terminate = [this] { ++terminated; };
        return app;
    }
    // Null until monitoring has asked the bar for an item; after that the latest one.
    std::shared_ptr<SnapshotItem> item() const { return bar->items.empty() ? nullptr : bar->items.back(); }

    // Does not own the controller. It has to be declared before bar, which binds a reference to it
    // on construction.
    const AppDelegate* appView = nullptr;
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(0);
    // Shares the clock declared above it, so the order of these two members must stay: advancing
    // the dispatch and reading the time refer to the same virtual clock.
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::shared_ptr<fakes::MemoryUserDefaults> defaults = std::make_shared<fakes::MemoryUserDefaults>();
    std::shared_ptr<platform::NotificationCenter> notifications = std::make_shared<platform::NotificationCenter>();
    std::shared_ptr<fakes::RecordingUserNotificationCenter> userNotifications =
        std::make_shared<fakes::RecordingUserNotificationCenter>();
    std::shared_ptr<fakes::MemoryLoginItemService> loginItems = std::make_shared<fakes::MemoryLoginItemService>();
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<SnapshotBar> bar = std::make_shared<SnapshotBar>(appView);
    platform::Services services;
    int onboardingShown = 0;
    bool flagWhenOnboardingShown = false;
    int terminated = 0;
};

}  // namespace

// Construction loads the settings but takes no reading: showDisk is already false as stored, while
// the total memory is still 0 and there is no status item.
TEST_F(AppDelegateTest, StartsWithTheInitialMetricStateAndLoadedSettings) {
    defaults->setBool("showDisk", false);
    auto app = make();
    EXPECT_FALSE(app->statusItem);
    EXPECT_EQ(app->metrics.batteryTime, -1);
    EXPECT_FALSE(app->metrics.hasBattery);
    EXPECT_EQ(app->metrics.thermalState, 0);
    EXPECT_EQ(app->metrics.memTotal, 0u);
    EXPECT_FALSE(app->settings.showDisk);
    EXPECT_TRUE(app->settings.showCPU);
    EXPECT_FALSE(app->isOptimizingMemory);
    EXPECT_FALSE(app->lastFreedMsg);
    EXPECT_EQ(app->warnOrange, (ui::Rgba{1.0, 0.58, 0.0, 0.95}));
    EXPECT_EQ(app->critRed, (ui::Rgba{1.0, 0.25, 0.25, 0.95}));
    EXPECT_EQ(app->okGreen, (ui::Rgba{0.2, 0.78, 0.35, 0.9}));
    EXPECT_DOUBLE_EQ(app->neutralText.a, 0.85);
}

TEST_F(AppDelegateTest, FirstLaunchWritesTheFlagFirstAndWaitsForTheFirstLaunchWindow) {
    auto app = make();
    app->applicationDidFinishLaunching();

    EXPECT_TRUE(defaults->boolForKey("hasLaunchedBefore"));
    EXPECT_EQ(onboardingShown, 1);
    // The final value of the flag would not show the order; this one was captured inside
    // makeOnboarding.
    EXPECT_TRUE(flagWhenOnboardingShown);
    EXPECT_EQ(loginItems->registerCalls, 1);
    EXPECT_TRUE(bar->items.empty());
    // Ten virtual seconds would contain three cycles of three seconds if monitoring had begun.
    dispatch->advance(10);
    EXPECT_TRUE(bar->items.empty()) << "no status item and no timers before the window is finished";

    notifications->post(platform::kOnboardingFinished);
    ASSERT_TRUE(app->statusItem);
    EXPECT_EQ(bar->lengths, std::vector<double>{-1});
    // The total was 0 after construction, so a positive value shows that a reading was taken as
    // soon as monitoring began.
    EXPECT_GT(app->metrics.memTotal, 0u);
}

TEST_F(AppDelegateTest, LaterLaunchMonitorsAtOnceAndLeavesTheLoginItemAlone) {
    // This flag alone makes it a later launch. Monitoring then starts inside
    // applicationDidFinishLaunching, without waiting for kOnboardingFinished.
    defaults->setBool("hasLaunchedBefore", true);
    auto app = make();
    app->applicationDidFinishLaunching();
    EXPECT_EQ(onboardingShown, 0);
    EXPECT_EQ(loginItems->registerCalls, 0);
    EXPECT_TRUE(app->statusItem);
}

// Settings that exist but cannot be read were written by an earlier launch: no first-launch
// window, no login item put back, and the program monitors on defaults.
TEST_F(AppDelegateTest, UnreadableSettingsAreALaterLaunch) {
    // hasLaunchedBefore is not set here, so the later-launch behaviour can only come from the
    // settings being unreadable.
    defaults->unreadable = "defaults.json: it is a named pipe, not a file";
    auto app = make();
    app->applicationDidFinishLaunching();
    EXPECT_EQ(onboardingShown, 0);
    EXPECT_EQ(loginItems->registerCalls, 0);
    EXPECT_TRUE(app->statusItem);
    EXPECT_EQ(app->settings, MonitorSettings());
}

TEST_F(AppDelegateTest, LoginItemIsRegisteredOnlyWhenNotEnabledAndAFailureChangesNothing) {
    struct Case {
        platform::LoginItemStatus status;
        bool fail;
        int expectedCalls;
    };
    // Enabled needs no registration. RequiresApproval is not Enabled, so it is tried once, and the
    // failing case is also tried once without a repeat.
    for (const Case c : {Case{platform::LoginItemStatus::Enabled, false, 0},
                         Case{platform::LoginItemStatus::RequiresApproval, false, 1},
                         Case{platform::LoginItemStatus::NotRegistered, true, 1}}) {
        // All rounds share the same doubles. Without clearing the values the second round would
        // find hasLaunchedBefore set by the first and would no longer be a first launch; the
        // counters start again for the same reason.
        defaults->values.clear();
        loginItems->registerCalls = 0;
        loginItems->current = c.status;
        loginItems->fail = c.fail;
        onboardingShown = 0;
        auto app = make();
        app->applicationDidFinishLaunching();
        EXPECT_EQ(loginItems->registerCalls, c.expectedCalls);
        EXPECT_EQ(onboardingShown, 1) << "start-up goes on whatever the login item said";
    }
}

TEST_F(AppDelegateTest, OneCycleReadsEverythingThenRebuildsOnceAndQueuesOneTitleOfTheFinalState) {
    defaults->setBool("hasLaunchedBefore", true);
    auto app = make();
    app->applicationDidFinishLaunching();
    // The launch has left a title in the queue. It is run now and the records are cleared, so that
    // the counts below belong to the one cycle under test.
    dispatch->runMain();
    auto& menu = item()->snapshotMenu();
    menu.seen.clear();
    item()->titles.clear();
    item()->titleSaw.clear();

    host->thermal = 1;
    // From 175,000 to 275,000 pages in use, about 8.3 % to 13.1 %, so a rebuild that ran before
    // the memory reading would show the old value.
    host->meminfo = fakes::memoryInUse(275'000 * 4096ULL);
    host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 0};  // must not be read until 300 s
    const double oldMem = app->metrics.memPercent;
    std::vector<ReadingSnapshot> published;
    app->subscribeToCycle([&](const ReadingSnapshot& s) { published.push_back(s); });
    app->updateAll();

    ASSERT_EQ(menu.seen.size(), 1u) << "one rebuild, after every reading";
    EXPECT_EQ(menu.seen[0].thermal, 1);
    EXPECT_GT(menu.seen[0].mem, oldMem);
    EXPECT_EQ(dispatch->pendingMain(), 1u) << "the title is queued, not built inside the cycle";
    EXPECT_TRUE(item()->titles.empty());
    ASSERT_EQ(published.size(), 1u) << "a subscriber added later is called too";
    EXPECT_EQ(published[0], app->lastSnapshot());
    // The expected snapshot borrows the published cycle number, so this line compares the readings
    // and leaves the number itself open.
    EXPECT_EQ(published[0], ReadingSnapshot::of(app->metrics, published[0].cycle));

    dispatch->runMain();
    ASSERT_EQ(item()->titleSaw.size(), 1u);
    EXPECT_EQ(item()->titleSaw[0].thermal, 1);
    // The title was built when the queue ran, not when it was queued, and it must still have seen
    // the metrics the cycle ended with.
    EXPECT_DOUBLE_EQ(item()->titleSaw[0].mem, app->metrics.memPercent);
    EXPECT_EQ(item()->titles.back(), app->buildStatusTitle()) << "the title is the cycle's";
    // The host now reports no free blocks, so a disk reading in this cycle would have given 100
    // instead of 75.
    EXPECT_DOUBLE_EQ(app->metrics.diskPercent, 75.0);
}

TEST_F(AppDelegateTest, TimersRunTheCycleEveryThreeSecondsAndTheDiskEveryFiveMinutes) {
    defaults->setBool("hasLaunchedBefore", true);
    auto app = make();
    app->applicationDidFinishLaunching();
    auto& menu = item()->snapshotMenu();
    EXPECT_EQ(menu.rebuilds, 2) << "start: disk, then one cycle";
    EXPECT_DOUBLE_EQ(app->metrics.diskPercent, 75.0);

    host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 500'000};
    dispatch->advance(299);
    // 299 seconds hold 99 full intervals of three seconds, the last at 297. The two rebuilds of
    // the launch are counted separately.
    EXPECT_EQ(menu.rebuilds, 2 + 99);
    EXPECT_DOUBLE_EQ(app->metrics.diskPercent, 75.0);
    // Second 300 brings the 100th cycle and the disk reading together, and each causes a rebuild
    // of its own: 2 + 100 + 1.
    dispatch->advance(1);
    EXPECT_DOUBLE_EQ(app->metrics.diskPercent, 50.0);
    EXPECT_EQ(menu.rebuilds, 2 + 100 + 1) << "the cycle's rebuild, then the disk's";

    host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
    // A second full interval, up to 599 seconds and then 600, tells a repeated reading from one
    // that happens once.
    dispatch->advance(299);
    EXPECT_DOUBLE_EQ(app->metrics.diskPercent, 50.0);
    dispatch->advance(1);
    EXPECT_DOUBLE_EQ(app->metrics.diskPercent, 75.0) << "every five minutes, not once";
    EXPECT_EQ(dispatch->activeTimers(), 1u) << "one timer wakes the program: the disk rides the cycle";
}

TEST_F(AppDelegateTest, ThermalChangesAlertOnSeriousAndCriticalOnlyAndPollingNeverAlerts) {
    defaults->setBool("hasLaunchedBefore", true);
    auto app = make();
    app->applicationDidFinishLaunching();

    host->thermal = 3;
    // Ten cycles read the critical state, yet only the posted change may raise an alert.
    dispatch->advance(30);
    EXPECT_TRUE(userNotifications->added.empty()) << "the cycle reads the state but never alerts";

    // Each pair is a new state and the total of alerts after it. States 2, 3 and 2 raise the total
    // to 1, 2 and 3; 1 and 0 add nothing. The values 7 and -1 are stored as they come and do not
    // alert, so the condition is exactly 2 or 3, not "2 and above".
    const std::vector<std::pair<int, std::size_t>> changes = {{1, 0}, {2, 1}, {3, 2}, {2, 3}, {0, 3}, {7, 3}, {-1, 3}};
    for (const auto& [state, alertsAfter] : changes) {
        host->thermal = state;
        notifications->post(platform::kThermalStateDidChange);
        EXPECT_EQ(app->metrics.thermalState, state);
        EXPECT_EQ(userNotifications->added.size(), alertsAfter) << "state " << state;
    }
    // Serious and critical alerts share identifier, title and body; the urgency checked further
    // down is what tells them apart.
    for (const auto& n : userNotifications->added) {
        EXPECT_EQ(n.identifier, "CorvellaThermalAlert");
        EXPECT_EQ(n.title, "Corvella: Processador Aquecendo");
        EXPECT_EQ(n.body,
                  "A temperatura do processador atingiu nível moderado/alto. Abra o Corvella para ver os apps mais "
                  "ativos.");
        EXPECT_FALSE(n.defaultSound);
        EXPECT_EQ(n.category, "device");
    }
    // States 2, 3, 2: only the critical one is sent as critical.
    using platform::NotificationUrgency;
    const std::vector<NotificationUrgency> urgencies = {NotificationUrgency::Normal, NotificationUrgency::Critical,
                                                        NotificationUrgency::Normal};
    ASSERT_EQ(userNotifications->added.size(), urgencies.size());
    for (std::size_t i = 0; i < urgencies.size(); ++i)
        EXPECT_EQ(userNotifications->added[i].urgency, urgencies[i]) << i;
    for (unsigned options : userNotifications->authorizationOptions) EXPECT_EQ(options, platform::kAuthAlert);

    userNotifications->grant = false;
    host->thermal = 3;
    notifications->post(platform::kThermalStateDidChange);
    EXPECT_EQ(userNotifications->added.size(), 3u) << "refused: nothing sent";
    // Three granted alerts and this refused one make four requests, so an earlier grant is not
    // remembered in place of asking.
    EXPECT_EQ(userNotifications->authorizationOptions.size(), 4u) << "asked again at every alert";
}

TEST_F(AppDelegateTest, KeepAwakeChangesQueueAMenuRebuildAndDoNothingBeforeMonitoring) {
    auto app = make();
    app->applicationDidFinishLaunching();  // first launch: no status item yet
    // The change arrives while there is no status item. Running the queue shows that no delayed
    // rebuild creates one either.
    notifications->post(platform::kCaffeineStateChanged);
    dispatch->runMain();
    EXPECT_TRUE(bar->items.empty());

    notifications->post(platform::kOnboardingFinished);
    dispatch->runMain();
    auto& menu = item()->snapshotMenu();
    // Taken after the launch's own work has run, so the difference of one belongs to the posted
    // change.
    const int before = menu.rebuilds;
    notifications->post(platform::kCaffeineStateChanged);
    EXPECT_EQ(menu.rebuilds, before) << "queued, not at once";
    dispatch->runMain();
    EXPECT_EQ(menu.rebuilds, before + 1);
}

TEST_F(AppDelegateTest, QuitEndsTheApplication) {
    defaults->setBool("hasLaunchedBefore", true);
    auto app = make();
    app->applicationDidFinishLaunching();
    app->quit();
    EXPECT_EQ(terminated, 1);
}

// Another copy of the program asks for the dashboard: it opens as a click on the item opens it,
// rebuilt first; before monitoring there is nothing to open.
TEST(AppDelegateDashboard, ShowDashboardOpensTheStatusItemsMenu) {
    testkit::ControllerHarness h;
    AppDelegate app(h.services());
    app.showDashboard();
    EXPECT_TRUE(h.statusBar->items.empty());

    // Called directly, without a launch, since only the status item matters here.
    app.startMonitoring();
    const auto item = h.statusBar->items.back();
    // The cards are removed behind the controller's back, so the six found afterwards can only
    // come from a rebuild made by showDashboard.
    item->fakeMenu.items.clear();
    app.showDashboard();
    EXPECT_EQ(item->popUps, 1);
    EXPECT_EQ(item->fakeMenu.items.size(), 6u) << "rebuilt before it opens: six cards without a battery";
}

// The notifications invite the user to open Corvella: clicking one opens the dashboard, the click
// is called what it does in the interface language, and a click after the controller has gone
// does nothing.
TEST(AppDelegateDashboard, AClickOnANotificationOpensTheDashboard) {
    testkit::ControllerHarness h;
    h.defaults->setBool("hasLaunchedBefore", true);
    // One Services value is kept, so the centre examined below is the same object the controller
    // registered its callbacks with.
    const platform::Services services = h.services();
    const auto center = std::static_pointer_cast<fakes::RecordingUserNotificationCenter>(services.userNotifications);
    auto app = std::make_unique<AppDelegate>(services);
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(center->activation);
    {
        // The block limits the language to the label checks; the click that follows does not
        // depend on it.
        testkit::LocalizationScope language{h.defaults};
        ASSERT_TRUE(center->activationLabel);
        EXPECT_EQ(center->activationLabel(), "Open dashboard");
        LocalizationManager::shared().setSelectedCode("pt");
        LocalizationManager::shared().reload();
        // The label is a function called at each use. A text stored at launch would still be the
        // earlier one here.
        EXPECT_EQ(center->activationLabel(), "Abrir o painel") << "asked anew: the language chosen since";
    }
    center->activation();
    ASSERT_FALSE(h.statusBar->items.empty());
    EXPECT_EQ(h.statusBar->items.back()->popUps, 1);

    // The centre still holds the callback after the controller is destroyed, so the call must
    // notice that and leave the count at 1.
    app.reset();
    center->activation();
    EXPECT_EQ(h.statusBar->items.back()->popUps, 1);
}

TEST(AppDelegateLifetime, WorkQueuedBeforeTheControllerGoesIsDropped) {
    testkit::ControllerHarness h;
    h.defaults->setBool("hasLaunchedBefore", true);
    const platform::Services services = h.services();
    auto app = std::make_unique<AppDelegate>(services);
    app->applicationDidFinishLaunching();
    // Empties the queue, so the three entries counted below are exactly those the test adds.
    h.dispatch->runMain();
    ASSERT_EQ(h.statusBar->items.size(), 1u);
    // This share keeps the item alive after the controller has gone, so its counts can still be
    // read.
    const auto item = h.statusBar->items.back();
    const std::size_t titles = item->titles.size();
    const int rebuilds = item->fakeMenu.rebuilds;

    // A title build, a keep-awake rebuild and a battery refresh are waiting when the controller goes.
    app->updateStatusTitle();
    services.notifications->post(platform::kCaffeineStateChanged);
    // The power source callback receives the controller as a plain pointer. It is called while the
    // controller exists, and what it queues runs only after the controller is destroyed.
    PowerSourceCallback(app.get());
    EXPECT_EQ(h.dispatch->pendingMain(), 3u);
    app.reset();

    // The three entries are still in the queue and do get called. Each must find the controller
    // gone and do nothing, which the unchanged counts of titles and rebuilds show.
    h.dispatch->runMain();
    EXPECT_EQ(h.dispatch->pendingMain(), 0u);
    EXPECT_EQ(item->titles.size(), titles);
    EXPECT_EQ(item->fakeMenu.rebuilds, rebuilds);
}
