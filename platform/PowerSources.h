#pragma once
// Power sources: the machine's batteries and UPS units, each as a typed reading, and a change
// source that calls back whenever any of them changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvella::platform {

enum class PowerSourceKind {
    Battery,  // a battery powering the system (several are read as one)
    Ups,      // an uninterruptible power supply
};

// One power source now. Times are whole minutes and only there when an estimate can be made:
// the time to empty while discharging, the time to full while charging.
struct PowerSourceReading {
    PowerSourceKind kind = PowerSourceKind::Battery;
    std::int64_t chargePercent = 0;  // 0–100
    bool charging = false;
    bool charged = false;  // the source says it is full
    std::optional<std::int64_t> minutesToEmpty = std::nullopt;
    std::optional<std::int64_t> minutesToFull = std::nullopt;
    bool operator==(const PowerSourceReading&) const = default;
};

// Every power source, in the order the platform lists them (the system battery first).
struct PowerSourcesSnapshot {
    std::vector<PowerSourceReading> sources;
};

// A registered change source. It calls its callback on the main thread, from the event loop,
// after each change; destroying it stops the watching and no call comes after. Main thread only.
class PowerSourceNotification {
public:
    virtual ~PowerSourceNotification() = default;
};

class PowerSources {
public:
    virtual ~PowerSources() = default;
    // A fresh snapshot, or nullopt when there is no power-source information at all. Reads the
    // machine on each call; callable from any thread.
    virtual std::optional<PowerSourcesSnapshot> read() = 0;
    // Starts watching for changes; nullptr when no change source can be made (or `onChange` is
    // empty). Main thread only, after the application object exists.
    virtual std::shared_ptr<PowerSourceNotification> watch(std::function<void()> onChange) = 0;
};

}  // namespace corvella::platform
