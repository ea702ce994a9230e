// flash.net natives with the class library loaded: the storage keys of
// SharedObject.getLocal and the class-alias functions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/flash/net/shared_object.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

namespace so = globals::flash::net::shared_object;

TEST(SharedObjectKeys, KeysAndRefusals) {
    using Level = so::KeyRefusal::Level;
    struct Case {
        const char* url;
        const char* name;
        // An absent path and an empty one are different inputs: without a path the movie's own
        // path goes into the key, while "" is refused silently.
        std::optional<std::string_view> local_path;
        // A secure request is refused with a warning for an http movie and gives the ordinary key
        // for an https one.
        bool secure;
        const char* key;  // null: refused
        // Compared only for refused rows; in rows with a key it is a filler.
        Level level;
    };
    const Case cases[] = {
        {"http://h/arcade/fish.swf", "hiscore", std::nullopt, false, "h/arcade/fish.swf/hiscore",
         Level::Silent},
        {"http://h/arcade/fish.swf", "hiscore", "/", false, "h//hiscore", Level::Silent},
        {"http://h/arcade/fish.swf", "a/b", std::nullopt, false, "h/arcade/fish.swf/#a/b", Level::Silent},
        {"http://h/arcade/fish.swf?x=1#top", "s", std::nullopt, false, "h/arcade/fish.swf/s", Level::Silent},
        {"file:///C:/games/a.swf", "s", std::nullopt, false, "localhost/games/a.swf/s", Level::Silent},
        {"file:///tmp/a.swf", "s", std::nullopt, false, "localhost/tmp/a.swf/s", Level::Silent},
        {"http://h/games/a.swf", "s", "/games", false, "h/games/s", Level::Silent},
        {"http://h/games/a.swf", "s", "/games/", false, "h/games/s", Level::Silent},
        {"http://h/games/a.swf", "s", "/games/a.swf", false, "h/games/a.swf/s", Level::Silent},
        {"http://h/games/a.swf", "s", "/gam", false, nullptr, Level::Warning},
        {"http://h/games/a.swf", "s", "", false, nullptr, Level::Silent},
        {"http://h/games/a.swf", "s", std::nullopt, true, nullptr, Level::Warning},
        {"https://h/games/a.swf", "s", std::nullopt, true, "h/games/a.swf/s", Level::Silent},
        {"http://[::1]:8080/a.swf", "s", std::nullopt, false, "[::1]/a.swf/s", Level::Silent},
        {"http://h/a.swf", "a b", std::nullopt, false, nullptr, Level::Error},
        {"http://h/a.swf", "a:b", std::nullopt, false, nullptr, Level::Error},
        {"http://h/a.swf", "~a", std::nullopt, false, nullptr, Level::Error},
        {"http://h/a.swf", ".a", std::nullopt, false, nullptr, Level::Error},
        {"http://h/.hidden/a.swf", "s", std::nullopt, false, nullptr, Level::Error},
        {"http://h/a.swf", "\xe5\x90\x8d", std::nullopt, false, "h/a.swf/\xe5\x90\x8d", Level::Silent},
        {"not a url", "s", std::nullopt, false, nullptr, Level::Error},
    };
    for (const auto& c : cases) {
        so::KeyRefusal refusal;
        auto key = so::storage_key(c.url, c.name, c.local_path, c.secure, &refusal);
        if (c.key == nullptr) {
            EXPECT_FALSE(key) << c.url << " " << c.name << " gave " << key.value_or("");
            EXPECT_EQ(refusal.level, c.level) << c.url << " " << c.name << ": " << refusal.text;
        } else {
            // On an unexpected refusal the reason takes the place of the key, so the failure
            // message shows why there was none.
            EXPECT_EQ(key.value_or("(refused: " + refusal.text + ")"), c.key) << c.url << " " << c.name;
        }
    }
}

// Each test gets a new fixture and with it a new arena, so aliases registered in one test cannot
// be seen by another.
class NetNatives : public ::testing::Test {
protected:
    NetNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs f inside an arena mutation with an activation that has no calling code. The first call
    // finds class_class unset, loads the class library and then installs the library's error
    // builder; later calls on the same fixture skip both. The builder matters to error_id, which
    // reads ids only from errors that carry an error object.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act);
        });
    }

    // Gives 0 for a success, for an error in another form and for an object that is not an error
    // object. Comparing the result with a nonzero id therefore also checks that the call failed
    // with a real error object.
    static uint32_t error_id(const Result<Value>& r) {
        if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
        auto* e = r.error().record().object.as<ErrorObjectData>();
        return e ? e->error_id() : 0;
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }

    gc::Arena<testing::TestRoot> arena_;
};

TEST_F(NetNatives, ClassAliases) {
    run([&](Activation& act) {
        namespace net = globals::flash::net;
        Value array_class = Value::object(act.avm2().system.array);
        Value object_class = Value::object(act.avm2().system.object);
        // The natives are called directly, with undefined as receiver and the arguments as a span.
        // An alias that was never registered is error 1014, not a null result.
        Value missing[] = {str(act, "never")};
        auto none = net::get_class_by_alias(act, Value::undefined(), missing);
        EXPECT_EQ(error_id(none), 1014u);
        // A null alias and a null class are each refused with 2007, in registration as in lookup,
        // so a null alias does not end in the 1014 of an unknown name.
        Value null_alias[] = {Value::null(), array_class};
        EXPECT_EQ(error_id(net::register_class_alias(act, Value::undefined(), null_alias)), 2007u);
        Value null_class[] = {str(act, "A"), Value::null()};
        EXPECT_EQ(error_id(net::register_class_alias(act, Value::undefined(), null_class)), 2007u);
        Value null_lookup[] = {Value::null()};
        EXPECT_EQ(error_id(net::get_class_by_alias(act, Value::undefined(), null_lookup)), 2007u);

        // The latest registration of an alias wins.
        Value first[] = {str(act, "A"), array_class};
        // Registering a taken alias is a success, not an error: "A" first stands for Array and
        // then for Object.
        Value second[] = {str(act, "A"), object_class};
        ASSERT_TRUE(net::register_class_alias(act, Value::undefined(), first));
        ASSERT_TRUE(net::register_class_alias(act, Value::undefined(), second));
        Value lookup[] = {str(act, "A")};
        auto found = net::get_class_by_alias(act, Value::undefined(), lookup);
        ASSERT_TRUE(found && found->is_object());
        // Compares object identity, so the lookup must return the very class object that was
        // registered.
        EXPECT_TRUE(found->as_object() == act.avm2().system.object);
    });
}

}  // namespace
}  // namespace vindle::avm2
