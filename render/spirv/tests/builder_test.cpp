/*
 * Builds small shader modules through ModuleBuilder and hands the finished words to the
 * validators, so a failing test shows the validators' text instead of a bare false. Each module
 * test follows one order: types and decorated globals, begin_function, the body and its
 * terminator, end_function, entry_point, then words(). Every test makes its own builder, so ids
 * never carry over from one test to another.
 */
#include <gtest/gtest.h>

#include "render/spirv/builder.hpp"
#include "render/spirv/testing.hpp"

using namespace vindle::render::spirv;

namespace {

// Returns an empty string only when validate, validate_full and the spirv-val command all accept
// the words. A complaint from the first two is returned ahead of the command's, and either comes
// with the disassembly so the ids in the message can be looked up.
std::string check(const std::vector<uint32_t>& words) {
    std::string tool = vindle::render::spirv::testing::spirv_val(words, VINDLE_SPIRV_VAL);
    std::string both = vindle::render::spirv::testing::both_validate(words);
    if (!both.empty()) return both + "\n" + disassemble(words);
    if (!tool.empty()) return "spirv-val: " + tool + "\n" + disassemble(words);
    return {};
}

// Ids are compared as identities: asking again for the same type or constant must give the same
// id, and any real difference a new one.
TEST(SpirvBuilder, TypesAndConstantsAreMadeOnce) {
    ModuleBuilder b;
    Id f32 = b.type_f32();
    EXPECT_EQ(f32, b.type_float(32));
    EXPECT_EQ(b.type_vector(f32, 4), b.type_vector(f32, 4));
    EXPECT_NE(b.type_vector(f32, 4), b.type_vector(f32, 3));
    EXPECT_EQ(b.const_f32(1.0f), b.const_f32(1.0f));
    // 0.0f == -0.0f holds in C++, so a lookup by float value would merge these two and lose the
    // sign.
    EXPECT_NE(b.const_f32(0.0f), b.const_f32(-0.0f));
    // Both hold the bits 1, so the type has to be part of what tells constants apart.
    EXPECT_NE(b.const_u32(1), b.const_i32(1));
    // The same array with and without a stride are two types.
    EXPECT_NE(b.type_array(b.type_vector(f32, 4), 4, 16), b.type_array(b.type_vector(f32, 4), 4));
    EXPECT_EQ(b.component_count(b.type_vector(f32, 3)), 3u);
    EXPECT_EQ(b.component_type(b.type_vector(f32, 3)), f32);
    EXPECT_EQ(b.component_count(f32), 1u);
}

// A vertex stage: inputs, outputs, the position built-in, a uniform block and
// a matrix product; at SPIR-V 1.3 and at 1.5 (where the interface lists every global).
TEST(SpirvBuilder, VertexModuleValidates) {
    // The version word keeps the major number in bits 16 to 23 and the minor in bits 8 to 15, so
    // 0x00010500 is 1.5.
    for (uint32_t version : {DEFAULT_VERSION, 0x00010500u}) {
        ModuleBuilder b(version);
        Id f32 = b.type_f32(), v4 = b.type_vector(f32, 4), v2 = b.type_vector(f32, 2);
        Id m4 = b.type_matrix(v4, 4);
        // Stride 16 is four 4-byte floats, so the 128 elements sit back to back. A uniform block
        // needs this explicit layout, as well as the member offset below.
        Id arr = b.type_array(v4, 128, 16);
        Id block = b.type_struct({arr});
        b.decorate(block, spv::Decoration::Block);
        b.member_decorate(block, 0, spv::Decoration::Offset, {0});
        Id uniforms = b.global_variable(block, spv::StorageClass::Uniform);
        b.bind(uniforms, 0, 0);
        Id in = b.global_variable(v2, spv::StorageClass::Input);
        b.location(in, 3);
        Id pos = b.global_variable(v4, spv::StorageClass::Output);
        b.builtin(pos, spv::BuiltIn::Position);
        Id fn = b.begin_function(b.type_void(), {});
        Id t = b.local_variable(v4);
        Id xy = b.load(in);
        Id one = b.const_f32(1.0f), zero = b.const_f32(0.0f);
        // Widens the two-component input to a position: (x, y) becomes (x, y, 0, 1).
        Id p = b.composite_construct(
            v4, {b.composite_extract(f32, xy, {0}), b.composite_extract(f32, xy, {1}), zero, one});
        // The first index picks the block's only member, the second the array element: i = 2 reads
        // the vector at byte 32.
        Id cols[4];
        for (uint32_t i = 0; i < 4; ++i)
            cols[i] = b.load(b.access_chain(v4, uniforms, {b.const_u32(0), b.const_u32(i)}));
        Id m = b.composite_construct(m4, std::span<const Id>(cols));
        // The loaded vectors went in as columns; transposing turns them into rows, so component i
        // of the product is the dot product of array element i and p.
        Id mt = b.unary(spv::Op::OpTranspose, m4, m);
        b.store(t, b.binary(spv::Op::OpMatrixTimesVector, v4, mt, p));
        b.store(pos, b.load(t));
        b.return_void();
        b.end_function();
        b.entry_point(spv::ExecutionModel::Vertex, fn, "main");
        b.name(fn, "main");
        EXPECT_EQ(check(b.words()), "") << std::hex << version;
    }
}

// A fragment stage: a sampled texture, a cube texture, nested structured ifs
// with and without else, a kill inside a branch, and locals asked for late.
TEST(SpirvBuilder, FragmentModuleWithNestedIfsValidates) {
    ModuleBuilder b;
    Id f32 = b.type_f32(), v4 = b.type_vector(f32, 4), v2 = b.type_vector(f32, 2), v3 = b.type_vector(f32, 3);
    Id bool4 = b.type_vector(b.type_bool(), 4);
    Id img = b.type_image(f32, spv::Dim::Dim2D), cube = b.type_image(f32, spv::Dim::Cube);
    Id tex = b.global_variable(img, spv::StorageClass::UniformConstant);
    Id ctex = b.global_variable(cube, spv::StorageClass::UniformConstant);
    Id smp = b.global_variable(b.type_sampler(), spv::StorageClass::UniformConstant);
    b.bind(tex, 0, 10);
    b.bind(ctex, 0, 11);
    b.bind(smp, 0, 2);
    Id uv = b.global_variable(v4, spv::StorageClass::Input);
    b.location(uv, 0);
    Id out = b.global_variable(v4, spv::StorageClass::Output);
    b.location(out, 0);
    Id fn = b.begin_function(b.type_void(), {});
    Id acc = b.local_variable(v4);
    Id v = b.load(uv);
    // Shuffle indices count through both operands, 0 to 3 in the first and 4 to 7 in the second,
    // so {0, 1} takes x and y of v.
    uint32_t sel[] = {0, 1};
    Id coord = b.vector_shuffle(v2, v, v, sel);
    Id sampled = b.op(spv::Op::OpSampledImage, b.type_sampled_image(img), {b.load(tex), b.load(smp)});
    Id c = b.op(spv::Op::OpImageSampleImplicitLod, v4, {sampled, coord});
    uint32_t sel3[] = {0, 1, 2};
    // A cube is sampled by direction, hence the three-component coordinate made with sel3.
    Id csampled = b.op(spv::Op::OpSampledImage, b.type_sampled_image(cube), {b.load(ctex), b.load(smp)});
    Id cc = b.op(spv::Op::OpImageSampleImplicitLod, v4, {csampled, b.vector_shuffle(v3, v, v, sel3)});
    // Comparing vectors gives one bool per component, and a branch needs a single one, so OpAll or
    // OpAny reduces the result first.
    Id cond = b.unary(spv::Op::OpAll, b.type_bool(), b.binary(spv::Op::OpFOrdLessThan, bool4, c, cc));
    auto outer = b.begin_if(cond);
    Id late = b.local_variable(v4);  // asked for in a nested block: lands in the first block
    b.store(late, c);
    auto inner =
        b.begin_if(b.unary(spv::Op::OpAny, b.type_bool(), b.binary(spv::Op::OpFOrdEqual, bool4, c, v)));
    // OpKill already ends its block, so a branch added after it when the if is closed would make
    // the module invalid.
    b.kill();
    b.end_if(inner);
    b.store(acc, b.load(late));
    b.begin_else(outer);
    b.store(acc, b.ext(GLSLstd450FAbs, v4, {cc}));
    b.end_if(outer);
    auto lone = b.begin_if(b.const_bool(true));
    b.store(acc, b.const_splat(v4, b.const_f32(0.5f)));
    b.end_if(lone);
    b.store(out, b.load(acc));
    b.return_void();
    b.end_function();
    b.entry_point(spv::ExecutionModel::Fragment, fn, "main");
    b.execution_mode(fn, spv::ExecutionMode::OriginUpperLeft);
    auto words = b.words();
    EXPECT_EQ(check(words), "");
    // Validity alone does not show that the ifs, the kill and the null initialisers were emitted,
    // so the text is searched for them.
    std::string text = disassemble(words);
    EXPECT_NE(text.find("OpSelectionMerge"), std::string::npos);
    EXPECT_NE(text.find("OpKill"), std::string::npos);
    // Locals are zero-initialised.
    EXPECT_NE(text.find("OpConstantNull"), std::string::npos);
}

// The module is complete apart from one mistyped store, so the error can be tied to that
// instruction.
TEST(SpirvBuilder, ValidateReportsTheFault) {
    ModuleBuilder b;
    Id f32 = b.type_f32(), v4 = b.type_vector(f32, 4);
    Id out = b.global_variable(v4, spv::StorageClass::Output);
    b.location(out, 0);
    Id fn = b.begin_function(b.type_void(), {});
    b.store(out, b.const_f32(1.0f));  // a scalar into a vec4
    b.return_void();
    b.end_function();
    b.entry_point(spv::ExecutionModel::Fragment, fn, "main");
    b.execution_mode(fn, spv::ExecutionMode::OriginUpperLeft);
    auto words = b.words();
    auto r = validate(words);
    // Stops the test here on success, since error() may only be read when there is no value.
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("OpStore"), std::string::npos) << r.error();
    EXPECT_NE(vindle::render::spirv::testing::spirv_val(words, VINDLE_SPIRV_VAL), "");
    // Three words are less than the five-word header. rfind with position 0 returns 0 only if the
    // text starts with the prefix.
    EXPECT_EQ(disassemble(std::vector<uint32_t>{1, 2, 3}).rfind("invalid SPIR-V", 0), 0u);
}

}  // namespace
