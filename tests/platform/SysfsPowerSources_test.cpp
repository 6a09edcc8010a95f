/*
 * Checks how battery readings are made from a sysfs tree, at three levels: the parsing and
 * description helpers, the source's list, and the controller's metrics and status title. Most
 * input comes from fixture trees, copied to a temporary folder where a test changes them. The live
 * tests near the end need a running Qt event loop, which they pump themselves, and replace the
 * udev monitor with a pipe except where the real one is the subject.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "support/ControllerHarness.h"
#include "platform/linux/QtDispatch.h"
#include "platform/linux/SysfsPowerSources.h"

using namespace corvella;
using platform::PowerSupplyAttributes;

namespace {

std::string tree(const std::string& name) { return std::string(CORVELLA_FIXTURES) + "/power_supply/" + name; }

// A copy of a fixture tree that a test may change.
struct TreeCopy {
    QTemporaryDir dir;
    explicit TreeCopy(const std::string& name) {
        // Copies the fixture's contents straight into the temporary folder, so root() stands in
        // the place of /sys with class/power_supply below it. The folder is removed with the
        // struct, so anything reading the tree must be done by then.
        std::filesystem::copy(tree(name), dir.path().toStdString(), std::filesystem::copy_options::recursive);
    }
    std::string root() const { return dir.path().toStdString(); }
    void set(const std::string& supply, const std::string& attribute, const std::string& value) const {
        // Replaces the whole attribute, or creates it if the fixture lacks it, and ends it with a
        // newline as sysfs does. The supply's own folder must already exist. The temporary stream
        // closes at the end of the statement, so a reading made next sees the new value.
        std::ofstream(root() + "/class/power_supply/" + supply + "/" + attribute) << value << "\n";
    }
};

// What the controller makes of a tree.
struct Reading {
    bool has;
    std::int64_t percent;
    bool charging;
    bool charged;
    std::int64_t time;
    bool operator==(const Reading&) const = default;
};

// Lets GoogleTest print a failed comparison by field instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Reading& r) {
    return os << "{has " << r.has << ", " << r.percent << "%, charging " << r.charging << ", charged " << r.charged
              << ", time " << r.time << "}";
}

// Builds a new harness and controller for each call, so no earlier reading can carry over when a
// test changes the tree and reads again.
Reading readTree(const std::string& root) {
    testkit::ControllerHarness h;
    AppDelegate app(h.services(nullptr, std::make_shared<platform::SysfsPowerSources>(platform::Roots{"/proc", root})));
    app.fetchBattery();
    return {app.metrics.hasBattery, app.metrics.batteryPercent, app.metrics.batteryCharging, app.metrics.batteryFullyCharged, app.metrics.batteryTime};
}

}  // namespace

TEST(SysfsPowerSources, ControllerReadingsFromFakeTrees) {
    struct Case {
        const char* tree;
        Reading expected;
    };
    // A time of -1 means no estimate. In ups_first the UPS is listed ahead of the battery and the
    // reading has no battery; in mouse_first the mouse is not listed at all, so the battery is
    // still found. A bare battery counts as present, at 0 percent.
    const std::vector<Case> cases = {
        // 38.42 Wh at 9.216 W: 250 minutes.
        {"laptop", {true, 72, false, false, 250}},
        {"charging_estimating", {true, 41, true, false, -1}},
        // 30 Wh to go at 15 W: 120 minutes.
        {"charging", {true, 41, true, false, 120}},
        {"full", {true, 100, false, true, -1}},
        {"ups_first", {false, 0, false, false, -1}},
        // 3 Ah at 1.5 A (reported negative): 120 minutes.
        {"mouse_first", {true, 55, false, false, 120}},
        {"no_battery", {false, 0, false, false, -1}},
        {"bare_battery", {true, 0, false, false, -1}},
        {"does_not_exist", {false, 0, false, false, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(readTree(tree(c.tree)), c.expected) << c.tree;
}

TEST(SysfsPowerSources, ListsSystemBatteriesAndUpsUnitsInNameOrder) {
    platform::SysfsPowerSources laptop(platform::Roots{"/proc", tree("laptop")});
    const auto info = laptop.copyPowerSourcesInfo();
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->sources.size(), 1u);  // not the adapter, the USB ports or the mouse

    platform::SysfsPowerSources ups(platform::Roots{"/proc", tree("ups_first")});
    const auto both = ups.copyPowerSourcesInfo();
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->sources.size(), 2u);
    EXPECT_EQ(std::get<std::string>(both->sources[0]->at("Type")), "UPS");
    EXPECT_EQ(std::get<std::int64_t>(both->sources[0]->at("Current Capacity")), 88);
    EXPECT_EQ(std::get<std::string>(both->sources[1]->at("Type")), "InternalBattery");

    platform::SysfsPowerSources none(platform::Roots{"/proc", tree("no_battery")});
    // A readable tree without batteries gives an empty list, a missing tree gives no list at all.
    // The controller's reading is the same for both, so the difference shows only here.
    ASSERT_TRUE(none.copyPowerSourcesInfo().has_value());
    EXPECT_TRUE(none.copyPowerSourcesInfo()->sources.empty());
    platform::SysfsPowerSources missing(platform::Roots{"/proc", "/nonexistent"});
    EXPECT_FALSE(missing.copyPowerSourcesInfo().has_value());
}

TEST(SysfsPowerSources, EstimateAppearsOnceTheKernelHasTheFigures) {
    TreeCopy t("charging_estimating");
    EXPECT_EQ(readTree(t.root()).time, -1);
    // Sysfs gives power in microwatts, so this is 15 W. 30.14 / 15 hours is 120.56 minutes, and
    // the fraction is dropped.
    t.set("BAT0", "power_now", "15000000");
    // (52.14 − 22.00) Wh at 15 W.
    EXPECT_EQ(readTree(t.root()).time, 120);
    // Unplugged: the time to empty, 22 Wh at 15 W.
    t.set("BAT0", "status", "Discharging");
    EXPECT_EQ(readTree(t.root()), (Reading{true, 41, false, false, 88}));
    // A driver's own figure wins over the estimate.
    t.set("BAT0", "time_to_empty_now", "5400");
    // The attribute is in seconds: 5400 / 60 = 90, where the estimate from energy and power would
    // still say 88.
    EXPECT_EQ(readTree(t.root()).time, 90);
}

TEST(SysfsPowerSources, WhichEntriesAreListed) {
    struct Case {
        // An empty optional stands for an attribute that is absent; in listed it means the entry
        // is left out. A missing scope is accepted like "System", but "Unknown" is not, and the
        // type must match in case.
        std::optional<std::string> type, scope, present;
        std::optional<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"Battery", std::nullopt, std::nullopt, "InternalBattery"},
        {"Battery", "System", "1", "InternalBattery"},
        {"Battery", "Device", "1", std::nullopt},
        {"Battery", "Unknown", std::nullopt, std::nullopt},
        {"Battery", std::nullopt, "0", std::nullopt},
        {"UPS", std::nullopt, std::nullopt, "UPS"},
        {"Mains", std::nullopt, std::nullopt, std::nullopt},
        {"USB", "System", std::nullopt, std::nullopt},
        {"battery", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PowerSupplyAttributes a;
        a.type = c.type;
        a.scope = c.scope;
        a.present = c.present;
        EXPECT_EQ(platform::listedPowerSourceType(a), c.listed) << c.type.value_or("-") << "/" << c.scope.value_or("-");
    }
}

TEST(SysfsPowerSources, DescriptionsKeepOnlyWhatTheFiguresGive) {
    // The same attributes serve all three stages, so values not set again carry over: the 5 W set
    // for "Not charging" is also the charging power in the last stage.
    PowerSupplyAttributes a;
    a.status = "Discharging";
    a.energyNow = "1000000";
    a.powerNow = "0";  // nothing flowing yet: no estimate
    a.capacity = "garbage";
    a.energyFull = "4000000";
    auto d = platform::describePowerSupply("InternalBattery", a);
    EXPECT_FALSE(d.contains("Time to Empty"));
    EXPECT_FALSE(d.contains("Time to Full Charge"));
    EXPECT_EQ(std::get<std::int64_t>(d.at("Current Capacity")), 25);  // from the energies
    EXPECT_FALSE(std::get<bool>(d.at("Is Charging")));

    a.status = "Not charging";
    a.powerNow = "5000000";
    // Going by the figures alone, 1 Wh at 5 W would give 12 minutes to empty and the missing 3 Wh
    // 36 minutes to full. The status rules out both.
    d = platform::describePowerSupply("InternalBattery", a);
    EXPECT_FALSE(d.contains("Time to Empty"));
    EXPECT_FALSE(d.contains("Time to Full Charge"));

    a.status = "Charging";
    a.energyNow = "4200000";  // over the last full figure: nothing left to charge
    a.capacity = "104";
    d = platform::describePowerSupply("InternalBattery", a);
    // 4.0 − 4.2 Wh leaves a negative remainder, which becomes 0 rather than a negative time. The
    // 104 percent is likewise held to 100.
    EXPECT_EQ(std::get<std::int64_t>(d.at("Time to Full Charge")), 0);
    EXPECT_EQ(std::get<std::int64_t>(d.at("Current Capacity")), 100);
}

TEST(SysfsPowerSources, ParsesSysfsNumbers) {
    EXPECT_EQ(platform::parseSysfsInteger("42\n"), 42);
    EXPECT_EQ(platform::parseSysfsInteger(" -1500000 "), -1500000);
    EXPECT_EQ(platform::parseSysfsInteger(""), std::nullopt);
    EXPECT_EQ(platform::parseSysfsInteger("12abc"), std::nullopt);
    // Beyond the 64-bit range (about 9.2e18), so it is rejected, not clamped or wrapped.
    EXPECT_EQ(platform::parseSysfsInteger("99999999999999999999"), std::nullopt);
}

namespace {

// The Linux source with its udev monitor swapped for a pipe the test writes to.
class PipedPowerSources : public platform::SysfsPowerSources {
public:
    using SysfsPowerSources::SysfsPowerSources;
    // Stays -1 until createNotification has made a pipe. It is only a copy of the number: the
    // notification's release function closes the descriptor.
    int writeEnd = -1;
    std::shared_ptr<platform::PowerSourceNotification> createNotification(platform::PowerSourceCallbackFunction callback,
                                                                          void* context) override {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
        writeEnd = fds[1];
        const int readEnd = fds[0];
        // Reads until the pipe is empty and tells whether anything came. This relies on
        // O_NONBLOCK: with the write end still open, a blocking read would hang once the bytes ran
        // out.
        auto drain = [readEnd] {
            char buf[16];
            bool any = false;
            while (::read(readEnd, buf, sizeof buf) > 0) any = true;
            return any;
        };
        // Captures the two numbers by value, because the fds array is gone by the time this runs.
        auto release = [fds0 = fds[0], fds1 = fds[1]] {
            ::close(fds0);
            ::close(fds1);
        };
        return std::make_shared<platform::FdPowerSourceNotification>(readEnd, drain, release, callback, context);
    }
};

// Runs the event loop while waiting, since queued work and descriptor events are delivered only
// through it. The condition is tested once more at the end, so a change made in the last round
// still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

TEST(SysfsPowerSources, AChangeEventRefreshesTheBatteryAtOnce) {
    TreeCopy t("charging");
    testkit::ControllerHarness h;
    auto sources = std::make_shared<PipedPowerSources>(platform::Roots{"/proc", t.root()});
    auto services = h.services(nullptr, sources);
    // The real dispatcher replaces the harness's own, so timers and posted work run on the Qt loop
    // that waitFor drives.
    services.dispatch = std::make_shared<platform::QtDispatch>();
    AppDelegate app(services);
    app.settings = MonitorSettings(false, false, false, true);
    app.startMonitoring();
    ASSERT_NE(app.powerSource, nullptr);
    auto item = h.statusBar->items.at(0);
    ASSERT_TRUE(waitFor([&] { return !item->titles.empty(); }, 2000));
    EXPECT_EQ(item->titles.back().textOnly(), "2h");

    // The file must change before the byte is sent, or the refresh could read the old status.
    t.set("BAT0", "status", "Discharging");
    QElapsedTimer clock;
    clock.start();
    const char byte = 1;
    ASSERT_EQ(::write(sources->writeEnd, &byte, 1), 1);
    // The wait allows more than the one second checked below, so a late refresh fails on its
    // measured time.
    ASSERT_TRUE(waitFor([&] { return !app.metrics.batteryCharging; }, 2500));
    EXPECT_LT(clock.elapsed(), 1000);  // long before the next 3-second cycle
    ASSERT_TRUE(waitFor([&] { return item->titles.back().textOnly() == "1h 28m"; }, 1000));  // 22.14 Wh at 15 W

    // Gone with the controller's source: the pipe is closed and later writes reach nobody.
    app.powerSource.reset();
    // F_GETFD fails on a closed descriptor. Keep this right after the reset: a file opened in
    // between could take the same number.
    EXPECT_EQ(::fcntl(sources->writeEnd, F_GETFD), -1);
}

TEST(SysfsPowerSources, RealUdevMonitorCanBeMadeAndReleased) {
    platform::SysfsPowerSources real(platform::Roots{});
    int calls = 0;
    auto n = real.createNotification([](void* c) { ++*static_cast<int*>(c); }, &calls);
    if (!n) GTEST_SKIP() << "no udev netlink socket here";
    QCoreApplication::processEvents();
    // The machine may send real power events, so the count is compared with its value before
    // release, not with zero.
    const int before = calls;
    n.reset();  // closes the monitor; no callback can come after this
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, before);
}
