#pragma once
// The program's item in a desktop panel: a StatusNotifierItem on the session bus
// (the freedesktop.org StatusNotifierItem document, with the AppIndicator label extension
// XAyatanaLabel / XAyatanaLabelGuide that many panels draw beside the icon) and the small
// com.canonical.dbusmenu menu that hosts showing only menus use.
//
// The item registers with org.kde.StatusNotifierWatcher whenever one is on the bus (it may come
// later than the program, go away and come back) and tells whether a panel host is there to show
// it; without one the caller shows the readings some other way.
#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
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
    // The bus name the item is registered under (empty before start()).
    QString serviceName() const { return serviceName_; }

    // What the panel asks for. Activate, SecondaryActivate and ContextMenu give the point the
    // panel wants the dashboard at; the menu's entries call the other three. All run from the
    // event loop, after the call that asked has been answered.
    std::function<void(QPoint)> onActivate;
    std::function<void()> onOpenDashboard;
    std::function<void()> onSettings;
    std::function<void()> onQuit;
    std::function<void()> onHistory;
    // The first answer on whether a host shows the item, then every time one comes or goes.
    std::function<void(bool available)> onHostAvailableChanged;

private slots:
    void watcherHostsChanged();

private:
    friend class sni::ItemObject;
    friend class sni::MenuObject;

    void stop();
    void registerWithWatcher();
    void queryHost();
    void setHostAvailable(bool available);

    QString id_;
    QString title_;
    QDBusConnection bus_;
    QString serviceName_;
    bool started_ = false;
    bool hostAvailable_ = false;
    bool hostKnown_ = false;
    // Answers that arrive after a newer registration started are stale and dropped.
    quint64 generation_ = 0;
    // The watcher took this generation's registration.
    bool registered_ = false;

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
};

}  // namespace corvella::platform
