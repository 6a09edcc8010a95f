#pragma once
// The status title: one segment per chosen reading, each a tinted symbol and a value, coloured
// and emphasised by severity. A pure function of one cycle's snapshot, the choices and the palette;
// the controller's operations of the same names call these with a snapshot of its current state.
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "platform/ui/AttributedString.h"
#include "sampling/ReadingModel.h"
#include "settings/MonitorSettings.h"

namespace corvella {

// The title's four colours.
struct TitlePalette {
    ui::Rgba neutralText;
    ui::Rgba warnOrange;
    ui::Rgba critRed;
    ui::Rgba okGreen;
    static TitlePalette standard();
};

// How the title shows the thermal state.
struct ThermalInfo {
    std::string text;
    int level = 0;
    ui::Rgba color;
    bool critical = false;
    std::string symbol;
};

// One reading as the title shows it, before it is drawn (a tinted symbol and its value) or
// written on a terminal (the reading's label and its value).
struct TitleSegment {
    ReadingId reading = ReadingId::Thermal;
    std::string symbol;
    std::string text;
    ui::Rgba color;
    // A dot before it: red when critical, else orange. Critical values are bold.
    bool showDot = false;
    bool critical = false;
    bool operator==(const TitleSegment&) const = default;
};

// Where a title goes as segments instead of a drawn title (the terminal).
class TitleSegmentSink {
public:
    virtual ~TitleSegmentSink() = default;
    virtual void showSegments(const std::vector<TitleSegment>& segments) = 0;
};

namespace title {

// The chosen readings' segments, in the title's order. A reading not taken shows as the title has
// always shown a failed one: the thermal state as unknown, memory and disk at 0 %, no battery.
std::vector<TitleSegment> segments(const ReadingSnapshot& snapshot, const MonitorSettings& settings,
                                   const TitlePalette& palette);
// The widest text of the range `segment`'s value is in, where that can be wider than the value
// with tabular digits: a battery time's two minute digits ("3h" and "3h 5m" as "3h 00m"), a rate's
// three digits in its unit ("1.5 kB/s" and "15 kB/s" as "000 kB/s"). Empty where the value's own
// digits make the range (a share: 0–9, 10–99, 100) or its word is its own (the thermal state).
std::string widestInRange(const TitleSegment& segment);
// The segments drawn, three spaces between them, each value as wide as the widest of its range,
// so the title keeps its width while the values change within their ranges.
ui::AttributedString build(const std::vector<TitleSegment>& segments, const TitlePalette& palette);
ui::AttributedString build(const ReadingSnapshot& snapshot, const MonitorSettings& settings,
                           const TitlePalette& palette);
ui::AttributedString makeSegment(const TitlePalette& palette, const std::string& symbol, const std::string& text,
                                 const ui::Rgba& color, bool showDot = false, bool isCrit = false);
// The symbol tinted in one colour, 13 × 13 points; null for an unknown symbol.
QImage symbolImage(const std::string& name, const ui::Rgba& color);
// States 0–3 by name; any other state is the neutral "unknown" case.
ThermalInfo thermalInfo(int thermalState, const TitlePalette& palette);
// A temperature as the title writes it: "61 °C".
std::string degreesText(double celsius);
// A share as the title writes it: "75%".
std::string percentText(double percent);
// A throughput as people read it, in decimal units: "850 B/s", "1.5 kB/s", "120 kB/s", "2.4 MB/s".
std::string rateText(double bytesPerSecond);
// A size in the same decimal units: "850 B", "1.5 GB".
std::string sizeText(double bytes);
// One value in its reading's unit: "42%" for a share 0–1 or a percent, "1.2 MB/s" for a rate.
std::string valueText(ReadingUnit unit, double value);
// A gauge's values as the title writes them, each after its channel's mark ("42%",
// "↓1.2 MB/s ↑30 kB/s"); kNotReadText before the second reading (no values).
std::string gaugeText(const ReadingDescriptor& gauge, const std::vector<double>* values);
// A gauge's text as wide as it ever gets ("100%", "↓999 kB/s ↑999 kB/s").
std::string widestGaugeText(const ReadingDescriptor& gauge);
// What stands for a rate before its second reading: a dash, never a made-up 0.
inline constexpr const char* kNotReadText = "\u2013";
// The thermal state's value text: its word, and with MonitorSettings::showDegrees the decided
// sensor's degrees beside it where a sensor gave them ("Hot 92 °C").
std::string thermalText(const ReadingSnapshot& snapshot, const MonitorSettings& settings, const std::string& word);
// The snapshot's thermal state, or kThermalUnknown where none was read.
int thermalState(const ReadingSnapshot& snapshot);
// The snapshot's memory and disk shares, 0 where none was read: how the title shows a failed one.
double memoryPercent(const ReadingSnapshot& snapshot);
double diskPercent(const ReadingSnapshot& snapshot);
// The key of the thermal state's word ("thermal_normal" … "thermal_unknown").
std::string thermalWordKey(int thermalState);
// The battery low and not charging: the title's red battery.
bool batteryIsCritical(const BatteryValue& battery);
bool colorForMem(double percent);
bool colorForDisk(double percent);
// The battery's value in the title: "100%" when full, else the time estimate, else the charge.
std::string formatBatteryMenuBar(const BatteryValue& battery);

}  // namespace title

// A battery time as a short hours-and-minutes text.
std::string formatTime(std::int64_t minutes);

}  // namespace corvella
