// ArrayObject: which names are array indices, the element paths of the kind's
// operations (and where they hand over to the default path), enumeration of
// elements before dynamic properties, error 1000 at the length limit, tracing
// of the elements, and the borrow cell's conflicts.
#include <gtest/gtest.h>

#include "core/avm2/object/array_object.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"

namespace vindle::avm2 {
namespace array_object_test {

using testing::Avm2Test;

// Adds nothing to Avm2Test, which supplies run and arena_. The borrow cell test at the end is a
// plain TEST because it needs neither.
class ArrayObjects : public Avm2Test {};

AvmString str(Activation& act, std::string_view text) { return AvmString::new_utf8(act.gc(), text); }

// Makes a qualified name in the public namespace, so digits such as "2" reach the array operations
// as a name to be parsed, not as a ready index.
Multiname pub_name(Activation& act, std::string_view text) {
    return Multiname::new_qname(act.avm2().namespaces.public_all(), str(act, text));
}

// Nothing is cached here: each call goes through complete_class again, so a test should not rely
// on two arrays from new_array having the same class.
gc::Gc<ClassData> array_class(Activation& act) {
    return testing::complete_class(act, QName(act.avm2().namespaces.public_all(), str(act, "Array")),
                                   act.avm2().object_class);
}

// The reference does not root the object. Use it only inside the run callback that got it; to keep
// an array across callbacks, stash it as ElementsAreTracedWithTheObject does.
ArrayObjectData& data(Object o) {
    auto* a = o.as<ArrayObjectData>();
    if (!a) fatal("not an array");
    return *a;
}

// An array of a class without a class object (the allocator and the Array
// class object are tested with class objects in object_access_test).
Object make_array(Activation& act, gc::Gc<ClassData> cls, ArrayStorage storage = ArrayStorage()) {
    return Object(act.gc().alloc<ArrayObjectData>(cls, Object(), cls->vtable, std::move(storage)));
}

ArrayObjectData& new_array(Activation& act) { return data(make_array(act, array_class(act))); }

// An empty optional means that the element path gave no value and the caller should go on to the
// default path. It prints as "none", so no test may store a string with that text.
std::string shown(const std::optional<Value>& v) { return v ? v->to_display() : "none"; }

TEST_F(ArrayObjects, CanonicalIndexTexts) {
    run([&](Activation& act) {
        // An index is plain decimal digits with no sign, space, fraction or leading zero, from 0
        // to 4294967294. The top value is 2^32 - 2 because the length is index + 1 and must still
        // fit in 32 bits. 10000000000 does not fit at all; arithmetic that wrapped would turn it
        // into 1410065408 instead of refusing it.
        const std::pair<const char*, std::optional<uint32_t>> cases[] = {
            {"0", 0u},
            {"7", 7u},
            {"4294967294", 4294967294u},
            {"", std::nullopt},
            {"01", std::nullopt},
            {"-1", std::nullopt},
            {"1.0", std::nullopt},
            {"+1", std::nullopt},
            {" 1", std::nullopt},
            {"1 ", std::nullopt},
            {"4294967295", std::nullopt},
            {"10000000000", std::nullopt},
            {"00", std::nullopt},
            {"1e3", std::nullopt},
            {"0x10", std::nullopt},
        };
        for (const auto& [text, want] : cases) {
            EXPECT_EQ(array_index_text(str(act, text).as_wstr()), want) << '"' << text << '"';
            EXPECT_EQ(array_index_name(pub_name(act, text)), want) << '"' << text << '"';
        }
        // Digits in 16-bit units still count; a unit above 255 never is a digit.
        const uint16_t wide[] = {'1', '2'};
        EXPECT_EQ(array_index_text(wstr::WStr::from_units(std::span<const uint16_t>(wide))), 12u);
        // A bad unit after a good digit makes the whole text fail; the parse must not stop early
        // and return 1.
        const uint16_t arabic[] = {'1', 0x0661};  // ARABIC-INDIC DIGIT ONE
        EXPECT_EQ(array_index_text(wstr::WStr::from_units(std::span<const uint16_t>(arabic))), std::nullopt);
    });
}

TEST_F(ArrayObjects, OnlyPublicNonAttributeNamesAreIndices) {
    run([&](Activation& act) {
        auto seven = str(act, "7");
        auto priv = Namespace::make(act.gc(), NamespaceKind::Private, act.strings().intern_static("A"));
        auto pub = act.avm2().namespaces.public_all();
        EXPECT_EQ(array_index_name(Multiname::new_qname(priv, seven)), std::nullopt);
        EXPECT_EQ(array_index_name(Multiname(NamespaceSet::single(pub), seven, MultinameFlags::ATTRIBUTE)),
                  std::nullopt);
        EXPECT_EQ(array_index_name(Multiname(NamespaceSet::single(pub), AvmString())), std::nullopt)
            << "the any-name";
        // One public namespace anywhere in the set is enough. It stands second here, so a check of
        // the first entry alone would miss it.
        auto list = act.gc().alloc<NamespaceList>(std::vector<Namespace>{priv, Namespace(pub)});
        EXPECT_EQ(array_index_name(Multiname(NamespaceSet::multiple(list), seven)), 7u);
    });
}

TEST_F(ArrayObjects, ElementsAndTheDefaultPath) {
    run([&](Activation& act) {
        ArrayObjectData& a = new_array(act);
        ASSERT_TRUE(array_set_index_property(act, a, 0, Value::integer(1)));
        // Storing at index 2 when the length is 1 raises the length to 3 and leaves index 1 as a
        // hole. ASSERT_TRUE on the result sees only that no error was raised; the length check
        // that follows shows that the array took the name.
        ASSERT_TRUE(array_set_property_local(act, a, pub_name(act, "2"), Value::integer(3)));  // [1, hole, 3]
        EXPECT_EQ(a.storage()->length(), 3u);

        EXPECT_EQ(shown(array_get_property_local(a, pub_name(act, "0"))), "1");
        EXPECT_EQ(shown(array_get_property_local(a, pub_name(act, "1"))), "none")
            << "a hole reads the default path";
        EXPECT_EQ(shown(array_get_property_local(a, pub_name(act, "5"))), "none");
        EXPECT_EQ(shown(array_get_index_property(a, 2)), "3");
        EXPECT_EQ(shown(array_get_index_property(a, 1)), "none");

        // There are three answers: true for a filled element, false for a hole, and nullopt for a
        // name that is no index and so is left to the default path.
        EXPECT_EQ(array_has_own_property(a, pub_name(act, "0")), true);
        EXPECT_EQ(array_has_own_property(a, pub_name(act, "1")), false);
        EXPECT_EQ(array_has_own_property(a, pub_name(act, "x")), std::nullopt);
        EXPECT_EQ(array_property_is_enumerable(a, str(act, "1").as_wstr()), true) << "holes too";
        // Index 3 equals the length, so it lies just outside the range for which the array
        // answers.
        EXPECT_EQ(array_property_is_enumerable(a, str(act, "3").as_wstr()), std::nullopt);

        // Deleting a hole, or an index past the end, counts as success. Only a name that is no
        // index gives nullopt.
        EXPECT_EQ(array_delete_property_local(act.gc(), a, pub_name(act, "1")), true);
        EXPECT_EQ(array_delete_property_local(act.gc(), a, pub_name(act, "9")), true);
        EXPECT_EQ(array_delete_property_local(act.gc(), a, pub_name(act, "x")), std::nullopt);
        EXPECT_EQ(a.storage()->length(), 3u);
        // Deleting an element leaves a hole and does not move the later elements down.
        EXPECT_EQ(array_delete_property_local(act.gc(), a, pub_name(act, "0")), true);
        EXPECT_EQ(shown(array_get_index_property(a, 0)), "none");

        // 01 is a dynamic name: the element 1 and the length stay as they were.
        auto r = array_set_property_local(act, a, pub_name(act, "01"), Value::integer(5));
        ASSERT_TRUE(r);
        // The result has two levels: r tells whether the call passed without an error, *r whether
        // the array took the name. False hands the store to the caller's dynamic path, which does
        // not run here.
        EXPECT_FALSE(*r);
        EXPECT_EQ(a.storage()->length(), 3u);
        EXPECT_EQ(shown(array_get_index_property(a, 1)), "none");
    });
}

TEST_F(ArrayObjects, TheLargestIndexAndTheFirstDynamicName) {
    run([&](Activation& act) {
        ArrayObjectData& a = new_array(act);
        ASSERT_EQ(array_set_property_local(act, a, pub_name(act, "4294967294"), Value::integer(1)), true);
        // The highest index gives 4294967294 + 1, the largest length that 32 bits hold. With a
        // single element that far out, the storage has to be in the sparse form.
        EXPECT_EQ(a.storage()->length(), 4294967295u);
        EXPECT_EQ(a.storage()->form(), ArrayStorage::Form::Sparse);

        ArrayObjectData& b = new_array(act);
        ASSERT_EQ(array_set_property_local(act, b, pub_name(act, "4294967295"), Value::integer(1)), false);
        EXPECT_EQ(b.storage()->length(), 0u);
    });
}

TEST_F(ArrayObjects, GrowthPastTheLengthLimitIsError1000) {
    run([&](Activation& act) {
        ArrayObjectData& a = new_array(act);
        ASSERT_TRUE(array_set_index_property(act, a, 4294967294u, Value::integer(1)));
        // A numeric index does not pass through the name rules, so 4294967295 gets as far as the
        // storage here, while the same digits as a name become a dynamic property. It would need a
        // length of 2^32.
        EXPECT_AVM2_ERROR(array_set_index_property(act, a, 4294967295u, Value::integer(2)), Error, 1000,
                          "Error #1000: The system is out of memory.");
        // The failed store must leave the array as it was: same length, still one element.
        EXPECT_EQ(a.storage()->length(), 4294967295u);
        EXPECT_EQ(a.storage()->count(), 1u);
    });
}

// A dynamic-property table stand-in: slot -> (name, enumerable); empty slots are none.
struct FakeDynamic {
    std::vector<std::optional<std::pair<std::string, bool>>> slots;
    // The search includes from itself, so resuming after slot s means passing s + 1. With x,
    // empty, hidden, y: next(0) is 0, next(1) is 3 and next(4) is none.
    std::optional<uint32_t> next(uint32_t from) const {
        for (uint32_t s = from; s < slots.size(); ++s)
            if (slots[s] && slots[s]->second) return s;
        return std::nullopt;
    }
};

// Walks the array as a for-in loop would: start at cursor 0, pass the last cursor back in, and ask
// for the name at each stop.
std::vector<std::string> enumerate(Activation& act, const ArrayObjectData& a, const FakeDynamic& dynamic) {
    std::vector<std::string> names;
    uint32_t cursor = 0;
    // The bound turns a cursor that never advances into a wrong list instead of a hang. It also
    // cuts the list at 100 names.
    for (int guard = 0; guard < 100; ++guard) {
        auto next = array_get_next_enumerant(a, cursor, [&](uint32_t from) { return dynamic.next(from); });
        if (!next) break;
        cursor = *next;
        Value name = array_get_enumerant_name(a, cursor, [&](uint32_t slot) {
            if (slot >= dynamic.slots.size() || !dynamic.slots[slot]) return Value::null();
            return Value::string(str(act, dynamic.slots[slot]->first));
        });
        // Integer and Number can print the same digits, so the prefix keeps them apart. Names of
        // other kinds, such as the dynamic strings, get none.
        std::string kind = name.kind() == Value::Kind::Integer  ? "int "
                           : name.kind() == Value::Kind::Number ? "number "
                                                                : "";
        names.push_back(kind + name.to_display());
    }
    return names;
}

TEST_F(ArrayObjects, ElementsEnumerateBeforeDynamicProperties) {
    run([&](Activation& act) {
        FakeDynamic dynamic{{std::pair<std::string, bool>{"x", true}, std::nullopt,
                             std::pair<std::string, bool>{"hidden", false},
                             std::pair<std::string, bool>{"y", true}}};
        ArrayObjectData& a = new_array(act);  // [10, hole, 30]
        ASSERT_TRUE(array_set_index_property(act, a, 0, Value::integer(10)));
        ASSERT_TRUE(array_set_index_property(act, a, 2, Value::integer(30)));
        // An element's cursor is its index + 1, so the walk stops at 1 and 3 for indices 0 and 2
        // and passes over 2, the hole. The hidden slot is left out as well.
        EXPECT_EQ(enumerate(act, a, dynamic), (std::vector<std::string>{"int 0", "int 2", "x", "y"}));
        // Cursor 0 is the starting point and names nothing. The callback returns undefined so that
        // an answer wrongly taken from the dynamic side would show.
        EXPECT_EQ(array_get_enumerant_name(a, 0, [](uint32_t) { return Value::undefined(); }).kind(),
                  Value::Kind::Null);
        EXPECT_EQ(array_get_enumerant_name(a, 2, [](uint32_t) { return Value::undefined(); }).to_display(),
                  "1")
            << "holes have names too";

        // The sparse form, and names from 2^31 up as Numbers.
        ArrayObjectData& b = new_array(act);
        ASSERT_TRUE(array_set_index_property(act, b, 5, Value::integer(1)));
        // 2147483648 is one more than the largest signed 32-bit integer, so its name cannot be an
        // Integer.
        ASSERT_TRUE(array_set_index_property(act, b, 2147483648u, Value::integer(2)));
        ASSERT_EQ(b.storage()->form(), ArrayStorage::Form::Sparse);
        EXPECT_EQ(enumerate(act, b, dynamic),
                  (std::vector<std::string>{"int 5", "number 2147483648", "x", "y"}));
    });
}

TEST_F(ArrayObjects, SubclassInstancesAreArrays) {
    run([&](Activation& act) {
        auto sub = testing::complete_class(
            act, QName(act.avm2().namespaces.public_all(), str(act, "MyArray")), array_class(act));
        ArrayObjectData& a = data(make_array(act, sub));
        EXPECT_TRUE(a.instance_class() == sub);
        ASSERT_EQ(array_set_property_local(act, a, pub_name(act, "3"), Value::integer(1)), true);
        EXPECT_EQ(a.storage()->length(), 4u);
        // The text shows the object kind, not the class name MyArray. Only the start is compared
        // because the address varies.
        EXPECT_TRUE(debug_string(a).starts_with("ArrayObject { ptr: 0x")) << debug_string(a);
        EXPECT_FALSE(ScriptObject::custom_object(act.gc(), sub, Object(), sub->vtable).as<ArrayObjectData>())
            << "a plain object of the class is not an array";
    });
}

TEST_F(ArrayObjects, ElementsAreTracedWithTheObject) {
    // The root lives outside the run callbacks, so it carries the array across the collections
    // between them.
    gc::DynamicRoot<ArrayObjectData> kept;
    run([&](Activation& act) {
        std::vector<Value> values{Value::string(str(act, "dense element"))};
        Object o = make_array(act, array_class(act), ArrayStorage::from_args(values));
        ArrayObjectData& a = data(o);
        ASSERT_TRUE(array_set_index_property(act, a, 1000, Value::string(str(act, "sparse element"))));
        kept = act.gc().stash(gc::Gc<ArrayObjectData>::from_raw(&a));
    });
    // By now the two strings are reachable only through the array's elements, so they survive only
    // if tracing visits the storage.
    arena_.collect_all();
    run([&](Activation& act) {
        gc::Gc<ArrayObjectData> a = act.gc().fetch(kept);
        EXPECT_EQ(shown(array_get_index_property(*a, 0)), "dense element");
        EXPECT_EQ(shown(array_get_index_property(*a, 1000)), "sparse element");
        // A string stored later into a storage already marked survives too.
        ASSERT_TRUE(array_set_index_property(act, *a, 1, Value::string(str(act, "late element"))));
    });
    // The late string was created after the first collection, so it takes a second one to test it.
    arena_.collect_all();
    run([&](Activation& act) {
        EXPECT_EQ(shown(array_get_index_property(*act.gc().fetch(kept), 1)), "late element");
    });
}

TEST(BorrowCellDeathTest, ConflictingBorrowsEndTheProcess) {
    BorrowCell<ArrayStorage> cell;
    {
        // Both borrows end with this scope. The write borrow that follows would otherwise conflict
        // with them.
        auto a = cell.borrow();
        auto b = cell.borrow();  // readers share
        EXPECT_EQ(a->length(), b->length());
    }
    { auto w = cell.borrow_mut(); }
    // The statement runs in a child process, so the borrow it takes does not stay on the cell here
    // and the next check starts with a free one.
    EXPECT_DEATH(
        {
            auto r = cell.borrow();
            auto w = cell.borrow_mut();
        },
        "storage already borrowed");
    // The reverse order has its own message. "already borrowed" alone would match both, so the
    // longer texts tell which conflict was found.
    EXPECT_DEATH(
        {
            auto w = cell.borrow_mut();
            auto r = cell.borrow();
        },
        "already borrowed for writing");
}

}  // namespace array_object_test
}  // namespace vindle::avm2
