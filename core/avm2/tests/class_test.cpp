// Loading classes from ABC: linking, traits, validation against superclasses
// and interfaces, and every VerifyError the loaders raise.
#include <gtest/gtest.h>

#include "core/avm2/function.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"

namespace vindle::avm2 {
namespace {

using testing::AbcBuilder;
using testing::Avm2Test;
namespace sa = swf::avm2;
namespace tk = sa::trait_kinds;

// Builds small ABC units in memory, loads their classes, and checks either the linked result or
// the exact error raised. A test fills an AbcBuilder; load_all then makes one unit from it and
// loads its classes by index, exporting each so that later ones can find it by name. Bases and
// interfaces must therefore be added to the builder before the classes that use them.
// NegativeFixtures sends a builder down the same path and compares the first error's class, id and
// text. Other tests go straight to the unit for methods, pool strings and multinames, or make
// classes and method records directly.
class Classes : public Avm2Test {
protected:
    // Loads every class of `b` in order into the movie domain, exporting each;
    // gives the first error.
    static Result<std::vector<gc::Gc<ClassData>>> load_all(Activation& act, const AbcBuilder& b) {
        // One unit serves the whole builder, so class indexes in traits refer to classes of the
        // same load. Another call to b.unit gives a separate unit with its own classes.
        auto unit = b.unit(act);
        std::vector<gc::Gc<ClassData>> out;
        for (uint32_t i = 0; i < b.abc.classes.size(); ++i) {
            // The first failure returns here. Classes exported by earlier rounds stay in the
            // domain, and the caller gets the error without the partial list.
            auto c = VINDLE_TRY(unit->load_class(i, act));
            Domain::export_class(act.gc(), act.domain(), c->name.local_name(), c->name.ns(), c);
            out.push_back(c);
        }
        return out;
    }
};

// Checks both halves of a loaded class, the instance side and its "$" class side, and that each
// leads back to the other.
TEST_F(Classes, PairIsLinkedAndNamed) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pkg = b.package("a.b");
        // The arguments of klass are name, superclass, instance traits, class traits, flags,
        // interfaces and protected namespace; the trailing ones may be left out.
        b.klass(b.qname(pkg, "Foo"), b.pub("Object"), {AbcBuilder::slot(b.pub("x"))});
        auto r = load_all(act, b);
        // gtest evaluates the streamed text only when the check fails, so r.error() is not touched
        // on a good result. The other tests rely on this too.
        ASSERT_TRUE(r) << r.error().debug_string();
        auto foo = (*r)[0];
        EXPECT_TRUE(foo->is_i_class());
        ASSERT_TRUE(foo->c_class());
        EXPECT_EQ(foo->c_class()->name.to_qualified_name().to_utf8(), "a.b::Foo$");
        EXPECT_TRUE(foo->c_class()->i_class() == foo);
        EXPECT_EQ(debug_string(*foo), "Class { name: \"a.b::Foo\" }");
        // The class side extends Class while the instance side extends Object: the two halves have
        // separate superclass chains.
        EXPECT_TRUE(foo->c_class()->superclass == act.avm2().class_class);
        EXPECT_TRUE(foo->c_class()->is_final());
        EXPECT_TRUE(foo->superclass == act.avm2().object_class);
        // The slot for x was declared with id 0, so the loader picks its place; the table must
        // still count it.
        EXPECT_EQ(foo->vtable_checked()->slot_count(), 1u);
        // Cached: the same class again.
        EXPECT_TRUE(*b.unit(act)->load_class(0, act) != foo);  // another unit, another class
    });
}

// The class side is named after the class with "$" added, in the name's own
// width: narrow, Latin-1 and wide names.
TEST_F(Classes, TheClassSideNameIsTheClassNameAndADollarSign) {
    run([&](Activation& act) {
        const char* names[] = {"Foo", "Gr\xC3\xBC\xC3\x9F", "\xE5\x90\x8D\xE5\x89\x8D", ""};
        AbcBuilder b;
        uint32_t pkg = b.package("a.b");
        // All the names go into one unit, so result i belongs to names[i] in the loop below.
        for (const char* n : names) b.klass(b.qname(pkg, n), b.pub("Object"), {});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        for (size_t i = 0; i < std::size(names); ++i) {
            AvmString local = (*r)[i]->name.local_name(), side = (*r)[i]->c_class()->name.local_name();
            EXPECT_EQ(side.to_utf8(), std::string(names[i]) + "$") << names[i];
            // Adding "$" must not change the storage width: a narrow name gives a narrow side name
            // and a wide one a wide side name. Comparing the UTF-8 text alone would not show a
            // difference.
            EXPECT_EQ(side.as_wstr().is_wide(), local.as_wstr().is_wide()) << names[i];
            EXPECT_TRUE((*r)[i]->c_class()->name.ns() == (*r)[i]->name.ns()) << names[i];
        }
    });
}

// The expected error of one fixture. The field what only labels failed checks; message is compared
// whole, including its "Error #id: " prefix.
struct NegativeCase {
    const char* what;
    ErrorClass cls;
    uint32_t id;
    std::string message;
};

// Each builds an ABC that fails to load, with the class, id and text of its error.
class NegativeFixtures : public Classes {
protected:
    // Loads the builder's classes and compares the first error with c. The ASSERT macros return
    // from the lambda, not from the calling test, so code after a call to expect still runs when a
    // check in here fails.
    void expect(AbcBuilder& b, const NegativeCase& c, bool library = false) {
        run(
            [&](Activation& act) {
                auto r = load_all(act, b);
                ASSERT_FALSE(r) << c.what;
                // facts takes the class, id and message out of the error. The result is tested
                // before use, and an error that yields none is printed through its debug string
                // instead.
                auto f = testing::facts(r.error());
                ASSERT_TRUE(f) << c.what << ": " << r.error().debug_string();
                EXPECT_EQ(f->cls, c.cls) << c.what;
                EXPECT_EQ(f->id, c.id) << c.what;
                EXPECT_EQ(f->message, c.message) << c.what;
            },
            library);
    }
};

TEST_F(NegativeFixtures, SuperclassNotFound1014) {
    AbcBuilder b;
    b.klass(b.pub("A"), b.qname(b.package("x.y"), "Missing"));
    expect(b, {"1014", ErrorClass::VerifyError, 1014, "Error #1014: Class x.y::Missing could not be found."});
}

// Object is found, so the 1014 can only come from the interface list. A name in the public
// namespace is printed without a package prefix.
TEST_F(NegativeFixtures, InterfaceNotFound1014) {
    AbcBuilder b;
    b.klass(b.pub("A"), b.pub("Object"), {}, {}, 0, {b.pub("IMissing")});
    expect(b, {"1014 interface", ErrorClass::VerifyError, 1014,
               "Error #1014: Class IMissing could not be found."});
}

TEST_F(NegativeFixtures, MethodIndex1027) {
    AbcBuilder b;
    b.klass(b.pub("A"), b.pub("Object"));
    // Index 99 replaces the initializer that klass set. The count of 2 in the message is made up
    // of the methods klass adds by itself, since the test adds none.
    b.abc.instances[0].init_method = {99};
    expect(b, {"1027", ErrorClass::VerifyError, 1027, "Error #1027: Method_info 99 exceeds method_count=2."});
}

TEST_F(NegativeFixtures, PoolIndex1032) {
    AbcBuilder b;
    // The arguments of slot are name, slot id and type name; 77 is thus a bad index for the type,
    // while the name x is valid.
    b.klass(b.pub("A"), b.pub("Object"), {AbcBuilder::slot(b.pub("x"), 0, 77)});
    // The limit in the message is one more than the stored entries, because index 0 is implicit
    // and has no entry of its own. The sum is taken after klass has added its names to the pool.
    expect(b, {"1032", ErrorClass::VerifyError, 1032,
               "Error #1032: Cpool index 77 is out of range " +
                   std::to_string(b.abc.constant_pool.multinames.size() + 1) + "."});
}

TEST_F(NegativeFixtures, ClassNameNotAQName1033) {
    AbcBuilder b;
    // A Multiname carries a namespace set, even if the set holds one namespace, and so cannot name
    // a class, which needs a QName. The expected text has two spaces after "entry", and the
    // comparison is exact.
    uint32_t set_name = b.multiname(sa::multinames::Multiname{{b.ns_set({b.package("")})}, {b.string("A")}});
    b.klass(set_name, b.pub("Object"));
    expect(b, {"1033", ErrorClass::VerifyError, 1033, "Error #1033: Cpool entry  is wrong type."});
}

// A trait named by a plain QName is read without making its multiname: every
// malformed name still fails with the error the made multiname gives, in the
// same order (a bad string index before an any namespace), and a name that
// loads is the one the multiname gives when code asks for it later.
TEST_F(Classes, TraitNamesFailAndLoadAsTheirMultinames) {
    run([&](Activation& act) {
        namespace m = sa::multinames;
        AbcBuilder b;
        uint32_t pub = b.package("");
        // Taken before the cases add strings of their own. The offsets from 40 up leave room for
        // those, so the indexes still lie past the end of the pool when it is read.
        const uint32_t strings = static_cast<uint32_t>(b.abc.constant_pool.strings.size());
        struct Case {
            const char* what;
            uint32_t name;
        };
        // Index 0 stands for "any" in a QName's namespace or name. The bad indexes all differ
        // (strings + 40, 41 and 42; 90 and 91), so the message shows which index was read first
        // when an entry has two faults.
        const Case cases[] = {
            {"any namespace", b.multiname(m::QName{{0}, {b.string("x")}})},
            {"no name", b.multiname(m::QName{{pub}, {0}})},
            {"any namespace and no name", b.multiname(m::QName{{0}, {0}})},
            {"string index out of range", b.multiname(m::QName{{pub}, {strings + 40}})},
            {"any namespace, string index out of range", b.multiname(m::QName{{0}, {strings + 41}})},
            {"namespace index out of range", b.multiname(m::QName{{90}, {b.string("x")}})},
            {"namespace and string out of range", b.multiname(m::QName{{91}, {strings + 42}})},
            {"attribute", b.multiname(m::QNameA{{pub}, {b.string("x")}})},
            {"namespace set", b.multiname(m::Multiname{{b.ns_set({pub})}, {b.string("x")}})},
            {"runtime namespace", b.multiname(m::RTQName{{b.string("x")}})},
            {"multiname index out of range", 500},
        };
        for (const Case& c : cases) {
            // Each case works on a copy of b, so classes do not pile up and the class under test
            // is at index 0. The multiname indexes stay valid because a copy keeps the pool.
            AbcBuilder one = b;
            one.klass(one.pub("A"), one.pub("Object"), {AbcBuilder::slot(c.name)});
            // The reference result: the name is made through its multiname outside any class load,
            // and the error that gives is what the trait loader must reproduce.
            auto eager = QName::from_abc_multiname(*one.unit(act), c.name, act);
            ASSERT_FALSE(eager) << c.what;
            auto want = testing::facts(eager.error());
            ASSERT_TRUE(want) << c.what;
            // The bad name is tried first as an instance trait and then as a class trait, since
            // klass takes the two lists separately.
            for (bool instance : {true, false}) {
                AbcBuilder k = b;
                if (instance)
                    k.klass(k.pub("A"), k.pub("Object"), {AbcBuilder::slot(c.name)});
                else
                    k.klass(k.pub("A"), k.pub("Object"), {}, {AbcBuilder::slot(c.name)});
                auto r = load_all(act, k);
                ASSERT_FALSE(r) << c.what;
                auto got = testing::facts(r.error());
                ASSERT_TRUE(got) << c.what << ": " << r.error().debug_string();
                EXPECT_EQ(got->cls, want->cls) << c.what;
                EXPECT_EQ(got->id, want->id) << c.what;
                EXPECT_EQ(got->message, want->message) << c.what;
            }
        }

        // Names that load: narrow, Latin-1 and wide texts, one also named by
        // another multiname entry of the same text.
        AbcBuilder k;
        uint32_t pkg = k.package("p.q");
        const char* texts[] = {"plain", "Gr\xC3\xBC\xC3\x9F", "\xE5\x90\x8D\xE5\x89\x8D"};
        std::vector<uint32_t> names;
        std::vector<sa::Trait> traits;
        for (const char* t : texts) {
            names.push_back(k.qname(pkg, t));
            traits.push_back(AbcBuilder::slot(names.back()));
        }
        // Asks for the text of names[0] once more, to look up the same property through a second
        // pool index at the end of the test.
        uint32_t again = k.qname(pkg, "plain");
        // A method among the slots makes four traits for three texts. It comes last, so loaded[i]
        // still matches texts[i].
        traits.push_back(k.method_trait(k.pub("m")));
        k.klass(k.pub("A"), k.pub("Object"), std::move(traits));
        auto unit = k.unit(act);
        auto c = unit->load_class(0, act);
        ASSERT_TRUE(c) << c.error().debug_string();
        const auto& loaded = (*c)->traits_checked();
        ASSERT_EQ(loaded.size(), std::size(texts) + 1);
        const TraitMap& map = (*c)->vtable_checked()->resolved_traits;
        for (size_t i = 0; i < std::size(texts); ++i) {
            const Trait& t = loaded[i];
            // Requested after the class has loaded, so the multiname is compared with a trait name
            // that already exists.
            auto mn = unit->pool_maybe_uninitialized_multiname(names[i], act);
            ASSERT_TRUE(mn) << texts[i];
            // Pointer equality, not equal text: the trait and the multiname must share one string
            // object from the pool.
            EXPECT_TRUE(t.name().local_name().ptr_eq((*mn)->m.local_name())) << texts[i];
            EXPECT_TRUE(t.name().ns() == (*mn)->m.namespace_set().at(0)) << texts[i];
            // The hash stored with the trait must agree with the multiname's, and on the next line
            // with one worked out afresh from the text. If they differed, a lookup by multiname
            // could miss a trait that is present.
            EXPECT_EQ(t.known_name_hash(), (*mn)->m.local_name_hash()) << texts[i];
            EXPECT_EQ(t.name_hash(), name_hash(t.name().local_name().as_wstr())) << texts[i];
            const Property* p = map.get_for_multiname((*mn)->m);
            ASSERT_TRUE(p) << texts[i];
            // Slots declared with id 0 are numbered from 0 in declaration order, so the property
            // for texts[2] has slot id 2.
            EXPECT_EQ(p->slot_id(), i) << texts[i];
        }
        auto other = unit->pool_maybe_uninitialized_multiname(again, act);
        ASSERT_TRUE(other);
        const Property* p = map.get_for_multiname((*other)->m);
        ASSERT_TRUE(p);
        // The second entry leads to the slot of "plain", the first text: properties are matched by
        // namespace and name, not by multiname index.
        EXPECT_EQ(p->slot_id(), 0u);
    });
}

TEST_F(NegativeFixtures, FunctionTrait1045) {
    AbcBuilder b;
    uint32_t m = b.method();
    // The trait is written out as a raw sa::Trait with a valid name and method, so what is left to
    // reject is its kind, printed as 5.
    b.klass(b.pub("A"), b.pub("Object"), {sa::Trait{{b.pub("f")}, tk::Function{0, {m}}, false, false, {}}});
    expect(b, {"1045", ErrorClass::VerifyError, 1045, "Error #1045: Unsupported traits kind=5."});
}

TEST_F(NegativeFixtures, Overrides1053) {
    struct Sub {
        const char* what;
        // Callbacks rather than finished traits, because a trait holds pool indexes and these must
        // come from the builder that will be loaded.
        std::function<sa::Trait(AbcBuilder&)> base, sub;
    };
    // The arguments of method_trait are name, override flag and final flag. In the second case the
    // base declares "other" while the subclass names m, so one expected message, which names the
    // subclass's member, fits all four.
    const Sub subs[] = {
        {"no override flag", [](AbcBuilder& b) { return b.method_trait(b.pub("m")); },
         [](AbcBuilder& b) { return b.method_trait(b.pub("m")); }},
        {"override of nothing", [](AbcBuilder& b) { return b.method_trait(b.pub("other")); },
         [](AbcBuilder& b) { return b.method_trait(b.pub("m"), true); }},
        {"override of a final method", [](AbcBuilder& b) { return b.method_trait(b.pub("m"), false, true); },
         [](AbcBuilder& b) { return b.method_trait(b.pub("m"), true); }},
        {"getter over a method", [](AbcBuilder& b) { return b.method_trait(b.pub("m")); },
         [](AbcBuilder& b) { return b.getter(b.pub("m"), true); }},
    };
    for (const auto& s : subs) {
        AbcBuilder b;
        uint32_t pkg = b.package("p");
        b.klass(b.qname(pkg, "Base"), b.pub("Object"), {s.base(b)});
        b.klass(b.qname(pkg, "Sub"), b.qname(pkg, "Base"), {s.sub(b)});
        // The class is printed with a dot here, p.Sub, while other messages such as 1103 print
        // p::G. The texts are compared exactly, so the two forms must not be swapped.
        expect(b, {s.what, ErrorClass::VerifyError, 1053, "Error #1053: Illegal override of m in p.Sub."});
    }
}

// A name the direct superclass only inherits is checked against the class
// that declares it, two classes up; under protected namespaces too, where
// each class names the member in its own protected namespace.
TEST_F(NegativeFixtures, OverridesAreCheckedAgainstEveryAncestor) {
    struct Case {
        const char* what;
        // The namespace is passed in because it varies with the case: the package p for both
        // classes, or each class's own protected namespace.
        std::function<sa::Trait(AbcBuilder&, uint32_t ns)> base, sub;
        bool is_protected;
        uint32_t id;  // 0: loads
    };
    const Case cases[] = {
        {"no override flag", [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); },
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); }, false, 1053},
        {"override of a final method",
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m"), false, true); },
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m"), true); }, false, 1053},
        {"getter over a method", [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); },
         [](AbcBuilder& b, uint32_t ns) { return b.getter(b.qname(ns, "m"), true); }, false, 1053},
        {"class trait over a slot", [](AbcBuilder& b, uint32_t ns) { return b.slot(b.qname(ns, "m")); },
         [](AbcBuilder& b, uint32_t ns) {
             // Class index 0 is Base, which is loaded by the time Sub is, so the index is valid
             // and the inherited slot m is the reason for the failure.
             return sa::Trait{{b.qname(ns, "m")}, tk::Class{0, {0}}, false, false, {}};
         },
         false, 1059},
        {"legal override", [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); },
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m"), true); }, false, 0},
        {"protected, no override flag",
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); },
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); }, true, 1053},
        {"protected, legal override",
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m")); },
         [](AbcBuilder& b, uint32_t ns) { return b.method_trait(b.qname(ns, "m"), true); }, true, 0},
    };
    for (const auto& c : cases) {
        AbcBuilder b;
        uint32_t pkg = b.package("p");
        // Gives a class its own protected namespace, such as "p:Base" or "p:Sub", or nothing in
        // the public cases, where value_or falls back to the package. In the protected cases the
        // two names of m have different namespaces, so comparing them directly would find no
        // override.
        auto prot = [&](const char* cls) -> std::optional<uint32_t> {
            if (!c.is_protected) return std::nullopt;
            return b.ns(sa::namespaces::Protected{{b.string(std::string("p:") + cls)}});
        };
        auto base_ns = prot("Base"), mid_ns = prot("Mid"), sub_ns = prot("Sub");
        // Enough names that the base's table is shared by its subclasses' maps.
        std::vector<sa::Trait> base_traits{c.base(b, base_ns.value_or(pkg))};
        // Twelve slots besides m bring the base to thirteen traits.
        for (int i = 0; i < 12; ++i) base_traits.push_back(b.slot(b.qname(pkg, "f" + std::to_string(i))));
        b.klass(b.qname(pkg, "Base"), b.pub("Object"), std::move(base_traits), {}, 0, {}, base_ns);
        // The middle class declares other names only.
        b.klass(b.qname(pkg, "Mid"), b.qname(pkg, "Base"),
                {b.method_trait(b.qname(mid_ns.value_or(pkg), "other")), b.slot(b.qname(pkg, "s"))}, {}, 0,
                {}, mid_ns);
        b.klass(b.qname(pkg, "Sub"), b.qname(pkg, "Mid"), {c.sub(b, sub_ns.value_or(pkg))}, {}, 0, {},
                sub_ns);
        // Case ids decide the expected outcome: 0 must load, 1053 is an illegal override, and the
        // remaining value, 1059, is the class trait.
        if (c.id == 0) {
            run([&](Activation& act) {
                auto r = load_all(act, b);
                EXPECT_TRUE(r) << c.what << ": " << r.error().debug_string();
            });
        } else if (c.id == 1053) {
            expect(b,
                   {c.what, ErrorClass::VerifyError, 1053, "Error #1053: Illegal override of m in p.Sub."});
        } else {
            expect(b, {c.what, ErrorClass::VerifyError, 1059,
                       "Error #1059: ClassInfo- is referenced before definition."});
        }
    }
}

TEST_F(Classes, PoolStringsKeepTheHashOfTheirText) {
    // Each pool string's hash is the one of its text, whether the string is
    // made through the hashed or the plain request, asked for first or
    // answered from the cache; a bad index stays an error every time.
    run([&](Activation& act) {
        AbcBuilder b;
        // The list mixes widths, includes a character that needs a surrogate pair, and has one
        // text that is not valid UTF-8, as a byte of 0xFF never is.
        const char* texts[] = {
            "a", "toString", "Gr\xC3\xBC\xC3\x9F", "\xE5\x90\x8D", "\xF0\x9F\x98\x80", "\xFF\xFEx", "Object"};
        // Index 0 is tested as well: it has no stored entry, yet both requests must answer it.
        std::vector<uint32_t> indices = {0};
        for (const char* t : texts) indices.push_back(b.string(t));
        // Stored strings start at index 1, so the last valid index equals the size. With 7
        // strings, 1 to 7 are valid and 8 is the first bad one.
        const uint32_t bad = static_cast<uint32_t>(b.abc.constant_pool.strings.size()) + 1;
        for (bool plain_first : {false, true}) {
            // A new unit for each order starts with nothing cached; reusing one would let the
            // first pass answer for the second.
            auto unit = b.unit(act);
            for (uint32_t i : indices) {
                SCOPED_TRACE(::testing::Message() << "index " << i << (plain_first ? ", plain first" : ""));
                std::optional<common::AvmAtom> first;
                if (plain_first) {
                    auto a = unit->pool_string(i, act);
                    ASSERT_TRUE(a);
                    first = *a;
                }
                // Round 0 makes the string, unless the plain request already has, and round 1
                // reads it back from the cache. The hash is recomputed from the text each time,
                // and each atom must equal the one before it.
                for (int round = 0; round < 2; ++round) {
                    auto r = unit->pool_string_hashed(i, act);
                    ASSERT_TRUE(r);
                    auto [atom, hash] = *r;
                    EXPECT_EQ(hash, wstr::str_hash_fnv(atom.as_wstr()));
                    if (first) EXPECT_EQ(atom, *first);
                    first = atom;
                }
            }
            // The second round checks that the first failure left nothing behind that would pass
            // for a string.
            for (int round = 0; round < 2; ++round) {
                auto r = unit->pool_string_hashed(bad, act);
                ASSERT_FALSE(r);
                auto got = testing::facts(r.error());
                ASSERT_TRUE(got);
                EXPECT_EQ(got->id, 1032u);
            }
        }
    });
}

// Sub's m carries the override flag, and its getter v does not, because Base has only the setter
// half of that accessor. Success of the load is the whole check.
TEST_F(Classes, LegalOverridesAndAccessorPairs) {
    run([&](Activation& act) {
        AbcBuilder b;
        b.klass(b.pub("Base"), b.pub("Object"),
                {b.method_trait(b.pub("m")), b.setter(b.pub("v")), b.slot(b.pub("s"))});
        // A getter over an inherited setter needs no override; a slot may
        // redeclare an inherited name whatever it was.
        b.klass(b.pub("Sub"), b.pub("Base"),
                {b.method_trait(b.pub("m"), true), b.getter(b.pub("v")), b.slot(b.pub("m2"))});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
    });
}

TEST_F(NegativeFixtures, ClassTraitOverInheritedName1059) {
    AbcBuilder b;
    b.klass(b.pub("Base"), b.pub("Object"), {b.slot(b.pub("Inner"))});
    b.klass(b.pub("Inner"), b.pub("Object"));
    // Class index 1 is Inner, loaded before Sub at index 2. The class is therefore available, and
    // the error comes from the slot named Inner that Sub inherits from Base.
    b.klass(b.pub("Sub"), b.pub("Base"), {sa::Trait{{b.pub("Inner")}, tk::Class{0, {1}}, false, false, {}}});
    expect(b, {"1059", ErrorClass::VerifyError, 1059,
               "Error #1059: ClassInfo- is referenced before definition."});
}

TEST_F(NegativeFixtures, ClassIndex1060) {
    AbcBuilder b;
    // The unit holds one class, so 0 is the only valid index and 5 is past the end.
    b.klass(b.pub("A"), b.pub("Object"), {sa::Trait{{b.pub("C")}, tk::Class{0, {5}}, false, false, {}}});
    expect(b, {"1060", ErrorClass::VerifyError, 1060, "Error #1060: ClassInfo 5 exceeds class_count=1."});
}

TEST_F(NegativeFixtures, NativeInLoadedCode1079) {
    AbcBuilder b;
    // The arguments of method are parameters, return type and flags. The trait below is written by
    // hand so that it can point at this native method.
    uint32_t native = b.method({}, 0, sa::MethodFlags::NATIVE);
    b.klass(b.pub("A"), b.pub("Object"),
            {sa::Trait{{b.pub("n")}, tk::Method{0, {native}}, false, false, {}}});
    expect(b, {"1079", ErrorClass::VerifyError, 1079,
               "Error #1079: Native methods are not allowed in loaded code."});
}

TEST_F(NegativeFixtures, FinalBase1103) {
    AbcBuilder b;
    uint32_t pkg = b.package("p");
    // Flag value 2 marks the class final. F itself loads without error; the failure comes with G,
    // and the message names G rather than its base.
    b.klass(b.qname(pkg, "F"), b.pub("Object"), {}, {}, 2);
    b.klass(b.qname(pkg, "G"), b.qname(pkg, "F"));
    expect(b, {"1103", ErrorClass::VerifyError, 1103,
               "Error #1103: Class p::G cannot extend final base class."});
}

TEST_F(NegativeFixtures, SlotConflict1107) {
    AbcBuilder b;
    // Both traits ask for slot 1. A nonzero id is a fixed request, so the loader may not move y
    // elsewhere as it could with id 0.
    b.klass(b.pub("A"), b.pub("Object"), {b.slot(b.pub("x"), 1), b.slot(b.pub("y"), 1)});
    expect(b, {"1107", ErrorClass::VerifyError, 1107,
               "Error #1107: The ABC data is corrupt, attempt to read out of bounds."});
}

TEST_F(NegativeFixtures, NestedClassTraitsStopAtTheDepthLimit1107) {
    // Class i holds class i + 1 as a trait, 200 deep.
    AbcBuilder b;
    // Loading class 0 loads class 1 through its trait, and so on down the chain. Class 199 points
    // back to class 0, so each index is below the class count of 200 and 1060 cannot be the cause:
    // the nesting itself has to be stopped.
    for (uint32_t i = 0; i < 200; ++i)
        b.klass(b.pub("C" + std::to_string(i)), b.pub("Object"),
                {sa::Trait{{b.pub("N")}, tk::Class{0, {i + 1 < 200 ? i + 1 : 0}}, false, false, {}}});
    expect(b, {"1107 depth", ErrorClass::VerifyError, 1107,
               "Error #1107: The ABC data is corrupt, attempt to read out of bounds."});
}

TEST_F(NegativeFixtures, ExtendsInterface1110) {
    AbcBuilder b;
    uint32_t pkg = b.package("p");
    // Flag value 4 marks an interface, and superclass index 0 means it has none.
    b.klass(b.qname(pkg, "I"), 0, {}, {}, 4);
    b.klass(b.qname(pkg, "C"), b.qname(pkg, "I"));
    expect(b, {"1110", ErrorClass::VerifyError, 1110, "Error #1110: p::C cannot extend p.I."});
}

TEST_F(NegativeFixtures, ImplementsClass1111) {
    AbcBuilder b;
    uint32_t pkg = b.package("p");
    b.klass(b.qname(pkg, "K"), b.pub("Object"));
    // K loads as an ordinary class without flag 4, so it can be found by name but is refused in an
    // interface list. C prints with "::" and K with a dot.
    b.klass(b.qname(pkg, "C"), b.pub("Object"), {}, {}, 0, {b.qname(pkg, "K")});
    expect(b, {"1111", ErrorClass::VerifyError, 1111, "Error #1111: p::C cannot implement p.K."});
}

TEST_F(NegativeFixtures, TypeApplicationOnPlainClass1127) {
    AbcBuilder b;
    uint32_t obj = b.pub("Object");
    // Object applied to Object as a type parameter. The base is a real class that takes no
    // parameters, so the lookup succeeds and the application fails, with a TypeError where the
    // neighbouring fixtures expect a VerifyError.
    uint32_t applied = b.multiname(sa::multinames::TypeName{{obj}, {{obj}}});
    b.klass(b.pub("A"), applied);
    expect(b, {"1127", ErrorClass::TypeError, 1127,
               "Error #1127: Type application attempted on a non-parameterized type."});
}

TEST_F(Classes, FailedLoadIsRemembered) {
    run([&](Activation& act) {
        AbcBuilder b;
        b.klass(b.pub("A"), b.pub("Object"), {b.slot(b.pub("x"), 1), b.slot(b.pub("y"), 1)});
        auto unit = b.unit(act);
        auto first = unit->load_class(0, act);
        ASSERT_FALSE(first);
        auto second = unit->load_class(0, act);
        ASSERT_FALSE(second);
        EXPECT_EQ(testing::facts(second.error())->id, 1107u);
        // Object identity, not just an equal id: the second request must hand back the stored
        // error. Loading again would create a new error object with the same text.
        EXPECT_TRUE(second.error().record().object == first.error().record().object);
    });
}

TEST_F(Classes, InterfacesGatheredOnce) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pkg = b.package("p");
        b.klass(b.qname(pkg, "I"), 0, {}, {}, 4);
        b.klass(b.qname(pkg, "J"), 0, {}, {}, 4, {b.qname(pkg, "I")});
        b.klass(b.qname(pkg, "Base"), b.pub("Object"), {}, {}, 0, {b.qname(pkg, "I")});
        b.klass(b.qname(pkg, "C"), b.qname(pkg, "Base"), {}, {}, 0, {b.qname(pkg, "J"), b.qname(pkg, "I")});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        const auto& ifaces = (*r)[3]->interfaces_checked();
        ASSERT_EQ(ifaces.size(), 2u);
        EXPECT_TRUE(ifaces[0] == (*r)[1]);
        EXPECT_TRUE(ifaces[1] == (*r)[0]);
    });
}

// Past a short list the seen interfaces are tracked another way: still each
// once, in the order the walk first meets them (own declarations, then the
// superclass's).
TEST_F(Classes, ManyInterfacesGatheredOnce) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pkg = b.package("p");
        constexpr uint32_t N = 24;
        std::vector<uint32_t> names;
        for (uint32_t i = 0; i < N; ++i) {
            // Interface i is class index i in the load result; the final comparison depends on
            // this.
            names.push_back(b.qname(pkg, "I" + std::to_string(i)));
            b.klass(names.back(), 0, {}, {}, 4);
        }
        // Base: I0..I11; C extends Base with I23 down to I6 (I6..I11 repeated).
        std::vector<uint32_t> base(names.begin(), names.begin() + 12);
        // Eighteen names counted from the back: I23 down to I6.
        std::vector<uint32_t> own(names.rbegin(), names.rbegin() + 18);
        b.klass(b.qname(pkg, "Base"), b.pub("Object"), {}, {}, 0, base);
        b.klass(b.qname(pkg, "C"), b.qname(pkg, "Base"), {}, {}, 0, own);
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        std::vector<uint32_t> want;
        // The condition compares before it decrements, so the body sees 23 down to 6. Base then
        // adds only I0 to I5, as its I6 to I11 are already present: 18 + 6 = 24 entries.
        for (uint32_t i = N; i-- > 6;) want.push_back(i);
        for (uint32_t i = 0; i < 6; ++i) want.push_back(i);
        // The interfaces take indexes 0 to 23, Base is 24 and C is 25, which is N + 1.
        const auto& ifaces = (*r)[N + 1]->interfaces_checked();
        ASSERT_EQ(ifaces.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(ifaces[k] == (*r)[want[k]]) << k;
    });
}

TEST_F(Classes, MethodsAndDisplayNames) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pkg = b.package("flash.display");
        b.klass(b.qname(pkg, "Sprite"), b.pub("Object"),
                {b.method_trait(b.pub("addChild")), b.getter(b.pub("score")), b.setter(b.pub("score"))});
        // These three methods belong to no trait. They must be added before load_all, which builds
        // the unit from the builder, and their indexes are used further down to load them by hand.
        uint32_t lonely = b.method();
        b.abc.methods[lonely].name = {b.string("helper")};
        uint32_t fn = b.method();
        b.abc.methods[fn].name = {b.string("")};
        uint32_t unnamed = b.method();
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto sprite = (*r)[0];
        // Binding records the owning class on the trait methods, which gives the
        // "flash.display::Sprite/" part of the names below.
        ASSERT_TRUE(Class::bind_methods(sprite, act));
        ASSERT_TRUE(Class::bind_methods(sprite->c_class(), act));
        const auto& traits = sprite->traits_checked();
        EXPECT_EQ(display_function(*traits[0].method().data()), "flash.display::Sprite/addChild()");
        EXPECT_EQ(display_function(*traits[1].method().data()), "flash.display::Sprite/get score()");
        EXPECT_EQ(display_function(*traits[2].method().data()), "flash.display::Sprite/set score()");
        // The initializers are marked as bound by hand here. The instance one prints as the class
        // name alone and the class-side one as "Sprite$cinit".
        auto init = sprite->initializer;
        init->bound = true;
        init->bound_class = sprite;
        EXPECT_EQ(display_function(*init.data()), "flash.display::Sprite()");
        auto cinit = sprite->c_class()->initializer;
        cinit->bound = true;
        cinit->bound_class = sprite->c_class();
        EXPECT_EQ(display_function(*cinit.data()), "flash.display::Sprite$cinit()");
        // load_all does not return its unit, so it is taken from a method that came from it; the
        // indexes saved above are valid in that unit.
        auto unit = sprite->initializer->unit;
        Method h = *unit->load_method(lonely, false, act);
        h->bound = true;
        h->bound_class = sprite;
        EXPECT_EQ(display_function(*h.data()), "flash.display::Sprite/helper()");
        // Loaded as a free function (the second argument is true) and bound without a class, so no
        // class name appears in front.
        Method f = *unit->load_method(fn, true, act);
        f->bound = true;
        EXPECT_EQ(display_function(*f.data()), "Function/<anonymous>()");
        Method g = *unit->load_method(unnamed, true, act);
        g->bound = true;
        // This method was given no name, so the display falls back on its index in the unit.
        EXPECT_EQ(display_function(*g.data()), "MethodInfo-" + std::to_string(unnamed) + "()");
        // f was loaded as a function and declares no parameters, the combination that makes the
        // argument count lenient.
        EXPECT_TRUE(f->lenient_arity);

        // A method bound to a second class is 1107.
        auto other = testing::complete_class(
            act, QName(act.avm2().namespaces.public_all(), AvmString::new_utf8(act.gc(), "O")),
            act.avm2().object_class, 0, {traits[0]});
        EXPECT_AVM2_ERROR(Class::bind_methods(other, act), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");

        // Three frames, innermost first.
        CallStack cs;
        // Frames are pushed outermost first, as calls happen, and the text lists them in reverse.
        cs.push(traits[0].method().data());
        cs.push(traits[1].method().data());
        cs.push(init.data());
        EXPECT_EQ(cs.to_string(),
                  "\n\tat flash.display::Sprite()\n\tat flash.display::Sprite/get score()\n\tat "
                  "flash.display::Sprite/addChild()");
    });
}

// Names beyond ASCII keep their units in the call-stack text, in the text
// the error natives read (units) as in the UTF-8 form; an unpaired surrogate
// reads U+FFFD in both.
TEST_F(Classes, CallStackTextKeepsNamesBeyondAscii) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t pkg = b.package("p\xC3\xA4\xE4\xB8\x96");  // "pä世"
        b.klass(
            b.qname(pkg, "K\xED\xA0\x80x"), b.pub("Object"),  // "K", U+D800, "x"
            {b.method_trait(b.pub("m\xF0\x9F\x98\x80")), b.method_trait(b.pub("\xC3\xA9"))});  // "m😀", "é"
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        auto k = (*r)[0];
        ASSERT_TRUE(Class::bind_methods(k, act));
        const wstr::WStr local = k->name.local_name().as_wstr();
        // Three units show that the lone surrogate went through the pool as one unit and was not
        // dropped or replaced on loading. The replacement belongs to the printed text alone.
        ASSERT_EQ(local.len(), 3u);
        ASSERT_EQ(local.unit(1), 0xD800) << "the pool keeps the lone surrogate";
        const auto& traits = k->traits_checked();
        CallStack cs;
        cs.push(traits[0].method().data());
        cs.push(traits[1].method().data());
        const std::string want =
            "\n\tat p\xC3\xA4\xE4\xB8\x96::K\xEF\xBF\xBDx/\xC3\xA9()"
            "\n\tat p\xC3\xA4\xE4\xB8\x96::K\xEF\xBF\xBDx/m\xF0\x9F\x98\x80()";
        EXPECT_EQ(cs.to_string(), want);
        wstr::WString units;
        write_call_stack(units, cs);
        EXPECT_EQ(units.to_utf8(), want);
        // Walks the units pair by pair: a high surrogate needs a low one right after it, and both
        // are then skipped. A low surrogate met on its own fails.
        for (size_t i = 0; i < units.len(); ++i)
            if (units[i] >= 0xD800 && units[i] <= 0xDBFF) {
                ASSERT_LT(i + 1, units.len());
                EXPECT_TRUE(units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) << "unpaired at " << i;
                ++i;
            } else {
                EXPECT_FALSE(units[i] >= 0xDC00 && units[i] <= 0xDFFF) << "unpaired at " << i;
            }
        // A narrow name after a wide one, and the frames of a narrow-only stack.
        CallStack narrow;
        narrow.push(traits[1].method().data());
        wstr::WString more;
        // The text starts out narrow with content already in it. write_call_stack must append
        // after that content and widen the string for the package name.
        more.push_str(wstr::WStr("Error: x"));
        write_call_stack(more, narrow);
        EXPECT_EQ(more.to_utf8(), "Error: x\n\tat p\xC3\xA4\xE4\xB8\x96::K\xEF\xBF\xBDx/\xC3\xA9()");
    });
}

// A method may load while its parameter type is still unknown, because types are looked up in
// resolve_info. A failed lookup must leave the method unresolved, so that it can succeed once the
// class is exported.
TEST_F(Classes, SignaturesResolveOnceTheClassExists) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t later = b.qname(b.package("q"), "Later");
        uint32_t m = b.method({sa::MethodParam{{later}, {}, {}}});
        auto unit = b.unit(act);
        Method method = *unit->load_method(m, false, act);
        EXPECT_AVM2_ERROR(Method::resolve_info(act, method), VerifyError, 1014,
                          "Error #1014: Class q::Later could not be found.");
        EXPECT_FALSE(method->resolved);
        // Namespace 1 is the one made for "q" above, so this class gets the very name that the
        // parameter type asks for.
        auto cls = testing::complete_class(
            act, QName(*unit->pool_namespace(1, act), AvmString::new_utf8(act.gc(), "Later")),
            act.avm2().object_class);
        Domain::export_class(act.gc(), act.domain(), cls->name.local_name(), cls->name.ns(), cls);
        ASSERT_TRUE(Method::resolve_info(act, method));
        EXPECT_TRUE(method->resolved_params[0].param_type == cls);
    });
}

// Parameter lists of every length keep each parameter's declared type and
// default in order; a parameter that fails to load leaves no method behind.
TEST_F(Classes, LoadedMethodsKeepEveryParameter) {
    // The lengths cover an empty list, a single entry and longer ones, so a change in how
    // signatures are stored is tested at several sizes.
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{9}}) {
        SCOPED_TRACE(count);
        run([&](Activation& act) {
            AbcBuilder b;
            const uint32_t type = b.qname(b.package("q"), "T");
            // The first stored int has index 1, which is the index the Int defaults below refer
            // to.
            b.abc.constant_pool.ints.push_back(41);
            std::vector<sa::MethodParam> params(count);
            for (size_t i = 0; i < count; ++i) {
                if (i % 2 == 0) params[i].param_type = {type};
                // The trailing half has defaults: an int, then the parameter's own text.
                if (2 * i >= count) {
                    const std::string text = "d" + std::to_string(i);
                    params[i].default_value =
                        i % 2 == 0 ? sa::DefaultValue{sa::default_values::Int{{1}}}
                                   : sa::DefaultValue{sa::default_values::String{{b.string(text)}}};
                }
            }
            const uint32_t m = b.method(params);
            auto unit = b.unit(act);
            auto loaded = unit->load_method(m, true, act);
            ASSERT_TRUE(loaded) << loaded.error().debug_string();
            const MethodData& md = *loaded->data();
            ASSERT_EQ(md.signature.size(), count);
            EXPECT_EQ(md.signature.empty(), count == 0);
            for (size_t i = 0; i < count; ++i) {
                SCOPED_TRACE(i);
                const ParamConfig& p = md.signature[i];
                if (i % 2 == 0) {
                    ASSERT_TRUE(p.param_type);
                    EXPECT_EQ(p.param_type->m.local_name().to_utf8(), "T");
                } else {
                    EXPECT_FALSE(p.param_type);
                }
                ASSERT_EQ(p.default_value.has_value(), 2 * i >= count);
                if (!p.default_value) continue;
                if (i % 2 == 0)
                    EXPECT_EQ(p.default_value->as_integer(), 41);
                else
                    EXPECT_EQ(p.default_value->as_string().to_utf8(), "d" + std::to_string(i));
            }
            // All these methods are loaded as functions, so the empty parameter list alone decides
            // whether the argument count is lenient.
            EXPECT_EQ(md.lenient_arity, count == 0);
        });
    }
    run([&](Activation& act) {
        // The third parameter's default names an int the pool lacks: 1032, and
        // nothing cached, so a second load fails the same way.
        AbcBuilder b;
        std::vector<sa::MethodParam> params(3);
        // This default is valid, so loading gets partway through the list before the third
        // parameter fails. The int pool is empty, which makes the limit in the message 1.
        params[1].default_value = sa::DefaultValue{sa::default_values::True{}};
        params[2].default_value = sa::DefaultValue{sa::default_values::Int{{7}}};
        const uint32_t m = b.method(params);
        auto unit = b.unit(act);
        for (int round = 0; round < 2; ++round)
            EXPECT_AVM2_ERROR(unit->load_method(m, false, act), VerifyError, 1032,
                              "Error #1032: Cpool index 7 is out of range 1.");
    });
}

// A list built entry by entry keeps its entries as it grows and shrinks.
TEST_F(Classes, ParameterListsBuiltEntryByEntry) {
    run([&](Activation& act) {
        auto m = act.gc().alloc<MethodData>();
        for (int i = 0; i < 9; ++i) m->signature.push_back(ParamConfig{{}, Value::integer(i)});
        // Growing from 9 to 12 must keep the first nine values and add three entries without a
        // default.
        m->signature.resize(12);
        ASSERT_EQ(m->signature.size(), 12u);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(m->signature[i].default_value->as_integer(), i);
        for (size_t i = 9; i < 12; ++i) EXPECT_FALSE(m->signature[i].default_value);
        // Shrinking to 2 drops the entry at index 2, whose default was 2. The next push lands
        // there and must read 20, with index 1 untouched.
        m->signature.resize(2);
        m->signature.push_back(ParamConfig{{}, Value::integer(20)});
        ASSERT_EQ(m->signature.size(), 3u);
        EXPECT_EQ(m->signature[1].default_value->as_integer(), 1);
        EXPECT_EQ(m->signature[2].default_value->as_integer(), 20);
    });
}

// An RTQNameL takes its namespace and name from the stack at run time, so it cannot name a type
// when a method is loaded. Loading stops with a host error that gives the multiname's index, and
// its debug string is compared.
TEST_F(Classes, SignatureOfLazyTypeIs1014WithBrackets) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t rt = b.multiname(sa::multinames::RTQNameL{});
        // Here the lazy name is the return type.
        uint32_t m = b.method({}, rt);
        // A lazy parameter type, after a typed parameter.
        uint32_t p = b.method({sa::MethodParam{{b.pub("int")}, std::nullopt, std::nullopt},
                               sa::MethodParam{{rt}, std::nullopt, std::nullopt}});
        auto unit = b.unit(act);
        for (uint32_t method : {m, p}) {
            // A second load gives the error again: nothing half-built is kept.
            for (int round = 0; round < 2; ++round) {
                auto r = unit->load_method(method, false, act);
                ASSERT_FALSE(r) << method << " " << round;
                EXPECT_EQ(r.error().debug_string(),
                          "HostError(\"Multiname " + std::to_string(rt) + " is not static\")")
                    << method << " " << round;
            }
        }
    });
}

// Sub's m overrides Base's properly as far as loading looks: same kind, flag set. The declared
// return types are compared later, in validate_signatures, so load_all succeeds and the separate
// call gives the error.
TEST_F(Classes, ReturnTypeMismatchIs1053InValidateSignatures) {
    run([&](Activation& act) {
        AbcBuilder b;
        uint32_t int_name = b.pub("Object");
        uint32_t typed = b.method({}, int_name);
        b.klass(b.pub("Base"), b.pub("Object"), {b.method_trait(b.pub("m"))});
        // In a raw sa::Trait the final flag comes before the override flag, the reverse of
        // method_trait's arguments, so this m is an override and not final.
        b.klass(b.pub("Sub"), b.pub("Base"),
                {sa::Trait{{b.pub("m")}, tk::Method{0, {typed}}, false, true, {}}});
        auto r = load_all(act, b);
        ASSERT_TRUE(r) << r.error().debug_string();
        // Index 1 is Sub, the overriding class; the check starts from it and names it in the
        // message.
        EXPECT_AVM2_ERROR(Class::validate_signatures((*r)[1], act), VerifyError, 1053,
                          "Error #1053: Illegal override of m in Sub.");
    });
}

}  // namespace
}  // namespace vindle::avm2
