#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/linux/SingleInstance.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using platform::SingleInstance;
using testkit::waitUntil;

namespace {

bool nameOwned() {
    const QDBusReply<bool> r = QDBusConnection::sessionBus().interface()->isServiceRegistered(platform::kApplicationId);
    return r.isValid() && r.value();
}

// The program with a display it never uses: the strip and windows are drawn off-screen. `extra`
// adds to the environment (an empty value removes the variable).
void startProgram(QProcess& p, const QString& configHome, const QStringList& args = {},
                  const QList<QPair<QString, QString>>& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("DISPLAY", ":corvella-test");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVELLA_PROCFS", QString(CORVELLA_FIXTURES) + "/proc-captured");
    env.insert("CORVELLA_SYSFS", QString(CORVELLA_FIXTURES) + "/sys-none");
    for (const auto& [name, value] : extra) {
        if (value.isEmpty()) {
            env.remove(name);
        } else {
            env.insert(name, value);
        }
    }
    p.setProcessEnvironment(env);
    p.start(CORVELLA_BINARY, args);
}

}  // namespace

TEST(SingleInstance, ALaterCopyFindsTheFirstAndOpensItsDashboard) {
    int shown = 0;
    {
        SingleInstance first;
        ASSERT_EQ(first.claim([&] { ++shown; }), SingleInstance::Claim::First);

        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-copy");
        {
            SingleInstance second(other);
            EXPECT_EQ(second.claim([] { ADD_FAILURE() << "the second copy was asked"; }),
                      SingleInstance::Claim::Running);
            EXPECT_TRUE(second.askRunningToShowDashboard());
            EXPECT_EQ(shown, 1);
        }
        QDBusConnection::disconnectFromBus("second-copy");
    }
    // The first copy gone, the name is free for the next.
    EXPECT_FALSE(nameOwned());
    SingleInstance next;
    EXPECT_EQ(next.claim([] {}), SingleInstance::Claim::First);
}

// Each call opens its own window in the running copy, and a copy that exported no history
// answers the call without doing anything.
TEST(SingleInstance, ALaterCopyAsksForTheHistoryWindow) {
    int dashboards = 0, histories = 0;
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "history-copy");
    {
        SingleInstance first;
        ASSERT_EQ(first.claim([&] { ++dashboards; }, [&] { ++histories; }), SingleInstance::Claim::First);
        SingleInstance second(other);
        EXPECT_EQ(second.claim([] {}, [] { ADD_FAILURE() << "the second copy was asked"; }),
                  SingleInstance::Claim::Running);
        EXPECT_TRUE(second.askRunningToShowHistory());
        EXPECT_EQ(std::make_pair(dashboards, histories), std::make_pair(0, 1));
        EXPECT_TRUE(second.askRunningToShowDashboard());
        EXPECT_EQ(std::make_pair(dashboards, histories), std::make_pair(1, 1));
    }
    {
        SingleInstance older;
        ASSERT_EQ(older.claim([&] { ++dashboards; }), SingleInstance::Claim::First);
        SingleInstance second(other);
        EXPECT_TRUE(second.askRunningToShowHistory());
        EXPECT_EQ(std::make_pair(dashboards, histories), std::make_pair(1, 1));
    }
    QDBusConnection::disconnectFromBus("history-copy");
}

TEST(SingleInstance, WithoutASessionBusACopyJustRuns) {
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-session-bus");
    SingleInstance alone(none);
    EXPECT_EQ(alone.claim([] {}), SingleInstance::Claim::NoBus);
    QDBusConnection::disconnectFromBus("no-session-bus");
}

// The real program: a second copy with a display hands over and ends with 0; --once is not held
// back by a running copy.
TEST(SingleInstance, TheProgramRunsOnceWithADisplay) {
    QTemporaryDir config;
    QProcess first;
    startProgram(first, config.path());
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil(nameOwned, 15000)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, config.path());
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess once;
    startProgram(once, config.path(), {"--once"});
    ASSERT_TRUE(once.waitForFinished(15000));
    EXPECT_EQ(once.exitCode(), 0);
    EXPECT_TRUE(once.readAllStandardOutput().contains("mem "));

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

namespace {

// Whether some process holds an exclusive flock(2) on `path`, as the kernel lists it in
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"). Only looked at: taking the
// lock to see whether it is free would, for that moment, make a copy starting then fail to take it.
bool lockHeld(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device;
        fields >> number >> kind >> mode >> access >> pid >> device;
        if (kind != "FLOCK" || access != "WRITE") continue;
        char id[64];
        std::snprintf(id, sizeof id, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                      static_cast<unsigned long>(st.st_ino));
        if (device == id) return true;
    }
    return false;
}

}  // namespace

// Without any session bus the copies cannot talk, but still only one runs: the second finds the
// lock in the runtime folder, says it cannot reach the first, and ends; the first runs on.
TEST(SingleInstance, WithoutASessionBusTheProgramStillRunsOnce) {
    QTemporaryDir config;
    QTemporaryDir runtime;
    const QList<QPair<QString, QString>> noBus = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                                                  {"XDG_RUNTIME_DIR", runtime.path()}};
    const QString lock = runtime.path() + "/org.corvella.Corvella.lock";
    QProcess first;
    startProgram(first, config.path(), {}, noBus);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return lockHeld(lock); }, 15000)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, config.path(), {}, noBus);
    ASSERT_TRUE(second.waitForFinished(15000));
    const std::string said = second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1) << said;
    EXPECT_NE(said.find("another copy is running"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot reach it"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(lockHeld(lock)) << "the lock went with the first copy";
}
