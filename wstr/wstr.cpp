/*
 * Implements string storage that holds 8-bit units until a value of 0x100 or more, or a wide view,
 * forces 16-bit ones, together with its conversions from and to UTF-8. Decoding runs in two
 * passes: a scan finds the width and the exact unit count, then a second pass writes into room
 * made once. Appends check the length limit, grow or widen the buffer, write the units and set the
 * length last. The try_ forms return a LengthError where the plain forms end the process, and
 * running out of memory is fatal in both.
 */
#include "wstr/wstr.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unicode/uchar.h>

#include "base/expected.hpp"
#include "base/fatal.hpp"

namespace vindle::wstr {

std::string to_string(const LengthError& e) {
    return fmt::format("Too many code units in Vindle string (len = {})", e.len);
}

void fatal_too_long(uint64_t len) { vindle::fatal(to_string(LengthError{len})); }
void fatal_bad_indices() { vindle::fatal("string indices out of bounds"); }

namespace {

[[noreturn]] void out_of_memory() { vindle::fatal("out of memory while building a string"); }

// Turns a checked result into the fatal form, which is how the plain methods are built on the try_
// ones. For void there is nothing to hand back, so the return is compiled out.
template <class T>
T value_or_fatal(std::expected<T, LengthError> r) {
    if (!r) fatal_too_long(r.error().len);
    if constexpr (!std::is_void_v<T>) return *std::move(r);
}

// The high and low units of a value of 0x10000 or more. Values above 0x10FFFF
// (which the lenient decoder can produce) wrap into the plane range.
inline uint16_t pair_high(uint32_t v) {
    // Adding 0xF0000 equals subtracting 0x10000 once the mask drops everything above 20 bits. For
    // 0x1F600 the sum is 0x10F600, shifted 0x43D, masked 0x3D, giving 0xD83D.
    return static_cast<uint16_t>(0xD800 | ((((v & ~uint32_t{0x3F}) + 0xF0000) >> 10) & 0x3FF));
}
// Subtracting 0x10000 would not touch the low ten bits, so none is needed here.
inline uint16_t pair_low(uint32_t v) { return static_cast<uint16_t>(0xDC00 | (v & 0x3FF)); }

// Appends one scalar value as UTF-8.
inline void put_utf8(std::string& out, uint32_t c) { append_utf8(out, c); }

// Result of the counting pass over leniently decoded bytes.
struct LenientScan {
    size_t steps = 0;  // units when decoded narrow
    size_t pairs = 0;  // extra units for surrogate pairs when decoded wide
    bool wide = false;
};

// Must walk the bytes with the same step function as the decoders below, because its counts size
// the buffers they write into without a bounds check.
LenientScan scan_lenient(std::span<const uint8_t> bytes) {
    LenientScan r;
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t v;
        i += detail::lenient_utf8_step(bytes.data() + i, bytes.size() - i, v);
        ++r.steps;
        if (v >= 0x100) r.wide = true;
        if (v >= 0x10000) ++r.pairs;
    }
    return r;
}

// Decodes leniently into 8-bit units (only when the scan found no wide value).
size_t decode_lenient_narrow(std::span<const uint8_t> bytes, uint8_t* out) {
    size_t i = 0, n = 0;
    while (i < bytes.size()) {
        uint32_t v;
        i += detail::lenient_utf8_step(bytes.data() + i, bytes.size() - i, v);
        out[n++] = static_cast<uint8_t>(v);
    }
    return n;
}

// Writes one unit per step and one more for each value of 0x10000 or above, so `out` needs steps +
// pairs units. A surrogate encoded in three bytes, such as ED A0 80, is passed on as the single
// unit 0xD800.
size_t decode_lenient_wide(std::span<const uint8_t> bytes, uint16_t* out) {
    size_t i = 0, n = 0;
    while (i < bytes.size()) {
        uint32_t v;
        i += detail::lenient_utf8_step(bytes.data() + i, bytes.size() - i, v);
        if (v >= 0x10000) {
            out[n++] = pair_high(v);
            out[n++] = pair_low(v);
        } else {
            out[n++] = static_cast<uint16_t>(v);
        }
    }
    return n;
}

// Narrow units have the values of the first 256 code points, so widening needs no table. With n of
// zero neither pointer is touched, and both may be null.
inline void zero_extend(const uint8_t* src, size_t n, uint16_t* dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

namespace detail {

// Decodes one step from the n bytes at p, where n must be at least 1, and returns how many it
// used. On a malformed sequence it uses one byte and yields that byte as the value, so the bytes
// after it are tried again on their own. The result is at least 1, which keeps the callers' loops
// moving.
size_t lenient_utf8_step(const uint8_t* p, size_t n, uint32_t& value) {
    const uint8_t b = p[0];
    value = b;
    // Covers ASCII and also stray continuation bytes, 0x80 to 0xBF, which stand for themselves.
    if (b < 0xC0) return 1;
    size_t len;
    uint32_t v, min;
    if (b < 0xE0) {
        len = 2, v = b & 0x1F, min = 0x80;
    } else if (b < 0xF0) {
        len = 3, v = b & 0x0F, min = 0x800;
    } else {
        // Lead bytes from 0xF8 up land here too, with only their low three bits kept, so values
        // can reach 0x1FFFFF.
        len = 4, v = b & 0x07, min = 0x10000;
    }
    // A sequence cut off by the end of the input is not read past it.
    if (n < len) return 1;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach, so C0
    // is kept as a unit.
    if (v < min) return 1;
    value = v;
    return len;
}

bool lenient_utf8_needs_wide(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Such a byte is its own value and below 0x100, so it cannot decide the width.
        if (bytes[i] < 0xC0) {
            ++i;
            continue;
        }
        uint32_t v;
        i += lenient_utf8_step(bytes.data() + i, bytes.size() - i, v);
        if (v >= 0x100) return true;
    }
    return false;
}

}  // namespace detail

size_t ascii_prefix_len(std::span<const uint8_t> bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i + 8 <= n) {
        uint64_t w;
        // memcpy allows a load from an unaligned address. The mask tests the top bit of all eight
        // bytes at once, so byte order does not matter.
        std::memcpy(&w, bytes.data() + i, 8);
        // Leaves i at the start of the block, and the byte loop below finds the exact position
        // within it.
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && bytes[i] < 0x80) ++i;
    return i;
}

// ---- WString ----

void* WString::allocate_units(size_t capacity, bool wide) {
    // A string without capacity owns no memory and has a null buffer, so code that copies must
    // allow for null when the count is zero.
    if (capacity == 0) return nullptr;
    // Has to come from malloc, because grow() passes the buffer to realloc and the destructor to
    // free.
    void* p = std::malloc(capacity * (wide ? 2 : 1));
    if (!p) out_of_memory();
    return p;
}

void WString::free_buffer(void* buf) { std::free(buf); }

WString::~WString() { std::free(buf_); }

WString& WString::operator=(const WString& other) {
    // The copy is complete before the old buffer is released by the move assignment.
    if (this != &other) *this = WString(other);
    return *this;
}

WString& WString::operator=(WString&& other) noexcept {
    // Without this test a self-move would free the buffer and then lose the contents.
    if (this != &other) {
        std::free(buf_);
        buf_ = std::exchange(other.buf_, nullptr);
        // The length and width flag are cleared with the buffer, leaving the source as an empty
        // narrow string.
        meta_ = std::exchange(other.meta_, 0);
        cap_ = std::exchange(other.cap_, 0);
    }
    return *this;
}

// Allocates exactly the length of the view, with no spare room, and keeps its width even if the
// units would fit in bytes.
WString WString::from_wstr(WStr s) {
    WString r;
    const size_t n = s.len();
    r.buf_ = allocate_units(n, s.is_wide());
    if (n) std::memcpy(r.buf_, s.data(), n * (s.is_wide() ? 2 : 1));
    r.meta_ = s.meta();
    r.cap_ = static_cast<uint32_t>(n);
    return r;
}

WString WString::from_buf(Units units) {
    return std::visit(
        [](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            // The units are copied, so the result does not depend on the vector, which is
            // destroyed on return.
            return from_wstr(WStr::from_units(std::span<const T>(v.data(), v.size())));
        },
        units);
}

WString WString::with_capacity(size_t capacity, bool wide) {
    // A request that is too large is cut down and not reported, so a caller that will write the
    // full amount checks the limit first.
    if (capacity > MAX_LEN) capacity = MAX_LEN;
    WString r;
    r.buf_ = allocate_units(capacity, wide);
    r.cap_ = static_cast<uint32_t>(capacity);
    r.meta_ = wide ? WIDE_FLAG : 0;
    return r;
}

WString WString::from_utf8_inner(std::string_view ascii, std::string_view rest) {
    // Valid UTF-8 decodes identically under the lenient rules, which also keep
    // this safe should a caller pass bytes that are not valid after all.
    return from_utf8_bytes_inner(as_bytes(ascii), as_bytes(rest));
}

// The caller has already found `ascii` to be plain ASCII, so it is copied without decoding and
// only `rest` is scanned. With 2 ASCII bytes and a rest of C3 A9 F0 9F 98 80, the total is 2 + 2
// steps + 1 pair = 5 wide units.
WString WString::from_utf8_bytes_inner(std::span<const uint8_t> ascii, std::span<const uint8_t> rest) {
    const LenientScan scan = scan_lenient(rest);
    const uint64_t total = uint64_t{ascii.size()} + scan.steps + (scan.wide ? scan.pairs : 0);
    if (total > MAX_LEN) fatal_too_long(total);
    WString r = with_capacity(total, scan.wide);
    if (scan.wide) {
        zero_extend(ascii.data(), ascii.size(), r.u16());
        decode_lenient_wide(rest, r.u16() + ascii.size());
    } else {
        if (!ascii.empty()) std::memcpy(r.buf_, ascii.data(), ascii.size());
        decode_lenient_narrow(rest, r.u8() + ascii.size());
    }
    r.set_len(total);
    return r;
}

WString WString::from_utf8(std::string_view text) {
    // The cut cannot split a character, since a multi-byte sequence has no bytes below 0x80.
    const size_t a = ascii_prefix_len(text);
    return from_utf8_inner(text.substr(0, a), text.substr(a));
}

WString WString::from_utf8_bytes(std::span<const uint8_t> bytes) {
    const size_t a = ascii_prefix_len(bytes);
    return from_utf8_bytes_inner(bytes.first(a), bytes.subspan(a));
}

// Passes ownership of the buffer to the Raw value. The fields are cleared so that this string's
// destructor frees nothing; the buffer is released again by giving the value to from_raw() or
// free_buffer().
WString::Raw WString::into_raw() && {
    Raw r{buf_, meta_, cap_};
    buf_ = nullptr;
    meta_ = 0;
    cap_ = 0;
    return r;
}

// Takes over the buffer as it is, so each Raw may be used once only, and its meta and cap must
// describe the buffer.
WString WString::from_raw(Raw raw) {
    WString r;
    r.buf_ = raw.buf;
    r.meta_ = raw.meta;
    r.cap_ = raw.cap;
    return r;
}

// Makes room for `additional` more units at the current width without changing the length.
// Pointers and views into the buffer may dangle afterwards.
std::expected<void, LengthError> WString::grow(size_t additional) {
    const size_t len = this->len();
    // Written as a subtraction because len + additional could overflow; for the same reason the
    // reported length stops at UINT64_MAX.
    if (additional > MAX_LEN - len) {
        const uint64_t want = additional > UINT64_MAX - len ? UINT64_MAX : uint64_t{len} + additional;
        return std::unexpected(LengthError{want});
    }
    const size_t need = len + additional;
    if (need <= cap_) return {};
    // Doubling keeps the cost of many small appends low: with a capacity of 8 and a need of 9 this
    // gives 16. The cut to MAX_LEN cannot go below `need`, which was checked above.
    size_t nc = std::max<size_t>({need, size_t{cap_} * 2, 8});
    nc = std::min<size_t>(nc, MAX_LEN);
    // With a null buffer realloc acts as malloc, so an empty string needs no case of its own.
    void* p = std::realloc(buf_, nc * (is_wide() ? 2 : 1));
    if (!p) out_of_memory();
    buf_ = p;
    cap_ = static_cast<uint32_t>(nc);
    return {};
}

// Replaces the narrow buffer with a 16-bit copy and then makes room for `additional` units. The
// string must still be narrow, and views into the old buffer dangle afterwards.
void WString::widen(size_t additional) {
    // Called only after the length check has passed.
    const size_t len = this->len();
    void* nb = allocate_units(len, true);
    if (len) zero_extend(u8(), len, static_cast<uint16_t*>(nb));
    std::free(buf_);
    buf_ = nb;
    cap_ = static_cast<uint32_t>(len);
    // The flag has to be set before grow(), which takes the unit size from it.
    meta_ |= WIDE_FLAG;
    (void)grow(additional);
}

std::expected<void, LengthError> WString::try_reserve(size_t additional) { return grow(additional); }
void WString::reserve(size_t additional) { value_or_fatal(grow(additional)); }

std::expected<void, LengthError> WString::try_push(uint16_t unit) {
    if (!is_wide() && unit >= 0x100) {
        // Checked here because widen() drops the result of its own growth.
        if (len() >= MAX_LEN) return std::unexpected(LengthError{uint64_t{len()} + 1});
        widen(1);
    } else {
        VINDLE_TRY_VOID(grow(1));
    }
    // The buffer is reached only after growing, since it may have moved or changed width.
    const size_t n = len();
    if (is_wide())
        u16()[n] = unit;
    else
        u8()[n] = static_cast<uint8_t>(unit);
    set_len(n + 1);
    return {};
}
void WString::push(uint16_t unit) { value_or_fatal(try_push(unit)); }

// A byte fits both widths, so this append never widens and needs no test of the value.
void WString::push_byte(uint8_t unit) {
    value_or_fatal(grow(1));
    const size_t n = len();
    if (is_wide())
        u16()[n] = unit;
    else
        u8()[n] = unit;
    set_len(n + 1);
}

std::expected<void, LengthError> WString::try_push_char(char32_t c) {
    // These values take one unit and try_push() does the rest, so the code below deals with
    // widening and surrogate pairs.
    if (c < 0x100 || (is_wide() && c < 0x10000)) return try_push(static_cast<uint16_t>(c));
    const size_t extra = c < 0x10000 ? 1 : 2;
    // Both units of a pair are checked together, so a pair is never half appended.
    if (extra > MAX_LEN - len()) return std::unexpected(LengthError{uint64_t{len()} + extra});
    if (!is_wide())
        widen(extra);
    else
        VINDLE_TRY_VOID(grow(extra));
    const size_t n = len();
    if (extra == 1) {
        u16()[n] = static_cast<uint16_t>(c);
    } else {
        u16()[n] = pair_high(c);
        u16()[n + 1] = pair_low(c);
    }
    set_len(n + extra);
    return {};
}
void WString::push_char(char32_t c) { value_or_fatal(try_push_char(c)); }

namespace {

// memcpy for the few bytes most pieces of built text have, without a call.
// The two ranges do not overlap.
inline void copy_bytes(void* dst, const void* src, size_t n) {
    auto* d = static_cast<char*>(dst);
    const auto* s = static_cast<const char*>(src);
    // Two 8-byte blocks, one from each end, cover the whole range. For n = 11 they hold bytes 0 to
    // 7 and 3 to 10, and the shared bytes are written twice with the same values.
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 16) {
        std::memcpy(d, s, n);
    } else {
        // At most three bytes are left here; with n of zero nothing is read or written.
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
}

}  // namespace

std::expected<void, LengthError> WString::try_push_str(WStr s) {
    const size_t add = s.len();
    // The length never exceeds the capacity, so the subtraction cannot wrap. Fitting the capacity
    // also means fitting MAX_LEN, so these paths need no limit check.
    if (s.is_wide() == is_wide() && add <= cap_ - len()) {
        // Fits already: no growth, so a view into our own buffer stays valid.
        copy_bytes(static_cast<char*>(buf_) + len() * (is_wide() ? 2 : 1), s.data(),
                   add * (is_wide() ? 2 : 1));
        set_len(len() + add);
        return {};
    }
    if (is_wide() && add <= cap_ - len()) {
        // Narrow text into wide room that holds it.
        zero_extend(static_cast<const uint8_t*>(s.data()), add, u16() + len());
        set_len(len() + add);
        return {};
    }
    // Growth, kept out of line so that the common case above stays a short call.
    auto grow_and_push = [ this, s, add ]() __attribute__((noinline))->std::expected<void, LengthError> {
        // Comes before any change, so a refused append leaves the string as it was.
        if (add > MAX_LEN - len()) return std::unexpected(LengthError{uint64_t{len()} + add});
        if (add && buf_) {
            // A view into our own buffer (s.push_str(s)) must survive a reallocation.
            const auto p = reinterpret_cast<uintptr_t>(s.data());
            // Compared as integers because the language does not define an order for pointers into
            // unrelated buffers.
            const auto b = reinterpret_cast<uintptr_t>(buf_);
            const bool aliases = p >= b && p < b + size_t{cap_} * (is_wide() ? 2 : 1);
            // Widening replaces the buffer in any case; otherwise it moves only when the capacity
            // is exceeded.
            const bool moves = (s.is_wide() && !is_wide()) || len() + add > cap_;
            if (aliases && moves) {
                // The copy lies outside our buffer, so the second call cannot come back to this
                // branch, and it lives until that call returns.
                const WString copy = from_wstr(s);
                return try_push_str(copy.as_wstr());
            }
        }
        if (s.is_wide() && !is_wide())
            widen(add);
        else
            VINDLE_TRY_VOID(grow(add));
        const size_t n = len();
        // An empty view may have a null pointer, which memcpy must not be given. An empty wide
        // view has still widened the string above.
        if (add) {
            if (is_wide()) {
                if (s.is_wide())
                    std::memcpy(u16() + n, s.data(), add * 2);
                else
                    zero_extend(static_cast<const uint8_t*>(s.data()), add, u16() + n);
            } else {
                // The source is narrow here as well, since a wide one would have widened the
                // string.
                std::memcpy(u8() + n, s.data(), add);
            }
        }
        set_len(n + add);
        return {};
    };
    return grow_and_push();
}
void WString::push_str(WStr s) { value_or_fatal(try_push_str(s)); }

// Appends decoded bytes with the same two passes as from_utf8_bytes_inner(). The result is wide if
// the string already was or if the scan found a value of 0x100 or more.
std::expected<void, LengthError> WString::push_lenient(std::span<const uint8_t> bytes) {
    const size_t a = ascii_prefix_len(bytes);
    const auto ascii = bytes.first(a);
    const auto rest = bytes.subspan(a);
    const LenientScan scan = scan_lenient(rest);
    const bool wide = is_wide() || scan.wide;
    const uint64_t add = uint64_t{a} + scan.steps + (wide ? scan.pairs : 0);
    if (add > MAX_LEN - len()) return std::unexpected(LengthError{len() + add});
    if (wide && !is_wide())
        widen(add);
    else
        VINDLE_TRY_VOID(grow(add));
    const size_t n = len();
    if (wide) {
        zero_extend(ascii.data(), a, u16() + n);
        decode_lenient_wide(rest, u16() + n + a);
    } else {
        if (a) std::memcpy(u8() + n, ascii.data(), a);
        decode_lenient_narrow(rest, u8() + n + a);
    }
    set_len(n + add);
    return {};
}

std::expected<void, LengthError> WString::try_push_utf8(std::string_view text) {
    // The text is not validated: malformed bytes follow the lenient rules, as in
    // try_push_utf8_bytes().
    return push_lenient(as_bytes(text));
}
void WString::push_utf8(std::string_view text) { value_or_fatal(try_push_utf8(text)); }
std::expected<void, LengthError> WString::try_push_utf8_bytes(std::span<const uint8_t> bytes) {
    return push_lenient(bytes);
}
void WString::push_utf8_bytes(std::span<const uint8_t> bytes) { value_or_fatal(try_push_utf8_bytes(bytes)); }

// ---- conversion to UTF-8 ----

WStrToUtf8::WStrToUtf8(WStr s) {
    // A wide string goes into `rest` whole and leaves `ascii` empty, even when all its units are
    // ASCII. Both members are views, so the string must outlive the split.
    if (s.is_wide()) {
        rest = s;
        return;
    }
    const auto units = s.units8();
    const size_t a = ascii_prefix_len(units);
    ascii = std::string_view(reinterpret_cast<const char*>(units.data()), a);
    rest = s.slice_from(a);
}

Utf8Cow WStrToUtf8::to_utf8_lossy() const {
    // Nothing is left to convert, so the result can borrow the ASCII bytes in place.
    if (rest.is_empty()) return Utf8Cow(ascii);
    std::string out;
    // A lower bound, as each unit gives at least one byte; str_fmt() enlarges the string if more
    // is needed.
    out.reserve(ascii.size() + rest.len());
    out.append(ascii);
    str_fmt(rest, out);
    return Utf8Cow(std::move(out));
}

// Maps a UTF-8 byte offset to an index in UTF-16 units by adding up encoded lengths. An offset
// inside a character gives the index after it: for E9 20AC and offset 3, the sums are 2 bytes,
// then 5, so the answer is 2.
std::optional<size_t> WStrToUtf8::utf16_index(size_t offset) const {
    // ASCII takes one byte and one unit per character, so the offset is the index.
    if (offset <= ascii.size()) return offset;
    size_t bytes = 0, units = 0, i = 0;
    const size_t n = rest.len();
    while (i < n) {
        const uint16_t u = rest.unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && rest.unit(i + 1) >= 0xDC00 && rest.unit(i + 1) <= 0xDFFF) {
                bytes += 4;
                units += 2;
                i += 2;
            } else {
                // A lone surrogate has no UTF-8 form of its own, so offsets beyond it are not
                // mapped.
                return std::nullopt;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
            units += 1;
            i += 1;
        }
        if (ascii.size() + bytes >= offset) return ascii.size() + units;
    }
    // The offset lies past the end of the encoded text.
    return std::nullopt;
}

WStrToUtf8 WStr::to_utf8_split() const { return WStrToUtf8(*this); }
Utf8Cow WStr::to_utf8_lossy() const { return WStrToUtf8(*this).to_utf8_lossy(); }

namespace {

// Writes the UTF-8 form of a code point (below 0x110000) at `p`; the end.
char* write_utf8(char* p, uint32_t c) {
    // The caller provides the room, up to four bytes. U+20AC, for example, takes the three-byte
    // branch and becomes E2 82 AC.
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

}  // namespace

// The text is written straight into room made once (a Latin-1 unit takes at
// most two bytes, a UTF-16 unit at most three: a pair takes four), not one
// byte append at a time.
void str_fmt(WStr s, std::string& out) {
    const size_t n = s.len();
    const size_t start = out.size();
    if (!s.is_wide()) {
        const auto units = s.units8();
        const size_t a = ascii_prefix_len(units);
        out.append(reinterpret_cast<const char*>(units.data()), a);
        if (a == n) return;
        // The size given is the worst case; the value returned by the callback becomes the real
        // length. The text already in `out` stays at the front of `buf`.
        out.resize_and_overwrite(start + a + 2 * (n - a), [&](char* buf, size_t) {
            char* p = buf + start + a;
            for (size_t i = a; i < n; ++i) p = write_utf8(p, units[i]);
            return static_cast<size_t>(p - buf);
        });
        return;
    }
    const auto units = s.units16();
    out.resize_and_overwrite(start + 3 * n, [&](char* buf, size_t) {
        char* p = buf + start;
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = units[i];
            if (c < 0x80) {
                *p++ = static_cast<char>(c);
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                    // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                    // Skips the low unit, which the loop would otherwise meet again as a lone
                    // surrogate.
                    ++i;
                } else {
                    // U+FFFD takes three bytes, which stays within the room of three per unit.
                    c = 0xFFFD;
                }
            }
            p = write_utf8(p, c);
        }
        return static_cast<size_t>(p - buf);
    });
}

namespace {

bool is_printable(uint32_t c) {
    // Tested first because a space belongs to the space separators that are refused below.
    if (c == ' ') return true;
    const UChar32 ch = static_cast<UChar32>(c);
    switch (u_charType(ch)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return false;
        default: break;
    }
    if (u_hasBinaryProperty(ch, UCHAR_WHITE_SPACE)) return false;
    // Catches invisible characters whose category is a letter, such as U+115F.
    if (u_hasBinaryProperty(ch, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
    // Combining marks would attach to the quote or character before them, so they are escaped.
    if (u_hasBinaryProperty(ch, UCHAR_GRAPHEME_EXTEND)) return false;
    return true;
}

void debug_char(std::string& out, uint32_t c) {
    switch (c) {
        case 0: out += "\\0"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\'': out += "\\'"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    if (is_printable(c))
        put_utf8(out, c);
    else
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
}

}  // namespace

void str_debug_fmt(WStr s, std::string& out) {
    out.push_back('"');
    const size_t n = s.len();
    if (!s.is_wide()) {
        // Narrow units are code points already and cannot be surrogates, so no pairing is needed.
        for (uint8_t u : s.units8()) debug_char(out, u);
    } else {
        const auto units = s.units16();
        for (size_t i = 0; i < n; ++i) {
            const uint16_t u = units[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                debug_char(out, 0x10000 + ((uint32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", u);
            } else {
                debug_char(out, u);
            }
        }
    }
    out.push_back('"');
}

std::string to_debug_string(WStr s) {
    std::string out;
    str_debug_fmt(s, out);
    return out;
}

}  // namespace vindle::wstr
