#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QTimer>

#include "FakeNotificationServer.h"
#include "actions/CaffeineManager.h"
#include "doubles/ManualDispatch.h"
#include "doubles/RecordingPowerAssertions.h"
#include "platform/NotificationCenter.h"
#include "platform/Services.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using platform::DBusUserNotificationCenter;
using platform::NotificationRequest;
using testkit::busRoundTrip;
using testkit::waitUntil;

namespace {

std::optional<bool> authorize(DBusUserNotificationCenter& center) {
    std::optional<bool> answer;
    center.requestAuthorization(platform::kAuthAlert, [&](bool granted) { answer = granted; });
    waitUntil([&] { return answer.has_value(); });
    return answer;
}

}  // namespace

class DBusNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(server.start());
    }

    fakes::FakeNotificationServer server;
    DBusUserNotificationCenter center;
    // The centre's connection, and the server's (named once the server has opened it).
    QDBusConnection client = QDBusConnection::sessionBus();
    QDBusConnection serverBus{QStringLiteral("fake-server")};
};

TEST_F(DBusNotifications, AuthorizationIsGrantedWhenTheServiceAnswersAndRefusedWithout) {
    EXPECT_EQ(authorize(center), true);
    server.stop();
    EXPECT_EQ(authorize(center), false);
    server.start();
    EXPECT_EQ(authorize(center), true);

    // No bus at all is a refusal too, answered on the event loop rather than never.
    DBusUserNotificationCenter unconnected(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_EQ(authorize(unconnected), false);
}

TEST_F(DBusNotifications, NotifyCarriesTheRequest) {
    center.add(NotificationRequest{"CorvellaThermalAlert", "Corvella: Processador Aquecendo", "corpo <b>&</b>", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    const auto& call = server.calls.front();
    EXPECT_EQ(call.appName, "Corvella");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.appIcon, "org.corvella.Corvella");  // the installed themed icon
    EXPECT_EQ(call.summary, "Corvella: Processador Aquecendo");
    EXPECT_EQ(call.body, "corpo <b>&</b>");
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints, (QVariantMap{{"desktop-entry", "org.corvella.Corvella"}}));
    EXPECT_EQ(call.expireTimeout, -1);
}

TEST_F(DBusNotifications, DefaultSoundBecomesTheSoundNameHint) {
    center.add(NotificationRequest{"sound", "t", "b", true});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls.front().hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(server.calls.front().hints.size(), 2);  // and the desktop-entry hint
}

// Servers read the urgency only as a byte.
TEST_F(DBusNotifications, UrgencyAndCategoryBecomeHints) {
    using platform::NotificationUrgency;
    const std::vector<std::pair<NotificationUrgency, int>> cases = {{NotificationUrgency::Unset, -1},
                                                                    {NotificationUrgency::Low, 0},
                                                                    {NotificationUrgency::Normal, 1},
                                                                    {NotificationUrgency::Critical, 2}};
    for (const auto& [urgency, byte] : cases) {
        NotificationRequest request{std::to_string(byte), "t", "b", false};
        request.urgency = urgency;
        request.category = byte < 0 ? "" : "device";
        server.calls.clear();
        center.add(request);
        ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
        const QVariantMap hints = server.calls.front().hints;
        if (byte < 0) {
            EXPECT_FALSE(hints.contains("urgency"));
            EXPECT_FALSE(hints.contains("category"));
            continue;
        }
        EXPECT_EQ(hints.value("urgency").metaType().id(), QMetaType::UChar) << byte;
        EXPECT_EQ(hints.value("urgency").toInt(), byte);
        EXPECT_EQ(hints.value("category").toString(), "device");
    }
}

// A notification offers the click ("default" action) only when the program handles it and the
// server says it can act on one; the click is labelled with what it does (servers such as
// xfce4-notifyd show the label on a button), asked anew for each notification so that it follows
// the interface language.
TEST_F(DBusNotifications, TheDefaultActionIsOfferedOnlyWhereItCanWork) {
    struct Case {
        bool serverHasActions;
        bool handler;
        std::string label;
        QStringList expected;
    };
    const std::vector<Case> cases = {{true, true, "Open dashboard", {"default", "Open dashboard"}},
                                     {true, true, "Abrir o painel", {"default", "Abrir o painel"}},
                                     {true, true, "", {"default", "Corvella"}},
                                     {false, true, "Open dashboard", {}},
                                     {true, false, "Open dashboard", {}}};
    std::string label;
    for (const auto& c : cases) {
        server.capabilities = {"body"};
        if (c.serverHasActions) server.capabilities << "actions";
        center.setActivationHandler(c.handler ? std::function<void()>([] {}) : nullptr, [&label] { return label; });
        label = c.label;
        server.calls.clear();
        ASSERT_EQ(authorize(center), true);
        center.add(NotificationRequest{"", "t", "b", false});
        ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
        EXPECT_EQ(server.calls.front().actions, c.expected) << c.serverHasActions << c.handler << c.label;
    }
}

// The icon the centre was given goes out as app_icon: a file:// URI where no icon theme has the
// program's name.
TEST_F(DBusNotifications, TheIconGoesOutAsItWasChosen) {
    const QString picture =
        QStringLiteral("file:///opt/corvella/share/icons/hicolor/128x128/apps/org.corvella.Corvella.png");
    DBusUserNotificationCenter withPicture(QDBusConnection::sessionBus(), picture);
    withPicture.add(NotificationRequest{"icon", "t", "b", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls.front().appIcon, picture);
}

// ActionInvoked goes to every client of the server: only the default action of a notification
// this centre showed, sent by the server itself, counts. A closed notification is forgotten.
TEST_F(DBusNotifications, AClickRunsTheHandlerAndAClosedNotificationIsForgotten) {
    server.capabilities << "actions";
    int opened = 0;
    center.setActivationHandler([&] { ++opened; }, [] { return std::string("Open dashboard"); });
    ASSERT_EQ(authorize(center), true);
    center.add(NotificationRequest{"CorvellaThermalAlert", "hot", "b", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    // The click counts, so the centre knows the id (41) by now: what follows is refused for what it
    // is, not because the id has not arrived yet.
    server.emitActionInvoked(41, "default");
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }));

    QDBusConnection intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "intruder");
    intruder.send(QDBusMessage::createSignal(server.kPath, server.kInterface, "ActionInvoked")
                  << 41u << QString("default"));
    server.emitActionInvoked(42, "default");  // another client's notification
    server.emitActionInvoked(41, "snooze");
    ASSERT_TRUE(busRoundTrip(intruder, client));
    ASSERT_TRUE(busRoundTrip(serverBus, client));
    EXPECT_EQ(opened, 1) << "a signal from another sender, another id or another action ran the handler";
    QDBusConnection::disconnectFromBus("intruder");

    server.emitClosed(41, 2);
    server.emitActionInvoked(41, "default");
    ASSERT_TRUE(busRoundTrip(serverBus, client));
    EXPECT_EQ(opened, 1);
    center.add(NotificationRequest{"CorvellaThermalAlert", "again", "b", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 2; }));
    EXPECT_EQ(server.calls[1].replacesId, 0u) << "a closed notification is not replaced but shown anew";
}

TEST_F(DBusNotifications, ARepeatedIdentifierReplacesItsNotification) {
    center.add(NotificationRequest{"CorvellaThermalAlert", "first", "", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    ASSERT_TRUE(busRoundTrip(serverBus, client));  // the server's answer (its id) reaches the client
    center.add(NotificationRequest{"other", "unrelated", "", false});
    center.add(NotificationRequest{"CorvellaThermalAlert", "second", "", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 3; }));
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    EXPECT_EQ(server.calls[1].replacesId, 0u);
    EXPECT_EQ(server.calls[2].summary, "second");
    EXPECT_EQ(server.calls[2].replacesId, 41u);
}

// Two requests with one identifier in quick succession: the second waits for the first's id and
// replaces it, instead of showing a second notification beside it.
TEST_F(DBusNotifications, ARepeatBeforeTheFirstAnswerStillReplaces) {
    center.add(NotificationRequest{"burst", "one", "", false});
    center.add(NotificationRequest{"burst", "two", "", false});
    center.add(NotificationRequest{"burst", "three", "", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 2; }));
    // The answer to the second call reaches the centre, and whatever the centre sent on it reaches
    // the server.
    ASSERT_TRUE(busRoundTrip(serverBus, client));
    ASSERT_TRUE(busRoundTrip(client, serverBus));
    ASSERT_EQ(server.calls.size(), 2);  // "two" was overtaken by "three" while waiting
    EXPECT_EQ(server.calls[0].summary, "one");
    EXPECT_EQ(server.calls[1].summary, "three");
    EXPECT_EQ(server.calls[1].replacesId, 41u);
}

TEST_F(DBusNotifications, AMissingServiceNeitherCrashesNorBlocks) {
    server.stop();
    center.add(NotificationRequest{"x", "t", "b", true});
    ASSERT_TRUE(busRoundTrip(client, client));  // the bus's refusal is in
    server.start();
    center.add(NotificationRequest{"x", "again", "b", false});
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls.front().replacesId, 0u);  // the failed call gave no id to replace
}

// Quitting with keep-awake on asks for "it ended" just as the event loop stops; the program's end
// lets that notification go out.
TEST_F(DBusNotifications, WhatQuittingAskedForGoesOutAfterTheEventLoopEnds) {
    auto clock = std::make_shared<fakes::VirtualClock>();
    auto centerOnBus = std::make_shared<DBusUserNotificationCenter>();
    platform::Services services;
    services.clock = clock;
    services.dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    services.notifications = std::make_shared<platform::NotificationCenter>();
    services.userNotifications = centerOnBus;
    services.powerAssertions = std::make_shared<fakes::RecordingPowerAssertions>();
    CaffeineManager manager(services);
    manager.activate(15);
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));

    // What the program's quit does, then its end.
    QTimer::singleShot(0, [&] {
        manager.deactivate(false);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    centerOnBus->sendPending(5000);
    ASSERT_EQ(server.calls.size(), 2);
    EXPECT_EQ(server.calls[1].summary, QString::fromUtf8("☕ Modo Não Dormir Desativado"));
}

TEST_F(DBusNotifications, AServerThatNeverAnswersHoldsTheEndOnlyBriefly) {
    server.hangOnNotify = true;
    auto centerOnBus = std::make_shared<DBusUserNotificationCenter>();
    platform::notifyWhenAuthorized(centerOnBus, platform::kAuthAlert, NotificationRequest{"", "bye", "b", false});
    centerOnBus->sendPending(300);  // returns although Notify is never answered
    EXPECT_EQ(server.calls.size(), 1);
    centerOnBus->sendPending(50);
}
