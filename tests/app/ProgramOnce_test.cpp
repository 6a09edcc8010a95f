// The built program, run the way a user or a script runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <map>

#include <signal.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// `extraEnv` sets variables; a null QString() unsets one. `program` runs in its place (a tracer
// given the program's path among its arguments).
ProgramRun runProgram(const QStringList& args, const QString& configHome,
                      const std::map<QString, QString>& extraEnv = {}, const QString& program = CORVELLA_BINARY) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    for (const auto& [name, value] : extraEnv) {
        if (value.isNull()) {
            env.remove(name);  // QString(): unset
        } else {
            env.insert(name, value);
        }
    }
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

TEST(ProgramOnce, JsonShowsExactlyWhatAFakeTreeImpliesAndTouchesNoSettings) {
    QTemporaryDir config;
    QTemporaryDir sys;
    // One processor zone past its passive trip: serious.
    writeFile(sys.path() + "/class/thermal/thermal_zone0/type", "cpu-thermal\n");
    writeFile(sys.path() + "/class/thermal/thermal_zone0/temp", "95000\n");
    writeFile(sys.path() + "/class/thermal/thermal_zone0/trip_point_0_type", "passive\n");
    writeFile(sys.path() + "/class/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    writeFile(sys.path() + "/class/thermal/thermal_zone0/trip_point_1_type", "critical\n");
    writeFile(sys.path() + "/class/thermal/thermal_zone0/trip_point_1_temp", "105000\n");

    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const ProgramRun r = runProgram({"--once", "--json", "--procfs", proc, "--sysfs", sys.path()}, config.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();

    // MemTotal 24683536 kB, MemAvailable 24342456 kB in the captured file.
    EXPECT_EQ(o["memTotal"].toInteger(), 24683536LL * 1024);
    EXPECT_EQ(o["memUsed"].toInteger(), (24683536LL - 24342456LL) * 1024);
    EXPECT_NEAR(o["memPercent"].toDouble(), (24683536.0 - 24342456.0) / 24683536.0 * 100, 1e-9);
    EXPECT_EQ(o["thermalState"].toInt(), 2);
    EXPECT_EQ(o["cpuTemperature"].toDouble(), 95.0) << "the zone that decided the state";
    EXPECT_EQ(o["thermalSensor"].toString(), "cpu-thermal");
    EXPECT_FALSE(o["hasBattery"].toBool());
    EXPECT_EQ(o["batteryTime"].toInt(), -1);
    EXPECT_GT(o["diskTotal"].toInteger(), 0);

    EXPECT_FALSE(QDir(config.path() + "/corvella").exists()) << "--once writes no settings";
    EXPECT_FALSE(QDir(config.path() + "/autostart").exists()) << "--once registers no login item";
}

// Numbers are never localized: a decimal-comma locale changes neither the JSON nor the line.
TEST(ProgramOnce, ADecimalCommaLocaleLeavesNumbersAlone) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool available = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string point = available ? std::localeconv()->decimal_point : "";
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(available) << "the de_DE.UTF-8 locale is missing (scripts/install-deps installs locales-all)";
    ASSERT_EQ(point, ",");

    QTemporaryDir config;
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const QString sys = QString(CORVELLA_FIXTURES) + "/sys-none";
    const std::map<QString, QString> german = {{"LC_ALL", "de_DE.UTF-8"}, {"NO_COLOR", "1"}};
    const ProgramRun json = runProgram({"--once", "--json", "--procfs", proc, "--sysfs", sys}, config.path(), german);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(json.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_NEAR(o["memPercent"].toDouble(), (24683536.0 - 24342456.0) / 24683536.0 * 100, 1e-9);

    const ProgramRun line = runProgram({"--once", "--procfs", proc, "--sysfs", sys}, config.path(), german);
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    EXPECT_TRUE(line.out.contains("mem 1%")) << line.out.toStdString();
}

// Nothing on stderr when nothing is wrong, even where the session sets no runtime directory.
TEST(ProgramOnce, ANormalRunPrintsNothingOnStderr) {
    QTemporaryDir config;
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const QString sys = QString(CORVELLA_FIXTURES) + "/sys-none";
    for (const QStringList& extra : {QStringList{}, QStringList{"--json"}}) {
        const ProgramRun r = runProgram(QStringList{"--once", "--procfs", proc, "--sysfs", sys} + extra, config.path(),
                                        {{"XDG_RUNTIME_DIR", QString()}});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(r.out.isEmpty());
        EXPECT_EQ(r.err.toStdString(), "") << extra.join(' ').toStdString();
    }
}

// A one-shot text reading is what a metrics collector pays every time: it builds no GUI, so no
// platform plugin is loaded (Qt says so for each plugin it loads when QT_DEBUG_PLUGINS is set).
TEST(ProgramOnce, TextReadingsLoadNoPlatformPlugin) {
    QTemporaryDir config;
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const QString sys = QString(CORVELLA_FIXTURES) + "/sys-none";
    for (const QStringList& extra : {QStringList{}, QStringList{"--json"}, QStringList{"--openmetrics"}}) {
        const ProgramRun r = runProgram(QStringList{"--once", "--procfs", proc, "--sysfs", sys} + extra, config.path(),
                                        {{"QT_DEBUG_PLUGINS", "1"}});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("platforms")) << extra.join(' ').toStdString() << "\n" << r.err.toStdString();
        if (extra == QStringList{"--json"}) {
            const QJsonObject o = QJsonDocument::fromJson(r.out).object();
            EXPECT_TRUE(o["thermalSensor"].isNull() && o["cpuTemperature"].isNull())
                << "no sensor: null, nothing made up";
        }
    }
    // The snapshot still draws with the offscreen platform (the check above would see it).
    QTemporaryDir shots;
    const ProgramRun snap = runProgram({"--snapshot", shots.path(), "--procfs", proc, "--sysfs", sys}, config.path(),
                                       {{"QT_DEBUG_PLUGINS", "1"}});
    EXPECT_TRUE(snap.err.contains("platforms")) << snap.err.left(2000).toStdString();
}

TEST(ProgramOnce, OptionErrorsExitWithTwoAndSayWhatWasWrong) {
    QTemporaryDir config;
    const ProgramRun bad = runProgram({"--frobnicate"}, config.path());
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("unknown option '--frobnicate'")) << bad.err.toStdString();

    // Roots that are not such trees, and an option taken for the value of the one before it.
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const QString sys = QString(CORVELLA_FIXTURES) + "/sys-none";
    const std::vector<std::pair<QStringList, QByteArray>> refused = {
        {{"--once", "--procfs", "/nonexistent", "--sysfs", sys}, "'/nonexistent' is not a procfs tree"},
        {{"--once", "--procfs", proc, "--sysfs", proc + "/meminfo"}, "meminfo' is not a sysfs tree"},
        {{"--snapshot", "--once"}, "option '--snapshot' needs a value"},
    };
    for (const auto& [args, message] : refused) {
        const ProgramRun r = runProgram(args, config.path());
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }

    const ProgramRun help = runProgram({"--help"}, config.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: corvella"));

    const ProgramRun version = runProgram({"--version"}, config.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("corvella " CORVELLA_VERSION));
    // The dashboard's header says "v1.0": the version the program reports is that release.
    EXPECT_EQ(version.out, "corvella 1.0.0\n");
}

// A machine without a readable sensor says so in its own words rather than claiming "Normal".
TEST(ProgramOnce, TheTitleLineSpeaksTheLanguageOfTheEnvironment) {
    QTemporaryDir config;
    const QString sys = QString(CORVELLA_FIXTURES) + "/sys-none";  // no sensors: unknown
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const std::vector<std::pair<QString, QString>> cases = {
        {"ja_JP.UTF-8", "不明"}, {"de_DE.UTF-8", "Unbekannt"}, {"zh_TW.UTF-8", "未知"}, {"C", "Unknown"}};
    for (const auto& [lang, word] : cases) {
        const ProgramRun r = runProgram({"--once", "--procfs", proc, "--sysfs", sys}, config.path(),
                                        {{"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"NO_COLOR", "1"}});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString line = QString::fromUtf8(r.out).trimmed();
        EXPECT_TRUE(line.startsWith("cpu " + word)) << lang.toStdString() << ": " << line.toStdString();
        EXPECT_TRUE(line.contains("   mem 1%   disk ")) << "labelled memory and disk follow the thermal word";
    }
}

namespace {

// The terminal mode, its title going to `out`'s standard input or to a pipe the test reads.
void startTerminalMode(QProcess& p, const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("NO_COLOR", "1");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    // Fixed trees: the line never changes, so no write ever fails.
    p.start(CORVELLA_BINARY, {"--tty", "--procfs", QString(CORVELLA_FIXTURES) + "/proc-captured", "--sysfs",
                              QString(CORVELLA_FIXTURES) + "/sys-none"});
}

}  // namespace

TEST(ProgramTerminal, AHangupQuitsTheNormalWay) {
    QTemporaryDir config;
    QProcess p;
    startTerminalMode(p, config.path());
    ASSERT_TRUE(p.waitForReadyRead(15000)) << "no title line";
    ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// `corvella --tty | head -1` ends although the line never changes after the first.
TEST(ProgramTerminal, EndsSoonAfterItsReaderGoes) {
    QTemporaryDir config;
    QProcess program;
    QProcess head;
    program.setStandardOutputProcess(&head);
    head.start("head", {"-n", "1"});
    startTerminalMode(program, config.path());
    ASSERT_TRUE(head.waitForFinished(15000));
    EXPECT_TRUE(head.readAllStandardOutput().startsWith("cpu "));
    ASSERT_TRUE(program.waitForFinished(15000)) << "still running with nobody reading";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(ProgramOnce, SnapshotDrawsBothWindowsOnAFakeTreeAndTouchesNoSettings) {
    QTemporaryDir config;
    QTemporaryDir out;
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const QString sys = QString(CORVELLA_FIXTURES) + "/power_supply/laptop";
    const ProgramRun r = runProgram({"--snapshot", out.path(), "--procfs", proc, "--sysfs", sys}, config.path(),
                                    {{"LANG", "ja_JP.UTF-8"}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(out.path() + "/settings.png").size(), QSize(290, 290));
    EXPECT_EQ(QImage(out.path() + "/onboarding.png").size(), QSize(620, 610));
    // What it wrote, one path a line.
    QStringList written;
    EXPECT_EQ(QImage(out.path() + "/history.png").width(), 720);
    for (const char* name : {"statusbar.png", "dashboard.png", "settings.png", "history.png", "onboarding.png"}) {
        written << QDir(out.path()).filePath(name);
        EXPECT_FALSE(QImage(written.back()).isNull()) << name;
    }
    EXPECT_EQ(QString::fromUtf8(r.out), written.join('\n') + '\n');
    // No first launch: neither the flag nor a login item was written.
    EXPECT_TRUE(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The dashboard picture shows measured shares: a busy program's row does not read like an idle
// one's "0.0%". Two programs copied under names of their own, so nothing else on the machine is
// listed with them.
TEST(ProgramOnce, SnapshotShowsTheBusyApplicationsMeasuredShare) {
    const QString yes = QStandardPaths::findExecutable("yes");
    const QString sleep = QStandardPaths::findExecutable("sleep");
    if (yes.isEmpty() || sleep.isEmpty()) GTEST_SKIP() << "needs the yes and sleep programs";
    QTemporaryDir dir;
    QTemporaryDir config;
    QTemporaryDir out;
    const QString spin = dir.path() + "/corvella-spin-test";
    const QString idle = dir.path() + "/corvella-idle-test";
    ASSERT_TRUE(QFile::copy(yes, spin) && QFile::copy(sleep, idle));
    for (const QString& program : {spin, idle}) {
        QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    writeFile(dir.path() + "/data/applications/spin.desktop",
              "[Desktop Entry]\nType=Application\nName=Spin\nExec=" + spin.toUtf8() + "\n");
    writeFile(dir.path() + "/data/applications/idle.desktop",
              "[Desktop Entry]\nType=Application\nName=Idle\nExec=" + idle.toUtf8() + "\n");
    QDir().mkpath(dir.path() + "/none");

    QProcess busy;
    busy.setStandardOutputFile(QProcess::nullDevice());
    busy.start(spin, {});
    QProcess waiting;
    waiting.start(idle, {"60"});
    ASSERT_TRUE(busy.waitForStarted() && waiting.waitForStarted());
    const ProgramRun r = runProgram({"--snapshot", out.path()}, config.path(),
                                    {{"XDG_DATA_HOME", dir.path() + "/data"},
                                     {"XDG_DATA_DIRS", dir.path() + "/none"},
                                     {"CORVELLA_PROCFS", QString()},
                                     {"CORVELLA_SYSFS", QString()}});
    busy.kill();
    waiting.kill();
    busy.waitForFinished();
    waiting.waitForFinished();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The share texts: amber, between where they start (x 210) and the quit buttons (x 266).
    const QImage dashboard(out.path() + "/dashboard.png");
    ASSERT_FALSE(dashboard.isNull());
    std::vector<std::vector<QPoint>> rows;  // amber pixels of each row of text, from its top
    std::vector<int> tops;
    int last = -100;
    for (int y = 0; y < dashboard.height(); ++y) {
        for (int x = 205; x < 262; ++x) {
            // Amber, also where a thin stroke is only partly covered: red over green over little blue.
            const QColor c = dashboard.pixelColor(x, y);
            if (!(c.red() > 90 && c.red() > c.green() && c.green() > 2 * c.blue() + 20)) continue;
            if (y > last + 4) {  // a new row of text; faint lines inside one do not split it
                tops.push_back(y);
                rows.emplace_back();
            }
            last = y;
            rows.back().emplace_back(x, y - tops.back());
        }
    }
    std::string found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        found += " y " + std::to_string(tops[i]) + ": " + std::to_string(rows[i].size()) + " pixels;";
    }
    ASSERT_EQ(rows.size(), 2u) << "two rows with a share:" << found;
    EXPECT_NE(rows[0], rows[1]) << "the busy row reads like the idle one: both at 0.0%";
}

// The title line shows no application, so a one-shot text reading neither lists the processes
// nor reads the desktop entries that name them: on a desktop with hundreds of processes that was
// most of what a metrics collector paid for each reading. JSON shows the applications: it reads
// both, which also shows that the trace sees such reads.
TEST(ProgramOnce, ATitleReadingListsNoProcessAndReadsNoDesktopEntry) {
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) GTEST_SKIP() << "needs strace (scripts/install-deps installs it)";
    if (QProcess::execute(strace, {"-o", "/dev/null", "true"}) != 0) GTEST_SKIP() << "strace cannot trace here";
    QTemporaryDir dir;
    QTemporaryDir config;
    const QString proc = dir.path() + "/proc";
    for (const char* name : {"meminfo", "stat"}) {
        QFile source(QString(CORVELLA_FIXTURES) + "/proc-captured/" + name);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        writeFile(proc + "/" + name, source.readAll());
    }
    writeFile(proc + "/loadavg", "0.10 0.20 0.30 1/1 4242\n");
    writeFile(proc + "/4242/stat",
              "4242 (editor) S 1 4242 4242 0 -1 4194304 100 0 0 0 50 20 0 0 20 0 1 0 1000 1000000 100 "
              "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    writeFile(proc + "/4242/cmdline", QByteArray("/usr/bin/editor\0", 16));
    writeFile(dir.path() + "/data/applications/editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/editor\n");
    QDir().mkpath(dir.path() + "/none");
    const QString sys = QString(CORVELLA_FIXTURES) + "/sys-none";

    struct Case {
        QStringList args;
        bool readsApplications;
    };
    for (const Case& c : {Case{{"--once"}, false}, Case{{"--once", "--json"}, true}}) {
        const QString trace = dir.path() + "/trace";
        const ProgramRun r = runProgram(
            QStringList{"-f", "-qq", "-e", "trace=open,openat", "-o", trace, CORVELLA_BINARY} + c.args +
                QStringList{"--procfs", proc, "--sysfs", sys},
            config.path(), {{"XDG_DATA_HOME", dir.path() + "/data"}, {"XDG_DATA_DIRS", dir.path() + "/none"}}, strace);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QFile log(trace);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString opened = QString::fromUtf8(log.readAll());
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(opened.contains(proc + "/4242/"), c.readsApplications) << what;
        EXPECT_EQ(opened.contains("editor.desktop"), c.readsApplications) << what;
        EXPECT_TRUE(opened.contains(proc + "/meminfo")) << what << ": the reading itself";
    }
}
