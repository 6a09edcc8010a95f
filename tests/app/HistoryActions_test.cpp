// The history window on the controller: made on first use from the dashboard's footer or the
// panel's menu and kept, its check boxes and the settings window's showing one choice, its charts
// read again once a cycle while it is open.
#include <gtest/gtest.h>

#include <cmath>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

#include "app/AppDelegate.h"
#include "cards/CorvFooterCardView.h"
#include "doubles/FakeHistorySource.h"
#include "doubles/RecordingServices.h"
#include "historywindow/HistoryChart.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/Services.h"
#include "settings/LocalizationManager.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"
#include "support/ScreenKit.h"

using namespace corvella;

namespace {

// A controller that is already monitoring, with one cycle's main work done and an hour of made-up
// history behind it. The windows are not made here: a test opens them before it asks for their
// boxes.
class HistoryActionsTest : public ::testing::Test {
protected:
    HistoryActionsTest() {
        h.host->memory = 8'589'934'592ULL;
        h.host->meminfo = fakes::memoryInUse(175'000 * 4096ULL);
        h.host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
        services = h.services();
        // Installed for the whole process, so the destructor puts an empty set back and the next
        // test does not meet these doubles.
        platform::Services::install(services);
        history::Table hour = fakes::FakeHistorySource::blank(history::Range::Hour, 1797516183, 3, 20);
        // Every row holds the same memory value, so the chart's last, minimum, average and maximum
        // must all read 29 %.
        for (auto& row : hour.rows) row[static_cast<std::size_t>(history::Column::Memory)] = 29;
        source.tables[history::Range::Hour] = hour;
        app = std::make_unique<AppDelegate>(services);
        // Returning null keeps the first-run window out of these tests.
        app->makeOnboarding = [] { return nullptr; };
        // The controller gets a bare pointer, so the source has to outlive it: it is declared
        // before `app` and the destructor resets `app` first.
        app->historySource = &source;
        app->startMonitoring();
        h.dispatch->runMain();
    }
    ~HistoryActionsTest() override {
        // The controller goes before the services are cleared, so nothing it does while closing
        // down meets an empty set.
        app.reset();
        platform::Services::install({});
    }
    const fakes::FakeStatusItem& item() const { return *h.statusBar->items.back(); }
    // Follows historyWindow without checking it, so openHistory must have run; settingsBox needs
    // openSettings in the same way.
    TaggedCheckBox* historyBox(const char* name) const {
        return app->historyWindow->findChild<TaggedCheckBox*>(QString("show_") + name);
    }
    TaggedCheckBox* settingsBox(int tag) const {
        return app->settingsWindow->findChild<TaggedCheckBox*>(QString("settingsReading%1").arg(tag));
    }

    testkit::ControllerHarness h;
    platform::Services services;
    testkit::LocalizationScope localization{h.defaults};
    fakes::FakeHistorySource source;
    std::unique_ptr<AppDelegate> app;
};

}  // namespace

TEST_F(HistoryActionsTest, TheFooterAndThePanelOpenOneKeptWindow) {
    EXPECT_FALSE(app->historyWindow) << "made on first use only";
    app->prepareDashboardCards();
    testkit::click(app->footerCard->findChild<QPushButton*>("historyButton"));
    ASSERT_TRUE(app->historyWindow);
    HistoryWindow* first = app->historyWindow.get();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Corvella \u2014 History");
    auto* memory = first->findChild<HistoryChart*>("chart_memory");
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->accessibleDescription(), "Last 29 %, minimum 29 %, average 29 %, maximum 29 %.");

    // Closing must not destroy the window: the pointer is compared again after the panel's menu
    // has reopened it.
    first->close();
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(item().panelOpenHistory);
    item().panelOpenHistory();
    EXPECT_EQ(app->historyWindow.get(), first) << "closing only hides it";
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(item().panelReadings.back().historyText, "History\u2026");
}

// However the window was put away, and after however long it was open, the next request shows it
// in front and not minimised. A window minimised when it was closed kept that state, and Qt mapped
// it minimised again: the request seemed to do nothing.
TEST_F(HistoryActionsTest, EveryWayOfPuttingItAwayIsUndoneByTheNextRequest) {
    const auto closeByWindowManager = [](HistoryWindow& w) {
        // What the platform hands the window on the window manager's WM_DELETE_WINDOW.
        QCloseEvent close;
        QCoreApplication::sendEvent(w.windowHandle(), &close);
    };
    const auto escape = [](HistoryWindow& w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
    };
    const auto minimise = [](HistoryWindow& w) { w.setWindowState(w.windowState() | Qt::WindowMinimized); };
    struct Case {
        const char* name;
        std::vector<std::function<void(HistoryWindow&)>> steps;
    };
    const Case cases[] = {
        {"closed by the window manager", {closeByWindowManager}},
        {"Escape", {escape}},
        {"minimised", {minimise}},
        {"minimised, then closed by the window manager", {minimise, closeByWindowManager}},
        {"minimised, then Escape", {minimise, escape}},
    };
    for (const Case& c : cases) {
        app->openHistory();
        HistoryWindow& w = *app->historyWindow;
        ASSERT_TRUE(w.isVisible()) << c.name;
        // Open twenty minutes first: a cycle every 3 s on the virtual clock.
        for (int i = 0; i < 400; ++i) h.dispatch->advance(3);
        for (const auto& step : c.steps) step(w);
        QCoreApplication::processEvents();
        EXPECT_TRUE(!w.isVisible() || w.isMinimized()) << c.name << ": put away";

        const int reads = source.reads;
        app->openHistory();
        EXPECT_EQ(app->historyWindow.get(), &w) << c.name << ": the same window";
        EXPECT_TRUE(w.isVisible()) << c.name;
        EXPECT_FALSE(w.isMinimized()) << c.name;
        EXPECT_FALSE(w.windowState() & Qt::WindowMinimized) << c.name;
        EXPECT_GT(source.reads, reads) << c.name << ": read again as it opens";
        w.hide();
        w.setWindowState(Qt::WindowNoState);
    }
}

TEST_F(HistoryActionsTest, BothWindowsShowOneChoiceWhicheverChangesIt) {
    app->openHistory();
    app->openSettings();
    ASSERT_TRUE(historyBox("memory")->isChecked());

    // The history window's box: saved, shown in the title and in the settings window.
    testkit::click(historyBox("memory"));
    EXPECT_EQ(h.defaults->object("showMemory"), platform::DefaultsValue(false));
    EXPECT_FALSE(app->settings.showMemory);
    EXPECT_FALSE(settingsBox(1)->isChecked());

    // The settings window's box: shown in the history window.
    settingsBox(2)->click();
    EXPECT_FALSE(app->settings.showDisk);
    EXPECT_FALSE(historyBox("disk")->isChecked());

    // Restored from the settings window: every box on again (a hand edit of the file is in
    // SettingsOutsideEdits).
    app->restoreSettings();
    for (const char* name : {"thermal", "memory", "disk", "battery"})
        EXPECT_TRUE(historyBox(name)->isChecked()) << name;
}

TEST_F(HistoryActionsTest, TheOpenWindowReadsOnceACycleAndFollowsTheLanguage) {
    app->openHistory();
    // Taken after opening, which may read by itself, so the difference below belongs to the one
    // cycle alone.
    const int reads = source.reads;
    app->updateAll();
    h.dispatch->runMain();
    EXPECT_EQ(source.reads, reads + 1);
    app->historyWindow->close();
    app->updateAll();
    h.dispatch->runMain();
    EXPECT_EQ(source.reads, reads + 1) << "a closed window reads nothing";

    app->openSettings();
    QComboBox* languages = app->settingsWindow->languagePopUp();
    // Chosen by language code, not by position, so the order of the list does not matter. The
    // controller is then told of the change by a direct call.
    languages->setCurrentIndex(languages->findData("de"));
    app->languageChanged(*languages);
    EXPECT_EQ(app->historyWindow->windowTitle(), "Corvella \u2014 Verlauf");
    EXPECT_EQ(historyBox("memory")->text(), "In der Statusleiste zeigen");
}

TEST_F(HistoryActionsTest, WithoutAStoreTheWindowSaysNothingIsKept) {
    // Taken away before the window is first made, so the charts never had the fixture's rows to
    // show.
    app->historySource = nullptr;
    app->openHistory();
    for (HistoryChart* chart : app->historyWindow->charts()) {
        EXPECT_EQ(chart->accessibleDescription(), "Nothing kept for this range yet.");
    }
}
