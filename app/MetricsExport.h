#pragma once
// The controller's readings as the Prometheus export takes them, and the endpoint that serves
// them: `--listen` / the settings key `metricsListen`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/Exposition.h"
#include "metrics/Readings.h"
#include "sampling/MetricState.h"

namespace corvella {

struct TopAppInfo;
class AppDelegate;

// One cycle's export: what failed is left out (memory or disk unread, no battery, no estimate, no
// temperature); `apps` are the last process sample's, `keepAwakeSeconds` 0 while keep-awake is off.
metrics::Readings exportReadings(const MetricState& state, const std::vector<TopAppInfo>& apps,
                                 std::int64_t keepAwakeSeconds);
// The same from the controller: its metric state and its keep-awake manager.
metrics::Readings exportReadings(const AppDelegate& app, const std::vector<TopAppInfo>& apps);

// Where the endpoint listens. "PORT" and ":PORT" mean loopback; a host is an IPv4 address,
// "localhost" or a bracketed IPv6 address ("[::1]:9100"); the port is 1–65535.
struct ListenAddress {
    std::string host;  // an address literal, IPv6 without brackets
    int port = 0;
    bool ipv6 = false;
    bool loopback = true;  // 127.0.0.0/8 or ::1
    std::string text() const;  // "127.0.0.1:9100", "[::1]:9100"
    bool operator==(const ListenAddress&) const = default;
};
// nullopt with `error` set when `text` is not such an address.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* error);

// Serves GET /metrics on worker threads of its own, from the registry as the last update left it:
// a scrape never waits for, or runs on, the main thread. OpenMetrics when the Accept header asks
// for it, else the text format 0.0.4; any other path is 404, any other method on /metrics 405.
class MetricsEndpoint {
public:
    // Listens at once; nullptr with `error` set when it cannot (the port is taken, the address is
    // not this machine's).
    static std::unique_ptr<MetricsEndpoint> start(const ListenAddress& address,
                                                  std::shared_ptr<const metrics::ExportRegistry> registry,
                                                  std::string* error);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    int port() const;

private:
    struct Impl;
    explicit MetricsEndpoint(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Serves the controller's readings at `listenAt`, or where the settings key "metricsListen" says
// when that is absent (a value that is no address is said on stderr and ignored): the registry is
// updated at the end of every cycle on the main thread, the endpoint's threads serve scrapes from
// it. An address open to the network is said once on stderr. When the endpoint cannot start, that
// is said on stderr and the result is false if `mustListen` (the terminal mode, which then ends),
// true otherwise (the desktop runs on without it). `endpoint` receives what must outlive the run.
bool startMetricsExport(AppDelegate& app, std::optional<ListenAddress> listenAt, bool mustListen,
                        std::unique_ptr<MetricsEndpoint>& endpoint);

}  // namespace corvella
