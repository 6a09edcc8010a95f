#pragma once
// Root reads and writes whatever the modes say, so a check of them runs in a child that has become
// user 65534 (nobody). `passed` is its answer, or nullopt when the child could not drop root.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace corvella::testkit {

inline void asNobody(const std::function<bool()>& check, std::optional<bool>& passed) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LE(WEXITSTATUS(status), 2);
    passed = WEXITSTATUS(status) == 2 ? std::nullopt : std::optional<bool>(WEXITSTATUS(status) == 0);
}

inline constexpr const char* kCannotDrop =
    "needs a non-root user: root ignores the modes, and could not become user 65534";

}  // namespace corvella::testkit
