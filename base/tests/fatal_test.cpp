/*
 * Checks the text a fatal error prints and the hook it runs. Each death statement runs in a child
 * process, so a hook set there does not reach the other tests.
 */
#include "base/fatal.hpp"

#include <gtest/gtest.h>

#include <cstdio>

TEST(FatalDeathTest, EndsProcessWithMessageAndLocation) {
    EXPECT_DEATH(vindle::fatal("frame queue lost its head"),
                 "fatal error: frame queue lost its head \\(at .*fatal_test.cpp:[0-9]+\\)");
}

TEST(FatalDeathTest, RunsCrashHookWithFullText) {
    EXPECT_DEATH(
        {
            vindle::set_crash_hook([](std::string_view msg) {
                // A string_view need not end in NUL, so the length is passed as the precision.
                std::fprintf(stderr, "hook saw <%.*s>\n", static_cast<int>(msg.size()), msg.data());
            });
            vindle::fatal("bad handle");
        },
        "hook saw <fatal error: bad handle");
}

TEST(FatalDeathTest, FatalInsideHookDoesNotRecurse) {
    EXPECT_DEATH(
        {
            vindle::set_crash_hook([](std::string_view) { vindle::fatal("second failure"); });
            vindle::fatal("first failure");
        },
        "second failure");
}

TEST(FatalDeathTest, AssertFiresOnlyWhenFalse) {
    // Runs in the test's own process, which must survive it.
    VINDLE_ASSERT(1 + 1 == 2);
    EXPECT_DEATH(VINDLE_ASSERT(1 + 1 == 3), "assertion failed: 1 \\+ 1 == 3");
}
