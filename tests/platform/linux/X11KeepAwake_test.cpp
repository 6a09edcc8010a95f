#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "platform/linux/DBusPowerAssertions.h"
#include "platform/linux/X11KeepAwake.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using testkit::waitUntil;

namespace {

// An X server as the keeper's sessions see it: whether its screen saver is suspended (by any
// session still open) and its DPMS state, which outlives the sessions as the real one does.
struct ServerState {
    std::optional<bool> dpms;  // nothing: no DPMS extension
    bool canSuspend = true;
    int suspendedBy = 0;  // open sessions that suspended it
    int sessionsOpen = 0;
    std::vector<std::string> requests;
};

class FakeSession : public platform::XServerSession {
public:
    explicit FakeSession(ServerState& s) : s_(s) { ++s_.sessionsOpen; }
    ~FakeSession() override {
        if (suspended_) --s_.suspendedBy;  // the server ends a client's suspension when it goes
        --s_.sessionsOpen;
    }
    bool suspendScreenSaver(bool suspend) override {
        s_.requests.push_back(suspend ? "suspend" : "resume");
        if (!s_.canSuspend) return false;
        if (suspend != suspended_) s_.suspendedBy += suspend ? 1 : -1;
        suspended_ = suspend;
        return true;
    }
    std::optional<bool> dpmsEnabled() override { return s_.dpms; }
    bool setDpmsEnabled(bool enabled) override {
        s_.requests.push_back(enabled ? "dpms on" : "dpms off");
        if (!s_.dpms) return false;
        s_.dpms = enabled;
        return true;
    }

private:
    ServerState& s_;
    bool suspended_ = false;
};

platform::XServerOpener fakeServer(ServerState& s, bool there = true) {
    return [&s, there]() -> std::unique_ptr<platform::XServerSession> {
        if (!there) return nullptr;
        return std::make_unique<FakeSession>(s);
    };
}

// Held twice, released once, then again: DPMS stays off until the last release and comes back as
// it was found (on, off, or absent); one session serves every hold.
TEST(X11KeepAwake, HoldsUntilTheLastReleaseAndRestoresDpmsAsItFoundIt) {
    struct Case {
        const char* name;
        std::optional<bool> dpms;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"DPMS on", true, {"suspend", "dpms off", "dpms on", "resume"}},
        {"DPMS off", false, {"suspend", "resume"}},
        {"no DPMS", std::nullopt, {"suspend", "resume"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerState server;
        server.dpms = c.dpms;
        platform::X11KeepAwake keeper(fakeServer(server));
        ASSERT_TRUE(keeper.hold());
        ASSERT_TRUE(keeper.hold());
        EXPECT_EQ(server.suspendedBy, 1);
        EXPECT_EQ(server.dpms, c.dpms ? std::optional<bool>(false) : std::nullopt);
        keeper.release();
        EXPECT_EQ(server.suspendedBy, 1) << "one hold is left";
        EXPECT_EQ(server.sessionsOpen, 1);
        keeper.release();
        EXPECT_EQ(server.suspendedBy, 0);
        EXPECT_EQ(server.dpms, c.dpms);
        EXPECT_EQ(server.sessionsOpen, 0);
        EXPECT_EQ(server.requests, c.requests);
        keeper.release();  // one too many: nothing
        EXPECT_EQ(server.requests, c.requests);
    }
}

// DPMS switched off by someone else while held is not switched on at the end; a keeper that goes
// while held gives everything back; a server without the suspension, or no server, is no way.
TEST(X11KeepAwake, GivesBackWhenItGoesAndRefusesWhereItCannot) {
    ServerState server;
    server.dpms = false;
    {
        platform::X11KeepAwake keeper(fakeServer(server));
        ASSERT_TRUE(keeper.hold());
        server.dpms = true;  // the user switched it on meanwhile
    }
    EXPECT_EQ(server.suspendedBy, 0);
    EXPECT_EQ(server.sessionsOpen, 0);
    EXPECT_EQ(server.dpms, true) << "left as the user set it: it was off when the hold began";

    server.dpms = true;
    {
        platform::X11KeepAwake keeper(fakeServer(server));
        ASSERT_TRUE(keeper.hold());
        EXPECT_EQ(server.dpms, false);
    }
    EXPECT_EQ(server.dpms, true) << "a keeper that goes switches it on again";

    ServerState old;
    old.canSuspend = false;
    old.dpms = true;
    platform::X11KeepAwake cannot(fakeServer(old));
    EXPECT_FALSE(cannot.hold());
    EXPECT_EQ(old.dpms, true) << "nothing is held, so DPMS is left alone";
    EXPECT_EQ(old.sessionsOpen, 0);

    ServerState none;
    platform::X11KeepAwake nowhere(fakeServer(none, false));
    EXPECT_FALSE(nowhere.hold());
    nowhere.release();
}

// The screen saver's state as another client of `display` reads it (MIT-SCREEN-SAVER QueryInfo).
struct Observer {
    explicit Observer(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~Observer() { xcb_disconnect(c); }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    // Blanks after `seconds` of no input.
    void setTimeout(int16_t seconds) {
        xcb_set_screen_saver(c, seconds, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
        xcb_flush(c);
    }
    // XCB_SCREENSAVER_STATE_ON when blanked.
    std::optional<int> state() {
        xcb_screensaver_query_info_reply_t* info =
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root()), nullptr);
        if (!info) return std::nullopt;
        const int s = info->state;
        std::free(info);
        return s;
    }
    xcb_connection_t* c;
};

std::string xsetQuery(const std::string& display) {
    QProcess xset;
    xset.start("xset", {"-display", QString::fromStdString(display), "q"});
    if (!xset.waitForFinished(5000)) return {};
    return xset.readAllStandardOutput().toStdString();
}

// On a real X server (Xvfb): with a one-second screen-saver timeout, the screen does not blank
// while keep-awake holds through the X server's own way, and blanks again once it is released.
TEST(X11KeepAwakeOnXvfb, TheScreenDoesNotBlankWhileHeld) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("xset").isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and xset (scripts/install-deps installs them)";
    }
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 10000)) << "Xvfb gave no display";
    const std::string display = ":" + QString::fromLatin1(server.readLine()).trimmed().toStdString();

    Observer observer(display);
    ASSERT_FALSE(xcb_connection_has_error(observer.c));
    observer.setTimeout(1);
    const auto blanks = [&] { return observer.state() == std::optional<int>(XCB_SCREENSAVER_STATE_ON); };
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); };
    settle();
    ASSERT_TRUE(blanks()) << "the server's own timer blanks an idle screen";
    xcb_force_screen_saver(observer.c, XCB_SCREEN_SAVER_RESET);
    xcb_flush(observer.c);

    // Through the power assertions, with no D-Bus service to ask: the X server's way holds it.
    const std::string dpmsBefore = xsetQuery(display).substr(xsetQuery(display).find("DPMS"));
    auto keeper = std::make_shared<platform::X11KeepAwake>(platform::xcbServer(display));
    platform::DBusPowerAssertions assertions(platform::DBusPowerAssertions::busAt("unix:path=/nonexistent/bus"),
                                             QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-system"),
                                             500, 60000, keeper);
    std::optional<std::uint32_t> id;
    bool answered = false;
    assertions.create("NoDisplaySleepAssertion", 255, "Corvella Modo Não Dormir", [&](auto a) {
        answered = true;
        id = a;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
    ASSERT_TRUE(id);
    EXPECT_EQ(assertions.backendOf(*id), "x11");
    settle();
    EXPECT_FALSE(blanks()) << "blanked while held";
    RecordProperty("stateWhileHeld", observer.state().value_or(-1));

    assertions.release(*id);
    settle();
    EXPECT_TRUE(blanks()) << "still held after the release";
    // This server has no DPMS (xset: "Server does not have the DPMS Extension"): nothing changed.
    EXPECT_EQ(xsetQuery(display).substr(xsetQuery(display).find("DPMS")), dpmsBefore);
    RecordProperty("dpms", dpmsBefore);

    // A hold that ends with its holder's connection (the program gone without a release).
    xcb_force_screen_saver(observer.c, XCB_SCREEN_SAVER_RESET);
    xcb_flush(observer.c);
    {
        platform::X11KeepAwake held(platform::xcbServer(display));
        ASSERT_TRUE(held.hold());
        settle();
        EXPECT_FALSE(blanks());
    }
    settle();
    EXPECT_TRUE(blanks()) << "held after its keeper went";

    QDBusConnection::disconnectFromBus("no-system");
    server.terminate();
    server.waitForFinished(5000);
}

}  // namespace
