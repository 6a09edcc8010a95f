/*
 * Asks make which commands its run target would issue, and checks that just one of them builds and
 * names the program as its target.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// `make run` builds the program alone; the tests and fuzz programs are `make test`'s.
TEST(MakeRun, BuildsOnlyTheProgram) {
    if (QStandardPaths::findExecutable("make").isEmpty()) GTEST_SKIP() << "needs make";
    QTemporaryDir build;
    QProcess make;
    // With -n the recipes are printed, not carried out; BUILD keeps the real build folder out of
    // it.
    make.start("make", {"-n", "-C", CORVELLA_SOURCE_DIR, "run", "BUILD=" + build.path(), "JOBS=1"});
    ASSERT_TRUE(make.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(make.readAllStandardOutput()).split('\n');
    const QStringList builds = lines.filter("cmake --build");
    ASSERT_EQ(builds.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(builds.front().contains("--target corvella")) << builds.front().toStdString();
}
