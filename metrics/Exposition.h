#pragma once
// The Prometheus side of the readings: a registry of gauges updated once per cycle, and the two
// text formats a scraper may ask for. Plain C++ on the client library's model; no I/O.
//
// Formats: the Prometheus text format 0.0.4 (prometheus.io/docs/instrumenting/exposition_formats)
// and OpenMetrics 1.0 (the OpenMetrics specification, "Text format"): a TYPE, UNIT and HELP line
// per family, label values escaped as \\, \" and \n, `# EOF` at the end.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/metric_family.h>
#include <prometheus/registry.h>

#include "metrics/Readings.h"

namespace corvella::metrics {

// How many applications are exported: a bounded label set however many are running.
inline constexpr std::size_t kMaxApps = 10;

// The value of a label as both formats want it: ill-formed UTF-8 replaced by U+FFFD, then
// backslash, double quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);

// The busiest `limit` applications, busiest first (ties by name, then desktop id), names made
// valid UTF-8; two with the same name and desktop id are one series with their shares added.
std::vector<AppLoad> busiestApps(const std::vector<AppLoad>& apps, std::size_t limit = kMaxApps);

// The gauges, kept between cycles. update() is called from one thread (the main thread in the
// program); collect() may run on any thread at the same time, as the client library allows: a
// scrape then sees each value either before or after the update.
class ExportRegistry {
public:
    ExportRegistry();
    ExportRegistry(const ExportRegistry&) = delete;
    ExportRegistry& operator=(const ExportRegistry&) = delete;

    // Sets every gauge from `readings`; a reading that is absent removes its series, and an
    // application no longer among the busiest has its series dropped.
    void update(const Readings& readings);
    std::vector<prometheus::MetricFamily> collect() const;

private:
    using Labels = std::map<std::string, std::string>;
    // One series of a family that is there or not, with the labels it was added with.
    struct Slot {
        prometheus::Family<prometheus::Gauge>* family = nullptr;
        prometheus::Gauge* gauge = nullptr;
        Labels labels;
        void set(const Labels& wanted, double value);
        void clear();
    };
    prometheus::Family<prometheus::Gauge>& family(const std::string& name, const std::string& help);

    std::shared_ptr<prometheus::Registry> registry_;
    Slot thermalState_, temperature_, memUsed_, memTotal_, diskUsed_, diskTotal_, charge_, toEmpty_, toFull_, charging_,
        keepAwake_, buildInfo_;
    prometheus::Family<prometheus::Gauge>* apps_ = nullptr;
    std::map<Labels, prometheus::Gauge*> appSeries_;
    // The readings' own series by name, each family made the first time its name comes.
    std::map<std::string, Slot> series_;
};

// The families in the Prometheus text format 0.0.4 (the client library's serializer).
std::string prometheusText(const std::vector<prometheus::MetricFamily>& families);
// The families in the OpenMetrics text format, ending in "# EOF\n". Families without a sample
// are left out; a family whose name ends in a unit suffix (_bytes, _seconds, _celsius) gets its
// UNIT line.
std::string openMetricsText(const std::vector<prometheus::MetricFamily>& families);

// The content types of the two formats, and the one an Accept header asks for: OpenMetrics when
// it names application/openmetrics-text with a q above 0 that is not below text/plain's,
// otherwise the text format.
inline constexpr std::string_view kOpenMetricsContentType =
    "application/openmetrics-text; version=1.0.0; charset=utf-8";
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";
bool acceptsOpenMetrics(std::string_view acceptHeader);

}  // namespace corvella::metrics
