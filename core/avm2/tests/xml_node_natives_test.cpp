// XMLNode's escape of node and attribute values: the five characters in one
// pass (an ampersand of an entity written earlier is not escaped again), wide
// texts, null read as "null", and a text with nothing to escape handed back
// as the same string.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

class XmlNodeNatives : public ::testing::Test {
protected:
    XmlNodeNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            f(act);
        });
    }

    static Result<Value> escape(Activation& act, Value v) {
        return globals::flash::xml::xml_node::_escape_xml(act, Value::undefined(),
                                                          std::span<const Value>(&v, 1));
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(XmlNodeNatives, EscapesTheFiveCharacters) {
    run([&](Activation& act) {
        struct Case {
            std::string_view in, want;
        };
        const Case cases[] = {
            {"a<b&c", "a&lt;b&amp;c"},
            {"&lt;", "&amp;lt;"},
            {"\"it's\" > 1", "&quot;it&apos;s&quot; &gt; 1"},
            {"<<>>", "&lt;&lt;&gt;&gt;"},
            {"tail&", "tail&amp;"},
            {"\xC3\xA9<\xE2\x98\xBA", "\xC3\xA9&lt;\xE2\x98\xBA"},
        };
        for (const Case& c : cases) {
            auto r = escape(act, Value::string(common::AvmString::new_utf8(act.gc(), c.in)));
            ASSERT_TRUE(r && r->is_string()) << c.in;
            EXPECT_EQ(r->as_string().to_utf8(), c.want) << c.in;
        }
        auto null_text = escape(act, Value::null());
        ASSERT_TRUE(null_text && null_text->is_string());
        EXPECT_EQ(null_text->as_string().to_utf8(), "null");
    });
}

TEST_F(XmlNodeNatives, TextWithoutSpecialCharactersIsTheSameString) {
    run([&](Activation& act) {
        for (std::string_view in : {"plain text", "", "\xE2\x98\xBA wide"}) {
            common::AvmString s = common::AvmString::new_utf8(act.gc(), in);
            auto r = escape(act, Value::string(s));
            ASSERT_TRUE(r && r->is_string());
            EXPECT_TRUE(r->as_string().ptr_eq(s)) << in;
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
