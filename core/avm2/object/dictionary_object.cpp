/*
 * Keeps a Dictionary's object-keyed entries in the object's dynamic property table and prunes
 * those whose weak key has died. Each access picks the kind of key from the weak flag as it stands
 * at that moment, so the flag has to be set before the first object key is stored.
 */
#include "core/avm2/object/dictionary_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

namespace {

DictionaryObjectData& dict_data(avm2::Object o) {
    auto* d = o.as<DictionaryObjectData>();
    if (!d) fatal("Not a Dictionary");
    return *d;
}

// Storing, finding and removing all build their key here, so they agree on its kind as long as the
// flag does not change in between.
DynamicKey key_for(const DictionaryObjectData& d, avm2::Object key) {
    return d.weak_keys() ? DynamicKey::weak_object(key) : DynamicKey::object(key);
}

}  // namespace

Result<avm2::Object> dictionary_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<DictionaryObjectData>(ObjectKind::DictionaryObject, parts.cls,
                                                                    parts.proto, parts.vtable));
}

Value DictionaryObject::get_property_by_object(avm2::Object dict, avm2::Object key) {
    auto& d = dict_data(dict);
    const auto* s = d.values().get(key_for(d, key));
    return s ? s->value : Value::undefined();
}

// Tells a missing key from one stored with the value undefined, which get_property_by_object
// cannot.
bool DictionaryObject::has_property_by_object(avm2::Object dict, avm2::Object key) {
    auto& d = dict_data(dict);
    return d.values().get(key_for(d, key)) != nullptr;
}

Result<void> DictionaryObject::set_property_by_object(Activation& activation, avm2::Object dict,
                                                      avm2::Object key, Value value) {
    auto& d = dict_data(dict);
    activation.gc().write_barrier(dict.ptr());
    if (!d.values_mut().insert(key_for(d, key), value)) return fail(make_out_of_memory_error(activation));
    return {};
}

void DictionaryObject::delete_property_by_object(gc::Mutation& mc, avm2::Object dict, avm2::Object key) {
    auto& d = dict_data(dict);
    mc.write_barrier(dict.ptr());
    if (d.values().len() != 0) d.values_mut().remove(key_for(d, key));
}

void DictionaryObject::set_weak_keys(Activation& activation, avm2::Object dict) {
    auto& d = dict_data(dict);
    // A repeated call stops here, so the dictionary is registered once. The list holds it through
    // a WeakObject.
    if (d.weak_keys_) return;
    d.weak_keys_ = true;
    activation.gc().weak_barrier(dict.ptr().get());
    activation.avm2().weak_dictionaries.push_back(WeakObject(dict));
}

void DictionaryObject::remove_dead_keys(gc::Mutation& mc, avm2::Object dict) {
    auto& d = dict_data(dict);
    // Dead keys are gathered first and removed afterwards, so the table does not change while
    // for_each walks it.
    std::vector<DynamicKey> dead;
    d.values().for_each([&](const PropertyMap::Slot& s) {
        if (s.key().kind() == DynamicKeyKind::WeakObject && s.key().is_dead_weak(mc)) dead.push_back(s.key());
    });
    if (dead.empty()) return;
    mc.write_barrier(dict.ptr());
    for (const auto& k : dead) d.values_mut().remove(k);
}

namespace dictionary {

// Cursors count from 1: cursor 3 reads entry 2, and 0 stands for no entry. A position without an
// entry gives undefined.
Value get_enumerant_value(avm2::Object self, uint32_t cursor) {
    if (cursor == 0) return Value::undefined();
    const auto* s = self.data().values().entry_at(cursor - 1);
    return s ? s->value : Value::undefined();
}

}  // namespace dictionary
}  // namespace vindle::avm2
