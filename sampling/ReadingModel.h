#pragma once
// The readings the program shows, described once, and one cycle's values of all of them.
//
// Each reading has a row in `kReadingDescriptors`: its id, its unit, the severity thresholds
// the title, the panel and the cards colour it by, the keys of its texts and settings, and its
// channels (the numbers it keeps in the history). A cycle's values are one `ReadingSnapshot`,
// built once at the end of the cycle and handed, unchanged, to everything that shows or exports
// them. Plain C++; any thread may read the table and a snapshot.
//
// The first four readings are those the dashboard has cards for, and each subscriber has words of
// its own for them. Every other reading is a gauge: its row says how it is read (the host's
// counters of its `counters` source, turned into values by its `math`) and everything that shows it (the
// title, the panel, the terminal line, the JSON output, the history and its window, the settings)
// walks the table, so a new gauge is its row here, its reader in platform/ and its words.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Host.h"

namespace corvella {

struct MetricState;

// Every reading the program knows. The first four are those the dashboard has cards for; the
// rest are gauges, shown by their row in kReadingDescriptors alone.
enum class ReadingId { Thermal, Memory, Disk, Battery, Load, Network, Swap };

// One cycle's values of the readings shown by their row alone, one number per channel of the
// row, by reading. A reading not read (yet) has no entry: never a made-up zero.
class GaugeValues {
public:
    const std::vector<double>* find(ReadingId reading) const {
        const auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == reading; });
        return it == values_.end() ? nullptr : &it->second;
    }
    // Sets the reading's values, or takes them away with nullopt.
    // Kept in id order, each reading once: a cycle sets every sensor, so this is one search, not a sort.
    void set(ReadingId reading, std::optional<std::vector<double>> values) {
        const auto at = std::lower_bound(values_.begin(), values_.end(), reading,
                                         [](const auto& v, ReadingId id) { return v.first < id; });
        const bool there = at != values_.end() && at->first == reading;
        if (!values) {
            if (there) values_.erase(at);
        } else if (there) {
            at->second = std::move(*values);
        } else {
            values_.emplace(at, reading, std::move(*values));
        }
    }
    bool operator==(const GaugeValues&) const = default;

private:
    std::vector<std::pair<ReadingId, std::vector<double>>> values_;
};

enum class ReadingUnit {
    ThermalState,    // platform::ThermalStateValue
    Percent,         // a share of a total, 0–100
    ChargePercent,   // a battery's charge, 0–100, with an optional time estimate in minutes
    Share,           // a share 0–1, written in percent
    BytesPerSecond,  // a throughput, written in decimal units (B/s, kB/s, MB/s)
    Bytes,           // a size, written in decimal units (B, kB, MB, GB)
};

// What a gauge's math gets: this cycle's counters, the last cycle's by row name (rows of the
// gauge's channel count or more; none on a first reading), the gauge's channel count and the
// seconds of the steady clock between the two readings (0 on a first reading). A rate needs two
// readings; a level is read from this cycle's counters alone.
struct GaugeStep {
    const platform::Counters& now;
    const std::map<std::string, std::vector<std::uint64_t>>& before;
    std::size_t channels = 0;
    double seconds = 0;
};
// How a gauge's values come from the host's counters between two cycles: one function per kind,
// named in the gauge's row; absent where no honest value exists.
using GaugeMath = std::optional<std::vector<double>> (*)(const GaugeStep& step);
// The growth of the first counter over the growth of all of them, 0–1, summed over the rows (the
// processors' busy ticks over all their ticks). A first counter that went backwards makes its row
// a fresh start; a later one that went backwards grew by nothing. Every channel gets the share.
std::optional<std::vector<double>> shareOfGrowth(const GaugeStep& step);
// Each counter's growth per second of the steady clock, summed over the rows (an interface's bytes
// received and sent). A row seen for the first time, or with a counter that went backwards (reset,
// replugged, wrapped), is a fresh start, left out this once; no row at all is a true zero.
std::optional<std::vector<double>> growthPerSecond(const GaugeStep& step);
// Swap space in use, in bytes, from the memory figures' SwapTotal less SwapFree (sampling/Swap.cpp).
std::optional<std::vector<double>> swapUsed(const GaugeStep& step);

// How a value is drawn: in the neutral colour, as a warning (orange, a dot), as critical (red).
enum class Severity { Normal, Warning, Critical };

// One step of a symbol that changes with the value: `symbol` for values from `from` to `to`, both
// ends included.
struct SymbolStep {
    double from = 0;
    double to = 0;
    std::string_view symbol;
};

// One number a reading keeps: a column of the history, and for a gauge its place in the JSON
// output, its words and its mark in the title.
struct ChannelDescriptor {
    // The history column's name, with its unit ("memory_percent"): CSV and JSON headers and the
    // store's data-source names (at most 19 characters of [A-Za-z0-9_]).
    std::string_view historyKey;
    // A gauge's: its key in `--once --json` ("cpuLoad"); the words before its value in the panel's
    // sentence ("words_network"); its name in a chart with two lines ("history_receive"); what
    // stands before its value in the title ("↓").
    std::string_view jsonKey = {};
    std::string_view wordsKey = {};
    std::string_view chartKey = {};
    std::string_view mark = {};
    // A gauge's series in the metrics export, named with its unit as Prometheus names are
    // ("corvella_swap_used_bytes"), and its help text; none where the export has no such series.
    std::string_view metricName = {};
    std::string_view metricHelp = {};
};

struct ReadingDescriptor {
    ReadingId id = ReadingId::Thermal;
    // Its stable id, a path from the source to the quantity ("cpu/all/load", "memory/used"): what
    // names it in code and tests whatever its words or columns become.
    std::string_view sensorId;
    // The reading's name in the exports and in its widgets' object names ("memory").
    std::string_view key;
    ReadingUnit unit = ReadingUnit::Percent;
    // A value above `warnAbove` is a warning, above `criticalAbove` critical (in percent for
    // shares, whether 0–100 or 0–1).
    std::optional<double> warnAbove;
    std::optional<double> criticalAbove;
    // A charge at or below this, while not charging, is critical.
    std::optional<double> criticalAtOrBelow;
    // Its name on a card or for a value not read yet ("label_memory") and in the panel's sentence
    // ("words_memory"); empty where the reading has none of its own.
    std::string_view labelKey;
    std::string_view wordsKey;
    // What stands for its symbol on a terminal.
    std::string_view terminalLabel;
    // Its symbol in the title: the first of `symbolSteps` whose range holds the value, else
    // `symbol`; `chargingSymbol`, where there is one, while charging. Empty where the symbol comes
    // from elsewhere (the thermal state's look).
    std::string_view symbol;
    std::span<const SymbolStep> symbolSteps;
    std::string_view chargingSymbol;
    // How this system reads it, in a few words for the help texts ("/proc/meminfo MemTotal,
    // MemAvailable").
    std::string_view source;
    // Its "show in the status bar" choice: the key it is stored under and its row's label.
    std::string_view settingsKey;
    std::string_view settingsLabelKey;
    // The heading of its chart in the history window.
    std::string_view chartTitleKey;
    // The numbers it keeps, in order.
    std::span<const ChannelDescriptor> channels;
    // A gauge's: the host's counters it is read from (platform::Host::counters) and how.
    platform::CounterSource counters = platform::CounterSource::None;
    GaugeMath math = nullptr;
};

// The rows name only what they have; every member has its default. GCC 12 warns of the members a
// designated initializer leaves out even so, which is the point of writing rows this way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace detail {

// The battery symbol by charge; below 12 % (and above 100 %) it is the empty battery.
inline constexpr std::array<SymbolStep, 4> kBatterySteps = {{
    {87, 100, "battery.100"},
    {62, 86, "battery.75"},
    {37, 61, "battery.50"},
    {12, 36, "battery.25"},
}};

// The keys carry their unit, since a CSV header or an `rrdtool fetch` shows nothing else.
inline constexpr std::array<ChannelDescriptor, 2> kThermalChannels = {{{"thermal_state"}, {"thermal_celsius"}}};
inline constexpr std::array<ChannelDescriptor, 1> kMemoryChannels = {{{"memory_percent"}}};
inline constexpr std::array<ChannelDescriptor, 1> kDiskChannels = {{{"disk_percent"}}};
inline constexpr std::array<ChannelDescriptor, 2> kBatteryChannels = {{{"battery_percent"}, {"battery_charging"}}};
inline constexpr std::array<ChannelDescriptor, 1> kLoadChannels = {{
    {.historyKey = "cpu_load_ratio", .jsonKey = "cpuLoad", .wordsKey = "words_load"},
}};
inline constexpr std::array<ChannelDescriptor, 2> kNetworkChannels = {{
    {.historyKey = "net_rx_bytes_per_s",
     .jsonKey = "networkReceiveBytesPerSecond",
     .wordsKey = "words_network",
     .chartKey = "history_receive",
     .mark = "\u2193"},
    {.historyKey = "net_tx_bytes_per_s",
     .jsonKey = "networkTransmitBytesPerSecond",
     .wordsKey = "words_network_sent",
     .chartKey = "history_transmit",
     .mark = "\u2191"},
}};
inline constexpr std::array<ChannelDescriptor, 1> kSwapChannels = {{
    {.historyKey = "swap_used_bytes",
     .jsonKey = "swapUsed",
     .wordsKey = "words_swap",
     .metricName = "corvella_swap_used_bytes",
     .metricHelp = "Swap space in use: total less free."},
}};

}  // namespace detail

// Every reading. The history keeps them, and its window charts them, in this order; the title
// shows the four with cards first, then the gauges, each in this order (so a new gauge goes last).
// Processor load's thresholds are a share of time busy in percent, above which the machine is
// plainly working hard, or saturated. Gauges are off in the status bar unless chosen, and the
// settings window keeps its four rows.
inline constexpr std::array<ReadingDescriptor, 7> kReadingDescriptors = {{
    {.id = ReadingId::Thermal,
     .sensorId = "thermal/state",
     .key = "thermal",
     .unit = ReadingUnit::ThermalState,
     .labelKey = "label_processor",
     .wordsKey = "words_processor",
     .terminalLabel = "cpu",
     .source = "/sys/class/thermal, hwmon",
     .settingsKey = "showCPU",
     .settingsLabelKey = "settings_cpu",
     .chartTitleKey = "history_chart_thermal",
     .channels = detail::kThermalChannels},
    {.id = ReadingId::Load,
     .sensorId = "cpu/all/load",
     .key = "load",
     .unit = ReadingUnit::Share,
     .warnAbove = 80.0,
     .criticalAbove = 95.0,
     .labelKey = "label_load",
     .wordsKey = "words_load",
     .terminalLabel = "load",
     .symbol = "cpu",
     .source = "/proc/stat",
     .settingsKey = "showLoad",
     .settingsLabelKey = "settings_load",
     .chartTitleKey = "history_chart_load",
     .channels = detail::kLoadChannels,
     .counters = platform::CounterSource::Processors,
     .math = shareOfGrowth},
    {.id = ReadingId::Memory,
     .sensorId = "memory/used",
     .key = "memory",
     .unit = ReadingUnit::Percent,
     .warnAbove = 85.0,
     .criticalAbove = 95.0,
     .labelKey = "label_memory",
     .wordsKey = "words_memory",
     .terminalLabel = "mem",
     .symbol = "memorychip",
     .source = "/proc/meminfo MemTotal, MemAvailable",
     .settingsKey = "showMemory",
     .settingsLabelKey = "settings_memory",
     .chartTitleKey = "history_chart_memory",
     .channels = detail::kMemoryChannels},
    {.id = ReadingId::Disk,
     .sensorId = "disk/root/used",
     .key = "disk",
     .unit = ReadingUnit::Percent,
     .warnAbove = 80.0,
     .criticalAbove = 90.0,
     .wordsKey = "words_disk",
     .terminalLabel = "disk",
     .symbol = "internaldrive",
     .source = "statfs of /",
     .settingsKey = "showDisk",
     .settingsLabelKey = "settings_disk",
     .chartTitleKey = "history_chart_disk",
     .channels = detail::kDiskChannels},
    {.id = ReadingId::Battery,
     .sensorId = "battery/charge",
     .key = "battery",
     .unit = ReadingUnit::ChargePercent,
     .criticalAtOrBelow = 14.0,
     .labelKey = "label_battery",
     .terminalLabel = "bat",
     .symbol = "battery.0",
     .symbolSteps = detail::kBatterySteps,
     .chargingSymbol = "battery.100.bolt",
     .source = "/sys/class/power_supply",
     .settingsKey = "showBattery",
     .settingsLabelKey = "settings_battery",
     .chartTitleKey = "history_chart_battery",
     .channels = detail::kBatteryChannels},
    {.id = ReadingId::Network,
     .sensorId = "network/all/throughput",
     .key = "network",
     .unit = ReadingUnit::BytesPerSecond,
     .labelKey = "label_network",
     .wordsKey = "words_network",
     .terminalLabel = "net",
     .symbol = "arrow.up.arrow.down",
     .source = "/sys/class/net/*/statistics of interfaces up with a device",
     .settingsKey = "showNetwork",
     .settingsLabelKey = "settings_network",
     .chartTitleKey = "history_chart_network",
     .channels = detail::kNetworkChannels,
     .counters = platform::CounterSource::Network,
     .math = growthPerSecond},
    {.id = ReadingId::Swap,
     .sensorId = "memory/swap/used",
     .key = "swap",
     .unit = ReadingUnit::Bytes,
     .labelKey = "label_swap",
     .wordsKey = "words_swap",
     .terminalLabel = "swap",
     .symbol = "memorychip",
     .source = "/proc/meminfo SwapTotal, SwapFree",
     .settingsKey = "showSwap",
     .settingsLabelKey = "settings_swap",
     .channels = detail::kSwapChannels,
     .counters = platform::CounterSource::Memory,
     .math = swapUsed},
}};

#pragma GCC diagnostic pop

constexpr std::span<const ReadingDescriptor> readingDescriptors() { return kReadingDescriptors; }
constexpr const ReadingDescriptor& descriptor(ReadingId id) {
    for (const auto& d : kReadingDescriptors) {
        if (d.id == id) return d;
    }
    return kReadingDescriptors.front();  // every id has a row
}
// A reading shown by its row alone.
constexpr bool isGauge(const ReadingDescriptor& d) { return d.math != nullptr; }

// Every reading's channels, one after another in table order: the history's columns.
inline constexpr std::size_t kChannelCount = [] {
    std::size_t n = 0;
    for (const auto& d : kReadingDescriptors) n += d.channels.size();
    return n;
}();
// The place of a reading's channel among all of them.
constexpr std::size_t channelIndex(ReadingId id, std::size_t channel = 0) {
    std::size_t n = 0;
    for (const auto& d : kReadingDescriptors) {
        if (d.id == id) return n + channel;
        n += d.channels.size();
    }
    return n;
}

// A share's severity by its reading's thresholds, the share in percent (processor load's 0–1
// times 100).
Severity shareSeverity(ReadingId id, double percent);
// A gauge's severity by its row's thresholds, judged on its first value (a share in percent).
Severity gaugeSeverity(const ReadingDescriptor& d, const std::vector<double>& values);
// A share 0–1 as a percent 0–100 (out of range kept in, not a number 0).
double sharePercent(double share);
// A battery charge low enough, and not charging, to be drawn critical.
bool chargeIsCritical(std::int64_t percent, bool charging);
// The reading's symbol in the title for a value, by its row's symbol steps.
std::string_view readingSymbol(ReadingId id, double value, bool charging = false);

// How each thermal state is shown; any state without a row is shown as `kThermalUnknown`'s.
struct ThermalStateLook {
    int state = 0;
    std::string_view wordKey;
    // How hot, 0–100: the title draws a dot from 50 on.
    int level = 0;
    Severity severity = Severity::Normal;
    std::string_view symbol;
    // How many of the processor card's gauge segments it lights.
    int litSegments = 0;
};
const ThermalStateLook& thermalLook(int thermalState);
// Every state with a row of its own, the unknown one last.
const std::array<ThermalStateLook, 5>& thermalLooks();
// The processor card's gauge: its segments, and how many a state without a row of its own lights
// (the card's neutral case).
struct ThermalGauge {
    int segments = 0;
    int litForOtherStates = 0;
};
const ThermalGauge& thermalGauge();

// One cycle's readings. A reading that was not taken (no sensor, an unreadable file, no battery)
// is absent, never a zero.
struct ThermalValue {
    int state = 0;
    std::optional<double> celsius;
    std::optional<std::string> sensor;
    bool operator==(const ThermalValue&) const = default;
};
struct ShareValue {
    double percent = 0;
    std::uint64_t usedBytes = 0;
    std::uint64_t totalBytes = 0;
    bool operator==(const ShareValue&) const = default;
};
struct DiskValue {
    double percent = 0;
    std::uint64_t usedBytes = 0;
    std::uint64_t freeBytes = 0;  // the superuser's reserve included
    std::uint64_t totalBytes = 0;
    bool operator==(const DiskValue&) const = default;
};
struct BatteryValue {
    std::int64_t percent = 0;
    std::optional<std::int64_t> minutes;  // the estimate: to full while charging, else to empty
    bool charging = false;
    bool fullyCharged = false;
    bool operator==(const BatteryValue&) const = default;
};

struct ReadingSnapshot {
    // Counts the published cycles from 1; 0 before the first.
    std::uint64_t cycle = 0;
    std::optional<ThermalValue> thermal;  // absent: no sensor gave a state or a temperature
    std::optional<ShareValue> memory;
    std::optional<DiskValue> disk;
    std::optional<BatteryValue> battery;
    // The gauges' values; a rate has none on the first cycle, since it needs two readings.
    GaugeValues gauges;

    // The controller's metric state as one snapshot.
    static ReadingSnapshot of(const MetricState& state, std::uint64_t cycle = 0);

    bool operator==(const ReadingSnapshot&) const = default;
};

}  // namespace corvella
