#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include <sys/stat.h>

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

TEST(XdgConfigHome, FollowsTheVariableOnlyWhenAbsolute) {
    EXPECT_EQ(platform::xdgConfigHome("/x/cfg", "/home/u"), "/x/cfg");
    EXPECT_EQ(platform::xdgConfigHome(nullptr, "/home/u"), "/home/u/.config");
    EXPECT_EQ(platform::xdgConfigHome("", "/home/u"), "/home/u/.config");
    EXPECT_EQ(platform::xdgConfigHome("relative/cfg", "/home/u"), "/home/u/.config");
    EXPECT_EQ(JsonUserDefaults::defaultPath(), platform::xdgConfigHome() + "/corvella/defaults.json");
}
