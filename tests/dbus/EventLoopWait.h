#pragma once
// Waiting for bus traffic: the event loop runs until a condition holds or the time is up.
#include <QCoreApplication>
#include <QElapsedTimer>

namespace corvella::testkit {

template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace corvella::testkit
