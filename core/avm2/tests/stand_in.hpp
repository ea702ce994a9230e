#pragma once
// The stand-in class library of the avm2 tests and fuzz target, without test
// framework: Object and Class made as the runtime makes them, then the
// assembled declarations of fixtures/stand_in_library.abcasm (empty built-in
// classes that movies extend) loaded into the library's domain.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/vtable.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2::testing {

// An arena root holding the interner and the runtime.
struct TestRoot final : gc::Object {
    explicit TestRoot(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<Avm2> avm2;
};

// Makes plain error objects holding the class, message and id it was given.
struct PlainErrorBuilder final : ErrorClassBuilder {
    Object build(Activation& activation, ErrorClass cls, common::AvmString message, uint32_t id) override {
        return Object(activation.gc().alloc<ErrorObjectData>(cls, message, id));
    }
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Object and Class, exported publicly in the library's domain.
inline void install_object_and_class(Activation& act) {
    Avm2& avm2 = act.avm2();
    auto pub = avm2.namespaces.public_all();
    auto name = [&](const char* n) { return AvmString(act.strings().intern_static(n)); };
    auto object = Class::custom_new(act.gc(), QName(pub, name("Object")), {}, Method(), {});
    Class::init_vtable_with_interfaces(object, act, {});
    auto klass = Class::custom_new(act.gc(), QName(pub, name("Class")), object, Method(), {});
    klass->attributes = ClassAttributes::FINAL;
    Class::init_vtable_with_interfaces(klass, act, {});
    avm2.object_class = object;
    avm2.class_class = klass;
    Domain::export_class(act.gc(), avm2.playerglobals_domain, name("Object"), pub, object);
    Domain::export_class(act.gc(), avm2.playerglobals_domain, name("Class"), pub, klass);
}

// Loads every class of `unit` whose superclass and interfaces its domain can
// already find, over and over until none is left that can load; exports each.
// Gives the classes by index (null for those that never loaded) or, unless
// `keep_going`, the first load error.
inline Result<std::vector<gc::Gc<ClassData>>> load_in_dependency_order(
    Activation& act, gc::Gc<TranslationUnit> unit, bool keep_going = false,
    std::vector<uint32_t>* order = nullptr) {
    const auto& abc = unit->abc();
    std::vector<gc::Gc<ClassData>> out(abc.classes.size());
    std::vector<bool> tried(abc.classes.size());
    auto ready = [&](uint32_t i) -> bool {
        if (i >= abc.instances.size()) return true;
        const auto& in = abc.instances[i];
        std::vector<uint32_t> names;
        if (in.super_name.value) names.push_back(in.super_name.value);
        for (auto n : in.interfaces) names.push_back(n.value);
        for (uint32_t n : names) {
            auto mn = unit->pool_maybe_uninitialized_multiname(n, act);
            if (!mn || (*mn)->m.has_lazy_component()) return true;  // loading reports it
            auto c = Domain::get_class(act, act.domain(), (*mn)->m);
            if (!c) return true;
            if (!*c) return false;
        }
        return true;
    };
    bool progress = true;
    while (progress) {
        progress = false;
        for (uint32_t i = 0; i < out.size(); ++i) {
            if (tried[i] || !ready(i)) continue;
            tried[i] = true;
            progress = true;
            auto c = unit->load_class(i, act);
            if (!c) {
                if (keep_going) continue;
                return fail(std::move(c).error());
            }
            Domain::export_class(act.gc(), act.domain(), (*c)->name.local_name(), (*c)->name.ns(), *c);
            out[i] = *c;
            if (order) order->push_back(i);
        }
    }
    return out;
}

// Gives the declared classes of the primitive types their builtin type, as
// the class library's set-up does for its own (the typed pass knows an int
// by it, and a catch slot's default depends on it).
inline void mark_builtin_types(const std::vector<gc::Gc<ClassData>>& classes) {
    for (const auto& c : classes) {
        if (!c) continue;
        std::string name = c->name.local_name().to_utf8();
        if (name == "int") c->builtin_type = BuiltinType::Int;
        if (name == "uint") c->builtin_type = BuiltinType::Uint;
        if (name == "Number") c->builtin_type = BuiltinType::Number;
        if (name == "Boolean") c->builtin_type = BuiltinType::Boolean;
        if (name == "String") c->builtin_type = BuiltinType::String;
        if (name == "void") c->builtin_type = BuiltinType::Void;
    }
}

// Loads the assembled declarations into the library's domain and registers
// the Vector classes; false when the text does not assemble or load.
inline bool load_stand_in_library(Activation& act, const std::string& text, std::string* error = nullptr) {
    Avm2& avm2 = act.avm2();
    auto abc = abcasm::assemble(text);
    if (!abc) {
        if (error) *error = abc.error();
        return false;
    }
    avm2.native_instance_allocator_table.assign(abc->classes.size(), nullptr);
    avm2.native_call_handler_table.assign(abc->classes.size(), nullptr);
    avm2.native_custom_constructor_table.assign(abc->classes.size(), nullptr);
    Activation lib(avm2, act.gc(), avm2.playerglobals_domain);
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<swf::avm2::AbcFile>(std::move(*abc)),
                                          avm2.playerglobals_domain, std::nullopt, {});
    auto classes = load_in_dependency_order(lib, unit);
    if (!classes) {
        if (error) *error = classes.error().to_string(lib);
        return false;
    }
    gc::Gc<ClassData> generic, any;
    for (const auto& c : *classes) {
        if (!c) continue;
        std::string n = c->name.local_name().to_utf8();
        if (n == "Vector") generic = c;
        if (n == "Vector$object") any = c;
    }
    if (!generic || !any) return false;
    generic->attributes |= ClassAttributes::GENERIC;
    generic->specializations.emplace_back(gc::Gc<ClassData>(), any);
    avm2.generic_vector_class = generic;
    return true;
}

}  // namespace vindle::avm2::testing
