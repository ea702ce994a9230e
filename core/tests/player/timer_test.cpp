#include "core/timer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vindle::TimerQueue;

namespace {

struct Log {
    std::vector<std::string> calls;
};

}  // namespace

TEST(Timers, IdsIntervalsAndOrder) {
    TimerQueue<std::string> q;
    EXPECT_EQ(q.add_timer("slow", 100, false), 1);
    EXPECT_EQ(q.add_timer("fast", 0, false), 2);  // 16,666 us
    EXPECT_EQ(q.add_timer("neg", -5, true), 3);   // 16,666 us too
    EXPECT_EQ(q.add_timer("tie", 16, true), 4);   // due with "fast": after it, by arrival
    EXPECT_DOUBLE_EQ(*q.time_until_next_timer(), 16.666);

    std::vector<std::string> fired;
    q.update(20, [&](std::string& cb, int32_t) {
        fired.push_back(cb);
        return false;
    });
    EXPECT_EQ(fired, (std::vector<std::string>{"fast", "neg", "tie"}));
    EXPECT_EQ(q.size(), 2u);  // one-shots gone

    fired.clear();
    q.update(85, [&](std::string& cb, int32_t) {
        fired.push_back(cb);
        return false;
    });
    // At 105 ms: "fast" (due 33.3 ms, runs once even though several intervals passed) and "slow" (due 100).
    EXPECT_EQ(fired, (std::vector<std::string>{"fast", "slow"}));
}

TEST(Timers, CallbackAnsweringTrueIsRemoved) {
    TimerQueue<int> q;
    int id = q.add_timer(7, 50, false);
    q.update(50, [](int&, int32_t) { return true; });
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.remove(id));
}

TEST(Timers, ReentrantAddRemoveAndSetDelay) {
    TimerQueue<std::string> q;
    int32_t a = q.add_timer("a", 10, false);
    int32_t b = q.add_timer("b", 10, false);
    int32_t added = 0;
    std::vector<std::string> fired;
    q.update(17, [&](std::string& cb, int32_t id) {
        fired.push_back(cb);
        if (id == a) {
            // Added during the run: waits in the side list, does not run now even though due at once.
            added = q.add_timer("c", 0, true);
            // Removing another due timer stops it from running in this update.
            EXPECT_TRUE(q.remove(b));
            // Changing a side-list timer's delay edits it in place.
            q.set_delay(added, 100);
        }
        return false;
    });
    EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
    EXPECT_EQ(q.size(), 2u);
    fired.clear();
    q.update(20, [&](std::string& cb, int32_t) {
        fired.push_back(cb);
        return false;
    });
    EXPECT_EQ(fired, (std::vector<std::string>{"a"}));  // "c" now due at 117 ms

    // A timer removing itself while running is not re-queued.
    q.update(100, [&](std::string& cb, int32_t id) {
        if (cb == "a") {
            EXPECT_TRUE(q.remove(id));
        }
        return false;
    });
    EXPECT_TRUE(q.empty());
    q.set_delay(999, 5);  // unknown ids are ignored
}

TEST(Timers, SetDelayReordersAndRemoveAllClears) {
    TimerQueue<std::string> q;
    q.add_timer("first", 50, true);
    int32_t later = q.add_timer("second", 500, true);
    q.set_delay(later, 20);
    std::vector<std::string> fired;
    q.update(60, [&](std::string& cb, int32_t) {
        fired.push_back(cb);
        return false;
    });
    EXPECT_EQ(fired, (std::vector<std::string>{"second", "first"}));
    q.add_timer("x", 1, false);
    q.remove_all();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.time_until_next_timer(), std::nullopt);
}

// remove_if takes the matching timers from the ordered list, from the side
// list of timers added while timers run, and the one now running (which then
// does not repeat); the others keep running.
TEST(Timers, RemoveIfReachesEveryList) {
    TimerQueue<std::string> q;
    q.add_timer("child a", 10, false);
    q.add_timer("parent", 10, false);
    q.add_timer("child b", 10, false);
    std::vector<std::string> removed;
    std::vector<std::string> fired;
    q.update(17, [&](std::string& cb, int32_t) {
        fired.push_back(cb);
        if (cb == "child a") {
            q.add_timer("child side", 10, false);
            // "child a" is running, "child b" waits, "child side" is in the side list.
            removed = q.remove_if([](const std::string& c) { return c.starts_with("child"); });
        }
        return false;
    });
    EXPECT_EQ(removed, (std::vector<std::string>{"child b", "child side", "child a"}));
    EXPECT_EQ(fired, (std::vector<std::string>{"child a", "parent"}));
    fired.clear();
    q.update(100, [&](std::string& cb, int32_t) {
        fired.push_back(cb);
        return false;
    });
    EXPECT_EQ(fired, (std::vector<std::string>{"parent"}));
    EXPECT_EQ(q.size(), 1u);
}
