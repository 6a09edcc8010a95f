#pragma once
// Waiting on things that happen elsewhere (bus traffic, a child program): the event loop runs
// until a condition holds or the time is up.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>

namespace corvella::testkit {

// Runs the event loop for `milliseconds`, delivering whatever arrives meanwhile.
inline void settle(int milliseconds = 300) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks `done` while the event loop runs, until it holds or `milliseconds` pass. A check that is
// costly in itself (a request to a child program, say) is spaced `pollEvery` milliseconds apart.
template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds = 5000, int pollEvery = 0) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        if (pollEvery > 0) {
            settle(static_cast<int>(std::min<qint64>(pollEvery, milliseconds - timer.elapsed() + 1)));
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    return done();
}

// Proves that what `from` sent so far has reached `to` and was handled there, instead of waiting
// a while. The bus keeps the order of the messages of one connection (D-Bus specification,
// "Message Bus Specification"): once it answers a call `from` makes after them, it has passed
// them on to `to`; the answer to a call `to` makes next comes behind them on `to`'s connection,
// so they are queued here before that answer and the event loop hands them over. One hop: a
// chain of answers needs one round trip per hop, in the order the hops run. False when either
// connection is closed or the bus did not answer: then nothing is proved.
[[nodiscard]] inline bool busRoundTrip(QDBusConnection from, QDBusConnection to) {
    const auto ping = [](QDBusConnection& c) {
        return c.isConnected() &&
               c.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                      QDBus::Block, 5000)
                       .type() == QDBusMessage::ReplyMessage;
    };
    const bool answered = ping(from) && ping(to);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return answered;
}

// A program that ended while the event loop ran (during a bus call, say) has already finished:
// waitForFinished would then answer false, as if it were still running.
inline bool hasEnded(QProcess& process, int milliseconds) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(milliseconds);
}

}  // namespace corvella::testkit
