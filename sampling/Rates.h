#pragma once
// Processor load and network throughput: rates between two readings of the host's counters.
// A rate needs two readings, so the first call of each meter, and the first after a reading
// failed, give nothing rather than a made-up zero. Main thread only (the cycle keeps them).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "sampling/MetricState.h"
#include "sampling/ReadingModel.h"

namespace corvella {

class ProcessorLoadMeter {
public:
    // The share of processor time spent busy since the last call, 0–1. The processors' ticks are
    // their own clock, so no time is needed. Absent on the first call, after an unreadable
    // reading, when no tick passed, and when the busy time went backwards (a host rebooted under
    // --procfs): that reading becomes the fresh start. Idle time that went back a little is taken
    // as none (the kernel's iowait may decrease, proc.rst says).
    std::optional<double> next(const std::optional<platform::ProcessorTimes>& times);

private:
    std::optional<platform::ProcessorTimes> previous_;
};

class NetworkMeter {
public:
    // Bytes per second received and sent since the last call, summed over the interfaces the
    // host counts, timed on the steady clock's `steadySeconds`. An interface seen for the first
    // time, or whose counter went backwards (reset, replugged, wrapped), is a fresh start: left
    // out this once rather than counted as a spike. Absent on the first call, after an unreadable
    // listing, when the steady time did not advance, and when every counted interface is a fresh
    // start. No interface counted at all is a true 0.
    std::optional<NetworkValue> next(const std::optional<std::vector<platform::InterfaceCounters>>& interfaces,
                                     double steadySeconds);

private:
    std::map<std::string, platform::InterfaceCounters> previous_;
    std::optional<double> previousTime_;
};

// Both meters, read from the host into the metric state's cpuLoad and network fields.
class ReadingRates {
public:
    void sample(platform::Host& host, const platform::Clock& clock, MetricState& metrics);

private:
    ProcessorLoadMeter load_;
    NetworkMeter network_;
};

}  // namespace corvella
