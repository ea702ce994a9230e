#pragma once
// `VTable`: the layout and dispatch table of one kind of AS3 object: its trait
// map, its slots with their defaults and declared types, and which method each
// dispatch id calls. Method tables share a prefix along a hierarchy.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/avm2/class.hpp"
#include "core/avm2/scope.hpp"
#include "core/avm2/trait_map.hpp"

namespace vindle::avm2 {

struct SlotRecord {
    Value default_value;
    PropertyClass cls;
};

struct ClassBoundMethod {
    Method method;
    avm2::Object super_class_obj;
    // The scope the method runs in; none for vtables built without a class object.
    std::optional<ScopeChain> scope;
    void trace(gc::Tracer& t) const {
        method.trace(t);
        super_class_obj.trace(t);
        if (scope) scope->trace(t);
    }
};

enum class VTableInitError : uint8_t { SlotConflict };

using MethodArray = std::vector<ClassBoundMethod>;

class VTableData final : public gc::Object {
public:
    // Every member has its initializer: the cell is not zero-filled first.
    VTableData();
    void trace(gc::Tracer& t) const override;

    const ClassBoundMethod& get_method(uint32_t disp_id) const;
    size_t method_count() const { return own_start + own_methods.size(); }
    const SlotRecord& slot(uint32_t index) const;
    size_t slot_count() const { return slots.size(); }

    std::optional<Namespace> protected_namespace;
    TraitMap resolved_traits;
    std::vector<SlotRecord> slots;
    std::shared_ptr<const MethodArray> base_methods;
    MethodArray own_methods;
    size_t own_start = 0;
    gc::Gc<VTableData> superclass_vtable;
    gc::Gc<ClassData> defining_class;
    std::map<uint32_t, std::vector<Metadata>> slot_metadata;
    std::map<uint32_t, std::vector<Metadata>> method_metadata;
    const void* miss_cache[4] = {};
    uint8_t miss_cursor = 0;
    // The flat map of every name (`VTable::ordered_traits`), built on first request.
    std::optional<NameMap> ordered_traits_cache;
};

class VTable {
public:
    static gc::Gc<VTableData> empty(gc::Mutation& mc);
    static std::expected<gc::Gc<VTableData>, VTableInitError> init_vtable(
        gc::Mutation& mc, gc::Gc<ClassData> defining_class, avm2::Object superclass_object,
        gc::Gc<VTableData> superclass_vtable, bool instance, Namespace public_vm_internal,
        std::optional<ScopeChain> scope = std::nullopt);

    // Replaces the declared type of a slot (a resolution worth keeping).
    static void set_slot_class(gc::Mutation& mc, gc::Gc<VTableData> vt, uint32_t index, PropertyClass type);
    // Every name of the vtable and its ancestors' defining classes with all its
    // entries (protected copies and interface aliases included); built once.
    static const NameMap& ordered_traits(gc::Mutation& mc, gc::Gc<VTableData> vt);
};

}  // namespace vindle::avm2
