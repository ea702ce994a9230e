#pragma once
// A small SPIR-V module builder for the shaders we translate at run time
// (Stage3D's AGAL programs, Pixel Bender kernels).
//
// The builder hands out result ids and keeps the module's sections apart
// (capabilities, imports, entry points, execution modes, debug names,
// decorations, types / constants / globals, functions), so callers can add to
// any of them in any order; `words()` lays them out in the order SPIR-V wants.
//
//   ModuleBuilder b;                                  // Shader, GLSL.std.450, Logical GLSL450
//   Id f32 = b.type_float(32), v4 = b.type_vector(f32, 4);
//   Id out = b.global_variable(v4, spv::StorageClass::Output);
//   b.decorate(out, spv::Decoration::Location, {0});
//   Id fn = b.begin_function(b.type_void(), {});
//   b.store(out, b.const_composite(v4, {one, one, one, one}));
//   b.return_void();
//   b.end_function();
//   b.entry_point(spv::ExecutionModel::Fragment, fn, "main");
//   b.execution_mode(fn, spv::ExecutionMode::OriginUpperLeft);
//   std::vector<uint32_t> words = b.words();
//   auto ok = validate(words);                        // Vulkan 1.3 rules
//
// Types and constants are made once: asking again for the same one gives the
// same id. Function-local variables are gathered and placed at the head of the
// function's first block whatever the moment they are asked for, and are
// zero-initialised unless an initialiser is given. Structured selection is
// `begin_if` / `begin_else` / `end_if`, which may nest.
//
// Misuse (an instruction outside a block, end_if without begin_if) is a
// programming error and ends the process through vindle::fatal.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp11>

namespace vindle::render::spirv {

using Id = uint32_t;

// SPIR-V 1.3: what Vulkan 1.1 and later accept; entry points list only their
// Input and Output variables at this version.
inline constexpr uint32_t DEFAULT_VERSION = 0x00010300;

class ModuleBuilder {
public:
    explicit ModuleBuilder(uint32_t version = DEFAULT_VERSION);

    uint32_t version() const { return version_; }
    Id new_id() { return next_id_++; }
    // The id bound: one more than the largest id handed out.
    Id bound() const { return next_id_; }

    void capability(spv::Capability capability);
    void extension(std::string_view name);
    // The GLSL.std.450 import made by the constructor.
    Id glsl_std_450() const { return glsl_; }

    // ---- debug names and decorations
    void name(Id target, std::string_view name);
    void member_name(Id struct_type, uint32_t member, std::string_view name);
    void decorate(Id target, spv::Decoration decoration, std::initializer_list<uint32_t> operands = {});
    void member_decorate(Id struct_type, uint32_t member, spv::Decoration decoration,
                         std::initializer_list<uint32_t> operands = {});
    // The three decorations of a resource: DescriptorSet `set`, Binding `binding`.
    void bind(Id variable, uint32_t set, uint32_t binding);
    void location(Id variable, uint32_t location) {
        decorate(variable, spv::Decoration::Location, {location});
    }
    void builtin(Id variable, spv::BuiltIn builtin) {
        decorate(variable, spv::Decoration::BuiltIn, {static_cast<uint32_t>(builtin)});
    }

    // ---- types (each made once)
    Id type_void();
    Id type_bool();
    Id type_int(uint32_t width, bool is_signed);
    Id type_u32() { return type_int(32, false); }
    Id type_i32() { return type_int(32, true); }
    Id type_float(uint32_t width);
    Id type_f32() { return type_float(32); }
    Id type_vector(Id component, uint32_t count);
    Id type_matrix(Id column, uint32_t columns);
    // A fixed array; its length becomes a u32 constant. `stride` 0 leaves the
    // ArrayStride decoration off (arrays in Function or Private storage).
    Id type_array(Id element, uint32_t length, uint32_t stride = 0);
    Id type_runtime_array(Id element, uint32_t stride);
    // Structs are never merged: every call makes a new type.
    Id type_struct(std::span<const Id> members);
    Id type_struct(std::initializer_list<Id> members) {
        return type_struct(std::span(members.begin(), members.size()));
    }
    Id type_pointer(spv::StorageClass storage, Id pointee);
    Id type_function(Id return_type, std::span<const Id> parameters);
    // A sampled float image (Sampled 1, format Unknown) of the given dimension.
    Id type_image(Id sampled_type, spv::Dim dim, bool depth = false, bool arrayed = false,
                  bool multisampled = false, uint32_t sampled = 1,
                  spv::ImageFormat format = spv::ImageFormat::Unknown);
    Id type_sampler();
    Id type_sampled_image(Id image_type);

    // The component type and count of a vector type (count 1 for scalars).
    Id component_type(Id type) const;
    uint32_t component_count(Id type) const;

    // ---- constants (each made once)
    Id const_bool(bool value);
    Id const_u32(uint32_t value);
    Id const_i32(int32_t value);
    Id const_f32(float value);  // by bits: 0.0 and -0.0 differ
    Id const_composite(Id type, std::span<const Id> constituents);
    Id const_composite(Id type, std::initializer_list<Id> constituents) {
        return const_composite(type, std::span(constituents.begin(), constituents.size()));
    }
    // A vector whose every component is the same scalar constant.
    Id const_splat(Id vector_type, Id scalar);
    Id const_null(Id type);

    // ---- global variables
    // `pointee` is the variable's type; the pointer type is made here.
    Id global_variable(Id pointee, spv::StorageClass storage, std::optional<Id> initializer = std::nullopt);
    // The storage class and pointee type of a variable or pointer made here.
    spv::StorageClass storage_of(Id pointer) const;
    Id pointee_of(Id pointer) const;

    // ---- functions
    // Opens a function and its first block; parameters are then added with
    // `function_parameter` before the first instruction.
    Id begin_function(Id return_type, std::span<const Id> parameter_types,
                      spv::FunctionControlMask control = spv::FunctionControlMask::MaskNone);
    Id begin_function(Id return_type, std::initializer_list<Id> parameter_types) {
        return begin_function(return_type, std::span(parameter_types.begin(), parameter_types.size()));
    }
    Id function_parameter(Id type);
    // A Function-storage variable of type `pointee`, zero-initialised unless an
    // initializer is given.
    Id local_variable(Id pointee, std::optional<Id> initializer = std::nullopt);
    // Closes the function; the current block must have been terminated.
    void end_function();

    // ---- blocks
    Id new_label() { return new_id(); }
    void begin_block(Id label);
    bool in_block() const { return in_block_; }

    // ---- instructions (into the current block)
    // Any instruction with a result type and result id; operands follow them.
    Id op(spv::Op opcode, Id result_type, std::span<const uint32_t> operands);
    Id op(spv::Op opcode, Id result_type, std::initializer_list<uint32_t> operands) {
        return op(opcode, result_type, std::span(operands.begin(), operands.size()));
    }
    // Any instruction without a result.
    void op_void(spv::Op opcode, std::span<const uint32_t> operands);
    void op_void(spv::Op opcode, std::initializer_list<uint32_t> operands) {
        op_void(opcode, std::span(operands.begin(), operands.size()));
    }

    Id load(Id pointer);
    void store(Id pointer, Id value);
    // A pointer to an element of an aggregate; the result type is a pointer of
    // the base's storage class to `element_type`.
    Id access_chain(Id element_type, Id base, std::span<const Id> indices);
    Id access_chain(Id element_type, Id base, std::initializer_list<Id> indices) {
        return access_chain(element_type, base, std::span(indices.begin(), indices.size()));
    }
    Id composite_extract(Id result_type, Id composite, std::initializer_list<uint32_t> indices);
    Id composite_insert(Id result_type, Id object, Id composite, std::initializer_list<uint32_t> indices);
    Id composite_construct(Id result_type, std::span<const Id> constituents);
    Id composite_construct(Id result_type, std::initializer_list<Id> constituents) {
        return composite_construct(result_type, std::span(constituents.begin(), constituents.size()));
    }
    // Components `selectors` of the concatenation of a and b.
    Id vector_shuffle(Id result_type, Id a, Id b, std::span<const uint32_t> selectors);
    Id unary(spv::Op opcode, Id result_type, Id a) { return op(opcode, result_type, {a}); }
    Id binary(spv::Op opcode, Id result_type, Id a, Id b) { return op(opcode, result_type, {a, b}); }
    Id select(Id result_type, Id condition, Id if_true, Id if_false) {
        return op(spv::Op::OpSelect, result_type, {condition, if_true, if_false});
    }
    // A GLSL.std.450 instruction.
    Id ext(GLSLstd450 instruction, Id result_type, std::initializer_list<Id> operands);
    Id call(Id result_type, Id function, std::span<const Id> arguments);

    // ---- control flow
    void branch(Id label);
    void branch_conditional(Id condition, Id true_label, Id false_label);
    void return_void();
    void return_value(Id value);
    // OpKill: ends the invocation (fragment stage only).
    void kill();
    void unreachable();

    // Structured selection. begin_if opens the "then" block; begin_else (at
    // most once) the "else" block; end_if closes the construct and continues in
    // its merge block. A branch that ended in return or kill needs no more.
    struct If {
        Id merge = 0;
        Id else_label = 0;
        bool else_begun = false;
    };
    If begin_if(Id condition);
    void begin_else(If& construct);
    void end_if(If& construct);

    // ---- entry points
    // The interface is every Input and Output global variable (and, from SPIR-V
    // 1.4, every global variable) made so far, unless given.
    void entry_point(spv::ExecutionModel model, Id function, std::string_view name);
    void entry_point(spv::ExecutionModel model, Id function, std::string_view name,
                     std::span<const Id> interface);
    void execution_mode(Id function, spv::ExecutionMode mode, std::initializer_list<uint32_t> operands = {});

    // The finished module. Every function must have been ended.
    std::vector<uint32_t> words() const;

private:
    struct Function {
        std::vector<uint32_t> header;     // OpFunction and its parameters
        std::vector<uint32_t> variables;  // OpVariable of Function storage
        std::vector<uint32_t> body;       // from the first block on
        size_t first_block_end;           // where the first OpLabel ends in body
    };
    struct TypeInfo {
        Id component = 0;
        uint32_t count = 1;
    };

    static void emit(std::vector<uint32_t>& out, spv::Op opcode, std::span<const uint32_t> operands);
    static void emit(std::vector<uint32_t>& out, spv::Op opcode, std::initializer_list<uint32_t> operands) {
        emit(out, opcode, std::span(operands.begin(), operands.size()));
    }
    static void append_string(std::vector<uint32_t>& out, std::string_view text);
    Id cached_type(std::vector<uint32_t> key, spv::Op opcode, std::span<const uint32_t> operands);
    Id cached_constant(std::vector<uint32_t> key, spv::Op opcode, Id type,
                       std::span<const uint32_t> operands);
    void require_block(const char* what) const;
    void terminate(spv::Op opcode, std::span<const uint32_t> operands);

    uint32_t version_;
    Id next_id_ = 1;
    Id glsl_ = 0;
    std::vector<uint32_t> capabilities_, extensions_, imports_, entry_points_, execution_modes_, debug_,
        annotations_, globals_, functions_;
    std::vector<spv::Capability> capability_list_;
    std::map<std::vector<uint32_t>, Id> types_;
    std::map<std::vector<uint32_t>, Id> constants_;
    std::map<Id, TypeInfo> type_info_;
    std::map<Id, std::pair<spv::StorageClass, Id>> pointers_;  // pointer type -> (storage, pointee)
    std::map<Id, Id> variable_types_;                          // variable -> its pointer type
    std::vector<Id> interface_;                                // Input/Output globals in order
    std::vector<Id> all_globals_;
    std::optional<Function> function_;
    bool in_block_ = false;
};

// Validates a module our builders made, for the player's path: one pass that
// accepts only what the AGAL and Pixel Bender translators emit (their opcodes,
// types, storage classes, decorations and structured if / else) and refuses
// anything else, with a message naming the word and the fault. Whatever it
// accepts is valid for Vulkan 1.3.
std::expected<void, std::string> validate(std::span<const uint32_t> words);

// Validates any module with SPIRV-Tools under the Vulkan 1.3 rules; the error
// is that validator's message.
std::expected<void, std::string> validate_full(std::span<const uint32_t> words);

// The disassembly of a module (SPIRV-Tools' text form with friendly names), for
// tests and logs; an error text when the words do not parse.
std::string disassemble(std::span<const uint32_t> words);

}  // namespace vindle::render::spirv
