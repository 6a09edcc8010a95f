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
// counters under `countersKey`, turned into values by `math`) and everything that shows it (the
// title, the panel, the terminal line, the JSON output, the history and its window, the settings)
// walks the table, so a new gauge is its row here, its reader in platform/ and its words.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvella {

struct MetricState;

// Every reading the program knows. The first four are those the dashboard has cards for; the
// rest are gauges, shown by their row in kReadingDescriptors alone.
enum class ReadingId { Thermal, Memory, Disk, Battery, Load, Network };

// One cycle's values of the readings shown by their row alone, one number per channel of the
// row, by reading. A reading not read (yet) has no entry: never a made-up zero.
class GaugeValues {
public:
    const std::vector<double>* find(ReadingId reading) const {
        const auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == reading; });
        return it == values_.end() ? nullptr : &it->second;
    }
    // Sets the reading's values, or takes them away with nullopt.
    void set(ReadingId reading, std::optional<std::vector<double>> values) {
        std::erase_if(values_, [&](const auto& v) { return v.first == reading; });
        if (!values) return;
        values_.emplace_back(reading, std::move(*values));
        std::sort(values_.begin(), values_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    bool operator==(const GaugeValues&) const = default;

private:
    std::vector<std::pair<ReadingId, std::vector<double>>> values_;
};

enum class ReadingUnit {
    ThermalState,   // platform::ThermalStateValue
    Percent,        // a share of a total, 0–100
    ChargePercent,  // a battery's charge, 0–100, with an optional time estimate in minutes
    Share,          // a share 0–1, written in percent
    BytesPerSecond, // a throughput, written in decimal units (B/s, kB/s, MB/s)
};

// How a gauge's values come from the host's counters between two cycles.
enum class GaugeMath {
    None,             // not a gauge: read by code of its own
    // The growth of the first counter over the growth of all of them, 0–1, summed over the rows
    // (the processors' busy ticks over all their ticks). A first counter that went backwards
    // makes its row a fresh start; a later one that went backwards grew by nothing.
    ShareOfGrowth,
    // Each counter's growth per second of the steady clock, summed over the rows (an interface's
    // bytes received and sent). A row seen for the first time, or with a counter that went
    // backwards (reset, replugged, wrapped), is a fresh start, left out this once.
    GrowthPerSecond,
};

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
};

struct ReadingDescriptor {
    ReadingId id = ReadingId::Thermal;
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
    std::string_view countersKey = {};
    GaugeMath math = GaugeMath::None;
};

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
inline constexpr std::array<ChannelDescriptor, 1> kLoadChannels = {{{"cpu_load_ratio", "cpuLoad", "words_load"}}};
inline constexpr std::array<ChannelDescriptor, 2> kNetworkChannels = {{
    {"net_rx_bytes_per_s", "networkReceiveBytesPerSecond", "words_network", "history_receive", "\u2193"},
    {"net_tx_bytes_per_s", "networkTransmitBytesPerSecond", "words_network_sent", "history_transmit", "\u2191"},
}};

}  // namespace detail

// Every reading. The history keeps them, and its window charts them, in this order; the title
// shows the four with cards first, then the gauges, each in this order (so a new gauge goes last).
// Processor load's thresholds are a share of time busy in percent, above which the machine is
// plainly working hard, or saturated. Gauges are off in the status bar unless chosen, and the
// settings window keeps its four rows.
inline constexpr std::array<ReadingDescriptor, 6> kReadingDescriptors = {{
    {ReadingId::Thermal, "thermal", ReadingUnit::ThermalState, std::nullopt, std::nullopt, std::nullopt,
     "label_processor", "words_processor", "cpu", "", {}, "", "/sys/class/thermal, hwmon", "showCPU", "settings_cpu",
     "history_chart_thermal", detail::kThermalChannels},
    {ReadingId::Load, "load", ReadingUnit::Share, 80.0, 95.0, std::nullopt, "label_load", "words_load", "load", "cpu",
     {}, "", "/proc/stat", "showLoad", "settings_load", "history_chart_load", detail::kLoadChannels, "load",
     GaugeMath::ShareOfGrowth},
    {ReadingId::Memory, "memory", ReadingUnit::Percent, 85.0, 95.0, std::nullopt, "label_memory", "words_memory",
     "mem", "memorychip", {}, "", "/proc/meminfo MemTotal, MemAvailable", "showMemory", "settings_memory",
     "history_chart_memory", detail::kMemoryChannels},
    {ReadingId::Disk, "disk", ReadingUnit::Percent, 80.0, 90.0, std::nullopt, "", "words_disk", "disk",
     "internaldrive", {}, "", "statfs of /", "showDisk", "settings_disk", "history_chart_disk", detail::kDiskChannels},
    {ReadingId::Battery, "battery", ReadingUnit::ChargePercent, std::nullopt, std::nullopt, 14.0, "label_battery", "",
     "bat", "battery.0", detail::kBatterySteps, "battery.100.bolt", "/sys/class/power_supply", "showBattery",
     "settings_battery", "history_chart_battery", detail::kBatteryChannels},
    {ReadingId::Network, "network", ReadingUnit::BytesPerSecond, std::nullopt, std::nullopt, std::nullopt,
     "label_network", "words_network", "net", "arrow.up.arrow.down", {}, "",
     "/sys/class/net/*/statistics of interfaces up with a device", "showNetwork", "settings_network",
     "history_chart_network", detail::kNetworkChannels, "network", GaugeMath::GrowthPerSecond},
}};

constexpr std::span<const ReadingDescriptor> readingDescriptors() { return kReadingDescriptors; }
constexpr const ReadingDescriptor& descriptor(ReadingId id) {
    for (const auto& d : kReadingDescriptors) {
        if (d.id == id) return d;
    }
    return kReadingDescriptors.front();  // every id has a row
}
// A reading shown by its row alone.
constexpr bool isGauge(const ReadingDescriptor& d) { return d.math != GaugeMath::None; }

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
