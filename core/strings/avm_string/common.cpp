/*
 * Builds the fixed table of common strings and interns each entry in the weak set. `create` points
 * every repr at static character data, so no text is copied, and fills the fields in the order
 * that `at` later decodes from an index. The set refers to its strings only weakly, so `trace` has
 * to visit the whole table to keep the entries alive.
 */
#include "core/strings/avm_string/common.hpp"

#include "base/fatal.hpp"
#include "core/strings/avm_string/interner.hpp"

namespace vindle::common {

namespace {

// The units of the one-character strings: entry n points at byte n.
constexpr char ASCII_CHARS[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};

// The units of "10".."99", two by two.
constexpr char TWO_DIGITS[] =
    "10111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374757677787980818283848586878889"
    "90919293949596979899";
// The 1 is the terminating null of the literal.
static_assert(sizeof TWO_DIGITS == 2 * 90 + 1);
// And of "00".."09".
constexpr char ZERO_AND_DIGIT[] = "00010203040506070809";
static_assert(sizeof ZERO_AND_DIGIT == 2 * 10 + 1);

using Field = AvmAtom CommonStrings::*;
// This list and `NAMED_TEXTS` expand the same include, so position i names a field here and its
// text there.
constexpr Field NAMED_FIELDS[] = {
#define VINDLE_COMMON_STRING(field, text) &CommonStrings::field,
#include "core/strings/avm_string/common_names.inc"
#undef VINDLE_COMMON_STRING
};
constexpr std::string_view NAMED_TEXTS[] = {
#define VINDLE_COMMON_STRING(field, text) text,
#include "core/strings/avm_string/common_names.inc"
#undef VINDLE_COMMON_STRING
};
// A name added to the include changes this count and `COUNT`, and moves the index of every entry
// after it.
static_assert(std::size(NAMED_FIELDS) == 356, "356 named common strings");
static_assert(128 + 1 + std::size(NAMED_FIELDS) + 90 + 10 == CommonStrings::COUNT);

// Inserts without a `find` first, so `text` must not be in the set yet; a repeated text would give
// two atoms that compare unequal.
AvmAtom intern_new_static(gc::Mutation& mc, WeakStringSet& set, wstr::WStr text) {
    gc::Gc<AvmStringRepr> r = AvmStringRepr::new_static(mc, text, true);
    // Lookups hash with the same function; another one here would hide the entry from them.
    set.insert(mc, r, wstr::str_hash_fnv(text));
    return AvmAtom::from_interned(r);
}

}  // namespace

CommonStrings CommonStrings::create(gc::Mutation& mc, WeakStringSet& set) {
    CommonStrings c;
    for (size_t n = 0; n < 128; ++n)
        c.ascii_chars[n] = intern_new_static(mc, set, wstr::WStr(std::string_view(ASCII_CHARS + n, 1)));
    // Length zero, but still at a real static address.
    c.str_empty = intern_new_static(mc, set, wstr::WStr(std::string_view(ASCII_CHARS, 0)));
    for (size_t i = 0; i < std::size(NAMED_FIELDS); ++i)
        c.*NAMED_FIELDS[i] = intern_new_static(mc, set, wstr::WStr(NAMED_TEXTS[i]));
    // Entry n is the text of n + 10: n = 32 reads offset 64, "42".
    for (size_t n = 0; n < 90; ++n)
        c.two_digit_numbers[n] =
            intern_new_static(mc, set, wstr::WStr(std::string_view(TWO_DIGITS + 2 * n, 2)));
    for (size_t n = 0; n < 10; ++n)
        c.zero_and_digit[n] =
            intern_new_static(mc, set, wstr::WStr(std::string_view(ZERO_AND_DIGIT + 2 * n, 2)));
    return c;
}

AvmAtom CommonStrings::at(size_t index) const {
    if (index < 128) return ascii_chars[index];
    if (index == 128) return str_empty;
    if (index - 129 < std::size(NAMED_FIELDS)) return this->*NAMED_FIELDS[index - 129];
    // The index is at least 485 here, so the subtraction cannot wrap: 485 gives "10", 574 gives
    // "99".
    if (const size_t n = index - 129 - std::size(NAMED_FIELDS); n < two_digit_numbers.size())
        return two_digit_numbers[n];
    // 575 gives "00" and 584 "09"; 585 falls through to the fatal error.
    if (const size_t n = index - 129 - std::size(NAMED_FIELDS) - two_digit_numbers.size();
        n < zero_and_digit.size())
        return zero_and_digit[n];
    vindle::fatal("common string index out of range");
}

void CommonStrings::trace(gc::Tracer& t) const {
    for (const AvmAtom& a : ascii_chars) t.visit(a.repr());
    t.visit(str_empty.repr());
    for (Field f : NAMED_FIELDS) t.visit((this->*f).repr());
    for (const AvmAtom& a : two_digit_numbers) t.visit(a.repr());
    for (const AvmAtom& a : zero_and_digit) t.visit(a.repr());
}

}  // namespace vindle::common
