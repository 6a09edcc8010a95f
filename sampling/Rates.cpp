/*
 * Turns the host's counters into gauge values, one cycle at a time. ReadingRates::sample takes the
 * time once and gives each meter its counters, or nullopt; the meter exchanges its stored rows for
 * the new ones and hands both sets to its row's math function. A nullopt result removes the
 * gauge's entry from the metric state. The baselines live in the meters, so one ReadingRates
 * object has to be kept from cycle to cycle.
 */
#include "sampling/Rates.h"

#include <cmath>

namespace corvella {

namespace {

// This row's counters of the last cycle, when the row was there with as many counters.
const std::vector<std::uint64_t>* before(const GaugeStep& step, const platform::CounterRow& row) {
    if (row.values.size() < step.channels) return nullptr;
    const auto it = step.before.find(row.name);
    // Equal sizes let the callers index both vectors with the same i.
    return it == step.before.end() || it->second.size() != row.values.size() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::vector<double>> shareOfGrowth(const GaugeStep& step) {
    // Written as a negation so that a NaN is turned away along with zero and negative times.
    if (!(step.seconds > 0)) return std::nullopt;
    // Summed as doubles: two differences near the top of 64 bits must not wrap to a small total.
    double first = 0, all = 0;
    bool anyMeasured = false;
    for (const auto& row : step.now) {
        const std::vector<std::uint64_t>* then = before(step, row);
        if (!then || row.values.empty() || row.values[0] < (*then)[0]) continue;
        first += static_cast<double>(row.values[0] - (*then)[0]);
        all += static_cast<double>(row.values[0] - (*then)[0]);
        // The others may go back a little (the kernel's iowait may decrease, proc.rst says): that
        // is no growth, not a fresh start.
        for (std::size_t i = 1; i < row.values.size(); ++i) {
            if (row.values[i] > (*then)[i]) all += static_cast<double>(row.values[i] - (*then)[i]);
        }
        anyMeasured = true;
    }
    if (!anyMeasured || !(all > 0)) return std::nullopt;
    // With the first counter up 30 and the others up 70 in total, the share is 30 / 100 = 0.3.
    return std::vector<double>(step.channels, first / all);
}

std::optional<std::vector<double>> growthPerSecond(const GaugeStep& step) {
    if (!(step.seconds > 0)) return std::nullopt;
    std::vector<double> growth(step.channels, 0.0);
    bool anyMeasured = false;
    for (const auto& row : step.now) {
        const std::vector<std::uint64_t>* then = before(step, row);
        if (!then) continue;
        bool backwards = false;
        // The whole row is checked before anything is added, so a row with one counter reset
        // doesn't contribute its other half.
        for (std::size_t i = 0; i < step.channels; ++i) backwards = backwards || row.values[i] < (*then)[i];
        if (backwards) continue;
        for (std::size_t i = 0; i < step.channels; ++i) growth[i] += static_cast<double>(row.values[i] - (*then)[i]);
        anyMeasured = true;
    }
    // Rows without a usable baseline give no value, while an empty reading goes on with the zeros
    // set above.
    if (!anyMeasured && !step.now.empty()) return std::nullopt;
    for (double& g : growth) g /= step.seconds;
    return growth;
}

std::optional<std::vector<double>> GaugeMeter::next(const std::optional<platform::Counters>& counters,
                                                    double steadySeconds) {
    // The old baseline is taken out before the early return, so a failed reading leaves none
    // behind and the next good one counts as a first.
    const auto previous = std::move(previous_);
    const std::optional<double> previousTime = previousTime_;
    previous_.clear();
    previousTime_.reset();
    if (!counters || !std::isfinite(steadySeconds)) return std::nullopt;
    const std::size_t channels = gauge_->channels.size();
    for (const auto& row : *counters) {
        if (row.values.size() >= channels) previous_[row.name] = row.values;
    }
    previousTime_ = steadySeconds;
    if (!gauge_->math) return std::nullopt;
    const double seconds = previousTime ? steadySeconds - *previousTime : 0;
    return gauge_->math(GaugeStep{*counters, previous, channels, seconds});
}

ReadingRates::ReadingRates() {
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (isGauge(d)) meters_.emplace_back(d);
    }
}

void ReadingRates::sample(platform::Host& host, const platform::Clock& clock, MetricState& metrics,
                          const std::function<bool(const ReadingDescriptor&)>& wanted) {
    const double now = clock.steady();
    for (GaugeMeter& meter : meters_) {
        const ReadingDescriptor& gauge = meter.gauge();
        const bool read = wanted && wanted(gauge);
        // An unwanted gauge still goes through next(), which drops its baseline; otherwise its
        // first rate on return would average over the whole pause.
        metrics.gauges.set(gauge.id, meter.next(read ? host.counters(gauge.counters) : std::nullopt, now));
    }
}

}  // namespace corvella
