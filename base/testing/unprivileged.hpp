#pragma once
// Runs a part of a test as an ordinary user. File modes do not stop root, and
// the tests run as root on CI: a test of a refused write runs its case in a
// forked child that has dropped to "nobody", so that the case can fail there
// as it would for a player's user. Without root the case runs in the test's
// own process. Header only, for the tests of every component.
//
//     TempDir dir;
//     vindle::testing::give_to_unprivileged(dir.path());
//     vindle::testing::run_unprivileged([&] {
//         ::chmod(dir.path().c_str(), 0555);
//         EXPECT_FALSE(write_into(dir.path()));
//     });

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace vindle::testing {

struct UnprivilegedUser {
    uid_t uid = 65534;
    gid_t gid = 65534;
};

// The user "nobody", or the customary 65534 where the system names none.
inline UnprivilegedUser unprivileged_user() {
    UnprivilegedUser u;
    if (const struct passwd* pw = ::getpwnam("nobody")) {
        u.uid = pw->pw_uid;
        u.gid = pw->pw_gid;
    }
    return u;
}

inline bool running_as_root() { return ::geteuid() == 0; }

// Hands `path` (and everything below it) to the unprivileged user, so that the
// child can change its modes; nothing happens without root.
inline void give_to_unprivileged(const std::filesystem::path& path) {
    if (!running_as_root()) return;
    const UnprivilegedUser u = unprivileged_user();
    auto give = [&](const std::filesystem::path& p) {
        if (::lchown(p.c_str(), u.uid, u.gid) != 0)
            ADD_FAILURE() << "cannot hand " << p << " to uid " << u.uid << ": " << std::strerror(errno);
    };
    give(path);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        give(it->path());
}

// Runs `body` as the unprivileged user: in a forked child when this process
// runs as root, else here. The child's failed expectations are printed by the
// child and fail the test here. When the child cannot drop its privileges the
// test is skipped with the reason, never passed. Call it last in a test, with
// no other threads running.
template <class F>
void run_unprivileged(F&& body) {
    if (!running_as_root()) {
        body();
        return;
    }
    constexpr int CANNOT_DROP = 77;
    const UnprivilegedUser u = unprivileged_user();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork: " << std::strerror(errno);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(u.gid, u.gid, u.gid) != 0 ||
            ::setresuid(u.uid, u.uid, u.uid) != 0 || ::geteuid() != u.uid) {
            std::fprintf(stderr, "cannot drop to uid %u: %s\n", static_cast<unsigned>(u.uid),
                         std::strerror(errno));
            std::fflush(stderr);
            ::_exit(CANNOT_DROP);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_DROP)
        GTEST_SKIP() << "this case needs an unprivileged user, and root could not become uid " << u.uid;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the unprivileged part failed (its messages are above); wait status " << status;
}

}  // namespace vindle::testing
