/*
 * Translates assembled AGAL to SPIR-V and judges the modules by validators, by searching their
 * disassembly and by comparing it with stored files. Text passes through program(), which
 * assembles and parses it, then through build(), which translates, validates and returns the
 * disassembly for the tests to search. check_limits is not called on the way, so the refusals
 * tested here come from the builder itself. Vertex and fragment programs are linked by a bit mask
 * of varyings; build() takes all of them as written unless a test passes a mask.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/agal/shader_builder.hpp"
#include "render/spirv/builder.hpp"
#include "render/spirv/testing.hpp"
#include "tests/tools/agalasm/agalasm.hpp"

using namespace vindle::render;
using namespace vindle::render::agal;
namespace asm_ = vindle::tests::agalasm;

namespace {

// Failures are recorded without stopping the test, and an empty program comes back, so callers
// need no check of their own.
AgalProgram program(std::string_view text, bool fragment, uint32_t version = 1) {
    auto bytes = asm_::assemble(text, fragment, version);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error());
    auto p = parse_bytecode(bytes ? *bytes : std::vector<uint8_t>{});
    EXPECT_TRUE(p.has_value()) << (p ? "" : debug_string(p.error()));
    return p ? *p : AgalProgram{};
}

// Gives all eight attribute registers a format, so no program built with it can fail for a missing
// vertex buffer.
AttributeFormats float4s() {
    AttributeFormats f;
    f.fill(VertexAttributeFormat::Float4);
    return f;
}

// Builds and validates (spirv-val, the player's validator and SPIRV-Tools');
// the disassembly, or a failure.
std::string build(const AgalProgram& p, const AttributeFormats& formats, uint32_t linked = 0xFFFFFFFF) {
    auto m = AgalShaderBuilder::build_module(p, formats, linked);
    if (!m) {
        // The empty string returned here makes a later search for a declaration fail too, instead
        // of the test reading a module that does not exist.
        ADD_FAILURE() << debug_string(m.error());
        return {};
    }
    EXPECT_EQ(spirv::testing::both_validate(m->words), "") << spirv::disassemble(m->words);
    // And mutants of it: what the player's validator accepts, SPIRV-Tools does.
    EXPECT_EQ(spirv::testing::mutants_agree(m->words, static_cast<uint32_t>(m->words.size()), 300), "")
        << spirv::disassemble(m->words);
    // Runs the separate spirv-val program as well as the checks above; an empty result means it
    // had no complaint.
    std::string tool = spirv::testing::spirv_val(m->words, VINDLE_SPIRV_VAL);
    EXPECT_EQ(tool, "") << spirv::disassemble(m->words);
    return spirv::disassemble(m->words);
}

// "op t0.mask, a[, b]"
std::string fmt_line(const char* op, const char* t, const char* mask, const std::string& a,
                     const std::string& b) {
    // The target is always register 0: fmt_line("add", "vt", ".xz", "va0", "vc4.zyxw") gives "add
    // vt0.xz, va0, vc4.zyxw" and a newline. An empty b leaves out the second source.
    return std::string(op) + " " + t + "0" + mask + ", " + a + (b.empty() ? "" : ", " + b) + "\n";
}

// A plain substring search, so a needle may stop in the middle of a line, as "Function %" does to
// show that some initialiser follows without naming its id.
bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

// Every instruction, each under several write masks and swizzles, in the
// program types that allow it; every module validates.
TEST(AgalTranslate, EveryOpcodeValidates) {
    const char* binary[] = {"add", "sub", "mul", "div", "min", "max", "pow", "crs", "dp3",
                            "dp4", "sge", "slt", "seq", "sne", "m33", "m44", "m34"};
    const char* unary[] = {"mov", "rcp", "frc", "sqt", "rsq", "log",
                           "exp", "sin", "cos", "abs", "neg", "sat"};
    const char* masks[] = {"", ".x", ".xz", ".yzw", ".w"};
    // Two program types times five masks give ten modules, each holding the whole instruction list
    // for its mask. An empty mask writes all four components.
    for (bool fragment : {false, true}) {
        const char* t = fragment ? "ft" : "vt";
        const char* c = fragment ? "fc" : "vc";
        const char* in = fragment ? "v0" : "va0";
        const char* out = fragment ? "oc" : "op";
        for (const char* mask : masks) {
            std::string text;
            for (const char* op : binary) text += fmt_line(op, t, mask, in, std::string(c) + "4.zyxw");
            for (const char* op : unary) text += fmt_line(op, t, mask, std::string(in) + ".yx", "");
            // nrm is kept to the masks without w, because the builder refuses it with w; the empty
            // mask counts as having w, as do .yzw and .w.
            if (std::string(mask) == ".x" || std::string(mask) == ".xz")
                text += fmt_line("nrm", t, mask, in, "");
            if (fragment) {
                text += fmt_line("ddx", t, mask, in, "");
                text += fmt_line("ddy", t, mask, in, "");
                text += std::string("tex ") + t + "1" + mask + ", v1, fs0 <2d, linear>\n";
                text += std::string("tex ") + t + "2" + mask + ", v1.xyz, fs1 <cube>\n";
                // kil needs a single component. Under the masks .x, .xz and .w the tex above does
                // not write ft1.y, so this reads the zero the local starts with.
                text += "kil ft1.y\n";
            } else {
                // The m44 here takes its matrix from an indirect source, so all of its rows are
                // found from an index known only when the shader runs.
                text += "mov v0, vt0\nmov v3, vc[va1.y+2].wzyx\nm44 vt2, va0, vc[va1.x+5]\n";
            }
            // Covers the four comparisons, an if with and without els, an empty body, and nesting
            // in both arms of the outer if. Register 0 is written in only one inner branch and
            // read after the last eif, so its value has to survive the merge of the branches.
            text += std::string("ife ") + in + ", " + c + "0\n ifg " + t + "0, " + c + "1\n  mov " + t +
                    "3, " + c + "2\n els\n  ifl " + t + "0, " + c + "1\n  eif\n eif\nels\n ine " + t + "1, " +
                    c + "0\n  mov " + t + "0, " + c + "3\n eif\neif\n";
            text += std::string("mov ") + out + ", " + t + "0\n";
            SCOPED_TRACE(text);
            build(program(text, fragment), float4s());
        }
    }
}

// Only registers 2 and 5 have a format, which is enough since the program reads no others. v1 is
// written before v0, so the locations show that numbering follows the register and not the order
// of writing.
TEST(AgalTranslate, VertexInterface) {
    AttributeFormats f;
    f[2] = VertexAttributeFormat::Float2;
    f[5] = VertexAttributeFormat::Bytes4;
    std::string text = build(program("mov vt0, va2\nmul op, vt0, va5\nmov v1, va5\nmov v0, va2\n", false), f);
    EXPECT_TRUE(has(text, "OpDecorate %attribute2 Location 2")) << text;
    EXPECT_TRUE(has(text, "OpDecorate %attribute5 Location 5"));
    EXPECT_TRUE(has(text, "OpDecorate %constant_registers Binding 0"));
    EXPECT_TRUE(has(text, "OpDecorate %constant_registers DescriptorSet 0"));
    EXPECT_TRUE(has(text, "OpDecorate %position BuiltIn Position"));
    // The output beside the local of the same name.
    EXPECT_TRUE(has(text, "OpDecorate %varying_1_0 Location 1"));
    EXPECT_TRUE(has(text, "OpDecorate %varying_0_0 Location 0"));
    EXPECT_TRUE(has(text, "OpEntryPoint Vertex %main \"main\""));
    // Float2 is a vec2 input, widened with 0.0 and 1.0.
    EXPECT_TRUE(has(text, "%_ptr_Input_v2float = OpTypePointer Input %v2float"));
    // The length of the constant array, which is the full 128 registers although this program
    // reads none.
    EXPECT_TRUE(has(text, "OpConstant %uint 128"));
    // Locals are zero-initialised.
    EXPECT_TRUE(has(text, "%temporary0 = OpVariable %_ptr_Function_v4float Function %"));
}

TEST(AgalTranslate, FragmentInterface) {
    // fs3 is used first as a cube and later as 2D, and the first use decides the texture's type.
    // Bindings follow the sampler number: 10 + 3 = 13 for the texture and 2 + 3 = 5 for its
    // sampler.
    std::string text = build(program("tex ft0, v2, fs3 <cube, linear>\ntex ft1, v0, fs0 <2d>\n"
                                     "tex ft2, v0, fs3 <2d>\nadd oc, ft0, ft1\n",
                                     true, 2),
                             float4s());
    EXPECT_TRUE(has(text, "OpDecorate %texture3 Binding 13")) << text;
    EXPECT_TRUE(has(text, "OpDecorate %sampler3 Binding 5"));
    EXPECT_TRUE(has(text, "OpDecorate %texture0 Binding 10"));
    EXPECT_TRUE(has(text, "OpDecorate %sampler0 Binding 2"));
    EXPECT_TRUE(has(text, "OpTypeImage %float Cube 0 0 0 1 Unknown"));
    EXPECT_TRUE(has(text, "OpDecorate %constant_registers Binding 1"));
    // 28 registers whatever the version.
    EXPECT_TRUE(has(text, "OpConstant %uint 28"));
    EXPECT_TRUE(has(text, "OpDecorate %varying_2 Location 2"));
    EXPECT_TRUE(has(text, "OpDecorate %color Location 0"));
    EXPECT_TRUE(has(text, "OpExecutionMode %main OriginUpperLeft"));
}

TEST(AgalTranslate, UnlinkedVaryingsReadZero) {
    auto vertex = program("mov op, va0\nmov v1, va0\n", false);
    // Only v1 is written, so only bit 1 is set; op is no varying and adds nothing.
    EXPECT_EQ(written_varyings(vertex), 0b10u);
    std::string text = build(program("add oc, v0, v1\n", true), float4s(), written_varyings(vertex));
    EXPECT_TRUE(has(text, "OpDecorate %varying_1 Location 1")) << text;
    // v0 is not in the mask, so the name may not appear at all: neither as an input nor as a
    // local.
    EXPECT_FALSE(has(text, "%varying_0"));
}

TEST(AgalTranslate, Refusals) {
    struct Case {
        const char* what;
        const char* text;
        bool fragment;
        ShaderBuildError::Kind kind;
        std::string message;
    };
    using K = ShaderBuildError::Kind;
    // Only attribute 0 has a format, so any use of va5 must fail, also when it serves just as an
    // index.
    AttributeFormats some;
    some[0] = VertexAttributeFormat::Float3;
    // The kil row's 84 is its packed swizzle: .xy repeats y to fill four places, giving 0 + (1 <<
    // 2) + (1 << 4) + (1 << 6) = 84. Rows for a missing attribute expect an empty text, since that
    // kind of error carries none.
    const std::vector<Case> cases = {
        {"missing attribute", "mov op, va5", false, K::MissingVertexAttributeData, ""},
        {"missing attribute as an index", "mov op, vc[va5.x+0]", false, K::MissingVertexAttributeData, ""},
        {"two els", "ife v0, fc0\nels\nels\neif", true, K::Unimplemented,
         "Multiple' els' opcodes for single 'if' opcode"},
        {"els without if", "els", true, K::Unimplemented, "Els opcode without matching 'if'"},
        {"eif without if", "eif", true, K::Unimplemented, "Eif opcode without matching 'if': Normal"},
        {"unfinished if", "ife v0, fc0\nmov oc, v0", true, K::Unimplemented,
         "Unfinished if statement: IfElse { in_after_if: true }"},
        {"kil swizzle", "kil ft0.xy", true, K::Unimplemented,
         "Kil op with source swizzle involving multiple distinct components: 84"},
        {"vt8", "mov vt8, va0", false, K::Unimplemented, "Temporary register number 8 out of range"},
        {"nrm with w", "nrm vt0, va0", false, K::Unimplemented,
         "A three-component result written with w in its write mask"},
        {"tex in a vertex program", "tex vt0, va0, fs0 <2d>", false, K::Unimplemented,
         "Opcode tex is not allowed in a vertex program"},
        {"fragment writes a varying", "mov v0, fc0", true, K::Unimplemented,
         "Varying registers cannot be written in a fragment program"},
    };
    for (const auto& c : cases) {
        auto r = AgalShaderBuilder::build_module(program(c.text, c.fragment), some);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << debug_string(r.error());
        EXPECT_EQ(r.error().text, c.message) << c.what;
    }
    // A sampler field of another register type.
    asm_::Program p(true);
    // A tex into ft0 from v0 whose sampler field has register type 1, a constant. The parser lets
    // this through, so the builder has to refuse it. The field's other bits are zero, which gives
    // the Nearest, Disable, Clamp and TwoD in the message.
    p.raw(0x28, 2u << 24 | 15u << 16, uint64_t(4) << 32 | uint64_t(0xE4) << 24, uint64_t(1) << 32);
    auto r = AgalShaderBuilder::build_module(*parse_bytecode(p.bytes), some);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(
        r.error().text,
        "Invalid sample register type SamplerField { filter: Nearest, mipmap: Disable, wrapping: Clamp, "
        "dimension: TwoD, special: Special { ignore_sampler: false }, texture_lod_bias: 0, reg_num: 0, "
        "reg_type: Constant }");
    EXPECT_EQ(debug_string(ShaderBuildError{K::Unimplemented, {}, "x"}), "Unimplemented(\"x\")");
}

// The module of a typical textured pair, against its reviewed disassembly
// (VINDLE_UPDATE_GOLDENS=1 writes the file anew).
TEST(AgalTranslate, MatchesReviewedDisassembly) {
    AttributeFormats f;
    f[0] = VertexAttributeFormat::Float3;
    f[1] = VertexAttributeFormat::Float2;
    struct Golden {
        const char* file;
        AgalProgram p;
    } goldens[] = {
        {"textured_vertex.spvasm", program("m44 op, va0, vc0\nmov v0, va1\n", false)},
        {"textured_fragment.spvasm",
         program(
             "tex ft0, v0, fs0 <2d, linear, repeat>\nsub ft1.x, ft0.w, fc0.x\nkil ft1.x\nmul oc, ft0, fc1\n",
             true)},
    };
    // The fragment program never reads f; both pass through the same build() call, so each is also
    // validated before its text is used.
    for (auto& g : goldens) {
        std::string text = build(g.p, f);
        std::string path = std::string(VINDLE_TEST_FIXTURES) + "/" + g.file;
        // Only the exact value "1" rewrites the files. In that mode nothing is compared, so the
        // new files have to be read by a person before they count as expected output.
        if (const char* u = std::getenv("VINDLE_UPDATE_GOLDENS"); u && std::string(u) == "1") {
            std::ofstream(path) << text;
            continue;
        }
        std::ifstream in(path);
        ASSERT_TRUE(in.good()) << path;
        std::stringstream expected;
        expected << in.rdbuf();
        // An exact text comparison: a change in the order of instructions or in the names of ids
        // fails it, even when the shader would behave the same.
        EXPECT_EQ(text, expected.str()) << g.file;
    }
}

}  // namespace

namespace {
// Mutants of translated modules: whatever the player's validator accepts of
// them, SPIRV-Tools accepts as well.
TEST(AgalTranslate, MutantsTheValidatorAcceptsAreValid) {
    AttributeFormats f;
    f[0] = VertexAttributeFormat::Float3;
    f[1] = VertexAttributeFormat::Float2;
    f[2] = VertexAttributeFormat::Bytes4;
    AgalProgram vertex = program(
        "m44 op, va0, vc0\nm33 vt0.xyz, va0, vc4\nnrm vt0.xyz, vt0.xyz\ndp3 vt1.x, vt0.xyz, vc7.xyz\n"
        "mov v0, va1\nmul v1, vt1.xxxx, va2\nmov v2, vc[va2.x+3]\n",
        false);
    AgalProgram fragment = program(
        "tex ft0, v0, fs0 <2d, linear, repeat>\ntex ft1, v1, fs1 <cube, nearest>\nmul ft1, ft0, v1\n"
        "sub ft2.x, ft0.w, fc1.x\nkil ft2.x\nsge ft3, ft1, fc2\nddx ft4, ft1\nmov oc, ft3\n",
        true);
    auto vm = AgalShaderBuilder::build_module(vertex, f);
    ASSERT_TRUE(vm.has_value());
    // The vertex module's own mask goes in here, so the two are built as a linked pair. The vertex
    // program writes v0, v1 and v2 (mask 0b111), which covers the v0 and v1 read by the fragment
    // program.
    auto fm = AgalShaderBuilder::build_module(fragment, f, vm->varyings);
    ASSERT_TRUE(fm.has_value());
    for (const auto* words : {&vm->words, &fm->words}) {
        // The unchanged module has to be valid first; otherwise agreement about its mutants would
        // say little.
        ASSERT_EQ(spirv::testing::both_validate(*words), "");
        EXPECT_EQ(spirv::testing::mutants_agree(*words, 96, 20000), "") << spirv::disassemble(*words);
    }
}
}  // namespace
