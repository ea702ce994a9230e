/*
 * Renders an AbcParseError as text in two forms: a sentence for a person and a struct-like dump of
 * the fields. Both functions visit the variant in the error with one lambda per alternative, so an
 * alternative added to the variant won't compile until both handle it. They share no state and
 * return a new string.
 */
#include "swf/avm2/error.hpp"

#include <fmt/format.h>

namespace vindle::swf::avm2 {

namespace {
// Inherits from every lambda passed in and pulls their call operators into one overload set, so
// std::visit picks the lambda by the type of the alternative. Without the using line the call
// would be ambiguous between the bases.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Deduces the base types from the lambdas, whose types have no name that could be written out.
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::string to_string(const AbcParseError& e) {
    using E = AbcParseError;
    return std::visit(
        Overload{
            [](const E::MethodInfoOutOfBounds& v) {
                // The index goes first here although the struct stores the count first:
                // method_index 7 with method_count 5 reads "index 7 but there are only 5 method
                // infos".
                return fmt::format("Method body refers to index {} but there are only {} method infos",
                                   v.method_index, v.method_count);
            },
            [](const E::DuplicateMethodBody& v) {
                return fmt::format("Duplicate method body for method #{}", v.method_index);
            },
            [](const E::TooManyOptionalParams& v) {
                // As above, the arguments are in the reverse of field order, with the optional
                // count before the total.
                return fmt::format(
                    "Method declares {} optional parameters but only has {} parameters in total",
                    v.num_optional_params, v.num_params);
            },
            [](const E::InvalidNamespace& v) { return fmt::format("Invalid namespace kind {:#x}", v.kind); },
            [](const E::InvalidMultiname& v) { return fmt::format("Invalid multiname kind {:#x}", v.kind); },
            [](const E::InvalidDefaultValue& v) {
                // {:#x} prints the byte in hex with its prefix, so kind 26 reads 0x1a.
                return fmt::format("Invalid default value kind {:#x}", v.kind);
            },
            [](const E::InvalidTraitKind& v) { return fmt::format("Invalid trait kind {:#x}", v.kind); },
            [](const E::IllegalOpcode& v) { return fmt::format("Illegal opcode {:#x}", v.opcode); },
            [](const UnexpectedEof&) { return std::string("Unexpected end of bytecode"); },
        },
        e.value);
}

std::string debug_string(const AbcParseError& e) {
    using E = AbcParseError;
    // Doubled braces in these formats print as one literal brace. Kinds and opcodes are decimal
    // here but hex in to_string: the byte 26 is "kind: 26" here.
    return std::visit(
        Overload{
            [](const E::MethodInfoOutOfBounds& v) {
                return fmt::format("MethodInfoOutOfBounds {{ method_count: {}, method_index: {} }}",
                                   v.method_count, v.method_index);
            },
            [](const E::DuplicateMethodBody& v) {
                return fmt::format("DuplicateMethodBody {{ method_index: {} }}", v.method_index);
            },
            [](const E::TooManyOptionalParams& v) {
                return fmt::format("TooManyOptionalParams {{ num_params: {}, num_optional_params: {} }}",
                                   v.num_params, v.num_optional_params);
            },
            [](const E::InvalidNamespace& v) {
                return fmt::format("InvalidNamespace {{ kind: {} }}", v.kind);
            },
            [](const E::InvalidMultiname& v) {
                return fmt::format("InvalidMultiname {{ kind: {} }}", v.kind);
            },
            [](const E::InvalidDefaultValue& v) {
                return fmt::format("InvalidDefaultValue {{ kind: {} }}", v.kind);
            },
            [](const E::InvalidTraitKind& v) {
                return fmt::format("InvalidTraitKind {{ kind: {} }}", v.kind);
            },
            [](const E::IllegalOpcode& v) { return fmt::format("IllegalOpcode {{ opcode: {} }}", v.opcode); },
            [](const UnexpectedEof& u) { return fmt::format("UnexpectedEof({})", swf::debug_string(u)); },
        },
        e.value);
}

}  // namespace vindle::swf::avm2
