/*
 * Turns an AGAL refusal into text. The kind's name comes from a table built from the same macro
 * list as the enumeration, and debug_string then adds just the fields that have a meaning for that
 * kind. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "render/agal_error.hpp"

#include <fmt/format.h>

namespace vindle::render::agal {

std::string_view to_string(ShaderType t) { return t == ShaderType::Vertex ? "vertex" : "fragment"; }
std::string_view debug_name(ShaderType t) { return t == ShaderType::Vertex ? "Vertex" : "Fragment"; }

std::string_view kind_name(AgalErrorKind k) {
#define VINDLE_NAME(name) #name,
    // The list expands here in the same order as in AgalErrorKind, so an enumerator's value is its
    // index in NAMES. Reordering the list keeps both in step.
    static constexpr std::string_view NAMES[] = {VINDLE_AGAL_ERRORS(VINDLE_NAME)};
#undef VINDLE_NAME
    // The index is not checked: k has to be a declared enumerator.
    return NAMES[static_cast<size_t>(k)];
}

std::string debug_string(const AgalError& e) {
    using K = AgalErrorKind;
    std::string_view name = kind_name(e.kind);
    std::string_view type = debug_name(e.shader_type);
    // There is no default case; a value outside the enumeration leaves the switch and gets the
    // bare name.
    switch (e.kind) {
        case K::EmptyProgram:
        case K::InvalidHeader:
        case K::InvalidShaderType:
        case K::InvalidVersion:
        case K::ReadError: return std::string(name);
        case K::FragmentRegisterAsSource:
        case K::IndirectNotAllowed:
        case K::IndirectOnlyIntoConstants:
        case K::ReadOutputRegister:
        case K::SamplerRegisterAsSource:
        case K::ReadAttributeRegister:
            return fmt::format("{} {{ operand: {}, token: {}, shader_type: {} }}", name, e.operand, e.token,
                               type);
        case K::InvalidOpcode:
        case K::FragmentOnlyOpcode:
            return fmt::format("{} {{ value: {}, token: {}, shader_type: {} }}", name, e.value, e.token,
                               type);
        case K::SamplerConfigMismatch:
        case K::WriteAttributeRegister:
        case K::WriteConstantRegister:
        case K::WriteFragmentRegister:
        case K::WriteSamplerRegister:
        case K::WriteVaryingRegister:
            return fmt::format("{} {{ token: {}, shader_type: {} }}", name, e.token, type);
        case K::InvalidFieldValue:
            return fmt::format("{} {{ field: {}, value: {}, operand: {}, token: {}, shader_type: {} }}", name,
                               e.field, e.value, e.operand, e.token, type);
        case K::RegisterOutOfRange:
            // For example value 130, operand 1, token 3 in a vertex program gives
            // "RegisterOutOfRange { value: 130, operand: 1, token: 3, shader_type: Vertex }". The
            // doubled braces print as single ones, and fmt prints the uint8_t operand as a number.
            return fmt::format("{} {{ value: {}, operand: {}, token: {}, shader_type: {} }}", name, e.value,
                               e.operand, e.token, type);
    }
    return std::string(name);
}

}  // namespace vindle::render::agal
