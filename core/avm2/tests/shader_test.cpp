// Pixel Bender kernels on the script side: kernel values as script values and
// back, ShaderData's properties from byte code (written with pbjasm), the
// arguments a run gathers from them, and the refusals of ShaderData and
// ShaderJob. No renderer here: kernels stay parsed and runs are quiet no-ops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/filters.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/flash/display/shader.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/shader_data_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "render/pixel_bender/shader.hpp"
#include "tests/tools/pbjasm/pbjasm.hpp"

namespace vindle::avm2 {
namespace {

namespace sh = globals::flash::display::shader;
using render::PixelBenderType;
using T = render::PixelBenderTypeOpcode;

constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

// Looks the class up among the player globals, without going through script. A failed lookup, a
// value that is not an object and an object that is not a class all end as an empty ClassObject.
// Callers construct from the result without checking it, so the name must be an existing class of
// flash.display.
ClassObject library_class(Activation& act, std::string_view name) {
    Namespace ns =
        Namespace::package(act.gc(), act.strings().intern_static("flash.display"), ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                           QName(ns, act.strings().intern_static(name)));
    if (!value || !value->is_object()) return ClassObject();
    auto co = ClassObject::from_object(value->as_object());
    return co ? *co : ClassObject();
}

// The name is copied into a string on the collected heap, so it need not be a literal, unlike the
// one given to library_class.
Multiname pub(Activation& act, std::string_view name) {
    return Multiname::new_qname(act.avm2().namespaces.public_all(),
                                common::AvmString::new_utf8(act.gc(), name));
}

// "ok", or the class of the thrown error and its text.
std::string outcome(Activation& act, const Error& e) {
    // Script can throw any value, not just an Error object. Without an object there is no class to
    // name, so the error's own text is the answer.
    const Value thrown = e.script_value();
    if (!thrown.is_object()) return e.to_string(act);
    // The part before the first colon is replaced by the qualified name of the thrown object's
    // class, so EOFError shows as "flash.errors::EOFError: Error #2030: ...". The text must hold a
    // colon: without one find gives npos and substr throws std::out_of_range.
    const std::string text = e.to_string(act);
    return thrown.as_object().instance_class()->name.to_qualified_name_no_mc() + text.substr(text.find(':'));
}
// A success is reduced to "ok" whatever value it carries, so a test can compare good and refused
// cases against one column of expected text.
template <class V>
std::string outcome(Activation& act, const Result<V>& r) {
    return r ? "ok" : outcome(act, r.error());
}

// A value in a short form: i2, n2.5, s"abc", [i1,n0.5], null, obj.
std::string describe(const Value& v) {
    // The leading letter keeps the integer 2 (i2) apart from the number 2 (n2), a difference that
    // script's == would hide but these tests check.
    switch (v.kind()) {
        case Value::Kind::Integer: return "i" + std::to_string(v.as_integer());
        case Value::Kind::Number: {
            // Spelled out here because a stream may print a NaN as nan, -nan or otherwise,
            // depending on the platform.
            if (std::isnan(v.as_number())) return "nNaN";
            // The stream keeps its default of six significant digits, so numbers that differ
            // further down read the same.
            std::ostringstream s;
            s << "n" << v.as_number();
            return s.str();
        }
        case Value::Kind::String: return "s\"" + v.as_string().to_utf8() + "\"";
        case Value::Kind::Null: return "null";
        case Value::Kind::Undefined: return "undefined";
        case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
        case Value::Kind::Object: break;
    }
    // Objects other than arrays stop at "obj"; tests that care which object it is compare identity
    // instead.
    auto* a = v.as_object().as<ArrayObjectData>();
    if (a == nullptr) return "obj";
    std::string out = "[";
    auto storage = a->storage();
    for (size_t i = 0; i < storage->length(); ++i) {
        if (i) out += ",";
        // An empty result is a hole, which is kept apart from an element holding undefined.
        // Elements are described recursively, so an array must not contain itself.
        auto e = storage->get(i);
        out += e ? describe(*e) : "hole";
    }
    return out + "]";
}

// Googletest builds a new fixture for each test, and with it a new arena and player. Properties
// changed by one test therefore cannot reach another.
class ShaderTest : public ::testing::Test {
protected:
    ShaderTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Calls f once, inside a single mutation of the arena, with an activation that ends with the
    // call. Script values made in f belong to that arena and should not be kept after it.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // class_class doubles as the sign that the library is already loaded, so a further run
            // on the same fixture would reuse the loaded globals.
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            // Installed before f runs, so it is in place for the errors whose class and text the
            // tests compare.
            root.avm2->error_builder = &globals::library_error_builder();
            f(act);
        });
    }

    gc::Arena<testing::TestRoot> arena_;
};

// little sets the endianness the array reports and leaves the bytes as they are. The caller has to
// supply bytes in the matching order.
Object byte_array(Activation& act, const std::vector<uint8_t>& bytes, bool little = false) {
    Object o = ByteArrayObject::from_storage(
        act, common::ByteArrayStorage::from_vec(std::span<const uint8_t>(bytes), lso::AMFVersion::AMF3));
    if (little) o.as<ByteArrayObjectData>()->storage_mut()->set_endian(common::Endian::Little);
    return o;
}

// Text that does not assemble is recorded as a failure and gives an empty byte array. ADD_FAILURE
// is used because the fatal ASSERT macros need a function returning void.
Object pbj(Activation& act, std::string_view text) {
    auto bytes = tests::pbjasm::assemble(text);
    if (!bytes) ADD_FAILURE() << bytes.error();
    return byte_array(act, bytes.value_or(std::vector<uint8_t>{}));
}

// A failed read marks the test as failed and yields undefined, so the remaining checks still run.
// Reading a property that throws is therefore not something to test through this helper.
Value get(Activation& act, Value o, std::string_view name) {
    auto v = get_property(act, o, pub(act, name));
    if (!v) ADD_FAILURE() << name << ": " << outcome(act, v);
    return v.value_or(Value::undefined());
}

// An empty Object is passed on as script null, which is how the refusal table reaches the missing
// byte array case. The Result goes back unchecked so that callers can expect either outcome.
Result<Value> make_shader_data(Activation& act, Object bytes) {
    const Value args[] = {bytes ? Value::object(bytes) : Value::null()};
    return library_class(act, "ShaderData").construct_with_args(act, args);
}

// Has no null path, unlike make_shader_data: bytes must be a real object. Tests that want a Shader
// without byte code construct the class with no arguments.
Result<Value> make_shader(Activation& act, Object bytes) {
    const Value args[] = {Value::object(bytes)};
    return library_class(act, "Shader").construct_with_args(act, args);
}

TEST_F(ShaderTest, KernelValuesAsScriptValues) {
    struct Case {
        PixelBenderType value;
        // Decides how a single TInt comes out: bare as i2 when true, in an array as [i-3] when
        // false. TInt2 and TBool stay arrays even when it is true.
        bool plain_int;
        std::string_view expected;
    };
    // Floats with a whole value come back as integers, so 2.0 gives i2 while 2.5 gives n2.5, and
    // -0.0 loses its sign. For 3.0e9 the wrap is 3000000000 - 4294967296 = -1294967296. A string
    // comes without an array around it.
    const Case cases[] = {
        {{T::TFloat, {2.0f}, {}, {}}, false, "[i2]"},
        {{T::TFloat, {2.5f}, {}, {}}, false, "[n2.5]"},
        {{T::TFloat, {NaNf}, {}, {}}, false, "[nNaN]"},
        {{T::TFloat, {-0.0f}, {}, {}}, false, "[i0]"},
        {{T::TFloat, {3.0e9f}, {}, {}}, false, "[i-1294967296]"},  // wraps as ToInt32
        {{T::TFloat2, {0.5f, 1.0f}, {}, {}}, false, "[n0.5,i1]"},
        {{T::TFloat2x2, {1, 2, 3, 4}, {}, {}}, true, "[i1,i2,i3,i4]"},
        {{T::TInt, {}, {2}, {}}, true, "i2"},
        {{T::TInt, {}, {-3}, {}}, false, "[i-3]"},
        {{T::TInt2, {}, {1, -1}, {}}, true, "[i1,i-1]"},
        {{T::TBool, {}, {1}, {}}, true, "[i1]"},
        {{T::TString, {}, {}, "vindle"}, false, "s\"vindle\""},
    };
    run([&](Activation& act) {
        for (const auto& c : cases) {
            EXPECT_EQ(describe(sh::as_avm2_value(act, c.value, c.plain_int)), c.expected);
        }
    });
}

TEST_F(ShaderTest, ScriptValuesAsKernelValues) {
    struct Case {
        std::string_view what;
        T type;
        // A function rather than a value, because arrays and strings need an activation to be
        // allocated and none exists until run calls its callback.
        std::function<Value(Activation&)> value;
        std::string_view expected;  // the value's debug text, or the error
    };
    // nullopt stands for a hole. The list is copied into the returned function, which is called
    // after items itself has returned.
    auto items = [](std::vector<std::optional<Value>> list) {
        return [list](Activation& act) {
            ArrayStorage storage;
            for (const auto& v : list) {
                if (v) {
                    (void)storage.push(*v);
                } else {
                    (void)storage.push_hole();
                }
            }
            return Value::object(array_from_storage(act, std::move(storage)));
        };
    };
    // Keeps just a view of the text until the case is run, so it must be given something that
    // lives that long, such as a literal.
    auto str = [](std::string_view s) {
        return [s](Activation& act) {
            ArrayStorage storage;
            (void)storage.push(Value::string(common::AvmString::new_utf8(act.gc(), s)));
            return Value::object(array_from_storage(act, std::move(storage)));
        };
    };
    auto null = [](Activation&) { return Value::null(); };
    const Value n = Value::undefined();
    const std::string_view e2004 = "ArgumentError: Error #2004: One of the parameters is invalid.";
    // What is missing and what is wrong are treated differently. Null, a short array or a hole
    // fills in zeros, so [7] as TFloat3 is (7, 0, 0). A present String, Boolean or undefined is
    // refused for the numeric types, and even TBool refuses true. Integers are cut to the 16-bit
    // range: 40000 becomes 32767 and -1e9 becomes -32768.
    const Case cases[] = {
        {"a short array is padded", T::TFloat3, items({Value::integer(7)}), "TFloat3(7, 0, 0)"},
        {"floats round to single precision", T::TFloat, items({Value::number(0.1)}), "TFloat(0.1)"},
        {"a hole reads 0", T::TFloat2, items({std::nullopt, Value::number(2.5)}), "TFloat2(0, 2.5)"},
        {"null gives zeros", T::TFloat2x2, null, "TFloat2x2(0, 0, 0, 0)"},
        {"past the largest float is an infinity", T::TFloat, items({Value::number(1e300)}), "TFloat(inf)"},
        {"ints saturate", T::TInt2, items({Value::integer(40000), Value::number(-1e9)}),
         "TInt2(32767, -32768)"},
        {"ints truncate", T::TInt, items({Value::number(-1.9)}), "TInt(-1)"},
        {"NaN is 0", T::TBool, items({Value::number(std::nan(""))}), "TBool(0)"},
        {"extra elements are ignored", T::TInt, items({Value::integer(3), Value::integer(4)}), "TInt(3)"},
        {"a String element", T::TFloat, str("1"), e2004},
        {"a Boolean element", T::TBool, items({Value::boolean(true)}), e2004},
        {"undefined", T::TFloat2, items({Value::integer(1), n}), e2004},
        {"an empty string array", T::TString, items({}), "TString(\"\")"},
        {"a hole as a string", T::TString, items({std::nullopt}), "TString(\"0\")"},
        {"a number as a string", T::TString, items({Value::integer(12)}), "TString(\"12\")"},
        {"a string", T::TString, str("abc"), "TString(\"abc\")"},
        {"null as a string", T::TString, null, "TString(\"\")"},
    };
    run([&](Activation& act) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto r = sh::from_avm2_value(act, c.type, c.value(act));
            // Both outcomes are turned into text, so a conversion that succeeds where an error is
            // expected shows the value it produced.
            EXPECT_EQ(r ? pixel_bender::debug_text(*r) : outcome(act, r), c.expected);
        }
    });
}

// Order matters here, as later tests pick arguments by position: src 0, src2 1, _OutCoord 2,
// amount 3, offset 4, flag 5, label 6. A meta2 line belongs to the parameter above it. Adding or
// moving a line shifts those positions and the counts of 7 arguments and 8 parameters.
constexpr std::string_view KERNEL = R"(
version 1
name "edges"
meta1 vendor string "vindle"
meta1 version int 2
texture 0 4 src
texture 1 3 src2
param in float2 f0.rg _OutCoord
param in float f1.r amount
meta2 defaultValue float 0.5
meta2 minValue int 0
param in float2 f3.rg offset
meta2 defaultValue float2 0.5 1
param in bool i1.r flag
param in string f4.r label
param out float4 f2.rgba dst
)";

TEST_F(ShaderTest, ShaderDataHasAPropertyPerInputParameterAndMetadata) {
    run([&](Activation& act) {
        auto made = make_shader_data(act, pbj(act, KERNEL));
        // A failing ASSERT inside the callback leaves the callback alone. Nothing follows run in
        // these tests, so that ends the test as well.
        ASSERT_TRUE(made.has_value()) << outcome(act, made);
        const Value data = *made;
        EXPECT_EQ(describe(get(act, data, "name")), "s\"edges\"");
        EXPECT_EQ(describe(get(act, data, "vendor")), "s\"vindle\"");
        EXPECT_EQ(describe(get(act, data, "version")), "i2");  // a kernel int stays bare
        // _OutCoord and the output get no property. Reading an absent name on ShaderData gives
        // undefined and does not throw, so get reports no failure.
        EXPECT_EQ(describe(get(act, data, "_OutCoord")), "undefined");
        EXPECT_EQ(describe(get(act, data, "dst")), "undefined");

        struct Input {
            std::string_view name;
            int index, channels;
        };
        // Index and channels repeat the two numbers of the texture lines in KERNEL.
        for (const Input& in : {Input{"src", 0, 4}, Input{"src2", 1, 3}}) {
            const Value o = get(act, data, in.name);
            EXPECT_EQ(describe(get(act, o, "index")), "i" + std::to_string(in.index));
            EXPECT_EQ(describe(get(act, o, "channels")), "i" + std::to_string(in.channels));
            EXPECT_EQ(describe(get(act, o, "name")), "s\"" + std::string(in.name) + "\"");
            // Byte code describes an input but supplies no pixels; script has to assign them.
            EXPECT_EQ(describe(get(act, o, "input")), "null");
        }
        struct Param {
            std::string_view name, type, value;
            int index;
        };
        // These indices count the parameters script can see, so amount is 0 here although it is
        // argument 3 of a run: the two textures and _OutCoord are not counted. flag and label have
        // no defaultValue, which leaves their value null.
        for (const Param& p :
             {Param{"amount", "float", "[n0.5]", 0}, Param{"offset", "float2", "[n0.5,i1]", 1},
              Param{"flag", "bool", "null", 2}, Param{"label", "string", "null", 3}}) {
            SCOPED_TRACE(p.name);
            const Value o = get(act, data, p.name);
            EXPECT_EQ(describe(get(act, o, "index")), "i" + std::to_string(p.index));
            EXPECT_EQ(describe(get(act, o, "type")), "s\"" + std::string(p.type) + "\"");
            EXPECT_EQ(describe(get(act, o, "value")), p.value);
            EXPECT_EQ(describe(get(act, o, "name")), "s\"" + std::string(p.name) + "\"");
        }
        const Value amount = get(act, data, "amount");
        EXPECT_EQ(describe(get(act, amount, "minValue")), "[i0]");  // a parameter's int is an Array
        // value and defaultValue are the same Array object.
        EXPECT_TRUE(get(act, amount, "value").as_object() == get(act, amount, "defaultValue").as_object());

        auto handle = data.as_object().as<ShaderDataObjectData>()->shader();
        ASSERT_TRUE(handle.has_value());
        // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
        // It shows that the kernel is still in its parsed form.
        EXPECT_EQ(handle->debug_text().rfind("PixelBenderShaderHandle(ParsedShader", 0), 0u);
        // Two textures, five inputs including _OutCoord, and the output.
        EXPECT_EQ(handle->impl().parsed_shader().params.size(), 8u);
    });
}

TEST_F(ShaderTest, LaterPropertiesReplaceEarlierOnes) {
    run([&](Activation& act) {
        // Two collisions: a parameter called name against the kernel's own name, and two
        // parameters both called twice. In each the later one wins.
        auto made = make_shader_data(act, pbj(act, R"(
name "k"
param in float f1.r name
param in float f1.g twice
param in int i1.r twice
param out float4 f2.rgba dst
)"));
        ASSERT_TRUE(made.has_value()) << outcome(act, made);
        EXPECT_EQ(describe(get(act, get(act, *made, "name"), "type")), "s\"float\"");
        EXPECT_EQ(describe(get(act, get(act, *made, "twice"), "type")), "s\"int\"");
        // Replaced parameters still use up an index: name is 0, the first twice is 1 and the
        // second is 2.
        EXPECT_EQ(describe(get(act, get(act, *made, "twice"), "index")), "i2");
    });
}

TEST_F(ShaderTest, ShaderDataRefusals) {
    struct Case {
        std::string_view what;
        std::string text;  // pbjasm; "null" for no byte array
        std::string_view expected;
    };
    // Each text breaks one thing. Empty text assembles to zero bytes, which is refused differently
    // from a null byte array. The cut record starts an instruction and ends before its operands
    // do. The metadata key index fails because metadata is written as properties of the
    // ShaderParameter, where index is read-only.
    const Case cases[] = {
        {"no byte array", "null", "TypeError: Error #2007: Parameter bytecode must be non-null."},
        {"no bytes", "", "ArgumentError: Error #2004: One of the parameters is invalid."},
        {"no output", "param in float f1.r a\n",
         "ArgumentError: Error #2004: One of the parameters is invalid."},
        {"If on a float", "param out float4 f2.rgba dst\nif f1.r\n",
         "ArgumentError: Error #2004: One of the parameters is invalid."},
        {"a cut record", "param out float4 f2.rgba dst\nbytes 0x1D 0 0\n",
         "flash.errors::EOFError: Error #2030: End of file was encountered."},
        {"a metadata key of a read-only property",
         "param in float f1.r a\nmeta1 index int 3\nparam out float4 f2.rgba dst\n",
         "ReferenceError: Error #1074: Illegal write to read-only property index on "
         "flash.display.ShaderParameter."},
    };
    run([&](Activation& act) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto made = make_shader_data(act, c.text == "null" ? Object() : pbj(act, c.text));
            EXPECT_EQ(outcome(act, made), c.expected);
        }
        // A Shader keeps its data when the new byte code is null.
        Object good = pbj(act, "param out float4 f2.rgba dst\n");
        auto shader = make_shader(act, good);
        ASSERT_TRUE(shader.has_value()) << outcome(act, shader);
        // Taken before the refused write so that the last check can compare identity; an equal but
        // rebuilt ShaderData would not pass.
        const Value before = get(act, *shader, "data");
        EXPECT_TRUE(before.is_object());
        EXPECT_EQ(outcome(act, set_property(act, *shader, pub(act, "byteCode"), Value::null())),
                  "TypeError: Error #2007: Parameter bytecode must be non-null.");
        EXPECT_TRUE(get(act, *shader, "data").as_object() == before.as_object());
    });
}

TEST_F(ShaderTest, TheByteCodeIsReadFromTheStartWithoutMovingThePosition) {
    run([&](Activation& act) {
        Object bytes = pbj(act, "name \"k\"\nparam out float4 f2.rgba dst\n");
        const size_t len = bytes.as<ByteArrayObjectData>()->storage()->len();
        // With the position at the end, a reader starting from there would find no bytes at all.
        // Getting the name back proves reading began at 0, and the final check proves the position
        // was left or put back at len.
        bytes.as<ByteArrayObjectData>()->storage_mut()->set_position(len);
        auto made = make_shader_data(act, bytes);
        ASSERT_TRUE(made.has_value()) << outcome(act, made);
        EXPECT_EQ(describe(get(act, *made, "name")), "s\"k\"");
        EXPECT_EQ(bytes.as<ByteArrayObjectData>()->storage()->position(), len);
    });
}

// The arguments of a run over a kernel with one four-channel and one
// three-channel input and the parameters of KERNEL.
TEST_F(ShaderTest, ArgumentsGatheredFromTheShaderData) {
    run([&](Activation& act) {
        auto shader = make_shader(act, pbj(act, KERNEL));
        ASSERT_TRUE(shader.has_value()) << outcome(act, shader);
        // The steps below all change this one object, so each starts from the state the previous
        // one left.
        const Value data = get(act, *shader, "data");
        const Value src = get(act, data, "src"), src2 = get(act, data, "src2");
        auto set = [&](Value o, std::string_view name, Value v) {
            auto r = set_property(act, o, pub(act, name), v);
            if (!r) ADD_FAILURE() << name << ": " << outcome(act, r);
        };
        // Element i is i * 0.25, written lowest byte first on any host. The fractions are exact in
        // binary, so results can be compared with ==.
        auto floats_le = [](size_t n) {
            std::vector<uint8_t> out;
            for (size_t i = 0; i < n; ++i) {
                const float f = static_cast<float>(i) * 0.25f;
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(bits >> (8 * k)));
            }
            return out;
        };
        // A Vector of Number holding 0, 1, 2 and so on, which makes an element's value equal to
        // its position.
        auto vector_of = [&](size_t n) {
            std::vector<Value> v;
            for (size_t i = 0; i < n; ++i) v.push_back(Value::integer(static_cast<int32_t>(i)));
            auto made =
                vector_from_vector(act, VectorStorage::from_values(v, act.avm2().class_defs().number, false));
            return made ? Value::object(*made) : Value::null();
        };
        // Gathers afresh on each call, so it sees the properties as they are at that moment.
        auto args = [&] { return sh::get_shader_args(act, shader->as_object()); };
        // Sizes are set while both inputs are still null, so the first run also shows that a size
        // alone makes no texture.
        for (const Value& in : {src, src2}) {
            set(in, "width", Value::integer(2));
            set(in, "height", Value::integer(2));
        }

        // Both inputs null: no textures; parameters from their values.
        auto r = args();
        ASSERT_TRUE(r.has_value()) << outcome(act, r);
        ASSERT_EQ(r->arguments.size(), 7u);  // every parameter but the output
        // Arguments are variants, and std::get throws if the kind is not the expected one. A
        // reordered kernel fails here instead of being misread.
        const auto& img0 = std::get<render::PixelBenderImageInput>(r->arguments[0]);
        EXPECT_EQ(img0.index, 0);
        EXPECT_EQ(img0.name, "src");
        EXPECT_FALSE(img0.texture.has_value());
        const auto& coord = std::get<render::PixelBenderValueInput>(r->arguments[2]);
        EXPECT_EQ(coord.index, 2);
        // The coordinate has no script property to read, so it is passed as NaN in both
        // components.
        EXPECT_TRUE(std::isnan(coord.value.floats.at(0)) && std::isnan(coord.value.floats.at(1)));
        const auto& amount = std::get<render::PixelBenderValueInput>(r->arguments[3]);
        EXPECT_EQ(amount.index, 3);
        EXPECT_EQ(amount.value.floats, std::vector<float>{0.5f});

        // A parameter replaced by a number runs with the byte code's default.
        set(get(act, data, "amount"), "value", vector_of(0).is_null() ? Value::null() : Value::null());
        set(data, "offset", Value::integer(5));
        r = args();
        ASSERT_TRUE(r.has_value()) << outcome(act, r);
        // A null value means zero, not the default of 0.5: the default applied earlier because
        // value had been initialised from it.
        EXPECT_EQ(std::get<render::PixelBenderValueInput>(r->arguments[3]).value.floats,
                  std::vector<float>{0.0f});
        EXPECT_EQ(std::get<render::PixelBenderValueInput>(r->arguments[4]).value.floats,
                  (std::vector<float>{0.5f, 1.0f}));

        struct InputCase {
            std::string_view what;
            Value input;
            // The ShaderInput to change. It also tells which argument to inspect afterwards: src
            // is 0 and src2 is 1.
            Value on;
            uint32_t width, height;
            std::string_view expected;
        };
        const std::string_view e2004 = "ArgumentError: Error #2004: One of the parameters is invalid.";
        // A 2 by 2 image needs 16 floats or 64 bytes for src and 12 numbers for src2, so 63 and 11
        // fall just short. 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and let 16
        // bytes pass as enough. The big-endian case has all its 64 bytes and is refused for its
        // byte order.
        const InputCase cases[] = {
            {"63 bytes for 2x2x4", Value::object(byte_array(act, std::vector<uint8_t>(63), true)), src, 2, 2,
             "ArgumentError: Error #2165: The Shader input src does not have enough data."},
            {"64 bytes", Value::object(byte_array(act, floats_le(16), true)), src, 2, 2, "ok"},
            {"more bytes", Value::object(byte_array(act, floats_le(17), true)), src, 2, 2, "ok"},
            {"big-endian floats", Value::object(byte_array(act, floats_le(16), false)), src, 2, 2, e2004},
            {"a pixel count that does not wrap", Value::object(byte_array(act, floats_le(4), true)), src,
             65536, 65536, "ArgumentError: Error #2165: The Shader input src does not have enough data."},
            {"11 numbers for 2x2x3", vector_of(11), src2, 2, 2,
             "ArgumentError: Error #2165: The Shader input src2 does not have enough data."},
            {"12 numbers", vector_of(12), src2, 2, 2, "ok"},
            {"another object", get(act, data, "amount"), src, 2, 2, e2004},
        };
        // Input is put back to null after each case, so a refused input does not spoil the next
        // one.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            set(c.on, "input", c.input);
            set(c.on, "width", Value::from_u32(c.width));
            set(c.on, "height", Value::from_u32(c.height));
            r = args();
            EXPECT_EQ(outcome(act, r), c.expected);
            if (r) {
                const size_t slot = c.on == src ? 0 : 1;
                const auto& img = std::get<render::PixelBenderImageInput>(r->arguments[slot]);
                ASSERT_TRUE(img.texture.has_value());
                const auto& f = std::get<render::ImageInputFloats>(*img.texture);
                // A fixed 2 is enough because the cases expected to succeed are all 2 by 2.
                EXPECT_EQ(f.width, 2u);
                EXPECT_EQ(f.data.floats_per_pixel(), slot == 0 ? 4u : 3u);
                ASSERT_EQ(f.data.values.size(), slot == 0 ? 16u : 12u);  // extra data is left out
                // Element 5 is 5 * 0.25 = 1.25 from the byte array and 5 from the vector, so the
                // check covers the decoding as well as the count.
                EXPECT_EQ(f.data.values[5], slot == 0 ? 1.25f : 5.0f);
            }
            set(c.on, "input", Value::null());
        }

        // A parameter value holding a String, and a deleted input.
        ArrayStorage bad;
        (void)bad.push(Value::string(common::AvmString::new_utf8(act.gc(), "1")));
        set(get(act, data, "amount"), "value", Value::object(array_from_storage(act, std::move(bad))));
        EXPECT_EQ(outcome(act, args()), e2004);
        set(get(act, data, "amount"), "value", Value::null());
        // Shows that gathering works again before src2 is deleted, so the deletion is the sole
        // cause of the next error.
        ASSERT_TRUE(args().has_value());
        ASSERT_TRUE(delete_property(act, data, pub(act, "src2")).has_value());
        EXPECT_EQ(outcome(act, args()), e2004);
    });
}

TEST_F(ShaderTest, ShaderJobRefusals) {
    run([&](Activation& act) {
        // Runs the whole path from kernel text to start and hands back the first failure on the
        // way. The expected text thus covers errors from the Shader, the ShaderJob constructor or
        // start alike.
        auto job_of = [&](std::string_view kernel, Value target) -> Result<Value> {
            auto shader = make_shader(act, pbj(act, kernel));
            if (!shader) return shader;
            const Value args[] = {*shader, target, Value::integer(1), Value::integer(1)};
            auto job = library_class(act, "ShaderJob").construct_with_args(act, args);
            if (!job) return job;
            return call_property(act, *job, pub(act, "start"), {});
        };
        const Value bytes = Value::object(byte_array(act, {}));
        // Two output channels are refused where three are accepted below. The null target case
        // uses a valid four-channel output, so its error comes from the target.
        EXPECT_EQ(outcome(act, job_of("param out float2 f2.rg dst\n", bytes)),
                  "ArgumentError: Error #2162: The Shader output type is not compatible for this operation.");
        EXPECT_EQ(outcome(act, job_of("param out float4 f2.rgba dst\n", Value::null())),
                  "ArgumentError: Error #2004: One of the parameters is invalid.");
        // Without a renderer a run does nothing, quietly.
        EXPECT_EQ(outcome(act, job_of("param out float3 f2.rgb dst\n", bytes)), "ok");
        EXPECT_EQ(bytes.as_object().as<ByteArrayObjectData>()->storage()->len(), 0u);
        // Constructing a job without a shader is allowed; the refusal comes when it is started.
        auto job = library_class(act, "ShaderJob").construct_with_args(act, {});
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(describe(get(act, *job, "progress")), "i0");
        EXPECT_EQ(outcome(act, call_property(act, *job, pub(act, "start"), {})),
                  "ArgumentError: Error #2004: One of the parameters is invalid.");
    });
}

TEST_F(ShaderTest, ShaderFilterCarriesTheKernelAndItsArguments) {
    run([&](Activation& act) {
        auto shader = make_shader(act, pbj(act, KERNEL));
        ASSERT_TRUE(shader.has_value()) << outcome(act, shader);
        const Value args[] = {*shader};
        auto filter = act.avm2().classes().shader_filter.construct_with_args(act, args);
        ASSERT_TRUE(filter.has_value()) << outcome(act, filter);
        // One positive and one negative extension, with the bottom one left unset, so a swapped
        // field or a lost sign would show.
        ASSERT_TRUE(set_property(act, *filter, pub(act, "leftExtension"), Value::integer(3)).has_value());
        ASSERT_TRUE(set_property(act, *filter, pub(act, "topExtension"), Value::integer(-2)).has_value());

        auto converted = FilterAvm2Ext::from_avm2_object(act, filter->as_object());
        // The result has two layers: an error when the conversion throws, and an empty optional
        // when there is no filter to apply. Both must be checked before the filter is used.
        ASSERT_TRUE(converted.has_value()) << outcome(act, converted);
        ASSERT_TRUE(converted->has_value());
        const auto* f = (*converted)->get<render::FilterKind::ShaderFilter>();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->left_extension, 3);
        EXPECT_EQ(f->top_extension, -2);
        EXPECT_EQ(f->bottom_extension, 0);
        EXPECT_EQ(f->shader_args.size(), 7u);
        const Value data = get(act, *shader, "data");
        // Equality of handles shows that the filter refers to the kernel already held by the
        // ShaderData.
        EXPECT_TRUE(f->shader == *data.as_object().as<ShaderDataObjectData>()->shader());
        // Two conversions of one filter carry equal arguments, but for the
        // NaN coordinate of _OutCoord, which equals nothing.
        auto again = FilterAvm2Ext::from_avm2_object(act, filter->as_object());
        ASSERT_TRUE(again.has_value() && again->has_value());
        const auto& g = *(*again)->get<render::FilterKind::ShaderFilter>();
        ASSERT_EQ(g.shader_args.size(), f->shader_args.size());
        for (size_t i = 0; i < g.shader_args.size(); ++i)
            EXPECT_EQ(g.shader_args[i] == f->shader_args[i], i != 2) << i;
        // And back: a ShaderFilter of the same Shader.
        auto back = FilterAvm2Ext::as_avm2_object(act, **converted);
        ASSERT_TRUE(back.has_value()) << outcome(act, back);
        // Identity matters: script reading shader from the converted filter gets its own Shader
        // object back, with any values it has set.
        EXPECT_TRUE(get(act, Value::object(*back), "shader").as_object() == shader->as_object());

        // Arguments that cannot be gathered are the script's error.
        ASSERT_TRUE(set_property(act, get(act, data, "amount"), pub(act, "value"),
                                 Value::object(array_from_storage(
                                     act, ArrayStorage::from_args(std::array{Value::boolean(true)}))))
                        .has_value());
        EXPECT_EQ(outcome(act, FilterAvm2Ext::from_avm2_object(act, filter->as_object())),
                  "ArgumentError: Error #2004: One of the parameters is invalid.");
        // A Shader without a kernel gives no filter.
        auto empty = library_class(act, "Shader").construct_with_args(act, {});
        ASSERT_TRUE(empty.has_value());
        const Value empty_args[] = {*empty};
        auto bare = act.avm2().classes().shader_filter.construct_with_args(act, empty_args);
        ASSERT_TRUE(bare.has_value());
        auto none = FilterAvm2Ext::from_avm2_object(act, bare->as_object());
        ASSERT_TRUE(none.has_value());
        // Success with an empty optional, not an error, so a filter lacking a kernel raises
        // nothing in script.
        EXPECT_FALSE(none->has_value());
    });
}

}  // namespace
}  // namespace vindle::avm2
