#pragma once
// Waiting for bus traffic: the event loop runs until a condition holds or the time is up.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace corvella::testkit {

template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A program that ended while the event loop ran (during a bus call, say) has already finished:
// waitForFinished would then answer false, as if it were still running.
inline bool hasEnded(QProcess& process, int milliseconds) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(milliseconds);
}

}  // namespace corvella::testkit
