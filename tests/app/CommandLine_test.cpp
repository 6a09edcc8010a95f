/*
 * Checks how a list of arguments becomes either a set of options or one exact error text, and how
 * the procfs and sysfs roots are then picked and vetted. Most tests are tables: a row holds an
 * input and its expected outcome, and a loop runs the rows through the code. A success has
 * options; a refusal has none and carries its message in error. The last two tests pass the
 * environment in as a lookup function, so the variables of the machine running them play no part.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "app/run/CommandLine.h"

using namespace corvella;

// An option that needs a value takes it from the next argument or from after an equals sign; one
// call mixes both forms to show that they work side by side.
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

    // A value that looks like an option is written with "=".
    auto odd = parseCommandLine({"--snapshot=--odd", "--once"});
    ASSERT_TRUE(odd.options) << odd.error;
    EXPECT_EQ(odd.options->snapshotDir, "--odd");
    EXPECT_TRUE(odd.options->once);

    auto metrics = parseCommandLine({"--once", "--openmetrics"});
    ASSERT_TRUE(metrics.options) << metrics.error;
    EXPECT_TRUE(metrics.options->openMetrics);
    // --listen is accepted beside --tty here, while the next test refuses it beside --once.
    auto listen = parseCommandLine({"--tty", "--listen=127.0.0.1:9100"});
    ASSERT_TRUE(listen.options) << listen.error;
    EXPECT_EQ(listen.options->listen, "127.0.0.1:9100");
    auto web = parseCommandLine({"--listen", "9100", "--web-config", "web.yml"});
    ASSERT_TRUE(web.options) << web.error;
    EXPECT_EQ(web.options->webConfig, "web.yml");
    auto history = parseCommandLine({"--show-history"});
    ASSERT_TRUE(history.options) << history.error;
    EXPECT_TRUE(history.options->showHistory);
    EXPECT_FALSE(parseCommandLine({}).options->showHistory);
}

// Messages are compared as whole strings, so rewording one in the parser means changing its row
// here.
TEST(CommandLine, RejectsWhatItCannotUseWithAClearMessage) {
    // Rows differ in the rule they break: --json alone lacks its --once, while --once --json
    // --openmetrics has the companion both need and is refused for the pair. --sysfs= counts as a
    // missing value, just like a bare --procfs.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"once"}, "unknown option 'once'"},
        {{"--procfs"}, "option '--procfs' needs a value"},
        {{"--sysfs="}, "option '--sysfs' needs a value"},
        {{"--once=yes"}, "option '--once' takes no value"},
        {{"--json"}, "--json goes with --once or --history"},
        {{"--openmetrics"}, "--openmetrics goes with --once"},
        {{"--once", "--json", "--openmetrics"}, "--json and --openmetrics cannot be used together"},
        {{"--once", "--listen", "9100"},
         "--listen serves the running program; it does not go with --once or --snapshot"},
        {{"--listen"}, "option '--listen' needs a value"},
        {{"--web-config"}, "option '--web-config' needs a value"},
        {{"--once", "--web-config", "w.yml"},
         "--web-config configures the running program's endpoint; it does not go with --once or --snapshot"},
        {{"--once", "--openmetrics=1"}, "option '--openmetrics' takes no value"},
        {{"--show-history=1"}, "option '--show-history' takes no value"},
        {{"--show-history", "--once"},
         "--show-history opens a window of the running program; it does not go with --once, --snapshot or --tty"},
        {{"--snapshot", "d", "--show-history"},
         "--show-history opens a window of the running program; it does not go with --once, --snapshot or --tty"},
        {{"--tty", "--show-history"},
         "--show-history opens a window of the running program; it does not go with --once, --snapshot or --tty"},
        // An option is never taken as the value of the one before it.
        {{"--snapshot", "--once"}, "option '--snapshot' needs a value"},
        {{"--procfs", "--sysfs", "/s"}, "option '--procfs' needs a value"},
    };
    for (const auto& [args, message] : cases) {
        auto r = parseCommandLine(args);
        // EXPECT rather than ASSERT lets the loop go on after a failing row; the first argument is
        // printed to tell which row it was.
        EXPECT_FALSE(r.options) << args.front();
        EXPECT_EQ(r.error, message);
    }
}

TEST(CommandLine, HistoryTakesARangeAndAFormat) {
    // A row is the arguments, the range, then the json and csv flags. --history may stand without
    // a value, unlike --procfs. In {--history, --csv} the next word is an option, so it is not
    // taken as the range: the range falls back to Hour and csv is set.
    const std::vector<std::tuple<std::vector<std::string>, history::Range, bool, bool>> good = {
        {{"--history"}, history::Range::Hour, false, false},
        {{"--history", "24h"}, history::Range::Day, false, false},
        {{"--history=30d", "--json"}, history::Range::Month, true, false},
        {{"--csv", "--history", "1h"}, history::Range::Hour, false, true},
        {{"--history", "--csv"}, history::Range::Hour, false, true},
    };
    for (const auto& [args, range, json, csv] : good) {
        const auto r = parseCommandLine(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->history, range) << args.front();
        EXPECT_EQ(r.options->json, json);
        EXPECT_EQ(r.options->csv, csv);
    }
    // Without the option history holds nothing, which is not the same as the Hour that a bare
    // --history gives.
    EXPECT_FALSE(parseCommandLine({"--once"}).options->history);
    const std::string alone = "--history prints the kept history and exits; it goes with --json or --csv alone";
    // An empty value is not the same as none: --history= is refused with '' quoted, where a bare
    // --history is accepted. --json and --csv each fit with --history, but not both at once.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--history", "7d"}, "option '--history' takes 1h, 24h or 30d, not '7d'"},
        {{"--history="}, "option '--history' takes 1h, 24h or 30d, not ''"},
        {{"--history", "24h", "--json", "--csv"}, "--json and --csv cannot be used together"},
        {{"--history", "--once"}, alone},
        {{"--history", "--tty"}, alone},
        {{"--history", "--snapshot", "d"}, alone},
        {{"--history", "--listen", "9100"}, alone},
        {{"--csv"}, "--csv goes with --history"},
        {{"--once", "--csv"}, "--csv goes with --history"},
        {{"--history", "--csv=1"}, "option '--csv' takes no value"},
    };
    for (const auto& [args, message] : bad) {
        const auto r = parseCommandLine(args);
        EXPECT_FALSE(r.options) << args.back();
        EXPECT_EQ(r.error, message);
    }
}

// The value is judged as text as well as by range: 02 and 1.5 are refused although both numbers
// lie between 1 and 4.
TEST(CommandLine, ScaleIsAWholeNumberFromOneToFour) {
    EXPECT_EQ(parseCommandLine({"--snapshot", "d"}).options->scale, 1);
    const std::vector<std::pair<std::vector<std::string>, int>> good = {
        {{"--scale", "1"}, 1}, {{"--scale=2"}, 2}, {{"--scale", "3"}, 3}, {{"--scale", "4"}, 4}};
    for (const auto& [args, scale] : good) {
        auto r = parseCommandLine(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->scale, scale);
    }
    // The -2 row is written with =, which hands over a value even when it starts with a dash. An
    // empty value is reported as missing here, whereas --history= is reported as a bad range.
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

// The two roots are settled separately, so one may come from the environment while the other falls
// back to the real one.
TEST(CommandLine, RootsComeFromOptionsThenEnvironmentThenTheRealOnes) {
    // Static, so the lambda can use it without a capture. It keeps its contents after the test, so
    // a repeated run in the same process relies on the assignment that empties it below.
    static std::map<std::string, std::string> env;
    // Answers like getenv: a null pointer for an unset name, otherwise a pointer into the map's
    // string, which stays good until env is next assigned.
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

    // CORVELLA_PROCFS is still /env/proc here, so this shows the option winning over it.
    o.procfs = "/opt/proc";
    EXPECT_EQ(chooseRoots(o, lookup).procfs, "/opt/proc");
}

// rootsProblem gives nothing when the roots will do, otherwise a message naming the path and what
// was expected there. A path can fail by not existing, by being a plain file or by being a
// directory without the expected content.
TEST(CommandLine, RootsThatAreNotSuchTreesAreRefused) {
    // mkdtemp overwrites the six X's in place, so this must be a writable array; the finished name
    // is copied into dir afterwards.
    char pattern[] = "/tmp/corvella-roots-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string file = dir + "/plain";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any check runs.
    std::ofstream(file) << "x";
    ::mkdir((dir + "/empty").c_str(), 0700);
    const std::string proc = std::string(CORVELLA_FIXTURES) + "/proc-captured";
    const std::string sys = std::string(CORVELLA_FIXTURES) + "/sys-none";

    struct Case {
        std::optional<std::string> procfs, sysfs;
        std::string problem;  // empty: accepted
    };
    // Each refused row pairs one bad root with one good one, so its message can be traced to a
    // single cause.
    const std::vector<Case> cases = {
        {proc, sys, ""},
        {std::nullopt, std::nullopt, ""},  // the real roots are not checked
        {"/nonexistent", sys, "'/nonexistent' is not a procfs tree (a directory with a readable meminfo)"},
        {file, sys, "'" + file + "' is not a procfs tree (a directory with a readable meminfo)"},
        {dir + "/empty", sys, "'" + dir + "/empty' is not a procfs tree (a directory with a readable meminfo)"},
        {proc, "/nonexistent", "'/nonexistent' is not a sysfs tree (a directory with class/)"},
        {proc, file, "'" + file + "' is not a sysfs tree (a directory with class/)"},
        {proc, dir + "/empty", "'" + dir + "/empty' is not a sysfs tree (a directory with class/)"},
    };
    for (const auto& c : cases) {
        Options o;
        o.procfs = c.procfs;
        o.sysfs = c.sysfs;
        // A lookup that finds nothing keeps the test machine's own variables out of the result.
        const auto problem = rootsProblem(o, [](const char*) -> const char* { return nullptr; });
        EXPECT_EQ(problem.value_or(""), c.problem) << c.procfs.value_or("-") << " " << c.sysfs.value_or("-");
    }

    // The environment's roots are checked the same way.
    const auto fromEnv = rootsProblem(Options{}, [](const char* name) -> const char* {
        // procfs stays unset and falls back to the real root, which is not checked, so the message
        // is about sysfs.
        return std::string(name) == "CORVELLA_SYSFS" ? "/nonexistent" : nullptr;
    });
    EXPECT_EQ(fromEnv.value_or(""), "'/nonexistent' is not a sysfs tree (a directory with class/)");

    ::unlink(file.c_str());
    ::rmdir((dir + "/empty").c_str());
    ::rmdir(dir.c_str());
}
