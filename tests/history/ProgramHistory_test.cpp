// The built program keeping its history and printing it, as a user runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include "history/RrdFile.h"
#include "support/EventLoopWait.h"

using namespace corvella;

namespace {

// Points the program's state and settings at the given directories, so that a run leaves the
// user's own history alone; insert replaces an inherited value. The rest of the environment is
// passed on as it is.
QProcessEnvironment environment(const QString& stateHome, const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", stateHome);
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("NO_COLOR", "1");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ProgramRun runProgram(const QStringList& args, const QString& stateHome, const QString& configHome) {
    QProcess p;
    p.setProcessEnvironment(environment(stateHome, configHome));
    p.start(CORVELLA_BINARY, args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Fixture trees stand in for /proc and /sys, so the readings don't depend on the machine. The
// --history runs go without them, as they print what is already kept.
const QStringList kTrees = {"--procfs", QString(CORVELLA_FIXTURES) + "/proc-captured", "--sysfs",
                            QString(CORVELLA_FIXTURES) + "/sys-none"};

}  // namespace

TEST(ProgramHistory, TheTerminalModeKeepsItAndAnotherRunPrintsIt) {
    QTemporaryDir state;
    QTemporaryDir config;
    const std::string path = state.path().toStdString() + "/corvella/history.rrd";

    // This has to run first: once the program below has started, the file exists and this answer
    // can no longer be had.
    const ProgramRun none = runProgram({"--history"}, state.path(), config.path());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err.toStdString(), "corvella: no history has been kept in " + path + " yet\n");

    // Declared after the two directories, so when an ASSERT returns early it is destroyed first:
    // the child is killed before its files are removed.
    QProcess program;
    program.setProcessEnvironment(environment(state.path(), config.path()));
    program.start(CORVELLA_BINARY, QStringList{"--tty"} + kTrees);
    ASSERT_TRUE(program.waitForReadyRead(15000)) << "no title line";
    // The file is made at the start, in the layout of the store.
    ASSERT_TRUE(testkit::waitUntil([&] { return history::rrd::inspect(path).kind == history::rrd::Inspection::Kind::Usable; }, 10000));
    // Read before the wait, to show below that the program has written since it made the file.
    const std::int64_t made = history::rrd::inspect(path).lastUpdate;
    // A few cycles, then the normal end: what was gathered of the minute is written, the minute
    // closed at its end.
    testkit::settle(4000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), "");
    const std::int64_t last = history::rrd::inspect(path).lastUpdate;
    EXPECT_GT(last, made);
    // The stamp falls on a whole minute: 1797516200 would fail with a remainder of 20.
    EXPECT_EQ(last % 60, 0);

    // Another run prints it, also while the program runs.
    const ProgramRun json = runProgram({"--history", "24h", "--json"}, state.path(), config.path());
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(o["range"].toString(), "24h");
    EXPECT_EQ(o["step"].toInt(), 60);
    // The whole range is printed, 86400 / 60 rows, although the program ran for only a few
    // seconds.
    EXPECT_EQ(o["rows"].toArray().size(), 1440);
    const ProgramRun csv = runProgram({"--history=30d", "--csv"}, state.path(), config.path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_TRUE(csv.out.startsWith("time,thermal_state,thermal_celsius,cpu_load_ratio,memory_percent,"));
    // One header line and 30 * 24 hourly rows, each ended by a newline.
    EXPECT_EQ(csv.out.count('\n'), 721);
    const ProgramRun text = runProgram({"--history"}, state.path(), config.path());
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith("# the last hour, 1-minute averages from " + QByteArray::fromStdString(path)));
}

TEST(ProgramHistory, OneReadingKeepsNone) {
    QTemporaryDir state;
    QTemporaryDir config;
    const ProgramRun once = runProgram(QStringList{"--once"} + kTrees, state.path(), config.path());
    ASSERT_EQ(once.exitCode, 0) << once.err.toStdString();
    // Even an empty directory left behind would count as an entry.
    EXPECT_TRUE(QDir(state.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
