/*
 * Turns running counter totals into gauge values by comparing each reading with the one before it.
 * `ReadingRates` keeps a meter for each gauge row, and a sample hands every meter its fresh
 * counters and one shared time, then stores the result, present or absent, in the metric state. A
 * meter's rows and time are its baseline, replaced on each call, so an extra call shortens the
 * span the next value covers.
 */
#include "sampling/Rates.h"

#include <cmath>

namespace corvella {

std::optional<std::vector<double>> GaugeMeter::next(const std::optional<platform::Counters>& counters,
                                                    double steadySeconds) {
    // The baseline is taken out and cleared before any return, so a failed reading leaves none
    // behind and the next good one starts afresh instead of measuring across the gap.
    const auto previous = std::move(previous_);
    const std::optional<double> previousTime = previousTime_;
    previous_.clear();
    previousTime_.reset();
    if (!counters || !std::isfinite(steadySeconds)) return std::nullopt;
    const std::size_t channels = gauge_->channels.size();
    for (const auto& row : *counters) {
        // The whole row is kept, not just the first `channels` counters, because a share also sums
        // the later ones.
        if (row.values.size() >= channels) previous_[row.name] = row.values;
    }
    previousTime_ = steadySeconds;
    if (!previousTime) return std::nullopt;

    // Each row's growth per counter, summed as doubles: two differences near the top of 64 bits
    // must not wrap to a small total.
    std::vector<double> growth(gauge_->math == GaugeMath::ShareOfGrowth ? 0 : channels, 0.0);
    double first = 0, all = 0;
    bool anyMeasured = false;
    for (const auto& row : *counters) {
        if (row.values.size() < channels) continue;
        const auto before = previous.find(row.name);
        // Equal lengths keep every index into `then` below in range.
        if (before == previous.end() || before->second.size() != row.values.size()) continue;
        const std::vector<std::uint64_t>& then = before->second;
        // A lone row going from {100, 900} to {130, 970} adds 30 to `first` and 30 + 70 to `all`,
        // a share of 0.3.
        if (gauge_->math == GaugeMath::ShareOfGrowth) {
            if (row.values.empty() || row.values[0] < then[0]) continue;
            first += static_cast<double>(row.values[0] - then[0]);
            all += static_cast<double>(row.values[0] - then[0]);
            // The others may go back a little (the kernel's iowait may decrease, proc.rst says):
            // that is no growth, not a fresh start.
            for (std::size_t i = 1; i < row.values.size(); ++i) {
                if (row.values[i] > then[i]) all += static_cast<double>(row.values[i] - then[i]);
            }
        } else {
            // Every channel is checked before one is added, so a row counts whole or not at all,
            // and the unsigned subtraction cannot wrap.
            bool backwards = false;
            for (std::size_t i = 0; i < channels; ++i) backwards = backwards || row.values[i] < then[i];
            if (backwards) continue;
            for (std::size_t i = 0; i < channels; ++i) growth[i] += static_cast<double>(row.values[i] - then[i]);
        }
        anyMeasured = true;
    }

    switch (gauge_->math) {
    case GaugeMath::ShareOfGrowth:
        if (!anyMeasured || !(all > 0)) return std::nullopt;
        return std::vector<double>(channels, first / all);
    case GaugeMath::GrowthPerSecond: {
        const double seconds = steadySeconds - *previousTime;
        if (!(seconds > 0)) return std::nullopt;
        // Rows that are all fresh starts give nothing, while an empty list passes and returns the
        // zeros in `growth`.
        if (!anyMeasured && !counters->empty()) return std::nullopt;
        for (double& g : growth) g /= seconds;
        return growth;
    }
    case GaugeMath::None: break;
    }
    return std::nullopt;
}

ReadingRates::ReadingRates() {
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (isGauge(d)) meters_.emplace_back(d);
    }
}

void ReadingRates::sample(platform::Host& host, const platform::Clock& clock, MetricState& metrics) {
    const double now = clock.steady();
    for (GaugeMeter& meter : meters_) {
        const ReadingDescriptor& gauge = meter.gauge();
        // An absent result is stored too, which removes the gauge's earlier value instead of
        // leaving it stale.
        metrics.gauges.set(gauge.id, meter.next(host.counters(gauge.countersKey), now));
    }
}

}  // namespace corvella
