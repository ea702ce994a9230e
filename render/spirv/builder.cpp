/*
 * Assembles a SPIR-V module by appending encoded instructions to one word list per module section,
 * which words() joins behind the header in the required order. Types, constants and names can
 * therefore be added while a function is open. Types and constants are looked up by key before
 * being declared, so equal requests share an id; structs are the exception. One function is built
 * at a time: begin_function opens it, instructions go into its open block, a terminator closes the
 * block, and end_function appends the result. Calls in the wrong order end in fatal().
 */
#include "render/spirv/builder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "base/fatal.hpp"

namespace vindle::render::spirv {

namespace {

uint32_t u(spv::Op op) { return static_cast<uint32_t>(op); }
template <typename E>
uint32_t e(E value) {
    return static_cast<uint32_t>(value);
}

}  // namespace

ModuleBuilder::ModuleBuilder(uint32_t version) : version_(version) {
    capability(spv::Capability::Shader);
    glsl_ = new_id();
    // Holds the place of the first word, which needs the instruction's length and can be filled in
    // only once the string is appended.
    imports_.push_back(0);
    size_t at = imports_.size() - 1;
    imports_.push_back(glsl_);
    append_string(imports_, "GLSL.std.450");
    // The upper 16 bits hold the length in words including this one, the lower 16 the opcode.
    // Twelve characters take four words, so with the first word and the id the length is 6.
    imports_[at] = (static_cast<uint32_t>(imports_.size() - at) << 16) | u(spv::Op::OpExtInstImport);
}

// The length counts the first word too, hence the + 1, and has only 16 bits, so operands must stay
// below 65535. The span must not view the output list itself, whose storage may move as it grows.
void ModuleBuilder::emit(std::vector<uint32_t>& out, spv::Op opcode, std::span<const uint32_t> operands) {
    out.push_back((static_cast<uint32_t>(operands.size() + 1) << 16) | u(opcode));
    out.insert(out.end(), operands.begin(), operands.end());
}

void ModuleBuilder::append_string(std::vector<uint32_t>& out, std::string_view text) {
    // The extra word guarantees room for the terminating zero: three characters fit in one word,
    // four need two.
    size_t words = text.size() / 4 + 1;
    size_t start = out.size();
    // Filling with zeros supplies both the terminator and the padding of the last word.
    out.resize(start + words, 0);
    std::memcpy(out.data() + start, text.data(), text.size());
}

// Callers may ask for the same capability repeatedly, as type_matrix does on each call; only the
// first request is written.
void ModuleBuilder::capability(spv::Capability capability) {
    if (std::find(capability_list_.begin(), capability_list_.end(), capability) != capability_list_.end())
        return;
    capability_list_.push_back(capability);
    emit(capabilities_, spv::Op::OpCapability, {e(capability)});
}

void ModuleBuilder::extension(std::string_view name) {
    std::vector<uint32_t> operands;
    append_string(operands, name);
    emit(extensions_, spv::Op::OpExtension, operands);
}

void ModuleBuilder::name(Id target, std::string_view text) {
    std::vector<uint32_t> operands{target};
    append_string(operands, text);
    emit(debug_, spv::Op::OpName, operands);
}

void ModuleBuilder::member_name(Id struct_type, uint32_t member, std::string_view text) {
    std::vector<uint32_t> operands{struct_type, member};
    append_string(operands, text);
    emit(debug_, spv::Op::OpMemberName, operands);
}

void ModuleBuilder::decorate(Id target, spv::Decoration decoration,
                             std::initializer_list<uint32_t> operands) {
    std::vector<uint32_t> all{target, e(decoration)};
    all.insert(all.end(), operands.begin(), operands.end());
    emit(annotations_, spv::Op::OpDecorate, all);
}

void ModuleBuilder::member_decorate(Id struct_type, uint32_t member, spv::Decoration decoration,
                                    std::initializer_list<uint32_t> operands) {
    std::vector<uint32_t> all{struct_type, member, e(decoration)};
    all.insert(all.end(), operands.begin(), operands.end());
    emit(annotations_, spv::Op::OpMemberDecorate, all);
}

// A shader resource is found by this pair of numbers, so they have to match the layout used on the
// API side.
void ModuleBuilder::bind(Id variable, uint32_t set, uint32_t binding) {
    decorate(variable, spv::Decoration::DescriptorSet, {set});
    decorate(variable, spv::Decoration::Binding, {binding});
}

// ---- types

Id ModuleBuilder::cached_type(std::vector<uint32_t> key, spv::Op opcode, std::span<const uint32_t> operands) {
    // With the opcode in front, types without operands stay apart: void and bool both arrive here
    // with an empty key. The key is separate from the operands, so it can also carry what the
    // instruction does not encode, such as an array stride.
    key.insert(key.begin(), u(opcode));
    if (auto it = types_.find(key); it != types_.end()) return it->second;
    Id id = new_id();
    // A type declaration starts with its own id, unlike constants and instructions, which put the
    // result type before it.
    std::vector<uint32_t> all{id};
    all.insert(all.end(), operands.begin(), operands.end());
    emit(globals_, opcode, all);
    types_.emplace(std::move(key), id);
    return id;
}

Id ModuleBuilder::type_void() { return cached_type({}, spv::Op::OpTypeVoid, {}); }
Id ModuleBuilder::type_bool() { return cached_type({}, spv::Op::OpTypeBool, {}); }

Id ModuleBuilder::type_int(uint32_t width, bool is_signed) {
    uint32_t ops[] = {width, is_signed ? 1u : 0u};
    return cached_type({width, ops[1]}, spv::Op::OpTypeInt, ops);
}

Id ModuleBuilder::type_float(uint32_t width) {
    uint32_t ops[] = {width};
    return cached_type({width}, spv::Op::OpTypeFloat, ops);
}

Id ModuleBuilder::type_vector(Id component, uint32_t count) {
    uint32_t ops[] = {component, count};
    Id id = cached_type({component, count}, spv::Op::OpTypeVector, ops);
    // Recorded on a cache hit as well, where it rewrites the same values. component_type and
    // component_count depend on this entry.
    type_info_[id] = TypeInfo{component, count};
    return id;
}

// Matrices get no entry in type_info_, so component_type returns the matrix type itself and
// component_count returns 1.
Id ModuleBuilder::type_matrix(Id column, uint32_t columns) {
    capability(spv::Capability::Matrix);
    uint32_t ops[] = {column, columns};
    return cached_type({column, columns}, spv::Op::OpTypeMatrix, ops);
}

Id ModuleBuilder::type_array(Id element, uint32_t length, uint32_t stride) {
    // The length operand is the id of a constant, not a number. Making it first puts its
    // declaration ahead of the array in globals_, where types and constants share one list because
    // they refer to each other.
    Id len = const_u32(length);
    uint32_t ops[] = {element, len};
    // Arrays with and without a stride are different types.
    bool fresh = !types_.contains({u(spv::Op::OpTypeArray), element, len, stride});
    Id id = cached_type({element, len, stride}, spv::Op::OpTypeArray, ops);
    // A stride of 0 stands for none. Asking twice for four elements at stride 16 gives one id
    // decorated once; stride 0 gives a second id without decoration.
    if (fresh && stride != 0) decorate(id, spv::Decoration::ArrayStride, {stride});
    return id;
}

Id ModuleBuilder::type_runtime_array(Id element, uint32_t stride) {
    uint32_t ops[] = {element};
    bool fresh = !types_.contains({u(spv::Op::OpTypeRuntimeArray), element, stride});
    Id id = cached_type({element, stride}, spv::Op::OpTypeRuntimeArray, ops);
    // Each new runtime array is decorated with the stride as passed, as there is no value here
    // that stands for none.
    if (fresh) decorate(id, spv::Decoration::ArrayStride, {stride});
    return id;
}

// Structs are not cached: names, offsets and other decorations attach to the id, so two structs
// with equal members must be able to differ. A caller that needs the same struct again has to keep
// the id.
Id ModuleBuilder::type_struct(std::span<const Id> members) {
    Id id = new_id();
    std::vector<uint32_t> all{id};
    all.insert(all.end(), members.begin(), members.end());
    emit(globals_, spv::Op::OpTypeStruct, all);
    return id;
}

Id ModuleBuilder::type_pointer(spv::StorageClass storage, Id pointee) {
    uint32_t ops[] = {e(storage), pointee};
    Id id = cached_type({e(storage), pointee}, spv::Op::OpTypePointer, ops);
    // Lets storage_of and pointee_of work back from a pointer type to its parts.
    pointers_[id] = {storage, pointee};
    return id;
}

Id ModuleBuilder::type_function(Id return_type, std::span<const Id> parameters) {
    // The return type comes first in both key and operands, so the same parameters with another
    // result make another type.
    std::vector<uint32_t> ops{return_type};
    ops.insert(ops.end(), parameters.begin(), parameters.end());
    return cached_type(ops, spv::Op::OpTypeFunction, ops);
}

Id ModuleBuilder::type_image(Id sampled_type, spv::Dim dim, bool depth, bool arrayed, bool multisampled,
                             uint32_t sampled, spv::ImageFormat format) {
    // Arrayed cube images need a capability of their own.
    if (dim == spv::Dim::Cube && arrayed) capability(spv::Capability::ImageCubeArray);
    uint32_t ops[] = {sampled_type,           e(dim),  depth ? 1u : 0u, arrayed ? 1u : 0u,
                      multisampled ? 1u : 0u, sampled, e(format)};
    return cached_type(std::vector<uint32_t>(std::begin(ops), std::end(ops)), spv::Op::OpTypeImage, ops);
}

Id ModuleBuilder::type_sampler() { return cached_type({}, spv::Op::OpTypeSampler, {}); }

Id ModuleBuilder::type_sampled_image(Id image_type) {
    uint32_t ops[] = {image_type};
    return cached_type({image_type}, spv::Op::OpTypeSampledImage, ops);
}

// A type with no entry counts as its own single component, so scalars can be handled like vectors
// of one.
Id ModuleBuilder::component_type(Id type) const {
    auto it = type_info_.find(type);
    return it == type_info_.end() ? type : it->second.component;
}

uint32_t ModuleBuilder::component_count(Id type) const {
    auto it = type_info_.find(type);
    return it == type_info_.end() ? 1 : it->second.count;
}

// ---- constants

Id ModuleBuilder::cached_constant(std::vector<uint32_t> key, spv::Op opcode, Id type,
                                  std::span<const uint32_t> operands) {
    // The type is part of the key because equal bits can mean different constants: const_u32(1)
    // and const_i32(1) share opcode and operand and differ only here.
    key.insert(key.begin(), {u(opcode), type});
    if (auto it = constants_.find(key); it != constants_.end()) return it->second;
    Id id = new_id();
    std::vector<uint32_t> all{type, id};
    all.insert(all.end(), operands.begin(), operands.end());
    emit(globals_, opcode, all);
    constants_.emplace(std::move(key), id);
    return id;
}

Id ModuleBuilder::const_bool(bool value) {
    // Fetching the type first places its declaration ahead of the constant that uses it.
    Id t = type_bool();
    return cached_constant({}, value ? spv::Op::OpConstantTrue : spv::Op::OpConstantFalse, t, {});
}

Id ModuleBuilder::const_u32(uint32_t value) {
    Id t = type_u32();
    uint32_t ops[] = {value};
    return cached_constant({value}, spv::Op::OpConstant, t, ops);
}

Id ModuleBuilder::const_i32(int32_t value) {
    Id t = type_i32();
    // The bits are kept as they are, so -1 becomes 0xFFFFFFFF.
    uint32_t ops[] = {static_cast<uint32_t>(value)};
    return cached_constant({ops[0]}, spv::Op::OpConstant, t, ops);
}

Id ModuleBuilder::const_f32(float value) {
    Id t = type_f32();
    // Lookup goes by bit pattern and not by comparing floats, so 0.0 and -0.0 remain two
    // constants, and a NaN finds its own entry again.
    uint32_t ops[] = {std::bit_cast<uint32_t>(value)};
    return cached_constant({ops[0]}, spv::Op::OpConstant, t, ops);
}

// The constituents must be ids of constants, already declared since they have ids, one for each
// member or component.
Id ModuleBuilder::const_composite(Id type, std::span<const Id> constituents) {
    std::vector<uint32_t> key(constituents.begin(), constituents.end());
    return cached_constant(key, spv::Op::OpConstantComposite, type, constituents);
}

Id ModuleBuilder::const_splat(Id vector_type, Id scalar) {
    // For a vector of four this is the same id four times. Only types made by type_vector have a
    // count above 1 here.
    std::vector<Id> parts(component_count(vector_type), scalar);
    return const_composite(vector_type, parts);
}

Id ModuleBuilder::const_null(Id type) { return cached_constant({}, spv::Op::OpConstantNull, type, {}); }

// ---- globals

Id ModuleBuilder::global_variable(Id pointee, spv::StorageClass storage, std::optional<Id> initializer) {
    // Variables with Function storage belong inside a function body; local_variable makes those.
    if (storage == spv::StorageClass::Function)
        fatal("spirv: a global variable cannot have Function storage");
    Id ptr = type_pointer(storage, pointee);
    Id id = new_id();
    std::vector<uint32_t> ops{ptr, id, e(storage)};
    if (initializer) ops.push_back(*initializer);
    emit(globals_, spv::Op::OpVariable, ops);
    // Remembers the pointer type of the variable, so that load and access_chain need only its id.
    variable_types_[id] = ptr;
    all_globals_.push_back(id);
    // Both lists are kept because the SPIR-V version decides which one an entry point has to name.
    if (storage == spv::StorageClass::Input || storage == spv::StorageClass::Output) interface_.push_back(id);
    return id;
}

spv::StorageClass ModuleBuilder::storage_of(Id pointer) const {
    // Accepts a variable, the result of access_chain or a pointer type itself. Pointers obtained
    // in other ways, such as function parameters, are not recorded and end in fatal().
    Id type = pointer;
    if (auto it = variable_types_.find(pointer); it != variable_types_.end()) type = it->second;
    auto it = pointers_.find(type);
    if (it == pointers_.end())
        fatal(fmt::format("spirv: %{} is not a pointer made by this builder", pointer));
    return it->second.first;
}

// Follows the same lookup as storage_of, so the same ids are accepted.
Id ModuleBuilder::pointee_of(Id pointer) const {
    Id type = pointer;
    if (auto it = variable_types_.find(pointer); it != variable_types_.end()) type = it->second;
    auto it = pointers_.find(type);
    if (it == pointers_.end())
        fatal(fmt::format("spirv: %{} is not a pointer made by this builder", pointer));
    return it->second.second;
}

// ---- functions and blocks

Id ModuleBuilder::begin_function(Id return_type, std::span<const Id> parameter_types,
                                 spv::FunctionControlMask control) {
    if (function_) fatal("spirv: begin_function inside a function");
    // The function type goes to globals_, which words() places ahead of all functions.
    Id fn_type = type_function(return_type, parameter_types);
    Id id = new_id();
    // Header, variables and body are gathered separately, because a local variable may be
    // requested at a point where much of the body is already written.
    function_.emplace(Function{{}, {}, {}, 0});
    emit(function_->header, spv::Op::OpFunction, {return_type, id, e(control), fn_type});
    return id;
}

Id ModuleBuilder::function_parameter(Id type) {
    // Parameters have to precede the first label, so none can be added once the body has begun.
    if (!function_ || !function_->body.empty()) fatal("spirv: a parameter outside a function header");
    Id id = new_id();
    emit(function_->header, spv::Op::OpFunctionParameter, {type, id});
    return id;
}

Id ModuleBuilder::local_variable(Id pointee, std::optional<Id> initializer) {
    if (!function_) fatal("spirv: a local variable outside a function");
    Id ptr = type_pointer(spv::StorageClass::Function, pointee);
    // Without an initializer the variable starts as zero instead of undefined.
    Id init = initializer ? *initializer : const_null(pointee);
    Id id = new_id();
    // Kept apart from the body, so this works at any point in the function, even between blocks.
    // The initializer takes effect once on entry: a variable requested inside a loop is not reset
    // on each pass.
    emit(function_->variables, spv::Op::OpVariable, {ptr, id, e(spv::StorageClass::Function), init});
    variable_types_[id] = ptr;
    return id;
}

void ModuleBuilder::begin_block(Id label) {
    if (!function_) fatal("spirv: a block outside a function");
    if (in_block_) fatal("spirv: begin_block while the previous block is open");
    bool first = function_->body.empty();
    emit(function_->body, spv::Op::OpLabel, {label});
    // Marks the place just behind the first label, where end_function inserts the local variables.
    if (first) function_->first_block_end = function_->body.size();
    in_block_ = true;
}

void ModuleBuilder::end_function() {
    if (!function_) fatal("spirv: end_function outside a function");
    // Each block must end in a terminator, which is what clears in_block_.
    if (in_block_) fatal("spirv: end_function with an unterminated block");
    Function& f = *function_;
    if (f.body.empty()) fatal("spirv: a function without blocks");
    functions_.insert(functions_.end(), f.header.begin(), f.header.end());
    // The first block is split: its label, then the variables, then its instructions, since SPIR-V
    // wants local variables at the head of the first block.
    functions_.insert(functions_.end(), f.body.begin(),
                      f.body.begin() + static_cast<ptrdiff_t>(f.first_block_end));
    functions_.insert(functions_.end(), f.variables.begin(), f.variables.end());
    functions_.insert(functions_.end(), f.body.begin() + static_cast<ptrdiff_t>(f.first_block_end),
                      f.body.end());
    emit(functions_, spv::Op::OpFunctionEnd, {});
    // Without the reset the next begin_function would be refused.
    function_.reset();
}

void ModuleBuilder::require_block(const char* what) const {
    if (!function_ || !in_block_) fatal(fmt::format("spirv: {} outside an open block", what));
}

Id ModuleBuilder::op(spv::Op opcode, Id result_type, std::span<const uint32_t> operands) {
    // The first instruction opens the entry block by itself, so simple functions need no
    // begin_block. After a terminator the body is not empty, and the next block has to be begun
    // explicitly.
    if (function_ && function_->body.empty()) begin_block(new_label());
    require_block("an instruction");
    Id id = new_id();
    // Result type, then id, then the operands; the operands passed in hold neither of the first
    // two.
    std::vector<uint32_t> all{result_type, id};
    all.insert(all.end(), operands.begin(), operands.end());
    emit(function_->body, opcode, all);
    return id;
}

// For instructions without a result, which therefore take no id.
void ModuleBuilder::op_void(spv::Op opcode, std::span<const uint32_t> operands) {
    if (function_ && function_->body.empty()) begin_block(new_label());
    require_block("an instruction");
    emit(function_->body, opcode, operands);
}

// The result type follows from the pointer, so the pointer must be one that pointee_of knows.
Id ModuleBuilder::load(Id pointer) { return op(spv::Op::OpLoad, pointee_of(pointer), {pointer}); }

void ModuleBuilder::store(Id pointer, Id value) { op_void(spv::Op::OpStore, {pointer, value}); }

Id ModuleBuilder::access_chain(Id element_type, Id base, std::span<const Id> indices) {
    // The new pointer stays in the storage class of its base, and element_type is the type reached
    // after the last index.
    Id ptr = type_pointer(storage_of(base), element_type);
    std::vector<uint32_t> ops{base};
    ops.insert(ops.end(), indices.begin(), indices.end());
    Id id = op(spv::Op::OpAccessChain, ptr, ops);
    // Recorded like a variable, so the result can be loaded, stored to or indexed further.
    variable_types_[id] = ptr;
    return id;
}

Id ModuleBuilder::composite_extract(Id result_type, Id composite, std::initializer_list<uint32_t> indices) {
    // The indices are plain numbers written into the instruction, whereas access_chain takes ids.
    std::vector<uint32_t> ops{composite};
    ops.insert(ops.end(), indices.begin(), indices.end());
    return op(spv::Op::OpCompositeExtract, result_type, ops);
}

Id ModuleBuilder::composite_insert(Id result_type, Id object, Id composite,
                                   std::initializer_list<uint32_t> indices) {
    // The value to insert comes before the composite it goes into; the result is a new value and
    // the composite is left unchanged.
    std::vector<uint32_t> ops{object, composite};
    ops.insert(ops.end(), indices.begin(), indices.end());
    return op(spv::Op::OpCompositeInsert, result_type, ops);
}

Id ModuleBuilder::composite_construct(Id result_type, std::span<const Id> constituents) {
    return op(spv::Op::OpCompositeConstruct, result_type, constituents);
}

Id ModuleBuilder::vector_shuffle(Id result_type, Id a, Id b, std::span<const uint32_t> selectors) {
    // Selectors count through the components of a and then on through b: with two vectors of four,
    // 4 picks the first component of b.
    std::vector<uint32_t> ops{a, b};
    ops.insert(ops.end(), selectors.begin(), selectors.end());
    return op(spv::Op::OpVectorShuffle, result_type, ops);
}

Id ModuleBuilder::ext(GLSLstd450 instruction, Id result_type, std::initializer_list<Id> operands) {
    // The imported instruction set comes first, then the number of the instruction within it.
    std::vector<uint32_t> ops{glsl_, static_cast<uint32_t>(instruction)};
    ops.insert(ops.end(), operands.begin(), operands.end());
    return op(spv::Op::OpExtInst, result_type, ops);
}

Id ModuleBuilder::call(Id result_type, Id function, std::span<const Id> arguments) {
    std::vector<uint32_t> ops{function};
    ops.insert(ops.end(), arguments.begin(), arguments.end());
    return op(spv::Op::OpFunctionCall, result_type, ops);
}

void ModuleBuilder::terminate(spv::Op opcode, std::span<const uint32_t> operands) {
    // The block is closed only after the terminator is written, since op_void insists on an open
    // one. On an empty function op_void opens the entry block first, so return_void alone makes a
    // valid body.
    op_void(opcode, operands);
    in_block_ = false;
}

void ModuleBuilder::branch(Id label) {
    uint32_t ops[] = {label};
    terminate(spv::Op::OpBranch, ops);
}

void ModuleBuilder::branch_conditional(Id condition, Id true_label, Id false_label) {
    // The labels need not have been begun yet, but a block has to follow for each before the
    // function ends.
    uint32_t ops[] = {condition, true_label, false_label};
    terminate(spv::Op::OpBranchConditional, ops);
}

void ModuleBuilder::return_void() { terminate(spv::Op::OpReturn, {}); }

void ModuleBuilder::return_value(Id value) {
    uint32_t ops[] = {value};
    terminate(spv::Op::OpReturnValue, ops);
}

void ModuleBuilder::kill() { terminate(spv::Op::OpKill, {}); }
void ModuleBuilder::unreachable() { terminate(spv::Op::OpUnreachable, {}); }

// Opens a structured selection and leaves the then block open. Code for the then side follows,
// optionally begin_else and its code, and end_if closes it.
ModuleBuilder::If ModuleBuilder::begin_if(Id condition) {
    If c{new_label(), new_label(), false};
    Id then_label = new_label();
    // The merge instruction must stand directly before the conditional branch, so nothing may be
    // emitted between the two.
    op_void(spv::Op::OpSelectionMerge, {c.merge, e(spv::SelectionControlMask::MaskNone)});
    branch_conditional(condition, then_label, c.else_label);
    begin_block(then_label);
    return c;
}

void ModuleBuilder::begin_else(If& c) {
    if (c.else_begun) fatal("spirv: begin_else twice for one if");
    // A side that already ended in a return or a kill has no open block and must not get a second
    // terminator.
    if (in_block_) branch(c.merge);
    begin_block(c.else_label);
    c.else_begun = true;
}

void ModuleBuilder::end_if(If& c) {
    // A merge label of 0 marks an if that has been closed, which catches a second end_if.
    if (c.merge == 0) fatal("spirv: end_if without begin_if");
    // The conditional branch already names the else label, so without an else an empty block is
    // made that only jumps to the merge block.
    if (!c.else_begun) begin_else(c);
    if (in_block_) branch(c.merge);
    // The merge block is left open for the code that follows. It needs a terminator of its own
    // even when both sides have returned.
    begin_block(c.merge);
    c.merge = 0;
}

// ---- entry points and output

void ModuleBuilder::entry_point(spv::ExecutionModel model, Id function, std::string_view text) {
    // From version 1.4 on an entry point lists each global variable it uses, before that only
    // inputs and outputs. The list is copied at this call, so globals declared later are left out.
    entry_point(model, function, text, version_ >= 0x00010400 ? all_globals_ : interface_);
}

void ModuleBuilder::entry_point(spv::ExecutionModel model, Id function, std::string_view text,
                                std::span<const Id> interface) {
    std::vector<uint32_t> ops{e(model), function};
    // The name ends itself with its zero, so the interface ids can follow without a count.
    append_string(ops, text);
    ops.insert(ops.end(), interface.begin(), interface.end());
    emit(entry_points_, spv::Op::OpEntryPoint, ops);
}

void ModuleBuilder::execution_mode(Id function, spv::ExecutionMode mode,
                                   std::initializer_list<uint32_t> operands) {
    std::vector<uint32_t> ops{function, e(mode)};
    ops.insert(ops.end(), operands.begin(), operands.end());
    emit(execution_modes_, spv::Op::OpExecutionMode, ops);
}

std::vector<uint32_t> ModuleBuilder::words() const {
    if (function_) fatal("spirv: words() inside an open function");
    // The fourth word is the bound, which must lie above every id in use.
    std::vector<uint32_t> out{spv::MagicNumber, version_, 0, next_id_, 0};
    // Generator 0 (unregistered), schema 0.
    for (const auto* section : {&capabilities_, &extensions_, &imports_})
        out.insert(out.end(), section->begin(), section->end());
    // The memory model is written here, between the imports and the entry points, as a module has
    // exactly one.
    emit(out, spv::Op::OpMemoryModel, {e(spv::AddressingModel::Logical), e(spv::MemoryModel::GLSL450)});
    // This order is fixed by the module layout: names before decorations, and both ahead of the
    // types and variables they refer to by id. Nothing is changed, so the builder can go on and be
    // read again.
    for (const auto* section :
         {&entry_points_, &execution_modes_, &debug_, &annotations_, &globals_, &functions_})
        out.insert(out.end(), section->begin(), section->end());
    return out;
}

}  // namespace vindle::render::spirv
