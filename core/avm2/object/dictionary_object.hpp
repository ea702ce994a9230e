#pragma once
// `DictionaryObject` (flash.utils.Dictionary): besides ordinary dynamic
// properties it stores entries under object keys in the same table, held
// weakly once the dictionary switched to weak keys.

#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class DictionaryObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::DictionaryObject;
    using ScriptObjectData::ScriptObjectData;
    bool weak_keys() const { return weak_keys_; }

private:
    friend class DictionaryObject;
    bool weak_keys_ = false;
};

class DictionaryObject {
public:
    static Value get_property_by_object(avm2::Object dict, avm2::Object key);
    static bool has_property_by_object(avm2::Object dict, avm2::Object key);
    // Error 1000 when the table cannot grow.
    static Result<void> set_property_by_object(Activation& activation, avm2::Object dict, avm2::Object key,
                                               Value value);
    static void delete_property_by_object(gc::Mutation& mc, avm2::Object dict, avm2::Object key);
    // Switches to weak keys (before any entry is stored) and registers the
    // dictionary for pruning after collections.
    static void set_weak_keys(Activation& activation, avm2::Object dict);
    // Drops the entries whose weak key object was collected.
    static void remove_dead_keys(gc::Mutation& mc, avm2::Object dict);
};

Result<avm2::Object> dictionary_allocator(Activation& activation, ClassObject class_object);

namespace dictionary {
Value get_enumerant_value(avm2::Object self, uint32_t cursor);
}  // namespace dictionary

}  // namespace vindle::avm2
