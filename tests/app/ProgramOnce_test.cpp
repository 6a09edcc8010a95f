// The built program, run the way a user or a script runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun runProgram(const QStringList& args, const QString& configHome,
                      const std::map<QString, QString>& extraEnv = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    for (const auto& [name, value] : extraEnv) env.insert(name, value);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(CORVELLA_BINARY, args);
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
    // One zone past its passive trip: serious.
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
    EXPECT_FALSE(o["hasBattery"].toBool());
    EXPECT_EQ(o["batteryTime"].toInt(), -1);
    EXPECT_GT(o["diskTotal"].toInteger(), 0);

    EXPECT_FALSE(QDir(config.path() + "/corvella").exists()) << "--once writes no settings";
    EXPECT_FALSE(QDir(config.path() + "/autostart").exists()) << "--once registers no login item";
}

TEST(ProgramOnce, OptionErrorsExitWithTwoAndSayWhatWasWrong) {
    QTemporaryDir config;
    const ProgramRun bad = runProgram({"--frobnicate"}, config.path());
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("unknown option '--frobnicate'")) << bad.err.toStdString();

    const ProgramRun help = runProgram({"--help"}, config.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: corvella"));

    const ProgramRun version = runProgram({"--version"}, config.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("corvella " CORVELLA_VERSION));
}

// A machine without a readable sensor says so in its own words rather than claiming "Normal".
TEST(ProgramOnce, TheTitleLineSpeaksTheLanguageOfTheEnvironment) {
    QTemporaryDir config;
    QTemporaryDir sys;  // no sensors: unknown
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const std::vector<std::pair<QString, QString>> cases = {
        {"ja_JP.UTF-8", "不明"}, {"de_DE.UTF-8", "Unbekannt"}, {"zh_TW.UTF-8", "未知"}, {"C", "Unknown"}};
    for (const auto& [lang, word] : cases) {
        const ProgramRun r = runProgram({"--once", "--procfs", proc, "--sysfs", sys.path()}, config.path(),
                                        {{"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"NO_COLOR", "1"}});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString line = QString::fromUtf8(r.out).trimmed();
        EXPECT_TRUE(line.startsWith(word)) << lang.toStdString() << ": " << line.toStdString();
        EXPECT_TRUE(line.contains("   1%")) << "memory follows the thermal word after the separator";
    }
}

TEST(ProgramOnce, SnapshotDrawsBothWindowsOnAFakeTreeAndTouchesNoSettings) {
    QTemporaryDir config;
    QTemporaryDir out;
    const QString proc = QString(CORVELLA_FIXTURES) + "/proc-captured";
    const QString sys = QString(CORVELLA_FIXTURES) + "/power_supply/charging";
    const ProgramRun r =
        runProgram({"--snapshot", out.path(), "--procfs", proc, "--sysfs", sys}, config.path(), {{"LANG", "ja_JP.UTF-8"}});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(out.path() + "/settings.png").size(), QSize(290, 290));
    EXPECT_EQ(QImage(out.path() + "/onboarding.png").size(), QSize(620, 610));
    // No first launch: neither the flag nor a login item was written.
    EXPECT_TRUE(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
