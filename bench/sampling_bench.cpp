// One sampling pass of the monitoring cycle (thermal state, memory, disk) on this machine's real
// /proc and /sys, beside the least any such pass must cost: one read of /proc/meminfo and one
// statfs(2). Goal: the pass costs at most 1.5× the floor. The machine is shared, so each figure
// is taken five times; compare the medians of CPU time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/ThermalSensors.h"
#include "sampling/MemoryDisk.h"

using namespace corvella;

static void BM_Floor_ReadMeminfoAndStatfs(benchmark::State& state) {
    char buffer[8192];
    for (auto _ : state) {
        const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
        ssize_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += n;
        ::close(fd);
        struct statfs st {};
        const int rc = ::statfs("/", &st);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(st.f_bfree);
    }
}
BENCHMARK(BM_Floor_ReadMeminfoAndStatfs)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_SamplingPass(benchmark::State& state) {
    platform::LinuxHost host(platform::Roots{});
    for (auto _ : state) {
        const int thermal = host.thermalState();
        const MemorySample memory = fetchMemory(host);
        const DiskSample disk = fetchDisk(host);
        benchmark::DoNotOptimize(thermal);
        benchmark::DoNotOptimize(memory.used);
        benchmark::DoNotOptimize(disk.used);
    }
}
BENCHMARK(BM_SamplingPass)->Repetitions(5)->ReportAggregatesOnly(true);

// The thermal part alone on a captured laptop tree (seven zones, six hwmon chips, one of them a
// suspended graphics card; this machine has none), as the host reads it (sensor list kept between
// readings) and as a walk of both class folders on every reading would.
static void BM_ThermalFixtureTree_Kept(benchmark::State& state) {
    platform::ThermalReader reader(std::string(CORVELLA_FIXTURES) + "/sys-intel-laptop");
    for (auto _ : state) benchmark::DoNotOptimize(reader.currentState());
}
BENCHMARK(BM_ThermalFixtureTree_Kept)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ThermalFixtureTree_DiscoverEveryTime(benchmark::State& state) {
    const std::string root = std::string(CORVELLA_FIXTURES) + "/sys-intel-laptop";
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::judgeThermal(platform::readSensors(platform::discoverSensors(root))));
    }
}
BENCHMARK(BM_ThermalFixtureTree_DiscoverEveryTime)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
