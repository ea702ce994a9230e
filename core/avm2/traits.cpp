#include "core/avm2/traits.hpp"

#include <cmath>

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
    if (!type_name->contains_public_namespace() || type_name->is_any_name()) return Value::null();
    wstr::WStr n = type_name->local_name().as_wstr();
    if (n == wstr::WStr("Boolean")) return Value::boolean(false);
    if (n == wstr::WStr("Number")) return Value::number(std::nan(""));
    if (n == wstr::WStr("int") || n == wstr::WStr("uint")) return Value::integer(0);
    return Value::null();
}

Result<Trait> Trait::from_abc_trait(TranslationUnit& unit, const sa::Trait& abc, Activation& activation) {
    namespace k = sa::trait_kinds;
    QName name = VINDLE_TRY(QName::from_abc_multiname(unit, abc.name.value, activation));
    Trait t;
    t.name_ = name;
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
    t.attributes_ = (abc.is_final ? TraitAttributes::FINAL : 0) | (abc.is_override ? TraitAttributes::OVERRIDE : 0);
    t.metadata_ = VINDLE_TRY(Metadata::from_abc_index(activation, unit, abc.metadata));
    return t;
}

// ---------------------------------------------------------------------------

Result<std::optional<std::vector<Metadata>>> Metadata::from_abc_index(
    Activation& activation, TranslationUnit& unit, const std::vector<sa::Index<sa::Metadata>>& indices) {
    if (indices.empty()) return std::nullopt;
    const auto& all = unit.abc().metadata;
    std::vector<Metadata> out;
    out.reserve(indices.size());
    for (auto i : indices) {
        if (i.value >= all.size()) return fail(make_error_1107(activation));
        const sa::Metadata& md = all[i.value];
        if (md.name.value == 0)
            return fail(make_error_1032(activation, 0, unit.abc().constant_pool.strings.size() + 1));
        Metadata m;
        m.name = VINDLE_TRY(unit.pool_string(md.name.value, activation)).as_string();
        for (const auto& item : md.items) {
            auto key = VINDLE_TRY(unit.pool_string(item.key.value, activation));
            auto value = VINDLE_TRY(unit.pool_string(item.value.value, activation));
            m.items.emplace_back(key.as_string(), value.as_string());
        }
        out.push_back(std::move(m));
    }
    return out;
}

// ---------------------------------------------------------------------------

void MethodData::trace(gc::Tracer& t) const {
    t.visit(unit);
    for (const auto& p : signature) {
        t.visit(p.param_type);
        if (p.default_value) p.default_value->trace(t);
    }
    t.visit(return_type);
    for (const auto& p : resolved_params) {
        if (p.default_value) p.default_value->trace(t);
        t.visit(p.param_type);
    }
    t.visit(resolved_return);
    t.visit(bound_class);
}

std::string Method::debug_string() const {
    return fmt::format("Method {{ ptr: {} }}", static_cast<const void*>(d_.get()));
}

namespace {

Result<gc::Gc<ClassData>> resolve_type(Activation& activation, gc::Gc<MultinameData> name) {
    if (!name) return gc::Gc<ClassData>();
    if (name->m.has_lazy_component()) return fail(make_error_1014(activation, true, "[]"));
    auto cls = VINDLE_TRY(Domain::get_class(activation, activation.domain(), name->m));
    if (!cls) return fail(make_error_1014(activation, true, name->m.to_qualified_name().to_utf8()));
    return cls;
}

}  // namespace

Result<void> Method::resolve_info(Activation& activation, Method m) {
    if (m->resolved) return {};
    std::vector<ResolvedParam> params;
    params.reserve(m->signature.size());
    for (const auto& p : m->signature)
        params.push_back(ResolvedParam{p.default_value, VINDLE_TRY(resolve_type(activation, p.param_type))});
    auto ret = VINDLE_TRY(resolve_type(activation, m->return_type));
    if (m->resolved) return {};
    activation.gc().write_barrier(m.data());
    m->resolved_params = std::move(params);
    m->resolved_return = ret;
    m->resolved = true;
    return {};
}

// ---------------------------------------------------------------------------

std::string Property::debug_string() const {
    auto opt = [](std::optional<uint32_t> v) { return v ? fmt::format("Some({})", *v) : std::string("None"); };
    switch (kind_) {
        case Kind::Virtual: return fmt::format("Virtual {{ get: {}, set: {} }}", opt(get()), opt(set()));
        case Kind::Method: return fmt::format("Method {{ disp_id: {} }}", id_);
        case Kind::Slot: return fmt::format("Slot {{ slot_id: {} }}", id_);
        case Kind::ConstSlot: return fmt::format("ConstSlot {{ slot_id: {} }}", id_);
    }
    return "?";
}

void PropertyClass::trace(gc::Tracer& t) const {
    t.visit(cls_);
    t.visit(name_);
    t.visit(domain_);
}

Result<gc::Gc<ClassData>> PropertyClass::get_class(Activation& activation) {
    switch (kind_) {
        case Kind::Any: return gc::Gc<ClassData>();
        case Kind::Class: return cls_;
        case Kind::Name: break;
    }
    auto cls = VINDLE_TRY(Domain::get_class(activation, domain_, name_->m));
    if (!cls)
        return fail(Error::host("Could not resolve class " + name_->m.debug_string() + " for property class lookup"));
    *this = of_class(cls);
    return cls;
}

}  // namespace vindle::avm2
