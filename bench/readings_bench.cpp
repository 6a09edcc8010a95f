// Processor load and network throughput cost one read of /proc/stat and a few sysfs files per
// 3-second cycle: each reading on this machine's real files, and the parser alone on the captured
// /proc/stat. Goal: both readings together well under a millisecond of CPU time a cycle. The
// machine is shared, so each figure is taken five times; compare the medians of CPU time.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/linux/Files.h"
#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/ProcStat.h"

using namespace corvella;

static void BM_ParseProcessorTimes_Captured(benchmark::State& state) {
    const std::string text =
        platform::readTextFile(std::string(CORVELLA_FIXTURES) + "/proc-captured/stat").value_or("");
    for (auto _ : state) benchmark::DoNotOptimize(platform::parseProcessorTimes(text));
}
BENCHMARK(BM_ParseProcessorTimes_Captured)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ProcessorTimes_RealProcStat(benchmark::State& state) {
    for (auto _ : state) {
        const auto text = platform::readTextFile("/proc/stat");
        benchmark::DoNotOptimize(text ? platform::parseProcessorTimes(*text) : std::nullopt);
    }
}
BENCHMARK(BM_ProcessorTimes_RealProcStat)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_NetworkCounters_RealSysfs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::readNetworkCounters("/sys"));
}
BENCHMARK(BM_NetworkCounters_RealSysfs)->Repetitions(5)->ReportAggregatesOnly(true);

// Twelve interfaces, three of them counted: what a laptop with containers and a VPN lists.
static void BM_NetworkCounters_FixtureTree(benchmark::State& state) {
    const std::string root = std::string(CORVELLA_FIXTURES) + "/sys-net";
    for (auto _ : state) benchmark::DoNotOptimize(platform::readNetworkCounters(root));
}
BENCHMARK(BM_NetworkCounters_FixtureTree)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
