// The real program as a screen reader meets it: under Xvfb, with Qt's accessibility bridge on, the
// tree on the accessibility bus (AT-SPI 2, org.a11y.atspi.*) is walked from the program's root and
// the "Keep awake for 15 minutes" button is pressed by its accessible action, which the fake
// screen saver sees as an Inhibit call.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FakeInhibitServices.h"
#include "platform/linux/SingleInstance.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using testkit::waitUntil;

namespace {

const QString kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const QString kAccessible = "org.a11y.atspi.Accessible";
const QString kRootPath = "/org/a11y/atspi/accessible/root";

// An object on this bus is addressed by both fields together. The path alone is not enough, since
// applications export their root at the same path.
struct Node {
    QString service;
    QString path;
};

// One accessible object's facts, read over the accessibility bus.
class Reader {
public:
    explicit Reader(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Blocks for at most 5 seconds. A failure comes back as an error message rather than an
    // exception, so callers check type() before they touch the arguments.
    QDBusMessage call(const Node& n, const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(n.service, n.path, interface, method);
        m.setArguments(args);
        return bus_.call(m, QDBus::Block, 5000);
    }
    // Properties.Get wraps its value in a D-Bus variant, hence the two steps of unwrapping. A
    // failed read gives an empty string, which a caller cannot tell from a property that is really
    // empty.
    QString property(const Node& n, const QString& name) {
        const QDBusMessage r = call(n, "org.freedesktop.DBus.Properties", "Get", {kAccessible, name});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
        return r.arguments().front().value<QDBusVariant>().variant().toString();
    }
    QString roleName(const Node& n) {
        const QDBusMessage r = call(n, kAccessible, "GetRoleName");
        return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() ? r.arguments().front().toString()
                                                                                  : QString();
    }
    // The reply is an array of (bus name, object path) structures, unpacked by hand so that Node
    // needs no metatype registration. A failed call gives an empty list, so an object that
    // vanished during a walk reads as a leaf.
    std::vector<Node> children(const Node& n) {
        std::vector<Node> out;
        const QDBusMessage r = call(n, kAccessible, "GetChildren");
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return out;
        // Must stay const: on a non-const QDBusArgument, beginStructure() and endStructure() pick
        // the overloads that write instead of those that read.
        const QDBusArgument list = r.arguments().front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Node child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.service >> path;
            list.endStructure();
            child.path = path.path();
            out.push_back(child);
        }
        list.endArray();
        return out;
    }

private:
    QDBusConnection bus_;
};

// A snapshot taken during the walk. The strings do not follow later changes in the program; node
// is kept so that the live object can be called again.
struct Seen {
    Node node;
    QString role, name, description;
    int depth = 0;
};

// Every object under `root`, depth first, at most `limit` of them.
std::vector<Seen> walk(Reader& reader, const Node& root, std::size_t limit = 400) {
    std::vector<Seen> seen;
    // A std::function because the lambda calls itself by name, which a plain auto lambda could not
    // do.
    std::function<void(const Node&, int)> visit = [&](const Node& n, int depth) {
        // The root is depth 0, so levels 0 to 10 are read and an object at depth 11 is dropped.
        // The two bounds also end the walk if the tree ever loops. Each object kept costs four
        // blocking calls (role, name, description, children), so 400 objects mean up to 1600
        // calls.
        if (seen.size() >= limit || depth > 10) return;
        seen.push_back({n, reader.roleName(n), reader.property(n, "Name"), reader.property(n, "Description"), depth});
        for (const Node& c : reader.children(n)) visit(c, depth + 1);
    };
    visit(root, 0);
    return seen;
}

}  // namespace

TEST(AtSpi, AReaderFindsTheReadingsAndEveryButtonAndPressesKeepAwake) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || !QFileInfo::exists(kBusLauncher)) {
        GTEST_SKIP() << "needs Xvfb and at-spi2-core (scripts/install-deps installs them)";
    }
    // A display of its own: Xvfb picks a free number and writes it to its output.
    QProcess display;
    display.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(display.waitForStarted());
    // canReadLine() turns true only once the newline has arrived, so the number is never read half
    // written.
    ASSERT_TRUE(waitUntil([&] { return display.canReadLine(); }, 10000)) << "Xvfb gave no display";
    // Output of "99\n" becomes ":99".
    const QString displayName = ":" + QString::fromLatin1(display.readLine()).trimmed();

    fakes::FakeScreenSaver saver;
    fakes::FakeServiceHost saverHost(&saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                     "fake-screensaver-atspi");

    // The accessibility bus, started on demand by the session bus.
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block,
        10000);
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
    // A private connection under its own name, apart from the shared session bus connection. The
    // same name is used to close it at the end.
    QDBusConnection a11y = QDBusConnection::connectToBus(address.arguments().front().toString(), "atspi-reader");
    ASSERT_TRUE(a11y.isConnected());

    QTemporaryDir config;
    // QFile::open() does not create missing directories, so the folder has to exist first.
    ASSERT_TRUE(QDir(config.path()).mkpath("corvella"));
    QFile defaults(config.path() + "/corvella/defaults.json");
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasLaunchedBefore": true})");
    // Closing flushes the text to disk before the program starts and can read it.
    defaults.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("DISPLAY", displayName);
    // With this gone and the xcb platform chosen below, the window goes to the private Xvfb
    // display and not to the desktop running the test.
    env.remove("WAYLAND_DISPLAY");
    // The names and descriptions compared below are English text.
    env.insert("LANG", "C");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Without this, Qt turns its bridge on only when the desktop reports that accessibility is in
    // use.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("CORVELLA_PROCFS", QString(CORVELLA_FIXTURES) + "/proc-captured");
    env.insert("CORVELLA_SYSFS", QString(CORVELLA_FIXTURES) + "/sys-none");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(CORVELLA_BINARY, QStringList{});
    ASSERT_TRUE(program.waitForStarted());
    // The program goes first, while its X server is still there. A failed ASSERT returns without
    // reaching this; the QProcess destructors then kill what still runs, in the same order,
    // because display is declared before program.
    const auto stopAll = [&] {
        program.terminate();
        program.waitForFinished(10000);
        display.terminate();
        display.waitForFinished(5000);
    };
    // Owning the application name marks the first copy as running. Launching the second before
    // that would race the two for the name.
    ASSERT_TRUE(waitUntil(
        [] {
            const QDBusReply<bool> r =
                QDBusConnection::sessionBus().interface()->isServiceRegistered(platform::kApplicationId);
            return r.isValid() && r.value();
        },
        15000))
        << program.readAllStandardError().toStdString();

    // The program launched again: the running copy opens its dashboard.
    QProcess again;
    again.setProcessEnvironment(env);
    again.start(CORVELLA_BINARY, QStringList{});
    ASSERT_TRUE(again.waitForFinished(15000));

    // The program's connection on the accessibility bus, found by its process.
    QString service;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList names = a11y.interface()->registeredServiceNames().value();
            for (const QString& name : names) {
                // The list holds well-known names as well as unique ones such as ":1.7". Only
                // unique names are considered, as every connection has exactly one.
                if (!name.startsWith(':')) continue;
                const QDBusReply<uint> pid = a11y.interface()->servicePid(name);
                if (pid.isValid() && pid.value() == static_cast<uint>(program.processId())) service = name;
            }
            return !service.isEmpty();
        },
        15000))
        << "the program never joined the accessibility bus";

    Reader reader(a11y);
    std::vector<Seen> tree;
    // Takes the first exact match in walk order. The pointer leads into tree, so it is valid only
    // until tree is assigned again; the last assignment is in the wait just below.
    const auto find = [&](const QString& role, const QString& name) -> const Seen* {
        for (const Seen& s : tree) {
            if (s.role == role && s.name == name) return &s;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            // The whole tree is read afresh on each try, because the program can be on the bus
            // before its dashboard is built.
            tree = walk(reader, {service, kRootPath});
            return find("push button", "Keep awake for 15 minutes") != nullptr;
        },
        15000))
        << "no keep-awake button in a tree of " << tree.size();

    std::ostringstream shown;
    for (const Seen& s : tree) {
        shown << std::string(static_cast<std::size_t>(2 * s.depth), ' ') << "[" << s.role.toStdString() << "] \""
              << s.name.toStdString() << "\"";
        if (!s.description.isEmpty()) shown << " — " << s.description.toStdString();
        shown << "\n";
    }
    std::cout << "The program's accessibility tree:\n" << shown.str();

    const Seen* strip = find("status bar", "Corvella");
    ASSERT_TRUE(strip) << shown.str();
    // Only the start is compared.
    EXPECT_TRUE(strip->description.startsWith("Processor ")) << strip->description.toStdString();
    for (const char* group : {"Processor", "Memory", "Top active apps", "Keep awake", "Settings and quit"}) {
        EXPECT_TRUE(find("panel", group)) << group;
    }
    for (const char* button : {"Free up memory", "Keep awake for 30 minutes", "Keep awake for 1 hour",
                               "Keep awake for 2 hours", "Turn keep-awake off", "Settings", "Quit Corvella"}) {
        EXPECT_TRUE(find("push button", button)) << button;
    }

    // Opened by the second launch, the dashboard has the keyboard on its first button.
    const Seen* first = find("push button", "Free up memory");
    // Stops here on null, since the pointer is dereferenced next.
    ASSERT_TRUE(first);
    // Asked of the live object, as the walk does not record states.
    const QDBusMessage state = reader.call(first->node, kAccessible, "GetState");
    ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
    QList<uint> bits;
    state.arguments().front().value<QDBusArgument>() >> bits;
    constexpr int kFocused = 12;  // ATSPI_STATE_FOCUSED
    ASSERT_FALSE(bits.isEmpty());
    // States are packed into 32-bit words, lowest first: state 12 is word 12 / 32 = 0, bit 12,
    // mask 4096. That is why the first word is enough.
    EXPECT_TRUE(bits.front() & (1u << kFocused)) << "state bits " << bits.front();

    // Not null: the wait above ended only when this same search succeeded, and tree has not
    // changed since.
    const Seen* fifteen = find("push button", "Keep awake for 15 minutes");
    // The argument is an action index. Checking that index 0 is named "Press" shows that the
    // DoAction below, with the same index, is the press.
    const QDBusMessage actions = reader.call(fifteen->node, "org.a11y.atspi.Action", "GetName", {0});
    ASSERT_EQ(actions.type(), QDBusMessage::ReplyMessage) << actions.errorMessage().toStdString();
    EXPECT_EQ(actions.arguments().front().toString(), "Press");
    // A reply shows only that the call was answered. The proof that the button worked is the
    // Inhibit call awaited next, which may arrive later.
    const QDBusMessage pressed = reader.call(fifteen->node, "org.a11y.atspi.Action", "DoAction", {0});
    ASSERT_EQ(pressed.type(), QDBusMessage::ReplyMessage) << pressed.errorMessage().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& c : saver.log.calls()) {
                if (c.method == "Inhibit") return true;
            }
            return false;
        },
        10000))
        << "no Inhibit call reached the screen saver";

    stopAll();
    QDBusConnection::disconnectFromBus("atspi-reader");
}
