#include "sampling/ReadingModel.h"

#include "platform/Host.h"

namespace corvella {

namespace {

// The thresholds the title, the panel and the cards have always used; processor load's are a
// share of time busy in percent, above which the machine is plainly working hard, or saturated.
constexpr std::array<ReadingDescriptor, 6> kDescriptors = {{
    {ReadingId::Thermal, "thermal", ReadingUnit::ThermalState, std::nullopt, std::nullopt, std::nullopt,
     "label_processor", "words_processor", "cpu"},
    {ReadingId::Memory, "memory", ReadingUnit::Percent, 85.0, 95.0, std::nullopt, "label_memory", "words_memory",
     "mem"},
    {ReadingId::Disk, "disk", ReadingUnit::Percent, 80.0, 90.0, std::nullopt, "", "words_disk", "disk"},
    {ReadingId::Battery, "battery", ReadingUnit::ChargePercent, std::nullopt, std::nullopt, 14.0, "label_battery",
     "", "bat"},
    {ReadingId::Load, "load", ReadingUnit::Percent, 80.0, 95.0, std::nullopt, "label_load", "words_load", "load"},
    {ReadingId::Network, "network", ReadingUnit::BytesPerSecond, std::nullopt, std::nullopt, std::nullopt,
     "label_network", "words_network", "net"},
}};

constexpr std::array<ThermalStateLook, 5> kThermalLooks = {{
    {platform::kThermalNominal, "thermal_normal", 20, Severity::Normal, "thermometer.low"},
    {platform::kThermalFair, "thermal_warm", 50, Severity::Warning, "thermometer.medium"},
    {platform::kThermalSerious, "thermal_hot", 80, Severity::Critical, "thermometer.high"},
    {platform::kThermalCritical, "thermal_critical", 100, Severity::Critical, "thermometer.sun.fill"},
    {platform::kThermalUnknown, "thermal_unknown", 0, Severity::Normal, "thermometer.medium"},
}};

}  // namespace

const std::array<ReadingDescriptor, 6>& readingDescriptors() { return kDescriptors; }

const ReadingDescriptor& descriptor(ReadingId id) {
    for (const auto& d : kDescriptors) {
        if (d.id == id) return d;
    }
    return kDescriptors.front();  // every id has a row
}

Severity shareSeverity(ReadingId id, double percent) {
    const ReadingDescriptor& d = descriptor(id);
    if (d.criticalAbove && percent > *d.criticalAbove) return Severity::Critical;
    if (d.warnAbove && percent > *d.warnAbove) return Severity::Warning;
    return Severity::Normal;
}

bool chargeIsCritical(std::int64_t percent, bool charging) {
    const auto& low = descriptor(ReadingId::Battery).criticalAtOrBelow;
    return low && static_cast<double>(percent) <= *low && !charging;
}

const std::array<ThermalStateLook, 5>& thermalLooks() { return kThermalLooks; }

const ThermalStateLook& thermalLook(int thermalState) {
    for (const auto& look : kThermalLooks) {
        if (look.state == thermalState) return look;
    }
    return kThermalLooks.back();
}

ReadingSnapshot ReadingSnapshot::of(const MetricState& m, std::uint64_t cycle) {
    ReadingSnapshot s;
    s.cycle = cycle;
    if (m.thermalState != platform::kThermalUnknown || m.cpuTemperature) s.thermal = ThermalValue{m.thermalState, m.cpuTemperature, m.thermalSensor};
    if (m.memoryRead) s.memory = ShareValue{m.memPercent, m.memUsed, m.memTotal};
    if (m.diskRead) s.disk = DiskValue{m.diskPercent, m.diskUsed, m.diskFree, m.diskTotal};
    if (m.hasBattery) {
        s.battery = BatteryValue{m.batteryPercent,
                                 m.batteryTime >= 0 ? std::optional<std::int64_t>(m.batteryTime) : std::nullopt,
                                 m.batteryCharging, m.batteryFullyCharged};
    }
    if (m.cpuLoad) s.load = LoadValue{*m.cpuLoad};
    if (m.networkReceiveBytesPerSecond && m.networkTransmitBytesPerSecond) {
        s.network = NetworkValue{*m.networkReceiveBytesPerSecond, *m.networkTransmitBytesPerSecond};
    }
    return s;
}

MetricState ReadingSnapshot::shown() const {
    MetricState m;
    m.thermalState = thermal ? thermal->state : platform::kThermalUnknown;
    if (thermal) {
        m.cpuTemperature = thermal->celsius;
        m.thermalSensor = thermal->sensor;
    }
    if (memory) {
        m.memPercent = memory->percent;
        m.memUsed = memory->usedBytes;
        m.memTotal = memory->totalBytes;
        m.memoryRead = true;
    }
    if (disk) {
        m.diskPercent = disk->percent;
        m.diskUsed = disk->usedBytes;
        m.diskTotal = disk->totalBytes;
        m.diskFree = disk->freeBytes;
        m.diskRead = true;
    }
    if (battery) {
        m.hasBattery = true;
        m.batteryPercent = battery->percent;
        m.batteryTime = battery->minutes.value_or(-1);
        m.batteryCharging = battery->charging;
        m.batteryFullyCharged = battery->fullyCharged;
    }
    if (load) m.cpuLoad = load->share;
    if (network) {
        m.networkReceiveBytesPerSecond = network->receiveBytesPerSecond;
        m.networkTransmitBytesPerSecond = network->transmitBytesPerSecond;
    }
    return m;
}

}  // namespace corvella
