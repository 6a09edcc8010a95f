// One QApplication for the whole suite: GUI tests paint off-screen with pinned fonts and pixel
// ratio, the rest just need an event loop for queued work.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/ScreenKit.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The programs the suites start keep their history in a folder of this run's own, never in the
    // home of whoever runs the tests, and never in one another's.
    const QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    corvella::testkit::pinScreenEnvironmentBeforeApp();
    QApplication app(argc, argv);
    corvella::testkit::pinScreenEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
