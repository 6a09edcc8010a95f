/*
 * Checks file access on Linux from the bottom up: opening and reading regular files only, the
 * readers of memory, temperature, power and settings, and atomic writing. Each test builds its
 * tree in a QTemporaryDir of its own, which is deleted at the end of the test. The recurring probe
 * is a FIFO where a file is expected: returnsBesideAFifo tells whether the call came back, and the
 * test then looks at what the call reported.
 */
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

#include "platform/RegularFile.h"
#include "platform/linux/Files.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/SysfsPowerSources.h"
#include "platform/linux/ThermalSensors.h"
#include "support/Fifo.h"

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// Makes the missing parent folders, so a deep sysfs path takes one call. The stream is a
// temporary, closed at the end of its statement, so the text is in the file before a reader looks.
void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// Passes true for held, meaning that someone has the other end open. Opening then succeeds, and a
// blocking read would wait for data that does not come.
bool returnsWhileAFifoIsHeld(const std::string& path, const std::function<void()>& read) {
    return testkit::returnsBesideAFifo(path, read, true);
}

}  // namespace

TEST(ReadTextFile, ReadsOnlyRegularFilesAndNeverBlocks) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    write(root + "/plain", "MemTotal: 1 kB\n");
    EXPECT_EQ(platform::readTextFile(root + "/plain"), "MemTotal: 1 kB\n");
    EXPECT_EQ(platform::readTextFile(root), std::nullopt);                              // a folder
    // Reading /dev/null ends at once with no bytes, so without a check of the file's kind this
    // would be an empty text rather than nullopt.
    EXPECT_EQ(platform::readTextFile("/dev/null"), std::nullopt);                       // a device
    EXPECT_EQ(platform::readTextFile("/proc/self/stat", 64 * 1024).has_value(), true);  // procfs is regular

    // Starts with a text, so nullopt afterwards shows that the read ran and refused.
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
    // The zone gets everything but its temp file, whose place the FIFO takes below; the battery
    // likewise lacks only its capacity. The trip point is in thousandths of a degree: 105000 is
    // 105 °C.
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
    // One unreadable attribute must not cost the whole snapshot, unlike meminfo above, without
    // which there is no result at all.
    ASSERT_TRUE(power.has_value());

    // Starts with a value, so that an empty result can only come from the lookup.
    std::optional<platform::DefaultsValue> setting = platform::DefaultsValue{true};
    EXPECT_TRUE(returnsWhileAFifoIsHeld(root + "/config/defaults.json", [&] {
        setting = platform::JsonUserDefaults(root + "/config/defaults.json").object("showCPU");
    }));
    EXPECT_FALSE(setting.has_value());
}

// What is refused is said: the kind of file, or the limit it passed; a FIFO with nobody at its
// other end neither blocks the opening for reading nor for writing.
TEST(RegularFile, RefusesWhatIsNoRegularFileAndSaysWhat) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    write(root + "/plain", std::string(100, 'x'));
    std::filesystem::create_symlink(root + "/plain", root + "/link");
    // The limit is inclusive: the 100-byte file opens with a limit of 100 and is refused with 99.
    // A link is followed unless the flags hold O_NOFOLLOW, and a missing file gives the system's
    // own error text.
    const struct {
        std::string path;
        int flags;
        std::uint64_t limit;
        const char* why;  // empty: opened
    } cases[] = {
        {root + "/plain", O_RDONLY, 100, ""},
        {root + "/plain", O_RDWR, 100, ""},
        {root + "/plain", O_RDONLY, 99, "it is larger than 99 bytes"},
        {root + "/link", O_RDWR, 100, ""},
        {root + "/link", O_RDWR | O_NOFOLLOW, 100, "it is a symbolic link"},
        {root, O_RDONLY, 100, "it is a folder, not a regular file"},
        {"/dev/null", O_RDWR, 100, "it is a character device, not a regular file"},
        {root + "/missing", O_RDONLY, 100, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
        std::string why;
        const int fd = platform::openRegularFile(c.path, c.flags, c.limit, &why);
        if (fd >= 0) {
            // Opening without blocking keeps a FIFO from stalling the call, but the flag must be
            // gone from the descriptor handed back, which the caller owns and closes.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "handed on as an ordinary descriptor";
            ::close(fd);
        }
        EXPECT_EQ(fd >= 0, *c.why == '\0');
        // On success the reason must stay empty, as it was before the call.
        EXPECT_EQ(why, c.why);
    }

    // The four combinations differ in how a plain open would behave: read-only waits until a
    // writer appears, while Linux opens a FIFO read-write at once. The refusal must be the same in
    // each.
    for (const int flags : {O_RDONLY, O_RDWR}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::to_string(flags) + (held ? " held" : " alone"));
            std::string why;
            // 0 is a valid descriptor number, so the -1 expected below has to come from the call.
            int fd = 0;
            EXPECT_TRUE(testkit::returnsBesideAFifo(
                root + "/fifo", [&] { fd = platform::openRegularFile(root + "/fifo", flags, 100, &why); }, held));
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(why, "it is a named pipe, not a regular file");
        }
    }
    std::string why;
    EXPECT_TRUE(testkit::returnsBesideAFifo(
        root + "/fifo", [&] { EXPECT_FALSE(platform::readRegularFile(root + "/fifo", 100, &why)); }, false));
    EXPECT_EQ(why, "it is a named pipe, not a regular file");

    // A procfs file says it is empty and a sysfs one a page long: read to the end, bounded.
    EXPECT_TRUE(platform::readRegularFile("/proc/self/status", 1 << 16).has_value());
    // The size that procfs reports is 0, so the limit has to be applied to the bytes actually
    // read. The message must also replace the one about the named pipe still held in why.
    EXPECT_FALSE(platform::readRegularFile("/proc/self/status", 16, &why).has_value());
    EXPECT_EQ(why, "it is larger than 16 bytes");
}

// A write never replaces what is not a file: a FIFO or a folder at the target stays as it was.
TEST(WriteFileAtomically, LeavesWhatIsNoRegularFileInPlace) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(root + "/folder");
    for (const char* name : {"/fifo", "/folder"}) {
        std::string why;
        EXPECT_FALSE(platform::writeFileAtomically(root + name, "text", 0600, &why));
        EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    }
    struct stat st {};
    // lstat looks at the entry without opening it, so it cannot wait on the FIFO.
    ASSERT_EQ(::lstat((root + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The two entries are the FIFO and the folder; a third would be a temporary file left by a
    // refused write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()), 2)
        << "no temporary left";
    // The same call in the same folder succeeds for a new name, so the refusals above come from
    // the kind of target and not from the folder.
    EXPECT_TRUE(platform::writeFileAtomically(root + "/plain", "text", 0600));
    EXPECT_EQ(platform::readTextFile(root + "/plain"), "text");
}
