/*
 * Gives a test its starting state and two ways to make classes: directly as linked class data, or
 * through an ABC file loaded as a translation unit. The fixture's run enters the arena, hooks up
 * the recording error builder, installs the library if needed and hands the test an activation.
 * Error objects made by that builder are read back as plain values by the expectation macro. ABC
 * records refer to one another by index, so names go in before the records that use them, and the
 * unit is made last.
 */
#pragma once
// Shared set-up of the avm2 tests: an arena whose root holds the interner and
// the runtime, a recording error-class builder standing in for the class
// library, a stand-in library (Object and Class), and `AbcBuilder`, which
// puts together ABC files record by record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::testing {

namespace sa = swf::avm2;

// Makes plain error objects holding the class, message and id it was given.
struct RecordingBuilder final : ErrorClassBuilder {
    Object build(Activation& activation, ErrorClass cls, common::AvmString message, uint32_t id) override {
        // Runs up over the life of the builder; nothing here resets it between two runs of one
        // fixture.
        ++count;
        return Object(activation.gc().alloc<ErrorObjectData>(cls, message, id));
    }
    int count = 0;
};

// The class, id and message of a script error made by the constructors.
struct ErrorFacts {
    ErrorClass cls;
    uint32_t id;
    std::string message;
};

// Gives nullopt for an error of another form, or for an object that is not ErrorObjectData, such
// as one made by a different builder. EXPECT_AVM2_ERROR then stops with the error's debug string
// instead of comparing fields.
inline std::optional<ErrorFacts> facts(const Error& e) {
    if (e.record().form != ErrorRecord::Form::ErrorObject) return std::nullopt;
    auto* o = e.record().object.as<ErrorObjectData>();
    if (!o) return std::nullopt;
    return ErrorFacts{o->error_class(), o->error_id(), o->message().to_utf8()};
}

// Expects a script error of a class, id and message.
#define EXPECT_AVM2_ERROR(result, klass, number, text)            \
    do {                                                          \
        auto&& r_ = (result);                                     \
        ASSERT_FALSE(r_.has_value());                             \
        auto f_ = ::vindle::avm2::testing::facts(r_.error());     \
        ASSERT_TRUE(f_.has_value()) << r_.error().debug_string(); \
        EXPECT_EQ(f_->cls, ::vindle::avm2::ErrorClass::klass);    \
        EXPECT_EQ(f_->id, number##u);                             \
        EXPECT_EQ(f_->message, text);                             \
    } while (0)

// A class made directly, with its traits, interfaces and vtable complete.
inline gc::Gc<ClassData> complete_class(Activation& act, QName name, gc::Gc<ClassData> super,
                                        uint8_t attributes = 0, std::vector<Trait> traits = {}) {
    // The instance side takes the given traits; its initializer is an empty Method.
    auto c = Class::custom_new(act.gc(), name, super, Method(), std::move(traits));
    c->attributes = attributes;
    // The class side shares the namespace and adds "$" to the name, so Foo pairs with Foo$. Its
    // superclass is null while the runtime has no class_class yet, which lets this be used before
    // a library is installed.
    auto cc = Class::custom_new(
        act.gc(), QName(name.ns(), AvmString::new_utf8(act.gc(), name.local_name().to_utf8() + "$")),
        act.avm2().class_class ? act.avm2().class_class : gc::Gc<ClassData>(), Method(), {});
    cc->attributes = ClassAttributes::FINAL;
    Class::link_with_c_class(act.gc(), c, cc);
    // Runs after linking, and its result is moved into the vtable step. A failure in either step
    // marks the test as failed but still returns the class, so the caller goes on running.
    auto ifaces = Class::gather_interfaces(c, act);
    if (!ifaces || !Class::init_vtable_with_interfaces(c, act, std::move(*ifaces))) ADD_FAILURE() << "vtable";
    return c;
}

// Builds the vtable of the class side, which complete_class leaves undone. Does nothing if there
// is no class side or its vtable exists, so repeated calls do no harm.
inline void finish_c_class(Activation& act, gc::Gc<ClassData> c) {
    if (c->c_class() && !c->c_class()->vtable) Class::init_vtable_with_interfaces(c->c_class(), act, {});
}

class Avm2Test : public ::testing::Test {
protected:
    Avm2Test() : arena_([](gc::Mutation& mc) { return mc.alloc<TestRoot>(mc); }) {}

    // Runs `f(activation)` in a mutation scope, the library installed, in a
    // movie domain under the stage domain (or the library's own).
    template <class F>
    void run(F&& f, bool in_library = false) {
        // The activations live only inside this callback, so a test must not keep a reference to
        // its activation after f returns.
        arena_.mutate([&](gc::Mutation& mc, TestRoot& root) {
            root.avm2->error_builder = &builder_;
            Activation lib(*root.avm2, mc, root.avm2->playerglobals_domain);
            // A second run on the same fixture finds class_class set and keeps the library already
            // there.
            if (!root.avm2->class_class) install_object_and_class(lib);
            // Each run outside the library gets a new movie domain, so what one run defines in its
            // own domain is not in the domain of the next. Library runs share one domain.
            auto domain = in_library ? root.avm2->playerglobals_domain
                                     : Domain::movie_domain(mc, root.avm2->stage_domain);
            Activation act(*root.avm2, mc, domain);
            f(act);
        });
    }

    // Declared before the arena so that it is destroyed after it: the root holds a pointer to this
    // builder.
    RecordingBuilder builder_;
    gc::Arena<TestRoot> arena_;
};

// Builds an ABC file record by record; pool entries are appended and their
// indices returned.
struct AbcBuilder {
    sa::AbcFile abc;

    AbcBuilder() {
        abc.major_version = 46;
        abc.minor_version = 16;
    }
    // Reuses an equal string. Pool indices start at 1, as index 0 is reserved in the ABC format:
    // on a new builder "a" gives 1, "b" gives 2, and "a" again gives 1.
    uint32_t string(const std::string& s) {
        auto& p = abc.constant_pool.strings;
        for (size_t i = 0; i < p.size(); ++i)
            if (p[i] == s) return static_cast<uint32_t>(i + 1);
        p.push_back(s);
        return static_cast<uint32_t>(p.size());
    }
    // Appends without looking for an equal entry, so two calls with the same private URI give two
    // separate namespaces that share one string.
    uint32_t ns(sa::Namespace::Value v) {
        abc.constant_pool.namespaces.push_back(sa::Namespace{v});
        return static_cast<uint32_t>(abc.constant_pool.namespaces.size());
    }
    uint32_t package(const std::string& uri) { return ns(sa::namespaces::Package{{string(uri)}}); }
    uint32_t private_ns(const std::string& uri) { return ns(sa::namespaces::Private{{string(uri)}}); }
    uint32_t ns_set(std::vector<uint32_t> list) {
        sa::NamespaceSet s;
        for (auto i : list) s.push_back({i});
        abc.constant_pool.namespace_sets.push_back(s);
        return static_cast<uint32_t>(abc.constant_pool.namespace_sets.size());
    }
    uint32_t multiname(sa::Multiname::Value v) {
        abc.constant_pool.multinames.push_back(sa::Multiname{std::move(v)});
        return static_cast<uint32_t>(abc.constant_pool.multinames.size());
    }
    uint32_t qname(uint32_t ns_index, const std::string& name) {
        return multiname(sa::multinames::QName{{ns_index}, {string(name)}});
    }
    // A public QName (the empty package).
    uint32_t pub(const std::string& name) {
        // Zero means not made yet, which cannot clash with a real entry because ns returns 1 or
        // more.
        if (!public_ns) public_ns = package("");
        return qname(public_ns, name);
    }
    // Method indices start at 0, unlike those of the pools. A return type of 0 stands for any
    // type. Only the signature is recorded; no body is added.
    uint32_t method(std::vector<sa::MethodParam> params = {}, uint32_t return_type = 0, uint8_t flags = 0) {
        sa::Method m;
        m.params = std::move(params);
        m.return_type = {return_type};
        m.flags.bits = flags;
        abc.methods.push_back(std::move(m));
        return static_cast<uint32_t>(abc.methods.size() - 1);
    }
    // A class with its instance and class records; returns its index.
    uint32_t klass(uint32_t name, uint32_t super_name, std::vector<sa::Trait> itraits = {},
                   std::vector<sa::Trait> ctraits = {}, uint8_t flags = 0,
                   std::vector<uint32_t> interfaces = {},
                   std::optional<uint32_t> protected_ns = std::nullopt) {
        sa::Instance in;
        in.name = {name};
        in.super_name = {super_name};
        // Bit 1 is sealed, 2 final and 4 interface, so flags of 3 give a sealed, final class.
        in.is_sealed = flags & 1;
        in.is_final = flags & 2;
        in.is_interface = flags & 4;
        if (protected_ns) in.protected_namespace = sa::Index<sa::Namespace>{*protected_ns};
        for (auto i : interfaces) in.interfaces.push_back({i});
        // Adds a new method for the instance initializer, and the class record below adds another.
        // On an empty builder with no method traits these are methods 0 and 1; traits passed in
        // have already taken lower indices.
        in.init_method = {method()};
        in.traits = std::move(itraits);
        sa::Class c;
        c.init_method = {method()};
        c.traits = std::move(ctraits);
        // Both lists grow together because the format pairs an instance with its class by
        // position; the one index returned serves for both.
        abc.instances.push_back(std::move(in));
        abc.classes.push_back(std::move(c));
        return static_cast<uint32_t>(abc.classes.size() - 1);
    }
    // Static because it touches no pool: the name and type must already be multiname indices. Slot
    // id 0 leaves the choice of slot to the runtime.
    static sa::Trait slot(uint32_t name, uint32_t slot_id = 0, uint32_t type = 0,
                          std::optional<sa::DefaultValue> value = std::nullopt) {
        return sa::Trait{{name}, sa::trait_kinds::Slot{slot_id, {type}, value}, false, false, {}};
    }
    sa::Trait method_trait(uint32_t name, bool is_override = false, bool is_final = false) {
        // The trait record takes final before override, the reverse of this function's parameters.
        return sa::Trait{{name}, sa::trait_kinds::Method{0, {method()}}, is_final, is_override, {}};
    }
    sa::Trait getter(uint32_t name, bool is_override = false) {
        // Appends its own method on each call, so a getter and a setter of one name have separate
        // methods.
        return sa::Trait{{name}, sa::trait_kinds::Getter{0, {method()}}, false, is_override, {}};
    }
    sa::Trait setter(uint32_t name, bool is_override = false) {
        return sa::Trait{{name}, sa::trait_kinds::Setter{0, {method()}}, false, is_override, {}};
    }

    // Copies the file, so records added to the builder later do not reach a unit already made. The
    // unit belongs to the activation's domain.
    gc::Gc<TranslationUnit> unit(Activation& act) const {
        return TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(abc), act.domain(),
                                         std::nullopt, {});
    }

    uint32_t public_ns = 0;
};

}  // namespace vindle::avm2::testing
