#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/Files.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/SysfsPowerSources.h"
#include "platform/linux/ThermalSensors.h"

using namespace corvella;
using namespace std::chrono_literals;

namespace {

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// Puts a FIFO at `path` and holds its other end open with data waiting, the worst case: a plain
// open() would succeed and read() would then wait for more for ever. Runs `read` on a thread and
// says whether it came back while the FIFO was still held; the FIFO is let go afterwards either
// way, so a reader that does block is released and the test ends.
bool returnsWhileAFifoIsHeld(const std::string& path, const std::function<void()>& read) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0) return false;
    const int held = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) return false;
    [[maybe_unused]] const ssize_t n = ::write(held, "42\n", 3);
    std::packaged_task<void()> task(read);
    auto done = task.get_future();
    std::thread reader(std::move(task));
    const bool returned = done.wait_for(5s) == std::future_status::ready;
    ::close(held);  // no writer left: a blocked read() now sees end of file
    reader.join();
    return returned;
}

}  // namespace

TEST(ReadTextFile, ReadsOnlyRegularFilesAndNeverBlocks) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    write(root + "/plain", "MemTotal: 1 kB\n");
    EXPECT_EQ(platform::readTextFile(root + "/plain"), "MemTotal: 1 kB\n");
    EXPECT_EQ(platform::readTextFile(root), std::nullopt);        // a folder
    EXPECT_EQ(platform::readTextFile("/dev/null"), std::nullopt);  // a device
    EXPECT_EQ(platform::readTextFile("/proc/self/stat", 64 * 1024).has_value(), true);  // procfs is regular

    std::optional<std::string> fromFifo = "unset";
    EXPECT_TRUE(returnsWhileAFifoIsHeld(root + "/fifo", [&] { fromFifo = platform::readTextFile(root + "/fifo"); }));
    EXPECT_EQ(fromFifo, std::nullopt);
}

// Every reader of the program, handed a FIFO where it expects a file, gives up at once and reads
// as a failure rather than hanging the program.
TEST(ReadTextFile, NoReaderWaitsOnAFifo) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string procfs = root + "/proc";
    const std::string sysfs = root + "/sys";
    write(sysfs + "/class/thermal/thermal_zone0/type", "x86_pkg_temp\n");
    write(sysfs + "/class/thermal/thermal_zone0/trip_point_0_type", "critical\n");
    write(sysfs + "/class/thermal/thermal_zone0/trip_point_0_temp", "105000\n");
    write(sysfs + "/class/power_supply/BAT0/type", "Battery\n");
    write(sysfs + "/class/power_supply/BAT0/status", "Discharging\n");

    std::optional<platform::MemoryInfo> memory;
    EXPECT_TRUE(returnsWhileAFifoIsHeld(procfs + "/meminfo", [&] {
        memory = platform::LinuxHost(platform::Roots{procfs, sysfs}).memoryInfo();
    }));
    EXPECT_FALSE(memory.has_value());

    int thermal = -2;
    EXPECT_TRUE(returnsWhileAFifoIsHeld(sysfs + "/class/thermal/thermal_zone0/temp",
                                        [&] { thermal = platform::ThermalReader(sysfs).currentState(); }));
    EXPECT_LE(thermal, 0);  // the one sensor has no reading

    std::optional<platform::PowerSourcesSnapshot> power;
    EXPECT_TRUE(returnsWhileAFifoIsHeld(sysfs + "/class/power_supply/BAT0/capacity", [&] {
        power = platform::SysfsPowerSources(platform::Roots{procfs, sysfs}).read();
    }));
    ASSERT_TRUE(power.has_value());

    std::optional<platform::DefaultsValue> setting = platform::DefaultsValue{true};
    EXPECT_TRUE(returnsWhileAFifoIsHeld(root + "/config/defaults.json", [&] {
        setting = platform::JsonUserDefaults(root + "/config/defaults.json").object("showCPU");
    }));
    EXPECT_FALSE(setting.has_value());
}
