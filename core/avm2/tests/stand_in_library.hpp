#pragma once
// The stand-in class library for the avm2 tests, read from its fixture.

#include <gtest/gtest.h>

#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "swf/avm2/read.hpp"

namespace vindle::avm2::testing {

inline void load_stand_in_library(Activation& act) {
    std::string error;
    if (!load_stand_in_library(
            act,
            read_text(std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/stand_in_library.abcasm"),
            &error))
        ADD_FAILURE() << "stand-in library: " << error;
}

}  // namespace vindle::avm2::testing
