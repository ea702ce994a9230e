/*
 * Checks the text a stub prints for each of its forms, and that a collection reports a stub as new
 * only the first time it meets it.
 */
#include "core/stub.hpp"

#include <gtest/gtest.h>

using vindle::Stub;

TEST(Stubs, DisplayTexts) {
    EXPECT_EQ(to_string(Stub::avm2_method("flash.display.Loader", "load", "addChild at the correct time")),
              "AVM2 flash.display.Loader.load() addChild at the correct time");
    EXPECT_EQ(to_string(Stub::avm2_getter("flash.display.DisplayObject", "rotationX")),
              "AVM2 flash.display.DisplayObject.rotationX getter");
    EXPECT_EQ(to_string(Stub::avm2_setter("flash.display.DisplayObject", "z")),
              "AVM2 flash.display.DisplayObject.z setter");
    EXPECT_EQ(to_string(Stub::avm2_constructor("flash.text.engine.TextBlock")),
              "AVM2 flash.text.engine.TextBlock constructor");
    // Without a detail the text ends at the parentheses, with no trailing space.
    EXPECT_EQ(to_string(Stub::avm1_method("Mouse", "setTrailer")), "AVM1 Mouse.setTrailer()");
}

TEST(Stubs, RecordedOncePerDistinctStub) {
    vindle::StubCollection stubs;
    EXPECT_TRUE(stubs.encounter(Stub::avm1_method("Button", "scale9Grid")));
    // The stub is built anew, so the match is by value, not by object.
    EXPECT_FALSE(stubs.encounter(Stub::avm1_method("Button", "scale9Grid")));
    // Equality is over the whole stub: another form or detail is another stub.
    EXPECT_TRUE(stubs.encounter(Stub::avm2_method("Button", "scale9Grid")));
    EXPECT_TRUE(stubs.encounter(Stub::avm1_method("Button", "scale9Grid", "with detail")));
    // Four encounters, one of them a repeat, leave three entries.
    EXPECT_EQ(stubs.size(), 3u);
}
