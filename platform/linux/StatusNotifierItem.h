#pragma once
// The program's item in a desktop panel: a StatusNotifierItem on the session bus
// (the freedesktop.org StatusNotifierItem document, with the AppIndicator label extension
// XAyatanaLabel / XAyatanaLabelGuide that many panels draw beside the icon) and the small
// com.canonical.dbusmenu menu that hosts showing only menus use.
//
// The item registers with org.kde.StatusNotifierWatcher whenever one is on the bus (it may come
// later than the program, go away and come back) and tells whether a panel host is there to show
// it; without one the caller shows the readings some other way. A host is a program that owns an
// org.kde.StatusNotifierHost-* (or the document's org.freedesktop.StatusNotifierHost-*) name: a
// watcher may go on saying a host is registered after the host's process ended, so once such a
// name has been seen the item counts a host only while one of these names is on the bus.
#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

class QDBusServiceWatcher;

namespace corvella::platform {

namespace sni {
class ItemObject;
class MenuObject;
}  // namespace sni

// Main thread only, after the QCoreApplication exists.
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    // The small menu's entries, by their dbusmenu ids.
    // The ids stay as they were when an entry is added: kHistory came last.
    enum MenuEntry { kOpenDashboard = 1, kSettings = 2, kQuit = 3, kHistory = 4 };

    // `id` is the item's Id (the application id), `title` its Title.
    StatusNotifierItem(QString id, QString title, QDBusConnection bus = QDBusConnection::sessionBus());
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Exports the item and its menu under a name of its own and registers with the watcher when
    // there is one, now or later. False without a bus, or when the bus will not take its objects
    // (the item then never has a host).
    bool start();
    // Exports the item on `bus` instead of the connection it had, which the bus closed (taking the
    // objects, the name and the registration with it), and registers again.
    void moveToBus(QDBusConnection bus);

    // What the item shows. Each setter tells the panel (NewIcon, NewToolTip, XAyatanaNewLabel,
    // NewStatus, the menu's ItemsPropertiesUpdated) only when the value changed, and only that.
    // The themed icon's name, with pictures for hosts that cannot find it in their icon theme.
    // Every host that reads one property reads them all again (pictures included) after each
    // signal: keep the pictures few and small.
    void setIcon(const QString& name, const QList<QImage>& pictures);
    // The folder holding the program's own icon theme (hicolor/<size>/apps/<name>.png), where
    // hosts look for the icon's name before their own themes.
    void setIconThemePath(const QString& folder);
    void setToolTip(const QString& description);
    void setLabel(const QString& label, const QString& guide);
    void setNeedsAttention(bool attention);
    void setMenuTexts(const QString& openDashboard, const QString& settings, const QString& quit);
    // The history entry, shown after "open dashboard" once it has a text (a host is told the
    // layout changed); an empty text takes it out again.
    void setHistoryMenuText(const QString& history);

    // True while a watcher holds our registration and reports a panel host.
    bool hostAvailable() const { return hostAvailable_; }
    // True while a watcher holds our registration, host or not: a host that comes to it shows
    // the item without another word from us.
    bool heldByWatcher() const { return registered_; }
    // The bus name the item is registered under (empty before start()).
    QString serviceName() const { return serviceName_; }

    // What the panel asks for. Activate, SecondaryActivate and ContextMenu give the point the
    // panel wants the dashboard at (the AppIndicator middle click, XAyatanaSecondaryActivate,
    // gives none: the pointer's place stands in); the menu's entries call the other four. All run
    // from the event loop, after the call that asked has been answered.
    std::function<void(QPoint)> onActivate;
    std::function<void()> onOpenDashboard;
    std::function<void()> onSettings;
    std::function<void()> onQuit;
    std::function<void()> onHistory;
    // The first answer on whether a host shows the item, then every time one comes or goes or
    // the watcher takes or loses the item (heldByWatcher()).
    std::function<void(bool available)> onHostAvailableChanged;
    // Runs each of the actions above with the activation token the host handed over for it
    // (ProvideXdgActivationToken, the last one given since the previous action; empty when it
    // gave none), so the window the action opens may take the focus. Unset, the action just runs.
    std::function<void(const QString& token, const std::function<void()>& action)> runAction;

    // The longest activation token taken; a longer one, or one with other than printable ASCII,
    // is dropped (tokens are the compositor's or the X server's short words).
    static constexpr qsizetype kMaxTokenLength = 1024;

private slots:
    void watcherHostsChanged();
    void hostNameChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    friend class sni::ItemObject;
    friend class sni::MenuObject;

    void stop();
    void registerWithWatcher();
    void queryHost();
    void setHostAvailable(bool available);
    // What the watcher last said about hosts, or nothing for "no watcher holds the item".
    void setWatcherHost(bool host);
    // The host's presence as the watcher's word and the hosts' names together say.
    void decideHost();
    void watchHostNames();
    // Runs an action the host asked for from the event loop, handing over the host's token first.
    void act(std::function<void()> work);
    void takeToken(const QString& token);

    QString id_;
    QString title_;
    QDBusConnection bus_;
    QString serviceName_;
    bool started_ = false;
    bool hostAvailable_ = false;
    bool hostKnown_ = false;
    bool heldWhenTold_ = false;  // heldByWatcher() as last told
    // Answers that arrive after a newer registration started are stale and dropped.
    quint64 generation_ = 0;
    // The watcher took this generation's registration.
    bool registered_ = false;
    // Whether the watcher said a host is registered, once it has said.
    bool watcherHost_ = false;
    bool watcherAnswered_ = false;
    // The hosts' names on the bus now, and whether any was ever seen on this bus.
    QSet<QString> hostNames_;
    bool hostNameSeen_ = false;
    // The token the host gave for the action to come.
    QString activationToken_;

    QString iconName_;
    QString iconThemePath_;
    QList<QImage> pictures_;
    QString toolTip_;
    QString label_;
    QString labelGuide_;
    bool needsAttention_ = false;
    QString menuTexts_[4];
    uint menuRevision_ = 1;

    std::unique_ptr<sni::ItemObject> item_;
    std::unique_ptr<sni::MenuObject> menu_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<QDBusServiceWatcher> hostWatcher_;
};

}  // namespace corvella::platform
