#pragma once
// Engine strings: the text of both script engines.
//
// A string is a sequence of code units of one of two widths: 8-bit units, each a
// code point 0..255 (Latin-1), or 16-bit UTF-16 units in which unpaired surrogates
// are allowed and kept. The width is a storage decision only: every comparison,
// search and hash treats a unit by its value (see ops.hpp).
//
// `WStr` is a view (pointer + metadata word); `WString` owns a growable buffer.
// The metadata word holds the length in bits 0..30 and the wide flag in bit 31.
// Strings hold at most `MAX_LEN` units. Building past the limit is a broken
// invariant (fatal, "Too many code units in Vindle string (len = N)"); the `try_`
// variants report a `LengthError` instead, for callers that must turn an
// over-long script result into a script error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace vindle::wstr {

// The longest string, in units, of either width.
inline constexpr uint32_t MAX_LEN = 0x7FFFFFFF;
inline constexpr uint32_t WIDE_FLAG = 0x80000000;
// Where empty views point (aligned for either width).
inline constexpr uint16_t EMPTY_UNITS[1] = {0};

// A string would grow past MAX_LEN units; `len` is the length it would have had.
struct LengthError {
    uint64_t len;
    friend bool operator==(const LengthError&, const LengthError&) = default;
};
// "Too many code units in Vindle string (len = N)"
std::string to_string(const LengthError& e);

// The fatal paths of the string layer.
[[noreturn]] void fatal_too_long(uint64_t len);
[[noreturn]] void fatal_bad_indices();

// A borrowed value or an owned one (the owned kind converts to the view kind).
template <class View, class Owned>
class Cow {
public:
    Cow(View v) : v_(std::in_place_index<0>, v) {}
    Cow(Owned&& o) : v_(std::in_place_index<1>, std::move(o)) {}
    bool is_borrowed() const { return v_.index() == 0; }
    View view() const { return is_borrowed() ? std::get<0>(v_) : View(std::get<1>(v_)); }
    Owned into_owned() && {
        if (is_borrowed()) return Owned(std::get<0>(v_));
        return std::move(std::get<1>(v_));
    }
    // The owned value; only valid when !is_borrowed().
    Owned& owned() { return std::get<1>(v_); }

private:
    std::variant<View, Owned> v_;
};

class WString;
struct WStrToUtf8;
using Utf8Cow = Cow<std::string_view, std::string>;

// A view of units owned elsewhere.
class WStr {
public:
    constexpr WStr() : ptr_(EMPTY_UNITS), meta_(0) {}
    // Units are the bytes of the text (Latin-1); fatal above MAX_LEN.
    constexpr WStr(std::string_view latin1)
        : ptr_(latin1.data()), meta_(checked_meta(latin1.size(), false)) {}
    static WStr from_units(std::span<const uint8_t> units) {
        return WStr(units.data(), checked_meta(units.size(), false));
    }
    static WStr from_units(std::span<const uint16_t> units) {
        return WStr(units.data(), checked_meta(units.size(), true));
    }
    // From a pointer and a metadata word taken from another string.
    static constexpr WStr from_raw(const void* ptr, uint32_t meta) { return WStr(ptr, meta); }

    constexpr size_t len() const { return meta_ & MAX_LEN; }
    constexpr bool is_empty() const { return len() == 0; }
    constexpr bool is_wide() const { return (meta_ & WIDE_FLAG) != 0; }
    constexpr uint32_t meta() const { return meta_; }
    constexpr const void* data() const { return ptr_; }

    // The unit at `i` as a 16-bit value; fatal outside the string.
    uint16_t operator[](size_t i) const {
        if (i >= len()) fatal_bad_indices();
        return unit(i);
    }
    std::optional<uint16_t> get(size_t i) const {
        if (i >= len()) return std::nullopt;
        return unit(i);
    }
    // Unchecked unit read.
    uint16_t unit(size_t i) const { return is_wide() ? units16_ptr()[i] : units8_ptr()[i]; }

    // The units of a narrow (units8) or wide (units16) view; the other width is empty.
    std::span<const uint8_t> units8() const {
        return is_wide() ? std::span<const uint8_t>() : std::span<const uint8_t>(units8_ptr(), len());
    }
    std::span<const uint16_t> units16() const {
        return is_wide() ? std::span<const uint16_t>(units16_ptr(), len()) : std::span<const uint16_t>();
    }

    // Units [start, end), same width; fatal ("string indices out of bounds") unless start <= end <= len.
    WStr slice(size_t start, size_t end) const {
        if (start > end || end > len()) fatal_bad_indices();
        return slice_unchecked(start, end);
    }
    WStr slice_from(size_t start) const { return slice(start, len()); }
    WStr slice_to(size_t end) const { return slice(0, end); }
    std::optional<WStr> try_slice(size_t start, size_t end) const {
        if (start > end || end > len()) return std::nullopt;
        return slice_unchecked(start, end);
    }

    // Units as 16-bit values, in order.
    class Iter {
    public:
        using value_type = uint16_t;
        using difference_type = std::ptrdiff_t;
        Iter() = default;
        Iter(const WStr* s, size_t i) : ptr_(s->ptr_), wide_(s->is_wide()), i_(i) {}
        uint16_t operator*() const {
            return wide_ ? static_cast<const uint16_t*>(ptr_)[i_] : static_cast<const uint8_t*>(ptr_)[i_];
        }
        Iter& operator++() {
            ++i_;
            return *this;
        }
        Iter operator++(int) {
            Iter t = *this;
            ++i_;
            return t;
        }
        bool operator==(const Iter& o) const { return i_ == o.i_; }

    private:
        const void* ptr_ = nullptr;
        bool wide_ = false;
        size_t i_ = 0;
    };
    Iter begin() const { return Iter(this, 0); }
    Iter end() const { return Iter(this, len()); }

    // The split used by the conversion to UTF-8.
    WStrToUtf8 to_utf8_split() const;
    // UTF-8 text; a view of the units when the string is narrow and all ASCII.
    // Unpaired surrogates become U+FFFD.
    Utf8Cow to_utf8_lossy() const;
    std::string to_utf8() const { return std::string(to_utf8_lossy().view()); }

    static constexpr uint32_t checked_meta(size_t len, bool wide) {
        if (len > MAX_LEN) fatal_too_long(len);
        return static_cast<uint32_t>(len) | (wide ? WIDE_FLAG : 0);
    }

private:
    constexpr WStr(const void* ptr, uint32_t meta) : ptr_(ptr), meta_(meta) {}
    const uint8_t* units8_ptr() const { return static_cast<const uint8_t*>(ptr_); }
    const uint16_t* units16_ptr() const { return static_cast<const uint16_t*>(ptr_); }
    WStr slice_unchecked(size_t start, size_t end) const {
        const void* p = is_wide() ? static_cast<const void*>(units16_ptr() + start)
                                  : static_cast<const void*>(units8_ptr() + start);
        return WStr(p, static_cast<uint32_t>(end - start) | (meta_ & WIDE_FLAG));
    }

    const void* ptr_;
    uint32_t meta_;
};

// A mutable view, for in-place changes that keep the length and width.
class WStrMut {
public:
    WStrMut(void* ptr, uint32_t meta) : ptr_(ptr), meta_(meta) {}
    size_t len() const { return meta_ & MAX_LEN; }
    bool is_wide() const { return (meta_ & WIDE_FLAG) != 0; }
    std::span<uint8_t> units8() const {
        return is_wide() ? std::span<uint8_t>() : std::span<uint8_t>(static_cast<uint8_t*>(ptr_), len());
    }
    std::span<uint16_t> units16() const {
        return is_wide() ? std::span<uint16_t>(static_cast<uint16_t*>(ptr_), len()) : std::span<uint16_t>();
    }
    WStr view() const { return WStr::from_raw(ptr_, meta_); }
    operator WStr() const { return view(); }

private:
    void* ptr_;
    uint32_t meta_;
};

// An owned buffer of units of one width, for `WString::from_buf`.
using Units = std::variant<std::vector<uint8_t>, std::vector<uint16_t>>;

// An owned, growable string.
class WString {
public:
    WString() = default;
    ~WString();
    // Copies the units into a new buffer of the same width, capacity = length.
    WString(const WString& other) : WString(from_wstr(other.as_wstr())) {}
    WString(WString&& other) noexcept
        : buf_(std::exchange(other.buf_, nullptr)),
          meta_(std::exchange(other.meta_, 0)),
          cap_(std::exchange(other.cap_, 0)) {}
    WString& operator=(const WString& other);
    WString& operator=(WString&& other) noexcept;
    // Copy of a view (Latin-1 units for a plain text).
    explicit WString(WStr s) : WString(from_wstr(s)) {}

    static WString from_wstr(WStr s);
    // Takes a buffer of units, keeping its width (its units are copied into our allocation).
    static WString from_buf(Units units);
    // A narrow (or wide) empty string with room for `capacity` units.
    static WString with_capacity(size_t capacity, bool wide);
    // Strict: `rest` is valid UTF-8; narrow when every character of it is below U+0100.
    static WString from_utf8_inner(std::string_view ascii, std::string_view rest);
    // Lenient: `rest` is arbitrary bytes (see push_utf8_bytes).
    static WString from_utf8_bytes_inner(std::span<const uint8_t> ascii, std::span<const uint8_t> rest);
    // The same, measuring the leading ASCII run first.
    static WString from_utf8(std::string_view text);
    static WString from_utf8_bytes(std::span<const uint8_t> bytes);

    WStr as_wstr() const { return WStr::from_raw(buf_ ? buf_ : EMPTY_UNITS, meta_); }
    operator WStr() const { return as_wstr(); }
    WStrMut as_mut() { return WStrMut(buf_ ? buf_ : static_cast<void*>(empty_buf_), meta_); }
    size_t len() const { return meta_ & MAX_LEN; }
    bool is_empty() const { return len() == 0; }
    bool is_wide() const { return (meta_ & WIDE_FLAG) != 0; }
    uint32_t meta() const { return meta_; }
    size_t capacity() const { return cap_; }
    uint16_t operator[](size_t i) const { return as_wstr()[i]; }
    Utf8Cow to_utf8_lossy() const { return as_wstr().to_utf8_lossy(); }
    std::string to_utf8() const { return as_wstr().to_utf8(); }

    // One 16-bit unit: a narrow string takes a unit below 256 as it is and widens for a larger one.
    void push(uint16_t unit);
    // One unit 0..255 in either width; never widens.
    void push_byte(uint8_t unit);
    // One Unicode scalar value; a surrogate pair in a wide string above U+FFFF.
    void push_char(char32_t c);
    // All units of `s`; a narrow string widens first whenever `s` is wide (even when empty).
    void push_str(WStr s);
    // Valid UTF-8 text (strict rule: widens only for a character of U+0100 or more).
    void push_utf8(std::string_view text);
    // Arbitrary bytes, leniently decoded: a byte that forms no sequence stands for itself.
    void push_utf8_bytes(std::span<const uint8_t> bytes);
    // Room for `additional` more units of the current width.
    void reserve(size_t additional);

    // As above, but an over-long result is reported instead of ending the process;
    // on error the string is unchanged.
    std::expected<void, LengthError> try_push(uint16_t unit);
    std::expected<void, LengthError> try_push_char(char32_t c);
    std::expected<void, LengthError> try_push_str(WStr s);
    std::expected<void, LengthError> try_push_utf8(std::string_view text);
    std::expected<void, LengthError> try_push_utf8_bytes(std::span<const uint8_t> bytes);
    std::expected<void, LengthError> try_reserve(size_t additional);

    // Formatted text appended through push_utf8.
    template <class... Args>
    void append_fmt(fmt::format_string<Args...> f, Args&&... args) {
        fmt::memory_buffer b;
        fmt::format_to(std::back_inserter(b), f, std::forward<Args>(args)...);
        push_utf8(std::string_view(b.data(), b.size()));
    }

    // Raw ownership transfer (the script-string layer takes buffers over).
    struct Raw {
        void* buf;
        uint32_t meta;
        uint32_t cap;
    };
    Raw into_raw() &&;
    static WString from_raw(Raw raw);
    // Frees a buffer released by into_raw (or allocated by allocate_units).
    static void free_buffer(void* buf);
    // A buffer for `capacity` units of the given width (fatal when memory runs out).
    static void* allocate_units(size_t capacity, bool wide);

private:
    std::expected<void, LengthError> grow(size_t additional);
    void widen(size_t additional);
    void set_len(size_t len) { meta_ = static_cast<uint32_t>(len) | (meta_ & WIDE_FLAG); }
    uint8_t* u8() { return static_cast<uint8_t*>(buf_); }
    uint16_t* u16() { return static_cast<uint16_t*>(buf_); }
    std::expected<void, LengthError> push_lenient(std::span<const uint8_t> bytes);

    void* buf_ = nullptr;
    uint32_t meta_ = 0;
    uint32_t cap_ = 0;
    alignas(2) static inline uint8_t empty_buf_[2] = {0, 0};
};

// A view or an owned string.
using WStrCow = Cow<WStr, WString>;

// The split made for conversion to UTF-8: the leading ASCII bytes of a narrow
// string and the rest (the whole string when wide).
struct WStrToUtf8 {
    std::string_view ascii;
    WStr rest;

    explicit WStrToUtf8(WStr s);
    Utf8Cow to_utf8_lossy() const;
    // The unit index of a byte offset into the UTF-8 text, if it can be mapped.
    std::optional<size_t> utf16_index(size_t offset) const;
};

// Display form: the text as UTF-8 appended to `out` (unpaired surrogates as U+FFFD).
void str_fmt(WStr s, std::string& out);
// Debug form: quoted and escaped.
void str_debug_fmt(WStr s, std::string& out);
std::string to_debug_string(WStr s);

// Length of the leading run of bytes below 0x80.
size_t ascii_prefix_len(std::span<const uint8_t> bytes);
inline size_t ascii_prefix_len(std::string_view text) {
    return ascii_prefix_len(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Decoding helpers shared with the script strings.
namespace detail {
// One step of the lenient UTF-8 decoder at `p[0..n)` (n >= 1): gives the number of
// bytes taken and stores the code point (or the lone byte's value) in `value`.
size_t lenient_utf8_step(const uint8_t* p, size_t n, uint32_t& value);
// The first pass: whether decoding yields any code point of 256 or more.
bool lenient_utf8_needs_wide(std::span<const uint8_t> bytes);
}  // namespace detail

inline namespace literals {
// "abc"_ws: a narrow view of a literal's bytes.
constexpr WStr operator""_ws(const char* s, size_t n) { return WStr(std::string_view(s, n)); }
}  // namespace literals

}  // namespace vindle::wstr

template <>
struct fmt::formatter<vindle::wstr::WStr> {
    bool debug = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') {
            debug = true;
            ++it;
        }
        return it;
    }
    template <class Ctx>
    auto format(vindle::wstr::WStr s, Ctx& ctx) const {
        std::string out;
        if (debug)
            vindle::wstr::str_debug_fmt(s, out);
        else
            vindle::wstr::str_fmt(s, out);
        return fmt::format_to(ctx.out(), "{}", out);
    }
};
template <>
struct fmt::formatter<vindle::wstr::WString> : fmt::formatter<vindle::wstr::WStr> {
    template <class Ctx>
    auto format(const vindle::wstr::WString& s, Ctx& ctx) const {
        return fmt::formatter<vindle::wstr::WStr>::format(s.as_wstr(), ctx);
    }
};
