#pragma once
// The readings the program shows, described once, and one cycle's values of all of them.
//
// Each reading has a row in `readingDescriptors()`: its id, its unit, the severity thresholds
// the title, the panel and the cards colour it by, and the keys of its texts. A cycle's values
// are one `ReadingSnapshot`, built once at the end of the cycle and handed, unchanged, to
// everything that shows or exports them. Plain C++; any thread may read the table and a snapshot.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sampling/MetricState.h"

namespace corvella {

enum class ReadingId { Thermal, Memory, Disk, Battery, Load, Network };

enum class ReadingUnit {
    ThermalState,  // platform::ThermalStateValue
    Percent,       // a share of a total, 0–100
    ChargePercent, // a battery's charge, 0–100, with an optional time estimate in minutes
    BytesPerSecond, // a throughput, received and sent
};

// How a value is drawn: in the neutral colour, as a warning (orange, a dot), as critical (red).
enum class Severity { Normal, Warning, Critical };

struct ReadingDescriptor {
    ReadingId id = ReadingId::Thermal;
    // The reading's name in the exports ("memory").
    std::string_view key;
    ReadingUnit unit = ReadingUnit::Percent;
    // A share above `warnAbove` is a warning, above `criticalAbove` critical.
    std::optional<double> warnAbove;
    std::optional<double> criticalAbove;
    // A charge at or below this, while not charging, is critical.
    std::optional<double> criticalAtOrBelow;
    // Its name on a card ("label_memory") and in the panel's sentence ("words_memory"); empty
    // where the reading has none of its own.
    std::string_view labelKey;
    std::string_view wordsKey;
    // What stands for its symbol on a terminal.
    std::string_view terminalLabel;
};

// Every reading, in the order the title shows them. Processor load and network throughput are
// shown only when chosen (MonitorSettings: off by default).
const std::array<ReadingDescriptor, 6>& readingDescriptors();
const ReadingDescriptor& descriptor(ReadingId id);

// A share's severity by its reading's thresholds, the share in percent (processor load's 0–1
// times 100).
Severity shareSeverity(ReadingId id, double percent);
// A battery charge low enough, and not charging, to be drawn critical.
bool chargeIsCritical(std::int64_t percent, bool charging);

// How each thermal state is shown; any state without a row is shown as `kThermalUnknown`'s.
struct ThermalStateLook {
    int state = 0;
    std::string_view wordKey;
    // How hot, 0–100: the title draws a dot from 50 on.
    int level = 0;
    Severity severity = Severity::Normal;
    std::string_view symbol;
};
const ThermalStateLook& thermalLook(int thermalState);
// Every state with a row of its own, the unknown one last.
const std::array<ThermalStateLook, 5>& thermalLooks();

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

// The share of time all processors were busy over the last cycle, 0–1.
struct LoadValue {
    double share = 0;
    bool operator==(const LoadValue&) const = default;
};
// Bytes per second received and sent over the last cycle, summed over the interfaces that are up
// and backed by a device.
struct NetworkValue {
    double receiveBytesPerSecond = 0;
    double transmitBytesPerSecond = 0;
    bool operator==(const NetworkValue&) const = default;
};

struct ReadingSnapshot {
    // Counts the published cycles from 1; 0 before the first.
    std::uint64_t cycle = 0;
    std::optional<ThermalValue> thermal;  // absent: no sensor gave a state or a temperature
    std::optional<ShareValue> memory;
    std::optional<DiskValue> disk;
    std::optional<BatteryValue> battery;
    std::optional<LoadValue> load;        // absent on the first cycle: a rate needs two readings
    std::optional<NetworkValue> network;  // the same

    // The controller's metric state as one snapshot.
    static ReadingSnapshot of(const MetricState& state, std::uint64_t cycle = 0);
    // Back to the form the title and the cards draw, where a reading not taken shows as zeros
    // (and the thermal state as unknown).
    MetricState shown() const;

    bool operator==(const ReadingSnapshot&) const = default;
};

}  // namespace corvella
