#pragma once
// Waiting on things that happen elsewhere (bus traffic, a child program): the event loop runs
// until a condition holds or the time is up.
#include <QCoreApplication>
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

// A program that ended while the event loop ran (during a bus call, say) has already finished:
// waitForFinished would then answer false, as if it were still running.
inline bool hasEnded(QProcess& process, int milliseconds) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(milliseconds);
}

}  // namespace corvella::testkit
