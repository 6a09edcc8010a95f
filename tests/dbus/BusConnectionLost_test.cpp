// The bus may close the program's connection (a message beyond the bus's limits, say): the
// program's panel item, its registration with the watcher and its application name go with it.
// The program says so once on stderr and puts all three back on a new connection. Run against a
// bus of the test's own, whose message limit the program's item pictures exceed, so the bus
// itself closes the connection, as a real session bus does.
#include <gtest/gtest.h>

#include <vector>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FakeStatusNotifierWatcher.h"
#include "platform/AppId.h"
#include "platform/linux/SessionBusKeeper.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using testkit::settle;
using testkit::waitUntil;

namespace {

// A session bus whose messages stop at 8 KiB: the item's pictures (24 and 48 pixels, 11.5 KiB)
// do not fit; everything else the program sends does.
class LimitedBus {
public:
    LimitedBus() {
        QFile config(dir.path() + "/bus.conf");
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/socket</listen>
  <auth>EXTERNAL</auth>
  <limit name="max_message_size">8192</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(dir.path())
                         .toUtf8());
        config.close();
        start();
    }
    ~LimitedBus() { stop(); }

    void start() {
        // A daemon that ended leaves its socket behind; the next one at the same address replaces it.
        QFile::remove(dir.path() + "/socket");
        daemon.start("dbus-daemon", {"--config-file=" + dir.path() + "/bus.conf", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    void stop() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

bool owned(const QDBusConnection& bus, const QString& name) {
    const QDBusReply<bool> r = bus.interface()->isServiceRegistered(name);
    return r.isValid() && r.value();
}

}  // namespace

TEST(BusConnectionLost, TheProgramPutsItsItemAndNameBackOnANewConnection) {
    LimitedBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    fakes::FakeStatusNotifierWatcher watcher(bus.address);
    ASSERT_TRUE(watcher.start());
    QDBusConnection host = QDBusConnection::connectToBus(bus.address, "limited-bus-host");
    ASSERT_TRUE(host.isConnected());

    QTemporaryDir config;
    QFile defaults(config.path() + "/corvella/defaults.json");
    ASSERT_TRUE(QDir(config.path()).mkpath("corvella") && defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasLaunchedBefore": true, "showStrip": false})");
    defaults.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("DISPLAY", ":corvella-test");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVELLA_PROCFS", QString(CORVELLA_FIXTURES) + "/proc-captured");
    env.insert("CORVELLA_SYSFS", QString(CORVELLA_FIXTURES) + "/sys-none");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(CORVELLA_BINARY, QStringList{});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !watcher.items.isEmpty() && owned(host, platform::kAppId); }, 15000))
        << program.readAllStandardError().toStdString();
    const QString first = watcher.items.first();

    // A panel reads every property: the reply is more than the bus takes, and the bus closes
    // the program's connection.
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(first, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll");
    getAll << QStringLiteral("org.kde.StatusNotifierItem");
    EXPECT_EQ(host.call(getAll, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ErrorMessage);

    // Back: a new registration under a new name, the application name held again.
    ASSERT_TRUE(waitUntil([&] { return watcher.items.size() == 2 && owned(host, platform::kAppId); }, 15000))
        << program.readAllStandardError().toStdString();
    const QString second = watcher.items.last();
    EXPECT_NE(second, first);
    EXPECT_FALSE(owned(host, first));
    QDBusMessage getId =
        QDBusMessage::createMethodCall(second, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    getId << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Id");
    const QDBusMessage id = host.call(getId, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();
    EXPECT_EQ(id.arguments().first().value<QDBusVariant>().variant().toString(), platform::kAppId);

    // A second launch finds the running copy there and ends.
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(CORVELLA_BINARY, QStringList{});
    ASSERT_TRUE(later.waitForStarted());
    ASSERT_TRUE(testkit::hasEnded(later, 15000));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();

    // Quit from the menu on the new connection.
    QDBusMessage quit = QDBusMessage::createMethodCall(second, "/MenuBar", "com.canonical.dbusmenu", "Event");
    quit << 3 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    host.call(quit, QDBus::BlockWithGui, 5000);
    ASSERT_TRUE(testkit::hasEnded(program, 15000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(errors.count("lost the session bus connection"), 1) << errors.toStdString();
    QDBusConnection::disconnectFromBus("limited-bus-host");
}

// The bus itself goes away and comes back (a restart): the keeper says so once, tries again a
// little later each time, and hands over one new connection once the bus answers.
TEST(BusConnectionLost, TheKeeperWaitsForTheBusToComeBack) {
    LimitedBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    // The address as a desktop session gives it (a path, no "guid=" naming one run of the bus).
    const QString address = bus.address.section(",guid=", 0, 0);
    int attempts = 0;
    platform::SessionBusKeeper keeper(QDBusConnection::connectToBus(address, "keeper-first"), [&](const QString& name) {
        ++attempts;
        return QDBusConnection::connectToBus(address, name);
    });
    std::vector<QString> handed;
    QObject::connect(&keeper, &platform::SessionBusKeeper::reconnected,
                     [&](const QDBusConnection& c) { handed.push_back(c.name()); });

    bus.stop();
    ASSERT_TRUE(waitUntil([&] { return attempts >= 2; }, 10000)) << "the keeper never tried again";
    EXPECT_TRUE(handed.empty());
    bus.start();
    ASSERT_FALSE(bus.address.isEmpty()) << bus.daemon.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !handed.empty(); }, 10000));
    settle(300);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(keeper.losses(), 1);
    EXPECT_TRUE(keeper.bus().isConnected());
    EXPECT_TRUE(keeper.bus().registerService("org.corvella.KeeperTest"));
    QDBusConnection::disconnectFromBus("keeper-first");
}
