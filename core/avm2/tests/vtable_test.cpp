// Vtables and trait maps: slot placement and conflicts, dispatch ids and
// method-table sharing, accessor pairs, interface aliases, protected copies,
// trait-map lookups and compaction, and slot default values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {
namespace {

using testing::AbcBuilder;
using testing::Avm2Test;
namespace sa = swf::avm2;

// The tests share two helpers: load_all turns a builder's classes into loaded, exported ClassData,
// and lookup asks a class's resolved trait map for a name. The tests then compare the Property
// they get back, or the vtable itself, with the layout they expect.
class VTables : public Avm2Test {
protected:
    // Classes load in index order and each is exported to the domain before the next one loads,
    // which is how a later class finds its superclass or interface by name. A test must therefore
    // declare ancestors first. Element i of the result is class i of the builder. The first
    // failure ends the loop and is returned, so classes after it are not loaded.
    static Result<std::vector<gc::Gc<ClassData>>> load_all(Activation& act, const AbcBuilder& b,
                                                           gc::Gc<TranslationUnit>* unit_out = nullptr) {
        auto unit = b.unit(act);
        // The unit is handed out before loading starts, so the caller has it even when a class
        // fails to load.
        if (unit_out) *unit_out = unit;
        std::vector<gc::Gc<ClassData>> out;
        for (uint32_t i = 0; i < b.abc.classes.size(); ++i) {
            auto c = VINDLE_TRY(unit->load_class(i, act));
            Domain::export_class(act.gc(), act.domain(), c->name.local_name(), c->name.ns(), c);
            out.push_back(c);
        }
        return out;
    }
    // The result points into the vtable's own trait map and is null when nothing matches. Tests
    // that dereference it directly rely on the name being there.
    static const Property* lookup(Activation& act, gc::Gc<ClassData> c, Namespace ns, const char* name) {
        return c->vtable_checked()->resolved_traits.get_for_multiname(
            Multiname::new_qname(ns, AvmString(act.strings().intern_static(name))));
    }
};

// A superclass with 2 slots and a subclass declaring a (id 3), b (id 0) and c (id 6).
void two_slot_base(AbcBuilder& b) {
    // Neither slot carries an id, so p and q take places 0 and 1. Written as ids in the file,
    // which count from one, those are 1 and 2, and the tests below build their conflicts from
    // that.
    b.klass(b.pub("Base"), b.pub("Object"), {AbcBuilder::slot(b.pub("p")), AbcBuilder::slot(b.pub("q"))});
}

// Ids in the file count from one and 0 means no id, while slot_id() counts from zero. Placement
// follows declaration order: a with id 3 goes to place 2, b without an id takes the next place, 3,
// and c with id 6 goes to place 5.
TEST_F(VTables, ExplicitSlotIds) {
    run([&](Activation& act) {
        AbcBuilder b;
        two_slot_base(b);
        b.klass(b.pub("Sub"), b.pub("Base"),
                {AbcBuilder::slot(b.pub("a"), 3), AbcBuilder::slot(b.pub("b"), 0),
                 AbcBuilder::slot(b.pub("c"), 6)});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto sub = (*r)[1];
        auto pub = act.avm2().namespaces.public_vm_internal();
        EXPECT_EQ(lookup(act, sub, pub, "a")->slot_id(), 2u);
        EXPECT_EQ(lookup(act, sub, pub, "b")->slot_id(), 3u);
        EXPECT_EQ(lookup(act, sub, pub, "c")->slot_id(), 5u);
        auto vt = sub->vtable_checked();
        // Place 5 is the highest used, so there are six slots. Place 4 was opened only because c
        // lies beyond it, and it must read as an untyped, undefined slot.
        ASSERT_EQ(vt->slot_count(), 6u);
        EXPECT_TRUE(vt->slot(4).default_value.is_undefined());
        EXPECT_EQ(vt->slot(4).cls.kind(), PropertyClass::Kind::Any);
    });
}

TEST_F(VTables, SlotConflicts) {
    // Ids 1 and 2 are the places p and q already fill in Base. Base and Sub come from the same
    // unit, so Sub's explicit ids count and both collide.
    for (uint32_t id : {1u, 2u}) {
        run([&](Activation& act) {
            AbcBuilder b;
            two_slot_base(b);
            b.klass(b.pub("Sub"), b.pub("Base"), {AbcBuilder::slot(b.pub("a"), id)});
            EXPECT_AVM2_ERROR(load_all(act, b), VerifyError, 1107,
                              "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
        });
    }
    run([&](Activation& act) {
        // A slot id far beyond anything a file could mean is refused, not allocated.
        AbcBuilder b;
        b.klass(b.pub("A"), b.pub("Object"), {AbcBuilder::slot(b.pub("a"), 0xFFFFFFFFu)});
        EXPECT_AVM2_ERROR(load_all(act, b), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
    });
}

// Which own slots are taken is kept in a word for the first 64 and apart past
// them: a conflict is found on either side, and vacant places stay empty.
TEST_F(VTables, SlotConflictsBeyondSixtyFourOwnSlots) {
    struct Case {
        const char* what;
        // These slots fill places from 0 upwards, so 70 of them occupy ids 1 to 70, running past
        // the 64 places that the word covers.
        uint32_t implicit_first;  // untyped slots without id before the explicit ones
        std::vector<uint32_t> explicit_ids;
        bool conflict;
    };
    // With 70 implicit slots, id 5 hits place 4 inside the word, id 67 hits place 66 beyond it,
    // and id 71 is the first free one. Without implicit slots, ids 64 and 65 land on places 63 and
    // 64, either side of the boundary. The repeated 100 collides with the class's own earlier
    // trait.
    const Case cases[] = {
        {"an id inside the word, taken", 70, {5}, true},
        {"an id past the word, taken", 70, {67}, true},
        {"the first id past the implicit ones", 70, {71}, false},
        {"an id past the word twice", 0, {100, 100}, true},
        {"ids on both sides of the word's end", 0, {64, 65, 3}, false},
        {"an implicit slot after a far id", 0, {100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run([&](Activation& act) {
            AbcBuilder b;
            std::vector<sa::Trait> traits;
            for (uint32_t i = 0; i < c.implicit_first; ++i)
                traits.push_back(AbcBuilder::slot(b.pub("s" + std::to_string(i))));
            for (size_t k = 0; k < c.explicit_ids.size(); ++k)
                traits.push_back(AbcBuilder::slot(b.pub("e" + std::to_string(k)), c.explicit_ids[k]));
            // This slot has no id and is declared last, so its place shows where automatic
            // numbering resumes after the explicit ids.
            traits.push_back(AbcBuilder::slot(b.pub("last")));
            b.klass(b.pub("A"), b.pub("Object"), traits);
            auto r = load_all(act, b);
            if (c.conflict) {
                EXPECT_AVM2_ERROR(r, VerifyError, 1107,
                                  "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
                // This leaves only the lambda for the current case; the loop goes on with the next
                // one.
                return;
            }
            ASSERT_TRUE(r) << r.error().debug_string();
            auto a = (*r)[0];
            auto pub = act.avm2().namespaces.public_vm_internal();
            // An absent name gives nullopt rather than a null dereference, so a missing trait
            // shows up as a failed comparison.
            auto slot_of = [&](const std::string& name) -> std::optional<uint32_t> {
                const Property* p =
                    a->vtable_checked()->resolved_traits.get_for_multiname(Multiname::new_qname(
                        pub, AvmString(act.strings().intern_wstr(wstr::WString::from_utf8(name)))));
                if (!p) return std::nullopt;
                return p->slot_id();
            };
            // Because ids count from one, the highest id in use is also the zero-based place that
            // comes next. For ids 64, 65 and 3 the highest is 65, so "last" gets place 65 and the
            // vtable has 66 slots.
            uint32_t highest = c.implicit_first;
            for (size_t k = 0; k < c.explicit_ids.size(); ++k) {
                EXPECT_EQ(slot_of("e" + std::to_string(k)), c.explicit_ids[k] - 1);
                highest = std::max(highest, c.explicit_ids[k]);
            }
            // The slot without id comes after every place taken or opened so far.
            EXPECT_EQ(slot_of("last"), highest);
            auto vt = a->vtable_checked();
            ASSERT_EQ(vt->slot_count(), highest + 1);
            // Place 1 would be id 2, which none of the conflict-free cases without implicit slots
            // uses. With implicit slots it is occupied, so the check is skipped there.
            if (c.implicit_first == 0 && highest > 1) {
                // A place no trait took stays vacant: undefined and untyped.
                EXPECT_TRUE(vt->slot(1).default_value.is_undefined());
                EXPECT_EQ(vt->slot(1).cls.kind(), PropertyClass::Kind::Any);
            }
        });
    }
}

// Trait names carry the hash their pooled string was interned with; it is the
// lookup hash of their text (as units, wide or narrow), so names made at run
// time find them.
TEST_F(VTables, TraitNamesCarryTheHashOfTheirText) {
    run([&](Activation& act) {
        AbcBuilder b;
        // ASCII whose length needs two length bytes, one high byte only at the
        // end, the highest ASCII unit.
        const std::vector<std::string> texts = {"a",
                                                "toString",
                                                "\xC3\xA9t\xC3\xA9",
                                                "\xE2\x98\xBAx",
                                                "",
                                                std::string(300, 'n'),
                                                "tail\xC3\xA9",
                                                "\x7F"};
        std::vector<sa::Trait> traits;
        for (const std::string& t : texts) traits.push_back(AbcBuilder::slot(b.pub(t)));
        b.klass(b.pub("A"), b.pub("Object"), traits);
        gc::Gc<TranslationUnit> unit;
        auto r = load_all(act, b, &unit);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto a = (*r)[0];
        // Traits keep their declaration order, which lets the loop below pair trait i with text i
        // and with slot i.
        ASSERT_EQ(a->traits_checked().size(), texts.size());
        auto pub = act.avm2().namespaces.public_vm_internal();
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            const wstr::WString text = wstr::WString::from_utf8(texts[i]);
            const Trait& t = a->traits_checked()[i];
            EXPECT_EQ(t.name().local_name().to_utf8(), texts[i]);
            EXPECT_EQ(t.name_hash(), name_hash(text));
            // The trait's name field is an index into the unit's multiname pool. Reading the name
            // through the pool checks that the pooled multiname has the same hash as the trait
            // built from it.
            auto pooled = unit->pool_maybe_uninitialized_multiname(traits[i].name.value, act);
            ASSERT_TRUE(pooled);
            EXPECT_EQ((*pooled)->m.local_name_hash(), name_hash(text));
            // The string is made anew instead of interned, so the lookup cannot succeed just by
            // comparing string identity; it has to agree on hash and text.
            const Multiname fresh = Multiname::new_qname(pub, AvmString::make(act.gc(), wstr::WStr(text)));
            const Property* p = a->vtable_checked()->resolved_traits.get_for_multiname(fresh);
            ASSERT_TRUE(p);
            // No slot has an id and the superclass adds none, so places follow declaration order
            // from 0.
            EXPECT_EQ(p->slot_id(), i);
        }
    });
}

// Base comes from a different unit here, and then the explicit ids of Sub are not used for
// placement. The traits are the same as in ExplicitSlotIds, but c lands on place 4 instead of 5.
TEST_F(VTables, SlotIdsIgnoredOverAForeignAncestor) {
    run([&](Activation& act) {
        AbcBuilder lib;
        two_slot_base(lib);
        // The library has to be loaded first, because Sub finds Base through the domain that
        // load_all exports to.
        ASSERT_TRUE(load_all(act, lib));
        AbcBuilder b;
        b.klass(b.pub("Sub"), b.pub("Base"),
                {AbcBuilder::slot(b.pub("a"), 3), AbcBuilder::slot(b.pub("b"), 0),
                 AbcBuilder::slot(b.pub("c"), 6)});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto pub = act.avm2().namespaces.public_vm_internal();
        EXPECT_EQ(lookup(act, (*r)[0], pub, "a")->slot_id(), 2u);
        EXPECT_EQ(lookup(act, (*r)[0], pub, "b")->slot_id(), 3u);
        EXPECT_EQ(lookup(act, (*r)[0], pub, "c")->slot_id(), 4u);
        // Two inherited slots and three own ones follow each other without a gap, so no vacant
        // place is opened.
        EXPECT_EQ((*r)[0]->vtable_checked()->slot_count(), 5u);
    });
}

// Dispatch ids are handed out in declaration order: f gets 0, g gets 1 and the getter of v gets 2.
// An override takes over the id of the method it replaces, so a call compiled against Base's id
// reaches Sub's method.
TEST_F(VTables, OverridesKeepTheirDispatchId) {
    run([&](Activation& act) {
        AbcBuilder b;
        b.klass(b.pub("Base"), b.pub("Object"),
                {b.method_trait(b.pub("f")), b.method_trait(b.pub("g")), b.getter(b.pub("v"))});
        b.klass(b.pub("Sub"), b.pub("Base"), {b.method_trait(b.pub("g"), true), b.setter(b.pub("v"))});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto base = (*r)[0], sub = (*r)[1];
        auto pub = act.avm2().namespaces.public_vm_internal();
        EXPECT_EQ(*lookup(act, base, pub, "g"), Property::method(1));
        EXPECT_EQ(*lookup(act, sub, pub, "g"), Property::method(1));
        // Sub's first own trait is its override of g, and id 1 must lead to it. The next two
        // checks show that Base still has its own g under that id and that f is inherited
        // unchanged.
        EXPECT_TRUE(sub->vtable_checked()->get_method(1).method == sub->traits_checked()[0].method());
        EXPECT_TRUE(base->vtable_checked()->get_method(1).method == base->traits_checked()[1].method());
        EXPECT_TRUE(sub->vtable_checked()->get_method(0).method == base->traits_checked()[0].method());
        // The setter joins the inherited getter: its id is new.
        EXPECT_EQ(*lookup(act, base, pub, "v"), Property::virtual_(2, std::nullopt));
        // The accessor pair keeps the inherited getter id 2 and adds 3 for the setter. Base's own
        // entry for v stays without a setter, as the check above shows.
        EXPECT_EQ(*lookup(act, sub, pub, "v"), Property::virtual_(2, 3));
        // Each half of an accessor pair takes an id of its own: f, g, the getter and the setter
        // make four.
        EXPECT_EQ(sub->vtable_checked()->method_count(), 4u);
    });
}

// The interface declares run in its own namespace while C implements it as a public method.
// Linking C must add an entry under the interface's namespace, so that a call made through the
// interface finds the public implementation.
TEST_F(VTables, InterfaceMethodsAreReachableUnderTheInterfaceNamespace) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t ins = b.ns(sa::namespaces::Namespace{{b.string("p:I")}});
        b.klass(b.qname(b.package("p"), "I"), 0, {b.method_trait(b.qname(ins, "run"))}, {}, 4);
        b.klass(b.pub("C"), b.pub("Object"), {b.method_trait(b.pub("run"))}, {}, 0,
                {b.qname(b.package("p"), "I")});
        gc::Gc<TranslationUnit> unit;
        auto r = load_all(act, b, &unit);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto c = (*r)[1];
        // The namespace is read from the unit's pool, so the lookup asks with the same namespace
        // that the interface's trait name was built from.
        Namespace iface_ns = *unit->pool_namespace(ins, act);
        auto pub = act.avm2().namespaces.public_vm_internal();
        ASSERT_TRUE(lookup(act, c, iface_ns, "run"));
        // Both names must give equal properties, which means the alias carries the dispatch id of
        // the public method and not a new one.
        EXPECT_EQ(*lookup(act, c, iface_ns, "run"), *lookup(act, c, pub, "run"));
        // Not on the class side.
        EXPECT_FALSE(lookup(act, c->c_class(), iface_ns, "run"));
    });
}

// B has no traits of its own, so a hit under B's protected namespace can only come from A's entry
// being copied there. The namespace passed last to klass is the class's protected one.
TEST_F(VTables, ProtectedMembersUnderTheSubclassProtectedNamespace) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pa = b.ns(sa::namespaces::Protected{{b.string("A")}});
        uint32_t pb = b.ns(sa::namespaces::Protected{{b.string("B")}});
        b.klass(b.pub("A"), b.pub("Object"), {AbcBuilder::slot(b.qname(pa, "secret"))}, {}, 0, {}, pa);
        b.klass(b.pub("B"), b.pub("A"), {}, {}, 0, {}, pb);
        gc::Gc<TranslationUnit> unit;
        auto r = load_all(act, b, &unit);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto p = lookup(act, (*r)[1], *unit->pool_namespace(pb, act), "secret");
        ASSERT_TRUE(p);
        // The copy still refers to place 0, the one A gave the slot, so both names reach the same
        // storage.
        EXPECT_EQ(*p, Property::slot(0));
    });
}

// A hierarchy that adds `adds` methods over a superclass whose `base` methods
// are all shared.
struct Sharing {
    size_t base, adds;
    bool shares;
};

TEST_F(VTables, MethodTableSharing) {
    // Eight added methods share a base of 20, nine do not, but nine share again over a base of 36.
    // The limit on private entries thus grows with the size of the table being shared.
    const Sharing cases[] = {{20, 8, true}, {20, 9, false}, {36, 9, true}};
    for (const auto& c : cases) {
        run([&](Activation& act) {
            AbcBuilder b;
            std::vector<sa::Trait> base_traits, sub_traits;
            for (size_t i = 0; i < c.base; ++i)
                base_traits.push_back(b.method_trait(b.pub("b" + std::to_string(i))));
            for (size_t i = 0; i < c.adds; ++i)
                sub_traits.push_back(b.method_trait(b.pub("s" + std::to_string(i))));
            b.klass(b.pub("Base"), b.pub("Object"), base_traits);
            b.klass(b.pub("Sub"), b.pub("Base"), sub_traits);
            auto r = load_all(act, b);
            ASSERT_TRUE(r) << r.error().debug_string();
            auto bvt = (*r)[0]->vtable_checked(), svt = (*r)[1]->vtable_checked();
            // Ids below own_start are served by base_methods and the rest by own_methods. In Base
            // the split lies at the end, so its whole table can be shared by subclasses.
            ASSERT_EQ(bvt->own_start, c.base);
            ASSERT_TRUE(bvt->own_methods.empty());
            if (c.shares) {
                // This compares the tables themselves and not their contents: Sub has to use
                // Base's table and keep only its additions apart. With 20 and 8, ids 0 to 19 are
                // read from the shared table and 20 to 27 from own_methods.
                EXPECT_TRUE(svt->base_methods == bvt->base_methods) << c.base << "+" << c.adds;
                EXPECT_EQ(svt->own_start, c.base);
                EXPECT_EQ(svt->own_methods.size(), c.adds);
            } else {
                // Past the limit Sub gets a merged table of 29 entries. Its private part is empty
                // again, which leaves it in the same shape as Base, ready to be shared in turn.
                EXPECT_FALSE(svt->base_methods == bvt->base_methods);
                EXPECT_EQ(svt->base_methods->size(), c.base + c.adds);
                EXPECT_EQ(svt->own_start, c.base + c.adds);
                EXPECT_TRUE(svt->own_methods.empty());
            }
            // Every id still reaches its method.
            for (size_t i = 0; i < c.base + c.adds; ++i)
                EXPECT_TRUE(svt->get_method(static_cast<uint32_t>(i)).method) << i;
            // The class side keeps everything private.
            auto cvt = (*r)[1]->c_class()->vtable_checked();
            // A start of 0 means no id is served from a shared table.
            EXPECT_EQ(cvt->own_start, 0u);
        });
    }
}

// The split between shared and private methods is a single index, so overriding id 7 of ten makes
// 7, 8 and 9 private although only 7 changed. Ids 0 to 6 are still read from Base's table.
TEST_F(VTables, OverridePrivatisesOnlyFromItsId) {
    run([&](Activation& act) {
        AbcBuilder b;
        std::vector<sa::Trait> base_traits;
        for (int i = 0; i < 10; ++i) base_traits.push_back(b.method_trait(b.pub("b" + std::to_string(i))));
        b.klass(b.pub("Base"), b.pub("Object"), base_traits);
        b.klass(b.pub("Sub"), b.pub("Base"), {b.method_trait(b.pub("b7"), true)});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto svt = (*r)[1]->vtable_checked();
        EXPECT_EQ(svt->own_start, 7u);
        EXPECT_EQ(svt->own_methods.size(), 3u);
        EXPECT_TRUE(svt->get_method(7).method == (*r)[1]->traits_checked()[0].method());
        // The override must be written to Sub's private part only. Writing it into the shared
        // table would change what Base and its other subclasses call.
        EXPECT_TRUE((*r)[0]->vtable_checked()->get_method(7).method == (*r)[0]->traits_checked()[7].method());
    });
}

// A map with up to eight names of its own keeps them in place. With nine, they move to a base map
// that subclasses point to instead of copying, and the class's own part is left empty.
TEST_F(VTables, TraitMapCompaction) {
    for (size_t names : {8u, 9u}) {
        run([&](Activation& act) {
            AbcBuilder b;
            std::vector<sa::Trait> traits;
            for (size_t i = 0; i < names; ++i)
                traits.push_back(AbcBuilder::slot(b.pub("n" + std::to_string(i))));
            b.klass(b.pub("A"), b.pub("Object"), traits);
            // A subclass that only overrides nothing and adds one name.
            b.klass(b.pub("B"), b.pub("A"), {AbcBuilder::slot(b.pub("extra"))});
            // C declares nothing, so in the nine-name case its map should be just the shared base
            // with an empty own part.
            b.klass(b.pub("C"), b.pub("A"));
            auto r = load_all(act, b);
            ASSERT_TRUE(r) << r.error().debug_string();
            const TraitMap& a = (*r)[0]->vtable_checked()->resolved_traits;
            if (names == 8) {
                EXPECT_EQ(a.own().size(), 8u);
                EXPECT_FALSE(a.base());
            } else {
                EXPECT_TRUE(a.own().empty());
                // An own part without names goes with a filter of zero, both right after
                // compaction and in C, which never had names of its own.
                EXPECT_EQ(a.filter(), 0u);
                ASSERT_TRUE(a.base());
                const TraitMap& bm = (*r)[1]->vtable_checked()->resolved_traits;
                // Only "extra" is kept in B; the nine inherited names are reached through the very
                // base map that A uses.
                EXPECT_EQ(bm.own().size(), 1u);
                EXPECT_TRUE(bm.base() == a.base());
                const TraitMap& cm = (*r)[2]->vtable_checked()->resolved_traits;
                EXPECT_TRUE(cm.own().empty());
                EXPECT_EQ(cm.filter(), 0u);
            }
            auto pub = act.avm2().namespaces.public_vm_internal();
            // The names are asked of B, not A, so they are inherited in both layouts. Each must
            // still give the place A assigned, whichever way the map is stored.
            for (size_t i = 0; i < names; ++i)
                EXPECT_EQ(lookup(act, (*r)[1], pub, ("n" + std::to_string(i)).c_str())->slot_id(), i);
        });
    }
}

// These checks work on a bare TraitMap without loading a class, so the order of entries and the
// split between own and base parts can be set up by hand.
TEST_F(VTables, TraitMapLookupRules) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        auto uri = act.strings().intern_static("u");
        // The two namespaces share a URI and differ only in API version, v14 being the earlier
        // one. An entry defined under v28 must stay hidden from a lookup made with v14.
        Namespace v14 = Namespace::package(mc, uri, ApiVersion::SWF_13);
        Namespace v28 = Namespace::package(mc, uri, ApiVersion::SWF_20);
        Namespace other = Namespace::package(mc, act.strings().intern_static("o"), ApiVersion::AllVersions);
        AvmString x = act.strings().intern_static("x");
        TraitMap m;
        m.insert(x, v28, Property::slot(1));
        m.insert(x, other, Property::slot(2));
        // Entry order decides: the later insert (other) is found first.
        auto both = act.gc().alloc<NamespaceList>(std::vector<Namespace>{v28, other});
        // The namespace set lists v28 first and still the entry under other wins. The order of
        // entries in the bucket decides, not the order in the set.
        EXPECT_EQ(*m.get_for_multiname(Multiname(NamespaceSet::multiple(both), x)), Property::slot(2));
        // Version visibility: asked at an earlier version, not found.
        EXPECT_FALSE(m.get_for_multiname(Multiname::new_qname(v14, x)));
        EXPECT_EQ(*m.get_for_multiname(Multiname::new_qname(v28, x)), Property::slot(1));
        // A multiname without a local name finds nothing even though its namespace matches, so it
        // does not act as a wildcard here.
        EXPECT_FALSE(m.get_for_multiname(Multiname(NamespaceSet::single(v28), AvmString())));
        // Replace keeps position; insert over a matching entry replaces it.
        EXPECT_EQ(*m.insert(x, v28, Property::slot(9)), Property::slot(1));
        // insert returned the old property and overwrote the entry, so the bucket still holds two
        // entries and not three.
        EXPECT_EQ(m.own_bucket(x).size(), 2u);
        m.finish(mc);
        // An own bucket without the asked namespace hides the base's.
        TraitMap big;
        for (int i = 0; i < 9; ++i)
            big.insert(
                AvmString(act.strings().intern_wstr(wstr::WString::from_utf8("k" + std::to_string(i)))),
                other, Property::slot(i));
        // Nine names are one more than a map keeps for itself, so finish moves them into a base
        // map. The rest of the test needs that split.
        big.finish(mc);
        ASSERT_TRUE(big.base());
        // The copy starts with the same base as big, and what is added to it goes into its own
        // part.
        TraitMap sub = big;
        AvmString k0 = act.strings().intern_static("k0");
        // Clearing the bucket makes sure that k0 has no entry under other in the own part,
        // whatever own_bucket filled it with. The only entry left is then the one inserted next
        // under v28.
        sub.own_bucket(k0).clear();
        sub.insert(k0, v28, Property::slot(50));
        sub.finish(mc);
        EXPECT_FALSE(sub.get_for_multiname(Multiname::new_qname(other, k0)));
        // k3 has no bucket in the own part, so the lookup goes on to the base. Hiding works name
        // by name, not for the whole map.
        EXPECT_EQ(*sub.get_for_multiname(Multiname::new_qname(other, act.strings().intern_static("k3"))),
                  Property::slot(3));
        size_t count = 0;
        sub.iter([&](common::AvmString, Namespace, Property) { ++count; });
        // Eight names come from the base and one entry from the own bucket of k0. The base entry
        // it hides must not be visited, or the count would be 10.
        EXPECT_EQ(count, 9u);
    });
}

// Lookups find a name whatever string carries its text (the interned atom, a
// fresh uninterned copy, a wide one), through names whose hash is already kept,
// in maps whose tables were reserved ahead of their names.
TEST_F(VTables, TraitMapNamesByTextAndHash) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        Namespace pub = act.avm2().namespaces.public_all();
        std::vector<std::string> texts = {"a", "toString", "\xC3\xA9t\xC3\xA9", "\xE2\x98\xBAx", ""};
        // Together with the five texts above this makes 41 names. The index of a text doubles as
        // its slot id, and n35 is the last name inserted.
        for (int i = 0; i < 36; ++i) texts.push_back("n" + std::to_string(i));
        auto atom = [&](const std::string& t) {
            return AvmString(act.strings().intern_wstr(wstr::WString::from_utf8(t)));
        };
        TraitMap base;
        // Three names go in before room is reserved, so the reservation has to carry over a table
        // that is already in use.
        for (size_t i = 0; i < 3; ++i)
            base.insert(atom(texts[i]), pub, Property::slot(static_cast<uint32_t>(i)));
        base.reserve_own(20);
        for (size_t i = 3; i < 20; ++i) {
            base.insert(atom(texts[i]), pub, Property::slot(static_cast<uint32_t>(i)));
            if (i == 9) base.reserve_own(2);  // room already there: nothing moves
        }
        base.finish(mc);
        // The first 20 names come with the copy and the other 21 are inserted into sub alone, so
        // the probes below cover both inherited and added names.
        TraitMap sub = base;
        sub.reserve_own(texts.size());
        for (size_t i = 20; i < texts.size(); ++i)
            sub.insert(atom(texts[i]), pub, Property::slot(static_cast<uint32_t>(i)));
        sub.finish(mc);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            const wstr::WString text = wstr::WString::from_utf8(texts[i]);
            Multiname interned = Multiname::new_qname(pub, atom(texts[i]));
            Multiname fresh = Multiname::new_qname(pub, AvmString::make(mc, wstr::WStr(text)));
            EXPECT_EQ(interned.local_name_hash(), name_hash(text));
            EXPECT_EQ(fresh.local_name_hash(), name_hash(text));
            const Multiname kept = fresh;  // carries the hash just computed
            // The interned name is asked a second time after the others, so a lookup that
            // disturbed the map or the hash kept in the name would be noticed.
            const Multiname* const probes[] = {&interned, &fresh, &kept, &interned};
            for (const Multiname* m : probes) {
                const Property* p = sub.get_for_multiname(*m);
                ASSERT_TRUE(p);
                EXPECT_EQ(*p, Property::slot(static_cast<uint32_t>(i)));
                // Only the first 20 names belong to base. A later name found there would mean that
                // inserting into the copy had written to the original.
                EXPECT_EQ(base.get_for_multiname(*m) != nullptr, i < 20);
            }
        }
        // A multiname with no local name has hash 0 and must not match an entry, although its
        // namespace is the one used by the whole table.
        Multiname any(NamespaceSet::single(pub), AvmString());
        EXPECT_EQ(any.local_name_hash(), 0u);
        EXPECT_FALSE(sub.get_for_multiname(any));
        // The inserted names end at n35, so this asks for an ordinary name that is really absent.
        EXPECT_FALSE(sub.get_for_multiname(Multiname::new_qname(pub, atom("n36"))));
    });
}

// Name tables of every size around the one whose index stops fitting inside
// the table, copied, re-made with room, grown, cut back by `erase_if`, with
// buckets of one to three namespaces: each name is found with its entries in
// order, an absent name is not, and a copy's buckets are its own.
TEST_F(VTables, NameTablesKeepTheirNamesAcrossIndexSizes) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        std::vector<Namespace> spaces;
        for (const char* u : {"a", "b", "c"})
            spaces.push_back(Namespace::package(mc, act.strings().intern_static(u), ApiVersion::AllVersions));
        auto key = [&](size_t i) {
            return NameKey(
                AvmString(act.strings().intern_wstr(wstr::WString::from_utf8("k" + std::to_string(i)))));
        };
        // Name i has (i % 3) + 1 entries, the newest first: slot ids 100 i + j.
        auto fill = [&](NameTable& t, size_t from, size_t to) {
            // Indexing the table creates a missing bucket. Name 5, for example, has 5 % 3 + 1 = 3
            // entries, and since each goes to the front they read 502, 501, 500.
            for (size_t i = from; i < to; ++i) {
                Bucket& b = t[key(i)];
                for (size_t j = 0; j <= i % 3; ++j)
                    b.push_front(BucketEntry{spaces[j], Property::slot(static_cast<uint32_t>(100 * i + j))});
            }
        };
        // The exact size is compared first, so a name left over from an earlier state is caught
        // even if it is not among those asked for. A failed ASSERT returns from this lambda only,
        // and the calling test carries on.
        auto check = [&](const NameTable& t, const std::vector<size_t>& present, size_t absent_from) {
            ASSERT_EQ(t.size(), present.size());
            for (size_t i : present) {
                SCOPED_TRACE(i);
                const Bucket* b = t.find(key(i));
                ASSERT_TRUE(b);
                ASSERT_EQ(b->size(), i % 3 + 1);
                for (size_t k = 0; k < b->size(); ++k) {
                    // Entries are stored newest first, so position k holds the entry made with j =
                    // i % 3 - k. For name 5, position 0 must be j = 2 with slot 502.
                    const size_t j = i % 3 - k;
                    EXPECT_TRUE((*b)[k].ns == spaces[j]);
                    EXPECT_EQ((*b)[k].prop, Property::slot(static_cast<uint32_t>(100 * i + j)));
                }
            }
            // Twenty names past the last one are asked for as well, to show that a search for an
            // absent name ends without a false hit.
            for (size_t i = absent_from; i < absent_from + 20; ++i) EXPECT_FALSE(t.contains(key(i))) << i;
        };
        auto range = [](size_t from, size_t to) {
            std::vector<size_t> v;
            for (size_t i = from; i < to; ++i) v.push_back(i);
            return v;
        };
        for (size_t n : {0u, 1u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
            SCOPED_TRACE(n);
            NameTable t;
            fill(t, 0, n);
            check(t, range(0, n), n);
            NameTable copy = t;
            check(copy, range(0, n), n);
            for (size_t room : {0u, 1u, 9u, 30u}) {
                SCOPED_TRACE(room);
                NameTable grown;
                // The target starts with names 500 to 502, far from those under test. If the
                // assignment kept them, the size comparison in check would fail.
                fill(grown, 500, 503);  // replaced whole by the assignment
                grown.assign_with_room(t, room);
                check(grown, range(0, n), n);
                // The table is filled with exactly as many names as room was reserved for. With a
                // room of 0 nothing is added and the plain copy is checked again.
                fill(grown, n, n + room);
                check(grown, range(0, n + room), n + room);
                // The source must be unchanged after the copy has grown, since the two may not
                // share buckets.
                check(t, range(0, n), n);
            }
            // Cut back to the even names, then grown again.
            copy.erase_if(
                [](const NameTable::Entry& e) { return std::stoi(e.first.to_utf8().substr(1)) % 2 == 1; });
            std::vector<size_t> even;
            for (size_t i = 0; i < n; i += 2) even.push_back(i);
            check(copy, even, n);
            // check only looks for absent names from n upwards, so the erased odd names below n
            // need a search of their own.
            for (size_t i = 1; i < n; i += 2) EXPECT_FALSE(copy.contains(key(i))) << i;
            // New names go into a table that has just lost about half of its entries, so any index
            // kept beside the entries must have been brought up to date by the erase.
            fill(copy, n, n + 10);
            for (size_t i = n; i < n + 10; ++i) even.push_back(i);
            check(copy, even, n + 10);
            // The copy's buckets are its own.
            if (n > 2) {
                // Names 0 and 2 are even and survived the erase, and n > 2 ensures that both
                // exist. Name 2 drops from three entries to two and name 0 rises from one to two,
                // while the original must still have three and one.
                copy.find_mut(key(2))->erase_at(1);
                copy.find_mut(key(0))->push_front(BucketEntry{spaces[2], Property::slot(7)});
                check(t, range(0, n), n);
                EXPECT_EQ(copy.find(key(2))->size(), 2u);
                EXPECT_EQ(copy.find(key(0))->size(), 2u);
            }
        }
        // A bucket moved from is empty; one moved into keeps every entry.
        Bucket b;
        // Inserting at the front leaves the slots in the order 2, 1, 0, which is why position 2 is
        // expected to hold slot 0 after the move.
        for (size_t j = 0; j < 3; ++j)
            b.push_front(BucketEntry{spaces[j], Property::slot(static_cast<uint32_t>(j))});
        Bucket moved = std::move(b);
        EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the type
        ASSERT_EQ(moved.size(), 3u);
        EXPECT_EQ(moved[2].prop, Property::slot(0));
        Bucket assigned;
        assigned = moved;
        // The source is cleared after the assignment to show that the assigned bucket has entries
        // of its own and does not refer to those of moved.
        moved.clear();
        ASSERT_EQ(assigned.size(), 3u);
        EXPECT_EQ(assigned[0].prop, Property::slot(2));
    });
}

// A slot without a declared default takes one from its type; a declared default is used as it
// stands. No slot has an id, so row i of the table describes slot i.
TEST_F(VTables, SlotDefaultValues) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pub = b.package("");
        uint32_t hidden = b.package("hidden");
        namespace dv = sa::default_values;
        // Index 0 of a constant pool is reserved, so the first value added to each pool is
        // referred to as index 1 in the rows below.
        b.abc.constant_pool.ints.push_back(-5);
        // This value does not fit in a signed 32-bit integer, so the default made from it is
        // expected as a number and not as an integer.
        b.abc.constant_pool.uints.push_back(0x90000000u);
        b.abc.constant_pool.doubles.push_back(2.5);
        struct Want {
            std::string name;
            uint32_t type;
            // An empty optional means the trait declares no default, which is different from
            // declaring null.
            std::optional<sa::DefaultValue> dflt;
            Value want;
        };
        // The type is judged by its full name: Number in the hidden package gets null, not NaN.
        // The "declared" row keeps the integer -5 although its type is Number. The NaN rows need
        // Value's == to treat two NaNs as equal, unlike == on plain doubles.
        std::vector<Want> wants = {
            {"num", b.qname(pub, "Number"), {}, Value::number(std::nan(""))},
            {"i", b.qname(pub, "int"), {}, Value::integer(0)},
            {"u", b.qname(pub, "uint"), {}, Value::integer(0)},
            {"bo", b.qname(pub, "Boolean"), {}, Value::boolean(false)},
            {"s", b.qname(pub, "String"), {}, Value::null()},
            {"o", b.qname(pub, "Object"), {}, Value::null()},
            {"untyped", 0, {}, Value::undefined()},
            {"v", b.qname(pub, "void"), {}, Value::null()},
            {"nonpublic", b.qname(hidden, "Number"), {}, Value::null()},
            {"declared", b.qname(pub, "Number"), sa::DefaultValue{dv::Int{{1}}}, Value::integer(-5)},
            {"bigu", 0, sa::DefaultValue{dv::Uint{{1}}}, Value::number(double(0x90000000u))},
            {"d", 0, sa::DefaultValue{dv::Double{{1}}}, Value::number(2.5)},
            {"d0", 0, sa::DefaultValue{dv::Double{{0}}}, Value::number(std::nan(""))},
            {"t", 0, sa::DefaultValue{dv::True{}}, Value::boolean(true)},
            {"n", 0, sa::DefaultValue{dv::Null{}}, Value::null()},
        };
        std::vector<sa::Trait> traits;
        for (auto& w : wants) traits.push_back(AbcBuilder::slot(b.qname(pub, w.name), 0, w.type, w.dflt));
        b.klass(b.qname(pub, "A"), b.qname(pub, "Object"), traits);
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto vt = (*r)[0]->vtable_checked();
        for (size_t i = 0; i < wants.size(); ++i)
            EXPECT_TRUE(vt->slot(static_cast<uint32_t>(i)).default_value == wants[i].want) << wants[i].name;
    });
    // The int pool of this builder is empty, yet the reported range is 1 because the reserved
    // index 0 is counted. Index 3 is refused when the class is loaded.
    run([&](Activation& act) {
        AbcBuilder b;
        b.klass(b.pub("A"), b.pub("Object"),
                {AbcBuilder::slot(b.pub("bad"), 0, 0, sa::DefaultValue{sa::default_values::Int{{3}}})});
        EXPECT_AVM2_ERROR(load_all(act, b), VerifyError, 1032,
                          "Error #1032: Cpool index 3 is out of range 1.");
    });
}

// Metadata is attached to traits by index and resolved while the class loads. The first part
// checks what is read back, the second that bad indices fail with the error that fits their kind.
TEST_F(VTables, MetadataOfTraits) {
    run([&](Activation& act) {
        AbcBuilder b;
        b.abc.metadata.push_back(sa::Metadata{{b.string("Inspectable")}, {}});
        b.abc.metadata.push_back(
            sa::Metadata{{b.string("Meta")}, {{{0}, {b.string("v")}}, {{b.string("k")}, {b.string("w")}}}});
        auto t1 = AbcBuilder::slot(b.pub("x"));
        // These indices count from zero straight into abc.metadata, unlike constant pool indices,
        // where 0 is reserved.
        t1.metadata = {{0}, {1}};
        auto t2 = AbcBuilder::slot(b.pub("y"));
        b.klass(b.pub("A"), b.pub("Object"), {t1, t2});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        const auto& traits = (*r)[0]->traits_checked();
        ASSERT_TRUE(traits[0].metadata());
        ASSERT_EQ(traits[0].metadata()->size(), 2u);
        EXPECT_EQ((*traits[0].metadata())[0].name.to_utf8(), "Inspectable");
        EXPECT_TRUE((*traits[0].metadata())[0].items.empty());
        // The first item of Meta was given key index 0, which is accepted and reads as an empty
        // key.
        EXPECT_TRUE((*traits[0].metadata())[1].items[0].first.is_empty());
        EXPECT_EQ((*traits[0].metadata())[1].items[1].second.to_utf8(), "w");
        EXPECT_FALSE(traits[1].metadata());
        // Only x has metadata, so the vtable keeps an entry for that slot alone and y adds none.
        EXPECT_EQ((*r)[0]->vtable_checked()->slot_metadata.size(), 1u);
    });
    run([&](Activation& act) {
        AbcBuilder b;
        // Index 0 is allowed for an item's key but not for the metadata's own name, so loading the
        // class that uses this record has to fail.
        b.abc.metadata.push_back(sa::Metadata{{0}, {}});
        auto t = AbcBuilder::slot(b.pub("x"));
        t.metadata = {{0}};
        auto t2 = AbcBuilder::slot(b.pub("y"));
        // The list holds a single record, so index 5 lies outside it. This is reported as corrupt
        // data (1107), not as a constant pool error (1032).
        t2.metadata = {{5}};
        b.klass(b.pub("A"), b.pub("Object"), {t});
        b.klass(b.pub("B"), b.pub("Object"), {t2});
        // The classes are loaded one at a time from the unit because load_all would stop at the
        // first failure and never reach the second.
        auto unit = b.unit(act);
        EXPECT_AVM2_ERROR(unit->load_class(0, act), VerifyError, 1032,
                          "Error #1032: Cpool index 0 is out of range " +
                              std::to_string(b.abc.constant_pool.strings.size() + 1) + ".");
        EXPECT_AVM2_ERROR(unit->load_class(1, act), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
    });
}

// The flattened map covers the class and its ancestors: p and m come from A and q from B, so it
// has three names. The protected copy adds an entry to p's bucket and not a further name.
TEST_F(VTables, OrderedTraitsHoldEveryNameOnce) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pa = b.ns(sa::namespaces::Protected{{b.string("A")}});
        uint32_t pb = b.ns(sa::namespaces::Protected{{b.string("B")}});
        b.klass(b.pub("A"), b.pub("Object"), {AbcBuilder::slot(b.qname(pa, "p")), b.method_trait(b.pub("m"))},
                {}, 0, {}, pa);
        b.klass(b.pub("B"), b.pub("A"), {AbcBuilder::slot(b.pub("q"))}, {}, 0, {}, pb);
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto bvt = (*r)[1]->vtable_checked();
        const NameMap& flat = VTable::ordered_traits(act.gc(), bvt);
        EXPECT_EQ(flat.size(), 3u);
        // "p" has its own entry and the protected copy under B's namespace.
        auto it = flat.find(AvmString(act.strings().intern_static("p")));
        ASSERT_NE(it, flat.end());
        EXPECT_EQ(it->second.size(), 2u);
        // The second call must return the same object, which shows that the map is built once and
        // then kept with the vtable.
        EXPECT_EQ(&VTable::ordered_traits(act.gc(), bvt), &flat);
        // The superclass's map was built for it, not stored there.
        EXPECT_FALSE((*r)[0]->vtable_checked()->ordered_traits_cache);
        // Slot 0 is the inherited p, so slot 1 is B's own q. Its type starts out unresolved from
        // the trait and is replaced in place by the class given here.
        VTable::set_slot_class(act.gc(), bvt, 1, PropertyClass::of_class(act.avm2().object_class));
        EXPECT_EQ(bvt->slot(1).cls.kind(), PropertyClass::Kind::Class);
    });
}

// An activation class gets its slots from the traits of a method body and its name from the
// method. It is made directly from the unit, a loaded method and a body, with no class entry in
// the builder.
TEST_F(VTables, ActivationClasses) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t m = b.method();
        b.abc.methods[m].name = {b.string("run")};
        uint32_t m2 = b.method();
        sa::MethodBody body;
        body.method = {m};
        body.traits = {AbcBuilder::slot(b.pub("a")), AbcBuilder::slot(b.pub("b"))};
        sa::MethodBody bad;
        bad.method = {m2};
        // A method trait has no place in an activation, so this body is refused as corrupt data.
        bad.traits = {b.method_trait(b.pub("f"))};
        auto unit = b.unit(act);
        auto c = Class::for_activation(act, *unit, *unit->load_method(m, false, act), body);
        ASSERT_TRUE(c) << c.error().debug_string();
        EXPECT_EQ((*c)->name.local_name().to_utf8(), "run");
        // The class must be sealed and final as well, although nothing in the body asks for it.
        EXPECT_TRUE((*c)->is_sealed() && (*c)->is_final());
        EXPECT_EQ((*c)->vtable_checked()->slot_count(), 2u);
        EXPECT_AVM2_ERROR(Class::for_activation(act, *unit, *unit->load_method(m2, false, act), bad),
                          VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
    });
}

// A call site (`CallMethodSite`) holds the vtables it saw weakly: once one
// is unreachable the site reads it dead, and its memory stays out of use
// while the site is traced, so that no vtable made later has its address
// (which would run the dead one's entries). A vtable no site saw has its
// memory used again, which shows that the reuse looked for can happen.
TEST_F(VTables, CallSitesKeepTheMemoryOfTheDeadVtablesTheySawOutOfUse) {
    // The object gives the method info a place on the collected heap. Passing trace on to info is
    // what gets the call sites traced, and only traced sites keep the memory of dead vtables from
    // being used again.
    struct Holder final : gc::Object {
        VerifiedMethodInfo info;
        void trace(gc::Tracer& t) const override { info.trace(t); }
    };
    // The root is declared outside both runs so that the holder survives the collection between
    // them.
    gc::DynamicRoot<Holder> holder;
    // These are plain addresses kept for comparison. They do not keep the vtables alive, and they
    // must not be dereferenced after the collection.
    const void* seen[2] = {};
    const void* unseen = nullptr;
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto h = mc.alloc<Holder>();
        h->info.ops = {Op(OpKind::Nop), Op::call_method(true, 1, 5), Op(OpKind::Nop),
                       Op::call_method(false, 0, 7)};
        // Numbering gives each of the two call ops a site and skips the Nops. From then on the op
        // refers to its site, and the dispatch id is read through it.
        number_call_sites(h->info);
        ASSERT_EQ(h->info.call_sites.size(), 2u);
        // The ops keep their index (through their sites) and show it as
        // before.
        EXPECT_EQ(call_method_disp_id(h->info.ops[1]), 5u);
        EXPECT_EQ(call_method_disp_id(h->info.ops[3]), 7u);
        EXPECT_NE(disassemble(h->info.ops[1]).find("disp 5"), std::string::npos)
            << disassemble(h->info.ops[1]);
        EXPECT_NE(disassemble(h->info.ops[3]).find("disp 7"), std::string::npos)
            << disassemble(h->info.ops[3]);
        // Each finds its own site; one whose site is given up finds none,
        // and holds its index again.
        EXPECT_EQ(call_method_site(h->info.ops[1]), &h->info.call_sites[0]);
        EXPECT_EQ(call_method_site(h->info.ops[3]), &h->info.call_sites[1]);
        // The op is copied first, so giving up the site does not affect the op inside the holder.
        Op given_up = h->info.ops[3];
        given_up.drop_call_site(h->info.call_sites[1].disp_id);
        EXPECT_EQ(call_method_site(given_up), nullptr);
        EXPECT_EQ(call_method_disp_id(given_up), 7u);
        EXPECT_NE(disassemble(given_up).find("disp 7"), std::string::npos) << disassemble(given_up);
        // Both ways of the second site get a vtable that nothing else holds on to. The site's
        // references are weak, so the vtables are free to die in the collection.
        for (int way = 0; way < 2; ++way) {
            auto vt = mc.alloc<VTableData>();
            h->info.call_sites[1].ways[way].vtable.set(mc, vt.downgrade());
            seen[way] = vt.get();
        }
        // This vtable is the control: it dies in the same collection, but no call site ever
        // referred to it.
        unseen = mc.alloc<VTableData>().get();
        holder = mc.stash(h);
    });
    // The collection runs between the two activations, when the stashed holder is rooted but the
    // new vtables are not.
    arena_.collect_all();
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto h = mc.fetch(holder);
        for (const auto& way : h->info.call_sites[1].ways) EXPECT_TRUE(way.vtable.is_dead(mc));
        bool unseen_reused = false;
        std::vector<gc::Gc<VTableData>> made;
        // Many objects of the same type are allocated to give the allocator ample chance to hand
        // out freed memory again. None may land on an address that a site has seen.
        for (int i = 0; i < 512; ++i) {
            made.push_back(mc.alloc<VTableData>());
            const void* at = made.back().get();
            EXPECT_NE(at, seen[0]);
            EXPECT_NE(at, seen[1]);
            unseen_reused |= at == unseen;
        }
        // Without this check the comparisons above would also pass if the allocator simply never
        // reused memory, and would then prove nothing about the call sites.
        EXPECT_TRUE(unseen_reused) << "the memory of a dead vtable is not used again here at all";
    });
}

}  // namespace
}  // namespace vindle::avm2
