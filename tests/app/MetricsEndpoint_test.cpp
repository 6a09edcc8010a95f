// The metrics endpoint as HTTP clients meet it, in process: RFC 9112 requests byte for byte over
// raw sockets, hundreds of idle and concurrent connections, refused addresses, and TLS and basic
// authentication against certificates made by openssl and checked by curl.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/export/BasicAuth.h"
#include "app/export/MetricsEndpoint.h"
#include "app/export/MetricsExport.h"
#include "app/export/WebConfig.h"
#include "doubles/RecordingServices.h"
#include "metrics/Exposition.h"
#include "sampling/ProcessHelper.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"
#include "support/Siege.h"

using namespace corvella;

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<metrics::PublishedExposition> exposition() {
    metrics::ExportRegistry registry;
    metrics::Readings r;
    r.memoryUsedBytes = 349265920;
    r.memoryTotalBytes = 25275940864;
    r.version = "1.0.0";
    registry.update(r);
    auto published = std::make_shared<metrics::PublishedExposition>();
    published->publish(registry.collect());
    return published;
}

ListenAddress loopback(int port = 0) { return ListenAddress{"127.0.0.1", port, false, true}; }

std::unique_ptr<MetricsEndpoint> startEndpoint(const WebServing* web = nullptr) {
    ListenFailure failure;
    auto endpoint = MetricsEndpoint::start(loopback(), exposition(), web, &failure);
    EXPECT_TRUE(endpoint) << failure.message;
    return endpoint;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` on a new connection and reads until the server closes it (or 10 s pass).
std::string roundTrip(int port, const std::string& bytes) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string raw;
    char buf[8192];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return raw;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Raises the open-file limit of this process (client and server ends both live here).
bool allowOpenFiles(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::string bcrypt(const std::string& password, unsigned long cost) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn("$2b$", cost, nullptr, 0, setting, sizeof setting)) return {};
    crypt_data area{};
    const char* hash = ::crypt_rn(password.c_str(), setting, &area, sizeof area);
    return hash ? std::string(hash) : std::string();
}

std::string basic(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString() + "\r\n";
}

std::string get(const std::string& headers = {}) {
    return "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n";
}

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return false;
    if (out) *out = p.readAllStandardOutput();
    if (p.exitCode() != 0) ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.exitCode() == 0;
}

// What the probes of a siege saw: how many got their answer, and how long each took.
struct Probes {
    int sent = 0;
    int answered = 0;
    std::vector<double> millis;  // of those answered, sorted
    double median() const { return millis.empty() ? 1e9 : millis[millis.size() / 2]; }
    double max() const { return millis.empty() ? 1e9 : millis.back(); }
};

// The bound the median probe keeps. Under a sanitizer everything runs several times slower; the
// bound there only shows that no probe waits for a slot.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kProbeBoundMs = 500;
#else
constexpr double kProbeBoundMs = 100;
#endif

// Under a siege of 600 slow and 300 idle connections, a new connection from 127.0.0.1 every
// second: `probe` answers the milliseconds it took, or nullopt when it got no answer.
template <typename Probe>
Probes underSiege(int port, const std::string& slowStart, Probe probe) {
    testkit::Siege siege(port, 600, 300, slowStart);
    // Long enough for the siege to fill the table and for the first deadlines to pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Probes p;
    for (; p.sent < 10; ++p.sent) {
        const auto next = Clock::now() + std::chrono::seconds(1);
        if (const std::optional<double> ms = probe()) {
            ++p.answered;
            p.millis.push_back(*ms);
        }
        std::this_thread::sleep_until(next);
    }
    std::sort(p.millis.begin(), p.millis.end());
    std::printf("siege: %ld connections opened; %d of %d probes answered, median %.1f ms, max %.1f ms\n",
                siege.connects(), p.answered, p.sent, p.median(), p.max());
    return p;
}

}  // namespace

// Every request form RFC 9112 allows gets its answer; a method other than GET and HEAD is 405
// with Allow, another path 404; the status line is always the server's own HTTP/1.1.
TEST(MetricsEndpoint, AnswersEachRequestFormAsHttp11Says) {
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    const std::string port = std::to_string(endpoint->port());
    struct Case {
        std::string request;
        int status;
        bool body;  // the exposition follows the headers
    };
    const std::string end = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const Case cases[] = {
        {"GET /metrics" + end, 200, true},
        {"GET /metrics?x=1" + end, 200, true},
        {"GET http://127.0.0.1:" + port + "/metrics" + end, 200, true},
        {"GET HTTP://localhost/metrics" + end, 200, true},
        {"GET /metrics HTTP/1.0\r\n\r\n", 200, true},
        {"HEAD /metrics" + end, 200, false},
        {"get /metrics" + end, 405, false},
        {"TRACE /metrics" + end, 405, false},
        {"PROPFIND /metrics" + end, 405, false},
        {"OPTIONS /metrics" + end, 405, false},
        {"OPTIONS *" + end, 405, false},
        {"POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 405, false},
        {"DELETE /metrics" + end, 405, false},
        {"GET /" + end, 404, false},
        {"GET /metricsx" + end, 404, false},
        {"GET /metrics/x" + end, 404, false},
        {"GET http://127.0.0.1:" + port + end, 404, false},
        {"POST /other" + end, 404, false},
        {"GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", 400, false},  // HTTP/1.1 without Host
        {"GET /metrics HTTP/2.0\r\nHost: a\r\nConnection: close\r\n\r\n", 505, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, c.request.find('\r')));
        const std::string raw = roundTrip(endpoint->port(), c.request);
        ASSERT_TRUE(raw.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << raw;
        const auto headersEnd = raw.find("\r\n\r\n");
        ASSERT_NE(headersEnd, std::string::npos);
        const std::string headers = raw.substr(0, headersEnd);
        const std::string body = raw.substr(headersEnd + 4);
        if (c.status == 405) {
            EXPECT_NE(headers.find("\r\nAllow: GET, HEAD"), std::string::npos) << headers;
        }
        if (c.body) {
            EXPECT_NE(body.find("corvella_memory_used_bytes 349265920"), std::string::npos) << body;
            EXPECT_NE(headers.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << headers;
        } else if (c.status == 200) {
            EXPECT_EQ(body, "") << "HEAD: the headers alone";
            EXPECT_NE(headers.find("Content-Length: " + std::to_string(exposition()->current()->text.size())),
                      std::string::npos)
                << headers;
        }
    }
    // The client's version token is never put in the status line.
    const std::string odd =
        roundTrip(endpoint->port(), "GET /metrics HTTP/1.7\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(odd.starts_with("HTTP/1.1 ")) << odd;
    const std::string om =
        roundTrip(endpoint->port(), get("Accept: application/openmetrics-text;version=1.0.0,text/plain;q=0.5\r\n"));
    EXPECT_NE(om.find("Content-Type: application/openmetrics-text; version=1.0.0"), std::string::npos) << om;
    EXPECT_TRUE(om.ends_with("# EOF\n"));
}

// Three requests sent at once on one connection get three answers, in order; only the last,
// which asked for it, closes the connection.
TEST(MetricsEndpoint, AnswersEveryPipelinedRequest) {
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    const std::string raw =
        roundTrip(endpoint->port(), "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n"
                                    "HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n"
                                    "GET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(count(raw, "HTTP/1.1 200 OK\r\n"), 2u) << raw;
    EXPECT_EQ(count(raw, "HTTP/1.1 404 Not Found\r\n"), 1u) << raw;
    EXPECT_LT(raw.find("HTTP/1.1 200"), raw.find("HTTP/1.1 404"));
    EXPECT_EQ(count(raw, "corvella_memory_used_bytes 349265920"), 1u) << "the HEAD answer has no body";
    EXPECT_EQ(count(raw, "Connection: close"), 1u) << raw;
}

// 200 idle connections and 8 that sent half a request line and stopped: a scrape is answered at
// once, not after the silent ones time out; and a silent connection is itself closed after the
// idle timeout. (How fast the answer comes is the benchmark's business: bench_metrics_bench.)
TEST(MetricsEndpoint, IdleAndSilentConnectionsDoNotDelayAScrape) {
    ASSERT_TRUE(allowOpenFiles(2048)) << "needs 2048 open files";
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    std::vector<int> loiterers;
    for (int i = 0; i < 208; ++i) {
        const int fd = connectTo(endpoint->port());
        ASSERT_GE(fd, 0);
        if (i < 8) ::send(fd, "GET /metr", 9, MSG_NOSIGNAL);
        loiterers.push_back(fd);
    }
    const auto before = Clock::now();
    const std::string raw = roundTrip(endpoint->port(), get());
    const auto took = Clock::now() - before;
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK")) << raw;
    // Far below the idle timeout it would take if the scrape queued behind the silent ones.
    EXPECT_LT(took, std::chrono::seconds(MetricsEndpoint::kIdleTimeoutSeconds) / 2);

    timeval timeout{MetricsEndpoint::kIdleTimeoutSeconds * 4, 0};
    ::setsockopt(loiterers.front(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char c = 0;
    EXPECT_EQ(::recv(loiterers.front(), &c, 1, 0), 0) << "a silent connection is closed by the server";
    for (int fd : loiterers) ::close(fd);
}

// 600 scrapes at once: every one is answered or turned away (closed, reset), none left hanging.
TEST(MetricsEndpoint, SixHundredConcurrentScrapesAreAnsweredOrRefused) {
    ASSERT_TRUE(allowOpenFiles(4096)) << "needs 4096 open files";
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    constexpr int kScrapes = 600;
    std::vector<pollfd> fds;
    std::vector<std::string> answers(kScrapes);
    const std::string request = get();
    int refusedAtConnect = 0;
    for (int i = 0; i < kScrapes; ++i) {
        const int fd = connectTo(endpoint->port());
        if (fd < 0) {
            ++refusedAtConnect;
            continue;
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back({fd, POLLIN, 0});
    }
    std::size_t open = fds.size();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (open > 0 && Clock::now() < deadline) {
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[8192];
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n > 0) {
                answers[i].append(buf, static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    EXPECT_EQ(open, 0u) << "scrapes still waiting after a minute";
    int answered = 0;
    for (const auto& a : answers) {
        if (a.starts_with("HTTP/1.1 200 OK") && a.find("corvella_memory_used_bytes") != std::string::npos) ++answered;
    }
    EXPECT_GT(answered, 0) << refusedAtConnect << " refused at connect";
    // And the endpoint serves on afterwards.
    EXPECT_TRUE(roundTrip(endpoint->port(), get()).starts_with("HTTP/1.1 200 OK"));
}

// A request larger than a connection's memory is refused, not buffered: a 64 KiB header or
// target gets an error status (or the connection is closed), and the endpoint serves on.
TEST(MetricsEndpoint, OversizedRequestsAreRefused) {
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    const std::string big(64 * 1024, 'a');
    for (const std::string& request : {get("X-Padding: " + big + "\r\n"),
                                       "GET /metrics?" + big + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"}) {
        const std::string raw = roundTrip(endpoint->port(), request);
        EXPECT_TRUE(raw.empty() || raw.starts_with("HTTP/1.1 4")) << raw.substr(0, 200);
    }
    EXPECT_TRUE(roundTrip(endpoint->port(), get()).starts_with("HTTP/1.1 200 OK"));
}

// 600 connections from 127.0.0.2–4 trickling a request a byte at a time and 300 silent ones from
// 127.0.0.1, all reconnecting when closed: a scrape on a new connection from 127.0.0.1 still gets
// its answer at once, over plain HTTP and over TLS.
TEST(MetricsEndpoint, SlowAndSilentConnectionsFromAnyAddressCannotKeepAScrapeOut) {
    ASSERT_TRUE(allowOpenFiles(8192)) << "needs 8192 open files";
    {
        const auto endpoint = startEndpoint();
        ASSERT_TRUE(endpoint);
        const Probes p = underSiege(endpoint->port(),
                                    "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Slow: ", [&]() -> std::optional<double> {
                                        const auto before = Clock::now();
                                        const std::string raw = roundTrip(endpoint->port(), get());
                                        if (!raw.starts_with("HTTP/1.1 200 OK") ||
                                            raw.find("corvella_memory_used_bytes") == std::string::npos) {
                                            return std::nullopt;
                                        }
                                        return std::chrono::duration<double, std::milli>(Clock::now() - before).count();
                                    });
        EXPECT_EQ(p.answered, p.sent);
        EXPECT_LE(p.median(), kProbeBoundMs);
    }

    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                "-keyout", d + "/server.key", "-out", d + "/server.crt", "-days", "2", "-subj",
                                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
    std::ofstream((d + "/web.yml").toStdString())
        << "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    std::string error;
    const auto web = loadWebConfig((d + "/web.yml").toStdString(), &error);
    ASSERT_TRUE(web) << error;
    const auto endpoint = startEndpoint(&*web);
    ASSERT_TRUE(endpoint);
    const QString url = QString("https://127.0.0.1:%1/metrics").arg(endpoint->port());
    // The slow ones begin a handshake record of 512 bytes and trickle it.
    const Probes p =
        underSiege(endpoint->port(), std::string("\x16\x03\x01\x02\x00", 5), [&]() -> std::optional<double> {
            QProcess c;
            c.start(curl, {"-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "--max-time", "5", "--cacert",
                           d + "/server.crt", url});
            if (!c.waitForFinished(10000)) return std::nullopt;
            const QStringList out = QString::fromUtf8(c.readAllStandardOutput()).split(' ');
            if (out.size() != 2 || out[0] != "200") {
                std::printf("probe: curl ended with %d, %s\n", c.exitCode(), out.join(' ').toUtf8().constData());
                return std::nullopt;
            }
            return out[1].toDouble() * 1000.0;
        });
    // A handshake keeps a probe unanswered for longer, and a connection has only as long as the
    // siege takes to open a table's worth of connections after it (tens of milliseconds here):
    // on a loaded machine one probe in ten may lose that race and is tried again by its scraper.
    EXPECT_GE(p.answered, p.sent - 1);
    EXPECT_LE(p.median(), kProbeBoundMs);
}

// RFC 9112 §3.2: two Host fields are 400, whatever their values, and the connection is closed.
TEST(MetricsEndpoint, TwoHostFieldsAreABadRequest) {
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    for (const char* request :
         {"GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\nGET /metrics HTTP/1.1\r\nHost: a\r\n\r\n",
          "GET /metrics HTTP/1.1\r\nHost: a\r\nhost: a\r\nConnection: close\r\n\r\n",
          "GET /metrics HTTP/1.0\r\nHOST: a\r\nHost: a\r\n\r\n"}) {
        SCOPED_TRACE(request);
        const std::string raw = roundTrip(endpoint->port(), request);
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 400 ")) << raw;
        EXPECT_EQ(count(raw, "HTTP/1.1"), 1u) << "nothing after it is answered";
        EXPECT_EQ(raw.find("corvella_memory_used_bytes"), std::string::npos);
    }
}

// A request trickled a byte at a time is cut off: the first within kFirstRequestSeconds of the
// connection, the next on a kept connection within kIdleTimeoutSeconds of the answer before,
// although each byte comes well within the idle timeout.
TEST(MetricsEndpoint, ATrickledRequestEndsItsConnection) {
    // One endpoint each, so that each connection is alone in its table.
    const auto endpoint = startEndpoint();
    const auto other = startEndpoint();
    ASSERT_TRUE(endpoint && other);
    const int first = connectTo(endpoint->port());
    const int kept = connectTo(other->port());
    ASSERT_TRUE(first >= 0 && kept >= 0);
    const std::string start = "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Slow: ";
    const auto opened = Clock::now();
    ::send(first, start.data(), start.size(), MSG_NOSIGNAL);
    const std::string whole = "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n";
    ::send(kept, whole.data(), whole.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[8192];
    timeval timeout{10, 0};
    ::setsockopt(kept, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    while (answer.find("\r\n\r\n") == std::string::npos ||
           answer.size() < answer.find("\r\n\r\n") + 4 + exposition()->current()->text.size()) {
        const ssize_t n = ::recv(kept, buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << answer;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    const auto answered = Clock::now();
    ::send(kept, start.data(), start.size(), MSG_NOSIGNAL);

    std::optional<Clock::duration> firstEnded, keptEnded;
    std::vector<pollfd> fds{{first, POLLIN, 0}, {kept, POLLIN, 0}};
    while ((!firstEnded || !keptEnded) && Clock::now() - opened < std::chrono::seconds(15)) {
        ::poll(fds.data(), fds.size(), 200);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            auto& ended = i == 0 ? firstEnded : keptEnded;
            if (ended) continue;
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                ended = Clock::now() - (i == 0 ? opened : answered);
                fds[i].fd = -1;
            } else {
                ::send(fds[i].fd, "a", 1, MSG_NOSIGNAL);  // a byte every 200 ms
            }
        }
    }
    ::close(first);
    ::close(kept);
    using std::chrono::seconds;
    ASSERT_TRUE(firstEnded && keptEnded) << "a trickled request kept its connection";
    EXPECT_GE(*firstEnded, seconds(MetricsEndpoint::kFirstRequestSeconds) - std::chrono::milliseconds(100));
    EXPECT_LT(*firstEnded, seconds(MetricsEndpoint::kFirstRequestSeconds + 2));
    EXPECT_GE(*keptEnded, seconds(MetricsEndpoint::kIdleTimeoutSeconds) - std::chrono::milliseconds(100));
    EXPECT_LT(*keptEnded, seconds(MetricsEndpoint::kIdleTimeoutSeconds + 2));
}

// Reconfigured, the endpoint closes every connection of the configuration before, so a scraper
// let in with a password taken out is not answered again on the connection it keeps; refusing,
// it answers 503 to everyone; the port stays the same throughout.
TEST(MetricsEndpoint, AReconfigurationEndsWhatTheOneBeforeLetIn) {
    const auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    const int port = endpoint->port();
    WebServing old;
    old.config.users = {{"prometheus", bcrypt("old", 4)}};
    std::string error;
    ASSERT_TRUE(endpoint->reconfigure(&old, &error)) << error;

    const int kept = connectTo(port);
    ASSERT_GE(kept, 0);
    timeval timeout{10, 0};
    ::setsockopt(kept, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: a\r\n" + basic("prometheus", "old") + "\r\n";
    ASSERT_EQ(::send(kept, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buf[8192];
    while (answer.find("# EOF") == std::string::npos && answer.find("corvella_build_info") == std::string::npos) {
        const ssize_t n = ::recv(kept, buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << answer;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;

    WebServing now;
    now.config.users = {{"prometheus", bcrypt("new", 4)}};
    ASSERT_TRUE(endpoint->reconfigure(&now, &error)) << error;
    ::send(kept, request.data(), request.size(), MSG_NOSIGNAL);
    std::string after;
    for (ssize_t n; (n = ::recv(kept, buf, sizeof buf, 0)) > 0;) after.append(buf, static_cast<std::size_t>(n));
    ::close(kept);
    EXPECT_EQ(after.find("200 OK"), std::string::npos) << after;
    EXPECT_TRUE(roundTrip(port, get(basic("prometheus", "old"))).starts_with("HTTP/1.1 401 ")) << "the old password";
    EXPECT_TRUE(roundTrip(port, get(basic("prometheus", "new"))).starts_with("HTTP/1.1 200 OK"));

    endpoint->refuseAll();
    EXPECT_TRUE(endpoint->refusing());
    EXPECT_TRUE(roundTrip(port, get(basic("prometheus", "new"))).starts_with("HTTP/1.1 503 ")) << "nothing is served";
    ASSERT_TRUE(endpoint->reconfigure(nullptr, &error)) << error;
    EXPECT_FALSE(endpoint->refusing());
    EXPECT_TRUE(roundTrip(port, get()).starts_with("HTTP/1.1 200 OK"));
}

// An endpoint that is gone has let go of its port: the next one (a restart) listens there again,
// also while a scraper's connection to the old one was still open.
TEST(MetricsEndpoint, StoppingReleasesThePort) {
    auto endpoint = startEndpoint();
    ASSERT_TRUE(endpoint);
    const int port = endpoint->port();
    const int open = connectTo(port);
    ASSERT_GE(open, 0);
    endpoint.reset();
    ListenFailure failure;
    const auto again = MetricsEndpoint::start(loopback(port), exposition(), nullptr, &failure);
    ASSERT_TRUE(again) << failure.message;
    EXPECT_TRUE(roundTrip(port, get()).starts_with("HTTP/1.1 200 OK"));
    ::close(open);
}

// A refused address says why, in the user's terms.
TEST(MetricsEndpoint, ARefusedAddressSaysWhy) {
    struct Case {
        int error;
        bool ipv6Address, ipv6Available;
        ListenProblem problem;
        ListenAddress address;
        std::string text;
    };
    const ListenAddress low = loopback(80), high = loopback(9100), v6{"::1", 9100, true, true};
    const Case cases[] = {
        {EACCES, false, true, ListenProblem::Permission, low,
         "cannot listen on 127.0.0.1:80: permission denied: ports below 1024 need privileges; use a port from 1024 up"},
        {EPERM, false, true, ListenProblem::Permission, high, "cannot listen on 127.0.0.1:9100: permission denied"},
        {EADDRINUSE, false, true, ListenProblem::InUse, high, "cannot listen on 127.0.0.1:9100: the port is in use"},
        {EADDRNOTAVAIL, false, true, ListenProblem::NotThisMachine, high,
         "cannot listen on 127.0.0.1:9100: the address is not one of this machine's"},
        {EADDRNOTAVAIL, true, true, ListenProblem::NotThisMachine, v6,
         "cannot listen on [::1]:9100: the address is not one of this machine's"},
        {EADDRNOTAVAIL, true, false, ListenProblem::NoIpv6, v6,
         "cannot listen on [::1]:9100: this machine has no IPv6; use an IPv4 address"},
        {EAFNOSUPPORT, true, false, ListenProblem::NoIpv6, v6,
         "cannot listen on [::1]:9100: this machine has no IPv6; use an IPv4 address"},
        {EMFILE, false, true, ListenProblem::Other, high, "cannot listen on 127.0.0.1:9100: Too many open files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classifyListenError(c.error, c.ipv6Address, c.ipv6Available), c.problem);
        EXPECT_EQ(listenProblemText(c.address, c.problem, c.error), c.text);
    }

    // The real refusals this machine can show: a taken port, an address that is not its own.
    const auto first = startEndpoint();
    ASSERT_TRUE(first);
    const auto exposed = exposition();
    ListenFailure failure;
    EXPECT_FALSE(MetricsEndpoint::start(loopback(first->port()), exposed, nullptr, &failure));
    EXPECT_EQ(failure.problem, ListenProblem::InUse) << failure.message;
    EXPECT_FALSE(MetricsEndpoint::start(ListenAddress{"192.0.2.1", 9100, false, false}, exposed, nullptr, &failure));
    EXPECT_EQ(failure.message, "cannot listen on 192.0.2.1:9100: the address is not one of this machine's");

    // A privileged port for a user without privileges, in a child that has become nobody.
    if (::geteuid() == 0) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ListenFailure f;
            const bool refused =
                !MetricsEndpoint::start(loopback(80), exposed, nullptr, &f) && f.problem == ListenProblem::Permission;
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "port 80 as nobody was not refused for permission";
    }

    // IPv6: served where the machine has it, refused with that reason where it does not.
    const ListenAddress v6any{"::1", 0, true, true};
    const auto six = MetricsEndpoint::start(v6any, exposed, nullptr, &failure);
    std::ifstream inet6("/proc/net/if_inet6");
    const bool haveIpv6 = inet6 && inet6.peek() != std::ifstream::traits_type::eof();
    if (haveIpv6 && failure.problem != ListenProblem::NotThisMachine) {
        EXPECT_TRUE(six) << failure.message;
    } else if (!haveIpv6) {
        EXPECT_FALSE(six);
        EXPECT_EQ(failure.problem, ListenProblem::NoIpv6) << failure.message;
    }
}

// The desktop says once, in the interface language, why the endpoint is not served; the terminal
// mode says it on stderr only. A port written as a JSON number is a port.
TEST(MetricsEndpoint, TheReasonReachesTheDesktopUserOnce) {
    testkit::ControllerHarness h;
    testkit::LocalizationScope german(h.defaults, "de");
    const platform::Services services = h.services();
    auto* recorder = static_cast<fakes::RecordingUserNotificationCenter*>(services.userNotifications.get());
    AppDelegate app(services);
    const auto taken = startEndpoint();
    ASSERT_TRUE(taken);
    const ListenAddress address = loopback(taken->port());

    std::unique_ptr<MetricsEndpoint> endpoint;
    EXPECT_TRUE(startMetricsExport(app, {address, std::nullopt}, false, true, endpoint)) << "the desktop runs on";
    EXPECT_FALSE(endpoint);
    ASSERT_EQ(recorder->added.size(), 1u);
    EXPECT_EQ(recorder->added[0].title, "Metriken für Prometheus werden nicht bereitgestellt");
    EXPECT_EQ(recorder->added[0].body,
              "Port " + address.text() + " wird bereits von einem anderen Programm verwendet.");

    EXPECT_FALSE(startMetricsExport(app, {address, std::nullopt}, true, false, endpoint)) << "the terminal mode ends";
    EXPECT_EQ(recorder->added.size(), 1u);

    // A broken web configuration: not served, and said.
    QTemporaryDir dir;
    const std::string bad = dir.path().toStdString() + "/web.yml";
    std::ofstream(bad) << "basic_auth_users:\n  p: secret\n";
    EXPECT_TRUE(startMetricsExport(app, {loopback(), bad}, false, true, endpoint));
    EXPECT_FALSE(endpoint);
    ASSERT_EQ(recorder->added.size(), 2u);
    EXPECT_EQ(recorder->added[1].body, "Die Web-Konfiguration " + bad + " ist nicht verwendbar.");

    // The settings: a number is a port; true or false is no address.
    h.defaults->set("metricsListen", std::int64_t{0});
    EXPECT_TRUE(startMetricsExport(app, {}, true, false, endpoint));
    EXPECT_FALSE(endpoint) << "port 0 is no port";
    const int free = [] {
        ListenFailure f;
        auto probe = MetricsEndpoint::start(loopback(), exposition(), nullptr, &f);
        return probe ? probe->port() : 0;
    }();
    ASSERT_GT(free, 0);
    h.defaults->set("metricsListen", std::int64_t{free});
    ASSERT_TRUE(startMetricsExport(app, {}, true, false, endpoint));
    ASSERT_TRUE(endpoint) << "metricsListen " << free;
    EXPECT_EQ(endpoint->port(), free);
    EXPECT_TRUE(roundTrip(free, get()).starts_with("HTTP/1.1 200 OK"));
    endpoint.reset();
    h.defaults->set("metricsListen", true);
    EXPECT_TRUE(startMetricsExport(app, {}, true, false, endpoint));
    EXPECT_FALSE(endpoint);
    EXPECT_EQ(recorder->added.size(), 2u);
    // On the desktop, a setting that is no address is also said.
    h.defaults->set("metricsListen", std::string("somewhere"));
    EXPECT_TRUE(startMetricsExport(app, {}, false, true, endpoint));
    EXPECT_FALSE(endpoint);
    ASSERT_EQ(recorder->added.size(), 3u);
    EXPECT_EQ(recorder->added[2].body, "Auf somewhere kann nicht gelauscht werden.");
}

// bcrypt through the system's crypt: the right password only, an unknown user never, and a
// password once found right is known without bcrypt.
TEST(MetricsEndpoint, BasicAuthChecksBcryptHashes) {
    BasicAuth auth({{"prometheus", bcrypt("right one", 4)}, {"other", bcrypt("else", 4)}});
    EXPECT_FALSE(auth.knownGood("prometheus", "right one"));
    EXPECT_FALSE(auth.verify("prometheus", "wrong"));
    EXPECT_FALSE(auth.verify("nobody", "right one"));
    EXPECT_FALSE(auth.verify("other", "right one"));
    EXPECT_FALSE(auth.verify("prometheus", std::string("right one\0tail", 14)));
    EXPECT_FALSE(auth.knownGood("prometheus", "right one"));
    EXPECT_TRUE(auth.verify("prometheus", "right one"));
    EXPECT_TRUE(auth.knownGood("prometheus", "right one"));
    EXPECT_FALSE(auth.knownGood("prometheus", "right on"));
    EXPECT_FALSE(auth.knownGood("other", "right one"));
}

// Basic authentication over plain HTTP: none or wrong is 401 with the challenge, right is 200; a
// flood of wrong passwords is turned away quickly while a known scraper goes on being served.
TEST(MetricsEndpoint, WrongPasswordsAreRefusedAndCannotStallAScraper) {
    WebServing web;
    // Cost 10, as exporters' examples use: each check takes tens of milliseconds.
    web.config.users = {{"prometheus", bcrypt("s3cret", 10)}};
    const auto endpoint = startEndpoint(&web);
    ASSERT_TRUE(endpoint);
    const int port = endpoint->port();
    for (const std::string& headers : {std::string(), basic("prometheus", "wrong"), basic("nobody", "s3cret"),
                                       std::string("Authorization: Bearer x\r\n")}) {
        const std::string raw = roundTrip(port, get(headers));
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 401 ")) << headers << raw;
        EXPECT_NE(raw.find("\r\nWWW-Authenticate: Basic realm=\"corvella\"\r\n"), std::string::npos) << raw;
        EXPECT_EQ(raw.find("corvella_memory"), std::string::npos);
    }
    ASSERT_TRUE(roundTrip(port, get(basic("prometheus", "s3cret"))).starts_with("HTTP/1.1 200 OK"));

    std::atomic<bool> flooding{true};
    std::atomic<int> unauthorized{0}, busy{0}, other{0};
    std::vector<std::thread> flood;
    flood.reserve(24);
    for (int t = 0; t < 24; ++t) {
        flood.emplace_back([&, t] {
            while (flooding) {
                const std::string raw = roundTrip(port, get(basic("prometheus", "guess" + std::to_string(t))));
                (raw.starts_with("HTTP/1.1 401 ") ? unauthorized : raw.starts_with("HTTP/1.1 503 ") ? busy : other)++;
            }
        });
    }
    // At least 20 scrapes, and on until the flood has had some of its guesses checked.
    int scrapes = 0, served = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (scrapes < 20 || ((unauthorized == 0 || busy == 0) && Clock::now() < deadline)) {
        const auto before = Clock::now();
        const std::string raw = roundTrip(port, get(basic("prometheus", "s3cret")));
        ++scrapes;
        served += raw.starts_with("HTTP/1.1 200 OK") ? 1 : 0;
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2)) << "a known scraper waited for the flood";
    }
    flooding = false;
    for (auto& t : flood) t.join();
    EXPECT_EQ(served, scrapes);
    EXPECT_EQ(other.load(), 0) << "every guess is answered 401 or 503";
    EXPECT_GT(busy.load(), 0) << "the checks queue is bounded";
    EXPECT_GT(unauthorized.load(), 0);
}

// Stopping while passwords are being checked and more wait in the queue: the waiting requests
// are answered, the server stops, nothing is left hanging.
TEST(MetricsEndpoint, StopsWhilePasswordsAreBeingChecked) {
    WebServing web;
    web.config.users = {{"prometheus", bcrypt("s3cret", 10)}};
    auto endpoint = startEndpoint(&web);
    ASSERT_TRUE(endpoint);
    const int port = endpoint->port();
    std::atomic<bool> flooding{true};
    std::atomic<int> busy{0};
    std::vector<std::thread> flood;
    flood.reserve(16);
    for (int t = 0; t < 16; ++t) {
        flood.emplace_back([&] {
            while (flooding) {
                const std::string raw = roundTrip(port, get(basic("prometheus", "guess")));
                if (raw.starts_with("HTTP/1.1 503 ")) ++busy;
            }
        });
    }
    // A full queue: checks under way and more waiting.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (busy == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(busy.load(), 0);
    endpoint.reset();
    flooding = false;
    for (auto& t : flood) t.join();
}

// TLS with a certificate made here, checked by curl; client certificates from a made authority.
TEST(MetricsEndpoint, ServesOverTlsWithClientCertificates) {
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString ec = "ec:" + d + "/ec.pem";
    ASSERT_TRUE(run("openssl", {"ecparam", "-name", "prime256v1", "-out", d + "/ec.pem"}));
    ASSERT_TRUE(run("openssl", {"req", "-x509", "-newkey", ec, "-nodes", "-keyout", d + "/ca.key", "-out",
                                d + "/ca.crt", "-days", "2", "-subj", "/CN=Test authority"}));
    ASSERT_TRUE(run("openssl",
                    {"req", "-x509", "-newkey", ec, "-nodes", "-keyout", d + "/server.key", "-out", d + "/server.crt",
                     "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
    ASSERT_TRUE(run("openssl", {"req", "-newkey", ec, "-nodes", "-keyout", d + "/client.key", "-out", d + "/client.csr",
                                "-subj", "/CN=scraper"}));
    ASSERT_TRUE(run("openssl", {"x509", "-req", "-in", d + "/client.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
                                "-CAcreateserial", "-out", d + "/client.crt", "-days", "2"}));
    ASSERT_TRUE(run("openssl", {"req", "-x509", "-newkey", ec, "-nodes", "-keyout", d + "/stranger.key", "-out",
                                d + "/stranger.crt", "-days", "2", "-subj", "/CN=stranger"}));

    auto curlStatus = [&](int port, const QStringList& extra) {
        QByteArray out;
        QProcess p;
        p.start(curl, QStringList{"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", "--cacert",
                                  d + "/server.crt"} +
                          extra + QStringList{QString("https://127.0.0.1:%1/metrics").arg(port)});
        p.waitForFinished(30000);
        return p.readAllStandardOutput().toStdString();
    };
    for (const auto& [authType, anonymous] : {std::pair<std::string, std::string>{"VerifyClientCertIfGiven", "200"},
                                              {"RequireAndVerifyClientCert", "403"}}) {
        SCOPED_TRACE(authType);
        std::ofstream((d + "/web.yml").toStdString())
            << "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n  client_ca_file: ca.crt\n"
               "  client_auth_type: "
            << authType << "\nbasic_auth_users:\n  prometheus: " << bcrypt("pw", 4) << "\n";
        std::string error;
        const auto web = loadWebConfig((d + "/web.yml").toStdString(), &error);
        ASSERT_TRUE(web) << error;
        const auto endpoint = startEndpoint(&*web);
        ASSERT_TRUE(endpoint);
        const int port = endpoint->port();
        EXPECT_EQ(curlStatus(port, {"-u", "prometheus:pw", "--cert", d + "/client.crt", "--key", d + "/client.key"}),
                  "200");
        EXPECT_EQ(curlStatus(port, {"-u", "prometheus:nope", "--cert", d + "/client.crt", "--key", d + "/client.key"}),
                  "401");
        EXPECT_EQ(curlStatus(port, {"-u", "prometheus:pw"}), anonymous);
        EXPECT_EQ(
            curlStatus(port, {"-u", "prometheus:pw", "--cert", d + "/stranger.crt", "--key", d + "/stranger.key"}),
            "403")
            << "a certificate of another authority";
        EXPECT_FALSE(roundTrip(port, get()).starts_with("HTTP/1.1 200")) << "plain HTTP on the TLS port";
    }
}

// A sensor or an application may carry any name; as a label value it is kept readable.
TEST(MetricsExport, LongNamesAreElidedInTheLabels) {
    MetricState state;
    state.thermalState = 0;
    state.cpuTemperature = 48.0;
    state.thermalSensor = std::string(300, 's');
    TopAppInfo app;
    app.name = std::string(200, 'a');
    const metrics::Readings r = exportReadings(state, {app}, 0);
    EXPECT_EQ(r.thermalSensor, std::string(127, 's') + "\xE2\x80\xA6");
    ASSERT_EQ(r.apps.size(), 1u);
    EXPECT_EQ(r.apps[0].name, std::string(127, 'a') + "\xE2\x80\xA6");

    state.thermalSensor = "coretemp Package id 0";
    EXPECT_EQ(exportReadings(state, {}, 0).thermalSensor, "coretemp Package id 0");
}
