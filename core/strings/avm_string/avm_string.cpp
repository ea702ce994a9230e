#include "core/strings/avm_string/avm_string.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/fatal.hpp"
#include "core/strings/avm_string/common.hpp"

namespace vindle::common {

using wstr::MAX_LEN;
using wstr::WIDE_FLAG;
using wstr::WStr;
using wstr::WString;

namespace {

// Buffers up to this size live in the repr's own GC allocation; larger ones are
// separate allocations (the arena's objects are limited to 4 GiB).
constexpr size_t MAX_TRAILING_BYTES = size_t{1} << 31;

size_t unit_size(uint32_t meta) { return (meta & WIDE_FLAG) ? 2 : 1; }

// `n` bytes from `src` to `dst` (apart). Up to 128 bytes, as in the buffers
// a loop of appends grows, in line: copies of a fixed size, the last of which
// may overlap the ones before; longer ones take the library's copy.
[[gnu::always_inline]] inline void copy_narrow_units(char* dst, const char* src, size_t n) {
    auto at = [&]<size_t N>(size_t i) { __builtin_memcpy(dst + i, src + i, N); };
    if (n <= 16) {
        if (n >= 8) {
            at.template operator()<8>(0);
            at.template operator()<8>(n - 8);
        } else if (n >= 4) {
            at.template operator()<4>(0);
            at.template operator()<4>(n - 4);
        } else if (n >= 2) {
            at.template operator()<2>(0);
            at.template operator()<2>(n - 2);
        } else if (n == 1) {
            dst[0] = src[0];
        }
    } else if (n <= 32) {
        at.template operator()<16>(0);
        at.template operator()<16>(n - 16);
    } else if (n <= 64) {
        at.template operator()<32>(0);
        at.template operator()<32>(n - 32);
    } else if (n <= 128) {
        at.template operator()<64>(0);
        at.template operator()<64>(n - 64);
    } else {
        std::memcpy(dst, src, n);
    }
}

// A prefix takes a 24-byte cell (with the collector's header), any other
// dependent string one of 32, every other string more: the sizes tell them apart.
static_assert(sizeof(AvmStringRepr) == 16);

}  // namespace

AvmStringRepr::~AvmStringRepr() {
    if (!is_dependent() && heap_buffer()) WString::free_buffer(const_cast<void*>(ptr_ref()));
}

gc::Gc<AvmStringRepr> AvmStringRepr::new_static(gc::Mutation& mc, WStr text, bool interned) {
    gc::Gc<AvmStringRepr> r = mc.alloc_trailing<AvmStringRepr>(PTR_BYTES + USED_BYTES);
    r->ptr_ref() = text.data();
    r->meta_ = text.meta();
    r->word_ = interned ? INTERNED_FLAG : 0;
    r->used_ref() = 0;
    return r;
}

gc::Gc<AvmStringRepr> AvmStringRepr::new_buffer(gc::Mutation& mc, uint32_t capacity, bool wide,
                                                bool interned) {
    const size_t bytes = size_t{capacity} * (wide ? 2 : 1);
    gc::Gc<AvmStringRepr> r;
    if (bytes <= MAX_TRAILING_BYTES) {
        r = mc.alloc_trailing<AvmStringRepr>(PTR_BYTES + USED_BYTES + bytes);
        r->ptr_ref() = r->own_units();
    } else {
        r = mc.alloc_trailing<AvmStringRepr>(PTR_BYTES + USED_BYTES);
        gc::needs_destructor(r.get());
        r->ptr_ref() = WString::allocate_units(capacity, wide);
    }
    r->meta_ = wide ? WIDE_FLAG : 0;
    r->word_ = capacity | (interned ? INTERNED_FLAG : 0);
    r->used_ref() = 0;
    return r;
}

void AvmStringRepr::append_units(WStr s) {
    const size_t n = len();
    char* dst = const_cast<char*>(static_cast<const char*>(ptr_ref()));
    if (is_wide()) {
        auto* d16 = reinterpret_cast<uint16_t*>(dst) + n;
        if (s.is_wide()) {
            // An empty view may carry no buffer at all.
            if (s.len()) std::memcpy(d16, s.data(), s.len() * 2);
        } else
            for (size_t i = 0; i < s.len(); ++i) d16[i] = s.units8()[i];
    } else if (s.len()) {
        std::memcpy(dst + n, s.data(), s.len());
    }
    meta_ = static_cast<uint32_t>(n + s.len()) | (meta_ & WIDE_FLAG);
    used_ref() = static_cast<uint32_t>(n + s.len());
}

gc::Gc<AvmStringRepr> AvmStringRepr::new_copy(gc::Mutation& mc, WStr text, uint32_t capacity, bool interned) {
    if (capacity < text.len()) capacity = static_cast<uint32_t>(text.len());
    gc::Gc<AvmStringRepr> r = new_buffer(mc, capacity, text.is_wide(), interned);
    r->append_units(text);
    return r;
}

gc::Gc<AvmStringRepr> AvmStringRepr::new_concat(gc::Mutation& mc, WStr left, WStr right, uint32_t capacity) {
    const bool wide = left.is_wide() || right.is_wide();
    gc::Gc<AvmStringRepr> r = new_buffer(mc, capacity, wide, false);
    if (!wide) {
        // Both narrow: two plain copies (an empty view may carry no buffer,
        // and then nothing is read).
        char* const dst = const_cast<char*>(static_cast<const char*>(r->ptr_ref()));
        const size_t ll = left.len(), rl = right.len();
        copy_narrow_units(dst, static_cast<const char*>(left.data()), ll);
        copy_narrow_units(dst + ll, static_cast<const char*>(right.data()), rl);
        r->meta_ = static_cast<uint32_t>(ll + rl);
        r->used_ref() = static_cast<uint32_t>(ll + rl);
        return r;
    }
    r->append_units(left);
    r->append_units(right);
    return r;
}

// Inline (it is used only in this file; see `try_append_in_place`): its
// one caller makes no call on its way.
[[gnu::always_inline]] inline gc::Gc<AvmStringRepr> AvmStringRepr::try_new_short_concat(
    gc::Mutation& mc, const char* left, uint32_t ll, const char* right, uint32_t rl) {
    gc::Gc<AvmStringRepr> r =
        mc.try_alloc_trailing<AvmStringRepr>(PTR_BYTES + USED_BYTES + SHORT_CONCAT_CAPACITY);
    if (!r) return r;
    char* const dst = const_cast<char*>(static_cast<const char*>(r->own_units()));
    r->ptr_ref() = dst;
    copy_narrow_units(dst, left, ll);
    copy_narrow_units(dst + ll, right, rl);
    r->meta_ = ll + rl;
    r->word_ = SHORT_CONCAT_CAPACITY;
    r->used_ref() = ll + rl;
    return r;
}

gc::Gc<AvmStringRepr> AvmStringRepr::new_taken(gc::Mutation& mc, WString&& text, bool interned) {
    if (text.capacity() == 0) return new_copy(mc, text.as_wstr(), 0, interned);
    gc::Gc<AvmStringRepr> r = mc.alloc_trailing<AvmStringRepr>(PTR_BYTES + USED_BYTES);
    gc::needs_destructor(r.get());
    WString::Raw raw = std::move(text).into_raw();
    r->ptr_ref() = raw.buf;
    r->meta_ = raw.meta;
    r->word_ = raw.cap | (interned ? INTERNED_FLAG : 0);
    r->used_ref() = raw.meta & MAX_LEN;
    return r;
}

// Flattened: the arena's allocation is taken inline.
[[gnu::flatten]] gc::Gc<AvmStringRepr> AvmStringRepr::new_dependent(gc::Mutation& mc,
                                                                    gc::Gc<AvmStringRepr> owner,
                                                                    const void* units, uint32_t meta) {
    VINDLE_ASSERT(!owner->is_dependent());
    const size_t offset_bytes =
        static_cast<size_t>(static_cast<const char*>(units) - static_cast<const char*>(owner->ptr_ref()));
    mc.barrier(owner.get());
    if (offset_bytes == 0 && prefix_owner_fits(owner.get())) {
        gc::Gc<AvmStringRepr> r = mc.alloc<AvmStringRepr>();
        r->meta_ = meta;
        r->set_prefix_owner(owner.get());
        return r;
    }
    gc::Gc<AvmStringRepr> r = mc.alloc_trailing<AvmStringRepr>(PTR_BYTES);
    r->ptr_ref() = owner.get();
    r->meta_ = meta;
    r->word_ = static_cast<uint32_t>(offset_bytes >> (meta >> 31));
    return r;
}

// Inline (it is used only below): the library is compiled position-independent,
// where a function that is not inline could be replaced at link time and so is
// never inlined into its callers.
inline bool AvmStringRepr::try_append_in_place(uint32_t end, WStr right) {
    uint32_t& used = used_ref();
    if (used != end || capacity() - used < right.len()) return false;
    const size_t us = unit_size(meta_);
    char* const dst = const_cast<char*>(static_cast<const char*>(ptr_ref())) + size_t{used} * us;
    if (right.len()) std::memcpy(dst, right.data(), right.len() * us);
    used += static_cast<uint32_t>(right.len());
    return true;
}

// ---- AvmString ----

AvmString AvmString::make(gc::Mutation& mc, WStr text) {
    return AvmStringRepr::new_copy(mc, text, static_cast<uint32_t>(text.len()), false);
}

AvmString AvmString::make(gc::Mutation& mc, WString&& text) {
    return AvmStringRepr::new_taken(mc, std::move(text), false);
}

AvmString AvmString::make(gc::Mutation& mc, wstr::WStrCow&& text) {
    if (text.is_borrowed()) return make(mc, text.view());
    return make(mc, std::move(text.owned()));
}

AvmString AvmString::new_utf8(gc::Mutation& mc, std::string_view text) {
    const size_t a = wstr::ascii_prefix_len(text);
    if (a == text.size()) return make(mc, WStr(text));
    return make(mc, WString::from_utf8_inner(text.substr(0, a), text.substr(a)));
}

AvmString AvmString::new_utf8_bytes(gc::Mutation& mc, std::span<const uint8_t> bytes) {
    const size_t a = wstr::ascii_prefix_len(bytes);
    if (a == bytes.size()) return make(mc, WStr::from_units(bytes));
    return make(mc, WString::from_utf8_bytes_inner(bytes.first(a), bytes.subspan(a)));
}

AvmString AvmString::new_utf8_bytes(gc::Mutation& mc, std::string_view bytes) {
    return new_utf8_bytes(
        mc, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

AvmString AvmString::new_ascii_static(gc::Mutation& mc, std::string_view static_text) {
    return AvmStringRepr::new_static(mc, WStr(static_text), false);
}

namespace {

// The capacity of a new buffer for a concatenation of `total` units: twice the
// total (at least `SHORT_CONCAT_CAPACITY`, 32 units), or the total and 1 Mi
// units more past 1 Mi units. Capped at the length limit, so a total close to
// it still fits.
uint32_t concat_capacity(uint64_t total) {
    constexpr uint32_t least = AvmStringRepr::SHORT_CONCAT_CAPACITY;
    const uint64_t capacity = total < least ? least : total <= 0x100000 ? 2 * total : total + 0x100000;
    return static_cast<uint32_t>(std::min<uint64_t>(capacity, MAX_LEN));
}

// The capacity of the next buffer of a string being built by appends, whose
// buffer has no room for the next one: four times the total while that is
// below 4 Ki units (at least `SHORT_CONCAT_CAPACITY`), so that a loop of short
// appends copies its units fewer times; past that as `concat_capacity`.
uint32_t building_capacity(uint64_t total) {
    constexpr uint32_t least = AvmStringRepr::SHORT_CONCAT_CAPACITY;
    return total < 0x1000 ? static_cast<uint32_t>(std::max<uint64_t>(4 * total, least))
                          : concat_capacity(total);
}

// `l` then `r` in a new buffer with room for further appends. Out of line
// (the append in place keeps fewer registers for it), and flattened: the
// buffer's allocation and the copies are in its body.
[[gnu::noinline, gnu::flatten]] AvmString concat_copy(gc::Mutation& mc, WStr l, WStr r, uint64_t total) {
    return AvmString(AvmStringRepr::new_concat(mc, l, r, concat_capacity(total)));
}

using ConcatResult = std::expected<AvmString, wstr::LengthError>;

// The dependent string of an append in place when no cell was ready in line.
[[gnu::noinline]] ConcatResult dependent_made_out_of_line(gc::Mutation& mc, const AvmStringRepr* owner,
                                                          uint32_t offset, uint32_t meta) {
    const void* units = static_cast<const char*>(owner->units()) + size_t{offset} * unit_size(meta);
    return AvmString(AvmStringRepr::new_dependent(mc, gc::Gc<AvmStringRepr>::from_raw(owner), units, meta));
}

// Every concatenation but the short append in place: an empty side, an append
// in place of more than 16 bytes, or a new buffer.
[[gnu::noinline, gnu::flatten]] ConcatResult concat_general(gc::Mutation& mc, AvmString left,
                                                            AvmString right) {
    if (left.is_empty()) return right;
    if (right.is_empty()) return left;
    const WStr l = left.as_wstr(), r = right.as_wstr();
    const uint64_t total = uint64_t{l.len()} + r.len();
    if (total > MAX_LEN) return std::unexpected(wstr::LengthError{total});

    if (l.is_wide() == r.is_wide()) {
        gc::Gc<AvmStringRepr> owner = left.is_dependent() ? left.repr()->owner() : left.repr();
        // The left string's start, in units from the start of its owner's buffer.
        const auto offset =
            static_cast<uint32_t>(static_cast<size_t>(static_cast<const char*>(l.data()) -
                                                      static_cast<const char*>(owner->units())) >>
                                  (l.meta() >> 31));
        if (owner->try_append_in_place(offset + static_cast<uint32_t>(l.len()), r))
            return AvmString(AvmStringRepr::new_dependent(
                mc, owner, l.data(), static_cast<uint32_t>(total) | (l.meta() & WIDE_FLAG)));
    }

    return concat_copy(mc, l, r, total);
}

// A narrow left string of `ll` units at `l` followed by a narrow right one of
// 1 to 16 units at `r` that could not go in place (the buffer is full, or the
// left string does not end its owner's used units), where the two do not fit
// a buffer of the least capacity or no cell for one is ready in line: straight
// to a new buffer with room (with `building`, the room of `building_capacity`),
// without the general path's tests again. The caller has found both strings'
// units already. Flattened: the buffer's allocation and the two copies are in
// its body, without the wide paths.
[[gnu::noinline, gnu::flatten]] ConcatResult concat_narrow_copy(gc::Mutation& mc, const char* l, uint32_t ll,
                                                                const char* r, uint32_t rl, bool building) {
    const uint64_t total = uint64_t{ll} + rl;
    if (total > MAX_LEN) return std::unexpected(wstr::LengthError{total});
    return AvmString(AvmStringRepr::new_concat(mc, WStr::from_raw(l, ll), WStr::from_raw(r, rl),
                                               building ? building_capacity(total) : concat_capacity(total)));
}

// The same where the two fit a buffer of the least capacity: made without a
// call when a cell is ready in line (most joins of a few units onto a few
// units, which need the new buffer's room for nothing more). Both strings'
// units are found here, once, for either way.
[[gnu::noinline]] ConcatResult concat_narrow_short(gc::Mutation& mc, AvmString left, AvmString right) {
    const auto ll = static_cast<uint32_t>(left.len()), rl = static_cast<uint32_t>(right.len());
    const char* const l = static_cast<const char*>(left.repr()->units());
    const char* const r = static_cast<const char*>(right.repr()->units());
    if (ll + rl < AvmStringRepr::SHORT_CONCAT_CAPACITY)
        if (gc::Gc<AvmStringRepr> s = AvmStringRepr::try_new_short_concat(mc, l, ll, r, rl))
            return AvmString(s);
    return concat_narrow_copy(mc, l, ll, r, rl, false);
}

// A narrow left string that ends its owner's used units where the buffer has
// no room for the narrow right one of 1 to 16 units: a string being built,
// whose new buffer takes `building_capacity` (where the two need more than
// the least capacity). Out of line, so that the append in place keeps its
// registers.
[[gnu::noinline]] ConcatResult concat_onto_full(gc::Mutation& mc, AvmString left, AvmString right) {
    const auto ll = static_cast<uint32_t>(left.len()), rl = static_cast<uint32_t>(right.len());
    if (ll + rl < AvmStringRepr::SHORT_CONCAT_CAPACITY) return concat_narrow_short(mc, left, right);
    return concat_narrow_copy(mc, static_cast<const char*>(left.repr()->units()), ll,
                              static_cast<const char*>(right.repr()->units()), rl, true);
}

}  // namespace

// Every step of a loop that builds a string by `s += x` comes here. An append
// in place of 1 to 16 narrow units whose string takes a cell in line makes no
// call; everything else (wide units too) is made out of line. An append in
// place is told by counts alone: the left string's end, as an offset in its
// owner's buffer, must be the end of the buffer's used units, and the buffer
// must have room.
[[gnu::flatten, gnu::noinline]] std::expected<AvmString, wstr::LengthError> AvmString::try_concat(
    gc::Mutation& mc, AvmString left, AvmString right) {
    const AvmStringRepr* const l = left.repr_.get();
    const AvmStringRepr* const r = right.repr_.get();
    const uint32_t lmeta = l->meta_, rlen = r->meta_;  // rlen: the length when narrow
    // Both sides narrow, the left one not empty, the right one of 1 to 16 units.
    if (static_cast<int32_t>(lmeta) > 0 && rlen - 1 < 16) {
        // The left string is its owner, a prefix of it, or a dependent string
        // of the longer form, which keeps its offset.
        const size_t lsize = gc::object_size(l);
        const bool prefix = lsize == AvmStringRepr::PREFIX_BYTES;
        const bool longer = lsize == AvmStringRepr::DEPENDENT_BYTES;
        const AvmStringRepr* const owner = prefix ? l->prefix_owner() : longer ? l->dependent_owner() : l;
        const uint32_t offset = longer ? l->word_ : 0;
        uint32_t& used = owner->used_ref();
        const uint32_t u = used;
        // A static owner has neither used units nor room. The room test also
        // keeps the total within the length limit.
        if (offset + lmeta == u) {
            // Ending the used units of a buffer without room: a string being
            // built, whose new buffer gets more room than a join's.
            if ((owner->word_ & MAX_LEN) - u < rlen) [[unlikely]]
                return concat_onto_full(mc, left, right);
            char* const dst = const_cast<char*>(static_cast<const char*>(owner->ptr_ref())) + u;
            const char* const src = static_cast<const char*>(r->units());
            // Two copies of a fixed size that may overlap.
            auto copy_ends = [&]<size_t N>() {
                std::memcpy(dst, src, N);
                std::memcpy(dst + rlen - N, src + rlen - N, N);
            };
            if (rlen >= 4) {
                if (rlen >= 8)
                    copy_ends.template operator()<8>();
                else
                    copy_ends.template operator()<4>();
            } else if (rlen >= 2) {
                copy_ends.template operator()<2>();
            } else {
                dst[0] = src[0];
            }
            used = u + rlen;
            const uint32_t meta = lmeta + rlen;
            if (offset == 0)
                if (gc::Gc<AvmStringRepr> d = AvmStringRepr::try_new_prefix(mc, owner, meta))
                    return AvmString(d);
            return dependent_made_out_of_line(mc, owner, offset, meta);
        }
        return concat_narrow_short(mc, left, right);
    }
    // An empty left string (a string being built from nothing, `s = ""`
    // then `s += x`) gives the right one, as the general path gives it.
    if (lmeta == 0) return right;
    return concat_general(mc, left, right);
}

// Two one-unit strings are told by their metas alone (a narrow length of
// 1, two compares); anything else is the plain join, taken without a call
// of its own.
std::expected<AvmString, wstr::LengthError> AvmString::try_concat(gc::Mutation& mc, AvmString left,
                                                                  AvmString right,
                                                                  const CommonStrings& common) {
    const AvmStringRepr* const l = left.repr_.get();
    const AvmStringRepr* const r = right.repr_.get();
    if (l->meta_ == 1 && r->meta_ == 1) [[unlikely]] {
        const auto a = *static_cast<const uint8_t*>(l->units());
        const auto b = *static_cast<const uint8_t*>(r->units());
        if (static_cast<uint8_t>(a - '0') < 10 && static_cast<uint8_t>(b - '0') < 10)
            return AvmString(common.digit_pair(a, b));
    }
    return try_concat(mc, left, right);
}

AvmString AvmString::concat(gc::Mutation& mc, AvmString left, AvmString right) {
    auto r = try_concat(mc, left, right);
    if (!r) wstr::fatal_too_long(r.error().len);
    return *r;
}

bool operator==(AvmString a, AvmString b) {
    if (a.repr_ == b.repr_) return true;
    if (a.is_interned() && b.is_interned()) return false;
    return wstr::str_eq(a.as_wstr(), b.as_wstr());
}

AvmAtom AvmAtom::from_interned(gc::Gc<AvmStringRepr> repr) {
    VINDLE_ASSERT(repr->is_interned());
    return AvmAtom(repr);
}

}  // namespace vindle::common
