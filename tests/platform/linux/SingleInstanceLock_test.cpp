/*
 * Checks where the lock file is placed and how acquire() behaves when the lock is free, already
 * held, or blocked by a symbolic link. The tests work on real files in temporary folders, and a
 * lock is given up when its object goes out of scope, so the order of scopes matters here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/SingleInstanceLock.h"

using namespace corvella;
using platform::SingleInstanceLock;

TEST(SingleInstanceLock, LivesInTheRuntimeFolderElseTheConfigFolder) {
    const std::string config = "/home/u/.config/corvella";
    EXPECT_EQ(SingleInstanceLock::pathFor("/run/user/1000", config), "/run/user/1000/org.corvella.Corvella.lock");
    EXPECT_EQ(SingleInstanceLock::pathFor(nullptr, config), config + "/org.corvella.Corvella.lock");
    EXPECT_EQ(SingleInstanceLock::pathFor("", config), config + "/org.corvella.Corvella.lock");
    EXPECT_EQ(SingleInstanceLock::pathFor("run/user", config), config + "/org.corvella.Corvella.lock")
        << "a relative runtime folder is ignored";
}

// flock(2) locks belong to the open file, so two openings in one process stand for two copies.
TEST(SingleInstanceLock, OneHolderAtATimeAndTheLockGoesWithIt) {
    QTemporaryDir dir;
    // The parent folder does not exist yet, so acquire() has to create it before the file.
    const std::string path = dir.path().toStdString() + "/new folder/org.corvella.Corvella.lock";
    {
        SingleInstanceLock first(path);
        ASSERT_EQ(first.acquire(), SingleInstanceLock::Result::Held);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        SingleInstanceLock second(path);
        EXPECT_EQ(second.acquire(), SingleInstanceLock::Result::TakenByAnother);
    }
    // Stays in scope to the end of the test, so its descriptor is open while the descriptors are
    // scanned below.
    SingleInstanceLock afterwards(path);
    EXPECT_EQ(afterwards.acquire(), SingleInstanceLock::Result::Held) << "the file left behind blocks nobody";

    // The lock's file is not handed to the programs this one starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool anyInherited = false;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, a link that cannot be read gives an empty path and is skipped
        // instead of throwing.
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string() != path) continue;
        const int flags = ::fcntl(std::stoi(e.path().filename().string()), F_GETFD);
        // A descriptor without FD_CLOEXEC survives exec, and a child holding it would keep the
        // lock after this program has ended.
        if (flags >= 0 && !(flags & FD_CLOEXEC)) anyInherited = true;
    }
    ::close(fd);
    EXPECT_FALSE(anyInherited);
}

// A symbolic link planted where the lock goes is not followed: nothing is created at its target.
TEST(SingleInstanceLock, ALinkInItsPlaceIsNotFollowed) {
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString() + "/target";
    const std::string path = dir.path().toStdString() + "/org.corvella.Corvella.lock";
    // The target does not exist, so an open that creates files and follows links would make it.
    // Its absence afterwards shows the link was refused, which is reported as Unavailable and not
    // as another holder.
    std::filesystem::create_symlink(target, path);
    SingleInstanceLock lock(path);
    EXPECT_EQ(lock.acquire(), SingleInstanceLock::Result::Unavailable);
    EXPECT_FALSE(std::filesystem::exists(target));
}
