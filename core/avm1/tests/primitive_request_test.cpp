// Strings on primitives (length and built-in methods without a wrapper), the
// scroll reads of strings bound to text fields, requests built from objects
// (checked against Python's urllib.parse) and fscommand messages.
#include <cstdio>

#include "core/avm1/fscommand.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/backend/fscommand.hpp"

namespace vindle::avm1::testing {
namespace {

using PrimitiveTest = Avm1Fixture;

// Assembles the source and runs it inside the given activation, so registers, log and prototypes
// set up by the test are what the script sees. A script error is reported with its text, but
// ASSERT_TRUE leaves this helper alone: the calling test goes on to its next line.
void run(Activation& a, const std::string& source) {
    auto bytes = assemble(source);
    auto r = a.run_actions(slice_of(bytes, a.swf_version));
    ASSERT_TRUE(r) << debug_string(r.error());
}

// The environment is picked by the activation's SWF version, so a test changes the same prototype
// that its own scripts look up.
Object string_proto(Activation& a) { return Object(a.avm1().global_env(a.swf_version).string_proto.get()); }

// Counts its calls in register 1.
Result<Value> counting(Activation& a, Object, std::span<const Value>) {
    // as_number_raw reads the register without converting it, so a test must put a number there
    // before the first call. The returned undefined serves both uses below, as getter and as
    // constructor.
    a.avm1().registers[1] = Value(a.avm1().registers[1].as_number_raw() + 1.0);
    return Value();
}

TEST_F(PrimitiveTest, LengthWithoutAWrapper) {
    with_activation(6, [&](Activation& a) {
        a.avm1().registers[1] = Value(0.0);
        // A "length" getter on the prototype runs only when a wrapper is made.
        Object getter = fn::make_native(a.strings(), counting, std::nullopt, Object());
        obj::add_property(a.gc(), string_proto(a), a.str("length"), getter, Object(), 0);
        // SWF 6 matches names without regard to case, so both spellings must give 3.
        run(a, "push \"abc\", \"length\"\ngetmember\ntrace\npush \"abc\", \"LENGTH\"\ngetmember\ntrace\n");
        EXPECT_EQ(log.traces, (std::vector<std::string>{"3", "3"}));
        // Still zero: neither read reached the getter on the prototype, which shows that no
        // wrapper was made.
        EXPECT_EQ(a.avm1().registers[1].as_number_raw(), 0.0);
        // A movie's own String: the ordinary conversion, which calls the getter.
        Object own = fn::make_native(a.strings(), counting, std::nullopt, string_proto(a));
        // The replacement constructor is given the same prototype, so a wrapper it makes still
        // inherits the counting getter.
        ASSERT_TRUE(obj::set(a, a.global_object(), a.str("String"), Value(own)));
        EXPECT_FALSE(a.has_original_string_wrapper());
        run(a, "push \"abc\", \"length\"\ngetmember\ntrace\n");
        EXPECT_EQ(a.avm1().registers[1].as_number_raw(), 2.0);  // the constructor, then the getter
    });
    // The log belongs to the fixture and outlives the activation; without clearing it, the SWF 6
    // traces would be compared too.
    log.traces.clear();
    with_activation(7, [&](Activation& a) {
        // From SWF 7 names are case-sensitive, so "LENGTH" is just an unknown member and gives
        // undefined.
        run(a, "push \"abc\", \"length\"\ngetmember\ntrace\npush \"abc\", \"LENGTH\"\ngetmember\ntrace\n");
        EXPECT_EQ(log.traces, (std::vector<std::string>{"3", "undefined"}));
        // A replaced prototype also ends the direct path.
        Object string_class = Object(a.avm1().global_env(7).string_class.get());
        ASSERT_TRUE(obj::set(a, string_class, a.str("prototype"), Value(obj::new_without_proto(a.gc()))));
        EXPECT_FALSE(a.has_original_string_wrapper());
        // An empty result means that the direct path declines, even for a plain "length" on a
        // plain string, and the caller has to convert the ordinary way.
        EXPECT_FALSE(a.string_length(a.str("abc"), a.str("length")));
    });
}

// Shows what a built-in method receives on the direct path: an object whose native part holds the
// primitive string, but which has no prototype. The "UP:" prefix proves that this function
// answered, since "abc" gives "UP:abc" and not "ABC".
Result<Value> builtin_upper(Activation& a, Object this_obj, std::span<const Value>) {
    const NativeObject& n = obj::native(this_obj);
    if (n.kind != NativeKind::String) return Value();
    EXPECT_FALSE(obj::get_data(this_obj, a.str("__proto__"), a.swf_version));  // no prototype
    return Value(a.str("UP:" + n.primitive.as_string_raw().to_utf8()));
}
Result<Value> script_upper(Activation& a, Object, std::span<const Value>) { return Value(a.str("mine")); }

TEST_F(PrimitiveTest, BuiltinMethodsOnPrimitives) {
    with_activation(7, [&](Activation& a) {
        // Stand in for the String class's table: one built-in method.
        Object up = fn::make_native(a.strings(), builtin_upper, std::nullopt, Object());
        obj::define_value(a.gc(), string_proto(a), a.str("toUpperCase"), Value(up), Attribute::DONT_ENUM);
        // Defining the property makes the name resolve; the entry in string_methods marks the
        // function itself as built in. The direct call needs both.
        a.avm1().global_env(7).string_methods.emplace_back(a.gc(), up.gc());
        // The operands are pushed as argument count, receiver, then method name, so the name is on
        // top when callmethod runs.
        run(a, "push 0, \"abc\", \"toUpperCase\"\ncallmethod\ntrace\n");
        EXPECT_EQ(log.traces.back(), "UP:abc");
        // Two layers are checked here: the outer result says that no error was raised, the inner
        // one is empty because "constructor" is not called directly.
        auto excluded = a.call_string_method(a.str("abc"), a.str("constructor"), {});
        ASSERT_TRUE(excluded);
        EXPECT_FALSE(*excluded);
        // A movie's own method is not built in: the ordinary path calls it.
        ASSERT_TRUE(obj::set(a, string_proto(a), a.str("toUpperCase"),
                             Value(fn::make_native(a.strings(), script_upper, std::nullopt, Object()))));
        // The first function is still listed in string_methods, but the name now leads to another
        // one. The list is matched by function and not by name, so the script's method runs.
        run(a, "push 0, \"abc\", \"toUpperCase\"\ncallmethod\ntrace\n");
        EXPECT_EQ(log.traces.back(), "mine");
    });
}

// A text field stand-in: the root clip's variables "v" and "w" are shown by two
// field objects.
struct StandInFields final : TextFieldBindings {
    Object v_field, w_field;
    AvmString v, w;
    DisplayObject clip;
    std::vector<TextFieldBinding> bindings_of(DisplayObject d) override {
        // Other clips have no bindings, so a variable of the same name elsewhere is not tied to
        // these fields.
        if (d != clip) return {};
        return {TextFieldBinding{v_field, v}, TextFieldBinding{w_field, w}};
    }
};

TEST(BoundText, ScrollReadsReachTheField) {
    for (uint8_t version : {6, 7}) {
        TreePlayer tree_player(version);
        // tree_player outlives this callback, while the log and the fields are locals of it; hence
        // both pointers are reset at the end.
        tree_player.run(version, "_level0", [&](Activation& a, Tree& tree) {
            RecordingLog log;
            a.context.log = &log;
            StandInFields fields;
            fields.clip = tree.clips.at("_level0");
            fields.v_field = obj::new_without_proto(a.gc());
            fields.w_field = obj::new_without_proto(a.gc());
            fields.v = a.str("v");
            fields.w = a.str("w");
            // Just v_field gets a scroll value. A read that went to w_field, or to the string
            // itself, would give undefined and not 7.
            obj::set_data(a.gc(), fields.v_field, a.str("scroll"), Value(7.0), version);
            a.avm1().text_bindings = &fields;
            Object root = tree.object("_level0");
            obj::set_data(a.gc(), root, a.str("v"), Value(a.str("hello")), version);
            obj::set_data(a.gc(), root, a.str("w"), Value(a.str("other")), version);
            // The value read from "v" stays on the stack after store 1, so the first getmember
            // uses it directly, and register 1 keeps the same string for the later steps. A
            // literal "hello" has equal text but did not come from the variable.
            run(a, R"(
                push "v"
                getvariable
                store 1
                push "scroll"
                getmember
                trace
                push "hello", "scroll"
                getmember
                trace
                push r:1, "scroll", 3
                setmember
                push r:1, "SCROLL"
                getmember
                trace
            )");
            ASSERT_EQ(log.traces.size(), 3u);
            EXPECT_EQ(log.traces[0], "7");
            // Trace names undefined in every version.
            const std::string undefined_text = "undefined";
            EXPECT_EQ(log.traces[1], undefined_text);  // same text, another string
            // The assignment through the string landed on the field object, replacing 7 with 3.
            EXPECT_EQ(obj::get_data(fields.v_field, a.str("scroll"), version)->as_number_raw(), 3.0);
            // The write cleared the bound reads: the string is a string again.
            EXPECT_EQ(log.traces[2], undefined_text);
            // "SCROLL" reaches the field below SWF 7 only; SetVariable and
            // DefineLocal clear the bound reads as SetMember does.
            run(a, R"(
                push "v"
                getvariable
                store 1
                pop
                push r:1, "SCROLL"
                getmember
                trace
                push "z", 1
                setvariable
                push r:1, "scroll"
                getmember
                trace
                push "v"
                getvariable
                store 1
                pop
                push "z", 2
                definelocal
                push r:1, "scroll"
                getmember
                trace
                push "v"
                getvariable
                store 1
                pop
                push r:1, "scroll"
                getmember
                trace
            )");
            // Three traces from the first script plus four from this one; the log is not cleared
            // between runs.
            ASSERT_EQ(log.traces.size(), 7u);
            // The 3 is what the first script wrote. SWF 6 finds it under "SCROLL", SWF 7 does not.
            EXPECT_EQ(log.traces[3], version >= 7 ? "undefined" : "3");
            EXPECT_EQ(log.traces[4], undefined_text);
            EXPECT_EQ(log.traces[5], undefined_text);
            // Reading the variable again binds the string again, so clearing the reads does not
            // end the link between variable and field.
            EXPECT_EQ(log.traces[6], "3");
            // Four further bound reads push the first one out.
            run(a, R"(
                push "v"
                getvariable
                store 1
                pop
                push "w"
                getvariable
                pop
                push "w"
                getvariable
                pop
                push "w"
                getvariable
                pop
                push "w"
                getvariable
                pop
                push r:1, "scroll"
                getmember
                trace
            )");
            EXPECT_EQ(log.traces.back(), undefined_text);
            // Repeated reads of one variable take an entry each: v, w, w, w, w leaves the four w
            // entries, and the string in register 1 no longer leads to a field.
            EXPECT_EQ(a.bound_text_reads.size(), 4u);
            // The bindings and the log are about to go out of scope, so the longer-lived player
            // must not keep pointers to them.
            a.avm1().text_bindings = nullptr;
            a.context.log = nullptr;
        });
    }
}

// ---- requests ----

std::string hex(std::string_view s) {
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up format as two digits: 0xC3 gives
    // "c3", not a negative number.
    for (unsigned char c : s) out += fmt::format("{:02x}", c);
    return out;
}

// urllib.parse.urlencode of the pairs, computed by Python.
std::string python_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Names and values alternate on the command line; the script takes the odd arguments as names
    // and the even ones as values. Hex keeps spaces, quotes and & in the data away from the shell.
    std::string cmd =
        "python3 -c \"import sys,urllib.parse as u; "
        "p=[(bytes.fromhex(a).decode(),bytes.fromhex(b).decode()) for a,b in "
        "zip(sys.argv[1::2],sys.argv[2::2])]; "
        "sys.stdout.write(u.urlencode(p))\"";
    // An empty value becomes a lone "x". As nothing at all it would vanish from the command line
    // and shift the later pairs by one.
    for (const auto& [n, v] : pairs) cmd += " x" + hex(n) + " x" + hex(v);
    // (the "x" keeps empty arguments; it is taken off below)
    cmd.replace(cmd.find("bytes.fromhex(a)"), 16, "bytes.fromhex(a[1:])");
    // 16 is the length of the replaced text "bytes.fromhex(b)".
    cmd.replace(cmd.find("bytes.fromhex(b)"), 16, "bytes.fromhex(b[1:])");
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // A non-zero status, for example when python3 cannot be started, fails the test here.
        EXPECT_EQ(pclose(p), 0);
    }
    return out;
}

TEST_F(PrimitiveTest, FormsMatchPythonUrlencode) {
    for (uint8_t version : {6, 7}) {
        with_activation(version, [&](Activation& a) {
            Object o = obj::new_without_proto(a.gc());
            // Enumeration lists the newest property first.
            Object getter = fn::make_native(
                a.strings(),
                [](Activation& act, Object, std::span<const Value>) -> Result<Value> {
                    // Throws on being read, to show that one failing property does not stop the
                    // form: its pair stays, with the text of undefined as value.
                    return fail(Error::thrown(Value(act.str("no"))));
                },
                std::nullopt, Object());
            // Added first, therefore expected last in the form.
            obj::add_property(a.gc(), o, a.str("broken"), getter, Object(), 0);
            obj::set_data(a.gc(), o, a.str("\xC3\xBC n"), Value(a.str("100% ~*-_.!'()")), version);
            obj::set_data(a.gc(), o, a.str("c&="), Value(a.str("\xC3\xA9/+?#")), version);
            obj::set_data(a.gc(), o, a.str("b"), Value(a.str("x y")), version);
            obj::set_data(a.gc(), o, a.str("a"), Value(1.0), version);
            // Not enumerable, so it must be missing from the expected pairs.
            obj::define_value(a.gc(), o, a.str("hidden"), Value(2.0), Attribute::DONT_ENUM);
            auto form = a.object_into_form_values(o);
            const std::string undefined_text = version >= 7 ? "undefined" : "";
            const std::vector<std::pair<std::string, std::string>> expected{
                {"a", "1"},
                {"b", "x y"},
                {"c&=", "\xC3\xA9/+?#"},
                {"\xC3\xBC n", "100% ~*-_.!'()"},
                {"broken", undefined_text},
            };
            EXPECT_EQ(form, expected);
            const std::string query = python_urlencode(expected);
            // If the helper gave no output, the comparisons below would have nothing to check
            // against, so the test stops.
            ASSERT_FALSE(query.empty());
            EXPECT_EQ(form_urlencode(form), query);
            // The first pairs encode as a=1&b=x+y&c%26%3D=..., joined to the URL by "?" here and
            // by "&" below, where the URL already has a query.
            auto get = a.object_into_request(o, a.str("page.php"), NavigationMethod::Get);
            EXPECT_EQ(get.url, "page.php?" + query);
            EXPECT_EQ(get.method, NavigationMethod::Get);
            EXPECT_FALSE(get.body);
            auto get_q = a.object_into_request(o, a.str("page.php?id=3"), NavigationMethod::Get);
            EXPECT_EQ(get_q.url, "page.php?id=3&" + query);
            // With POST the URL stays as it was and the same encoded text travels in the body,
            // next to its content type.
            auto post = a.object_into_request(o, a.str("page.php"), NavigationMethod::Post);
            EXPECT_EQ(post.url, "page.php");
            EXPECT_EQ(post.method, NavigationMethod::Post);
            ASSERT_TRUE(post.body);
            EXPECT_EQ(
                [&] {
                    // Both iterators must come from one and the same range, so the bytes are held
                    // in a variable first.
                    const auto sent = post.body->first.bytes();
                    return std::string(sent.begin(), sent.end());
                }(),
                query);
            EXPECT_EQ(post.body->second, "application/x-www-form-urlencoded");
            // No method: a plain GET of the URL, the object unread.
            auto plain = a.object_into_request(o, a.str("page.php"), std::nullopt);
            EXPECT_EQ(plain.url, "page.php");
            // Nothing enumerable: the separator stays.
            auto empty = a.object_into_request(obj::new_without_proto(a.gc()), a.str("page.php"),
                                               NavigationMethod::Get);
            EXPECT_EQ(empty.url, "page.php?");
        });
    }
}

struct RecordingProvider final : FsCommandProvider {
    std::vector<std::pair<std::string, std::string>> calls;
    bool answer = true;
    bool on_fs_command(std::string_view command, std::string_view args) override {
        // The views are copied into strings, since they may not outlive the call.
        calls.emplace_back(command, args);
        return answer;
    }
};

TEST_F(PrimitiveTest, FsCommands) {
    with_activation(7, [&](Activation& a) {
        // A null command means that the URL must not be taken as an fscommand, while "" is a valid
        // command that is empty. The prefix matches in any case, needs its colon and must start
        // the URL; the command keeps its own case.
        const std::pair<const char*, const char*> cases[] = {
            {"FSCommand:quit", "quit"},
            {"fscommand:quit", "quit"},
            {"FSCOMMAND:", ""},
            {"fscommand:Show Menu", "Show Menu"},
            {"fscommand", nullptr},
            {"fscommand;quit", nullptr},
            {"http://example.org/fscommand:quit", nullptr},
            {"", nullptr},
        };
        for (const auto& [url, command] : cases) {
            auto c = fscommand::parse(a.strings(), a.str(url));
            if (command == nullptr) {
                EXPECT_FALSE(c) << url;
            } else {
                ASSERT_TRUE(c) << url;
                EXPECT_EQ(c->to_utf8(), command) << url;
            }
        }
        RecordingProvider provider;
        a.context.fs_commands = &provider;
        // The arguments reach the provider as one unchanged string, whatever characters they hold.
        fscommand::handle(a.context, a.str("quit"), a.str("now; rm -rf /"));
        // A provider that answers false has still been asked, so this call is recorded as well.
        provider.answer = false;
        fscommand::handle(a.context, a.str("unknown"), a.str(""));
        ASSERT_EQ(provider.calls.size(), 2u);
        EXPECT_EQ(provider.calls[0], (std::pair<std::string, std::string>{"quit", "now; rm -rf /"}));
        EXPECT_EQ(provider.calls[1].first, "unknown");
        a.context.fs_commands = nullptr;
        fscommand::handle(a.context, a.str("quit"), a.str(""));  // no provider: logged only
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
