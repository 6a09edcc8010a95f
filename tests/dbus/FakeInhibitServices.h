#pragma once
// Fake screensaver, portal and logind services for the power-assertion suite. Each lives on its
// own bus connection and its own thread, so a client call that waits for the answer on the main
// thread is answered meanwhile.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

namespace corvella::fakes {

// What a fake service was asked, with the caller's unique bus name.
struct InhibitCall {
    std::string method;
    std::string sender;
    std::vector<std::string> args;
};

class CallLog {
public:
    void add(InhibitCall call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<InhibitCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<InhibitCall> calls_;
};

// org.freedesktop.ScreenSaver: cookies from 7 on; `failing` answers every Inhibit with an error,
// as desktops do that own the name without implementing the call; `hanging` takes the inhibition
// but never answers; `answerAfterMs` answers that late. Like the real services it holds each
// inhibition until UnInhibit or until the caller's connection closes.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    CallLog log;
    bool failing = false;
    bool hanging = false;
    int answerAfterMs = 0;

    // The inhibitions held now.
    std::size_t holding() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        const QString sender = message().service();
        log.add({"Inhibit", sender.toStdString(), {application.toStdString(), reason.toStdString()}});
        if (failing) {
            sendErrorReply(QDBusError::NotSupported, "not here");
            return 0;
        }
        const uint cookie = next_++;
        hold(cookie, sender);
        if (hanging) {
            setDelayedReply(true);  // and the reply never comes
            return 0;
        }
        if (answerAfterMs > 0) {
            setDelayedReply(true);
            QDBusConnection bus = connection();
            const QDBusMessage reply = message().createReply(QVariant::fromValue(cookie));
            QTimer::singleShot(answerAfterMs, this, [bus, reply]() mutable { bus.send(reply); });
            return 0;
        }
        return cookie;
    }
    void UnInhibit(uint cookie) {
        log.add({"UnInhibit", message().service().toStdString(), {std::to_string(cookie)}});
        std::lock_guard lock(mutex_);
        held_.erase(cookie);
    }

private:
    void hold(uint cookie, const QString& sender) {
        {
            std::lock_guard lock(mutex_);
            held_[cookie] = sender;
        }
        if (!watcher_) {
            watcher_ =
                new QDBusServiceWatcher(QString(), connection(), QDBusServiceWatcher::WatchForUnregistration, this);
            connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& gone) {
                std::lock_guard lock(mutex_);
                std::erase_if(held_, [&gone](const auto& entry) { return entry.second == gone; });
            });
        }
        watcher_->addWatchedService(sender);
    }

    uint next_ = 7;
    mutable std::mutex mutex_;
    std::map<uint, QString> held_;
    QDBusServiceWatcher* watcher_ = nullptr;
};

// org.freedesktop.portal.Inhibit, and the Request objects whose Close ends an inhibition.
class FakePortalRequest : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit FakePortalRequest(CallLog* log) : log_(log) {}
public slots:
    void Close() { log_->add({"Close", message().service().toStdString(), {message().path().toStdString()}}); }

private:
    CallLog* log_;
};

// `answerAfterMs` answers Inhibit that late.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    CallLog log;
    FakePortalRequest request{&log};
    QDBusConnection* bus = nullptr;
    int answerAfterMs = 0;

    // The inhibitions not closed yet.
    std::size_t holding() const {
        std::size_t open = 0;
        for (const auto& call : log.calls()) {
            if (call.method == "Inhibit") ++open;
            if (call.method == "Close" && open > 0) --open;
        }
        return open;
    }

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options) {
        log.add({"Inhibit",
                 message().service().toStdString(),
                 {window.toStdString(), std::to_string(flags), options.value("reason").toString().toStdString()}});
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t%1").arg(++n_);
        bus->registerObject(path, &request, QDBusConnection::ExportAllSlots);
        if (answerAfterMs > 0) {
            setDelayedReply(true);
            QDBusConnection caller = connection();
            const QDBusMessage reply = message().createReply(QVariant::fromValue(QDBusObjectPath(path)));
            QTimer::singleShot(answerAfterMs, this, [caller, reply]() mutable { caller.send(reply); });
            return {};
        }
        return QDBusObjectPath(path);
    }

private:
    int n_ = 0;
};

// org.freedesktop.login1.Manager: hands out the write end of a pipe whose read end the test
// keeps, so it sees the inhibitor end when the client closes its descriptor.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    CallLog log;
    int readEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);
};

// Runs one fake object under a bus name on its own connection and thread.
class FakeServiceHost {
public:
    FakeServiceHost(QObject* object, const QString& service, const QString& path, const QString& connectionName);
    ~FakeServiceHost();
    FakeServiceHost(const FakeServiceHost&) = delete;
    FakeServiceHost& operator=(const FakeServiceHost&) = delete;
    QDBusConnection& bus() { return bus_; }

private:
    QThread thread_;
    QObject* object_;
    QString service_;
    QString name_;
    QDBusConnection bus_;
};

}  // namespace corvella::fakes
