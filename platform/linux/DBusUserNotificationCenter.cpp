/*
 * Shows notifications through the desktop's D-Bus notification server and reports clicks on them.
 * Each request identifier has a slot with the server's id for it, whether a Notify call is open,
 * and the latest request waiting behind that call; shown_ maps server ids back to identifiers for
 * the incoming signals. requestAuthorization also finds out whether the server supports actions,
 * which later sends rely on to offer a click. onTheirWay_ counts the questions and sends not yet
 * finished, and sendPending runs an event loop until it reaches zero. The functions at the end
 * choose the icon to send along.
 */
#include "platform/linux/DBusUserNotificationCenter.h"

#include <filesystem>

#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include "platform/AppId.h"
#include "platform/Log.h"
#include "platform/linux/DBusCalls.h"

namespace corvella::platform {

namespace {
// The key the notification specification gives to a click on the notification itself; sendNotify
// offers it and actionInvoked compares against it.
constexpr const char* kDefaultAction = "default";

// Receives the server's signals for the centre; QtDBus delivers signals to slots only.
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    NotificationSignals(DBusUserNotificationCenter& center, QObject* parent) : QObject(parent), center_(center) {}
public slots:
    void actionInvoked(uint id, const QString& actionKey) { center_.actionInvoked(id, actionKey); }
    void notificationClosed(uint id, uint /*reason*/) { center_.notificationClosed(id); }

private:
    // A plain reference is enough: the receiver is a child of context_, which the centre's
    // destructor deletes.
    DBusUserNotificationCenter& center_;
};
}  // namespace

DBusUserNotificationCenter::DBusUserNotificationCenter(QDBusConnection connection, QString appIcon)
    : connection_(std::move(connection)), appIcon_(std::move(appIcon)), context_(new QObject) {
    // Subscribed with the service name, so the bus hands over only what its owner sends: another
    // client cannot click our notifications for the user.
    auto* receiver = new NotificationSignals(*this, context_);
    const QString service = QString::fromLatin1(kService);
    // The slots are named by strings that are matched at run time: after a changed name or
    // parameter list this still compiles, but the signal no longer arrives.
    connection_.connect(service, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver,
                        SLOT(actionInvoked(uint, QString)));
    connection_.connect(service, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver,
                        SLOT(notificationClosed(uint, uint)));
}

// Takes the signal receiver and the open calls' watchers with it, so no callback that captured
// `this` can run afterwards.
DBusUserNotificationCenter::~DBusUserNotificationCenter() { delete context_; }

void DBusUserNotificationCenter::requestAuthorization(unsigned /*options*/,
                                                      std::function<void(bool granted)> completion) {
    // The options (alert, sound, badge) have no counterpart: a notification server shows what
    // it can, and a sound is a hint it may ignore.
    ++onTheirWay_;
    // The order matters to sendPending: an add inside completion raises the count from 1 to 2 and
    // settled lowers it to 1. Settling first would reach 0 and end the wait before the
    // notification was sent.
    auto answer = [this, completion = std::move(completion)](bool granted) {
        completion(granted);  // may add the notification, which then is on its way itself
        settled();
    };
    whenServiceKnown(connection_, context_, QString::fromLatin1(kService), kCallTimeoutMs, [this, answer](bool known) {
        if (known) {
            askServer(answer);
        } else {
            CORV_LOG(dbus) << "no notification service on the session bus: nothing is shown";
            answer(false);
        }
    });
}

// Each path calls completion exactly once; it also counts the request as settled, so a second call
// would lower onTheirWay_ too far.
void DBusUserNotificationCenter::askServer(std::function<void(bool)> completion) {
    const QDBusMessage info = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetServerInformation");
    callAsync(
        connection_, context_, info, kCallTimeoutMs,
        [this, completion = std::move(completion)](const QDBusMessage& reply) {
            // name, vendor, version, spec_version
            const bool answered = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 4;
            if (!answered) {
                CORV_LOG(dbus) << "the notification service did not answer:" << reply.errorMessage();
                completion(false);
                return;
            }
            // Whether it can act on a click: the server may have changed since the last time.
            const QDBusMessage caps = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
            callAsync(connection_, context_, caps, kCallTimeoutMs, [this, completion](const QDBusMessage& capsReply) {
                // Set anew by each answer, so a failed call switches actions off.
                serverHasActions_ = capsReply.type() == QDBusMessage::ReplyMessage &&
                                    !capsReply.arguments().isEmpty() &&
                                    capsReply.arguments().first().toStringList().contains(QStringLiteral("actions"));
                completion(true);  // a server without the list still shows notifications
            });
        });
}

// One Notify at a time for each identifier: the server's id is known only from the reply, and a
// second call sent before it would carry replaces_id 0 and show a second notification. If B and C
// arrive while A is open, B is overwritten and C then replaces A.
void DBusUserNotificationCenter::add(const NotificationRequest& request) {
    const auto it = slots_.find(request.identifier);
    if (it != slots_.end() && it->second.inFlight) {
        it->second.waiting = request;  // only the latest matters: it replaces whatever came before
        return;
    }
    sendNotify(request);
}

void DBusUserNotificationCenter::sendNotify(const NotificationRequest& request) {
    // Tested before the slot is made and the count raised, so a lost bus leaves neither behind.
    if (!connection_.isConnected()) return;
    Slot& slot = slots_[request.identifier];
    slot.inFlight = true;
    ++onTheirWay_;

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId));  // ties it to the installed entry
    if (request.defaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    if (request.urgency != NotificationUrgency::Unset) {
        // A byte: 0 low, 1 normal, 2 critical.
        const uchar level = request.urgency == NotificationUrgency::Low      ? 0
                            : request.urgency == NotificationUrgency::Normal ? 1
                                                                             : 2;
        // A uchar travels as a D-Bus byte; a plain int would go out as a 32-bit integer, which is
        // another type.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(level));
    }
    if (!request.category.empty()) hints.insert(QStringLiteral("category"), QString::fromStdString(request.category));
    QStringList actions;
    // A click is offered only when there is a handler for it and the server listed "actions".
    if (activate_ && serverHasActions_) {
        const QString label = activationLabel_ ? QString::fromStdString(activationLabel_()) : QString();
        actions << QString::fromLatin1(kDefaultAction) << (label.isEmpty() ? QStringLiteral("Corvella") : label);
    }
    // Notify takes its arguments by position and type, susssasa{sv}i, hence the casts to uint and
    // int. A replaces_id of 0 asks for a new notification.
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    notify << QStringLiteral("Corvella")                    // app_name
           << static_cast<uint>(slot.serverId.value_or(0))  // replaces_id
           << appIcon_                                      // app_icon: a themed name or a file:// URI
           << QString::fromStdString(request.title)         // summary
           << QString::fromStdString(request.body)          // body
           << actions                                       // actions: key, label pairs
           << hints                                         // hints
           << static_cast<int>(-1);                         // expire_timeout: the server's default

    // Copied, since the request may be gone when the reply comes: a waiting one is sent from a
    // local variable.
    const std::string identifier = request.identifier;
    callAsync(connection_, context_, notify, kCallTimeoutMs, [this, identifier](const QDBusMessage& reply) {
        // Still the slot made above, because forgetIfIdle leaves a slot alone while its call is
        // open.
        Slot& s = slots_[identifier];
        s.inFlight = false;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            bool ok = false;
            const uint id = reply.arguments().first().toUInt(&ok);
            // An error or an id of 0 leaves the earlier server id in place, so a later request
            // still replaces that notification.
            if (ok && id != 0) {
                // The server may answer with a new id instead of the one to be replaced: with 7
                // stored and 9 returned, 7 leaves shown_ and 9 enters it.
                if (s.serverId && *s.serverId != id) shown_.erase(*s.serverId);
                s.serverId = id;
                shown_[id] = identifier;
            }
        }
        // The waiting request is taken out before it is sent, or the next reply would send it
        // again. It goes out with the id just stored, and raises onTheirWay_ before settled lowers
        // it below, so the count does not touch 0 in between.
        if (s.waiting) {
            const NotificationRequest next = std::move(*s.waiting);
            s.waiting.reset();
            sendNotify(next);
        }
        forgetIfIdle(identifier);
        settled();
    });
}

void DBusUserNotificationCenter::setActivationHandler(std::function<void()> activate,
                                                      std::function<std::string()> label) {
    activate_ = std::move(activate);
    activationLabel_ = std::move(label);
}

void DBusUserNotificationCenter::actionInvoked(unsigned serverId, const QString& actionKey) {
    // The signal goes to every client of the server: act only on what this centre showed.
    if (actionKey != QLatin1String(kDefaultAction) || !shown_.contains(serverId) || !activate_) return;
    const auto activate = activate_;  // the handler may replace itself
    activate();
}

void DBusUserNotificationCenter::notificationClosed(unsigned serverId) {
    const auto it = shown_.find(serverId);
    if (it == shown_.end()) return;  // another client's, or already forgotten
    // Copied before the erase, which destroys the string it is read from.
    const std::string identifier = it->second;
    shown_.erase(it);
    const auto slot = slots_.find(identifier);
    // The slot may already hold a newer id, which must stay. If a Notify is open, the slot
    // survives without an id and its reply fills in the new one.
    if (slot != slots_.end() && slot->second.serverId == serverId) slot->second.serverId.reset();
    forgetIfIdle(identifier);
}

// Drops a slot once nothing is shown, open or waiting under its identifier, so slots_ does not
// grow with each identifier ever used.
void DBusUserNotificationCenter::forgetIfIdle(const std::string& identifier) {
    const auto it = slots_.find(identifier);
    if (it == slots_.end()) return;
    const Slot& s = it->second;
    if (!s.serverId && !s.inFlight && !s.waiting) slots_.erase(it);
}

// Must run once for each increment of onTheirWay_. allSettled_ is set only while sendPending
// waits.
void DBusUserNotificationCenter::settled() {
    if (--onTheirWay_ == 0 && allSettled_) allSettled_();
}

// Other events are handled during the wait too, so callbacks and click handlers may run inside
// this call. When maxMs runs out, the open calls stay open and stay counted.
void DBusUserNotificationCenter::sendPending(int maxMs) {
    if (onTheirWay_ == 0) return;
    QEventLoop loop;
    // With the loop as its context, the timer cannot fire into a loop that has already gone.
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    allSettled_ = [&loop] { loop.quit(); };
    loop.exec();
    // The function refers to the local loop and must not outlive it.
    allSettled_ = nullptr;
}

namespace {
// The sizes hicolor is commonly installed at, and the extensions a theme may hold.
const char* const kHicolorFolders[] = {"scalable", "512x512", "256x256", "192x192", "128x128", "96x96", "72x72",
                                       "64x64",    "48x48",   "36x36",   "32x32",   "24x24",   "22x22", "16x16"};
const char* const kIconExtensions[] = {".png", ".svg", ".xpm"};
}  // namespace

std::string notificationIcon(const std::vector<std::string>& iconBases, const std::vector<std::string>& ownPictures,
                             const std::function<bool(const std::string& path)>& isFile) {
    std::string name = kAppId;
    for (const std::string& base : iconBases) {
        for (const char* extension : kIconExtensions) {
            // A file directly in the base, the flat layout of /usr/share/pixmaps.
            if (isFile(base + "/" + name + extension)) return name;
            for (const char* folder : kHicolorFolders) {
                if (isFile(base + "/hicolor/" + folder + "/apps/" + name + extension)) return name;
            }
        }
    }
    for (const std::string& picture : ownPictures) {
        if (!picture.empty() && picture.front() == '/' && isFile(picture)) {
            return QUrl::fromLocalFile(QString::fromStdString(picture)).toString(QUrl::FullyEncoded).toStdString();
        }
    }
    return name;
}

std::vector<std::string> iconThemeBases(const std::string& home, const std::vector<std::string>& dataDirs) {
    std::vector<std::string> bases;
    // An empty home would give "/.icons" at the root of the file system.
    if (!home.empty()) bases.push_back(home + "/.icons");
    for (const std::string& dir : dataDirs) bases.push_back(dir + "/icons");
    bases.emplace_back("/usr/share/pixmaps");
    return bases;
}

// Lists candidates without checking that they exist: eight PNGs, four sizes in each of two
// folders, then two SVGs. Their order is the preference, as notificationIcon takes the first that
// is a file. A relative programDir gives relative paths, which it skips.
std::vector<std::string> ownIconPictures(const std::string& programDir) {
    const std::filesystem::path dir(programDir);
    const std::string png = std::string(kAppId) + ".png";
    std::vector<std::string> pictures;
    for (const std::filesystem::path& hicolor : {dir / "icons/hicolor", dir / "../share/icons/hicolor"}) {
        for (const char* size : {"128x128", "256x256", "64x64", "48x48"}) {
            // The ".." is resolved in the text alone, without following symbolic links: from
            // "/opt/x/bin" the second folder becomes "/opt/x/share/icons/hicolor".
            pictures.push_back((hicolor / size / "apps" / png).lexically_normal().string());
        }
    }
    const std::string svg = std::string(kAppId) + ".svg";
    pictures.push_back((dir / "resources" / svg).lexically_normal().string());
    pictures.push_back((dir / "../share/icons/hicolor/scalable/apps" / svg).lexically_normal().string());
    return pictures;
}

}  // namespace corvella::platform

#include "DBusUserNotificationCenter.moc"
