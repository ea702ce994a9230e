#pragma once
// The declaration model the assembler builds from the syntax trees: classes
// with their traits, package definitions, and the layout computed for them.
// Shared by the assembler's files (library.cpp, layout.cpp, checks.cpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "as3c/ast.hpp"
#include "as3c/library.hpp"
#include "as3c/pool.hpp"

namespace vindle::as3c::model {

enum class DefKind : uint8_t { Slot, Const, Method, Getter, Setter, Namespace };

// One trait-to-be: a member of a class (instance or class side) or a
// definition of a package.
struct Def {
    const ast::Member* member = nullptr;
    DefKind kind = DefKind::Slot;
    std::string name;
    uint32_t ns = 0;     // namespace pool index
    std::string ns_key;  // what name matching compares (see namespace_key)
    uint32_t qname = 0;
    bool is_static = false;
    bool is_final = false;
    bool is_override = false;
    bool is_native = false;
    bool has_native_directive = false;
    bool fast_call = false;
    std::string symbol;  // the native's C++ symbol; empty for a stub
    bool symbol_explicit = false;
    std::optional<uint32_t> slot_assert;
    ast::SourcePos slot_assert_pos;
    // Layout.
    uint32_t slot_id = 0;
    uint32_t disp_id = 0;
    uint32_t method = 0;
    bool has_method = false;
};

// An entry of the trait map the loader builds for a vtable.
struct TraitEntry {
    enum class Kind : uint8_t { Slot, Method, Virtual };
    Kind kind = Kind::Slot;
    uint32_t id = 0;  // slot index or dispatch id
    std::optional<uint32_t> getter;
    std::optional<uint32_t> setter;
    int owner = -1;  // the class that declared it
};
using TraitMap = std::map<std::string, TraitEntry>;  // key: local name + '\x1f' + namespace key

struct ClassRec {
    const ast::ClassDef* def = nullptr;
    const ast::Package* pkg = nullptr;
    uint32_t file = 0;
    std::string package;
    std::string name;
    std::string qualified;  // "flash.display.Sprite", "Object"
    bool is_interface = false;
    bool is_final = false;
    bool is_dynamic = false;
    bool is_internal = false;  // in the package-internal namespace
    uint8_t api = 0;           // version number of the name's mark (0: every version)
    bool has_api = false;
    uint32_t ns = 0;
    uint32_t qname = 0;
    uint32_t private_ns = 0;
    uint32_t protected_ns = 0;
    uint32_t static_protected_ns = 0;
    uint32_t interface_ns = 0;  // interfaces: the namespace of their methods
    int super = -1;
    std::vector<int> interfaces;
    uint32_t index = 0;
    uint8_t script = 0;
    std::vector<Def> inst;
    std::vector<Def> stat;
    const ast::Member* ctor = nullptr;
    ClassNatives natives;
    TraitMap inst_map;
    uint32_t inst_slots = 0;
    uint32_t inst_disps = 0;
    uint32_t stat_slots = 0;
    bool laid_out = false;
    uint32_t iinit = 0;
    uint32_t cinit = 0;
};

struct PackageDef {
    Def def;
    const ast::Package* pkg = nullptr;
    uint32_t file = 0;
    std::string package;
    uint8_t script = 0;
};

// Where a body or a declaration is being read: decides how simple names resolve.
struct Scope {
    const ast::Package* pkg = nullptr;
    std::string package;
    int class_id = -1;
    bool is_static = false;
};

}  // namespace vindle::as3c::model
