// Start-up of the AS3 engine: loading the built-in class library into the
// library's domain, and the report of errors that no script caught.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/library.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/vtable.hpp"
#include "core/context.hpp"
#include "core/movie/tag_utils.hpp"
#include "swf/avm2/read.hpp"

namespace vindle::avm2 {

namespace {

// Global definitions as the loaded library answers them: a script's global
// object (initialized on first use) and its properties, and the Vector class
// objects of the system classes.
struct LibraryDefinitions final : DefinitionHooks {
    // Two steps can fail here, and VINDLE_TRY hands either error to the caller: getting the global
    // object, which may first run the script's initializer, and reading the property from it.
    Result<Value> get_defined_value(Activation& activation, gc::Gc<ScriptData> script,
                                    const QName& name) override {
        Object globals = VINDLE_TRY(Script::globals(activation, script));
        return get_property(activation, Value::object(globals),
                            Multiname::new_qname(name.ns(), name.local_name()));
    }
    Result<Value> vector_class_object(Activation& activation) override {
        return Value::object(activation.avm2().classes().vector.as_object());
    }
    // There are three outcomes. A null parameter gives the ready-made `object_vector` class
    // object, a class object is applied through its inner class definition, and anything else
    // gives nullopt. Nullopt means "not a class", so the caller can tell it from a parametrization
    // that was tried and failed, which arrives as a Result holding the error.
    std::optional<Result<Value>> parametrize_vector(Activation& activation, Value param) override {
        const SystemClasses& classes = activation.avm2().classes();
        if (param.is_null()) return Result<Value>(Value::object(classes.object_vector.as_object()));
        std::optional<ClassObject> co;
        if (param.is_object()) co = ClassObject::from_object(param.as_object());
        if (!co) return std::nullopt;
        auto applied = classes.vector.parametrize(activation, co->inner_class_definition());
        if (!applied) return Result<Value>(fail(std::move(applied).error()));
        return Result<Value>(Value::object(applied->as_object()));
    }
    // A value that is no class object is not an error here: the caller gets an empty handle and
    // has to test for it.
    gc::Gc<ClassData> class_of_class_object(Value class_object) override {
        if (!class_object.is_object()) return {};
        auto co = ClassObject::from_object(class_object.as_object());
        return co ? co->inner_class_definition() : gc::Gc<ClassData>();
    }
};

// The hooks hold no state of their own, since each answer comes from the activation passed in. One
// object can therefore serve every runtime in the process. Runtimes keep a plain pointer to it, so
// it needs static lifetime.
LibraryDefinitions g_library_definitions;

// For failures during start-up, when the engine can't go on without the class concerned. The error
// is turned into text through the activation before the process ends.
[[noreturn]] void fatal_with(std::string_view text, Activation& activation, const Error& error) {
    fatal(std::string(text) + ": " + error.to_string(activation));
}

// Instance and class side of ABC class `index` (Object or Class), with traits,
// interfaces and vtables; the instance side is exported to the unit's domain.
Result<gc::Gc<ClassData>> early_instance_class(TranslationUnit& unit, uint32_t index,
                                               Activation& activation) {
    // The order matters: the traits are loaded and the interfaces gathered before the vtable is
    // initialized from them, and the class is exported last, so a class that failed half-way is
    // not entered in the domain.
    auto cls = VINDLE_TRY(Class::instance_from_abc_index(unit, index, activation));
    const auto& abc = unit.abc();
    if (index >= abc.instances.size()) return fail(make_error_1060(activation, index, abc.instances.size()));
    VINDLE_TRY_VOID(Class::load_abc_traits(cls, unit, abc.instances[index].traits, activation));
    auto interfaces = VINDLE_TRY(Class::gather_interfaces(cls, activation));
    if (!Class::init_vtable_with_interfaces(cls, activation, std::move(interfaces)))
        return fail(make_error_1107(activation));
    Domain::export_class(activation.gc(), unit.domain(), cls->name.local_name(), cls->name.ns(), cls);
    return cls;
}

// Same steps as for the instance side, but the class side is an instance of `class_class`, which
// must exist already. It is not exported: a name looked up in the domain finds the instance side,
// and the class side is reached through the link between the two.
Result<gc::Gc<ClassData>> early_class_class(TranslationUnit& unit, uint32_t index,
                                            gc::Gc<ClassData> class_class, Activation& activation) {
    auto cls = VINDLE_TRY(Class::class_from_abc_index(unit, index, class_class, activation));
    const auto& abc = unit.abc();
    if (index >= abc.classes.size()) return fail(make_error_1060(activation, index, abc.classes.size()));
    VINDLE_TRY_VOID(Class::load_abc_traits(cls, unit, abc.classes[index].traits, activation));
    auto interfaces = VINDLE_TRY(Class::gather_interfaces(cls, activation));
    if (!Class::init_vtable_with_interfaces(cls, activation, std::move(interfaces)))
        return fail(make_error_1107(activation));
    return cls;
}

// One of the two classes with no definition of their own ("null", "void").
gc::Gc<ClassData> special_class(Activation& activation, common::AvmAtom name) {
    gc::Mutation& mc = activation.gc();
    auto cls =
        Class::custom_new(mc, QName(activation.avm2().namespaces.public_all(), name), {}, Method(), {});
    // With no ABC entry behind it, this class gets by hand what loading would give it: an empty
    // vtable and an interface list that is present but empty, as opposed to one not yet worked
    // out.
    cls->attributes = ClassAttributes::SEALED | ClassAttributes::FINAL;
    cls->vtable = VTable::empty(mc);
    cls->full_interfaces.emplace();
    return cls;
}

// Object and Class: their classes from the ABC, their class objects and
// prototypes wired by hand, and the two records with their placeholders.
Result<void> load_early_classes(TranslationUnit& unit, Activation& activation) {
    Avm2& avm2 = activation.avm2();
    gc::Mutation& mc = activation.gc();
    gc::Gc<DomainData> domain = unit.domain();

    // ABC indices 0 and 1 must be Object and Class. Both instance sides come first because each
    // class side takes `klass`, the instance side of Class, as its own class.
    auto object = VINDLE_TRY(early_instance_class(unit, 0, activation));
    auto klass = VINDLE_TRY(early_instance_class(unit, 1, activation));
    auto object_c = VINDLE_TRY(early_class_class(unit, 0, klass, activation));
    auto klass_c = VINDLE_TRY(early_class_class(unit, 1, klass, activation));
    Class::link_with_c_class(mc, object, object_c);
    Class::link_with_c_class(mc, klass, klass_c);
    // The loop in load_library_abc asks the unit for every index from 0, these two included, so
    // the unit has to know them before that loop starts.
    unit.cache_early_class(mc, 0, object);
    unit.cache_early_class(mc, 1, klass);

    auto null_class = special_class(activation, activation.strings().common().str_null);
    auto void_class = special_class(activation, activation.strings().common().str_void);
    // Only the void class can be found by name in the domain. The null class is reachable through
    // the definitions record alone.
    Domain::export_class(mc, domain, void_class->name.local_name(), void_class->name.ns(), void_class);

    // The records live outside the arena: what they take in is marked.
    for (gc::Gc<ClassData> c : {object, klass, null_class, void_class}) mc.barrier(c.get());
    // The record is built with Object as its starting value. Class, null and void are set now, and
    // the remaining definitions are looked up once the library's classes are loaded and exported.
    // The views are synced after the record is replaced so that they follow the new one.
    avm2.system_class_defs = std::make_unique<SystemClassDefs>(object);
    avm2.system_class_defs->class_ = klass;
    avm2.system_class_defs->null_ = null_class;
    avm2.system_class_defs->void_ = void_class;
    avm2.sync_system_views();

    // A global object standing in for the top-level script's until it exists.
    Object temporary_global = ScriptObject::custom_object(mc, object, Object(), object->vtable_checked());
    const Scope global_scope{Value::object(temporary_global), false};
    activation.outer =
        ScopeChain::chain(mc, ScopeChain::new_(domain), std::span<const Scope>(&global_scope, 1));

    // Object and Class need each other: the class object of Object is an instance of Class, while
    // Class extends Object. Both are therefore created in a minimal form first, then joined to
    // their prototypes, and only then finished and given their bound methods.
    ClassObject object_co =
        ClassObject::from_class_minimal(activation, object, std::nullopt, activation.outer);
    Object object_proto = ScriptObject::custom_object(mc, object, Object(), object_co->instance_vtable());
    ClassObject class_co = ClassObject::from_class_minimal(activation, klass, object_co, activation.outer);
    // Class.prototype is a plain Object instance that inherits from Object.prototype, which itself
    // has no prototype and so ends the chain.
    Object class_proto = ScriptObject::custom_object(mc, object, object_proto, object_co->instance_vtable());

    common::AvmAtom constructor = activation.strings().intern_static("constructor");
    // Each prototype gets a `constructor` property pointing back at its class object, hidden from
    // enumeration so that for-in loops don't list it. Both class objects, the one of Object
    // included, have Class.prototype as their own prototype.
    for (auto [co, proto] : {std::pair{object_co, object_proto}, std::pair{class_co, class_proto}}) {
        co.link_prototype(mc, proto);
        VINDLE_TRY_VOID(proto.set_dynamic_property(constructor, Value::object(co.as_object()), activation));
        proto.set_local_property_is_enumerable(mc, constructor, false);
        co.as_object().set_proto(mc, class_proto);
    }

    for (ClassObject co : {object_co, class_co}) mc.barrier(co.as_object().ptr().get());
    avm2.system_classes = std::make_unique<SystemClasses>(object_co);
    avm2.system_classes->class_ = class_co;
    avm2.sync_system_views();

    class_co.into_finished_class(activation);
    object_co.into_finished_class(activation);
    VINDLE_TRY_VOID(object_co.bind_methods(activation));
    VINDLE_TRY_VOID(class_co.bind_methods(activation));
    activation.outer = ScopeChain::new_(domain);
    return {};
}

// A class may be given a builtin type once. A second call for the same class, for example because
// two definitions resolved to one class, stops start-up instead of replacing the first type.
void set_builtin_type(gc::Mutation& mc, gc::Gc<ClassData> cls, BuiltinType type) {
    if (cls->builtin_type) fatal("A builtin class already has a builtin type: " + debug_string(*cls));
    mc.write_barrier(cls);
    cls->builtin_type = type;
}

// The class-side vtable of the Object class object: its methods run in the
// top-level script's scope from now on, not in the stand-in's of the bootstrap.
void give_object_class_methods_scope(Activation& activation, const ScopeChain& scope) {
    gc::Mutation& mc = activation.gc();
    gc::Gc<VTableData> vt = activation.avm2().classes().object.as_object().vtable();
    if (!vt) fatal("the vtable's methods should all be its own");
    mc.write_barrier(vt);
    for (auto& m : vt->own_methods) m.scope = scope;
    // The inherited part is shared with Class's instance vtable: this vtable
    // takes a copy of its own before changing it.
    if (vt->base_methods) {
        auto own = std::make_shared<MethodArray>(*vt->base_methods);
        for (auto& m : *own) m.scope = scope;
        vt->base_methods = std::move(own);
    }
}

// Stores NaN in the slot named "NaN" of `object`, when its vtable has one.
void patch_nan(Activation& activation, Object object) {
    if (!object) return;
    gc::Gc<VTableData> vt = object.vtable();
    if (!vt) return;
    Multiname name = Multiname::new_qname(activation.avm2().namespaces.public_all(),
                                          common::AvmString(activation.strings().intern_static("NaN")));
    const Property* prop = vt->resolved_traits.get_for_multiname(name);
    // A method or accessor called NaN is left alone. A constant slot is accepted as well as a
    // plain one, because the value is stored by slot id and not through an assignment by name.
    if (!prop || (prop->kind() != Property::Kind::Slot && prop->kind() != Property::Kind::ConstSlot)) return;
    (void)object.set_slot(prop->slot_id(), Value::number(std::numeric_limits<double>::quiet_NaN()),
                          activation);
}

// Covers both places the constant is held: the global `NaN` and `Number.NaN`. Getting the globals
// runs the script's initializer if it hasn't run yet, so the patch lands after the initial values
// and isn't overwritten by them. If that fails, the global is skipped and Number is still patched.
void patch_nan_definitions(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    Multiname name = Multiname::new_qname(avm2.namespaces.public_all(),
                                          common::AvmString(activation.strings().intern_static("NaN")));
    if (auto found = Domain::get_defining_script(avm2.playerglobals_domain, name)) {
        if (auto globals = Script::globals(activation, found->second)) patch_nan(activation, *globals);
    }
    patch_nan(activation, avm2.classes().number.as_object());
}

// The parsed bytecode of a library's DoAbc2 tag. Every runtime of the process
// that loads the same bytes shares one parse: the records are never changed
// once read (what a runtime makes of them lives in its own translation unit and
// heap), and reading them is a sixth of making the runtime. Found by the bytes
// themselves, so a library image made and freed (tests) never hands its parse
// to other bytes; the last few distinct libraries are kept.
std::shared_ptr<const swf::avm2::AbcFile> library_abc(std::span<const uint8_t> bytes) {
    struct Kept {
        std::vector<uint8_t> bytes;
        std::shared_ptr<const swf::avm2::AbcFile> abc;
    };
    // Shared by all threads that start a runtime, so `kept` is touched only while the mutex is
    // held.
    static std::mutex mutex;
    static std::vector<Kept> kept;
    {
        std::lock_guard lock(mutex);
        // The ranges know their sizes, so a library of another length is ruled out without
        // comparing its bytes.
        for (const Kept& k : kept)
            if (std::ranges::equal(k.bytes, bytes)) return k.abc;
    }
    // Parsing happens with the lock released, so a slow parse doesn't hold up other threads. Two
    // threads may then parse the same bytes at once. Each gets a valid result, and later lookups
    // return whichever entry was stored first.
    auto parsed = swf::avm2::read::Reader(bytes).read();
    if (!parsed) fatal("Builtin ABC should be valid");
    auto abc = std::make_shared<const swf::avm2::AbcFile>(std::move(*parsed));
    std::lock_guard lock(mutex);
    // The entry stored longest ago goes first, however recently it was used: a fifth library
    // pushes out the first. Runtimes still using that parse keep it alive through their
    // shared_ptr.
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), abc});
    return abc;
}

// Steps of one DoAbc2 tag of the library.
void load_library_abc(Activation& lib, std::span<const uint8_t> body, common::SwfMovie movie) {
    Avm2& avm2 = lib.avm2();
    gc::Mutation& mc = lib.gc();
    // The body is four bytes of flags, a name ended by a zero byte, then the ABC data. For a body
    // starting 01 00 00 00 61 00, `rest` starts at 61, `nul` is 1, and the ABC data starts at
    // index 2 of `rest`, which is byte 6 of the body.
    if (body.size() < 4) fatal("playerglobal_avm2.swf should be valid: DoAbc2 tag without flags");
    auto rest = body.subspan(4);
    size_t nul = 0;
    while (nul < rest.size() && rest[nul] != 0) ++nul;
    if (nul == rest.size()) fatal("playerglobal_avm2.swf should be valid: DoAbc2 name without terminator");
    // Loading runs in an activation of its own over the library's domain. The one passed in
    // supplies just the runtime and the heap, and its scope is left untouched.
    Activation act(avm2, mc, avm2.playerglobals_domain);
    std::shared_ptr<const swf::avm2::AbcFile> abc = library_abc(rest.subspan(nul + 1));
    auto unit = TranslationUnit::from_abc(mc, abc, avm2.playerglobals_domain, std::nullopt, movie);

    if (auto r = load_early_classes(*unit, act); !r) fatal_with("Early classes should load", act, r.error());

    for (uint32_t i = 0; i < abc->classes.size(); ++i) {
        auto cls = unit->load_class(i, act);
        if (!cls) fatal_with("Classes should load", act, cls.error());
        Domain::export_class(mc, avm2.playerglobals_domain, (*cls)->name.local_name(), (*cls)->name.ns(),
                             *cls);
    }

    SystemClassDefs& defs = avm2.class_defs_mut();
// Expands once for each member in the order list, finds that member's row by comparing member
// pointers, and looks the class up by package and name. It has to follow the export loop above,
// which is what puts the classes into the domain. The barrier is needed because the record lives
// outside the arena.
#define VINDLE_AVM2_LOADED_DEF_LOOKUP(member)                              \
    for (const auto& row : SYSTEM_CLASS_DEF_ROWS) {                        \
        if (row.field != &SystemClassDefs::member) continue;               \
        defs.member = lookup_system_class_def(act, row.package, row.name); \
        mc.barrier(defs.member.get());                                     \
    }
    VINDLE_AVM2_LOADED_DEF_LOOKUP_ORDER(VINDLE_AVM2_LOADED_DEF_LOOKUP)
#undef VINDLE_AVM2_LOADED_DEF_LOOKUP
    avm2.sync_system_views();

    set_builtin_type(mc, defs.int_, BuiltinType::Int);
    set_builtin_type(mc, defs.uint, BuiltinType::Uint);
    set_builtin_type(mc, defs.number, BuiltinType::Number);
    set_builtin_type(mc, defs.boolean, BuiltinType::Boolean);
    set_builtin_type(mc, defs.object, BuiltinType::Object);
    set_builtin_type(mc, defs.string, BuiltinType::String);
    set_builtin_type(mc, defs.void_, BuiltinType::Void);

    mc.write_barrier(defs.generic_vector);
    defs.generic_vector->attributes = ClassAttributes::FINAL | ClassAttributes::GENERIC;

    setup_vector_class(act, defs.number, defs.int_, defs.uint);
    // Finds the class setup_vector_class registered for an element type, so it can't be called
    // before that. The empty handle used as a key below stands for a vector with no element type,
    // `Vector.<*>`.
    auto specialization = [&](gc::Gc<ClassData> param) {
        for (const auto& [k, v] : defs.generic_vector->specializations)
            if (k == param) return v;
        fatal("Vector class should be defined");
    };
    defs.number_vector = specialization(defs.number);
    defs.int_vector = specialization(defs.int_);
    defs.uint_vector = specialization(defs.uint);
    defs.object_vector = specialization(gc::Gc<ClassData>());
    for (gc::Gc<ClassData> c : {defs.number_vector, defs.int_vector, defs.uint_vector, defs.object_vector})
        mc.barrier(c.get());

    // Script 1 is loaded ahead of script 0 because its global object becomes the top-level one.
    // The scope given to Object's class methods is built from that object, so it must be stored
    // first.
    auto toplevel = unit->load_script(1, act);
    if (!toplevel) fatal_with("Script should load", act, toplevel.error());
    mc.barrier((*toplevel)->globals.ptr().get());
    avm2.toplevel_global_object = (*toplevel)->globals;

    const Scope global_scope{Value::object(avm2.toplevel_global_object), false};
    give_object_class_methods_scope(act, ScopeChain::chain(mc, ScopeChain::new_(avm2.playerglobals_domain),
                                                           std::span<const Scope>(&global_scope, 1)));

    init_builtin_system_classes(act);

    auto main = unit->load_script(0, act);
    if (!main) fatal_with("Script should load", act, main.error());

    init_native_system_classes(act);
}

}  // namespace

void Avm2::load_player_globals_from(Activation& activation, const globals::LibraryImage& image) {
    Avm2& avm2 = activation.avm2();
    gc::Mutation& mc = activation.gc();
    // Hooks that are already set are kept, so a caller can put its own in place before loading.
    if (!avm2.definitions) avm2.definitions = &g_library_definitions;
    if (!avm2.error_builder) avm2.error_builder = &globals::library_error_builder();

    const globals::NativeTables& tables = image.tables;
    // `assign` replaces whatever the tables held. They are filled before the first tag is handled,
    // so the natives are in place when the library's classes and scripts are loaded.
    avm2.native_method_table.assign(tables.methods.begin(), tables.methods.end());
    avm2.native_instance_allocator_table.assign(tables.instance_allocators.begin(),
                                                tables.instance_allocators.end());
    avm2.native_call_handler_table.assign(tables.call_handlers.begin(), tables.call_handlers.end());
    avm2.native_custom_constructor_table.assign(tables.custom_constructors.begin(),
                                                tables.custom_constructors.end());
    avm2.native_fast_call_list.assign(tables.fast_calls.begin(), tables.fast_calls.end());

    auto data = common::SwfMovieData::from_data(image.swf, "file:///", std::nullopt, std::nullopt);
    if (!data) fatal("playerglobal_avm2.swf should be valid: " + data.error().to_string());
    common::SwfMovie movie = common::SwfMovie::make(mc, std::move(*data));

    auto log = logger("vindle_core::avm2");
    std::span<const uint8_t> tags = movie->data();
    size_t pos = 0;
    // A tag header takes two bytes, so a single byte left over ends the loop without a message.
    while (tags.size() - pos >= 2) {
        // The header is little-endian, with the code in the upper 10 bits and the length in the
        // lower 6. Bytes BF 14 give 0x14BF: code 82, which is DoAbc2, and length 0x3F, which
        // announces the long form.
        uint16_t header = static_cast<uint16_t>(tags[pos] | (tags[pos + 1] << 8));
        pos += 2;
        uint16_t code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            if (tags.size() - pos < 4) {
                log->error("Unexpected EOF when reading tag");
                break;
            }
            // Each byte is widened before it is shifted, so a top byte of 0x80 or more can't run
            // into the sign bit of an int.
            length = static_cast<size_t>(tags[pos]) | (static_cast<size_t>(tags[pos + 1]) << 8) |
                     (static_cast<size_t>(tags[pos + 2]) << 16) | (static_cast<size_t>(tags[pos + 3]) << 24);
            pos += 4;
        }
        // `pos` never passes the end, so the subtraction can't wrap. A tag cut short ends the
        // reading, and the tags before it stay loaded.
        if (length > tags.size() - pos) {
            log->error("Unexpected EOF when reading tag");
            break;
        }
        std::span<const uint8_t> body = tags.subspan(pos, length);
        pos += length;
        // `pos` already points past the body, so skipping a tag with `continue` lands on the next
        // header.
        auto known = swf::tag_code_from_u16(code);
        if (!known) {
            log->warn("Unknown tag code: {}", code);
            continue;
        }
        // An End tag is skipped and doesn't stop the loop, so a tag placed after it is still
        // handled.
        if (*known == swf::TagCode::End) continue;
        if (*known != swf::TagCode::DoAbc2)
            fatal("playerglobal should only contain `DoAbc2` tag - found tag " +
                  std::string(swf::tag_code_name(*known)));
        load_library_abc(activation, body, movie);
    }

    // Every NaN constant of the library holds the one quiet NaN.
    patch_nan_definitions(activation);

    // A domain that already has its default memory keeps it.
    for (gc::Gc<DomainData> d : {avm2.playerglobals_domain, avm2.stage_domain})
        if (!d->default_memory_set) Domain::init_default_domain_memory(d);
}

}  // namespace vindle::avm2
