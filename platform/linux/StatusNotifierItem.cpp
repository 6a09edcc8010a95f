#include "platform/linux/StatusNotifierItem.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <QCursor>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMetaObject>
#include <QVariantMap>
#include <QtEndian>

#include <unistd.h>

#include "platform/Log.h"
#include "platform/linux/DBusCalls.h"

// The wire types of the two interfaces, as the StatusNotifierItem and dbusmenu documents write them.
namespace corvella::platform::sni {

// (iiay): one picture, ARGB32 in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;

// (sa(iiay)ss): icon name, pictures, title, description.
struct ToolTip {
    QString iconName;
    IconPixmapList pixmaps;
    QString title;
    QString description;
};

// (ia{sv}av): a dbusmenu entry with its children, each child wrapped in a variant.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuLayout> children;
};

// (ia{sv}): an entry's properties.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (ias): the properties an entry no longer has.
struct MenuItemPropertyNames {
    int id = 0;
    QStringList names;
};
using MenuItemPropertyNamesList = QList<MenuItemPropertyNames>;

// (isvu): one event of EventGroup.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

}  // namespace corvella::platform::sni

Q_DECLARE_METATYPE(corvella::platform::sni::IconPixmap)
Q_DECLARE_METATYPE(corvella::platform::sni::ToolTip)
Q_DECLARE_METATYPE(corvella::platform::sni::MenuLayout)
Q_DECLARE_METATYPE(corvella::platform::sni::MenuItemProperties)
Q_DECLARE_METATYPE(corvella::platform::sni::MenuItemPropertyNames)
Q_DECLARE_METATYPE(corvella::platform::sni::MenuEvent)

namespace corvella::platform::sni {

QDBusArgument& operator<<(QDBusArgument& a, const IconPixmap& p) {
    a.beginStructure();
    a << p.width << p.height << p.bytes;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, IconPixmap& p) {
    a.beginStructure();
    a >> p.width >> p.height >> p.bytes;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const ToolTip& t) {
    a.beginStructure();
    a << t.iconName << t.pixmaps << t.title << t.description;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ToolTip& t) {
    a.beginStructure();
    a >> t.iconName >> t.pixmaps >> t.title >> t.description;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const MenuLayout& l) {
    a.beginStructure();
    a << l.id << l.properties;
    a.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : l.children) a << QDBusVariant(QVariant::fromValue(child));
    a.endArray();
    a.endStructure();
    return a;
}
// Only for the type's registration: the program never reads a layout.
const QDBusArgument& operator>>(const QDBusArgument& a, MenuLayout& l) {
    a.beginStructure();
    a >> l.id >> l.properties;
    a.beginArray();
    while (!a.atEnd()) {
        QDBusVariant ignored;
        a >> ignored;
    }
    a.endArray();
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const MenuItemProperties& p) {
    a.beginStructure();
    a << p.id << p.properties;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MenuItemProperties& p) {
    a.beginStructure();
    a >> p.id >> p.properties;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const MenuItemPropertyNames& p) {
    a.beginStructure();
    a << p.id << p.names;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MenuItemPropertyNames& p) {
    a.beginStructure();
    a >> p.id >> p.names;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const MenuEvent& e) {
    a.beginStructure();
    a << e.id << e.eventId << e.data << e.timestamp;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MenuEvent& e) {
    a.beginStructure();
    a >> e.id >> e.eventId >> e.data >> e.timestamp;
    a.endStructure();
    return a;
}

namespace {

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuItemPropertyNames>();
        qDBusRegisterMetaType<MenuItemPropertyNamesList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    (void)registered;
}

// A picture as the StatusNotifierItem document wants it: 32-bit ARGB, not premultiplied, each pixel's bytes in
// network order (A, R, G, B).
IconPixmap toIconPixmap(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    IconPixmap p;
    p.width = argb.width();
    p.height = argb.height();
    p.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(p.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            qToBigEndian(line[x], out);
            out += 4;
        }
    }
    return p;
}

// Runs `work` from the event loop, after the D-Bus call that asked for it has been answered: an
// action that quits the program must not end it in the middle of a reply.
void later(QObject* context, std::function<void()> work) {
    if (!work) return;
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kCallTimeoutMs = 3000;

// The names hosts own: the one the implementations use and the one the document gives.
bool isHostName(const QString& name) {
    return name.startsWith(QLatin1String("org.kde.StatusNotifierHost-")) ||
           name.startsWith(QLatin1String("org.freedesktop.StatusNotifierHost-"));
}

}  // namespace

// org.kde.StatusNotifierItem, exported at /StatusNotifierItem.
class ItemObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(corvella::platform::sni::IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(corvella::platform::sni::IconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(corvella::platform::sni::IconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(corvella::platform::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    explicit ItemObject(StatusNotifierItem& owner) : owner_(owner) {}

    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return owner_.id_; }
    QString title() const { return owner_.title_; }
    QString status() const {
        return owner_.needsAttention_ ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
    }
    int windowId() const { return 0; }
    QString iconName() const { return owner_.iconName_; }
    // Where a host that honours IconName finds it when no icon theme of its own holds it.
    QString iconThemePath() const { return owner_.iconThemePath_; }
    QString noName() const { return {}; }
    // Converted once per icon: panels read every property again after each change signal.
    IconPixmapList iconPixmap() const {
        if (!pixmaps_) {
            pixmaps_.emplace();
            for (const QImage& picture : owner_.pictures_) pixmaps_->append(toIconPixmap(picture));
        }
        return *pixmaps_;
    }
    void iconChanged() {
        pixmaps_.reset();
        emit NewIcon();
    }
    IconPixmapList noPixmaps() const { return {}; }
    ToolTip toolTip() const { return ToolTip{owner_.iconName_, {}, owner_.title_, owner_.toolTip_}; }
    // The panel's click activates the item (our dashboard); its menu is for hosts that show only menus.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::kMenuPath)); }
    QString label() const { return owner_.label_; }
    QString labelGuide() const { return owner_.labelGuide_; }

public slots:
    void Activate(int x, int y) { activate(x, y); }
    void SecondaryActivate(int x, int y) { activate(x, y); }
    void ContextMenu(int x, int y) { activate(x, y); }
    void Scroll(int /*delta*/, const QString& /*orientation*/) {}
    // Sent by hosts just before a click or a menu's opening: the token lets the window that the
    // action opens take the focus (xdg-activation on Wayland, the startup id on X11).
    void ProvideXdgActivationToken(const QString& token) { owner_.takeToken(token); }
    // The AppIndicator hosts' middle click, with the time of the click and no point: answered as
    // SecondaryActivate at the pointer, where the click was (on Wayland the compositor places
    // the dashboard anyway).
    void XAyatanaSecondaryActivate(uint /*timestamp*/) {
        const QPoint pointer = QCursor::pos();
        activate(pointer.x(), pointer.y());
    }

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    void activate(int x, int y) {
        if (!owner_.onActivate) return;
        owner_.act([this, x, y] {
            if (owner_.onActivate) owner_.onActivate(QPoint(x, y));
        });
    }

    StatusNotifierItem& owner_;
    mutable std::optional<IconPixmapList> pixmaps_;  // the pictures as the wire carries them
};

// com.canonical.dbusmenu version 3 (the dbusmenu interface description, dbus-menu.xml), exported at
// /MenuBar: a root (id 0) and three entries that never change but for their texts.
//
// Whoever is on the bus may call it, with lists as long as a message holds: every list is read
// once, each known id answered once, unknown ids ignored (and reported, each once, at most
// kMaxReportedIds of them), so no reply grows with what the caller sent.
class MenuObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit MenuObject(StatusNotifierItem& owner) : owner_(owner) {}

    uint version() const { return 3; }
    QString textDirection() const {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const {
        return owner_.iconThemePath_.isEmpty() ? QStringList() : QStringList{owner_.iconThemePath_};
    }

    // The entries' new texts, told as property changes: the layout itself stays as it is.
    void textsChanged(const bool changed[4]) {
        MenuItemPropertiesList updated;
        for (int id : kEntries) {
            if (changed[id - 1] && known(id)) updated.append(MenuItemProperties{id, properties(id, kLabel)});
        }
        if (!updated.isEmpty()) emit ItemsPropertiesUpdated(updated, {});
    }
    void layoutChanged() { emit LayoutUpdated(owner_.menuRevision_, 0); }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   corvella::platform::sni::MenuLayout& layout) {
        if (!known(parentId)) {
            unknownId(parentId);
            return 0;
        }
        const unsigned asked = askedProperties(propertyNames);
        layout = MenuLayout{parentId, properties(parentId, asked), {}};
        if (parentId == 0 && recursionDepth != 0) {
            for (int id : kEntries) {
                if (known(id)) layout.children.push_back(MenuLayout{id, properties(id, asked), {}});
            }
        }
        return owner_.menuRevision_;
    }
    corvella::platform::sni::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                                       const QStringList& propertyNames) {
        const unsigned asked = askedProperties(propertyNames);
        MenuItemPropertiesList list;
        for (int id : sortIds(ids).known) list.append(MenuItemProperties{id, properties(id, asked)});
        return list;
    }
    QDBusVariant GetProperty(int id, const QString& name) {
        if (!known(id)) {
            unknownId(id);
            return QDBusVariant(QString());
        }
        const QVariantMap p = properties(id, askedProperties({name}));
        if (p.isEmpty()) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("entry %1 has no property %2").arg(id).arg(name));
            return QDBusVariant(QString());
        }
        return QDBusVariant(p.first());
    }
    void Event(int id, const QString& eventId, const QDBusVariant& /*data*/, uint /*timestamp*/) {
        if (!known(id)) {
            unknownId(id);
            return;
        }
        event(id, eventId);
    }
    // Each known id's event once (its first in the list), in the order given; the ids it does not
    // know come back, and only a list of which none is known is an error.
    // (Qt's D-Bus adaptor finds types by their spelt-out names, not their aliases.)
    QList<int> EventGroup(const QList<corvella::platform::sni::MenuEvent>& events) {
        QList<int> ids;
        ids.reserve(events.size());
        for (const MenuEvent& e : events) ids.append(e.id);
        const SortedIds sorted = sortIds(ids);
        if (sorted.known.empty() && !events.isEmpty()) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("none of the entries exists"));
            return {};
        }
        for (int id : sorted.known) {
            for (const MenuEvent& e : events) {
                if (e.id == id) {
                    event(id, e.eventId);
                    break;
                }
            }
        }
        return sorted.unknown;
    }
    // The entries never change on opening; their texts follow the interface language through
    // ItemsPropertiesUpdated.
    bool AboutToShow(int id) {
        if (!known(id)) unknownId(id);
        return false;
    }
    // No entry needs updating; the ids the menu does not know come back as errors.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        idErrors = sortIds(ids).unknown;
        return {};
    }

signals:
    void ItemsPropertiesUpdated(const QList<corvella::platform::sni::MenuItemProperties>& updatedProps,
                                const QList<corvella::platform::sni::MenuItemPropertyNames>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    // Part of the interface; this menu never asks a host to open an entry.
    void ItemActivationRequested(int id, uint timestamp);

private:
    // In the order the menu shows them.
    static constexpr int kEntries[] = {StatusNotifierItem::kOpenDashboard, StatusNotifierItem::kHistory,
                                       StatusNotifierItem::kSettings, StatusNotifierItem::kQuit};
    static constexpr int kEntryCount = 1 + StatusNotifierItem::kHistory;  // with the root
    // How many unknown ids a reply names at most.
    static constexpr qsizetype kMaxReportedIds = 64;

    // The properties the menu knows, as bits.
    enum Property : unsigned { kChildrenDisplay = 1, kLabel = 2, kEnabled = 4, kVisible = 8, kAll = 15 };
    static constexpr std::pair<Property, const char*> kPropertyNames[] = {
        {kChildrenDisplay, "children-display"}, {kLabel, "label"}, {kEnabled, "enabled"}, {kVisible, "visible"}};

    // The history entry is there only once it has a text.
    bool known(int id) const {
        if (id == StatusNotifierItem::kHistory) return !owner_.menuTexts_[id - 1].isEmpty();
        return id >= 0 && id < kEntryCount;
    }

    void unknownId(int id) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("the menu has no entry %1").arg(id));
    }

    struct SortedIds {
        std::vector<int> known;  // each once, in the order first given
        QList<int> unknown;      // each once, at most kMaxReportedIds
    };
    SortedIds sortIds(const QList<int>& ids) const {
        SortedIds sorted;
        bool seen[kEntryCount] = {};
        for (int id : ids) {
            if (known(id)) {
                if (!seen[id]) sorted.known.push_back(id);
                seen[id] = true;
            } else if (sorted.unknown.size() < kMaxReportedIds && !sorted.unknown.contains(id)) {
                sorted.unknown.append(id);
            }
        }
        return sorted;
    }

    // The asked names as bits: all for an empty list (the interface's "every property"), else the
    // known names among them.
    static unsigned askedProperties(const QStringList& names) {
        if (names.isEmpty()) return kAll;
        unsigned asked = 0;
        for (const QString& name : names) {
            for (const auto& [bit, text] : kPropertyNames) {
                if (name == QLatin1String(text)) asked |= bit;
            }
            if (asked == kAll) break;
        }
        return asked;
    }

    // An entry's properties, those of `asked` it has.
    QVariantMap properties(int id, unsigned asked) const {
        QVariantMap p;
        if (id == 0) {
            if (asked & kChildrenDisplay) p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            return p;
        }
        // dbusmenu reads "_" as the mark of an access key and "__" as an underscore.
        if (asked & kLabel)
            p.insert(QStringLiteral("label"),
                     QString(owner_.menuTexts_[id - 1]).replace(QLatin1Char('_'), QStringLiteral("__")));
        if (asked & kEnabled) p.insert(QStringLiteral("enabled"), true);
        if (asked & kVisible) p.insert(QStringLiteral("visible"), true);
        return p;
    }

    void event(int id, const QString& eventId) {
        if (eventId != QLatin1String("clicked")) return;
        switch (id) {
            case StatusNotifierItem::kOpenDashboard: owner_.act(owner_.onOpenDashboard); break;
            case StatusNotifierItem::kSettings: owner_.act(owner_.onSettings); break;
            case StatusNotifierItem::kQuit: owner_.act(owner_.onQuit); break;
            case StatusNotifierItem::kHistory:
                if (known(id)) owner_.act(owner_.onHistory);
                break;
            default: break;
        }
    }

    StatusNotifierItem& owner_;
};

}  // namespace corvella::platform::sni

namespace corvella::platform {

using sni::isHostName;
using sni::kCallTimeoutMs;
using sni::kWatcherInterface;

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QDBusConnection bus)
    : id_(std::move(id)), title_(std::move(title)), bus_(std::move(bus)) {
    sni::registerTypes();
}

StatusNotifierItem::~StatusNotifierItem() { stop(); }

void StatusNotifierItem::stop() {
    if (!started_) return;
    // Leaving the bus name tells the watcher and the panel that the item is gone.
    if (!serviceName_.isEmpty() && serviceName_ != bus_.baseService()) bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(kItemPath));
    bus_.unregisterObject(QString::fromLatin1(kMenuPath));
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.disconnect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), kWatcherInterface,
                        QString::fromLatin1(signal), this, SLOT(watcherHostsChanged()));
    }
    watcher_.reset();
    // The names belong to this bus: on another the hosts are looked for afresh.
    hostWatcher_.reset();
    hostNames_.clear();
    hostNameSeen_ = false;
    started_ = false;
}

void StatusNotifierItem::moveToBus(QDBusConnection bus) {
    stop();
    // Answers still on their way over the old connection are stale.
    ++generation_;
    registered_ = false;
    bus_ = std::move(bus);
    // Until the watcher answers on the new connection, the panel keeps showing what it had: the
    // host answer that follows the registration says whether it still does.
    start();
}

bool StatusNotifierItem::start() {
    if (started_) return true;
    if (!bus_.isConnected()) {
        CORV_LOG(dbus) << "no session bus: the readings have no panel item";
        return false;
    }
    started_ = true;
    if (!item_) item_ = std::make_unique<sni::ItemObject>(*this);
    if (!menu_) menu_ = std::make_unique<sni::MenuObject>(*this);
    const auto exported =
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties;
    const bool itemExported = bus_.registerObject(QString::fromLatin1(kItemPath), item_.get(), exported);
    const bool menuExported =
        itemExported && bus_.registerObject(QString::fromLatin1(kMenuPath), menu_.get(), exported);
    if (!menuExported) {
        // A panel would find nothing to show: the item is not offered, and the program's own
        // tray icon and strip keep the dashboard within reach.
        CORV_LOG(dbus) << "cannot export the panel item:" << bus_.lastError().message();
        if (itemExported) bus_.unregisterObject(QString::fromLatin1(kItemPath));
        item_.reset();
        menu_.reset();
        started_ = false;
        return false;
    }

    // The name the StatusNotifierItem document suggests, one per item of this process; where the bus refuses
    // it, the connection's own unique name serves as well.
    static std::atomic<int> counter{0};
    const QString wanted = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++counter);
    serviceName_ = bus_.registerService(wanted) ? wanted : bus_.baseService();

    watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherService), bus_,
                                                     QDBusServiceWatcher::WatchForRegistration |
                                                         QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        ++generation_;
        registered_ = false;
        setWatcherHost(false);
    });
    // A host that starts or ends while the watcher stays.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), kWatcherInterface,
                     QString::fromLatin1(signal), this, SLOT(watcherHostsChanged()));
    }
    watchHostNames();
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::watchHostNames() {
    // Qt's watcher takes a trailing '*' as a D-Bus namespace (arg0namespace): the bus tells the
    // owner changes of the names under org.kde and org.freedesktop only (not every connection's
    // coming and going), and the hosts' are picked out here.
    hostWatcher_ = std::make_unique<QDBusServiceWatcher>();
    hostWatcher_->setConnection(bus_);
    hostWatcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    hostWatcher_->setWatchedServices({QStringLiteral("org.kde*"), QStringLiteral("org.freedesktop*")});
    connect(hostWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierItem::hostNameChanged);
    // The names already there. The bus sends its answer after every change it told before, and
    // tells after it only the changes that follow: the answer replaces what was gathered.
    const QDBusMessage list =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    callAsync(bus_, hostWatcher_.get(), list, kCallTimeoutMs, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        QSet<QString> names;
        for (const QString& name : reply.arguments().first().toStringList()) {
            if (isHostName(name)) names.insert(name);
        }
        hostNames_ = std::move(names);
        hostNameSeen_ = hostNameSeen_ || !hostNames_.isEmpty();
        decideHost();
    });
}

void StatusNotifierItem::hostNameChanged(const QString& name, const QString& /*oldOwner*/, const QString& newOwner) {
    if (!isHostName(name)) return;
    if (newOwner.isEmpty()) {
        hostNames_.remove(name);
    } else {
        hostNames_.insert(name);
        hostNameSeen_ = true;
    }
    decideHost();
    // The watcher's word may change with it (a host that registers next).
    if (registered_) queryHost();
}

void StatusNotifierItem::registerWithWatcher() {
    const quint64 generation = ++generation_;
    registered_ = false;
    whenServiceKnown(bus_, this, QString::fromLatin1(kWatcherService), kCallTimeoutMs, [this, generation](bool known) {
        if (generation != generation_) return;
        if (!known) {
            setWatcherHost(false);  // the service watcher calls again when one comes
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                                           kWatcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
        call << serviceName_;
        callAsync(bus_, this, call, kCallTimeoutMs, [this, generation](const QDBusMessage& reply) {
            if (generation != generation_) return;
            if (reply.type() != QDBusMessage::ReplyMessage) {
                CORV_LOG(dbus) << "the status notifier watcher refused the item:" << reply.errorMessage();
                setWatcherHost(false);
                return;
            }
            registered_ = true;
            queryHost();
        });
    });
}

void StatusNotifierItem::watcherHostsChanged() {
    // A host shows only what the watcher holds: an item it has not taken registers first.
    if (registered_) {
        queryHost();
    } else {
        registerWithWatcher();
    }
}

void StatusNotifierItem::queryHost() {
    const quint64 generation = generation_;
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    callAsync(bus_, this, get, kCallTimeoutMs, [this, generation](const QDBusMessage& reply) {
        if (generation != generation_) return;
        const bool host = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                          reply.arguments().first().value<QDBusVariant>().variant().toBool();
        setWatcherHost(host);
    });
}

void StatusNotifierItem::setWatcherHost(bool host) {
    watcherAnswered_ = true;
    watcherHost_ = host;
    decideHost();
}

void StatusNotifierItem::decideHost() {
    // Until the watcher has answered, nobody knows (and the caller waits for the first answer).
    if (!watcherAnswered_) return;
    // A watcher that never saw a host by name (a host that owns none) is taken at its word.
    setHostAvailable(watcherHost_ && (!hostNameSeen_ || !hostNames_.isEmpty()));
}

void StatusNotifierItem::takeToken(const QString& token) {
    const bool printable =
        std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    // An empty token says the host has none this time: an older one is not for this action.
    activationToken_ = printable && token.size() <= kMaxTokenLength ? token : QString();
}

void StatusNotifierItem::act(std::function<void()> work) {
    QString token = std::exchange(activationToken_, QString());
    if (!work) return;
    sni::later(this, [this, token = std::move(token), work = std::move(work)] {
        if (runAction) {
            runAction(token, work);
        } else {
            work();
        }
    });
}

void StatusNotifierItem::setHostAvailable(bool available) {
    if (hostKnown_ && available == hostAvailable_ && registered_ == heldWhenTold_) return;
    const bool changed = !hostKnown_ || available != hostAvailable_;
    hostKnown_ = true;
    hostAvailable_ = available;
    heldWhenTold_ = registered_;
    if (changed) CORV_LOG(dbus) << (available ? "a panel shows the item" : "no panel shows the item");
    if (onHostAvailableChanged) onHostAvailableChanged(available);
}

void StatusNotifierItem::setIcon(const QString& name, const QList<QImage>& pictures) {
    if (name == iconName_ && pictures == pictures_) return;
    iconName_ = name;
    pictures_ = pictures;
    if (item_) item_->iconChanged();
}

void StatusNotifierItem::setToolTip(const QString& description) {
    if (description == toolTip_) return;
    toolTip_ = description;
    if (item_) emit item_->NewToolTip();
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide) {
    if (label == label_ && guide == labelGuide_) return;
    label_ = label;
    labelGuide_ = guide;
    if (item_) emit item_->XAyatanaNewLabel(label_, labelGuide_);
}

void StatusNotifierItem::setNeedsAttention(bool attention) {
    if (attention == needsAttention_) return;
    needsAttention_ = attention;
    if (item_) emit item_->NewStatus(item_->status());
}

void StatusNotifierItem::setMenuTexts(const QString& openDashboard, const QString& settings, const QString& quit) {
    const QString texts[3] = {openDashboard, settings, quit};
    bool changed[4] = {};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        changed[i] = texts[i] != menuTexts_[i];
        any = any || changed[i];
        menuTexts_[i] = texts[i];
    }
    if (any && menu_) menu_->textsChanged(changed);
}

void StatusNotifierItem::setHistoryMenuText(const QString& history) {
    QString& text = menuTexts_[kHistory - 1];
    if (history == text) return;
    const bool appears = text.isEmpty() != history.isEmpty();
    text = history;
    if (!menu_) return;
    if (appears) {
        // The entry comes or goes: hosts fetch the layout again (dbusmenu's LayoutUpdated).
        ++menuRevision_;
        menu_->layoutChanged();
    } else {
        bool changed[4] = {};
        changed[kHistory - 1] = true;
        menu_->textsChanged(changed);
    }
}

void StatusNotifierItem::setIconThemePath(const QString& folder) {
    if (folder == iconThemePath_) return;
    iconThemePath_ = folder;
    // Hosts read the folder again with the icon.
    if (item_) item_->iconChanged();
}

}  // namespace corvella::platform

#include "StatusNotifierItem.moc"
