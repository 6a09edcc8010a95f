#pragma once
// One cycle's snapshot as one JSON object, for `--once --json`.
#include <string>
#include <vector>

namespace corvella {

struct ReadingSnapshot;

struct JsonTopApp {
    std::string name;
    int pid = 0;
    double cpuPercent = 0;
};

std::string metricsJson(const ReadingSnapshot& snapshot, const std::vector<JsonTopApp>& topApps);

// `text` as a JSON string literal, quotes included (RFC 8259 §7); ill-formed UTF-8 in `text`
// becomes U+FFFD, so the output is always valid.
std::string jsonString(const std::string& text);

}  // namespace corvella
