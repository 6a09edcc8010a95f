/*
 * Serves the controller's readings over HTTP at /metrics. After a cycle, the callback set by
 * startMetricsExport turns the metric state into metrics::Readings and stores them in an
 * ExportRegistry; a request collects from that registry and writes the text. The registry is the
 * one thing both sides share, so the server's worker threads never touch AppDelegate, which
 * belongs to the main thread. A listening address is parsed first, then MetricsEndpoint::start
 * opens the server, and only after that succeeds is the callback installed.
 */
#include "app/MetricsExport.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <string>

#include <CivetServer.h>

#include "actions/CaffeineManager.h"
#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "sampling/ProcessHelper.h"

namespace corvella {

// Converts to base units: percentages become ratios and minutes become seconds. A group that was
// not read is left at the defaults of Readings, so that a figure which was never measured is not
// passed off as a reading.
metrics::Readings exportReadings(const MetricState& s, const std::vector<TopAppInfo>& apps,
                                 std::int64_t keepAwakeSeconds) {
    metrics::Readings r;
    r.thermalState = s.thermalState;
    r.cpuTemperatureCelsius = s.cpuTemperature;
    r.thermalSensor = s.thermalSensor.value_or(std::string());
    if (s.memoryRead) {
        r.memoryUsedBytes = s.memUsed;
        r.memoryTotalBytes = s.memTotal;
    }
    if (s.diskRead) {
        r.diskUsedBytes = s.diskUsed;
        r.diskTotalBytes = s.diskTotal;
    }
    // The flag must be checked first: when a battery is no longer found, MetricState keeps the
    // last values of its other battery fields. A charge of 87 becomes 0.87, and an estimate of 90
    // minutes becomes 5400 seconds; a negative estimate sets neither time.
    if (s.hasBattery) {
        r.batteryChargeRatio = static_cast<double>(s.batteryPercent) / 100.0;
        r.batteryCharging = s.batteryCharging;
        // The one estimate the battery gives runs toward full while charging, else toward empty.
        if (s.batteryTime >= 0) {
            (s.batteryCharging ? r.batteryTimeToFullSeconds : r.batteryTimeToEmptySeconds) =
                static_cast<double>(s.batteryTime) * 60.0;
        }
    }
    r.apps.reserve(apps.size());
    for (const TopAppInfo& app : apps) {
        // An entry without a running application gets an empty id. A share of 12.5 percent is
        // exported as 0.125.
        r.apps.push_back({app.name, app.runningApp ? app.runningApp->desktopId() : std::string(),
                          app.cpuPercent / 100.0});
    }
    r.keepAwakeRemainingSeconds = static_cast<double>(keepAwakeSeconds > 0 ? keepAwakeSeconds : 0);
    r.version = CORVELLA_VERSION;
    return r;
}

metrics::Readings exportReadings(const AppDelegate& app, const std::vector<TopAppInfo>& apps) {
    return exportReadings(app.metrics, apps, app.caffeineManager().remainingSeconds());
}

// Brackets an IPv6 host so that its colons stay apart from the port's; the result, such as
// [::1]:9100, is a form parseListenAddress accepts.
std::string ListenAddress::text() const {
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<ListenAddress> {
        if (error) *error = "'" + std::string(text) + "' is not a listening address: " + why;
        return std::nullopt;
    };
    ListenAddress a;
    std::string_view host = "127.0.0.1";
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // The size test comes before the index, so "[::1]" with nothing after it is refused
        // without reading past the end. "[::1]:" gets through here with an empty port and fails
        // the port check.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return fail("an IPv6 address is written [ADDRESS]:PORT");
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        a.ipv6 = true;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        // For ":9100" the colon is at 0 and the default host stays. An IPv6 address without
        // brackets is cut at its last colon, and what is left fails the IPv4 test below.
        if (colon > 0) host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The end test refuses trailing characters, as in "9100x", which from_chars would otherwise
    // accept as 9100. Port 0 is refused too, so a free port cannot be requested.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
        return fail("the port is a number from 1 to 65535");
    }
    a.port = number;
    if (host == "localhost") host = "127.0.0.1";
    // inet_pton needs a terminated string, which a view into the middle of the text is not.
    const std::string hostText(host);
    if (a.ipv6) {
        in6_addr v6{};
        if (::inet_pton(AF_INET6, hostText.c_str(), &v6) != 1) return fail("not an IPv6 address");
        a.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    } else {
        in_addr v4{};
        // inet_pton takes only the dotted-quad form, never a name to look up.
        if (::inet_pton(AF_INET, hostText.c_str(), &v4) != 1) {
            return fail("the host is an IPv4 address, [IPv6 address] or localhost");
        }
        a.loopback = (ntohl(v4.s_addr) >> 24) == 127;
    }
    a.host = hostText;
    return a;
}

namespace {

// A short text answer; an answer to HEAD carries its headers only (RFC 9110 §9.3.2).
void sendPlain(mg_connection* conn, int status, const char* reason, const char* extraHeaders, const char* body) {
    const mg_request_info* info = mg_get_request_info(conn);
    const bool head = info && info->request_method && std::string_view(info->request_method) == "HEAD";
    // Content-Length gives the body's full length even when HEAD leaves the body out. The extra
    // headers are placed directly before Connection, so a non-empty value must end with its own
    // \r\n.
    mg_printf(conn,
              "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n%s"
              "Connection: close\r\n\r\n%s",
              status, reason, std::char_traits<char>::length(body), extraHeaders, head ? "" : body);
}

// Registered for every path: /metrics answers GET, everything else is refused.
class Handler : public CivetHandler {
public:
    explicit Handler(std::shared_ptr<const metrics::ExportRegistry> registry) : registry_(std::move(registry)) {}

    // Runs on a server worker thread and reads only the registry. Returning true tells the server
    // that the request has been answered.
    bool handleGet(CivetServer*, mg_connection* conn) override {
        if (!isMetrics(conn)) return notFound(conn);
        const char* accept = mg_get_header(conn, "Accept");
        // Without an Accept header the answer is the Prometheus text format.
        const bool openMetrics = accept && metrics::acceptsOpenMetrics(accept);
        const auto families = registry_->collect();
        const std::string body = openMetrics ? metrics::openMetricsText(families) : metrics::prometheusText(families);
        const std::string_view type = openMetrics ? metrics::kOpenMetricsContentType : metrics::kTextContentType;
        // The type is a string_view, so its length is passed along with it instead of relying on a
        // terminator.
        mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Type: %.*s\r\nContent-Length: %zu\r\n\r\n",
                  static_cast<int>(type.size()), type.data(), body.size());
        mg_write(conn, body.data(), body.size());
        return true;
    }
    bool handlePost(CivetServer*, mg_connection* conn) override { return refuse(conn); }
    bool handleHead(CivetServer*, mg_connection* conn) override { return refuse(conn); }
    bool handlePut(CivetServer*, mg_connection* conn) override { return refuse(conn); }
    bool handleDelete(CivetServer*, mg_connection* conn) override { return refuse(conn); }
    bool handleOptions(CivetServer*, mg_connection* conn) override { return refuse(conn); }
    bool handlePatch(CivetServer*, mg_connection* conn) override { return refuse(conn); }

private:
    static bool isMetrics(mg_connection* conn) {
        const mg_request_info* info = mg_get_request_info(conn);
        return info && info->local_uri && std::string_view(info->local_uri) == "/metrics";
    }
    static bool notFound(mg_connection* conn) {
        sendPlain(conn, 404, "Not Found", "", "Not found: the metrics are at /metrics\n");
        return true;
    }
    static bool refuse(mg_connection* conn) {
        // The path is judged before the method: a POST to another path gets 404, and only /metrics
        // answers 405 with the Allow header.
        if (!isMetrics(conn)) return notFound(conn);
        sendPlain(conn, 405, "Method Not Allowed", "Allow: GET\r\n", "Only GET is allowed\n");
        return true;
    }

    std::shared_ptr<const metrics::ExportRegistry> registry_;
};

// The embedded server would otherwise print its own errors on stderr; the program says what
// went wrong in its own words.
int quietLog(const mg_connection*, const char*) { return 1; }

}  // namespace

// Members are destroyed in reverse order, so the server goes before the handler. Keep the handler
// declared first: the server holds only a plain pointer to it.
struct MetricsEndpoint::Impl {
    std::unique_ptr<Handler> handler;
    std::unique_ptr<CivetServer> server;
    int port = 0;
};

MetricsEndpoint::MetricsEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsEndpoint::~MetricsEndpoint() {
    if (impl_ && impl_->server) impl_->server->close();  // waits for scrapes in flight
}

int MetricsEndpoint::port() const { return impl_->port; }

// Returns null when the server cannot listen, with the reason in error if one was given. The
// returned endpoint owns the server, and destroying it ends the service.
std::unique_ptr<MetricsEndpoint> MetricsEndpoint::start(const ListenAddress& address,
                                                        std::shared_ptr<const metrics::ExportRegistry> registry,
                                                        std::string* error) {
    // mg_check_feature(8): IPv6. Debian's civetweb is built without it.
    if (address.ipv6 && mg_check_feature(8) == 0) {
        if (error) *error = "cannot listen on " + address.text() + ": this build's HTTP server has no IPv6; use an IPv4 address";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->handler = std::make_unique<Handler>(std::move(registry));
    CivetCallbacks callbacks{};
    callbacks.log_message = quietLog;
    // Two workers: a scraper or two at a time; nothing else is served.
    const std::vector<std::string> options{"listening_ports", address.text(), "num_threads", "2",
                                           "request_timeout_ms", "10000"};
    // The CivetServer constructor throws when it cannot start; this turns the exception into the
    // null result that callers test.
    try {
        impl->server = std::make_unique<CivetServer>(options, &callbacks);
    } catch (const std::exception&) {
        if (error) *error = "cannot listen on " + address.text() + ": the port is in use or the address is not this machine's";
        return nullptr;
    }
    impl->server->addHandler("/", impl->handler.get());
    // The port reported is the one the server says it opened; the requested one stands in if it
    // lists none.
    const auto ports = impl->server->getListeningPorts();
    impl->port = ports.empty() ? address.port : ports.front();
    return std::unique_ptr<MetricsEndpoint>(new MetricsEndpoint(std::move(impl)));
}

// An address passed in wins over the metricsListen setting. False is returned only when the server
// could not start and mustListen is set; a malformed setting is reported on stderr and the program
// carries on without metrics.
bool startMetricsExport(AppDelegate& app, std::optional<ListenAddress> listenAt, bool mustListen,
                        std::unique_ptr<MetricsEndpoint>& endpoint) {
    if (!listenAt) {
        const auto setting = app.services().defaults->stringForKey("metricsListen");
        if (!setting || setting->empty()) return true;  // off unless asked
        std::string error;
        listenAt = parseListenAddress(*setting, &error);
        if (!listenAt) {
            std::fprintf(stderr, "corvella: metricsListen: %s; metrics are not served\n", error.c_str());
            return true;
        }
    }
    // Shared by the endpoint's handler and the callback below, so it lives until both have let go
    // of it.
    auto registry = std::make_shared<metrics::ExportRegistry>();
    std::string error;
    endpoint = MetricsEndpoint::start(*listenAt, registry, &error);
    if (!endpoint) {
        std::fprintf(stderr, "corvella: %s\n", error.c_str());
        return !mustListen;
    }
    if (!listenAt->loopback) {
        std::fprintf(stderr, "corvella: metrics at http://%s/metrics are reachable from the network\n",
                     listenAt->text().c_str());
    }
    // Takes the list of the last sample instead of asking for a new one, so exporting adds no
    // process scan. The callback refers to app without owning it, and is stored in app itself.
    app.cycleEnded = [&app, registry] { registry->update(exportReadings(app, app.processHelper().lastTopApps())); };
    return true;
}

}  // namespace corvella
