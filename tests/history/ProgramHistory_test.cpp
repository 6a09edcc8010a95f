// The built program keeping its history and printing it, as a user runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

#include <signal.h>

#include "support/EventLoopWait.h"

using namespace corvella;

namespace {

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

const QStringList kTrees = {"--procfs", QString(CORVELLA_FIXTURES) + "/proc-captured", "--sysfs",
                            QString(CORVELLA_FIXTURES) + "/sys-none"};

}  // namespace

// What sqlite3 prints of the database, as a user would run it beside the program.
std::string sqlite3Shell(const std::string& path, const std::string& sql) {
    QProcess p;
    p.start("sqlite3", {"-readonly", QString::fromStdString(path), QString::fromStdString(sql)});
    if (!p.waitForFinished(10000)) return "(sqlite3 did not finish)";
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

TEST(ProgramHistory, TheTerminalModeKeepsItAndAnotherRunPrintsIt) {
    QTemporaryDir state;
    QTemporaryDir config;
    const std::string path = state.path().toStdString() + "/corvella/history.db";

    const ProgramRun none = runProgram({"--history"}, state.path(), config.path());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err.toStdString(), "corvella: no history has been kept in " + path + " yet\n");

    QProcess program;
    program.setProcessEnvironment(environment(state.path(), config.path()));
    program.start(CORVELLA_BINARY, QStringList{"--tty"} + kTrees);
    ASSERT_TRUE(program.waitForReadyRead(15000)) << "no title line";
    // The database is made at the start, and sqlite3 reads it while the program runs.
    ASSERT_TRUE(testkit::waitUntil([&] { return sqlite3Shell(path, "PRAGMA journal_mode") == "wal\n"; }, 10000));
    EXPECT_EQ(sqlite3Shell(path, "SELECT count(*) FROM sensors"), "0\n");
    // A few cycles, then the normal end: what was gathered of the minute is written.
    testkit::settle(4000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), "");
    EXPECT_NE(sqlite3Shell(path, "SELECT count(*) FROM samples_3s"), "0\n");
    EXPECT_EQ(sqlite3Shell(path, "SELECT count(*) FROM samples_1m WHERE count = 0"), "0\n");
    EXPECT_EQ(sqlite3Shell(path, "PRAGMA integrity_check"), "ok\n");

    // Another run prints it.
    const ProgramRun json = runProgram({"--history", "24h", "--json"}, state.path(), config.path());
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(o["range"].toString(), "24h");
    EXPECT_EQ(o["step"].toInt(), 60);
    EXPECT_EQ(o["rows"].toArray().size(), 1440);
    const ProgramRun csv = runProgram({"--history=30d", "--csv"}, state.path(), config.path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_TRUE(csv.out.startsWith("time,thermal_state,thermal_celsius,cpu_load_ratio,memory_percent,"));
    EXPECT_EQ(csv.out.count('\n'), 721);
    const ProgramRun text = runProgram({"--history"}, state.path(), config.path());
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith("# the last hour, 3-second samples from " + QByteArray::fromStdString(path)));
}

// The program killed at random moments, over and over, leaves a database SQLite finds whole, and
// every run after it starts without a word.
TEST(ProgramHistory, KilledAtRandomMomentsTheDatabaseStaysWhole) {
    QTemporaryDir state;
    QTemporaryDir config;
    const std::string path = state.path().toStdString() + "/corvella/history.db";
    std::mt19937 random(5);
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        QProcess program;
        program.setProcessEnvironment(environment(state.path(), config.path()));
        program.start(CORVELLA_BINARY, QStringList{"--tty"} + kTrees);
        ASSERT_TRUE(program.waitForStarted(10000));
        testkit::settle(static_cast<int>(random() % 1500));
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(10000));
        const std::string err = program.readAllStandardError().toStdString();
        EXPECT_EQ(err, "");
        if (QFile::exists(QString::fromStdString(path))) {
            EXPECT_EQ(sqlite3Shell(path, "PRAGMA integrity_check"), "ok\n");
        }
    }
}

TEST(ProgramHistory, OneReadingKeepsNone) {
    QTemporaryDir state;
    QTemporaryDir config;
    const ProgramRun once = runProgram(QStringList{"--once"} + kTrees, state.path(), config.path());
    ASSERT_EQ(once.exitCode, 0) << once.err.toStdString();
    EXPECT_TRUE(QDir(state.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
