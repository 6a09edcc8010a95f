// One status-title build, and one battery fetch against reading the same sysfs attributes by hand.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "platform/linux/SysfsPowerSources.h"
#include "support/ControllerHarness.h"

using namespace corvella;

namespace {

// Stands in for the sysfs root: the provider below gets it as its second root, and the
// hand-written read appends "/class/power_supply" to it, so both walk the same captured files.
const std::string kLaptop = std::string(CORVELLA_FIXTURES) + "/power_supply/laptop";

void BM_BuildStatusTitle(benchmark::State& state) {
    testkit::ControllerHarness h;
    // The values are set once, before the timed loop, so each iteration builds the title from the
    // same state and no sampling is counted.
    AppDelegate app(h.services());
    app.metrics.thermalState = 1;
    app.metrics.memPercent = 96.2;
    app.metrics.diskPercent = 63;
    app.metrics.memoryRead = app.metrics.diskRead = true;
    app.metrics.hasBattery = true;
    app.metrics.batteryPercent = 76;
    app.metrics.batteryTime = 185;
    for (auto _ : state) benchmark::DoNotOptimize(app.buildStatusTitle());
}
BENCHMARK(BM_BuildStatusTitle);

void BM_FetchBattery(benchmark::State& state) {
    testkit::ControllerHarness h;
    AppDelegate app(
        h.services(nullptr, std::make_shared<platform::SysfsPowerSources>(platform::Roots{"/proc", kLaptop})));
    for (auto _ : state) {
        app.fetchBattery();
        benchmark::DoNotOptimize(app.metrics.batteryTime);
    }
    // Checked after the loop, outside the timing: without a battery, or with an estimate other
    // than the captured laptop's 250 minutes, the run ends as an error and not as a misleadingly
    // fast figure.
    if (!app.metrics.hasBattery || app.metrics.batteryTime != 250) state.SkipWithError("fixture not read");
}
BENCHMARK(BM_FetchBattery);

// The floor: list the folder and read the attributes a fetch needs, nothing more.
std::size_t readRaw(const std::string& path, char* buf, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // An attribute the battery lacks counts as zero bytes, so it costs one failed open.
    if (fd < 0) return 0;
    // The buffer gets no terminating zero; callers must pair it with the returned length.
    const ssize_t n = ::read(fd, buf, size);
    ::close(fd);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void BM_ReadSysfsDirectly(benchmark::State& state) {
    const std::string dirPath = kLaptop + "/class/power_supply";
    char buf[256];
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(dirPath.c_str());
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        }
        ::closedir(dir);
        // readdir promises no order.
        std::sort(names.begin(), names.end());
        std::size_t total = 0;
        for (const auto& n : names) {
            const std::string base = dirPath + "/" + n + "/";
            const std::size_t len = readRaw(base + "type", buf, sizeof buf);
            // The attribute's text ends in a newline, so the comparison includes it.
            if (std::string_view(buf, len) != "Battery\n") continue;
            const std::size_t scope = readRaw(base + "scope", buf, sizeof buf);
            // A missing or empty scope counts as the system's own battery; only another non-empty
            // text, such as "Device\n", makes it a peripheral's.
            const bool device = scope > 0 && std::string_view(buf, scope) != "System\n";
            total += readRaw(base + "present", buf, sizeof buf);
            if (device) continue;
            for (const char* a : {"status", "capacity", "energy_now", "energy_full", "power_now", "time_to_empty_now",
                                  "time_to_full_now"}) {
                total += readRaw(base + a, buf, sizeof buf);
            }
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadSysfsDirectly);

}  // namespace

int main(int argc, char** argv) {
    // Constructed first, so the application object exists throughout the benchmarks.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
