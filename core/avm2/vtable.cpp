/*
 * Builds the slot and method tables behind a class or its instances and answers lookups in them by
 * index. init_vtable starts from the superclass's table, lays the class's own traits over it, adds
 * interface aliases for instances, and stores the result in a newly allocated table. Names resolve
 * through the trait map to a slot index or a dispatch id; slot and get_method then turn that
 * number into a record. Method entries sit in two parts: a prefix that several tables may share
 * through a shared_ptr, and a tail private to one table. Inherited indices and ids keep their
 * numbers in subclasses, so a superclass must have its table before its subclasses are built. A
 * flat list of names with their traits is derived separately, on first request.
 */
#include "core/avm2/vtable.hpp"

#include "core/avm2/script.hpp"

namespace vindle::avm2 {

VTableData::VTableData() = default;

// base_methods is traced from each table that shares it, since the array is a plain shared_ptr and
// not a collected cell. A new field that holds collected references has to be added here as well.
void VTableData::trace(gc::Tracer& t) const {
    if (protected_namespace) protected_namespace->trace(t);
    resolved_traits.trace(t);
    for (const auto& s : slots) {
        s.default_value.trace(t);
        s.cls.trace(t);
    }
    if (base_methods)
        for (const auto& m : *base_methods) m.trace(t);
    for (const auto& m : own_methods) m.trace(t);
    t.visit(superclass_vtable);
    t.visit(defining_class);
    for (const auto& [k, v] : slot_metadata)
        for (const auto& m : v) m.trace(t);
    for (const auto& [k, v] : method_metadata)
        for (const auto& m : v) m.trace(t);
    if (ordered_traits_cache)
        for (const auto& [name, bucket] : *ordered_traits_cache) {
            // The cached map's keys refer to collected strings, so they are visited along with the
            // namespaces in the buckets.
            t.visit(name.repr());
            for (const auto& e : bucket) e.ns.trace(t);
        }
}

// Ids below own_start index the shared prefix directly, the rest index own_methods after
// subtracting own_start. With own_start 10 and three own methods, ids 0 to 9 come from the prefix,
// 10 to 12 from own_methods, and 13 is fatal.
const ClassBoundMethod& VTableData::get_method(uint32_t d) const {
    if (d < own_start) {
        if (!base_methods || d >= base_methods->size()) fatal("Method should exist");
        return (*base_methods)[d];
    }
    if (d - own_start >= own_methods.size()) fatal("Method should exist");
    return own_methods[d - own_start];
}

const SlotRecord& VTableData::slot(uint32_t index) const {
    if (index >= slots.size()) fatal("Invalid slot ID");
    return slots[index];
}

namespace {

// The method table with no entries, shared by every table that has none of
// its own to share.
const std::shared_ptr<const MethodArray>& no_methods() {
    static const std::shared_ptr<const MethodArray> empty = std::make_shared<const MethodArray>();
    return empty;
}

}  // namespace

// base_methods points at an empty array instead of staying null, as it also does in tables made by
// init_vtable.
gc::Gc<VTableData> VTable::empty(gc::Mutation& mc) {
    auto vt = mc.alloc<VTableData>();
    vt->base_methods = no_methods();
    return vt;
}

namespace {

// Working copy of a method table. Id d lives in base when d < own_start and at own[d - own_start]
// otherwise; base is read but never written, because other tables may hold it.
struct MethodTableBuilder {
    std::shared_ptr<const MethodArray> base;
    MethodArray own;
    size_t own_start = 0;

    void set(uint32_t d, ClassBoundMethod entry) {
        // Overriding an entry in the shared prefix first moves everything from d up to own_start
        // into own, and lowers own_start to d. With own_start 10 and two own entries, setting id 7
        // copies entries 7, 8 and 9, so own holds five entries, own_start is 7 and id 7 is own[0].
        // No id changes its number.
        if (d < own_start) {
            MethodArray privatised(base->begin() + d, base->begin() + static_cast<std::ptrdiff_t>(own_start));
            privatised.insert(privatised.end(), own.begin(), own.end());
            own = std::move(privatised);
            own_start = d;
        }
        if (d - own_start >= own.size()) fatal("Method should exist");
        own[d - own_start] = std::move(entry);
    }
    // The new id is the old total count, so ids stay dense: own_start 10 with two own entries
    // gives 12.
    uint32_t push(ClassBoundMethod entry) {
        own.push_back(std::move(entry));
        return static_cast<uint32_t>(own_start + own.size() - 1);
    }
};

// Whether explicit slot ids must be ignored: the class has an initializer and
// an ancestor with an initializer from another ABC file has slots.
bool foreign_ancestor(const ClassData& c) {
    if (!c.initializer) return false;
    const TranslationUnit* unit = c.initializer->unit.get();
    for (const ClassData* s = c.superclass.get(); s; s = s->superclass.get()) {
        if (!s->initializer) continue;
        // A table's slots include the inherited ones, so this count is not limited to slots the
        // ancestor declares itself.
        if (s->initializer->unit.get() != unit && s->vtable_checked()->slot_count() > 0) return true;
    }
    return false;
}

// Reached when a method, getter or setter finds its name and namespace already bound to a property
// of another kind, such as a method over a slot.
[[noreturn]] void bad_override() { fatal("`Class::validate_class` ensures overridden trait is correct"); }

}  // namespace

// The order matters: the superclass's entries come first, then protected aliases, then the class's
// own traits, and last the interface aliases, which need the finished map. A slot conflict returns
// an error before the table is allocated; broken invariants are fatal instead.
std::expected<gc::Gc<VTableData>, VTableInitError> VTable::init_vtable(
    gc::Mutation& mc, gc::Gc<ClassData> cls, Object superclass_object, gc::Gc<VTableData> super_vt,
    bool instance, Namespace public_vm_internal, std::optional<ScopeChain> scope) {
    const ClassData& c = *cls;
    const auto& traits = c.traits_checked();
    if (instance) (void)c.interfaces_checked();

    // Inherited protected members are reachable under this class's protected namespace too.
    std::vector<std::pair<NameKey, Property>> copies;
    if (c.protected_namespace && super_vt && super_vt->protected_namespace) {
        Namespace s = *super_vt->protected_namespace;
        size_t count = 0;
        super_vt->resolved_traits.iter([&](const NameKey&, Namespace ns, Property) {
            if (ns.exact_version_match(s)) ++count;
        });
        copies.reserve(count);
        if (count != 0)
            super_vt->resolved_traits.iter([&](const NameKey& name, Namespace ns, Property prop) {
                if (ns.exact_version_match(s)) copies.emplace_back(name, prop);
            });
    }
    // Counted first, so that each table is made once at the size it needs.
    size_t slot_traits = 0;
    for (const Trait& t : traits)
        if (t.kind() == TraitKind::Slot || t.kind() == TraitKind::Const || t.kind() == TraitKind::Class)
            ++slot_traits;
    // An upper bound for new method entries, because an override reuses an existing id and adds
    // none.
    const size_t method_traits = traits.size() - slot_traits;

    TraitMap map;
    MethodTableBuilder methods;
    std::vector<SlotRecord> slots;
    std::map<uint32_t, std::vector<Metadata>> slot_metadata, method_metadata;
    if (super_vt) {
        map.assign_with_room(super_vt->resolved_traits, traits.size() + copies.size());
        // An instance table takes the superclass's prefix by pointer and copies only the tail, so
        // a small subclass of a large class stays cheap.
        if (instance) {
            methods.base = super_vt->base_methods;
            methods.own.reserve(super_vt->own_methods.size() + method_traits);
            methods.own_start = super_vt->own_start;
        } else {
            // A class side's table is never shared: it starts as a flat copy of
            // the inherited one, made once.
            const size_t start = super_vt->own_start;
            const MethodArray* base = super_vt->base_methods.get();
            if (start > (base ? base->size() : 0)) fatal("own_start beyond the shared method table");
            methods.own.reserve(start + super_vt->own_methods.size() + method_traits);
            if (start != 0)
                methods.own.insert(methods.own.end(), base->begin(),
                                   base->begin() + static_cast<std::ptrdiff_t>(start));
        }
        methods.own.insert(methods.own.end(), super_vt->own_methods.begin(), super_vt->own_methods.end());
        slots.reserve(super_vt->slots.size() + slot_traits);
        slots.insert(slots.end(), super_vt->slots.begin(), super_vt->slots.end());
        if (!super_vt->slot_metadata.empty()) slot_metadata = super_vt->slot_metadata;
        if (!super_vt->method_metadata.empty()) method_metadata = super_vt->method_metadata;
    } else {
        map.reserve_own(traits.size());
        methods.own.reserve(method_traits);
        slots.reserve(slot_traits);
    }
    // Still unset for a class side or when there is no superclass; both have own_start 0, so the
    // empty prefix is never indexed.
    if (!methods.base) methods.base = no_methods();
    // n is the number of inherited slots. An own slot with offset j sits at slots[n + j], and the
    // taken marks below use j.
    const size_t n = slots.size();

    if (!copies.empty()) {
        Namespace p = *c.protected_namespace;
        // The alias carries the same property, hence the same slot index or dispatch id. It must
        // be in the map before the trait loop: an override declared in this class's protected
        // namespace finds the inherited id through it, and would otherwise be pushed as a new
        // method.
        for (const auto& [name, prop] : copies) map.insert(name, p, prop);
    }

    bool ignore_ids = foreign_ancestor(c);
    // The class's own slots go straight after the inherited ones; which of them
    // are taken is kept in a word (a vector past 64 of them).
    uint64_t taken_word = 0;
    std::vector<bool> taken_rest;
    auto is_taken = [&](uint64_t j) {
        if (j < 64) return ((taken_word >> j) & 1) != 0;
        return j - 64 < taken_rest.size() && taken_rest[j - 64];
    };
    auto take = [&](uint64_t j) {
        if (j < 64) {
            taken_word |= uint64_t{1} << j;
            return;
        }
        // Offset 64 is bit 0 of the vector, so offset 70 needs a size of 7 and is stored at
        // position 6.
        if (j - 64 >= taken_rest.size()) taken_rest.resize(j - 63);
        taken_rest[j - 64] = true;
    };
    for (const Trait& t : traits) {
        // Hashed once for every probe and insertion below.
        const NameKey name(t.name().local_name(), t.name_hash());
        Namespace ns = t.name().ns();
        switch (t.kind()) {
            case TraitKind::Slot:
            case TraitKind::Const:
            case TraitKind::Class: {
                SlotRecord rec;
                if (t.kind() == TraitKind::Class) {
                    auto cc = t.class_()->c_class();
                    if (!cc) fatal("Trait should hold an i_class");
                    rec.default_value = Value::null();
                    rec.cls = PropertyClass::of_class(cc);
                } else {
                    rec.default_value = t.default_value();
                    rec.cls = t.type();
                }
                uint32_t index;
                // Slot id 0 asks for the next free place at the end. Its offset is marked as taken
                // too, so that a later explicit id cannot claim the same slot.
                if (t.slot_id() == 0 || ignore_ids) {
                    take(slots.size() - n);
                    index = static_cast<uint32_t>(slots.size());
                    slots.push_back(std::move(rec));
                } else {
                    // Explicit ids count from one. With n = 2, id 5 gives i = 4 and j = 2, and the
                    // vector grows to five entries, leaving indices 2 and 3 vacant for later
                    // explicit ids 3 and 4; an automatic slot would go to index 5.
                    uint64_t i = uint64_t{t.slot_id()} - 1;
                    // An explicit id may not land on an inherited slot.
                    if (i < n) return std::unexpected(VTableInitError::SlotConflict);
                    uint64_t j = i - n;
                    // Slot ids come from the file: bound the vacant run they can open.
                    if (j >= (uint64_t{1} << 20)) return std::unexpected(VTableInitError::SlotConflict);
                    // Explicit ids can open vacant slots.
                    if (j >= slots.size() - n) slots.resize(n + j + 1);
                    // Being inside the vector does not mean being occupied, as the slot may be a
                    // vacant one opened by a higher id.
                    if (is_taken(j)) return std::unexpected(VTableInitError::SlotConflict);
                    take(j);
                    slots[i] = std::move(rec);
                    index = static_cast<uint32_t>(i);
                }
                // Class traits are bound as const slots, like Const traits.
                map.insert(name, ns,
                           t.kind() == TraitKind::Slot ? Property::slot(index) : Property::const_slot(index));
                if (t.metadata()) slot_metadata[index] = *t.metadata();
                break;
            }
            case TraitKind::Method: {
                ClassBoundMethod entry{t.method(), superclass_object, scope};
                const Property* found = map.get(name, ns);
                uint32_t d;
                if (!found) {
                    d = methods.push(entry);
                    map.insert(name, ns, Property::method(d));
                } else if (found->kind() == Property::Kind::Method) {
                    // The override keeps the inherited id, so a call made by id through a
                    // superclass's trait reaches the new method in this table.
                    d = found->disp_id();
                    methods.set(d, entry);
                } else {
                    bad_override();
                }
                // An override without metadata leaves whatever was inherited for this id in place.
                if (t.metadata()) method_metadata[d] = *t.metadata();
                break;
            }
            case TraitKind::Getter:
            case TraitKind::Setter: {
                bool getter = t.kind() == TraitKind::Getter;
                ClassBoundMethod entry{t.method(), superclass_object, scope};
                const Property* found = map.get(name, ns);
                uint32_t d;
                if (!found) {
                    d = methods.push(entry);
                    map.insert(
                        name, ns,
                        getter ? Property::virtual_(d, std::nullopt) : Property::virtual_(std::nullopt, d));
                } else if (found->kind() == Property::Kind::Virtual) {
                    // Copied out so that the other accessor's id can be carried over when the map
                    // entry is replaced.
                    Property p = *found;
                    auto mine = getter ? p.get() : p.set();
                    if (mine) {
                        d = *mine;
                        methods.set(d, entry);
                    } else {
                        // Only the opposite accessor exists so far. If the getter has id 4 and the
                        // table holds nine methods, a new setter gets id 9 and the property
                        // becomes the pair 4 and 9.
                        d = methods.push(entry);
                        map.replace(name, ns,
                                    getter ? Property::virtual_(d, p.set()) : Property::virtual_(p.get(), d));
                    }
                } else {
                    bad_override();
                }
                if (t.metadata()) method_metadata[d] = *t.metadata();
                break;
            }
        }
    }

    if (instance) {
        for (const auto& iface : c.interfaces_checked()) {
            for (const Trait& t : iface->traits_checked()) {
                if (t.name().ns().is_public()) continue;
                const NameKey name(t.name().local_name(), t.name_hash());
                // The member is looked up under the internal public namespace and then bound under
                // the interface's own namespace with the same property. A name the class lacks
                // there is skipped.
                const Property* p = map.get(name, public_vm_internal);
                if (p) {
                    Property copy = *p;
                    map.insert(name, t.name().ns(), copy);
                }
            }
        }
    }

    auto vt = mc.alloc<VTableData>();
    if (!instance) {
        if (methods.own_start != 0) fatal("a class side's method table is flat");
        vt->own_methods = std::move(methods.own);
        vt->base_methods = no_methods();
        vt->own_start = 0;
    } else if (methods.own.size() >= 9 && 4 * methods.own.size() > methods.own_start) {
        if (methods.own_start > methods.base->size()) fatal("own_start beyond the shared method table");
        // A tail of nine or more entries that exceeds a quarter of the prefix is merged into a new
        // shared array, so subclasses can share it instead of copying it. With own_start 100, 25
        // entries stay private (100 is not above 100), while 26 give a shared array of 126 and an
        // empty tail.
        auto shared = std::make_shared<MethodArray>(
            methods.base->begin(), methods.base->begin() + static_cast<std::ptrdiff_t>(methods.own_start));
        shared->insert(shared->end(), methods.own.begin(), methods.own.end());
        vt->own_start = shared->size();
        vt->base_methods = std::move(shared);
    } else {
        vt->base_methods = methods.base;
        // The room left by overrides (at most one entry a method trait) is kept:
        // trimming it would copy the table once more.
        vt->own_methods = std::move(methods.own);
        // After an override lowered own_start, the shared array can be longer than own_start; this
        // table must not read the entries beyond it, which still hold the superclass's methods.
        vt->own_start = methods.own_start;
    }
    map.finish(mc);
    vt->protected_namespace = c.protected_namespace;
    vt->resolved_traits = std::move(map);
    vt->slots = std::move(slots);
    vt->superclass_vtable = super_vt;
    vt->defining_class = cls;
    if (!slot_metadata.empty() || !method_metadata.empty()) {
        vt->slot_metadata = std::move(slot_metadata);
        vt->method_metadata = std::move(method_metadata);
    }
    mc.write_barrier(vt);
    return vt;
}

// Changes this table only. Subclass tables copied their slots when they were built, so those made
// earlier keep the previous type.
void VTable::set_slot_class(gc::Mutation& mc, gc::Gc<VTableData> vt, uint32_t index, PropertyClass type) {
    if (index >= vt->slots.size()) fatal("Invalid slot ID");
    mc.write_barrier(vt);
    vt->slots[index].cls = type;
}

namespace {

// Names come from the superclass's cache if it is filled, or from a recursive build that does not
// fill it, and then from the class's own traits. try_emplace leaves a name that is already present
// alone.
NameMap build_ordered_traits(const VTableData& vt) {
    NameMap map;
    if (vt.superclass_vtable)
        map = vt.superclass_vtable->ordered_traits_cache ? *vt.superclass_vtable->ordered_traits_cache
                                                         : build_ordered_traits(*vt.superclass_vtable);
    if (vt.defining_class && vt.defining_class->traits)
        for (const Trait& t : *vt.defining_class->traits) map.try_emplace(t.name().local_name());
    // The lists copied from the superclass describe its own bindings, so each is replaced by this
    // table's bucket. This also brings in aliases and new accessors added under an inherited name.
    for (auto& [name, list] : map) {
        const Bucket* b = vt.resolved_traits.bucket_of(name);
        if (!b) fatal("every name in the flat map should have traits");
        list = *b;
    }
    return map;
}

}  // namespace

// The returned reference points into the table's own cache, so it is usable only while the table
// is alive.
const NameMap& VTable::ordered_traits(gc::Mutation& mc, gc::Gc<VTableData> vt) {
    if (!vt->ordered_traits_cache) {
        NameMap m = build_ordered_traits(*vt);
        mc.write_barrier(vt);
        vt->ordered_traits_cache = std::move(m);
    }
    return *vt->ordered_traits_cache;
}

}  // namespace vindle::avm2
