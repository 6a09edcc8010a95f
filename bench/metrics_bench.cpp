// The export's costs: the registry update each cycle pays on the main thread, and one scrape as
// the endpoint's thread pays it (collect and format), also end to end over loopback HTTP.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/MetricsExport.h"
#include "metrics/Exposition.h"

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

// One GET /metrics on a fresh loopback connection, as Prometheus sends it, answered by the endpoint.
void BM_ScrapeOverHttp(benchmark::State& state) {
    auto registry = std::make_shared<metrics::ExportRegistry>();
    registry->update(readings(0));
    std::string error;
    std::unique_ptr<MetricsEndpoint> endpoint;
    for (int port = 19877; !endpoint && port < 19977; ++port) {
        endpoint = MetricsEndpoint::start(*parseListenAddress(std::to_string(port), &error), registry, &error);
    }
    if (!endpoint) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/openmetrics-text;version=1.0.0,"
        "text/plain;version=0.0.4;q=0.5\r\nConnection: close\r\n\r\n";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(endpoint->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
}
BENCHMARK(BM_ScrapeOverHttp)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
