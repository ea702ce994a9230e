// The library assembler: declarations to ABC. The model is built from all
// files first (classes, package definitions, namespaces), then ordered and
// laid out (layout.cpp), checked (checks.cpp), and only then are bodies
// compiled and the ABC records written.

#include "as3c/library.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "as3c/assembler.hpp"
#include "as3c/body.hpp"

namespace vindle::as3c {

namespace sa = swf::avm2;
using model::ClassRec;
using model::Def;
using model::DefKind;

namespace {

// clang-format off
constexpr std::array<std::string_view, 71> LIBRARY_API_NAMES = {
    "AllVersions", "AIR_1_0", "FP_10_0", "AIR_1_5", "AIR_1_5_1", "FP_10_0_32", "AIR_1_5_2", "FP_10_1",
    "AIR_2_0", "AIR_2_5", "FP_10_2", "AIR_2_6", "SWF_12", "AIR_2_7", "SWF_13", "AIR_3_0", "SWF_14",
    "AIR_3_1", "SWF_15", "AIR_3_2", "SWF_16", "AIR_3_3", "SWF_17", "AIR_3_4", "SWF_18", "AIR_3_5",
    "SWF_19", "AIR_3_6", "SWF_20", "AIR_3_7", "SWF_21", "AIR_3_8", "SWF_22", "AIR_3_9", "SWF_23",
    "AIR_4_0", "SWF_24", "AIR_13_0", "SWF_25", "AIR_14_0", "SWF_26", "AIR_15_0", "SWF_27", "AIR_16_0",
    "SWF_28", "AIR_17_0", "SWF_29", "AIR_18_0", "SWF_30", "AIR_19_0", "SWF_31", "AIR_20_0", "SWF_32",
    "AIR_21_0", "SWF_33", "AIR_22_0", "SWF_34", "AIR_23_0", "SWF_35", "AIR_24_0", "SWF_36",
    "AIR_25_0", "SWF_37", "AIR_26_0", "SWF_38", "AIR_27_0", "SWF_39", "AIR_28_0", "SWF_40",
    "AIR_29_0", "VM_INTERNAL"};

// The classes and top-level definitions of the top-level script (script 1).
constexpr std::array<std::string_view, 31> LIBRARY_SCRIPT1_CLASSES = {
    "Object", "Class", "Function", "Error", "Array", "Boolean", "int", "Number", "String", "uint",
    "__AS3__.vec.Vector", "__AS3__.vec.Vector$double", "__AS3__.vec.Vector$int",
    "__AS3__.vec.Vector$uint", "__AS3__.vec.Vector$object", "ArgumentError", "DefinitionError",
    "EvalError", "RangeError", "ReferenceError", "SecurityError", "SyntaxError", "TypeError",
    "URIError", "UninitializedError", "VerifyError", "JSON", "Namespace", "QName", "XML", "XMLList"};
// gather() compares these with the bare name and requires an empty package, so an `escape`
// declared inside a named package stays in script 0.
constexpr std::array<std::string_view, 16> LIBRARY_SCRIPT1_DEFS = {
    "AS3", "NaN", "Infinity", "undefined", "trace", "parseInt", "parseFloat", "isNaN", "isFinite",
    "isXMLName", "escape", "unescape", "encodeURI", "encodeURIComponent", "decodeURI",
    "decodeURIComponent"};

// Words that cannot stand as a C++ identifier in the symbols and layout names built below, plus a
// few with a special meaning in some contexts. library_segment and snake_name append `_` to a
// match.
constexpr std::array<std::string_view, 96> LIBRARY_CXX_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const",
    "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return",
    "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum",
    "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int",
    "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    "final", "override", "import", "module"};
// clang-format on

bool library_is_keyword(std::string_view s) {
    return std::find(LIBRARY_CXX_KEYWORDS.begin(), LIBRARY_CXX_KEYWORDS.end(), s) !=
           LIBRARY_CXX_KEYWORDS.end();
}

bool library_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool library_is_lower(char c) { return c >= 'a' && c <= 'z'; }

// Package segments keep their case, unlike the names that go through snake_name; a keyword gets a
// trailing underscore, so `default` becomes `default_`.
std::string library_segment(std::string_view s) {
    std::string out(s);
    if (library_is_keyword(out)) out += '_';
    return out;
}

std::vector<std::string> library_split_package(std::string_view package) {
    std::vector<std::string> out;
    size_t start = 0;
    // An empty package must give no segments at all, hence the first test: the second alone would
    // let one empty segment through. After the last segment `start` is size + 1, which ends the
    // loop.
    while (!package.empty() && start <= package.size()) {
        size_t dot = package.find('.', start);
        if (dot == std::string_view::npos) dot = package.size();
        out.push_back(library_segment(package.substr(start, dot - start)));
        start = dot + 1;
    }
    return out;
}

std::string library_join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Strips a trailing API-version mark (a code point U+E000 to U+F8FF, three UTF-8 bytes).
std::string_view library_strip_mark(std::string_view s) {
    if (s.size() >= 3) {
        auto b0 = static_cast<uint8_t>(s[s.size() - 3]);
        auto b1 = static_cast<uint8_t>(s[s.size() - 2]);
        auto b2 = static_cast<uint8_t>(s[s.size() - 1]);
        // Checks the shape of a three-byte sequence (1110xxxx 10xxxxxx 10xxxxxx) before decoding,
        // so ordinary text of three bytes or more comes back whole.
        if ((b0 & 0xF0) == 0xE0 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            // For example EE 80 80 gives 0xE << 12 = 0xE000, the lowest code point accepted as a
            // mark.
            uint32_t cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
            if (cp >= 0xE000 && cp <= 0xF8FF) return s.substr(0, s.size() - 3);
        }
    }
    return s;
}

// The first match wins. The pointer leads into `ds` and lasts as long as that vector does; null
// means there is no such directive.
const ast::Directive* library_find_directive(const std::vector<ast::Directive>& ds, std::string_view name) {
    for (const auto& d : ds)
        if (d.name == name) return &d;
    return nullptr;
}

// The position in the table is the version number: AllVersions is 0, FP_10_0 is 2, SWF_13 is 14.
// Inserting or reordering names there renumbers every version after them.
std::optional<uint8_t> library_api_number(std::string_view name) {
    for (size_t i = 0; i < LIBRARY_API_NAMES.size(); ++i)
        if (LIBRARY_API_NAMES[i] == name) return static_cast<uint8_t>(i);
    return std::nullopt;
}

// The key used by class_by_qualified_ and in messages. A top-level name gets no leading dot, so
// `Object` stays `Object`.
std::string library_qualified(std::string_view package, std::string_view name) {
    if (package.empty()) return std::string(name);
    return fmt::format("{}.{}", package, name);
}

bool library_in_script1_classes(std::string_view q) {
    return std::find(LIBRARY_SCRIPT1_CLASSES.begin(), LIBRARY_SCRIPT1_CLASSES.end(), q) !=
           LIBRARY_SCRIPT1_CLASSES.end();
}

// `src/flash/Foo.as` gives `src/flash`. A path without a slash gives an empty string.
std::string library_parent_dir(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    return std::string(path.substr(0, slash));
}

}  // namespace

// Turns an AS3 name into a C++ one: `parseFloat` becomes `parse_float`, `Vector$double` becomes
// `vector_double`, and `Namespace` becomes `namespace_` because the keyword test runs on the
// result. Different names can collapse into one, which build_outputs has to sort out.
std::string snake_name(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '$') {
            out += '_';
            continue;
        }
        if (library_is_upper(c) && i > 0) {
            char prev = name[i - 1];
            // An underscore goes before a capital after a lower-case letter, or before the last
            // capital of a run when a lower-case letter follows. `XMLList` thus splits at its
            // second L into `xml_list`. A digit counts as neither case, so `Matrix3D` becomes
            // `matrix3d`.
            bool next_lower = i + 1 < name.size() && library_is_lower(name[i + 1]);
            if (library_is_lower(prev) || (library_is_upper(prev) && next_lower)) out += '_';
        }
        out += library_is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (library_is_keyword(out)) out += '_';
    return out;
}

std::string format_diagnostic(const Diagnostic& d, std::span<const std::string> paths) {
    // A position whose file index is outside `paths` belongs to no source, so the message is
    // printed with the program's name in place of a path.
    if (d.pos.file >= paths.size()) return fmt::format("vindle-as3c: error: {}", d.message);
    return fmt::format("{}:{}:{}: error: {}", paths[d.pos.file], d.pos.line, d.pos.column, d.message);
}

// Uses a fresh Assembler per call, since run() moves the pool, the records and the error list out
// of the object.
std::expected<Library, std::vector<Diagnostic>> assemble(std::span<const ast::File> files,
                                                         const Options& options) {
    Assembler a(files, options);
    return a.run();
}

// Collects without stopping. Callers go on after an error with some usable value, and run() looks
// at the list between its stages.
void Assembler::error(ast::SourcePos pos, std::string message) {
    errors_.push_back({pos, std::move(message)});
}

// Gives a namespace as text for comparing members. The API mark is stripped, so the same package
// under two versions has one key. Protected keys drop the name, so a subclass's protected member
// matches its superclass's, while private keys hold the pool index to keep classes apart.
// find_trait depends on these exact spellings.
std::string Assembler::namespace_key(uint32_t ns) const {
    // Pool indices start at 1, with 0 as the wildcard, hence the `- 1` in the accesses below.
    if (ns == 0 || ns > pool_.pool().namespaces.size()) return "any";
    const sa::Namespace& n = pool_.pool().namespaces[ns - 1];
    uint32_t s = n.name().value;
    std::string_view uri = s ? std::string_view(pool_.pool().strings[s - 1]) : std::string_view();
    std::string stripped(library_strip_mark(uri));
    switch (n.value.index()) {
        case 0: return "ns:" + stripped;
        case 1: return stripped.empty() ? "pub" : "pkg:" + stripped;
        case 2: return "int:" + stripped;
        case 3: return "prot";
        case 5: return "sprot";
        case 6: return fmt::format("priv:{}", ns);
        default: return fmt::format("ns{}", ns);
    }
}

// The scope for resolving names inside a class: its package's imports, its package name and its
// own id. `class_id` must be a valid index into classes_.
model::Scope Assembler::class_scope(int class_id, bool is_static) const {
    const ClassRec& c = classes_[static_cast<size_t>(class_id)];
    return {c.pkg, c.package, class_id, is_static};
}

// --- Gathering ---------------------------------------------------------------

void Assembler::gather() {
    // Fills classes_ and package_defs_ with records that point into the syntax trees, so the files
    // must stay in place until run() is done. Nothing is resolved here, which is what lets a file
    // refer to classes of files gathered later.
    for (uint32_t fi = 0; fi < files_.size(); ++fi) {
        const ast::File& file = files_[fi];
        if (file.packages.size() != 1) {
            error({fi, 1, 1}, fmt::format("a source holds exactly one package block (this one has {})",
                                          file.packages.size()));
            // With no package there is nothing to gather. With more than one the error stands, but
            // all of them are still read, so their own errors show up in the same run.
            if (file.packages.empty()) continue;
        }
        for (const ast::Package& pkg : file.packages) {
            // The folder rule applies when a source root is set. With root `src/` and package
            // `flash.display`, the slash is trimmed, the dots become slashes and the file must lie
            // in `src/flash/display`. A file of the unnamed package must lie directly in the root.
            if (!options_.source_root.empty()) {
                std::string root = options_.source_root;
                while (!root.empty() && root.back() == '/') root.pop_back();
                std::string dir = library_parent_dir(file.path);
                std::string expected = root;
                for (char c : pkg.name) expected += c == '.' ? '/' : c;
                // The package path was appended straight to the root, so the separator goes in
                // between afterwards. An empty package gets none, which leaves the bare root to
                // compare with.
                if (!pkg.name.empty()) expected.insert(root.size(), "/");
                if (dir != expected)
                    error(pkg.pos,
                          fmt::format("package \"{}\" does not match its folder \"{}\"", pkg.name, dir));
            }
            for (const ast::ClassDef& def : pkg.classes) gather_class(def, pkg, fi);
            for (const ast::Member& m : pkg.members) {
                model::PackageDef pd;
                pd.pkg = &pkg;
                pd.file = fi;
                pd.package = pkg.name;
                pd.def.member = &m;
                pd.def.name = m.name;
                switch (m.kind) {
                    case ast::MemberKind::Var: pd.def.kind = DefKind::Slot; break;
                    case ast::MemberKind::Const: pd.def.kind = DefKind::Const; break;
                    case ast::MemberKind::Method: pd.def.kind = DefKind::Method; break;
                    case ast::MemberKind::Namespace: pd.def.kind = DefKind::Namespace; break;
                    default:
                        error(m.pos,
                              fmt::format("\"{}\": accessors and constructors belong in a class", m.name));
                        // Continues the loop over members, not the switch, so a rejected member
                        // gets no record.
                        continue;
                }
                bool s1 = pkg.name.empty() &&
                          std::find(LIBRARY_SCRIPT1_DEFS.begin(), LIBRARY_SCRIPT1_DEFS.end(), m.name) !=
                              LIBRARY_SCRIPT1_DEFS.end();
                pd.script = s1 ? 1 : 0;
                // The index is taken before the push, so it is the place the record is about to
                // get. Indices are stored because a pointer would break when the vector grows.
                package_defs_by_name_[m.name].push_back(static_cast<int>(package_defs_.size()));
                package_defs_.push_back(std::move(pd));
            }
        }
    }
}

// Covers a definition against a class and a definition against another definition. Two classes of
// one name have already been caught by gather_class. The full name is compared, so `a.f` and `b.f`
// can exist together.
void Assembler::check_duplicate_definitions() {
    std::map<std::string, ast::SourcePos> seen;
    for (const model::PackageDef& pd : package_defs_) {
        std::string q = library_qualified(pd.package, pd.def.name);
        if (class_by_qualified_.contains(q) || !seen.emplace(q, pd.def.member->pos).second)
            error(pd.def.member->pos, fmt::format("{} is defined twice", q));
    }
}

// Makes the record of one class under a provisional id, its place in gathering order;
// order_classes renumbers it. Superclass and interfaces stay unresolved until all files have been
// read.
void Assembler::gather_class(const ast::ClassDef& def, const ast::Package& pkg, uint32_t file) {
    ClassRec c;
    c.def = &def;
    c.pkg = &pkg;
    c.file = file;
    c.package = pkg.name;
    c.name = def.name;
    c.qualified = library_qualified(pkg.name, def.name);
    c.is_interface = def.is_interface;
    c.is_final = def.attributes.is_final;
    c.is_dynamic = def.attributes.is_dynamic;
    auto access = def.attributes.access;
    // A class without an access word is internal, just as if it said so.
    c.is_internal = access == ast::Access::Internal || access == ast::Access::Default;
    // The class is recorded in spite of the error, so names that refer to it still resolve and
    // bring no further errors.
    if (access == ast::Access::Private || access == ast::Access::Protected ||
        access == ast::Access::Namespace)
        error(def.pos, fmt::format("class {} must be public or internal", c.qualified));
    c.script = library_in_script1_classes(c.qualified) ? 1 : 0;
    // The first declaration keeps the name. The second is dropped entirely, so its members are not
    // checked.
    if (class_by_qualified_.contains(c.qualified)) {
        error(def.pos, fmt::format("class {} is declared twice", c.qualified));
        return;
    }
    int id = static_cast<int>(classes_.size());
    class_by_qualified_[c.qualified] = id;
    classes_by_name_[c.name].push_back(id);
    classes_.push_back(std::move(c));
}

// --- Name resolution ---------------------------------------------------------

namespace {

// An import matches by its full name or as `package.*`. The wildcard covers exactly one package:
// `flash.display.*` matches neither `flash` nor a package below `flash.display`.
bool library_imports(const ast::Package* pkg, std::string_view package, std::string_view name) {
    if (!pkg) return false;
    for (const std::string& imp : pkg->imports) {
        if (imp == library_qualified(package, name)) return true;
        if (imp.size() > 2 && imp.ends_with(".*") &&
            std::string_view(imp).substr(0, imp.size() - 2) == package)
            return true;
    }
    return false;
}

}  // namespace

// Turns a class name into an index of classes_, or -1. A dotted name must match in full. A bare
// name tries the scope's own package, then its imports, then the unnamed package, and last a class
// that is the only one of that name. With `report` false a failure is silent, for callers that are
// just asking.
int Assembler::resolve_class(std::string_view name, const model::Scope& scope, ast::SourcePos pos,
                             bool report) {
    if (name.find('.') != std::string_view::npos) {
        auto it = class_by_qualified_.find(std::string(name));
        if (it != class_by_qualified_.end()) return it->second;
        if (report) error(pos, fmt::format("unknown class {}", name));
        return -1;
    }
    auto it = classes_by_name_.find(std::string(name));
    if (it == classes_by_name_.end() || it->second.empty()) {
        if (report) error(pos, fmt::format("unknown class {}", name));
        return -1;
    }
    const std::vector<int>& cands = it->second;
    for (int id : cands)
        if (classes_[static_cast<size_t>(id)].package == scope.package) return id;
    std::vector<int> imported;
    for (int id : cands)
        if (library_imports(scope.pkg, classes_[static_cast<size_t>(id)].package, name))
            imported.push_back(id);
    // Two imports that both offer the name decide nothing. The search goes on to the unnamed
    // package and otherwise ends as ambiguous.
    if (imported.size() == 1) return imported[0];
    for (int id : cands)
        if (classes_[static_cast<size_t>(id)].package.empty()) return id;
    // A name that exists once in the whole library resolves even without an import.
    if (cands.size() == 1) return cands[0];
    if (report) error(pos, fmt::format("class name {} is ambiguous: name it with its package", name));
    return -1;
}

// Searches in the same order as resolve_class, with two differences: the first import that matches
// wins even if others do too, and nothing is reported, so the caller has to deal with -1.
int Assembler::resolve_package_def(std::string_view name, const model::Scope& scope) {
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        std::string_view package = name.substr(0, dot);
        auto it = package_defs_by_name_.find(std::string(name.substr(dot + 1)));
        if (it != package_defs_by_name_.end())
            for (int id : it->second)
                if (package_defs_[static_cast<size_t>(id)].package == package) return id;
        return -1;
    }
    auto it = package_defs_by_name_.find(std::string(name));
    if (it == package_defs_by_name_.end() || it->second.empty()) return -1;
    const std::vector<int>& cands = it->second;
    for (int id : cands)
        if (package_defs_[static_cast<size_t>(id)].package == scope.package) return id;
    for (int id : cands)
        if (library_imports(scope.pkg, package_defs_[static_cast<size_t>(id)].package, name)) return id;
    for (int id : cands)
        if (package_defs_[static_cast<size_t>(id)].package.empty()) return id;
    if (cands.size() == 1) return cands[0];
    return -1;
}

// A type as text, for comparing types written in different files: both are spelled with full class
// names, so `Sprite` and `flash.display.Sprite` agree. A vector of int gives
// `__AS3__.vec.Vector<int>`. No type, `*` and void all give `*`, and an unknown class gives its
// name behind a `?` without an error.
std::string Assembler::resolved_type_key(const std::optional<ast::TypeRef>& type, const model::Scope& scope) {
    if (!type || type->is_any() || type->is_void()) return "*";
    int id = resolve_class(type->name, scope, type->pos, false);
    if (id < 0) return "?" + type->name;
    std::string key = classes_[static_cast<size_t>(id)].qualified;
    for (const auto& p : type->params) key += "<" + resolved_type_key(p, scope) + ">";
    return key;
}

// --- Ordering ----------------------------------------------------------------

void Assembler::resolve_hierarchy() {
    // Needs every class gathered, as a superclass may be declared in a later file. The ids stored
    // here are provisional ones that order_classes translates.
    for (size_t i = 0; i < classes_.size(); ++i) {
        ClassRec& c = classes_[i];
        model::Scope scope{c.pkg, c.package, static_cast<int>(i), false};
        if (c.is_interface) {
            if (c.def->extends)
                error(c.def->pos, fmt::format("interface {} cannot extend a class", c.qualified));
        } else if (c.def->extends) {
            c.super = resolve_class(c.def->extends->name, scope, c.def->extends->pos, true);
        } else if (c.qualified != "Object") {
            auto it = class_by_qualified_.find("Object");
            // When Object itself is missing, -1 is stored without an error here; order_classes
            // reports it.
            c.super = it == class_by_qualified_.end() ? -1 : it->second;
        }
        // The list is read for interfaces as well as classes, so the parents of an interface also
        // end up in `interfaces`.
        for (const ast::TypeRef& t : c.def->implements) {
            int id = resolve_class(t.name, scope, t.pos, true);
            if (id >= 0) c.interfaces.push_back(id);
        }
        if ((c.qualified == "Object" || c.qualified == "Class") && !c.interfaces.empty())
            error(c.def->pos,
                  fmt::format("{} cannot implement interfaces: its traits load before any other class",
                              c.qualified));
    }
}

// Puts classes_ into loading order with Object at 0, Class at 1 and the rest after their
// superclass and interfaces, by a depth-first walk. If C extends B but is gathered first, visiting
// C visits B on the way, and B is placed before C. Then all stored class ids are translated to the
// new positions.
void Assembler::order_classes() {
    auto obj = class_by_qualified_.find("Object");
    auto cls = class_by_qualified_.find("Class");
    if (obj == class_by_qualified_.end() || cls == class_by_qualified_.end()) {
        error(LIBRARY_POS, "the library must declare the classes Object and Class (classes 0 and 1)");
        return;
    }
    // Class is placed second without its ancestors being visited, which is right only if its
    // superclass is Object, already in place.
    if (classes_[static_cast<size_t>(cls->second)].super != obj->second)
        error(classes_[static_cast<size_t>(cls->second)].def->pos, "Class must extend Object");
    std::vector<int> order;
    std::vector<uint8_t> state(classes_.size(), 0);  // 0 new, 1 visiting, 2 placed
    order.push_back(obj->second);
    state[static_cast<size_t>(obj->second)] = 2;
    order.push_back(cls->second);
    state[static_cast<size_t>(cls->second)] = 2;
    auto visit = [&](auto& self, int id) -> void {
        // The reference stays valid through the recursion because `state` has its full size from
        // the start.
        auto& st = state[static_cast<size_t>(id)];
        if (st == 2) return;
        const ClassRec& c = classes_[static_cast<size_t>(id)];
        // State 1 means the class is on the path now being walked, so it has been reached through
        // its own ancestors. Returning here keeps the recursion from running forever.
        if (st == 1) {
            error(c.def->pos,
                  fmt::format("class {} is its own ancestor (a cycle of superclasses or interfaces)",
                              c.qualified));
            return;
        }
        st = 1;
        if (c.super >= 0) self(self, c.super);
        // Interfaces come after the superclass but still before the class itself is pushed.
        for (int i : c.interfaces) self(self, i);
        st = 2;
        order.push_back(id);
    };
    // Starting in gathering order makes the result depend on the input order alone, and unrelated
    // classes keep their relative order.
    for (size_t i = 0; i < classes_.size(); ++i) visit(visit, static_cast<int>(i));
    if (order.size() != classes_.size()) return;  // a cycle was reported
    std::vector<int> new_index(classes_.size());
    // `order` maps new to old and `new_index` maps old to new: if order[2] is 7, then new_index[7]
    // is 2.
    for (size_t i = 0; i < order.size(); ++i) new_index[static_cast<size_t>(order[i])] = static_cast<int>(i);
    std::vector<ClassRec> sorted;
    sorted.reserve(classes_.size());
    // The records move to new places, so a pointer or reference to a ClassRec taken before this is
    // no longer good.
    for (int id : order) sorted.push_back(std::move(classes_[static_cast<size_t>(id)]));
    classes_ = std::move(sorted);
    for (size_t i = 0; i < classes_.size(); ++i) {
        ClassRec& c = classes_[i];
        // From here on a record's `index` equals its position in classes_, and it is the class
        // number written to the ABC.
        c.index = static_cast<uint32_t>(i);
        if (c.super >= 0) c.super = new_index[static_cast<size_t>(c.super)];
        for (int& j : c.interfaces) j = new_index[static_cast<size_t>(j)];
    }
    // Both lookup tables hold class ids too. Any other place that stores a class id before this
    // point has to be translated here as well.
    for (auto& [k, v] : class_by_qualified_) v = new_index[static_cast<size_t>(v)];
    for (auto& [k, v] : classes_by_name_)
        for (int& j : v) j = new_index[static_cast<size_t>(j)];
    // The loader looks every superclass and interface up as it loads the
    // classes in index order: each must come first.
    for (const ClassRec& c : classes_) {
        if (c.super >= 0 && static_cast<uint32_t>(c.super) >= c.index)
            error(c.def->pos,
                  fmt::format("class {} comes before its superclass {}: the loader would not find it",
                              c.qualified, classes_[static_cast<size_t>(c.super)].qualified));
        for (int j : c.interfaces)
            if (static_cast<uint32_t>(j) >= c.index)
                error(c.def->pos,
                      fmt::format("class {} comes before its interface {}: the loader would not find it",
                                  c.qualified, classes_[static_cast<size_t>(j)].qualified));
    }
}

// --- Names and members -------------------------------------------------------

uint32_t Assembler::member_ns(const ast::Attributes& a, const ClassRec* c, const std::string& package,
                              bool package_level, bool has_api, uint8_t api, ast::SourcePos pos) {
    // Picks the namespace a definition's name lives in. `c` is the class for a member and null at
    // package level, where private and protected make no sense. Errors leave the switch for the
    // internal namespace at the end, so the caller gets a usable index while the recorded error
    // fails the run.
    std::string mark = has_api ? api_mark(api) : api_mark_all();
    if (has_api && a.access != ast::Access::Public) error(pos, "[API] marks public definitions only");
    switch (a.access) {
        case ast::Access::Public:
            // A public class of `flash.display` is named in that package, but its public members
            // are named in the empty package: member names do not depend on where their class
            // lives.
            return pool_.ns(NsKind::Package, (package_level ? package : std::string()) + mark);
        case ast::Access::Private:
            if (c) return c->private_ns;
            error(pos, "a package-level definition cannot be private");
            break;
        case ast::Access::Protected:
            // Static and instance members use separate protected namespaces, and make_names has to
            // create both before members are named.
            if (c) return a.is_static ? c->static_protected_ns : c->protected_ns;
            error(pos, "a package-level definition cannot be protected");
            break;
        case ast::Access::Namespace: {
            auto ns = lookup_namespace(a.ns_name);
            if (ns) return ns->ns;
            error(pos, fmt::format("unknown namespace {}", a.ns_name));
            break;
        }
        case ast::Access::Internal:
        case ast::Access::Default: break;
    }
    // The normal way out for internal and default access as well as the fallback after an error.
    // Internal names carry the mark for all versions, since [API] belongs to public definitions.
    return pool_.ns(NsKind::PackageInternal, package + api_mark_all());
}

bool Assembler::parse_directives(Def& d, const std::vector<ast::Directive>& directives,
                                 const std::string& owner, const std::string& symbol_base,
                                 bool is_class_member) {
    (void)owner;
    (void)is_class_member;
    // Goes on after a bad directive so that one run reports them all; the result is false if at
    // least one failed. The caller must set is_native, kind and name in `d` beforehand, because
    // the checks read them.
    bool ok = true;
    for (const ast::Directive& dir : directives) {
        if (dir.name == "Native") {
            if (!d.is_native) {
                error(dir.pos, fmt::format("[Native] on \"{}\", which is not declared native", d.name));
                ok = false;
                continue;
            }
            d.has_native_directive = true;
            if (dir.args.empty()) {
                // A bare [Native] takes the symbol derived from the package, class and member
                // names.
                d.symbol = symbol_base;
            } else if (dir.args.size() == 1 && dir.args[0].key.empty() && !dir.args[0].value.empty()) {
                // With an argument, `module::name` is put under the runtime's own namespace as
                // `vindle::avm2::module::name`, and the symbol is noted as chosen by hand.
                d.symbol = "vindle::avm2::" + dir.args[0].value;
                d.symbol_explicit = true;
            } else {
                error(dir.pos, "[Native] on a member takes at most one symbol: [Native(\"module::name\")]");
                ok = false;
            }
        } else if (dir.name == "API") {
            // Read by the caller (it decides the namespace).
        } else if (dir.name == "Slot") {
            if (d.kind != DefKind::Slot && d.kind != DefKind::Const) {
                error(dir.pos, fmt::format("[Slot] on \"{}\", which is not a variable or constant", d.name));
                ok = false;
                continue;
            }
            uint32_t v = 0;
            bool valid = dir.args.size() == 1 && dir.args[0].key.empty() && !dir.args[0].value.empty();
            if (valid)
                for (char ch : dir.args[0].value) {
                    // The size test comes before the multiplication: `v` is at most 100000000
                    // there, so the result is at most 1000000009 and fits in 32 bits.
                    if (ch < '0' || ch > '9' || v > 100000000) {
                        valid = false;
                        break;
                    }
                    v = v * 10 + static_cast<uint32_t>(ch - '0');
                }
            // Zero parses but is refused, as slot ids count from 1.
            if (!valid || v == 0) {
                error(dir.pos, "[Slot] takes one slot id, a positive integer: [Slot(3)]");
                ok = false;
                continue;
            }
            // The id is just noted here with its position. It is a claim about the layout, which
            // has not been worked out yet at this stage.
            d.slot_assert = v;
            d.slot_assert_pos = dir.pos;
        } else if (dir.name == "FastCall") {
            d.fast_call = true;
        } else {
            error(dir.pos, fmt::format("unknown directive [{}]", dir.name));
            ok = false;
        }
    }
    // Tested after the loop because [FastCall] may be written before [Native].
    if (d.fast_call && !d.has_native_directive) {
        error(d.member ? d.member->pos : LIBRARY_POS,
              fmt::format("[FastCall] on \"{}\", which has no [Native]", d.name));
        ok = false;
    }
    return ok;
}

namespace {

// The API mark a definition's directives ask for.
bool library_api_of(Assembler& a, const std::vector<ast::Directive>& ds, uint8_t& api) {
    // Returns false both without a directive and with a bad one, and leaves `api` alone in either
    // case. A bad one has been reported by then. [API("SWF_13")] sets it to 14.
    const ast::Directive* d = library_find_directive(ds, "API");
    if (!d) return false;
    if (d->args.size() != 1 || !d->args[0].key.empty()) {
        a.error(d->pos, "[API] takes one version name: [API(\"SWF_13\")]");
        return false;
    }
    auto n = library_api_number(d->args[0].value);
    if (!n) {
        a.error(d->pos, fmt::format("unknown API version \"{}\"", d->args[0].value));
        return false;
    }
    api = *n;
    return true;
}

DefKind library_def_kind(ast::MemberKind k) {
    switch (k) {
        case ast::MemberKind::Var: return DefKind::Slot;
        case ast::MemberKind::Const: return DefKind::Const;
        case ast::MemberKind::Getter: return DefKind::Getter;
        case ast::MemberKind::Setter: return DefKind::Setter;
        case ast::MemberKind::Namespace: return DefKind::Namespace;
        default: return DefKind::Method;
    }
}

// A getter and a setter share one AS3 name, so the prefix keeps their symbols apart: `length`
// gives `get_length` and `set_length`.
std::string library_member_symbol(std::string_view name, DefKind kind) {
    if (kind == DefKind::Getter) return "get_" + snake_name(name);
    if (kind == DefKind::Setter) return "set_" + snake_name(name);
    return snake_name(name);
}

}  // namespace

// Creates the namespaces and names of all classes, package definitions and members. Classes go
// first, since members are placed in namespaces stored on their ClassRec and type names need the
// class names. It runs after order_classes, so the ids are final.
void Assembler::make_names() {
    public_member_ns_ = pool_.ns(NsKind::Package, api_mark_all());
    // Names found at run time are looked up in this namespace, marked with the internal version;
    // dynamic_name and runtime_name build on it.
    dynamic_ns_ = pool_.ns(NsKind::Package, api_mark(VM_INTERNAL_VERSION));
    for (ClassRec& c : classes_) {
        c.has_api = library_api_of(*this, c.def->directives, c.api);
        std::string mark = c.has_api ? api_mark(c.api) : api_mark_all();
        if (c.has_api && c.is_internal) error(c.def->pos, "[API] marks public definitions only");
        c.ns = c.is_internal ? pool_.ns(NsKind::PackageInternal, c.package + api_mark_all())
                             : pool_.ns(NsKind::Package, c.package + mark);
        c.qname = pool_.qname(c.ns, c.name);
        // The text that separates one class's namespaces from another's, such as
        // `flash.display:Sprite`, or plain `Object` in the unnamed package.
        std::string inner = c.package.empty() ? c.name : c.package + ":" + c.name;
        c.private_ns = pool_.ns(NsKind::Private, inner);
        if (c.is_interface) {
            // All methods of an interface share this one namespace, whatever access they declare.
            // An interface has no protected namespaces, so code that reads those must test
            // is_interface first.
            c.interface_ns = pool_.ns(NsKind::Namespace, inner);
        } else {
            c.protected_ns = pool_.ns(NsKind::Protected, inner + api_mark_all());
            c.static_protected_ns = pool_.ns(NsKind::StaticProtected, inner + api_mark_all());
        }
        for (const ast::Directive& d : c.def->directives) {
            if (d.name == "Native") {
                // A class has no single native function behind it, so the bare form that works on
                // members is an error here.
                if (d.args.empty())
                    error(d.pos, "[Native] on a class names its natives: [Native(instance=\"...\")]");
                for (const ast::DirectiveArg& arg : d.args) {
                    // Class symbols are written out by hand relative to `vindle::avm2::`; none are
                    // derived from the class name.
                    std::string sym = "vindle::avm2::" + arg.value;
                    if (arg.key == "instance")
                        c.natives.instance_allocator = sym;
                    else if (arg.key == "call")
                        c.natives.call_handler = sym;
                    else if (arg.key == "construct")
                        c.natives.custom_constructor = sym;
                    else
                        error(d.pos,
                              fmt::format(
                                  "[Native] on a class takes instance=, call= and construct=, not \"{}\"",
                                  arg.key.empty() ? arg.value : arg.key));
                }
            } else if (d.name != "API") {
                error(d.pos, fmt::format("[{}] does not apply to a class", d.name));
            }
        }
    }
    // Namespace constants first: member namespaces may name them.
    for (model::PackageDef& pd : package_defs_) {
        if (pd.def.kind != DefKind::Namespace) continue;
        uint8_t api = 0;
        bool has_api = library_api_of(*this, pd.def.member->directives, api);
        // No class is passed, so private and protected access are reported as errors by member_ns.
        pd.def.ns =
            member_ns(pd.def.member->attributes, nullptr, pd.package, true, has_api, api, pd.def.member->pos);
        pd.def.qname = pool_.qname(pd.def.ns, pd.def.name);
        pd.def.ns_key = namespace_key(pd.def.ns);
    }
    for (model::PackageDef& pd : package_defs_) {
        if (pd.def.kind == DefKind::Namespace) continue;
        const ast::Member& m = *pd.def.member;
        uint8_t api = 0;
        bool has_api = library_api_of(*this, m.directives, api);
        pd.def.ns = member_ns(m.attributes, nullptr, pd.package, true, has_api, api, m.pos);
        pd.def.qname = pool_.qname(pd.def.ns, pd.def.name);
        pd.def.ns_key = namespace_key(pd.def.ns);
        pd.def.is_native = m.attributes.is_native;
        // `getTimer` in `flash.utils` gives `vindle::avm2::globals::flash::utils::get_timer`. The
        // unnamed package has no segments, so `toplevel` stands in for it, as in
        // `globals::toplevel::trace`.
        std::string base = "vindle::avm2::globals::" +
                           (pd.package.empty() ? std::string("toplevel")
                                               : library_join(library_split_package(pd.package), "::")) +
                           "::" + snake_name(pd.def.name);
        // Comes after is_native has been set, since the [Native] check in parse_directives reads
        // it.
        parse_directives(pd.def, m.directives, pd.package, base, false);
        if (pd.def.is_native && pd.def.kind != DefKind::Method)
            error(m.pos, fmt::format("\"{}\" is native but not a function", pd.def.name));
        // A function needs exactly one source of behaviour to be compiled: a body here, or a
        // native symbol.
        if (pd.def.kind == DefKind::Method && !pd.def.is_native && !(m.function && m.function->body))
            error(m.pos, fmt::format("function \"{}\" has no body and is not native", pd.def.name));
    }
    for (ClassRec& c : classes_) make_defs(c);
}

// Sorts the members of one class into instance and static definitions, each with its name,
// namespace key and directives. The constructor is kept apart in `ctor`, because it becomes the
// instance initializer and not a trait.
void Assembler::make_defs(ClassRec& c) {
    std::vector<std::string> segs = library_split_package(c.package);
    segs.push_back(snake_name(c.name));
    std::string base = "vindle::avm2::globals::" + library_join(segs, "::") + "::";
    for (const ast::Member& m : c.def->members) {
        if (m.kind == ast::MemberKind::Constructor) {
            if (c.ctor) error(m.pos, fmt::format("class {} has two constructors", c.qualified));
            if (c.is_interface)
                error(m.pos, fmt::format("interface {} cannot have a constructor", c.qualified));
            c.ctor = &m;
            if (!m.attributes.is_native && !(m.function && m.function->body))
                error(m.pos, fmt::format("the constructor of {} has no body and is not native", c.qualified));
            if (m.attributes.is_native) {
                // A throwaway record, used to report bad directives before any code is compiled.
                // compile_all reads the same directives again for the symbol, and gets that far
                // only if this pass found no error.
                Def d;
                d.member = &m;
                d.name = c.name;
                d.kind = DefKind::Method;
                d.is_native = true;
                if (!parse_directives(d, m.directives, c.qualified, base + snake_name(c.name), true))
                    continue;
            }
            continue;
        }
        if (m.kind == ast::MemberKind::Namespace) {
            error(m.pos, "namespaces are declared at package level");
            continue;
        }
        Def d;
        d.member = &m;
        d.name = m.name;
        d.kind = library_def_kind(m.kind);
        d.is_static = m.attributes.is_static;
        d.is_final = m.attributes.is_final;
        d.is_override = m.attributes.is_override;
        d.is_native = m.attributes.is_native;
        uint8_t api = 0;
        bool has_api = library_api_of(*this, m.directives, api);
        if (c.is_interface) {
            if (d.is_static || d.kind == DefKind::Slot || d.kind == DefKind::Const)
                error(m.pos, fmt::format("interface {} can declare only methods and accessors", c.qualified));
            if (d.is_native) error(m.pos, fmt::format("interface method \"{}\" cannot be native", d.name));
            // The access word of an interface method plays no part here, and neither does its
            // [API] version.
            d.ns = c.interface_ns;
        } else {
            d.ns = member_ns(m.attributes, &c, c.package, false, has_api, api, m.pos);
        }
        d.qname = pool_.qname(d.ns, d.name);
        d.ns_key = namespace_key(d.ns);
        bool is_fn = d.kind == DefKind::Method || d.kind == DefKind::Getter || d.kind == DefKind::Setter;
        if (is_fn && !d.is_native && !c.is_interface && !(m.function && m.function->body))
            error(m.pos, fmt::format("\"{}\" has no body and is not native", d.name));
        if (!is_fn && d.is_native) error(m.pos, fmt::format("\"{}\" is native but not a function", d.name));
        if ((d.is_override || d.is_final) && !is_fn)
            error(m.pos, fmt::format("\"{}\": only methods and accessors can be override or final", d.name));
        // The result can be ignored, as a failure is already in the error list and stops run()
        // before compilation.
        parse_directives(d, m.directives, c.qualified, base + library_member_symbol(d.name, d.kind), true);
        (d.is_static ? c.stat : c.inst).push_back(std::move(d));
    }
}

// --- BodyEnv -----------------------------------------------------------------

uint32_t Assembler::dynamic_name(std::string_view local) { return pool_.qname(dynamic_ns_, local); }

// A multiname whose local name is taken from the stack at run time, for access such as `o[key]`.
// The namespace set holds the dynamic namespace alone.
uint32_t Assembler::runtime_name() { return pool_.multiname_l(pool_.ns_set({dynamic_ns_})); }

// The multiname of a type as written, resolved in scope_, which the caller must have set. Index 0
// stands for `*`; it is also returned for void and for an unknown class, which is reported. Type
// arguments recurse, so a vector of vectors nests its names.
uint32_t Assembler::type_name(const ast::TypeRef& type) {
    if (type.is_any() || type.is_void()) return 0;
    int id = resolve_class(type.name, scope_, type.pos, true);
    if (id < 0) return 0;
    uint32_t base = classes_[static_cast<size_t>(id)].qname;
    if (type.params.empty()) return base;
    std::vector<uint32_t> params;
    for (const ast::TypeRef& p : type.params) params.push_back(type_name(p));
    return pool_.type_name(base, params);
}

// Unlike type_name, keeps void apart from `*`, because a signature has to tell a function without
// a result from an untyped one.
uint32_t Assembler::return_type_name(const ast::TypeRef& type) {
    if (type.is_void()) return pool_.qname(public_member_ns_, "void");
    return type_name(type);
}

// The type as the body compiler reasons about it, by class name rather than multiname. Nothing is
// reported: an empty result means the type is not known.
StaticType Assembler::static_type(const ast::TypeRef& type) {
    if (type.is_any()) return {};
    if (type.is_void()) return {StaticType::Kind::Void, ""};
    int id = resolve_class(type.name, scope_, type.pos, false);
    if (id < 0) return {};
    const ClassRec& c = classes_[static_cast<size_t>(id)];
    if (c.qualified == "__AS3__.vec.Vector" && type.params.size() == 1) {
        const ast::TypeRef& p = type.params[0];
        std::string param = p.is_any() ? "*" : resolved_type_key(p, scope_);
        // A vector is one of four real classes, chosen by its element type: Number, int and uint
        // have their own, and everything else, `*` included, uses `$object`. A vector of String is
        // thus `__AS3__.vec.Vector$object`.
        std::string spec = param == "Number" ? "$double"
                           : param == "int"  ? "$int"
                           : param == "uint" ? "$uint"
                                             : "$object";
        // The class is named just when the library declares it; otherwise the type stays unknown
        // and members are not looked up on it.
        if (class_by_qualified_.contains("__AS3__.vec.Vector" + spec))
            return {StaticType::Kind::Instance, "__AS3__.vec.Vector" + spec};
        return {};
    }
    return {StaticType::Kind::Instance, c.qualified};
}

namespace {

// The type a reader or writer of the name sees: a method or getter gives its return type, a setter
// the type of its first parameter. No type at all is different from a declared `*`.
std::optional<ast::TypeRef> library_def_type(const Def& d) {
    if (!d.member) return std::nullopt;
    const ast::Member& m = *d.member;
    switch (d.kind) {
        case DefKind::Slot:
        case DefKind::Const: return m.type;
        case DefKind::Method:
        case DefKind::Getter:
            if (m.function) return m.function->signature.return_type;
            return std::nullopt;
        case DefKind::Setter:
            if (m.function && !m.function->signature.params.empty())
                return m.function->signature.params[0].type;
            return std::nullopt;
        case DefKind::Namespace: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Describes a found definition to the body compiler: its multiname, its type and how it may be
// used.
std::optional<NameRef> Assembler::trait_ref(const Def& d, NameRef::Kind kind, const model::Scope& scope) {
    NameRef r;
    r.kind = kind;
    r.multiname = d.qname;
    auto t = library_def_type(d);
    model::Scope saved = scope_;
    // static_type resolves names in scope_, while the definition's type was written in another
    // place with other imports. The scope is switched for that one call and put back, since a
    // function is usually being compiled when this runs.
    scope_ = scope;
    if (t) r.type = static_type(*t);
    scope_ = saved;
    r.is_method = d.kind == DefKind::Method;
    r.read_only = d.kind == DefKind::Const || d.kind == DefKind::Namespace;
    return r;
}

// Looks a member up by name, starting at `class_id` and going outwards level by level when
// `walk_supers` is set, so the nearest definition wins. With `ns` the namespace must match
// exactly; without it the first definition visible to the class `viewer` is taken. The pointer
// leads into classes_; null means not found.
const Def* Assembler::find_trait(int class_id, bool is_static, std::string_view name, std::string_view ns,
                                 bool walk_supers, int viewer) {
    std::optional<uint32_t> ns_index;
    if (!ns.empty()) {
        auto r = lookup_namespace(ns);
        if (!r) return nullptr;
        // Compared by pool index below, which relies on the pool handing out the same index for
        // the same kind and text.
        ns_index = r->ns;
    }
    const std::string viewer_package =
        viewer >= 0 ? classes_[static_cast<size_t>(viewer)].package : scope_.package;
    std::vector<int> todo{class_id};
    std::set<int> seen;
    while (!todo.empty()) {
        int id = todo.front();
        todo.erase(todo.begin());
        // A class without a superclass pushes -1, which is skipped here. The set also keeps an
        // interface reached by two paths from being searched twice.
        if (id < 0 || !seen.insert(id).second) continue;
        const ClassRec& c = classes_[static_cast<size_t>(id)];
        const std::vector<Def>& defs = is_static ? c.stat : c.inst;
        for (const Def& d : defs) {
            if (d.name != name) continue;
            if (ns_index) {
                if (d.ns == *ns_index) return &d;
                // Another member of the same name may exist in the namespace asked for, so the
                // search goes on.
                continue;
            }
            const std::string& k = d.ns_key;
            // Private members need the viewing class itself, internal ones its package. A member
            // in a declared namespace fails these tests and must be asked for with `ns`, but
            // interface members pass, since they all sit in a namespace of their interface.
            bool visible = k == "pub" || k == "prot" || k == "sprot" ||
                           (k.starts_with("priv:") && id == viewer) ||
                           (k.starts_with("int:") && c.package == viewer_package) || c.is_interface;
            if (visible) return &d;
        }
        if (!walk_supers) break;
        todo.push_back(c.super);
        // An interface has no superclass, so its inherited methods are reached through its parent
        // interfaces.
        if (c.is_interface)
            for (int i : c.interfaces) todo.push_back(i);
    }
    return nullptr;
}

// Resolves a bare name in a body from the inside out: instance members unless the code is static,
// then static members, both with those of the superclasses, then classes and package definitions.
// An empty result means nothing in the library has that name.
std::optional<NameRef> Assembler::lookup_lexical(std::string_view name, std::string_view ns) {
    if (scope_.class_id >= 0) {
        model::Scope cs = class_scope(scope_.class_id, false);
        if (!scope_.is_static)
            if (const Def* d = find_trait(scope_.class_id, false, name, ns, true, scope_.class_id))
                return trait_ref(*d, NameRef::Kind::ThisTrait, cs);
        if (const Def* d = find_trait(scope_.class_id, true, name, ns, true, scope_.class_id))
            return trait_ref(*d, NameRef::Kind::Lexical, cs);
    }
    // A name with a namespace is compared with package definitions alone; a class is not found
    // this way.
    if (!ns.empty()) {
        auto nsr = lookup_namespace(ns);
        if (!nsr) return std::nullopt;
        for (const model::PackageDef& pd : package_defs_)
            if (pd.def.name == name && pd.def.ns == nsr->ns)
                return trait_ref(pd.def, NameRef::Kind::Lexical, {pd.pkg, pd.package, -1, false});
        return std::nullopt;
    }
    int cid = resolve_class(name, scope_, {}, false);
    int pid = resolve_package_def(name, scope_);
    // When both a class and a definition have the name, the class wins, unless it comes from
    // another package and the definition is in the current one.
    if (cid >= 0 && pid >= 0 && classes_[static_cast<size_t>(cid)].package != scope_.package &&
        package_defs_[static_cast<size_t>(pid)].package == scope_.package)
        cid = -1;
    if (cid >= 0) {
        const ClassRec& c = classes_[static_cast<size_t>(cid)];
        NameRef r;
        r.kind = NameRef::Kind::Lexical;
        r.multiname = c.qname;
        // The name of a class stands for the class object, not for an instance, so lookup_member
        // searches its static members next.
        r.type = {StaticType::Kind::ClassObject, c.qualified};
        r.is_class = true;
        r.read_only = true;
        return r;
    }
    if (pid >= 0) {
        const model::PackageDef& pd = package_defs_[static_cast<size_t>(pid)];
        // The definition's type is resolved in its own package, with that package's imports and
        // not those of the code that uses it.
        return trait_ref(pd.def, NameRef::Kind::Lexical, {pd.pkg, pd.package, -1, false});
    }
    return std::nullopt;
}

// Finds `name` on a value of known type. Unknown and void types carry no class name, so they yield
// nothing. Instances also search superclasses; a class object searches just its own statics,
// because they are not inherited through it.
std::optional<NameRef> Assembler::lookup_member(const StaticType& type, std::string_view name,
                                                std::string_view ns) {
    auto it = class_by_qualified_.find(type.class_name);
    if (it == class_by_qualified_.end()) return std::nullopt;
    bool is_static = type.kind == StaticType::Kind::ClassObject;
    if (!is_static && type.kind != StaticType::Kind::Instance) return std::nullopt;
    const Def* d = find_trait(it->second, is_static, name, ns, !is_static, scope_.class_id);
    if (!d) return std::nullopt;
    return trait_ref(*d, NameRef::Kind::Member, class_scope(it->second, is_static));
}

// Starts one class up, so an override in the current class does not hide the method that
// `super.name` means. There is no result outside a class or in a class without a superclass.
std::optional<NameRef> Assembler::lookup_super_member(std::string_view name, std::string_view ns) {
    if (scope_.class_id < 0) return std::nullopt;
    int super = classes_[static_cast<size_t>(scope_.class_id)].super;
    if (super < 0) return std::nullopt;
    const Def* d = find_trait(super, false, name, ns, true, scope_.class_id);
    if (!d) return std::nullopt;
    return trait_ref(*d, NameRef::Kind::Member, class_scope(super, false));
}

// Finds a namespace constant by name and returns the namespace of its URI, without an API mark.
std::optional<NamespaceRef> Assembler::lookup_namespace(std::string_view name) {
    auto it = package_defs_by_name_.find(std::string(name));
    if (it == package_defs_by_name_.end()) return std::nullopt;
    const model::PackageDef* found = nullptr;
    for (int id : it->second) {
        const model::PackageDef& pd = package_defs_[static_cast<size_t>(id)];
        if (pd.def.kind != DefKind::Namespace) continue;
        // The first one declared is the fallback; one from the current package replaces it
        // whenever it turns up.
        if (!found || pd.package == scope_.package) found = &pd;
    }
    if (!found) return std::nullopt;
    return NamespaceRef{pool_.ns(NsKind::Namespace, found->def.member->uri)};
}

// Appends a finished method and its body and returns its index. Besides initializers, it takes
// functions nested in the one being compiled, which is why the label reads `a function in ...`.
uint32_t Assembler::add_method(sa::Method info, sa::MethodBody body) {
    auto index = static_cast<uint32_t>(abc_.methods.size());
    method_names_.resize(index + 1);
    method_names_[index] = compiling_.empty() ? std::string() : "a function in " + compiling_;
    // A method and its body are tied by the index set below, not by a link from the method's side.
    info.body.reset();
    abc_.methods.push_back(std::move(info));
    body.method = {index};
    abc_.method_bodies.push_back(std::move(body));
    return index;
}

// --- Code --------------------------------------------------------------------

std::optional<sa::DefaultValue> Assembler::constant_value(const ast::Expr* e,
                                                          const std::optional<ast::TypeRef>& type) {
    // Gives the value of an initializer that can be stored in the trait, or nothing if code must
    // compute it. compile_all and build_scripts ask this to decide which fields need code, and
    // traits_of to fill in the value. Both sides must get the same answer, or a field would be set
    // twice or not at all.
    if (!e) return std::nullopt;
    std::string t = type ? type->name : "*";
    auto num = [&](double v, bool integral) -> std::optional<sa::DefaultValue> {
        // Negative zero is not counted as whole, because an integer cannot hold its sign.
        bool whole = std::isfinite(v) && std::trunc(v) == v && !(v == 0 && std::signbit(v));
        if (t == "int") {
            // A value that does not fit the declared type is not converted here: `var x:int = 1.5`
            // gives nothing and is left to the initializer code.
            if (!whole || v < -2147483648.0 || v > 2147483647.0) return std::nullopt;
            return sa::DefaultValue{sa::default_values::Int{{pool_.integer(static_cast<int32_t>(v))}}};
        }
        if (t == "uint") {
            if (!whole || v < 0 || v > 4294967295.0) return std::nullopt;
            return sa::DefaultValue{sa::default_values::Uint{{pool_.uinteger(static_cast<uint32_t>(v))}}};
        }
        // An integer literal in a field without a type is stored as int, as in `var x = 5`. The
        // same 5 in a Number field is stored as a double, and so is `5.0`, which is not written as
        // an integer.
        if (t != "Number" && integral && whole && v >= -2147483648.0 && v <= 2147483647.0)
            return sa::DefaultValue{sa::default_values::Int{{pool_.integer(static_cast<int32_t>(v))}}};
        return sa::DefaultValue{sa::default_values::Double{{pool_.number(v)}}};
    };
    switch (e->kind) {
        case ast::ExprKind::Number: return num(e->number, e->is_integer);
        case ast::ExprKind::String:
            return sa::DefaultValue{sa::default_values::String{{pool_.string(e->text)}}};
        case ast::ExprKind::True: return sa::DefaultValue{sa::default_values::True{}};
        case ast::ExprKind::False: return sa::DefaultValue{sa::default_values::False{}};
        case ast::ExprKind::Null: return sa::DefaultValue{sa::default_values::Null{}};
        case ast::ExprKind::Undefined: return sa::DefaultValue{sa::default_values::Undefined{}};
        case ast::ExprKind::Identifier:
            // A qualified name is not one of the built-in constants, even if its last part reads
            // `NaN`.
            if (!e->ns_name.empty()) return std::nullopt;
            if (e->name == "NaN") return num(std::numeric_limits<double>::quiet_NaN(), false);
            if (e->name == "Infinity") return num(std::numeric_limits<double>::infinity(), false);
            if (e->name == "undefined") return sa::DefaultValue{sa::default_values::Undefined{}};
            return std::nullopt;
        case ast::ExprKind::Unary:
            // A sign in front of a literal is folded, so `-5` is a constant. `-0` comes out as
            // negative zero, which becomes a double in an untyped field and is left to code in an
            // int field.
            if ((e->op == ast::Op::Neg || e->op == ast::Op::Plus) && e->children.size() == 1) {
                const ast::Expr* c = e->children[0].get();
                double sign = e->op == ast::Op::Neg ? -1.0 : 1.0;
                if (c->kind == ast::ExprKind::Number) return num(sign * c->number, c->is_integer);
                if (c->kind == ast::ExprKind::Identifier && c->ns_name.empty() && c->name == "Infinity")
                    return num(sign * std::numeric_limits<double>::infinity(), false);
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

namespace {

// The value a native without an implementation gives back, so that it fits the declared return
// type: 0 for int, NaN for Number, false for Boolean, null for the other classes.
StubResult library_stub_result(const std::optional<ast::TypeRef>& t) {
    if (!t || t->is_any() || t->is_void()) return StubResult::Undefined;
    if (t->name == "int") return StubResult::Zero;
    if (t->name == "uint") return StubResult::UnsignedZero;
    if (t->name == "Number") return StubResult::NaN;
    if (t->name == "Boolean") return StubResult::False;
    return StubResult::Null;
}

}  // namespace

// Compiles one function and appends it to the method table, with either a body or a native record.
// The returned index is what traits refer to. `native_def` supplies the symbol and may be null;
// `owner` and `member` serve as labels. scope_ is left set to `scope`.
uint32_t Assembler::compile(const ast::Function& f, FunctionContext ctx, Def* native_def,
                            const std::string& owner, const std::string& member, const model::Scope& scope) {
    scope_ = scope;
    // Open namespaces come from the package unless the caller has filled them in already.
    if (scope.pkg && ctx.open_namespaces.empty()) ctx.open_namespaces = scope.pkg->open_namespaces;
    compiling_ = owner + "." + member;
    CompiledFunction out = compile_function(f, ctx, *this);
    // A native function is compiled as well, for the sake of its signature; the body is then
    // dropped, as the flag promises there is none.
    if (ctx.is_native) {
        out.info.flags.bits |= sa::MethodFlags::NATIVE;
        out.body.reset();
    } else {
        out.info.flags.bits &= static_cast<uint8_t>(~sa::MethodFlags::NATIVE);
    }
    // Taken after compile_function, not before: functions nested inside have been appended through
    // add_method meanwhile, so an earlier index would belong to one of them.
    auto index = static_cast<uint32_t>(abc_.methods.size());
    out.info.body.reset();
    abc_.methods.push_back(std::move(out.info));
    // Keeps the labels in step with the method table, one entry for each index.
    method_names_.resize(index + 1);
    method_names_[index] = compiling_;
    compiling_.clear();
    if (out.body) {
        out.body->method = {index};
        abc_.method_bodies.push_back(std::move(*out.body));
    }
    if (ctx.is_native) {
        NativeMethod n;
        n.method = index;
        n.owner = owner;
        n.member = member;
        if (native_def) {
            n.symbol = native_def->symbol;
            n.fast_call = native_def->fast_call;
            n.explicit_symbol = native_def->symbol_explicit;
            // Both halves of an accessor pair carry the same AS3 name, so the label says which one
            // this is.
            if (native_def->kind == DefKind::Getter) n.member += " (getter)";
            if (native_def->kind == DefKind::Setter) n.member += " (setter)";
            // A setter returns nothing that a caller could use, so its record keeps the default
            // result.
            if (native_def->kind == DefKind::Getter || native_def->kind == DefKind::Method)
                n.result = library_stub_result(f.signature.return_type);
        }
        natives_.push_back(std::move(n));
    }
    return index;
}

// Compiles everything that has code. The order fixes the method indices: script 1's functions,
// then class by class in loading order the instance initializer, instance methods, class
// initializer and static methods, and last script 0's functions. Method indices are stored on the
// definitions, where traits_of picks them up.
void Assembler::compile_all() {
    auto compile_package_fns = [&](uint8_t script) {
        for (model::PackageDef& pd : package_defs_) {
            if (pd.script != script || pd.def.kind != DefKind::Method || !pd.def.member->function) continue;
            FunctionContext ctx;
            ctx.kind = FunctionContext::Kind::PackageFunction;
            ctx.name = pool_.string(pd.def.name);
            ctx.is_native = pd.def.is_native;
            pd.def.method =
                compile(*pd.def.member->function, ctx, &pd.def, pd.package.empty() ? "toplevel" : pd.package,
                        pd.def.name, {pd.pkg, pd.package, -1, false});
            pd.def.has_method = true;
        }
    };
    compile_package_fns(1);
    for (ClassRec& c : classes_) {
        int id = static_cast<int>(c.index);
        // The instance initializer.
        if (c.is_interface) {
            // The format wants an initializer for an interface too, so it gets one that returns at
            // once. Its one local is the register for `this`.
            sa::Method info;
            info.name = {pool_.string(c.name)};
            sa::MethodBody body;
            body.code = {0x47};  // returnvoid
            body.num_locals = 1;
            c.iinit = add_method(std::move(info), std::move(body));
        } else {
            FunctionContext ctx;
            ctx.kind = FunctionContext::Kind::Constructor;
            ctx.class_name = c.qualified;
            ctx.name = pool_.string(c.name);
            // Gathers the instance fields whose initial value must be computed, in source order.
            // Those with a constant value are left out, as traits_of writes them into the trait.
            for (const ast::Member& m : c.def->members)
                if ((m.kind == ast::MemberKind::Var || m.kind == ast::MemberKind::Const) &&
                    !m.attributes.is_static && m.init && !constant_value(m.init.get(), m.type))
                    ctx.field_initializers.push_back(&m);
            // Declared out here because `f` may point to it until compile() has returned.
            ast::Function synthesized;
            const ast::Function* f = c.ctor && c.ctor->function ? c.ctor->function.get() : nullptr;
            Def ctor_def;
            if (!f) {
                synthesized.name = c.name;
                synthesized.pos = c.def->pos;
                synthesized.body.emplace();
                synthesized.body->pos = c.def->pos;
                // A class without a constructor gets one that just calls `super()`. Object has no
                // superclass and gets an empty body.
                if (c.super >= 0) {
                    auto stmt = std::make_unique<ast::Stmt>();
                    stmt->kind = ast::StmtKind::Expr;
                    stmt->pos = c.def->pos;
                    stmt->expr = std::make_unique<ast::Expr>();
                    stmt->expr->kind = ast::ExprKind::SuperCall;
                    stmt->expr->pos = c.def->pos;
                    synthesized.body->statements.push_back(std::move(stmt));
                }
                f = &synthesized;
            } else if (c.ctor->attributes.is_native) {
                ctx.is_native = true;
                ctor_def.name = c.name;
                ctor_def.kind = DefKind::Method;
                ctor_def.is_native = true;
                std::vector<std::string> segs = library_split_package(c.package);
                segs.push_back(snake_name(c.name));
                // Fills in the symbol. For class `Foo` in package `a.b` the default is
                // `vindle::avm2::globals::a::b::foo::foo`, the class being the scope and the
                // constructor named after it.
                parse_directives(
                    ctor_def, c.ctor->directives, c.qualified,
                    "vindle::avm2::globals::" + library_join(segs, "::") + "::" + snake_name(c.name), true);
            }
            c.iinit = compile(*f, ctx, ctx.is_native ? &ctor_def : nullptr, c.qualified, c.name,
                              class_scope(id, false));
        }
        for (Def& d : c.inst) {
            if (d.kind == DefKind::Slot || d.kind == DefKind::Const || !d.member->function) continue;
            FunctionContext ctx;
            ctx.kind = FunctionContext::Kind::InstanceMethod;
            ctx.class_name = c.qualified;
            ctx.name = pool_.string(d.name);
            ctx.is_native = d.is_native;
            // The index goes back to the definition in the class record, so a slot or a definition
            // without a function keeps has_method unset.
            d.method = compile(*d.member->function, ctx, &d, c.qualified, d.name, class_scope(id, false));
            d.has_method = true;
        }
        // The class initializer.
        {
            // A class gets an initializer even with nothing to do, since the class record has to
            // name one. An empty function is compiled, and the context adds computed static fields
            // and the static statements.
            FunctionContext ctx;
            ctx.kind = FunctionContext::Kind::ClassInitializer;
            ctx.class_name = c.qualified;
            for (const ast::Member& m : c.def->members)
                if ((m.kind == ast::MemberKind::Var || m.kind == ast::MemberKind::Const) &&
                    m.attributes.is_static && m.init && !constant_value(m.init.get(), m.type))
                    ctx.field_initializers.push_back(&m);
            ctx.class_statements = c.def->static_init;
            ast::Function f;
            f.pos = c.def->pos;
            f.body.emplace();
            f.body->pos = c.def->pos;
            // Compiled in the static scope, so bare names do not resolve to instance members.
            c.cinit = compile(f, ctx, nullptr, c.qualified, "$cinit", class_scope(id, true));
        }
        for (Def& d : c.stat) {
            if (d.kind == DefKind::Slot || d.kind == DefKind::Const || !d.member->function) continue;
            FunctionContext ctx;
            ctx.kind = FunctionContext::Kind::StaticMethod;
            ctx.class_name = c.qualified;
            ctx.name = pool_.string(d.name);
            ctx.is_native = d.is_native;
            d.method = compile(*d.member->function, ctx, &d, c.qualified, d.name, class_scope(id, true));
            d.has_method = true;
        }
    }
    compile_package_fns(0);
}

// Writes definitions as ABC traits in the order given. Ids and method indices must be final by
// now, and the caller must set scope_, because the declared types are resolved in it.
std::vector<sa::Trait> Assembler::traits_of(std::vector<Def>& defs) {
    std::vector<sa::Trait> out;
    for (Def& d : defs) {
        sa::Trait t;
        t.name = {d.qname};
        t.is_final = d.is_final;
        t.is_override = d.is_override;
        switch (d.kind) {
            case DefKind::Slot:
            case DefKind::Const: {
                model::Scope saved = scope_;
                uint32_t type = d.member->type ? type_name(*d.member->type) : 0;
                // Without a value the trait holds just the type, and the field is set by an
                // initializer that compile_all or build_scripts arranged for.
                auto value = constant_value(d.member->init.get(), d.member->type);
                scope_ = saved;
                if (d.kind == DefKind::Slot)
                    t.kind = sa::trait_kinds::Slot{d.slot_id, {type}, value};
                else
                    t.kind = sa::trait_kinds::Const{d.slot_id, {type}, value};
                break;
            }
            case DefKind::Namespace: {
                auto it = class_by_qualified_.find("Namespace");
                // The constant is typed with the class `Namespace` if the library declares it, and
                // is otherwise untyped.
                uint32_t type =
                    it == class_by_qualified_.end() ? 0 : classes_[static_cast<size_t>(it->second)].qname;
                uint32_t ns = pool_.ns(NsKind::Namespace, d.member->uri);
                t.kind = sa::trait_kinds::Const{
                    d.slot_id, {type}, sa::DefaultValue{sa::default_values::Namespace{{ns}}}};
                break;
            }
            case DefKind::Method: t.kind = sa::trait_kinds::Method{d.disp_id, {d.method}}; break;
            case DefKind::Getter: t.kind = sa::trait_kinds::Getter{d.disp_id, {d.method}}; break;
            case DefKind::Setter: t.kind = sa::trait_kinds::Setter{d.disp_id, {d.method}}; break;
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Writes the instance and class records and then the two scripts that define them. It needs the
// method indices from compile_all. The instance and class lists grow together, so entry i of both
// belongs to class i.
void Assembler::build_scripts() {
    // Instances and classes.
    for (ClassRec& c : classes_) {
        int id = static_cast<int>(c.index);
        scope_ = class_scope(id, false);
        sa::Instance inst;
        inst.name = {c.qname};
        // Name index 0 means no superclass, which is true of Object and of interfaces.
        inst.super_name = {c.super >= 0 && !c.is_interface ? classes_[static_cast<size_t>(c.super)].qname
                                                           : 0};
        // The format marks the opposite of `dynamic`: a sealed instance accepts no new properties.
        inst.is_sealed = !c.is_dynamic;
        inst.is_final = c.is_final;
        inst.is_interface = c.is_interface;
        if (!c.is_interface) inst.protected_namespace = sa::Index<sa::Namespace>{c.protected_ns};
        for (int i : c.interfaces) inst.interfaces.push_back({classes_[static_cast<size_t>(i)].qname});
        inst.init_method = {c.iinit};
        inst.traits = traits_of(c.inst);
        abc_.instances.push_back(std::move(inst));
        // Static traits are resolved in the static scope; the instance traits above used the
        // instance one.
        scope_ = class_scope(id, true);
        sa::Class cls;
        cls.init_method = {c.cinit};
        cls.traits = traits_of(c.stat);
        abc_.classes.push_back(std::move(cls));
    }
    // The two scripts: 0 then 1; script 1's initializer is compiled first so
    // that script 0's is the last method.
    std::array<sa::Script, 2> scripts;
    for (uint8_t s : {uint8_t{1}, uint8_t{0}}) {
        scope_ = {};
        // Counting goes on after the slots and dispatch entries of class 0, which is Object, so
        // the script's own traits do not reuse an id that it inherits.
        uint32_t slot = classes_.empty() ? 0 : classes_[0].inst_slots;
        uint32_t disp = classes_.empty() ? 0 : classes_[0].inst_disps;
        std::vector<ScriptClass> script_classes;
        std::vector<sa::Trait> traits;
        for (const ClassRec& c : classes_) {
            if (c.script != s) continue;
            ScriptClass sc;
            sc.class_index = c.index;
            sc.name = c.qname;
            sc.is_interface = c.is_interface;
            if (!c.is_interface) {
                std::vector<uint32_t> chain;
                // Each ancestor goes in at the front, so the list runs from the root down to the
                // direct superclass: for C extends B extends Object it is Object, B. The class
                // itself is not in it.
                for (int p = c.super; p >= 0; p = classes_[static_cast<size_t>(p)].super)
                    chain.insert(chain.begin(), classes_[static_cast<size_t>(p)].qname);
                sc.superclasses = std::move(chain);
            }
            script_classes.push_back(std::move(sc));
            sa::Trait t;
            t.name = {c.qname};
            // Slot ids count from 1 and so are incremented before use, while dispatch ids count
            // from 0 and are incremented after. With 0 slots and 8 entries inherited, the first
            // slot is 1 and the first dispatch id is 8.
            t.kind = sa::trait_kinds::Class{++slot, {c.index}};
            traits.push_back(std::move(t));
        }
        std::vector<Def> defs;
        std::vector<const ast::Member*> var_inits;
        for (model::PackageDef& pd : package_defs_) {
            if (pd.script != s) continue;
            // A copy, so the ids given here go into the traits while the record in package_defs_
            // keeps its old ones.
            Def d = pd.def;
            if (d.kind == DefKind::Method)
                d.disp_id = disp++;
            else
                d.slot_id = ++slot;
            // Variables with a constant value are complete in their trait; the rest are set by the
            // script's initializer, in the order of definition.
            if ((d.kind == DefKind::Slot || d.kind == DefKind::Const) && d.member->init &&
                !constant_value(d.member->init.get(), d.member->type))
                var_inits.push_back(d.member);
            defs.push_back(std::move(d));
        }
        scope_ = {};
        auto more = traits_of(defs);
        traits.insert(traits.end(), more.begin(), more.end());
        scope_ = {};
        std::string script_name = fmt::format("the initializer of script {}", s);
        // Set so that functions nested in an initializer are labelled with it by add_method.
        compiling_ = script_name;
        CompiledFunction init = compile_script_initializer(script_classes, var_inits, *this);
        compiling_.clear();
        init.info.flags.bits &= static_cast<uint8_t>(~sa::MethodFlags::NATIVE);
        uint32_t index;
        if (init.body) {
            index = add_method(std::move(init.info), std::move(*init.body));
        } else {
            error(LIBRARY_POS, fmt::format("the initializer of script {} has no body", s));
            // The method is still appended so that the index stored in the script exists; the
            // error ends the run afterwards.
            index = static_cast<uint32_t>(abc_.methods.size());
            abc_.methods.push_back(std::move(init.info));
        }
        // Replaces the label given by add_method, which would call the initializer a function
        // inside itself.
        method_names_.resize(index + 1);
        method_names_[index] = script_name;
        // Stored by script number, as the loop runs from 1 down to 0.
        scripts[s].init_method = {index};
        scripts[s].traits = std::move(traits);
    }
    abc_.scripts = {std::move(scripts[0]), std::move(scripts[1])};
}

// Fills the parts of the result that describe the ABC to C++: native functions, stubs, and the
// names of slots and dispatch entries by class. It reads the finished records, so it has to run
// before they go away.
void Assembler::build_outputs(Library& lib) {
    // Natives were recorded in compilation order; sorting fixes the list by method index whatever
    // that order is.
    std::sort(natives_.begin(), natives_.end(),
              [](const NativeMethod& a, const NativeMethod& b) { return a.method < b.method; });
    lib.natives = natives_;
    for (const NativeMethod& n : natives_)
        if (n.is_stub()) lib.stubs.push_back(n.owner + "." + n.member);
    for (const ClassRec& c : classes_) {
        // One entry per class in loading order, empty ones included, so a position in this list is
        // a class index.
        lib.class_natives.push_back(c.natives);
        ClassLayout l;
        l.qualified = c.qualified;
        l.namespace_path = library_split_package(c.package);
        l.namespace_path.push_back(snake_name(c.name));
        l.class_index = c.index;
        std::set<std::string> used;
        // Finds a free C++ name. The first user of a name gets it plain; the next puts the last
        // part of its namespace in front, so a second `count` with the key `int:flash.display`
        // becomes `display_count`. If that is taken too, numbers follow: `count_2`, `count_3`.
        auto unique = [&](std::string name, const Def& d) {
            if (used.insert(name).second) return name;
            std::string ns = d.ns_key.substr(d.ns_key.find(':') + 1);
            size_t slash = ns.find_last_of("/:.");
            std::string qualified =
                snake_name(slash == std::string::npos ? ns : ns.substr(slash + 1)) + "_" + name;
            if (used.insert(qualified).second) return qualified;
            for (int i = 2;; ++i) {
                std::string n = fmt::format("{}_{}", name, i);
                if (used.insert(n).second) return n;
            }
        };
        for (const Def& d : c.inst)
            if (d.kind == DefKind::Slot || d.kind == DefKind::Const)
                l.slots.push_back({unique(snake_name(d.name), d), d.slot_id});
        // Static slots share one list and one set of used names with the instance slots; the
        // prefix keeps a static `x` from clashing with an instance `x`.
        for (const Def& d : c.stat)
            if (d.kind == DefKind::Slot || d.kind == DefKind::Const)
                l.slots.push_back({unique("static_" + snake_name(d.name), d), d.slot_id});
        std::set<std::string> used_disp;
        // Starts over with an empty set, since slots and dispatch entries are separate lists and
        // may use the same name.
        used.swap(used_disp);
        // Lists instance methods and accessors; static ones have no entry in the layout.
        for (const Def& d : c.inst) {
            if (d.kind == DefKind::Slot || d.kind == DefKind::Const) continue;
            std::string n =
                d.kind == DefKind::Method ? snake_name(d.name) : library_member_symbol(d.name, d.kind);
            l.dispatch.push_back({unique(n, d), d.disp_id});
        }
        lib.layouts.push_back(std::move(l));
    }
}

// Runs the stages in order and stops after a group of them if errors were recorded, because later
// stages take the earlier results for granted. Within a group all stages run, so one attempt shows
// as many errors as possible. An Assembler is good for one run, as its data is moved into the
// result.
std::expected<Library, std::vector<Diagnostic>> Assembler::run() {
    gather();
    check_duplicate_definitions();
    resolve_hierarchy();
    // Ordering follows the superclass and interface ids, so those must have resolved without
    // error.
    if (!errors_.empty()) return std::unexpected(std::move(errors_));
    order_classes();
    if (!errors_.empty()) return std::unexpected(std::move(errors_));
    // Layout and checks work with the names and namespace keys made here.
    make_names();
    lay_out_classes();
    check_overrides();
    check_system_classes();
    check_script1_initialization();
    // The last stop before code: from here on the declarations are known to have passed their
    // checks, so compilation can use names, ids and layouts freely.
    if (!errors_.empty()) return std::unexpected(std::move(errors_));
    // 46.16 is the ABC version that AVM2 files carry.
    abc_.major_version = 46;
    abc_.minor_version = 16;
    compile_all();
    build_scripts();
    check_natives();
    check_code();
    if (!errors_.empty()) return std::unexpected(std::move(errors_));
    // The pool is taken last, as compiling and building the scripts keep adding strings and names
    // to it. Nothing after this may ask it for a new entry.
    abc_.constant_pool = pool_.take();
    Library lib;
    build_outputs(lib);
    lib.abc = std::move(abc_);
    return lib;
}

}  // namespace vindle::as3c
