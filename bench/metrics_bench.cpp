// The export's costs: the registry update each cycle pays on the main thread, formatting (paid
// once a cycle when the exposition is published), and one scrape end to end over loopback HTTP,
// beside the same scrape while hundreds of idle connections are open.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/export/MetricsExport.h"
#include "app/export/WebConfig.h"
#include "metrics/Exposition.h"
#include "metrics/PublishedExposition.h"

using namespace corvella;

namespace {

metrics::Readings readings(int cycle, int apps = 10) {
    metrics::Readings r;
    r.thermalState = 1;
    r.cpuTemperatureCelsius = 60.0 + cycle % 7;
    r.thermalSensor = "coretemp Package id 0";
    r.memoryUsedBytes = 8'000'000'000ULL + static_cast<unsigned>(cycle) * 4096;
    r.memoryTotalBytes = 16'000'000'000ULL;
    r.diskUsedBytes = 100'000'000'000ULL;
    r.diskTotalBytes = 500'000'000'000ULL;
    r.batteryChargeRatio = 0.76;
    r.batteryTimeToEmptySeconds = 7200;
    r.batteryCharging = false;
    r.keepAwakeRemainingSeconds = 0;
    r.version = "0.1.0";
    for (int i = 0; i < apps; ++i) {
        r.apps.push_back({"Application " + std::to_string(i), "org.example.App" + std::to_string(i) + ".desktop",
                          0.01 * ((i + cycle) % 13)});
    }
    return r;
}

// A cycle as the program runs it: the same applications with new values (appsReplaced:0), or the
// worst cycle, every application gone and ten others come (appsReplaced:1: series removed and added).
void BM_RegistryUpdate(benchmark::State& state) {
    const bool appsReplaced = state.range(0) != 0;
    metrics::ExportRegistry registry;
    const metrics::Readings a = readings(0);
    metrics::Readings b = readings(appsReplaced ? 0 : 1);
    if (appsReplaced) {
        for (auto& app : b.apps) app.name += " (other)";
    }
    bool flip = false;
    for (auto _ : state) {
        registry.update(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_RegistryUpdate)->ArgName("appsReplaced")->Arg(0)->Arg(1);

void BM_ScrapeOpenMetrics(benchmark::State& state) {
    metrics::ExportRegistry registry;
    registry.update(readings(0));
    for (auto _ : state) benchmark::DoNotOptimize(metrics::openMetricsText(registry.collect()));
}
BENCHMARK(BM_ScrapeOpenMetrics);

void BM_ScrapeText004(benchmark::State& state) {
    metrics::ExportRegistry registry;
    registry.update(readings(0));
    for (auto _ : state) benchmark::DoNotOptimize(metrics::prometheusText(registry.collect()));
}
BENCHMARK(BM_ScrapeText004);

// One request on a fresh connection to `to`: the answer's size, or -1 when it could not be sent.
// The answer itself is kept in `answer` when one is given.
long scrape(const sockaddr_in& to, const std::string& request, std::string* answer = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    char buf[16384];
    long total = 0;
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        total += n;
        if (answer) answer->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return total;
}

// Connections that hold the endpoint's attention without asking anything: `idle` connected and
// silent, `silent` sent half a request line and stopped. Closed when the object goes.
struct Loiterers {
    std::vector<int> fds;
    Loiterers(const sockaddr_in& to, int idle, int silent) {
        for (int i = 0; i < idle + silent; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                ::close(fd);
                break;
            }
            if (i >= idle) ::send(fd, "GET /met", 8, MSG_NOSIGNAL);
            fds.push_back(fd);
        }
    }
    ~Loiterers() {
        for (int fd : fds) ::close(fd);
    }
};

// One GET /metrics on a fresh loopback connection, as Prometheus sends it, answered by the
// endpoint: plain (idle:0), with 200 idle and 8 silent connections open (idle:200), and with basic
// authentication (auth:1). Real time is the scrape's latency; CPU time is the whole process's
// (client and server threads) per scrape.
void BM_ScrapeOverHttp(benchmark::State& state) {
    const int idle = static_cast<int>(state.range(0));
    const bool authenticated = state.range(1) != 0;
    metrics::ExportRegistry registry;
    registry.update(readings(0));
    auto exposition = std::make_shared<metrics::PublishedExposition>();
    exposition->publish(registry.collect());
    ListenAddress loopback{"127.0.0.1", 0, false, true};
    ListenFailure failure;
    // With basic authentication the scraper's password is checked with bcrypt once (the first
    // scrape, not measured), then known: what each measured scrape pays is parsing and a keyed hash.
    WebServing web;
    if (authenticated) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        crypt_data area{};
        const char* hash = ::crypt_gensalt_rn("$2b$", 10, nullptr, 0, setting, sizeof setting)
                               ? ::crypt_rn("s3cret", setting, &area, sizeof area)
                               : nullptr;
        if (!hash) {
            state.SkipWithError("no bcrypt");
            return;
        }
        web.config.users = {{"prometheus", hash}};
    }
    const auto endpoint = MetricsEndpoint::start(loopback, exposition, authenticated ? &web : nullptr, &failure);
    if (!endpoint) {
        state.SkipWithError(failure.message.c_str());
        return;
    }
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/openmetrics-text;version=1.0.0,"
        "text/plain;version=0.0.4;q=0.5\r\n" +
        std::string(authenticated ? "Authorization: Basic cHJvbWV0aGV1czpzM2NyZXQ=\r\n" : "") +
        "Connection: close\r\n\r\n";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(endpoint->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Loiterers loiterers(a, idle, idle > 0 ? 8 : 0);
    // Measured only once the endpoint is seen to answer the scrape itself, not with an error page.
    std::string first;
    if (scrape(a, request, &first) <= 0 || first.rfind("HTTP/1.1 200", 0) != 0) {
        state.SkipWithError(("the endpoint did not answer 200: " + first.substr(0, first.find('\r'))).c_str());
        return;
    }
    for (auto _ : state) {
        const long total = scrape(a, request);
        if (total < 0) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["open_connections"] = static_cast<double>(loiterers.fds.size());
}
BENCHMARK(BM_ScrapeOverHttp)
    ->ArgNames({"idle", "auth"})
    ->Args({0, 0})
    ->Args({200, 0})
    ->Args({0, 1})
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
