#pragma once
// The library assembler: from the syntax trees of all sources to one ABC file
// and what the native tables and the generated headers need. It decides the
// class order, the two scripts, the namespaces, the trait layout (slot and
// dispatch ids), asks the body compiler for every function's code, and
// refuses a library the player's loader would refuse or misread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "as3c/ast.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::as3c {

struct Diagnostic {
    ast::SourcePos pos;
    std::string message;
};

// "core/avm2/globals/Object.as:3:5: error: ..." (`paths` by file index).
std::string format_diagnostic(const Diagnostic& d, std::span<const std::string> paths);

struct Options {
    // The folder the source paths are under: each file's package must match
    // its folder below it. Empty: not checked.
    std::string source_root;
    // Every class the player's start-up looks up must be declared. Off only
    // for compiling fragments of a library (the compiler's own tests).
    bool require_system_classes = true;
};

// What the default result of a generated stub is.
enum class StubResult : uint8_t { Undefined, Zero, UnsignedZero, NaN, False, Null };

// One NATIVE method_info.
struct NativeMethod {
    uint32_t method = 0;  // ABC method index
    // The C++ function, qualified from the global namespace
    // ("vindle::avm2::globals::object::_to_string"); empty for a stub.
    std::string symbol;
    // Stubs: what `record_stub` is told and what the body returns.
    std::string owner;   // dotted class or package name
    std::string member;  // "name", "name (getter)", "name (setter)"
    StubResult result = StubResult::Undefined;
    bool explicit_symbol = false;  // given in [Native("...")], not derived
    bool fast_call = false;
    bool is_stub() const { return symbol.empty(); }
};

// The natives of one class, by ABC class index; empty strings where none.
struct ClassNatives {
    std::string instance_allocator;
    std::string call_handler;
    std::string custom_constructor;
};

struct LayoutSlot {
    std::string name;  // C++ name (snake form, `static_` in front for class-side slots)
    uint32_t id = 0;   // ABC slot id, 1-based
};
struct LayoutDispatch {
    std::string name;  // C++ name without the `disp_` prefix
    uint32_t id = 0;
};
struct ClassLayout {
    std::string qualified;                    // "flash.display.Sprite"
    std::vector<std::string> namespace_path;  // C++ namespace below `layout` ("flash", "display", "sprite")
    uint32_t class_index = 0;
    std::vector<LayoutSlot> slots;  // own slots, instance side then class side
    std::vector<LayoutDispatch> dispatch;
};

struct Library {
    swf::avm2::AbcFile abc;
    std::vector<NativeMethod> natives;        // in ABC method order
    std::vector<ClassNatives> class_natives;  // one per class
    std::vector<ClassLayout> layouts;         // one per class, in class order
    std::vector<std::string> stubs;           // the stub list, one line each
};

// Assembles the library from every source (in the order given; callers sort
// the paths). `files[i].path` is the path diagnostics name for file index i.
std::expected<Library, std::vector<Diagnostic>> assemble(std::span<const ast::File> files,
                                                         const Options& options);

// What no library body may hold, by method: `callmethod` (the verifier
// refuses it), code that does not decode, and Function traits in scripts
// (package functions are Method traits). `method_names` names the methods
// in the messages (by method index; missing or empty: "method N").
std::vector<std::string> check_abc_code(const swf::avm2::AbcFile& abc,
                                        std::span<const std::string> method_names);

// The snake form of a name for C++ ("getQualifiedClassName" ->
// "get_qualified_class_name", "Matrix3D" -> "matrix3d", "int" -> "int_").
std::string snake_name(std::string_view name);

}  // namespace vindle::as3c
