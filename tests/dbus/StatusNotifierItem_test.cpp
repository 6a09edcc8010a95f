// The program's panel item as a panel meets it: a fake org.kde.StatusNotifierWatcher on the
// private bus collects it, and a second connection plays the panel host reading its properties,
// listening to its signals and clicking it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <numeric>

#include <QCursor>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>

#include "FakeStatusNotifierWatcher.h"
#include "app/shell/PanelPlacement.h"
#include "app/shell/PanelStatusItem.h"
#include "app/shell/QtStatusBar.h"
#include "platform/AppId.h"
#include "platform/linux/StatusNotifierItem.h"
#include "support/EventLoopWait.h"

using namespace corvella;
using platform::StatusNotifierItem;
using testkit::settle;
using testkit::waitUntil;

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

QList<Pixmap> pixmapsOf(const QDBusArgument& a) {
    QList<Pixmap> list;
    a.beginArray();
    while (!a.atEnd()) {
        Pixmap p;
        a.beginStructure();
        a >> p.width >> p.height >> p.bytes;
        a.endStructure();
        list.append(p);
    }
    a.endArray();
    return list;
}

struct MenuEntry {
    int id = -1;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry menuEntryOf(const QDBusArgument& a) {
    MenuEntry e;
    a.beginStructure();
    a >> e.id >> e.properties;
    a.beginArray();
    while (!a.atEnd()) {
        QDBusVariant child;
        a >> child;
        e.children.append(menuEntryOf(child.variant().value<QDBusArgument>()));
    }
    a.endArray();
    a.endStructure();
    return e;
}

class PanelItemTest : public ::testing::Test {
protected:
    fakes::FakeStatusNotifierWatcher watcher;
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "panel-host");
    fakes::SignalRecorder signals_;

    ~PanelItemTest() override { QDBusConnection::disconnectFromBus("panel-host"); }

    // A call from the panel; the event loop runs meanwhile, so the item (in this process) answers.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return host.call(m, QDBus::BlockWithGui, 5000);
    }
    QVariantMap itemProperties(const StatusNotifierItem& item) { return itemProperties(item.serviceName()); }
    QVariantMap itemProperties(const QString& service) {
        const QDBusMessage r =
            call(service, StatusNotifierItem::kItemPath, "org.freedesktop.DBus.Properties", "GetAll", {kItemInterface});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        if (r.arguments().isEmpty()) return {};
        return qdbus_cast<QVariantMap>(r.arguments().first().value<QDBusArgument>());
    }
    void listen(const StatusNotifierItem& item, const QString& path, const QString& interface,
                const QStringList& names) {
        for (const QString& name : names) {
            ASSERT_TRUE(host.connect(item.serviceName(), path, interface, name, &signals_, SLOT(record(QDBusMessage))));
        }
    }
};

}  // namespace

TEST_F(PanelItemTest, RegistersWithTheWatcherAndShowsEveryProperty) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0x10, 0x20, 0x30, 0x40));
    picture.setPixel(1, 0, qRgba(0xAA, 0xBB, 0xCC, 0xFF));
    item.setIcon(platform::kAppId, {picture});
    item.setToolTip("Processor Normal, Memory 75 % used");
    item.setLabel("Normal · 75%", "Critical · 100%");
    std::vector<bool> hosts;
    item.onHostAvailableChanged = [&](bool available) { hosts.push_back(available); };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    EXPECT_EQ(hosts, std::vector<bool>{true});

    EXPECT_TRUE(item.serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(::getpid())))
        << item.serviceName().toStdString();
    ASSERT_EQ(watcher.items, QStringList{item.serviceName()});
    EXPECT_EQ(watcher.senders.first(), QDBusConnection::sessionBus().baseService());

    const QVariantMap p = itemProperties(item);
    EXPECT_EQ(p.value("Id").toString(), platform::kAppId);
    EXPECT_EQ(p.value("Title").toString(), "Corvella");
    EXPECT_EQ(p.value("Category").toString(), "Hardware");
    EXPECT_EQ(p.value("Status").toString(), "Active");
    EXPECT_EQ(p.value("IconName").toString(), platform::kAppId);
    EXPECT_EQ(p.value("ItemIsMenu").toBool(), false);
    EXPECT_EQ(p.value("Menu").value<QDBusObjectPath>().path(), StatusNotifierItem::kMenuPath);
    EXPECT_EQ(p.value("XAyatanaLabel").toString(), "Normal · 75%");
    EXPECT_EQ(p.value("XAyatanaLabelGuide").toString(), "Critical · 100%");

    // ARGB32 in network byte order, one picture per size.
    const QList<Pixmap> pixmaps = pixmapsOf(p.value("IconPixmap").value<QDBusArgument>());
    ASSERT_EQ(pixmaps.size(), 1);
    EXPECT_EQ(pixmaps[0].width, 2);
    EXPECT_EQ(pixmaps[0].height, 1);
    EXPECT_EQ(pixmaps[0].bytes, QByteArray("\x40\x10\x20\x30\xFF\xAA\xBB\xCC", 8));

    // (icon name, pictures, title, description)
    const QDBusArgument tip = p.value("ToolTip").value<QDBusArgument>();
    QString iconName, title, description;
    tip.beginStructure();
    tip >> iconName;
    pixmapsOf(tip);
    tip >> title >> description;
    tip.endStructure();
    EXPECT_EQ(title, "Corvella");
    EXPECT_EQ(description, "Processor Normal, Memory 75 % used");

    // A new picture replaces the one read before.
    QImage larger(3, 3, QImage::Format_ARGB32);
    larger.fill(Qt::red);
    item.setIcon(platform::kAppId, {larger});
    const QList<Pixmap> now = pixmapsOf(itemProperties(item).value("IconPixmap").value<QDBusArgument>());
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].width, 3);
}

TEST_F(PanelItemTest, TellsThePanelOnlyWhatChanged) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    item.setIcon(platform::kAppId, {});
    item.setMenuTexts("Open Dashboard", "Settings…", "Quit Corvella");
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    listen(item, StatusNotifierItem::kItemPath, kItemInterface,
           {"NewToolTip", "XAyatanaNewLabel", "NewStatus", "NewIcon"});
    listen(item, StatusNotifierItem::kMenuPath, kMenuInterface, {"LayoutUpdated", "ItemsPropertiesUpdated"});

    for (int cycle = 0; cycle < 3; ++cycle) {  // three cycles with the same readings
        item.setIcon(platform::kAppId, {});
        item.setIconThemePath("/opt/corvella/share/icons");
        item.setToolTip("Processor Normal");
        item.setLabel("Normal", "Critical");
        item.setNeedsAttention(false);
        item.setMenuTexts("Open Dashboard", "Settings…", "Quit Corvella");
    }
    item.setToolTip("Processor Hot");
    item.setNeedsAttention(true);
    item.setLabel("Hot", "Critical");
    item.setMenuTexts("Open Dashboard", "Settings…", "Corvella beenden");
    // Two tooltips and two labels (the first cycle's and the last), one status, one icon (the
    // theme folder), the changed menu text alone.
    ASSERT_TRUE(waitUntil([&] { return signals_.received.size() >= 7; })) << signals_.received.size();
    // The item sends its signals as they happen, so its answer to a call comes after all of them:
    // once it is here (and the events queued before it delivered), a signal too many would be too.
    const QVariantMap p = itemProperties(item);
    QCoreApplication::processEvents();

    EXPECT_EQ(signals_.count("NewIcon"), 1);
    EXPECT_EQ(signals_.count("NewToolTip"), 2);
    EXPECT_EQ(signals_.count("XAyatanaNewLabel"), 2);
    EXPECT_EQ(signals_.count("NewStatus"), 1);
    EXPECT_EQ(signals_.count("LayoutUpdated"), 0);
    EXPECT_EQ(signals_.count("ItemsPropertiesUpdated"), 1);
    EXPECT_EQ(signals_.received.size(), 7);
    EXPECT_EQ(p.value("IconThemePath").toString(), "/opt/corvella/share/icons");
    // Only the text that changed: (id, {label}), nothing removed.
    QList<MenuEntry> updates;
    for (const QDBusMessage& m : signals_.received) {
        if (m.member() != "ItemsPropertiesUpdated") continue;
        const QDBusArgument updated = m.arguments().value(0).value<QDBusArgument>();
        updated.beginArray();
        while (!updated.atEnd()) {
            MenuEntry e;
            updated.beginStructure();
            updated >> e.id >> e.properties;
            updated.endStructure();
            updates.append(e);
        }
        updated.endArray();
        EXPECT_EQ(m.signature(), "a(ia{sv})a(ias)");
    }
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].id, int(StatusNotifierItem::kQuit));
    EXPECT_EQ(updates[0].properties, (QVariantMap{{"label", "Corvella beenden"}}));
    for (const QDBusMessage& m : signals_.received) {
        if (m.member() == "NewStatus") {
            EXPECT_EQ(m.arguments().value(0).toString(), "NeedsAttention");
        }
        if (m.member() == "XAyatanaNewLabel" && m.arguments().value(0).toString() == "Hot") {
            EXPECT_EQ(m.arguments().value(1).toString(), "Critical");
        }
    }
    EXPECT_EQ(p.value("Status").toString(), "NeedsAttention");
    EXPECT_EQ(p.value("XAyatanaLabel").toString(), "Hot");
}

TEST_F(PanelItemTest, ActivationsGiveThePointThePanelAsksFor) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    std::vector<QPoint> asked;
    item.onActivate = [&](QPoint p) { asked.push_back(p); };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    EXPECT_EQ(call(item.serviceName(), StatusNotifierItem::kItemPath, kItemInterface, "Activate", {10, 20}).type(),
              QDBusMessage::ReplyMessage);
    call(item.serviceName(), StatusNotifierItem::kItemPath, kItemInterface, "SecondaryActivate", {30, 40});
    call(item.serviceName(), StatusNotifierItem::kItemPath, kItemInterface, "ContextMenu", {50, 1060});
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 3; }));
    EXPECT_EQ(asked, (std::vector<QPoint>{{10, 20}, {30, 40}, {50, 1060}}));
}

// A host hands over an activation token just before a click or a menu's entry; the token goes
// with the action that follows (and with that one only), and a token no compositor would have
// made is not passed on. The AppIndicator middle click activates the item at the pointer.
TEST_F(PanelItemTest, ActivationTokensGoWithTheActionThatFollows) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    std::vector<std::pair<QString, std::string>> ran;  // token, action
    std::string action;
    item.onActivate = [&](QPoint p) {
        action = p == QCursor::pos() && p != QPoint(10, 20) ? "activate at the pointer" : "activate";
    };
    item.onOpenDashboard = [&] { action = "dashboard"; };
    item.onSettings = [&] { action = "settings"; };
    item.runAction = [&](const QString& token, const std::function<void()>& work) {
        work();
        ran.emplace_back(token, action);
    };
    item.setMenuTexts("Open Dashboard", "Settings…", "Quit");
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    const QString service = item.serviceName();
    auto token = [&](const QString& t) {
        const QDBusMessage r =
            call(service, StatusNotifierItem::kItemPath, kItemInterface, "ProvideXdgActivationToken", {t});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    };
    auto activate = [&] { call(service, StatusNotifierItem::kItemPath, kItemInterface, "Activate", {10, 20}); };

    token("kwin-token-1");
    activate();
    activate();  // no new token: none
    token("gnome-shell/Corvella/1234-0_TIME99");
    call(service, StatusNotifierItem::kMenuPath, kMenuInterface, "Event",
         {int(StatusNotifierItem::kSettings), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    token("first");
    token("second");  // the last one given counts
    const QDBusMessage middle = call(service, StatusNotifierItem::kItemPath, kItemInterface,
                                     "XAyatanaSecondaryActivate", {QVariant::fromValue(uint(1234))});
    EXPECT_EQ(middle.type(), QDBusMessage::ReplyMessage) << middle.errorMessage().toStdString();
    token("stale");
    token("");  // the host has none this time
    activate();
    token("with space");
    activate();
    token(QString(StatusNotifierItem::kMaxTokenLength + 1, QLatin1Char('t')));
    activate();
    token(QString(StatusNotifierItem::kMaxTokenLength, QLatin1Char('t')));
    activate();
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 8; })) << ran.size();
    const std::vector<std::pair<QString, std::string>> expected = {
        {"kwin-token-1", "activate"},
        {"", "activate"},
        {"gnome-shell/Corvella/1234-0_TIME99", "settings"},
        {"second", "activate at the pointer"},
        {"", "activate"},
        {"", "activate"},
        {"", "activate"},
        {QString(StatusNotifierItem::kMaxTokenLength, QLatin1Char('t')), "activate"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ran[i].first, expected[i].first) << "action " << i;
        EXPECT_EQ(ran[i].second, expected[i].second) << "action " << i;
    }
}

TEST_F(PanelItemTest, TheMenuHasThreeEntriesThatDoTheirWork) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    item.setMenuTexts("Dashboard öffnen", "Einstellungen…", "Corvella beenden");
    int opened = 0, settings = 0, quit = 0;
    item.onOpenDashboard = [&] { ++opened; };
    item.onSettings = [&] { ++settings; };
    item.onQuit = [&] { ++quit; };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    const QString menu = StatusNotifierItem::kMenuPath;

    const QDBusMessage layout = call(item.serviceName(), menu, kMenuInterface, "GetLayout", {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    ASSERT_EQ(layout.arguments().size(), 2);
    const MenuEntry root = menuEntryOf(layout.arguments().at(1).value<QDBusArgument>());
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value("children-display").toString(), "submenu");
    ASSERT_EQ(root.children.size(), 3);
    QStringList labels;
    for (const MenuEntry& e : root.children) {
        labels << e.properties.value("label").toString();
        EXPECT_TRUE(e.properties.value("enabled").toBool());
    }
    EXPECT_EQ(labels, (QStringList{"Dashboard öffnen", "Einstellungen…", "Corvella beenden"}));

    // Only what is asked for.
    QDBusMessage group = QDBusMessage::createMethodCall(item.serviceName(), menu, kMenuInterface, "GetGroupProperties");
    group << QVariant::fromValue(QList<int>{2, 3}) << QStringList{"label"};
    const QDBusMessage groupReply = host.call(group, QDBus::BlockWithGui, 5000);
    ASSERT_EQ(groupReply.type(), QDBusMessage::ReplyMessage) << groupReply.errorMessage().toStdString();
    const QDBusArgument entries = groupReply.arguments().first().value<QDBusArgument>();
    QMap<int, QVariantMap> byId;
    entries.beginArray();
    while (!entries.atEnd()) {
        int id = 0;
        QVariantMap props;
        entries.beginStructure();
        entries >> id >> props;
        entries.endStructure();
        byId.insert(id, props);
    }
    entries.endArray();
    EXPECT_EQ(byId.keys(), (QList<int>{2, 3}));
    EXPECT_EQ(byId.value(3), (QVariantMap{{"label", "Corvella beenden"}}));

    EXPECT_FALSE(call(item.serviceName(), menu, kMenuInterface, "AboutToShow", {0}).arguments().value(0).toBool());
    const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
    call(item.serviceName(), menu, kMenuInterface, "Event", {1, QString("hovered"), noData, 0u});
    for (int id : {1, 2, 3, 99}) {
        call(item.serviceName(), menu, kMenuInterface, "Event", {id, QString("clicked"), noData, 0u});
    }
    ASSERT_TRUE(waitUntil([&] { return quit == 1; }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settings, 1);
}

// The history entry: absent until it has a text, then second in the layout (hosts told the
// layout changed, the revision grown), doing its work when clicked, and gone again without text.
TEST_F(PanelItemTest, TheHistoryEntryAppearsWithItsTextAfterOpenDashboard) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    item.setMenuTexts("Open Dashboard", "Settings…", "Quit Corvella");
    int histories = 0;
    item.onHistory = [&] { ++histories; };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    listen(item, StatusNotifierItem::kMenuPath, kMenuInterface, {"LayoutUpdated", "ItemsPropertiesUpdated"});
    const QString menu = StatusNotifierItem::kMenuPath;
    const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
    const auto layout = [&](uint* revision = nullptr) {
        const QDBusMessage r =
            call(item.serviceName(), menu, kMenuInterface, "GetLayout", {0, -1, QStringList{"label"}});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        if (revision) *revision = r.arguments().value(0).toUInt();
        QStringList labels;
        for (const MenuEntry& e : menuEntryOf(r.arguments().at(1).value<QDBusArgument>()).children) {
            labels << QString::number(e.id) + " " + e.properties.value("label").toString();
        }
        return labels;
    };
    uint before = 0, after = 0;
    EXPECT_EQ(layout(&before), (QStringList{"1 Open Dashboard", "2 Settings…", "3 Quit Corvella"}));
    call(item.serviceName(), menu, kMenuInterface, "Event", {4, QString("clicked"), noData, 0u});

    item.setHistoryMenuText("History…");
    ASSERT_TRUE(waitUntil([&] { return signals_.count("LayoutUpdated") == 1; }));
    EXPECT_EQ(layout(&after), (QStringList{"1 Open Dashboard", "4 History…", "2 Settings…", "3 Quit Corvella"}));
    EXPECT_GT(after, before);
    call(item.serviceName(), menu, kMenuInterface, "Event", {4, QString("clicked"), noData, 0u});
    ASSERT_TRUE(waitUntil([&] { return histories == 1; }));

    item.setHistoryMenuText("Verlauf…");  // a new language: a new text, the same layout
    ASSERT_TRUE(waitUntil([&] { return signals_.count("ItemsPropertiesUpdated") == 1; }));
    EXPECT_EQ(signals_.count("LayoutUpdated"), 1);
    item.setHistoryMenuText("");
    ASSERT_TRUE(waitUntil([&] { return signals_.count("LayoutUpdated") == 2; }));
    EXPECT_EQ(layout().size(), 3);
    EXPECT_EQ(histories, 1) << "the click before the entry existed did nothing";
}

// What a dbusmenu host calls, as the interface (dbusmenu version 3) writes it: the group calls
// of GTK and Qt hosts, the properties, and errors where the interface has them.
TEST_F(PanelItemTest, TheMenuAnswersEveryCallOfItsInterface) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    item.setMenuTexts("Open Dashboard", "Settings…", "Quit_Corvella");
    item.setIconThemePath("/opt/corvella/share/icons");
    int opened = 0, settings = 0, quit = 0;
    item.onOpenDashboard = [&] { ++opened; };
    item.onSettings = [&] { ++settings; };
    item.onQuit = [&] { ++quit; };
    ASSERT_TRUE(item.start());
    const QString service = item.serviceName();
    const QString menu = StatusNotifierItem::kMenuPath;
    const auto menuCall = [&](const QString& method, const QVariantList& args) {
        return call(service, menu, kMenuInterface, method, args);
    };

    const QDBusMessage all = call(service, menu, "org.freedesktop.DBus.Properties", "GetAll", {kMenuInterface});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
    const QVariantMap p = qdbus_cast<QVariantMap>(all.arguments().first().value<QDBusArgument>());
    EXPECT_EQ(p.value("Version").toUInt(), 3u);
    EXPECT_EQ(p.value("TextDirection").toString(), "ltr");
    EXPECT_EQ(p.value("Status").toString(), "normal");
    EXPECT_EQ(qdbus_cast<QStringList>(p.value("IconThemePath")), QStringList{"/opt/corvella/share/icons"});

    // The root alone (depth 0), only the asked properties; "_" doubled, or it marks an access key.
    QDBusMessage r = menuCall("GetLayout", {0, 0, QStringList{"children-display", "no-such"}});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.signature(), "u(ia{sv}av)");
    MenuEntry root = menuEntryOf(r.arguments().at(1).value<QDBusArgument>());
    EXPECT_EQ(root.properties, (QVariantMap{{"children-display", "submenu"}}));
    EXPECT_TRUE(root.children.isEmpty());
    r = menuCall("GetLayout", {3, -1, QStringList{"label"}});
    EXPECT_EQ(menuEntryOf(r.arguments().at(1).value<QDBusArgument>()).properties,
              (QVariantMap{{"label", "Quit__Corvella"}}));

    r = menuCall("GetProperty", {2, QString("label")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments().first().value<QDBusVariant>().variant().toString(), "Settings…");
    EXPECT_EQ(menuCall("GetProperty", {2, QString("no-such")}).type(), QDBusMessage::ErrorMessage);

    // Nothing to update on opening; the ids the menu does not know come back, each once.
    r = menuCall("AboutToShowGroup", {QVariant::fromValue(QList<int>{0, 1, 99, 3, 99, -5})});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.signature(), "aiai");
    EXPECT_EQ(qdbus_cast<QList<int>>(r.arguments().at(0)), QList<int>{});
    EXPECT_EQ(qdbus_cast<QList<int>>(r.arguments().at(1)), (QList<int>{99, -5}));
    r = menuCall("AboutToShow", {1});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(r.arguments().first().toBool());

    // One click per entry however often it is listed; what is not an entry comes back.
    const QVariant noData = QVariant::fromValue(QDBusVariant(0));
    qDBusRegisterMetaType<fakes::MenuEvent>();
    qDBusRegisterMetaType<QList<fakes::MenuEvent>>();
    const QList<fakes::MenuEvent> events = {{1, "hovered"}, {3, "clicked"}, {42, "clicked"}, {3, "clicked"}};
    r = menuCall("EventGroup", {QVariant::fromValue(events)});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QList<int>>(r.arguments().at(0)), QList<int>{42});
    // Only a list none of whose entries exists is an error; so is an unknown id alone.
    const QList<fakes::MenuEvent> unknown = {{42, "clicked"}, {7, "clicked"}};
    EXPECT_EQ(menuCall("EventGroup", {QVariant::fromValue(unknown)}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(menuCall("Event", {42, QString("clicked"), noData, 0u}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(menuCall("GetLayout", {42, -1, QStringList()}).type(), QDBusMessage::ErrorMessage);
    ASSERT_TRUE(waitUntil([&] { return quit == 1; }));
    settle(100);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(opened + settings, 0);

    // What a host finds when it looks the interface up.
    r = call(service, menu, "org.freedesktop.DBus.Introspectable", "Introspect");
    const QString xml = r.arguments().value(0).toString();
    for (const char* member : {"name=\"EventGroup\"", "name=\"AboutToShowGroup\"", "name=\"ItemsPropertiesUpdated\"",
                               "name=\"ItemActivationRequested\"", "name=\"LayoutUpdated\"",
                               "type=\"a(isvu)\" direction=\"in\"", "type=\"a(ia{sv})\""}) {
        EXPECT_TRUE(xml.contains(member)) << member;
    }
}

// Whoever is on the bus may send lists as long as a message holds: the answers grow with the
// menu, never with the list, and the item stays on the bus.
TEST_F(PanelItemTest, ListsFromTheBusAreAnsweredOncePerEntry) {
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    item.setMenuTexts("Open Dashboard", "Settings…", "Quit Corvella");
    ASSERT_TRUE(item.start());
    const QString service = item.serviceName();
    const QString menu = StatusNotifierItem::kMenuPath;

    QList<int> repeated(1000000, 3);
    repeated[10] = 1;
    repeated[20] = 99;
    QStringList names(10000, "label");
    names << "visible"
          << "no-such";
    QDBusMessage group = QDBusMessage::createMethodCall(service, menu, kMenuInterface, "GetGroupProperties");
    group << QVariant::fromValue(repeated) << names;
    QDBusMessage r = host.call(group, QDBus::BlockWithGui, 20000);
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QDBusArgument entries = r.arguments().first().value<QDBusArgument>();
    QList<int> ids;
    entries.beginArray();
    while (!entries.atEnd()) {
        int id = 0;
        QVariantMap props;
        entries.beginStructure();
        entries >> id >> props;
        entries.endStructure();
        ids << id;
        EXPECT_EQ(props.keys(), (QStringList{"label", "visible"}));
    }
    entries.endArray();
    EXPECT_EQ(ids, (QList<int>{3, 1}));

    QList<int> distinct(1000000);
    std::iota(distinct.begin(), distinct.end(), 100);
    distinct[500] = 2;
    QDBusMessage show = QDBusMessage::createMethodCall(service, menu, kMenuInterface, "AboutToShowGroup");
    show << QVariant::fromValue(distinct);
    r = host.call(show, QDBus::BlockWithGui, 20000);
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QList<int> errors = qdbus_cast<QList<int>>(r.arguments().at(1));
    EXPECT_EQ(errors.size(), 64);
    EXPECT_EQ(errors.first(), 100);

    // Still on the bus, still registered.
    EXPECT_EQ(itemProperties(item).value("Id").toString(), platform::kAppId);
    EXPECT_EQ(watcher.items, QStringList{service});
}

TEST_F(PanelItemTest, AWatcherThatComesLaterGoesAwayAndReturns) {
    StatusNotifierItem item(platform::kAppId, "Corvella");
    std::vector<bool> hosts;
    item.onHostAvailableChanged = [&](bool available) { hosts.push_back(available); };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return hosts.size() == 1; }));
    EXPECT_FALSE(item.hostAvailable());

    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    EXPECT_EQ(watcher.items, QStringList{item.serviceName()});

    // The panel's host ends and starts again while the watcher stays.
    watcher.setHost(false);
    ASSERT_TRUE(waitUntil([&] { return !item.hostAvailable(); }));
    watcher.setHost(true);
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));

    // The watcher itself goes (the panel restarts) and comes back: the item registers again.
    watcher.stop();
    ASSERT_TRUE(waitUntil([&] { return !item.hostAvailable(); }));
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    EXPECT_EQ(watcher.items, QStringList{item.serviceName()});
    EXPECT_EQ(hosts, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST_F(PanelItemTest, AWatcherWithoutAHostLeavesTheItemUnshown) {
    watcher.host = false;
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    std::vector<bool> hosts;
    item.onHostAvailableChanged = [&](bool available) { hosts.push_back(available); };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return !hosts.empty(); }));
    EXPECT_EQ(hosts, std::vector<bool>{false});
    EXPECT_EQ(watcher.items, QStringList{item.serviceName()});  // registered all the same
}

// A panel host is worth nothing to an item the watcher has not taken: when a host starts, an
// item the watcher refused registers again instead of counting the host as its own.
TEST_F(PanelItemTest, AHostCountsOnlyForAnItemTheWatcherTook) {
    watcher.refuse = true;
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(platform::kAppId, "Corvella");
    std::vector<bool> hosts;
    item.onHostAvailableChanged = [&](bool available) { hosts.push_back(available); };
    ASSERT_TRUE(item.start());
    ASSERT_TRUE(waitUntil([&] { return !hosts.empty(); }));
    EXPECT_EQ(hosts, std::vector<bool>{false});

    watcher.setHost(true);
    // The host's signal reaches the item; the item asks the bus whether the watcher is there,
    // asks the watcher to take it, and hears the refusal: one round trip per hop.
    const QDBusConnection watcherBus(QStringLiteral("fake-watcher"));
    const QDBusConnection itemBus = QDBusConnection::sessionBus();
    ASSERT_TRUE(testkit::busRoundTrip(watcherBus, itemBus));
    ASSERT_TRUE(testkit::busRoundTrip(itemBus, itemBus));
    ASSERT_TRUE(testkit::busRoundTrip(itemBus, watcherBus));
    ASSERT_TRUE(testkit::busRoundTrip(watcherBus, itemBus));
    EXPECT_FALSE(item.hostAvailable()) << "a host, but not for this item";
    watcher.refuse = false;
    watcher.setHost(true);
    ASSERT_TRUE(waitUntil([&] { return item.hostAvailable(); }));
    EXPECT_EQ(watcher.items, QStringList{item.serviceName()});
    EXPECT_EQ(hosts, (std::vector<bool>{false, true}));
}

// An item whose objects cannot be exported offers nothing to a panel: it says so, registers
// nowhere, and leaves alone what holds its path.
TEST_F(PanelItemTest, AnItemThatCannotBeExportedDoesNotStart) {
    ASSERT_TRUE(watcher.start());
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "taken-path");
    QObject holder;
    ASSERT_TRUE(bus.registerObject(StatusNotifierItem::kItemPath, &holder, QDBusConnection::ExportAllSlots));
    {
        StatusNotifierItem item(platform::kAppId, "Corvella", bus);
        EXPECT_FALSE(item.start());
        // Whatever the item sent reaches the bus and the watcher.
        ASSERT_TRUE(testkit::busRoundTrip(bus, bus));
        ASSERT_TRUE(testkit::busRoundTrip(bus, QDBusConnection(QStringLiteral("fake-watcher"))));
        EXPECT_TRUE(watcher.items.isEmpty());
        EXPECT_FALSE(item.hostAvailable());
    }
    EXPECT_EQ(bus.objectRegisteredAt(StatusNotifierItem::kItemPath), &holder);
    EXPECT_EQ(bus.objectRegisteredAt(StatusNotifierItem::kMenuPath), nullptr);
    bus.unregisterObject(StatusNotifierItem::kItemPath);
    QDBusConnection::disconnectFromBus("taken-path");
}

// The program's item: the strip hides only for a user who asked and only while a panel shows
// the item; Activate opens the dashboard where the panel asks.
TEST_F(PanelItemTest, TheStripStepsAsideOnlyWhileAPanelShowsTheReadings) {
    PanelStatusItem item(/*showStrip=*/false);
    item.menu().addActionItem("Quit", {});
    item.menu().endRebuild();
    item.setAttributedTitle(ui::AttributedString{});
    QWidget* strip = item.qtItem().strip();
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); })) << "no panel: the strip shows anyway";
    EXPECT_EQ(item.qtItem().trayIcon(), nullptr);  // no tray off-screen either

    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); }));
    item.setAttributedTitle(ui::AttributedString{});  // a new title does not bring it back
    EXPECT_FALSE(strip->isVisible());

    const QString service = item.panelItem().serviceName();
    const QPoint anchor(700, 4);
    call(service, StatusNotifierItem::kItemPath, kItemInterface, "Activate", {anchor.x(), anchor.y()});
    QMenu* dashboard = item.qtItem().qmenu();
    ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); }));
    std::vector<panel::ScreenArea> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back({s->geometry(), s->availableGeometry()});
    EXPECT_EQ(dashboard->pos(), panel::dashboardPlacement(anchor, dashboard->sizeHint(), screens));
    dashboard->hide();

    watcher.stop();
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
}

// A dashboard that grows while open (an application's row comes up) keeps the side the panel is
// on: above a panel at the bottom it grows upwards, never over the panel; under one at the top it
// grows downwards. Opened from the strip next, it is the strip's again.
TEST_F(PanelItemTest, ADashboardGrowingWhileOpenStaysClearOfThePanel) {
    PanelStatusItem item(/*showStrip=*/true, QDBusConnection::sessionBus(), QStringLiteral("xcb"));
    item.menu().addActionItem("Quit", {});
    item.menu().endRebuild();
    item.setAttributedTitle(ui::AttributedString{});
    QMenu* dashboard = item.qtItem().qmenu();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect free = screen->availableGeometry();
    struct Row {
        const char* panel;
        QPoint anchor;
    } rows[] = {
        {"at the bottom", {free.right() - 20, free.bottom() - 2}},
        {"at the top", {free.right() - 20, free.top() + 2}},
    };
    for (const Row& row : rows) {
        item.menu().removeAllItems();
        item.menu().addActionItem("Quit", {});
        item.menu().endRebuild();
        item.popUpMenuAt(row.anchor);
        ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); })) << row.panel;
        const QRect opened = dashboard->geometry();
        for (const char* more : {"One", "Two", "Three", "Four"}) item.menu().addActionItem(more, {});
        item.menu().endRebuild();
        ASSERT_TRUE(waitUntil([&] { return dashboard->height() > opened.height(); })) << row.panel;
        const QRect grown = dashboard->geometry();
        EXPECT_TRUE(free.contains(grown)) << row.panel << ": grown to " << grown.y() << "+" << grown.height()
                                          << ", the free area ends at " << free.bottom();
        if (row.anchor.y() > free.center().y()) {
            EXPECT_EQ(grown.bottom(), opened.bottom()) << "its bottom moved down over the panel";
        } else {
            EXPECT_EQ(grown.top(), opened.top()) << "its top left the panel";
        }
        dashboard->hide();
    }

    // From the strip it hangs under the strip, whatever a panel asked before.
    item.popUpMenuAt(rows[0].anchor);
    ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); }));
    dashboard->hide();
    item.qtItem().popUpMenu();
    ASSERT_TRUE(waitUntil([&] { return dashboard->isVisible(); }));
    const QRect fromStrip = dashboard->geometry();
    item.menu().addActionItem("Five", {});
    item.menu().endRebuild();
    ASSERT_TRUE(waitUntil([&] { return dashboard->height() > fromStrip.height(); }));
    EXPECT_EQ(dashboard->geometry().top(), fromStrip.top());
    dashboard->hide();
}

// A watcher may go on saying that a host is registered after the host's process ended, and say
// nothing (KDE's does): the hosts' own names on the bus tell. The strip the user hid comes back
// while none is there, under either form of the name.
TEST_F(PanelItemTest, AHostWhoseNameLeftTheBusShowsNothingWhateverTheWatcherSays) {
    ASSERT_TRUE(watcher.start());
    for (const char* name : {"org.kde.StatusNotifierHost-4242", "org.freedesktop.StatusNotifierHost-4243-1"}) {
        SCOPED_TRACE(name);
        // (A connection closes when its last handle goes: none is kept.)
        ASSERT_TRUE(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "host-process-1").registerService(name));
        PanelStatusItem item(/*showStrip=*/false);
        item.setAttributedTitle(ui::AttributedString{});
        QWidget* strip = item.qtItem().strip();
        ASSERT_TRUE(waitUntil([&] { return item.panelItem().hostAvailable(); }));
        EXPECT_FALSE(strip->isVisible());

        // The host's process ends; the watcher stays, still says there is a host, and sends nothing.
        QDBusConnection::disconnectFromBus("host-process-1");
        ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); })) << "nothing on screen";
        EXPECT_FALSE(item.panelItem().hostAvailable());
        EXPECT_TRUE(watcher.host);

        // It starts again and takes its name: the item is shown there again.
        ASSERT_TRUE(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "host-process-2").registerService(name));
        ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); }));
        EXPECT_TRUE(item.panelItem().hostAvailable());
        QDBusConnection::disconnectFromBus("host-process-2");
        ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
    }
}

// A panel starting up runs its watcher before its host. While the watcher holds our item, Qt's
// tray icon is not asked for: it would register with that watcher too and show, for a moment, as
// a second item of ours with none of our item's properties. Without any watcher it stands in.
TEST_F(PanelItemTest, QtsTrayIconStaysAwayWhileAWatcherHoldsTheItem) {
    watcher.host = false;
    ASSERT_TRUE(watcher.start());
    PanelStatusItem item(/*showStrip=*/false);
    item.setAttributedTitle(ui::AttributedString{});
    QWidget* strip = item.qtItem().strip();
    ASSERT_TRUE(waitUntil([&] { return item.panelItem().heldByWatcher() && strip->isVisible(); }));
    EXPECT_FALSE(item.qtItem().trayWanted()) << "Qt's icon beside our item, held by the watcher";

    watcher.stop();
    ASSERT_TRUE(waitUntil([&] { return item.qtItem().trayWanted(); })) << "no watcher: Qt's icon stands in";
    EXPECT_TRUE(strip->isVisible());

    // The panel comes back: its watcher first, its host a moment later.
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitUntil([&] { return item.panelItem().heldByWatcher(); }));
    ASSERT_TRUE(waitUntil([&] { return !item.qtItem().trayWanted(); }));
    watcher.setHost(true);
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); }));
    EXPECT_FALSE(item.qtItem().trayWanted());
}

TEST_F(PanelItemTest, AStripTheUserKeepsStaysWithAPanel) {
    ASSERT_TRUE(watcher.start());
    PanelStatusItem item(/*showStrip=*/true);
    ASSERT_TRUE(waitUntil([&] { return item.panelItem().hostAvailable(); }));
    EXPECT_FALSE(item.qtItem().strip()->isVisible()) << "an empty strip before the first title";
    item.setAttributedTitle(ui::AttributedString{});
    EXPECT_TRUE(item.qtItem().strip()->isVisible());
}

// The user's choice changed while the program runs: it hides the strip only while a panel hosts
// the item, and a strip asked back shows with the next title it already has.
TEST_F(PanelItemTest, TheStripFollowsTheChoiceChangedWhileRunning) {
    PanelStatusItem item(/*showStrip=*/true);
    item.setAttributedTitle(ui::AttributedString{});
    QWidget* strip = item.qtItem().strip();
    EXPECT_TRUE(strip->isVisible());
    item.setStripWanted(false);
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); })) << "no panel: the strip shows anyway";

    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisible(); })) << "a panel hosts the item now";
    item.setStripWanted(true);
    EXPECT_TRUE(strip->isVisible());
    item.setStripWanted(false);
    EXPECT_FALSE(strip->isVisible());
    item.setAttributedTitle(ui::AttributedString{});
    EXPECT_FALSE(strip->isVisible()) << "a new title does not bring it back";
}

// The real program as a panel meets it: it registers, shows the reading in words and as the
// label, and quits from its menu.
TEST_F(PanelItemTest, TheProgramShowsItsReadingsInThePanelAndQuitsFromItsMenu) {
    ASSERT_TRUE(watcher.start());
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath("corvella"));
    QFile defaults(config.path() + "/corvella/defaults.json");
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"hasLaunchedBefore": true, "showStrip": false})");
    defaults.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("DISPLAY", ":corvella-test");
    env.remove("WAYLAND_DISPLAY");
    env.insert("LANG", "C");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVELLA_PROCFS", QString(CORVELLA_FIXTURES) + "/proc-captured");
    env.insert("CORVELLA_SYSFS", QString(CORVELLA_FIXTURES) + "/sys-none");
    program.setProcessEnvironment(env);
    program.start(CORVELLA_BINARY, QStringList{});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !watcher.items.isEmpty(); }, 15000))
        << program.readAllStandardError().toStdString();
    const QString service = watcher.items.first();

    QVariantMap p;
    ASSERT_TRUE(waitUntil(
        [&] {
            p = itemProperties(service);
            return !p.value("XAyatanaLabel").toString().isEmpty();
        },
        10000));
    // No sensor in the fake tree, no battery: the processor is unknown, memory and disk in percent.
    EXPECT_TRUE(QRegularExpression("^Unknown · \\d+% · \\d+%$").match(p.value("XAyatanaLabel").toString()).hasMatch())
        << p.value("XAyatanaLabel").toString().toStdString();
    EXPECT_EQ(p.value("XAyatanaLabelGuide").toString(), "Critical · 100% · 100%");
    EXPECT_EQ(p.value("Status").toString(), "Active");
    const QDBusArgument tip = p.value("ToolTip").value<QDBusArgument>();
    QString iconName, title, description;
    tip.beginStructure();
    tip >> iconName;
    EXPECT_EQ(iconName, platform::kAppId);
    pixmapsOf(tip);
    tip >> title >> description;
    tip.endStructure();
    EXPECT_TRUE(description.startsWith("Processor Unknown, Memory ")) << description.toStdString();
    // Two small pictures for hosts that cannot find the icon by name (they come with every
    // property read), and the folder where hosts that can find it.
    const QList<Pixmap> pictures = pixmapsOf(p.value("IconPixmap").value<QDBusArgument>());
    ASSERT_EQ(pictures.size(), 2);
    qsizetype bytes = 0;
    for (const Pixmap& picture : pictures) {
        EXPECT_EQ(picture.bytes.size(), picture.width * picture.height * 4);
        bytes += picture.bytes.size();
    }
    EXPECT_EQ(pictures[0].width, 24);
    EXPECT_EQ(pictures[1].width, 48);
    EXPECT_LE(bytes, 12 * 1024);
    const QString themePath = p.value("IconThemePath").toString();
    EXPECT_TRUE(QFileInfo::exists(themePath + "/hicolor/48x48/apps/" + platform::kAppId + ".png"))
        << themePath.toStdString();
    // The pictures are that folder's files, not the drawn stand-in for a program without them.
    const QImage file =
        QImage(themePath + "/hicolor/48x48/apps/" + platform::kAppId + ".png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(file.size(), QSize(48, 48));
    QByteArray expected;
    for (int y = 0; y < file.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(file.constScanLine(y));
        for (int x = 0; x < file.width(); ++x) {
            uchar argb[4];
            qToBigEndian(line[x], argb);
            expected.append(reinterpret_cast<const char*>(argb), 4);
        }
    }
    EXPECT_EQ(pictures[1].bytes, expected);

    const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
    call(service, StatusNotifierItem::kMenuPath, kMenuInterface, "Event",
         {int(StatusNotifierItem::kQuit), QString("clicked"), noData, 0u});
    ASSERT_TRUE(testkit::hasEnded(program, 15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
