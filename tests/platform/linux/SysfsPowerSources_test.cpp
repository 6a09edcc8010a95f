#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "platform/linux/QtDispatch.h"
#include "platform/linux/SysfsPowerSources.h"
#include "support/ControllerHarness.h"

using namespace corvella;
using platform::PowerSourceKind;
using platform::PowerSupplyAttributes;

namespace {

std::string tree(const std::string& name) { return std::string(CORVELLA_FIXTURES) + "/power_supply/" + name; }

using Overrides = std::vector<std::pair<std::string, std::string>>;

// The captured laptop's battery in other states: what its BAT0 attributes read then.
const std::map<std::string, Overrides>& laptopStates() {
    static const std::map<std::string, Overrides> states = {
        // 30 Wh to go at 15 W.
        {"charging",
         {{"status", "Charging"}, {"capacity", "41"}, {"energy_now", "22140000"}, {"power_now", "15000000"}}},
        // Just plugged in: the driver has no power figure yet.
        {"charging_estimating",
         {{"status", "Charging"}, {"capacity", "41"}, {"energy_now", "22000000"}, {"power_now", "0"}}},
        {"full", {{"status", "Full"}, {"capacity", "100"}, {"energy_now", "52140000"}, {"power_now", "0"}}},
    };
    return states;
}

// A copy of a fixture tree that a test may change; a name of laptopStates() is the laptop tree
// with that state's attributes written over its BAT0.
struct TreeCopy {
    QTemporaryDir dir;
    explicit TreeCopy(const std::string& name) {
        const auto state = laptopStates().find(name);
        const std::string source = state == laptopStates().end() ? name : "laptop";
        std::filesystem::copy(tree(source), dir.path().toStdString(), std::filesystem::copy_options::recursive);
        if (state != laptopStates().end()) {
            for (const auto& [attribute, value] : state->second) set("BAT0", attribute, value);
        }
    }
    std::string root() const { return dir.path().toStdString(); }
    void set(const std::string& supply, const std::string& attribute, const std::string& value) const {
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

std::ostream& operator<<(std::ostream& os, const Reading& r) {
    return os << "{has " << r.has << ", " << r.percent << "%, charging " << r.charging << ", charged " << r.charged
              << ", time " << r.time << "}";
}

Reading readTree(const std::string& root) {
    testkit::ControllerHarness h;
    AppDelegate app(h.services(nullptr, std::make_shared<platform::SysfsPowerSources>(platform::Roots{"/proc", root})));
    app.fetchBattery();
    return {app.metrics.hasBattery, app.metrics.batteryPercent, app.metrics.batteryCharging,
            app.metrics.batteryFullyCharged, app.metrics.batteryTime};
}

}  // namespace

TEST(SysfsPowerSources, ControllerReadingsFromFakeTrees) {
    struct Case {
        const char* tree;
        Reading expected;
    };
    const std::vector<Case> cases = {
        // 38.42 Wh at 9.216 W: 250 minutes.
        {"laptop", {true, 72, false, false, 250}},
        {"charging_estimating", {true, 41, true, false, -1}},
        // 30 Wh to go at 15 W: 120 minutes.
        {"charging", {true, 41, true, false, 120}},
        {"full", {true, 100, false, true, -1}},
        // The UPS sorts first by name, but the system battery is listed before UPS units.
        {"ups_first", {true, 72, false, false, 250}},
        // 3 Ah at 1.5 A (reported negative): 120 minutes.
        {"mouse_first", {true, 55, false, false, 120}},
        {"no_battery", {false, 0, false, false, -1}},
        // A battery whose charge no attribute gives is not listed, rather than shown empty.
        {"bare_battery", {false, 0, false, false, -1}},
        {"does_not_exist", {false, 0, false, false, -1}},
    };
    for (const auto& c : cases) {
        if (laptopStates().count(c.tree)) {
            const TreeCopy copy(c.tree);
            EXPECT_EQ(readTree(copy.root()), c.expected) << c.tree;
        } else {
            EXPECT_EQ(readTree(tree(c.tree)), c.expected) << c.tree;
        }
    }
}

TEST(SysfsPowerSources, ListsSystemBatteriesAndUpsUnitsInNameOrder) {
    platform::SysfsPowerSources laptop(platform::Roots{"/proc", tree("laptop")});
    const auto info = laptop.read();
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->sources.size(), 1u);  // not the adapter, the USB ports or the mouse

    platform::SysfsPowerSources ups(platform::Roots{"/proc", tree("ups_first")});
    const auto both = ups.read();
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->sources.size(), 2u);
    EXPECT_EQ(both->sources[0].kind, PowerSourceKind::Battery);
    EXPECT_EQ(both->sources[1].kind, PowerSourceKind::Ups);
    EXPECT_EQ(both->sources[1].chargePercent, 88);

    platform::SysfsPowerSources none(platform::Roots{"/proc", tree("no_battery")});
    ASSERT_TRUE(none.read().has_value());
    EXPECT_TRUE(none.read()->sources.empty());
    platform::SysfsPowerSources missing(platform::Roots{"/proc", "/nonexistent"});
    EXPECT_FALSE(missing.read().has_value());
}

TEST(SysfsPowerSources, EstimateAppearsOnceTheKernelHasTheFigures) {
    TreeCopy t("charging_estimating");
    EXPECT_EQ(readTree(t.root()).time, -1);
    t.set("BAT0", "power_now", "15000000");
    // (52.14 − 22.00) Wh at 15 W.
    EXPECT_EQ(readTree(t.root()).time, 120);
    // Unplugged: the time to empty, 22 Wh at 15 W.
    t.set("BAT0", "status", "Discharging");
    EXPECT_EQ(readTree(t.root()), (Reading{true, 41, false, false, 88}));
    // A driver's own figure wins over the estimate.
    t.set("BAT0", "time_to_empty_now", "5400");
    EXPECT_EQ(readTree(t.root()).time, 90);
}

TEST(SysfsPowerSources, WhichEntriesAreListed) {
    struct Case {
        std::optional<std::string> type, scope, present;
        std::optional<PowerSourceKind> listed;
    };
    const std::vector<Case> cases = {
        {"Battery", std::nullopt, std::nullopt, PowerSourceKind::Battery},
        {"Battery", "System", "1", PowerSourceKind::Battery},
        {"Battery", "Device", "1", std::nullopt},
        {"Battery", "Unknown", std::nullopt, std::nullopt},
        {"Battery", std::nullopt, "0", std::nullopt},
        {"UPS", std::nullopt, std::nullopt, PowerSourceKind::Ups},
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
        EXPECT_EQ(platform::listedPowerSourceKind(a), c.listed) << c.type.value_or("-") << "/" << c.scope.value_or("-");
    }
}

TEST(SysfsPowerSources, DescriptionsKeepOnlyWhatTheFiguresGive) {
    PowerSupplyAttributes a;
    a.status = "Discharging";
    a.energyNow = "1000000";
    a.powerNow = "0";  // nothing flowing yet: no estimate
    a.capacity = "garbage";
    a.energyFull = "4000000";
    auto d = platform::readPowerSupply(PowerSourceKind::Battery, a);
    ASSERT_TRUE(d.has_value());
    EXPECT_FALSE(d->minutesToEmpty.has_value());
    EXPECT_FALSE(d->minutesToFull.has_value());
    EXPECT_EQ(d->chargePercent, 25);  // from the energies
    EXPECT_FALSE(d->charging);

    a.status = "Not charging";
    a.powerNow = "5000000";
    d = platform::readPowerSupply(PowerSourceKind::Battery, a);
    ASSERT_TRUE(d.has_value());
    EXPECT_FALSE(d->minutesToEmpty.has_value());
    EXPECT_FALSE(d->minutesToFull.has_value());

    a.status = "Charging";
    a.energyNow = "4200000";  // over the last full figure: nothing left to charge
    a.capacity = "104";
    d = platform::readPowerSupply(PowerSourceKind::Battery, a);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->minutesToFull, 0);
    EXPECT_EQ(d->chargePercent, 100);

    // No attribute gives the charge: no reading at all rather than an empty battery.
    EXPECT_FALSE(platform::readPowerSupply(PowerSourceKind::Ups, PowerSupplyAttributes{}).has_value());
}

TEST(SysfsPowerSources, ParsesSysfsNumbers) {
    EXPECT_EQ(platform::parseSysfsInteger("42\n"), 42);
    EXPECT_EQ(platform::parseSysfsInteger(" -1500000 "), -1500000);
    EXPECT_EQ(platform::parseSysfsInteger(""), std::nullopt);
    EXPECT_EQ(platform::parseSysfsInteger("12abc"), std::nullopt);
    EXPECT_EQ(platform::parseSysfsInteger("99999999999999999999"), std::nullopt);
}

namespace {

// The Linux source with its udev monitor swapped for a pipe the test writes to.
class PipedPowerSources : public platform::SysfsPowerSources {
public:
    using SysfsPowerSources::SysfsPowerSources;
    int writeEnd = -1;
    std::shared_ptr<platform::PowerSourceNotification> watch(std::function<void()> onChange) override {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
        writeEnd = fds[1];
        const int readEnd = fds[0];
        auto drain = [readEnd] {
            char buf[16];
            bool any = false;
            while (::read(readEnd, buf, sizeof buf) > 0) any = true;
            return any;
        };
        auto release = [fds0 = fds[0], fds1 = fds[1]] {
            ::close(fds0);
            ::close(fds1);
        };
        return std::make_shared<platform::FdPowerSourceNotification>(readEnd, drain, release, std::move(onChange));
    }
};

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
    services.dispatch = std::make_shared<platform::QtDispatch>();
    AppDelegate app(services);
    app.settings = MonitorSettings(false, false, false, true);
    app.startMonitoring();
    ASSERT_NE(app.powerSource, nullptr);
    auto item = h.statusBar->items.at(0);
    ASSERT_TRUE(waitFor([&] { return !item->titles.empty(); }, 2000));
    EXPECT_EQ(item->titles.back().textOnly(), "2h");

    t.set("BAT0", "status", "Discharging");
    QElapsedTimer clock;
    clock.start();
    const char byte = 1;
    ASSERT_EQ(::write(sources->writeEnd, &byte, 1), 1);
    ASSERT_TRUE(waitFor([&] { return !app.metrics.batteryCharging; }, 2500));
    EXPECT_LT(clock.elapsed(), 1000);  // long before the next 3-second cycle
    ASSERT_TRUE(waitFor([&] { return item->titles.back().textOnly() == "1h 28m"; }, 1000));  // 22.14 Wh at 15 W

    // Gone with the controller's source: the pipe is closed and later writes reach nobody.
    app.powerSource.reset();
    EXPECT_EQ(::fcntl(sources->writeEnd, F_GETFD), -1);
}

TEST(SysfsPowerSources, RealUdevMonitorCanBeMadeAndReleased) {
    platform::SysfsPowerSources real(platform::Roots{});
    int calls = 0;
    auto n = real.watch([&calls] { ++calls; });
    if (!n) GTEST_SKIP() << "no udev netlink socket here";
    QCoreApplication::processEvents();
    const int before = calls;
    n.reset();  // closes the monitor; no callback can come after this
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, before);
}

namespace {

// A power_supply class folder written into a temporary folder, one small tree per case: each
// supply is a folder of attribute files as the kernel lays them out.
class SupplyTree {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    std::string root() const { return dir_.path().toStdString(); }
    void file(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = root() + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << text << "\n";
    }
    const SupplyTree& supply(const std::string& name, const Attributes& attributes) const {
        for (const auto& [attribute, value] : attributes) file("class/power_supply/" + name + "/" + attribute, value);
        return *this;
    }

private:
    QTemporaryDir dir_;
};

// A ThinkPad's battery as its driver publishes it: energies in µWh, power in µW.
SupplyTree::Attributes thinkpadBattery(const std::string& status, const std::string& capacity,
                                       const std::string& energyNow, const std::string& energyFull,
                                       const std::string& powerNow) {
    return {{"type", "Battery"},
            {"present", "1"},
            {"technology", "Li-ion"},
            {"manufacturer", "SMP"},
            {"model_name", "01AV424"},
            {"status", status},
            {"capacity", capacity},
            {"capacity_level", "Normal"},
            {"energy_now", energyNow},
            {"energy_full", energyFull},
            {"energy_full_design", "24048000"},
            {"power_now", powerNow},
            {"voltage_now", "12431000"},
            {"voltage_min_design", "11460000"}};
}

}  // namespace

// Figures that cannot be the truth are not shown as it: a battery whose charge no attribute gives
// is left out, and a time beyond a week is no estimate.
TEST(SysfsPowerSources, ImpossibleFiguresAreNotShown) {
    struct Case {
        const char* name;
        SupplyTree::Attributes battery;
        Reading expected;
    };
    const std::vector<Case> cases = {
        {"capacity unreadable, no energy or charge",
         {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "abc"}},
         {false, 0, false, false, -1}},
        {"driver time of 2^63 - 1 seconds",
         {{"type", "Battery"},
          {"status", "Discharging"},
          {"capacity", "64"},
          {"time_to_empty_now", "9223372036854775807"}},
         {true, 64, false, false, -1}},
        {"a trickle of 1 uW out of 50 Wh",
         {{"type", "Battery"},
          {"status", "Discharging"},
          {"capacity", "90"},
          {"energy_now", "50000000"},
          {"energy_full", "55000000"},
          {"power_now", "1"}},
         {true, 90, false, false, -1}},
        {"a week exactly is still an estimate",
         {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "90"}, {"time_to_empty_now", "604800"}},
         {true, 90, false, false, 10080}},
    };
    for (const auto& c : cases) {
        SupplyTree t;
        t.supply("BAT0", c.battery);
        EXPECT_EQ(readTree(t.root()), c.expected) << c.name;
    }
}

// Drivers mix the two families of figures; the reading takes whichever pair is complete. A
// battery with energy_now but no energy_full and a whole charge pair (µAh) reads from the charge.
TEST(SysfsPowerSources, MixedFamiliesUseTheCompletePair) {
    SupplyTree t;
    t.supply("BAT0", {{"type", "Battery"},
                      {"present", "1"},
                      {"status", "Discharging"},
                      {"technology", "Li-ion"},
                      {"energy_now", "31080000"},
                      {"charge_now", "2700000"},
                      {"charge_full", "3600000"},
                      {"current_now", "1350000"},
                      {"voltage_now", "11510000"}});
    // 2.7 of 3.6 Ah; 2.7 Ah at 1.35 A is 2 hours.
    EXPECT_EQ(readTree(t.root()), (Reading{true, 75, false, false, 120}));
    t.supply("BAT0", {{"status", "Charging"}});
    // 0.9 Ah to go at 1.35 A.
    EXPECT_EQ(readTree(t.root()), (Reading{true, 75, true, false, 40}));
}

// On Mac hardware the driver's capacity is not the charge level: when DMI names Apple (under
// either place sysfs publishes it), the charge comes from the energy or charge figures.
TEST(SysfsPowerSources, AppleFirmwareChargeComesFromTheFigures) {
    const SupplyTree::Attributes energy = {{"type", "Battery"},
                                           {"status", "Discharging"},
                                           {"capacity", "60"},
                                           {"energy_now", "48000000"},
                                           {"energy_full", "60000000"}};
    const SupplyTree::Attributes charge = {{"type", "Battery"},
                                           {"status", "Discharging"},
                                           {"capacity", "60"},
                                           {"charge_now", "4608000"},
                                           {"charge_full", "5760000"}};
    const SupplyTree::Attributes capacityOnly = {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "60"}};
    struct Case {
        const char* name;
        const char* dmiFile;  // nullptr: none
        const char* vendor;
        const SupplyTree::Attributes* battery;
        std::int64_t percent;
    };
    const Case cases[] = {
        {"Apple, energy", "class/dmi/id/sys_vendor", "Apple Inc.", &energy, 80},
        {"older Apple name, devices path", "devices/virtual/dmi/id/sys_vendor", "Apple Computer, Inc.", &energy, 80},
        {"Apple, charge in uAh", "class/dmi/id/sys_vendor", "Apple Inc.", &charge, 80},
        {"Apple, no figures: capacity is all there is", "class/dmi/id/sys_vendor", "Apple Inc.", &capacityOnly, 60},
        {"another maker trusts capacity", "class/dmi/id/sys_vendor", "LENOVO", &energy, 60},
        {"no DMI", nullptr, "", &energy, 60},
    };
    for (const auto& c : cases) {
        SupplyTree t;
        t.supply("BAT0", *c.battery);
        if (c.dmiFile) t.file(c.dmiFile, c.vendor);
        EXPECT_EQ(readTree(t.root()).percent, c.percent) << c.name;
    }
    EXPECT_FALSE(platform::isAppleVendor("Apple"));
    EXPECT_TRUE(platform::isAppleVendor("Apple Inc.\n"));
}

// A ThinkPad with two batteries is one battery to its user: charge and time from the summed
// energy, charging when one charges, full when both are. The firmware drains one at a time; the
// idle one says "Unknown".
TEST(SysfsPowerSources, TwoBatteriesAreOneSource) {
    struct Case {
        const char* name;
        SupplyTree::Attributes bat0, bat1;
        Reading expected;
    };
    const std::vector<Case> cases = {
        // 20 + 36 of 23.48 + 71.5 Wh = 59 %; 56 Wh at 8.4 W = 400 minutes.
        {"draining the second",
         thinkpadBattery("Unknown", "85", "20000000", "23480000", "0"),
         thinkpadBattery("Discharging", "50", "36000000", "71500000", "8400000"),
         {true, 59, false, false, 400}},
        // 38.98 Wh to go at 20 W.
        {"charging the first",
         thinkpadBattery("Charging", "85", "20000000", "23480000", "20000000"),
         thinkpadBattery("Unknown", "50", "36000000", "71500000", "0"),
         {true, 59, true, false, 116}},
        {"one full, one draining",
         thinkpadBattery("Full", "100", "23480000", "23480000", "0"),
         thinkpadBattery("Discharging", "50", "36000000", "71500000", "8400000"),
         {true, 63, false, false, 424}},
        {"both full",
         thinkpadBattery("Full", "100", "23480000", "23480000", "0"),
         thinkpadBattery("Full", "100", "71500000", "71500000", "0"),
         {true, 100, false, true, -1}},
        // The second gives charge only (µAh): no common unit with the first, so the mean level.
        {"energy beside charge",
         thinkpadBattery("Unknown", "80", "20000000", "25000000", "0"),
         {{"type", "Battery"},
          {"status", "Discharging"},
          {"charge_now", "2000000"},
          {"charge_full", "5000000"},
          {"current_now", "1000000"}},
         {true, 60, false, false, -1}},
    };
    for (const auto& c : cases) {
        SupplyTree t;
        t.supply("BAT0", c.bat0).supply("BAT1", c.bat1).supply("AC", {{"type", "Mains"}, {"online", "0"}});
        EXPECT_EQ(readTree(t.root()), c.expected) << c.name;
    }

    // Two charge-only batteries sum their charge: 3 + 1 of 4 + 4 Ah at 2 A.
    SupplyTree charge;
    charge
        .supply("BAT0", {{"type", "Battery"},
                         {"status", "Discharging"},
                         {"charge_now", "3000000"},
                         {"charge_full", "4000000"},
                         {"current_now", "-2000000"}})
        .supply("BAT1", {{"type", "Battery"},
                         {"status", "Unknown"},
                         {"charge_now", "1000000"},
                         {"charge_full", "4000000"},
                         {"current_now", "0"}});
    EXPECT_EQ(readTree(charge.root()), (Reading{true, 50, false, false, 120}));
}

// The combined battery comes first, so a UPS does not hide it; UPS units stay sources of their own.
TEST(SysfsPowerSources, UpsUnitsFollowTheCombinedBattery) {
    SupplyTree t;
    t.supply("APC-Back-UPS", {{"type", "UPS"}, {"status", "Discharging"}, {"capacity", "88"}, {"online", "1"}})
        .supply("BAT0", thinkpadBattery("Unknown", "85", "20000000", "23480000", "0"))
        .supply("BAT1", thinkpadBattery("Discharging", "50", "36000000", "71500000", "8400000"));
    const auto info = platform::SysfsPowerSources(platform::Roots{"/proc", t.root()}).read();
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->sources.size(), 2u);
    EXPECT_EQ(info->sources[0].kind, PowerSourceKind::Battery);
    EXPECT_EQ(info->sources[0].chargePercent, 59);
    EXPECT_EQ(info->sources[1].kind, PowerSourceKind::Ups);
    EXPECT_EQ(info->sources[1].chargePercent, 88);
}
