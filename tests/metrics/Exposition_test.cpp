// The export of the readings: escapes, which series are there, the two text formats.
#include <gtest/gtest.h>

#include <string>

#include "metrics/Exposition.h"

using namespace corvella::metrics;

namespace {

Readings full() {
    Readings r;
    r.thermalState = 1;
    r.cpuTemperatureCelsius = 71.5;
    r.thermalSensor = "coretemp Package id 0";
    r.memoryUsedBytes = 349'265'920;
    r.memoryTotalBytes = 25'275'940'864ULL;
    r.diskUsedBytes = 1000;
    r.diskTotalBytes = 4000;
    r.batteryChargeRatio = 0.42;
    r.batteryTimeToEmptySeconds = 5400;
    r.batteryCharging = false;
    r.keepAwakeRemainingSeconds = 0;
    r.version = "1.2.3";
    return r;
}

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

}  // namespace

// Both formats escape backslash, double quote and line feed, and nothing else; bytes that are not
// UTF-8 become U+FFFD (one per maximal ill-formed subpart).
TEST(Exposition, LabelValuesAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Files", "Files"},
        {"Say \"hi\"", "Say \\\"hi\\\""},
        {"C:\\Games", "C:\\\\Games"},
        {"two\nlines", "two\\nlines"},
        {"\\n literally", "\\\\n literally"},
        {"tab\tand\rreturn", "tab\tand\rreturn"},
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"cut \xe6\x97", "cut \xef\xbf\xbd"},
        {"", ""},
    };
    for (const auto& [raw, escaped] : cases) EXPECT_EQ(escapeLabelValue(raw), escaped) << raw;
}

TEST(Exposition, OpenMetricsCarriesEveryReadingWithItsUnitAndEndsInEof) {
    ExportRegistry registry;
    Readings r = full();
    r.apps = {{"Files", "org.gnome.Nautilus.desktop", 0.25}};
    registry.update(r);
    const std::string text = openMetricsText(registry.collect());
    for (const char* line : {
             "# TYPE corvella_thermal_state gauge\n",
             "\ncorvella_thermal_state 1\n",
             "# UNIT corvella_cpu_temperature_celsius celsius\n",
             "\ncorvella_cpu_temperature_celsius{sensor=\"coretemp Package id 0\"} 71.5\n",
             "# UNIT corvella_memory_used_bytes bytes\n",
             "\ncorvella_memory_used_bytes 349265920\n",
             "\ncorvella_memory_total_bytes 25275940864\n",
             "\ncorvella_disk_used_bytes 1000\n",
             "\ncorvella_disk_total_bytes 4000\n",
             "\ncorvella_battery_charge_ratio 0.42\n",
             "\ncorvella_battery_time_seconds{direction=\"to_empty\"} 5400\n",
             "\ncorvella_battery_charging 0\n",
             "\ncorvella_app_cpu_ratio{app=\"Files\",desktop_id=\"org.gnome.Nautilus.desktop\"} 0.25\n",
             "\ncorvella_keep_awake_remaining_seconds 0\n",
             "\ncorvella_build_info{version=\"1.2.3\"} 1\n",
         }) {
        EXPECT_TRUE(has(text, line)) << line << "\nin\n" << text;
    }
    EXPECT_FALSE(has(text, "to_full"));
    EXPECT_TRUE(text.ends_with("\n# EOF\n")) << text;

    // The text format carries the same samples, without the OpenMetrics end marker.
    const std::string plain = prometheusText(registry.collect());
    EXPECT_TRUE(has(plain, "corvella_memory_used_bytes 349265920"));
    EXPECT_FALSE(has(plain, "# EOF"));
}

// A reading that failed is left out, never exported as 0; one that comes back is there again.
TEST(Exposition, FailedReadingsAreAbsent) {
    ExportRegistry registry;
    registry.update(full());
    Readings failed;
    failed.version = "1.2.3";
    registry.update(failed);
    const std::string text = openMetricsText(registry.collect());
    for (const char* name : {"corvella_cpu_temperature_celsius", "corvella_memory_", "corvella_disk_",
                             "corvella_battery_", "corvella_keep_awake", "corvella_app_"}) {
        EXPECT_FALSE(has(text, name)) << name << " in\n" << text;
    }
    EXPECT_TRUE(has(text, "\ncorvella_thermal_state -1\n")) << "no sensor is a state of its own";

    registry.update(full());
    EXPECT_TRUE(has(openMetricsText(registry.collect()), "\ncorvella_memory_used_bytes 349265920\n"));
}

// At most ten applications, the busiest; a series whose application left the ten is dropped, a
// changed label (sensor, battery direction) replaces its series instead of adding one.
TEST(Exposition, ApplicationsAndChangingLabelsKeepTheSeriesBounded) {
    ExportRegistry registry;
    Readings r = full();
    for (int i = 0; i < 12; ++i) r.apps.push_back({"app" + std::to_string(i), "", 0.01 * i});
    registry.update(r);
    std::string text = openMetricsText(registry.collect());
    EXPECT_FALSE(has(text, "app=\"app0\"")) << "the two idlest are left out";
    EXPECT_FALSE(has(text, "app=\"app1\""));
    EXPECT_TRUE(has(text, "app=\"app11\",desktop_id=\"\"} 0.11"));

    r.apps = {{"app3", "", 0.5}, {"app3", "", 0.25}, {"Say \"hi\"\n\xff", "x.desktop", 0.1}};
    r.cpuTemperatureCelsius = 50;
    r.thermalSensor = "acpitz";
    r.batteryCharging = true;
    r.batteryTimeToEmptySeconds.reset();
    r.batteryTimeToFullSeconds = 600;
    registry.update(r);
    text = openMetricsText(registry.collect());
    EXPECT_FALSE(has(text, "app=\"app11\"")) << "gone from the ten: dropped, not kept at its last value";
    EXPECT_TRUE(has(text, "\ncorvella_app_cpu_ratio{app=\"app3\",desktop_id=\"\"} 0.75\n"))
        << "one series per label set";
    EXPECT_TRUE(has(text, "{app=\"Say \\\"hi\\\"\\n\xef\xbf\xbd\",desktop_id=\"x.desktop\"} 0.1\n")) << text;
    EXPECT_TRUE(has(text, "corvella_cpu_temperature_celsius{sensor=\"acpitz\"} 50\n"));
    EXPECT_FALSE(has(text, "coretemp"));
    EXPECT_TRUE(has(text, "corvella_battery_time_seconds{direction=\"to_full\"} 600\n"));
    EXPECT_FALSE(has(text, "to_empty"));
}

// Prometheus asks for OpenMetrics first and text/plain with a lower weight; a scraper that names
// only text/plain, nothing, or weighs OpenMetrics out gets the text format.
TEST(Exposition, AcceptHeaderChoosesTheFormat) {
    const std::pair<const char*, bool> cases[] = {
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         true},
        {"application/openmetrics-text", true},
        {"Application/OpenMetrics-Text; version=1.0.0", true},
        {"text/plain;version=0.0.4;q=1,application/openmetrics-text;q=0.5", false},
        {"application/openmetrics-text;q=0", false},
        {"application/openmetrics-text;q=zero", false},
        {"text/plain", false},
        {"*/*", false},
        {"", false},
    };
    for (const auto& [accept, openMetrics] : cases) EXPECT_EQ(acceptsOpenMetrics(accept), openMetrics) << accept;
}
