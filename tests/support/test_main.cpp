// One QApplication for the whole suite: GUI tests paint off-screen with pinned fonts and pixel
// ratio, the rest just need an event loop for queued work.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/ScreenKit.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    corvella::testkit::pinScreenEnvironmentBeforeApp();
    QApplication app(argc, argv);
    corvella::testkit::pinScreenEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
