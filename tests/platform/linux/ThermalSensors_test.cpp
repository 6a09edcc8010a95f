#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/ThermalSensors.h"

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
        std::filesystem::copy(std::string(CORVELLA_FIXTURES) + "/" + fixture, dir_.path().toStdString(),
                              std::filesystem::copy_options::recursive);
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

private:
    QTemporaryDir dir_;
};

}  // namespace

// The rule, sensor by sensor: C = lowest critical trip, S = lowest serious trip (or C − 10 °C),
// fair from S − 10 °C, serious from S, critical from C; trips at or below 0 °C are unset.
TEST(ThermalJudge, OneSensorAgainstItsOwnTrips) {
    struct Case {
        const char* name;
        ThermalSensor sensor;
        int state;
    };
    const Case cases[] = {
        {"no trips: no say, however hot", {150000, {}}, 0},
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
        {"disabled trips (0, -273.2 °C) are unset", {120000, {serious(-273200), critical(0)}}, 0},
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

TEST(ThermalJudge, TheMachineIsItsWorstSensor) {
    EXPECT_EQ(platform::judgeThermal({}), platform::kThermalUnknown);
    const platform::ThermalSnapshot mixed = {
        {95000, {serious(90000), critical(105000)}},  // serious
        {150000, {}},                                 // no say
        {81000, {serious(90000)}},                    // fair
    };
    EXPECT_EQ(platform::judgeThermal(mixed), 2);
}

TEST(ThermalJudge, SysfsNumbers) {
    EXPECT_EQ(platform::parseMillidegrees("45000\n"), 45000);
    EXPECT_EQ(platform::parseMillidegrees("-273200\n"), -273200);
    EXPECT_EQ(platform::parseMillidegrees("+38"), 38);
    EXPECT_FALSE(platform::parseMillidegrees("").has_value());
    EXPECT_FALSE(platform::parseMillidegrees("45 C\n").has_value());
    EXPECT_FALSE(platform::parseMillidegrees("99999999999999999999999\n").has_value());
}

// The reader on a tree with three thermal zones (passive + critical; active + hot + critical;
// disabled trips) and two hwmon chips (coretemp max + crit; nvme max + crit + emergency, and a
// second input without limits), starting all cool.
TEST(ThermalReader, JudgesEachSensorOfAFakeTree) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> writes;
        std::vector<std::string> removals;
        int state;
    };
    const Case cases[] = {
        {"all cool", {}, {}, 0},
        {"package 8 °C below passive", {{"class/thermal/thermal_zone0/temp", "82000\n"}}, {}, 1},
        {"package at passive", {{"class/thermal/thermal_zone0/temp", "90000\n"}}, {}, 2},
        {"ACPI zone at its hot trip", {{"class/thermal/thermal_zone1/temp", "98000\n"}}, {}, 3},
        {"ACPI zone 10 °C below hot", {{"class/thermal/thermal_zone1/temp", "88000\n"}}, {}, 2},
        {"a fan's active trip alone changes nothing", {{"class/thermal/thermal_zone1/temp", "35000\n"}}, {}, 0},
        {"core at crit", {{"class/hwmon/hwmon0/temp2_input", "100000\n"}}, {}, 3},
        {"core at max", {{"class/hwmon/hwmon0/temp1_input", "84000\n"}}, {}, 2},
        {"drive at max (= crit)", {{"class/hwmon/hwmon1/temp1_input", "84850\n"}}, {}, 3},
        {"worst of several", {{"class/thermal/thermal_zone0/temp", "82000\n"}, {"class/hwmon/hwmon0/temp1_input", "85000\n"}}, {}, 2},
        {"a hot sensor that cannot be read has no say",
         {{"class/hwmon/hwmon0/temp1_input", "100000\n"}}, {"class/hwmon/hwmon0/temp1_input"}, 0},
        {"unreadable number", {{"class/thermal/thermal_zone0/temp", "hot\n"}}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeCopy tree("sys-thermal");
        for (const auto& [file, text] : c.writes) tree.write(file, text);
        for (const auto& file : c.removals) tree.remove(file);
        platform::LinuxHost host(platform::Roots{"/nonexistent", tree.root()});
        EXPECT_EQ(host.thermalState(), c.state);
    }
}

// A MAX6639 with an open diode reads 255.875 °C and raises temp1_fault; the interface defines that
// as a failed sensor, which has no say. The flag is read each time: a sensor that recovers counts.
// A vendor kernel's zone in whole degrees is judged as degrees.
TEST(ThermalReader, FailedSensorsAreSkippedAndDegreeZonesRead) {
    TreeCopy tree("sys-none");
    tree.writeFolder("class/hwmon/hwmon2", {{"name", "max6639"}, {"temp1_input", "255875"}, {"temp1_fault", "1"},
                                            {"temp1_max", "80000"}, {"temp1_crit", "100000"}, {"temp2_input", "45125"},
                                            {"temp2_fault", "0"}, {"temp2_max", "80000"}, {"temp2_crit", "100000"}});
    platform::ThermalReader reader(tree.root());
    EXPECT_EQ(reader.currentState(), 0);
    tree.write("class/hwmon/hwmon2/temp1_fault", "0\n");  // the diode reconnected, still at 255.875
    EXPECT_EQ(reader.currentState(), 3);
    tree.write("class/hwmon/hwmon2/temp1_fault", "1\n");
    tree.write("class/hwmon/hwmon2/temp2_input", "85000\n");
    EXPECT_EQ(reader.currentState(), 2);  // the healthy input is still judged

    TreeCopy sunxi("sys-none");
    sunxi.writeFolder("class/thermal/thermal_zone0",
                      {{"type", "sunxi-therm"}, {"temp", "61"}, {"trip_point_0_type", "passive"},
                       {"trip_point_0_temp", "99"}, {"trip_point_1_type", "critical"}, {"trip_point_1_temp", "127"}});
    platform::ThermalReader zone(sunxi.root());
    EXPECT_EQ(zone.currentState(), 0);
    sunxi.write("class/thermal/thermal_zone0/temp", "100\n");
    EXPECT_EQ(zone.currentState(), 2);
}

// The temperature shown beside the state is the one that decided it: the worst-judged sensor, the
// hottest of them on a tie; a sensor without usable trips (iwlwifi's −273 °C zone at 120 °C in the
// fixture) decides nothing. Names: a zone's type, a chip's name with the input's label or number.
TEST(ThermalReader, TheReadingThatDecidedTheState) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> writes;
        int state;
        std::optional<double> celsius;
        std::string sensor;
    };
    const Case cases[] = {
        {"all nominal: the hottest judged sensor", {}, 0, 47.0, "coretemp temp1"},
        {"a cooler zone past its passive trip wins over a hotter nominal one",
         {{"class/thermal/thermal_zone0/temp", "90500\n"}, {"class/hwmon/hwmon1/temp1_input", "60000\n"}}, 2, 90.5,
         "x86_pkg_temp"},
        {"a labelled input", {{"class/hwmon/hwmon0/temp2_label", "Core 0\n"}, {"class/hwmon/hwmon0/temp2_input", "84000\n"}},
         2, 84.0, "coretemp Core 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeCopy tree("sys-thermal");
        for (const auto& [file, text] : c.writes) tree.write(file, text);
        platform::LinuxHost host(platform::Roots{"/nonexistent", tree.root()});
        const platform::ThermalReading r = host.thermalReading();
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.celsius, c.celsius);
        EXPECT_EQ(r.sensor, c.sensor);
        EXPECT_EQ(host.thermalState(), c.state);
    }
    // Degrees-only zones are read as degrees; no sensor at all is no temperature.
    TreeCopy sunxi("sys-none");
    sunxi.writeFolder("class/thermal/thermal_zone0",
                      {{"temp", "61"}, {"trip_point_0_type", "passive"}, {"trip_point_0_temp", "99"}});
    EXPECT_EQ(platform::ThermalReader(sunxi.root()).currentReading(),
              (platform::ThermalReading{0, 61.0, "thermal_zone0"}));
    EXPECT_EQ(platform::ThermalReader(std::string(CORVELLA_FIXTURES) + "/sys-none").currentReading(),
              platform::ThermalReading{});
}

// No readable sensor is no reading: the neutral case, never a made-up "Normal".
TEST(ThermalReader, NoSensorsIsUnknown) {
    for (const std::string& root : {std::string(CORVELLA_FIXTURES) + "/sys-none", std::string("/nonexistent")}) {
        SCOPED_TRACE(root);
        platform::LinuxHost host(platform::Roots{"/nonexistent", root});
        EXPECT_EQ(host.thermalState(), platform::kThermalUnknown);
        EXPECT_TRUE(platform::discoverSensors(root).empty());
    }
}

// Temperatures are read afresh every time; the sensor list is found again after a while, so a
// sensor that appears later is judged too.
TEST(ThermalReader, RereadsTemperaturesAndRediscoversSensors) {
    TreeCopy tree("sys-none");
    platform::ThermalReader reader(tree.root());
    EXPECT_EQ(reader.currentState(), platform::kThermalUnknown);

    std::filesystem::create_directories(tree.root() + "/class/hwmon/hwmon3");
    tree.write("class/hwmon/hwmon3/temp1_input", "50000\n");
    tree.write("class/hwmon/hwmon3/temp1_crit", "60000\n");
    int seen = reader.currentState();
    for (int i = 0; i < platform::ThermalReader::kRediscoverEvery && seen == platform::kThermalUnknown; ++i) seen = reader.currentState();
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
