/*
 * Renders the families once per publish and shares the result with scrapes by pointer.
 */
#include "metrics/PublishedExposition.h"

#include <utility>

#include "metrics/Exposition.h"

namespace corvella::metrics {

// Before the first publish(), current() already returns an empty exposition, never null.
PublishedExposition::PublishedExposition() : current_(std::make_shared<const Exposition>(Exposition{{}, "# EOF\n"})) {}

void PublishedExposition::publish(const std::vector<prometheus::MetricFamily>& families) {
    // Written outside the lock: the scrapes keep the previous exposition meanwhile.
    auto next = std::make_shared<const Exposition>(Exposition{prometheusText(families), openMetricsText(families)});
    const std::lock_guard lock(mutex_);
    // Declared before the lock, next drops the old exposition only after the mutex is unlocked.
    current_.swap(next);
}

std::shared_ptr<const Exposition> PublishedExposition::current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

}  // namespace corvella::metrics
