/*
 * Collects named values for AMF0 containers and hands out the numbers that back references use.
 * The scalar methods wrap their argument in a node and pass through `add_element`; the container
 * methods pass through `open`, which asks the cache first. Children forward numbering and cache
 * lookups to the writer that opened them, so a whole tree shares the root's counter and map. An
 * opened child is not attached to its parent: the caller converts it and adds the result with
 * `counts` false, since `open` already took its number.
 */
#include "lso/obj_writer.hpp"

namespace vindle::lso {

// The number itself is dropped; what matters is that the counter moves on. It is taken before the
// append, so a failure leaves the element list as it was.
Result<void> ObjWriter::add_element(std::string name, ValueRef value, bool counts) {
    if (counts) {
        if (auto n = make_reference(); !n) return std::unexpected(n.error());
    }
    elements_.push_back(Element{std::move(name), std::move(value)});
    return {};
}

// The key is cached before the caller writes any member, so an object that contains itself finds
// its own number. On a fresh root, opening key A gives 0, a string inside takes 1, and opening A
// again returns Reference 0 while the counter stays at 2.
template <class W, class... A>
Result<Opened<W>> ObjWriter::open(CacheKey key, A&&... extra) {
    if (auto r = cache_get(key)) return Opened<W>(std::in_place_type<Reference>, *r);
    auto n = make_reference();
    if (!n) return std::unexpected(n.error());
    cache_add(key, Reference{*n});
    return Opened<W>(std::in_place_type<W>, *this, *n, std::forward<A>(extra)...);
}

Result<Opened<ObjectWriter>> ObjWriter::object(CacheKey key) { return open<ObjectWriter>(key); }
Result<Opened<ArrayWriter>> ObjWriter::array(CacheKey key) { return open<ArrayWriter>(key); }
// Opens the same writer as `array`; the caller picks the kind at the end, through
// `into_ecma_array` or `into_strict_array`.
Result<Opened<ArrayWriter>> ObjWriter::strict_array(CacheKey key) { return open<ArrayWriter>(key); }
Result<Opened<TypedObjectWriter>> ObjWriter::typed_object(std::string class_name, CacheKey key) {
    return open<TypedObjectWriter>(key, std::move(class_name));
}

Result<void> ObjWriter::string(std::string name, std::string text) {
    return add_element(std::move(name), make_ref(Value::make_string(std::move(text))), true);
}
Result<void> ObjWriter::number(std::string name, double v) {
    return add_element(std::move(name), make_ref(Value::make_number(v)), true);
}
void ObjWriter::reference(std::string name, uint16_t number) {
    elements_.push_back(Element{std::move(name), make_ref(Value::make_reference(Reference{number}))});
}
Result<void> ObjWriter::undefined(std::string name) {
    return add_element(std::move(name), make_ref(Value::make_undefined()), true);
}
Result<void> ObjWriter::null(std::string name) {
    return add_element(std::move(name), make_ref(Value::make_null()), true);
}
Result<void> ObjWriter::boolean(std::string name, bool v) {
    return add_element(std::move(name), make_ref(Value::make_bool(v)), true);
}
Result<void> ObjWriter::date(std::string name, double millis, std::optional<uint16_t> time_zone) {
    return add_element(std::move(name), make_ref(Value::make_date(millis, time_zone)), true);
}
Result<void> ObjWriter::xml(std::string name, std::string text, bool e4x) {
    return add_element(std::move(name), make_ref(Value::make_xml(std::move(text), e4x)), true);
}

// After 65,534 is given the counter rests at 65,535, and later calls fail without changing it.
Result<uint16_t> Amf0Writer::make_reference() {
    // Numbers run 0 to 65,534: the counter must be able to move past the last one given.
    if (counter_ >= 0xFFFF) return std::unexpected(errors::Error::out_of_bounds());
    return static_cast<uint16_t>(counter_++);
}

std::optional<Reference> Amf0Writer::cache_get(CacheKey key) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

void Amf0Writer::cache_add(CacheKey key, Reference r) { cache_[key] = r; }

// Element names are dropped and the nodes moved out, so the writer is left empty.
Value ArrayWriter::into_strict_array() {
    std::vector<ValueRef> values;
    auto es = take_elements();
    values.reserve(es.size());
    for (auto& e : es) values.push_back(std::move(e.value));
    return Value::make_strict_array(ObjectId{}, std::move(values));
}

Value TypedObjectWriter::into_object() {
    ClassDefinition def;
    def.name = class_name_;
    return Value::make_object(ObjectId{}, take_elements(), std::move(def));
}

}  // namespace vindle::lso
