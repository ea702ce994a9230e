/*
 * Checks that kernel models translate to SPIR-V modules that validate, carry the agreed names and
 * bindings and report the right buffer sizes, and that malformed or unsupported kernels are
 * refused with a fitting text. Kernels come from the shared samples or are put together inline
 * with with_ops. Accepted kernels pass through build_valid, which hands back the output for
 * further checks, while refusals call ShaderBuilder::build directly. Structural checks read the
 * disassembled text, where a debug name leads to an id and the id to its decoration, so they
 * depend on the names the translator emits. No kernel is run here, so the pixel values it would
 * compute are not covered.
 */
#include "render/pixelbender/builder.hpp"

#include <gtest/gtest.h>

#include "render/pixelbender/testing/kernels.hpp"
#include "render/spirv/builder.hpp"
#include "render/spirv/testing.hpp"

namespace vindle::pixelbender {
namespace spirv = vindle::render::spirv;
}

namespace vindle::pixelbender {
namespace {

using namespace testing;
using T = PixelBenderTypeOpcode;

// Parameter order matters to callers, since buffer slots are given in that order. The name and
// version keep their defaults.
PixelBenderShader with_ops(std::vector<PixelBenderParam> params, std::vector<Operation> ops) {
    PixelBenderShader s;
    s.params = std::move(params);
    s.operations = std::move(ops);
    return s;
}

// The id of a named object in a disassembly ("%12"), or "" when none has the name.
std::string id_named(const std::string& text, const std::string& name) {
    // The newline in the key matters: an OpEntryPoint line also holds "main" in quotes, but its
    // interface ids follow the name, so only a line ending in the name can match.
    const std::string tail = " \"" + name + "\"\n";
    size_t at = text.find(tail);
    if (at == std::string::npos) return "";
    // For `OpName %12 "sampler0"`, at is the space before the quote and start the O of OpName.
    // Skipping the 7 characters of "OpName " leaves "%12".
    size_t start = text.rfind("OpName ", at);
    return text.substr(start + 7, at - start - 7);
}

// The binding decoration of a named resource, or -1.
int binding_of(const std::string& text, const std::string& name) {
    // An empty id has to stop here, as the key below would otherwise be built around nothing.
    const std::string id = id_named(text, name);
    if (id.empty()) return -1;
    // The space after the id keeps %1 from matching %12, and the word Binding passes over the
    // DescriptorSet decoration of the same id. The number follows the key directly, and stoi stops
    // at the line's end.
    const std::string key = "OpDecorate " + id + " Binding ";
    size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
}

// Builds and checks the module with the Debian spirv-val and both validators.
ShaderBuilderOutput build_valid(const PixelBenderShader& s) {
    // Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The early return keeps the module from being read out of an error. Callers then go on
    // with an empty module and the default sizes of 16, so a size check may still pass although
    // the test has already failed.
    auto out = ShaderBuilder::build(s);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return {};
    EXPECT_EQ(spirv::testing::spirv_val(out->fragment_module), "");
    EXPECT_EQ(spirv::testing::both_validate(out->fragment_module), "");
    // And mutants of it: what the player's validator accepts, SPIRV-Tools does.
    EXPECT_EQ(spirv::testing::mutants_agree(out->fragment_module,
                                            static_cast<uint32_t>(out->fragment_module.size()), 300),
              "");
    return *out;
}

// The samples differ in what they use: branchy_kernel has no texture and invert_kernel no value
// parameter besides _OutCoord. The six fixed bindings are expected in all three, so the resources
// must be declared even where a kernel has no use for them.
TEST(PixelBenderBuilder, SampleKernelsTranslateToValidModules) {
    for (const auto& s : {invert_kernel(), color_transform_kernel(), branchy_kernel()}) {
        SCOPED_TRACE(s.name);
        auto out = build_valid(s);
        const std::string text = spirv::disassemble(out.fragment_module);
        // Ties the entry point to the function's debug name: both must refer to the same id.
        EXPECT_NE(text.find("OpEntryPoint Fragment " + id_named(text, "main") + " \"main\""),
                  std::string::npos)
            << text;
        EXPECT_EQ(binding_of(text, "sampler0"), 0);
        EXPECT_EQ(binding_of(text, "sampler1"), 1);
        EXPECT_EQ(binding_of(text, "sampler2"), 2);
        EXPECT_EQ(binding_of(text, "shader_float_parameters"), 3);
        EXPECT_EQ(binding_of(text, "shader_int_parameters"), 4);
        EXPECT_EQ(binding_of(text, "zeroed_out_of_range_mode"), 5);
    }
    // Texture bindings start after the six fixed ones, so index 0 lands on 6. The FragCoord input
    // is what supplies the pixel centre for _OutCoord.
    const std::string text = spirv::disassemble(build_valid(invert_kernel()).fragment_module);
    EXPECT_EQ(binding_of(text, "texture0"), 6) << text;
    EXPECT_NE(text.find("OpDecorate " + id_named(text, "position") + " BuiltIn FragCoord"),
              std::string::npos);
}

// With no value parameters both sizes stay at one 16-byte slot, never zero.
TEST(PixelBenderBuilder, ParameterSlotsGiveTheBufferSizes) {
    auto none = build_valid(with_ops({output("dst", T::TFloat4, reg(0, "rgba"))}, {}));
    EXPECT_EQ(none.float_parameters_buffer_size, 16u);
    EXPECT_EQ(none.int_parameters_buffer_size, 16u);

    // float2 a = 0, int b = int 0, float3x3 m = 1..3, float c = 4; strings and _OutCoord take nothing.
    auto mixed = build_valid(
        with_ops({input("a", T::TFloat2, reg(1, "rg")), input("b", T::TInt, ireg(1, "r")),
                  input("m", T::TFloat3x3, reg(4, "m3")), input("c", T::TFloat, reg(2, "r")),
                  input("s", T::TString, reg(3, "r")), input("_OutCoord", T::TFloat2, reg(0, "rg")),
                  output("dst", T::TFloat4, reg(9, "rgba"))},
                 {}));
    // Five float slots of 16 bytes: one for a, three for m, one for c. The int b lies between them
    // in the list but counts in the other buffer, so it does not shift m.
    EXPECT_EQ(mixed.float_parameters_buffer_size, 80u);
    EXPECT_EQ(mixed.int_parameters_buffer_size, 16u);

    auto ints =
        build_valid(with_ops({input("i", T::TInt4, ireg(1, "rgba")), input("b", T::TBool2, ireg(2, "rg")),
                              input("m", T::TFloat2x2, reg(1, "m2")), input("q", T::TFloat4x4, reg(4, "m4")),
                              output("dst", T::TFloat3, reg(9, "rgb"))},
                             {}));
    // One slot for the 2x2 matrix and four for the 4x4 give 5. The two int slots tell a real count
    // from the 16-byte minimum, which the single int above cannot do.
    EXPECT_EQ(ints.float_parameters_buffer_size, 16u * 5);
    EXPECT_EQ(ints.int_parameters_buffer_size, 32u);
}

// Every opcode with a translation, each in a kernel of its own, gives a valid module.
TEST(PixelBenderBuilder, EveryTranslatedOpcodeValidates) {
    struct Case {
        Opcode op;
        PixelBenderReg dst, src;
    };
    // Besides the opcodes, the rows vary the operand shapes: reordered channels, single channels,
    // matrices and int registers. Some pin down what is allowed: one source component may fill
    // four channels (Sqrt, rgba from r), Mov may cross from float to int registers, and LogicalOr
    // takes float registers.
    const Case cases[] = {
        {Opcode::Add, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Add, ireg(1, "rg"), ireg(2, "ba")},
        {Opcode::Sub, reg(1, "rgb"), reg(2, "rgb")},
        {Opcode::Mul, reg(1, "r"), reg(2, "g")},
        {Opcode::Rcp, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Div, ireg(1, "r"), ireg(2, "r")},
        {Opcode::Atan2, reg(1, "rg"), reg(2, "rg")},
        {Opcode::Pow, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Mod, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Mod, ireg(1, "r"), ireg(2, "r")},
        {Opcode::Min, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Max, ireg(1, "rgba"), ireg(2, "rgba")},
        {Opcode::Step, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Sin, reg(1, "r"), reg(2, "r")},
        {Opcode::Cos, reg(1, "rg"), reg(2, "rg")},
        {Opcode::Tan, reg(1, "rgb"), reg(2, "rgb")},
        {Opcode::Asin, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Acos, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Atan, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Exp, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Sqrt, reg(1, "rgba"), reg(2, "r")},
        {Opcode::Sqrt, reg(1, "rg"), reg(2, "rg")},
        {Opcode::RSqrt, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Abs, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Abs, ireg(1, "rgba"), ireg(2, "rgba")},
        {Opcode::Sign, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Floor, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Ceil, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Fract, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::Mov, reg(1, "rgba"), reg(2, "abgr")},
        {Opcode::Mov, reg(1, "m2"), reg(2, "m2")},
        {Opcode::Mov, reg(4, "m3"), reg(8, "m3")},
        {Opcode::Mov, reg(4, "m4"), reg(8, "m4")},
        {Opcode::Mov, ireg(1, "rgba"), reg(2, "rgba")},
        {Opcode::FloatToInt, ireg(1, "rg"), reg(2, "rg")},
        {Opcode::IntToFloat, reg(1, "rg"), ireg(2, "rg")},
        {Opcode::VecMatMul, reg(1, "rgb"), reg(4, "m3")},
        {Opcode::MatVecMul, reg(1, "rgba"), reg(4, "m4")},
        {Opcode::VecMatMul, reg(1, "rg"), reg(4, "m2")},
        {Opcode::Normalize, reg(1, "rgb"), reg(2, "rgb")},
        {Opcode::Length, reg(1, "rgba"), reg(2, "rg")},
        {Opcode::Length, reg(1, "r"), reg(2, "r")},
        {Opcode::Distance, reg(1, "r"), reg(2, "r")},
        {Opcode::Distance, reg(1, "rgb"), reg(2, "rgb")},
        {Opcode::DotProduct, reg(1, "rgba"), reg(2, "rgba")},
        {Opcode::DotProduct, reg(1, "r"), reg(2, "r")},
        {Opcode::CrossProduct, reg(1, "rgb"), reg(2, "rgb")},
        {Opcode::Equal, reg(1, "r"), reg(2, "r")},
        {Opcode::NotEqual, ireg(1, "r"), ireg(2, "r")},
        {Opcode::LessThan, reg(1, "rg"), reg(2, "rg")},
        {Opcode::LessThanEqual, reg(1, "r"), reg(2, "r")},
        {Opcode::LogicalNot, ireg(1, "rgba"), ireg(2, "rgba")},
        {Opcode::LogicalAnd, ireg(1, "r"), ireg(2, "r")},
        {Opcode::LogicalOr, reg(1, "r"), reg(2, "r")},
        {Opcode::FloatToBool, ireg(1, "r"), reg(2, "r")},
        {Opcode::BoolToFloat, reg(1, "r"), ireg(2, "r")},
        {Opcode::IntToBool, ireg(1, "r"), ireg(2, "r")},
        {Opcode::Add, reg(4, "m3"), reg(8, "m3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(opcode_name(c.op)) + " " + debug_text(c.dst) + " " + debug_text(c.src));
        // The output parameter stays at float register 1 even when the row writes an int register
        // or a matrix elsewhere. That suffices because only the validity of the module is checked,
        // not what reaches the output.
        auto s = with_ops({output("dst", T::TFloat4, reg(1, "rgba"))}, {normal(c.op, c.dst, c.src)});
        build_valid(s);
    }
}

TEST(PixelBenderBuilder, ControlFlowAndSamplesValidate) {
    // The else comes after the inner end_if, so it must pair with the outer if. The outer
    // condition is an int register and the inner one a float register, which covers both kinds.
    // Texture indices 0 and 3 leave a gap on purpose of the binding check below.
    const PixelBenderShader s = with_ops(
        {input("_OutCoord", T::TFloat2, reg(0, "rg")), texture(0, "a"), texture(3, "b"),
         output("dst", T::TFloat4, reg(2, "rgba"))},
        {Operation::load_int(ireg(1, "r"), 2), Operation::if_(ireg(1, "r")),
         Operation::sample_linear(reg(2, "rgba"), reg(0, "rg"), 3), Operation::if_(reg(0, "r")),
         Operation::sample_nearest(reg(2, "rgb"), reg(0, "rg"), 0), Operation::end_if(), Operation::else_(),
         Operation::load_float(reg(2, "rgba"), 0.5f), Operation::end_if(), Operation::nop()});
    auto out = build_valid(s);
    const std::string text = spirv::disassemble(out.fragment_module);
    EXPECT_EQ(binding_of(text, "texture0"), 6) << text;
    // Bindings follow the texture index, not the position in the parameter list: 6 + 3 is 9,
    // although b is only the second texture.
    EXPECT_EQ(binding_of(text, "texture3"), 9);
    // Structured SPIR-V control flow needs a merge instruction before a conditional branch that
    // opens a selection.
    EXPECT_NE(text.find("OpSelectionMerge"), std::string::npos);
}

// The two instructions differ for operands of unlike sign: with -1 and 3, OpFMod gives 2, taking
// the divisor's sign, while OpFRem gives -1, taking the dividend's.
TEST(PixelBenderBuilder, ModIsFloorBased) {
    auto out = build_valid(with_ops({output("dst", T::TFloat4, reg(1, "rgba"))},
                                    {normal(Opcode::Mod, reg(1, "rgba"), reg(2, "rgba"))}));
    const std::string text = spirv::disassemble(out.fragment_module);
    EXPECT_NE(text.find("OpFMod"), std::string::npos);
    EXPECT_EQ(text.find("OpFRem"), std::string::npos);
}

TEST(PixelBenderBuilder, RefusedKernels) {
    const auto out4 = output("dst", T::TFloat4, reg(1, "rgba"));
    struct Case {
        PixelBenderShader shader;
        std::string text;  // the start of the error
    };
    // Several rows are the near neighbours of accepted forms. Sqrt may spread one component over
    // four channels but not two, Add may not mix the register kinds that Mov may, and a matrix
    // channel has to stand alone, so both "m3r" and "rm3" fail. The if rows cover a second else,
    // an else or end_if with nothing open, and an if still open when the operations end.
    const Case cases[] = {
        {with_ops({out4}, {normal(Opcode::Log2, reg(1, "r"), reg(2, "r"))}), "Unimplemented opcode Log2"},
        {with_ops({out4}, {normal(Opcode::MatMatMul, reg(4, "m3"), reg(8, "m3"))}),
         "Unimplemented opcode MatMatMul"},
        {with_ops({out4}, {normal(Opcode::Select, reg(1, "r"), reg(2, "r"))}), "Unimplemented opcode Select"},
        {with_ops({out4}, {Operation::if_(ireg(0, "rg")), Operation::end_if()}),
         "If condition must be a scalar: PixelBenderReg { index: 0, channels: [R, G], kind: Int }"},
        {with_ops({out4}, {Operation::select(reg(1, "r"), reg(2, "r"), ireg(0, "rg"), reg(3, "r"))}),
         "'Select' condition must be a scalar: "},
        {with_ops({out4}, {Operation::if_(ireg(0, "r")), Operation::else_(), Operation::else_(),
                           Operation::end_if()}),
         "Multiple' els' opcodes for single 'if' opcode"},
        {with_ops({out4}, {Operation::else_()}), "Else opcode without matching 'if'"},
        {with_ops({out4}, {Operation::end_if()}), "Eif opcode without matching 'if': "},
        {with_ops({out4}, {Operation::if_(ireg(0, "r"))}), "Unfinished if statement: "},
        {with_ops({input("a", T::TFloat4, reg(1, "rgba"))}, {}), "Missing destination register!"},
        {with_ops({output("dst", T::TInt4, ireg(1, "rgba"))}, {}),
         "Invalid destination register type: TInt4"},
        {with_ops({output("dst", T::TFloat4, reg(1, "rgbar"))}, {}), "Invalid 'dest' parameter register "},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, "rgba"), reg(4, "m3r"))}),
         "register_pointer cannot be used with matrix channel "},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, "rgba"), reg(4, "rm3"))}),
         "Unexpected source register channel: M3x3"},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, "rm2"), reg(4, "rg"))}),
         "Unexpected to matrix channel for dst "},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, "rgba"), ireg(4, "m2"))}),
         "Unexpected matrix element type"},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, "rgba"), reg(4, ""))}), "Register without channels: "},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, ""), reg(4, "r"))}), "Register without channels: "},
        {with_ops({out4}, {Operation::sample_nearest(reg(1, "rgba"), reg(0, "rg"), 2)}),
         "Sample of undeclared texture 2"},
        {with_ops({out4}, {normal(Opcode::LogicalNot, reg(1, "r"), reg(2, "r"))}),
         "LogicalNot of a float register: "},
        {with_ops({out4}, {normal(Opcode::Normalize, reg(1, "r"), reg(2, "r"))}),
         "Normalize of a single channel: "},
        {with_ops({out4}, {normal(Opcode::CrossProduct, reg(1, "rg"), reg(2, "rg"))}),
         "CrossProduct needs three channels: "},
        {with_ops({out4}, {normal(Opcode::Add, reg(1, "r"), ireg(2, "r"))}), "Add mixes register kinds: "},
        {with_ops({out4}, {normal(Opcode::Floor, ireg(1, "r"), ireg(2, "r"))}),
         "Floor needs float registers"},
        {with_ops({out4}, {normal(Opcode::Sqrt, reg(1, "rgba"), reg(2, "rg"))}),
         "A value of 2 components cannot fill register "},
        {with_ops({out4}, {normal(Opcode::Mov, reg(1, "m3"), reg(2, "rgba"))}),
         "Value is not a matrix of the size"},
    };
    for (const auto& c : cases) {
        // The ASSERT ends the test at the first kernel that is wrongly accepted, because error()
        // must not be read from a result that holds a value.
        auto out = ShaderBuilder::build(c.shader);
        ASSERT_FALSE(out.has_value()) << c.text;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It lets the rows leave out the register or operation text that many messages
        // append.
        EXPECT_EQ(out.error().rfind(c.text, 0), 0u) << out.error();
    }
}

// Mutants of translated kernels: whatever the player's validator accepts of
// them, SPIRV-Tools accepts as well.
TEST(PixelBenderBuilder, MutantsTheValidatorAcceptsAreValid) {
    // A fixed start makes the seeds 97, 98 and 99 for the three kernels, so they stay the same
    // from run to run.
    uint32_t seed = 97;
    for (const auto& s : {invert_kernel(), color_transform_kernel(), branchy_kernel()}) {
        SCOPED_TRACE(s.name);
        auto out = build_valid(s);
        // This goes much deeper than the 300 mutants build_valid has just tried on the same
        // module. An empty string means no disagreement, and the disassembly is only produced on
        // failure.
        EXPECT_EQ(spirv::testing::mutants_agree(out.fragment_module, seed++, 10000), "")
            << spirv::disassemble(out.fragment_module);
    }
}

}  // namespace
}  // namespace vindle::pixelbender
