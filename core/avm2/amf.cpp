/*
 * Converts script values to and from AMF, by two routes in each direction. The general route goes
 * through a tree of lso::Value nodes: serialize_value, recursive_serialize and get_or_create_value
 * call one another over a shared ObjectTable, and deserialize_value_impl rebuilds values over a
 * shared ReferenceTable. The direct route moves plain AMF3 data between values and bytes without a
 * tree, and reports failure so that the caller can take the tree instead. On both routes a
 * container is registered before its contents are handled, in stream order, because references
 * count containers in that order and may point back at one still open.
 */
#include "core/avm2/amf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/vtable.hpp"
#include "lso/amf3.hpp"
#include "lso/bytes.hpp"

namespace vindle::avm2::amf {

namespace {

std::shared_ptr<spdlog::logger> amf_log() { return logger("vindle_core::avm2::amf"); }

// An AMF3 integer has 29 bits in two's complement, so it spans -2^28 to 2^28 - 1. Whatever lies
// outside travels as a double.
constexpr int32_t INT29_MIN = -268435456;
constexpr int32_t INT29_MAX = 268435455;

// Raised when containers nest as deep as lso::MAX_DEPTH.
Error failed_to_serialize() { return Error::host("Failed to serialize object"); }

// AMF0 has no integer type, so there every integer becomes a Number node. In AMF3 268435455 stays
// an integer, while 268435456 becomes a Number.
lso::ValueRef integral(int32_t i, lso::AMFVersion version) {
    if (version != lso::AMFVersion::AMF0 && i >= INT29_MIN && i <= INT29_MAX)
        return lso::make_ref(lso::Value::make_integer(i));
    return lso::make_ref(lso::Value::make_number(static_cast<double>(i)));
}

// The public namespace depends on the API version of the root movie, so the name is built for each
// lookup and finds public members alone.
Multiname public_name(Activation& activation, common::AvmString name) {
    Avm2& avm2 = activation.avm2();
    return Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version), name);
}

// Lossy on purpose of the call: text that has no exact UTF-8 form is replaced rather than
// reported, so writing a name or string cannot fail here.
std::string utf8_of(common::AvmString s) { return s.as_wstr().to_utf8_lossy().into_owned(); }

// The public slots, constants and two-sided accessors of the object's class,
// by name (code units compared), and whether the class has public traits at
// all. Kept in the table for the class met last.
const ObjectTable::Shape& shape_of(Activation& activation, const Object& object, ObjectTable& table) {
    // The memo holds one class, keyed by its vtable address. The returned reference points into
    // the table and its contents change at the next call for another class, so a caller that
    // converts members in between must copy what it still needs.
    gc::Gc<VTableData> vt = object.data().vtable();
    ObjectTable::Shape& shape = table.last_shape;
    if (shape.vtable == vt.get()) return shape;
    shape.vtable = vt.get();
    shape.public_traits = false;
    std::vector<common::AvmString>& names = shape.static_names;
    names.clear();
    if (!vt) return shape;
    for (const auto& [key, bucket] : VTable::ordered_traits(activation.gc(), vt)) {
        for (const auto& entry : bucket) {
            if (!entry.ns.is_public()) continue;
            // Set by any public trait, methods and one-sided accessors included, even when its
            // name is not kept. An object whose class has just a public method therefore does not
            // count as plain.
            shape.public_traits = true;
            const Property& p = entry.prop;
            // A getter without a setter is left out, since a reader could not assign the value
            // back.
            bool kept = p.kind() == Property::Kind::Slot || p.kind() == Property::Kind::ConstSlot ||
                        (p.kind() == Property::Kind::Virtual && p.get() && p.set());
            if (kept) {
                names.push_back(key.name);
                // One key can hold several traits in different namespaces; stopping at the first
                // match keeps the name from being listed twice.
                break;
            }
        }
    }
    // Sorting makes the written order independent of the order in which the vtable lists its
    // traits. Comparison is by code unit and then by length, so "B" comes before "a" and "ab"
    // before "abc".
    std::sort(names.begin(), names.end(), [](const common::AvmString& a, const common::AvmString& b) {
        wstr::WStr x = a.as_wstr(), y = b.as_wstr();
        size_t n = std::min(x.len(), y.len());
        for (size_t i = 0; i < n; ++i)
            if (x.unit(i) != y.unit(i)) return x.unit(i) < y.unit(i);
        return x.len() < y.len();
    });
    return shape;
}

// Whether an array element's name is the decimal text of `index`.
bool names_index(const std::string& name, size_t index) {
    // The largest 64-bit index has 20 digits, so the buffer cannot run out and the error code
    // needs no check. The match is exact: "01" does not name index 1.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, index);
    return std::string_view(buf, static_cast<size_t>(end - buf)) == name;
}

// A vector's elements as the AMF kind of its element class.
Result<lso::Value> vector_value(Activation& activation, Object object, lso::AMFVersion version,
                                ObjectTable& table) {
    Avm2& avm2 = activation.avm2();
    std::vector<Value> elements;
    gc::Gc<ClassData> type;
    bool fixed = false;
    {
        auto s = object.as<VectorObjectData>()->storage();
        // Elements, class and fixed flag are copied out first, so the loops below do not walk the
        // vector's own storage while converting an element, which can run a getter that changes
        // the vector.
        elements.assign(s->elements().begin(), s->elements().end());
        type = s->value_type();
        fixed = s->is_fixed();
    }
    const SystemClassDefs& defs = avm2.class_defs();
    // int, uint and Number vectors have compact kinds of their own that hold raw numbers. An
    // element class of any other sort falls through to the object vector, whose elements are full
    // nodes.
    if (type && type == defs.int_) {
        std::vector<int32_t> ints;
        ints.reserve(elements.size());
        for (const Value& v : elements) ints.push_back(VINDLE_TRY(v.coerce_to_i32(activation)));
        return lso::Value::make_vector_int(std::move(ints), fixed);
    }
    if (type && type == defs.uint) {
        std::vector<uint32_t> uints;
        uints.reserve(elements.size());
        for (const Value& v : elements) uints.push_back(VINDLE_TRY(v.coerce_to_u32(activation)));
        return lso::Value::make_vector_uint(std::move(uints), fixed);
    }
    if (type && type == defs.number) {
        std::vector<double> doubles;
        doubles.reserve(elements.size());
        for (const Value& v : elements) doubles.push_back(VINDLE_TRY(v.coerce_to_number(activation)));
        return lso::Value::make_vector_double(std::move(doubles), fixed);
    }
    std::vector<lso::ValueRef> values;
    values.reserve(elements.size());
    for (const Value& v : elements)
        values.push_back(VINDLE_TRY(get_or_create_value(activation, v, table, version)));
    // A vector without an element class is named as a vector of Object. The name is empty when the
    // class has no registered alias.
    std::string type_name = class_to_alias(avm2, type ? type.get() : defs.object.get());
    // The id is a placeholder here; finish() in serialize_value stamps the real one.
    return lso::Value::make_vector_object(lso::ObjectId{}, std::move(values), std::move(type_name), fixed);
}

// A dictionary's enumerable entries, keys and values both converted.
Result<lso::Value> dictionary_value(Activation& activation, Object object, lso::AMFVersion version,
                                    ObjectTable& table) {
    std::vector<std::pair<lso::ValueRef, lso::ValueRef>> pairs;
    const bool weak = object.as<DictionaryObjectData>()->weak_keys();
    uint32_t cursor = 0;
    while (true) {
        // Zero is both the cursor to start from and the answer that ends the enumeration.
        cursor = VINDLE_TRY(object.get_next_enumerant(cursor, activation));
        if (cursor == 0) break;
        // A weak key whose object is gone reads as null.
        Value key = VINDLE_TRY(object.get_enumerant_name(cursor, activation));
        Value value = VINDLE_TRY(object.get_enumerant_value(cursor, activation));
        // The key is converted before its value, because containers are numbered as they are met
        // and the pair is stored key first.
        lso::ValueRef k = VINDLE_TRY(get_or_create_value(activation, key, table, version));
        lso::ValueRef v = VINDLE_TRY(get_or_create_value(activation, value, table, version));
        pairs.emplace_back(std::move(k), std::move(v));
    }
    return lso::Value::make_dictionary(lso::ObjectId{}, std::move(pairs), weak);
}

}  // namespace

std::string class_to_alias(const Avm2& avm2, const ClassData* cls) {
    // Both a null class and a class without an alias give the empty name, so callers cannot tell
    // the two apart and need not.
    if (cls == nullptr) return {};
    auto alias = avm2.get_alias_by_class(cls);
    return alias ? alias->to_utf8() : std::string();
}

// Appends the members of `object` to `elements`: first the sealed public ones, if `static_names`
// is given, then the enumerable ones. Each sealed name is pushed together with its element, so
// with an empty `elements` at the start, static_names[i] names elements[i]. Arrays pass null and
// get no sealed part. On an error the vectors may be partly filled.
Result<void> recursive_serialize(Activation& activation, Object object, std::vector<lso::Element>& elements,
                                 std::vector<std::string>* static_names, lso::AMFVersion version,
                                 ObjectTable& table) {
    Value self = Value::object(object);
    // Copied: converting the members looks at other classes.
    const ObjectTable::Shape& shape = shape_of(activation, object, table);
    const bool public_traits = shape.public_traits;
    std::vector<common::AvmString> sealed;
    if (static_names != nullptr) sealed = shape.static_names;
    auto* array = object.as<ArrayObjectData>();
    // A plain object's own members are read straight from its property table:
    // with no public trait to shadow them, the public lookup finds them there.
    const bool plain = object.kind() == ObjectKind::ScriptObject && !public_traits;
    const uint32_t array_length = array ? static_cast<uint32_t>(array->storage()->length()) : 0;
    // The array's share of the reservation is capped at 65536, because a sparse array can have an
    // enormous length and few elements. Longer dense arrays just grow the vector as they go.
    elements.reserve(elements.size() + sealed.size() + std::min<uint32_t>(array_length, 1u << 16) +
                     object.data().values().len());
    if (static_names != nullptr) {
        for (common::AvmString name : sealed) {
            // An ordinary property read, so a getter runs here and may change the object or fail
            // the whole conversion.
            Value v = VINDLE_TRY(get_property(activation, self, public_name(activation, name)));
            std::string text = utf8_of(name);
            static_names->push_back(text);
            // A sealed member that holds a function is kept, unlike an enumerable one below:
            // serialize_value turns it into undefined, so names and elements stay paired.
            elements.push_back(lso::Element{std::move(text),
                                            VINDLE_TRY(get_or_create_value(activation, v, table, version))});
        }
    }
    uint32_t cursor = 0;
    while (true) {
        cursor = VINDLE_TRY(object.get_next_enumerant(cursor, activation));
        if (cursor == 0) break;
        Value v;
        std::string text;
        bool read = false;
        // Cursors count from one and an array's elements come first. With length 3, cursors 1 to 3
        // stand for indices 0 to 2, and cursor 4 onward for named members, which take the general
        // lookup below.
        if (array != nullptr && cursor <= array_length) {
            // An element: its value is in the storage under its index.
            if (auto held = array->storage()->get(cursor - 1)) {
                v = *held;
                text = std::to_string(cursor - 1);
                read = true;
            }
        } else if (plain) {
            // The same one-based cursor indexes the property table directly. A key that is neither
            // a string nor an index is left unread here and goes through the general lookup.
            const auto* slot = object.data().values().entry_at(cursor - 1);
            if (slot && slot->key().kind() == DynamicKeyKind::String) {
                v = slot->value;
                text = utf8_of(slot->key().as_string());
                read = true;
            } else if (slot && slot->key().kind() == DynamicKeyKind::Index) {
                v = slot->value;
                text = std::to_string(slot->key().as_index());
                read = true;
            }
        }
        // The general way asks the object for the name, coerces it to a string and looks it up as
        // a public property. Both the coercion and the read can run script.
        if (!read) {
            Value name_value = VINDLE_TRY(object.get_enumerant_name(cursor, activation));
            common::AvmString name = VINDLE_TRY(name_value.coerce_to_string(activation));
            v = VINDLE_TRY(get_property(activation, self, public_name(activation, name)));
            text = utf8_of(name);
        }
        // Functions among enumerable members are dropped without a trace. In an array this leaves
        // a gap: for [a, f, b] with f a function, the elements are named "0" and "2".
        if (v.is_object() && v.as_object().kind() == ObjectKind::FunctionObject) continue;
        elements.push_back(
            lso::Element{std::move(text), VINDLE_TRY(get_or_create_value(activation, v, table, version))});
    }
    return {};
}

// The way in for every nested value. Objects are recognised by address, and the table has entries
// for containers alone; byte arrays, dates and XML never enter it, so each meeting with them
// builds a fresh node.
Result<lso::ValueRef> get_or_create_value(Activation& activation, const Value& value, ObjectTable& table,
                                          lso::AMFVersion version) {
    if (!value.is_object()) return serialize_value(activation, value, version, table);
    const void* key = value.as_object().gc_object().get();
    auto it = table.entries.find(key);
    if (it == table.entries.end()) return serialize_value(activation, value, version, table);
    ObjectTable::Entry& e = it->second;
    // An entry is open from its creation in serialize_value until finish() closes it, so an open
    // one here means that the value contains itself.
    if (e.in_progress) {
        // An edge back to an object still being converted: a reference ends the cycle.
        if (version == lso::AMFVersion::AMF0)
            return lso::make_ref(lso::Value::make_reference(lso::Reference{e.amf0_index}));
        // The two formats count differently: the AMF3 number is the id that finish() puts on the
        // node, while the AMF0 number skips containers that format does not write.
        return lso::make_ref(lso::Value::make_amf3_object_reference(lso::ObjectId{e.id}));
    }
    globals::record_stub(activation, "flash.utils.ByteArray", "writeObject");
    // The AMF0 writer writes a shared node in full again: its containers count again.
    table.amf0_count += e.amf0_containers;
    // The finished node is shared rather than built again, so the getters of the object do not run
    // a second time.
    return e.value;
}

// Turns one value into a node. Primitives and leaf objects return at once; containers go on to the
// table below, and their contents come back here through get_or_create_value. Callers with a
// nested value must use that function instead, since this one does not look for an existing entry.
Result<lso::ValueRef> serialize_value(Activation& activation, const Value& value, lso::AMFVersion version,
                                      ObjectTable& table) {
    switch (value.kind()) {
        case Value::Kind::Undefined: return lso::make_ref(lso::Value::make_undefined());
        case Value::Kind::Null: return lso::make_ref(lso::Value::make_null());
        case Value::Kind::Bool: return lso::make_ref(lso::Value::make_bool(value.as_bool()));
        case Value::Kind::Integer: return integral(value.as_integer(), version);
        case Value::Kind::Number: {
            double d = value.as_number();
            // Clamped before the cast, because casting NaN or an out-of-range double to int32_t is
            // undefined behaviour in C++. A clamped value does not match in the comparison that
            // follows and stays a double.
            int32_t i = std::isnan(d)        ? 0
                        : d >= 2147483647.0  ? 2147483647
                        : d <= -2147483648.0 ? INT32_MIN
                                             : static_cast<int32_t>(d);
            double back = static_cast<double>(i);
            // Compares bits, not values, so that negative zero keeps its sign: -0.0 equals 0.0
            // numerically but has other bits and stays a double. 5.0 becomes the integer 5, and
            // 1.5 converts back to 1.0 and stays a double.
            if (std::memcmp(&back, &d, sizeof d) == 0 && i >= INT29_MIN && i <= INT29_MAX)
                return integral(i, version);
            return lso::make_ref(lso::Value::make_number(d));
        }
        case Value::Kind::String: return lso::make_ref(lso::Value::make_string(utf8_of(value.as_string())));
        case Value::Kind::Object: break;
    }
    Object object = value.as_object();
    switch (object.kind()) {
        case ObjectKind::FunctionObject:
        // These have no AMF form and read back as undefined.
        case ObjectKind::StageObject: return lso::make_ref(lso::Value::make_undefined());
        case ObjectKind::ByteArrayObject: {
            auto s = object.as<ByteArrayObjectData>()->storage();
            // The bytes are copied, so later writes to the byte array do not reach the node.
            return lso::make_ref(lso::Value::make_byte_array({s->bytes().begin(), s->bytes().end()}));
        }
        case ObjectKind::DateObject: {
            auto t = object.as<DateObjectData>()->time_value();
            // A date without a time value is written as NaN, which is how an invalid date reads in
            // script.
            return lso::make_ref(lso::Value::make_date(t ? *t : std::nan(""), std::nullopt));
        }
        case ObjectKind::XmlObject: {
            common::AvmString text = to_xml_string(activation, object.as<XmlObjectData>()->node());
            return lso::make_ref(lso::Value::make_xml(utf8_of(text), true));
        }
        default: break;
    }
    // A container: entered into the table before its contents are converted.
    if (table.depth >= lso::MAX_DEPTH) return fail(failed_to_serialize());
    const void* key = object.gc_object().get();
    ObjectTable::Entry& entry = table.entries[key];
    // Ids are handed out on entry, so a container has a lower id than whatever it contains.
    entry.id = table.next_id++;
    // AMF0 references are 16 bits wide. Past that range the index stays at 65535 instead of
    // wrapping round to the number of an earlier container.
    entry.amf0_index = static_cast<uint16_t>(std::min<uint32_t>(table.amf0_count, 0xFFFF));
    // The AMF0 writer writes vectors and dictionaries as its unsupported marker:
    // neither they nor anything inside them take a number there.
    const bool amf0_unwritten =
        object.kind() == ObjectKind::VectorObject || object.kind() == ObjectKind::DictionaryObject;
    const uint32_t amf0_before = table.amf0_count;
    if (!amf0_unwritten) ++table.amf0_count;
    ++table.depth;
    // Closes a container that was converted. The node gets the id reserved on entry, the same one
    // that back references made meanwhile already carry.
    auto finish = [&](lso::Value v) -> lso::ValueRef {
        --table.depth;
        v.id = lso::ObjectId{entry.id};
        auto ref = lso::make_ref(std::move(v));
        // Entries stay where they are while the table grows.
        ObjectTable::Entry& done = entry;
        done.value = ref;
        done.in_progress = false;
        // Drops the numbers that the contents took, so the difference below is 0 for a vector or
        // dictionary. An object that holds one array and one vector of objects ends with a count
        // of 2: itself and the array.
        if (amf0_unwritten) table.amf0_count = amf0_before;
        done.amf0_containers = table.amf0_count - amf0_before;
        return ref;
    };
    // Leaves a container whose contents failed. The entry must go, since it never received a node
    // and would otherwise look like a container still being converted. The id it took is not
    // reused.
    auto unwind = [&](Error e) {
        --table.depth;
        table.entries.erase(key);
        return fail(std::move(e));
    };
    if (amf0_unwritten) {
        auto made = object.kind() == ObjectKind::VectorObject
                        ? vector_value(activation, object, version, table)
                        : dictionary_value(activation, object, version, table);
        if (!made) {
            table.amf0_count = amf0_before;
            return unwind(std::move(made).error());
        }
        return finish(std::move(*made));
    }
    std::vector<lso::Element> elements;
    if (object.kind() == ObjectKind::ArrayObject) {
        // Read before the members are converted, because a getter on an element may run script
        // that resizes the array.
        uint32_t length = static_cast<uint32_t>(object.as<ArrayObjectData>()->storage()->length());
        if (auto r = recursive_serialize(activation, object, elements, nullptr, version, table); !r)
            return unwind(std::move(r).error());
        // AMF0 gets every member by name, indices included, plus the length; the dense part stays
        // empty.
        if (version == lso::AMFVersion::AMF0)
            return finish(lso::Value::make_ecma_array(lso::ObjectId{}, {}, std::move(elements), length));
        std::vector<lso::ValueRef> dense;
        std::vector<lso::Element> assoc;
        // The dense part takes names as long as they count up from "0". For "0", "1", "3", "x" it
        // holds two values, and "3" and "x" stay named. Once broken, the run does not resume, so
        // the named part keeps the order of enumeration.
        bool dense_run = true;
        for (auto& e : elements) {
            if (dense_run && names_index(e.name, dense.size())) {
                dense.push_back(std::move(e.value));
            } else {
                dense_run = false;
                assoc.push_back(std::move(e));
            }
        }
        return finish(
            lso::Value::make_ecma_array(lso::ObjectId{}, std::move(dense), std::move(assoc), length));
    }
    const ClassData* cls = object->instance_class().get();
    std::string alias = class_to_alias(activation.avm2(), cls);
    std::vector<std::string> static_names;
    if (auto r = recursive_serialize(activation, object, elements, &static_names, version, table); !r)
        return unwind(std::move(r).error());
    // Without a class definition neither the alias nor the split into sealed and dynamic members
    // is kept: the object is a plain list of names and values.
    if (version == lso::AMFVersion::AMF0)
        return finish(lso::Value::make_object(lso::ObjectId{}, std::move(elements), std::nullopt));
    lso::ClassDefinition def;
    def.name = std::move(alias);
    // Sealed classes allow no members beyond their traits, so the attribute is left off for them.
    // An object without a class counts as dynamic.
    if (cls == nullptr || !cls->is_sealed()) def.attributes.insert(lso::Attribute::Dynamic);
    // The names match the first elements in order; the elements after them are the dynamic
    // members.
    def.static_properties = std::move(static_names);
    return finish(lso::Value::make_object(lso::ObjectId{}, std::move(elements), std::move(def)));
}

// ---------------------------------------------------------------------------
// AMF3 written straight from script values, for the data most writes carry:
// primitives, plain objects and dense arrays, each met once. Anything else
// (another kind of object, an object met twice, an array with holes or named
// members, a function element, an empty member name, deep nesting, a value the
// format cannot carry) leaves the write to the value tree, before any script
// has run, so the bytes are the tree's in every case.

namespace {

// The containers met so far, by address: linear probing over a power of two.
class SeenSet {
public:
    // False when the address was there already.
    bool insert(const void* p) {
        // Growing before the table is more than half full guarantees a free slot, without which
        // the probe in place() would never end. The first insertion allocates 256 slots, and the
        // 129th distinct address doubles them, as 2 * 129 exceeds 256.
        if (2 * (count_ + 1) > slots_.size()) grow();
        if (!place(p)) return false;
        ++count_;
        return true;
    }

private:
    // Heap addresses are aligned, so their low bits are mostly zero. Mixing spreads the higher
    // bits downward, since the mask in place() keeps the low ones.
    static size_t hash(const void* p) {
        uint64_t x = reinterpret_cast<uintptr_t>(p);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }
    // The mask works as a modulus because the slot count is a power of two. Null marks a free slot
    // and so cannot itself be stored.
    bool place(const void* p) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(p) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == p) return false;
            if (slots_[i] == nullptr) {
                slots_[i] = p;
                return true;
            }
        }
    }
    void grow() {
        std::vector<const void*> old = std::move(slots_);
        slots_.assign(old.empty() ? 256 : 2 * old.size(), nullptr);
        // A slot depends on the table's size, so each address is placed anew. This goes through
        // place() and not insert(), which leaves the count as it is.
        for (const void* p : old)
            if (p) place(p);
    }
    std::vector<const void*> slots_;
    size_t count_ = 0;
};

// Walks the value and appends its bytes as it goes. A false from any method ends the whole write,
// and the bytes already appended are then discarded by write_amf3_direct. Members are read from
// their slots and never through a property lookup, so no getter can run.
struct DirectWriter {
    Activation& activation;
    std::vector<uint8_t>& out;
    lso::AMF3Encoder encoder;
    SeenSet seen;
    ObjectTable shapes;  // only its class memo
    const ClassData* last_class = nullptr;
    // Needed beside last_class because an object may have no class: a null class is a valid key,
    // not a sign that the memo is empty.
    bool have_def = false;
    lso::ClassDefinition last_def;
    // Scratch buffer shared by string values and member names. A member's name has to be written
    // out before its value, since a string inside that value may overwrite it.
    std::string text;
    unsigned depth = 0;

    // False: not written here.
    bool string(common::AvmString s) {
        wstr::WStr w = s.as_wstr();
        text.clear();
        // Narrow strings hold one byte per unit. If all units are below 0x80 those bytes are
        // already UTF-8 and are written without a copy; units from 0x80 up take two bytes in UTF-8
        // and need the conversion.
        if (!w.is_wide()) {
            auto units = w.units8();
            bool ascii = true;
            for (uint8_t u : units) ascii &= u < 0x80;
            if (ascii) {
                out.push_back(0x06);
                return bool(encoder.write_byte_string(
                    out, std::string_view(reinterpret_cast<const char*>(units.data()), units.size())));
            }
        }
        text = utf8_of(s);
        out.push_back(0x06);
        return bool(encoder.write_byte_string(out, text));
    }

    // Chooses between integer and double by the same test as serialize_value, and the two must
    // stay alike for both routes to give the same bytes: 3.0 is written as an integer, -0.0 and
    // 3.5 as doubles.
    void number(double d) {
        int32_t i = std::isnan(d)        ? 0
                    : d >= 2147483647.0  ? 2147483647
                    : d <= -2147483648.0 ? INT32_MIN
                                         : static_cast<int32_t>(d);
        double back = static_cast<double>(i);
        if (std::memcmp(&back, &d, sizeof d) == 0 && i >= INT29_MIN && i <= INT29_MAX) {
            out.push_back(0x04);
            lso::AMF3Encoder::write_int(out, i);
            return;
        }
        out.push_back(0x05);
        lso::detail::put_f64(out, d);
    }

    bool value(const Value& v) {
        switch (v.kind()) {
            // These markers carry the value themselves, with no bytes after them; true and false
            // have one each.
            case Value::Kind::Undefined: out.push_back(0x00); return true;
            case Value::Kind::Null: out.push_back(0x01); return true;
            case Value::Kind::Bool: out.push_back(v.as_bool() ? 0x03 : 0x02); return true;
            case Value::Kind::Integer: {
                int32_t i = v.as_integer();
                if (i >= INT29_MIN && i <= INT29_MAX) {
                    out.push_back(0x04);
                    lso::AMF3Encoder::write_int(out, i);
                } else {
                    out.push_back(0x05);
                    lso::detail::put_f64(out, static_cast<double>(i));
                }
                return true;
            }
            case Value::Kind::Number: number(v.as_number()); return true;
            case Value::Kind::String: return string(v.as_string());
            case Value::Kind::Object: break;
        }
        Object o = v.as_object();
        if (o.kind() != ObjectKind::ScriptObject && o.kind() != ObjectKind::ArrayObject) return false;
        // Stops eight levels short of the limit and leaves the tree to decide whether such nesting
        // is still accepted.
        if (depth + 8 >= lso::MAX_DEPTH) return false;
        // A repeated address is either a shared object or a cycle. Both need references, which
        // this writer does not produce for objects, and stopping here also keeps a cycle from
        // recursing.
        if (!seen.insert(o.gc_object().get())) return false;
        ++depth;
        bool ok = o.kind() == ObjectKind::ArrayObject ? array(o) : object(o);
        --depth;
        return ok;
    }

    bool array(Object o) {
        auto* a = o.as<ArrayObjectData>();
        // Entries in the property table are the array's named members.
        if (o.data().values().len() != 0) return false;
        auto storage = a->storage();
        const size_t length = storage->length();
        // The length shares its 29-bit number with a flag bit, so one bit fewer is left for it.
        if (length > lso::U29_MAX_LENGTH) return false;
        // Every element read first: a hole leaves the write to the tree.
        std::vector<Value> elements;
        elements.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            auto held = storage->get(i);
            if (!held) return false;
            // The tree leaves function elements out, which ends the dense run there, so such an
            // array cannot be written as dense.
            if (held->is_object() && held->as_object().kind() == ObjectKind::FunctionObject) return false;
            elements.push_back(*held);
        }
        out.push_back(0x09);
        // The low bit says that the array follows here and is not a reference; the rest is the
        // count. Three elements give 7.
        lso::AMF3Encoder::write_int(out, static_cast<int32_t>((length << 1) | 1));
        // The empty name closes the list of named members, which come before the dense ones. Here
        // the list is empty.
        out.push_back(0x01);
        for (const Value& e : elements)
            if (!value(e)) return false;
        return true;
    }

    bool object(Object o) {
        // Used at once and not after the members are written, since a nested object of another
        // class overwrites the memo.
        const ObjectTable::Shape& shape = shape_of(activation, o, shapes);
        // Public traits may include getters, which would run script, and they need sealed names in
        // the definition.
        if (shape.public_traits) return false;
        const ClassData* cls = o->instance_class().get();
        if (cls != nullptr && cls->is_sealed()) return false;
        // Runs of objects of one class, as in an array of records, reuse the definition and look
        // the alias up once.
        if (cls != last_class || !have_def) {
            have_def = true;
            last_class = cls;
            last_def = lso::ClassDefinition{};
            last_def.name = class_to_alias(activation.avm2(), cls);
            last_def.attributes.insert(lso::Attribute::Dynamic);
        }
        out.push_back(0x0A);
        // Written before the members, because a nested object of another class replaces last_def.
        if (!encoder.write_traits(out, last_def)) return false;
        const PropertyMap& members = o.data().values();
        size_t position = 0;
        // The enumeration of plain script objects is called directly. Its cursor is one more than
        // the position in the property table.
        for (uint32_t cursor = ScriptObjectWrapper::get_next_enumerant(o, 0); cursor != 0;
             cursor = ScriptObjectWrapper::get_next_enumerant(o, cursor)) {
            const auto* slot = members.entry_at(cursor - 1);
            if (!slot) return false;
            const Value& v = slot->value;
            // Skipped before the name is written, as recursive_serialize does, and without
            // advancing `position`.
            if (v.is_object() && v.as_object().kind() == ObjectKind::FunctionObject) continue;
            if (slot->key().kind() == DynamicKeyKind::String) {
                common::AvmString name = slot->key().as_string();
                // An empty name is the mark that ends the member list, so a reader would stop at
                // this member and misread what follows.
                if (name.as_wstr().len() == 0) return false;
                text = utf8_of(name);
            } else if (slot->key().kind() == DynamicKeyKind::Index) {
                text = std::to_string(slot->key().as_index());
            } else {
                return false;
            }
            if (!encoder.write_member_name(out, position++, text)) return false;
            if (!value(v)) return false;
        }
        // The empty name that ends the dynamic members, present even if there are none.
        out.push_back(0x01);
        return true;
    }
};

}  // namespace

// Returns true if the whole value was written. On false the entire buffer is emptied, including
// what it held before the call, so pass one with nothing in it worth keeping.
bool write_amf3_direct(Activation& activation, const Value& value, std::vector<uint8_t>& out) {
    DirectWriter w{activation, out};
    if (w.value(value)) return true;
    out.clear();
    return false;
}

// ---------------------------------------------------------------------------
// Reading AMF3 straight into script values, without the value tree, for what
// the tree would turn into plain objects, dense arrays and primitives. The
// first thing read otherwise (another marker, traits of a class with an alias
// or written externally, an array with named members, bytes the decoder
// refuses, deep nesting) leaves the whole read to the tree. Nothing read here
// runs script, and what was made is dropped then.

namespace {

// Reads forward from `p`, which never passes `end`. A false from any method abandons the read as a
// whole, so no method restores the position or the tables. The three tables number strings,
// objects and traits in the order in which they appear; skipping one would shift every later
// reference.
struct DirectReader {
    Activation& activation;
    const uint8_t* p;
    const uint8_t* end;
    ClassObject object_class;
    bool aliases;

    // The string table: each text's bytes in the input and its string once made.
    struct Text {
        // Points into the input, which therefore has to outlive the reader. The script string is
        // made on first use and shared by all later references to the text.
        const uint8_t* at;
        uint32_t len;
        common::AvmString made;
    };
    std::vector<Text> strings;
    // The object table: a reference names the value made there.
    std::vector<Value> objects;
    // The traits table: names as string-table numbers (the sealed ones first).
    struct Traits {
        uint32_t first_name;
        uint32_t sealed;
        bool dynamic;
    };
    std::vector<Traits> traits;
    // One flat list for all traits: sealed member i of a class is at first_name + i.
    std::vector<uint32_t> sealed_names;
    unsigned depth = 0;

    // Reads a variable-length number of up to 29 bits. The first three bytes give 7 bits each, and
    // a high bit means that more follow; a fourth byte gives all its 8 bits. 0x81 0x00 reads as 1
    // * 128 + 0 = 128. Running out of input at any byte gives false.
    bool u29(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 3; ++i) {
            if (p == end) return false;
            uint8_t b = *p++;
            if (b < 0x80) {
                v = (v << 7) | b;
                return true;
            }
            v = (v << 7) | (b & 0x7F);
        }
        if (p == end) return false;
        v = (v << 8) | *p++;
        return true;
    }

    // A text's number in the string table, or kEmpty; false where the decoder
    // would fail.
    static constexpr uint32_t kEmpty = UINT32_MAX;
    bool text(uint32_t& index) {
        uint32_t h;
        if (!u29(h)) return false;
        // A clear low bit makes the rest a table number, a set one makes it a byte length: 4
        // refers to string 2, and 7 announces three bytes of new text.
        if ((h & 1) == 0) {
            index = h >> 1;
            return index < strings.size();
        }
        const uint32_t len = h >> 1;
        // Compares with what is left instead of computing p + len, which could point past the end
        // of the input.
        if (static_cast<size_t>(end - p) < len) return false;
        // The empty string takes no table number, so nothing is pushed; a push here would shift
        // the later references.
        if (len == 0) {
            index = kEmpty;
            return true;
        }
        bool ascii = true;
        for (uint32_t i = 0; i < len; ++i) ascii &= p[i] < 0x80;
        // ASCII text is valid UTF-8 already, so the full check runs just for the rest. Text that
        // fails it goes to the tree.
        if (!ascii && !lso::detail::valid_utf8(std::string_view(reinterpret_cast<const char*>(p), len)))
            return false;
        index = static_cast<uint32_t>(strings.size());
        strings.push_back(Text{p, len, common::AvmString()});
        p += len;
        return true;
    }

    // `index` must come from text(), which has checked it against the table.
    common::AvmString string_at(uint32_t index) {
        if (index == kEmpty) return common::AvmString::new_utf8(activation.gc(), std::string_view());
        Text& t = strings[index];
        if (!t.made)
            t.made = common::AvmString::new_utf8(
                activation.gc(), std::string_view(reinterpret_cast<const char*>(t.at), t.len));
        return t.made;
    }

    [[gnu::noinline]] bool value(Value& out) {
        if (p == end) return false;
        const uint8_t marker = *p++;
        switch (marker) {
            case 0x00: out = Value::undefined(); return true;
            case 0x01: out = Value::null(); return true;
            case 0x02: out = Value::boolean(false); return true;
            case 0x03: out = Value::boolean(true); return true;
            case 0x04: {
                uint32_t v;
                if (!u29(v)) return false;
                int32_t i = static_cast<int32_t>(v);
                // Bit 28 is the sign. 0x1FFFFFFF is 536870911, and subtracting 536870912 gives -1;
                // 0x0FFFFFFF has the bit clear and stays 268435455.
                if (v & 0x10000000) i -= 0x20000000;
                out = Value::integer(i);
                return true;
            }
            case 0x05: {
                if (end - p < 8) return false;
                uint64_t bits = 0;
                // The eight bytes come with the most significant first. They are gathered into an
                // integer and copied bit for bit, which works for any host byte order and
                // alignment.
                for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
                p += 8;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out = Value::number(d);
                return true;
            }
            case 0x06: {
                uint32_t index;
                if (!text(index)) return false;
                out = Value::string(string_at(index));
                return true;
            }
            case 0x09:
            case 0x0A: break;
            default: return false;
        }
        if (depth + 8 >= lso::MAX_DEPTH) return false;
        uint32_t h;
        if (!u29(h)) return false;
        // A reference to an earlier container, which may still be open: containers join the table
        // before their contents are read, so cycles resolve here.
        if ((h & 1) == 0) {
            const uint32_t index = h >> 1;
            if (index >= objects.size()) return false;
            out = objects[index];
            return true;
        }
        ++depth;
        // An array needs just the count, so its flag bit is removed here. An object gets the whole
        // header, as that packs more flags.
        bool ok = marker == 0x09 ? array(h >> 1, out) : object(h, out);
        --depth;
        return ok;
    }

    bool array(uint32_t dense_count, Value& out) {
        // An element takes at least one byte, so a count above the bytes left cannot be met.
        // Checking now keeps a tiny input from causing a huge allocation below.
        if (static_cast<size_t>(end - p) < dense_count) return false;
        // Named members go to the tree.
        if (p == end || *p != 0x01) return false;
        ++p;
        Object array = array_from_storage(activation, ArrayStorage());
        out = Value::object(array);
        // Numbered before the elements are read, so they can refer to the array and containers
        // inside it get the numbers after it.
        objects.push_back(out);
        // Elements are gathered apart and become the storage in one step, so the array stays empty
        // until the last one has been read.
        std::vector<Value> elements(dense_count);
        for (Value& e : elements)
            if (!value(e)) return false;
        *array.as<ArrayObjectData>()->storage_mut(activation.gc()) = ArrayStorage::from_args(elements);
        return true;
    }

    bool object(uint32_t header, Value& out) {
        // Made before the traits are read, since the class is known to be Object on every path
        // that succeeds; any other outcome drops the whole read.
        Object made = ScriptObject::new_object(activation.gc(), object_class);
        out = Value::object(made);
        objects.push_back(out);
        // From the low end, the header holds a flag for an object given here, one for traits given
        // here, one for externally written, one for dynamic, and then the sealed count. 0x2B,
        // binary 101011, is a new object with new traits, not external, dynamic, with 43 >> 4 = 2
        // sealed members.
        const uint32_t h = header >> 1;
        // A copy, because nested objects can add to `traits` and move its contents while the
        // members are read.
        Traits t;
        if ((h & 1) == 0) {
            const uint32_t index = h >> 1;
            if (index >= traits.size()) return false;
            t = traits[index];
            if (t.first_name == kEmpty) return false;  // a class of its own
        } else {
            if (h & 2) return false;  // written externally
            uint32_t name;
            if (!text(name)) return false;
            const uint32_t sealed = header >> 4;
            // Each name takes at least one byte, so a larger count than the bytes left is refused
            // before the loop.
            if (static_cast<size_t>(end - p) < sealed) return false;
            t = Traits{static_cast<uint32_t>(sealed_names.size()), sealed, (h & 4) != 0};
            for (uint32_t i = 0; i < sealed; ++i) {
                uint32_t n;
                if (!text(n)) return false;
                sealed_names.push_back(n);
            }
            // The alias is looked up once per traits.
            bool plain = true;
            // With no alias registered, every class name reads as a plain object and the lookup is
            // skipped. A name that is not registered, or is registered for Object itself, is plain
            // as well.
            if (aliases)
                if (auto found = activation.avm2().get_class_by_alias(string_at(name)))
                    plain = *found == object_class;
            if (!plain) t.first_name = kEmpty;
            traits.push_back(t);
            if (!plain) return false;
        }
        // Sealed values follow in the order of their names, with no names between them.
        for (uint32_t i = 0; i < t.sealed; ++i) {
            Value v;
            if (!value(v)) return false;
            member(made, string_at(sealed_names[t.first_name + i]), v);
        }
        if (!t.dynamic) return true;
        // Dynamic members are pairs of name and value that run until the empty name.
        for (;;) {
            uint32_t name;
            if (!text(name)) return false;
            if (name == kEmpty) return true;
            Value v;
            if (!value(v)) return false;
            member(made, string_at(name), v);
        }
    }

    // A member that cannot be set is logged and skipped and the read goes on, the same as for
    // objects from the tree.
    void member(Object made, common::AvmString name, const Value& v) {
        auto written = made.set_dynamic_property(name, v, activation);
        if (!written)
            amf_log()->warn("Ignoring error deserializing AMF property for field \"{}\": {}", utf8_of(name),
                            written.error().debug_string());
    }
};

}  // namespace

// Empty means that the caller should decode the input through the tree. `consumed` is set on
// success alone and counts the bytes of this one value; what follows it is not looked at.
std::optional<Value> read_amf3_direct(Activation& activation, std::span<const uint8_t> input,
                                      size_t& consumed) {
    Avm2& avm2 = activation.avm2();
    DirectReader r{activation, input.data(), input.data() + input.size(), avm2.classes().object,
                   !avm2.alias_to_class_map.empty()};
    Value v;
    if (!r.value(v)) return std::nullopt;
    consumed = static_cast<size_t>(r.p - input.data());
    return v;
}

// ---------------------------------------------------------------------------

Result<Value> deserialize_value(Activation& activation, const lso::Value& value) {
    // A fresh table for each call, so references do not reach across separate values.
    ReferenceTable refs;
    return deserialize_value_impl(activation, value, refs);
}

namespace {

// The kinds the decoder hands over again as the same node when a reference
// names them: a dense array once read (it keeps its id, and is found by it),
// and the kinds without an id, found by their node.
bool by_node(lso::Kind k) {
    switch (k) {
        case lso::Kind::Date:
        case lso::Kind::XML:
        case lso::Kind::ByteArray:
        case lso::Kind::VectorInt:
        case lso::Kind::VectorUInt:
        case lso::Kind::VectorDouble: return true;
        default: return false;
    }
}

// The value made from one node, looked up in no table.
Result<Value> deserialize_node(Activation& activation, const lso::Value& value, ReferenceTable& refs);

}  // namespace

Result<Value> deserialize_value_impl(Activation& activation, const lso::Value& value, ReferenceTable& refs) {
    // A value met again is the value made the first time: references name one value.
    if (value.kind == lso::Kind::StrictArray && value.id.value >= 0) {
        // Decoded arrays without an id carry a negative one and are not looked up.
        if (auto it = refs.find(value.id.value); it != refs.end()) return it->second;
    } else if (by_node(value.kind)) {
        if (auto it = refs.nodes.find(&value); it != refs.nodes.end()) return it->second;
        // Entered after it is made, which suffices because these kinds hold no nested nodes and so
        // cannot refer back to themselves.
        Value made = VINDLE_TRY(deserialize_node(activation, value, refs));
        refs.nodes.emplace(&value, made);
        return made;
    }
    // The other containers enter themselves in `refs` under their id, and later mentions of them
    // arrive as reference nodes.
    return deserialize_node(activation, value, refs);
}

namespace {

// Builds the script value for one node and recurses through deserialize_value_impl, so nested
// values share `refs`. Class constructors and setters can run script on the way.
Result<Value> deserialize_node(Activation& activation, const lso::Value& value, ReferenceTable& refs) {
    Avm2& avm2 = activation.avm2();
    gc::Mutation& mc = activation.gc();
    auto str = [&](const std::string& s) { return common::AvmString::new_utf8(mc, s); };
    switch (value.kind) {
        case lso::Kind::Number: return Value::number(value.number);
        case lso::Kind::Integer: return Value::integer(value.integer);
        case lso::Kind::Bool: return Value::boolean(value.flag);
        case lso::Kind::String: return Value::string(str(value.text));
        case lso::Kind::Null: return Value::null();
        case lso::Kind::Undefined:
        case lso::Kind::Unsupported: return Value::undefined();
        case lso::Kind::AMF3:
            // An AMF3 value embedded in AMF0 data: the node is a wrapper around one value, or
            // around none.
            if (value.values.empty()) return Value::undefined();
            return deserialize_value_impl(activation, lso::deref(value.values[0]), refs);
        case lso::Kind::Date: {
            Value arg[] = {Value::number(value.number)};
            return avm2.classes().date.construct_with_args(activation, arg);
        }
        case lso::Kind::XML: {
            Value arg[] = {Value::string(str(value.text))};
            return avm2.classes().xml.construct_with_args(activation, arg);
        }
        case lso::Kind::ByteArray: {
            // The encoding is not part of the data; the new byte array takes the player's default,
            // where 0 stands for AMF0.
            lso::AMFVersion encoding =
                avm2.default_object_encoding == 0 ? lso::AMFVersion::AMF0 : lso::AMFVersion::AMF3;
            // The contents live outside the GC heap, so their size is reported to the collector.
            mc.report_external_bytes(value.bytes.size());
            return Value::object(ByteArrayObject::from_storage(
                activation,
                common::ByteArrayStorage::from_vec(std::span<const uint8_t>(value.bytes), encoding)));
        }
        case lso::Kind::StrictArray:
        case lso::Kind::ECMAArray: {
            Object array = array_from_storage(activation, ArrayStorage());
            // Registered while still empty, so that a member which refers to its own array finds
            // it.
            refs[value.id.value] = Value::object(array);
            auto* a = array.as<ArrayObjectData>();
            // The named members come first in the stream, so a reference among the
            // elements may name a value made there: they are made first.
            std::vector<Value> named;
            if (value.kind == lso::Kind::ECMAArray) {
                named.reserve(value.elements.size());
                for (const auto& e : value.elements)
                    named.push_back(
                        VINDLE_TRY(deserialize_value_impl(activation, lso::deref(e.value), refs)));
            }
            for (size_t i = 0; i < value.values.size(); ++i) {
                // The value is made before the storage is fetched, and the storage is fetched
                // again each time, because making a value can run script.
                Value v = VINDLE_TRY(deserialize_value_impl(activation, lso::deref(value.values[i]), refs));
                if (!a->storage_mut(mc)->set(i, v)) return fail(make_out_of_memory_error(activation));
            }
            if (value.kind == lso::Kind::ECMAArray) {
                for (size_t i = 0; i < value.elements.size(); ++i) {
                    const lso::Element& e = value.elements[i];
                    const Value& v = named[i];
                    common::AvmString name = str(e.name);
                    // A name that is an index, such as "7", goes into the element storage, and "x"
                    // becomes a dynamic property. Named members are stored after the dense ones,
                    // so one that repeats a dense index replaces its value.
                    if (auto index = array_index_text(name.as_wstr())) {
                        if (!a->storage_mut(mc)->set(*index, v))
                            return fail(make_out_of_memory_error(activation));
                    } else {
                        // A failed write ends the deserialization here, whereas for objects it is
                        // logged and passed over.
                        VINDLE_TRY(array.set_dynamic_property(name, v, activation));
                    }
                }
            }
            return Value::object(array);
        }
        case lso::Kind::Object: {
            ClassObject cls = avm2.classes().object;
            // (No alias registered: no name to make.)
            if (value.class_def && !avm2.alias_to_class_map.empty()) {
                // An alias that is not registered leaves the class as Object, so the data survives
                // as dynamic properties.
                if (auto found = avm2.get_class_by_alias(str(value.class_def->name))) cls = *found;
            }
            // A plain object is made as `new Object()` makes it, and takes its
            // members as dynamic properties (it has no public traits to set).
            const bool plain = cls == avm2.classes().object;
            // Any other class has its constructor run with no arguments and before the members are
            // set, so a constructor sees none of the data.
            Value made = plain ? Value::object(ScriptObject::new_object(mc, cls))
                               : VINDLE_TRY(cls.construct_with_args(activation, {}));
            // The object has to exist before it can be registered, and has to be registered before
            // its members are read, since they may refer to it.
            refs[value.id.value] = made;
            // Objects in one stream tend to repeat their member names, so the strings are shared.
            // The cache stops at 1024 names; beyond that new strings are made, with the same
            // result.
            auto name_of = [&](const std::string& s) {
                if (auto it = refs.names.find(s); it != refs.names.end()) return it->second;
                common::AvmString name = str(s);
                if (refs.names.size() < 1024) refs.names.emplace(s, name);
                return name;
            };
            for (const auto& e : value.elements) {
                Value v = VINDLE_TRY(deserialize_value_impl(activation, lso::deref(e.value), refs));
                // For a class of its own the write is an ordinary public assignment, so setters
                // run and may refuse the value.
                auto written =
                    plain ? made.as_object().set_dynamic_property(name_of(e.name), v, activation)
                          : set_property(activation, made, public_name(activation, name_of(e.name)), v);
                if (!written) {
                    amf_log()->warn("Ignoring error deserializing AMF property for field \"{}\": {}", e.name,
                                    written.error().debug_string());
                }
            }
            return made;
        }
        case lso::Kind::Amf3ObjectReference: {
            auto it = refs.find(value.id.value);
            // An id with no entry is logged and reads as undefined, so one bad reference does not
            // lose the rest of the data.
            if (it != refs.end()) return it->second;
            amf_log()->error("AMF3 deserializer got an object reference {} to an object we've not seen yet",
                             lso::debug_string(value.id));
            return Value::undefined();
        }
        case lso::Kind::Reference:
            amf_log()->error("Deserialization not yet implemented for Reference: {}",
                             lso::debug_string(value, 4096));
            return Value::undefined();
        case lso::Kind::Custom:
            amf_log()->error("Deserialization not yet implemented for Custom: {}",
                             lso::debug_string(value, 4096));
            return Value::undefined();
        case lso::Kind::VectorInt:
        case lso::Kind::VectorUInt:
        case lso::Kind::VectorDouble: {
            // Each numeric kind fixes the element class, and the node's flag carries whether the
            // vector is of fixed length.
            const SystemClassDefs& defs = avm2.class_defs();
            std::vector<Value> values;
            gc::Gc<ClassData> type;
            if (value.kind == lso::Kind::VectorInt) {
                type = defs.int_;
                values.reserve(value.ints.size());
                for (int32_t i : value.ints) values.push_back(Value::integer(i));
            } else if (value.kind == lso::Kind::VectorUInt) {
                type = defs.uint;
                values.reserve(value.uints.size());
                for (uint32_t u : value.uints) values.push_back(Value::from_u32(u));
            } else {
                type = defs.number;
                values.reserve(value.doubles.size());
                for (double d : value.doubles) values.push_back(Value::number(d));
            }
            return Value::object(VINDLE_TRY(vector_from_vector(
                activation, VectorStorage::from_values(std::move(values), type, value.flag))));
        }
        case lso::Kind::VectorObject: {
            gc::Gc<ClassData> type = avm2.class_defs().object;
            // An element class without a registered alias falls back to Object.
            if (auto found = avm2.get_class_by_alias(str(value.text))) type = found->inner_class_definition();
            Object vector = VINDLE_TRY(vector_from_vector(activation, VectorStorage(type, value.flag)));
            // Registered before the items are read, so an item may refer to the vector.
            refs[value.id.value] = Value::object(vector);
            // Items are collected first, so that the storage is not held open while converting
            // them runs script.
            std::vector<Value> items;
            items.reserve(value.values.size());
            for (const auto& x : value.values) {
                Value v = VINDLE_TRY(deserialize_value_impl(activation, lso::deref(x), refs));
                // Undefined items are stored as null.
                items.push_back(v.is_undefined() ? Value::null() : v);
            }
            // Stored as read: no coercion to the element class.
            auto storage = vector.as<VectorObjectData>()->storage_mut(mc);
            for (Value& v : items)
                if (!storage->push(v)) return fail(make_out_of_memory_error(activation));
            return Value::object(vector);
        }
        case lso::Kind::Dictionary: {
            // The flag tells whether keys are held weakly, and the constructor takes it as its
            // argument.
            Value arg[] = {Value::boolean(value.flag)};
            Value made = VINDLE_TRY(avm2.classes().dictionary.construct_with_args(activation, arg));
            Object dict = made.as_object();
            refs[value.id.value] = made;
            for (const auto& [k, x] : value.pairs) {
                // Key before value, the order of the stream, so that a value can refer to an
                // object first met as its key.
                Value key = VINDLE_TRY(deserialize_value_impl(activation, lso::deref(k), refs));
                Value v = VINDLE_TRY(deserialize_value_impl(activation, lso::deref(x), refs));
                // Object keys are matched by identity. Other keys become strings, so the number 1
                // and the string "1" name the same entry and the later one wins.
                if (key.is_object()) {
                    VINDLE_TRY(
                        DictionaryObject::set_property_by_object(activation, dict, key.as_object(), v));
                } else {
                    common::AvmString name = VINDLE_TRY(key.coerce_to_string(activation));
                    VINDLE_TRY(dict.set_dynamic_property(name, v, activation));
                }
            }
            return made;
        }
    }
    return Value::undefined();
}

}  // namespace

Result<Object> deserialize_lso(Activation& activation, const std::vector<lso::Element>& elements) {
    Object obj = ScriptObject::new_object(activation.gc(), activation.avm2().classes().object);
    // The file's reference tables span its body: a member may name a value read
    // in an earlier one.
    ReferenceTable refs;
    for (const auto& e : elements) {
        Value v = VINDLE_TRY(deserialize_value_impl(activation, lso::deref(e.value), refs));
        // A member that cannot be set fails the whole load here instead of being logged.
        VINDLE_TRY(
            obj.set_dynamic_property(common::AvmString::new_utf8(activation.gc(), e.name), v, activation));
    }
    return obj;
}

}  // namespace vindle::avm2::amf
