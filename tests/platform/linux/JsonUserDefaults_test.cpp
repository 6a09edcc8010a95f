#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/Files.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/XdgPaths.h"

using namespace corvella;
using platform::DefaultsValue;
using platform::JsonUserDefaults;

namespace {

std::string slurp(const std::string& path) { return platform::readTextFile(path).value_or(""); }

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(JsonDefaultsParse, KindsWeKeepAndKindsWeLeaveOut) {
    const auto values = platform::parseDefaults(R"({
        "flag": true, "off": false, "count": -42, "big": 9223372036854775807,
        "name": "Português ✓", "list": [1], "nested": {"a": 1}, "nothing": null,
        "fraction": 1.5, "too big": 9223372036854775808, "huge": 1e300,
        "whole but written with a fraction": 2.0
    })");
    ASSERT_TRUE(values.has_value());
    const platform::DefaultsMap expected = {
        {"flag", DefaultsValue{true}},
        {"off", DefaultsValue{false}},
        {"count", DefaultsValue{std::int64_t{-42}}},
        {"big", DefaultsValue{std::int64_t{9223372036854775807}}},
        {"name", DefaultsValue{std::string("Português ✓")}},
        // JSON has one number type: a whole number is whole however it is written.
        {"whole but written with a fraction", DefaultsValue{std::int64_t{2}}},
    };
    EXPECT_EQ(*values, expected);
    EXPECT_EQ(platform::parseDefaults(platform::formatDefaults(expected)), expected);
}

TEST(JsonDefaultsParse, TextsThatAreNotADefaultsFile) {
    for (const char* text : {"", "   ", "[]", "[1, 2]", "\"text\"", "42", "null", "{", "{\"a\": }",
                             "{\"a\": 1} trailing", "{\"a\": 1,}", "\xff\xfe{}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::parseDefaults(text).has_value());
    }
    EXPECT_EQ(platform::parseDefaults("{}"), platform::DefaultsMap{});
}

class JsonDefaultsFile : public ::testing::Test {
protected:
    std::string configDir() const { return dir_.path().toStdString() + "/config"; }
    std::string folder() const { return configDir() + "/corvella"; }
    std::string file() const { return folder() + "/defaults.json"; }

    QTemporaryDir dir_;
};

TEST_F(JsonDefaultsFile, WritesAtOnceWithPrivateModesAndReadsBack) {
    {
        JsonUserDefaults defaults(file());
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        EXPECT_FALSE(std::filesystem::exists(folder()));  // nothing written until something changes
        defaults.setBool("showCPU", false);
        defaults.set("selectedLanguageCode", DefaultsValue{std::string("pt")});
        defaults.set("count", DefaultsValue{std::int64_t{1} << 62});
    }
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(configDir()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});  // no temporary left

    JsonUserDefaults again(file());
    EXPECT_EQ(again.object("showCPU"), DefaultsValue{false});
    EXPECT_EQ(again.stringForKey("selectedLanguageCode"), "pt");
    EXPECT_EQ(again.object("count"), DefaultsValue{std::int64_t{1} << 62});
    again.remove("showCPU");
    EXPECT_FALSE(JsonUserDefaults(file()).object("showCPU").has_value());
}

// A file someone else wrote, with members we have no kind for: reading ignores them, rewriting
// keeps them exactly, and a member of another kind under one of our keys reads as absent.
TEST_F(JsonDefaultsFile, KeepsMembersItDoesNotUnderstand) {
    std::filesystem::create_directories(folder());
    spit(file(), R"({"showDisk": [true], "window": {"x": 10, "y": 20}, "ratio": 0.25, "gone": null})");
    JsonUserDefaults defaults(file());
    EXPECT_FALSE(defaults.object("showDisk").has_value());
    EXPECT_FALSE(defaults.object("ratio").has_value());
    defaults.setBool("showCPU", true);

    const auto rewritten = slurp(file());
    EXPECT_NE(rewritten.find("\"window\""), std::string::npos);
    EXPECT_NE(rewritten.find("0.25"), std::string::npos);
    EXPECT_NE(rewritten.find("\"gone\": null"), std::string::npos);
    EXPECT_NE(rewritten.find("\"showDisk\": ["), std::string::npos);
    EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{true});
}

TEST_F(JsonDefaultsFile, ABrokenFileIsMovedAsideNotLost) {
    for (const std::string& broken : {std::string("{\"showCPU\": fal"), std::string("[1, 2, 3]"), std::string()}) {
        SCOPED_TRACE(broken);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        spit(file(), broken);

        JsonUserDefaults defaults(file());
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        ASSERT_TRUE(defaults.movedAsideTo().has_value());
        EXPECT_EQ(defaults.movedAsideTo()->rfind(file() + ".corrupt-", 0), 0u);
        EXPECT_EQ(slurp(*defaults.movedAsideTo()), broken);

        defaults.setBool("showCPU", false);
        EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{false});
        EXPECT_EQ(slurp(*defaults.movedAsideTo()), broken);  // still there after the rewrite
    }
}

// When the broken file cannot be moved (read-only folder), it must not be overwritten either:
// changes are kept in memory.
TEST_F(JsonDefaultsFile, ABrokenFileThatCannotBeMovedIsLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    std::filesystem::create_directories(folder());
    spit(file(), "not json");
    ::chmod(folder().c_str(), 0500);
    JsonUserDefaults defaults(file());
    defaults.setBool("showCPU", false);
    EXPECT_EQ(defaults.object("showCPU"), DefaultsValue{false});
    ::chmod(folder().c_str(), 0700);
    EXPECT_FALSE(defaults.movedAsideTo().has_value());
    EXPECT_EQ(slurp(file()), "not json");
}

// A file that cannot be read is not broken: it stays where it is, untouched, and the program runs
// on defaults whose changes live in memory only. A folder or FIFO in its place reads as unreadable
// for root too.
TEST_F(JsonDefaultsFile, AFileThatCannotBeReadIsLeftWhereItIs) {
    const auto check = [this] {
        JsonUserDefaults defaults(file());
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        defaults.setBool("showCPU", false);
        EXPECT_EQ(defaults.object("showCPU"), DefaultsValue{false});  // kept for this run
        EXPECT_FALSE(defaults.movedAsideTo().has_value());
        EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
    };
    std::filesystem::create_directories(file());
    check();
    EXPECT_TRUE(std::filesystem::is_directory(file()));

    std::filesystem::remove(file());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    check();
    EXPECT_TRUE(std::filesystem::is_fifo(file()));
}

// The real case, a file of mode 000: as root (who reads it anyway) the check runs in a child that
// has become an unprivileged user.
TEST_F(JsonDefaultsFile, AFileWithoutReadPermissionIsNeitherMovedNorOverwritten) {
    std::filesystem::create_directories(folder());
    spit(file(), R"({"showCPU": true})");
    ::chmod(file().c_str(), 0);
    const auto check = [this]() -> bool {
        JsonUserDefaults defaults(file());
        if (defaults.object("showCPU").has_value()) return false;  // it could be read after all
        defaults.setBool("showCPU", false);
        return defaults.object("showCPU") == DefaultsValue{false} && !defaults.movedAsideTo().has_value();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
    } else {
        // The user owns the folder, so moving the file aside would be possible.
        for (const auto& dir : {dir_.path().toStdString(), configDir()}) ::chmod(dir.c_str(), 0711);
        ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(!dropped ? 2 : check() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::chmod(file().c_str(), 0600);
    EXPECT_EQ(slurp(file()), R"({"showCPU": true})");
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
}

// Dotfile managers keep the real file elsewhere and link to it: changes are written to the link's
// target, the link stays a link, and a broken target is moved aside beside itself.
TEST_F(JsonDefaultsFile, ASymbolicLinkIsWrittenThrough) {
    const std::string dotfiles = dir_.path().toStdString() + "/dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(folder());
    spit(dotfiles + "/defaults.json", R"({"showDisk": false})");
    std::filesystem::create_symlink("../../dotfiles/defaults.json", file());

    JsonUserDefaults defaults(file());
    EXPECT_EQ(defaults.object("showDisk"), DefaultsValue{false});
    defaults.setBool("showCPU", true);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(JsonUserDefaults(dotfiles + "/defaults.json").object("showCPU"), DefaultsValue{true});
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});

    spit(dotfiles + "/defaults.json", "not json");
    JsonUserDefaults broken(file());
    ASSERT_TRUE(broken.movedAsideTo().has_value());
    const std::filesystem::path moved = *broken.movedAsideTo();
    EXPECT_TRUE(std::filesystem::equivalent(moved.parent_path(), dotfiles));
    EXPECT_EQ(moved.filename().string().rfind("defaults.json.corrupt-", 0), 0u);
    broken.setBool("showCPU", false);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{false});
}

TEST(XdgConfigHome, FollowsTheVariableOnlyWhenAbsolute) {
    EXPECT_EQ(platform::xdgConfigHome("/x/cfg", "/home/u"), "/x/cfg");
    EXPECT_EQ(platform::xdgConfigHome(nullptr, "/home/u"), "/home/u/.config");
    EXPECT_EQ(platform::xdgConfigHome("", "/home/u"), "/home/u/.config");
    EXPECT_EQ(platform::xdgConfigHome("relative/cfg", "/home/u"), "/home/u/.config");
    EXPECT_EQ(JsonUserDefaults::defaultPath(), platform::xdgConfigHome() + "/corvella/defaults.json");
}
