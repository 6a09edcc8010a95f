#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus (Desktop
// Notifications Specification 1.2).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QString>

#include "platform/AppId.h"
#include "platform/UserNotificationCenter.h"

class QObject;

namespace corvella::platform {

// Main thread only, after the QCoreApplication exists; nothing here blocks: every bus call is
// asynchronous and its answer arrives on the main thread's event loop, where the completion runs.
//
// Authorization is granted when the service answers: its name has an owner or can be activated,
// and GetServerInformation replies. No bus, no service or an error is a refusal.
//
// add() sends Notify with app_name "Corvella" and the hint desktop-entry = the application id, which
// servers use to find the program's icon and notification settings. A request whose identifier was seen before
// replaces that notification (replaces_id = the id the server gave it); a request made while the
// previous one with its identifier is still unanswered waits for that answer, so it replaces it
// rather than appearing beside it. defaultSound becomes the hint sound-name =
// "message-new-instant" (freedesktop Sound Naming Specification); the urgency and category become
// the hints of those names. app_icon is given at construction (notificationIcon below): the
// application id where an icon theme finds it, else the program's own picture by its file:// URI.
//
// With an activation handler set and a server that lists the "actions" capability (asked with
// GetCapabilities at each authorization), a notification carries the "default" action, labelled
// with what the handler does (servers such as xfce4-notifyd show it as a button; without a label,
// "Corvella"), and the server's ActionInvoked for it runs the handler. Only notifications this centre showed count,
// and only signals from the owner of the service name reach it. NotificationClosed forgets a
// notification: a later request with its identifier shows a new one.
class DBusUserNotificationCenter : public UserNotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr int kCallTimeoutMs = 10'000;

    explicit DBusUserNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                        QString appIcon = QString::fromLatin1(kAppId));
    ~DBusUserNotificationCenter() override;

    void requestAuthorization(unsigned options, std::function<void(bool granted)> completion) override;
    void add(const NotificationRequest& request) override;
    // Runs the event loop until every authorization has been answered and every Notify has had
    // its answer, or `maxMs` has passed: a server that does not answer holds the end no longer.
    void sendPending(int maxMs) override;
    void setActivationHandler(std::function<void()> activate, std::function<std::string()> label) override;

    // The server's signals (public for the receiver that QtDBus delivers them to).
    void actionInvoked(unsigned serverId, const QString& actionKey);
    void notificationClosed(unsigned serverId);

private:
    struct Slot {
        std::optional<unsigned> serverId;            // the id of the shown notification
        bool inFlight = false;                       // a Notify is awaiting its answer
        std::optional<NotificationRequest> waiting;  // the latest request made meanwhile
    };

    void askServer(std::function<void(bool)> completion);
    void sendNotify(const NotificationRequest& request);
    // One piece of work on its way has ended; wakes `sendPending` when it was the last.
    void settled();
    // Drops the identifier's slot once nothing is shown, on its way or waiting for it.
    void forgetIfIdle(const std::string& identifier);

    QDBusConnection connection_;
    QString appIcon_;
    QObject* context_;  // parent of the call watchers; gone with us, so late answers are dropped
    std::map<std::string, Slot> slots_;
    std::map<unsigned, std::string> shown_;  // server id -> identifier, until the server closes it
    bool serverHasActions_ = false;          // as the last authorization's GetCapabilities said
    std::function<void()> activate_;
    std::function<std::string()> activationLabel_;
    int onTheirWay_ = 0;                // authorizations and Notify calls not yet answered
    std::function<void()> allSettled_;  // set while sendPending waits
};

// The app_icon of the program's notifications. A notification server looks a name up in the icon
// theme (Icon Theme Specification: hicolor, or a bare picture, under each base folder); where no
// base folder in `iconBases` holds the application id's picture, as when the program runs from its
// build folder or from an install under a prefix nobody searches, the first of `ownPictures` that
// `isFile` finds is named by its file:// URI (Desktop Notifications Specification, "Icons and
// Images"). With neither, the name all the same.
std::string notificationIcon(const std::vector<std::string>& iconBases, const std::vector<std::string>& ownPictures,
                             const std::function<bool(const std::string& path)>& isFile);
// The Icon Theme Specification's base folders: $HOME/.icons, icons/ in each of `dataDirs` (the
// user's data folder first, then $XDG_DATA_DIRS), /usr/share/pixmaps. An empty `home` is left out.
std::vector<std::string> iconThemeBases(const std::string& home, const std::vector<std::string>& dataDirs);
// The program's own pictures, found from the folder of its executable: the PNGs the build draws
// beside it (a build tree), then those under its prefix's share/icons (an install), the largest
// first, then the SVG.
std::vector<std::string> ownIconPictures(const std::string& programDir);

}  // namespace corvella::platform
