// flash.system and flash.external natives with the class library loaded and a
// hand-made update context: ExternalInterface through a recording provider
// (the conversion table both ways, self-containing values, callbacks added,
// replaced and removed), the capability values read from the player's state,
// the page domain, the clipboard's input rule and fscommand.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/flash/external/external_interface.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/backend/fscommand.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/external/external.hpp"
#include "core/gc_hooks.hpp"
#include "render/backend/null.hpp"

namespace vindle::avm2 {
namespace {

namespace system_g = globals::flash;
namespace ext = vindle::external;

// Records the host calls and answers each with the value it was given.
class RecordingProvider final : public ExternalInterfaceProvider {
public:
    // Both arguments of call_method are views that only borrow their data, so a Call keeps its own
    // copies that a test can read after the native has returned.
    struct Call {
        std::string name;
        std::vector<ext::Value> args;
    };
    std::vector<Call> calls;
    // Gets one entry per announcement, repeats included, so a callback that is registered twice
    // under one name shows up twice.
    std::vector<std::string> available;
    // Returned by copy, so it stays in place for later calls until a test assigns another value,
    // and a test can compare a result with it afterwards.
    ext::Value answer;
    std::optional<std::string> id;

    // The call is recorded before the answer is returned; the name is kept apart from the
    // arguments, so args[0] is the first value after the method name.
    ext::Value call_method(UpdateContext&, std::string_view name, std::span<const ext::Value> args) override {
        calls.push_back(Call{std::string(name), std::vector<ext::Value>(args.begin(), args.end())});
        return answer;
    }
    void on_callback_available(std::string_view name) override { available.emplace_back(name); }
    std::optional<std::string> get_id() override { return id; }
};

// Records what the clipboard is handed.
class ClipboardUi final : public NullUiBackend {
public:
    // Holds one entry per write. An empty string that was written is therefore distinct from no
    // write at all, which the clipboard test relies on.
    std::vector<std::string> written;
    void set_clipboard_content(std::string_view t) override { written.emplace_back(t); }
};

// Keeps the command and argument pairs in order of arrival and claims to have handled only "quit",
// so a test can cover both answers of a host.
class RecordingFsCommands final : public FsCommandProvider {
public:
    std::vector<std::pair<std::string, std::string>> got;
    bool on_fs_command(std::string_view command, std::string_view args) override {
        got.emplace_back(command, args);
        return command == "quit";
    }
};

// Googletest builds a new fixture for each test, so the arena, the loaded library and the
// recording provider are not shared between tests. Within a test, provider_ is the way to set what
// the host answers and to read what it was asked.
class SystemNatives : public ::testing::Test {
protected:
    SystemNatives() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs `f` with the library loaded and a context that reaches the
    // ExternalInterface (with the recording provider unless `bare`).
    template <class F>
    void run(F&& f, bool bare = false) {
        // All the work happens inside one mutation of the arena. The context and the
        // ExternalInterface are locals of this lambda, so `f` must not keep references to them,
        // and script objects made in it belong to this mutation.
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // An unset class_class means the library has not been loaded into this root yet; the
            // check keeps a second run() on the same arena from loading it again.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            UpdateContext ctx(mc, act.strings().interner());
            ctx.avm2 = root.avm2.get();
            ExternalInterface ei;
            // Sharing the pointer leaves the fixture's provider_ and the interface with the same
            // object, so changes to `answer` or `id` made inside a test take effect on the next
            // call.
            if (!bare) ei.set_provider(provider_);
            ctx.external_interface = &ei;
            // The natives receive only the activation, a receiver and arguments, so this pointer
            // is how they reach the player's state. It has to be set before `f` runs.
            act.context = &ctx;
            f(act, ctx, ei);
        });
    }

    // Gives 0 for a success, for a thrown value that is not an object, and for an object that is
    // not an Error. Comparing with a nonzero id thus also proves that the call failed.
    static uint32_t error_id(const Result<Value>& r) {
        if (r || r.error().record().form != ErrorRecord::Form::ErrorObject) return 0;
        auto* e = r.error().record().object.as<ErrorObjectData>();
        return e ? e->error_id() : 0;
    }
    static Value str(Activation& act, std::string_view s) {
        return Value::string(common::AvmString::new_utf8(act.gc(), s));
    }
    // Uses the public namespace of the root's API version, so that get_property finds dynamic
    // properties under it by their plain names.
    static Multiname name(Activation& act, std::string_view s) {
        return Multiname::new_qname(act.avm2().namespaces.public_for(act.avm2().root_api_version),
                                    common::AvmString::new_utf8(act.gc(), s));
    }
    // Items go to indexes 0, 1, 2 and so on, and the finished storage is moved into the new array.
    // An array that must contain itself cannot be built this way, as it does not exist yet; push()
    // is for that.
    static Object new_array(Activation& act, std::vector<Value> items) {
        ArrayStorage storage;
        for (size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(storage.set(i, items[i]));
        return array_from_storage(act, std::move(storage));
    }
    // Appends by writing at the current length: an array of length 1 gets its new value at index
    // 1. The object passed in must be an array, since the cast result is used directly.
    static void push(Activation& act, Object array, Value v) {
        auto* a = array.as<ArrayObjectData>();
        const size_t at = a->storage()->length();
        EXPECT_TRUE(a->storage_mut(act.gc())->set(at, v));
    }
    static Object new_object(Activation& act) {
        return ScriptObject::new_object(act.gc(), act.avm2().classes().object);
    }
    // A global function of the library (escape, encodeURIComponent, ...).
    static Value global_function(Activation& act, std::string_view fn) {
        // The lookup goes straight to the domain of the player's library rather than through a
        // script's scope.
        QName q(act.avm2().namespaces.public_for(ApiVersion::AllVersions),
                common::AvmString::new_utf8(act.gc(), fn));
        auto v = Domain::get_defined_value(act, act.avm2().playerglobals_domain, q);
        // The ASSERT macros can only be used in functions returning void, so a failed lookup is
        // reported here with EXPECT and the caller is handed undefined.
        EXPECT_TRUE(v && v->is_object()) << fn;
        return v ? *v : Value::undefined();
    }

    std::shared_ptr<RecordingProvider> provider_ = std::make_shared<RecordingProvider>();
    gc::Arena<testing::TestRoot> arena_;
};

namespace ei_natives = system_g::external::external_interface;

TEST_F(SystemNatives, WithoutAProviderNothingIsAvailableAndCallsThrow2067) {
    run(
        [&](Activation& act, UpdateContext&, ExternalInterface& ei) {
            // The natives are called with an undefined receiver throughout, as they are static. An
            // ASSERT that fails inside one of these lambdas leaves only the lambda.
            auto available = ei_natives::get_available(act, Value::undefined(), {});
            ASSERT_TRUE(available);
            EXPECT_FALSE(available->as_bool());
            auto id = ei_natives::get_object_id(act, Value::undefined(), {});
            ASSERT_TRUE(id);
            EXPECT_TRUE(id->is_null());
            Value call_args[] = {str(act, "f"), Value::integer(1)};
            auto called = ei_natives::call(act, Value::undefined(), call_args);
            EXPECT_EQ(error_id(called), 2067u);
            // rfind with a start position of 0 can match only at index 0, so this tests for a
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(
                called.error().to_string(act).rfind("Error: Error #2067: The ExternalInterface is not", 0),
                0u)
                << called.error().to_string(act);
            // A real function is passed so that the missing provider is the reason for the error,
            // not a bad argument.
            Value add_args[] = {str(act, "f"), global_function(act, "escape")};
            EXPECT_EQ(error_id(ei_natives::add_callback(act, Value::undefined(), add_args)), 2067u);
            // The refused registration must leave no entry behind.
            EXPECT_TRUE(ei.callbacks().empty());
        },
        true);
}

TEST_F(SystemNatives, CallArgumentsReachTheHostConverted) {
    run([&](Activation& act, UpdateContext&, ExternalInterface&) {
        Object plain = new_object(act);
        ASSERT_TRUE(
            plain.set_dynamic_property(common::AvmString::new_utf8(act.gc(), "a"), Value::integer(1), act));
        // The script value [1, [2]]: an array inside an array shows that the conversion descends.
        Object nested =
            new_array(act, {Value::integer(1), Value::object(new_array(act, {Value::integer(2)}))});
        // A ByteArray (an object of its own kind) is no plain object.
        auto byte_array_class = act.avm2().classes().byte_array;
        auto bytes = byte_array_class.construct_with_args(act, {});
        ASSERT_TRUE(bytes);
        // Ten values go in and nine reach the host: the first is the method name. Integer 1 and
        // number 1.5 both arrive as Number, null and undefined stay distinct, and the ByteArray at
        // the end becomes Null.
        Value args[] = {str(act, "f"),        Value::integer(1),
                        str(act, "a"),        Value::boolean(true),
                        Value::null(),        Value::undefined(),
                        Value::number(1.5),   Value::object(nested),
                        Value::object(plain), *bytes};
        auto r = ei_natives::call(act, Value::undefined(), args);
        ASSERT_TRUE(r) << r.error().debug_string();
        ASSERT_EQ(provider_->calls.size(), 1u);
        EXPECT_EQ(provider_->calls[0].name, "f");
        const char* want[] = {"Number(1.0)",
                              "String(\"a\")",
                              "Bool(true)",
                              "Null",
                              "Undefined",
                              "Number(1.5)",
                              "List([Number(1.0), List([Number(2.0)])])",
                              "Object({\"a\": Number(1.0)})",
                              "Null"};
        // Stops the test on a wrong count, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(provider_->calls[0].args.size(), std::size(want));
        for (size_t i = 0; i < std::size(want); ++i)
            EXPECT_EQ(ext::debug_string(provider_->calls[0].args[i]), want[i]) << "argument " << i;
    });
}

TEST_F(SystemNatives, SelfContainingArgumentsAreCutOffAndSharedOnesAreNot) {
    run([&](Activation& act, UpdateContext&, ExternalInterface&) {
        Object looped = new_array(act, {Value::integer(1)});
        // The array is now [1, itself]. The outer level must still go out, with only the inner
        // reference to it replaced by Null.
        push(act, looped, Value::object(looped));
        Object self_object = new_object(act);
        ASSERT_TRUE(self_object.set_dynamic_property(common::AvmString::new_utf8(act.gc(), "me"),
                                                     Value::object(self_object), act));
        // The same array twice side by side is no loop: both copies go out.
        Object leaf = new_array(act, {Value::integer(7)});
        // Guards against a loop check that remembers each object it has met: that would turn the
        // second `leaf` into Null. Only an object that is still being converted further up counts
        // as a loop.
        Object shared = new_array(act, {Value::object(leaf), Value::object(leaf)});
        // Nesting far past the limit.
        Object deep = new_array(act, {});
        Object inner = deep;
        // Each round puts an empty array into the innermost one and steps into it, which gives
        // 1001 arrays in a single chain, none containing itself. Only the depth limit can cut this
        // one.
        for (int i = 0; i < 1000; ++i) {
            Object next = new_array(act, {});
            push(act, inner, Value::object(next));
            inner = next;
        }
        Value args[] = {str(act, "f"), Value::object(looped), Value::object(self_object),
                        Value::object(shared), Value::object(deep)};
        ASSERT_TRUE(ei_natives::call(act, Value::undefined(), args));
        ASSERT_EQ(provider_->calls.size(), 1u);
        const auto& got = provider_->calls[0].args;
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(ext::debug_string(got[0]), "List([Number(1.0), Null])");
        EXPECT_EQ(ext::debug_string(got[1]), "Object({\"me\": Null})");
        EXPECT_EQ(ext::debug_string(got[2]), "List([List([Number(7.0)]), List([Number(7.0)])])");
        unsigned lists = 0;
        const ext::Value* at = &got[3];
        // Follows the first element down and counts the lists. If the chain were never cut, the
        // walk would stop at the innermost empty list, `at` would still be a List, and the Null
        // check below would fail.
        while (at->kind == ext::Value::Kind::List) {
            ++lists;
            if (at->list.empty()) break;
            at = &at->list[0];
        }
        // Exactly MAX_VALUE_DEPTH lists go out, and the array at the next level down is replaced
        // by Null.
        EXPECT_EQ(lists, ext::MAX_VALUE_DEPTH);
        EXPECT_EQ(at->kind, ext::Value::Kind::Null);
    });
}

TEST_F(SystemNatives, HostResultsComeBackAsNewScriptValues) {
    run([&](Activation& act, UpdateContext&, ExternalInterface&) {
        Value args[] = {str(act, "f")};
        provider_->answer = ext::Value::from_number(3.0);
        auto whole = ei_natives::call(act, Value::undefined(), args);
        ASSERT_TRUE(whole);
        // A whole number from the host stays a Number; it is not narrowed to an integer value.
        EXPECT_EQ(whole->kind(), Value::Kind::Number);
        EXPECT_EQ(whole->as_number(), 3.0);

        std::map<std::string, ext::Value> entries;
        // The answer is an object {k: ["s", true], n: null}, which covers a list within an object
        // as well as an entry whose value is null.
        entries.emplace("k",
                        ext::Value::from_list({ext::Value::from_string("s"), ext::Value::from_bool(true)}));
        entries.emplace("n", ext::Value::null());
        provider_->answer = ext::Value::from_object(std::move(entries));
        auto object = ei_natives::call(act, Value::undefined(), args);
        ASSERT_TRUE(object && object->is_object());
        EXPECT_EQ(object->as_object().kind(), ObjectKind::ScriptObject);
        auto k = get_property(act, *object, name(act, "k"));
        ASSERT_TRUE(k && k->is_object());
        auto* list = k->as_object().as<ArrayObjectData>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->storage()->length(), 2u);
        EXPECT_EQ(list->storage()->get(0)->as_string().to_utf8(), "s");
        EXPECT_TRUE(list->storage()->get(1)->as_bool());
        // The successful lookup followed by is_null() tells a property holding null from one that
        // reads as undefined.
        auto n = get_property(act, *object, name(act, "n"));
        ASSERT_TRUE(n);
        EXPECT_TRUE(n->is_null());
        // Back out again, the same value.
        auto round = system_g::external::from_avm2(act, *object);
        ASSERT_TRUE(round);
        EXPECT_EQ(*round, provider_->answer);

        provider_->id = "movie1";
        auto id = ei_natives::get_object_id(act, Value::undefined(), {});
        ASSERT_TRUE(id && id->is_string());
        EXPECT_EQ(id->as_string().to_utf8(), "movie1");
    });
}

TEST_F(SystemNatives, CallbacksAreAddedReplacedAndRemoved) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface& ei) {
        // The two functions are chosen because they encode the same non-ASCII character
        // differently, so the result tells which one ran.
        Value first[] = {str(act, "cb"), global_function(act, "escape")};
        ASSERT_TRUE(ei_natives::add_callback(act, Value::undefined(), first));
        Value second[] = {str(act, "cb"), global_function(act, "encodeURIComponent")};
        ASSERT_TRUE(ei_natives::add_callback(act, Value::undefined(), second));
        // The host is told again when a callback is replaced, yet the interface keeps a single
        // entry for the name.
        EXPECT_EQ(provider_->available, (std::vector<std::string>{"cb", "cb"}));
        ASSERT_EQ(ei.callbacks().size(), 1u);
        const ext::Callback* cb = ei.get_callback("cb");
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(cb->kind, ext::Callback::Kind::Avm2);
        // The second function answers: escape would give "%E9".
        const ext::Value host_args[] = {ext::Value::from_string("\xc3\xa9")};
        EXPECT_EQ(ext::debug_string(system_g::external::call_callback(ctx, *cb, host_args)),
                  "String(\"%C3%A9\")");

        // A null function asks for removal. `cb` was looked up before this point and is not used
        // after it.
        Value removal[] = {str(act, "cb"), Value::null()};
        ASSERT_TRUE(ei_natives::add_callback(act, Value::undefined(), removal));
        EXPECT_EQ(ei.get_callback("cb"), nullptr);
        // Still the two announcements from above: a removal is not reported through
        // on_callback_available.
        EXPECT_EQ(provider_->available.size(), 2u);
        // Removing a name that has no callback changes nothing.
        Value absent[] = {str(act, "other"), Value::null()};
        ASSERT_TRUE(ei_natives::add_callback(act, Value::undefined(), absent));
        EXPECT_TRUE(ei.callbacks().empty());
    });
}

namespace caps = system_g::system::capabilities;

TEST_F(SystemNatives, CapabilitiesFollowThePlayersState) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface&) {
        SystemProperties props;
        // The context holds only a pointer, so later changes to `props` are seen by the next
        // native call without setting it again.
        ctx.system_properties = &props;
        // Returns a marker text for a failure or a non-string result, so that the comparison fails
        // with a readable message instead of reading a value that is not there.
        auto text = [&](Result<Value> (*native)(Activation&, Value, std::span<const Value>)) {
            auto r = native(act, Value::undefined(), {});
            return r && r->is_string() ? r->as_string().to_utf8() : std::string("(not a string)");
        };
        struct Case {
            PlayerRuntime runtime;
            uint8_t version;
            uint8_t language;
            const char *version_text, *os, *player_type, *language_text;
        };
        // The version fills the first number of the version text, and the runtime picks the WIN or
        // MAC family of answers. Language 3 reads "en-US" at version 6 but "en" at 10 and 32,
        // while language 6 at version 6 is still plain "de", so the old form concerns English
        // alone.
        const Case cases[] = {
            {PlayerRuntime::FlashPlayer, 32, 3, "WIN 32,0,0,0", "Windows 8", "StandAlone", "en"},
            {PlayerRuntime::FlashPlayer, 6, 3, "WIN 6,0,0,0", "Windows 8", "StandAlone", "en-US"},
            {PlayerRuntime::FlashPlayer, 10, 3, "WIN 10,0,0,0", "Windows 8", "StandAlone", "en"},
            {PlayerRuntime::FlashPlayer, 6, 6, "WIN 6,0,0,0", "Windows 8", "StandAlone", "de"},
            {PlayerRuntime::AIR, 32, 19, "MAC 32,0,0,0", "Mac OS 10.5.2", "Desktop", "zh-TW"},
        };
        for (const auto& c : cases) {
            // The runtime is kept in the Avm2 object, the player version in the context and the
            // language in the properties, so a case has to set all three places.
            act.avm2().player_runtime = c.runtime;
            ctx.player_version = c.version;
            props.capability_language = c.language;
            EXPECT_EQ(text(caps::get_version), c.version_text);
            EXPECT_EQ(text(caps::get_os), c.os);
            EXPECT_EQ(text(caps::get_player_type), c.player_type);
            // The casts to int matter for the message: a uint8_t would be streamed as a character.
            EXPECT_EQ(text(caps::get_language), c.language_text) << int(c.version) << " " << int(c.language);
        }
        act.avm2().player_runtime = PlayerRuntime::FlashPlayer;

        props.touchscreen_type = SystemProperties::TouchscreenType::Stylus;
        EXPECT_EQ(text(caps::get_touchscreen_type), "stylus");
        // 96.5 has an exact float form, so the widened value can be compared for equality with the
        // double.
        props.dpi = 96.5f;
        auto dpi = caps::get_screen_dpi(act, Value::undefined(), {});
        ASSERT_TRUE(dpi);
        EXPECT_EQ(dpi->as_f64(), 96.5);
    });
}

TEST_F(SystemNatives, ScreenResolutionTakesTheFirstSizeSetElseTheViewport) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface&) {
        SystemProperties props;
        ctx.system_properties = &props;
        // Neither screen size is set at first, so the viewport divided by its scale factor
        // answers: 1600 / 2.0 = 800 for the width.
        render::NullRenderer renderer(render::ViewportDimensions{1600, 901, 2.0});
        ctx.renderer = &renderer;
        // Both lambdas call the native afresh, so each check sees the properties as they are at
        // that moment.
        auto x = [&] { return caps::get_screen_resolution_x(act, Value::undefined(), {})->as_f64(); };
        auto y = [&] { return caps::get_screen_resolution_y(act, Value::undefined(), {})->as_f64(); };
        // 901 / 2 = 450.5 rounds away from zero.
        EXPECT_EQ(x(), 800);
        EXPECT_EQ(y(), 451);
        // The window's screen size now takes precedence over the viewport.
        props.window_screen_size = std::pair<uint32_t, uint32_t>{1024, 768};
        EXPECT_EQ(x(), 1024);
        // screen_size comes before window_screen_size, which remains set here. The width lies
        // above 2147483647, the largest signed 32-bit integer, so it would come back negative if
        // it passed through one.
        props.screen_size = std::pair<uint32_t, uint32_t>{3000000000u, 1080};
        EXPECT_EQ(x(), 3000000000.0);
        EXPECT_EQ(y(), 1080);
    });
}

TEST_F(SystemNatives, PageDomainIsTheOriginOfThePageUrl) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface&) {
        SystemProperties props;
        ctx.system_properties = &props;
        struct Case {
            std::optional<std::string> url;
            const char* want;  // null: null
        };
        // Scheme, host and port are kept, and path and query are dropped. Port 8443 stays, while
        // 443 is the default for https and disappears; the host is put in lower case. A file URL,
        // text that does not parse and a missing URL give null rather than an error.
        const Case cases[] = {
            {"https://games.example:8443/path/to/page.html?q=1", "https://games.example:8443/"},
            {"https://games.example:443/page", "https://games.example/"},
            {"http://Example.COM/", "http://example.com/"},
            {"file:///home/me/page.html", nullptr},
            {"not a url", nullptr},
            {std::nullopt, nullptr},
        };
        for (const auto& c : cases) {
            props.page_url = c.url;
            auto r = system_g::system::security::get_page_domain(act, Value::undefined(), {});
            ASSERT_TRUE(r);
            if (c.want == nullptr)
                EXPECT_TRUE(r->is_null()) << c.url.value_or("(none)");
            else
                EXPECT_EQ(r->is_string() ? r->as_string().to_utf8() : "(null)", c.want);
        }
    });
}

TEST_F(SystemNatives, TheClipboardTakesTextOnlyWhileInputIsHandled) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface&) {
        ClipboardUi ui;
        ctx.ui = &ui;
        namespace sys = system_g::system::system;
        Value text[] = {str(act, "copied")};
        // Nothing has set user_input_active yet, so the text is refused, and the UI must not have
        // been reached.
        auto outside = sys::set_clipboard(act, Value::undefined(), text);
        EXPECT_EQ(error_id(outside), 2176u);
        EXPECT_TRUE(ui.written.empty());

        // The flag stays on for the rest of the test, so the error for null further down comes
        // from the argument and not from the input rule.
        ctx.user_input_active = true;
        ASSERT_TRUE(sys::set_clipboard(act, Value::undefined(), text));
        // An empty string is valid text and is written like any other; only null is turned down.
        Value empty[] = {str(act, "")};
        ASSERT_TRUE(sys::set_clipboard(act, Value::undefined(), empty));
        Value null[] = {Value::null()};
        EXPECT_EQ(error_id(sys::set_clipboard(act, Value::undefined(), null)), 2007u);
        // The order and the count show that neither the refused call nor the null one wrote
        // anything.
        EXPECT_EQ(ui.written, (std::vector<std::string>{"copied", ""}));
    });
}

TEST_F(SystemNatives, GcAsksForAFullCollectionUnderAirOnly) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface&) {
        FullCollectionRequest request;
        ctx.full_collection = &request;
        // Under FlashPlayer the call succeeds but leaves no request behind, so a script cannot
        // tell the difference from the result.
        ASSERT_TRUE(system_g::system::system::gc(act, Value::undefined(), {}));
        EXPECT_FALSE(request.take());
        act.avm2().player_runtime = PlayerRuntime::AIR;
        ASSERT_TRUE(system_g::system::system::gc(act, Value::undefined(), {}));
        // Putting the runtime back does not withdraw the request that the call under AIR has
        // already made.
        act.avm2().player_runtime = PlayerRuntime::FlashPlayer;
        EXPECT_TRUE(request.take());
    });
}

TEST_F(SystemNatives, FsCommandGoesToTheHostAsText) {
    run([&](Activation& act, UpdateContext& ctx, ExternalInterface&) {
        RecordingFsCommands host;
        ctx.fs_commands = &host;
        Value quit[] = {str(act, "quit"), str(act, "")};
        // The host answers true to this command and false to the next one, and the native succeeds
        // both times, so the host's answer does not become a script error.
        ASSERT_TRUE(system_g::system::fscommand(act, Value::undefined(), quit));
        // Null arguments are turned into the text "null" and still sent, unlike the empty string
        // above, which arrives empty.
        Value nulls[] = {Value::null(), Value::null()};
        ASSERT_TRUE(system_g::system::fscommand(act, Value::undefined(), nulls));
        using P = std::pair<std::string, std::string>;
        EXPECT_EQ(host.got, (std::vector<P>{P{"quit", ""}, P{"null", "null"}}));
    });
}

}  // namespace
}  // namespace vindle::avm2
