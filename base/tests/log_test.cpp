/*
 * Checks how a filter string picks the level of a log target, and how loggers take that level from
 * the installed filter. The first three tests look only at a parsed filter value. The last two go
 * through the process-wide state behind set_log_filter and vindle::logger, so a filter installed
 * there is not undone at the end of its test.
 */
#include "base/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using spdlog::level::level_enum;

TEST(LogFilter, LongestPrefixDecides) {
    auto f = vindle::LogFilter::parse(
        "warn,vindle=info,avm_trace=info,vindle_core::focus_tracker=warn,mpg123=error");
    struct Case {
        const char* target;
        level_enum level;
    } cases[] = {
        {"vindle_desktop::app", spdlog::level::info},  // "vindle" is a plain text prefix
        {"vindle_core::player", spdlog::level::info},
        {"vindle_core::focus_tracker", spdlog::level::warn},
        {"vindle_core::focus_tracker::tab", spdlog::level::warn},
        {"avm_trace", spdlog::level::info},
        {"mpg123", spdlog::level::err},
        {"other", spdlog::level::warn},
        {"", spdlog::level::warn},
    };
    for (const auto& c : cases) EXPECT_EQ(f.level_for(c.target), c.level) << c.target;
    // The directives give warn, info, info, warn and error, and info is the most verbose of these.
    EXPECT_EQ(f.most_verbose(), spdlog::level::info);
}

TEST(LogFilter, BadDirectivesAreSkippedAndListed) {
    std::vector<std::string> rejected;
    // Spaces around a piece are dropped and the empty piece after the last comma is ignored.
    // `a=loud` has no known level and `=info` no target, so both are listed, trimmed.
    auto f = vindle::LogFilter::parse(" debug , a=loud, =info, b = trace ,", &rejected);
    EXPECT_EQ(f.level_for("x"), spdlog::level::debug);
    EXPECT_EQ(f.level_for("a"), spdlog::level::debug);
    EXPECT_EQ(f.level_for("b::c"), spdlog::level::trace);
    ASSERT_EQ(rejected.size(), 2u);
    EXPECT_EQ(rejected[0], "a=loud");
    EXPECT_EQ(rejected[1], "=info");
}

TEST(LogFilter, EmptyFilterLogsErrorsOnly) {
    auto f = vindle::LogFilter::parse("");
    EXPECT_EQ(f.level_for("vindle_core"), spdlog::level::err);
}

TEST(LogFilter, AppliesToExistingAndNewLoggers) {
    auto before = vindle::logger("log_test::before");
    vindle::set_log_filter(vindle::LogFilter::parse("error,log_test=debug"));
    EXPECT_EQ(before->level(), spdlog::level::debug);
    EXPECT_EQ(vindle::logger("log_test::after")->level(), spdlog::level::debug);
    EXPECT_EQ(vindle::logger("elsewhere")->level(), spdlog::level::err);
}

TEST(Logger, ThreadsStillLoggingWhileTheProcessExits) {
    // Detached workers keep asking for their loggers while exit tears down
    // spdlog's registry: the process must still end cleanly.
    EXPECT_EXIT(
        {
            static std::atomic<int> running{0};
            for (int i = 0; i < 4; ++i) {
                // Detached because the loop never ends: a join would hang, and destroying a
                // joinable std::thread ends the process with a failure.
                std::thread([i] {
                    // Four threads share two names, so the same logger is requested concurrently.
                    const std::string target = "log_test::worker" + std::to_string(i % 2);
                    running.fetch_add(1);
                    for (;;) vindle::logger(target)->debug("still here");
                }).detach();
            }
            while (running.load() < 4) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
