/*
 * Judges and pictures reading values by the thresholds and symbols in the descriptor table, and
 * copies the metric state into a snapshot. The severity functions share one path: gaugeSeverity
 * brings a 0–1 share to percent, then shareSeverity compares it with the row's limits. Thermal
 * states have their own table here instead.
 */
#include "sampling/ReadingModel.h"

#include <algorithm>
#include <cmath>

#include "platform/Host.h"
#include "sampling/MetricState.h"

namespace corvella {

namespace {

// The unknown state has to stay last, since thermalLook falls back to the final row.
constexpr std::array<ThermalStateLook, 5> kThermalLooks = {{
    {platform::kThermalNominal, "thermal_normal", 20, Severity::Normal, "thermometer.low", 5},
    {platform::kThermalFair, "thermal_warm", 50, Severity::Warning, "thermometer.medium", 9},
    {platform::kThermalSerious, "thermal_hot", 80, Severity::Critical, "thermometer.high", 13},
    {platform::kThermalCritical, "thermal_critical", 100, Severity::Critical, "thermometer.sun.fill", 16},
    {platform::kThermalUnknown, "thermal_unknown", 0, Severity::Normal, "thermometer.medium", 0},
}};

constexpr ThermalGauge kThermalGauge{16, 4};

}  // namespace

Severity shareSeverity(ReadingId id, double percent) {
    const ReadingDescriptor& d = descriptor(id);
    // Critical is tested first because such a value is above the warning limit too. Limits are
    // exclusive: a load of 80 is normal, 80.5 a warning, 96 critical.
    if (d.criticalAbove && percent > *d.criticalAbove) return Severity::Critical;
    if (d.warnAbove && percent > *d.warnAbove) return Severity::Warning;
    return Severity::Normal;
}

// Infinity gives 0 like NaN, not 100; 1.2 is held to 100.
double sharePercent(double share) { return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) * 100 : 0; }

Severity gaugeSeverity(const ReadingDescriptor& d, const std::vector<double>& values) {
    if (values.empty()) return Severity::Normal;
    return shareSeverity(d.id, d.unit == ReadingUnit::Share ? sharePercent(values.front()) : values.front());
}

bool chargeIsCritical(std::int64_t percent, bool charging) {
    const auto& low = descriptor(ReadingId::Battery).criticalAtOrBelow;
    // With the limit at 14, a charge of 14 is critical and 15 is not.
    return low && static_cast<double>(percent) <= *low && !charging;
}

std::string_view readingSymbol(ReadingId id, double value, bool charging) {
    const ReadingDescriptor& d = descriptor(id);
    if (charging && !d.chargingSymbol.empty()) return d.chargingSymbol;
    // For the battery, 50 lies in 37–61 and gives battery.50; 11 lies in no step and gets the
    // row's own symbol.
    for (const SymbolStep& step : d.symbolSteps) {
        if (value >= step.from && value <= step.to) return step.symbol;
    }
    return d.symbol;
}

const std::array<ThermalStateLook, 5>& thermalLooks() { return kThermalLooks; }

const ThermalGauge& thermalGauge() { return kThermalGauge; }

const ThermalStateLook& thermalLook(int thermalState) {
    for (const auto& look : kThermalLooks) {
        if (look.state == thermalState) return look;
    }
    return kThermalLooks.back();
}

ReadingSnapshot ReadingSnapshot::of(const MetricState& m, std::uint64_t cycle) {
    ReadingSnapshot s;
    s.cycle = cycle;
    // Either a known state or a temperature is enough, so a snapshot may hold a temperature beside
    // an unknown state.
    if (m.thermalState != platform::kThermalUnknown || m.cpuTemperature)
        s.thermal = ThermalValue{m.thermalState, m.cpuTemperature, m.thermalSensor};
    if (m.memoryRead) s.memory = ShareValue{m.memPercent, m.memUsed, m.memTotal};
    if (m.diskRead) s.disk = DiskValue{m.diskPercent, m.diskUsed, m.diskFree, m.diskTotal};
    if (m.hasBattery) {
        // A negative batteryTime becomes an absent estimate; 0 minutes is kept as a value.
        s.battery = BatteryValue{m.batteryPercent,
                                 m.batteryTime >= 0 ? std::optional<std::int64_t>(m.batteryTime) : std::nullopt,
                                 m.batteryCharging, m.batteryFullyCharged};
    }
    s.gauges = m.gauges;
    return s;
}

}  // namespace corvella
