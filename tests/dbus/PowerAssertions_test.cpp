#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

#include <poll.h>
#include <unistd.h>

#include "FakeInhibitServices.h"
#include "actions/CaffeineManager.h"
#include "app/AppDelegate.h"
#include "doubles/ManualDispatch.h"
#include "doubles/MemoryUserDefaults.h"
#include "doubles/RecordingServices.h"
#include "platform/NotificationCenter.h"
#include "platform/Services.h"
#include "platform/linux/DBusPowerAssertions.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using fakes::InhibitCall;
using testkit::waitUntil;

namespace {

const QString kScreenSaver = "org.freedesktop.ScreenSaver";
const QString kPortal = "org.freedesktop.portal.Desktop";
const QString kLogind = "org.freedesktop.login1";

// A connection that never reaches a bus: a machine without a system bus.
QDBusConnection noBus() { return QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus"); }
// The same for the session connections the assertions open, one per call.
platform::DBusPowerAssertions::BusOpener noSessionBus() {
    return platform::DBusPowerAssertions::busAt("unix:path=/nonexistent/bus");
}
const auto sessionBus = platform::DBusPowerAssertions::sessionBus;

// Waits (running the event loop) until `log` holds `n` calls.
std::vector<InhibitCall> waitForCalls(const fakes::CallLog& log, std::size_t n) {
    QElapsedTimer t;
    t.start();
    while (log.calls().size() < n && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return log.calls();
}

std::string ourName() { return QDBusConnection::sessionBus().baseService().toStdString(); }

// Asks for the display-sleep assertion and waits for the answer, which never comes at once.
std::optional<std::uint32_t> createAndWait(platform::PowerAssertions& assertions,
                                           const std::string& type = "NoDisplaySleepAssertion", int level = 255) {
    bool answered = false;
    std::optional<std::uint32_t> id;
    assertions.create(type, level, "Corvella Modo Não Dormir", [&](std::optional<std::uint32_t> answer) {
        answered = true;
        id = answer;
    });
    EXPECT_TRUE(waitUntil([&] { return answered; }, 10000)) << "no answer";
    return id;
}

// A screensaver that takes Inhibit and never answers, and a portal behind it that grants.
struct HangingScreenSaverThenPortal {
    HangingScreenSaverThenPortal() {
        saver.hanging = true;
        portal.bus = &portalHost.bus();
    }
    fakes::FakeScreenSaver saver;
    fakes::FakeServiceHost saverHost{&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "fake-hanging-screensaver"};
    fakes::FakePortal portal;
    fakes::FakeServiceHost portalHost{&portal, kPortal, "/org/freedesktop/portal/desktop", "fake-portal-behind"};
};

// Counts the answers of the assertions it passes requests on to.
class CountingAssertions : public platform::PowerAssertions {
public:
    explicit CountingAssertions(std::shared_ptr<platform::PowerAssertions> inner) : inner_(std::move(inner)) {}
    void create(const std::string& type, int level, const std::string& name, Created done) override {
        inner_->create(type, level, name, [this, done = std::move(done)](std::optional<std::uint32_t> id) {
            ++answers;
            done(id);
        });
    }
    void release(std::uint32_t id) override { inner_->release(id); }
    int answers = 0;

private:
    std::shared_ptr<platform::PowerAssertions> inner_;
};

class KeepAwakeOverDBus : public ::testing::Test {
protected:
    KeepAwakeOverDBus() {
        services.clock = clock;
        services.dispatch = dispatch;
        services.notifications = std::make_shared<platform::NotificationCenter>();
        services.userNotifications = center;
        services.defaults = std::make_shared<fakes::MemoryUserDefaults>();
        services.powerAssertions = std::make_shared<platform::DBusPowerAssertions>(sessionBus(), noBus());
    }
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>();
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::shared_ptr<fakes::RecordingUserNotificationCenter> center =
        std::make_shared<fakes::RecordingUserNotificationCenter>();
    platform::Services services;
};

TEST_F(KeepAwakeOverDBus, InhibitsOnActivateAndUninhibitsOnTimerEndOffButtonAndQuit) {
    fakes::FakeScreenSaver saver;
    fakes::FakeServiceHost host(&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "fake-screensaver");
    const InhibitCall inhibit{"Inhibit", {}, {"Corvella", "Corvella Modo Não Dormir"}};

    // The countdown runs out.
    CaffeineManager manager(services);
    manager.activate(15);
    ASSERT_TRUE(waitUntil([&] { return manager.isActive(); }));
    dispatch->advance(15 * 60);
    EXPECT_FALSE(manager.isActive());
    auto calls = waitForCalls(saver.log, 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, inhibit.method);
    EXPECT_EQ(calls[0].args, inhibit.args);
    // Released by the same connection that took it (one of its own, not the shared one), with its
    // cookie; the service then holds nothing.
    EXPECT_EQ(calls[1].method, "UnInhibit");
    EXPECT_EQ(calls[1].sender, calls[0].sender);
    EXPECT_NE(calls[0].sender, ourName());
    EXPECT_TRUE(waitUntil([&] { return saver.holding() == 0; }));
    EXPECT_EQ(calls[1].args, std::vector<std::string>{"7"});

    // The off button.
    manager.activate(30);
    ASSERT_TRUE(waitUntil([&] { return manager.isActive(); }));
    manager.deactivate(false);
    calls = waitForCalls(saver.log, 4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].method, "Inhibit");
    EXPECT_EQ(calls[3].method, "UnInhibit");
    EXPECT_EQ(calls[3].args, std::vector<std::string>{"8"});

    // Quitting the program, through the controller and the manager it was handed.
    CaffeineManager held(services);
    held.activate(60);
    ASSERT_TRUE(waitUntil([&] { return held.isActive(); }));
    AppDelegate app(services);
    app.instances.caffeine = &held;
    bool ended = false;
    app.terminate = [&] { ended = true; };
    app.quit();
    app.applicationWillTerminate();  // the second release does nothing
    EXPECT_TRUE(ended);
    EXPECT_FALSE(held.isActive());
    calls = waitForCalls(saver.log, 6);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[4].method, "Inhibit");
    EXPECT_EQ(calls[5].method, "UnInhibit");
    EXPECT_EQ(calls[5].args, std::vector<std::string>{"9"});
    EXPECT_EQ(center->added.back().title, "☕ Modo Não Dormir Desativado");
}

TEST(DBusPowerAssertions, AScreenSaverThatFailsGivesWayToThePortal) {
    fakes::FakeScreenSaver saver;
    saver.failing = true;
    fakes::FakeServiceHost saverHost(&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "fake-screensaver-2");
    fakes::FakePortal portal;
    fakes::FakeServiceHost portalHost(&portal, kPortal, "/org/freedesktop/portal/desktop", "fake-portal");
    portal.bus = &portalHost.bus();

    platform::DBusPowerAssertions assertions(sessionBus(), noBus());
    const auto id = createAndWait(assertions);
    ASSERT_TRUE(id);
    EXPECT_NE(*id, 0u);
    EXPECT_EQ(assertions.backendOf(*id), "portal");
    assertions.release(*id);

    const auto calls = waitForCalls(portal.log, 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"", "8", "Corvella Modo Não Dormir"}));  // 8: idle
    EXPECT_EQ(calls[1].method, "Close");
    EXPECT_EQ(calls[1].sender, calls[0].sender);
    EXPECT_EQ(calls[1].args, std::vector<std::string>{"/org/freedesktop/portal/desktop/request/1_1/t1"});
    EXPECT_EQ(saver.log.calls().size(), 1u);
}

TEST(DBusPowerAssertions, LogindHoldsTheInhibitorUntilTheDescriptorCloses) {
    // logind lives on the system bus; here a second session connection stands in for it.
    fakes::FakeLogind logind;
    fakes::FakeServiceHost host(&logind, kLogind, "/org/freedesktop/login1", "fake-logind");
    QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client-as-system");

    {
        platform::DBusPowerAssertions assertions(noSessionBus(), system);
        const auto id = createAndWait(assertions);
        ASSERT_TRUE(id);
        EXPECT_EQ(assertions.backendOf(*id), "logind");
        const auto calls = logind.log.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{"idle", "Corvella", "Corvella Modo Não Dormir", "block"}));

        // Held: nothing to read and no end of file on the fake's side.
        pollfd p{logind.readEnd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 50), 0);
        assertions.release(*id);
        // Released: our descriptor is closed, which is all logind needs (and all a crash does).
        EXPECT_EQ(::poll(&p, 1, 1000), 1);
        char byte = 0;
        EXPECT_EQ(::read(logind.readEnd, &byte, 1), 0);
    }
    ::close(logind.readEnd);
    QDBusConnection::disconnectFromBus("client-as-system");
}

TEST(DBusPowerAssertions, RefusedWhenNoServiceExistsOrTheTypeIsUnknown) {
    platform::DBusPowerAssertions nothing(sessionBus(), noBus());
    EXPECT_FALSE(createAndWait(nothing));

    fakes::FakeScreenSaver saver;
    fakes::FakeServiceHost host(&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "fake-screensaver-3");
    platform::DBusPowerAssertions assertions(sessionBus(), noBus());
    EXPECT_FALSE(createAndWait(assertions, "PreventSystemSleep", 255));
    EXPECT_FALSE(createAndWait(assertions, "NoDisplaySleepAssertion", 0));
    EXPECT_TRUE(saver.log.calls().empty());
    assertions.release(12345);  // unknown: ignored

    // Keep-awake stays off, silently.
    auto clock = std::make_shared<fakes::VirtualClock>();
    platform::Services services;
    services.clock = clock;
    services.dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    services.notifications = std::make_shared<platform::NotificationCenter>();
    auto center = std::make_shared<fakes::RecordingUserNotificationCenter>();
    services.userNotifications = center;
    auto counting =
        std::make_shared<CountingAssertions>(std::make_shared<platform::DBusPowerAssertions>(noSessionBus(), noBus()));
    services.powerAssertions = counting;
    CaffeineManager manager(services);
    manager.activate(15);
    ASSERT_TRUE(waitUntil([&] { return counting->answers == 1; }));
    EXPECT_FALSE(manager.isActive());
    EXPECT_TRUE(center->added.empty());
}

// The display server's own way, as the assertions see it: counts what it was asked and holds.
class CountingKeeper : public platform::DisplayKeeper {
public:
    bool hold() override {
        ++asked;
        if (!available) return false;
        ++holds;
        return true;
    }
    void release() override { --holds; }
    bool available = true;
    int asked = 0;
    int holds = 0;
};

// Each way in turn, the first that grants holding it. The X server's own way comes before logind:
// a logind idle inhibitor does not stop the X server from blanking the screen, so on X11 it would
// say keep-awake is on while the screen goes dark.
TEST(DBusPowerAssertions, TheWaysInTurnWithTheXServerBeforeLogind) {
    struct Case {
        const char* name;
        bool saver, portal, logind, display;
        std::string backend;  // empty: refused
    };
    const Case cases[] = {
        {"the screensaver first", true, true, true, true, "screensaver"},
        {"then the portal", false, true, true, true, "portal"},
        {"then the X server, before logind", false, false, true, true, "x11"},
        {"logind where no X server holds", false, false, true, false, "logind"},
        {"the X server alone", false, false, false, true, "x11"},
        {"nothing at all: refused", false, false, false, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::number(++n);
        fakes::FakeScreenSaver saver;
        fakes::FakePortal portal;
        fakes::FakeLogind logind;
        std::optional<fakes::FakeServiceHost> saverHost, portalHost, logindHost;
        if (c.saver) saverHost.emplace(&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "order-saver-" + tag);
        if (c.portal) {
            portalHost.emplace(&portal, kPortal, "/org/freedesktop/portal/desktop", "order-portal-" + tag);
            portal.bus = &portalHost->bus();
        }
        if (c.logind) logindHost.emplace(&logind, kLogind, "/org/freedesktop/login1", "order-logind-" + tag);
        // logind lives on the system bus; a second session connection stands in for it.
        QDBusConnection system =
            c.logind ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, "order-system-" + tag) : noBus();
        auto keeper = std::make_shared<CountingKeeper>();
        keeper->available = c.display;
        {
            platform::DBusPowerAssertions assertions(sessionBus(), system, 2000, 60000, keeper);
            const auto id = createAndWait(assertions);
            ASSERT_EQ(id.has_value(), !c.backend.empty());
            if (id) {
                EXPECT_EQ(assertions.backendOf(*id), c.backend);
            }
            // The X server is asked only once both session services failed, logind only after it.
            EXPECT_EQ(keeper->asked, !c.saver && !c.portal ? 1 : 0);
            EXPECT_EQ(keeper->holds, c.backend == "x11" ? 1 : 0);
            EXPECT_EQ(logind.log.calls().size(), c.backend == "logind" ? 1u : 0u);
            if (id) assertions.release(*id);
            EXPECT_EQ(keeper->holds, 0);

            // Assertions that go give the X server's hold back too.
            if (c.backend == "x11") {
                ASSERT_TRUE(createAndWait(assertions));
                EXPECT_EQ(keeper->holds, 1);
            }
        }
        EXPECT_EQ(keeper->holds, 0);
        if (logind.readEnd >= 0) ::close(logind.readEnd);
        if (c.logind) QDBusConnection::disconnectFromBus("order-system-" + tag);
    }
}

// A screensaver that takes the call and never answers: the main thread goes on with its work, the
// call ends at its time-out and the next way (the portal) keeps the display awake.
TEST(DBusPowerAssertions, AServiceThatNeverAnswersLeavesTheMainThreadFree) {
    HangingScreenSaverThenPortal hanging;
    const auto& saver = hanging.saver;

    platform::DBusPowerAssertions assertions(sessionBus(), noBus(), 500);
    bool answered = false;
    std::optional<std::uint32_t> id;
    assertions.create("NoDisplaySleepAssertion", 255, "Corvella Modo Não Dormir", [&](std::optional<std::uint32_t> a) {
        answered = true;
        id = a;
    });
    EXPECT_FALSE(answered) << "create waited for the service";

    // The main thread's own work keeps running while the screensaver holds the call.
    int ticks = 0;
    int ticksWhileHeld = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    ASSERT_TRUE(waitUntil([&] { return !saver.log.calls().empty(); }));
    const int ticksAtCall = ticks;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!answered) ticksWhileHeld = ticks - ticksAtCall;
            return answered;
        },
        10000));
    tick.stop();
    EXPECT_GT(ticksWhileHeld, 10);
    ASSERT_TRUE(id);
    EXPECT_EQ(assertions.backendOf(*id), "portal");
}

// Keep-awake asked for while the screensaver hangs, then turned off before any answer: the
// portal's late grant is given back at once and the user sees nothing.
TEST_F(KeepAwakeOverDBus, AGrantThatComesAfterTheUserTurnedItOffIsGivenBack) {
    HangingScreenSaverThenPortal hanging;
    const auto& portal = hanging.portal;
    services.powerAssertions = std::make_shared<platform::DBusPowerAssertions>(sessionBus(), noBus(), 500);

    CaffeineManager manager(services);
    manager.activate(15);
    EXPECT_FALSE(manager.isActive());
    manager.deactivate(false);

    const auto calls = waitForCalls(portal.log, 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "Inhibit");
    EXPECT_EQ(calls[1].method, "Close");
    EXPECT_FALSE(manager.isActive());
    EXPECT_TRUE(center->added.empty());
}

}  // namespace

namespace {

// A screensaver, or a portal, that grants only after the caller's time-out: the user sees
// keep-awake off, so nothing may stay held. The grant is given back as it arrives (UnInhibit with
// its cookie, Close on its request), by the connection that asked, and the service ends up
// holding nothing.
TEST_F(KeepAwakeOverDBus, AGrantThatComesAfterTheTimeOutIsGivenBackWhenItArrives) {
    for (const bool portalAnswers : {false, true}) {
        SCOPED_TRACE(portalAnswers ? "portal" : "screensaver");
        fakes::FakeScreenSaver saver;
        saver.answerAfterMs = 1000;
        fakes::FakePortal portal;
        portal.answerAfterMs = 1000;
        std::optional<fakes::FakeServiceHost> host;
        if (portalAnswers) {
            host.emplace(&portal, kPortal, "/org/freedesktop/portal/desktop", "fake-late-portal");
            portal.bus = &host->bus();
        } else {
            host.emplace(&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "fake-late-screensaver");
        }
        const fakes::CallLog& log = portalAnswers ? portal.log : saver.log;
        const auto holding = [&] { return portalAnswers ? portal.holding() : saver.holding(); };
        auto counting = std::make_shared<CountingAssertions>(
            std::make_shared<platform::DBusPowerAssertions>(sessionBus(), noBus(), 300));
        services.powerAssertions = counting;

        QElapsedTimer clockOnTheWall;
        clockOnTheWall.start();
        CaffeineManager manager(services);
        manager.activate(15);
        ASSERT_TRUE(waitUntil([&] { return counting->answers == 1; }));
        RecordProperty(portalAnswers ? "portalRefusedAfterMs" : "refusedAfterMs",
                       static_cast<int>(clockOnTheWall.elapsed()));
        EXPECT_FALSE(manager.isActive());
        EXPECT_TRUE(center->added.empty());

        ASSERT_TRUE(waitUntil([&] { return log.calls().size() == 2 && holding() == 0; }, 10000))
            << "the late grant is still held";
        RecordProperty(portalAnswers ? "portalGivenBackAfterMs" : "givenBackAfterMs",
                       static_cast<int>(clockOnTheWall.elapsed()));
        const auto calls = log.calls();
        EXPECT_EQ(calls[0].method, "Inhibit");
        EXPECT_EQ(calls[1].method, portalAnswers ? "Close" : "UnInhibit");
        EXPECT_EQ(calls[1].args, portalAnswers
                                     ? std::vector<std::string>{"/org/freedesktop/portal/desktop/request/1_1/t1"}
                                     : std::vector<std::string>{"7"});
        EXPECT_EQ(calls[1].sender, calls[0].sender);
        EXPECT_FALSE(manager.isActive());
    }
}

// A screensaver that takes the inhibition and never answers: the caller hears "refused" at the
// time-out, and the inhibition ends with the call's own connection, which is closed once no answer
// can come any more (the late-answer time is over, or the assertions go away).
TEST(DBusPowerAssertions, AnInhibitionWhoseAnswerNeverComesEndsWithItsConnection) {
    fakes::FakeScreenSaver saver;
    saver.hanging = true;
    fakes::FakeServiceHost host(&saver, kScreenSaver, "/org/freedesktop/ScreenSaver", "fake-silent-screensaver");

    {
        platform::DBusPowerAssertions assertions(sessionBus(), noBus(), 300, 3000);
        EXPECT_FALSE(createAndWait(assertions));
        waitUntil([&] { return saver.holding() == 1u; });
        EXPECT_EQ(saver.holding(), 1u);  // the service holds it, and we cannot name it
        EXPECT_TRUE(waitUntil([&] { return saver.holding() == 0; }, 10000)) << "held after the late-answer time";
    }
    {
        platform::DBusPowerAssertions assertions(sessionBus(), noBus(), 300, 600000);
        EXPECT_FALSE(createAndWait(assertions));
        waitUntil([&] { return saver.holding() == 1u; });
        EXPECT_EQ(saver.holding(), 1u);
    }
    EXPECT_TRUE(waitUntil([&] { return saver.holding() == 0; })) << "held after the assertions went";
    for (const auto& call : saver.log.calls()) EXPECT_EQ(call.method, "Inhibit");
}

}  // namespace
