/*
 * Turns a parsed ABC file into the runtime's strings, namespaces, methods, classes and scripts.
 * `do_abc` parses the bytes, makes a unit, loads and exports its classes, and then loads its
 * scripts, which look to the unit for the methods and traits they name. The unit keeps one cache
 * slot per file entry, so an entry is built at its first use and shared afterwards. Loading a
 * class can load others through its traits, so nesting is bounded and a class is cached before its
 * traits are read.
 */
#include "core/avm2/script.hpp"

#include <algorithm>
#include <cmath>

#include "base/debug_quote.hpp"
#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/vtable.hpp"
#include "swf/avm2/read.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

void ScriptData::trace(gc::Tracer& t) const {
    t.visit(unit);
    t.visit(domain);
    globals.trace(t);
    init.trace(t);
}

gc::Gc<TranslationUnit> TranslationUnit::from_abc(gc::Mutation& mc, std::shared_ptr<const sa::AbcFile> abc,
                                                  gc::Gc<DomainData> domain, std::optional<std::string> name,
                                                  common::SwfMovie movie) {
    return mc.alloc<TranslationUnit>(std::move(abc), domain, std::move(name), movie);
}

TranslationUnit::TranslationUnit(std::shared_ptr<const sa::AbcFile> abc, gc::Gc<DomainData> domain,
                                 std::optional<std::string> name, common::SwfMovie movie)
    : domain_(domain), abc_(std::move(abc)), movie_(movie), name_(std::move(name)) {
    // Read through the member, since the parameter has been moved from.
    const auto& pool = abc_->constant_pool;
    classes_.resize(abc_->classes.size());
    methods_.resize(abc_->methods.size());
    scripts_.resize(abc_->scripts.size());
    // The file leaves out entry 0 of these three pools, so a pool of 3 strings needs 4 slots, for
    // indices 0 to 3. Classes, methods and scripts count from 0 and need no extra slot.
    strings_.resize(pool.strings.size() + 1);
    namespaces_.resize(pool.namespaces.size() + 1);
    multinames_.resize(pool.multinames.size() + 1);
}

void TranslationUnit::trace(gc::Tracer& t) const {
    t.visit(domain_);
    for (const auto& c : classes_) t.visit(c);
    // `load_class` hands a remembered error object out again on later loads, so the unit has to
    // keep it alive.
    for (const auto& f : class_failures_)
        if (f) f->error_object.trace(t);
    for (const auto& m : methods_) t.visit(m);
    for (const auto& s : scripts_) t.visit(s);
    for (const auto& s : strings_) t.visit(s.repr);
    for (const auto& n : namespaces_) t.visit(n);
    for (const auto& m : multinames_) t.visit(m);
    for (const auto& c : verifier_classes) t.visit(c);
    t.visit(movie_.repr());
}

// ---------------------------------------------------------------------------
// Pools

namespace {

// The script-name hash (`wstr::str_hash_fnv`) of a text whose bytes are all
// ASCII, and so its own units; nothing when a byte is not. One pass over the
// bytes for both the test and the hash.
std::optional<uint64_t> ascii_name_hash(std::span<const uint8_t> bytes) {
    wstr::Fnv1a64 h;
    // The length goes in first, low byte first: 300 is written as 44, 1, 0, 0. The order has to
    // agree with `str_hash_fnv`, or the same name would have two hashes and miss its interned
    // string.
    const auto len = static_cast<uint32_t>(bytes.size());
    h.write_u8(static_cast<uint8_t>(len));
    h.write_u8(static_cast<uint8_t>(len >> 8));
    h.write_u8(static_cast<uint8_t>(len >> 16));
    h.write_u8(static_cast<uint8_t>(len >> 24));
    uint8_t seen = 0;
    for (uint8_t b : bytes) {
        // Or-ing the bytes together keeps the top bit if one of them had it, so a single test
        // after the loop rejects non-ASCII text, and the hash made so far is dropped.
        seen |= b;
        h.write_u8(b);
    }
    if (seen >= 0x80) return std::nullopt;
    return h.finish();
}

}  // namespace

Result<common::AvmAtom> TranslationUnit::make_pool_string(uint32_t index, Activation& activation,
                                                          uint64_t& hash) {
    const auto& pool = abc_->constant_pool.strings;
    // Index 0 has no entry in the file and reads as the empty string.
    if (index == 0) {
        auto empty = activation.strings().common().str_empty;
        gc::Gc<common::AvmStringRepr> r = empty.repr();
        hash = wstr::str_hash_fnv(empty.as_wstr());
        strings_[0] = {r, hash};
        return common::AvmAtom::from_interned(r);
    }
    // File index n is kept at n - 1. With 5 strings, index 5 is the last valid one; index 6 fails,
    // and the error reports a pool of 6 because entry 0 is counted.
    if (index - 1 >= pool.size()) return fail(make_error_1032(activation, index, pool.size() + 1));
    const std::string& bytes = pool[index - 1];
    const std::span<const uint8_t> units(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    common::StringContext strings(activation.strings());
    // ASCII text is its own units: interned straight from the pool, so a name
    // already interned makes no new string. Its hash is the one the interner
    // uses and the one trait lookups use: computed here once.
    common::AvmAtom atom;
    if (const auto ascii_hash = ascii_name_hash(units)) {
        const wstr::WStr text = wstr::WStr::from_units(units);
        hash = *ascii_hash;
        common::WeakStringSet& set = strings.interner().set();
        // Looked up by the pool's own bytes first; a string is allocated only on a miss, and
        // inserted under the hash that the lookup used.
        gc::Gc<common::AvmStringRepr> repr = set.find(activation.gc(), text, hash);
        if (!repr) {
            repr = common::AvmStringRepr::new_copy(activation.gc(), text, static_cast<uint32_t>(text.len()),
                                                   true);
            set.insert(activation.gc(), repr, hash);
        }
        atom = common::AvmAtom::from_interned(repr);
    } else {
        // Bytes of non-ASCII text are not its units, so the text is decoded first and the hash is
        // taken over the units of the interned string.
        atom = strings.intern(common::AvmString::new_utf8_bytes(activation.gc(), bytes));
        hash = wstr::str_hash_fnv(atom.as_wstr());
    }
    // The collector may already have traced this unit, so it is told of the write before the slot
    // receives a new pointer. The other caches below keep the same order.
    activation.gc().write_barrier(self());
    strings_[index] = {atom.repr(), hash};
    return atom;
}

// For uses where an entry must be named: index 0, which `pool_string` reads as the empty string,
// is an error here.
Result<common::AvmAtom> TranslationUnit::pool_string_or_err(uint32_t index, Activation& activation) {
    if (index == 0) return fail(make_error_1032(activation, 0, abc_->constant_pool.strings.size() + 1));
    return pool_string(index, activation);
}

namespace {

// Index 0 is refused for numbers too. `abc_default_value` gives it a meaning of its own before it
// calls the number readers.
template <class T>
Result<T> pool_number(const std::vector<T>& pool, uint32_t index, Activation& activation) {
    if (index == 0 || index - 1 >= pool.size())
        return fail(make_error_1032(activation, index, pool.size() + 1));
    return pool[index - 1];
}

}  // namespace

Result<int32_t> TranslationUnit::pool_int_or_err(uint32_t index, Activation& activation) {
    return pool_number(abc_->constant_pool.ints, index, activation);
}
Result<uint32_t> TranslationUnit::pool_uint_or_err(uint32_t index, Activation& activation) {
    return pool_number(abc_->constant_pool.uints, index, activation);
}
Result<double> TranslationUnit::pool_double_or_err(uint32_t index, Activation& activation) {
    return pool_number(abc_->constant_pool.doubles, index, activation);
}

namespace {

// The last code point of a URI, decoding a final surrogate pair.
std::optional<uint32_t> last_code_point(wstr::WStr s) {
    // Gives nothing for empty text or for an unpaired surrogate at the end. The units D83D DE00
    // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (s.is_empty()) return std::nullopt;
    uint16_t last = s.unit(s.len() - 1);
    if (last >= 0xDC00 && last <= 0xDFFF) {
        if (s.len() < 2) return std::nullopt;
        uint16_t hi = s.unit(s.len() - 2);
        if (hi < 0xD800 || hi > 0xDBFF) return std::nullopt;
        return 0x10000 + ((uint32_t{hi} - 0xD800) << 10) + (uint32_t{last} - 0xDC00);
    }
    if (last >= 0xD800 && last <= 0xDBFF) return std::nullopt;
    return last;
}

}  // namespace

Result<Namespace> TranslationUnit::make_pool_namespace(uint32_t index, Activation& activation) {
    // Index 0 is the any-namespace, which has no record to cache.
    if (index == 0) return Namespace();
    const auto& pool = abc_->constant_pool.namespaces;
    if (index - 1 >= pool.size()) return fail(make_error_1032(activation, index, pool.size() + 1));
    const sa::Namespace& abc_ns = pool[index - 1];
    uint32_t string_index = abc_ns.name().value;
    common::AvmAtom uri = VINDLE_TRY(pool_string(string_index, activation));

    Avm2& avm2 = activation.avm2();
    // Kinds not named in the visit stay plain namespaces. A package is one of them, but it is
    // noted apart because its default version in the library differs.
    NamespaceKind kind = NamespaceKind::Namespace;
    bool is_package = false;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, sa::namespaces::Private>) kind = NamespaceKind::Private;
            if constexpr (std::is_same_v<T, sa::namespaces::Package>) is_package = true;
            if constexpr (std::is_same_v<T, sa::namespaces::PackageInternal>)
                kind = NamespaceKind::PackageInternal;
            if constexpr (std::is_same_v<T, sa::namespaces::Protected>) kind = NamespaceKind::Protected;
            if constexpr (std::is_same_v<T, sa::namespaces::Explicit>) kind = NamespaceKind::Explicit;
            if constexpr (std::is_same_v<T, sa::namespaces::StaticProtected>)
                kind = NamespaceKind::StaticProtected;
        },
        abc_ns.value);

    ApiVersion version = avm2.root_api_version;
    // Private namespaces and those whose name index is 0 keep the root version and are not
    // examined for a mark.
    if (kind != NamespaceKind::Private && string_index != 0) {
        wstr::WStr text = uri.as_wstr();
        auto cp = last_code_point(text);
        // A version mark is a last character in the private use area, U+E000 to U+F8FF. It counts
        // only in the library's own domain.
        bool marked = cp && *cp >= 0xE000 && *cp <= 0xF8FF;
        bool library = domain_ == avm2.playerglobals_domain;
        if (library) {
            if (marked) {
                uint32_t n = 0;
                // Marks below 0xE294 give version number 0, and later ones their distance from it,
                // so 0xE296 gives 2. The upper bound gives 70, so the number fits the 8-bit cast
                // below.
                if (*cp > 0xE2DA) fatal(fmt::format("Bad version mark {}", *cp));
                if (*cp >= 0xE294) n = *cp - 0xE294;
                if (!text.is_wide()) fatal("A version-marked namespace URI must be a 16-bit string");
                // The mark is cut off the URI, so that the name keeps its plain spelling and the
                // version alone carries the difference.
                uri = common::StringContext(activation.strings()).intern_wstr(text.slice(0, text.len() - 1));
                version = transfer(api_version_from_number(static_cast<uint8_t>(n)), avm2.player_runtime);
            } else if (is_package) {
                // An unmarked package of the library is internal to the VM, except for the two
                // URIs that are open to all versions.
                bool all = text == wstr::WStr(AS3_NAMESPACE_URI) || text == wstr::WStr(PROXY_NAMESPACE_URI);
                version =
                    transfer(all ? ApiVersion::AllVersions : ApiVersion::VM_INTERNAL, avm2.player_runtime);
            } else {
                // Other unmarked kinds in the library are open to all versions.
                version = transfer(ApiVersion::AllVersions, avm2.player_runtime);
            }
        } else {
            // Outside the library a mark has no effect on the version: it stays part of the URI,
            // and the root version applies.
            if (marked)
                logger("vindle_core::avm2")
                    ->warn("Ignoring url {} with version mark in non-playerglobals domain",
                           debug_quoted(text.to_utf8()));
            version = avm2.root_api_version;
        }
    }
    Namespace ns = Namespace::make(activation.gc(), kind, uri, version);
    if (namespaces_[index]) fatal("Namespace cache slot filled twice");
    activation.gc().write_barrier(self());
    namespaces_[index] = ns.data();
    return ns;
}

// The record stored first wins, even when a nested call stored it, so users of one index share one
// record.
Result<gc::Gc<MultinameData>> TranslationUnit::make_pool_multiname(uint32_t index, Activation& activation) {
    auto m = VINDLE_TRY(Multiname::from_abc_index(*this, index, activation));
    // A nested TypeName may have stored this entry meanwhile.
    if (multinames_[index]) return multinames_[index];
    activation.gc().write_barrier(self());
    multinames_[index] = m;
    return m;
}

Result<gc::Gc<MultinameData>> TranslationUnit::not_static(uint32_t index) {
    return fail(Error::host(fmt::format("Multiname {} is not static", index)));
}

// ---------------------------------------------------------------------------
// Methods, classes, scripts

Result<Method> TranslationUnit::make_method(uint32_t index, bool is_function, Activation& activation) {
    // Method indices count from 0, so an index equal to the method count already fails.
    if (index >= abc_->methods.size()) return fail(make_error_1027(activation, index, abc_->methods.size()));
    const sa::Method& abc_method = abc_->methods[index];

    // The parameters live in the method's own cell: one allocation a method
    // (a heap array for lists too long for one cell).
    const size_t param_count = abc_method.params.size();
    constexpr size_t MAX_PARAMS_IN_CELL = (size_t{1} << 30) / sizeof(ParamConfig);
    const bool in_cell = param_count != 0 && param_count <= MAX_PARAMS_IN_CELL;
    auto m = in_cell ? activation.gc().alloc_trailing<MethodData>(param_count * sizeof(ParamConfig))
                     : activation.gc().alloc<MethodData>();
    if (in_cell)
        m->signature.use_storage(gc::trailing_storage(m.get()), param_count);
    else
        m->signature.resize(param_count);
    // Stays true while no parameter has a type or a default value; a method without parameters
    // counts as plain too.
    bool all_plain = true;
    for (size_t i = 0; i < param_count; ++i) {
        const auto& p = abc_method.params[i];
        ParamConfig& pc = m->signature[i];
        // Type index 0 means that no type was declared, and `param_type` is left unset.
        if (p.param_type.value != 0) {
            pc.param_type = VINDLE_TRY(pool_maybe_uninitialized_multiname(p.param_type.value, activation));
            // A signature needs a name that is fully known now, so one with a part supplied at run
            // time is refused.
            if (pc.param_type->m.has_lazy_component()) return fail(not_static(p.param_type.value).error());
            all_plain = false;
        }
        if (p.default_value) {
            pc.default_value = VINDLE_TRY(abc_default_value(*this, *p.default_value, activation));
            all_plain = false;
        }
    }
    gc::Gc<MultinameData> return_type;
    if (abc_method.return_type.value != 0)
        return_type = VINDLE_TRY(pool_multiname_static(abc_method.return_type.value, activation));

    Avm2& avm2 = activation.avm2();
    bool native = abc_method.flags.contains(sa::MethodFlags::NATIVE);
    NativeMethodImpl native_fn = nullptr;
    bool fast_call = false;
    if (native) {
        // Native methods are accepted only from the library's domain, because the table is indexed
        // by the method's index in the library's file. The same index in another file would pick
        // an unrelated function.
        if (domain_ != avm2.playerglobals_domain) return fail(make_error_1079(activation));
        if (index >= avm2.native_method_table.size())
            fatal("Native method index beyond the native method table");
        native_fn = avm2.native_method_table[index];
        if (!native_fn) fatal("Native method table is generated from playerglobals");
        fast_call = std::find(avm2.native_fast_call_list.begin(), avm2.native_fast_call_list.end(), index) !=
                    avm2.native_fast_call_list.end();
    }

    m->unit = self();
    m->abc_method = index;
    m->return_type = return_type;
    if (abc_method.body) m->body = abc_method.body->value;
    m->is_native = native;
    m->is_fast_call = fast_call;
    m->native = native_fn;
    m->is_function = is_function;
    // Only a function whose parameters are all plain gets this flag: one typed parameter or one
    // default value clears it.
    m->lenient_arity = is_function && all_plain;
    // The slot is filled after the steps that can fail. An error above leaves it empty, and a
    // later load starts again from the file.
    if (methods_[index]) fatal("Method cache slot filled twice");
    activation.gc().write_barrier(self());
    methods_[index] = m;
    return Method(m);
}

namespace {

// The depth of nested class loads that input can drive (a class trait naming
// a class whose traits name another, ...).
constexpr uint32_t MAX_CLASS_LOAD_DEPTH = 64;

}  // namespace

// Answers from the remembered failures, then from the cache, and builds the class only when both
// are empty. An error raised before the class is cached is not remembered, so such a load is tried
// again the next time.
Result<gc::Gc<ClassData>> TranslationUnit::load_class(uint32_t index, Activation& activation) {
    // Failures are tested before the cache because a class that failed while its traits loaded
    // still sits in its slot. With the tests the other way round, the next caller would receive it
    // half built.
    if (index < class_failures_.size() && class_failures_[index]) {
        const FailedLoad& f = *class_failures_[index];
        if (f.error_object) return fail(Error::from_error_object(f.error_object));
        return fail(Error::host(f.host_text));
    }
    if (index < classes_.size() && classes_[index]) return classes_[index];
    // With 64 loads under way, one more nested load fails with an error, so that a file cannot
    // exhaust the native stack through a long line of classes.
    if (class_load_depth >= MAX_CLASS_LOAD_DEPTH) return fail(make_error_1107(activation));
    ++class_load_depth;
    // The early returns of the try macros leave only this lambda, so the depth count below is
    // taken back on success and on failure alike.
    auto r = [&]() -> Result<gc::Gc<ClassData>> {
        auto i_class = VINDLE_TRY(Class::instance_from_abc_index(*this, index, activation));
        gc::Gc<ClassData> class_class = activation.avm2().class_class;
        if (!class_class) fatal("The Class class is not yet defined");
        auto c_class = VINDLE_TRY(Class::class_from_abc_index(*this, index, class_class, activation));
        // The instance side and the class side refer to each other from here on; the cache holds
        // the instance side, and the class side is reached through it.
        Class::link_with_c_class(activation.gc(), i_class, c_class);
        if (classes_[index]) fatal("Class cache slot filled twice");
        activation.gc().write_barrier(self());
        classes_[index] = i_class;
        // Traits may name the class itself, so it is cached before they load.
        auto load = [&]() -> Result<void> {
            if (index >= abc_->instances.size())
                return fail(make_error_1060(activation, index, abc_->instances.size()));
            VINDLE_TRY_VOID(
                Class::load_abc_traits(i_class, *this, abc_->instances[index].traits, activation));
            if (index >= abc_->classes.size())
                return fail(make_error_1060(activation, index, abc_->classes.size()));
            VINDLE_TRY_VOID(Class::load_abc_traits(c_class, *this, abc_->classes[index].traits, activation));
            // Both sides have their traits before either is validated, and both are validated
            // before a vtable is made from them.
            VINDLE_TRY_VOID(Class::validate_class(i_class, activation, false));
            VINDLE_TRY_VOID(Class::validate_class(c_class, activation, false));
            VINDLE_TRY_VOID(Class::init_vtable(i_class, activation));
            VINDLE_TRY_VOID(Class::init_vtable(c_class, activation));
            return {};
        };
        auto loaded = load();
        if (!loaded) {
            // Remembered: a later load gives this error again, never the half-built class.
            const Error& e = loaded.error();
            // The error is kept in the form it came in: a script error as its object, so that
            // later loads raise the same one, and a host error as its text.
            FailedLoad f;
            if (e.record().form == ErrorRecord::Form::ErrorObject)
                f.error_object = e.record().object;
            else
                f.host_text = e.record().host_text;
            // Sized at the first failure: most units have none.
            if (class_failures_.size() <= index) class_failures_.resize(classes_.size());
            class_failures_[index] = std::move(f);
            return fail(std::move(loaded).error());
        }
        return i_class;
    }();
    --class_load_depth;
    return r;
}

// Puts a class made elsewhere into its slot. `load_class` then returns it as it is and reads no
// traits for it, so that work is left to the caller.
void TranslationUnit::cache_early_class(gc::Mutation& mc, uint32_t index, gc::Gc<ClassData> cls) {
    if (index >= classes_.size()) fatal("Early class index should be valid");
    if (classes_[index]) fatal("Class cache slot filled twice");
    mc.write_barrier(self());
    classes_[index] = cls;
}

Result<gc::Gc<ScriptData>> TranslationUnit::load_script(uint32_t index, Activation& activation) {
    // A script already loaded is returned at once, so its global object is made once and its names
    // are not exported again.
    if (index < scripts_.size() && scripts_[index]) return scripts_[index];
    if (index >= abc_->scripts.size()) fatal("Script index should be valid");
    gc::Mutation& mc = activation.gc();
    Avm2& avm2 = activation.avm2();
    const auto& abc_script = abc_->scripts[index];
    Method init = VINDLE_TRY(load_method(abc_script.init_method.value, false, activation));
    std::vector<Trait> traits;
    traits.reserve(abc_script.traits.size());
    for (const auto& t : abc_script.traits)
        VINDLE_TRY_VOID(Trait::read_abc_trait(traits.emplace_back(), *this, t, activation));
    // A class trait also makes its class known to the domain under the trait's name, which may
    // differ from the name of the class.
    for (const auto& t : traits) {
        if (t.kind() != TraitKind::Class) continue;
        // Once `do_abc` has exported every class of the unit under its own
        // name, a class trait of that same name would export it again to no
        // effect: a domain's entries only grow, and its ancestors are not
        // changed by loading.
        const QName& own = t.class_()->name;
        if (classes_exported && own.ns() == t.name().ns() && own.local_name() == t.name().local_name())
            continue;
        Domain::export_class(mc, domain_, t.name().local_name(), t.name().ns(), t.class_());
    }

    if (!avm2.object_class) fatal("The Object class should exist before scripts load");
    auto object_co = ClassObject::from_object(avm2.system.object);
    if (!object_co) fatal("The Object class object should exist before scripts load");
    // The script's top-level definitions become the traits of a final class made for this script
    // alone, with Object as its superclass and the script's init method as its initializer.
    auto global = Class::custom_new(
        mc, QName(avm2.namespaces.public_all(), common::AvmString(activation.strings().common().str_global)),
        avm2.object_class, init, std::move(traits));
    global->attributes = ClassAttributes::FINAL;
    VINDLE_TRY(Class::validate_class(global, activation, true));
    VINDLE_TRY(Class::validate_signatures(global, activation));
    // One vtable serves the global class and its one object: its methods are
    // bound to Object's class object and close over the script's scope.
    if (global->full_interfaces) fatal("Attempted to initialize vtable twice");
    mc.write_barrier(global);
    // An empty set of interfaces is put in place before the vtable is built, and marks that this
    // step has been done.
    global->full_interfaces.emplace();
    auto vt = VTable::init_vtable(mc, global, object_co->as_object(), (*object_co)->instance_vtable(), true,
                                  avm2.namespaces.public_vm_internal(), ScopeChain::new_(domain_));
    if (!vt) return fail(make_error_1107(activation));
    global->vtable = *vt;
    if (global->builtin_type) fatal("A script's global class already has a builtin type");
    global->builtin_type = BuiltinType::ScriptGlobal;
    // An init method belongs to a single global class. If it is already bound to another class, as
    // when two scripts name the same init method, the load fails.
    if (!init->bound) {
        mc.write_barrier(init.data());
        init->bound = true;
        init->bound_class = global;
    } else if (init->bound_class != global) {
        return fail(make_error_1107(activation));
    }
    VINDLE_TRY(Class::bind_methods(global, activation));
    auto s = mc.alloc<ScriptData>();
    s->unit = self();
    s->abc_script = index;
    s->domain = domain_;
    s->init = init;
    s->globals = ScriptObject::custom_object(mc, global, object_co->as_object().proto(), *vt);
    // The first definition of a name wins. If the domain already answers for a name, this script's
    // trait stays reachable through its global object, but the domain goes on naming the earlier
    // script.
    for (const auto& t : global->traits_checked()) {
        Multiname m(NamespaceSet::single(t.name().ns()), t.name().local_name(), 0, t.known_name_hash());
        if (Domain::get_defining_script(domain_, m)) continue;
        Domain::export_definition(mc, domain_, t.name(), s);
    }
    // Cached last, so a failed load leaves the slot empty, though classes exported on the way stay
    // in the domain.
    mc.write_barrier(self());
    if (scripts_[index]) fatal("A script's cache slot is already filled");
    scripts_[index] = s;
    return s;
}

// Loads every class and script of the file but runs no initializer itself. On an error it stops
// there, and classes exported before it stay in the domain.
Result<std::optional<gc::Gc<ScriptData>>> Avm2::do_abc(Activation& activation, std::span<const uint8_t> data,
                                                       std::optional<std::string> name, uint32_t flags,
                                                       gc::Gc<DomainData> domain, common::SwfMovie movie) {
    Avm2& avm2 = activation.avm2();
    auto parsed = swf::avm2::read::Reader(data).read();
    if (!parsed) {
        // Parse errors are raised from an activation in the stage domain, not in the domain the
        // file was meant for.
        Activation stage(avm2, activation.gc(), avm2.stage_domain);
        if (auto* e = std::get_if<sa::AbcParseError::MethodInfoOutOfBounds>(&parsed.error().value))
            return fail(make_error_1027(stage, e->method_index, e->method_count));
        return fail(make_error_1107(stage));
    }
    Activation act(avm2, activation.gc(), domain);
    // A file without scripts is refused, so the last script returned below is never null.
    if (parsed->scripts.empty()) return fail(make_error_no_args_runtime(act, 1047, verify_error));
    auto abc = std::make_shared<const sa::AbcFile>(std::move(*parsed));
    auto unit = TranslationUnit::from_abc(act.gc(), abc, domain, std::move(name), movie);
    // Room for the classes the file exports, made once. (The definitions table
    // is left to grow as it does: its order is what scripts see listed.)
    domain->classes.reserve(domain->classes.size() + abc->classes.size());
    // Exporting follows each load at once, and all classes are done before the first script, so
    // that scripts find the classes of their own file in the domain.
    for (uint32_t i = 0; i < abc->classes.size(); ++i) {
        auto cls = VINDLE_TRY(unit->load_class(i, act));
        Domain::export_class(act.gc(), domain, cls->name.local_name(), cls->name.ns(), cls);
    }
    // Set only after the loop has exported the last class. `load_script` skips an export on the
    // strength of this flag, so setting it earlier could leave a class unknown to the domain.
    unit->classes_exported = true;
    gc::Gc<ScriptData> last;
    for (uint32_t i = 0; i < abc->scripts.size(); ++i) last = VINDLE_TRY(unit->load_script(i, act));
    // The lazy flag changes only what the caller gets: the scripts are loaded all the same, but
    // none is returned. Otherwise the caller gets the last script in file order.
    if (flags & DO_ABC_LAZY_INITIALIZE) return std::optional<gc::Gc<ScriptData>>();
    return std::optional<gc::Gc<ScriptData>>(last);
}

// ---------------------------------------------------------------------------

Result<Value> abc_default_value(TranslationUnit& unit, const sa::DefaultValue& v, Activation& activation) {
    namespace dv = sa::default_values;
    // Index 0 means a missing number and never reaches the pool: it gives 0 for both integer kinds
    // and NaN for a double. For a string it gives the empty string.
    return std::visit(
        [&](const auto& d) -> Result<Value> {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, dv::Int>) {
                if (d.index.value == 0) return Value::integer(0);
                return Value::integer(VINDLE_TRY(unit.pool_int_or_err(d.index.value, activation)));
            } else if constexpr (std::is_same_v<T, dv::Uint>) {
                if (d.index.value == 0) return Value::integer(0);
                return Value::from_u32(VINDLE_TRY(unit.pool_uint_or_err(d.index.value, activation)));
            } else if constexpr (std::is_same_v<T, dv::Double>) {
                if (d.index.value == 0) return Value::number(std::nan(""));
                return Value::number(VINDLE_TRY(unit.pool_double_or_err(d.index.value, activation)));
            } else if constexpr (std::is_same_v<T, dv::String>) {
                return Value::string(VINDLE_TRY(unit.pool_string(d.index.value, activation)).as_string());
            } else if constexpr (std::is_same_v<T, dv::True>) {
                return Value::boolean(true);
            } else if constexpr (std::is_same_v<T, dv::False>) {
                return Value::boolean(false);
            } else if constexpr (std::is_same_v<T, dv::Null>) {
                return Value::null();
            } else if constexpr (std::is_same_v<T, dv::Undefined>) {
                return Value::undefined();
            } else {
                // What is left are the namespace kinds. They all index the namespace pool, and the
                // value is an object made around that namespace.
                Namespace ns = VINDLE_TRY(unit.pool_namespace(d.index.value, activation));
                return Value::object(NamespaceObject::from_namespace(activation, ns));
            }
        },
        v.value);
}

}  // namespace vindle::avm2
