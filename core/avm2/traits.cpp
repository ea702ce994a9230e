#include "core/avm2/traits.hpp"

#include <cmath>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

void Trait::trace(gc::Tracer& t) const {
    name_.trace(t);
    type_.trace(t);
    default_value_.trace(t);
    method_.trace(t);
    t.visit(cls_);
    if (metadata_)
        for (const auto& m : *metadata_) m.trace(t);
}

Value default_value_for_type(const Multiname* type_name) {
    if (!type_name) return Value::undefined();
    if (type_name->is_any_name()) return Value::null();
    wstr::WStr n = type_name->local_name().as_wstr();
    // The four names with other defaults are 3 to 7 units long: any other name
    // is null whatever its namespaces.
    if (n.len() < 3 || n.len() > 7 || !type_name->contains_public_namespace()) return Value::null();
    if (n == wstr::WStr("Boolean")) return Value::boolean(false);
    if (n == wstr::WStr("Number")) return Value::number(std::nan(""));
    if (n == wstr::WStr("int") || n == wstr::WStr("uint")) return Value::integer(0);
    return Value::null();
}

Result<Trait> Trait::from_abc_trait(TranslationUnit& unit, const sa::Trait& abc, Activation& activation) {
    Trait t;
    VINDLE_TRY_VOID(read_abc_trait(t, unit, abc, activation));
    return t;
}

namespace {

// A trait's name with the hash of its local name. A plain QName entry of the
// pool is read from the namespace and string pools without making its
// multiname: most trait names are named by nothing else, and a name taken
// later as a multiname is made then, the same. The checks and their order are
// those of `QName::from_abc_multiname` over the made multiname.
Result<std::pair<QName, uint64_t>> trait_name(TranslationUnit& unit, uint32_t index, Activation& activation) {
    const auto& pool = unit.abc().constant_pool.multinames;
    if (index != 0 && index - 1 < pool.size()) {
        if (const auto* q = std::get_if<sa::multinames::QName>(&pool[index - 1].value)) {
            Namespace ns = VINDLE_TRY(unit.pool_namespace(q->ns.value, activation));
            if (q->name.value == 0) return fail(make_error_1033(activation));
            auto [atom, hash] = VINDLE_TRY(unit.pool_string_hashed(q->name.value, activation));
            if (ns.is_any()) return fail(make_error_1033(activation));
            return std::pair{QName(ns, atom.as_string()), hash};
        }
    }
    QName name = VINDLE_TRY(QName::from_abc_multiname(unit, index, activation));
    // The multiname is cached now; its hash was known when its name was interned.
    const uint64_t hash =
        VINDLE_TRY(unit.pool_maybe_uninitialized_multiname(index, activation))->m.local_name_hash();
    return std::pair{name, hash};
}

}  // namespace

Result<void> Trait::read_abc_trait(Trait& t, TranslationUnit& unit, const sa::Trait& abc,
                                   Activation& activation) {
    namespace k = sa::trait_kinds;
    std::tie(t.name_, t.name_hash_) = VINDLE_TRY(trait_name(unit, abc.name.value, activation));
    bool ok = true;
    uint32_t bad_kind = 0;
    auto slot_like = [&](uint32_t slot_id, sa::Index<sa::Multiname> type_index,
                         const std::optional<sa::DefaultValue>& value, TraitKind kind) -> Result<void> {
        t.kind_ = kind;
        t.id_ = slot_id;
        gc::Gc<MultinameData> type_name;
        if (type_index.value != 0) {
            type_name = VINDLE_TRY(unit.pool_multiname_static(type_index.value, activation));
            t.type_ = PropertyClass::name(type_name, unit.domain());
        }
        if (value)
            t.default_value_ = VINDLE_TRY(abc_default_value(unit, *value, activation));
        else
            t.default_value_ = default_value_for_type(type_name ? &type_name->m : nullptr);
        return {};
    };
    auto method_like = [&](uint32_t disp_id, sa::Index<sa::Method> method, TraitKind kind) -> Result<void> {
        t.kind_ = kind;
        t.id_ = disp_id;
        t.method_ = VINDLE_TRY(unit.load_method(method.value, false, activation));
        return {};
    };
    Result<void> r = std::visit(
        [&](const auto& v) -> Result<void> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, k::Slot>)
                return slot_like(v.slot_id, v.type_name, v.value, TraitKind::Slot);
            else if constexpr (std::is_same_v<T, k::Const>)
                return slot_like(v.slot_id, v.type_name, v.value, TraitKind::Const);
            else if constexpr (std::is_same_v<T, k::Method>)
                return method_like(v.disp_id, v.method, TraitKind::Method);
            else if constexpr (std::is_same_v<T, k::Getter>)
                return method_like(v.disp_id, v.method, TraitKind::Getter);
            else if constexpr (std::is_same_v<T, k::Setter>)
                return method_like(v.disp_id, v.method, TraitKind::Setter);
            else if constexpr (std::is_same_v<T, k::Class>) {
                t.kind_ = TraitKind::Class;
                t.id_ = v.slot_id;
                t.cls_ = VINDLE_TRY(unit.load_class(v.class_index.value, activation));
                return {};
            } else {
                // Function traits (kind 5) have no meaning for this VM.
                ok = false;
                bad_kind = 5;
                return {};
            }
        },
        abc.kind);
    VINDLE_TRY_VOID(std::move(r));
    if (!ok) return fail(make_error_1045(activation, bad_kind));
    t.attributes_ =
        (abc.is_final ? TraitAttributes::FINAL : 0) | (abc.is_override ? TraitAttributes::OVERRIDE : 0);
    auto metadata = VINDLE_TRY(Metadata::from_abc_index(activation, unit, abc.metadata));
    if (metadata) t.metadata_ = std::make_shared<const std::vector<Metadata>>(std::move(*metadata));
    return {};
}

}  // namespace vindle::avm2
