/*
 * Backs the body compiler with an in-memory ABC file. The compiler asks for pool indices and name
 * lookups through the BodyEnv overrides, and each finished method is stored together with its
 * signature. compile_program walks a parsed file, sets the file and current class that the lookups
 * read, and builds instances, classes and one script around the method indices it gets back. Pool
 * indices are one-based, because zero is reserved in ABC, while method, body and class indices are
 * zero-based. disassemble turns a body's code bytes into text.
 */
#pragma once
// A small stand-in for the library assembler, for the body compiler's tests:
// one ABC file with its pools, every definition a public QName, and a
// compiler of a whole source (one package of functions, variables and
// classes) into a script. Names it does not know become dynamic public names,
// so programs reach the test runtime's own definitions (trace, Error, ...).

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "as3c/body.hpp"
#include "as3c/parser.hpp"
#include "swf/avm2/op.hpp"
#include "swf/avm2/read.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::as3c::testing {

namespace sa = swf::avm2;

class TestEnv : public BodyEnv {
public:
    // The pools start empty, so the public namespace gets index 1, the vector namespace index 2
    // and the namespace set index 1. The set is built from public_ns_, so that namespace has to be
    // added first.
    TestEnv() {
        abc.major_version = 46;
        abc.minor_version = 16;
        public_ns_ = add_namespace(sa::Namespace{sa::namespaces::Package{{string("")}}});
        vec_ns_ = add_namespace(sa::Namespace{sa::namespaces::Package{{string("__AS3__.vec")}}});
        abc.constant_pool.namespace_sets.push_back({{public_ns_}});
        // The size after the push is the one-based index of the entry just added.
        public_set_ = static_cast<uint32_t>(abc.constant_pool.namespace_sets.size());
    }

    sa::AbcFile abc;
    std::vector<std::string> errors;
    // Borrowed from the caller of compile_program and still set after it returns, so the syntax
    // tree must outlive any later lookup. While it is null, no class or package member is found.
    const ast::File* file = nullptr;
    // The class whose bodies are being compiled. It is null for package functions and the script
    // initializer, which makes lookup_lexical skip the class chain and lookup_super_member give
    // nothing.
    const ast::ClassDef* current_class = nullptr;

    uint32_t string(std::string_view utf8) override {
        // The zero is a placeholder that is overwritten once the pool has grown. A repeated string
        // finds its old entry and leaves the pool as it is.
        auto [it, fresh] = strings_.emplace(std::string(utf8), 0);
        if (fresh) {
            abc.constant_pool.strings.emplace_back(utf8);
            it->second = static_cast<uint32_t>(abc.constant_pool.strings.size());
        }
        return it->second;
    }
    uint32_t integer(int32_t v) override { return pooled(abc.constant_pool.ints, v); }
    uint32_t uinteger(uint32_t v) override { return pooled(abc.constant_pool.uints, v); }
    // Compares bytes, not values. With == a NaN would never match itself and would be added again
    // on each call, and 0.0 and -0.0 would share one entry and lose the sign.
    uint32_t number(double v) override {
        auto& list = abc.constant_pool.doubles;
        for (size_t i = 0; i < list.size(); ++i)
            if (std::memcmp(&list[i], &v, sizeof v) == 0) return static_cast<uint32_t>(i + 1);
        list.push_back(v);
        return static_cast<uint32_t>(list.size());
    }
    uint32_t dynamic_name(std::string_view local) override { return qname(public_ns_, local); }
    // A MultinameL takes its local name from the stack at run time and searches the namespace set,
    // here the public namespace alone.
    uint32_t runtime_name() override {
        return multiname(sa::Multiname{sa::multinames::MultinameL{{public_set_}}});
    }
    // Index 0 is the "any" name, and void is given the same index. For Vector.<Vector.<int>> the
    // recursion adds the inner TypeName first, because the outer one stores its index. Vector
    // without exactly one parameter becomes a plain public name.
    uint32_t type_name(const ast::TypeRef& type) override {
        if (type.is_any() || type.is_void()) return 0;
        if (type.name == "Vector" && type.params.size() == 1) {
            uint32_t base = qname(vec_ns_, "Vector");
            uint32_t param = type_name(type.params[0]);
            return multiname(sa::Multiname{sa::multinames::TypeName{{base}, {{param}}}});
        }
        return qname(public_ns_, type.name);
    }
    // Keeps the bare name and drops type parameters, so Vector.<int> and Vector.<String> have the
    // same static type.
    StaticType static_type(const ast::TypeRef& type) override {
        if (type.is_any()) return {};
        if (type.is_void()) return StaticType{StaticType::Kind::Void, ""};
        return StaticType{StaticType::Kind::Instance, type.name};
    }

    // Searches the current class and its bases, then the packages of the file, and finally settles
    // for a dynamic public name. An unqualified name therefore always gets a result, and a
    // namespace-qualified one never does.
    std::optional<NameRef> lookup_lexical(std::string_view name, std::string_view ns) override {
        if (!ns.empty()) return std::nullopt;
        // The walk ends at the first base that the file does not declare, since find_class gives
        // null for it.
        for (const ast::ClassDef* c = current_class; c; c = find_class(superclass(*c))) {
            if (const ast::Member* m = find_member(*c, name)) {
                NameRef r = ref_of(*m);
                bool own = c == current_class;
                // A static belongs to its own class and is not inherited, so one found in a base
                // is passed over and the search goes on further up.
                if (m->attributes.is_static && !own) continue;
                // Replaces the Lexical kind that ref_of sets, so that instance members are told
                // apart from statics and package names.
                r.kind = m->attributes.is_static ? NameRef::Kind::Lexical : NameRef::Kind::ThisTrait;
                return r;
            }
        }
        if (file) {
            for (const auto& pkg : file->packages) {
                for (const auto& c : pkg.classes)
                    if (c.name == name) {
                        NameRef r;
                        r.multiname = dynamic_name(name);
                        // The ClassObject type is what makes a later lookup_member on this result
                        // look for statics instead of instance members.
                        r.is_class = true;
                        r.type = StaticType{StaticType::Kind::ClassObject, c.name};
                        return r;
                    }
                for (const auto& m : pkg.members)
                    if (m.name == name) return ref_of(m);
            }
        }
        NameRef r;
        r.multiname = dynamic_name(name);
        return r;
    }
    // The kind of the type decides which members count: a class object sees statics, anything else
    // sees instance members. A class that the file does not declare gives no result.
    std::optional<NameRef> lookup_member(const StaticType& type, std::string_view name,
                                         std::string_view ns) override {
        if (!ns.empty()) return std::nullopt;
        bool statics = type.kind == StaticType::Kind::ClassObject;
        for (const ast::ClassDef* c = find_class(type.class_name); c; c = find_class(superclass(*c))) {
            if (const ast::Member* m = find_member(*c, name)) {
                // The nearest member with the name settles the matter. If it is static where an
                // instance member is wanted, or the reverse, the search stops without trying the
                // bases.
                if (m->attributes.is_static != statics) return std::nullopt;
                NameRef r = ref_of(*m);
                r.kind = NameRef::Kind::Member;
                return r;
            }
            // Statics are looked for in the named class alone.
            if (statics) break;
        }
        return std::nullopt;
    }
    // Starts one class above the current one, so an override in the current class is not found in
    // place of the member it overrides. When no base in the file declares the name, as with a
    // runtime class, the result is a dynamic public name.
    std::optional<NameRef> lookup_super_member(std::string_view name, std::string_view ns) override {
        if (!ns.empty() || !current_class) return std::nullopt;
        for (const ast::ClassDef* c = find_class(superclass(*current_class)); c;
             c = find_class(superclass(*c)))
            if (const ast::Member* m = find_member(*c, name)) return ref_of(*m);
        NameRef r;
        r.kind = NameRef::Kind::Member;
        r.multiname = dynamic_name(name);
        return r;
    }
    std::optional<NamespaceRef> lookup_namespace(std::string_view) override { return std::nullopt; }

    // Links the two tables both ways: the body holds its method's index and the method holds its
    // body's. Both indices are taken before the pushes. They can differ, since add_signature adds
    // a method without a body: after one signature, the next method has index 1 and body 0.
    uint32_t add_method(sa::Method info, sa::MethodBody body) override {
        uint32_t index = static_cast<uint32_t>(abc.methods.size());
        body.method = {index};
        info.body = sa::Index<sa::MethodBody>{static_cast<uint32_t>(abc.method_bodies.size())};
        abc.methods.push_back(std::move(info));
        abc.method_bodies.push_back(std::move(body));
        return index;
    }
    // A method with no body (native or interface).
    uint32_t add_signature(sa::Method info) {
        abc.methods.push_back(std::move(info));
        return static_cast<uint32_t>(abc.methods.size() - 1);
    }
    // The presence of a body decides the path, so a native function becomes a bare signature. The
    // argument is consumed.
    uint32_t add(CompiledFunction f) {
        if (f.body) return add_method(std::move(f.info), std::move(*f.body));
        return add_signature(std::move(f.info));
    }

    // Collects the message as "line:column: text" and returns, so one run can gather several
    // errors.
    void error(ast::SourcePos pos, std::string message) override {
        errors.push_back(std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + message);
    }

    // Interns the local name first, so equal namespace and name pairs build equal multinames and
    // share one index.
    uint32_t qname(uint32_t ns, std::string_view local) {
        return multiname(sa::Multiname{sa::multinames::QName{{ns}, {string(local)}}});
    }
    uint32_t public_ns() const { return public_ns_; }

    // The result points into the syntax tree, and the first class with the name wins. An empty
    // name gives null, which ends the superclass walks at a class without an extends clause.
    const ast::ClassDef* find_class(std::string_view name) const {
        if (!file || name.empty()) return nullptr;
        for (const auto& pkg : file->packages)
            for (const auto& c : pkg.classes)
                if (c.name == name) return &c;
        return nullptr;
    }
    static std::string superclass(const ast::ClassDef& c) { return c.extends ? c.extends->name : ""; }

private:
    // Linear search, then append. Equal values share one entry, and the returned index is one more
    // than the position in the vector.
    template <typename T>
    static uint32_t pooled(std::vector<T>& list, T v) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == v) return static_cast<uint32_t>(i + 1);
        list.push_back(v);
        return static_cast<uint32_t>(list.size());
    }
    // Appends without looking for an equal entry, unlike the other pools. The constructor is its
    // one user and adds two different namespaces.
    uint32_t add_namespace(sa::Namespace ns) {
        abc.constant_pool.namespaces.push_back(ns);
        return static_cast<uint32_t>(abc.constant_pool.namespaces.size());
    }
    // Compares whole multinames, including their kind, so a QName and a TypeName never share an
    // entry.
    uint32_t multiname(const sa::Multiname& m) {
        auto& list = abc.constant_pool.multinames;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == m) return static_cast<uint32_t>(i + 1);
        list.push_back(m);
        return static_cast<uint32_t>(list.size());
    }
    static const ast::Member* find_member(const ast::ClassDef& c, std::string_view name) {
        // A constructor carries its class's name, so it is skipped to let that name resolve to the
        // class itself. For a getter and setter of one name, whichever is written first is
        // returned.
        for (const auto& m : c.members)
            if (m.name == name && m.kind != ast::MemberKind::Constructor) return &m;
        return nullptr;
    }
    // Builds the name, type and flags that the lookups share. The kind set here is a default that
    // lookup_lexical and lookup_member replace for class members.
    NameRef ref_of(const ast::Member& m) {
        NameRef r;
        r.kind = NameRef::Kind::Lexical;
        r.multiname = dynamic_name(m.name);
        if (m.kind == ast::MemberKind::Method) {
            r.is_method = true;
            // For a method the type is that of the call's result, not of the method as a value,
            // and is_method marks the difference.
            if (m.function && m.function->signature.return_type)
                r.type = static_type(*m.function->signature.return_type);
        } else if (m.kind == ast::MemberKind::Getter) {
            // A getter is read like a variable, so its return type is the type of the name and
            // is_method is not set.
            if (m.function && m.function->signature.return_type)
                r.type = static_type(*m.function->signature.return_type);
        } else if (m.type) {
            r.type = static_type(*m.type);
            r.read_only = m.kind == ast::MemberKind::Const;
        }
        return r;
    }

    // Maps each string to its one-based pool index. A string pushed into the pool directly would
    // be unknown here and could be added twice.
    std::map<std::string, uint32_t> strings_;
    uint32_t public_ns_ = 0;
    uint32_t vec_ns_ = 0;
    uint32_t public_set_ = 0;
};

// Compiles a whole source into one script of `env.abc`; gives the parse
// errors, or none (compile errors are in `env.errors`).
inline std::vector<std::string> compile_program(TestEnv& env, const ast::File& file) {
    env.file = &file;
    auto fn_context = [&](FunctionContext::Kind kind, const std::string& class_name,
                          const std::string& name) {
        FunctionContext ctx;
        ctx.kind = kind;
        ctx.class_name = class_name;
        ctx.name = env.string(name);
        return ctx;
    };
    ast::Function empty;
    empty.body.emplace();
    sa::Script script;
    std::vector<ScriptClass> script_classes;
    // Package variables with an initial value, gathered over all packages in source order for the
    // script initializer.
    std::vector<const ast::Member*> variables;
    for (const auto& pkg : file.packages) {
        for (const auto& c : pkg.classes) {
            // Must be set before any body of this class is compiled, because the lexical and super
            // lookups start from it.
            env.current_class = &c;
            sa::Instance inst;
            sa::Class cls;
            inst.name = {env.dynamic_name(c.name)};
            std::string super = c.extends ? c.extends->name : "Object";
            inst.super_name = {env.dynamic_name(super)};
            inst.is_sealed = !c.attributes.is_dynamic;
            // Initializers are held back during the member walk: instance ones run in the
            // constructor, static ones in the class initializer.
            std::vector<const ast::Member*> instance_inits, static_inits;
            const ast::Function* constructor = &empty;
            for (const auto& m : c.members) {
                sa::Trait t;
                t.name = {env.dynamic_name(m.name)};
                t.is_override = m.attributes.is_override;
                auto ctx_kind = m.attributes.is_static ? FunctionContext::Kind::StaticMethod
                                                       : FunctionContext::Kind::InstanceMethod;
                switch (m.kind) {
                    case ast::MemberKind::Var:
                    case ast::MemberKind::Const: {
                        sa::trait_kinds::Slot slot;
                        if (m.type) slot.type_name = {env.type_name(*m.type)};
                        t.kind = slot;
                        if (m.init) (m.attributes.is_static ? static_inits : instance_inits).push_back(&m);
                        break;
                    }
                    // The constructor becomes init_method, so the continue skips the push and it
                    // gets no trait.
                    case ast::MemberKind::Constructor: constructor = m.function.get(); continue;
                    case ast::MemberKind::Method:
                    case ast::MemberKind::Getter:
                    case ast::MemberKind::Setter: {
                        auto ctx = fn_context(ctx_kind, c.name, m.name);
                        ctx.is_native = m.attributes.is_native;
                        // A body may use members declared further down, because lookups search the
                        // syntax tree and not the traits gathered so far.
                        uint32_t index = env.add(compile_function(*m.function, ctx, env));
                        if (m.kind == ast::MemberKind::Method)
                            t.kind = sa::trait_kinds::Method{0, {index}};
                        else if (m.kind == ast::MemberKind::Getter)
                            t.kind = sa::trait_kinds::Getter{0, {index}};
                        else
                            t.kind = sa::trait_kinds::Setter{0, {index}};
                        break;
                    }
                    case ast::MemberKind::Namespace: continue;
                }
                (m.attributes.is_static ? cls.traits : inst.traits).push_back(std::move(t));
            }
            // Compiled after the member walk, when the list of instance initializers is complete.
            auto ctor = fn_context(FunctionContext::Kind::Constructor, c.name, c.name);
            ctor.field_initializers = instance_inits;
            inst.init_method = {env.add(compile_function(*constructor, ctor, env))};
            auto cinit = fn_context(FunctionContext::Kind::ClassInitializer, c.name, c.name + "$cinit");
            cinit.field_initializers = static_inits;
            cinit.class_statements = c.static_init;
            cls.init_method = {env.add(compile_function(empty, cinit, env))};
            // Cleared so that package functions and the script initializer do not resolve names as
            // if they were inside this class.
            env.current_class = nullptr;

            ScriptClass sc;
            // Read before the pushes below, so it is the index this class will get. An instance
            // and its class share one index in ABC, so the two vectors must grow together.
            sc.class_index = static_cast<uint32_t>(env.abc.classes.size());
            sc.name = env.dynamic_name(c.name);
            std::vector<std::string> chain;
            // Inserting at the front puts the root first. If C extends B and B extends A, the walk
            // visits B, A, Object and the chain ends as Object, A, B. A base that the file does
            // not declare is taken to extend Object directly, so Error gives Object, Error.
            for (std::string s = super; !s.empty();) {
                chain.insert(chain.begin(), s);
                const ast::ClassDef* base = env.find_class(s);
                s = base ? (base->extends ? base->extends->name : "Object") : (s == "Object" ? "" : "Object");
            }
            for (const auto& s : chain) sc.superclasses.push_back(env.dynamic_name(s));
            script_classes.push_back(sc);
            env.abc.instances.push_back(std::move(inst));
            env.abc.classes.push_back(std::move(cls));
            sa::Trait t;
            t.name = {sc.name};
            t.kind = sa::trait_kinds::Class{0, {sc.class_index}};
            script.traits.push_back(std::move(t));
        }
        for (const auto& m : pkg.members) {
            sa::Trait t;
            t.name = {env.dynamic_name(m.name)};
            if (m.kind == ast::MemberKind::Method) {
                auto ctx = fn_context(FunctionContext::Kind::PackageFunction, "", m.name);
                ctx.is_native = m.attributes.is_native;
                t.kind = sa::trait_kinds::Method{0, {env.add(compile_function(*m.function, ctx, env))}};
            } else if (m.kind == ast::MemberKind::Var || m.kind == ast::MemberKind::Const) {
                sa::trait_kinds::Slot slot;
                if (m.type) slot.type_name = {env.type_name(*m.type)};
                t.kind = slot;
                // The slot itself holds no value, so a variable with an initial value is left to
                // the script initializer.
                if (m.init) variables.push_back(&m);
            } else {
                continue;
            }
            script.traits.push_back(std::move(t));
        }
    }
    // Compiled last, since it needs the index and base chain of each class as well as the full
    // list of variables.
    CompiledFunction init = compile_script_initializer(script_classes, variables, env);
    script.init_method = {env.add(std::move(init))};
    env.abc.scripts.push_back(std::move(script));
    return {};
}

// The code of a body, one instruction a line ("GetLocal { index: 0 }").
inline std::string disassemble(const std::vector<uint8_t>& code) {
    std::string out;
    sa::read::Reader r(code);
    while (r.remaining() > 0) {
        auto op = sa::read::read_op(r);
        // Instructions vary in length, so after one that cannot be read there is no known place to
        // go on from. The text so far is kept.
        if (!op) return out + "<bad op>\n";
        out += sa::debug_string(*op) + "\n";
    }
    return out;
}

}  // namespace vindle::as3c::testing
