/*
 * Builds classes from ABC records, from parts the runtime supplies or from a Vector parameter, and
 * takes them through the steps that end with a vtable. The steps fill one ClassData cell and
 * depend on order: traits come before validation, method binding and the vtable, and a superclass
 * needs its own vtable before a subclass can build one. The `_checked` readers are fatal when a
 * part is read too early. Bad class definitions come back as failed Results, while a broken call
 * order ends in `fatal`. Steps that store references into an existing cell take a write barrier
 * first.
 */
#include "core/avm2/class.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/debug_quote.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

ClassData::ClassData() = default;

// A collector reference added to ClassData has to be visited here too, or its target may be freed
// while the class still points to it. The linked class points back at this one, so a pair stays
// alive as long as either side is reachable.
void ClassData::trace(gc::Tracer& t) const {
    name.trace(t);
    t.visit(param);
    t.visit(superclass);
    if (protected_namespace) protected_namespace->trace(t);
    for (const auto& i : declared_interfaces) t.visit(i);
    if (full_interfaces)
        for (const auto& i : *full_interfaces) t.visit(i);
    initializer.trace(t);
    native_construction_plan.class_object.trace(t);
    native_construction_plan.function_class.trace(t);
    if (traits)
        for (const auto& tr : *traits) tr.trace(t);
    t.visit(vtable);
    t.visit(linked);
    for (const auto& o : class_objects) o.trace(t);
    for (const auto& [k, v] : specializations) {
        t.visit(k);
        t.visit(v);
    }
}

// An empty list passes: what counts is that the traits were set, not that there are some. Vector
// specializations rely on this, as they have no traits of their own.
const std::vector<Trait>& ClassData::traits_checked() const {
    if (!traits) fatal("Traits not yet initialized!");
    return *traits;
}

const std::vector<gc::Gc<ClassData>>& ClassData::interfaces_checked() const {
    if (!full_interfaces) fatal("Interfaces not yet initialized!");
    return *full_interfaces;
}

// Null means that the vtable step has not succeeded for this class, which for a superclass means
// it was taken up too late.
gc::Gc<VTableData> ClassData::vtable_checked() const {
    if (!vtable) fatal("VTable not yet initialized!");
    return vtable;
}

std::string debug_string(const ClassData& c) {
    return "Class { name: " + debug_quoted(c.name.to_qualified_name_no_mc()) + " }";
}

// The walk starts at the class itself and follows superclasses only, so an implemented interface
// is not found. A null `other` gives false.
bool ClassData::has_class_in_chain(const ClassData* other) const {
    for (const ClassData* c = this; c; c = c->superclass.get())
        if (c == other) return true;
    return false;
}

// ---------------------------------------------------------------------------

Result<gc::Gc<ClassData>> Class::instance_from_abc_index(TranslationUnit& unit, uint32_t index,
                                                         Activation& activation) {
    // Each lookup that can return an error runs before the cell is allocated, so a bad record
    // leaves no half-filled class behind. The class returned is still unlinked and has no traits,
    // gathered interfaces or vtable.
    const auto& abc = unit.abc();
    if (index >= abc.instances.size()) return fail(make_error_1060(activation, index, abc.instances.size()));
    const sa::Instance& inst = abc.instances[index];
    QName name = VINDLE_TRY(QName::from_abc_multiname(unit, inst.name.value, activation));

    // Finds a superclass or interface by its pool index. A name with a lazy part needs values
    // known only at run time, so it is refused; a name without a class becomes error 1014, so that
    // a successful result is never null.
    auto lookup = [&](uint32_t mn_index) -> Result<gc::Gc<ClassData>> {
        auto mn = VINDLE_TRY(unit.pool_maybe_uninitialized_multiname(mn_index, activation));
        if (mn->m.has_lazy_component())
            return fail(Error::host(fmt::format("Multiname {} is not static", mn_index)));
        auto cls = VINDLE_TRY(Domain::get_class(activation, activation.domain(), mn->m));
        if (!cls) return fail(make_error_1014(activation, true, mn->m.to_qualified_name().to_utf8()));
        return cls;
    };

    gc::Gc<ClassData> superclass;
    // Index 0 means that the class has no superclass and leaves the pointer null. Interface
    // entries have no such exception: each one must resolve.
    if (inst.super_name.value != 0) superclass = VINDLE_TRY(lookup(inst.super_name.value));
    std::optional<Namespace> protected_ns;
    if (inst.protected_namespace)
        protected_ns = VINDLE_TRY(unit.pool_namespace(inst.protected_namespace->value, activation));
    std::vector<gc::Gc<ClassData>> interfaces;
    for (auto i : inst.interfaces) interfaces.push_back(VINDLE_TRY(lookup(i.value)));
    Method init = VINDLE_TRY(unit.load_method(inst.init_method.value, false, activation));

    auto c = activation.gc().alloc<ClassData>();
    c->name = name;
    c->superclass = superclass;
    c->protected_namespace = protected_ns;
    c->declared_interfaces = std::move(interfaces);
    c->initializer = init;
    c->attributes = (inst.is_sealed ? ClassAttributes::SEALED : 0) |
                    (inst.is_final ? ClassAttributes::FINAL : 0) |
                    (inst.is_interface ? ClassAttributes::INTERFACE : 0);
    Avm2& avm2 = activation.avm2();
    AllocatorFn native_alloc = nullptr;
    // The native tables are indexed by a class's position in the playerglobals file, so the same
    // index in a unit of another domain would pick an unrelated entry. A table too short for the
    // index is fatal.
    if (unit.domain() == avm2.playerglobals_domain) {
        if (index >= avm2.native_instance_allocator_table.size() ||
            index >= avm2.native_call_handler_table.size() ||
            index >= avm2.native_custom_constructor_table.size())
            fatal("Native class tables are generated from playerglobals");
        native_alloc = avm2.native_instance_allocator_table[index];
        c->call_handler = avm2.native_call_handler_table[index];
        c->native_constructor = avm2.native_custom_constructor_table[index];
    }
    // A class without a native allocator takes its superclass's, so that a script class extending
    // a native one still gets objects of the native kind. The pointer is copied now, so the
    // superclass must already have its final allocator.
    c->allocator = native_alloc ? native_alloc : superclass ? superclass->allocator : scriptobject_allocator;
    return c;
}

Result<gc::Gc<ClassData>> Class::class_from_abc_index(TranslationUnit& unit, uint32_t index,
                                                      gc::Gc<ClassData> class_class, Activation& activation) {
    // The class side takes its name and protected namespace from the instance record but its
    // initializer from the class record, so the index has to fit both lists.
    const auto& abc = unit.abc();
    if (index >= abc.instances.size()) return fail(make_error_1060(activation, index, abc.instances.size()));
    if (index >= abc.classes.size()) return fail(make_error_1060(activation, index, abc.classes.size()));
    QName name = VINDLE_TRY(QName::from_abc_multiname(unit, abc.instances[index].name.value, activation));
    std::optional<Namespace> protected_ns;
    if (abc.instances[index].protected_namespace)
        protected_ns =
            VINDLE_TRY(unit.pool_namespace(abc.instances[index].protected_namespace->value, activation));
    Method init = VINDLE_TRY(unit.load_method(abc.classes[index].init_method.value, false, activation));
    auto c = activation.gc().alloc<ClassData>();
    // The namespace stays and the local name gains a `$`: `Point`, 5 units long, becomes `Point$`,
    // and the length passed is 5 + 1 = 6. `dollar_removed_name` reverses this.
    const wstr::WStr local = name.local_name().as_wstr();
    c->name = QName(name.ns(),
                    AvmString(common::AvmStringRepr::new_concat(activation.gc(), local, wstr::WStr("$"),
                                                                static_cast<uint32_t>(local.len() + 1))));
    c->superclass = class_class;
    c->attributes = ClassAttributes::FINAL;
    c->protected_namespace = protected_ns;
    c->initializer = init;
    return c;
}

gc::Gc<ClassData> Class::custom_new(gc::Mutation& mc, QName name, gc::Gc<ClassData> superclass,
                                    Method initializer, std::vector<Trait> traits) {
    // The traits are set at once, so `load_abc_traits` would leave this class alone. Linking and
    // the vtable are still up to the caller, and without a superclass the default allocator stays.
    auto c = mc.alloc<ClassData>();
    c->name = name;
    c->superclass = superclass;
    c->initializer = initializer;
    c->traits = std::move(traits);
    if (superclass) c->allocator = superclass->allocator;
    return c;
}

void Class::link_with_c_class(gc::Mutation& mc, gc::Gc<ClassData> i_class, gc::Gc<ClassData> c_class) {
    // A class gets one partner for good. Both directions are set together, so `c_class()` and
    // `i_class()` lead back to each other; since each cell gains a reference, both need the
    // barrier.
    if (i_class->link != ClassData::Link::Unlinked || c_class->link != ClassData::Link::Unlinked)
        fatal("Attempted to link a class twice");
    mc.write_barrier(i_class);
    mc.write_barrier(c_class);
    i_class->link = ClassData::Link::ToClass;
    i_class->linked = c_class;
    c_class->link = ClassData::Link::ToInstance;
    c_class->linked = i_class;
}

Result<void> Class::load_abc_traits(gc::Gc<ClassData> cls, TranslationUnit& unit,
                                    const std::vector<sa::Trait>& traits, Activation& activation) {
    // Traits are set once: a repeated call succeeds and changes nothing.
    if (cls->traits) return {};
    // The list is filled aside and moved in at the end, so an error midway leaves the class
    // without traits rather than with some of them.
    std::vector<Trait> out;
    out.reserve(traits.size());
    for (const auto& t : traits)
        VINDLE_TRY_VOID(Trait::read_abc_trait(out.emplace_back(), unit, t, activation));
    activation.gc().write_barrier(cls);
    cls->traits = std::move(out);
    return {};
}

namespace {

// Calls `f(S, U)` for each trait U of the superclasses S of `c` that
// corresponds to `t`; `f` returns false to stop, or Skip to go on with S's
// superclass.
enum class Walk : uint8_t { Stop, Next, SkipClass };

// The nearest superclass is visited first, so a callback that stops at once sees the closest
// corresponding trait. Every superclass reached must have its traits loaded.
template <class F>
void for_each_corresponding(const ClassData& c, const Trait& t, F&& f) {
    // Every trait of every superclass has its local name in the direct
    // superclass's trait map: a name the map lacks has no corresponding trait.
    if (c.superclass && c.superclass->vtable && t.name().local_name() &&
        !c.superclass->vtable->resolved_traits.bucket_of(NameKey(t.name().local_name(), t.name_hash())))
        return;
    bool is_protected = c.protected_namespace && t.name().ns().exact_version_match(*c.protected_namespace);
    // Traits read from a file carry their name's hash: two known hashes that
    // differ settle the comparison without reading either text.
    const uint64_t hash = t.known_name_hash();
    for (const ClassData* s = c.superclass.get(); s; s = s->superclass.get()) {
        const auto& traits = s->traits_checked();
        bool skip_class = false;
        for (const Trait& u : traits) {
            // A hash of 0 means unknown and rules nothing out. Equal hashes are no proof either,
            // so the names are still compared below.
            if (hash != 0 && u.known_name_hash() != 0 && u.known_name_hash() != hash) continue;
            if (!(u.name().local_name() == t.name().local_name())) continue;
            // Each class may have its own protected namespace, so a protected member and its
            // override can differ in namespace. They correspond when each lies in the protected
            // namespace of its own class.
            bool corresponds = u.name().ns().matches(t.name().ns()) ||
                               (is_protected && s->protected_namespace &&
                                u.name().ns().exact_version_match(*s->protected_namespace));
            if (!corresponds) continue;
            bool accessor_pair = (u.kind() == TraitKind::Getter && t.kind() == TraitKind::Setter) ||
                                 (u.kind() == TraitKind::Setter && t.kind() == TraitKind::Getter);
            // A getter and a setter share a name without overriding each other. A setter `x`
            // passes over an inherited getter `x` and goes on to look for an inherited setter.
            if (accessor_pair) continue;
            Walk w = f(*s, u);
            if (w == Walk::Stop) return;
            if (w == Walk::SkipClass) {
                skip_class = true;
                break;
            }
        }
        (void)skip_class;
    }
}

}  // namespace

Result<void> Class::validate_class(gc::Gc<ClassData> cls, Activation& activation, bool allow_class_traits) {
    const ClassData& c = *cls;
    if (!c.superclass) return {};
    // A class side may extend a final class. The exemption is read from the link, so a class side
    // has to be linked before it is validated.
    if (c.superclass->is_final() && !c.is_c_class()) return fail(make_error_1103(activation, c.name));
    if (c.superclass->is_interface()) return fail(make_error_1110(activation, c.name, c.superclass->name));
    for (const Trait& t : c.traits_checked()) {
        bool found = false;
        std::optional<Error> err;
        for_each_corresponding(c, t, [&](const ClassData&, const Trait& u) {
            if (t.kind() == TraitKind::Class) {
                // Where class traits are allowed, the walk moves on without setting `found`, so
                // nothing is compared for them.
                if (allow_class_traits) return Walk::SkipClass;
                err = make_error_1059(activation);
                return Walk::Stop;
            }
            found = true;
            if (t.is_method_like()) {
                // A method, getter or setter that meets an inherited trait must be marked
                // override, have the same kind and not replace a final one. A plain `f` over an
                // inherited `f` therefore gives 1053, while a slot over an inherited slot passes
                // this check.
                if (u.kind() != t.kind() || u.is_final() || !t.is_override())
                    err = make_error_1053(activation, t.name().local_name().to_utf8(),
                                          c.name.err_message_utf8());
            }
            return Walk::Stop;
        });
        if (err) return fail(std::move(*err));
        // The opposite case: an override for which no superclass has a corresponding trait, such
        // as an overriding `f` with no inherited `f`.
        if (!found && t.is_override())
            return fail(
                make_error_1053(activation, t.name().local_name().to_utf8(), c.name.err_message_utf8()));
    }
    return {};
}

Result<void> Class::validate_signatures(gc::Gc<ClassData> cls, Activation& activation) {
    const ClassData& c = *cls;
    // Run this after `validate_class`, which reports an override of a different kind as a script
    // error; here the same mismatch is fatal.
    if (!c.superclass) return {};
    for (const Trait& t : c.traits_checked()) {
        std::optional<Error> err;
        for_each_corresponding(c, t, [&](const ClassData&, const Trait& u) {
            if (!t.is_method_like()) return Walk::Stop;
            if (u.kind() != t.kind()) fatal("Other trait combinations are invalid");
            // Both methods are resolved before their return types are compared. Resolving can fail
            // by itself, and that error is passed on in place of 1053.
            if (auto r = Method::resolve_info(activation, t.method()); !r) {
                err = std::move(r).error();
                return Walk::Stop;
            }
            if (auto r = Method::resolve_info(activation, u.method()); !r) {
                err = std::move(r).error();
                return Walk::Stop;
            }
            if (t.method()->resolved_return != u.method()->resolved_return)
                err = make_error_1053(activation, t.name().local_name().to_utf8(), c.name.err_message_utf8());
            return Walk::Stop;
        });
        if (err) return fail(std::move(*err));
    }
    return {};
}

Result<void> Class::bind_methods(gc::Gc<ClassData> cls, Activation& activation) {
    for (const Trait& t : cls->traits_checked()) {
        // Slots, constants and traits without a method have nothing to bind.
        if (!t.is_method_like() || !t.method()) continue;
        MethodData& m = *t.method().data();
        // The first class to claim a method keeps it. Binding again to the same class changes
        // nothing, while a second class gets error 1107; methods bound before the error stay
        // bound.
        if (!m.bound) {
            activation.gc().write_barrier(t.method().data());
            m.bound = true;
            m.bound_class = cls;
        } else if (m.bound_class != cls) {
            return fail(make_error_1107(activation));
        }
    }
    return {};
}

Result<std::vector<gc::Gc<ClassData>>> Class::gather_interfaces(gc::Gc<ClassData> cls,
                                                                Activation& activation) {
    // Most chains declare no interface at all: nothing to walk.
    const ClassData* declaring = cls.get();
    while (declaring && declaring->declared_interfaces.empty()) declaring = declaring->superclass.get();
    if (!declaring) return std::vector<gc::Gc<ClassData>>();
    std::vector<gc::Gc<ClassData>> out;
    out.reserve(cls->declared_interfaces.size());
    // `out` holds exactly the interfaces seen so far: searched directly while
    // short, through a set past that.
    constexpr size_t SHORT_LIST = 16;
    std::unordered_set<const ClassData*> seen;
    // Below 16 entries nothing is recorded here, so the caller must append each new interface to
    // `out`. The first search with 16 entries copies them into the set, and from then on the set
    // and the list grow together.
    auto first_sight = [&](const ClassData* j) {
        if (out.size() < SHORT_LIST)
            return std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.get() == j; });
        if (seen.empty())
            for (const auto& o : out) seen.insert(o.get());
        return seen.insert(j).second;
    };
    // The superclass is pushed last and so popped first. If C implements A and B, its superclass S
    // implements D, and A extends E, the result is A, B, D, E: C adds A and B, S adds D, and A is
    // reached last. An interface is pushed only when first seen, so shared or circular ones end
    // the walk normally.
    std::vector<gc::Gc<ClassData>> stack{cls};
    while (!stack.empty()) {
        auto k = stack.back();
        stack.pop_back();
        for (const auto& j : k->declared_interfaces) {
            // The error names the class being built, even if a superclass or another interface
            // declared `j`.
            if (!j->is_interface()) return fail(make_error_1111(activation, cls->name, j->name));
            if (first_sight(j.get())) {
                stack.push_back(j);
                out.push_back(j);
            }
        }
        if (k->superclass) stack.push_back(k->superclass);
    }
    return out;
}

bool Class::init_vtable_with_interfaces(gc::Gc<ClassData> cls, Activation& activation,
                                        std::vector<gc::Gc<ClassData>> interfaces) {
    // Needs loaded traits and, where there is a superclass, its finished vtable. The interface
    // list doubles as the mark that this step has run: it is stored before the build, so a class
    // whose build returned false cannot be passed in again.
    if (!cls->traits)
        fatal("Attempted to initialize vtable on a class that did not have its traits loaded yet");
    if (cls->full_interfaces) fatal("Attempted to initialize vtable twice");
    gc::Mutation& mc = activation.gc();
    mc.write_barrier(cls);
    cls->full_interfaces = std::move(interfaces);
    gc::Gc<VTableData> super_vt;
    if (cls->superclass) super_vt = cls->superclass->vtable_checked();
    auto vt = VTable::init_vtable(mc, cls, Object(), super_vt, true,
                                  activation.avm2().namespaces.public_vm_internal());
    if (!vt) return false;
    // A vtable the class already has by this point is kept.
    if (!cls->vtable) cls->vtable = *vt;
    return true;
}

Result<void> Class::init_vtable(gc::Gc<ClassData> cls, Activation& activation) {
    // Gathering stores nothing in the class, so an invalid interface is reported before the
    // one-time step begins.
    auto interfaces = VINDLE_TRY(gather_interfaces(cls, activation));
    if (!init_vtable_with_interfaces(cls, activation, std::move(interfaces)))
        return fail(make_error_1107(activation));
    return {};
}

gc::Gc<ClassData> Class::with_type_param(Activation& activation, gc::Gc<ClassData> generic,
                                         gc::Gc<ClassData> param) {
    // `Vector.<*>` must already be listed under the null key, as the others are derived from it.
    // For `int`, the first call finds only that entry, builds `Vector.<int>` and lists it; the
    // second returns the same class, so there is one class per parameter. A null parameter returns
    // `Vector.<*>` itself.
    if (generic->specializations.empty()) fatal("Vector.<*> not initialized?");
    gc::Gc<ClassData> any;
    for (const auto& [k, v] : generic->specializations) {
        if (k == param) return v;
        if (!k) any = v;
    }
    if (!any) fatal("Vector.<*> not initialized?");
    if (!any->is_i_class()) fatal("T$ cannot be generic");
    if (!param) fatal("Trying to create Vector<*>, which shouldn't happen here");
    gc::Mutation& mc = activation.gc();
    wstr::WString text(wstr::WStr("Vector.<"));
    text.push_str(param->name.to_qualified_name());
    text.push('>');
    AvmString local = AvmString::make(mc, std::move(text));
    auto i = mc.alloc<ClassData>();
    i->name = QName(generic->name.ns(), local);
    i->has_param = true;
    i->param = param;
    i->superclass = any;
    i->allocator = any->allocator;
    i->initializer = any->initializer;
    i->call_handler = any->call_handler;
    // An empty list, not an unset one: the vtable step refuses a class whose traits were never
    // set. All members come from `Vector.<*>`.
    i->traits.emplace();
    auto c = mc.alloc<ClassData>();
    wstr::WString dollar(local.as_wstr());
    dollar.push('$');
    c->name = QName(generic->name.ns(), AvmString::make(mc, std::move(dollar)));
    c->superclass = activation.avm2().class_class;
    // The class side extends Class rather than the class side of `Vector.<*>`, so that side's
    // initializer has to be copied over.
    c->initializer = any->c_class() ? any->c_class()->initializer : Method();
    c->traits.emplace();
    c->attributes = ClassAttributes::FINAL;
    link_with_c_class(mc, i, c);
    // `Vector.<*>` and Class must have their vtables by now, since each is the superclass of one
    // of the two new classes.
    if (!init_vtable_with_interfaces(i, activation, {}) || !init_vtable_with_interfaces(c, activation, {}))
        fatal("Specialized vector has no traits on itself");
    // Listed last, with both sides linked and their vtables built, so that a later lookup does not
    // find an unfinished class.
    mc.write_barrier(generic);
    generic->specializations.emplace_back(param, i);
    return i;
}

Result<gc::Gc<ClassData>> Class::for_activation(Activation& activation, TranslationUnit& unit, Method method,
                                                const sa::MethodBody& body) {
    const auto& abc = unit.abc();
    // A method index beyond the file's method list falls back to name index 0 instead of failing.
    uint32_t name_index =
        method->abc_method < abc.methods.size() ? abc.methods[method->abc_method].name.value : 0;
    AvmString name = VINDLE_TRY(unit.pool_string(name_index, activation)).as_string();
    std::vector<Trait> traits;
    traits.reserve(body.traits.size());
    for (const auto& t : body.traits) {
        Trait tr = VINDLE_TRY(Trait::from_abc_trait(unit, t, activation));
        // An activation object holds only variables, so a method, getter or setter among the
        // body's traits is an error.
        if (tr.is_method_like()) return fail(make_error_1107(activation));
        traits.push_back(std::move(tr));
    }
    // With no superclass the vtable inherits nothing. The traits are handed over here because the
    // vtable step below needs them set.
    auto c = custom_new(activation.gc(), QName(activation.avm2().namespaces.public_all(), name), {}, Method(),
                        std::move(traits));
    c->attributes = ClassAttributes::SEALED | ClassAttributes::FINAL;
    c->allocator = scriptobject_allocator;
    auto interfaces = VINDLE_TRY(gather_interfaces(c, activation));
    if (!init_vtable_with_interfaces(c, activation, std::move(interfaces)))
        return fail(make_error_1107(activation));
    return c;
}

AvmString Class::dollar_removed_name(gc::Mutation& mc, AvmString name) {
    wstr::WStr s = name.as_wstr();
    // The empty check comes first because `len() - 1` would wrap around at length 0. Only one `$`
    // is removed: `Point$` gives `Point` and `a$$` gives `a$`; a name without one is returned as
    // it is.
    if (s.is_empty() || s.unit(s.len() - 1) != '$') return name;
    return AvmString::make(mc, s.slice(0, s.len() - 1));
}

}  // namespace vindle::avm2
