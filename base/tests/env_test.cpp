/*
 * Checks which words count as a switch, in either letter case and without trimming, and that a
 * variable's first reading sticks.
 */
#include "base/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Env, SwitchWords) {
    using vindle::parse_switch;
    for (auto on : {"on", "true", "1", "ON", "True"}) EXPECT_EQ(parse_switch(on), true) << on;
    for (auto off : {"off", "false", "0", "OFF"}) EXPECT_EQ(parse_switch(off), false) << off;
    for (auto unset : {"", "yes", "2", " on", "enable"})
        EXPECT_EQ(parse_switch(unset), std::nullopt) << unset;
}

TEST(Env, VariableIsReadOnce) {
    ::setenv("VINDLE_TEST_SWITCH", "off", 1);
    EXPECT_EQ(vindle::env_switch("VINDLE_TEST_SWITCH"), false);
    ::setenv("VINDLE_TEST_SWITCH", "on", 1);
    // Still false although the variable now says "on": the answer comes from the first call.
    EXPECT_EQ(vindle::env_switch("VINDLE_TEST_SWITCH"), false);
    EXPECT_EQ(vindle::env_switch("VINDLE_TEST_NEVER_SET"), std::nullopt);
}
