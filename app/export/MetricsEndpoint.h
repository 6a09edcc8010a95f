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
    bool loopback = true;      // 127.0.0.0/8 or ::1
    std::string text() const;  // "127.0.0.1:9100", "[::1]:9100"
    bool operator==(const ListenAddress&) const = default;
};
// `text` as a message shows it: control characters (a NUL, a line feed) written as \xNN, so
// that the message neither ends early nor breaks its line.
std::string visibleText(std::string_view text);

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
// connections cost a thread nothing. A connection brings its first request whole within
// kFirstRequestSeconds of being accepted, and each next one within kIdleTimeoutSeconds of the
// answer before, however it trickles, or it is closed; when kMaxConnections are open, the one
// waiting longest for its first request gives way to the newcomer, and one that has been answered
// (a scraper keeping its connection) goes last. The answer is the exposition last published: a
// scrape never waits for, or runs on, the main thread. OpenMetrics when the Accept header asks for
// it, else the text format 0.0.4; another path is 404, another method 405 with `Allow: GET, HEAD`,
// a request with two Host fields 400. With a web configuration: TLS, client certificates and basic
// authentication (401 with `WWW-Authenticate`; 503 while too many passwords are being checked).
// Start, reconfiguration and destruction on one thread; the server's own threads do the rest.
class MetricsEndpoint {
public:
    // How long a connection may take for a request, and how many there may be (fewer when the
    // process may not open twice as many files).
    static constexpr unsigned kFirstRequestSeconds = 2;
    static constexpr unsigned kIdleTimeoutSeconds = 5;
    static constexpr unsigned kMaxConnections = 512;

    // Listens at once; nullptr with `failure` set when it cannot. `web` may be null (plain HTTP,
    // no authentication); it is copied.
    static std::unique_ptr<MetricsEndpoint> start(const ListenAddress& address,
                                                  std::shared_ptr<const metrics::PublishedExposition> exposition,
                                                  const WebServing* web, ListenFailure* failure);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Serves from now on with `web` (null: plain HTTP, no authentication) on the same socket. Every
    // connection of the configuration before is closed first, so what it let in (a password, a
    // client certificate) is refused from this moment. False, with `error` set, when the server
    // could not start with it; the endpoint then refuses as refuseAll() does.
    bool reconfigure(const WebServing* web, std::string* error);
    // Serves no metrics until reconfigured: every request is answered 503, over the TLS of the
    // configuration before when it had TLS. Connections of the configuration before are closed.
    void refuseAll();
    bool refusing() const;

    int port() const;

    struct Impl;

private:
    MetricsEndpoint() = default;
    void replace(const WebServing* web, bool refuse, std::string* error);

    std::unique_ptr<Impl> impl_;
    std::shared_ptr<const metrics::PublishedExposition> exposition_;
    int listenFd_ = -1;
    int port_ = 0;
    bool ipv6_ = false;
};

}  // namespace corvella
