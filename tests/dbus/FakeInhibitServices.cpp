/*
 * Backs each logind inhibitor with a pipe, and lends a fake object to a worker thread for its
 * host's lifetime, taking it back before that thread ends.
 */
#include "FakeInhibitServices.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

namespace corvella::fakes {

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who, const QString& why,
                                            const QString& mode) {
    log.add({"Inhibit",
             message().service().toStdString(),
             {what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()}});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, "no pipe");
        return {};
    }
    readEnd = fds[0];
    // With the original closed too, readEnd reaches end-of-file once the client drops its copy.
    QDBusUnixFileDescriptor writeEnd(fds[1]);  // duplicates it
    ::close(fds[1]);
    return writeEnd;
}

FakeServiceHost::FakeServiceHost(QObject* object, const QString& service, const QString& path,
                                 const QString& connectionName)
    : object_(object),
      service_(service),
      name_(connectionName),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
    thread_.start();
    object_->moveToThread(&thread_);
    // The object goes up before the name, so whoever sees the name finds it answering.
    bus_.registerObject(path, object_, QDBusConnection::ExportAllSlots);
    bus_.registerService(service_);
}

FakeServiceHost::~FakeServiceHost() {
    bus_.unregisterService(service_);
    QThread* home = QThread::currentThread();
    // Only the thread an object lives in may move it away, so this runs there, before quit() ends
    // the loop that delivers it.
    QMetaObject::invokeMethod(
        object_, [this, home] { object_->moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(name_);
}

}  // namespace corvella::fakes
