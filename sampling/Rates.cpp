#include "sampling/Rates.h"

#include <cmath>

namespace corvella {

std::optional<double> ProcessorLoadMeter::next(const std::optional<platform::ProcessorTimes>& times) {
    const std::optional<platform::ProcessorTimes> previous = previous_;
    previous_ = times;
    if (!times || !previous || times->busy < previous->busy) return std::nullopt;
    const std::uint64_t busy = times->busy - previous->busy;
    const std::uint64_t idle = times->idle > previous->idle ? times->idle - previous->idle : 0;
    // Summed as doubles: two differences near the top of 64 bits must not wrap to a small total.
    const double ticks = static_cast<double>(busy) + static_cast<double>(idle);
    if (!(ticks > 0)) return std::nullopt;
    return static_cast<double>(busy) / ticks;
}

std::optional<NetworkValue> NetworkMeter::next(const std::optional<std::vector<platform::InterfaceCounters>>& interfaces,
                                               double steadySeconds) {
    const std::map<std::string, platform::InterfaceCounters> previous = std::move(previous_);
    const std::optional<double> previousTime = previousTime_;
    previous_.clear();
    previousTime_.reset();
    if (!interfaces || !std::isfinite(steadySeconds)) return std::nullopt;
    for (const auto& counters : *interfaces) previous_[counters.name] = counters;
    previousTime_ = steadySeconds;

    if (!previousTime) return std::nullopt;
    const double seconds = steadySeconds - *previousTime;
    if (!(seconds > 0)) return std::nullopt;

    NetworkValue rate;
    bool anyMeasured = false;
    for (const auto& now : *interfaces) {
        const auto before = previous.find(now.name);
        if (before == previous.end()) continue;
        const platform::InterfaceCounters& then = before->second;
        if (now.receivedBytes < then.receivedBytes || now.transmittedBytes < then.transmittedBytes) continue;
        rate.receiveBytesPerSecond += static_cast<double>(now.receivedBytes - then.receivedBytes) / seconds;
        rate.transmitBytesPerSecond += static_cast<double>(now.transmittedBytes - then.transmittedBytes) / seconds;
        anyMeasured = true;
    }
    if (!anyMeasured && !interfaces->empty()) return std::nullopt;
    return rate;
}

void ReadingRates::sample(platform::Host& host, const platform::Clock& clock, MetricState& metrics) {
    metrics.cpuLoad = load_.next(host.processorTimes());
    const auto network = network_.next(host.networkCounters(), clock.steady());
    metrics.networkReceiveBytesPerSecond = network ? std::optional<double>(network->receiveBytesPerSecond) : std::nullopt;
    metrics.networkTransmitBytesPerSecond =
        network ? std::optional<double>(network->transmitBytesPerSecond) : std::nullopt;
}

}  // namespace corvella
