// The built program feeding Prometheus: `--once --openmetrics` checked by promtool, and `--listen`
// scraped over loopback, by a real Prometheus server in the end-to-end case.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doubles/FakeProcTree.h"
#include "support/EventLoopWait.h"
#include "support/Siege.h"

namespace {

using corvella::testkit::waitUntil;

// The fixtures are shared by the tests and are not to be written to. A test that changes one works
// on a copy from copyTree.
const QString kFixtures = CORVELLA_FIXTURES;

// Starts from the environment of the test run, then cuts the program off from the user's settings
// and from any display. The extra variables go in last, so they win over inherited ones and over
// those set here.
QProcessEnvironment programEnv(const QString& configHome, const std::map<QString, QString>& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    for (const auto& [name, value] : extra) env.insert(name, value);
    return env;
}

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

RunResult run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
              const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A port nobody listens on right now.
int freePort() {
    // Binds to port 0 on loopback so that the system picks a free port, reads the number back and
    // closes the socket again. The port is not reserved, so callers should use it at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stays 0 if bind or getsockname fails, and callers can test for that.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

struct Response {
    int status = 0;
    // Includes the status line, since it is everything before the blank line.
    std::string headers;
    std::string body;
};

// One HTTP/1.1 request to 127.0.0.1:`port` (or [::1]:`port`); nullopt when nothing answers.
std::optional<Response> http(int port, const std::string& method, const std::string& target,
                             const std::string& extraHeaders = {}, bool ipv6 = false) {
    // Sends one request over a plain socket and reads until the server closes the connection.
    // Without an answer the result is empty rather than a test failure, which lets callers use it
    // inside waitUntil while a server is still starting.
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    // Limits each recv to five seconds. A server that accepts the connection and then says nothing
    // would otherwise block the test for good, because waitUntil cannot interrupt a call.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<std::uint16_t>(port));
    a6.sin6_addr = in6addr_loopback;
    const int connected = ipv6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                               : ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (connected != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // "Connection: close" is what ends the reading loop below, as the length of the answer is not
    // looked at. Each extra header has to bring its own line end, since the next header follows
    // directly.
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                                "Connection: close\r\nContent-Length: 0\r\n\r\n";
    // With MSG_NOSIGNAL a connection closed by the other side is reported as an error. Without it
    // SIGPIPE would end the whole test program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::string raw;
    char buf[4096];
    // Stops at 0, when the server has closed, and at -1, which includes the timeout. What has
    // arrived by then is still examined.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const auto end = raw.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters long, the least that holds a full status code. Without the
    // blank line the headers are incomplete, which counts as no answer.
    if (raw.size() < 12 || end == std::string::npos) return std::nullopt;
    // The code starts at offset 9, after "HTTP/1.1 ", and atoi stops at the space behind it. The
    // body starts four bytes after the end of the headers, past the blank line, and is kept as it
    // was sent.
    return Response{std::atoi(raw.c_str() + 9), raw.substr(0, end), raw.substr(end + 4)};
}

// Each check here asks the program or a server over the network: once every 200 ms is enough.
constexpr int kPollEvery = 200;

// A copy of a fixture folder that a test may change.
QString copyTree(const QString& fixture, const QString& into) {
    // Copies the files directly in the folder and not its subfolders. QFile::copy does not replace
    // an existing file, so the target should be a new folder.
    QDir().mkpath(into);
    for (const QString& name : QDir(kFixtures + "/" + fixture).entryList(QDir::Files)) {
        QFile::copy(kFixtures + "/" + fixture + "/" + name, into + "/" + name);
    }
    return into;
}

// Returns nothing because the ASSERT macros need a void function. A failure here leaves only this
// helper, and the calling test goes on. Existing content is replaced.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The program in terminal mode, ended with SIGTERM when the test is done.
class Running {
public:
    // Returns once the process has started, which is earlier than the moment it listens. Tests
    // therefore poll with waitUntil before they expect an answer.
    Running(const QStringList& args, const QProcessEnvironment& env) {
        p_.setProcessEnvironment(env);
        p_.start(CORVELLA_BINARY, args);
        p_.waitForStarted();
    }
    ~Running() {
        // Asks first and kills only after ten seconds. If a test has already ended the program,
        // both calls have nothing left to do.
        p_.terminate();
        if (!p_.waitForFinished(10000)) p_.kill();
    }
    QProcess& process() { return p_; }

private:
    QProcess p_;
};

// A bcrypt hash of `password` (cost 4: these tests check many).
std::string bcryptHash(const char* password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn("$2b$", 4, nullptr, 0, setting, sizeof setting)) return {};
    crypt_data area{};
    const char* hash = ::crypt_rn(password, setting, &area, sizeof area);
    return hash ? hash : "";
}

// A self-signed certificate for 127.0.0.1 at `name`.crt and its key at `name`.key.
bool makeCertificate(const QString& name) {
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

// Replaces `path` whole, as an editor or a deployment does (a new file renamed over the old).
void replaceFile(const QString& path, const QByteArray& text) {
    writeFile(path + ".new", text);
    ASSERT_EQ(::rename((path + ".new").toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
}

// The value of a Prometheus query at `at` (seconds since the epoch; now when 0), nullopt when the
// server gives nothing.
std::optional<double> prometheusValue(int webPort, const QString& expression, double at = 0) {
    std::string target = "/api/v1/query?query=" + QUrl::toPercentEncoding(expression).toStdString();
    if (at > 0) target += "&time=" + std::to_string(at);
    const auto r = http(webPort, "GET", target);
    if (!r || r->status != 200) return std::nullopt;
    const QJsonArray result =
        QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object()["data"].toObject()["result"].toArray();
    if (result.isEmpty()) return std::nullopt;
    return result.at(0).toObject()["value"].toArray().at(1).toString().toDouble();
}

// A real Prometheus scrapes the running program with two jobs, one every 2 s that keeps its
// connection and one every 6 s that opens a new one each time (the endpoint closes a connection
// silent for 5 s), while 600 connections from 127.0.0.2–4 trickle requests and 300 from 127.0.0.1
// hold connections silently, each reconnecting when closed: every scrape of both jobs succeeds.
void prometheusUnderSiege(bool tls) {
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    if (prometheus.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus; scripts/install-deps)";
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 2048 && files.rlim_max >= 2048) {
        files.rlim_cur = 2048;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_GE(files.rlim_cur, 2048u) << "the siege needs 2048 open files";
    QTemporaryDir work;
    const QString d = work.path();
    const int port = freePort();
    QStringList args{"--tty",
                     "--listen",
                     QString("127.0.0.1:%1").arg(port),
                     "--procfs",
                     kFixtures + "/proc-captured",
                     "--sysfs",
                     kFixtures + "/sys-thermal"};
    QString scheme = "http", tlsConfig;
    if (tls) {
        ASSERT_TRUE(makeCertificate(d + "/server"));
        writeFile(d + "/web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
        args << "--web-config" << d + "/web.yml";
        scheme = "https";
        tlsConfig = "    tls_config:\n      ca_file: " + d + "/server.crt\n";
    }
    Running program(args, programEnv(d + "/config"));

    const int webPort = freePort();
    const QString job = QString("  - job_name: %1\n    scrape_interval: %2\n    scrape_timeout: 2s\n    scheme: %3\n%4"
                                "    static_configs:\n      - targets: ['127.0.0.1:%5']\n");
    writeFile(d + "/prometheus.yml", ("global:\n  evaluation_interval: 1s\nscrape_configs:\n" +
                                      job.arg("keepalive", "2s", scheme, tlsConfig).arg(port) +
                                      job.arg("fresh", "6s", scheme, tlsConfig).arg(port))
                                         .toUtf8());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {"--config.file=" + d + "/prometheus.yml", "--storage.tsdb.path=" + d + "/data",
                              QString("--web.listen-address=127.0.0.1:%1").arg(webPort)});
    ASSERT_TRUE(server.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(15000)) p.kill();
        }
    } stop{server};
    ASSERT_TRUE(waitUntil(
        [&] {
            return prometheusValue(webPort, "up{job=\"keepalive\"}") == 1.0 &&
                   prometheusValue(webPort, "up{job=\"fresh\"}") == 1.0;
        },
        30000, kPollEvery))
        << server.readAll().toStdString();

    const double from = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    {
        corvella::testkit::Siege siege(port, 600, 300,
                                       tls ? std::string("\x16\x03\x01\x02\x00", 5)
                                           : std::string("GET /metrics HTTP/1.1\r\nHost: a\r\nX-Slow: "));
        std::this_thread::sleep_for(std::chrono::seconds(19));
        std::printf("siege: %ld connections opened\n", siege.connects());
    }
    // The scrapes that began in the siege, seen once Prometheus has stored the last of them.
    const double to = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const QString range = QString("[%1s]").arg(static_cast<int>(to - from));
    for (const char* name : {"keepalive", "fresh"}) {
        SCOPED_TRACE(name);
        const QString selector = QString("up{job=\"%1\"}").arg(name) + range;
        const auto scrapes = prometheusValue(webPort, "count_over_time(" + selector + ")", to);
        const auto up = prometheusValue(webPort, "sum_over_time(" + selector + ")", to);
        std::printf("%s job: up %g of %g scrapes\n", name, up.value_or(-1), scrapes.value_or(-1));
        ASSERT_TRUE(scrapes && up);
        EXPECT_GE(*scrapes, std::string_view(name) == "fresh" ? 3 : 8);
        EXPECT_EQ(*up, *scrapes);
    }
}

}  // namespace

// Every exposition promtool reads is accepted: the fixture trees as they are (a missing
// MemAvailable, no sensor) and a tree whose applications' names carry quotes, a line feed, a
// backslash and bytes that are not UTF-8.
TEST(ProgramMetrics, OnceOpenMetricsPassesPromtool) {
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus; scripts/install-deps)";
    QTemporaryDir config;

    corvella::fakes::FakeProcTree tree;
    QFile meminfo(kFixtures + "/proc-captured/meminfo");
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    tree.writeFile("proc/meminfo", meminfo.readAll().toStdString());
    tree.addDesktopEntry("odd.desktop", "[Desktop Entry]\nType=Application\nName=Say \"hi\"\\nto C:\\\\ \xff\xfe all\n"
                                        "Exec=/opt/odd/bin/odd\n");
    tree.addDesktopEntry("plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\nExec=/usr/bin/plain\n");
    tree.addProcess({.pid = 500, .comm = "odd", .exe = "/opt/odd/bin/odd", .argv = {"/opt/odd/bin/odd"}, .cgroup = {}});
    tree.addProcess({.pid = 501, .comm = "plain", .exe = "/usr/bin/plain", .argv = {"/usr/bin/plain"}, .cgroup = {}});
    const QString data = QString::fromStdString(tree.dataDir());

    struct Case {
        QString procfs;
        QString sysfs;
        bool apps;
    };
    const Case cases[] = {
        {kFixtures + "/proc-captured", kFixtures + "/sys-thermal", false},
        {kFixtures + "/proc-no-memavailable", kFixtures + "/sys-none", false},
        {kFixtures + "/proc-truncated", kFixtures + "/sys-thermal", false},
        {QString::fromStdString(tree.procfs()), kFixtures + "/sys-none", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.procfs.toStdString());
        const auto env = programEnv(config.path(), {{"XDG_DATA_HOME", data}, {"XDG_DATA_DIRS", data}});
        const RunResult once =
            run(CORVELLA_BINARY, {"--once", "--openmetrics", "--procfs", c.procfs, "--sysfs", c.sysfs}, env);
        ASSERT_EQ(once.exitCode, 0) << once.err.toStdString();
        EXPECT_TRUE(once.out.endsWith("# EOF\n")) << once.out.toStdString();
        EXPECT_FALSE(once.out.contains("keep_awake")) << "a one-shot copy cannot know the running program's keep-awake";
        if (c.apps) {
            EXPECT_TRUE(once.out.contains(
                "corvella_app_cpu_ratio{app=\"Say \\\"hi\\\"\\nto C:\\\\ \xef\xbf\xbd\xef\xbf\xbd all\","
                "desktop_id=\"odd.desktop\"} 0\n"))
                << once.out.toStdString();
            EXPECT_TRUE(once.out.contains("{app=\"Plain\",desktop_id=\"plain.desktop\"}"));
        }
        const RunResult check = run(promtool, {"check", "metrics"}, QProcessEnvironment::systemEnvironment(), once.out);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString() << "\n"
                                     << once.out.toStdString();
    }
}

// The endpoint answers GET /metrics in the format asked for and nothing else; a port that is
// taken ends the terminal mode with exit code 2 and a clear line; an address open to the network
// is said once.
TEST(ProgramMetrics, ListenServesOnlyGetMetricsAndRefusesATakenPort) {
    QTemporaryDir config;
    const auto env = programEnv(config.path());
    const QStringList tree{"--procfs", kFixtures + "/proc-captured", "--sysfs", kFixtures + "/sys-thermal"};
    const int port = freePort();
    ASSERT_GT(port, 0);
    Running program(QStringList{"--tty", "--listen", QString("127.0.0.1:%1").arg(port)} + tree, env);

    std::optional<Response> plain;
    ASSERT_TRUE(waitUntil(
        [&] {
            plain = http(port, "GET", "/metrics");
            return plain && plain->body.find("corvella_memory_used_bytes 349265920") != std::string::npos;
        },
        20000, kPollEvery))
        << (plain ? plain->body : "no answer");
    EXPECT_EQ(plain->status, 200);
    EXPECT_NE(plain->headers.find("text/plain; version=0.0.4"), std::string::npos) << plain->headers;

    const auto om = http(port, "GET", "/metrics",
                         "Accept: application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5\r\n");
    ASSERT_TRUE(om);
    EXPECT_NE(om->headers.find("application/openmetrics-text; version=1.0.0"), std::string::npos) << om->headers;
    EXPECT_TRUE(om->body.ends_with("# EOF\n"));

    const std::pair<std::pair<const char*, const char*>, int> refused[] = {
        {{"GET", "/"}, 404},         {{"GET", "/metrics/x"}, 404}, {{"GET", "/metricsx"}, 404},
        {{"POST", "/metrics"}, 405}, {{"PUT", "/metrics"}, 405},   {{"DELETE", "/metrics"}, 405},
        {{"POST", "/other"}, 404},   {{"HEAD", "/metrics"}, 200},  {{"TRACE", "/metrics"}, 405},
    };
    for (const auto& [request, status] : refused) {
        const auto r = http(port, request.first, request.second);
        ASSERT_TRUE(r) << request.first << " " << request.second;
        EXPECT_EQ(r->status, status) << request.first << " " << request.second;
        if (std::string_view(request.first) == "HEAD") {
            EXPECT_EQ(r->body, "") << "an answer to HEAD has no body";
        }
    }

    // The same port again: taken.
    const RunResult second = run(CORVELLA_BINARY, QStringList{"--tty", "--listen", QString::number(port)} + tree, env);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.err.toStdString(), "corvella: cannot listen on 127.0.0.1:" + std::to_string(port) +
                                            ": the port is in use; metrics are not served\n");

    // An IPv6 address is served where the machine has IPv6, and refused with that reason where not.
    {
        const int v6port = freePort();
        Running v6(QStringList{"--tty", "--listen", QString("[::1]:%1").arg(v6port)} + tree, env);
        QFile inet6("/proc/net/if_inet6");
        if (inet6.open(QIODevice::ReadOnly) && !inet6.readAll().isEmpty()) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto r = http(v6port, "GET", "/metrics", {}, true);
                    return r && r->status == 200;
                },
                20000, kPollEvery))
                << v6.process().readAllStandardError().toStdString();
        } else {
            ASSERT_TRUE(corvella::testkit::hasEnded(v6.process(), 10000)) << "an IPv6 address was taken";
            EXPECT_EQ(v6.process().exitCode(), 2);
            const QByteArray err = v6.process().readAllStandardError();
            EXPECT_TRUE(err.contains("this machine has no IPv6; use an IPv4 address")) << err.toStdString();
        }
    }

    // Written out to every interface: allowed, and said once.
    const int open = freePort();
    Running exposed(QStringList{"--tty", "--listen", QString("0.0.0.0:%1").arg(open)} + tree, env);
    ASSERT_TRUE(waitUntil([&] { return http(open, "GET", "/metrics").has_value(); }, 20000, kPollEvery));
    exposed.process().terminate();
    exposed.process().waitForFinished(10000);
    EXPECT_EQ(exposed.process().readAllStandardError().toStdString(),
              "corvella: metrics at http://0.0.0.0:" + std::to_string(open) +
                  "/metrics are reachable from the network\n");

    for (const char* bad : {"127.0.0.1:0", "example.org:9100", "127.0.0.1:65536", "[::1]9100", "9100x"}) {
        const RunResult r = run(CORVELLA_BINARY, QStringList{"--tty", "--listen", bad} + tree, env);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.startsWith("corvella: '")) << r.err.toStdString();
    }
}

// A real Prometheus server scrapes the running program every second; its query API shows the
// fixture's used memory, then the new figure once the fixture changes.
TEST(ProgramMetrics, PrometheusScrapesTheRunningProgram) {
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    if (prometheus.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus; scripts/install-deps)";
    QTemporaryDir work;
    const QString procfs = copyTree("proc-captured", work.path() + "/proc");
    const int port = freePort();
    Running program({"--tty", "--listen", QString("127.0.0.1:%1").arg(port), "--procfs", procfs, "--sysfs",
                     kFixtures + "/sys-thermal"},
                    programEnv(work.path() + "/config"));

    const int webPort = freePort();
    writeFile(work.path() + "/prometheus.yml", QString("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                                       "scrape_configs:\n  - job_name: corvella\n    static_configs:\n"
                                                       "      - targets: ['127.0.0.1:%1']\n")
                                                   .arg(port)
                                                   .toUtf8());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus,
                 {"--config.file=" + work.path() + "/prometheus.yml", "--storage.tsdb.path=" + work.path() + "/data",
                  QString("--web.listen-address=127.0.0.1:%1").arg(webPort)});
    ASSERT_TRUE(server.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(15000)) p.kill();
        }
    } stop{server};

    auto memoryUsed = [&]() -> std::optional<QString> {
        const auto r = http(webPort, "GET", "/api/v1/query?query=corvella_memory_used_bytes");
        if (!r || r->status != 200) return std::nullopt;
        const QJsonArray result =
            QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object()["data"].toObject()["result"].toArray();
        if (result.isEmpty()) return std::nullopt;
        return result.at(0).toObject()["value"].toArray().at(1).toString();
    };
    // MemTotal 24683536 kB − MemAvailable 24342456 kB.
    std::optional<QString> seen;
    EXPECT_TRUE(waitUntil([&] { return (seen = memoryUsed()) == QString("349265920"); }, 90000, kPollEvery))
        << (seen ? seen->toStdString() : "nothing") << "\n"
        << server.readAll().toStdString();

    QFile in(procfs + "/meminfo");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    in.close();
    text.replace("MemAvailable:   24342456 kB", "MemAvailable:   20000000 kB");
    writeFile(procfs + "/meminfo", text);
    const QString changed = QString::number((24683536LL - 20000000LL) * 1024);
    EXPECT_TRUE(waitUntil([&] { return (seen = memoryUsed()) == changed; }, 60000, kPollEvery))
        << (seen ? seen->toStdString() : "nothing");
}

// The same server scrapes over TLS with basic authentication: with the right password the target
// is up; with a wrong one it is down, and the endpoint gave it nothing.
TEST(ProgramMetrics, PrometheusScrapesOverTlsWithBasicAuth) {
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    if (prometheus.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus; scripts/install-deps)";
    QTemporaryDir work;
    const QString d = work.path();
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
                              d + "/server.crt", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_TRUE(::crypt_gensalt_rn("$2b$", 6, nullptr, 0, setting, sizeof setting));
    crypt_data area{};
    const char* hash = ::crypt_rn("scrape me", setting, &area, sizeof area);
    ASSERT_TRUE(hash);
    QDir().mkpath(d + "/conf");
    writeFile(d + "/conf/web.yml", QString("tls_server_config:\n  cert_file: ../server.crt\n  key_file: ../server.key\n"
                                           "basic_auth_users:\n  prometheus: %1\n")
                                       .arg(hash)
                                       .toUtf8());
    const int port = freePort();
    Running program({"--tty", "--listen", QString("127.0.0.1:%1").arg(port), "--web-config", d + "/conf/web.yml",
                     "--procfs", kFixtures + "/proc-captured", "--sysfs", kFixtures + "/sys-thermal"},
                    programEnv(d + "/config"));

    const int webPort = freePort();
    const QString job = QString("  - job_name: %1\n    scheme: https\n    tls_config:\n      ca_file: %2/server.crt\n"
                                "    basic_auth:\n      username: prometheus\n      password: '%3'\n"
                                "    static_configs:\n      - targets: ['127.0.0.1:%4']\n");
    writeFile(d + "/prometheus.yml",
              ("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\nscrape_configs:\n" +
               job.arg("corvella", d, "scrape me").arg(port) + job.arg("guesser", d, "guess").arg(port))
                  .toUtf8());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {"--config.file=" + d + "/prometheus.yml", "--storage.tsdb.path=" + d + "/data",
                              QString("--web.listen-address=127.0.0.1:%1").arg(webPort)});
    ASSERT_TRUE(server.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(15000)) p.kill();
        }
    } stop{server};

    auto query = [&](const QString& expression) -> std::optional<QString> {
        const auto r = http(webPort, "GET", "/api/v1/query?query=" + QUrl::toPercentEncoding(expression).toStdString());
        if (!r || r->status != 200) return std::nullopt;
        const QJsonArray result =
            QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object()["data"].toObject()["result"].toArray();
        if (result.isEmpty()) return std::nullopt;
        return result.at(0).toObject()["value"].toArray().at(1).toString();
    };
    std::optional<QString> up, memory, guesser;
    EXPECT_TRUE(waitUntil(
        [&] {
            up = query("up{job=\"corvella\"}");
            memory = query("corvella_memory_used_bytes{job=\"corvella\"}");
            guesser = query("up{job=\"guesser\"}");
            return up == QString("1") && memory == QString("349265920") && guesser == QString("0");
        },
        90000, kPollEvery))
        << "up " << up.value_or("nothing").toStdString() << ", memory " << memory.value_or("nothing").toStdString()
        << ", guesser " << guesser.value_or("nothing").toStdString() << "\n"
        << server.readAll().toStdString();
    EXPECT_FALSE(query("corvella_memory_used_bytes{job=\"guesser\"}")) << "a wrong password got the readings";
}

// A web configuration that cannot be used (from --web-config or the setting) is named with its
// line, and the terminal mode ends with exit code 2 rather than serving without it.
TEST(ProgramMetrics, ABadWebConfigurationIsNamedAndNotServed) {
    QTemporaryDir config;
    QDir().mkpath(config.path() + "/corvella");
    const QString web = config.path() + "/web.yml";
    writeFile(web, "tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n  client_auth_type: Sometimes\n");
    const QStringList tree{"--tty", "--procfs", kFixtures + "/proc-captured", "--sysfs", kFixtures + "/sys-none"};
    const int port = freePort();
    const std::string expected = "corvella: web configuration " + web.toStdString() +
                                 ", line 4: client_auth_type 'Sometimes' is not one of NoClientCert, "
                                 "VerifyClientCertIfGiven, RequireAndVerifyClientCert; metrics are not served\n";
    const RunResult byOption =
        run(CORVELLA_BINARY, QStringList{"--listen", QString::number(port), "--web-config", web} + tree,
            programEnv(config.path()));
    EXPECT_EQ(byOption.exitCode, 2);
    EXPECT_EQ(byOption.err.toStdString(), expected);

    writeFile(config.path() + "/corvella/defaults.json",
              QJsonDocument(QJsonObject{{"metricsListen", port}, {"metricsWebConfig", web}}).toJson());
    const RunResult bySetting = run(CORVELLA_BINARY, tree, programEnv(config.path()));
    EXPECT_EQ(bySetting.exitCode, 2);
    EXPECT_EQ(bySetting.err.toStdString(), expected);
}

// The settings key does what --listen does; a value that is no address is said once and the
// program runs on without the endpoint. Off when unset.
TEST(ProgramMetrics, TheSettingTurnsTheEndpointOn) {
    const QStringList tree{"--tty", "--procfs", kFixtures + "/proc-captured", "--sysfs", kFixtures + "/sys-none"};
    const int port = freePort();
    QTemporaryDir config;
    QDir().mkpath(config.path() + "/corvella");
    writeFile(config.path() + "/corvella/defaults.json", QString("{\"metricsListen\": \"%1\"}").arg(port).toUtf8());
    {
        Running program(tree, programEnv(config.path()));
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto r = http(port, "GET", "/metrics");
                return r && r->status == 200;
            },
            20000, kPollEvery));
    }
    writeFile(config.path() + "/corvella/defaults.json", "{\"metricsListen\": \"somewhere\"}");
    Running program(tree, programEnv(config.path()));
    QProcess& p = program.process();
    EXPECT_TRUE(p.waitForReadyRead(20000)) << "the title is shown: the program runs on";
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    p.waitForFinished(10000);
    EXPECT_EQ(p.readAllStandardError().toStdString(),
              "corvella: metricsListen: 'somewhere' is not a listening address: the port is a number from 1 to 65535; "
              "metrics are not served\n");

    // A NUL in the value is shown, not taken for the end of the message.
    writeFile(config.path() + "/corvella/defaults.json", "{\"metricsListen\": \"98\\u00007\"}");
    Running nul(tree, programEnv(config.path()));
    EXPECT_TRUE(nul.process().waitForReadyRead(20000));
    nul.process().terminate();
    nul.process().waitForFinished(10000);
    EXPECT_EQ(nul.process().readAllStandardError().toStdString(),
              "corvella: metricsListen: '98\\x007' is not a listening address: the port is a number from 1 to 65535; "
              "metrics are not served\n");
}

// The web configuration is read again while the program runs: a changed password, a swapped
// certificate, a deleted certificate and YAML that does not parse each take effect within a couple
// of seconds; one that cannot be used stops the metrics (503) and is said once with its line, until
// it is mended. SIGHUP reads it again at once, even when no file looks changed, and does not quit.
TEST(ProgramMetrics, TheWebConfigurationIsReadAgainWhileServing) {
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed (scripts/install-deps)";
    QTemporaryDir work;
    const QString d = work.path();
    ASSERT_TRUE(makeCertificate(d + "/a") && makeCertificate(d + "/b"));
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const std::string one = bcryptHash("one"), two = bcryptHash("two");
    ASSERT_EQ(one.size(), two.size());
    auto config = [&](const std::string& hash) {
        return QByteArray::fromStdString("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                         "basic_auth_users:\n  prometheus: " +
                                         hash + "\n");
    };
    const QString web = d + "/web.yml";
    writeFile(d + "/server.crt", read(d + "/a.crt"));
    writeFile(d + "/server.key", read(d + "/a.key"));
    writeFile(web, config(one));
    const int port = freePort();
    Running program({"--tty", "--listen", QString("127.0.0.1:%1").arg(port), "--web-config", web, "--procfs",
                     kFixtures + "/proc-captured", "--sysfs", kFixtures + "/sys-thermal"},
                    programEnv(d + "/config"));
    // The status curl gets with this password, trusting this certificate; "000" when TLS fails.
    auto status = [&](const char* password, const char* authority) {
        QProcess p;
        p.start(curl, {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", "--cacert",
                       d + "/" + authority + ".crt", "-u", QString("prometheus:") + password,
                       QString("https://127.0.0.1:%1/metrics").arg(port)});
        p.waitForFinished(10000);
        return p.readAllStandardOutput().toStdString();
    };
    QByteArray err;
    auto becomes = [&](const char* password, const char* authority, const std::string& expected) {
        std::string seen;
        const bool ok = waitUntil([&] { return (seen = status(password, authority)) == expected; }, 20000, kPollEvery);
        err += program.process().readAllStandardError();
        return ok ? testing::AssertionSuccess()
                  : testing::AssertionFailure() << password << "/" << authority << ": " << seen << "\n"
                                                << err.toStdString();
    };
    ASSERT_TRUE(becomes("one", "a", "200"));

    // A password changed: the old one is refused from the moment the new file is read.
    replaceFile(web, config(two));
    EXPECT_TRUE(becomes("two", "a", "200"));
    EXPECT_EQ(status("one", "a"), "401");

    // The certificate swapped for another.
    replaceFile(d + "/server.key", read(d + "/b.key"));
    replaceFile(d + "/server.crt", read(d + "/b.crt"));
    EXPECT_TRUE(becomes("two", "b", "200"));
    EXPECT_EQ(status("two", "a"), "000") << "the old certificate is still served";

    // The certificate deleted: no metrics, said once; back when it is there again.
    ASSERT_TRUE(QFile::remove(d + "/server.crt"));
    EXPECT_TRUE(becomes("two", "b", "503"));
    // What the program says reaches this side's buffer only while it waits for it: gathered for
    // 2.5 s, long enough for a second saying of it to show, however slowly a loaded machine passes
    // it on.
    const auto gatherSaid = [&] {
        QElapsedTimer gathering;
        gathering.start();
        while (gathering.elapsed() < 2500) {
            program.process().waitForReadyRead(100);
            err += program.process().readAllStandardError();
        }
    };
    gatherSaid();
    const std::string missing = "corvella: web configuration " + web.toStdString() + ", line 2: cert_file '" +
                                (d + "/server.crt").toStdString() +
                                "' cannot be read: No such file or directory; metrics are not served\n";
    EXPECT_EQ(err.toStdString(), missing);
    writeFile(d + "/server.crt", read(d + "/b.crt"));
    EXPECT_TRUE(becomes("two", "b", "200"));

    // YAML that does not parse: the same.
    err.clear();
    replaceFile(web, "tls_server_config:\n  cert_file: [server.crt\n  key_file: server.key\n");
    EXPECT_TRUE(becomes("two", "b", "503"));
    gatherSaid();
    // (The line that the mended certificate is served may come in just before.)
    EXPECT_TRUE(err.contains(("corvella: web configuration " + web.toStdString() + ", line 3: not YAML: ").c_str()) &&
                err.count("metrics are not served") == 1)
        << err.toStdString();
    replaceFile(web, config(two));
    EXPECT_TRUE(becomes("two", "b", "200"));

    // The password changed in place with the file's size and time kept: only SIGHUP sees it.
    struct stat before {};
    ASSERT_EQ(::stat(web.toLocal8Bit().constData(), &before), 0);
    {
        QFile f(web);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(config(one));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, web.toLocal8Bit().constData(), times, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(status("two", "b"), "200") << "a file that looks the same is not read again";
    ::kill(static_cast<pid_t>(program.process().processId()), SIGHUP);
    EXPECT_TRUE(becomes("one", "b", "200"));
    EXPECT_EQ(status("two", "b"), "401");
    EXPECT_EQ(program.process().state(), QProcess::Running) << "SIGHUP quit the program";
}

TEST(ProgramMetrics, PrometheusScrapesThroughASiege) { prometheusUnderSiege(false); }

TEST(ProgramMetrics, PrometheusScrapesThroughASiegeOverTls) { prometheusUnderSiege(true); }
