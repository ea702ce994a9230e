// The property map, own-property primitives, and reads and writes with getters,
// setters, watchers, __resolve, arrays and prototype limits.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/avm1/globals/globals.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

using ObjectTest = Avm1Fixture;

std::string name_of(AvmString s) { return s.to_utf8(); }
// The cast to unsigned char matters because tolower is undefined for a negative char.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The same steps on a map with storage of its own and on maps lent room (less
// than, about and more than the names need), which they grow out of onto the heap.
TEST_F(ObjectTest, PropertyMapFollowsASimpleModel) {
    // The generator is seeded afresh inside, so every size of room goes through the same steps.
    // The 20 names differ in exact spelling, so 24 places hold them all, while 0, 2 and 5 force
    // the map to grow.
    for (size_t room : {0, 2, 5, 24})
        with_activation(7, [room](Activation& a) {
            SCOPED_TRACE(room);
            std::mt19937 rng(3);
            const char* names[] = {"a", "A", "b", "B", "length", "Length", "x1", "X1", "__proto__", "k",
                                   "K", "z", "q", "Q", "w",      "W",      "e",  "E",  "r",         "R"};
            // Raw aligned storage, declared before the map so that it is still there when the map
            // is destroyed. It always has 24 places; the count given to lend says how many of them
            // the map may use.
            alignas(PropertyMap<int>::Entry) std::byte lent[24 * sizeof(PropertyMap<int>::Entry)];
            PropertyMap<int> map;
            map.lend(lent, room);
            // A plain vector searched from the front: slow, but simple enough to trust, and it
            // records the order in which names were first added.
            std::vector<std::pair<std::string, int>> model;  // insertion order
            for (int step = 0; step < 20000; ++step) {
                std::string n = names[rng() % std::size(names)];
                PropertyName pn(a.str(n));
                bool cs = rng() % 2;
                // Gives the place of the first entry that matches the name of the current step,
                // exactly or with case folded.
                auto model_find = [&](bool case_sensitive) -> std::optional<size_t> {
                    for (size_t i = 0; i < model.size(); ++i)
                        if (case_sensitive ? model[i].first == n : lower(model[i].first) == lower(n))
                            return i;
                    return std::nullopt;
                };
                switch (rng() % 3) {
                    case 0: {
                        // Insertion matches names exactly, so "a" and "A" live side by side. An
                        // existing name keeps its place and only its value changes, in the model
                        // as in the map.
                        int v = static_cast<int>(rng() % 1000);
                        map.insert(pn, v);
                        if (auto i = model_find(true))
                            model[*i].second = v;
                        else
                            model.emplace_back(n, v);
                        break;
                    }
                    case 1: {
                        auto got = map.remove(pn, cs);
                        auto i = model_find(cs);
                        ASSERT_EQ(got.has_value(), i.has_value());
                        if (i) {
                            // Case-insensitive lookups may find any of several case variants.
                            if (cs) {
                                EXPECT_EQ(*got, model[*i].second);
                            }
                            // After a case-folded removal the returned value tells which variant
                            // the map took out, and the model drops that one. With both "k" = 5
                            // and "K" = 9 present, getting 9 back removes "K" from the model.
                            auto it = std::find_if(model.begin(), model.end(), [&](auto& e) {
                                return e.second == *got && (cs ? e.first == n : lower(e.first) == lower(n));
                            });
                            ASSERT_NE(it, model.end());
                            model.erase(it);
                        }
                        break;
                    }
                    case 2: {
                        const int* got = map.get(pn, cs);
                        auto i = model_find(cs);
                        ASSERT_EQ(got != nullptr, i.has_value()) << n;
                        // With case folded, either variant is a right answer, so only the presence
                        // of a result is compared; an exact lookup must also give the value.
                        if (cs && got) {
                            EXPECT_EQ(*got, model[*i].second);
                        }
                        break;
                    }
                }
                // Checked after each step so that a divergence shows at the step that caused it.
                // The assertion leaves only this lambda, so the remaining sizes of room still run.
                ASSERT_EQ(map.size(), model.size());
            }
            // Entries must lie in insertion order after all the removals and growth, because key
            // enumeration depends on that order.
            for (size_t i = 0; i < model.size(); ++i) {
                EXPECT_EQ(name_of(map.entries()[i].name), model[i].first);
                EXPECT_EQ(map.entries()[i].value, model[i].second);
            }
            // A copy has storage of its own: writes to either leave the other as it was.
            PropertyMap<int> copy(map);
            // The values -1 and -2 cannot come from the random steps, which insert 0 to 999, so a
            // write that leaks between the two maps cannot hide behind an equal value.
            copy.insert(PropertyName(a.str("only_in_copy")), -1);
            if (!model.empty()) map.insert(PropertyName(a.str(model[0].first)), -2);
            ASSERT_EQ(copy.size(), model.size() + 1);
            ASSERT_EQ(map.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) {
                EXPECT_EQ(name_of(copy.entries()[i].name), model[i].first);
                EXPECT_EQ(copy.entries()[i].value, model[i].second);
                EXPECT_EQ(map.entries()[i].value, i == 0 ? -2 : model[i].second);
            }
            EXPECT_EQ(*copy.get(PropertyName(a.str("only_in_copy")), true), -1);
        });
}

// An entry keeps its name's hash beside the property, in room the property's
// own layout leaves: whole properties written over entries (in place, by
// insert, by moves when the map grows or loses an entry) leave every name
// findable, in small maps (scanned) and large ones (indexed).
TEST_F(ObjectTest, WholePropertyWritesKeepEntriesFindable) {
    for (size_t count : {3, 12})
        with_activation(7, [count](Activation& a) {
            SCOPED_TRACE(count);
            PropertyMap<Property> map;
            std::vector<PropertyName> names;
            for (size_t i = 0; i < count; ++i) {
                names.emplace_back(a.str("Name" + std::to_string(i)));
                map.insert(names.back(), Property{Value(double(i)), next_property_id(), 0});
            }
            // Any object will do as the getter: the properties are read straight from the map, so
            // it is never called.
            const Object getter = obj::new_without_proto(a.gc());
            for (size_t i = 0; i < count; ++i) {
                // In place through the pointer, then by insert, each a property of
                // every attribute bit and with a getter on every other one.
                Property* p = map.get_mut(names[i], true);
                ASSERT_NE(p, nullptr);
                *p = Property::with_accessors(a.gc(), Value(double(100 + i)), i % 2 ? getter : Object(), {},
                                              ~uint64_t{0}, 0xFFFF);
                // The argument refers to an entry of the very map being written, so this also
                // covers inserting a property over itself.
                map.insert(names[i], *map.get(names[i], true));
            }
            // Taking out the first entry moves the later ones, and each must still be found under
            // its name afterwards.
            map.remove(names[0], true);
            for (size_t i = 1; i < count; ++i) {
                // Each survivor is looked up twice: by its exact name with case respected, and by
                // the upper-case form with case ignored. Both have to reach the same entry, so
                // "NAME1" finds "Name1".
                const PropertyName upper(a.str("NAME" + std::to_string(i)));
                for (const PropertyName* n : {static_cast<const PropertyName*>(&names[i]), &upper}) {
                    const Property* p = map.get(*n, n == &names[i]);
                    ASSERT_NE(p, nullptr) << i;
                    EXPECT_EQ(p->data.as_number_raw(), double(100 + i));
                    // All attribute and id bits were set, so a stored hash that spilled into
                    // either field, or a write cut short, would show up as a changed bit.
                    EXPECT_EQ(p->attributes, 0xFFFF);
                    EXPECT_EQ(p->id, ~uint64_t{0});
                    EXPECT_EQ(p->is_virtual(), i % 2 == 1);
                }
                // With case respected the upper-case name must miss, which shows that the folded
                // match above was due to the flag and not to a loose comparison.
                EXPECT_EQ(map.get(upper, true), nullptr);
            }
            EXPECT_EQ(map.get(names[0], false), nullptr);
        });
}

// A property's getter and setter sit in a record of their own: a copy of the
// property (or of its map) has them too, and new ones given to the one leave the
// other as it was.
TEST_F(ObjectTest, CopiedPropertiesKeepTheirAccessors) {
    with_activation(7, [](Activation& a) {
        const Object g = obj::new_without_proto(a.gc()), s = obj::new_without_proto(a.gc());
        PropertyMap<Property> map;
        const PropertyName both(a.str("both")), set_only(a.str("setOnly")), plain(a.str("plain"));
        // Three shapes are stored: getter and setter, setter alone, and a plain value with no
        // accessors.
        map.insert(both, Property::with_accessors(a.gc(), Value(1.0), g, s, 7, Attribute::DONT_ENUM));
        map.insert(set_only, Property::with_accessors(a.gc(), Value(), {}, s, 8, 0));
        map.insert(plain, Property{Value(3.0), 9, 0});
        PropertyMap<Property> copy(map);
        // Clearing the original's accessors after the copy was made would also empty the copy if
        // the two shared one record.
        map.get_mut(both, true)->set_accessors(a.gc(), {}, {});
        const Property* c = copy.get(both, true);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->getter() == g && c->setter() == s && c->is_virtual() && c->has_accessors());
        EXPECT_EQ(c->id, 7u);
        EXPECT_FALSE(map.get(both, true)->has_accessors());
        const Property* so = copy.get(set_only, true);
        // A property counts as virtual only when it has a getter. With a setter alone it has
        // accessors but is not virtual.
        EXPECT_TRUE(so->has_accessors() && !so->is_virtual() && so->setter() == s && !so->getter());
        // The same independence for a single property copied by value: giving the copy a getter
        // and no setter must leave the setter in the map's entry.
        Property other = *copy.get(set_only, true);
        other.set_accessors(a.gc(), g, {});
        EXPECT_TRUE(other.is_virtual() && !other.setter());
        EXPECT_EQ(copy.get(set_only, true)->setter(), s);
        EXPECT_FALSE(copy.get(plain, true)->has_accessors());
    });
}

// Serves only as something to register: the test that uses it never writes the watched property,
// so it does not run.
Result<Value> quiet_watcher(Activation&, Object, std::span<const Value>) { return Value(); }

// Watchers and interfaces share the record that objects without either lack.
TEST_F(ObjectTest, WatchersAndInterfacesLiveSideBySide) {
    with_activation(7, [](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        EXPECT_EQ(o->interfaces(), nullptr);
        EXPECT_TRUE(o->watchers.empty());
        const Object callback = fn::make_native(a.strings(), quiet_watcher, {}, {});
        obj::watch(a, o, S(a, "w"), callback, Value());
        // Adding a watcher must not make the interface list look set: it stays null until
        // set_interfaces is called.
        EXPECT_EQ(o->interfaces(), nullptr);
        const Object i1 = obj::new_without_proto(a.gc()), i2 = obj::new_without_proto(a.gc());
        obj::set_interfaces(a.gc(), o, {i1});
        obj::set_interfaces(a.gc(), o, {i2});  // set once: the second is ignored
        ASSERT_NE(o->interfaces(), nullptr);
        EXPECT_EQ(*o->interfaces(), std::vector<Object>{i1});
        ASSERT_NE(o->watchers.get(PropertyName(S(a, "w")), true), nullptr);
        // Removing the last watcher must leave the interfaces alone, even though both are kept in
        // one record.
        EXPECT_TRUE(obj::unwatch(a, o, S(a, "w")));
        EXPECT_TRUE(o->watchers.empty());
        EXPECT_EQ(*o->interfaces(), std::vector<Object>{i1});
        // An empty list counts as set.
        Object p = obj::new_without_proto(a.gc());
        // A null pointer means that the list was never set, and an empty list means that it was
        // set to nothing. The later call with i2 is therefore ignored and the list stays empty.
        obj::set_interfaces(a.gc(), p, {});
        obj::set_interfaces(a.gc(), p, {i2});
        ASSERT_NE(p->interfaces(), nullptr);
        EXPECT_TRUE(p->interfaces()->empty());
    });
}
// Objects made with room for their entries, filled past it, read back in order.
TEST_F(ObjectTest, ObjectsMadeWithRoomHoldEveryEntry) {
    with_activation(7, [](Activation& a) {
        for (size_t room : {1, 3, 16, 17, 40}) {
            SCOPED_TRACE(room);
            Object o = obj::new_with_room(a.gc(), room);
            // Nine entries beyond the room asked for, so every size in the list is outgrown: 16
            // receives 25, for example.
            const size_t count = room + 9;
            for (size_t i = 0; i < count; ++i)
                obj::define_value(a.gc(), o, a.str("p" + std::to_string(i)), Value(static_cast<double>(i)),
                                  0);
            ASSERT_EQ(o->properties.size(), count);
            for (size_t i = 0; i < count; ++i) {
                // The position is checked as well as the lookup by name, since growth could keep
                // names findable and still lose their order.
                EXPECT_EQ(name_of(o->properties.entries()[i].name), "p" + std::to_string(i));
                auto v = obj::get(a, o, a.str("p" + std::to_string(i)));
                ASSERT_TRUE(v);
                ASSERT_EQ(v->kind(), ValueKind::Number);
                EXPECT_EQ(v->as_number_raw(), static_cast<double>(i));
            }
            // Removal closes the gap without reordering, so p1 moves up to the first place.
            EXPECT_TRUE(obj::remove(a, o, a.str("p0")));
            EXPECT_EQ(name_of(o->properties.entries()[0].name), "p1");
        }
    });
}

// Array literals take their entries' ids in one step: every id is new, and they
// rise through each array as ids taken one by one do, across the blocks of ids.
TEST_F(ObjectTest, ArrayLiteralIdsAreFreshAndRising) {
    with_activation(7, [](Activation& a) {
        // Kept across all rounds, so an id handed out twice is caught even when the two uses are
        // thousands of arrays apart.
        std::set<uint64_t> seen;
        const Value values[] = {Value(1.0), Value(2.0), Value(3.0)};
        for (int round = 0; round < 3000; ++round) {
            // One id taken before the array and one after it bracket the ids of its entries. If
            // the builder reserved too few, the later id would repeat or fall below the last
            // entry.
            const uint64_t before = next_property_id();
            Object arr = ArrayBuilder(a).with(values);
            const uint64_t after = next_property_id();
            ASSERT_TRUE(seen.insert(before).second);
            // Starting from the id taken before the array makes the first entry obey the same rule
            // as the rest: each id is greater than the one before it.
            uint64_t last = before;
            for (const auto& e : arr->properties.entries()) {
                ASSERT_GT(e.value.id, last);
                ASSERT_TRUE(seen.insert(e.value.id).second);
                last = e.value.id;
            }
            ASSERT_GT(after, last);
            ASSERT_TRUE(seen.insert(after).second);
        }
    });
}

TEST_F(ObjectTest, CaseRulesByVersion) {
    for (uint8_t version : {6, 7})
        with_activation(version, [&](Activation& a) {
            Object o = obj::new_without_proto(a.gc());
            ASSERT_TRUE(obj::set(a, o, S(a, "Foo"), Value(1.0)));
            auto v = obj::get(a, o, S(a, "foo"));
            ASSERT_TRUE(v);
            // One stored "Foo" read as "foo": version 6 ignores case and finds it, version 7 sees
            // another name and gives undefined.
            EXPECT_EQ(v->is_undefined(), version >= 7);
        });
    with_activation(6, [](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), o, S(a, "Foo"), Value(1.0), 0);
        obj::define_value(a.gc(), o, S(a, "foo"), Value(2.0), 0);
        EXPECT_EQ(o->properties.size(), 2u);  // define_value matches case-sensitively
        Object p = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), p, S(a, "Foo"), Value(1.0), 0);
        obj::add_property(a.gc(), p, S(a, "foo"),
                          fn::make_native(a.strings(),
                                          [](Activation&, Object, std::span<const Value>) -> Result<Value> {
                                              return Value(9.0);
                                          },
                                          {}, {}),
                          {}, 0);
        EXPECT_EQ(p->properties.size(), 1u);  // add_property matches case-insensitively
    });
}

// The bits do not form a simple minimum version: 0x80 hides a property before 6, but 0x100 hides
// it at 6 alone, with 5 and 7 both seeing it. Rows on each side of a boundary pin it down.
TEST_F(ObjectTest, VersionBitsHideProperties) {
    struct Case {
        uint16_t attrs;
        uint8_t version;
        bool visible;
    } cases[] = {
        {0x80, 5, false},   {0x80, 6, true},    {0x100, 5, true},   {0x100, 6, false}, {0x100, 7, true},
        {0x400, 6, false},  {0x400, 7, true},   {0x1000, 7, false}, {0x1000, 8, true}, {0x2000, 9, true},
        {0x4000, 9, false}, {0x4000, 10, true}, {0x80, 4, false},   {0x8000, 4, true}, {0x7, 4, true},
    };
    for (const auto& c : cases)
        with_activation(c.version, [&](Activation& a) {
            // Defining stores the attributes as given, even when they hide the property from the
            // running version. Only the read that follows takes the version into account.
            Object o = obj::new_without_proto(a.gc());
            obj::define_value(a.gc(), o, S(a, "p"), Value(1.0), c.attrs);
            EXPECT_EQ(obj::get_local_stored(a, o, S(a, "p")).has_value(), c.visible)
                << std::hex << c.attrs << " at " << std::dec << int(c.version);
        });
}

TEST_F(ObjectTest, SetDataKeepsReadOnlyAndClearsVersionBits) {
    with_activation(8, [](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), o, S(a, "ro"), Value(1.0), Attribute::READ_ONLY);
        // The write to a read-only property is dropped silently: there is no result to check, so
        // the test reads the old value back.
        obj::set_data(a.gc(), o, S(a, "ro"), Value(2.0), 8);
        EXPECT_EQ(obj::get_data(o, S(a, "ro"), 8)->as_number_raw(), 1.0);
        // 0x403 is the version bit 0x400 plus the low bits 0x3. Writing at version 8 clears the
        // version bit and keeps the low ones, which is why the delete further down is still
        // refused.
        obj::define_value(a.gc(), o, S(a, "v"), Value(1.0), 0x403);
        obj::set_data(a.gc(), o, S(a, "v"), Value(2.0), 8);
        EXPECT_EQ(o->properties.get(PropertyName(S(a, "v")), true)->attributes, 0x3);
        // Delete refuses DONT_DELETE and missing names.
        obj::define_value(a.gc(), o, S(a, "keep"), Value(1.0), Attribute::DONT_DELETE);
        EXPECT_FALSE(obj::remove(a, o, S(a, "keep")));
        EXPECT_FALSE(obj::remove(a, o, S(a, "missing")));
        EXPECT_FALSE(obj::remove(a, o, S(a, "v")));  // 0x403 kept DONT_DELETE
        obj::set_data(a.gc(), o, S(a, "plain"), Value(1.0), 8);
        EXPECT_TRUE(obj::remove(a, o, S(a, "plain")));
        // set_attributes: set wins over clear.
        obj::set_attributes(o, S(a, "keep"), Attribute::DONT_ENUM,
                            Attribute::DONT_ENUM | Attribute::DONT_DELETE);
        // The property began with DONT_DELETE, and the call cleared both bits while setting
        // DONT_ENUM. Had clearing been applied last, nothing would be left.
        EXPECT_EQ(o->properties.get(PropertyName(S(a, "keep")), true)->attributes, Attribute::DONT_ENUM);
    });
}

TEST_F(ObjectTest, ForInKeysListInheritedThenOwnNewestFirst) {
    with_activation(7, [](Activation& a) {
        const auto& c = a.strings().common();
        Object proto = obj::new_without_proto(a.gc());
        obj::set_data(a.gc(), proto, S(a, "c"), Value(1.0), 7);
        obj::set_data(a.gc(), proto, S(a, "d"), Value(1.0), 7);
        Object o = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
        obj::set_data(a.gc(), o, S(a, "a"), Value(1.0), 7);
        obj::set_data(a.gc(), o, S(a, "b"), Value(1.0), 7);
        obj::define_value(a.gc(), o, S(a, "d"), Value(1.0), Attribute::DONT_ENUM);  // hides the inherited d
        std::vector<std::string> keys;
        for (AvmString k : obj::get_keys(a, o, false)) keys.push_back(k.to_utf8());
        // Within one object the newest name comes first, so b precedes a, and the prototype's c
        // comes before both. The name d is missing altogether: the own entry does not enumerate,
        // yet it still shadows the inherited one.
        EXPECT_EQ(keys, (std::vector<std::string>{"c", "b", "a"}));
        (void)c;
    });
}

// A chain of `n` objects linked through __proto__, the last holding "deep".
Object chain(Activation& a, size_t n) {
    // Built from the far end: the holder of "deep" is made first and every later object points at
    // the one before. The count includes the holder, so n of 1 gives the holder itself.
    Object last = obj::new_without_proto(a.gc());
    obj::set_data(a.gc(), last, S(a, "deep"), Value(1.0), a.swf_version);
    for (size_t i = 1; i < n; ++i) last = obj::new_impl(a.strings(), Value(last), NativeObject::none());
    return last;
}

TEST_F(ObjectTest, PrototypeWalksStopAt255) {
    with_activation(7, [](Activation& a) {
        // With 255 objects the holder is the last one a walk may visit and the value is found. One
        // more object and the walk fails with an error, which callers can tell from a plain
        // missing property.
        auto ok = obj::get_stored(a, chain(a, 255), S(a, "deep"));
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->as_number_raw(), 1.0);
        auto too_deep = obj::get_stored(a, chain(a, 256), S(a, "deep"));
        ASSERT_FALSE(too_deep);
        EXPECT_EQ(too_deep.error().kind, ErrorKind::PrototypeRecursionLimit);
        auto read = obj::get(a, chain(a, 256), S(a, "deep"));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ErrorKind::PrototypeRecursionLimit);
    });
}

TEST_F(ObjectTest, ScriptMadeCyclesEnd) {
    with_activation(7, [](Activation& a) {
        const auto& c = a.strings().common();
        Object x = obj::new_without_proto(a.gc()), y = obj::new_without_proto(a.gc());
        // The two objects are each other's prototype, so a walk with no limit would never end.
        obj::define_value(a.gc(), x, c.str___proto__, Value(y), 0);
        obj::define_value(a.gc(), y, c.str___proto__, Value(x), 0);
        Object other = obj::new_without_proto(a.gc());
        // Queries that answer yes or no, or give an optional property, treat the limit as "not
        // found" and do not raise an error.
        EXPECT_FALSE(obj::has_property(a, x, S(a, "nothing")));
        EXPECT_FALSE(obj::get_stored_property(a, x, S(a, "nothing")));
        EXPECT_FALSE(fn::is_instance_of(a, x, other));
        EXPECT_FALSE(fn::is_prototype_of(a, other, x));
        EXPECT_FALSE(obj::get_keys(a, x, true).empty());
        // A full read does report the cycle as an error, whereas a write of a new name succeeds
        // although it starts from the same looping chain.
        auto r = obj::get(a, x, S(a, "nothing"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::PrototypeRecursionLimit);
        auto s = obj::set(a, x, S(a, "fresh"), Value(1.0));
        EXPECT_TRUE(s);
    });
}

// Natives used as accessors.
int g_setter_calls = 0;
// The native functions are passed without captured state, so the setter leaves its call count and
// last argument in globals for the test to read.
Value g_setter_value;
Result<Value> count_setter(Activation&, Object, std::span<const Value> args) {
    ++g_setter_calls;
    g_setter_value = args.empty() ? Value() : args[0];
    return Value();
}
Result<Value> getter_42(Activation&, Object, std::span<const Value>) { return Value(42.0); }
// Fails with a script value, which callers see as ErrorKind::ThrownValue, as opposed to the error
// for running into the prototype limit.
Result<Value> throwing(Activation& a, Object, std::span<const Value>) {
    return fail(Error::thrown(Value(a.str("no"))));
}
Result<Value> watcher_undefined(Activation&, Object, std::span<const Value>) { return Value(); }
// A watcher receives the name, the old value and then the new one, so args[2] is what the script
// tried to store. Its return value is stored instead: 3 becomes 6.
Result<Value> watcher_double(Activation& a, Object, std::span<const Value> args) {
    return Value(args[2].coerce_to_f64(a).value_or(0) * 2);
}
// A resolve handler gets the missing name as its first argument; putting it into the answer lets
// the test see which name was asked for.
Result<Value> resolver(Activation& a, Object, std::span<const Value> args) {
    return Value(AvmString::concat(a.gc(), a.str("resolved:"), args[0].coerce_to_string(a).value()));
}

TEST_F(ObjectTest, InheritedSetterRunsAndStoresNothing) {
    with_activation(7, [](Activation& a) {
        // The counter is global and outlives a test, so it is set back before the expected single
        // call.
        g_setter_calls = 0;
        Object proto = obj::new_without_proto(a.gc());
        obj::add_property(a.gc(), proto, S(a, "p"), fn::make_native(a.strings(), getter_42, {}, {}),
                          fn::make_native(a.strings(), count_setter, {}, {}), 0);
        obj::add_property(a.gc(), proto, S(a, "ro"), fn::make_native(a.strings(), getter_42, {}, {}), {}, 0);
        Object o = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
        // The write finds the setter on the prototype and hands it 5. Nothing is stored on the
        // object, so a later read still goes to the inherited getter and gives 42.
        ASSERT_TRUE(obj::set(a, o, S(a, "p"), Value(5.0)));
        EXPECT_EQ(g_setter_calls, 1);
        EXPECT_EQ(g_setter_value.as_number_raw(), 5.0);
        EXPECT_FALSE(obj::has_own_property(o, 7, S(a, "p")));
        EXPECT_EQ(obj::get(a, o, S(a, "p"))->as_number_raw(), 42.0);
        ASSERT_TRUE(obj::set(a, o, S(a, "ro"), Value(5.0)));  // only a getter: dropped
        // The dropped write reports success, so the only sign of it is that the object did not
        // gain a property hiding the inherited one.
        EXPECT_FALSE(obj::has_own_property(o, 7, S(a, "ro")));
    });
}

TEST_F(ObjectTest, GetterThatThrowsMakesTheReadThrow) {
    with_activation(7, [](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::add_property(a.gc(), o, S(a, "bad"), fn::make_native(a.strings(), throwing, {}, {}), {}, 0);
        auto r = obj::get(a, o, S(a, "bad"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::ThrownValue);
    });
}

TEST_F(ObjectTest, WatchersReplaceTheValueAndReportErrorsAfterStoring) {
    with_activation(7, [](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        obj::watch(a, o, S(a, "w"), fn::make_native(a.strings(), watcher_undefined, {}, {}), Value());
        // The watcher returns undefined, and that replaces the 3 in storage; the write itself
        // still succeeds.
        ASSERT_TRUE(obj::set(a, o, S(a, "w"), Value(3.0)));
        auto v = obj::get_data(o, S(a, "w"), 7);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->is_undefined());
        obj::watch(a, o, S(a, "d"), fn::make_native(a.strings(), watcher_double, {}, {}), Value());
        ASSERT_TRUE(obj::set(a, o, S(a, "d"), Value(3.0)));
        EXPECT_EQ(obj::get_data(o, S(a, "d"), 7)->as_number_raw(), 6.0);
        obj::watch(a, o, S(a, "t"), fn::make_native(a.strings(), throwing, {}, {}), Value());
        // The write fails with the watcher's error, but only after storing, so a caller must not
        // take a failed set to mean that the property was left untouched.
        auto r = obj::set(a, o, S(a, "t"), Value(3.0));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::ThrownValue);
        EXPECT_TRUE(obj::get_data(o, S(a, "t"), 7)->is_undefined());  // stored as undefined
        EXPECT_TRUE(obj::unwatch(a, o, S(a, "t")));
        // unwatch says whether there was a watcher to remove, so a second call for the same name
        // is false.
        EXPECT_FALSE(obj::unwatch(a, o, S(a, "t")));
    });
}

TEST_F(ObjectTest, ResolveHandlerOnThePrototypeAnswersMissingNames) {
    with_activation(7, [](Activation& a) {
        const auto& c = a.strings().common();
        Object proto = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), proto, c.str___resolve,
                          Value(fn::make_native(a.strings(), resolver, {}, {})), 0);
        // The latch is set by defining the name, before any lookup, so the first missing read
        // already knows to search for a handler.
        EXPECT_TRUE(resolve_named());
        Object o = obj::new_impl(a.strings(), Value(proto), NativeObject::none());
        auto v = obj::get(a, o, S(a, "zz"));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->coerce_to_string(a)->to_utf8(), "resolved:zz");
        // A __resolve holding a number is passed over.
        Object o2 = obj::new_without_proto(a.gc());
        obj::define_value(a.gc(), o2, c.str___resolve, Value(1.0), 0);
        // A handler that is not callable makes the read behave as if there were none: the result
        // is undefined and no error is raised.
        EXPECT_TRUE(obj::get(a, o2, S(a, "zz"))->is_undefined());
    });
}

TEST_F(ObjectTest, TheResolveLatchIsSetByThatNameInAnyCaseAndNoOther) {
    // The latch is process-wide and never cleared: it can only be watched while
    // no earlier test of this process has set it.
    if (resolve_named()) GTEST_SKIP() << "an earlier test named __resolve in this process";
    with_activation(6, [](Activation& a) {
        Object o = obj::new_without_proto(a.gc());
        // Nine units each, like the name, differing from it in one place or only in case
        // elsewhere ("__proto__" is the common nine-unit name).
        for (const char* name :
             {"__proto__", "__PROTO__", "__xesolve", "__resolvf", "_-resolve", "__resolv"}) {
            obj::define_value(a.gc(), o, S(a, name), Value(1.0), 0);
            // These names have to come before the real one: once the latch is set it stays set,
            // and a false match could no longer be seen.
            EXPECT_FALSE(resolve_named()) << name;
        }
        // The mixed-case spelling has to set the latch too, since at version 6 names match without
        // regard to case.
        obj::define_value(a.gc(), o, S(a, "__ReSoLvE"), Value(1.0), 0);
        EXPECT_TRUE(resolve_named());
    });
}

TEST_F(ObjectTest, ArraysKeepLengthAndElementsInStep) {
    with_activation(7, [](Activation& a) {
        Object arr = obj::new_impl(a.strings(), std::nullopt, NativeObject::of(NativeKind::Array));
        ASSERT_TRUE(obj::set_length(a, arr, 0));
        // Writing index 10 into an empty array makes the length 11 but fills nothing in between,
        // so index 3 is still absent.
        ASSERT_TRUE(obj::set_element(a, arr, 10, Value(1.0)));
        EXPECT_EQ(*obj::length(a, arr), 11);
        EXPECT_FALSE(obj::has_element(a, arr, 3));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(obj::set_element(a, arr, i, Value(double(i))));
        // Index 3 is protected so that the shortening below meets an element it may not delete.
        obj::set_attributes(arr, obj::index_name(a, 3), Attribute::DONT_DELETE, 0);
        // Setting length to 2 through the ordinary write deletes from index 2 upward: 2, 4 and 10
        // go, while the protected 3 stays beyond the new end.
        ASSERT_TRUE(obj::set(a, arr, S(a, "length"), Value(2.0)));
        EXPECT_EQ(*obj::length(a, arr), 2);
        EXPECT_FALSE(obj::has_element(a, arr, 2));
        EXPECT_TRUE(obj::has_element(a, arr, 3));  // DONT_DELETE survives
        // A name with a leading space still counts as an index, so " 7" raises the length from 2
        // to 8.
        ASSERT_TRUE(obj::set(a, arr, S(a, " 7"), Value(1.0)));
        EXPECT_EQ(*obj::length(a, arr), 8);
        // Index names 0..1023 are shared, others made each time.
        EXPECT_TRUE(obj::index_name(a, 5).ptr_eq(obj::index_name(a, 5)));
        EXPECT_FALSE(obj::index_name(a, 1024).ptr_eq(obj::index_name(a, 1024)));
        EXPECT_EQ(obj::index_name(a, -1).to_utf8(), "-1");
        // A negative length is accepted and removes every element it may, including index 0.
        ASSERT_TRUE(obj::set_length(a, arr, -1));
        EXPECT_FALSE(obj::has_element(a, arr, 0));
    });
    with_activation(6, [](Activation& a) {
        Object arr = obj::new_impl(a.strings(), std::nullopt, NativeObject::of(NativeKind::Array));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(obj::set_element(a, arr, i, Value(double(i))));
        // Version 6 would match "LENGTH" to "length" as a property name, but the trimming of
        // elements depends on the exact spelling, so index 4 survives.
        ASSERT_TRUE(obj::set(a, arr, S(a, "LENGTH"), Value(2.0)));  // not exactly "length": no deletion
        EXPECT_TRUE(obj::has_element(a, arr, 4));
    });
}

TEST_F(ObjectTest, PropertyIdsAreSixtyFourBits) {
    uint64_t first = next_property_id();
    uint64_t second = next_property_id();
    EXPECT_GT(second, first);
    // Checked at compile time, so narrowing the field stops the build. The two ids above can only
    // show that the counter rises, not how wide the stored id is.
    static_assert(sizeof(Property::id) == 8);
}

}  // namespace
}  // namespace vindle::avm1::testing
