// Any bytes as a web configuration: parsing never crashes, and says either what it read or what
// is wrong; the same bytes as a request target reduce to a path without crashing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/MetricsEndpoint.h"
#include "app/WebConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = corvella::parseWebConfig(text, "/etc/corvella");
    if (result.config.has_value() == !result.error.empty()) std::abort();
    if (result.config && result.config->tls && (result.config->certFile.empty() || result.config->keyFile.empty())) {
        std::abort();
    }
    const std::string path = corvella::requestPath(text);
    if (path.size() > text.size()) std::abort();
    return 0;
}
