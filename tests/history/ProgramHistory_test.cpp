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

#include <rrd.h>
#include <signal.h>

#include "history/History.h"
#include "support/EventLoopWait.h"

using namespace corvella;

namespace {

// Starts from the real environment, then points state and configuration at the test's own folders,
// so the user's history is neither read nor changed. With both display variables removed the
// program finds no screen to open a window on.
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
// Runs the program to its end and returns what it printed. QProcess collects both streams while it
// waits, so a long JSON output cannot fill a pipe and block the program.
ProgramRun runProgram(const QStringList& args, const QString& stateHome, const QString& configHome) {
    QProcess p;
    p.setProcessEnvironment(environment(stateHome, configHome));
    p.start(CORVELLA_BINARY, args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Recorded trees take the place of the machine's own /proc and /sys, so which readings exist does
// not depend on where the test runs.
const QStringList kTrees = {"--procfs", QString(CORVELLA_FIXTURES) + "/proc-captured", "--sysfs",
                            QString(CORVELLA_FIXTURES) + "/sys-none"};

}  // namespace

// What sqlite3 prints of the database, as a user would run it beside the program.
std::string sqlite3Shell(const std::string& path, const std::string& sql) {
    // Opened read-only, so a check can neither create the database nor change it under the running
    // program.
    QProcess p;
    p.start("sqlite3", {"-readonly", QString::fromStdString(path), QString::fromStdString(sql)});
    if (!p.waitForFinished(10000)) return "(sqlite3 did not finish)";
    // Errors are joined to the output, so a missing table or file shows up in the failed
    // comparison as text. Results keep sqlite3's final newline, hence "0\n" in the callers.
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

TEST(ProgramHistory, TheTerminalModeKeepsItAndAnotherRunPrintsIt) {
    QTemporaryDir state;
    QTemporaryDir config;
    const std::string path = state.path().toStdString() + "/corvella/history.db";

    const ProgramRun none = runProgram({"--history"}, state.path(), config.path());
    EXPECT_EQ(none.exitCode, 1);
    // Compared whole: the message names the path looked for, and nothing else may be on the error
    // stream.
    EXPECT_EQ(none.err.toStdString(), "corvella: no history has been kept in " + path + " yet\n");

    QProcess program;
    program.setProcessEnvironment(environment(state.path(), config.path()));
    program.start(CORVELLA_BINARY, QStringList{"--tty"} + kTrees);
    ASSERT_TRUE(program.waitForReadyRead(15000)) << "no title line";
    // The database is made at the start, and sqlite3 reads it while the program runs.
    ASSERT_TRUE(testkit::waitUntil([&] { return sqlite3Shell(path, "PRAGMA journal_mode") == "wal\n"; }, 10000));
    // The table is there from the start but holds no row yet; were it missing, the shell would
    // answer with an error text instead of 0.
    EXPECT_EQ(sqlite3Shell(path, "SELECT count(*) FROM sensors"), "0\n");
    // A few cycles, then the normal end: what was gathered of the minute is written.
    testkit::settle(4000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM is handled as an ordinary end: the program writes what it holds, returns 0 and
    // prints no error. Reading the database before this wait could miss that last write.
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardError(), "");
    EXPECT_NE(sqlite3Shell(path, "SELECT count(*) FROM samples_3s"), "0\n");
    // A minute in which nothing was gathered must have no row at all, rather than one that counts
    // zero samples.
    EXPECT_EQ(sqlite3Shell(path, "SELECT count(*) FROM samples_1m WHERE count = 0"), "0\n");
    EXPECT_EQ(sqlite3Shell(path, "PRAGMA integrity_check"), "ok\n");

    // Another run prints it.
    const ProgramRun json = runProgram({"--history", "24h", "--json"}, state.path(), config.path());
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(o["range"].toString(), "24h");
    EXPECT_EQ(o["step"].toInt(), 60);
    // The program ran for seconds only, yet the answer covers the whole day at 1440 rows of 60
    // seconds; the minutes before it are there as unknown.
    EXPECT_EQ(o["rows"].toArray().size(), 1440);
    // The range is given with an equals sign here and as a separate argument above; both forms
    // must work.
    const ProgramRun csv = runProgram({"--history=30d", "--csv"}, state.path(), config.path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // The readings these trees give, and none they do not (no battery there).
    const QByteArray header = csv.out.left(csv.out.indexOf('\n'));
    EXPECT_TRUE(header.startsWith("time,")) << header.toStdString();
    EXPECT_TRUE(header.contains(",memory_percent")) << header.toStdString();
    EXPECT_FALSE(header.contains("battery")) << header.toStdString();
    // 720 hourly rows and the header line.
    EXPECT_EQ(csv.out.count('\n'), 721);
    // Without a range the last hour is shown as text. Only the start of the note is compared,
    // since what follows depends on the run.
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
    // A fixed seed gives the same series of delays on every test run, so a failing run number can
    // be tried again. The moment the program has reached by then still varies.
    std::mt19937 random(5);
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        QProcess program;
        program.setProcessEnvironment(environment(state.path(), config.path()));
        program.start(CORVELLA_BINARY, QStringList{"--tty"} + kTrees);
        // Needed before the kill: until the process has started its id is 0, and kill with 0 would
        // signal the test's own process group.
        ASSERT_TRUE(program.waitForStarted(10000));
        // Between 0 and 699 ms, so kills fall before, during and after the database is made. All
        // runs share one state folder, and each starts on what the last kill left behind.
        testkit::settle(static_cast<int>(random() % 700));
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(10000));
        const std::string err = program.readAllStandardError().toStdString();
        EXPECT_EQ(err, "");
        // An early kill can come before the file exists, and then there is nothing to check.
        if (QFile::exists(QString::fromStdString(path))) {
            EXPECT_EQ(sqlite3Shell(path, "PRAGMA integrity_check"), "ok\n");
        }
    }
}

// A month in the file of rrdtool's format the earlier program kept: the next start imports it,
// renames it, and `--history 30d` shows it.
TEST(ProgramHistory, TheEarlierFileIsImportedAndShownByTheMonth) {
    QTemporaryDir state;
    QTemporaryDir config;
    const std::string folder = state.path().toStdString() + "/corvella";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string rrdPath = folder + "/history.rrd";
    // Rounded down to a whole minute, so the minute-long batches written below end on minute
    // boundaries.
    const std::int64_t end = static_cast<std::int64_t>(std::time(nullptr)) / 60 * 60;
    const std::int64_t from = end - 30 * 86400;
    std::vector<std::string> args;
    // For memory this gives "DS:memory_percent:GAUGE:10:U:U": a plain value, unknown after 10
    // seconds without an update, with no lower or upper limit.
    for (const history::ColumnInfo& c : history::columns())
        args.push_back("DS:" + std::string(c.key) + ":GAUGE:10:U:U");
    // With a 3-second step, 20 steps make a minute and 1440 rows a day; 1200 steps make an hour
    // and 720 rows 30 days. Each pair holds averages and maxima.
    for (const char* a :
         {"RRA:AVERAGE:0.9:20:1440", "RRA:MAX:0.9:20:1440", "RRA:AVERAGE:0.9:1200:720", "RRA:MAX:0.9:1200:720"}) {
        args.push_back(a);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size());
    // These pointers refer to the strings in args, so args must not change from here until the
    // call is done.
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The last update is set to the start of the month, because rrdtool refuses updates that are
    // not later than it; the first one below comes 3 seconds after.
    ASSERT_EQ(rrd_create_r(rrdPath.c_str(), 3, static_cast<time_t>(from), static_cast<int>(argv.size()), argv.data()),
              0)
        << rrd_get_error();
    // Memory at 42 % every 3 s of the month, a minute an update as the program wrote it.
    for (std::int64_t t = from; t < end; t += 60) {
        std::vector<std::string> minute;
        // Twenty samples, from 3 to 60 seconds into the minute. The last falls on the boundary and
        // the next batch begins 3 seconds later, so no time occurs twice.
        for (std::int64_t u = t + 3; u <= t + 60; u += 3) {
            std::string row = std::to_string(u);
            // Builds "time:U:U:U:42:U:U:U:U:U", with memory as the fourth column. The values must
            // follow the order of the sources above, as no template is passed.
            for (const history::ColumnInfo& c : history::columns())
                row += c.column == history::Column::Memory ? ":42" : ":U";
            minute.push_back(row);
        }
        std::vector<const char*> mv;
        mv.reserve(minute.size());
        for (const std::string& m : minute) mv.push_back(m.c_str());
        ASSERT_EQ(rrd_update_r(rrdPath.c_str(), nullptr, static_cast<int>(mv.size()), mv.data()), 0) << rrd_get_error();
    }

    QProcess program;
    program.setProcessEnvironment(environment(state.path(), config.path()));
    program.start(CORVELLA_BINARY, QStringList{"--tty"} + kTrees);
    ASSERT_TRUE(program.waitForReadyRead(15000)) << "no title line";
    // The rename marks the end of the import, so waiting for it keeps the reader below from
    // running against a half-filled month.
    ASSERT_TRUE(
        testkit::waitUntil([&] { return QFile::exists(QString::fromStdString(rrdPath + ".imported")); }, 10000));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(rrdPath)));
    // Read while the program runs.
    const ProgramRun json = runProgram({"--history", "30d", "--json"}, state.path(), config.path());
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.readAllStandardError(), "");
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out).object()["rows"].toArray();
    ASSERT_EQ(rows.size(), 720);
    int known = 0;
    for (const auto& row : rows) {
        const QJsonValue memory = row.toObject()["memory_percent"];
        // Null is an hour without data; it is left out of the count instead of being compared with
        // 42.
        if (memory.isNull()) continue;
        ++known;
        // Allows for the last bits, since an hour's value is an average and may carry rounding.
        EXPECT_DOUBLE_EQ(memory.toDouble(), 42);
    }
    // Not all 720: the month written ends at a minute and need not line up with the hourly rows
    // asked for, so a few at the edges may be unknown.
    EXPECT_GE(known, 700);
}

TEST(ProgramHistory, OneReadingKeepsNone) {
    QTemporaryDir state;
    QTemporaryDir config;
    const ProgramRun once = runProgram(QStringList{"--once"} + kTrees, state.path(), config.path());
    ASSERT_EQ(once.exitCode, 0) << once.err.toStdString();
    // Not even the program's own folder may be made in the state directory by a single reading.
    EXPECT_TRUE(QDir(state.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
