/*
 * Drives the battery side of AppDelegate against a fake power service: a test puts a snapshot into
 * h.power, calls fetchBattery() and reads the result from app.metrics. The first source in the
 * snapshot decides; when it is no battery, hasBattery goes false and the other fields keep their
 * last values. Change notices take a longer way: fire() just queues work, and the refresh happens
 * when h.dispatch->runMain() runs the main queue, so the order fire, runMain, check matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ControllerHarness.h"

using namespace corvella;
using platform::PowerSourceKind;
using platform::PowerSourceReading;
using platform::PowerSourcesSnapshot;

namespace {

// A system battery; a negative time is no estimate.
PowerSourceReading internalBattery(std::int64_t percent, bool charging, bool charged, std::int64_t toEmpty,
                                   std::int64_t toFull) {
    PowerSourceReading r;
    r.kind = PowerSourceKind::Battery;
    r.chargePercent = percent;
    r.charging = charging;
    r.charged = charged;
    // Zero counts as an estimate; a negative value leaves the field at its default, which is how a
    // source says nothing about the time.
    if (toEmpty >= 0) r.minutesToEmpty = toEmpty;
    if (toFull >= 0) r.minutesToFull = toFull;
    return r;
}

PowerSourceReading ups(std::int64_t percent) {
    PowerSourceReading r;
    r.kind = PowerSourceKind::Ups;
    r.chargePercent = percent;
    return r;
}

class BatteryTest : public ::testing::Test {
protected:
    // Declared before app, because app is built from h.services() and members are initialized in
    // the order of declaration.
    testkit::ControllerHarness h;
    AppDelegate app{h.services()};

    // A battery already seen, so a failed fetch shows which fields it leaves alone.
    void seenBefore() {
        // Charging, so of the two times the 35 minutes to full end up in batteryTime, not the 200
        // to empty.
        h.power->setOnly(internalBattery(64, true, false, 200, 35));
        app.fetchBattery();
        ASSERT_TRUE(app.metrics.hasBattery);
    }
    // Pairs with seenBefore(): its values must still be there although hasBattery has gone false.
    void expectUnchangedSince() const {
        EXPECT_FALSE(app.metrics.hasBattery);
        EXPECT_EQ(app.metrics.batteryPercent, 64);
        EXPECT_TRUE(app.metrics.batteryCharging);
        EXPECT_FALSE(app.metrics.batteryFullyCharged);
        EXPECT_EQ(app.metrics.batteryTime, 35);
    }
};

}  // namespace

TEST_F(BatteryTest, EveryWayOfFindingNoBatteryKeepsTheOtherFields) {
    struct Case {
        const char* label;
        std::optional<PowerSourcesSnapshot> snapshot;
    };
    // The battery behind the UPS must not be picked up: its 30 percent would replace the 64.
    const std::vector<Case> cases = {
        {"no power-source information", std::nullopt},
        {"an empty list", PowerSourcesSnapshot{}},
        {"a UPS listed first", PowerSourcesSnapshot{{ups(90), internalBattery(30, false, false, 100, -1)}}},
        {"a UPS alone", PowerSourcesSnapshot{{ups(90)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Runs again for each case, since the case before left hasBattery false and a fetch that
        // did nothing would then pass.
        seenBefore();
        h.power->snapshot = c.snapshot;
        app.fetchBattery();
        expectUnchangedSince();
    }
}

TEST_F(BatteryTest, NoPowerSourceServiceMeansNoBattery) {
    testkit::ControllerHarness bare;
    auto services = bare.services();
    services.powerSources = nullptr;
    AppDelegate noSources(services);
    // Set by hand so the fetch has something to clear; from false the check would prove nothing.
    noSources.metrics.hasBattery = true;
    noSources.fetchBattery();
    EXPECT_FALSE(noSources.metrics.hasBattery);
    noSources.setupBatteryMonitoring();
    EXPECT_EQ(noSources.powerSource, nullptr);
}

TEST_F(BatteryTest, ReadsTheFirstSourceWithDefaultsForWhatItDoesNotSay) {
    struct Case {
        const char* label;
        PowerSourceReading description;
        std::int64_t percent;
        bool charging;
        bool charged;
        std::int64_t time;
    };
    const std::vector<Case> cases = {
        {"discharging", internalBattery(72, false, false, 250, -1), 72, false, false, 250},
        {"charging, still estimating", internalBattery(41, true, false, 300, -1), 41, true, false, -1},
        {"charging with an estimate", internalBattery(41, true, false, 300, 95), 41, true, false, 95},
        {"full", internalBattery(100, false, true, -1, -1), 100, false, true, -1},
        {"a battery and nothing else", PowerSourceReading{}, 0, false, false, -1},
        // Only the time that matters now: to full while charging, even when only a time to empty is known.
        {"charging, only a time to empty", internalBattery(50, true, false, 90, -1), 50, true, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A second battery with other values follows, so a reading taken from the wrong source
        // shows up.
        h.power->snapshot = PowerSourcesSnapshot{{c.description, internalBattery(9, true, true, 9, 9)}};
        app.fetchBattery();
        EXPECT_TRUE(app.metrics.hasBattery);
        EXPECT_EQ(app.metrics.batteryPercent, c.percent);
        EXPECT_EQ(app.metrics.batteryCharging, c.charging);
        EXPECT_EQ(app.metrics.batteryFullyCharged, c.charged);
        EXPECT_EQ(app.metrics.batteryTime, c.time);
    }
}

TEST_F(BatteryTest, AChangeRefreshesThroughTheMainQueue) {
    app.settings = MonitorSettings(false, false, false, true);
    h.power->setOnly(internalBattery(80, true, false, -1, 30));
    app.startMonitoring();
    ASSERT_NE(app.powerSource, nullptr);
    h.dispatch->runMain();
    auto item = h.statusBar->items.at(0);
    ASSERT_FALSE(item->titles.empty());
    EXPECT_EQ(item->titles.back().textOnly(), "30m");

    // Unplugged: the change source fires; nothing happens inside it, the refresh is queued.
    h.power->setOnly(internalBattery(80, false, false, 240, -1));
    // Taken before the change fires: an unchanged count afterwards shows that the callback itself
    // reads nothing from the power service.
    const int before = h.power->snapshots;
    const auto titles = item->titles.size();
    h.power->fire();
    EXPECT_EQ(h.power->snapshots, before);
    EXPECT_TRUE(app.metrics.batteryCharging);
    h.dispatch->runMain();
    EXPECT_EQ(h.power->snapshots, before + 1);
    EXPECT_FALSE(app.metrics.batteryCharging);
    EXPECT_EQ(app.metrics.batteryTime, 240);
    ASSERT_GT(item->titles.size(), titles);
    // 240 minutes make four whole hours, so the title has no minutes part.
    EXPECT_EQ(item->titles.back().textOnly(), "4h");

    // Without a battery a change still refreshes in full.
    h.power->snapshot = PowerSourcesSnapshot{};
    h.power->fire();
    h.dispatch->runMain();
    EXPECT_FALSE(app.metrics.hasBattery);
    EXPECT_TRUE(item->titles.back().empty());
}

TEST_F(BatteryTest, CallbackIgnoresANullContextAndRegistrationMayBeRefused) {
    PowerSourceCallback(nullptr);
    // With no context to refresh, nothing may be queued.
    EXPECT_EQ(h.dispatch->pendingMain(), 0u);

    h.power->refuseNotification = true;
    app.setupBatteryMonitoring();
    EXPECT_EQ(app.powerSource, nullptr);
    EXPECT_TRUE(h.power->registrations.empty());
}
