#include <gtest/gtest.h>

#include <map>

#include "app/CommandLine.h"

using namespace corvella;

TEST(CommandLine, AcceptsEveryOptionInBothForms) {
    auto r = parseCommandLine({"--once", "--json", "--procfs", "/tmp/p", "--sysfs=/tmp/s", "--color"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_TRUE(r.options->once);
    EXPECT_TRUE(r.options->json);
    EXPECT_TRUE(r.options->color);
    EXPECT_EQ(r.options->procfs, "/tmp/p");
    EXPECT_EQ(r.options->sysfs, "/tmp/s");
    EXPECT_FALSE(r.options->tty);

    auto snap = parseCommandLine({"--snapshot", "out dir"});
    ASSERT_TRUE(snap.options);
    EXPECT_EQ(snap.options->snapshotDir, "out dir");
}

TEST(CommandLine, RejectsWhatItCannotUseWithAClearMessage) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"once"}, "unknown option 'once'"},
        {{"--procfs"}, "option '--procfs' needs a value"},
        {{"--sysfs="}, "option '--sysfs' needs a value"},
        {{"--once=yes"}, "option '--once' takes no value"},
        {{"--json"}, "--json goes with --once"},
    };
    for (const auto& [args, message] : cases) {
        auto r = parseCommandLine(args);
        EXPECT_FALSE(r.options) << args.front();
        EXPECT_EQ(r.error, message);
    }
}

TEST(CommandLine, ScaleIsAWholeNumberFromOneToFour) {
    EXPECT_EQ(parseCommandLine({"--snapshot", "d"}).options->scale, 1);
    const std::vector<std::pair<std::vector<std::string>, int>> good = {
        {{"--scale", "1"}, 1}, {{"--scale=2"}, 2}, {{"--scale", "3"}, 3}, {{"--scale", "4"}, 4}};
    for (const auto& [args, scale] : good) {
        auto r = parseCommandLine(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->scale, scale);
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--scale", "0"}, "option '--scale' takes a whole number from 1 to 4, not '0'"},
        {{"--scale", "5"}, "option '--scale' takes a whole number from 1 to 4, not '5'"},
        {{"--scale", "1.5"}, "option '--scale' takes a whole number from 1 to 4, not '1.5'"},
        {{"--scale=-2"}, "option '--scale' takes a whole number from 1 to 4, not '-2'"},
        {{"--scale", "02"}, "option '--scale' takes a whole number from 1 to 4, not '02'"},
        {{"--scale", "two"}, "option '--scale' takes a whole number from 1 to 4, not 'two'"},
        {{"--scale"}, "option '--scale' needs a value"},
        {{"--scale="}, "option '--scale' needs a value"},
    };
    for (const auto& [args, message] : bad) {
        auto r = parseCommandLine(args);
        EXPECT_FALSE(r.options) << args.back();
        EXPECT_EQ(r.error, message);
    }
}

TEST(CommandLine, RootsComeFromOptionsThenEnvironmentThenTheRealOnes) {
    static std::map<std::string, std::string> env;
    auto lookup = [](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    env = {};
    auto real = chooseRoots(Options{}, lookup);
    EXPECT_EQ(real.procfs, "/proc");
    EXPECT_EQ(real.sysfs, "/sys");

    env = {{"CORVELLA_PROCFS", "/env/proc"}, {"CORVELLA_SYSFS", ""}};
    Options o;
    auto fromEnv = chooseRoots(o, lookup);
    EXPECT_EQ(fromEnv.procfs, "/env/proc");
    EXPECT_EQ(fromEnv.sysfs, "/sys");  // an empty variable counts as unset

    o.procfs = "/opt/proc";
    EXPECT_EQ(chooseRoots(o, lookup).procfs, "/opt/proc");
}
