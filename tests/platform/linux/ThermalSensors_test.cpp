#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/ThermalSensors.h"

namespace corvella::platform {
void PrintTo(const ThermalReading& r, std::ostream* os) {
    *os << "{state " << r.state << ", " << (r.celsius ? std::to_string(*r.celsius) + " °C" : "no degrees") << ", \""
        << r.sensor << "\"}";
}
}  // namespace corvella::platform

using namespace corvella;
using platform::ThermalSensor;
using platform::ThermalTrip;
using platform::TripKind;

namespace {

ThermalTrip serious(std::int64_t m) { return ThermalTrip{TripKind::Serious, m}; }
ThermalTrip critical(std::int64_t m) { return ThermalTrip{TripKind::Critical, m}; }

// A writable copy of a fixture tree, so a case can set temperatures.
class TreeCopy {
public:
    explicit TreeCopy(const std::string& fixture) {
        // Links stay links: a chip's `device` link leads back up the tree.
        std::filesystem::copy(std::string(CORVELLA_FIXTURES) + "/" + fixture, dir_.path().toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
    std::string root() const { return dir_.path().toStdString(); }
    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(root() + "/" + relative).parent_path());
        std::ofstream(root() + "/" + relative, std::ios::trunc) << text;
    }
    // One attribute a line, as sysfs has them.
    void writeFolder(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) const {
        for (const auto& [name, value] : files) write(folder + "/" + name, value + "\n");
    }
    void remove(const std::string& relative) const { std::filesystem::remove(root() + "/" + relative); }
    void write(const std::vector<std::pair<std::string, std::string>>& writes) const {
        for (const auto& [file, text] : writes) write(file, text + "\n");
    }

private:
    QTemporaryDir dir_;
};

}  // namespace

// The rule, sensor by sensor: C = lowest critical trip, S = lowest serious trip (or C − 10 °C),
// fair from S − 10 °C, serious from S, critical from C; trips at or below 0 °C or above 150 °C are
// unset, and a sensor with none is not judged.
TEST(ThermalJudge, OneSensorAgainstItsOwnTrips) {
    struct Case {
        const char* name;
        ThermalSensor sensor;
        int state;
    };
    const Case cases[] = {
        {"no trips: no judgement, however hot", {150000, {}}, platform::kThermalUnknown},
        {"well below", {60000, {serious(90000), critical(105000)}}, 0},
        {"just below the fair band", {79999, {serious(90000), critical(105000)}}, 0},
        {"fair band starts 10 °C below serious", {80000, {serious(90000), critical(105000)}}, 1},
        {"at serious", {90000, {serious(90000), critical(105000)}}, 2},
        {"between serious and critical", {104999, {serious(90000), critical(105000)}}, 2},
        {"at critical", {105000, {serious(90000), critical(105000)}}, 3},
        {"the lowest critical trip counts (hot before critical)", {98000, {critical(100000), critical(98000)}}, 3},
        {"only critical: serious derived 10 °C below", {90000, {critical(100000)}}, 2},
        {"only critical: fair 20 °C below", {80000, {critical(100000)}}, 1},
        {"only critical: nominal further down", {79000, {critical(100000)}}, 0},
        {"only serious: never critical", {200000, {serious(80000)}}, 2},
        {"disabled trips (0, -273.2 °C) are unset",
         {120000, {serious(-273200), critical(0)}},
         platform::kThermalUnknown},
        {"a trip above 150 °C is unset", {140000, {critical(255000)}}, platform::kThermalUnknown},
        {"150 °C is still a trip", {141000, {critical(255000), serious(150000)}}, 1},
        {"an absurd trip beside a real one", {95000, {critical(255000), critical(100000)}}, 2},
        {"max above crit: crit still wins", {95000, {serious(99000), critical(95000)}}, 3},
        {"below zero", {-20000, {serious(90000), critical(105000)}}, 0},
        // A zone that reports whole degrees: temperature and every trip below 1000.
        {"degrees: 61 against 99 and 127", {61, {serious(99), critical(127)}}, 0},
        {"degrees: fair 10 below passive", {89, {serious(99), critical(127)}}, 1},
        {"degrees: at critical", {127, {serious(99), critical(127)}}, 3},
        {"degrees below zero", {-5, {serious(99), critical(127)}}, 0},
        {"half a degree against millidegree trips", {500, {serious(90000), critical(105000)}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::judgeSensor(c.sensor), c.state);
    }
}

// Of the sensors read, those of the best kind present are judged and the worst of them decides;
// where none of them can be judged the state is unknown, though a processor sensor still tells its degrees.
TEST(ThermalJudge, TheBestKindOfSensorDecides) {
    using platform::SensorRole;
    using platform::ThermalReading;
    struct Case {
        const char* name;
        platform::ThermalSnapshot snapshot;
        ThermalReading reading;
    };
    const Case cases[] = {
        {"nothing read", {}, ThermalReading{}},
        {"worst of the package sensors, a sensor without trips has no say",
         {{95000, {serious(90000), critical(105000)}, "a", SensorRole::Package},
          {150000, {}, "b", SensorRole::Package},
          {81000, {serious(90000)}, "c", SensorRole::Package}},
         {2, 95.0, "a"}},
        {"the hottest of equally judged sensors",
         {{50000, {critical(100000)}, "a"}, {55000, {critical(100000)}, "b"}},
         {0, 55.0, "b"}},
        {"a critical firmware zone does not overrule a cool package",
         {{99000, {critical(100000)}, "acpitz", SensorRole::Firmware},
          {45000, {critical(100000)}, "pkg", SensorRole::Package}},
         {0, 45.0, "pkg"}},
        {"cores count where there is no package input",
         {{91000, {critical(100000)}, "core", SensorRole::Processor},
          {30000, {critical(100000)}, "acpitz", SensorRole::Firmware}},
         {2, 91.0, "core"}},
        {"the firmware zone alone is judged",
         {{91000, {critical(100000)}, "acpitz", SensorRole::Firmware}},
         {2, 91.0, "acpitz"}},
        {"a processor sensor without limits: unknown, its degrees told",
         {{61000, {}, "pkg", SensorRole::Package}, {99000, {critical(100000)}, "acpitz", SensorRole::Firmware}},
         {platform::kThermalUnknown, 61.0, "pkg"}},
        {"a firmware zone whose only trip is disabled: unknown, and its constant no temperature",
         {{16800, {critical(-273200)}, "acpitz", SensorRole::Firmware}},
         ThermalReading{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::judgeThermalReading(c.snapshot), c.reading);
        EXPECT_EQ(platform::judgeThermal(c.snapshot), c.reading.state);
    }
}

TEST(ThermalJudge, SysfsNumbers) {
    EXPECT_EQ(platform::parseMillidegrees("45000\n"), 45000);
    EXPECT_EQ(platform::parseMillidegrees("-273200\n"), -273200);
    EXPECT_EQ(platform::parseMillidegrees("+38"), 38);
    EXPECT_FALSE(platform::parseMillidegrees("").has_value());
    EXPECT_FALSE(platform::parseMillidegrees("45 C\n").has_value());
    EXPECT_FALSE(platform::parseMillidegrees("99999999999999999999999\n").has_value());
}

TEST(ThermalJudge, ZoneTypes) {
    using platform::SensorRole;
    const std::pair<const char*, std::optional<SensorRole>> cases[] = {
        {"cpu-thermal", SensorRole::Package},
        {"cpu_thermal", SensorRole::Package},
        {"soc_thermal", SensorRole::Package},
        {"cpu0-thermal", SensorRole::Package},
        {"bigcore0-thermal", SensorRole::Package},
        {"cpuss-0-thermal", SensorRole::Package},
        {"x86_pkg_temp", SensorRole::Processor},
        {"B0D4", SensorRole::Processor},
        {"TCPU", SensorRole::Processor},
        {"acpitz", SensorRole::Firmware},
        {"gpu-thermal", std::nullopt},
        {"iwlwifi_1", std::nullopt},
        {"pch_cannonlake", std::nullopt},
        {"INT3400 Thermal", std::nullopt},
        {"SEN1", std::nullopt},
        {"battery", std::nullopt},
        {"ddr-thermal", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [type, role] : cases) EXPECT_EQ(platform::zoneRole(type), role) << type;
}

// Trees of real machines, each as captured and then warmed where it matters: the sensors present
// → the state, the degrees and the sensor named. Graphics cards, drives, Wi-Fi, batteries, the
// chipset and the board's chips (a Nuvoton "CPUTIN", Dell's embedded controller "CPU") never count,
// however hot; the firmware's acpitz only on the machine with nothing better.
TEST(ThermalReader, CapturedMachines) {
    struct Case {
        const char* tree;
        const char* name;
        std::vector<std::pair<std::string, std::string>> writes;
        std::vector<std::string> removals;
        platform::ThermalReading reading;
    };
    const Case cases[] = {
        // Intel laptop: coretemp (Package id 0, four cores; max = crit = 100 °C), x86_pkg_temp with
        // unset trips, DPTF's B0D4, acpitz at 128 °C critical, the chipset, an NVMe drive, Wi-Fi,
        // ThinkPad's embedded controller and a sleeping Radeon.
        {"sys-intel-laptop", "as captured", {}, {}, {0, 52.0, "coretemp Package id 0"}},
        {"sys-intel-laptop",
         "package 8 °C below its max",
         {{"class/hwmon/hwmon3/temp1_input", "92000"}},
         {},
         {1, 92.0, "coretemp Package id 0"}},
        {"sys-intel-laptop",
         "package at TjMax",
         {{"class/hwmon/hwmon3/temp1_input", "100000"}},
         {},
         {3, 100.0, "coretemp Package id 0"}},
        {"sys-intel-laptop",
         "everything else hot",
         {{"class/thermal/thermal_zone0/temp", "127000"},
          {"class/thermal/thermal_zone3/temp", "104000"},
          {"class/thermal/thermal_zone6/temp", "114000"},
          {"class/hwmon/hwmon1/temp1_input", "84850"},
          {"class/hwmon/hwmon3/temp4_input", "60000"}},
         {},
         {0, 52.0, "coretemp Package id 0"}},
        {"sys-intel-laptop",
         "no package input: the hottest core",
         {{"class/hwmon/hwmon3/temp4_input", "91000"}},
         {"class/hwmon/hwmon3/temp1_input", "class/hwmon/hwmon3/temp1_label", "class/hwmon/hwmon3/temp1_max",
          "class/hwmon/hwmon3/temp1_crit"},
         {1, 91.0, "coretemp Core 2"}},
        {"sys-intel-laptop",
         "no coretemp: the package zone against TjMax, its unset trips ignored",
         {{"class/thermal/thermal_zone5/temp", "91000"}},
         {"class/hwmon/hwmon3"},
         {2, 91.0, "x86_pkg_temp"}},
        // Ryzen desktop: k10temp with Tctl and Tccd1 and no limits, an active Radeon at 95 °C edge,
        // NVMe, the board's nct6799, acpitz whose only trip is disabled.
        {"sys-ryzen-desktop", "as captured: Tctl against AMD's 95 °C", {}, {}, {2, 92.5, "k10temp Tctl"}},
        {"sys-ryzen-desktop",
         "without the graphics card and the drive: still Tctl",
         {},
         {"class/hwmon/hwmon1", "class/hwmon/hwmon3"},
         {2, 92.5, "k10temp Tctl"}},
        {"sys-ryzen-desktop", "cool", {{"class/hwmon/hwmon2/temp1_input", "48125"}}, {}, {0, 48.125, "k10temp Tctl"}},
        {"sys-ryzen-desktop",
         "at the limit",
         {{"class/hwmon/hwmon2/temp1_input", "95000"}},
         {},
         {3, 95.0, "k10temp Tctl"}},
        {"sys-ryzen-desktop",
         "Tdie where there is no Tctl",
         {{"class/hwmon/hwmon2/temp1_label", "Tdie"}, {"class/hwmon/hwmon2/temp1_input", "77000"}},
         {},
         {1, 77.0, "k10temp Tdie"}},
        {"sys-ryzen-desktop",
         "an old k10temp without labels",
         {{"class/hwmon/hwmon2/temp1_input", "86000"}},
         {"class/hwmon/hwmon2/temp1_label", "class/hwmon/hwmon2/temp3_label", "class/hwmon/hwmon2/temp3_input"},
         {2, 86.0, "k10temp temp1"}},
        {"sys-ryzen-desktop",
         "zenpower as k10temp",
         {{"class/hwmon/hwmon2/name", "zenpower"}},
         {},
         {2, 92.5, "zenpower Tctl"}},
        {"sys-ryzen-desktop",
         "without its processor driver: nobody can judge",
         {},
         {"class/hwmon/hwmon2"},
         platform::ThermalReading{}},
        // Raspberry Pi 4: the cpu-thermal zone (critical at 110 °C) and its hwmon mirror.
        {"sys-raspberry-pi", "as captured", {}, {}, {0, 48.686, "cpu-thermal"}},
        {"sys-raspberry-pi",
         "at 100 °C",
         {{"class/thermal/thermal_zone0/temp", "100000"}},
         {},
         {2, 100.0, "cpu-thermal"}},
        // A laptop without a processor driver: acpitz (critical at 107 °C) is all there is; the
        // battery, the SATA drive and the embedded controller's "CPU" are not it.
        {"sys-acpitz-laptop", "as captured", {}, {}, {0, 54.0, "acpitz"}},
        {"sys-acpitz-laptop",
         "the board's own CPU figure has no say",
         {{"class/hwmon/hwmon3/temp1_input", "99000"}, {"class/hwmon/hwmon2/temp1_input", "69000"}},
         {},
         {0, 54.0, "acpitz"}},
        {"sys-acpitz-laptop",
         "acpitz near critical",
         {{"class/thermal/thermal_zone0/temp", "98000"}},
         {},
         {2, 98.0, "acpitz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tree) + ": " + c.name);
        TreeCopy tree(c.tree);
        tree.write(c.writes);
        for (const auto& file : c.removals) tree.remove(file);
        platform::LinuxHost host(platform::Roots{"/nonexistent", tree.root()});
        EXPECT_EQ(host.thermalReading(), c.reading);
    }
}

// Zone trip kinds: passive is serious, hot and critical are critical, a fan's active trip is
// not judged; a zone whose temperature cannot be read has no say.
TEST(ThermalReader, ZoneTripKinds) {
    struct Case {
        const char* temp;
        int state;
    };
    const Case cases[] = {{"35000", 0}, {"82000", 1}, {"90000", 2}, {"98000", 3}, {"hot", platform::kThermalUnknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temp);
        TreeCopy tree("sys-none");
        tree.writeFolder("class/thermal/thermal_zone0", {{"type", "soc-thermal"},
                                                         {"temp", c.temp},
                                                         {"trip_point_0_type", "active"},
                                                         {"trip_point_0_temp", "30000"},
                                                         {"trip_point_1_type", "passive"},
                                                         {"trip_point_1_temp", "90000"},
                                                         {"trip_point_2_type", "hot"},
                                                         {"trip_point_2_temp", "98000"},
                                                         {"trip_point_3_type", "critical"},
                                                         {"trip_point_3_temp", "100000"}});
        EXPECT_EQ(platform::ThermalReader(tree.root()).currentState(), c.state);
    }
}

// The per-driver limits: each processor driver that can lack limits has one, in range.
TEST(ThermalReader, DriverLimitsAreProcessorLimits) {
    for (const char* driver : {"k10temp", "zenpower", "coretemp", "x86_pkg_temp"}) {
        const auto limits = platform::driverLimits();
        const auto row = std::find_if(limits.begin(), limits.end(), [&](const auto& r) { return r.driver == driver; });
        ASSERT_NE(row, limits.end()) << driver;
        EXPECT_TRUE(platform::usableTrip(ThermalTrip{TripKind::Critical, row->criticalMillidegrees})) << driver;
    }
}

// An input marked failed (tempN_fault = 1: an open diode reads 255.875 °C) has no say; the flag
// is read each time, so a sensor that recovers counts. A vendor kernel's zone in whole degrees is
// judged as degrees.
TEST(ThermalReader, FailedSensorsAreSkippedAndDegreeZonesRead) {
    TreeCopy tree("sys-none");
    tree.writeFolder("class/hwmon/hwmon2", {{"name", "coretemp"},
                                            {"temp1_label", "Package id 0"},
                                            {"temp1_input", "255875"},
                                            {"temp1_fault", "1"},
                                            {"temp1_max", "80000"},
                                            {"temp1_crit", "100000"},
                                            {"temp2_label", "Package id 1"},
                                            {"temp2_input", "45125"},
                                            {"temp2_fault", "0"},
                                            {"temp2_max", "80000"},
                                            {"temp2_crit", "100000"}});
    platform::ThermalReader reader(tree.root());
    EXPECT_EQ(reader.currentState(), 0);
    tree.write("class/hwmon/hwmon2/temp1_fault", "0\n");  // the diode reconnected, still at 255.875
    EXPECT_EQ(reader.currentState(), 3);
    tree.write("class/hwmon/hwmon2/temp1_fault", "1\n");
    tree.write("class/hwmon/hwmon2/temp2_input", "85000\n");
    EXPECT_EQ(reader.currentState(), 2);  // the healthy input is still judged

    TreeCopy sunxi("sys-none");
    sunxi.writeFolder("class/thermal/thermal_zone0", {{"type", "cpu0-thermal"},
                                                      {"temp", "61"},
                                                      {"trip_point_0_type", "passive"},
                                                      {"trip_point_0_temp", "99"},
                                                      {"trip_point_1_type", "critical"},
                                                      {"trip_point_1_temp", "127"}});
    platform::ThermalReader zone(sunxi.root());
    EXPECT_EQ(zone.currentReading(), (platform::ThermalReading{0, 61.0, "cpu0-thermal"}));
    sunxi.write("class/thermal/thermal_zone0/temp", "100\n");
    EXPECT_EQ(zone.currentState(), 2);
}

// A chip of a device the kernel has suspended is left alone, whatever it is; an awake one of the
// same kind is read. (That none of its files is even opened is checked under strace.)
TEST(ThermalReader, ASuspendedDeviceIsPassedOver) {
    TreeCopy tree("sys-ryzen-desktop");
    EXPECT_EQ(platform::ThermalReader(tree.root()).currentReading(),
              (platform::ThermalReading{2, 92.5, "k10temp Tctl"}));
    tree.write("devices/pci0000:00/0000:00:18.3/power/runtime_status", "suspended\n");
    EXPECT_EQ(platform::ThermalReader(tree.root()).currentReading(), platform::ThermalReading{});
}

// Each 2-second reading opens only the sensors that can decide: the package input, not the cores
// beside it nor the zones of another kind; the processor's next kind (its cores, the package
// zone, DPTF's processor zone) where the package input cannot be read.
TEST(ThermalReader, OnlyTheBestKindIsRead) {
    auto names = [](const std::string& root) {
        std::vector<std::string> out;
        for (const auto& source : platform::discoverSensors(root)) out.push_back(source.name);
        return out;
    };
    TreeCopy tree("sys-intel-laptop");
    EXPECT_EQ(names(tree.root()), std::vector<std::string>{"coretemp Package id 0"});
    tree.remove("class/hwmon/hwmon3/temp1_input");
    EXPECT_EQ(names(tree.root()), (std::vector<std::string>{"B0D4", "x86_pkg_temp", "coretemp Core 0",
                                                            "coretemp Core 1", "coretemp Core 2", "coretemp Core 3"}));
}

// No readable sensor is no reading: the neutral case, never a made-up "Normal".
TEST(ThermalReader, NoSensorsIsUnknown) {
    for (const std::string& root : {std::string(CORVELLA_FIXTURES) + "/sys-none", std::string("/nonexistent")}) {
        SCOPED_TRACE(root);
        platform::LinuxHost host(platform::Roots{"/nonexistent", root});
        EXPECT_EQ(host.thermalReading(), platform::ThermalReading{});
        EXPECT_TRUE(platform::discoverSensors(root).empty());
    }
}

// Temperatures are read afresh every time; the sensor list is found again after a while, so a
// sensor that appears later is judged too.
TEST(ThermalReader, RereadsTemperaturesAndRediscoversSensors) {
    TreeCopy tree("sys-none");
    platform::ThermalReader reader(tree.root());
    EXPECT_EQ(reader.currentState(), platform::kThermalUnknown);

    tree.writeFolder(
        "class/hwmon/hwmon3",
        {{"name", "coretemp"}, {"temp1_label", "Package id 0"}, {"temp1_input", "50000"}, {"temp1_crit", "60000"}});
    int seen = reader.currentState();
    for (int i = 0; i < platform::ThermalReader::kRediscoverEvery && seen == platform::kThermalUnknown; ++i)
        seen = reader.currentState();
    EXPECT_EQ(seen, 2);  // 50 °C ≥ 60 − 10

    tree.write("class/hwmon/hwmon3/temp1_input", "61000\n");
    EXPECT_EQ(reader.currentState(), 3);
    tree.write("class/hwmon/hwmon3/temp1_input", "20000\n");
    EXPECT_EQ(reader.currentState(), 0);
}

// The main thread asks for the state every cycle; only the watcher's reading (on a worker) opens
// the sensor files, so a slow sensor never stalls the cycle.
TEST(ThermalReader, TheHostAnswersItsLastReading) {
    TreeCopy tree("sys-thermal");
    tree.write("class/hwmon/hwmon0/temp1_input", "84000\n");
    platform::LinuxHost host(platform::Roots{"/nonexistent", tree.root()});
    EXPECT_EQ(host.thermalState(), 2);  // the first question takes a reading

    tree.write("class/hwmon/hwmon0/temp1_input", "100000\n");
    EXPECT_EQ(host.thermalState(), 2) << "no new reading without the watcher";
    EXPECT_EQ(host.readThermalState(), 3);
    EXPECT_EQ(host.thermalState(), 3);
}
