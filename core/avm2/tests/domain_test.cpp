// Domains: lookup order along the chain, export precedence, API-version
// visibility, Vector specializations and the Vector.<...> name texts.
#include <gtest/gtest.h>

#include "core/avm2/tests/avm2_test_util.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;

class Domains : public Avm2Test {
protected:
    // Builds a class directly under Object but leaves exporting it to the test. Two calls with the
    // same name give two distinct classes, so comparing handles shows whose export won.
    static gc::Gc<ClassData> make(Activation& act, Namespace ns, const char* name) {
        return testing::complete_class(act, QName(ns, AvmString(act.strings().intern_static(name))),
                                       act.avm2().object_class);
    }
    static Multiname name(Activation& act, Namespace ns, const char* n) {
        return Multiname::new_qname(ns, AvmString(act.strings().intern_static(n)));
    }
};

// Two rules meet here. An export is dropped when an ancestor already has the name, and a lookup
// takes a domain's own entry before its parent's. Precedence between parent and child therefore
// depends on which of them exported first.
TEST_F(Domains, FirstDefinitionInTheChainWins) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        auto pub = act.avm2().namespaces.public_all();
        auto parent = Domain::movie_domain(mc, act.avm2().stage_domain);
        auto child = Domain::movie_domain(mc, parent);
        AvmString x = act.strings().intern_static("X");
        auto px = make(act, pub, "X"), cx = make(act, pub, "X");
        // Parent first: the child's export is ignored.
        Domain::export_class(mc, parent, x, pub, px);
        Domain::export_class(mc, child, x, pub, cx);
        // px and cx have the same name, so only the identity of the handle tells which one was
        // found.
        EXPECT_TRUE(*Domain::get_class(act, child, name(act, pub, "X")) == px);
        // Child first, parent later: each sees its own.
        AvmString y = act.strings().intern_static("Y");
        auto py = make(act, pub, "Y"), cy = make(act, pub, "Y");
        Domain::export_class(mc, child, y, pub, cy);
        // When the child exported Y the chain had none, so cy was stored. The parent's later
        // export does not look down at its children and leaves cy in place.
        Domain::export_class(mc, parent, y, pub, py);
        EXPECT_TRUE(*Domain::get_class(act, child, name(act, pub, "Y")) == cy);
        EXPECT_TRUE(*Domain::get_class(act, parent, name(act, pub, "Y")) == py);
        // No local name finds nothing.
        EXPECT_FALSE(*Domain::get_class(act, child, Multiname(NamespaceSet::single(pub), AvmString())));
        // Each movie domain starts with a domain memory of its own, of size 1024; with a shared
        // buffer, a write through the child would show in the parent. Making the child also
        // entered it in the parent's list of children.
        EXPECT_EQ(child->domain_memory.size(), 1024u);
        EXPECT_NE(child->domain_memory.data(), parent->domain_memory.data());
        EXPECT_EQ(parent->children.size(), 1u);
    });
}

// An ignored export leaves the exporting domain as it was; a class under
// another namespace of the same local name is a second entry of that name.
TEST_F(Domains, AnExportIsIgnoredOnlyWhereTheChainHasTheNameInThatNamespace) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        auto pub = act.avm2().namespaces.public_all();
        Namespace other =
            Namespace::package(mc, act.strings().intern_static("other.pkg"), ApiVersion::AllVersions);
        auto parent = Domain::movie_domain(mc, act.avm2().stage_domain);
        auto child = Domain::movie_domain(mc, parent);
        AvmString x = act.strings().intern_static("X");
        auto in_parent = make(act, pub, "X");
        Domain::export_class(mc, parent, x, pub, in_parent);
        struct Case {
            const char* what;
            Namespace ns;
            int entries_after;    // the child's entries for "X" after the export; -1: it has no such name
            bool found_in_child;  // the class just exported is what the child finds
        };
        // The rows run in order on one child and build on each other. Row one stores nothing, as
        // the parent has the public name. Row two makes the first entry. Row three repeats that
        // namespace, so the count stays 1 and the lookup still gives the class of row two, not the
        // new one.
        const Case cases[] = {
            {"public, which the parent has", pub, -1, false},
            {"another namespace", other, 1, true},
            {"that namespace again", other, 1, false},
        };
        for (const Case& c : cases) {
            // A new class for each row, so the comparison below can be true only for the export
            // just made.
            auto cls = make(act, c.ns, "X");
            Domain::export_class(mc, child, x, c.ns, cls);
            // A missing key reads as -1 and an empty list as 0, so an ignored export that left an
            // empty list behind under the name would fail row one.
            auto it = child->classes.find(x);
            EXPECT_EQ(it == child->classes.end() ? -1 : static_cast<int>(it->second.size()), c.entries_after)
                << c.what;
            EXPECT_EQ(*Domain::get_class(act, child, name(act, c.ns, "X")) == cls, c.found_in_child)
                << c.what;
        }
        // The child now has an X of its own, but under the other namespace; it must not hide the
        // parent's public X.
        EXPECT_TRUE(*Domain::get_class(act, child, name(act, pub, "X")) == in_parent);
        // A name the parent has only under another namespace is the child's own.
        AvmString y = act.strings().intern_static("Y");
        auto parent_y = make(act, other, "Y"), child_y = make(act, pub, "Y");
        Domain::export_class(mc, parent, y, other, parent_y);
        Domain::export_class(mc, child, y, pub, child_y);
        EXPECT_TRUE(*Domain::get_class(act, child, name(act, pub, "Y")) == child_y);
        EXPECT_TRUE(*Domain::get_class(act, child, name(act, other, "Y")) == parent_y);
        // parent_y was found through the chain and not copied down, so the child's list holds
        // child_y alone.
        EXPECT_EQ(child->classes.at(y).size(), 1u);
    });
}

// One local name under several namespaces of one domain: each export is its
// own entry, in order, found by a name whose hash is kept and by a fresh copy
// of the text alike.
TEST_F(Domains, ANameUnderManyNamespacesKeepsEveryEntry) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        auto d = Domain::movie_domain(mc, act.avm2().stage_domain);
        const char* uris[] = {"a.pkg", "b.pkg", "c.pkg", "d.pkg"};
        std::vector<Namespace> spaces;
        std::vector<gc::Gc<ClassData>> classes;
        AvmString z = act.strings().intern_static("Z");
        for (const char* uri : uris) {
            spaces.push_back(
                Namespace::package(mc, act.strings().intern_static(uri), ApiVersion::AllVersions));
            classes.push_back(make(act, spaces.back(), "Z"));
            Domain::export_class(mc, d, z, spaces.back(), classes.back());
            // Checked after each export so that a lost or merged entry stops the test at once. It
            // also ensures that the loop below can index spaces[k] and classes[k] without running
            // past their end.
            ASSERT_EQ(d->classes.at(z).size(), spaces.size());
        }
        size_t k = 0;
        // The stored order has to be the order of export, a.pkg to d.pkg; the lookups further down
        // would not notice a reordering.
        for (const auto& [ns, cls] : d->classes.at(z)) {
            EXPECT_TRUE(ns == spaces[k]) << k;
            EXPECT_TRUE(cls == classes[k]) << k;
            ++k;
        }
        EXPECT_EQ(k, spaces.size());
        for (size_t i = 0; i < spaces.size(); ++i) {
            SCOPED_TRACE(uris[i]);
            // The hash is asked for only so that the name keeps it; its value is not used. The
            // second name holds newly made text and has had no hash taken. Both must reach the
            // same entry, so the lookup cannot depend on the interned string or on a hash taken
            // beforehand.
            const Multiname kept = name(act, spaces[i], "Z");
            (void)kept.local_name_hash();
            const Multiname fresh = Multiname::new_qname(spaces[i], AvmString::new_utf8(mc, "Z"));
            EXPECT_TRUE(Domain::get_class_inner(d, kept) == classes[i]);
            EXPECT_TRUE(Domain::get_class_inner(d, fresh) == classes[i]);
        }
    });
}

// A definition is visible to a lookup that asks with its own API version or a later one. The class
// is exported at SWF_13, so asking at 12 finds nothing, while 13 and 20 both find it. The URI is
// the same throughout, which leaves the version as the only difference.
TEST_F(Domains, VersionVisibility) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        auto uri = act.strings().intern_static("flash.x");
        Namespace v13 = Namespace::package(mc, uri, ApiVersion::SWF_13);
        auto d = act.domain();
        auto c = make(act, v13, "New");
        Domain::export_class(mc, d, c->name.local_name(), v13, c);
        for (auto [v, found] :
             {std::pair{ApiVersion::SWF_12, false}, {ApiVersion::SWF_13, true}, {ApiVersion::SWF_20, true}}) {
            Namespace asked = Namespace::package(mc, uri, v);
            // Finding nothing is not a failure: the result then holds a null handle. It is
            // dereferenced first, and the handle inside is what gets tested.
            EXPECT_EQ(static_cast<bool>(*Domain::get_class(act, d, name(act, asked, "New"))), found)
                << debug_name(v);
        }
    });
}

// The runtime's Vector classes, as the class library registers them.
struct VectorSetup {
    // The generic Vector, its specialization for `*` and its specialization for int.
    gc::Gc<ClassData> generic, any, of_int;
};

// Has to run before a test specializes Vector or looks it up by name. Vector and int go into the
// player globals domain, which the tests reach from their own domain through the chain;
// generic_vector_class gives the runtime the generic class directly.
VectorSetup install_vector(Activation& act) {
    auto& avm2 = act.avm2();
    auto vec = avm2.namespaces.vector_public;
    VectorSetup v;
    v.generic = testing::complete_class(act, QName(vec, AvmString(act.strings().intern_static("Vector"))),
                                        avm2.object_class, ClassAttributes::GENERIC);
    v.any = testing::complete_class(act, QName(vec, AvmString(act.strings().intern_static("Vector$object"))),
                                    avm2.object_class);
    testing::finish_c_class(act, v.any);
    v.of_int = testing::complete_class(act, QName(vec, AvmString(act.strings().intern_static("Vector$int"))),
                                       avm2.object_class);
    // Specializations are pairs of parameter class and resulting class. The null parameter stands
    // for `*`, which is why asking for a specialization over {} leads to v.any.
    v.generic->specializations.emplace_back(gc::Gc<ClassData>(), v.any);
    auto int_class = testing::complete_class(
        act, QName(avm2.namespaces.public_all(), AvmString(act.strings().intern_static("int"))),
        avm2.object_class);
    // The key is the same int_class that is exported below, so that looking up int by name arrives
    // at this entry and at v.of_int.
    v.generic->specializations.emplace_back(int_class, v.of_int);
    Domain::export_class(act.gc(), avm2.playerglobals_domain, v.generic->name.local_name(), vec, v.generic);
    Domain::export_class(act.gc(), avm2.playerglobals_domain, int_class->name.local_name(),
                         avm2.namespaces.public_all(), int_class);
    avm2.generic_vector_class = v.generic;
    return v;
}

TEST_F(Domains, VectorSpecializations) {
    run([&](Activation& act) {
        auto v = install_vector(act);
        auto pkg = Namespace::package(act.gc(), act.strings().intern_static("a.b"), ApiVersion::AllVersions);
        auto foo = make(act, pkg, "Foo");
        auto first = Class::with_type_param(act, v.generic, foo);
        // The first call makes the class and keeps it; the second has to return that same one, or
        // two vectors of Foo would have different types.
        EXPECT_TRUE(Class::with_type_param(act, v.generic, foo) == first);
        EXPECT_EQ(first->name.local_name().to_utf8(), "Vector.<a.b::Foo>");
        EXPECT_EQ(first->c_class()->name.local_name().to_utf8(), "Vector.<a.b::Foo>$");
        // A specialization made on demand derives from the `*` class and not from the generic
        // Vector.
        EXPECT_TRUE(first->superclass == v.any);
        EXPECT_TRUE(first->param == foo);
        EXPECT_TRUE(first->vtable);
        EXPECT_TRUE(Class::with_type_param(act, v.generic, {}) == v.any);
    });
}

// Stand-ins for the class objects of the layers above.
struct FakeDefinitions final : DefinitionHooks {
    // The answer spells out the name that was resolved, so the test can read from the text which
    // lookup took place. The script passed in is ignored.
    Result<Value> get_defined_value(Activation& act, gc::Gc<ScriptData>, const QName& name) override {
        return Value::string(AvmString::new_utf8(act.gc(), "value of " + name.to_qualified_name_no_mc()));
    }
    Result<Value> vector_class_object(Activation& act) override {
        return Value::string(AvmString::new_utf8(act.gc(), "Vector"));
    }
    // Wraps the text of its parameter, which makes nested calls show up as nested text. A
    // parameter that is not a string gets nullopt, which is neither a value nor an error.
    std::optional<Result<Value>> parametrize_vector(Activation& act, Value param) override {
        if (param.kind() != Value::Kind::String) return std::nullopt;
        return Value::string(AvmString::new_utf8(act.gc(), "Vector.<" + param.to_display() + ">"));
    }
    // Ignores its argument, so the test has to set `generic` before it installs these hooks.
    gc::Gc<ClassData> class_of_class_object(Value) override { return generic; }
    gc::Gc<ClassData> generic;
};

TEST_F(Domains, DefinedValuesHandlingVector) {
    run([&](Activation& act) {
        auto v = install_vector(act);
        FakeDefinitions defs;
        defs.generic = v.generic;
        act.avm2().definitions = &defs;
        // One empty script can serve both exports, because the hooks above answer from the name
        // alone.
        auto script = act.gc().alloc<ScriptData>();
        auto pkg = Namespace::package(act.gc(), act.strings().intern_static("flash.display"),
                                      ApiVersion::AllVersions);
        Domain::export_definition(act.gc(), act.domain(),
                                  QName(pkg, AvmString(act.strings().intern_static("Sprite"))), script);
        Domain::export_definition(
            act.gc(), act.domain(),
            QName(act.avm2().namespaces.public_all(), AvmString(act.strings().intern_static("int"))), script);
        auto get = [&](const char* t) {
            return Domain::get_defined_value_handling_vector(act, act.domain(), wstr::WStr(t));
        };
        // A final dot and "::" separate package and name alike: both texts give package
        // flash.display and name Sprite.
        EXPECT_EQ(get("flash.display.Sprite")->to_display(), "value of flash.display::Sprite");
        EXPECT_EQ(get("flash.display::Sprite")->to_display(), "value of flash.display::Sprite");
        // The parameter is resolved first and its value then handed to parametrize_vector. For the
        // nested text on the next line, int becomes "value of int", then "Vector.<value of int>",
        // and that is wrapped once more.
        EXPECT_EQ(get("Vector.<int>")->to_display(), "Vector.<value of int>");
        EXPECT_EQ(get("Vector.<Vector.<int>>")->to_display(), "Vector.<Vector.<value of int>>");
        // In text, `*` gets no special treatment as a parameter: it is looked up like any other
        // name and fails. The empty parameter fails the same way, and its empty name leaves two
        // spaces in the message.
        EXPECT_AVM2_ERROR(get("Vector.<*>"), ReferenceError, 1065, "Error #1065: Variable * is not defined.");
        EXPECT_AVM2_ERROR(get("Vector.<>"), ReferenceError, 1065, "Error #1065: Variable  is not defined.");
        // Without its closing ">" the text is an ordinary dotted name: package "Vector", name "<int".
        EXPECT_AVM2_ERROR(get("Vector.<int"), ReferenceError, 1065,
                          "Error #1065: Variable <int is not defined.");
        // Nesting from script text is bounded.
        std::string deep;
        // The text is well formed and int is defined, so only the depth of 200 can make it fail.
        // The failure has to be the ordinary error 1065, not an exhausted stack.
        for (int i = 0; i < 200; ++i) deep += "Vector.<";
        deep += "int";
        for (int i = 0; i < 200; ++i) deep += ">";
        auto r = get(deep.c_str());
        ASSERT_FALSE(r);
        EXPECT_EQ(testing::facts(r.error())->id, 1065u);
        // The qualified spelling of Vector is accepted as well. Only text goes in and comes out,
        // with no domain involved, so Sprite need not exist; a name without a parameter gives
        // nothing.
        EXPECT_EQ(
            vector_parameter_from_name(wstr::WStr("__AS3__.vec::Vector.<flash.display::Sprite>"))->to_utf8(),
            "flash.display::Sprite");
        EXPECT_FALSE(vector_parameter_from_name(wstr::WStr("Vector")));
        // The runtime holds the address of a local of this lambda, so it is cleared before defs
        // goes out of scope.
        act.avm2().definitions = nullptr;
    });
}

TEST_F(Domains, TypeNameOverGenericClassMakesTheSpecialization) {
    run([&](Activation& act) {
        auto v = install_vector(act);
        auto inner = act.gc().alloc<MultinameData>(Multiname::new_qname(
            act.avm2().namespaces.public_all(), AvmString(act.strings().intern_static("int"))));
        Multiname m = Multiname::new_qname(act.avm2().namespaces.vector_public,
                                           AvmString(act.strings().intern_static("Vector")));
        m.set_param(inner);
        // Vector leads to v.generic and the parameter to the exported int class. Their pair is
        // already among the specializations, so the prepared class comes back and no new one is
        // made.
        EXPECT_TRUE(*Domain::get_class(act, act.domain(), m) == v.of_int);
        Multiname any = Multiname::new_qname(act.avm2().namespaces.vector_public,
                                             AvmString(act.strings().intern_static("Vector")));
        // An empty parameter still counts as a parameter: the name now means Vector.<*> and gives
        // v.any, not the generic class.
        any.set_param({});
        EXPECT_TRUE(*Domain::get_class(act, act.domain(), any) == v.any);
    });
}

}  // namespace
}  // namespace vindle::avm2
