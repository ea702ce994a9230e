#pragma once
// The refusal of an AGAL program at upload (Program3D.upload): the parser's
// errors and the context's sampler-setting check. The script side turns each
// into an error of its own from the kind and the fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vindle::render::agal {

enum class ShaderType : uint8_t { Vertex = 0, Fragment = 1 };
// "vertex" or "fragment".
std::string_view to_string(ShaderType t);
// "Vertex" or "Fragment".
std::string_view debug_name(ShaderType t);

// clang-format off
// The first sixteen are the parser's and the context's refusals; the last five
// are ours: a field value outside its enumeration, and the checks of register
// files and of what a program of each type may do (check_limits).
#define VINDLE_AGAL_ERRORS(X) \
    X(EmptyProgram) X(FragmentRegisterAsSource) X(IndirectNotAllowed) X(IndirectOnlyIntoConstants) \
    X(InvalidHeader) X(InvalidOpcode) X(InvalidShaderType) X(InvalidVersion) X(ReadError) \
    X(ReadOutputRegister) X(SamplerConfigMismatch) X(SamplerRegisterAsSource) X(WriteAttributeRegister) \
    X(WriteConstantRegister) X(WriteFragmentRegister) X(WriteSamplerRegister) X(InvalidFieldValue) \
    X(RegisterOutOfRange) X(FragmentOnlyOpcode) X(WriteVaryingRegister) X(ReadAttributeRegister)
// clang-format on

#define VINDLE_ENUM_VALUE(name) name,
enum class AgalErrorKind : uint8_t { VINDLE_AGAL_ERRORS(VINDLE_ENUM_VALUE) };
#undef VINDLE_ENUM_VALUE

// One refusal. `operand` (1 source A, 2 source B) for the source kinds; `token`
// (counted from 1) and `shader_type` for every kind raised at a token; `value`
// for InvalidOpcode (the opcode word) and InvalidFieldValue (the field's value;
// `operand` is then 0 for the destination, 1 or 2 for a source, and `field`
// names the field), RegisterOutOfRange (the register number; `operand` 0 for
// the destination, 1 or 2 for a source, 3 for an index register, 4 for a tex
// sampler) and FragmentOnlyOpcode (the opcode word); `operand` for
// ReadAttributeRegister.
struct AgalError {
    AgalErrorKind kind = AgalErrorKind::EmptyProgram;
    uint8_t operand = 0;
    size_t token = 0;
    ShaderType shader_type = ShaderType::Vertex;
    uint32_t value = 0;
    std::string_view field;
    friend bool operator==(const AgalError&, const AgalError&) = default;
};

std::string_view kind_name(AgalErrorKind k);
// The variant name followed by its fields, e.g.
// "InvalidOpcode { value: 43, token: 2, shader_type: Fragment }".
std::string debug_string(const AgalError& e);

}  // namespace vindle::render::agal
