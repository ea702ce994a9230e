// The player's validator against SPIRV-Tools' on broken modules: each fault
// is made in a valid module and both validators must refuse it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/spirv/builder.hpp"
#include "render/spirv/testing.hpp"

using namespace vindle::render::spirv;

namespace {

// A fragment stage with the features our translators use: a uniform block,
// a sampled texture, an if with an else (one branch kills), local variables.
struct Module {
    // The ids are kept beside the words so that a case can look an instruction up by its result
    // and put an id of the wrong type, place or block into it.
    std::vector<uint32_t> words;
    Id f32, v4, boolean, uv, out, acc, tex, v, sum, c0, cond, then_value;
};

Module fragment_module() {
    Module m;
    ModuleBuilder b;
    m.f32 = b.type_f32();
    m.v4 = b.type_vector(m.f32, 4);
    m.boolean = b.type_bool();
    Id v2 = b.type_vector(m.f32, 2);
    Id img = b.type_image(m.f32, spv::Dim::Dim2D);
    m.tex = b.global_variable(img, spv::StorageClass::UniformConstant);
    b.bind(m.tex, 0, 10);
    Id smp = b.global_variable(b.type_sampler(), spv::StorageClass::UniformConstant);
    b.bind(smp, 0, 2);
    // One element is four 32-bit floats, 4 x 4 = 16 bytes, so a stride of 16 packs them without
    // gaps and meets the uniform layout. The stride case rewrites it to 8.
    Id arr = b.type_array(m.v4, 4, 16);
    Id block = b.type_struct({arr});
    b.decorate(block, spv::Decoration::Block);
    b.member_decorate(block, 0, spv::Decoration::Offset, {0});
    Id uniforms = b.global_variable(block, spv::StorageClass::Uniform);
    b.bind(uniforms, 0, 1);
    m.uv = b.global_variable(m.v4, spv::StorageClass::Input);
    b.location(m.uv, 0);
    m.out = b.global_variable(m.v4, spv::StorageClass::Output);
    b.location(m.out, 0);
    Id fn = b.begin_function(b.type_void(), {});
    // `acc` is a pointer to a vector, not a vector, which is why it serves as the operand of the
    // wrong type. Both branches store to it, and the merge block loads it.
    m.acc = b.local_variable(m.v4);
    m.v = b.load(m.uv);
    // The order v, sum, c0 within this block matters: the cases reuse v's id as a duplicate and
    // put c0 into this addition as an id that is defined only later.
    m.sum = b.binary(spv::Op::OpFAdd, m.v4, m.v, m.v);
    // The indices walk the block: 0 picks its only member, the array, and 1 picks the second
    // vector in it.
    m.c0 = b.load(b.access_chain(m.v4, uniforms, {b.const_u32(0), b.const_u32(1)}));
    m.cond = b.binary(spv::Op::OpFOrdLessThan, m.boolean, b.composite_extract(m.f32, m.v, {0}),
                      b.composite_extract(m.f32, m.c0, {0}));
    auto branch = b.begin_if(m.cond);
    // Defined in the first branch only, so the else branch may not use it; the dominance case does
    // just that.
    m.then_value = b.binary(spv::Op::OpFMul, m.v4, m.sum, m.c0);
    b.store(m.acc, m.then_value);
    b.kill();
    b.begin_else(branch);
    // The one store in the module whose object is `sum`. Cases find it by that id, so a second
    // such store placed earlier would change what they mutate.
    b.store(m.acc, m.sum);
    b.end_if(branch);
    uint32_t xy[] = {0, 1};
    // SPIR-V requires the result of OpSampledImage to be used in the block that makes it, so it is
    // built here, next to the sample, and not before the if.
    Id sampled = b.op(spv::Op::OpSampledImage, b.type_sampled_image(img), {b.load(m.tex), b.load(smp)});
    Id c = b.op(spv::Op::OpImageSampleImplicitLod, m.v4, {sampled, b.vector_shuffle(v2, m.v, m.v, xy)});
    b.store(m.out, b.binary(spv::Op::OpFAdd, m.v4, b.load(m.acc), c));
    b.return_void();
    b.end_function();
    b.entry_point(spv::ExecutionModel::Fragment, fn, "main");
    b.execution_mode(fn, spv::ExecutionMode::OriginUpperLeft);
    // Taken last, once the body, entry point and execution mode have all been given to the
    // builder.
    m.words = b.words();
    return m;
}

// The start of the first instruction of `op` whose operand `operand` (0 the
// first after the opcode word) is `value`; any value when `operand` is -1.
size_t find(const std::vector<uint32_t>& w, spv::Op op, int operand = -1, uint32_t value = 0) {
    // Instructions start after the five header words. The high half of each first word is the
    // instruction's length in words, the low half its opcode, so adding the length steps to the
    // next one. The words must be well formed: a length of zero would never advance.
    for (size_t at = 5; at < w.size(); at += w[at] >> 16) {
        if ((w[at] & 0xFFFF) != static_cast<uint32_t>(op)) continue;
        if (operand < 0 || (at + 1 + operand < w.size() && w[at + 1 + operand] == value)) return at;
    }
    // Marks the test as failed but doesn't stop it; the caller goes on with offset 0, the header's
    // magic number.
    ADD_FAILURE() << "no such instruction";
    return 0;
}

// Removes the whole instruction that starts at `at`, its length read from its own first word.
// Words behind it move down, so offsets found earlier for later instructions no longer hold.
void erase(std::vector<uint32_t>& w, size_t at) {
    w.erase(w.begin() + static_cast<ptrdiff_t>(at), w.begin() + static_cast<ptrdiff_t>(at + (w[at] >> 16)));
}

TEST(SpirvValidate, BothValidatorsAcceptTheModule) {
    // The baseline for the next test: only if the untouched module is accepted can a refusal be
    // put down to the mutation.
    EXPECT_EQ(vindle::render::spirv::testing::both_validate(fragment_module().words), "");
}

TEST(SpirvValidate, BothValidatorsRefuseEachFault) {
    using Mutate = std::function<void(Module&, std::vector<uint32_t>&)>;
    // Each case edits the words in place, at offsets from an instruction's first word. For OpFAdd,
    // +1 is the result type, +2 the result id and +3 the first addend; for OpStore, +1 is the
    // pointer and +2 the object. `find` counts operands from 0, so its operand 1 is the word at
    // +2. An edit that changes the length must also keep the word counts right, or the validators
    // would meet a different fault.
    struct Case {
        const char* fault;
        // A part of the message, not the whole, so the surrounding text can change without
        // breaking the case.
        const char* expected;  // in our message
        Mutate mutate;
    } cases[] = {
        {"an operand of the wrong type", "are not of the same type",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpFAdd, 1, m.sum) + 3] = m.acc; }},
        {"a result type that does not match", "the result is not a float",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpFAdd, 1, m.sum) + 1] = m.boolean; }},
        {"an id used before its definition", "used before its definition",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpFAdd, 1, m.sum) + 3] = m.c0; }},
        {"a value used in a block it does not dominate", "does not dominate",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpStore, 1, m.sum) + 2] = m.then_value; }},
        {"a missing selection merge", "without a selection merge",
         [](Module&, auto& w) { erase(w, find(w, spv::Op::OpSelectionMerge)); }},
        {"an unknown opcode", "opcode 2047 is not accepted",
         [](Module& m, auto& w) {
             size_t at = find(w, spv::Op::OpFAdd, 1, m.sum);
             // Only the opcode half changes, to 0x7FF = 2047. The word count stays, so the
             // instructions after it are still read at the right place.
             w[at] = (w[at] & 0xFFFF0000u) | 0x7FF;
         }},
        {"a duplicate id", "defined twice",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpFAdd, 1, m.sum) + 2] = m.v; }},
        {"a store to an input", "read-only storage",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpStore, 1, m.sum) + 1] = m.uv; }},
        {"a block without its terminator", "ends before its control flow",
         [](Module&, auto& w) { erase(w, find(w, spv::Op::OpReturn)); }},
        {"a branch back to an earlier block", "other than the construct's merge",
         [](Module&, auto& w) {
             size_t at = find(w, spv::Op::OpBranch);
             // The first label opens the entry block of the module's only function, which lies
             // before every branch. SPIR-V allows no branch to an entry block.
             w[at + 1] = w[find(w, spv::Op::OpLabel) + 1];
         }},
        {"a conditional branch on a non-boolean", "not a boolean",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpBranchConditional) + 1] = m.sum; }},
        {"an interface variable without a location", "Location and BuiltIn",
         [](Module& m, auto& w) { erase(w, find(w, spv::Op::OpDecorate, 0, m.uv)); }},
        {"a resource without its binding", "descriptor set and binding",
         [](Module&, auto& w) {
             // Operand 1 of OpDecorate is the decoration. Just the first Binding goes; that
             // variable's descriptor set decoration stays.
             erase(w, find(w, spv::Op::OpDecorate, 1, static_cast<uint32_t>(spv::Decoration::Binding)));
         }},
        {"an import after the memory model", "section's order",
         [](Module&, auto& w) {
             size_t at = find(w, spv::Op::OpExtInstImport);
             // Copied out before the erase, which destroys the original words.
             std::vector<uint32_t> ins(w.begin() + at, w.begin() + at + (w[at] >> 16));
             erase(w, at);
             // Looked up after the erase, because the import stood before the memory model and its
             // removal moved it. OpMemoryModel is three words long, so +3 is the position right
             // behind it.
             size_t model = find(w, spv::Op::OpMemoryModel);
             w.insert(w.begin() + model + 3, ins.begin(), ins.end());
         }},
        {"an interface variable missing from the entry point", "entry point's interface",
         [](Module&, auto& w) {
             size_t at = find(w, spv::Op::OpEntryPoint);
             uint32_t count = w[at] >> 16;
             // The interface ids are the last operands of OpEntryPoint, so dropping its final word
             // drops one variable. The count is then lowered by one to match; otherwise the
             // instruction would swallow the first word of the next.
             w.erase(w.begin() + at + count - 1);
             w[at] = ((count - 1) << 16) | (w[at] & 0xFFFF);
         }},
        {"an id beyond the bound", "outside the bound", [](Module& m, auto& w) { w[3] = m.sum; }},
        {"a uniform array stride its layout forbids", "array stride",
         [](Module&, auto& w) {
             // +3 is the literal after the target and the decoration. Eight bytes is less than the
             // 16 of one element, so neighbouring elements would overlap.
             w[find(w, spv::Op::OpDecorate, 1, static_cast<uint32_t>(spv::Decoration::ArrayStride)) + 3] = 8;
         }},
        {"a kill in a vertex stage", "OpKill outside a fragment stage",
         [](Module&, auto& w) {
             w[find(w, spv::Op::OpEntryPoint) + 1] = static_cast<uint32_t>(spv::ExecutionModel::Vertex);
             // OriginUpperLeft belongs to fragment stages only, so it goes too; left in, it would
             // be a second reason to refuse the vertex entry point.
             erase(w, find(w, spv::Op::OpExecutionMode));
         }},
        {"a value returned from a void function", "void function",
         [](Module& m, auto& w) {
             size_t at = find(w, spv::Op::OpReturn);
             // OpReturn is one word and OpReturnValue two, so the first word is rewritten with the
             // new count and the value is inserted behind it.
             w[at] = (2u << 16) | static_cast<uint32_t>(spv::Op::OpReturnValue);
             w.insert(w.begin() + static_cast<ptrdiff_t>(at) + 1, m.sum);
         }},
        {"a missing memory model", "memory model is missing",
         [](Module&, auto& w) { erase(w, find(w, spv::Op::OpMemoryModel)); }},
        {"a word count that cuts an instruction short", "operand words",
         [](Module& m, auto& w) {
             size_t at = find(w, spv::Op::OpFAdd, 1, m.sum);
             // OpFAdd has five words. A count of 3 ends it after the result id, leaving both
             // addends outside the instruction.
             w[at] = (3u << 16) | (w[at] & 0xFFFF);
         }},
        {"a sample of a vector of the wrong size", "vector of 4",
         [](Module& m, auto& w) { w[find(w, spv::Op::OpImageSampleImplicitLod) + 1] = m.f32; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Module m = fragment_module();
        std::vector<uint32_t> w = m.words;
        c.mutate(m, w);
        // Guards against an edit that changes nothing, which would test the valid module again.
        // `m.words` stays untouched for this because the case works on a copy.
        ASSERT_NE(w, m.words);
        auto own = validate(w);
        auto full = validate_full(w);
        EXPECT_FALSE(own.has_value()) << disassemble(w);
        EXPECT_FALSE(full.has_value()) << disassemble(w);
        // error() may be read only when there is no value. Our message must begin with "word "
        // (rfind at position 0 matches only a prefix) and name the expected fault; the wording of
        // SPIRV-Tools is not checked.
        if (!own) {
            EXPECT_EQ(own.error().rfind("word ", 0), 0u) << own.error();
            EXPECT_NE(own.error().find(c.expected), std::string::npos) << own.error();
        }
    }
}

// An if whose two branches both end the invocation leaves its merge block
// unreachable; the code after it (which the builder still emits) must not
// make the module invalid for one validator and valid for the other.
TEST(SpirvValidate, UnreachableMergeBlocksAgree) {
    // The unreachable block either computes with `v`, loaded before the if, or stores only a
    // constant, so both a use across blocks and none are compared.
    for (bool use_in_merge : {false, true}) {
        ModuleBuilder b;
        Id f32 = b.type_f32(), v4 = b.type_vector(f32, 4);
        Id in = b.global_variable(v4, spv::StorageClass::Input);
        b.location(in, 0);
        Id out = b.global_variable(v4, spv::StorageClass::Output);
        b.location(out, 0);
        Id fn = b.begin_function(b.type_void(), {});
        Id v = b.load(in);
        Id cond = b.binary(spv::Op::OpFOrdLessThan, b.type_bool(), b.composite_extract(f32, v, {0}),
                           b.const_f32(0));
        auto branch = b.begin_if(cond);
        b.kill();
        b.begin_else(branch);
        b.kill();
        b.end_if(branch);
        b.store(out, use_in_merge ? b.binary(spv::Op::OpFMul, v4, v, v) : b.const_null(v4));
        b.return_void();
        b.end_function();
        b.entry_point(spv::ExecutionModel::Fragment, fn, "main");
        b.execution_mode(fn, spv::ExecutionMode::OriginUpperLeft);
        auto words = b.words();
        auto own = validate(words);
        auto full = validate_full(words);
        // Asks only for the same verdict, whichever it is, and prints both messages when they
        // differ.
        EXPECT_EQ(own.has_value(), full.has_value())
            << (own ? "" : own.error()) << (full ? "" : full.error());
    }
}

// Random mutants of the module: whatever ours accepts, SPIRV-Tools accepts.
TEST(SpirvValidate, MutantsTheValidatorAcceptsAreValid) {
    EXPECT_EQ(vindle::render::spirv::testing::mutants_agree(fragment_module().words, 34, 20000), "");
}

}  // namespace
