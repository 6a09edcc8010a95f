#pragma once
// The HTTP endpoint Prometheus scrapes: where it listens, why it could not, and the server.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "metrics/PublishedExposition.h"

namespace corvella {

struct WebServing;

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

// Why the endpoint could not listen, from the error of socket(2) or bind(2).
enum class ListenProblem { None, Permission, InUse, NotThisMachine, NoIpv6, Other };
// `ipv6Available`: this machine has an IPv6 address at all (/proc/net/if_inet6 is not empty).
ListenProblem classifyListenError(int errnoValue, bool ipv6Address, bool ipv6Available);
// "cannot listen on 127.0.0.1:80: ..." in the user's terms.
std::string listenProblemText(const ListenAddress& address, ListenProblem problem, int errnoValue);

struct ListenFailure {
    ListenProblem problem = ListenProblem::None;
    std::string message;  // for stderr
};

// The path an HTTP/1.1 request target names (RFC 9112 §3.2): origin-form as it is, absolute-form
// ("http://host:port/metrics") reduced to its path ("/" when it has none), asterisk-form "*" kept.
std::string requestPath(std::string_view target);

// Serves GET and HEAD /metrics from an event-driven server (libmicrohttpd on epoll): idle and slow
// connections cost a thread nothing, each connection is closed after a few seconds without
// traffic, and connections are limited in number, per client address and in memory. The answer
// is the exposition last published: a scrape never waits for, or runs on, the main thread.
// OpenMetrics when the Accept header asks for it, else the text format 0.0.4; another path is 404,
// another method 405 with `Allow: GET, HEAD`. With a web configuration: TLS, client certificates
// and basic authentication (401 with `WWW-Authenticate`; 503 while too many passwords are being
// checked). Start and destruction on one thread; the server's own threads do the rest.
class MetricsEndpoint {
public:
    // How long a connection may stay silent, and how many there may be.
    static constexpr unsigned kIdleTimeoutSeconds = 5;
    static constexpr unsigned kMaxConnections = 512;
    static constexpr unsigned kMaxConnectionsPerAddress = 256;

    // Listens at once; nullptr with `failure` set when it cannot. `web` may be null (plain HTTP,
    // no authentication); it is copied.
    static std::unique_ptr<MetricsEndpoint> start(const ListenAddress& address,
                                                  std::shared_ptr<const metrics::PublishedExposition> exposition,
                                                  const WebServing* web, ListenFailure* failure);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    int port() const;

    struct Impl;

private:
    explicit MetricsEndpoint(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvella
