#include "swf/avm2/write.hpp"

#include <cstring>

namespace vindle::swf::avm2::write {

void Writer::write_f64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (unsigned i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

namespace {

uint8_t namespace_kind(const Namespace& ns) {
    static constexpr uint8_t KINDS[] = {0x08, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x05};
    return KINDS[ns.value.index()];
}

// The kind byte and pool index of a constant; constants without a pool entry
// (true, false, null, undefined) carry their kind byte as the index, as
// compilers write them.
std::pair<uint8_t, uint32_t> default_value(const DefaultValue& v) {
    namespace dv = default_values;
    return std::visit(
        [](const auto& d) -> std::pair<uint8_t, uint32_t> {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, dv::Int>) return {0x03, d.index.value};
            if constexpr (std::is_same_v<T, dv::Uint>) return {0x04, d.index.value};
            if constexpr (std::is_same_v<T, dv::Double>) return {0x06, d.index.value};
            if constexpr (std::is_same_v<T, dv::String>) return {0x01, d.index.value};
            if constexpr (std::is_same_v<T, dv::True>) return {0x0B, 0x0B};
            if constexpr (std::is_same_v<T, dv::False>) return {0x0A, 0x0A};
            if constexpr (std::is_same_v<T, dv::Null>) return {0x0C, 0x0C};
            if constexpr (std::is_same_v<T, dv::Undefined>) return {0x00, 0x00};
            if constexpr (std::is_same_v<T, dv::Namespace>) return {0x08, d.index.value};
            if constexpr (std::is_same_v<T, dv::Package>) return {0x16, d.index.value};
            if constexpr (std::is_same_v<T, dv::PackageInternal>) return {0x17, d.index.value};
            if constexpr (std::is_same_v<T, dv::Protected>) return {0x18, d.index.value};
            if constexpr (std::is_same_v<T, dv::Explicit>) return {0x19, d.index.value};
            if constexpr (std::is_same_v<T, dv::StaticProtected>) return {0x1A, d.index.value};
            if constexpr (std::is_same_v<T, dv::Private>) return {0x05, d.index.value};
        },
        v.value);
}

void write_multiname(Writer& w, const Multiname& m) {
    namespace mn = multinames;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, mn::QName> || std::is_same_v<T, mn::QNameA>) {
                w.write_u8(std::is_same_v<T, mn::QName> ? 0x07 : 0x0D);
                w.write_u30(v.ns.value);
                w.write_u30(v.name.value);
            } else if constexpr (std::is_same_v<T, mn::RTQName> || std::is_same_v<T, mn::RTQNameA>) {
                w.write_u8(std::is_same_v<T, mn::RTQName> ? 0x0F : 0x10);
                w.write_u30(v.name.value);
            } else if constexpr (std::is_same_v<T, mn::RTQNameL>) {
                w.write_u8(0x11);
            } else if constexpr (std::is_same_v<T, mn::RTQNameLA>) {
                w.write_u8(0x12);
            } else if constexpr (std::is_same_v<T, mn::Multiname> || std::is_same_v<T, mn::MultinameA>) {
                w.write_u8(std::is_same_v<T, mn::Multiname> ? 0x09 : 0x0E);
                w.write_u30(v.name.value);
                w.write_u30(v.namespace_set.value);
            } else if constexpr (std::is_same_v<T, mn::MultinameL> || std::is_same_v<T, mn::MultinameLA>) {
                w.write_u8(std::is_same_v<T, mn::MultinameL> ? 0x1B : 0x1C);
                w.write_u30(v.namespace_set.value);
            } else {
                w.write_u8(0x1D);
                w.write_u30(v.base_type.value);
                w.write_u30(static_cast<uint32_t>(v.parameters.size()));
                for (auto p : v.parameters) w.write_u30(p.value);
            }
        },
        m.value);
}

// A pool section: the count written is the entries plus the reserved entry 0
// (0 for an empty section).
template <class T, class F>
void write_pool(Writer& w, const std::vector<T>& entries, F&& f) {
    w.write_u30(entries.empty() ? 0 : static_cast<uint32_t>(entries.size() + 1));
    for (const auto& e : entries) f(e);
}

void write_method(Writer& w, const Method& m) {
    w.write_u30(static_cast<uint32_t>(m.params.size()));
    w.write_u30(m.return_type.value);
    for (const auto& p : m.params) w.write_u30(p.param_type.value);
    w.write_u30(m.name.value);
    w.write_u8(m.flags.bits);
    if (m.flags.contains(MethodFlags::HAS_OPTIONAL)) {
        // The optional parameters are the trailing ones from the first with a default.
        size_t first = m.params.size();
        for (size_t i = 0; i < m.params.size(); ++i)
            if (m.params[i].default_value) {
                first = i;
                break;
            }
        w.write_u30(static_cast<uint32_t>(m.params.size() - first));
        for (size_t i = first; i < m.params.size(); ++i) {
            auto [kind, index] = m.params[i].default_value ? default_value(*m.params[i].default_value)
                                                           : std::pair<uint8_t, uint32_t>{0, 0};
            w.write_u30(index);
            w.write_u8(kind);
        }
    }
    if (m.flags.contains(MethodFlags::HAS_PARAM_NAMES))
        for (const auto& p : m.params) w.write_u30(p.name ? p.name->value : 0);
}

void write_traits(Writer& w, const std::vector<Trait>& traits) {
    namespace k = trait_kinds;
    w.write_u30(static_cast<uint32_t>(traits.size()));
    for (const auto& t : traits) {
        w.write_u30(t.name.value);
        uint8_t kind = static_cast<uint8_t>(t.kind.index()) | (t.is_final ? 0x10 : 0) |
                       (t.is_override ? 0x20 : 0) | (t.metadata.empty() ? 0 : 0x40);
        w.write_u8(kind);
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, k::Slot> || std::is_same_v<T, k::Const>) {
                    w.write_u30(v.slot_id);
                    w.write_u30(v.type_name.value);
                    if (v.value) {
                        auto [vk, index] = default_value(*v.value);
                        // Here an index of 0 reads as "no value": a constant
                        // without an index (undefined) names entry 1 instead.
                        w.write_u30(index == 0 ? 1 : index);
                        w.write_u8(vk);
                    } else {
                        w.write_u30(0);
                    }
                } else if constexpr (std::is_same_v<T, k::Method> || std::is_same_v<T, k::Getter> ||
                                     std::is_same_v<T, k::Setter>) {
                    w.write_u30(v.disp_id);
                    w.write_u30(v.method.value);
                } else if constexpr (std::is_same_v<T, k::Class>) {
                    w.write_u30(v.slot_id);
                    w.write_u30(v.class_index.value);
                } else {
                    w.write_u30(v.slot_id);
                    w.write_u30(v.function.value);
                }
            },
            t.kind);
        if (!t.metadata.empty()) {
            w.write_u30(static_cast<uint32_t>(t.metadata.size()));
            for (auto m : t.metadata) w.write_u30(m.value);
        }
    }
}

}  // namespace

void write_abc(Writer& w, const AbcFile& abc) {
    w.write_u16(abc.minor_version);
    w.write_u16(abc.major_version);
    const ConstantPool& p = abc.constant_pool;
    write_pool(w, p.ints, [&](int32_t v) { w.write_i32(v); });
    write_pool(w, p.uints, [&](uint32_t v) { w.write_u30(v); });
    write_pool(w, p.doubles, [&](double v) { w.write_f64(v); });
    write_pool(w, p.strings, [&](const std::string& s) { w.write_string(s); });
    write_pool(w, p.namespaces, [&](const Namespace& ns) {
        w.write_u8(namespace_kind(ns));
        w.write_u30(ns.name().value);
    });
    write_pool(w, p.namespace_sets, [&](const NamespaceSet& set) {
        w.write_u30(static_cast<uint32_t>(set.size()));
        for (auto i : set) w.write_u30(i.value);
    });
    write_pool(w, p.multinames, [&](const Multiname& m) { write_multiname(w, m); });

    w.write_u30(static_cast<uint32_t>(abc.methods.size()));
    for (const auto& m : abc.methods) write_method(w, m);
    w.write_u30(static_cast<uint32_t>(abc.metadata.size()));
    for (const auto& md : abc.metadata) {
        w.write_u30(md.name.value);
        w.write_u30(static_cast<uint32_t>(md.items.size()));
        for (const auto& item : md.items) w.write_u30(item.key.value);
        for (const auto& item : md.items) w.write_u30(item.value.value);
    }
    w.write_u30(static_cast<uint32_t>(abc.instances.size()));
    for (const auto& in : abc.instances) {
        w.write_u30(in.name.value);
        w.write_u30(in.super_name.value);
        w.write_u8((in.is_sealed ? 0x01 : 0) | (in.is_final ? 0x02 : 0) | (in.is_interface ? 0x04 : 0) |
                   (in.protected_namespace ? 0x08 : 0));
        if (in.protected_namespace) w.write_u30(in.protected_namespace->value);
        w.write_u30(static_cast<uint32_t>(in.interfaces.size()));
        for (auto i : in.interfaces) w.write_u30(i.value);
        w.write_u30(in.init_method.value);
        write_traits(w, in.traits);
    }
    for (const auto& c : abc.classes) {
        w.write_u30(c.init_method.value);
        write_traits(w, c.traits);
    }
    w.write_u30(static_cast<uint32_t>(abc.scripts.size()));
    for (const auto& s : abc.scripts) {
        w.write_u30(s.init_method.value);
        write_traits(w, s.traits);
    }
    w.write_u30(static_cast<uint32_t>(abc.method_bodies.size()));
    for (const auto& b : abc.method_bodies) {
        w.write_u30(b.method.value);
        w.write_u30(b.max_stack);
        w.write_u30(b.num_locals);
        w.write_u30(b.init_scope_depth);
        w.write_u30(b.max_scope_depth);
        w.write_u30(static_cast<uint32_t>(b.code.size()));
        w.write_bytes(b.code);
        w.write_u30(static_cast<uint32_t>(b.exceptions.size()));
        for (const auto& e : b.exceptions) {
            w.write_u30(e.from_offset);
            w.write_u30(e.to_offset);
            w.write_u30(e.target_offset);
            w.write_u30(e.type_name.value);
            w.write_u30(e.variable_name.value);
        }
        write_traits(w, b.traits);
    }
}

std::vector<uint8_t> write_abc(const AbcFile& abc) {
    Writer w;
    write_abc(w, abc);
    return std::move(w.output());
}

void write_op(Writer& w, const Op& op) {
    // Short forms first.
    if (const auto* g = op.get_if<ops::GetLocal>(); g && g->index < 4) {
        w.write_u8(static_cast<uint8_t>(0xD0 + g->index));
        return;
    }
    if (const auto* s = op.get_if<ops::SetLocal>(); s && s->index < 4) {
        w.write_u8(static_cast<uint8_t>(0xD4 + s->index));
        return;
    }
    w.write_u8(opcode(op));
#define VINDLE_AVM2_WRITE_NONE(name, o)
#define VINDLE_AVM2_WRITE_OFFSET(name, o) w.write_i24(o.offset);
#define VINDLE_AVM2_WRITE_U30(field) VINDLE_AVM2_WRITE_FIELD_##field
#define VINDLE_AVM2_WRITE_FIELD_index(name, o) w.write_u30(o.index);
#define VINDLE_AVM2_WRITE_FIELD_num_args(name, o) w.write_u30(o.num_args);
#define VINDLE_AVM2_WRITE_FIELD_line_num(name, o) w.write_u30(o.line_num);
#define VINDLE_AVM2_WRITE_U8(field) VINDLE_AVM2_WRITE_U8_
#define VINDLE_AVM2_WRITE_U8_(name, o) w.write_u8(static_cast<uint8_t>(o.index));
#define VINDLE_AVM2_WRITE_BYTE(name, o) w.write_u8(o.value);
#define VINDLE_AVM2_WRITE_SHORT(name, o) w.write_i32(static_cast<int16_t>(o.value));
#define VINDLE_AVM2_WRITE_INDEX(T) VINDLE_AVM2_WRITE_INDEX_
#define VINDLE_AVM2_WRITE_INDEX_(name, o) w.write_u30(o.index.value);
#define VINDLE_AVM2_WRITE_INDEX_ARGS(T) VINDLE_AVM2_WRITE_INDEX_ARGS_
#define VINDLE_AVM2_WRITE_INDEX_ARGS_(name, o) \
    w.write_u30(o.index.value);                \
    w.write_u30(o.num_args);
#define VINDLE_AVM2_WRITE_U30_ARGS(name, o) \
    w.write_u30(o.index);                   \
    w.write_u30(o.num_args);
#define VINDLE_AVM2_WRITE_HAS_NEXT2(name, o) \
    w.write_u30(o.object_register);          \
    w.write_u30(o.index_register);
#define VINDLE_AVM2_WRITE_LOOKUP_SWITCH(name, o)                                 \
    w.write_i24(o.lookupswitch->default_offset);                                 \
    w.write_u30(static_cast<uint32_t>(o.lookupswitch->case_offsets.size() - 1)); \
    for (int32_t c : o.lookupswitch->case_offsets) w.write_i24(c);
#define VINDLE_AVM2_WRITE_DEBUG(name, o)     \
    w.write_u8(o.is_local_register ? 1 : 0); \
    w.write_u30(o.register_name.value);      \
    w.write_u8(o.register_index);            \
    w.write_u30(0);
#define VINDLE_AVM2_WRITE(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: {                                                \
        [[maybe_unused]] const auto& o = op.get<ops::name>();           \
        VINDLE_AVM2_WRITE_##operands(name, o) break;                    \
    }
    switch (op.kind()) { VINDLE_AVM2_OPS(VINDLE_AVM2_WRITE) }
}

size_t op_length(const Op& op) {
    Writer w;
    write_op(w, op);
    return w.output().size();
}

}  // namespace vindle::swf::avm2::write
