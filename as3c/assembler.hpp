#pragma once
// The assembler's working state, shared by its files: library.cpp (model,
// names, code, ABC), layout.cpp (slots, dispatch ids, override rules) and
// checks.cpp (the library-wide checks).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "as3c/body.hpp"
#include "as3c/library.hpp"
#include "as3c/model.hpp"
#include "as3c/pool.hpp"

namespace vindle::as3c {

// The position of a diagnostic about the library as a whole.
inline constexpr ast::SourcePos LIBRARY_POS{UINT32_MAX, 0, 0};

class Assembler final : public BodyEnv {
public:
    Assembler(std::span<const ast::File> files, const Options& options) : files_(files), options_(options) {}

    std::expected<Library, std::vector<Diagnostic>> run();

    // BodyEnv
    uint32_t string(std::string_view utf8) override { return pool_.string(utf8); }
    uint32_t integer(int32_t v) override { return pool_.integer(v); }
    uint32_t uinteger(uint32_t v) override { return pool_.uinteger(v); }
    uint32_t number(double v) override { return pool_.number(v); }
    uint32_t dynamic_name(std::string_view local) override;
    uint32_t runtime_name() override;
    uint32_t type_name(const ast::TypeRef& type) override;
    uint32_t return_type_name(const ast::TypeRef& type) override;
    StaticType static_type(const ast::TypeRef& type) override;
    std::optional<NameRef> lookup_lexical(std::string_view name, std::string_view ns) override;
    std::optional<NameRef> lookup_member(const StaticType& type, std::string_view name,
                                         std::string_view ns) override;
    std::optional<NameRef> lookup_super_member(std::string_view name, std::string_view ns) override;
    std::optional<NamespaceRef> lookup_namespace(std::string_view name) override;
    uint32_t add_method(swf::avm2::Method info, swf::avm2::MethodBody body) override;
    void error(ast::SourcePos pos, std::string message) override;

    // Name resolution (library.cpp).
    // A class named as written (simple or dotted) seen from `scope`; -1 when
    // none, with an error reported at `pos` when `report`.
    int resolve_class(std::string_view name, const model::Scope& scope, ast::SourcePos pos, bool report);
    // A package definition (function, variable, constant, namespace) by simple name.
    int resolve_package_def(std::string_view name, const model::Scope& scope);
    std::string resolved_type_key(const std::optional<ast::TypeRef>& type, const model::Scope& scope);
    std::string namespace_key(uint32_t ns) const;
    model::Scope class_scope(int class_id, bool is_static) const;

    // layout.cpp
    void lay_out_classes();
    void check_overrides();

    // checks.cpp
    void check_system_classes();
    void check_script1_initialization();
    void check_code();
    void check_natives();

    std::span<const ast::File> files_;
    Options options_;
    Pool pool_;
    std::vector<Diagnostic> errors_;
    std::vector<model::ClassRec> classes_;  // by class index once ordered
    std::vector<model::PackageDef> package_defs_;
    std::unordered_map<std::string, int> class_by_qualified_;
    std::unordered_map<std::string, std::vector<int>> classes_by_name_;
    std::unordered_map<std::string, std::vector<int>> package_defs_by_name_;
    swf::avm2::AbcFile abc_;
    model::Scope scope_;  // where the body being compiled is
    uint32_t public_member_ns_ = 0;
    uint32_t dynamic_ns_ = 0;

private:
    void gather();
    void check_duplicate_definitions();
    void gather_class(const ast::ClassDef& def, const ast::Package& pkg, uint32_t file);
    void resolve_hierarchy();
    void order_classes();
    void make_names();
    void make_defs(model::ClassRec& c);
    bool parse_directives(model::Def& d, const std::vector<ast::Directive>& directives,
                          const std::string& owner, const std::string& symbol_base, bool is_class_member);
    uint32_t member_ns(const ast::Attributes& a, const model::ClassRec* c, const std::string& package,
                       bool package_level, bool has_api, uint8_t api, ast::SourcePos pos);
    void compile_all();
    uint32_t compile(const ast::Function& f, FunctionContext ctx, model::Def* native_def,
                     const std::string& owner, const std::string& member, const model::Scope& scope);
    std::optional<swf::avm2::DefaultValue> constant_value(const ast::Expr* e,
                                                          const std::optional<ast::TypeRef>& type);
    std::vector<swf::avm2::Trait> traits_of(std::vector<model::Def>& defs);
    std::optional<NameRef> trait_ref(const model::Def& d, NameRef::Kind kind, const model::Scope& scope);
    const model::Def* find_trait(int class_id, bool is_static, std::string_view name, std::string_view ns,
                                 bool walk_supers, int viewer);
    void build_scripts();
    void build_outputs(Library& lib);

public:
    std::vector<NativeMethod> natives_;
    std::vector<std::string> method_names_;  // by method index, for diagnostics
    std::string compiling_;                  // "owner.member" of the function being compiled
    std::vector<std::pair<std::string, std::string>> symbol_owner_;  // symbol, where
};

}  // namespace vindle::as3c
