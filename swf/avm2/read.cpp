/*
 * Decodes a binary ABC block into an AbcFile, and single bytecode instructions into Op values.
 * Everything goes through one Reader whose cursor p_ moves towards end_, so the order of reads is
 * the format itself: one field skipped or swapped shifts the meaning of every byte after it. Small
 * readers for integers, strings and indexes feed the list helpers, which feed the readers of pool
 * entries, methods, traits and bodies, and Reader::read runs these in file order. VINDLE_TRY hands
 * the first failure up to the caller, so no partly filled result is returned. Method bodies keep
 * their code as raw bytes; read_op decodes instructions separately, one per call.
 */
#include "swf/avm2/read.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "base/expected.hpp"
#include "base/numeric.hpp"

namespace vindle::swf::avm2::read {

namespace {

// The argument's type picks the alternative held by AbcParseError; callers still wrap the result
// in std::unexpected themselves.
template <typename T>
AbcParseError error(T v) {
    return AbcParseError{std::move(v)};
}

// The constant a (pool index, kind byte) pair names; kinds outside the table
// fail with `InvalidDefaultValue`.
Result<DefaultValue> default_value(uint32_t index, uint8_t kind) {
    namespace dv = default_values;
    // True, False, Null and Undefined carry their meaning in the kind alone, so the index is
    // dropped for them. For the other kinds it is stored as given, without a look at the pool.
    switch (kind) {
        case 0x03: return DefaultValue{dv::Int{{index}}};
        case 0x04: return DefaultValue{dv::Uint{{index}}};
        case 0x06: return DefaultValue{dv::Double{{index}}};
        case 0x01: return DefaultValue{dv::String{{index}}};
        case 0x0B: return DefaultValue{dv::True{}};
        case 0x0A: return DefaultValue{dv::False{}};
        case 0x0C: return DefaultValue{dv::Null{}};
        case 0x00: return DefaultValue{dv::Undefined{}};
        case 0x08: return DefaultValue{dv::Namespace{{index}}};
        case 0x16: return DefaultValue{dv::Package{{index}}};
        case 0x17: return DefaultValue{dv::PackageInternal{{index}}};
        case 0x18: return DefaultValue{dv::Protected{{index}}};
        case 0x19: return DefaultValue{dv::Explicit{{index}}};
        case 0x1A: return DefaultValue{dv::StaticProtected{{index}}};
        case 0x05: return DefaultValue{dv::Private{{index}}};
        default: return std::unexpected(error(AbcParseError::InvalidDefaultValue{kind}));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Integer encodings

Result<uint32_t> Reader::read_u30_long() {
    // Five bytes is the longest encoding, so with that many left the loop cannot run past end_.
    // Each byte gives seven bits, lowest group first, and a clear top bit ends the number: AC 02
    // gives 0x2C + (2 << 7) = 300.
    if (remaining() >= 5) {
        // No bounds checks needed inside the encoding.
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i) {
            uint8_t b = *p_++;
            v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return v;
        }
        // A fifth byte always ends the number, whatever its top bit says. Shifted by 28, only its
        // low four bits fit in the result, which can therefore use all 32 bits.
        return v | (static_cast<uint32_t>(*p_++) << 28);
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) {
        // Near the end of the input each byte needs its own check, because a short encoding may
        // still fit: a final lone 05 is a valid 5, while a final lone 85 asks for another byte and
        // fails.
        if (p_ == end_) return eof();
        uint8_t b = *p_++;
        v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return v;
    }
    if (p_ == end_) return eof();
    return v | (static_cast<uint32_t>(*p_++) << 28);
}

Result<uint16_t> Reader::read_u16() {
    // The fixed-size readers test the length before touching p_, so a failed read leaves the
    // cursor where it was.
    if (remaining() < 2) return eof();
    uint16_t v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return v;
}

// Reads three bytes, low byte first, as a signed number. Flipping bit 23 and then subtracting
// 0x800000 maps the upper half of the range to negatives: FE FF FF is 0xFFFFFE, flips to 0x7FFFFE,
// and ends as -2.
Result<int32_t> Reader::read_i24() {
    if (remaining() < 3) return eof();
    uint32_t u = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
                 (static_cast<uint32_t>(p_[2]) << 16);
    p_ += 3;
    // Sign-extend from bit 23.
    return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
}

Result<double> Reader::read_f64() {
    if (remaining() < 8) return eof();
    uint64_t bits = 0;
    // Building the value with shifts makes the result independent of the host's byte order, and p_
    // needs no alignment. The bytes 00 00 00 00 00 00 F0 3F become 0x3FF0000000000000, which is
    // 1.0.
    for (unsigned i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p_[i]) << (8 * i);
    p_ += 8;
    double d;
    // memcpy reinterprets the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// ---------------------------------------------------------------------------
// Lists

namespace {

// A count and that many elements. The list grows as elements arrive, so a
// count larger than the input can hold fails at the input's end without a
// large allocation.
template <typename T, typename F>
Result<std::vector<T>> read_vec_with_len(Reader& r, F&& element) {
    uint32_t n = VINDLE_TRY(r.read_u30());
    std::vector<T> out;
    // The element callback must read from the same Reader as r, since count and elements share one
    // cursor. The callers below do this by capturing this and passing *this.
    for (uint32_t i = 0; i < n; ++i) out.push_back(VINDLE_TRY(element()));
    return out;
}

// A constant-pool section: a count c and c - 1 entries (none for c = 0), as
// entry 0 is reserved.
template <typename T, typename F>
Result<std::vector<T>> read_vec(Reader& r, F&& element) {
    uint32_t n = VINDLE_TRY(r.read_u30());
    std::vector<T> out;
    // Starting at 1 makes counts 0 and 1 both give an empty list. The reserved entry is not
    // stored, so pool index i lives at out[i - 1]: a count of 3 yields two elements, for indexes 1
    // and 2.
    for (uint32_t i = 1; i < n; ++i) out.push_back(VINDLE_TRY(element()));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constant pool

Result<std::string> Reader::read_string() {
    uint32_t len = VINDLE_TRY(read_u30());
    // Comparing the length with what remains, before p_ + len is formed, keeps the pointer inside
    // the buffer and stops a huge length from causing an allocation.
    if (len > remaining()) return eof();
    // The bytes are copied as they are, embedded zeros included, and no text encoding is checked.
    std::string s(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    return s;
}

Result<Namespace> Reader::read_namespace() {
    uint8_t kind = VINDLE_TRY(read_u8());
    // The name index follows every kind, so it is read before the switch. An input cut off here
    // reports its end even when the kind is also unknown.
    Index<std::string> name = VINDLE_TRY(read_index<std::string>());
    namespace n = namespaces;
    switch (kind) {
        case 0x08: return Namespace{n::Namespace{name}};
        case 0x16: return Namespace{n::Package{name}};
        case 0x17: return Namespace{n::PackageInternal{name}};
        case 0x18: return Namespace{n::Protected{name}};
        case 0x19: return Namespace{n::Explicit{name}};
        case 0x1A: return Namespace{n::StaticProtected{name}};
        case 0x05: return Namespace{n::Private{name}};
        default: return std::unexpected(error(AbcParseError::InvalidNamespace{kind}));
    }
}

Result<NamespaceSet> Reader::read_namespace_set() {
    return read_vec_with_len<Index<Namespace>>(*this, [&] { return read_index<Namespace>(); });
}

// The kind byte decides which operands follow and in what order. The indexes are stored
// unresolved, so an entry may refer to a multiname that has not been read yet.
Result<Multiname> Reader::read_multiname() {
    namespace m = multinames;
    uint8_t kind = VINDLE_TRY(read_u8());
    switch (kind) {
        case 0x07: {
            auto ns = VINDLE_TRY(read_index<Namespace>());
            auto name = VINDLE_TRY(read_index<std::string>());
            return Multiname{m::QName{ns, name}};
        }
        case 0x0D: {
            auto ns = VINDLE_TRY(read_index<Namespace>());
            auto name = VINDLE_TRY(read_index<std::string>());
            return Multiname{m::QNameA{ns, name}};
        }
        case 0x0F: return Multiname{m::RTQName{VINDLE_TRY(read_index<std::string>())}};
        case 0x10: return Multiname{m::RTQNameA{VINDLE_TRY(read_index<std::string>())}};
        // The two kinds without operands consume nothing beyond the kind byte.
        case 0x11: return Multiname{m::RTQNameL{}};
        case 0x12: return Multiname{m::RTQNameLA{}};
        case 0x09: {
            // Here the name comes before the namespace set in the input, the reverse of the QName
            // layout, while the struct takes the set first. Separate locals keep the read order
            // apart from the field order.
            auto name = VINDLE_TRY(read_index<std::string>());
            auto set = VINDLE_TRY(read_index<NamespaceSet>());
            return Multiname{m::Multiname{set, name}};
        }
        case 0x0E: {
            auto name = VINDLE_TRY(read_index<std::string>());
            auto set = VINDLE_TRY(read_index<NamespaceSet>());
            return Multiname{m::MultinameA{set, name}};
        }
        case 0x1B: return Multiname{m::MultinameL{VINDLE_TRY(read_index<NamespaceSet>())}};
        case 0x1C: return Multiname{m::MultinameLA{VINDLE_TRY(read_index<NamespaceSet>())}};
        case 0x1D: {
            // Both the base and the parameters index the multiname pool that is being filled. The
            // parameter list has a plain count, so a count of 1 means one parameter, unlike in a
            // pool section.
            auto base = VINDLE_TRY(read_index<Multiname>());
            auto params = VINDLE_TRY(
                read_vec_with_len<Index<Multiname>>(*this, [&] { return read_index<Multiname>(); }));
            return Multiname{m::TypeName{base, std::move(params)}};
        }
        default: return std::unexpected(error(AbcParseError::InvalidMultiname{kind}));
    }
}

// The seven sections follow each other with no tags or sizes, so each must be read in full to find
// the next. All use read_vec and thus leave out the reserved entry.
Result<ConstantPool> Reader::read_constant_pool() {
    ConstantPool pool;
    pool.ints = VINDLE_TRY(read_vec<int32_t>(*this, [&] { return read_i32(); }));
    pool.uints = VINDLE_TRY(read_vec<uint32_t>(*this, [&] { return read_u30(); }));
    pool.doubles = VINDLE_TRY(read_vec<double>(*this, [&] { return read_f64(); }));
    pool.strings = VINDLE_TRY(read_vec<std::string>(*this, [&] { return read_string(); }));
    pool.namespaces = VINDLE_TRY(read_vec<Namespace>(*this, [&] { return read_namespace(); }));
    pool.namespace_sets = VINDLE_TRY(read_vec<NamespaceSet>(*this, [&] { return read_namespace_set(); }));
    pool.multinames = VINDLE_TRY(read_vec<Multiname>(*this, [&] { return read_multiname(); }));
    return pool;
}

// ---------------------------------------------------------------------------
// Methods, metadata, traits, classes, scripts, bodies

Result<Method> Reader::read_method() {
    Method m;
    // The parameter count stands before the return type, and the parameter types come after it, so
    // the count has to be held until the loop.
    uint32_t num_params = VINDLE_TRY(read_u30());
    m.return_type = VINDLE_TRY(read_index<Multiname>());
    for (uint32_t i = 0; i < num_params; ++i)
        m.params.push_back(MethodParam{VINDLE_TRY(read_index<Multiname>()), {}, {}});
    m.name = VINDLE_TRY(read_index<std::string>());
    m.flags.bits = VINDLE_TRY(read_u8());
    if (m.flags.contains(MethodFlags::HAS_OPTIONAL)) {
        uint32_t num_optional = VINDLE_TRY(read_u30());
        // This must come before the loop below: with more defaults than parameters, num_params -
        // num_optional would wrap around and index outside m.params.
        if (num_optional > num_params)
            return std::unexpected(error(AbcParseError::TooManyOptionalParams{num_params, num_optional}));
        for (uint32_t j = 0; j < num_optional; ++j) {
            uint32_t index = VINDLE_TRY(read_u30());
            uint8_t kind = VINDLE_TRY(read_u8());
            // Defaults belong to the last parameters, in order. With 5 parameters and 2 defaults,
            // j = 0 and 1 fill slots 3 and 4.
            m.params[num_params - num_optional + j].default_value = VINDLE_TRY(default_value(index, kind));
        }
    }
    if (m.flags.contains(MethodFlags::HAS_PARAM_NAMES)) {
        // Names have no count of their own; there is exactly one per parameter, after any
        // defaults.
        for (uint32_t i = 0; i < num_params; ++i) m.params[i].name = VINDLE_TRY(read_index<std::string>());
    }
    return m;
}

Result<Metadata> Reader::read_metadata_entry() {
    Metadata md;
    md.name = VINDLE_TRY(read_index<std::string>());
    uint32_t n = VINDLE_TRY(read_u30());
    // All keys come first, then all values.
    for (uint32_t i = 0; i < n; ++i)
        md.items.push_back(MetadataItem{VINDLE_TRY(read_index<std::string>()), {}});
    // The first loop has already created n items, so the values only fill them in by position.
    for (uint32_t i = 0; i < n; ++i) md.items[i].value = VINDLE_TRY(read_index<std::string>());
    return md;
}

Result<std::optional<DefaultValue>> Reader::read_optional_value() {
    uint32_t index = VINDLE_TRY(read_u30());
    // An index of 0 means no value, and then no kind byte follows. Reading one anyway would eat
    // the first byte of the next field.
    if (index == 0) return std::nullopt;
    uint8_t kind = VINDLE_TRY(read_u8());
    return VINDLE_TRY(default_value(index, kind));
}

Result<Trait> Reader::read_trait() {
    namespace k = trait_kinds;
    Trait t;
    t.name = VINDLE_TRY(read_index<Multiname>());
    uint8_t kind = VINDLE_TRY(read_u8());
    // The low four bits select the layout and the high bits hold attributes. For example, 0x61 is
    // a method (1) that overrides (0x20) and has metadata (0x40).
    switch (kind & 0x0F) {
        // Slots and constants share one layout, as do methods, getters and setters below; the kind
        // is tested again only to pick the type stored.
        case 0:
        case 6: {
            uint32_t slot_id = VINDLE_TRY(read_u30());
            auto type_name = VINDLE_TRY(read_index<Multiname>());
            auto value = VINDLE_TRY(read_optional_value());
            if ((kind & 0x0F) == 0)
                t.kind = k::Slot{slot_id, type_name, std::move(value)};
            else
                t.kind = k::Const{slot_id, type_name, std::move(value)};
            break;
        }
        case 1:
        case 2:
        case 3: {
            uint32_t disp_id = VINDLE_TRY(read_u30());
            auto method = VINDLE_TRY(read_index<Method>());
            if ((kind & 0x0F) == 1)
                t.kind = k::Method{disp_id, method};
            else if ((kind & 0x0F) == 2)
                t.kind = k::Getter{disp_id, method};
            else
                t.kind = k::Setter{disp_id, method};
            break;
        }
        case 4: {
            uint32_t slot_id = VINDLE_TRY(read_u30());
            t.kind = k::Class{slot_id, VINDLE_TRY(read_index<Class>())};
            break;
        }
        case 5: {
            uint32_t slot_id = VINDLE_TRY(read_u30());
            t.kind = k::Function{slot_id, VINDLE_TRY(read_index<Method>())};
            break;
        }
        default:
            return std::unexpected(error(AbcParseError::InvalidTraitKind{static_cast<uint8_t>(kind & 0x0F)}));
    }
    t.is_final = (kind & 0x10) != 0;
    t.is_override = (kind & 0x20) != 0;
    // The metadata list comes after the kind's own fields, so it can be read only once the switch
    // is done. Without the bit there is no count in the input at all.
    if (kind & 0x40)
        t.metadata =
            VINDLE_TRY(read_vec_with_len<Index<Metadata>>(*this, [&] { return read_index<Metadata>(); }));
    return t;
}

Result<std::vector<Trait>> Reader::read_traits() {
    return read_vec_with_len<Trait>(*this, [&] { return read_trait(); });
}

Result<Instance> Reader::read_instance() {
    Instance in;
    in.name = VINDLE_TRY(read_index<Multiname>());
    in.super_name = VINDLE_TRY(read_index<Multiname>());
    uint8_t flags = VINDLE_TRY(read_u8());
    in.is_sealed = (flags & 0x01) != 0;
    in.is_final = (flags & 0x02) != 0;
    in.is_interface = (flags & 0x04) != 0;
    // The namespace index is present only when this bit is set; otherwise the interface count
    // comes next.
    if (flags & 0x08) in.protected_namespace = VINDLE_TRY(read_index<Namespace>());
    in.interfaces =
        VINDLE_TRY(read_vec_with_len<Index<Multiname>>(*this, [&] { return read_index<Multiname>(); }));
    in.init_method = VINDLE_TRY(read_index<Method>());
    in.traits = VINDLE_TRY(read_traits());
    return in;
}

Result<Class> Reader::read_class() {
    Class c;
    c.init_method = VINDLE_TRY(read_index<Method>());
    c.traits = VINDLE_TRY(read_traits());
    return c;
}

Result<Script> Reader::read_script() {
    Script s;
    s.init_method = VINDLE_TRY(read_index<Method>());
    s.traits = VINDLE_TRY(read_traits());
    return s;
}

// The three offsets and two indexes are kept as read, without being compared with the code they
// describe.
Result<Exception> Reader::read_exception() {
    Exception e;
    e.from_offset = VINDLE_TRY(read_u30());
    e.to_offset = VINDLE_TRY(read_u30());
    e.target_offset = VINDLE_TRY(read_u30());
    e.type_name = VINDLE_TRY(read_index<Multiname>());
    e.variable_name = VINDLE_TRY(read_index<Multiname>());
    return e;
}

Result<MethodBody> Reader::read_method_body() {
    MethodBody b;
    b.method = VINDLE_TRY(read_index<Method>());
    b.max_stack = VINDLE_TRY(read_u30());
    b.num_locals = VINDLE_TRY(read_u30());
    b.init_scope_depth = VINDLE_TRY(read_u30());
    b.max_scope_depth = VINDLE_TRY(read_u30());
    uint32_t len = VINDLE_TRY(read_u30());
    if (len > remaining()) return eof();
    // The code is copied into the body, so it does not depend on the input buffer afterwards.
    // Exceptions and traits start right behind it, which is why p_ must move by exactly len.
    b.code.assign(p_, p_ + len);
    p_ += len;
    b.exceptions = VINDLE_TRY(read_vec_with_len<Exception>(*this, [&] { return read_exception(); }));
    b.traits = VINDLE_TRY(read_traits());
    return b;
}

Result<AbcFile> Reader::read() {
    AbcFile f;
    f.minor_version = VINDLE_TRY(read_u16());
    f.major_version = VINDLE_TRY(read_u16());
    f.constant_pool = VINDLE_TRY(read_constant_pool());
    f.methods = VINDLE_TRY(read_vec_with_len<Method>(*this, [&] { return read_method(); }));
    f.metadata = VINDLE_TRY(read_vec_with_len<Metadata>(*this, [&] { return read_metadata_entry(); }));
    // One count covers both lists: all instances come first, then all classes. Entry i of
    // f.instances and entry i of f.classes therefore describe the same class, and the two lists
    // have equal length.
    uint32_t num_classes = VINDLE_TRY(read_u30());
    for (uint32_t i = 0; i < num_classes; ++i) f.instances.push_back(VINDLE_TRY(read_instance()));
    for (uint32_t i = 0; i < num_classes; ++i) f.classes.push_back(VINDLE_TRY(read_class()));
    f.scripts = VINDLE_TRY(read_vec_with_len<Script>(*this, [&] { return read_script(); }));
    f.method_bodies = VINDLE_TRY(read_vec_with_len<MethodBody>(*this, [&] { return read_method_body(); }));

    // Link every body to its method.
    const uint32_t method_count = saturating_cast<uint32_t>(f.methods.size());
    // Linking has to wait until both lists are complete. The method index of a body is used here
    // to access f.methods, so it is checked first.
    for (size_t b = 0; b < f.method_bodies.size(); ++b) {
        uint32_t m = f.method_bodies[b].method.value;
        if (m >= f.methods.size())
            return std::unexpected(error(AbcParseError::MethodInfoOutOfBounds{method_count, m}));
        // A method may have at most one body: if bodies 0 and 1 both name method 2, the first is
        // linked and the second fails with DuplicateMethodBody{2}. Methods that no body names keep
        // an empty link.
        if (f.methods[m].body) return std::unexpected(error(AbcParseError::DuplicateMethodBody{m}));
        // The cast loses nothing, because the list was read with a 32-bit count.
        f.methods[m].body = Index<MethodBody>{static_cast<uint32_t>(b)};
    }
    return f;
}

// ---------------------------------------------------------------------------
// Ops

namespace {

Result<Op> read_lookupswitch(Reader& r) {
    LookupSwitch s;
    s.default_offset = VINDLE_TRY(r.read_i24());
    // The case count is one less than the number of offsets that follow.
    uint64_t n = uint64_t{VINDLE_TRY(r.read_u30())} + 1;
    for (uint64_t i = 0; i < n; ++i) s.case_offsets.push_back(VINDLE_TRY(r.read_i24()));
    return ops::LookupSwitch{Box<LookupSwitch>(std::move(s))};
}

// The operands are a type byte, a name index, a register byte and one more number, which must be
// consumed although it is dropped, or the next opcode would be read from the wrong place.
Result<Op> read_debug(Reader& r) {
    uint8_t debug_type = VINDLE_TRY(r.read_u8());
    auto name = VINDLE_TRY(r.read_index<std::string>());
    uint8_t reg = VINDLE_TRY(r.read_u8());
    (void)VINDLE_TRY(r.read_u30());  // the unused "extra" field
    return ops::Debug{debug_type != 0, name, reg};
}

}  // namespace

// Decodes one instruction and leaves the cursor on the next opcode. VINDLE_AVM2_OPS applies
// VINDLE_AVM2_READ to each row of the instruction table, which turns the row into a case whose
// decoder is found by pasting the operand layout onto VINDLE_AVM2_READ_.
Result<Op> read_op(Reader& r) {
    uint8_t opcode = VINDLE_TRY(r.read_u8());
    // The decoder of each operand layout (see op.hpp).
#define VINDLE_AVM2_READ_NONE(name) return ops::name{};
#define VINDLE_AVM2_READ_OFFSET(name) return ops::name{VINDLE_TRY(r.read_i24())};
// Layouts with a parameter expand in two steps: U30(field) drops the field and leaves the name of
// a second macro, which then takes the (name) that follows.
#define VINDLE_AVM2_READ_U30(field) VINDLE_AVM2_READ_U30_
#define VINDLE_AVM2_READ_U30_(name) return ops::name{VINDLE_TRY(r.read_u30())};
#define VINDLE_AVM2_READ_U8(field) VINDLE_AVM2_READ_U8_
#define VINDLE_AVM2_READ_U8_(name) return ops::name{VINDLE_TRY(r.read_u8())};
#define VINDLE_AVM2_READ_BYTE(name) return ops::name{VINDLE_TRY(r.read_u8())};
// The operand is a variable-length number, not two fixed bytes, and its low 16 bits are kept: FF
// FF 03 gives 65535.
#define VINDLE_AVM2_READ_SHORT(name) return ops::name{static_cast<uint16_t>(VINDLE_TRY(r.read_u30()))};
#define VINDLE_AVM2_READ_INDEX(T) VINDLE_AVM2_READ_INDEX_
// The inner braces build the index wrapper inside the op.
#define VINDLE_AVM2_READ_INDEX_(name) return ops::name{{VINDLE_TRY(r.read_u30())}};
#define VINDLE_AVM2_READ_INDEX_ARGS(T) VINDLE_AVM2_READ_INDEX_ARGS_
// The block is required: without it, later case labels would jump past the initialised locals a
// and b, which C++ rejects.
#define VINDLE_AVM2_READ_INDEX_ARGS_(name) \
    {                                      \
        auto a = VINDLE_TRY(r.read_u30()); \
        auto b = VINDLE_TRY(r.read_u30()); \
        return ops::name{{a}, b};          \
    }
#define VINDLE_AVM2_READ_U30_ARGS VINDLE_AVM2_READ_TWO_
#define VINDLE_AVM2_READ_HAS_NEXT2 VINDLE_AVM2_READ_TWO_
#define VINDLE_AVM2_READ_TWO_(name)        \
    {                                      \
        auto a = VINDLE_TRY(r.read_u30()); \
        auto b = VINDLE_TRY(r.read_u30()); \
        return ops::name{a, b};            \
    }
#define VINDLE_AVM2_READ_LOOKUP_SWITCH(name) return read_lookupswitch(r);
#define VINDLE_AVM2_READ_DEBUG(name) return read_debug(r);
// Every decoder ends in a return, so the generated cases need no break and cannot fall through. A
// new layout needs a matching VINDLE_AVM2_READ_ macro, or its rows will not compile.
#define VINDLE_AVM2_READ(name, byte, mnemonic, operands, pops, pushes) \
    case byte: VINDLE_AVM2_READ_##operands(name)
    switch (opcode) {
        VINDLE_AVM2_OPS(VINDLE_AVM2_READ)
        // The short forms of getlocal and setlocal.
        case 0xD0: return ops::GetLocal{0};
        case 0xD1: return ops::GetLocal{1};
        case 0xD2: return ops::GetLocal{2};
        case 0xD3: return ops::GetLocal{3};
        case 0xD4: return ops::SetLocal{0};
        case 0xD5: return ops::SetLocal{1};
        case 0xD6: return ops::SetLocal{2};
        case 0xD7: return ops::SetLocal{3};
        default: return std::unexpected(error(AbcParseError::IllegalOpcode{opcode}));
    }
}

}  // namespace vindle::swf::avm2::read
