#pragma once
// Power sources from /sys/class/power_supply (kernel Documentation/ABI/testing/sysfs-class-power):
// the system batteries as one internal source, then the UPS units in name order; changes from a
// udev monitor on `power_supply`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PowerSources.h"
#include "platform/Roots.h"

class QSocketNotifier;

namespace corvella::platform {

// The raw text of the attributes of one power_supply entry that a reading is made from; an
// attribute the driver does not publish is nullopt.
struct PowerSupplyAttributes {
    std::optional<std::string> type;
    std::optional<std::string> scope;
    std::optional<std::string> present;
    std::optional<std::string> status;
    std::optional<std::string> capacity;
    std::optional<std::string> energyNow;       // µWh
    std::optional<std::string> energyFull;      // µWh
    std::optional<std::string> powerNow;        // µW, negative on some drivers while discharging
    std::optional<std::string> chargeNow;       // µAh
    std::optional<std::string> chargeFull;      // µAh
    std::optional<std::string> currentNow;      // µA, negative on some drivers while discharging
    std::optional<std::string> timeToEmptyNow;  // seconds
    std::optional<std::string> timeToFullNow;   // seconds
};

// The kind an entry is listed as: Battery for a battery powering the system (`scope` absent or
// System), Ups for a UPS; nullopt for everything else (mains adapters, USB ports, the batteries
// of mice and keyboards, an empty battery bay).
std::optional<PowerSourceKind> listedPowerSourceKind(const PowerSupplyAttributes& attributes);

// The reading of a listed entry, or nullopt when no attribute gives its charge (such an entry is
// left out of the snapshot rather than shown empty). A time is there only when an estimate can be
// made (the driver's own, energy and power, or charge and current) and is at most a week. The
// charge is the driver's `capacity`, else energy_now ÷ energy_full, else charge_now ÷
// charge_full; where `capacityIsChargeLevel` is false (Apple firmware, see isAppleVendor) the two
// ratios come first and `capacity` is the last resort.
std::optional<PowerSourceReading> readPowerSupply(PowerSourceKind kind, const PowerSupplyAttributes& attributes,
                                                  bool capacityIsChargeLevel = true);

// Several system batteries (ThinkPads: BAT0 and BAT1) as the one battery they are to the user:
// charge and times from their summed energy (µWh and µW), or summed charge (µAh and µA) when not
// every battery gives energy, or else the mean of their own levels (`readings`, in the same
// order); charging when one charges, discharging when one discharges, full when all are full.
// The result is read like a single battery.
PowerSupplyAttributes combineBatteries(const std::vector<PowerSupplyAttributes>& batteries,
                                       const std::vector<PowerSourceReading>& readings);

// Whether a DMI `sys_vendor` names Apple. On Mac hardware running Linux the battery's `capacity`
// is not its charge level (a battery at 48 of 60 Wh reports 60), so the charge is computed from
// the energy or charge figures instead.
bool isAppleVendor(std::string_view sysVendor);

// A sysfs number (decimal, surrounding whitespace allowed), or nullopt.
std::optional<std::int64_t> parseSysfsInteger(std::string_view text);

class SysfsPowerSources : public PowerSources {
public:
    explicit SysfsPowerSources(const Roots& roots);

    std::optional<PowerSourcesSnapshot> read() override;
    // A udev monitor on the `power_supply` subsystem, read from the Qt event loop.
    std::shared_ptr<PowerSourceNotification> watch(std::function<void()> onChange) override;

private:
    std::string classDir_;
    bool capacityIsChargeLevel_ = true;
};

// A change source that watches a file descriptor from the event loop: when it becomes readable,
// `drain` consumes what is waiting and says whether it was a change; one call of the callback
// follows however many changes were waiting. Owns the `release` step (closing the monitor).
class FdPowerSourceNotification : public PowerSourceNotification {
public:
    FdPowerSourceNotification(int fd, std::function<bool()> drain, std::function<void()> release,
                              std::function<void()> onChange);
    ~FdPowerSourceNotification() override;
    FdPowerSourceNotification(const FdPowerSourceNotification&) = delete;
    FdPowerSourceNotification& operator=(const FdPowerSourceNotification&) = delete;

private:
    QSocketNotifier* notifier_;
    std::function<bool()> drain_;
    std::function<void()> release_;
    std::function<void()> onChange_;
};

}  // namespace corvella::platform
