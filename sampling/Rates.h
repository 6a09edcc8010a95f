#pragma once
// The gauges' values: each read from the host's counters and turned into values by its row's
// math (sampling/ReadingModel.h). A rate needs two readings, so the first call of each meter, and
// the first after a reading failed, give nothing rather than a made-up zero. Main thread only
// (the cycle keeps them).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "sampling/MetricState.h"
#include "sampling/ReadingModel.h"

namespace corvella {

class GaugeMeter {
public:
    explicit GaugeMeter(const ReadingDescriptor& gauge) : gauge_(&gauge) {}

    // The gauge's values since the last call, one per channel of its row, from `counters` taken
    // at `steadySeconds` of the steady clock. Absent on the first call, after an unreadable
    // reading, when no time (or no tick) passed, and when every row is a fresh start (see
    // GaugeMath). A row with fewer counters than the gauge has channels is left out. No row at all
    // is a true zero for a rate; a share of nothing is absent.
    std::optional<std::vector<double>> next(const std::optional<platform::Counters>& counters, double steadySeconds);
    const ReadingDescriptor& gauge() const { return *gauge_; }

private:
    const ReadingDescriptor* gauge_;
    std::map<std::string, std::vector<std::uint64_t>> previous_;
    std::optional<double> previousTime_;
};

// A meter for every gauge in the reading table, read from the host into the metric state.
class ReadingRates {
public:
    ReadingRates();
    // Reads the gauges `wanted` says something shows or keeps; one nobody wants is not read, is
    // absent from the state, and starts afresh when it is wanted again.
    void sample(platform::Host& host, const platform::Clock& clock, MetricState& metrics,
                const std::function<bool(const ReadingDescriptor&)>& wanted);

private:
    std::vector<GaugeMeter> meters_;
};

}  // namespace corvella
