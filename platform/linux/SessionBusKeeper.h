#pragma once
// Keeps the program on the session bus. The bus may close a connection (a message beyond its
// limits, a restart of the bus itself): whatever the program had put there — its panel item and
// menu, their registration with the watcher, the single-instance name — goes with it, for good.
// The keeper notices, says so once on stderr, connects anew (again and again, a little later each
// time, while there is no bus) and hands the new connection to those that put things back.
#include <functional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QTimer;

namespace corvella::platform {

// Main thread only, after the QCoreApplication exists.
class SessionBusKeeper : public QObject {
    Q_OBJECT

public:
    // Opens a new connection under the given connection name (Qt's name for it in this process).
    using Connector = std::function<QDBusConnection(const QString& connectionName)>;

    // Watches `bus`; `connect` opens its successors (by default to the session bus of the
    // environment). A bus that is not connected is left alone: there was nothing to keep.
    explicit SessionBusKeeper(QDBusConnection bus = QDBusConnection::sessionBus(), Connector connect = {});
    ~SessionBusKeeper() override;
    SessionBusKeeper(const SessionBusKeeper&) = delete;
    SessionBusKeeper& operator=(const SessionBusKeeper&) = delete;

    // The connection in use: the first, or the newest after a loss.
    QDBusConnection bus() const { return bus_; }
    // How many times the connection was lost.
    int losses() const { return losses_; }

signals:
    // A new connection replaces the lost one; objects and names go back there.
    void reconnected(const QDBusConnection& bus);

private slots:
    void lost();

private:
    void watch();
    void tryConnect();

    QDBusConnection bus_;
    Connector connect_;
    QTimer* retry_ = nullptr;
    int losses_ = 0;
    int attempt_ = 0;
    QString ownName_;  // the name of a connection this keeper opened (closed when replaced)
};

}  // namespace corvella::platform
