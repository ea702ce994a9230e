#include "lso/amf3.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "lso/bytes.hpp"

namespace vindle::lso {

using detail::Cursor;
using errors::Error;
using errors::ParseFailure;

namespace {
// Storage reserved up front for a declared count, whatever the count says.
constexpr size_t AMF3_RESERVE_CAP = 8192;

Result<uint32_t> u29(Cursor& c) {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        if (c.left() == 0) return std::unexpected(c.eof());
        uint8_t b = c.u8();
        if (b < 0x80) return (v << 7) | b;
        v = (v << 7) | (b & 0x7F);
    }
    if (c.left() == 0) return std::unexpected(c.eof());
    return (v << 8) | c.u8();
}
}  // namespace

struct Amf3Reading {
    AMF3Decoder& d;
    Cursor& c;

    Result<std::string> byte_stream() {
        auto h = u29(c);
        if (!h) return std::unexpected(h.error());
        if ((*h & 1) == 0) {
            size_t idx = *h >> 1;
            if (idx >= d.strings_.size()) return std::unexpected(c.fail(ParseFailure::BadIndex));
            return d.strings_[idx];
        }
        size_t len = *h >> 1;
        if (c.left() < len) return std::unexpected(c.eof());
        std::string s(reinterpret_cast<const char*>(c.p), len);
        c.p += len;
        if (len != 0) d.strings_.push_back(s);
        return s;
    }

    Result<std::string> text() {
        const uint8_t* start = c.p;
        auto s = byte_stream();
        if (!s) return s;
        if (!detail::valid_utf8(*s)) {
            c.p = start;
            return std::unexpected(c.fail(ParseFailure::InvalidUtf8));
        }
        return s;
    }

    // A reference header (low bit 0) to the object table.
    Result<ValueRef> object_reference(uint32_t header) {
        size_t idx = header >> 1;
        if (idx >= d.objects_.size()) return std::unexpected(c.fail(ParseFailure::BadIndex));
        const ValueRef& entry = d.objects_[idx];
        switch (entry->kind) {
            case Kind::Object:
            case Kind::ECMAArray:
            case Kind::VectorObject:
            case Kind::Dictionary: return make_ref(Value::make_amf3_object_reference(entry->id));
            default: return entry;
        }
    }

    ValueRef placeholder(Value v) {
        auto r = make_ref(std::move(v));
        d.objects_.push_back(r);
        return r;
    }

    ObjectId next_id() { return ObjectId{++d.next_id_}; }

    Result<ValueRef> value() {
        if (c.left() == 0) return std::unexpected(c.eof());
        const uint8_t marker = *c.p;
        if (marker >= 0x12) return std::unexpected(Error::unsupported_type(marker));
        ++c.p;
        switch (marker) {
            case 0x00: return new_value(Kind::Undefined);
            case 0x01: return new_value(Kind::Null);
            case 0x02: return make_ref(Value::make_bool(false));
            case 0x03: return make_ref(Value::make_bool(true));
            case 0x04: {
                auto v = u29(c);
                if (!v) return std::unexpected(v.error());
                int32_t i = static_cast<int32_t>(*v);
                if (*v & 0x10000000) i = static_cast<int32_t>(*v) - 0x20000000;
                auto r = new_value(Kind::Integer);
                r->integer = i;
                return r;
            }
            case 0x05:
                if (c.left() < 8) return std::unexpected(c.eof());
                {
                    auto r = new_value(Kind::Number);
                    r->number = c.f64();
                    return r;
                }
            case 0x06: {
                auto s = text();
                if (!s) return std::unexpected(s.error());
                auto r = new_value(Kind::String);
                r->text = std::move(*s);
                return r;
            }
            default: break;
        }
        detail::DepthGuard guard(d.depth_);
        if (guard.too_deep()) return std::unexpected(c.fail(ParseFailure::TooLarge));
        auto h = u29(c);
        if (!h) return std::unexpected(h.error());
        if ((*h & 1) == 0) return object_reference(*h);
        const uint32_t n = *h >> 1;
        switch (marker) {
            case 0x07:
            case 0x0B: {
                auto entry = placeholder(Value::make_xml({}, marker == 0x0B));
                if (c.left() < n) return std::unexpected(c.eof());
                std::string s(reinterpret_cast<const char*>(c.p), n);
                if (!detail::valid_utf8(s)) return std::unexpected(c.fail(ParseFailure::InvalidUtf8));
                c.p += n;
                entry->text = std::move(s);
                return entry;
            }
            case 0x08: {
                auto entry = placeholder(Value::make_date(0.0, std::nullopt));
                if (c.left() < 8) return std::unexpected(c.eof());
                entry->number = c.f64();
                return entry;
            }
            case 0x09: return array(n);
            case 0x0A: return object(*h);
            case 0x0C: {
                auto entry = placeholder(Value::make_byte_array({}));
                if (c.left() < n) return std::unexpected(c.eof());
                entry->bytes.assign(c.p, c.p + n);
                c.p += n;
                return entry;
            }
            case 0x0D:
            case 0x0E:
            case 0x0F: return number_vector(marker, n);
            case 0x10: return object_vector(n);
            case 0x11: return dictionary(n);
            default: break;
        }
        return std::unexpected(Error::unsupported_type(marker));
    }

    Result<ValueRef> number_vector(uint8_t marker, uint32_t count) {
        Value v = marker == 0x0D   ? Value::make_vector_int({}, false)
                  : marker == 0x0E ? Value::make_vector_uint({}, false)
                                   : Value::make_vector_double({}, false);
        auto entry = placeholder(std::move(v));
        const size_t width = marker == 0x0F ? 8 : 4;
        if (c.left() / width < count) return std::unexpected(c.fail(ParseFailure::TooLarge));
        if (c.left() < 1 + size_t{count} * width) return std::unexpected(c.eof());
        entry->flag = c.u8() == 1;
        switch (marker) {
            case 0x0D:
                entry->ints.reserve(count);
                for (uint32_t i = 0; i < count; ++i) entry->ints.push_back(static_cast<int32_t>(c.u32()));
                break;
            case 0x0E:
                entry->uints.reserve(count);
                for (uint32_t i = 0; i < count; ++i) entry->uints.push_back(c.u32());
                break;
            default:
                entry->doubles.reserve(count);
                for (uint32_t i = 0; i < count; ++i) entry->doubles.push_back(c.f64());
                break;
        }
        return entry;
    }

    Result<ValueRef> object_vector(uint32_t count) {
        auto entry = placeholder(Value::make_vector_object(next_id(), {}, {}, false));
        if (c.left() == 0) return std::unexpected(c.eof());
        entry->flag = c.u8() == 1;
        auto name = text();
        if (!name) return std::unexpected(name.error());
        if (c.left() < count) return std::unexpected(c.fail(ParseFailure::TooLarge));
        std::vector<ValueRef> values;
        values.reserve(std::min<size_t>(count, AMF3_RESERVE_CAP));
        for (uint32_t i = 0; i < count; ++i) {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            values.push_back(std::move(*v));
        }
        entry->text = std::move(*name);
        entry->values = std::move(values);
        return entry;
    }

    Result<ValueRef> dictionary(uint32_t entries) {
        auto entry = placeholder(Value::make_dictionary(next_id(), {}, false));
        if (c.left() == 0) return std::unexpected(c.eof());
        entry->flag = c.u8() == 1;
        if (c.left() / 2 < entries) return std::unexpected(c.fail(ParseFailure::TooLarge));
        std::vector<std::pair<ValueRef, ValueRef>> pairs;
        pairs.reserve(std::min<size_t>(entries, AMF3_RESERVE_CAP));
        for (uint32_t i = 0; i < entries; ++i) {
            auto k = value();
            if (!k) return std::unexpected(k.error());
            auto v = value();
            if (!v) return std::unexpected(v.error());
            pairs.emplace_back(std::move(*k), std::move(*v));
        }
        entry->pairs = std::move(pairs);
        return entry;
    }

    Result<ValueRef> array(uint32_t dense_count) {
        auto entry = new_value(Kind::ECMAArray);
        entry->id = next_id();
        d.objects_.push_back(entry);
        if (c.left() < dense_count) return std::unexpected(c.fail(ParseFailure::TooLarge));
        std::vector<Element> assoc;
        for (;;) {
            auto name = text();
            if (!name) return std::unexpected(name.error());
            if (name->empty()) break;
            auto v = value();
            if (!v) return std::unexpected(v.error());
            assoc.push_back(Element{std::move(*name), std::move(*v)});
        }
        if (c.left() < dense_count) return std::unexpected(c.fail(ParseFailure::TooLarge));
        std::vector<ValueRef> dense;
        dense.reserve(std::min<size_t>(dense_count, AMF3_RESERVE_CAP));
        for (uint32_t i = 0; i < dense_count; ++i) {
            const uint8_t* before = c.p;
            auto v = value();
            if (!v) return std::unexpected(v.error());
            if (c.p == before) return std::unexpected(c.fail(ParseFailure::NoProgress));
            dense.push_back(std::move(*v));
        }
        entry->values = std::move(dense);
        if (assoc.empty()) {
            entry->kind = Kind::StrictArray;
        } else {
            entry->length = static_cast<uint32_t>(assoc.size());
            entry->elements = std::move(assoc);
        }
        return entry;
    }

    Result<ClassDefinition> class_def(uint32_t header) {
        const uint32_t h = header >> 1;
        if ((h & 1) == 0) {
            size_t idx = h >> 1;
            if (idx >= d.traits_.size()) return std::unexpected(c.fail(ParseFailure::BadIndex));
            return d.traits_[idx];
        }
        ClassDefinition def;
        auto name = text();
        if (!name) return std::unexpected(name.error());
        def.name = std::move(*name);
        const uint32_t sealed = header >> 4;
        if (c.left() < sealed) return std::unexpected(c.fail(ParseFailure::TooLarge));
        def.static_properties.reserve(std::min<size_t>(sealed, AMF3_RESERVE_CAP));
        for (uint32_t i = 0; i < sealed; ++i) {
            auto s = text();
            if (!s) return std::unexpected(s.error());
            def.static_properties.push_back(std::move(*s));
        }
        if (h & 2) def.attributes.insert(Attribute::External);
        if (h & 4) def.attributes.insert(Attribute::Dynamic);
        d.traits_.push_back(def);
        return def;
    }

    Result<ValueRef> object(uint32_t header) {
        auto entry = new_value(Kind::Object);
        entry->id = next_id();
        d.objects_.push_back(entry);
        auto def = class_def(header);
        if (!def) return std::unexpected(def.error());
        entry->class_def = *def;
        if (def->attributes.has(Attribute::External)) {
            auto it = d.externals_.find(def->name);
            if (it == d.externals_.end()) return std::unexpected(c.fail(ParseFailure::Tag));
            auto r = it->second(c.rest(), d);
            if (!r) return std::unexpected(r.error());
            c.p = r->rest.data();
            *entry = Value::make_custom(std::move(r->value), {}, std::move(*def));
            return entry;
        }
        std::vector<Element> elements;
        elements.reserve(std::min<size_t>(def->static_properties.size(), AMF3_RESERVE_CAP));
        for (const auto& name : def->static_properties) {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            elements.push_back(Element{name, std::move(*v)});
        }
        if (def->attributes.has(Attribute::Dynamic)) {
            for (;;) {
                auto name = text();
                if (!name) return std::unexpected(name.error());
                if (name->empty()) break;
                auto v = value();
                if (!v) return std::unexpected(v.error());
                elements.push_back(Element{std::move(*name), std::move(*v)});
            }
        }
        entry->elements = std::move(elements);
        return entry;
    }
};

Result<Parsed<ValueRef>> AMF3Decoder::parse_single_element(std::span<const uint8_t> input) {
    Cursor c(input);
    Amf3Reading r{*this, c};
    auto v = r.value();
    if (!v) return std::unexpected(v.error());
    return Parsed<ValueRef>{c.rest(), std::move(*v)};
}

Result<Parsed<std::string>> AMF3Decoder::parse_byte_stream(std::span<const uint8_t> input) {
    Cursor c(input);
    Amf3Reading r{*this, c};
    auto s = r.byte_stream();
    if (!s) return std::unexpected(s.error());
    return Parsed<std::string>{c.rest(), std::move(*s)};
}

Result<Parsed<uint32_t>> AMF3Decoder::read_int(std::span<const uint8_t> input) {
    Cursor c(input);
    auto v = u29(c);
    if (!v) return std::unexpected(v.error());
    return Parsed<uint32_t>{c.rest(), *v};
}

// ---------------------------------------------------------------------------
// Writing

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}
uint64_t double_key(double d) { return d == 0.0 ? 0 : std::bit_cast<uint64_t>(d); }

// A hash consistent with Value equality for the kinds the object list is searched for
// (nested values are left out: equal values still hash alike).
uint64_t search_hash(const Value& v) {
    uint64_t h = mix(static_cast<uint64_t>(v.kind), static_cast<uint64_t>(v.id.value));
    h = mix(h, v.flag);
    switch (v.kind) {
        case Kind::Date: return mix(h, double_key(v.number));
        case Kind::ByteArray:
            return mix(h, std::hash<std::string_view>{}(std::string_view(
                              reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size())));
        case Kind::VectorInt:
            for (int32_t x : v.ints) h = mix(h, static_cast<uint32_t>(x));
            return h;
        case Kind::VectorUInt:
            for (uint32_t x : v.uints) h = mix(h, x);
            return h;
        case Kind::VectorDouble:
            for (double x : v.doubles) h = mix(h, double_key(x));
            return h;
        case Kind::VectorObject: return mix(mix(h, v.values.size()), std::hash<std::string>{}(v.text));
        case Kind::Dictionary: return mix(h, v.pairs.size());
        default: return mix(mix(h, v.values.size()), v.elements.size());
    }
}

std::string trait_key(const ClassDefinition& d) {
    std::string k;
    k += static_cast<char>(d.attributes.bits);
    auto add = [&](const std::string& s) {
        const auto n = static_cast<uint32_t>(s.size());
        k.append(reinterpret_cast<const char*>(&n), sizeof n);
        k += s;
    };
    add(d.name);
    for (const auto& s : d.static_properties) add(s);
    return k;
}

Result<void> write_header(std::vector<uint8_t>& out, size_t n) {
    if (n > U29_MAX_LENGTH) return std::unexpected(Error::out_of_bounds());
    AMF3Encoder::write_int(out, static_cast<int32_t>((n << 1) | 1));
    return {};
}

Result<void> write_ref(std::vector<uint8_t>& out, size_t index) {
    if (index > U29_MAX_LENGTH) return std::unexpected(Error::out_of_bounds());
    AMF3Encoder::write_int(out, static_cast<int32_t>(index << 1));
    return {};
}

}  // namespace

namespace {
// The strings written so far, numbered in order, found by content: an open-addressed
// table of numbers with their hashes beside them, so that a lookup compares texts only
// where the hashes agree (most strings of a stream are short member names, looked
// up once per object).
class StringTable {
public:
    std::optional<uint32_t> find(std::string_view s, uint64_t h) const {
        if (slots_.empty()) return std::nullopt;
        const auto tag = static_cast<uint32_t>(h >> 32);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.index == 0) return std::nullopt;
            if (slot.tag == tag && text(slot.index - 1) == s) return slot.index - 1;
        }
    }
    // Asks for the slot where a lookup of the string of hash `h` starts; then, once that
    // has come, for the end offsets of the string the slot names.
    [[gnu::always_inline]] void prefetch_slot(uint64_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_]);
    }
    [[gnu::always_inline]] void prefetch_text(uint64_t h) const {
        if (slots_.empty()) return;
        const Slot& slot = slots_[h & mask_];
        if (slot.index == 0) return;
        const size_t k = slot.index - 1;
        __builtin_prefetch(&ends_[k]);
        if (k) __builtin_prefetch(&ends_[k - 1]);
    }
    // Adds a string that `find` did not find; its number.
    uint32_t add(std::string_view s, uint64_t h) {
        if (2 * (size() + 1) > slots_.size()) grow();
        chars_.append(s);
        ends_.push_back(chars_.size());
        hashes_.push_back(h);
        place(h, static_cast<uint32_t>(size()));
        return static_cast<uint32_t>(size() - 1);
    }
    size_t size() const { return ends_.size(); }
    std::string_view text(size_t k) const {
        const size_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(chars_).substr(begin, ends_[k] - begin);
    }

    // Word at a time: member names and short texts cost a few multiplications.
    static uint64_t hash(std::string_view s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        size_t n = s.size();
        uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
        auto mix = [&](uint64_t w) {
            h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        };
        for (; n >= 8; n -= 8, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        if (n > 0) {
            uint64_t w = 0;
            std::memcpy(&w, p, n);
            mix(w);
        }
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

private:
    struct Slot {
        uint32_t index = 0;  // number + 1; 0 is an empty slot
        uint32_t tag = 0;    // the high half of the hash
    };
    void place(uint64_t h, uint32_t index) {
        size_t i = h & mask_;
        while (slots_[i].index != 0) i = (i + 1) & mask_;
        slots_[i] = Slot{index, static_cast<uint32_t>(h >> 32)};
    }
    void grow() {
        slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), Slot{});
        mask_ = slots_.size() - 1;
        for (size_t k = 0; k < size(); ++k) place(hashes_[k], static_cast<uint32_t>(k + 1));
    }
    // The texts one after another, and where each ends: no allocation per string.
    std::string chars_;
    std::vector<size_t> ends_;
    std::vector<uint64_t> hashes_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};
}  // namespace

namespace {
// The nodes of a tree lie wherever they were allocated, and writing one node waits
// on a miss for each of its lines, its lists and its children. In a long array each
// item is prepared in stages well before its turn: its node's first lines, then
// what its kind reads further (the class, the lists' storage, a text kept outside
// the node), then its children's nodes, their further lines, and the grandchildren's
// nodes. Each stage reads only what an earlier stage asked for, so the misses of
// several items overlap instead of following one another.
constexpr size_t PREFETCH_AHEAD = 8;
constexpr size_t PREFETCH_GAP = 2;  // items between two stages
constexpr size_t PREFETCH_CHILDREN = 8;

// These helpers are forced inline: a function that only prefetches has no effect the
// compiler must keep, and a call to it is dropped as dead.
#define VINDLE_PREFETCH_INLINE [[gnu::always_inline]] inline

VINDLE_PREFETCH_INLINE void prefetch_lines(const void* p, size_t bytes) {
    const auto* c = static_cast<const char*>(p);
    for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(c + off);
    if (bytes) __builtin_prefetch(c + bytes - 1);
}
// The lines every kind reads: kind, scalars, text and list bounds.
VINDLE_PREFETCH_INLINE void prefetch_node(const Value* x) {
    if (x) prefetch_lines(x, offsetof(Value, class_def));
}
VINDLE_PREFETCH_INLINE void prefetch_node(const ValueRef& r) { prefetch_node(r.get()); }
template <class T>
VINDLE_PREFETCH_INLINE void prefetch_list(const std::vector<T>& list) {
    prefetch_lines(list.data(), std::min<size_t>(list.size() * sizeof(T), 6 * 64));
}
// What the node's kind reads beyond its first lines (the node itself already asked for).
VINDLE_PREFETCH_INLINE void prefetch_body(const Value* x) {
    if (!x) return;
    switch (x->kind) {
        case Kind::Object:
        case Kind::Custom:
            __builtin_prefetch(reinterpret_cast<const char*>(x) + offsetof(Value, class_def) +
                               sizeof(x->class_def) - 1);
            prefetch_list(x->elements);
            break;
        case Kind::StrictArray:
        case Kind::VectorObject: prefetch_list(x->values); break;
        case Kind::ECMAArray:
            prefetch_list(x->elements);
            prefetch_list(x->values);
            break;
        case Kind::String: {
            const char* d = x->text.data();
            const char* self = reinterpret_cast<const char*>(x);
            if (d < self || d >= self + sizeof(Value))
                prefetch_lines(d, std::min<size_t>(x->text.size(), 2 * 64));
            break;
        }
        default: break;
    }
}
// A short text held inside its node (whose lines are asked for) can be hashed ahead
// of its turn, for the string table's lines; a long one would wait on its own lines.
VINDLE_PREFETCH_INLINE bool short_text(const Value* x) {
    return x && x->kind == Kind::String && !x->text.empty() && x->text.size() <= 15;
}
enum class Stage : uint8_t { Node, Body, Children };
// Runs a stage on the first children of a node whose body was asked for.
VINDLE_PREFETCH_INLINE void prefetch_children(const Value* x, Stage stage, const StringTable& strings) {
    if (!x) return;
    auto one = [ stage, &strings ](const Value* c) __attribute__((always_inline)) {
        if (stage == Stage::Node) {
            prefetch_node(c);
        } else if (stage == Stage::Body) {
            prefetch_body(c);
            if (short_text(c)) strings.prefetch_slot(StringTable::hash(c->text));
        } else if (short_text(c)) {
            strings.prefetch_text(StringTable::hash(c->text));
        } else if (c && (c->kind == Kind::StrictArray || c->kind == Kind::VectorObject)) {
            for (size_t k = 0; k < c->values.size() && k < PREFETCH_CHILDREN; ++k)
                prefetch_node(c->values[k]);
        }
    };
    switch (x->kind) {
        case Kind::Object:
        case Kind::ECMAArray:
            for (size_t k = 0; k < x->elements.size() && k < PREFETCH_CHILDREN; ++k)
                one(x->elements[k].value.get());
            if (x->kind == Kind::Object) break;
            [[fallthrough]];
        case Kind::StrictArray:
        case Kind::VectorObject:
            for (size_t k = 0; k < x->values.size() && k < PREFETCH_CHILDREN; ++k) one(x->values[k].get());
            break;
        default: break;
    }
}
// For the items ahead of the one at `i`, each stage `PREFETCH_GAP` items nearer.
VINDLE_PREFETCH_INLINE void prefetch_item(const std::vector<ValueRef>& items, size_t i,
                                          const StringTable& strings) {
    const size_t n = items.size();
    auto at = [&](size_t stage) __attribute__((always_inline))->const Value* {
        const size_t k = i + stage * PREFETCH_GAP;
        return k < n ? items[k].get() : nullptr;
    };
    prefetch_node(at(5));
    prefetch_body(at(4));
    prefetch_children(at(3), Stage::Node, strings);
    prefetch_children(at(2), Stage::Body, strings);
    prefetch_children(at(1), Stage::Children, strings);
    if (const Value* x = at(3); short_text(x)) strings.prefetch_slot(StringTable::hash(x->text));
    if (const Value* x = at(2); short_text(x)) strings.prefetch_text(StringTable::hash(x->text));
}
#undef VINDLE_PREFETCH_INLINE

// Equal dates and double vectors may still differ in the sign of a zero, which a
// back reference would lose.
bool same_zeros(const Value& a, const Value& b) {
    if (a.kind == Kind::Date) return std::signbit(a.number) == std::signbit(b.number);
    if (a.kind == Kind::VectorDouble) {
        for (size_t i = 0; i < a.doubles.size(); ++i)
            if (std::signbit(a.doubles[i]) != std::signbit(b.doubles[i])) return false;
    }
    return true;
}
}  // namespace

namespace {
// Each handle copied or let go touches the count in its node's control block, one
// miss per node of a long list, and the counting instruction lets no later access
// overlap its miss: so the counts of handles further on are asked for first.
constexpr size_t COUNT_AHEAD = 16;
[[gnu::always_inline]] inline void prefetch_count(const ValueRef& r) {
    // The count lies just before a node made in one piece with it.
    if (r) __builtin_prefetch(reinterpret_cast<const char*>(r.get()) - 16, 1);
}
std::vector<ValueRef> copy_handles(const std::vector<ValueRef>& list) {
    std::vector<ValueRef> out;
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + COUNT_AHEAD < list.size()) prefetch_count(list[i + COUNT_AHEAD]);
        out.push_back(list[i]);
    }
    return out;
}
void release_handles(std::vector<ValueRef>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + COUNT_AHEAD < list.size()) prefetch_count(list[i + COUNT_AHEAD]);
        list[i].reset();
    }
}
// A copy of the value, its list of values copied as above.
Value clone(const Value& v) {
    static_assert(sizeof(Value) == 328, "a new field of Value must be copied here too");
    Value c;
    c.kind = v.kind;
    c.flag = v.flag;
    c.reference = v.reference;
    c.integer = v.integer;
    c.length = v.length;
    c.time_zone = v.time_zone;
    c.number = v.number;
    c.id = v.id;
    c.text = v.text;
    c.elements = v.elements;
    c.values = copy_handles(v.values);
    c.class_def = v.class_def;
    c.custom_elements = v.custom_elements;
    c.pairs = v.pairs;
    c.bytes = v.bytes;
    c.ints = v.ints;
    c.uints = v.uints;
    c.doubles = v.doubles;
    return c;
}
}  // namespace

struct AMF3Encoder::Tables {
    ~Tables() {
        for (auto& [idx, v] : kept) release_handles(v.values);
    }
    StringTable strings;
    // The dynamic member names of the objects written last, by position, with their
    // numbers in the string table.
    std::vector<std::pair<std::string, uint32_t>> member_names;
    // The traits written last: consecutive objects of one class skip the key.
    std::optional<ClassDefinition> last_traits;
    uint32_t last_traits_index = 0;
    std::unordered_map<std::string, uint32_t> traits;
    // The object list: its length, and for the values that later values are matched
    // against, their clones by index (searched through their hashes).
    uint32_t object_count = 0;
    std::unordered_map<uint32_t, Value> kept;
    std::unordered_multimap<uint64_t, uint32_t> by_hash;
    // The id map: ids are mostly small and dense (a decoder numbers 1, 2, 3, ...), so
    // those live in a vector; others in a hash map. First entry per id wins.
    std::vector<std::pair<uint8_t, uint32_t>> dense_ids;  // marker 0: no entry
    std::unordered_map<int64_t, std::pair<uint8_t, uint32_t>> sparse_ids;

    void add_id(int64_t id, uint8_t marker, uint32_t idx) {
        if (id >= 0 && static_cast<uint64_t>(id) < 2 * uint64_t{object_count} + 1024) {
            if (dense_ids.size() <= static_cast<size_t>(id)) dense_ids.resize(static_cast<size_t>(id) + 1);
            auto& slot = dense_ids[static_cast<size_t>(id)];
            if (slot.first == 0) slot = {marker, idx};
            return;
        }
        sparse_ids.try_emplace(id, marker, idx);
    }
    std::optional<std::pair<uint8_t, uint32_t>> find_id(int64_t id) const {
        if (id >= 0 && static_cast<size_t>(id) < dense_ids.size() &&
            dense_ids[static_cast<size_t>(id)].first != 0)
            return dense_ids[static_cast<size_t>(id)];
        auto it = sparse_ids.find(id);
        if (it == sparse_ids.end()) return std::nullopt;
        return it->second;
    }

    std::optional<uint32_t> find(const Value& v, uint64_t h) const {
        std::optional<uint32_t> best;
        auto [lo, hi] = by_hash.equal_range(h);
        for (auto it = lo; it != hi; ++it) {
            if (best && *best < it->second) continue;
            auto k = kept.find(it->second);
            if (k != kept.end() && k->second == v && same_zeros(k->second, v)) best = it->second;
        }
        return best;
    }
    // Appends to the object list; `keep` is cloned for later matching, and entered in
    // the hash index when it is a kind searched by content (`h` non-zero).
    uint32_t append(const Value* keep, uint64_t h) {
        const uint32_t idx = object_count++;
        if (keep) {
            kept.emplace(idx, clone(*keep));
            if (h) by_hash.emplace(h, idx);
        }
        return idx;
    }
};

AMF3Encoder::AMF3Encoder() : t_(std::make_unique<Tables>()) {}
AMF3Encoder::~AMF3Encoder() = default;
AMF3Encoder::AMF3Encoder(AMF3Encoder&&) noexcept = default;
AMF3Encoder& AMF3Encoder::operator=(AMF3Encoder&&) noexcept = default;

void AMF3Encoder::write_int(std::vector<uint8_t>& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v) & 0x1FFFFFFF;
    if (v >= 0 && v < 0x80) {
        out.push_back(static_cast<uint8_t>(u));
    } else if (v >= 0 && v < 0x4000) {
        out.push_back(static_cast<uint8_t>((u >> 7) | 0x80));
        out.push_back(static_cast<uint8_t>(u & 0x7F));
    } else if (v >= 0 && v < 0x200000) {
        out.push_back(static_cast<uint8_t>((u >> 14) | 0x80));
        out.push_back(static_cast<uint8_t>(((u >> 7) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(u & 0x7F));
    } else {
        out.push_back(static_cast<uint8_t>(((u >> 22) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(((u >> 15) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(((u >> 8) & 0x7F) | 0x80));
        out.push_back(static_cast<uint8_t>(u & 0xFF));
    }
}

Result<void> AMF3Encoder::write_byte_string(std::vector<uint8_t>& out, std::string_view s) {
    if (s.empty()) {
        out.push_back(0x01);
        return {};
    }
    if (auto k = write_table_string(out, s); !k) return std::unexpected(k.error());
    return {};
}

Result<uint32_t> AMF3Encoder::write_table_string(std::vector<uint8_t>& out, std::string_view s) {
    const uint64_t h = StringTable::hash(s);
    if (auto found = t_->strings.find(s, h)) {
        if (auto r = write_ref(out, *found); !r) return std::unexpected(r.error());
        return *found;
    }
    if (auto r = write_header(out, s.size()); !r) return std::unexpected(r.error());
    const uint32_t k = t_->strings.add(s, h);
    detail::put_bytes(out, s);
    return k;
}

Result<void> AMF3Encoder::write_member_name(std::vector<uint8_t>& out, size_t position, std::string_view s) {
    // Objects written one after another mostly name their members alike and in the
    // same order: the name at this position last time, if it is this one, is in the
    // string table under the number kept with it.
    auto& memo = t_->member_names;
    if (position < memo.size() && memo[position].first == s) return write_ref(out, memo[position].second);
    auto k = write_table_string(out, s);
    if (!k) return std::unexpected(k.error());
    if (position < 64) {
        if (memo.size() <= position) memo.resize(position + 1);
        memo[position].first.assign(s);
        memo[position].second = *k;
    }
    return {};
}

Result<void> AMF3Encoder::write_value(std::vector<uint8_t>& out, const Value& v) {
    // A value handed in by reference may be reached again through other handles.
    return write_child(out, v, nullptr);
}

Result<void> AMF3Encoder::write_handle(std::vector<uint8_t>& out, const ValueRef& r) {
    // How many handles hold the node is asked only where it counts (arrays): the
    // count lies in the node's control block, a memory access of its own.
    return write_child(out, deref(r), &r);
}

Result<void> AMF3Encoder::write_child(std::vector<uint8_t>& out, const Value& v, const ValueRef* handle) {
    detail::DepthGuard guard(depth_);
    if (guard.too_deep()) return std::unexpected(Error::out_of_bounds());
    return write_inner(out, v, handle);
}

Result<void> AMF3Encoder::write_inner(std::vector<uint8_t>& out, const Value& v, const ValueRef* handle) {
    Tables& t = *t_;
    switch (v.kind) {
        case Kind::Undefined:
        case Kind::Unsupported: out.push_back(0x00); return {};
        case Kind::Null: out.push_back(0x01); return {};
        case Kind::Bool: out.push_back(v.flag ? 0x03 : 0x02); return {};
        case Kind::Integer:
            if (v.integer >= -0x10000000 && v.integer <= 0x0FFFFFFF) {
                out.push_back(0x04);
                write_int(out, v.integer);
            } else {
                // Beyond 29 bits an integer travels as a double.
                out.push_back(0x05);
                detail::put_f64(out, static_cast<double>(v.integer));
            }
            return {};
        case Kind::Number:
            out.push_back(0x05);
            detail::put_f64(out, v.number);
            return {};
        case Kind::String: out.push_back(0x06); return write_byte_string(out, v.text);
        case Kind::AMF3:
            if (v.values.empty() || !v.values[0]) {
                out.push_back(0x00);
                return {};
            }
            return write_handle(out, v.values[0]);
        case Kind::XML: {
            out.push_back(v.flag ? 0x0B : 0x07);
            if (auto r = write_header(out, v.text.size()); !r) return r;
            detail::put_bytes(out, v.text);
            t.append(nullptr, 0);
            return {};
        }
        case Kind::Date:
        case Kind::ByteArray:
        case Kind::VectorInt:
        case Kind::VectorUInt:
        case Kind::VectorDouble:
        case Kind::VectorObject:
        case Kind::Dictionary: {
            const uint8_t marker = v.kind == Kind::Date           ? 0x08
                                   : v.kind == Kind::ByteArray    ? 0x0C
                                   : v.kind == Kind::VectorInt    ? 0x0D
                                   : v.kind == Kind::VectorUInt   ? 0x0E
                                   : v.kind == Kind::VectorDouble ? 0x0F
                                   : v.kind == Kind::VectorObject ? 0x10
                                                                  : 0x11;
            const uint64_t h = search_hash(v) | 1;  // never 0: 0 means not indexed
            if (auto found = t.find(v, h)) {
                out.push_back(marker);
                return write_ref(out, *found);
            }
            const uint32_t idx = t.append(&v, h);
            if (v.kind == Kind::VectorObject || v.kind == Kind::Dictionary) t.add_id(v.id.value, marker, idx);
            out.push_back(marker);
            switch (v.kind) {
                case Kind::Date:
                    out.push_back(0x01);
                    detail::put_f64(out, v.number);
                    return {};
                case Kind::ByteArray:
                    if (auto r = write_header(out, v.bytes.size()); !r) return r;
                    out.insert(out.end(), v.bytes.begin(), v.bytes.end());
                    return {};
                case Kind::VectorInt:
                    if (auto r = write_header(out, v.ints.size()); !r) return r;
                    out.push_back(v.flag ? 1 : 0);
                    for (int32_t x : v.ints) detail::put_u32(out, static_cast<uint32_t>(x));
                    return {};
                case Kind::VectorUInt:
                    if (auto r = write_header(out, v.uints.size()); !r) return r;
                    out.push_back(v.flag ? 1 : 0);
                    for (uint32_t x : v.uints) detail::put_u32(out, x);
                    return {};
                case Kind::VectorDouble:
                    if (auto r = write_header(out, v.doubles.size()); !r) return r;
                    out.push_back(v.flag ? 1 : 0);
                    for (double x : v.doubles) detail::put_f64(out, x);
                    return {};
                case Kind::VectorObject:
                    if (auto r = write_header(out, v.values.size()); !r) return r;
                    out.push_back(v.flag ? 1 : 0);
                    if (auto r = write_byte_string(out, v.text); !r) return r;
                    for (const auto& x : v.values)
                        if (auto r = write_handle(out, x); !r) return r;
                    return {};
                default:
                    if (auto r = write_header(out, v.pairs.size()); !r) return r;
                    out.push_back(v.flag ? 1 : 0);
                    for (const auto& [k, x] : v.pairs) {
                        if (auto r = write_handle(out, k); !r) return r;
                        if (auto r = write_handle(out, x); !r) return r;
                    }
                    return {};
            }
        }
        case Kind::ECMAArray:
        case Kind::StrictArray: {
            // An array met again under an id it was already written with becomes a back
            // reference: a tree that shares one array many times stays as small as it was read.
            if (v.id.value != -1) {
                auto it = t.find_id(v.id.value);
                if (it && it->first == 0x09) {
                    auto k = t.kept.find(it->second);
                    if (k != t.kept.end() && k->second == v) {
                        out.push_back(0x09);
                        return write_ref(out, it->second);
                    }
                }
            }
            // Every array written in full takes a place of its own in the object list, as
            // it does in the reader's table.
            // Only a node held by several handles can be met again, so only those are kept.
            const bool shared = handle == nullptr || handle->use_count() > 1;
            const uint32_t idx = t.append(v.id.value != -1 && shared ? &v : nullptr, 0);
            t.add_id(v.id.value, 0x09, idx);
            out.push_back(0x09);
            if (auto r = write_header(out, v.values.size()); !r) return r;
            if (v.kind == Kind::ECMAArray) {
                for (const auto& e : v.elements) {
                    if (e.name.empty()) continue;  // the empty name ends the associative part
                    if (auto r = write_byte_string(out, e.name); !r) return r;
                    if (auto r = write_handle(out, e.value); !r) return r;
                }
            }
            out.push_back(0x01);
            for (size_t i = 0; i < v.values.size(); ++i) {
                prefetch_item(v.values, i, t.strings);
                if (auto r = write_handle(out, v.values[i]); !r) return r;
            }
            return {};
        }
        case Kind::Object:
        case Kind::Custom: return write_object_element(out, v);
        case Kind::Amf3ObjectReference: {
            auto it = t.find_id(v.id.value);
            if (!it) return std::unexpected(Error::out_of_bounds());
            out.push_back(it->first);
            return write_ref(out, it->second);
        }
        case Kind::Reference: return std::unexpected(Error::unsupported_type(0x07));
    }
    return std::unexpected(Error::unsupported_type(0xFF));
}

Result<void> AMF3Encoder::write_traits(std::vector<uint8_t>& out, const ClassDefinition& def) {
    if (def.attributes.has(Attribute::External)) return std::unexpected(Error::unsupported_type(0x0A));
    return write_traits_header(out, def, false);
}

Result<void> AMF3Encoder::write_traits_header(std::vector<uint8_t>& out, const ClassDefinition& def,
                                              bool external) {
    Tables& t = *t_;
    std::optional<uint32_t> known;
    if (t.last_traits && *t.last_traits == def) {
        known = t.last_traits_index;
    } else if (auto it = t.traits.find(trait_key(def)); it != t.traits.end()) {
        known = it->second;
        t.last_traits = def;
        t.last_traits_index = it->second;
    }
    if (known) {
        if (*known > (U29_MAX_LENGTH >> 1)) return std::unexpected(Error::out_of_bounds());
        write_int(out, static_cast<int32_t>((*known << 2) | 1));
    } else {
        std::string key = trait_key(def);
        if (def.static_properties.size() > (0x1FFFFFFFu >> 4)) return std::unexpected(Error::out_of_bounds());
        const auto n = static_cast<uint32_t>(t.traits.size());
        t.traits.emplace(std::move(key), n);
        uint32_t header = static_cast<uint32_t>(def.static_properties.size() << 4) | 3;
        if (def.attributes.has(Attribute::Dynamic)) header |= 8;
        if (external) header |= 4;
        write_int(out, static_cast<int32_t>(header));
        if (auto r = write_byte_string(out, def.name); !r) return r;
        for (const auto& s : def.static_properties)
            if (auto r = write_byte_string(out, s); !r) return r;
    }
    return {};
}

Result<void> AMF3Encoder::write_object_element(std::vector<uint8_t>& out, const Value& v) {
    Tables& t = *t_;
    const bool custom = v.kind == Kind::Custom;
    // An object with no class definition (an AMF0 object, say) is written as an
    // anonymous dynamic object, so that its members survive.
    ClassDefinition anonymous;
    anonymous.attributes.insert(Attribute::Dynamic);
    const ClassDefinition& def = v.class_def ? *v.class_def : anonymous;
    const bool external = custom || def.attributes.has(Attribute::External);
    const ExternalEncoderFn* ext = nullptr;
    if (external) {
        auto it = externals_.find(def.name);
        if (it == externals_.end()) return std::unexpected(Error::unsupported_type(0x0A));
        ext = &it->second;
    }
    const int64_t id = custom ? -1 : v.id.value;
    const uint32_t idx = t.append(nullptr, 0);
    t.add_id(id, 0x0A, idx);
    out.push_back(0x0A);

    if (auto r = write_traits_header(out, def, external); !r) return r;
    if (external) return (*ext)(out, v.custom_elements, *this);
    for (size_t i = 0; i < v.elements.size() && i < PREFETCH_AHEAD; ++i) prefetch_node(v.elements[i].value);

    // Sealed members go in the order of the sealed names, as the reader takes them;
    // a sealed name with no element is written undefined.
    const auto& sealed = def.static_properties;
    auto find_element = [&](const std::string& name) -> const Element* {
        for (const auto& e : v.elements)
            if (e.name == name) return &e;
        return nullptr;
    };
    std::unordered_map<std::string_view, const Element*> index;
    if (sealed.size() > 8) {
        for (const auto& e : v.elements) index.try_emplace(e.name, &e);
    }
    for (const auto& name : sealed) {
        const Element* e = nullptr;
        if (sealed.size() > 8) {
            auto it = index.find(name);
            if (it != index.end()) e = it->second;
        } else {
            e = find_element(name);
        }
        if (auto r = e ? write_handle(out, e->value) : write_value(out, undefined_value()); !r) return r;
    }
    if (def.attributes.has(Attribute::Dynamic)) {
        std::unordered_map<std::string_view, bool> sealed_names;
        if (sealed.size() > 8)
            for (const auto& s : sealed) sealed_names.emplace(s, true);
        size_t position = 0;
        for (const auto& e : v.elements) {
            if (e.name.empty()) continue;  // the empty name ends the dynamic part
            bool is_sealed = sealed.size() > 8
                                 ? sealed_names.count(e.name) != 0
                                 : std::find(sealed.begin(), sealed.end(), e.name) != sealed.end();
            if (is_sealed) continue;
            if (auto r = write_member_name(out, position++, e.name); !r) return r;
            if (auto r = write_handle(out, e.value); !r) return r;
        }
        out.push_back(0x01);
    }
    return {};
}

}  // namespace vindle::lso
