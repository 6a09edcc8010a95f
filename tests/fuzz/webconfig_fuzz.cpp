// Any bytes as a web configuration: parsing never crashes, and says either what it read or what
// is wrong; the same bytes as a request target reduce to a path without crashing; as an Accept
// header (what a scraper or anyone on the network sends) they choose a format without crashing,
// never OpenMetrics unless they name it, and always OpenMetrics behind a first range asking for it
// at full weight (RFC 9110, 12.5.1: the highest q wins).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/export/MetricsEndpoint.h"
#include "app/export/WebConfig.h"
#include "metrics/Exposition.h"

namespace {

bool namesOpenMetrics(std::string_view text) {
    constexpr std::string_view needle = "openmetrics";
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = corvella::parseWebConfig(text, "/etc/corvella");
    if (result.config.has_value() == !result.error.empty()) std::abort();
    if (result.config && result.config->tls && (result.config->certFile.empty() || result.config->keyFile.empty())) {
        std::abort();
    }
    const std::string path = corvella::requestPath(text);
    if (path.size() > text.size()) std::abort();

    if (corvella::metrics::acceptsOpenMetrics(text) && !namesOpenMetrics(text)) std::abort();
    if (!corvella::metrics::acceptsOpenMetrics("application/openmetrics-text, " + std::string(text))) std::abort();
    return 0;
}
