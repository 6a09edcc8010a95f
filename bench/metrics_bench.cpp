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

// A cycle as the program runs it: the same applications, new values.
void BM_RegistryUpdate(benchmark::State& state) {
    metrics::ExportRegistry registry;
    const metrics::Readings a = readings(0), b = readings(1);
    bool flip = false;
    for (auto _ : state) {
        registry.update(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_RegistryUpdate);

// The worst cycle: every application left and ten others came (series removed and added).
void BM_RegistryUpdateAllAppsReplaced(benchmark::State& state) {
    metrics::ExportRegistry registry;
    metrics::Readings a = readings(0), b = readings(0);
    for (auto& app : b.apps) app.name += " (other)";
    bool flip = false;
    for (auto _ : state) {
        registry.update(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_RegistryUpdateAllAppsReplaced);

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
    char buf[16384];
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            ::close(fd);
            state.SkipWithError("no answer");
            break;
        }
        std::size_t total = 0;
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) total += static_cast<std::size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ScrapeOverHttp)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
