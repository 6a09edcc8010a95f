#pragma once
// The last cycle's readings, already written in both text formats, for the scrapes to hand out.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <prometheus/metric_family.h>

namespace corvella::metrics {

// One immutable exposition: what every scrape until the next cycle answers with.
struct Exposition {
    std::string text;         // the text format 0.0.4
    std::string openMetrics;  // OpenMetrics 1.0, "# EOF" at the end
};

// publish() is called from one thread (the main thread, once a cycle); current() from any thread
// at any time. A scrape takes the current exposition by pointer under a lock held only for that
// copy, so it never waits for a cycle to be written and a cycle never waits for a slow scraper.
class PublishedExposition {
public:
    PublishedExposition();
    void publish(const std::vector<prometheus::MetricFamily>& families);
    std::shared_ptr<const Exposition> current() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Exposition> current_;
};

}  // namespace corvella::metrics
