#include "app/export/MetricsEndpoint.h"

#include "platform/RegularFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/export/BasicAuth.h"
#include "app/export/ConnectionTable.h"
#include "app/export/HttpLibraries.h"
#include "app/export/WebConfig.h"
#include "metrics/Exposition.h"

namespace corvella {

namespace {
// The server's functions: start() refuses to start without them, so everything that runs for a
// server finds them loaded.
const HttpLibraries& lib() { return *httpLibraries(); }
}  // namespace

std::string ListenAddress::text() const { return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port); }

std::string visibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
        } else {
            shown += c;
        }
    }
    return shown;
}

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<ListenAddress> {
        // Appended piece by piece: GCC 12 at -O2 takes "'" + std::string&& for an overlapping copy
        // (-Wrestrict, a known false alarm).
        if (error) {
            std::string message = "'";
            message += visibleText(text);
            message += "' is not a listening address: ";
            message += why;
            *error = std::move(message);
        }
        return std::nullopt;
    };
    ListenAddress a;
    std::string_view host = "127.0.0.1";
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return fail("an IPv6 address is written [ADDRESS]:PORT");
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        a.ipv6 = true;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        if (colon > 0) host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
        return fail("the port is a number from 1 to 65535");
    }
    a.port = number;
    if (host == "localhost") host = "127.0.0.1";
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

ListenProblem classifyListenError(int errnoValue, bool ipv6Address, bool ipv6Available) {
    switch (errnoValue) {
        case 0: return ListenProblem::None;
        case EACCES:
        case EPERM: return ListenProblem::Permission;
        case EADDRINUSE: return ListenProblem::InUse;
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT: return ipv6Address ? ListenProblem::NoIpv6 : ListenProblem::Other;
        case EADDRNOTAVAIL:
            // With IPv6 switched off, even ::1 is "not available".
            return ipv6Address && !ipv6Available ? ListenProblem::NoIpv6 : ListenProblem::NotThisMachine;
        default: return ListenProblem::Other;
    }
}

std::string listenProblemText(const ListenAddress& address, ListenProblem problem, int errnoValue) {
    std::string why;
    switch (problem) {
        case ListenProblem::None: return {};
        case ListenProblem::Permission:
            why = address.port < 1024 ? "permission denied: ports below 1024 need privileges; use a port from 1024 up"
                                      : "permission denied";
            break;
        case ListenProblem::InUse: why = "the port is in use"; break;
        case ListenProblem::NotThisMachine: why = "the address is not one of this machine's"; break;
        case ListenProblem::NoIpv6: why = "this machine has no IPv6; use an IPv4 address"; break;
        case ListenProblem::Other: why = std::strerror(errnoValue); break;
    }
    return "cannot listen on " + address.text() + ": " + why;
}

std::string requestPath(std::string_view target) {
    auto startsCaseless = [&](std::string_view prefix) {
        if (target.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = target[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
        }
        return true;
    };
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsCaseless(scheme)) {
            const std::string_view rest = target.substr(scheme.size());
            const auto slash = rest.find('/');
            return slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
        }
    }
    return std::string(target);
}

namespace {

// A request that waits for a password check: the verdict, set by the checker before it resumes
// the connection.
struct PendingRequest {
    enum class Verdict { Waiting, Granted, Denied, Busy };
    std::atomic<Verdict> verdict{Verdict::Waiting};
};

// The mark of a request whose headers have been seen and that waits for nothing.
char kHeadersSeen = 0;

bool ipv6Available() {
    // One line per IPv6 address of the machine (proc(5)); empty or absent without IPv6.
    const auto lines = platform::readRegularFile("/proc/net/if_inet6", 1 << 20);
    return lines && !lines->empty();
}

}  // namespace

struct MetricsEndpoint::Impl {
    MHD_Daemon* daemon = nullptr;
    std::shared_ptr<const metrics::PublishedExposition> exposition;
    std::optional<WebServing> web;
    std::unique_ptr<BasicAuth> auth;
    bool refusing = false;  // every request answered 503

    // Every connection open, by a duplicate of its socket taken when it was accepted: shutting the
    // duplicate down ends the connection (the server sees it closed), and its number cannot be
    // reused by another connection before the server has said this one is gone.
    std::mutex mutex;
    std::condition_variable wake;
    ConnectionTable table;
    std::unordered_set<int> open;
    ConnectionTable::Clock::time_point wardenWakes = ConnectionTable::Clock::time_point::max();
    bool stopping = false;
    std::thread warden;

    explicit Impl(std::size_t capacity)
        : table(capacity, std::chrono::seconds(kFirstRequestSeconds), std::chrono::seconds(kIdleTimeoutSeconds)) {}
    ~Impl();

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* uploadData, std::size_t* uploadSize, void** context);
    static void onCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code);
    static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);

    MHD_Result serve(MHD_Connection* connection, const char* url, const char* method) const;
    bool clientCertificateAccepted(MHD_Connection* connection) const;
    void requestReceived(MHD_Connection* connection);
    void answered(MHD_Connection* connection);
    void watch();
};

namespace {

// The duplicate socket of a connection, kept in its socket context (plus one, so that 0 is none).
int trackedSocket(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = lib().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(info->socket_context) - 1);
}

}  // namespace

void MetricsEndpoint::Impl::onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                         MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = lib().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info) return;
        const int socket = info->connect_fd;
        const int tracked = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (tracked < 0) {
            // A connection that cannot be watched is not kept.
            ::shutdown(socket, SHUT_RDWR);
            return;
        }
        // The server's context slot holds the descriptor itself, one up so that 0 stays "none".
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        *socketContext = reinterpret_cast<void*>(static_cast<std::intptr_t>(tracked) + 1);
        std::lock_guard lock(self->mutex);
        self->open.insert(tracked);
        const auto now = ConnectionTable::Clock::now();
        const ConnectionTable::Admission admission = self->table.admit(tracked, now);
        if (admission.evicted) ::shutdown(static_cast<int>(*admission.evicted), SHUT_RDWR);
        if (!admission.admitted) {
            ::shutdown(tracked, SHUT_RDWR);
        } else if (now + std::chrono::seconds(kFirstRequestSeconds) < self->wardenWakes) {
            self->wake.notify_one();
        }
        return;
    }
    if (code != MHD_CONNECTION_NOTIFY_CLOSED || *socketContext == nullptr) return;
    const int tracked = static_cast<int>(reinterpret_cast<std::intptr_t>(*socketContext) - 1);
    *socketContext = nullptr;
    std::lock_guard lock(self->mutex);
    self->table.closed(tracked);
    self->open.erase(tracked);
    ::close(tracked);
}

void MetricsEndpoint::Impl::requestReceived(MHD_Connection* connection) {
    const int tracked = trackedSocket(connection);
    if (tracked < 0) return;
    std::lock_guard lock(mutex);
    table.requestReceived(tracked);
}

void MetricsEndpoint::Impl::answered(MHD_Connection* connection) {
    const int tracked = trackedSocket(connection);
    if (tracked < 0) return;
    std::lock_guard lock(mutex);
    const auto now = ConnectionTable::Clock::now();
    table.answered(tracked, now);
    // The warden may wait for nothing (every other connection being answered) or for later.
    if (now + std::chrono::seconds(kIdleTimeoutSeconds) < wardenWakes) wake.notify_one();
}

void MetricsEndpoint::Impl::watch() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        for (const ConnectionTable::Id late : table.overdue(ConnectionTable::Clock::now())) {
            ::shutdown(static_cast<int>(late), SHUT_RDWR);
        }
        const auto next = table.nextDeadline();
        wardenWakes = next.value_or(ConnectionTable::Clock::time_point::max());
        if (next) {
            wake.wait_until(lock, *next);
        } else {
            wake.wait(lock);
        }
    }
}

MetricsEndpoint::Impl::~Impl() {
    // The server must not be stopped while a connection waits, suspended, for a password check
    // (libmicrohttpd aborts then): the checks end first, each one under way finishing and each
    // one queued refused, which resumes their connections; a request arriving meanwhile finds the
    // checker refusing and is answered 503 at once. The checker itself stays until the server's
    // threads, which use it, have ended.
    if (auth) auth->shutdown();
    if (daemon) lib().MHD_stop_daemon(daemon);
    {
        std::lock_guard lock(mutex);
        stopping = true;
        // The server has said every connection closed; any it did not is let go here.
        for (const int tracked : open) ::close(tracked);
        open.clear();
    }
    wake.notify_one();
    if (warden.joinable()) warden.join();
}

namespace {

using Header = std::pair<const char*, const char*>;

// A short text answer. libmicrohttpd sends an answer to HEAD without its body (RFC 9110 §9.3.2).
MHD_Result answerPlain(MHD_Connection* connection, unsigned status, const char* body,
                       std::initializer_list<Header> headers = {}) {
    MHD_Response* response =
        lib().MHD_create_response_from_buffer(std::strlen(body), const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
    if (!response) return MHD_NO;
    lib().MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    for (const auto& [name, value] : headers) lib().MHD_add_response_header(response, name, value);
    const MHD_Result queued = lib().MHD_queue_response(connection, status, response);
    lib().MHD_destroy_response(response);
    return queued;
}

// How many Host fields the request's header carries (libmicrohttpd keeps each, its name as sent).
std::size_t hostFields(MHD_Connection* connection) {
    std::size_t n = 0;
    lib().MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* count, MHD_ValueKind, const char* key, const char*) {
            if (key && ::strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) ++*static_cast<std::size_t*>(count);
            return MHD_YES;
        },
        &n);
    return n;
}

MHD_Result unauthorized(MHD_Connection* connection) {
    return answerPlain(connection, MHD_HTTP_UNAUTHORIZED, "Unauthorized\n",
                       {{MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Basic realm=\"corvella\""}});
}

}  // namespace

bool MetricsEndpoint::Impl::clientCertificateAccepted(MHD_Connection* connection) const {
    if (!web || web->config.clientAuth == ClientAuth::NoClientCert) return true;
    const MHD_ConnectionInfo* info = lib().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (!info || !info->tls_session) return false;
    const auto session = static_cast<gnutls_session_t>(info->tls_session);
    unsigned count = 0;
    if (lib().gnutls_certificate_get_peers(session, &count) == nullptr || count == 0) {
        return web->config.clientAuth == ClientAuth::VerifyClientCertIfGiven;
    }
    // Checked against client_ca_file, the only authorities the server's credentials hold.
    unsigned status = 0;
    return lib().gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

MHD_Result MetricsEndpoint::Impl::serve(MHD_Connection* connection, const char* url, const char* method) const {
    const std::string path = requestPath(url ? url : "");
    const bool reading =
        std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!reading && (path == "/metrics" || path == "*")) {
        return answerPlain(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are allowed\n",
                           {{MHD_HTTP_HEADER_ALLOW, "GET, HEAD"}});
    }
    if (path != "/metrics")
        return answerPlain(connection, MHD_HTTP_NOT_FOUND, "Not found: the metrics are at /metrics\n");

    const char* accept = lib().MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
    const bool openMetrics = accept && metrics::acceptsOpenMetrics(accept);
    // The answer is the published exposition itself, held until it has been sent: no copy.
    auto* held = new std::shared_ptr<const metrics::Exposition>(exposition->current());
    const std::string& body = openMetrics ? (*held)->openMetrics : (*held)->text;
    MHD_Response* response = lib().MHD_create_response_from_buffer_with_free_callback_cls(
        body.size(), const_cast<char*>(body.data()),
        [](void* p) { delete static_cast<std::shared_ptr<const metrics::Exposition>*>(p); }, held);
    if (!response) {
        delete held;
        return MHD_NO;
    }
    const std::string_view type = openMetrics ? metrics::kOpenMetricsContentType : metrics::kTextContentType;
    lib().MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(type).c_str());
    const MHD_Result queued = lib().MHD_queue_response(connection, MHD_HTTP_OK, response);
    lib().MHD_destroy_response(response);
    return queued;
}

MHD_Result MetricsEndpoint::Impl::onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                            const char*, const char*, std::size_t* uploadSize, void** context) {
    auto* self = static_cast<Impl*>(cls);
    // The first call brings the headers only. Answering then would leave the rest of the request
    // unread, and libmicrohttpd would have to close the connection after the answer, losing any
    // request pipelined behind it (RFC 9112 §9.3.2): the answer waits for the request's end.
    if (*context == nullptr) {
        // RFC 9112 §3.2: a request with more than one Host field is 400; what follows it on the
        // connection is not read.
        if (hostFields(connection) > 1) {
            return answerPlain(connection, MHD_HTTP_BAD_REQUEST, "Bad request: more than one Host header field\n",
                               {{MHD_HTTP_HEADER_CONNECTION, "close"}});
        }
        *context = &kHeadersSeen;
        return MHD_YES;
    }
    // A body (a POST's, say) is read and dropped.
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (*context == &kHeadersSeen) {
        // The request is in, whole: it is no longer late, whatever its answer waits for.
        self->requestReceived(connection);
        if (self->refusing) {
            return answerPlain(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                               "Metrics are not served: the web configuration cannot be used\n");
        }
    } else {
        // Back from a password check.
        switch (static_cast<PendingRequest*>(*context)->verdict.load()) {
            case PendingRequest::Verdict::Granted: return self->serve(connection, url, method);
            case PendingRequest::Verdict::Denied: return unauthorized(connection);
            case PendingRequest::Verdict::Busy:
            case PendingRequest::Verdict::Waiting: break;
        }
        return answerPlain(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many password checks at once; try again\n",
                           {{MHD_HTTP_HEADER_RETRY_AFTER, "1"}});
    }
    if (!self->clientCertificateAccepted(connection)) {
        return answerPlain(connection, MHD_HTTP_FORBIDDEN,
                           "A client certificate signed by a trusted authority is required\n");
    }
    if (!self->auth) return self->serve(connection, url, method);

    char* password = nullptr;
    char* user = lib().MHD_basic_auth_get_username_password(connection, &password);
    if (!user || !password) {
        lib().MHD_free(user);
        lib().MHD_free(password);
        return unauthorized(connection);
    }
    std::string userText(user), passwordText(password);
    std::memset(password, 0, std::strlen(password));
    lib().MHD_free(user);
    lib().MHD_free(password);
    if (self->auth->knownGood(userText, passwordText)) return self->serve(connection, url, method);

    // bcrypt runs on the checker's workers; this thread goes on serving others meanwhile. The
    // connection is suspended first, so that a quick verdict cannot resume it before.
    auto* pending = new PendingRequest;
    *context = pending;
    lib().MHD_suspend_connection(connection);
    const bool queued =
        self->auth->submit(std::move(userText), std::move(passwordText), [connection, pending](bool granted) {
            pending->verdict = granted ? PendingRequest::Verdict::Granted : PendingRequest::Verdict::Denied;
            lib().MHD_resume_connection(connection);
        });
    if (!queued) {
        pending->verdict = PendingRequest::Verdict::Busy;
        lib().MHD_resume_connection(connection);
    }
    return MHD_YES;
}

void MetricsEndpoint::Impl::onCompleted(void* cls, MHD_Connection* connection, void** context,
                                        MHD_RequestTerminationCode code) {
    if (*context != &kHeadersSeen) delete static_cast<PendingRequest*>(*context);
    *context = nullptr;
    if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK) static_cast<Impl*>(cls)->answered(connection);
}

MetricsEndpoint::~MetricsEndpoint() {
    // The server is told to let go of the socket (else it closes it itself), which is closed once
    // the server has stopped.
    if (impl_ && impl_->daemon) lib().MHD_quiesce_daemon(impl_->daemon);
    impl_.reset();
    if (listenFd_ >= 0) ::close(listenFd_);
}

int MetricsEndpoint::port() const { return port_; }

bool MetricsEndpoint::refusing() const { return !impl_ || impl_->refusing; }

namespace {

// How many connections the endpoint keeps: each holds two files (its socket and the duplicate
// the table watches it by), so the soft limit of open files is raised toward the hard one as far
// as that needs, and the number shrinks when it cannot be.
std::size_t connectionCapacity() {
    constexpr rlim_t kReserve = 256;  // the rest of the program: libraries, the bus, the display
    const rlim_t wanted = 2 * (2 * rlim_t{MetricsEndpoint::kMaxConnections}) + kReserve;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return MetricsEndpoint::kMaxConnections;
    // Room for the closed connections the server has not yet let go of, as many again.
    const rlim_t room = limit.rlim_cur > kReserve ? (limit.rlim_cur - kReserve) / 4 : 0;
    return std::max<std::size_t>(16, static_cast<std::size_t>(room));
}

// A server on the listening socket `fd`; null when libmicrohttpd refuses to start one.
std::unique_ptr<MetricsEndpoint::Impl> launch(int fd, bool ipv6,
                                              std::shared_ptr<const metrics::PublishedExposition> exposition,
                                              const WebServing* web, bool refusing) {
    const std::size_t capacity = connectionCapacity();
    auto impl = std::make_unique<MetricsEndpoint::Impl>(capacity);
    impl->exposition = std::move(exposition);
    impl->refusing = refusing;
    if (web) {
        impl->web = *web;
        if (!web->config.users.empty() && !refusing) impl->auth = std::make_unique<BasicAuth>(web->config.users);
    }

    // Event-driven (epoll) on two threads: one silent connection costs a socket and a little
    // memory, never a thread. Each connection's memory is at most 40 KiB (a longer request line
    // or headers get 414 or 431); above 32 KiB libmicrohttpd maps each connection's memory on its
    // own, so it goes back to the system when the connection ends and a burst of connections
    // leaves no heap behind. The table decides which connections stay; the server's own limit is
    // above it by as many again, for those the table has let go and the server not yet closed.
    // No limit per address: the address Prometheus scrapes from is everyone's on this machine.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (ipv6) flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, 2, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, MetricsEndpoint::kIdleTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(2 * capacity), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 40 * 1024, nullptr},
        // Strict with clients as RFC 9112 asks: an HTTP/1.1 request without Host is 400 (§3.2).
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
    };
    if (impl->web && impl->web->config.tls) {
        flags |= MHD_USE_TLS;
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, impl->web->certPem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, impl->web->keyPem.data()});
        // With authorities to trust, the server asks each client for its certificate.
        if (!impl->web->clientCaPem.empty() && !refusing) {
            options.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, impl->web->clientCaPem.data()});
        }
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    MetricsEndpoint::Impl* self = impl.get();
    impl->warden = std::thread([self] { self->watch(); });
    impl->daemon = lib().MHD_start_daemon(flags, 0, nullptr, nullptr, &MetricsEndpoint::Impl::onRequest, self,
                                          MHD_OPTION_NOTIFY_COMPLETED, &MetricsEndpoint::Impl::onCompleted, self,
                                          MHD_OPTION_NOTIFY_CONNECTION, &MetricsEndpoint::Impl::onConnection, self,
                                          MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!impl->daemon) return nullptr;
    return impl;
}

}  // namespace

void MetricsEndpoint::replace(const WebServing* web, bool refuse, std::string* error) {
    // The server before lets go of the socket and ends all its connections, so that nothing it
    // let in is served after this; connections arriving meanwhile wait in the socket's queue.
    std::optional<WebServing> before;
    if (impl_) {
        before = impl_->web;
        if (impl_->daemon) lib().MHD_quiesce_daemon(impl_->daemon);
        impl_.reset();
    }
    if (!refuse) {
        impl_ = launch(listenFd_, ipv6_, exposition_, web, false);
        if (impl_) return;
        if (error) *error = "the HTTP server did not start with it";
        before = web ? std::optional<WebServing>(*web) : std::nullopt;
    }
    impl_ = launch(listenFd_, ipv6_, exposition_, before ? &*before : nullptr, true);
    // TLS that will not start even to refuse: refused over plain HTTP.
    if (!impl_ && before) impl_ = launch(listenFd_, ipv6_, exposition_, nullptr, true);
}

bool MetricsEndpoint::reconfigure(const WebServing* web, std::string* error) {
    replace(web, false, error);
    return impl_ && !impl_->refusing;
}

void MetricsEndpoint::refuseAll() { replace(nullptr, true, nullptr); }

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::start(const ListenAddress& address,
                                                        std::shared_ptr<const metrics::PublishedExposition> exposition,
                                                        const WebServing* web, ListenFailure* failure) {
    auto fail = [&](int err) -> std::unique_ptr<MetricsEndpoint> {
        if (failure) {
            failure->problem = classifyListenError(err, address.ipv6, ipv6Available());
            failure->message = listenProblemText(address, failure->problem, err);
        }
        return nullptr;
    };
    std::string missing;
    if (!httpLibraries(&missing)) {
        if (failure) {
            failure->problem = ListenProblem::Other;
            failure->message = "cannot serve on " + address.text() + ": " + missing;
        }
        return nullptr;
    }
    // The socket is made here rather than by the server, so that a refusal says why.
    const int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a restart need not wait out TIME_WAIT
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(address.port));
        ::inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(address.port));
        ::inet_pton(AF_INET, address.host.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    const int port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);

    auto impl = launch(fd, address.ipv6, exposition, web, false);
    if (!impl) {
        ::close(fd);
        if (failure) {
            failure->problem = ListenProblem::Other;
            failure->message = "cannot serve on " + address.text() + ": the HTTP server did not start";
        }
        return nullptr;
    }
    std::unique_ptr<MetricsEndpoint> endpoint(new MetricsEndpoint);
    endpoint->impl_ = std::move(impl);
    endpoint->exposition_ = std::move(exposition);
    endpoint->listenFd_ = fd;
    endpoint->port_ = port;
    endpoint->ipv6_ = address.ipv6;
    return endpoint;
}

}  // namespace corvella
