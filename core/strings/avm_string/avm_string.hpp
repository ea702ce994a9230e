#pragma once
// The script string of both script engines.
//
// `AvmString` is an immutable string in the player's GC arena; copying one copies
// a reference. A string's representation (`AvmStringRepr`) is one of three kinds:
//   owned      it owns a buffer of `capacity` units; the first `used` of them are in
//              use by itself and by strings appended in place after it;
//   static     its units are static text, never freed;
//   dependent  its units lie inside the buffer of its `owner` (substrings and in-place
//              concatenations), which it keeps alive. An owner is never dependent.
//              One that starts where its owner's buffer starts (every string a loop
//              of `s += x` makes) takes a cell of 24 bytes, any other one of 32.
// The units of a string never change once it exists.
//
// `AvmAtom` is an interned string: for each text there is at most one live atom,
// so atoms compare by identity. Interning goes through `StringContext`
// (interner.hpp), which also makes substrings and one-unit strings.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "gc/gc.hpp"
#include "wstr/ops.hpp"
#include "wstr/wstr.hpp"

namespace vindle::common {

class AvmStringRepr final : public gc::Object {
public:
    static constexpr uint32_t INTERNED_FLAG = 0x80000000;
    // Only a buffer of its own outside the arena needs the destructor.
    using gc_destructor_optional = AvmStringRepr;

    // Static text (never freed).
    static gc::Gc<AvmStringRepr> new_static(gc::Mutation& mc, wstr::WStr text, bool interned);
    // A copy of `text` in a new buffer of `capacity` units (>= its length), same width.
    static gc::Gc<AvmStringRepr> new_copy(gc::Mutation& mc, wstr::WStr text, uint32_t capacity,
                                          bool interned);
    // Takes the buffer of `text`, keeping its capacity.
    static gc::Gc<AvmStringRepr> new_taken(gc::Mutation& mc, wstr::WString&& text, bool interned);
    // A new owned buffer of `capacity` units holding `left` then `right` (wide when either is).
    static gc::Gc<AvmStringRepr> new_concat(gc::Mutation& mc, wstr::WStr left, wstr::WStr right,
                                            uint32_t capacity);
    // As `new_concat` of two narrow texts of `ll` and `rl` units, fewer than
    // `SHORT_CONCAT_CAPACITY` in all, with that capacity, where a cell is ready
    // in line (`Mutation::try_alloc`), else null.
    static constexpr uint32_t SHORT_CONCAT_CAPACITY = 32;
    static gc::Gc<AvmStringRepr> try_new_short_concat(gc::Mutation& mc, const char* left, uint32_t ll,
                                                      const char* right, uint32_t rl);
    // `len` units at `units` inside the buffer of `owner` (which must not be dependent).
    static gc::Gc<AvmStringRepr> new_dependent(gc::Mutation& mc, gc::Gc<AvmStringRepr> owner,
                                               const void* units, uint32_t meta);
    // A dependent string of the first `meta` units of the buffer of `owner`
    // where a cell is ready in line (`Mutation::try_alloc`) and the owner's
    // address can be kept in that cell (`prefix_owner_fits`), else null.
    [[gnu::always_inline]] static gc::Gc<AvmStringRepr> try_new_prefix(gc::Mutation& mc,
                                                                       const AvmStringRepr* owner,
                                                                       uint32_t meta) {
        if (!prefix_owner_fits(owner)) return nullptr;
        gc::Gc<AvmStringRepr> r = mc.try_alloc<AvmStringRepr>();
        if (!r) return r;
        r->meta_ = meta;
        r->set_prefix_owner(owner);
        return r;
    }

    AvmStringRepr(const AvmStringRepr&) = delete;
    ~AvmStringRepr() override;
    void trace(gc::Tracer& t) const override {
        if (is_dependent()) t.visit(owner());
    }

    wstr::WStr as_wstr() const { return wstr::WStr::from_raw(units(), meta_); }
    size_t len() const { return meta_ & wstr::MAX_LEN; }
    bool is_wide() const { return (meta_ & wstr::WIDE_FLAG) != 0; }
    // A dependent string's word (an offset, or a prefix's naming of its owner)
    // is below the flag.
    bool is_interned() const { return (word_ & INTERNED_FLAG) != 0; }
    // A dependent string is told by its size: it has at most its owner's
    // pointer as trailing storage, every other string more.
    bool is_dependent() const { return gc::object_size(this) <= DEPENDENT_BYTES; }
    // Units of the buffer this string owns (0 for static and dependent strings).
    uint32_t capacity() const { return is_dependent() ? 0 : word_ & wstr::MAX_LEN; }
    // Units of that buffer in use (0 for static and dependent strings).
    uint32_t used() const { return is_dependent() ? 0 : used_ref(); }
    gc::Gc<AvmStringRepr> owner() const {
        const size_t size = gc::object_size(this);
        if (size > DEPENDENT_BYTES) return nullptr;
        return gc::Gc<AvmStringRepr>::from_raw(size == PREFIX_BYTES ? prefix_owner() : dependent_owner());
    }
    const void* units() const {
        const size_t size = gc::object_size(this);
        // (Most strings read are owners: names, constants, results of copies.)
        if (size > DEPENDENT_BYTES) [[likely]]
            return ptr_ref();
        if (size == PREFIX_BYTES) return prefix_owner()->ptr_ref();
        return static_cast<const char*>(dependent_owner()->ptr_ref()) + (size_t{word_} << (meta_ >> 31));
    }

    void mark_interned() { word_ |= INTERNED_FLAG; }

    // In-place append: when this (an owning string) has `right.len()` spare units
    // after its used part and `end` (in units from the start of its buffer) is the
    // end of that part, copies the units there.
    bool try_append_in_place(uint32_t end, wstr::WStr right);

private:
    friend class gc::Mutation;
    friend class AvmString;  // its append in place reads the owner's counts
    AvmStringRepr() = default;
    // The first and last `N` of `n` units (N <= n <= 2N), as two copies that may overlap.
    template <size_t N>
    [[gnu::always_inline]] static void copy_ends(char* dst, const char* src, uint32_t n) {
        __builtin_memcpy(dst, src, N);
        __builtin_memcpy(dst + n - N, src + n - N, N);
    }
    static gc::Gc<AvmStringRepr> new_buffer(gc::Mutation& mc, uint32_t capacity, bool wide, bool interned);
    // Appends to a new buffer being filled (before anyone else sees it).
    void append_units(wstr::WStr s);
    // Every string is its length word and one word more (`word_`); the rest
    // lies in its trailing storage, by its kind:
    //   owned, static  the pointer to its units, then its used count, then its
    //                  units when they are in its own cell (`word_`: the capacity,
    //                  bit 31 interned);
    //   dependent      the pointer to its owner (`word_`: the offset of its units
    //                  in the owner's buffer);
    //   a prefix       nothing: a dependent string at the start of its owner's
    //                  buffer (one of every append in place) keeps its owner's
    //                  address in `word_` and in its header's spare bits, and takes
    //                  a cell of 24 bytes instead of 32.
    static constexpr size_t PTR_BYTES = sizeof(void*);
    static constexpr size_t USED_BYTES = sizeof(uint32_t);
    static constexpr size_t PREFIX_BYTES = 16;  // sizeof(AvmStringRepr), checked in avm_string.cpp
    static constexpr size_t DEPENDENT_BYTES = PREFIX_BYTES + PTR_BYTES;
    const void*& ptr_ref() const { return *reinterpret_cast<const void**>(gc::trailing_storage(this)); }
    uint32_t& used_ref() const {
        return *reinterpret_cast<uint32_t*>(gc::trailing_storage(this) + PTR_BYTES);
    }
    const void* own_units() const { return gc::trailing_storage(this) + PTR_BYTES + USED_BYTES; }
    // The buffer is a separate allocation, freed with the repr.
    bool heap_buffer() const { return capacity() != 0 && ptr_ref() != own_units(); }
    const AvmStringRepr* dependent_owner() const { return static_cast<const AvmStringRepr*>(ptr_ref()); }
    // A prefix's owner: bits 0 to 30 of the address in `word_` (bit 31, the
    // interned flag, stays clear), bits 31 to 46 in the header's spare bits.
    // Owners at or above 2^47, beyond the user addresses that the systems of
    // today give without being asked, are named by the longer form.
    static bool prefix_owner_fits(const AvmStringRepr* owner) {
        return (uint64_t{reinterpret_cast<uintptr_t>(owner)} >> 47) == 0;
    }
    static uint32_t prefix_word(const AvmStringRepr* owner) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner)) & ~INTERNED_FLAG;
    }
    static uint16_t prefix_spare(const AvmStringRepr* owner) {
        return static_cast<uint16_t>(uint64_t{reinterpret_cast<uintptr_t>(owner)} >> 31);
    }
    static const AvmStringRepr* prefix_owner_of(uint32_t word, uint16_t spare) {
        const uint64_t a = (uint64_t{spare} << 31) | word;
        return reinterpret_cast<const AvmStringRepr*>(static_cast<uintptr_t>(a));
    }
    void set_prefix_owner(const AvmStringRepr* owner) {
        word_ = prefix_word(owner);
        gc::header_spare(this) = prefix_spare(owner);
    }
    const AvmStringRepr* prefix_owner() const { return prefix_owner_of(word_, gc::header_spare(this)); }

    uint32_t meta_ = 0;
    uint32_t word_ = 0;
};

class AvmAtom;
struct CommonStrings;

// A reference to a script string.
class AvmString {
public:
    AvmString() = default;  // null; only for slots filled later
    AvmString(gc::Gc<AvmStringRepr> repr) : repr_(repr) {}
    operator gc::Gc<AvmStringRepr>() const { return repr_; }
    gc::Gc<AvmStringRepr> repr() const { return repr_; }
    explicit operator bool() const { return static_cast<bool>(repr_); }

    // A copy of a view (owned, capacity = length).
    static AvmString make(gc::Mutation& mc, wstr::WStr text);
    // Takes the buffer of an owned string.
    static AvmString make(gc::Mutation& mc, wstr::WString&& text);
    static AvmString make(gc::Mutation& mc, wstr::WStrCow&& text);
    // From valid UTF-8: narrow when every character is below U+0100.
    static AvmString new_utf8(gc::Mutation& mc, std::string_view text);
    // From arbitrary bytes decoded leniently (a byte that forms no sequence stands for itself).
    static AvmString new_utf8_bytes(gc::Mutation& mc, std::span<const uint8_t> bytes);
    static AvmString new_utf8_bytes(gc::Mutation& mc, std::string_view bytes);
    // Static 8-bit text, not copied: it must outlive the arena.
    static AvmString new_ascii_static(gc::Mutation& mc, std::string_view static_text);

    // `left` followed by `right`. An empty side gives the other string itself; an
    // append to the end of an owner's used units with room to spare shares the buffer.
    static AvmString concat(gc::Mutation& mc, AvmString left, AvmString right);
    // As concat, but an over-long result is an error instead of the end of the process.
    static std::expected<AvmString, wstr::LengthError> try_concat(gc::Mutation& mc, AvmString left,
                                                                  AvmString right);
    // As try_concat, but two one-unit narrow strings of ASCII digits give
    // the common string of the two digits ("05" of "0" and "5", the padding
    // of a date's field) instead of a new string.
    static std::expected<AvmString, wstr::LengthError> try_concat(gc::Mutation& mc, AvmString left,
                                                                  AvmString right,
                                                                  const CommonStrings& common);
    // The common step of a loop building a string by `s += x`, in line at the
    // caller: a narrow `right` of 1 to 16 units appended in place to a narrow,
    // non-empty `left` that ends its owner's used units, where the owner's
    // buffer has room and the arena has a cell ready in line (what `try_concat`
    // does then, without its call). Null, with nothing changed, in every other
    // case: the caller then takes `try_concat`. No call on any path, so that a
    // caller in a large function keeps every value here in registers.
    [[gnu::always_inline]] static AvmString try_append_short_in_line(gc::Mutation& mc, AvmString left,
                                                                     AvmString right);

    wstr::WStr as_wstr() const { return repr_->as_wstr(); }
    operator wstr::WStr() const { return as_wstr(); }
    size_t len() const { return repr_->len(); }
    bool is_empty() const { return len() == 0; }
    bool is_wide() const { return repr_->is_wide(); }
    bool is_interned() const { return repr_->is_interned(); }
    bool is_dependent() const { return repr_->is_dependent(); }
    uint16_t operator[](size_t i) const { return as_wstr()[i]; }
    std::string to_utf8() const { return as_wstr().to_utf8(); }

    // Same reference; two different atoms are unequal; else the texts are compared.
    friend bool operator==(AvmString a, AvmString b);
    // Identity.
    bool ptr_eq(AvmString other) const { return repr_ == other.repr_; }

private:
    gc::Gc<AvmStringRepr> repr_;
};

[[gnu::always_inline]] inline AvmString AvmString::try_append_short_in_line(gc::Mutation& mc, AvmString left,
                                                                            AvmString right) {
    const AvmStringRepr* const l = left.repr_.get();
    const AvmStringRepr* const r = right.repr_.get();
    const uint32_t lmeta = l->meta_, rlen = r->meta_;  // rlen: the length when narrow
    // Both sides narrow, the left one not empty, the right one of 1 to 16 units.
    if (static_cast<int32_t>(lmeta) <= 0 || rlen - 1 >= 16) return AvmString();
    // The left string is its owner or a prefix of it, whose naming of the
    // owner the new prefix copies; a dependent string of the longer form, and
    // an owner that a prefix cannot name, are left to `try_concat`.
    const size_t lsize = gc::object_size(l);
    const AvmStringRepr* owner;
    uint32_t owner_word;
    uint16_t owner_spare;
    // (A prefix in every loop step but the first few after a new buffer.)
    if (lsize == AvmStringRepr::PREFIX_BYTES) [[likely]] {
        owner_word = l->word_;
        owner_spare = gc::header_spare(l);
        owner = AvmStringRepr::prefix_owner_of(owner_word, owner_spare);
    } else if (lsize > AvmStringRepr::DEPENDENT_BYTES && AvmStringRepr::prefix_owner_fits(l)) {
        owner = l;
        owner_word = AvmStringRepr::prefix_word(l);
        owner_spare = AvmStringRepr::prefix_spare(l);
    } else {
        return AvmString();
    }
    uint32_t& used = owner->used_ref();
    const uint32_t u = used;
    // A static owner has neither used units nor room. The room test also keeps
    // the total within the length limit; it reads the capacity word whole, so
    // that an interned owner (bit 31) has no room here (a difference below
    // zero) and is left to `try_concat`. A dependent right string, whose units
    // are in its owner, is left to it too.
    if (lmeta != u || static_cast<int32_t>(owner->word_ - u) < static_cast<int32_t>(rlen) ||
        r->is_dependent())
        return AvmString();
    // The units go into the room past the used ones before the cell is taken:
    // until `used` grows they belong to no string, so without a cell nothing
    // has changed, and fewer values are live across the allocation.
    char* const dst = const_cast<char*>(static_cast<const char*>(owner->ptr_ref())) + u;
    const char* const src = static_cast<const char*>(r->ptr_ref());
    // Two copies of a fixed size that may overlap.
    if (rlen < 4) {
        if (rlen >= 2)
            AvmStringRepr::copy_ends<2>(dst, src, rlen);
        else
            dst[0] = src[0];
    } else if (rlen < 8) {
        AvmStringRepr::copy_ends<4>(dst, src, rlen);
    } else {
        AvmStringRepr::copy_ends<8>(dst, src, rlen);
    }
    gc::Gc<AvmStringRepr> d = mc.try_alloc<AvmStringRepr>();
    if (!d) return AvmString();
    used = u + rlen;
    d->meta_ = lmeta + rlen;
    d->word_ = owner_word;
    gc::header_spare(d.get()) = owner_spare;
    return AvmString(d);
}

// An interned script string; equality is identity.
class AvmAtom {
public:
    AvmAtom() = default;
    // `repr` must be interned.
    static AvmAtom from_interned(gc::Gc<AvmStringRepr> repr);
    gc::Gc<AvmStringRepr> repr() const { return repr_; }
    AvmString as_string() const { return AvmString(repr_); }
    operator AvmString() const { return as_string(); }
    wstr::WStr as_wstr() const { return repr_->as_wstr(); }
    operator wstr::WStr() const { return as_wstr(); }
    explicit operator bool() const { return static_cast<bool>(repr_); }
    friend bool operator==(AvmAtom a, AvmAtom b) { return a.repr_ == b.repr_; }

private:
    explicit AvmAtom(gc::Gc<AvmStringRepr> repr) : repr_(repr) {}
    gc::Gc<AvmStringRepr> repr_;
};

}  // namespace vindle::common

template <>
struct std::hash<vindle::common::AvmString> {
    size_t operator()(const vindle::common::AvmString& s) const {
        return static_cast<size_t>(vindle::wstr::str_hash_fnv(s.as_wstr()));
    }
};
template <>
struct std::hash<vindle::common::AvmAtom> {
    size_t operator()(const vindle::common::AvmAtom& a) const {
        return std::hash<const void*>()(a.repr().get());
    }
};
template <>
struct fmt::formatter<vindle::common::AvmString> : fmt::formatter<vindle::wstr::WStr> {
    template <class Ctx>
    auto format(const vindle::common::AvmString& s, Ctx& ctx) const {
        return fmt::formatter<vindle::wstr::WStr>::format(s.as_wstr(), ctx);
    }
};
template <>
struct fmt::formatter<vindle::common::AvmAtom> : fmt::formatter<vindle::wstr::WStr> {
    template <class Ctx>
    auto format(const vindle::common::AvmAtom& s, Ctx& ctx) const {
        return fmt::formatter<vindle::wstr::WStr>::format(s.as_wstr(), ctx);
    }
};
