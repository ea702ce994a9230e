// The validator of the modules our builders make: one linear pass over the
// words that accepts only the opcodes, capabilities, storage classes,
// decorations and control flow the AGAL and Pixel Bender translators emit, and
// refuses everything else. What it accepts is valid SPIR-V for Vulkan 1.3; it
// is not a general validator (that is validate_full, SPIRV-Tools).
//
// What it holds to:
// - the header, every instruction's word count, ids below the bound and
//   defined once, the order of the module's sections;
// - every operand id defined before its use and, inside a function, defined in
//   a block that dominates the use; the only forward references are labels of
//   branches and merges, the entry point's function and the targets of names
//   and decorations;
// - the types of every result and operand;
// - one entry point (Vertex or Fragment) whose interface is every Input and
//   Output variable (every global from SPIR-V 1.4), locations and built-ins,
//   descriptor sets and bindings, uniform block layouts;
// - structured control flow as the builder's if / else makes it: a header
//   ends in OpSelectionMerge and OpBranchConditional to its "then" block, which
//   comes next; the "then" blocks end with a branch to the merge block (or a
//   return, kill or unreachable), the "else" block follows, then the merge
//   block. Nothing branches backwards, so there are no loops.

#include <algorithm>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "render/spirv/builder.hpp"

namespace vindle::render::spirv {

namespace {

using Op = spv::Op;
using SC = spv::StorageClass;

// The role an id took at its definition. None means no definition has been reached yet, which is
// how define() detects a second definition and finish() detects an id that was decorated or named
// but left undefined. Constant, Variable and Value are the three kinds value() accepts as
// operands; Value covers function parameters as well as instruction results.
enum class Kind : uint8_t { None, Type, Constant, Variable, Value, Function, Label, Import };

// Decorations an id carries (bits of Info::decorations).
enum : uint8_t {
    // One bit each, so a definition can be tested against a mask in one step: a resource must have
    // D_SET | D_BINDING, 4 + 8 = 12, and decorations_allowed() rejects whatever lies outside the
    // mask it is given.
    D_LOCATION = 1,
    D_BUILTIN = 2,
    D_SET = 4,
    D_BINDING = 8,
    D_BLOCK = 16,
    D_STRIDE = 32,
};

// What the pass knows of one id. The entries exist from header() on, one for each number below the
// bound, so decorations and forward references can be written before the id's definition is
// reached. define() sets the kind, opcode and type and leaves the decorations as they were. The
// meaning of a and b depends on op, so test op before reading them.
struct Info {
    Kind kind = Kind::None;
    // Cleared when the pass leaves the region the definition dominates, while kind stays set: the
    // id can no longer be an operand but still counts as taken, so using its number again in a
    // later block or function is refused.
    bool visible = false;  // may be used as an operand here
    bool pending = false;  // a label named by a branch or merge, not yet defined
    uint8_t decorations = 0;
    Op op = Op::OpNop;  // the defining opcode
    // A function keeps its function type here, and an image type keeps its sampled component type,
    // which sample() compares with the result.
    uint32_t type = 0;  // of a value: its type
    // Types: TypeInt (width, signed), TypeFloat (width), TypeVector (component,
    // count), TypeMatrix (column, columns), TypeArray (element, length),
    // TypePointer (storage, pointee), TypeImage (dim, arrayed), TypeStruct and
    // TypeFunction (first, count in lists_). Constants: OpConstant (value).
    uint32_t a = 0, b = 0;
    // Meaningful where the matching bit in decorations is set: 0 is a valid location, set and
    // binding, so the value alone cannot show whether the decoration was given.
    uint32_t location = 0, builtin = 0, set = 0, binding = 0, stride = 0;
    // Blocks are numbered from 1 within a function, so the default 0 matches no block.
    uint32_t block = 0;  // results of OpSampledImage: the block they were made in
};

// One open if / else. It is pushed by the header's conditional branch and popped when the else
// block ends, so while an arm is being read the top of constructs_ is the innermost construct and
// names the one block an OpBranch may target.
struct Construct {
    uint32_t merge, else_label;
    bool in_else;
    // Ids logged from this position on belong to an arm and are hidden when that arm ends. Ids
    // before it come from the header or from blocks that dominate it, and stay usable in both arms
    // and in the merge block.
    size_t mark;  // visible_log_ size at the header
};

// The names of the opcodes in messages; nullptr for the ones never accepted.
const char* op_name(Op op) {
    // This table is also a filter: body_instruction() refuses an opcode without a name. A new
    // opcode therefore needs an entry here as well as a case in the checks. A name alone does not
    // make an opcode accepted: OpPhi and OpLoopMerge are listed but have no case of their own.
    switch (op) {
        // clang-format off
#define N(x) case Op::Op##x: return "Op" #x;
        N(Capability) N(Extension) N(ExtInstImport) N(MemoryModel) N(EntryPoint) N(ExecutionMode) N(Name)
        N(MemberName) N(Decorate) N(MemberDecorate) N(TypeVoid) N(TypeBool) N(TypeInt) N(TypeFloat)
        N(TypeVector) N(TypeMatrix) N(TypeArray) N(TypeRuntimeArray) N(TypeStruct) N(TypePointer)
        N(TypeFunction) N(TypeImage) N(TypeSampler) N(TypeSampledImage) N(Constant) N(ConstantTrue)
        N(ConstantFalse) N(ConstantComposite) N(ConstantNull) N(Variable) N(Function) N(FunctionParameter)
        N(FunctionEnd) N(FunctionCall) N(Label) N(Load) N(Store) N(AccessChain) N(CompositeExtract)
        N(CompositeInsert) N(CompositeConstruct) N(VectorShuffle) N(ExtInst) N(FAdd) N(FSub) N(FMul) N(FDiv)
        N(FMod) N(FNegate) N(IAdd) N(ISub) N(IMul) N(SDiv) N(SMod) N(Not) N(Dot) N(MatrixTimesVector)
        N(VectorTimesMatrix) N(Transpose) N(FOrdEqual) N(FUnordNotEqual) N(FOrdLessThan) N(FOrdGreaterThan)
        N(FOrdLessThanEqual) N(FOrdGreaterThanEqual) N(IEqual) N(INotEqual) N(SLessThan) N(SLessThanEqual)
        N(LogicalAnd) N(LogicalOr) N(All) N(Any) N(Select) N(ConvertFToU) N(ConvertFToS) N(ConvertSToF) N(DPdx)
        N(DPdy) N(SampledImage) N(ImageSampleImplicitLod) N(ImageSampleExplicitLod) N(ImageQuerySizeLod)
        N(SelectionMerge) N(LoopMerge) N(Branch) N(BranchConditional) N(Return) N(ReturnValue) N(Kill)
        N(Unreachable) N(Phi)
#undef N
        default: return nullptr;
        // clang-format on
    }
}

// Reads the module once, front to back, for a single run(). Knowledge flows forward through the
// members: header() sizes info_, the early sections record capabilities, stage and decorations,
// the definitions are judged against them, and finish() settles what needs all ids to be known. A
// check that fails records its message through fail() and returns false, and that false travels up
// to run(), which stops.
class Checker {
public:
    // Keeps a view, not a copy: the words must outlive the checker.
    explicit Checker(std::span<const uint32_t> words) : w_(words) {}

    std::expected<void, std::string> run() {
        if (!header()) return std::unexpected(std::move(error_));
        // The header takes five words, so the first instruction starts at index 5.
        size_t at = 5;
        while (at < w_.size()) {
            uint32_t first = w_[at];
            uint32_t count = first >> 16;
            // A count of 0 would leave `at` where it is and loop for ever, and a count beyond the
            // end would make the subspan below reach outside the module, so both end the pass
            // before ins_ is formed.
            if (count == 0 || at + count > w_.size()) {
                at_ = at;
                fail("an instruction's word count runs past the module's end");
                break;
            }
            at_ = at;
            op_ = static_cast<Op>(first & 0xFFFF);
            // ins_ leaves out the word with the opcode and count, so operand indices start at 0.
            // For an instruction with a result, ins_[0] is the result type, ins_[1] the result id
            // and ins_[2] the first operand proper.
            ins_ = w_.subspan(at + 1, count - 1);
            if (!instruction()) break;
            at += count;
        }
        // finish() overwrites at_ and op_ and expects a module read to its end, so it runs only
        // when the loop stopped without an error.
        if (error_.empty()) finish();
        if (!error_.empty()) return std::unexpected(std::move(error_));
        return {};
    }

private:
    // ---- failure

    bool fail(std::string_view text) {
        // The first message wins. Callers further up may call fail() again on their way out, and
        // the earlier text with its word position is the precise one.
        if (error_.empty()) {
            const char* name = op_name(op_);
            error_ = fmt::format("word {}: {}{}{}", at_, name ? name : "", name ? ": " : "", text);
        }
        // The constant false lets a check end with `return fail(...)`, and lets helpers that
        // return a number write `return fail(...), 0`.
        return false;
    }

    // ---- ids

    bool in_range(uint32_t id) { return id != 0 && id < bound_; }

    // Defines a result id.
    bool define(uint32_t id, Kind kind, uint32_t type = 0) {
        // The range test must come before info_ is indexed, as info_ has exactly bound_ entries.
        if (!in_range(id)) return fail(fmt::format("result id {} is outside the bound {}", id, bound_));
        Info& i = info_[id];
        // Testing kind rather than visible makes ids unique across the whole module: an id hidden
        // at the end of its block or function still has its kind.
        if (i.kind != Kind::None) return fail(fmt::format("id %{} is defined twice", id));
        // A branch or merge has already promised this id as a block label, so another sort of
        // definition would leave that branch without a target.
        if (i.pending && kind != Kind::Label) return fail(fmt::format("%{} names a label", id));
        i.kind = kind;
        i.op = op_;
        i.type = type;
        i.visible = true;
        // Ids made at module level are not logged and so stay visible to the end. Inside a
        // function they are logged in order, which lets undo() hide exactly those of an arm that
        // has ended.
        if (in_function_) visible_log_.push_back(id);
        return true;
    }

    // The id of an earlier type.
    bool type_operand(uint32_t id) {
        // The section order refuses type instructions once a function has begun, so type ids do
        // not enter visible_log_ and remain usable in the functions that follow.
        if (!in_range(id) || info_[id].kind != Kind::Type || !info_[id].visible)
            return fail(fmt::format("%{} is not a type defined before it", id));
        return true;
    }

    // The type of a value defined before and visible here (0 and a failure if not).
    uint32_t value(uint32_t id) {
        // The comma expression records the failure and yields 0. No id 0 exists, so 0 cannot be
        // mistaken for a type.
        if (!in_range(id)) return fail(fmt::format("operand id {} is outside the bound", id)), 0;
        const Info& i = info_[id];
        bool is_value = i.kind == Kind::Constant || i.kind == Kind::Variable || i.kind == Kind::Value;
        if (!is_value || !i.visible) {
            // Two different faults get two messages: an id that is undefined or hidden here, and
            // an id that exists but is a type, label, function or import.
            if (i.kind == Kind::None || (is_value && !i.visible))
                fail(fmt::format("%{} is used before its definition or where it does not dominate", id));
            else
                fail(fmt::format("%{} is not a value", id));
            return 0;
        }
        return i.type;
    }

    // ---- types

    const Info& t(uint32_t type) const { return info_[type]; }
    // Type 0 is what component(), member() and value() give when there is no answer. Treating it
    // as matching nothing lets calls be chained: float_sv() of a pointer type asks is_float(0) and
    // gets false.
    bool is(uint32_t type, Op op) const { return type != 0 && t(type).op == op; }
    bool is_float(uint32_t type) const { return is(type, Op::OpTypeFloat); }
    bool is_int(uint32_t type) const { return is(type, Op::OpTypeInt); }
    bool is_bool(uint32_t type) const { return is(type, Op::OpTypeBool); }
    bool is_scalar(uint32_t type) const { return is_float(type) || is_int(type) || is_bool(type); }
    // The component of a scalar or vector type; 0 for anything else.
    uint32_t component(uint32_t type) const {
        // Booleans count as scalars, so `component(type) != 0` serves elsewhere as the test for "a
        // scalar or vector of some kind".
        if (is_scalar(type)) return type;
        if (is(type, Op::OpTypeVector)) return t(type).a;
        return 0;
    }
    uint32_t count(uint32_t type) const {
        // The 0 returned for matrices, arrays and other types matches no vector size, so comparing
        // counts also rejects such operands.
        if (is_scalar(type)) return 1;
        if (is(type, Op::OpTypeVector)) return t(type).b;
        return 0;
    }
    bool float_sv(uint32_t type) const { return is_float(component(type)); }
    bool int_sv(uint32_t type) const { return is_int(component(type)); }
    bool bool_sv(uint32_t type) const { return is_bool(component(type)); }
    bool numeric_sv(uint32_t type) const { return float_sv(type) || int_sv(type); }
    // A value type of Function storage, constants and function parameters:
    // scalars, vectors, matrices and arrays without a stride of them.
    bool plain(uint32_t type) const {
        // A nested array cannot occur here, since OpTypeArray takes scalars, vectors and matrices
        // as elements. Arrays with a stride are kept apart because they belong to uniform blocks.
        if (component(type) || is(type, Op::OpTypeMatrix)) return true;
        return is(type, Op::OpTypeArray) && !(t(type).decorations & D_STRIDE);
    }
    // A type a uniform block may hold: numeric scalars and vectors, arrays of
    // them with a stride.
    bool block_member(uint32_t type) const {
        // Matrices are left out, and with them the layout decorations they would need inside a
        // block; a strided array of vectors is accepted instead. Booleans are left out too, which
        // numeric_sv() takes care of.
        if (numeric_sv(type)) return true;
        return is(type, Op::OpTypeArray) && (t(type).decorations & D_STRIDE) && numeric_sv(t(type).a);
    }
    std::span<const uint32_t> list(uint32_t type) const {
        // A view into lists_, valid until the next struct or function type is appended. For a
        // function type the first entry is the return type and the parameters follow.
        return std::span(lists_).subspan(t(type).a, t(type).b);
    }
    // The type at index `index` of a composite (0 when out of range).
    uint32_t member(uint32_t type, uint64_t index) const {
        // The parts of a vector, matrix or array share the one type in a, so there the index
        // matters for the range check alone; a struct looks its member up in lists_. The index is
        // 64 bits wide so that adding it to the list position cannot wrap.
        const Info& i = t(type);
        switch (i.op) {
            case Op::OpTypeVector:
            case Op::OpTypeMatrix: return index < i.b ? i.a : 0;
            case Op::OpTypeArray: return index < array_length(type) ? i.a : 0;
            case Op::OpTypeStruct: return index < i.b ? lists_[i.a + index] : 0;
            default: return 0;
        }
    }
    // Two steps: b of the array type is the id of its length constant, and a of that constant is
    // the number. For an array of length %9, where %9 is an OpConstant 8, this gives 8.
    uint32_t array_length(uint32_t type) const { return t(t(type).b).a; }
    // The column type's component count: a matrix with 4 columns of 3-component vectors has b = 4
    // and 3 rows.
    uint32_t matrix_rows(uint32_t type) const { return t(t(type).a).b; }

    // ---- the header and the sections

    bool header() {
        at_ = 0;
        // Must come first, as the checks below index words 0 to 4.
        if (w_.size() < 5) return fail("the module is shorter than its header");
        if (w_[0] != spv::MagicNumber) return fail("the magic number is wrong");
        version_ = w_[1];
        // The version is 0x00MMmm00: 0x00010300 is 1.3. The range admits 1.0 to 1.5, and the mask
        // refuses a number inside the range whose lowest byte is set, such as 0x00010301.
        if (version_ < 0x00010000 || version_ > 0x00010500 || (version_ & 0xFF0000FF))
            return fail(fmt::format("version {:#x} is not accepted", version_));
        bound_ = w_[3];
        // The bound decides how many entries info_ gets below, so the cap of 0x400000 (4194304)
        // also limits that allocation. A bound of 0 would leave no room even for the unused id 0.
        if (bound_ == 0 || bound_ > 0x400000)
            return fail(fmt::format("the id bound {} is not accepted", bound_));
        if (w_[4] != 0) return fail("the schema word is not 0");
        info_.assign(bound_, Info{});
        return true;
    }

    // Sections in their order: capabilities 1, imports 3, memory model 4, entry
    // points 5, execution modes 6, names 7, decorations 8, globals 9, functions 10.
    bool section(int s) {
        // Section numbers may repeat or rise but not fall. This is what guarantees that
        // decorations are known before the definitions they apply to, and that no type or constant
        // follows the first function.
        if (s < section_) return fail("the instruction is out of its section's order");
        if (s > 4 && !memory_model_) return fail("the memory model is missing");
        // Tested once, on the way into the globals. The checks from there on read model_ and
        // compare with entry_function_, so both have to be set by then.
        if (s >= 9 && section_ < 9 && !entry_function_) return fail("the module has no entry point");
        section_ = s;
        return true;
    }

    // The operand count is checked before operands are read by index: words() for instructions of
    // fixed length, at_least() for those with a variable tail.
    bool words(size_t n) {
        if (ins_.size() != n) return fail(fmt::format("{} operand words, expected {}", ins_.size(), n));
        return true;
    }
    bool at_least(size_t n) {
        if (ins_.size() < n)
            return fail(fmt::format("{} operand words, expected at least {}", ins_.size(), n));
        return true;
    }
    // A literal string at ins_[from]; the index of the word after it (0 if bad).
    size_t string_at(size_t from, std::string_view* text = nullptr) {
        // Strings are packed four bytes to a word, lowest byte first, with a zero byte at the end.
        // "main" fills one word, so its terminator needs a second one; read from index 2, it gives
        // 4.
        for (size_t i = from; i < ins_.size(); ++i) {
            uint32_t word = ins_[i];
            for (int byte = 0; byte < 4; ++byte) {
                if (((word >> (8 * byte)) & 0xFF) != 0) continue;
                // The rest of the word must be padding.
                if (byte < 3 && (word >> (8 * (byte + 1))) != 0)
                    return fail("a string's padding is not zero"), 0;
                // The view points into the module's own words and excludes the terminator. The
                // length is the bytes of the full words before this one plus the position of the
                // zero byte.
                if (text)
                    *text = std::string_view(reinterpret_cast<const char*>(ins_.data() + from),
                                             (i - from) * 4 + static_cast<size_t>(byte));
                return i + 1;
            }
        }
        // Callers start at index 1 or later, so a good result is at least 2 and 0 is free to mean
        // failure.
        return fail("a string is not terminated"), 0;
    }

    bool instruction() {
        // The global sections are guarded here or at the top of their handlers by section(). The
        // instructions of a function body have no section number; in_function_, in_block_ and
        // expect_ decide whether they may appear.
        switch (op_) {
            case Op::OpCapability: return capability();
            case Op::OpExtInstImport: return ext_import();
            case Op::OpMemoryModel:
                if (!section(4) || !words(2)) return false;
                if (memory_model_) return fail("a second memory model");
                if (ins_[0] != uint32_t(spv::AddressingModel::Logical) ||
                    ins_[1] != uint32_t(spv::MemoryModel::GLSL450))
                    return fail("only the Logical GLSL450 memory model is accepted");
                memory_model_ = true;
                return true;
            case Op::OpEntryPoint: return entry_point();
            case Op::OpExecutionMode: return execution_mode();
            case Op::OpName:
                // The string must end exactly at the instruction's last word. When string_at() has
                // already reported a fault the expression just passes false on; otherwise the
                // string ended early and the count is what is wrong.
                if (!section(7) || !at_least(2) || string_at(1) != ins_.size())
                    return error_.empty() ? fail("the name's word count is wrong") : false;
                // The target is usually defined later, so it is recorded with its word position
                // and checked in finish(). UINT32_MAX in the member slot marks a name for the id
                // as a whole.
                names_.push_back({ins_[0], UINT32_MAX, at_});
                return true;
            case Op::OpMemberName:
                if (!section(7) || !at_least(3) || string_at(2) != ins_.size())
                    return error_.empty() ? fail("the name's word count is wrong") : false;
                names_.push_back({ins_[0], ins_[1], at_});
                return true;
            case Op::OpDecorate: return decorate();
            case Op::OpMemberDecorate: return member_decorate();
            case Op::OpTypeVoid:
            case Op::OpTypeBool:
            case Op::OpTypeInt:
            case Op::OpTypeFloat:
            case Op::OpTypeVector:
            case Op::OpTypeMatrix:
            case Op::OpTypeArray:
            case Op::OpTypeStruct:
            case Op::OpTypePointer:
            case Op::OpTypeFunction:
            case Op::OpTypeImage:
            case Op::OpTypeSampler:
            case Op::OpTypeSampledImage: return section(9) && type_instruction();
            case Op::OpConstant:
            case Op::OpConstantTrue:
            case Op::OpConstantFalse:
            case Op::OpConstantComposite:
            case Op::OpConstantNull: return section(9) && constant();
            // The same opcode declares globals and function variables; where it stands decides
            // which rules apply. Inside a function section() must not be called with 9, as the
            // pass is already in section 10.
            case Op::OpVariable: return in_function_ ? local_variable() : (section(9) && global_variable());
            case Op::OpFunction: return section(10) && function();
            case Op::OpFunctionParameter: return parameter();
            case Op::OpFunctionEnd: return function_end();
            case Op::OpLabel: return label();
            default: return body_instruction();
        }
    }

    bool capability() {
        if (!section(1) || !words(1)) return false;
        auto c = static_cast<spv::Capability>(ins_[0]);
        uint32_t bit;
        // Each accepted capability gets one bit. Later checks test them: 1 (Shader) at the entry
        // point, 4 (ImageQuery) for the size query and 8 (ImageCubeArray) for cube array types.
        switch (c) {
            case spv::Capability::Shader: bit = 1; break;
            case spv::Capability::Matrix: bit = 2; break;
            case spv::Capability::ImageQuery: bit = 4; break;
            case spv::Capability::ImageCubeArray: bit = 8; break;
            default: return fail(fmt::format("capability {} is not accepted", ins_[0]));
        }
        if (capabilities_ & bit) return fail("a capability declared twice");
        capabilities_ |= bit;
        return true;
    }

    bool ext_import() {
        if (!section(3) || !at_least(2)) return false;
        std::string_view text;
        // "GLSL.std.450" is 12 characters, so it takes three words plus one for the terminator:
        // starting at index 1, string_at() returns 5, and the instruction must have exactly 5
        // operand words.
        if (string_at(1, &text) != ins_.size())
            return error_.empty() ? fail("the word count is wrong") : false;
        if (text != "GLSL.std.450") return fail("only the GLSL.std.450 instructions are accepted");
        if (glsl_) return fail("GLSL.std.450 imported twice");
        if (!decorations_allowed(ins_[0], 0) || !define(ins_[0], Kind::Import)) return false;
        // Kept for ext_inst(), which compares it with the set operand; 0 means that nothing has
        // been imported.
        glsl_ = ins_[0];
        return true;
    }

    bool entry_point() {
        if (!section(5) || !at_least(3)) return false;
        if (!(capabilities_ & 1)) return fail("the Shader capability is missing");
        // entry_function_ doubles as the flag for "an entry point was seen". That works because
        // in_range() below refuses id 0.
        if (entry_function_) return fail("a second entry point");
        auto m = static_cast<spv::ExecutionModel>(ins_[0]);
        if (m != spv::ExecutionModel::Vertex && m != spv::ExecutionModel::Fragment)
            return fail("only Vertex and Fragment entry points are accepted");
        // The stage has to be known this early: it decides which built-ins and inputs the globals
        // may have, and whether derivatives, implicit level of detail and OpKill are allowed.
        model_ = m;
        if (!in_range(ins_[1])) return fail("the entry point's function is outside the bound");
        entry_function_ = ins_[1];
        size_t after = string_at(2);
        if (!after) return false;
        // What follows the name is the interface list. Its variables come later in the module, so
        // here the ids are just range-checked and kept; finish() compares them with the variables
        // actually declared.
        interface_.assign(ins_.begin() + static_cast<ptrdiff_t>(after), ins_.end());
        for (uint32_t id : interface_)
            if (!in_range(id)) return fail("an interface id is outside the bound");
        // Sorting a copy puts equal ids next to each other, so one look at neighbours finds a
        // repeat.
        std::vector<uint32_t> sorted = interface_;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return fail("the interface lists a variable twice");
        return true;
    }

    bool execution_mode() {
        if (!section(6) || !words(2)) return false;
        if (ins_[0] != entry_function_) return fail("the execution mode is not for the entry point");
        if (ins_[1] != uint32_t(spv::ExecutionMode::OriginUpperLeft) ||
            model_ != spv::ExecutionModel::Fragment)
            return fail("only OriginUpperLeft, on a fragment entry point, is accepted");
        if (origin_upper_left_) return fail("OriginUpperLeft declared twice");
        origin_upper_left_ = true;
        return true;
    }

    bool decorate() {
        if (!section(8) || !at_least(2)) return false;
        uint32_t id = ins_[0];
        if (!in_range(id)) return fail("the decorated id is outside the bound");
        // The entry belongs to an id that is normally not defined yet; the bit and the value wait
        // there until its definition calls decorations_allowed().
        Info& i = info_[id];
        auto d = static_cast<spv::Decoration>(ins_[1]);
        uint8_t bit;
        uint32_t* slot = nullptr;
        switch (d) {
            case spv::Decoration::Location: bit = D_LOCATION, slot = &i.location; break;
            case spv::Decoration::BuiltIn: bit = D_BUILTIN, slot = &i.builtin; break;
            case spv::Decoration::DescriptorSet: bit = D_SET, slot = &i.set; break;
            case spv::Decoration::Binding: bit = D_BINDING, slot = &i.binding; break;
            case spv::Decoration::ArrayStride: bit = D_STRIDE, slot = &i.stride; break;
            case spv::Decoration::Block: bit = D_BLOCK; break;
            default: return fail(fmt::format("decoration {} is not accepted", ins_[1]));
        }
        // A decoration with a slot carries one literal, making three operand words: target,
        // decoration, value. Block has no slot and no literal, so it takes two.
        if (!words(slot ? 3 : 2)) return false;
        // Without this test a second decoration would silently replace the first one's value.
        if (i.decorations & bit) return fail(fmt::format("%{} has the decoration twice", id));
        i.decorations |= bit;
        if (slot) *slot = ins_[2];
        // A stride of 0 has to be refused here, since it would pass the multiple-of-16 test made
        // at the array type.
        if (d == spv::Decoration::ArrayStride && ins_[2] == 0) return fail("an array stride of 0");
        // Remembered so that finish() can report a decoration whose target was never defined.
        decorated_.push_back(id);
        return true;
    }

    bool member_decorate() {
        if (!section(8) || !words(4)) return false;
        if (ins_[2] != uint32_t(spv::Decoration::Offset))
            return fail("only member Offset decorations are accepted");
        if (!in_range(ins_[0])) return fail("the decorated id is outside the bound");
        // struct_type() looks for the offset of each member and expects to find a single one.
        for (const auto& o : offsets_)
            if (o.target == ins_[0] && o.member == ins_[1]) return fail("a member has two offsets");
        offsets_.push_back({ins_[0], ins_[1], ins_[3]});
        decorated_.push_back(ins_[0]);
        return true;
    }

    // The decorations a definition may carry.
    bool decorations_allowed(uint32_t id, uint8_t allowed) {
        if (!in_range(id)) return fail(fmt::format("result id {} is outside the bound {}", id, bound_));
        // Types, constants, variables and functions come after the decoration section, so all
        // their bits are set by the time they are defined. A mask of 0 means the definition may
        // carry none.
        if (info_[id].decorations & ~allowed)
            return fail(fmt::format("%{} carries a decoration it cannot have", id));
        return true;
    }

    // ---- types

    bool type_instruction() {
        if (!at_least(1)) return false;
        uint32_t id = ins_[0];
        // Types other than structs and arrays are declared once.
        if (op_ != Op::OpTypeStruct && op_ != Op::OpTypeArray) {
            // The key is the opcode and the operands without the result id, so two declarations of
            // a 32-bit signed integer collide even under different ids. The other checks rely on
            // this: they compare type ids, which would fail if one scalar or vector type had two
            // of them.
            std::vector<uint32_t> key{uint32_t(op_)};
            key.insert(key.end(), ins_.begin() + 1, ins_.end());
            for (const auto& k : unique_types_)
                if (k == key) return fail("a type declared twice");
            unique_types_.push_back(std::move(key));
        }
        // The id counts as a visible type from here on, before its operands are read. A type that
        // names itself as its operand is turned away by the kind tests in the cases below, so each
        // of them has to stay.
        if (!define(id, Kind::Type)) return false;
        Info& i = info_[id];
        uint8_t allowed = 0;
        switch (op_) {
            case Op::OpTypeVoid:
            case Op::OpTypeBool:
            case Op::OpTypeSampler:
                if (!words(1)) return false;
                break;
            case Op::OpTypeInt:
                if (!words(3)) return false;
                // b holds the signedness, 1 for signed. The array length, index and
                // float-to-unsigned checks read it from there.
                if (ins_[1] != 32 || ins_[2] > 1) return fail("only 32-bit integers are accepted");
                i.a = 32, i.b = ins_[2];
                break;
            case Op::OpTypeFloat:
                if (!words(2)) return false;
                if (ins_[1] != 32) return fail("only 32-bit floats are accepted");
                i.a = 32;
                break;
            case Op::OpTypeVector:
                if (!words(3) || !type_operand(ins_[1])) return false;
                if (!is_scalar(ins_[1])) return fail("a vector's component is not a scalar");
                if (ins_[2] < 2 || ins_[2] > 4) return fail("a vector of other than 2 to 4 components");
                i.a = ins_[1], i.b = ins_[2];
                break;
            case Op::OpTypeMatrix:
                if (!words(3) || !type_operand(ins_[1])) return false;
                // Integer and boolean columns are refused, so code that meets a matrix may take
                // its component to be a float.
                if (!is(ins_[1], Op::OpTypeVector) || !is_float(t(ins_[1]).a))
                    return fail("a matrix column is not a float vector");
                if (ins_[2] < 2 || ins_[2] > 4) return fail("a matrix of other than 2 to 4 columns");
                i.a = ins_[1], i.b = ins_[2];
                break;
            case Op::OpTypeArray: {
                if (!words(3) || !type_operand(ins_[1])) return false;
                uint32_t len = ins_[2];
                // The opcode test matters: a null constant is an integer constant too, but its a
                // field does not come from a literal.
                if (!in_range(len) || info_[len].kind != Kind::Constant || info_[len].op != Op::OpConstant ||
                    !is_int(info_[len].type))
                    return fail("an array length is not an integer constant");
                // The sign decides how the word is read: 0x80000000 is a large length as an
                // unsigned constant and a negative one as a signed constant. Zero is refused for
                // both.
                if (info_[len].a == 0 || (t(info_[len].type).b == 1 && int32_t(info_[len].a) < 0))
                    return fail("an array length is not positive");
                uint32_t element = ins_[1];
                if (!component(element) && !is(element, Op::OpTypeMatrix))
                    return fail("an array of other than scalars, vectors or matrices");
                i.a = element, i.b = len;
                allowed = D_STRIDE;
                // Arrays without a stride are the ones kept in Function storage and may hold any
                // accepted element, including booleans and matrices. Those with a stride go into
                // uniform blocks, where std140 spaces elements by multiples of 16 bytes: an array
                // of single floats needs a stride of 16, not 4.
                if (i.decorations & D_STRIDE) {
                    if (!numeric_sv(element)) return fail("an array with a stride of other than numbers");
                    if (i.stride % 16 != 0 || i.stride < 4 * count(element))
                        return fail("an array stride that uniform blocks cannot have");
                }
                break;
            }
            case Op::OpTypeStruct: return struct_type();
            case Op::OpTypePointer: {
                if (!words(3) || !type_operand(ins_[2])) return false;
                auto sc = static_cast<SC>(ins_[1]);
                uint32_t p = ins_[2];
                bool ok = false;
                // Limiting what each storage class may point to here means that loads, stores and
                // access chains need not ask again. Uniform takes structs for the block itself,
                // and scalars, vectors and strided arrays for pointers into it.
                switch (sc) {
                    case SC::Function: ok = plain(p) || (is(p, Op::OpTypeMatrix)); break;
                    case SC::Input:
                    case SC::Output: ok = numeric_sv(p); break;
                    case SC::Uniform: ok = block_member(p) || is(p, Op::OpTypeStruct); break;
                    case SC::UniformConstant: ok = is(p, Op::OpTypeImage) || is(p, Op::OpTypeSampler); break;
                    default: return fail(fmt::format("storage class {} is not accepted", ins_[1]));
                }
                if (!ok) return fail("a pointer to a type its storage class cannot hold");
                i.a = ins_[1], i.b = p;
                break;
            }
            case Op::OpTypeFunction: {
                if (!at_least(2) || !type_operand(ins_[1])) return false;
                if (!is(ins_[1], Op::OpTypeVoid) && !component(ins_[1]))
                    return fail("a function returning other than void, a scalar or a vector");
                for (size_t k = 2; k < ins_.size(); ++k) {
                    if (!type_operand(ins_[k])) return false;
                    if (!component(ins_[k]) && !is(ins_[k], Op::OpTypeMatrix))
                        return fail("a parameter of other than a scalar, vector or matrix");
                }
                // The list starts at operand 1, so it holds the return type first. void(float) is
                // stored as {void, float} with b = 2, and a function without parameters has b = 1.
                i.a = uint32_t(lists_.size()), i.b = uint32_t(ins_.size() - 1);
                lists_.insert(lists_.end(), ins_.begin() + 1, ins_.end());  // return type, parameters
                break;
            }
            case Op::OpTypeImage: {
                if (!words(8) || !type_operand(ins_[1])) return false;
                auto dim = static_cast<spv::Dim>(ins_[2]);
                if (!is_float(ins_[1])) return fail("an image of other than floats");
                if (dim != spv::Dim::Dim2D && dim != spv::Dim::Cube)
                    return fail("only 2D and cube images are accepted");
                // In operand order: depth must be 0, arrayed may be 0 or 1, multisampled must be
                // 0, sampled must be 1, and the format must be Unknown.
                if (ins_[3] != 0 || ins_[4] > 1 || ins_[5] != 0 || ins_[6] != 1 ||
                    ins_[7] != uint32_t(spv::ImageFormat::Unknown))
                    return fail(
                        "only sampled, single-sampled, non-depth images of unknown format are accepted");
                if (dim == spv::Dim::Cube && ins_[4] == 1 && !(capabilities_ & 8))
                    return fail("a cube array image without the ImageCubeArray capability");
                // b is 0 or 1, so the sampling and size query checks add it directly to the number
                // of components they need.
                i.a = ins_[2], i.b = ins_[4], i.type = ins_[1];  // the sampled type
                break;
            }
            case Op::OpTypeSampledImage:
                if (!words(2) || !type_operand(ins_[1])) return false;
                if (!is(ins_[1], Op::OpTypeImage)) return fail("a sampled image of other than an image");
                i.a = ins_[1];
                break;
            default: break;
        }
        // Arrays alone set a mask here, for their stride; the other types on this path may carry
        // no decoration. Structs have returned through struct_type() before this.
        return decorations_allowed(id, allowed);
    }

    // A uniform block: Block, every member with an offset, laid out as std140.
    bool struct_type() {
        uint32_t id = ins_[0];
        Info& i = info_[id];
        // Block is required as well as allowed, so a struct for other uses, such as a local
        // record, is not accepted.
        if (!decorations_allowed(id, D_BLOCK)) return false;
        if (!(i.decorations & D_BLOCK)) return fail("a struct that is not a uniform block");
        if (ins_.size() < 2) return fail("an empty struct");
        i.a = uint32_t(lists_.size()), i.b = uint32_t(ins_.size() - 1);
        uint32_t end = 0;
        for (uint32_t m = 0; m + 1 < ins_.size(); ++m) {
            uint32_t type = ins_[m + 1];
            if (!type_operand(type)) return false;
            if (!block_member(type)) return fail("a block member of a type blocks cannot hold");
            const Offset* o = nullptr;
            for (const auto& x : offsets_)
                if (x.target == id && x.member == m) o = &x;
            // The layout has to be written out: without an offset there is nothing to check the
            // member's position against.
            if (!o) return fail(fmt::format("member {} has no offset", m));
            // Size and alignment differ for 3-component vectors: 12 bytes, aligned to 16. A float
            // at 0, a vec3 at 16 and a float at 28 pass: the vec3 ends at 28, and the second float
            // needs a multiple of 4 that is not below 28.
            uint32_t size, align;
            if (is(type, Op::OpTypeArray)) {
                align = 16;
                // The product is taken in 64 bits, so a large stride times a large length reaches
                // the limit test below without wrapping.
                uint64_t s = uint64_t(t(type).stride) * array_length(type);
                if (s > 0x10000000) return fail("a block too large");
                size = uint32_t(s);
            } else {
                uint32_t n = count(type);
                size = 4 * n;
                align = n == 1 ? 4 : n == 2 ? 8 : 16;
            }
            // `end` is where the previous member stopped, so members must be declared in rising
            // offset order. Gaps are allowed; an offset below `end` is not.
            if (o->offset % align != 0 || o->offset < end)
                return fail(fmt::format("member {}'s offset breaks the block's layout", m));
            end = o->offset + size;
            if (is(type, Op::OpTypeArray)) end = (end + 15) & ~15u;
        }
        for (const auto& x : offsets_)
            if (x.target == id && x.member + 1 >= ins_.size())
                return fail("an offset for a member the struct lacks");
        lists_.insert(lists_.end(), ins_.begin() + 1, ins_.end());
        return true;
    }

    // ---- constants

    bool constant() {
        if (!at_least(2) || !type_operand(ins_[0])) return false;
        uint32_t type = ins_[0], id = ins_[1];
        switch (op_) {
            case Op::OpConstant:
                if (!words(3)) return false;
                // Types are limited to 32 bits, so one literal word holds the value, and three
                // operand words is the full length.
                if (!is_int(type) && !is_float(type)) return fail("a constant of other than a number");
                break;
            case Op::OpConstantTrue:
            case Op::OpConstantFalse:
                if (!words(2)) return false;
                if (!is_bool(type)) return fail("a boolean constant of another type");
                break;
            case Op::OpConstantNull:
                if (!words(2)) return false;
                if (!plain(type)) return fail("a null constant of a type it cannot have");
                break;
            default: {  // OpConstantComposite
                if (!plain(type) || is_scalar(type))
                    return fail("a composite constant of a type it cannot have");
                // For a vector b is the component count and for a matrix the column count, but for
                // an array b is the id of the length constant, so the length has to be fetched
                // through array_length().
                uint32_t n = is(type, Op::OpTypeArray) ? array_length(type) : t(type).b;
                if (ins_.size() - 2 != n) return fail("the number of constituents is wrong");
                for (size_t k = 2; k < ins_.size(); ++k) {
                    uint32_t c = ins_[k];
                    if (!in_range(c) || info_[c].kind != Kind::Constant || !info_[c].visible)
                        return fail(fmt::format("%{} is not a constant defined before", c));
                    // In vectors, matrices and arrays alike, a is the type of one part, so a
                    // single comparison covers all three. A constant mat4 needs four vec4
                    // constants, not sixteen floats.
                    if (info_[c].type != t(type).a) return fail("a constituent of the wrong type");
                }
            }
        }
        if (!decorations_allowed(id, 0) || !define(id, Kind::Constant, type)) return false;
        // Array lengths and constant indices are read from here. For a float this is its bit
        // pattern, so check the type before using it as a number.
        if (op_ == Op::OpConstant) info_[id].a = ins_[2];
        return true;
    }

    // ---- variables

    bool global_variable() {
        if (!words(3) || !type_operand(ins_[0])) return false;
        uint32_t ptr = ins_[0], id = ins_[1];
        // The storage class is written twice in a module, in the pointer type and in the variable,
        // and the two must agree.
        if (!is(ptr, Op::OpTypePointer) || t(ptr).a != ins_[2])
            return fail("the variable's type is not a pointer of its storage class");
        auto sc = static_cast<SC>(ins_[2]);
        uint32_t pointee = t(ptr).b;
        if (!define(id, Kind::Variable, ptr)) return false;
        const Info& i = info_[id];
        // Both lists feed the interface check in finish(): globals_ for versions from 1.4, io_ for
        // the ones before.
        globals_.push_back(id);
        switch (sc) {
            case SC::Input:
            case SC::Output: {
                io_.push_back(id);
                if (!decorations_allowed(id, D_LOCATION | D_BUILTIN)) return false;
                bool location = i.decorations & D_LOCATION, builtin = i.decorations & D_BUILTIN;
                // Equal means both or neither: a variable with both decorations is as wrong as one
                // with none.
                if (location == builtin)
                    return fail("an interface variable needs one of Location and BuiltIn");
                if (builtin) {
                    bool vec4 = count(pointee) == 4 && is_float(component(pointee));
                    auto b = static_cast<spv::BuiltIn>(i.builtin);
                    // Two cases pass, both 4-component float vectors: Position written by a vertex
                    // stage, and FragCoord read by a fragment stage. Position as an input, or
                    // FragCoord in a vertex stage, fails.
                    bool ok = vec4 && ((b == spv::BuiltIn::Position && sc == SC::Output &&
                                        model_ == spv::ExecutionModel::Vertex) ||
                                       (b == spv::BuiltIn::FragCoord && sc == SC::Input &&
                                        model_ == spv::ExecutionModel::Fragment));
                    if (!ok) return fail("a built-in that is not accepted here");
                    for (uint32_t other : builtins_)
                        if (other == i.builtin) return fail("a built-in declared twice");
                    builtins_.push_back(i.builtin);
                } else {
                    if (sc == SC::Input && model_ == spv::ExecutionModel::Fragment && !float_sv(pointee))
                        return fail("an integer fragment input (it would need Flat)");
                    if (i.location >= 32) return fail("a location beyond 31");
                    // Inputs and outputs are numbered separately, so the direction goes into bit
                    // 32 of the key: input 3 becomes 0x100000003 and output 3 becomes 3, and the
                    // two do not clash.
                    uint64_t key = uint64_t(sc == SC::Input) << 32 | i.location;
                    for (uint64_t other : locations_)
                        if (other == key) return fail(fmt::format("location {} is used twice", i.location));
                    locations_.push_back(key);
                }
                return true;
            }
            case SC::Uniform:
            case SC::UniformConstant: {
                // The pointer type rule admits Uniform pointers to vectors and arrays, which
                // access chains need, so the variable itself has to be held to a struct here.
                if (sc == SC::Uniform && !is(pointee, Op::OpTypeStruct))
                    return fail("a uniform variable that is not a block");
                if (!decorations_allowed(id, D_SET | D_BINDING)) return false;
                if ((i.decorations & (D_SET | D_BINDING)) != (D_SET | D_BINDING))
                    return fail("a resource without its descriptor set and binding");
                // The pair identifies the resource: set 0 binding 1 and set 1 binding 0 give
                // different keys.
                uint64_t key = uint64_t(i.set) << 32 | i.binding;
                for (uint64_t other : bindings_)
                    if (other == key) return fail("two resources share a binding");
                bindings_.push_back(key);
                return true;
            }
            default: return fail("a global variable of a storage class that is not accepted");
        }
    }

    bool local_variable() {
        // variables_allowed_ turns false at the first other instruction of a block, the terminator
        // included, so it is also false between the head of a later function and its first block,
        // where first_block_ still has its old value.
        if (!first_block_ || !variables_allowed_)
            return fail("a function variable outside the head of the first block");
        if (!words(4) || !type_operand(ins_[0])) return false;
        uint32_t ptr = ins_[0];
        if (ins_[2] != uint32_t(SC::Function) || !is(ptr, Op::OpTypePointer) || t(ptr).a != ins_[2])
            return fail("a function variable of another storage class");
        // Four operand words make the initializer compulsory, which means a local has a defined
        // value from its first load.
        uint32_t init = ins_[3];
        if (!in_range(init) || info_[init].kind != Kind::Constant || !info_[init].visible ||
            info_[init].type != t(ptr).b)
            return fail("the initializer is not a constant of the variable's type");
        return decorations_allowed(ins_[1], 0) && define(ins_[1], Kind::Variable, ptr);
    }

    // ---- functions and blocks

    bool function() {
        if (in_function_) return fail("a function inside a function");
        if (!words(4) || !type_operand(ins_[0]) || !type_operand(ins_[3])) return false;
        uint32_t fn_type = ins_[3];
        // list()[0] is the return type stored with the function type; it must be the same type id
        // as the instruction's result type.
        if (!is(fn_type, Op::OpTypeFunction) || list(fn_type)[0] != ins_[0])
            return fail("the function's type does not match its result type");
        if (ins_[2] != 0) return fail("function control other than None");
        uint32_t id = ins_[1];
        // define() runs while in_function_ is still false, so the function's id is not logged.
        // Otherwise function_end() would hide it again along with the ids of its body.
        if (!decorations_allowed(id, 0) || !define(id, Kind::Function, fn_type)) return false;
        info_[id].visible = false;  // callable once it is complete: no recursion
        if (id == entry_function_ && (list(fn_type).size() != 1 || !is(ins_[0], Op::OpTypeVoid)))
            return fail("the entry point's function is not void()");
        // Set after the id is defined: from here on, the ids that are defined go to visible_log_.
        in_function_ = true;
        function_ = id;
        return_type_ = ins_[0];
        // This span points into lists_. It stays valid for the whole function because the
        // instructions that grow lists_ belong to section 9 and are refused after the first
        // OpFunction.
        parameters_ = list(fn_type).subspan(1);
        next_parameter_ = 0;
        blocks_ = 0;
        // Parameters do not change this state, so they may come until the first label arrives,
        // which then checks that all of them were given.
        expect_ = Expect::First;
        return true;
    }

    bool parameter() {
        if (!in_function_ || blocks_ != 0) return fail("a parameter outside a function's head");
        if (!words(2)) return false;
        if (next_parameter_ >= parameters_.size() || parameters_[next_parameter_] != ins_[0])
            return fail("the parameter does not match the function's type");
        ++next_parameter_;
        return decorations_allowed(ins_[1], 0) && define(ins_[1], Kind::Value, ins_[0]);
    }

    bool label() {
        if (!in_function_) return fail("a label outside a function");
        if (!words(1)) return false;
        uint32_t id = ins_[0];
        // expect_ tells which label fits: the first may be a new id, a later one must be the exact
        // id that the control flow calls for. In the states None (a block is open) and End (the
        // body is complete) no label fits.
        if (expect_ == Expect::First) {
            if (next_parameter_ != parameters_.size()) return fail("the function lacks parameters");
            if (in_range(id) && info_[id].pending) return fail("the first block is a branch target");
            first_block_ = true;
        } else if (expect_ == Expect::Label) {
            if (id != expected_label_)
                return fail(fmt::format("block %{} is not the block that comes next", id));
            first_block_ = false;
        } else {
            return fail("a block begins where none may");
        }
        if (!decorations_allowed(id, 0) || !define(id, Kind::Label)) return false;
        info_[id].visible = false;
        info_[id].pending = false;
        in_block_ = true;
        // Set for each block, but local_variable() also asks for first_block_, so in practice it
        // opens the head of the first block only.
        variables_allowed_ = true;
        // Also serves as the number of the current block, which OpSampledImage results are tied
        // to.
        ++blocks_;
        expect_ = Expect::None;
        return true;
    }

    bool function_end() {
        if (!in_function_ || !words(0)) return fail("a function end outside a function");
        // End is reached when a block was terminated with no construct open, so an unclosed if or
        // a block without a terminator stops here.
        if (expect_ != Expect::End) return fail("the function ends before its control flow does");
        // Values, parameters and locals end with their function. Their kinds remain, so a later
        // function cannot define the same ids again.
        for (uint32_t id : visible_log_) info_[id].visible = false;
        visible_log_.clear();
        // From here the function may be called by those after it. As it was hidden while its body
        // was read, neither direct nor mutual recursion can be written.
        info_[function_].visible = true;
        in_function_ = false;
        return true;
    }

    // A label a branch or merge names: not defined, not already named.
    bool forward_label(uint32_t id) {
        // A label already defined would be a branch backwards, and one already pending would have
        // two headers. Both would break the single fixed block order that the dominance tracking
        // depends on.
        if (!in_range(id) || info_[id].kind != Kind::None || info_[id].pending)
            return fail(fmt::format("%{} is not a fresh block label", id));
        info_[id].pending = true;
        return true;
    }

    // After a terminator: which block comes next.
    void block_ended() {
        // Shared by all terminators except the conditional branch. With nothing open the function
        // has to end; otherwise the next block is fixed by the innermost construct. For an outer
        // if (then 10, else 11, merge 12) with an inner one in its then block (then 13, else 14,
        // merge 15), the order is 10, 13, 14, 15, 11, 12.
        in_block_ = false;
        if (constructs_.empty()) {
            expect_ = Expect::End;
            return;
        }
        Construct& c = constructs_.back();
        // Neither arm dominates the other or the merge block, so what the arm defined is hidden as
        // it ends. Results have to leave an arm through a variable, as OpPhi is not accepted.
        undo(c.mark);
        if (!c.in_else) {
            c.in_else = true;
            expected_label_ = c.else_label;
        } else {
            // The construct is popped before its merge block begins, because that block already
            // belongs to the enclosing construct: its terminator must lead to the outer merge
            // block or end the function.
            expected_label_ = c.merge;
            constructs_.pop_back();
        }
        expect_ = Expect::Label;
    }

    void undo(size_t mark) {
        // Shortening the log as well keeps the marks of the constructs still open correct, since
        // they lie at or below this one.
        for (size_t k = mark; k < visible_log_.size(); ++k) info_[visible_log_[k]].visible = false;
        visible_log_.resize(mark);
    }

    // ---- instructions inside blocks

    bool result(uint32_t* type) {
        if (!at_least(2) || !type_operand(ins_[0])) return false;
        *type = ins_[0];
        return true;
    }
    // Runs after the operands were checked, so an instruction cannot use its own result as an
    // operand.
    bool done(uint32_t type) { return decorations_allowed(ins_[1], 0) && define(ins_[1], Kind::Value, type); }

    bool body_instruction() {
        if (!op_name(op_)) return fail(fmt::format("opcode {} is not accepted", uint32_t(op_)));
        if (!in_function_ || !in_block_) return fail("an instruction outside a block");
        if (op_ != Op::OpVariable) variables_allowed_ = false;
        // The two instructions must be adjacent: the merge label is held in pending_merge_ just
        // until the branch takes it.
        if (merge_pending_ && op_ != Op::OpBranchConditional)
            return fail("a selection merge not followed by a conditional branch");
        switch (op_) {
            case Op::OpSelectionMerge:
                if (!words(2)) return false;
                if (ins_[1] != 0) return fail("selection control other than None");
                merge_pending_ = true;
                pending_merge_ = ins_[0];
                return true;
            case Op::OpBranchConditional: {
                // Each two-way branch must be announced by a merge. The loose branches that would
                // make the block structure ambiguous are refused.
                if (!merge_pending_) return fail("a conditional branch without a selection merge");
                merge_pending_ = false;
                if (!words(3)) return false;
                uint32_t cond = value(ins_[0]);
                if (!cond) return false;
                if (!is_bool(cond)) return fail("the condition is not a boolean");
                uint32_t merge = pending_merge_;
                uint32_t then_label = ins_[1], else_label = ins_[2];
                // An if without an else still needs a separate else block that does nothing but
                // branch to the merge block; naming the merge label as the false target is
                // refused.
                if (then_label == else_label || then_label == merge || else_label == merge)
                    return fail("the construct's blocks are not distinct");
                if (!forward_label(merge) || !forward_label(then_label) || !forward_label(else_label))
                    return false;
                // The mark is taken when the header is complete, so all that the header defined
                // lies before it and survives the undo() of both arms.
                constructs_.push_back({merge, else_label, false, visible_log_.size()});
                // block_ended() is not used here: the header has opened a construct of its own,
                // while block_ended() would move the enclosing one on as if its arm were finished.
                in_block_ = false;
                expect_ = Expect::Label;
                expected_label_ = then_label;
                return true;
            }
            case Op::OpBranch:
                if (!words(1)) return false;
                // Outside a construct there is nothing to branch to, and inside one the merge
                // block is the single target. An arm of an inner if therefore cannot jump straight
                // to the outer merge block.
                if (constructs_.empty() || ins_[0] != constructs_.back().merge)
                    return fail("a branch to other than the construct's merge block");
                block_ended();
                return true;
            case Op::OpReturn:
                if (!words(0)) return false;
                if (!is(return_type_, Op::OpTypeVoid)) return fail("the function returns a value");
                block_ended();
                return true;
            case Op::OpReturnValue: {
                if (!words(1)) return false;
                uint32_t type = value(ins_[0]);
                if (!type) return false;
                if (is(return_type_, Op::OpTypeVoid)) return fail("a value returned from a void function");
                if (type != return_type_) return fail("the returned value is not of the function's type");
                block_ended();
                return true;
            }
            case Op::OpKill:
                if (!words(0)) return false;
                if (model_ != spv::ExecutionModel::Fragment) return fail("OpKill outside a fragment stage");
                // Treated like a branch to the merge block as far as order goes: the else or merge
                // block still follows, even if both arms end the invocation and nothing reaches
                // it.
                block_ended();
                return true;
            case Op::OpUnreachable:
                if (!words(0)) return false;
                block_ended();
                return true;
            case Op::OpStore: {
                if (!words(2)) return false;
                uint32_t ptr = value(ins_[0]);
                // The second operand is looked at only if the first was good, so the message is
                // about the first fault. The same pattern, `b = a ? arg(3) : 0`, is used below,
                // which is why testing the last operand is enough.
                uint32_t type = ptr ? value(ins_[1]) : 0;
                if (!type) return false;
                if (!is(ptr, Op::OpTypePointer)) return fail("the target is not a pointer");
                auto sc = static_cast<SC>(t(ptr).a);
                // Output and Function are the storage classes a shader here may write; Input,
                // Uniform and UniformConstant are read-only.
                if (sc != SC::Output && sc != SC::Function) return fail("a store to read-only storage");
                if (t(ptr).b != type) return fail("the value is not of the pointer's type");
                return true;
            }
            default: break;
        }
        uint32_t type;
        if (!result(&type)) return false;
        if (!value_instruction(type)) return false;
        return done(type);
    }

    // The operand at `k` as a value; its type, 0 on failure.
    uint32_t arg(size_t k) { return k < ins_.size() ? value(ins_[k]) : (fail("an operand is missing"), 0); }

    bool same(uint32_t a, uint32_t b, const char* what) {
        if (a != b) return fail(fmt::format("{} are not of the same type", what));
        return true;
    }

    bool value_instruction(uint32_t type) {
        // Checks the operands against the result type and defines nothing itself; the caller
        // defines the result if this returns true. The cases compare type ids, which stands for
        // comparing types because scalars, vectors and matrices are declared once.
        switch (op_) {
            case Op::OpLoad: {
                if (!words(3)) return false;
                uint32_t ptr = arg(2);
                if (!ptr) return false;
                if (!is(ptr, Op::OpTypePointer)) return fail("the operand is not a pointer");
                if (t(ptr).b != type) return fail("the result is not of the pointer's type");
                // A whole uniform struct or strided array cannot be loaded. A block is read
                // through an access chain down to a scalar or vector.
                if (!plain(type) && !is(type, Op::OpTypeImage) && !is(type, Op::OpTypeSampler))
                    return fail("a load of a type that is not accepted");
                return true;
            }
            case Op::OpAccessChain: return access_chain(type);
            case Op::OpCompositeExtract: {
                if (!at_least(4)) return false;
                uint32_t current = arg(2);
                if (!current) return false;
                // Walks down one level per index, with the type of the part in `current`. On a
                // matrix of 4-component columns, indices 2, 1 go from the matrix to a vec4 and
                // then to a float. member() gives 0 for an index out of range or for a type
                // without parts.
                for (size_t k = 3; k < ins_.size(); ++k)
                    if (!(current = member(current, ins_[k]))) return fail("an index out of the composite");
                return same(current, type, "the result and the indexed part");
            }
            case Op::OpCompositeInsert: {
                if (!at_least(5)) return false;
                // The object to insert comes first and the composite second. The result has the
                // composite's type, while the object must match the part that the indices lead to.
                uint32_t object = arg(2), composite = object ? arg(3) : 0;
                if (!composite || !same(composite, type, "the result and the composite")) return false;
                uint32_t current = composite;
                for (size_t k = 4; k < ins_.size(); ++k)
                    if (!(current = member(current, ins_[k]))) return fail("an index out of the composite");
                return same(current, object, "the object and the indexed part");
            }
            case Op::OpCompositeConstruct: return composite_construct(type);
            case Op::OpVectorShuffle: {
                if (!at_least(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                if (!is(a, Op::OpTypeVector) || !is(b, Op::OpTypeVector) || !is(type, Op::OpTypeVector) ||
                    t(a).a != t(type).a || t(b).a != t(type).a)
                    return fail("the operands and the result are not vectors of one component type");
                // The result's size comes from the selectors, not from the operands: two vec4
                // operands with two selectors make a vec2. Selectors number the components of both
                // in a row, so for two vec4 operands 0 to 3 pick from the first and 4 to 7 from
                // the second. The special selector 0xFFFFFFFF, for an undefined component, falls
                // out of this range and is refused.
                if (ins_.size() - 4 != count(type)) return fail("the number of selectors is wrong");
                for (size_t k = 4; k < ins_.size(); ++k)
                    if (ins_[k] >= count(a) + count(b)) return fail("a selector out of range");
                return true;
            }
            case Op::OpExtInst: return ext_inst(type);
            case Op::OpFAdd:
            case Op::OpFSub:
            case Op::OpFMul:
            case Op::OpFDiv:
            case Op::OpFMod: {
                if (!words(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                if (!float_sv(type)) return fail("the result is not a float scalar or vector");
                return same(a, type, "the operands and the result") &&
                       same(b, type, "the operands and the result");
            }
            case Op::OpFNegate:
            case Op::OpDPdx:
            case Op::OpDPdy: {
                if (!words(3)) return false;
                uint32_t a = arg(2);
                if (!a) return false;
                if (!float_sv(type)) return fail("the result is not a float scalar or vector");
                if (op_ != Op::OpFNegate && model_ != spv::ExecutionModel::Fragment)
                    return fail("a derivative outside a fragment stage");
                return same(a, type, "the operand and the result");
            }
            case Op::OpIAdd:
            case Op::OpISub:
            case Op::OpIMul:
            case Op::OpSDiv:
            case Op::OpSMod: {
                if (!words(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                // Sizes are compared, not type ids, because SPIR-V lets signed and unsigned
                // operands mix here; the float cases above demand the same id instead.
                if (!int_sv(type) || !int_sv(a) || !int_sv(b) || count(a) != count(type) ||
                    count(b) != count(type))
                    return fail("the operands and the result are not integers of one size");
                return true;
            }
            case Op::OpNot: {
                if (!words(3)) return false;
                uint32_t a = arg(2);
                if (!a) return false;
                if (!int_sv(type) || !int_sv(a) || count(a) != count(type))
                    return fail("the operand and the result are not integers of one size");
                return true;
            }
            case Op::OpDot: {
                if (!words(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                if (!is(a, Op::OpTypeVector) || !is_float(t(a).a) || t(a).a != type)
                    return fail("the operands are not float vectors of the result's component");
                return same(a, b, "the operands");
            }
            case Op::OpMatrixTimesVector:
            case Op::OpVectorTimesMatrix: {
                if (!words(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                uint32_t m = op_ == Op::OpMatrixTimesVector ? a : b,
                         v = op_ == Op::OpMatrixTimesVector ? b : a;
                if (!is(m, Op::OpTypeMatrix) || !is(v, Op::OpTypeVector) || !is(type, Op::OpTypeVector))
                    return fail("the operands are not a matrix and a vector");
                // For 4 columns of 3-component vectors, matrix times vector takes a vec4 and gives
                // a vec3, and vector times matrix takes a vec3 and gives a vec4. `in` and `out`
                // hold these two sizes.
                uint32_t column = t(m).a, columns = t(m).b;
                uint32_t in = op_ == Op::OpMatrixTimesVector ? columns : count(column);
                uint32_t out = op_ == Op::OpMatrixTimesVector ? count(column) : columns;
                if (t(v).a != t(column).a || t(type).a != t(column).a || count(v) != in || count(type) != out)
                    return fail("the matrix, vector and result sizes do not match");
                return true;
            }
            case Op::OpTranspose: {
                if (!words(3)) return false;
                uint32_t m = arg(2);
                if (!m) return false;
                // Columns and rows change places: 4 columns of vec3 must become 3 columns of vec4,
                // with the same float component.
                if (!is(m, Op::OpTypeMatrix) || !is(type, Op::OpTypeMatrix) ||
                    t(t(m).a).a != t(t(type).a).a || t(m).b != matrix_rows(type) ||
                    t(type).b != matrix_rows(m))
                    return fail("the result is not the operand's transposed type");
                return true;
            }
            case Op::OpFOrdEqual:
            case Op::OpFUnordNotEqual:
            case Op::OpFOrdLessThan:
            case Op::OpFOrdGreaterThan:
            case Op::OpFOrdLessThanEqual:
            case Op::OpFOrdGreaterThanEqual:
            case Op::OpIEqual:
            case Op::OpINotEqual:
            case Op::OpSLessThan:
            case Op::OpSLessThanEqual: {
                if (!words(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                // Depends on the opcode numbers: the integer comparisons listed above are numbered
                // below OpFOrdEqual and the float ones from it on. Check this before adding
                // another comparison to the list.
                bool floats = op_ >= Op::OpFOrdEqual;
                if (!bool_sv(type) || count(a) != count(type) || count(b) != count(type))
                    return fail("the result is not a boolean of the operands' size");
                // Float operands must have the same type id. Integer operands may differ in sign,
                // as their sizes were compared just above.
                if (floats ? !(float_sv(a) && a == b) : !(int_sv(a) && int_sv(b)))
                    return fail("the operands are not of the comparison's kind");
                return true;
            }
            case Op::OpLogicalAnd:
            case Op::OpLogicalOr: {
                if (!words(4)) return false;
                uint32_t a = arg(2), b = a ? arg(3) : 0;
                if (!b) return false;
                if (!bool_sv(type)) return fail("the result is not a boolean");
                return same(a, type, "the operands and the result") &&
                       same(b, type, "the operands and the result");
            }
            case Op::OpAll:
            case Op::OpAny: {
                if (!words(3)) return false;
                uint32_t a = arg(2);
                if (!a) return false;
                if (!is_bool(type) || !is(a, Op::OpTypeVector) || !is_bool(t(a).a))
                    return fail("the operand is not a boolean vector or the result a boolean");
                return true;
            }
            case Op::OpSelect: {
                if (!words(5)) return false;
                uint32_t c = arg(2), a = c ? arg(3) : 0, b = a ? arg(4) : 0;
                if (!b) return false;
                if (!component(type)) return fail("the result is not a scalar or vector");
                // One boolean for each component is required: choosing between two vec4 values
                // needs a 4-component boolean vector, not a single boolean.
                if (!bool_sv(c) || count(c) != count(type))
                    return fail("the condition is not a boolean of the result's size");
                return same(a, type, "the objects and the result") &&
                       same(b, type, "the objects and the result");
            }
            case Op::OpConvertFToU:
            case Op::OpConvertFToS:
            case Op::OpConvertSToF: {
                if (!words(3)) return false;
                uint32_t a = arg(2);
                if (!a) return false;
                bool from_float = op_ != Op::OpConvertSToF;
                bool ok = from_float ? float_sv(a) && int_sv(type) : int_sv(a) && float_sv(type);
                // b of an integer type is 1 when it is signed, so this refuses a conversion to
                // unsigned whose result type is signed.
                if (op_ == Op::OpConvertFToU && ok && t(component(type)).b != 0) ok = false;
                if (!ok || count(a) != count(type))
                    return fail("the operand and result types do not fit the conversion");
                return true;
            }
            case Op::OpSampledImage: {
                if (!words(4)) return false;
                uint32_t image = arg(2), sampler = image ? arg(3) : 0;
                if (!sampler) return false;
                if (!is(type, Op::OpTypeSampledImage) || t(type).a != image ||
                    !is(sampler, Op::OpTypeSampler))
                    return fail("the operands are not the result's image and a sampler");
                // Ties the result to the current block. sample() compares the number, because
                // SPIR-V requires a sampled image to be used in the block that makes it, even
                // where dominance would allow more.
                if (in_range(ins_[1])) info_[ins_[1]].block = blocks_;
                return true;
            }
            case Op::OpImageSampleImplicitLod:
            case Op::OpImageSampleExplicitLod: return sample(type);
            case Op::OpImageQuerySizeLod: {
                if (!words(4)) return false;
                if (!(capabilities_ & 4)) return fail("the ImageQuery capability is missing");
                uint32_t image = arg(2), lod = image ? arg(3) : 0;
                if (!lod) return false;
                if (!is(image, Op::OpTypeImage)) return fail("the operand is not an image");
                if (!is_int(lod)) return fail("the level is not an integer scalar");
                // Width and height, plus a layer count for arrayed images: 2 components for a
                // plain 2D or cube image, 3 for an arrayed one.
                if (!int_sv(type) || count(type) != 2 + t(image).b)
                    return fail("the result is not an integer vector of the image's size");
                return true;
            }
            case Op::OpFunctionCall: {
                if (!at_least(3)) return false;
                uint32_t fn = ins_[2];
                // visible is set at a function's end, so the callee must stand complete before its
                // caller in the module.
                if (!in_range(fn) || info_[fn].kind != Kind::Function || !info_[fn].visible)
                    return fail(fmt::format("%{} is not a function defined before", fn));
                if (fn == entry_function_) return fail("a call of the entry point");
                auto types = list(info_[fn].type);
                if (types[0] != type) return fail("the result is not of the function's return type");
                // types[0] is the return type and the parameters begin at types[1], while
                // arguments begin at operand 3; hence argument k goes with types[k - 2].
                if (ins_.size() - 3 != types.size() - 1) return fail("the number of arguments is wrong");
                for (size_t k = 3; k < ins_.size(); ++k) {
                    uint32_t a = arg(k);
                    if (!a) return false;
                    if (a != types[k - 2]) return fail("an argument of the wrong type");
                }
                return true;
            }
            // Opcodes that op_name() knows but no case handles end here.
            default: return fail("the instruction is not accepted here");
        }
    }

    bool access_chain(uint32_t type) {
        if (!at_least(3)) return false;
        uint32_t base = arg(2);
        if (!base) return false;
        if (!is(base, Op::OpTypePointer)) return fail("the base is not a pointer");
        if (!is(type, Op::OpTypePointer) || t(type).a != t(base).a)
            return fail("the result is not a pointer of the base's storage class");
        uint32_t current = t(base).b;
        for (size_t k = 3; k < ins_.size(); ++k) {
            uint32_t index_type = arg(k);
            if (!index_type) return false;
            if (!is_int(index_type)) return fail("an index is not an integer scalar");
            // The value of an index is known only for an OpConstant. A null or computed index
            // counts as not constant, even if it would be 0.
            const Info& index = info_[ins_[k]];
            bool constant = index.kind == Kind::Constant && index.op == Op::OpConstant;
            if (is(current, Op::OpTypeStruct) && !constant)
                return fail("a struct index that is not a constant");
            // A computed index cannot be range-checked, so 0 stands in for it to get the type of
            // the part. That works for vectors, matrices and arrays, whose parts share a type;
            // structs, where the type depends on the index, were refused just above.
            uint64_t at = constant ? index.a : 0;
            if (constant && t(index_type).b == 1 && int32_t(index.a) < 0) return fail("a negative index");
            if (!(current = member(current, at))) return fail("an index out of the composite");
        }
        return same(t(type).b, current, "the result's pointee and the indexed part");
    }

    bool composite_construct(uint32_t type) {
        if (!at_least(3)) return false;
        if (is(type, Op::OpTypeVector)) {
            uint32_t total = 0;
            for (size_t k = 2; k < ins_.size(); ++k) {
                uint32_t a = arg(k);
                if (!a) return false;
                if (component(a) != t(type).a) return fail("a constituent of another component type");
                // Vectors may be put together from mixed pieces: a vec2 and two floats add up to 2
                // + 1 + 1 = 4 and fill a vec4.
                total += count(a);
            }
            // At least two constituents are needed, so a vec4 made from one vec4 is refused
            // although the total fits.
            if (total != count(type) || ins_.size() < 4)
                return fail("the constituents do not fill the vector");
            return true;
        }
        // Matrices and arrays take one constituent per column or element, each of exactly that
        // type. Their pieces cannot be split or joined as in a vector.
        if (!is(type, Op::OpTypeMatrix) && !(is(type, Op::OpTypeArray) && plain(type)))
            return fail("the result is not a vector, matrix or array");
        uint32_t n = is(type, Op::OpTypeMatrix) ? t(type).b : array_length(type);
        if (ins_.size() - 2 != n) return fail("the number of constituents is wrong");
        for (size_t k = 2; k < ins_.size(); ++k) {
            uint32_t a = arg(k);
            if (!a) return false;
            if (a != t(type).a) return fail("a constituent of the wrong type");
        }
        return true;
    }

    bool sample(uint32_t type) {
        bool implicit = op_ == Op::OpImageSampleImplicitLod;
        // Implicit sampling takes no image operands, so it has exactly 4 words. Explicit sampling
        // adds the operand mask and the level of detail, making 6.
        if (!words(implicit ? 4 : 6)) return false;
        if (implicit && model_ != spv::ExecutionModel::Fragment)
            return fail("an implicit level of detail outside a fragment stage");
        uint32_t sampled = arg(2), coordinate = sampled ? arg(3) : 0;
        if (!coordinate) return false;
        if (!is(sampled, Op::OpTypeSampledImage)) return fail("the operand is not a sampled image");
        if (info_[ins_[2]].block != blocks_)
            return fail("a sampled image used outside the block that made it");
        uint32_t image = t(sampled).a;
        // 2 for a 2D image, 3 for a cube or a 2D array, 4 for a cube array. A longer coordinate
        // vector is accepted, since only fewer components than needed are refused.
        uint32_t needed = (t(image).a == uint32_t(spv::Dim::Cube) ? 3 : 2) + t(image).b;
        if (!float_sv(coordinate) || count(coordinate) < needed)
            return fail("the coordinate is not a float vector of the image's size");
        if (!is(type, Op::OpTypeVector) || count(type) != 4 || t(type).a != t(image).type)
            return fail("the result is not a vector of 4 of the image's component");
        if (!implicit) {
            if (ins_[4] != uint32_t(spv::ImageOperandsMask::Lod))
                return fail("image operands other than Lod");
            uint32_t lod = arg(5);
            if (!lod) return false;
            if (!is_float(lod)) return fail("the level of detail is not a float scalar");
        }
        return true;
    }

    bool ext_inst(uint32_t type) {
        if (!at_least(4)) return false;
        if (ins_[2] != glsl_ || !glsl_) return fail("the instruction set is not GLSL.std.450");
        // The first four words are result type, result id, instruction set and instruction number;
        // the rest are the operands, whose types are collected in `ops`.
        size_t n = ins_.size() - 4;
        std::vector<uint32_t> ops;
        for (size_t k = 4; k < ins_.size(); ++k) {
            uint32_t a = arg(k);
            if (!a) return false;
            ops.push_back(a);
        }
        // Covers instructions that work component by component, or whose operands all share the
        // result's type. The predicate is a member pointer, so one helper serves the float and the
        // integer groups.
        auto all_same = [&](size_t want, bool (Checker::*kind)(uint32_t) const) {
            if (n != want) return fail("the number of operands is wrong");
            if (!(this->*kind)(type)) return fail("the result is not of the instruction's kind");
            for (uint32_t a : ops)
                if (a != type) return fail("the operands and the result are not of the same type");
            return true;
        };
        switch (static_cast<GLSLstd450>(ins_[3])) {
            case GLSLstd450FAbs:
            case GLSLstd450Floor:
            case GLSLstd450Ceil:
            case GLSLstd450Fract:
            case GLSLstd450RoundEven:
            case GLSLstd450Sin:
            case GLSLstd450Cos:
            case GLSLstd450Tan:
            case GLSLstd450Asin:
            case GLSLstd450Acos:
            case GLSLstd450Atan:
            case GLSLstd450Exp:
            case GLSLstd450Exp2:
            case GLSLstd450Log2:
            case GLSLstd450Sqrt:
            case GLSLstd450InverseSqrt:
            case GLSLstd450Normalize: return all_same(1, &Checker::float_sv);
            case GLSLstd450Pow:
            case GLSLstd450Atan2:
            case GLSLstd450FMin:
            case GLSLstd450FMax:
            case GLSLstd450Step: return all_same(2, &Checker::float_sv);
            case GLSLstd450FClamp: return all_same(3, &Checker::float_sv);
            case GLSLstd450SAbs: return all_same(1, &Checker::int_sv);
            case GLSLstd450SMin:
            case GLSLstd450SMax:
            case GLSLstd450UMin: return all_same(2, &Checker::int_sv);
            case GLSLstd450Length:
            case GLSLstd450Distance:
                if (n != (ins_[3] == GLSLstd450Length ? 1u : 2u))
                    return fail("the number of operands is wrong");
                // Length and distance turn vectors into their scalar component: a vec3 operand
                // needs a float result. A lone float is also accepted, since it is its own
                // component.
                if (!is_float(type) || !float_sv(ops[0]) || component(ops[0]) != type)
                    return fail("the result is not the operand's float component");
                return n == 1 || same(ops[0], ops[1], "the operands");
            case GLSLstd450Cross:
                if (!all_same(2, &Checker::float_sv)) return false;
                if (count(type) != 3) return fail("the operands are not 3-component vectors");
                return true;
            default: return fail(fmt::format("GLSL.std.450 instruction {} is not accepted", ins_[3]));
        }
    }

    // ---- the end of the module

    void finish() {
        // The faults below concern the module as a whole, so the position is set to its end, and
        // op_ to OpNop, which has no name in op_name(), so the message carries no opcode.
        at_ = w_.size();
        op_ = Op::OpNop;
        if (in_function_) {
            fail("the module ends inside a function");
            return;
        }
        if (!entry_function_) {
            fail("the module has no entry point");
            return;
        }
        const Info& fn = info_[entry_function_];
        // The entry point named its function before the functions were read, so whether the id
        // really is one can be told only now.
        if (fn.kind != Kind::Function) {
            fail("the entry point names no function");
            return;
        }
        if (model_ == spv::ExecutionModel::Fragment && !origin_upper_left_) {
            fail("the fragment entry point lacks OriginUpperLeft");
            return;
        }
        // The interface: exactly the Input and Output variables (every global from 1.4).
        const auto& want = version_ >= 0x00010400 ? globals_ : io_;
        // Both sides are sorted copies, because the interface may list its variables in any order.
        std::vector<uint32_t> a = interface_, b = want;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) {
            fail("the entry point's interface is not the module's interface variables");
            return;
        }
        // Decorations are checked when their target is defined, so an id without a definition has
        // not been looked at until now.
        for (uint32_t id : decorated_)
            if (info_[id].kind == Kind::None) {
                fail(fmt::format("decorated id %{} is never defined", id));
                return;
            }
        for (const auto& o : offsets_)
            if (info_[o.target].op != Op::OpTypeStruct) {
                fail(fmt::format("%{} has member offsets but is not a struct", o.target));
                return;
            }
        // Names are debug text, but their targets must exist too. The saved position and the
        // matching opcode are put back first, so the message points to the name instruction and
        // not to the module's end.
        for (const auto& n : names_) {
            if (!in_range(n.target) || info_[n.target].kind == Kind::None) {
                at_ = n.at;
                op_ = n.member == UINT32_MAX ? Op::OpName : Op::OpMemberName;
                fail(fmt::format("the named id %{} is never defined", n.target));
                return;
            }
            if (n.member != UINT32_MAX &&
                (info_[n.target].op != Op::OpTypeStruct || n.member >= info_[n.target].b)) {
                at_ = n.at;
                op_ = Op::OpMemberName;
                fail("the named member does not exist");
                return;
            }
        }
    }

    // What the control flow allows next at block level: None while a block is open, First after a
    // function's head, Label when expected_label_ must follow, End when only the function's end
    // may.
    enum class Expect : uint8_t { None, First, Label, End };
    struct Offset {
        uint32_t target, member, offset;
    };
    struct NameRecord {
        uint32_t target, member;
        size_t at;
    };

    std::span<const uint32_t> w_;
    std::span<const uint32_t> ins_;
    size_t at_ = 0;
    Op op_ = Op::OpNop;
    std::string error_;
    uint32_t version_ = 0, bound_ = 0;
    // Sized once in header() and not resized afterwards, so the references to its entries held
    // across define() stay valid.
    std::vector<Info> info_;
    // The highest section reached so far; 0 before the first instruction.
    int section_ = 0;
    bool memory_model_ = false, origin_upper_left_ = false;
    uint32_t capabilities_ = 0, glsl_ = 0, entry_function_ = 0;
    // Max stands for "no entry point read yet" and equals neither accepted stage.
    spv::ExecutionModel model_ = spv::ExecutionModel::Max;
    // lists_ is shared storage: struct members and function signatures lie one after another, and
    // each type's a and b give its start and length.
    std::vector<uint32_t> interface_, globals_, io_, builtins_, decorated_, lists_;
    std::vector<uint64_t> locations_, bindings_;
    std::vector<std::vector<uint32_t>> unique_types_;
    std::vector<Offset> offsets_;
    std::vector<NameRecord> names_;
    // The function being read.
    bool in_function_ = false, in_block_ = false, first_block_ = false, variables_allowed_ = false,
         merge_pending_ = false;
    uint32_t function_ = 0, return_type_ = 0, blocks_ = 0;
    std::span<const uint32_t> parameters_;
    size_t next_parameter_ = 0;
    Expect expect_ = Expect::None;
    uint32_t expected_label_ = 0, pending_merge_ = 0;
    std::vector<Construct> constructs_;
    // The ids defined in the current function, in order of definition. Because blocks come in a
    // fixed nested order, the ids of the arm being read are a tail of this list.
    std::vector<uint32_t> visible_log_;
};

}  // namespace

// Each call uses a fresh Checker, since the state of one pass is not reset for another.
std::expected<void, std::string> validate(std::span<const uint32_t> words) { return Checker(words).run(); }

}  // namespace vindle::render::spirv
