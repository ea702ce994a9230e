/*
 * Describes why parsing failed as a single value: a variant whose alternative tells the failure
 * and whose fields carry the numbers needed to explain it. The struct itself holds no text; the
 * two free functions at the end build it by visiting the variant.
 */
#pragma once
// The error of the ABC file reader and op decoder.

#include <cstdint>
#include <string>
#include <variant>

#include "swf/read.hpp"

namespace vindle::swf::avm2 {

struct AbcParseError {
    struct MethodInfoOutOfBounds {
        uint32_t method_count = 0;
        uint32_t method_index = 0;
        friend bool operator==(const MethodInfoOutOfBounds&, const MethodInfoOutOfBounds&) = default;
    };
    struct DuplicateMethodBody {
        uint32_t method_index = 0;
        friend bool operator==(const DuplicateMethodBody&, const DuplicateMethodBody&) = default;
    };
    struct TooManyOptionalParams {
        uint32_t num_params = 0;
        uint32_t num_optional_params = 0;
        friend bool operator==(const TooManyOptionalParams&, const TooManyOptionalParams&) = default;
    };
    // The kind is kept as a plain byte, not an enum, so a value that no enumerator names can still
    // be stored and printed.
    struct InvalidNamespace {
        uint8_t kind = 0;
        friend bool operator==(const InvalidNamespace&, const InvalidNamespace&) = default;
    };
    struct InvalidMultiname {
        uint8_t kind = 0;
        friend bool operator==(const InvalidMultiname&, const InvalidMultiname&) = default;
    };
    struct InvalidDefaultValue {
        uint8_t kind = 0;
        friend bool operator==(const InvalidDefaultValue&, const InvalidDefaultValue&) = default;
    };
    struct InvalidTraitKind {
        uint8_t kind = 0;
        friend bool operator==(const InvalidTraitKind&, const InvalidTraitKind&) = default;
    };
    struct IllegalOpcode {
        uint8_t opcode = 0;
        friend bool operator==(const IllegalOpcode&, const IllegalOpcode&) = default;
    };
    using Value =
        std::variant<MethodInfoOutOfBounds, DuplicateMethodBody, TooManyOptionalParams, InvalidNamespace,
                     InvalidMultiname, InvalidDefaultValue, InvalidTraitKind, IllegalOpcode, UnexpectedEof>;
    // A default-constructed error already means end of input, so code reporting another failure
    // must set this.
    Value value{UnexpectedEof{}};

    // Looks only at which alternative is held, not at its contents.
    bool is_unexpected_eof() const { return std::holds_alternative<UnexpectedEof>(value); }
    // Equal only when both hold the same alternative with equal fields: InvalidNamespace{5} and
    // InvalidMultiname{5} differ.
    friend bool operator==(const AbcParseError&, const AbcParseError&) = default;
};

std::string to_string(const AbcParseError& e);
std::string debug_string(const AbcParseError& e);

}  // namespace vindle::swf::avm2
