// The program's item on Wayland without XWayland, told apart by Qt's platform name: the panel item
// is the program's face while a panel hosts it, the hint about XWayland comes with a strip shown,
// once, and the dashboard is a window of its own that closes on Escape and on losing the focus.
// (Off-screen here; tests/wayland/sway_test.sh runs it under a real compositor and panel.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "FakeStatusNotifierWatcher.h"
#include "app/shell/DisplayPlatform.h"
#include "app/shell/PanelStatusItem.h"
#include "app/shell/QtStatusBar.h"
#include "platform/linux/StatusNotifierItem.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using testkit::waitUntil;

TEST(PanelItemOnWayland, NoStripWhileAPanelHostsTheItemAndTheHintOnlyWithAStrip) {
    fakes::FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    PanelStatusItem item(/*showStrip=*/true, QDBusConnection::sessionBus(), QStringLiteral("wayland"));
    std::vector<std::string> said;
    item.tell = [&said](const char* line) { said.emplace_back(line); };
    item.setAttributedTitle(ui::AttributedString{});
    QWidget* strip = item.qtItem().strip();
    ASSERT_TRUE(waitUntil([&] { return item.panelItem().hostAvailable(); }));
    item.setAttributedTitle(ui::AttributedString{});
    ASSERT_TRUE(testkit::busRoundTrip(QDBusConnection(QStringLiteral("fake-watcher")), QDBusConnection::sessionBus()));
    EXPECT_FALSE(strip->isVisible()) << "a strip beside the panel's item, although showStrip is true";
    EXPECT_TRUE(said.empty()) << said.front();

    // The panel goes: the strip is the only way to the dashboard, and the hint comes with it.
    watcher.setHost(false);
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said.front(), kWaylandStripHint);
    watcher.setHost(true);
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); }));
    watcher.setHost(false);
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
    EXPECT_EQ(said.size(), 1u) << "the hint is said once";
}

TEST(PanelItemOnWayland, TheDashboardIsAWindowTitledCorvellaThatClosesLikeAPopup) {
    PanelStatusItem item(/*showStrip=*/true, QDBusConnection::sessionBus(), QStringLiteral("wayland"));
    item.tell = [](const char*) {};
    item.menu().addActionItem("Quit", {});
    item.menu().endRebuild();
    QMenu* dashboard = item.qtItem().qmenu();
    EXPECT_EQ(dashboard->windowType(), Qt::Window) << "a popup with nothing of ours to hang from";
    EXPECT_EQ(dashboard->windowTitle(), "Corvella");

    for (const QEvent::Type away : {QEvent::KeyPress, QEvent::WindowDeactivate}) {
        item.popUpMenuAt(QPoint(700, 4));
        ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); }));
        // Sized to its content and fixed, so a tiling compositor floats it.
        EXPECT_EQ(dashboard->minimumSize(), dashboard->sizeHint());
        EXPECT_EQ(dashboard->maximumSize(), dashboard->sizeHint());
        if (away == QEvent::KeyPress) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dashboard, &escape);
        } else {
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(dashboard, &deactivate);
        }
        const char* what = away == QEvent::KeyPress ? "Escape" : "the focus lost";
        EXPECT_TRUE(waitUntil([&] { return !dashboard->isVisible(); })) << what;
    }
}

// Elsewhere the dashboard stays the popup it is.
TEST(PanelItemOnWayland, OnX11TheDashboardStaysAPopup) {
    PanelStatusItem item(/*showStrip=*/true, QDBusConnection::sessionBus(), QStringLiteral("xcb"));
    EXPECT_EQ(item.qtItem().qmenu()->windowType(), Qt::Popup);
}

// The panel's activation token reaches the window its click opens (Qt's xdg-shell hands
// XDG_ACTIVATION_TOKEN to the compositor when the window asks for the focus), and no later window
// takes it: the dashboard from a click on the item, the settings window from the panel's menu.
TEST(PanelItemOnWayland, TheWindowAClickOpensTakesThePanelsActivationToken) {
    fakes::FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    qunsetenv("XDG_ACTIVATION_TOKEN");
    PanelStatusItem item(/*showStrip=*/true, QDBusConnection::sessionBus(), QStringLiteral("wayland"));
    item.tell = [](const char*) {};
    item.menu().addActionItem("Quit", {});
    item.menu().endRebuild();
    QByteArray tokenAtSettings = "none";
    item.setPanelActions([&] { tokenAtSettings = qgetenv("XDG_ACTIVATION_TOKEN"); }, [] {});
    platform::PanelReadings readings;
    readings.settingsText = "Settings…";
    item.setPanelReadings(readings);
    QMenu* dashboard = item.qtItem().qmenu();
    QByteArray tokenAtShow = "none";
    struct ShowRecorder : QObject {
        QByteArray* seen = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) *seen = qgetenv("XDG_ACTIVATION_TOKEN");
            return false;
        }
    } recorder;
    recorder.seen = &tokenAtShow;
    dashboard->installEventFilter(&recorder);
    ASSERT_TRUE(waitUntil([&] { return item.panelItem().hostAvailable(); }));

    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "wayland-panel-host");
    auto call = [&](const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(item.panelItem().serviceName(), path, interface, method);
        m.setArguments(args);
        const QDBusMessage r = host.call(m, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << r.errorMessage().toStdString();
    };
    const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    call(platform::StatusNotifierItem::kItemPath, itemInterface, "ProvideXdgActivationToken",
         {QStringLiteral("kwin-7f3a")});
    call(platform::StatusNotifierItem::kItemPath, itemInterface, "Activate", {700, 4});
    ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); }));
    EXPECT_EQ(tokenAtShow, "kwin-7f3a");
    EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty()) << "left for the next window";
    dashboard->hide();

    call(platform::StatusNotifierItem::kItemPath, itemInterface, "ProvideXdgActivationToken",
         {QStringLiteral("kwin-8b21")});
    call(platform::StatusNotifierItem::kMenuPath, QStringLiteral("com.canonical.dbusmenu"), "Event",
         {int(platform::StatusNotifierItem::kSettings), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
          0u});
    ASSERT_TRUE(waitUntil([&] { return tokenAtSettings != "none"; }));
    EXPECT_EQ(tokenAtSettings, "kwin-8b21");
    EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty());
    QDBusConnection::disconnectFromBus("wayland-panel-host");
}
