// The body compiler: statements and expressions of one function to method code.
//
// Locals live in registers (0 the receiver, then the parameters, the rest
// array, the declared variables, temporaries). A local that a nested function
// uses lives instead in a slot of the function's activation, which is pushed
// as a scope before any closure is made, so that the closure finds it by name
// on its captured scope chain.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "as3c/body.hpp"
#include "as3c/emitter.hpp"
#include "base/fatal.hpp"
#include "swf/avm2/op.hpp"

namespace vindle::as3c {

namespace {

namespace avm2 = swf::avm2;
namespace ops = swf::avm2::ops;
using ast::Expr;
using ast::ExprKind;
using ast::Stmt;
using ast::StmtKind;
using avm2::OpCode;
using Label = Emitter::Label;

// --- scanning a function for its declarations and the names it uses

struct FunctionScan {
    std::vector<std::string> declared;  // in order of first declaration
    std::map<std::string, std::optional<ast::TypeRef>> types;
    std::set<std::string> used;
    std::vector<const ast::Function*> nested;           // function expressions and local functions
    std::vector<const ast::Function*> local_functions;  // `function f() {}` statements, hoisted
    // Catch clauses: each variable is its own local, seen in its block only.
    std::vector<const ast::CatchClause*> catches;

    void declare(const std::string& name, const std::optional<ast::TypeRef>& type) {
        auto [it, fresh] = types.emplace(name, type);
        if (fresh)
            declared.push_back(name);
        else if (!it->second && type)
            it->second = type;
    }
};

void scan_expr(const Expr* e, FunctionScan& s);

void scan_stmt(const Stmt* st, FunctionScan& s) {
    if (!st) return;
    scan_expr(st->expr.get(), s);
    scan_expr(st->update.get(), s);
    scan_expr(st->target.get(), s);
    for (const auto& b : st->bindings) {
        s.declare(b.name, b.type);
        scan_expr(b.init.get(), s);
    }
    for (const auto& child : st->body) scan_stmt(child.get(), s);
    if (st->block)
        for (const auto& child : st->block->statements) scan_stmt(child.get(), s);
    for (const auto& c : st->catches) {
        s.catches.push_back(&c);
        for (const auto& child : c.body.statements) scan_stmt(child.get(), s);
    }
    if (st->finally)
        for (const auto& child : st->finally->statements) scan_stmt(child.get(), s);
    for (const auto& c : st->cases) {
        scan_expr(c.test.get(), s);
        for (const auto& child : c.body) scan_stmt(child.get(), s);
    }
    if (st->kind == StmtKind::Function && st->function) {
        s.declare(st->function->name, ast::TypeRef{"Function", {}, st->pos});
        s.nested.push_back(st->function.get());
        s.local_functions.push_back(st->function.get());
    }
}

void scan_expr(const Expr* e, FunctionScan& s) {
    if (!e) return;
    if (e->kind == ExprKind::Identifier && e->ns_name.empty()) s.used.insert(e->name);
    if (e->kind == ExprKind::FunctionExpr && e->function) {
        s.nested.push_back(e->function.get());
        return;
    }
    for (const auto& c : e->children) scan_expr(c.get(), s);
}

FunctionScan scan_function(const ast::Function& f) {
    FunctionScan s;
    if (f.body)
        for (const auto& st : f.body->statements) scan_stmt(st.get(), s);
    return s;
}

// The names a function uses that it does not declare itself (its nested
// functions' included).
std::set<std::string> free_names(const ast::Function& f) {
    FunctionScan s = scan_function(f);
    std::set<std::string> names = s.used;
    for (const ast::Function* n : s.nested) {
        auto inner = free_names(*n);
        names.insert(inner.begin(), inner.end());
    }
    for (const auto& p : f.signature.params) names.erase(p.name);
    if (f.signature.rest) names.erase(*f.signature.rest);
    // Every function has an arguments object of its own.
    names.erase("arguments");
    for (const auto& d : s.declared) names.erase(d);
    for (const auto* c : s.catches) names.erase(c->name);
    // A function expression's own name is bound inside it.
    if (f.is_expression) names.erase(f.name);
    return names;
}

std::string_view namespace_of(const ast::Attributes& a) {
    return a.access == ast::Access::Namespace ? std::string_view(a.ns_name) : std::string_view();
}

// --- the compiler of one function

struct Local {
    uint32_t reg = 0;
    bool captured = false;
    uint32_t slot = 0;  // the activation's slot id, when captured
    // A captured catch variable: the register of the catch scope object that
    // holds it (slot 1) instead of the activation.
    std::optional<uint32_t> holder;
    bool read_only = false;  // a function expression's own name
    std::optional<ast::TypeRef> type;
    StaticType static_type;
};

struct Control {
    // CatchScope: a catch clause's scope object, pushed while its block runs
    // (`holder` is its register); leaving the block early pops it.
    enum class Kind : uint8_t { Loop, Switch, Labeled, Finally, CatchScope };
    Kind kind;
    Label break_label = 0;
    Label continue_label = 0;
    std::vector<std::string> labels;
    const ast::Block* finally = nullptr;
    // Finally: the protected range of its try (an index into the regions).
    size_t region = 0;
    uint32_t holder = 0;
};

class FunctionCompiler {
public:
    FunctionCompiler(const ast::Function& function, const FunctionContext& context, BodyEnv& env,
                     FunctionCompiler* outer)
        : function_(function), context_(context), env_(env), outer_(outer) {
        if (!outer_) open_namespaces_ = context.open_namespaces;
    }

    CompiledFunction compile_method_info() {
        CompiledFunction out;
        const auto& sig = function_.signature;
        bool optional = false;
        for (const auto& p : sig.params) {
            avm2::MethodParam param;
            if (p.type) param.param_type = {env_.type_name(*p.type)};
            if (p.default_value) {
                optional = true;
                param.default_value = default_value(*p.default_value);
            }
            out.info.params.push_back(param);
        }
        if (optional) out.info.flags.bits |= avm2::MethodFlags::HAS_OPTIONAL;
        if (sig.rest) out.info.flags.bits |= avm2::MethodFlags::NEED_REST;
        if (sig.return_type) out.info.return_type = {env_.return_type_name(*sig.return_type)};
        out.info.name = {context_.name};
        return out;
    }

    CompiledFunction compile() {
        CompiledFunction out = compile_method_info();
        if (context_.is_native) {
            out.info.flags.bits |= avm2::MethodFlags::NATIVE;
            if (function_.body) env_.error(function_.pos, "a native function has no body");
            return out;
        }
        bool is_initializer = context_.kind == FunctionContext::Kind::ClassInitializer;
        // A class without a declared constructor still gets one (its field
        // initializers and the super call).
        bool always = is_initializer || context_.kind == FunctionContext::Kind::Constructor;
        if (!function_.body && !always) return out;

        declare_locals();
        if (!activation_slots_.empty()) out.info.flags.bits |= avm2::MethodFlags::NEED_ACTIVATION;
        if (uses_arguments_) out.info.flags.bits |= avm2::MethodFlags::NEED_ARGUMENTS;
        prologue();

        if (context_.kind == FunctionContext::Kind::Constructor) {
            field_initializers();
            bool explicit_super = false;
            if (function_.body)
                for (const auto& st : function_.body->statements)
                    if (st->kind == StmtKind::Expr && st->expr && st->expr->kind == ExprKind::SuperCall)
                        explicit_super = true;
            if (!explicit_super && context_.class_name != "Object") {
                get_local(0);
                e_.emit(ops::ConstructSuper{0});
            }
        } else if (is_initializer) {
            field_initializers();
            for (const auto& st : context_.class_statements) statement(*st);
        }
        if (function_.body)
            for (const auto& st : function_.body->statements) statement(*st);
        e_.emit(ops::ReturnVoid{});

        out.body = finish_body();
        return out;
    }

    // The script initializer: see `compile_script_initializer`.
    CompiledFunction compile_script(std::span<const ScriptClass> classes,
                                    std::span<const ast::Member* const> variables) {
        CompiledFunction out;
        next_reg_ = 1;
        get_local(0);
        e_.emit(ops::PushScope{});
        for (const auto& c : classes) {
            e_.emit(ops::GetScopeObject{0});
            if (c.is_interface || c.superclasses.empty()) {
                e_.emit(ops::PushNull{});
            } else {
                for (uint32_t sc : c.superclasses) {
                    e_.emit(ops::GetLex{{sc}});
                    e_.emit(ops::PushScope{});
                }
                e_.emit(ops::GetLex{{c.superclasses.back()}});
            }
            e_.emit(ops::NewClass{{c.class_index}});
            if (!c.is_interface)
                for (size_t i = 0; i < c.superclasses.size(); ++i) e_.emit(ops::PopScope{});
            e_.emit(ops::InitProperty{{c.name}});
        }
        for (const ast::Member* m : variables) {
            if (!m || !m->init) continue;
            auto ref = env_.lookup_lexical(m->name, namespace_of(m->attributes));
            if (!ref) {
                env_.error(m->pos, "unknown package variable " + m->name);
                continue;
            }
            get_local(0);
            expression(*m->init);
            coerce_to(m->type);
            e_.emit(ops::InitProperty{{ref->multiname}});
        }
        e_.emit(ops::ReturnVoid{});
        out.body = finish_body();
        return out;
    }

private:
    // --- registers and locals
    uint32_t new_register() { return next_reg_++; }
    uint32_t temp() {
        if (!free_temps_.empty()) {
            uint32_t r = free_temps_.back();
            free_temps_.pop_back();
            return r;
        }
        return new_register();
    }
    void release(uint32_t r) { free_temps_.push_back(r); }

    void get_local(uint32_t r) { e_.emit(ops::GetLocal{r}); }
    void set_local(uint32_t r) { e_.emit(ops::SetLocal{r}); }

    bool is_closure() const { return outer_ != nullptr; }

    void declare_locals() {
        FunctionScan scan = scan_function(function_);
        // A class initializer's statements are its body too.
        for (const auto& st : context_.class_statements) scan_stmt(st.get(), scan);
        local_functions_ = scan.local_functions;
        std::set<std::string> captured;
        for (const ast::Function* n : scan.nested) {
            auto names = free_names(*n);
            captured.insert(names.begin(), names.end());
        }
        next_reg_ = 1;
        auto add = [&](const std::string& name, const std::optional<ast::TypeRef>& type, uint32_t reg) {
            Local l;
            l.reg = reg;
            l.type = type;
            if (type && !type->is_any()) l.static_type = env_.static_type(*type);
            if (captured.count(name)) {
                l.captured = true;
                l.slot = activation_slot(name, type);
            }
            locals_[name] = l;
        };
        for (const auto& p : function_.signature.params) add(p.name, p.type, new_register());
        if (function_.signature.rest)
            add(*function_.signature.rest, ast::TypeRef{"Array", {}, function_.pos}, new_register());
        auto declares = [&](const std::string& name) {
            return locals_.count(name) ||
                   std::find(scan.declared.begin(), scan.declared.end(), name) != scan.declared.end();
        };
        // `arguments` names the arguments object (the register after the
        // parameters) unless the function declares the name itself or takes
        // a rest array, which the two flags cannot both have.
        bool names_arguments =
            !function_.signature.rest && scan.used.count("arguments") && !declares("arguments");
        // A named function expression that reads its own name (here or in the
        // functions inside it) holds itself in a read-only local, taken from
        // the arguments object's `callee`: each closure made from the
        // expression sees itself. Its parameters and variables may take the
        // name instead.
        const std::string& own = function_.name;
        bool names_itself = function_.is_expression && !own.empty() && own != "arguments" && !declares(own) &&
                            (scan.used.count(own) || captured.count(own));
        if (names_itself && function_.signature.rest) {
            env_.error(function_.pos,
                       "a function expression with a rest parameter cannot use its own name " + own);
            names_itself = false;
        }
        if (names_arguments || names_itself) {
            uses_arguments_ = true;
            arguments_reg_ = new_register();
            if (names_arguments) add("arguments", std::nullopt, arguments_reg_);
        }
        if (names_itself) {
            add(own, ast::TypeRef{"Function", {}, function_.pos}, captured.count(own) ? 0 : new_register());
            locals_[own].read_only = true;
            own_name_local_ = true;
        }
        for (const auto& name : scan.declared) {
            if (locals_.count(name)) continue;
            bool is_captured = captured.count(name) > 0;
            add(name, scan.types[name], is_captured ? 0 : new_register());
        }
        for (const ast::CatchClause* c : scan.catches) {
            Local l;
            if (c->type) l.static_type = env_.static_type(*c->type);
            if (captured.count(c->name)) {
                // Each run of the clause makes its own scope object, so that
                // the closures made in it keep that run's error.
                l.captured = true;
                l.slot = 1;
                l.type = c->type;
                l.holder = new_register();
            } else {
                l.type = c->type;
                l.reg = new_register();
            }
            catch_locals_[c] = l;
        }
        if (!activation_slots_.empty()) activation_reg_ = new_register();
    }

    uint32_t activation_slot(const std::string& name, const std::optional<ast::TypeRef>& type) {
        for (size_t i = 0; i < activation_slots_.size(); ++i)
            if (activation_slots_[i].first == name) return static_cast<uint32_t>(i + 1);
        activation_slots_.emplace_back(name, type);
        return static_cast<uint32_t>(activation_slots_.size());
    }

    void push_scopes() {
        if (!is_closure()) {
            get_local(0);
            e_.emit(ops::PushScope{});
        }
        if (activation_reg_) {
            get_local(*activation_reg_);
            e_.emit(ops::PushScope{});
        }
        // The catch scopes of the clauses this code is in.
        for (const Control& c : controls_) {
            if (c.kind != Control::Kind::CatchScope) continue;
            get_local(c.holder);
            e_.emit(ops::PushScope{});
        }
    }

    // The object that holds a captured local: its catch scope or the activation.
    uint32_t holder_of(const Local& l) const { return l.holder ? *l.holder : *activation_reg_; }

    void prologue() {
        if (!is_closure()) {
            get_local(0);
            e_.emit(ops::PushScope{});
        }
        if (activation_reg_) {
            e_.emit(ops::NewActivation{});
            e_.emit(ops::Dup{});
            set_local(*activation_reg_);
            e_.emit(ops::PushScope{});
        }
        // Captured parameters move into the activation; typed variables start
        // at their type's default.
        for (const auto& [name, l] : locals_) {
            if (!l.captured || l.reg == 0) continue;
            get_local(*activation_reg_);
            get_local(l.reg);
            e_.emit(ops::SetSlot{l.slot});
        }
        uint32_t first_var =
            1 + static_cast<uint32_t>(function_.signature.params.size()) + (function_.signature.rest ? 1 : 0);
        for (const auto& [name, l] : locals_) {
            if (l.captured || l.reg < first_var || !l.type || l.read_only) continue;
            if (push_default(*l.type)) set_local(l.reg);
        }
        if (own_name_local_) {
            store_local(function_.name, [&] {
                get_local(arguments_reg_);
                e_.emit(ops::GetProperty{{env_.dynamic_name("callee")}});
            });
        }
        for (const ast::Function* f : local_functions_) {
            store_local(f->name, [&] { function_value(*f); });
        }
    }

    // The default value of a variable of `type`; false when it is undefined
    // (a fresh register holds that already).
    bool push_default(const ast::TypeRef& type) {
        const std::string& n = type.name;
        if (type.is_any() || type.is_void()) return false;
        if (n == "int" || n == "uint")
            e_.emit(ops::PushByte{0});
        else if (n == "Number")
            e_.emit(ops::PushNaN{});
        else if (n == "Boolean")
            e_.emit(ops::PushFalse{});
        else
            e_.emit(ops::PushNull{});
        return true;
    }

    void field_initializers() {
        for (const ast::Member* m : context_.field_initializers) {
            if (!m || !m->init) continue;
            auto ref = env_.lookup_lexical(m->name, namespace_of(m->attributes));
            if (!ref) {
                env_.error(m->pos, "unknown member " + m->name);
                continue;
            }
            get_local(0);
            expression(*m->init);
            coerce_to(m->type);
            e_.emit(ops::InitProperty{{ref->multiname}});
        }
    }

    avm2::MethodBody finish_body() {
        Emitter::Output o = e_.finish();
        avm2::MethodBody body;
        body.code = std::move(o.code);
        body.max_stack = o.max_stack;
        body.num_locals = next_reg_;
        body.init_scope_depth = 0;
        body.max_scope_depth = o.max_scope;
        body.exceptions = std::move(o.exceptions);
        for (size_t i = 0; i < activation_slots_.size(); ++i) {
            const auto& [name, type] = activation_slots_[i];
            avm2::Trait t;
            t.name = {env_.dynamic_name(name)};
            avm2::trait_kinds::Slot slot;
            slot.slot_id = static_cast<uint32_t>(i + 1);
            if (type && !type->is_any()) slot.type_name = {env_.type_name(*type)};
            t.kind = slot;
            body.traits.push_back(std::move(t));
        }
        return body;
    }

    // --- constants

    std::optional<avm2::DefaultValue> default_value(const Expr& e) {
        namespace dv = avm2::default_values;
        auto number = [&](double v, bool integer) -> avm2::DefaultValue {
            if (integer && v >= -2147483648.0 && v <= 2147483647.0)
                return {dv::Int{{env_.integer(static_cast<int32_t>(v))}}};
            if (integer && v >= 0 && v <= 4294967295.0)
                return {dv::Uint{{env_.uinteger(static_cast<uint32_t>(v))}}};
            return {dv::Double{{env_.number(v)}}};
        };
        switch (e.kind) {
            case ExprKind::Number: return number(e.number, e.is_integer);
            case ExprKind::String: return avm2::DefaultValue{dv::String{{env_.string(e.text)}}};
            case ExprKind::True: return avm2::DefaultValue{dv::True{}};
            case ExprKind::False: return avm2::DefaultValue{dv::False{}};
            case ExprKind::Null: return avm2::DefaultValue{dv::Null{}};
            case ExprKind::Undefined: return avm2::DefaultValue{dv::Undefined{}};
            case ExprKind::Unary:
                if (e.op == ast::Op::Neg && e.children[0]->kind == ExprKind::Number)
                    return number(-e.children[0]->number,
                                  e.children[0]->is_integer && e.children[0]->number != 0);
                if (e.op == ast::Op::Neg && e.children[0]->kind == ExprKind::Identifier &&
                    e.children[0]->ns_name.empty() && e.children[0]->name == "Infinity")
                    return avm2::DefaultValue{dv::Double{{env_.number(-HUGE_VAL)}}};
                break;
            case ExprKind::Identifier:
                if (e.ns_name.empty() && e.name == "NaN")
                    return avm2::DefaultValue{dv::Double{{env_.number(std::nan(""))}}};
                if (e.ns_name.empty() && e.name == "Infinity")
                    return avm2::DefaultValue{dv::Double{{env_.number(HUGE_VAL)}}};
                break;
            default: break;
        }
        env_.error(e.pos, "a parameter's default value must be a constant");
        return std::nullopt;
    }

    void push_number(double v, bool integer) {
        if (integer && v >= -128 && v <= 127) {
            e_.emit(ops::PushByte{static_cast<uint8_t>(static_cast<int8_t>(v))});
        } else if (integer && v >= -32768 && v <= 32767) {
            e_.emit(ops::PushShort{static_cast<uint16_t>(static_cast<int16_t>(v))});
        } else if (integer && v >= -2147483648.0 && v <= 2147483647.0) {
            e_.emit(ops::PushInt{{env_.integer(static_cast<int32_t>(v))}});
        } else if (integer && v >= 0 && v <= 4294967295.0) {
            e_.emit(ops::PushUint{{env_.uinteger(static_cast<uint32_t>(v))}});
        } else if (std::isnan(v)) {
            e_.emit(ops::PushNaN{});
        } else {
            e_.emit(ops::PushDouble{{env_.number(v)}});
        }
    }

    StaticType instance_of(std::string_view name) {
        return env_.static_type(ast::TypeRef{std::string(name), {}, {}});
    }

    // Converts the value on the stack to a declared type.
    void coerce_to(const std::optional<ast::TypeRef>& type) {
        if (!type || type->is_any() || type->is_void()) return;
        const std::string& n = type->name;
        if (n == "int")
            e_.emit(ops::ConvertI{});
        else if (n == "uint")
            e_.emit(ops::ConvertU{});
        else if (n == "Number")
            e_.emit(ops::ConvertD{});
        else if (n == "Boolean")
            e_.emit(ops::ConvertB{});
        else if (n == "String")
            e_.emit(ops::CoerceS{});
        else
            e_.emit(ops::Coerce{{env_.type_name(*type)}});
    }

    // --- names

    struct Resolved {
        enum class Kind : uint8_t { Register, Slot, Outer, ThisTrait, Lexical, None };
        Kind kind = Kind::None;
        const Local* local = nullptr;
        NameRef ref;
    };

    const Local* find_local(const std::string& name) const {
        auto it = locals_.find(name);
        return it == locals_.end() ? nullptr : &it->second;
    }

    Resolved resolve(const std::string& name, const std::string& ns) {
        Resolved r;
        if (ns.empty()) {
            if (const Local* l = find_local(name)) {
                r.kind = l->captured ? Resolved::Kind::Slot : Resolved::Kind::Register;
                r.local = l;
                return r;
            }
            for (FunctionCompiler* o = outer_; o; o = o->outer_) {
                if (const Local* l = o->find_local(name)) {
                    r.kind = Resolved::Kind::Outer;
                    r.local = l;
                    return r;
                }
            }
        }
        std::optional<NameRef> ref = env_.lookup_lexical(name, ns);
        if (!ref && ns.empty())
            for (const std::string& open : open_namespaces())
                if ((ref = env_.lookup_lexical(name, open))) break;
        if (ref) {
            r.ref = *ref;
            r.kind =
                ref->kind == NameRef::Kind::ThisTrait ? Resolved::Kind::ThisTrait : Resolved::Kind::Lexical;
        }
        return r;
    }

    // The namespaces `use namespace` opened so far, here and in the
    // functions this one is nested in.
    std::vector<std::string> open_namespaces() const {
        std::vector<std::string> out;
        for (const FunctionCompiler* f = this; f; f = f->outer_)
            out.insert(out.end(), f->open_namespaces_.begin(), f->open_namespaces_.end());
        return out;
    }

    StaticType value_type(const NameRef& ref) {
        StaticType t = ref.type;
        if (ref.is_class && t.kind == StaticType::Kind::Instance) t.kind = StaticType::Kind::ClassObject;
        return t;
    }

    // In a class initializer the class being made is its receiver: newclass
    // stores the class object only after the initializer has run, so a
    // lookup of the class's own name would find nothing yet.
    bool names_own_class(const Expr& e) const {
        if (context_.kind != FunctionContext::Kind::ClassInitializer || is_closure() || !e.ns_name.empty() ||
            find_local(e.name))
            return false;
        std::string_view q = context_.class_name;
        size_t dot = q.rfind('.');
        return q.substr(dot == std::string_view::npos ? 0 : dot + 1) == e.name;
    }
    StaticType own_class_type() const {
        StaticType t;
        t.kind = StaticType::Kind::ClassObject;
        t.class_name = context_.class_name;
        return t;
    }

    StaticType load_name(const Expr& e) {
        if (names_own_class(e)) {
            get_local(0);
            return own_class_type();
        }
        Resolved r = resolve(e.name, e.ns_name);
        switch (r.kind) {
            case Resolved::Kind::Register: get_local(r.local->reg); return r.local->static_type;
            case Resolved::Kind::Slot:
                get_local(holder_of(*r.local));
                e_.emit(ops::GetSlot{r.local->slot});
                return r.local->static_type;
            case Resolved::Kind::Outer:
                e_.emit(ops::GetLex{{env_.dynamic_name(e.name)}});
                return r.local->static_type;
            case Resolved::Kind::ThisTrait:
                if (is_closure()) {
                    e_.emit(ops::GetLex{{r.ref.multiname}});
                } else {
                    get_local(0);
                    e_.emit(ops::GetProperty{{r.ref.multiname}});
                }
                return value_type(r.ref);
            case Resolved::Kind::Lexical: e_.emit(ops::GetLex{{r.ref.multiname}}); return value_type(r.ref);
            case Resolved::Kind::None: break;
        }
        env_.error(e.pos, "unknown name " + (e.ns_name.empty() ? e.name : e.ns_name + "::" + e.name));
        e_.emit(ops::PushUndefined{});
        return {};
    }

    void store_local(const std::string& name, const std::function<void()>& value) {
        const Local* l = find_local(name);
        if (!l) fatal("as3c: a local stored before it was declared");
        if (l->captured) {
            get_local(holder_of(*l));
            value();
            coerce_to(l->type);
            e_.emit(ops::SetSlot{l->slot});
        } else {
            value();
            coerce_to(l->type);
            set_local(l->reg);
        }
    }

    // A dotted name such as `flash.utils.getQualifiedClassName` written as
    // member accesses on identifiers that name nothing.
    std::optional<NameRef> package_path(const Expr& e) {
        std::vector<std::string> parts;
        const Expr* x = &e;
        while (x->kind == ExprKind::Member && x->ns_name.empty()) {
            parts.push_back(x->name);
            x = x->children[0].get();
        }
        if (x->kind != ExprKind::Identifier || !x->ns_name.empty() || parts.empty()) return std::nullopt;
        if (resolve(x->name, "").kind != Resolved::Kind::None) return std::nullopt;
        std::string dotted = x->name;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) dotted += "." + *it;
        return env_.lookup_lexical(dotted, "");
    }

    // The multiname of `name` on a value of type `type`.
    NameRef member_name(const StaticType& type, const Expr& e) {
        if (type.kind != StaticType::Kind::Unknown && type.kind != StaticType::Kind::Void) {
            if (auto ref = env_.lookup_member(type, e.name, e.ns_name)) return *ref;
            if (e.ns_name.empty())
                for (const std::string& open : open_namespaces())
                    if (auto ref = env_.lookup_member(type, e.name, open)) return *ref;
        }
        NameRef ref;
        ref.kind = NameRef::Kind::Member;
        if (!e.ns_name.empty()) {
            env_.error(e.pos, "the qualified name " + e.ns_name + "::" + e.name +
                                  " is not a member of a known type");
        }
        ref.multiname = env_.dynamic_name(e.name);
        return ref;
    }

    // --- assignment targets

    struct Target {
        enum class Kind : uint8_t { Register, Slot, Outer, Property, RuntimeProperty, Super, Invalid };
        Kind kind = Kind::Invalid;
        const Local* local = nullptr;
        std::string name;
        uint32_t multiname = 0;
        uint32_t object = 0;  // temporaries holding the object and the key
        uint32_t key = 0;
        bool object_is_this = false;
        bool initialize = false;  // a constant's first value: initproperty
        StaticType type;
    };

    Target prepare(const Expr& e) {
        Target t;
        switch (e.kind) {
            case ExprKind::Identifier: {
                Resolved r = resolve(e.name, e.ns_name);
                t.name = e.name;
                if (r.local && r.local->read_only) env_.error(e.pos, e.name + " is read-only");
                switch (r.kind) {
                    case Resolved::Kind::Register: t.kind = Target::Kind::Register; break;
                    case Resolved::Kind::Slot: t.kind = Target::Kind::Slot; break;
                    case Resolved::Kind::Outer: t.kind = Target::Kind::Outer; break;
                    case Resolved::Kind::ThisTrait:
                        t.kind = Target::Kind::Property;
                        t.multiname = r.ref.multiname;
                        t.type = r.ref.type;
                        if (is_closure()) {
                            e_.emit(ops::FindProperty{{t.multiname}});
                            t.object = temp();
                            set_local(t.object);
                        } else {
                            t.object_is_this = true;
                        }
                        if (r.ref.read_only) {
                            // A constant gets its value once, in the constructor.
                            if (context_.kind == FunctionContext::Kind::Constructor && !is_closure())
                                t.initialize = true;
                            else
                                env_.error(e.pos, e.name + " is read-only");
                        }
                        return t;
                    case Resolved::Kind::Lexical:
                        t.kind = Target::Kind::Property;
                        t.multiname = r.ref.multiname;
                        t.type = r.ref.type;
                        e_.emit(ops::FindProperty{{t.multiname}});
                        t.object = temp();
                        set_local(t.object);
                        if (r.ref.is_class) {
                            env_.error(e.pos, e.name + " is read-only");
                        } else if (r.ref.read_only) {
                            if (context_.kind == FunctionContext::Kind::ClassInitializer && !is_closure())
                                t.initialize = true;
                            else
                                env_.error(e.pos, e.name + " is read-only");
                        }
                        return t;
                    case Resolved::Kind::None: env_.error(e.pos, "unknown name " + e.name); return t;
                }
                t.local = r.local;
                t.type = r.local->static_type;
                return t;
            }
            case ExprKind::Member: {
                StaticType obj = expression(*e.children[0]);
                NameRef ref = member_name(obj, e);
                t.kind = Target::Kind::Property;
                t.multiname = ref.multiname;
                t.type = ref.type;
                t.object = temp();
                set_local(t.object);
                return t;
            }
            case ExprKind::Index:
                expression(*e.children[0]);
                t.object = temp();
                set_local(t.object);
                expression(*e.children[1]);
                t.key = temp();
                set_local(t.key);
                t.kind = Target::Kind::RuntimeProperty;
                t.multiname = env_.runtime_name();
                return t;
            case ExprKind::SuperMember: {
                if (is_closure()) env_.error(e.pos, "'super' inside a function expression");
                auto ref = env_.lookup_super_member(e.name, e.ns_name);
                if (!ref) {
                    env_.error(e.pos, "the superclass has no member " + e.name);
                    return t;
                }
                t.kind = Target::Kind::Super;
                t.multiname = ref->multiname;
                t.type = ref->type;
                return t;
            }
            default: env_.error(e.pos, "not an assignable expression"); return t;
        }
    }

    void push_object(const Target& t) {
        if (t.object_is_this)
            get_local(0);
        else
            get_local(t.object);
    }

    void get(const Target& t) {
        switch (t.kind) {
            case Target::Kind::Register: get_local(t.local->reg); break;
            case Target::Kind::Slot:
                get_local(holder_of(*t.local));
                e_.emit(ops::GetSlot{t.local->slot});
                break;
            case Target::Kind::Outer: e_.emit(ops::GetLex{{env_.dynamic_name(t.name)}}); break;
            case Target::Kind::Property:
                push_object(t);
                e_.emit(ops::GetProperty{{t.multiname}});
                break;
            case Target::Kind::RuntimeProperty:
                get_local(t.object);
                get_local(t.key);
                e_.emit(ops::GetProperty{{t.multiname}}, 1);
                break;
            case Target::Kind::Super:
                get_local(0);
                e_.emit(ops::GetSuper{{t.multiname}});
                break;
            case Target::Kind::Invalid: e_.emit(ops::PushUndefined{}); break;
        }
    }

    // Stores the value `value` pushes; with `keep` the value stays on the stack.
    void set(const Target& t, const std::function<void()>& value, bool keep) {
        std::optional<uint32_t> kept;
        auto finish_value = [&] {
            if (keep) {
                e_.emit(ops::Dup{});
                kept = temp();
                set_local(*kept);
            }
        };
        switch (t.kind) {
            case Target::Kind::Register:
                value();
                coerce_to(t.local->type);
                finish_value();
                set_local(t.local->reg);
                break;
            case Target::Kind::Slot:
                get_local(holder_of(*t.local));
                value();
                coerce_to(t.local->type);
                finish_value();
                e_.emit(ops::SetSlot{t.local->slot});
                break;
            case Target::Kind::Outer: {
                uint32_t mn = env_.dynamic_name(t.name);
                e_.emit(ops::FindProperty{{mn}});
                value();
                coerce_to(t.local->type);
                finish_value();
                e_.emit(ops::SetProperty{{mn}});
                break;
            }
            case Target::Kind::Property:
                push_object(t);
                value();
                finish_value();
                if (t.initialize)
                    e_.emit(ops::InitProperty{{t.multiname}});
                else
                    e_.emit(ops::SetProperty{{t.multiname}});
                break;
            case Target::Kind::RuntimeProperty:
                get_local(t.object);
                get_local(t.key);
                value();
                finish_value();
                e_.emit(ops::SetProperty{{t.multiname}}, 1);
                break;
            case Target::Kind::Super:
                get_local(0);
                value();
                finish_value();
                e_.emit(ops::SetSuper{{t.multiname}});
                break;
            case Target::Kind::Invalid:
                value();
                e_.emit(ops::Pop{});
                if (keep) e_.emit(ops::PushUndefined{});
                return;
        }
        if (kept) {
            get_local(*kept);
            release(*kept);
        }
    }

    void done(const Target& t) {
        if (t.object && !t.object_is_this) {
            e_.emit(ops::Kill{t.object});
            release(t.object);
        }
        if (t.key) {
            e_.emit(ops::Kill{t.key});
            release(t.key);
        }
    }

    StaticType assign(const Expr& e, bool keep) {
        const Expr& target = *e.children[0];
        const Expr& rhs = *e.children[1];
        Target t = prepare(target);
        StaticType result;
        if (e.op == ast::Op::None) {
            set(
                t, [&] { result = expression(rhs); }, keep);
        } else {
            uint32_t v = temp();
            get(t);
            StaticType left = t.type;
            StaticType right = expression(rhs);
            result = binary_op(e.op, left, right, e.pos);
            set_local(v);
            set(
                t, [&] { get_local(v); }, keep);
            release(v);
        }
        done(t);
        return result;
    }

    StaticType increment(const Expr& e, bool keep) {
        Target t = prepare(*e.children[0]);
        bool post = e.op == ast::Op::PostInc || e.op == ast::Op::PostDec;
        bool inc = e.op == ast::Op::PreInc || e.op == ast::Op::PostInc;
        get(t);
        e_.emit(ops::ConvertD{});
        std::optional<uint32_t> old;
        if (keep && post) {
            e_.emit(ops::Dup{});
            old = temp();
            set_local(*old);
        }
        if (inc)
            e_.emit(ops::Increment{});
        else
            e_.emit(ops::Decrement{});
        uint32_t v = temp();
        set_local(v);
        set(
            t, [&] { get_local(v); }, keep && !post);
        if (old) {
            get_local(*old);
            release(*old);
        }
        release(v);
        done(t);
        return instance_of("Number");
    }

    // --- expressions

    // Compiles `e` for its value (one value pushed) and gives its static type.
    StaticType expression(const Expr& e) {
        switch (e.kind) {
            case ExprKind::Number: {
                push_number(e.number, e.is_integer);
                bool is_int = e.is_integer && e.number <= 2147483647.0;
                return instance_of(is_int ? "int" : "Number");
            }
            case ExprKind::String:
                e_.emit(ops::PushString{{env_.string(e.text)}});
                return instance_of("String");
            case ExprKind::True: e_.emit(ops::PushTrue{}); return instance_of("Boolean");
            case ExprKind::False: e_.emit(ops::PushFalse{}); return instance_of("Boolean");
            case ExprKind::Null: e_.emit(ops::PushNull{}); return {};
            case ExprKind::Undefined: e_.emit(ops::PushUndefined{}); return {};
            case ExprKind::This:
                get_local(0);
                if (!is_closure() && !context_.class_name.empty()) {
                    StaticType t = instance_of(context_.class_name);
                    bool statics = context_.kind == FunctionContext::Kind::StaticMethod ||
                                   context_.kind == FunctionContext::Kind::ClassInitializer;
                    if (statics && t.kind == StaticType::Kind::Instance)
                        t.kind = StaticType::Kind::ClassObject;
                    return t;
                }
                return {};
            case ExprKind::Identifier: return load_name(e);
            case ExprKind::Member: {
                if (auto ref = package_path(e)) {
                    e_.emit(ops::GetLex{{ref->multiname}});
                    return value_type(*ref);
                }
                StaticType obj = expression(*e.children[0]);
                NameRef ref = member_name(obj, e);
                e_.emit(ops::GetProperty{{ref.multiname}});
                return value_type(ref);
            }
            case ExprKind::Index:
                expression(*e.children[0]);
                expression(*e.children[1]);
                e_.emit(ops::GetProperty{{env_.runtime_name()}}, 1);
                return {};
            case ExprKind::SuperMember: {
                if (is_closure()) env_.error(e.pos, "'super' inside a function expression");
                auto ref = env_.lookup_super_member(e.name, e.ns_name);
                if (!ref) {
                    env_.error(e.pos, "the superclass has no member " + e.name);
                    e_.emit(ops::PushUndefined{});
                    return {};
                }
                get_local(0);
                e_.emit(ops::GetSuper{{ref->multiname}});
                return ref->type;
            }
            case ExprKind::Call: return call(e, true);
            case ExprKind::SuperCall:
                super_call(e);
                e_.emit(ops::PushUndefined{});
                return {};
            case ExprKind::New: return construct(e);
            case ExprKind::Unary: {
                const Expr& x = *e.children[0];
                if (e.op == ast::Op::Neg && x.kind == ExprKind::Number && x.number != 0) {
                    push_number(-x.number, x.is_integer);
                    return instance_of(x.is_integer ? "int" : "Number");
                }
                expression(x);
                switch (e.op) {
                    case ast::Op::Neg: e_.emit(ops::Negate{}); return instance_of("Number");
                    case ast::Op::Plus: e_.emit(ops::ConvertD{}); return instance_of("Number");
                    case ast::Op::Not: e_.emit(ops::Not{}); return instance_of("Boolean");
                    case ast::Op::BitNot: e_.emit(ops::BitNot{}); return instance_of("int");
                    default: fatal("as3c: a unary expression with a binary operator");
                }
            }
            case ExprKind::Binary: {
                StaticType a = expression(*e.children[0]);
                StaticType b = expression(*e.children[1]);
                return binary_op(e.op, a, b, e.pos);
            }
            case ExprKind::Logical: {
                Label end = e_.new_label();
                expression(*e.children[0]);
                e_.emit(ops::Dup{});
                e_.branch(e.op == ast::Op::And ? OpCode::IfFalse : OpCode::IfTrue, end);
                e_.emit(ops::Pop{});
                expression(*e.children[1]);
                e_.place(end);
                return {};
            }
            case ExprKind::Conditional: {
                Label other = e_.new_label();
                Label end = e_.new_label();
                condition(*e.children[0], false, other);
                StaticType a = expression(*e.children[1]);
                e_.branch(OpCode::Jump, end);
                e_.place(other);
                StaticType b = expression(*e.children[2]);
                e_.place(end);
                if (a.kind == b.kind && a.class_name == b.class_name) return a;
                return {};
            }
            case ExprKind::Assign: return assign(e, true);
            case ExprKind::IncDec: return increment(e, true);
            case ExprKind::Array: {
                for (const auto& c : e.children) {
                    if (c)
                        expression(*c);
                    else
                        e_.emit(ops::PushUndefined{});
                }
                e_.emit(ops::NewArray{static_cast<uint32_t>(e.children.size())});
                return instance_of("Array");
            }
            case ExprKind::Object: {
                for (size_t i = 0; i < e.children.size(); ++i) {
                    e_.emit(ops::PushString{{env_.string(e.keys[i])}});
                    expression(*e.children[i]);
                }
                e_.emit(ops::NewObject{static_cast<uint32_t>(e.children.size())});
                return instance_of("Object");
            }
            case ExprKind::FunctionExpr: function_value(*e.function); return instance_of("Function");
            case ExprKind::TypeOf:
                expression(*e.children[0]);
                e_.emit(ops::TypeOf{});
                return instance_of("String");
            case ExprKind::Delete: {
                const Expr& x = *e.children[0];
                if (x.kind == ExprKind::Member) {
                    StaticType obj = expression(*x.children[0]);
                    e_.emit(ops::DeleteProperty{{member_name(obj, x).multiname}});
                } else if (x.kind == ExprKind::Index) {
                    expression(*x.children[0]);
                    expression(*x.children[1]);
                    e_.emit(ops::DeleteProperty{{env_.runtime_name()}}, 1);
                } else {
                    env_.error(e.pos, "'delete' needs a property");
                    e_.emit(ops::PushTrue{});
                }
                return instance_of("Boolean");
            }
            case ExprKind::Void:
                expression(*e.children[0]);
                e_.emit(ops::Pop{});
                e_.emit(ops::PushUndefined{});
                return {};
            case ExprKind::Comma: {
                StaticType last;
                for (size_t i = 0; i < e.children.size(); ++i) {
                    last = expression(*e.children[i]);
                    if (i + 1 < e.children.size()) e_.emit(ops::Pop{});
                }
                return last;
            }
            case ExprKind::VectorLit: {
                if (!e.type) fatal("as3c: a vector literal without its type");
                ast::TypeRef vt{"Vector", {*e.type}, e.pos};
                apply_vector_type(*e.type);
                e_.emit(ops::Construct{0});
                for (size_t i = 0; i < e.children.size(); ++i) {
                    e_.emit(ops::Dup{});
                    push_number(static_cast<double>(i), true);
                    expression(*e.children[i]);
                    e_.emit(ops::SetProperty{{env_.runtime_name()}}, 1);
                }
                return env_.static_type(vt);
            }
            case ExprKind::ApplyType: {
                if (!e.type) fatal("as3c: a type application without its type");
                expression(*e.children[0]);
                push_type(*e.type);
                e_.emit(ops::ApplyType{1});
                return {};
            }
        }
        fatal("as3c: an expression of no kind");
    }

    void push_type(const ast::TypeRef& t) {
        if (t.is_any()) {
            e_.emit(ops::PushNull{});
            return;
        }
        // A nested application (the T of Vector.<Vector.<T>>) is applied here too.
        if (t.name == "Vector" && t.params.size() == 1) {
            apply_vector_type(t.params[0]);
            return;
        }
        e_.emit(ops::GetLex{{env_.type_name(t)}});
    }

    void apply_vector_type(const ast::TypeRef& element) {
        auto ref = env_.lookup_lexical("Vector", "__AS3__.vec");
        if (!ref) ref = env_.lookup_lexical("Vector", "");
        if (!ref) {
            env_.error(element.pos, "the Vector class is not defined");
            e_.emit(ops::PushUndefined{});
            return;
        }
        e_.emit(ops::GetLex{{ref->multiname}});
        push_type(element);
        e_.emit(ops::ApplyType{1});
    }

    StaticType binary_op(ast::Op op, const StaticType& a, const StaticType& b, ast::SourcePos pos) {
        auto is = [](const StaticType& t, std::string_view n) {
            return t.kind == StaticType::Kind::Instance && t.class_name == n;
        };
        switch (op) {
            case ast::Op::Add:
                e_.emit(ops::Add{});
                if (is(a, "String") || is(b, "String")) return instance_of("String");
                return {};
            case ast::Op::Sub: e_.emit(ops::Subtract{}); return instance_of("Number");
            case ast::Op::Mul: e_.emit(ops::Multiply{}); return instance_of("Number");
            case ast::Op::Div: e_.emit(ops::Divide{}); return instance_of("Number");
            case ast::Op::Mod: e_.emit(ops::Modulo{}); return instance_of("Number");
            case ast::Op::Shl: e_.emit(ops::LShift{}); return instance_of("int");
            case ast::Op::Shr: e_.emit(ops::RShift{}); return instance_of("int");
            case ast::Op::UShr: e_.emit(ops::URShift{}); return instance_of("uint");
            case ast::Op::BitAnd: e_.emit(ops::BitAnd{}); return instance_of("int");
            case ast::Op::BitOr: e_.emit(ops::BitOr{}); return instance_of("int");
            case ast::Op::BitXor: e_.emit(ops::BitXor{}); return instance_of("int");
            case ast::Op::Eq: e_.emit(ops::Equals{}); break;
            case ast::Op::Ne:
                e_.emit(ops::Equals{});
                e_.emit(ops::Not{});
                break;
            case ast::Op::StrictEq: e_.emit(ops::StrictEquals{}); break;
            case ast::Op::StrictNe:
                e_.emit(ops::StrictEquals{});
                e_.emit(ops::Not{});
                break;
            case ast::Op::Lt: e_.emit(ops::LessThan{}); break;
            case ast::Op::Le: e_.emit(ops::LessEquals{}); break;
            case ast::Op::Gt: e_.emit(ops::GreaterThan{}); break;
            case ast::Op::Ge: e_.emit(ops::GreaterEquals{}); break;
            case ast::Op::InstanceOf: e_.emit(ops::InstanceOf{}); break;
            case ast::Op::In: e_.emit(ops::In{}); break;
            case ast::Op::Is: e_.emit(ops::IsTypeLate{}); break;
            case ast::Op::As: {
                e_.emit(ops::AsTypeLate{});
                if (b.kind == StaticType::Kind::ClassObject) {
                    StaticType t = b;
                    t.kind = StaticType::Kind::Instance;
                    return t;
                }
                return {};
            }
            default: env_.error(pos, "not a binary operator"); return {};
        }
        return instance_of("Boolean");
    }

    // Jumps to `target` when `e` converts to `when`; falls through otherwise.
    void condition(const Expr& e, bool when, Label target) {
        if (e.kind == ExprKind::Unary && e.op == ast::Op::Not) {
            condition(*e.children[0], !when, target);
            return;
        }
        if (e.kind == ExprKind::Logical) {
            bool is_and = e.op == ast::Op::And;
            if (is_and != when) {
                // `a && b` jumps when false as soon as either is; `a || b` when true likewise.
                condition(*e.children[0], when, target);
                condition(*e.children[1], when, target);
            } else {
                Label skip = e_.new_label();
                condition(*e.children[0], !when, skip);
                condition(*e.children[1], when, target);
                e_.place(skip);
            }
            return;
        }
        expression(e);
        e_.branch(when ? OpCode::IfTrue : OpCode::IfFalse, target);
    }

    uint32_t arguments(const Expr& call, size_t first) {
        for (size_t i = first; i < call.children.size(); ++i) expression(*call.children[i]);
        return static_cast<uint32_t>(call.children.size() - first);
    }

    void super_call(const Expr& e) {
        if (context_.kind != FunctionContext::Kind::Constructor || is_closure()) {
            env_.error(e.pos, "super() outside a constructor");
        }
        get_local(0);
        uint32_t n = arguments(e, 0);
        e_.emit(ops::ConstructSuper{n});
    }

    StaticType call(const Expr& e, bool keep) {
        const Expr& callee = *e.children[0];
        StaticType result;
        auto call_property = [&](uint32_t mn, uint32_t extra) {
            uint32_t n = arguments(e, 1);
            if (keep)
                e_.emit(ops::CallProperty{{mn}, n}, extra);
            else
                e_.emit(ops::CallPropVoid{{mn}, n}, extra);
        };
        auto call_value = [&] {
            e_.emit(ops::PushNull{});
            uint32_t n = arguments(e, 1);
            e_.emit(ops::Call{n});
            if (!keep) e_.emit(ops::Pop{});
        };
        switch (callee.kind) {
            case ExprKind::Identifier: {
                Resolved r = resolve(callee.name, callee.ns_name);
                switch (r.kind) {
                    case Resolved::Kind::ThisTrait:
                        if (is_closure())
                            e_.emit(ops::FindPropStrict{{r.ref.multiname}});
                        else
                            get_local(0);
                        call_property(r.ref.multiname, 0);
                        return r.ref.is_class ? class_call_type(r.ref) : r.ref.type;
                    case Resolved::Kind::Lexical:
                        e_.emit(ops::FindPropStrict{{r.ref.multiname}});
                        call_property(r.ref.multiname, 0);
                        return r.ref.is_class ? class_call_type(r.ref) : r.ref.type;
                    default:
                        load_name(callee);
                        call_value();
                        return {};
                }
            }
            case ExprKind::Member: {
                if (auto ref = package_path(callee)) {
                    e_.emit(ops::FindPropStrict{{ref->multiname}});
                    call_property(ref->multiname, 0);
                    return ref->is_class ? class_call_type(*ref) : ref->type;
                }
                StaticType obj = expression(*callee.children[0]);
                NameRef ref = member_name(obj, callee);
                call_property(ref.multiname, 0);
                return ref.is_class ? class_call_type(ref) : ref.type;
            }
            case ExprKind::Index: {
                // The element is read and called with the object as receiver
                // (an array's elements are not properties a call finds by name).
                uint32_t object = temp();
                expression(*callee.children[0]);
                e_.emit(ops::Dup{});
                set_local(object);
                expression(*callee.children[1]);
                e_.emit(ops::GetProperty{{env_.runtime_name()}}, 1);
                get_local(object);
                e_.emit(ops::Kill{object});
                release(object);
                uint32_t n = arguments(e, 1);
                e_.emit(ops::Call{n});
                if (!keep) e_.emit(ops::Pop{});
                return {};
            }
            case ExprKind::SuperMember: {
                if (is_closure()) env_.error(callee.pos, "'super' inside a function expression");
                auto ref = env_.lookup_super_member(callee.name, callee.ns_name);
                if (!ref) {
                    env_.error(callee.pos, "the superclass has no member " + callee.name);
                    ref = NameRef{};
                    ref->multiname = env_.dynamic_name(callee.name);
                }
                get_local(0);
                uint32_t n = arguments(e, 1);
                if (keep)
                    e_.emit(ops::CallSuper{{ref->multiname}, n});
                else
                    e_.emit(ops::CallSuperVoid{{ref->multiname}, n});
                return ref->type;
            }
            default:
                expression(callee);
                call_value();
                return result;
        }
    }

    // A class called as a function converts its argument: `int(x)` is an int.
    static StaticType class_call_type(const NameRef& ref) {
        StaticType t = ref.type;
        t.kind = StaticType::Kind::Instance;
        return t;
    }

    StaticType construct(const Expr& e) {
        const Expr& callee = *e.children[0];
        auto instance = [](StaticType t) {
            if (t.kind == StaticType::Kind::ClassObject) t.kind = StaticType::Kind::Instance;
            return t;
        };
        auto construct_property = [&](uint32_t mn) {
            uint32_t n = arguments(e, 1);
            e_.emit(ops::ConstructProp{{mn}, n});
        };
        if (callee.kind == ExprKind::Identifier && names_own_class(callee)) {
            get_local(0);
            uint32_t n = arguments(e, 1);
            e_.emit(ops::Construct{n});
            return instance(own_class_type());
        }
        if (callee.kind == ExprKind::Identifier) {
            Resolved r = resolve(callee.name, callee.ns_name);
            if (r.kind == Resolved::Kind::Lexical || (r.kind == Resolved::Kind::ThisTrait && is_closure())) {
                e_.emit(ops::FindPropStrict{{r.ref.multiname}});
                construct_property(r.ref.multiname);
                return r.ref.is_class ? class_call_type(r.ref) : StaticType{};
            }
            if (r.kind == Resolved::Kind::ThisTrait) {
                get_local(0);
                construct_property(r.ref.multiname);
                return {};
            }
        } else if (callee.kind == ExprKind::Member) {
            if (auto ref = package_path(callee)) {
                e_.emit(ops::FindPropStrict{{ref->multiname}});
                construct_property(ref->multiname);
                return ref->is_class ? class_call_type(*ref) : StaticType{};
            }
            StaticType obj = expression(*callee.children[0]);
            NameRef ref = member_name(obj, callee);
            construct_property(ref.multiname);
            return ref.is_class ? class_call_type(ref) : StaticType{};
        } else if (callee.kind == ExprKind::ApplyType && callee.type) {
            expression(callee);
            uint32_t n = arguments(e, 1);
            e_.emit(ops::Construct{n});
            const Expr& base = *callee.children[0];
            if (base.kind == ExprKind::Identifier && base.name == "Vector")
                return env_.static_type(ast::TypeRef{"Vector", {*callee.type}, callee.pos});
            return {};
        }
        StaticType t = expression(callee);
        uint32_t n = arguments(e, 1);
        e_.emit(ops::Construct{n});
        return instance(t).kind == StaticType::Kind::Instance ? instance(t) : StaticType{};
    }

    void function_value(const ast::Function& f) {
        FunctionContext ctx;
        ctx.kind = context_.kind == FunctionContext::Kind::Constructor ? FunctionContext::Kind::InstanceMethod
                                                                       : context_.kind;
        ctx.class_name = context_.class_name;
        ctx.name = f.name.empty() ? 0 : env_.string(f.name);
        FunctionCompiler inner(f, ctx, env_, this);
        CompiledFunction c = inner.compile();
        if (!c.body) {
            env_.error(f.pos, "a function expression needs a body");
            e_.emit(ops::PushNull{});
            return;
        }
        uint32_t index = env_.add_method(std::move(c.info), std::move(*c.body));
        e_.emit(ops::NewFunction{{index}});
    }

    // --- statements

    void statement(const Stmt& s) {
        switch (s.kind) {
            case StmtKind::Expr: expression_statement(*s.expr); break;
            case StmtKind::Var:
                for (const auto& b : s.bindings)
                    if (b.init) store_local(b.name, [&] { expression(*b.init); });
                break;
            case StmtKind::Block:
                if (s.block)
                    for (const auto& st : s.block->statements) statement(*st);
                break;
            case StmtKind::If: {
                Label other = e_.new_label();
                condition(*s.expr, false, other);
                statement(*s.body[0]);
                if (s.body.size() > 1 && s.body[1]) {
                    Label end = e_.new_label();
                    e_.branch(OpCode::Jump, end);
                    e_.place(other);
                    statement(*s.body[1]);
                    e_.place(end);
                } else {
                    e_.place(other);
                }
                break;
            }
            case StmtKind::While: {
                Label body = e_.new_label(), test = e_.new_label(), end = e_.new_label();
                e_.branch(OpCode::Jump, test);
                e_.place(body);
                loop_body(*s.body[0], end, test);
                e_.place(test);
                condition(*s.expr, true, body);
                e_.place(end);
                break;
            }
            case StmtKind::DoWhile: {
                Label body = e_.new_label(), test = e_.new_label(), end = e_.new_label();
                e_.place(body);
                loop_body(*s.body[0], end, test);
                e_.place(test);
                condition(*s.expr, true, body);
                e_.place(end);
                break;
            }
            case StmtKind::For: {
                if (s.body.size() > 1 && s.body[1]) statement(*s.body[1]);
                Label body = e_.new_label(), next = e_.new_label(), test = e_.new_label(),
                      end = e_.new_label();
                e_.branch(OpCode::Jump, test);
                e_.place(body);
                loop_body(*s.body[0], end, next);
                e_.place(next);
                if (s.update) expression_statement(*s.update);
                e_.place(test);
                if (s.expr)
                    condition(*s.expr, true, body);
                else
                    e_.branch(OpCode::Jump, body);
                e_.place(end);
                break;
            }
            case StmtKind::ForIn:
            case StmtKind::ForEach: for_in(s); break;
            case StmtKind::Return: return_statement(s); break;
            case StmtKind::Throw:
                expression(*s.expr);
                e_.emit(ops::Throw{});
                break;
            case StmtKind::Try: try_statement(s); break;
            case StmtKind::Break:
            case StmtKind::Continue: jump_statement(s); break;
            case StmtKind::Switch: switch_statement(s); break;
            case StmtKind::Function: break;  // made at the function's start
            case StmtKind::Empty: break;
            case StmtKind::Labeled: {
                const Stmt& inner = *s.body[0];
                bool loop = inner.kind == StmtKind::While || inner.kind == StmtKind::DoWhile ||
                            inner.kind == StmtKind::For || inner.kind == StmtKind::ForIn ||
                            inner.kind == StmtKind::ForEach || inner.kind == StmtKind::Switch ||
                            inner.kind == StmtKind::Labeled;
                if (loop) {
                    pending_labels_.push_back(s.label);
                    statement(inner);
                } else {
                    Label end = e_.new_label();
                    Control c{Control::Kind::Labeled, end, 0, {s.label}, nullptr};
                    controls_.push_back(c);
                    statement(inner);
                    controls_.pop_back();
                    e_.place(end);
                }
                break;
            }
            case StmtKind::UseNamespace:
                // Unqualified names not found as written are then looked up in it.
                if (!env_.lookup_namespace(s.label))
                    env_.error(s.pos, "unknown namespace " + s.label);
                else if (std::find(open_namespaces_.begin(), open_namespaces_.end(), s.label) ==
                         open_namespaces_.end())
                    open_namespaces_.push_back(s.label);
                break;
        }
    }

    void expression_statement(const Expr& e) {
        switch (e.kind) {
            case ExprKind::Assign: assign(e, false); return;
            case ExprKind::IncDec: increment(e, false); return;
            case ExprKind::SuperCall: super_call(e); return;
            case ExprKind::Call: call(e, false); return;
            default: expression(e); e_.emit(ops::Pop{});
        }
    }

    void loop_body(const Stmt& body, Label break_label, Label continue_label) {
        Control c{Control::Kind::Loop, break_label, continue_label, std::move(pending_labels_), nullptr};
        pending_labels_.clear();
        controls_.push_back(std::move(c));
        statement(body);
        controls_.pop_back();
    }

    void for_in(const Stmt& s) {
        uint32_t object = temp(), index = temp();
        expression(*s.expr);
        e_.emit(ops::CoerceA{});
        set_local(object);
        e_.emit(ops::PushByte{0});
        set_local(index);
        Label body = e_.new_label(), test = e_.new_label(), end = e_.new_label();
        e_.branch(OpCode::Jump, test);
        e_.place(body);
        auto next = [&] {
            get_local(object);
            get_local(index);
            if (s.kind == StmtKind::ForIn)
                e_.emit(ops::NextName{});
            else
                e_.emit(ops::NextValue{});
        };
        if (!s.bindings.empty()) {
            store_local(s.bindings[0].name, next);
        } else if (s.target) {
            Target t = prepare(*s.target);
            set(t, next, false);
            done(t);
        }
        loop_body(*s.body[0], end, test);
        e_.place(test);
        e_.emit(ops::HasNext2{object, index});
        e_.branch(OpCode::IfTrue, body);
        e_.place(end);
        e_.emit(ops::Kill{object});
        e_.emit(ops::Kill{index});
        release(object);
        release(index);
    }

    void switch_statement(const Stmt& s) {
        uint32_t value = temp();
        expression(*s.expr);
        set_local(value);
        Label end = e_.new_label();
        std::vector<Label> labels;
        std::optional<Label> default_label;
        for (const auto& c : s.cases) {
            labels.push_back(e_.new_label());
            if (!c.test) {
                default_label = labels.back();
                continue;
            }
            get_local(value);
            expression(*c.test);
            e_.branch(OpCode::IfStrictEq, labels.back());
        }
        e_.branch(OpCode::Jump, default_label ? *default_label : end);
        Control ctl{Control::Kind::Switch, end, 0, std::move(pending_labels_), nullptr};
        pending_labels_.clear();
        controls_.push_back(std::move(ctl));
        for (size_t i = 0; i < s.cases.size(); ++i) {
            e_.place(labels[i]);
            for (const auto& st : s.cases[i].body) statement(*st);
        }
        controls_.pop_back();
        e_.place(end);
        release(value);
    }

    // Runs the finally blocks of the entries above `depth`, innermost first,
    // and pops the catch scopes left on the way.
    void run_finally_blocks(size_t depth) {
        for (size_t i = controls_.size(); i > depth; --i) {
            if (controls_[i - 1].kind == Control::Kind::CatchScope) e_.emit(ops::PopScope{});
            if (controls_[i - 1].kind != Control::Kind::Finally) continue;
            // The finally code runs outside its own try: a break in it leaves
            // from there.
            std::vector<Control> saved(controls_.begin() + static_cast<std::ptrdiff_t>(i - 1),
                                       controls_.end());
            controls_.resize(i - 1);
            // The copy lies outside the try it belongs to and every try
            // nested in it: an error it throws is not caught there again.
            Label hole_start = e_.new_label(), hole_end = e_.new_label();
            e_.place(hole_start);
            for (const auto& st : saved.front().finally->statements) statement(*st);
            e_.place(hole_end);
            for (size_t r = saved.front().region; r < regions_.size(); ++r)
                regions_[r].holes.emplace_back(hole_start, hole_end);
            controls_.insert(controls_.end(), saved.begin(), saved.end());
        }
    }

    void jump_statement(const Stmt& s) {
        bool is_break = s.kind == StmtKind::Break;
        for (size_t i = controls_.size(); i > 0; --i) {
            const Control& c = controls_[i - 1];
            if (c.kind == Control::Kind::Finally || c.kind == Control::Kind::CatchScope) continue;
            bool named = !s.label.empty();
            bool has_label = std::find(c.labels.begin(), c.labels.end(), s.label) != c.labels.end();
            bool fits = is_break ? (named ? has_label : c.kind != Control::Kind::Labeled)
                                 : (c.kind == Control::Kind::Loop && (!named || has_label));
            if (named && has_label && !fits) {
                env_.error(s.pos, "continue needs a loop label");
                return;
            }
            if (!fits) continue;
            Label target = is_break ? c.break_label : c.continue_label;
            // The code after the jump is dead but still inside the scopes it
            // popped on the way out.
            uint32_t scope = e_.scope();
            run_finally_blocks(i);
            e_.branch(OpCode::Jump, target);
            e_.set_scope(scope);
            return;
        }
        env_.error(s.pos,
                   is_break
                       ? (s.label.empty() ? "break outside a loop or switch" : "unknown label " + s.label)
                       : (s.label.empty() ? "continue outside a loop" : "unknown label " + s.label));
    }

    bool has_finally() const {
        for (const auto& c : controls_)
            if (c.kind == Control::Kind::Finally) return true;
        return false;
    }

    void return_statement(const Stmt& s) {
        const auto& type = function_.signature.return_type;
        uint32_t scope = e_.scope();
        if (!s.expr) {
            run_finally_blocks(0);
            e_.emit(ops::ReturnVoid{});
            e_.set_scope(scope);
            return;
        }
        if (type && type->is_void()) env_.error(s.pos, "a void function returns no value");
        expression(*s.expr);
        coerce_to(type);
        if (has_finally()) {
            uint32_t v = temp();
            set_local(v);
            run_finally_blocks(0);
            get_local(v);
            release(v);
        } else {
            run_finally_blocks(0);
        }
        e_.emit(ops::ReturnValue{});
        e_.set_scope(scope);
    }

    void try_statement(const Stmt& s) {
        Label from = e_.new_label(), to = e_.new_label(), after = e_.new_label();
        const ast::Block* finally = s.finally ? &*s.finally : nullptr;
        auto with_finally = [&](const std::function<void()>& body) {
            if (finally)
                controls_.push_back(Control{Control::Kind::Finally, 0, 0, {}, finally, regions_.size() - 1});
            body();
            if (finally) controls_.pop_back();
        };
        auto inline_finally = [&] {
            if (finally)
                for (const auto& st : finally->statements) statement(*st);
        };
        e_.place(from);
        regions_.push_back(Region{});
        with_finally([&] {
            for (const auto& st : s.block->statements) statement(*st);
        });
        std::vector<std::pair<Label, Label>> block_holes = std::move(regions_.back().holes);
        regions_.pop_back();
        e_.place(to);
        inline_finally();
        e_.branch(OpCode::Jump, after);

        struct CatchRange {
            Label start, end;
            std::vector<std::pair<Label, Label>> holes;
        };
        std::vector<CatchRange> catch_ranges;
        // Covers [first, last) but the holes, in the order they were made.
        auto add_ranges = [&](Label first, Label last, const std::vector<std::pair<Label, Label>>& holes,
                              Label handler, uint32_t type) {
            Label cur = first;
            for (const auto& [hs, he] : holes) {
                e_.add_exception(cur, hs, handler, type, 0);
                cur = he;
            }
            e_.add_exception(cur, last, handler, type, 0);
        };
        for (const auto& c : s.catches) {
            Label handler = e_.new_label();
            e_.place_handler(handler);
            uint32_t caught = temp();
            set_local(caught);
            push_scopes();
            // The clause's variable hides a local of the same name in its block.
            std::optional<Local> hidden;
            if (auto it = locals_.find(c.name); it != locals_.end()) hidden = it->second;
            const Local& local = catch_locals_.at(&c);
            locals_[c.name] = local;
            uint32_t type = c.type ? env_.type_name(*c.type) : 0;
            if (local.holder) {
                // An entry that covers nothing and only describes the scope
                // object: its variable's name and type.
                uint32_t index = e_.add_exception(handler, handler, handler, type, env_.dynamic_name(c.name));
                e_.emit(ops::NewCatch{{index}});
                e_.emit(ops::Dup{});
                set_local(*local.holder);
                e_.emit(ops::PushScope{});
                Control scope{Control::Kind::CatchScope, 0, 0, {}, nullptr, 0};
                scope.holder = *local.holder;
                controls_.push_back(std::move(scope));
            }
            store_local(c.name, [&] { get_local(caught); });
            e_.emit(ops::Kill{caught});
            release(caught);
            Label start = e_.new_label(), end = e_.new_label();
            e_.place(start);
            regions_.push_back(Region{});
            with_finally([&] {
                for (const auto& st : c.body.statements) statement(*st);
            });
            std::vector<std::pair<Label, Label>> holes = std::move(regions_.back().holes);
            regions_.pop_back();
            if (local.holder) {
                e_.emit(ops::PopScope{});
                controls_.pop_back();
            }
            e_.place(end);
            if (hidden)
                locals_[c.name] = *hidden;
            else
                locals_.erase(c.name);
            catch_ranges.push_back({start, end, std::move(holes)});
            inline_finally();
            e_.branch(OpCode::Jump, after);
            add_ranges(from, to, block_holes, handler, type);
        }
        if (finally) {
            Label handler = e_.new_label();
            e_.place_handler(handler);
            uint32_t caught = temp();
            set_local(caught);
            push_scopes();
            inline_finally();
            get_local(caught);
            release(caught);
            e_.emit(ops::Throw{});
            add_ranges(from, to, block_holes, handler, 0);
            for (const auto& r : catch_ranges) add_ranges(r.start, r.end, r.holes, handler, 0);
        }
        e_.place(after);
    }

    const ast::Function& function_;
    const FunctionContext& context_;
    BodyEnv& env_;
    FunctionCompiler* outer_;
    Emitter e_;
    std::map<std::string, Local> locals_;
    std::vector<std::pair<std::string, std::optional<ast::TypeRef>>> activation_slots_;
    std::map<const ast::CatchClause*, Local> catch_locals_;
    std::optional<uint32_t> activation_reg_;
    std::vector<const ast::Function*> local_functions_;
    uint32_t next_reg_ = 1;
    bool uses_arguments_ = false;
    uint32_t arguments_reg_ = 0;   // the arguments object's register, when made
    bool own_name_local_ = false;  // a named function expression reads its name
    std::vector<uint32_t> free_temps_;
    std::vector<Control> controls_;
    // The code ranges being protected by a try (its block, or one of its
    // catch bodies), innermost last, with the finally copies inlined in
    // them so far.
    struct Region {
        std::vector<std::pair<Label, Label>> holes;
    };
    std::vector<Region> regions_;
    std::vector<std::string> pending_labels_;
    std::vector<std::string> open_namespaces_;
};

}  // namespace

CompiledFunction compile_function(const ast::Function& function, const FunctionContext& context,
                                  BodyEnv& env) {
    FunctionCompiler c(function, context, env, nullptr);
    return c.compile();
}

CompiledFunction compile_script_initializer(std::span<const ScriptClass> classes,
                                            std::span<const ast::Member* const> variable_initializers,
                                            BodyEnv& env) {
    ast::Function none;
    FunctionContext context;
    context.kind = FunctionContext::Kind::PackageFunction;
    FunctionCompiler c(none, context, env, nullptr);
    return c.compile_script(classes, variable_initializers);
}

}  // namespace vindle::as3c
