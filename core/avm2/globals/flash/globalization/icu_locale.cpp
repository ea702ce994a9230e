// ICU behind flash.globalization. Formatters are opened once per locale and
// set of slots and kept in small caches (the player's thread only), since
// opening one costs far more than a format.

#include "core/avm2/globals/flash/globalization/icu_locale.hpp"

#include <unicode/localematcher.h>
#include <unicode/locid.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

#include "core/avm2/globals/flash/globalization/utf16_scratch.hpp"

namespace vindle::avm2::icu {

namespace {

// Both a name that may be asked for, which icu_id_of maps to ICU's default locale, and the name
// reported when no more than ICU's root data serves.
constexpr std::string_view DEFAULT_NAME = "i-default";

// ICU's UChar is a 16-bit type whose exact definition depends on how ICU is configured, so the
// casts are gathered here. They change the type of the pointer and copy nothing.
const UChar* uc(const char16_t* p) { return reinterpret_cast<const UChar*>(p); }
UChar* uc(char16_t* p) { return reinterpret_cast<UChar*>(p); }
// ICU counts in int32_t. Without the clamp a huge length could turn negative, and ICU takes -1 to
// mean text that ends at a zero.
int32_t len32(size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }

// Turns an ICU id into a language tag, such as "de_DE" into "de-DE". An id that ICU cannot
// convert, or whose tag leaves no room for the terminator, is returned as it stands.
std::string tag_of(const char* id) {
    if (id == nullptr || *id == 0 || std::strcmp(id, "root") == 0) return std::string(DEFAULT_NAME);
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode s = U_ZERO_ERROR;
    const int32_t n = uloc_toLanguageTag(id, buf, sizeof buf, false, &s);
    if (U_FAILURE(s) || n <= 0 || n >= static_cast<int32_t>(sizeof buf)) return id;
    return std::string(buf, static_cast<size_t>(n));
}

// Whether `served` is `requested` or one of its parents ("de" for "de_DE").
bool serves(std::string_view requested, std::string_view served) {
    // For "de_DE" and "de" the prefix matches and '_' follows, so it is served; for "den" and "de"
    // the 'n' that follows rules it out. A longer `served` fails this test, which keeps the index
    // below in range.
    if (requested.substr(0, served.size()) != served) return false;
    return requested.size() == served.size() || requested[served.size()] == '_' ||
           requested[served.size()] == '@';
}

// Compares the id asked for with `valid`, the locale ICU found data for. If that is the locale or
// a parent, the request's own tag is reported: "de_DE" served by "de" still gives "de-DE". Root
// data gives DEFAULT_NAME, with a warning unless the id was empty. Otherwise the locale that stood
// in is reported, and the status tells the host's default from any other. icu_id keeps the request
// throughout.
ResolvedLocale resolve_with(const std::string& icu_id, const char* valid) {
    ResolvedLocale r;
    r.icu_id = icu_id;
    const std::string_view v = valid == nullptr ? std::string_view() : std::string_view(valid);
    if (v.empty() || v == "root") {
        r.status = icu_id.empty() ? Status::NoError : Status::UsingDefaultWarning;
        r.actual_tag = std::string(DEFAULT_NAME);
    } else if (serves(icu_id, v)) {
        r.actual_tag = tag_of(icu_id.c_str());
    } else {
        r.status = v == uloc_getDefault() ? Status::UsingDefaultWarning : Status::UsingFallbackWarning;
        r.actual_tag = tag_of(std::string(v).c_str());
    }
    return r;
}

std::u16string to_u16(const UChar* p, int32_t n) {
    return std::u16string(reinterpret_cast<const char16_t*>(p), static_cast<size_t>(std::max(n, 0)));
}

// Writes a code point as one unit or a surrogate pair. 0x1D7CE less 0x10000 is 0xD7CE; its upper
// bits 0x35 give 0xD835 and its lower ten bits 0x3CE give 0xDFCE.
std::u16string code_point_text(uint32_t cp) {
    std::u16string s;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        s.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
        s.push_back(static_cast<char16_t>(cp & 0xFFFF));
    }
    return s;
}

// The reverse of code_point_text: 0xD835 and 0xDFCE give 0x1D7CE again. Empty text gives 48, the
// digit zero of ASCII, and a surrogate without its partner is returned as a plain unit.
uint32_t first_code_point(const std::u16string& s) {
    if (s.empty()) return 48;
    if (s.size() >= 2 && s[0] >= 0xD800 && s[0] < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000)
        return 0x10000 + ((static_cast<uint32_t>(s[0]) - 0xD800) << 10) +
               (static_cast<uint32_t>(s[1]) - 0xDC00);
    return s[0];
}

// A symbol of more than 64 units counts as a failure in ICU and comes back empty, so the unfilled
// part of the buffer is not read.
std::u16string get_symbol(const UNumberFormat* f, UNumberFormatSymbol sym) {
    UChar buf[64];
    UErrorCode s = U_ZERO_ERROR;
    const int32_t n = unum_getSymbol(f, sym, buf, 64, &s);
    return U_FAILURE(s) ? std::u16string() : to_u16(buf, std::min(n, 64));
}

std::u16string get_pattern(const UNumberFormat* f) {
    UChar buf[256];
    UErrorCode s = U_ZERO_ERROR;
    // The false asks for the pattern in its neutral form, where '#', '0', ',' and '.' stand for
    // digits and separators whatever symbols the locale writes. layout_of depends on that.
    const int32_t n = unum_toPattern(f, false, buf, 256, &s);
    return U_FAILURE(s) ? std::u16string() : to_u16(buf, std::min(n, 256));
}

void set_symbol(UNumberFormat* f, UNumberFormatSymbol sym, std::u16string_view v) {
    UErrorCode s = U_ZERO_ERROR;
    unum_setSymbol(f, sym, uc(v.data()), len32(v.size()), &s);
}

void set_text(UNumberFormat* f, UNumberFormatTextAttribute attr, std::u16string_view v) {
    UErrorCode s = U_ZERO_ERROR;
    unum_setTextAttribute(f, attr, uc(v.data()), len32(v.size()), &s);
}

// The layouts of negative numbers and of currency amounts, by format number:
// 'n' the number, '-' the negative symbol, '¤' the currency.
constexpr std::array<std::u16string_view, 5> NEGATIVE_NUMBER = {u"(n)", u"-n", u"- n", u"n-", u"n -"};
// In this table and the next, the position is the format number that script sets and number_locale
// reports, so the order of the entries must stay as it is.
constexpr std::array<std::u16string_view, 4> POSITIVE_CURRENCY = {u"¤n", u"n¤", u"¤ n", u"n ¤"};
constexpr std::array<std::u16string_view, 16> NEGATIVE_CURRENCY = {
    u"(¤n)", u"-¤n",  u"¤-n",  u"¤n-",  u"(n¤)", u"-n¤",  u"n-¤",   u"n¤-",
    u"-n ¤", u"-¤ n", u"n ¤-", u"¤ n-", u"¤ -n", u"n- ¤", u"(¤ n)", u"(n ¤)"};

// The layout of one subpattern of a number pattern, in the letters above.
std::u16string layout_of(std::u16string_view pattern) {
    // A run of digit and separator characters becomes one 'n'. "#,##0.00 ¤" gives 'n' for its
    // first eight characters, then a space and the sign: "n ¤". Characters that are not listed,
    // such as quotes and direction marks, leave no trace in the layout.
    std::u16string out;
    bool in_number = false;
    for (char16_t c : pattern) {
        const bool number_char = c == u'#' || c == u'0' || c == u',' || c == u'.' || (c >= u'1' && c <= u'9');
        if (number_char) {
            if (!in_number) out.push_back(u'n');
            in_number = true;
            continue;
        }
        in_number = false;
        if (c == u'¤' || c == u'-' || c == u'(' || c == u')') {
            // A pattern may repeat the currency sign to ask for another form of the currency; the
            // repeats count as one, so the layout still matches the tables.
            if (c != u'¤' || out.empty() || out.back() != u'¤') out.push_back(c);
        } else if (c == u' ' || c == 0xA0 || c == 0x202F) {
            // Plain, no-break and narrow no-break spaces all become one plain space, the spelling
            // used in the tables. Leading spaces are dropped here and trailing ones after the
            // loop.
            if (!out.empty() && out.back() != u' ') out.push_back(u' ');
        }
    }
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

template <size_t N>
int32_t index_in(const std::array<std::u16string_view, N>& table, std::u16string_view layout,
                 int32_t otherwise) {
    // Table entries are compared whole, so a layout that differs by one space is not found and
    // gets `otherwise`.
    for (size_t i = 0; i < N; ++i)
        if (table[i] == layout) return static_cast<int32_t>(i);
    return otherwise;
}

// Text before and after the 'n' of a layout, with the currency and negative
// symbol put in.
std::pair<std::u16string, std::u16string> affixes(std::u16string_view layout, std::u16string_view currency,
                                                  std::u16string_view minus) {
    std::pair<std::u16string, std::u16string> r;
    // Text goes to the prefix until the 'n' switches the target to the suffix. The layout "-n ¤"
    // with "-" and "€" gives the prefix "-" and the suffix " €"; "(n)" gives "(" and ")".
    std::u16string* cur = &r.first;
    for (char16_t c : layout) {
        if (c == u'n') {
            cur = &r.second;
        } else if (c == u'¤') {
            cur->append(currency);
        } else if (c == u'-') {
            cur->append(minus);
        } else {
            cur->push_back(c);
        }
    }
    return r;
}

// Sizes of the digit groups: `primary` is the group next to the decimal separator, `secondary`
// those further left. `any` is false when the pattern names no size, which turns grouping off.
struct Grouping {
    int32_t primary = 3, secondary = 3;
    bool any = true;
};

// Reads sizes separated by semicolons. "3;2;*" gives 3 and 2, so 1234567 is grouped as 12,34,567;
// "3;*" uses 3 for both. Characters other than digits and ';' are skipped, the star among them,
// and sizes after the second have no effect.
Grouping parse_grouping(std::u16string_view pattern) {
    std::vector<int32_t> sizes;
    int32_t cur = -1;
    for (char16_t c : pattern) {
        if (c >= u'0' && c <= u'9') {
            // The cap at 99 stops a long row of digits from overflowing: "1000" goes 1, 10, 99,
            // 99. A size of zero is dropped by the tests for cur > 0.
            cur = std::min((cur < 0 ? 0 : cur) * 10 + (c - u'0'), 99);
        } else if (c == u';') {
            if (cur > 0) sizes.push_back(cur);
            cur = -1;
        }
    }
    if (cur > 0) sizes.push_back(cur);
    Grouping g;
    if (sizes.empty()) {
        g.any = false;
        return g;
    }
    g.primary = sizes[0];
    g.secondary = sizes.size() > 1 ? sizes[1] : sizes[0];
    return g;
}

// Writes the sizes in the form parse_grouping reads: 3 and 2 give "3;2;*", while a secondary size
// that is zero or equal to the first is left out, as in "3;*". A formatter without groups gives
// text that reads back as no grouping.
std::u16string grouping_text(const UNumberFormat* f) {
    const int32_t primary = unum_getAttribute(f, UNUM_GROUPING_SIZE);
    const int32_t secondary = unum_getAttribute(f, UNUM_SECONDARY_GROUPING_SIZE);
    if (primary <= 0) return u"";
    std::string t = std::to_string(primary) + ";";
    if (secondary > 0 && secondary != primary) t += std::to_string(secondary) + ";";
    t += "*";
    return std::u16string(t.begin(), t.end());
}

// Sole owner of an ICU number formatter, which it closes when destroyed. Moving leaves null
// behind, so each formatter is closed once however the cache shifts its entries.
struct NumberFormatHandle {
    UNumberFormat* f = nullptr;
    explicit NumberFormatHandle(UNumberFormat* p) : f(p) {}
    NumberFormatHandle(NumberFormatHandle&& o) noexcept : f(std::exchange(o.f, nullptr)) {}
    // Swapping rather than closing lets the old formatter go to the moved-from handle, whose
    // destructor closes it. When the deque erases from its middle, the emptied handle is passed
    // along in this way until it is destroyed.
    NumberFormatHandle& operator=(NumberFormatHandle&& o) noexcept {
        std::swap(f, o.f);
        return *this;
    }
    ~NumberFormatHandle() {
        if (f != nullptr) unum_close(f);
    }
};

// The slots an entry was made with, owned.
struct OwnedSlots {
    std::u16string decimal_separator, grouping_separator, negative_symbol, grouping_pattern, currency;
    uint32_t digits_type = 48;
    int32_t fractional_digits = 0, negative_number_format = 1, positive_currency = 0, negative_currency = 0;
    bool leading_zero = true, trailing_zeros = false, use_grouping = true;

    // Together with the kind and the id this is the key of the cache. A slot that shapes the
    // formatter must be compared here and copied in `of`; if it were left out, a formatter made
    // with an older value would be handed back.
    bool same(const NumberSlots& s, std::u16string_view cur, int32_t pos, int32_t neg) const {
        return digits_type == s.digits_type && fractional_digits == s.fractional_digits &&
               negative_number_format == s.negative_number_format && leading_zero == s.leading_zero &&
               trailing_zeros == s.trailing_zeros && use_grouping == s.use_grouping &&
               decimal_separator == s.decimal_separator && grouping_separator == s.grouping_separator &&
               negative_symbol == s.negative_symbol && grouping_pattern == s.grouping_pattern &&
               currency == cur && positive_currency == pos && negative_currency == neg;
    }
    static OwnedSlots of(const NumberSlots& s, std::u16string_view cur, int32_t pos, int32_t neg) {
        OwnedSlots o;
        o.decimal_separator = s.decimal_separator;
        o.grouping_separator = s.grouping_separator;
        o.negative_symbol = s.negative_symbol;
        o.grouping_pattern = s.grouping_pattern;
        o.currency = cur;
        o.digits_type = s.digits_type;
        o.fractional_digits = s.fractional_digits;
        o.negative_number_format = s.negative_number_format;
        o.positive_currency = pos;
        o.negative_currency = neg;
        o.leading_zero = s.leading_zero;
        o.trailing_zeros = s.trailing_zeros;
        o.use_grouping = s.use_grouping;
        return o;
    }
};

// One open formatter with what it was made from. Its slots are copies, since the caller's text may
// be gone by the next lookup.
struct NumberEntry {
    std::string icu_id;
    int kind;  // 0 number, 1 integer, 2 currency
    OwnedSlots slots;
    NumberFormatHandle handle;
};

// The limit holds for the number cache and the date cache separately, so up to sixteen formatters
// stay open between calls.
constexpr size_t CACHE_SIZE = 8;

// Sets the shared slots of numbers and currencies on a fresh formatter.
void apply_number_slots(UNumberFormat* f, const NumberSlots& s, bool integer) {
    // ICU keeps separate separators for plain numbers and for currency amounts. Both pairs are
    // set, so the same slots work for either kind of formatter.
    set_symbol(f, UNUM_DECIMAL_SEPARATOR_SYMBOL, s.decimal_separator);
    set_symbol(f, UNUM_MONETARY_SEPARATOR_SYMBOL, s.decimal_separator);
    set_symbol(f, UNUM_GROUPING_SEPARATOR_SYMBOL, s.grouping_separator);
    set_symbol(f, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL, s.grouping_separator);
    set_symbol(f, UNUM_MINUS_SIGN_SYMBOL, s.negative_symbol);
    // Giving the zero digit is enough for ICU to derive the other nine from the code points that
    // follow it. A digits_type of 0 leaves the locale's own digits in place.
    if (s.digits_type != 0) set_symbol(f, UNUM_ZERO_DIGIT_SYMBOL, code_point_text(s.digits_type));
    // Integers get no fraction digits whatever the slot says; other values are held to 0 to 20.
    // With 2 digits, 1.5 is written as 1.50 if trailing zeros are on and as 1.5 if not.
    const int32_t fraction = integer ? 0 : std::clamp(s.fractional_digits, 0, 20);
    unum_setAttribute(f, UNUM_MAX_FRACTION_DIGITS, fraction);
    unum_setAttribute(f, UNUM_MIN_FRACTION_DIGITS, s.trailing_zeros ? fraction : 0);
    unum_setAttribute(f, UNUM_MIN_INTEGER_DIGITS, s.leading_zero ? 1 : 0);
    const Grouping g = parse_grouping(s.grouping_pattern);
    // Grouping needs both the switch and at least one size in the pattern; without a size the
    // formatter's own sizes stay set but unused.
    unum_setAttribute(f, UNUM_GROUPING_USED, s.use_grouping && g.any ? 1 : 0);
    if (g.any) {
        unum_setAttribute(f, UNUM_GROUPING_SIZE, g.primary);
        unum_setAttribute(f, UNUM_SECONDARY_GROUPING_SIZE, g.secondary);
    }
    // ICU would otherwise round ties to the even digit. With this mode and two digits, 0.125
    // becomes 0.13 and not 0.12, and ties of negative numbers move away from zero too.
    unum_setAttribute(f, UNUM_ROUNDING_MODE, UNUM_ROUND_HALFUP);
}

// The caller owns the result, or gets null if ICU cannot open the locale. The slots go on first,
// and the negative affixes then replace those that came with the locale's pattern.
UNumberFormat* make_number_format(std::string_view icu_id, const NumberSlots& s, bool integer) {
    UErrorCode st = U_ZERO_ERROR;
    const std::string id(icu_id);
    UNumberFormat* f = unum_open(UNUM_DECIMAL, nullptr, 0, id.c_str(), nullptr, &st);
    if (U_FAILURE(st) || f == nullptr) return nullptr;
    apply_number_slots(f, s, integer);
    // The clamp keeps the table index valid for any number script has set. No layout in this table
    // has a currency sign, so the currency passed to affixes plays no part.
    const int32_t neg = std::clamp(s.negative_number_format, 0, 4);
    auto [prefix, suffix] = affixes(NEGATIVE_NUMBER[static_cast<size_t>(neg)], u"", s.negative_symbol);
    set_text(f, UNUM_NEGATIVE_PREFIX, prefix);
    set_text(f, UNUM_NEGATIVE_SUFFIX, suffix);
    return f;
}

// Opens the locale's currency formatter and puts the slots over it. Affixes are replaced only for
// a layout number that differs from `defaults`, so these have to be the defaults of the same
// locale. Null means that ICU could not open it.
UNumberFormat* make_currency_format(std::string_view icu_id, const NumberDefaults& defaults,
                                    const CurrencySlots& c) {
    UErrorCode st = U_ZERO_ERROR;
    const std::string id(icu_id);
    UNumberFormat* f = unum_open(UNUM_CURRENCY, nullptr, 0, id.c_str(), nullptr, &st);
    if (U_FAILURE(st) || f == nullptr) return nullptr;
    apply_number_slots(f, c.number, false);
    // The local and the international currency symbol are set alike, so the slot's text appears
    // whichever of the two the locale's pattern asks for.
    set_symbol(f, UNUM_CURRENCY_SYMBOL, c.currency);
    set_symbol(f, UNUM_INTL_CURRENCY_SYMBOL, c.currency);
    // The locale's own layouts keep ICU's spacing; other layouts are written out.
    if (c.positive_currency_format != defaults.positive_currency_format) {
        // The positive layouts hold no '-', so affixes gets no negative symbol that matters.
        // Layout 3, "n ¤", leaves the prefix empty and gives a suffix of a space and the currency.
        const int32_t p = std::clamp(c.positive_currency_format, 0, 3);
        auto [prefix, suffix] = affixes(POSITIVE_CURRENCY[static_cast<size_t>(p)], c.currency, u"");
        set_text(f, UNUM_POSITIVE_PREFIX, prefix);
        set_text(f, UNUM_POSITIVE_SUFFIX, suffix);
    }
    if (c.negative_currency_format != defaults.negative_currency_format) {
        // Parentheses and the negative symbol both come from the layout: 0, "(¤n)", puts "(" and
        // the currency before the number and ")" after it, without the symbol; 8, "-n ¤", puts the
        // symbol before it.
        const int32_t n = std::clamp(c.negative_currency_format, 0, 15);
        auto [prefix, suffix] =
            affixes(NEGATIVE_CURRENCY[static_cast<size_t>(n)], c.currency, c.number.negative_symbol);
        set_text(f, UNUM_NEGATIVE_PREFIX, prefix);
        set_text(f, UNUM_NEGATIVE_SUFFIX, suffix);
    }
    return f;
}

std::deque<NumberEntry>& number_cache() {
    static std::deque<NumberEntry> cache;
    return cache;
}

// Returns a formatter that stays owned by the cache: use it at once and do not close it, since a
// later call may push it out. Kind 2 needs `defaults` and `c`, which may be null for the others.
// The defaults are no part of the key, so a given id must come with the same ones each time.
UNumberFormat* cached_format(std::string_view icu_id, int kind, const NumberSlots& s,
                             std::u16string_view currency, int32_t pos, int32_t neg,
                             const NumberDefaults* defaults, const CurrencySlots* c) {
    auto& cache = number_cache();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->kind == kind && it->icu_id == icu_id && it->slots.same(s, currency, pos, neg)) {
            // A hit moves to the front, so the back holds the entry that has gone unused longest
            // and is the one dropped when the cache is full.
            if (it != cache.begin()) {
                NumberEntry e = std::move(*it);
                cache.erase(it);
                cache.push_front(std::move(e));
            }
            return cache.front().handle.f;
        }
    }
    UNumberFormat* f =
        kind == 2 ? make_currency_format(icu_id, *defaults, *c) : make_number_format(icu_id, s, kind == 1);
    if (f == nullptr) return nullptr;
    cache.push_front(
        NumberEntry{std::string(icu_id), kind, OwnedSlots::of(s, currency, pos, neg), NumberFormatHandle(f)});
    if (cache.size() > CACHE_SIZE) cache.pop_back();
    return f;
}

// Writes a value with a cached formatter, or gives nothing if it could not be opened or ICU fails.
std::optional<std::u16string> run_format(UNumberFormat* f, double value, bool integer) {
    if (f == nullptr) return std::nullopt;
    UChar buf[128];
    UErrorCode s = U_ZERO_ERROR;
    // Integers go to ICU as int64 while they fit; the limit lies a little below 2^63, where the
    // cast would be undefined. Larger values, infinities and NaN fail the test and are written as
    // doubles.
    int32_t n = integer && std::abs(value) < 9.2e18
                    ? unum_formatInt64(f, static_cast<int64_t>(value), buf, 128, nullptr, &s)
                    : unum_formatDouble(f, value, buf, 128, nullptr, &s);
    // On overflow ICU still returns the length it needs, so the second try allocates exactly that.
    // No room is left for a terminator, which ICU reports as a warning and not as an error.
    if (s == U_BUFFER_OVERFLOW_ERROR) {
        std::u16string big(static_cast<size_t>(n), u'\0');
        s = U_ZERO_ERROR;
        n = unum_formatDouble(f, value, uc(big.data()), n, nullptr, &s);
        if (U_FAILURE(s) && s != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
        return big;
    }
    if (U_FAILURE(s)) return std::nullopt;
    return to_u16(buf, n);
}

struct DateFormatClose {
    void operator()(UDateFormat* f) const { udat_close(f); }
};

// An open date formatter with its key: the same locale and pattern need two entries when both UTC
// and the host's zone are used, since the zone is fixed at opening.
struct DateEntry {
    std::string icu_id;
    std::u16string pattern;
    bool utc;
    std::unique_ptr<UDateFormat, DateFormatClose> f;
};

std::deque<DateEntry>& date_cache() {
    static std::deque<DateEntry> cache;
    return cache;
}

// The formatter returned stays owned by the cache and may be closed by a later call. Unlike
// cached_format, a hit does not move its entry, so the one opened first is dropped first.
UDateFormat* open_date_format(std::string_view icu_id, std::u16string_view pattern, bool utc) {
    auto& cache = date_cache();
    for (const DateEntry& e : cache)
        if (e.utc == utc && e.icu_id == icu_id && e.pattern == pattern) return e.f.get();
    const std::string id(icu_id);
    UErrorCode s = U_ZERO_ERROR;
    // A null zone makes ICU use its default time zone; the 3 below is the length of "UTC".
    const UChar* zone = utc ? uc(u"UTC") : nullptr;
    UDateFormat* f = udat_open(UDAT_PATTERN, UDAT_PATTERN, id.c_str(), zone, zone == nullptr ? 0 : 3,
                               uc(pattern.data()), len32(pattern.size()), &s);
    if (U_FAILURE(s) || f == nullptr) return nullptr;
    cache.push_front(
        DateEntry{id, std::u16string(pattern), utc, std::unique_ptr<UDateFormat, DateFormatClose>(f)});
    if (cache.size() > CACHE_SIZE) cache.pop_back();
    return f;
}

// Maps the numbers of the script's styles to ICU's. Style 3 gives ICU's full form for a date but
// the medium form for a time, so medium and long times look the same and do not carry the zone
// name.
UDateFormatStyle date_style_of(int style, bool date) {
    switch (style) {
        case 1: return UDAT_SHORT;
        case 2: return UDAT_MEDIUM;
        case 3: return date ? UDAT_FULL : UDAT_MEDIUM;
        case 4: return UDAT_FULL;
        default: return UDAT_NONE;
    }
}

}  // namespace

std::string_view status_name(Status s) {
    switch (s) {
        case Status::NoError: return "noError";
        case Status::UsingDefaultWarning: return "usingDefaultWarning";
        case Status::UsingFallbackWarning: return "usingFallbackWarning";
        case Status::IllegalArgumentError: return "illegalArgumentError";
        case Status::ParseError: return "parseError";
        case Status::UnsupportedError: return "unsupportedError";
        case Status::PlatformApiFailed: return "platformAPIFailed";
    }
    // Reached when the value is none of the enumerators above.
    return "errorCodeUnknown";
}

// Turns a requested name into an ICU id: "en_US" is read as "en-US" and gives "en_US". The callers
// tell two results apart: empty text for an empty request, which ICU takes as the root locale, and
// nothing for a name that is malformed or too long.
std::optional<std::string> icu_id_of(std::string_view requested) {
    std::string tag(requested);
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (tag == DEFAULT_NAME) return std::string(uloc_getDefault());
    if (tag.empty()) return std::string();
    if (tag.size() >= ULOC_FULLNAME_CAPACITY) return std::nullopt;
    char buf[ULOC_FULLNAME_CAPACITY];
    int32_t parsed = 0;
    UErrorCode s = U_ZERO_ERROR;
    // ICU reads as much of a tag as it can and stops at the first bad part without an error.
    // Comparing the length it read with that of the tag rejects names that are only partly valid.
    const int32_t n = uloc_forLanguageTag(tag.c_str(), buf, sizeof buf, &parsed, &s);
    if (U_FAILURE(s) || n <= 0 || n >= static_cast<int32_t>(sizeof buf) ||
        parsed != static_cast<int32_t>(tag.size()))
        return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

// Opens a decimal formatter just to learn which locale ICU has data for. A malformed name does not
// fail: the host's default locale takes its place, with a warning, so callers get a usable icu_id.
ResolvedLocale resolve_locale(std::string_view requested) {
    const std::optional<std::string> id = icu_id_of(requested);
    if (!id) {
        ResolvedLocale r;
        r.icu_id = uloc_getDefault();
        r.actual_tag = tag_of(r.icu_id.c_str());
        r.status = Status::UsingDefaultWarning;
        return r;
    }
    UErrorCode s = U_ZERO_ERROR;
    UNumberFormat* f = unum_open(UNUM_DECIMAL, nullptr, 0, id->c_str(), nullptr, &s);
    if (U_FAILURE(s) || f == nullptr) return resolve_with(*id, nullptr);
    UErrorCode s2 = U_ZERO_ERROR;
    // The name ICU returns belongs to the formatter, so resolve_with has to copy it before the
    // formatter is closed.
    ResolvedLocale r = resolve_with(*id, unum_getLocaleByType(f, ULOC_VALID_LOCALE, &s2));
    unum_close(f);
    return r;
}

// -- Preferred locales ------------------------------------------------------

namespace {

// Hands ICU's matcher a list of locales in order.
class LocaleList final : public ::icu::Locale::Iterator {
public:
    // Keeps a reference, so the list and the locales it points to must outlive the iterator.
    explicit LocaleList(const std::vector<const ::icu::Locale*>& locales) : locales_(locales) {}
    UBool hasNext() const override { return next_ < locales_.size(); }
    const ::icu::Locale& next() override { return *locales_[next_++]; }

private:
    const std::vector<const ::icu::Locale*>& locales_;
    size_t next_ = 0;
};

// Gives nothing for names that cannot take part in matching: malformed, empty or refused by ICU.
std::optional<::icu::Locale> matchable_locale(std::string_view name) {
    const std::optional<std::string> id = icu_id_of(name);
    if (!id || id->empty()) return std::nullopt;
    ::icu::Locale locale(id->c_str());
    if (locale.isBogus()) return std::nullopt;
    return locale;
}

}  // namespace

// Returns indices into `have`, best match first, by asking ICU for the best candidate again and
// again and removing it each time. Candidates that suit none of the wanted locales are left out,
// as are names that do not parse, so the result can be shorter than `have`. With no usable wanted
// locale it is empty.
std::vector<size_t> preferred_locales(std::span<const std::string> want, std::span<const std::string> have) {
    std::vector<::icu::Locale> wanted;
    for (const std::string& w : want)
        if (std::optional<::icu::Locale> l = matchable_locale(w)) wanted.push_back(std::move(*l));
    std::vector<const ::icu::Locale*> wanted_list;
    // The pointers are taken after `wanted` is complete, since growing the vector would move the
    // locales they point to.
    for (const ::icu::Locale& l : wanted) wanted_list.push_back(&l);

    // The candidates still unchosen, with their indices in `have`.
    std::vector<::icu::Locale> locales;
    std::vector<size_t> index;
    for (size_t i = 0; i < have.size(); ++i)
        if (std::optional<::icu::Locale> l = matchable_locale(have[i])) {
            locales.push_back(std::move(*l));
            index.push_back(i);
        }

    std::vector<size_t> out;
    if (wanted.empty()) return out;
    while (!locales.empty()) {
        UErrorCode s = U_ZERO_ERROR;
        ::icu::LocaleMatcher::Builder builder;
        // Without this the matcher would answer with a default when nothing fits, and each
        // remaining candidate would end up in the result. Now it reports index -1, which ends the
        // loop.
        builder.setNoDefaultLocale();
        for (const ::icu::Locale& l : locales) builder.addSupportedLocale(l);
        ::icu::LocaleMatcher matcher = builder.build(s);
        if (U_FAILURE(s)) break;
        // Matching uses up the iterator, so each round needs a new one.
        LocaleList desired(wanted_list);
        ::icu::LocaleMatcher::Result best = matcher.getBestMatchResult(desired, s);
        const int32_t k = best.getSupportedIndex();
        if (U_FAILURE(s) || k < 0 || static_cast<size_t>(k) >= locales.size()) break;
        out.push_back(index[static_cast<size_t>(k)]);
        // Both vectors lose the same position and stay in step. If the first of three candidates
        // is chosen, `index` goes from 0, 1, 2 to 1, 2, and a later k of 0 means have[1].
        locales.erase(locales.begin() + k);
        index.erase(index.begin() + k);
    }
    return out;
}

// -- Collator ---------------------------------------------------------------

std::unique_ptr<Collator> Collator::open(std::string_view requested) {
    // A malformed name gives null here, where resolve_locale would fall back to the default
    // locale; the same goes for a collator that ICU cannot open.
    const std::optional<std::string> id = icu_id_of(requested);
    if (!id) return nullptr;
    UErrorCode s = U_ZERO_ERROR;
    UCollator* c = ucol_open(id->c_str(), &s);
    if (U_FAILURE(s) || c == nullptr) return nullptr;
    std::unique_ptr<Collator> out(new Collator());
    // From here on the Collator owns the handle and its destructor closes it.
    out->handle_ = c;
    UErrorCode s2 = U_ZERO_ERROR;
    out->locale_ = resolve_with(*id, ucol_getLocaleByType(c, ULOC_VALID_LOCALE, &s2));
    return out;
}

Collator::~Collator() {
    if (handle_ != nullptr) ucol_close(static_cast<UCollator*>(handle_));
}

bool Collator::set_options(uint8_t options) {
    namespace o = collator_option;
    auto* c = static_cast<UCollator*>(handle_);
    const bool case_ = (options & o::IGNORE_CASE) != 0, accents = (options & o::IGNORE_DIACRITICS) != 0;
    // Accents are the second level of difference and case the third, so
    // ignoring case alone stops at the second; ignoring accents alone needs
    // the separate case level.
    UColAttributeValue strength = UCOL_TERTIARY;
    if (accents)
        strength = UCOL_PRIMARY;
    else if (case_)
        strength = UCOL_SECONDARY;
    // ICU's setters do nothing once the status holds an error, so one check at the end covers all
    // of them.
    UErrorCode s = U_ZERO_ERROR;
    // The ranks depend on these settings, the numeric one for example, so the next compare of two
    // narrow texts has to build them again.
    first_rank_ready_ = false;
    ucol_setStrength(c, strength);
    ucol_setAttribute(c, UCOL_CASE_LEVEL, accents && !case_ ? UCOL_ON : UCOL_OFF, &s);
    // Shifted handling makes spaces and punctuation count for nothing at the first three levels,
    // and the strength set above does not go beyond the third.
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING,
                      (options & o::IGNORE_SYMBOLS) != 0 ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &s);
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, (options & o::NUMERIC_COMPARISON) != 0 ? UCOL_ON : UCOL_OFF,
                      &s);
    return U_SUCCESS(s);
}

int Collator::compare(std::span<const char16_t> a, std::span<const char16_t> b) const {
    // ICU's results are -1, 0 and 1 themselves: a mapping would branch on
    // the (unpredictable) order of every pair.
    static_assert(UCOL_LESS == -1 && UCOL_EQUAL == 0 && UCOL_GREATER == 1);
    return ucol_strcoll(static_cast<const UCollator*>(handle_), uc(a.data()), len32(a.size()), uc(b.data()),
                        len32(b.size()));
}

// Fills a table that lets compare settle most pairs by their first letters. Rank 0 means that the
// letter cannot decide; other ranks rise with the primary weight, and letters of equal weight
// share one. The method writes members although it is const, so a collator must not be used by two
// threads at once.
void Collator::rank_first_letters() const {
    first_rank_.fill(0);
    // Set before the work starts: if ICU fails below, the table stays at zero, compare hands each
    // pair to ICU, and the attempt is not repeated until the options change.
    first_rank_ready_ = true;
    const auto* c = static_cast<const UCollator*>(handle_);
    UErrorCode s = U_ZERO_ERROR;
    // The same settings at the primary strength alone (without the case
    // level, which would part a letter from its capital).
#if U_ICU_VERSION_MAJOR_NUM >= 71
    UCollator* primary = ucol_clone(c, &s);
#else
    UCollator* primary = ucol_safeClone(c, nullptr, nullptr, &s);
#endif
    if (U_FAILURE(s) || primary == nullptr) return;
    // The strength is changed on the clone alone; the collator itself keeps the settings that
    // set_options gave it.
    ucol_setStrength(primary, UCOL_PRIMARY);
    ucol_setAttribute(primary, UCOL_CASE_LEVEL, UCOL_OFF, &s);
    USet* contractions = uset_openEmpty();
    USet* expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(c, contractions, expansions, true, &s);
    // Marks the characters below 256 that begin a contraction. Where "ch" sorts as a letter of its
    // own, the weight of a leading 'c' depends on what follows, so 'c' must keep rank 0.
    std::array<bool, 256> undecided{};
    bool usable = U_SUCCESS(s);
    const int32_t items = usable ? uset_getItemCount(contractions) : 0;
    for (int32_t i = 0; i < items && usable; ++i) {
        UChar32 start = 0, end = 0;
        UChar text[64];
        UErrorCode is = U_ZERO_ERROR;
        const int32_t n = uset_getItem(contractions, i, &start, &end, text, 64, &is);
        // An item that cannot be read, for example one longer than the buffer, might start with
        // any letter, so the whole table is given up.
        if (U_FAILURE(is)) {
            usable = false;
        } else if (n > 0) {
            // A positive length means the item is a string, of which just the first unit matters
            // here; length 0 means a range of single characters from start to end.
            if (text[0] < 256) undecided[text[0]] = true;
        } else {
            for (UChar32 u = start; u <= end && u < 256; ++u) undecided[static_cast<size_t>(u)] = true;
        }
    }
    const bool numeric = ucol_getAttribute(c, UCOL_NUMERIC_COLLATION, &s) == UCOL_ON;
    auto order = [&](const UChar* x, int32_t nx, const UChar* y, int32_t ny) {
        return ucol_strcoll(primary, x, nx, y, ny);
    };
    // Letters of one weight, and letters that expand (ä as a and its
    // diaeresis, ß as two s): these take the rank of the single-weight
    // letter their first weight is, found as the last letter z not after
    // them for which they come before z followed by U+FFFF.
    std::vector<UChar> single, expanding;
    for (UChar u = 0; u < 256 && usable; ++u) {
        // In numeric mode digits are weighed as a whole number: 10 comes after 9 although 1 comes
        // before 9, so a first digit decides nothing.
        if (undecided[u] || (numeric && u >= u'0' && u <= u'9')) continue;
        // No primary weight: equal to the empty text at the primary strength.
        if (order(&u, 1, &u, 0) == UCOL_EQUAL) continue;
        (uset_contains(expansions, u) ? expanding : single).push_back(u);
    }
    if (usable && U_SUCCESS(s)) {
        std::sort(single.begin(), single.end(),
                  [&](UChar x, UChar y) { return order(&x, 1, &y, 1) == UCOL_LESS; });
        uint32_t rank = 0;
        // The sorted letters are numbered from 1, and the number rises where the primary weight
        // does: a, A, b get 1, 1, 2. Past 255 the rank would not fit its byte, so the remaining
        // letters keep 0.
        for (size_t i = 0; i < single.size(); ++i) {
            if (i == 0 || order(&single[i - 1], 1, &single[i], 1) != UCOL_EQUAL) ++rank;
            if (rank > 255) break;
            first_rank_[single[i]] = static_cast<uint8_t>(rank);
        }
        for (UChar x : expanding) {
            // `single` is sorted by the same order, which the binary search needs. It finds the
            // first letter after x; the one before it is the candidate.
            const auto after = std::partition_point(
                single.begin(), single.end(), [&](UChar z) { return order(&z, 1, &x, 1) != UCOL_GREATER; });
            if (after == single.begin()) continue;
            const UChar z[2] = {*(after - 1), 0xFFFF};
            // U+FFFF sorts after all other characters, so z followed by it lies beyond any text
            // that starts with z's weight. For ß, which sorts as ss, the candidate is s: ss comes
            // before s and U+FFFF, so ß shares the rank of s. If the test fails, x keeps 0.
            if (order(&x, 1, z, 2) == UCOL_LESS) first_rank_[x] = first_rank_[z[0]];
        }
    }
    uset_close(expansions);
    uset_close(contractions);
    ucol_close(primary);
}

int Collator::compare(wstr::WStr a, wstr::WStr b) const {
    // The first weight of a text is that of its first letter when the letter
    // starts no contraction and has a single, non-ignorable weight; two
    // different first weights order the texts at every strength. Narrow
    // texts hold no combining marks, so nothing after the letter can change
    // its weight.
    if (!a.is_wide() && !b.is_wide() && !a.is_empty() && !b.is_empty()) {
        // Built on the first compare that can use it, so a collator that meets no two narrow texts
        // does not pay for it.
        if (!first_rank_ready_) [[unlikely]]
            rank_first_letters();
        const int x = first_rank_[*static_cast<const uint8_t*>(a.data())];
        const int y = first_rank_[*static_cast<const uint8_t*>(b.data())];
        // If a ranks before b, "apple" and "Banana" are settled here, while "apple" and "Avocado"
        // share a rank and need the full compare. A zero on either side also falls through.
        if (x != y && x != 0 && y != 0) return x < y ? -1 : 1;
    }
    // Both texts widened and handed to ICU in one call: the compare of two
    // short words costs little more than a call and the copies.
    const globals::flash::globalization::Utf16Scratch ua(a), ub(b);
    return ucol_strcoll(static_cast<const UCollator*>(handle_), uc(ua.units().data()),
                        len32(ua.units().size()), uc(ub.units().data()), len32(ub.units().size()));
}

// These are the locales of ICU's collation data; the date formatter's list of available names is
// taken from here as well.
std::vector<std::string> available_locales() {
    std::vector<std::string> out;
    const int32_t n = ucol_countAvailable();
    out.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) out.push_back(tag_of(ucol_getAvailable(i)));
    // Different ICU ids can end in the same tag, and std::unique removes only neighbours, so the
    // list is sorted first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// -- Numbers and currencies -------------------------------------------------

NumberLocale number_locale(std::string_view requested, bool currency) {
    // Reads from a fresh formatter what the slots start with in a locale. The layouts become
    // format numbers by way of layout_of and the tables, the same tables that later turn numbers
    // back into affixes.
    NumberLocale out;
    out.locale = resolve_locale(requested);
    UErrorCode s = U_ZERO_ERROR;
    UNumberFormat* f = unum_open(currency ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0,
                                 out.locale.icu_id.c_str(), nullptr, &s);
    NumberDefaults& d = out.defaults;
    if (U_FAILURE(s) || f == nullptr) {
        // The defaults filled in here let a formatter object be set up even so; this status
        // replaces the one from resolving the name.
        out.locale.status = Status::PlatformApiFailed;
        d.decimal_separator = u".";
        d.grouping_separator = u",";
        d.negative_symbol = u"-";
        d.grouping_pattern = u"3;*";
        return out;
    }
    d.decimal_separator =
        get_symbol(f, currency ? UNUM_MONETARY_SEPARATOR_SYMBOL : UNUM_DECIMAL_SEPARATOR_SYMBOL);
    d.grouping_separator =
        get_symbol(f, currency ? UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL : UNUM_GROUPING_SEPARATOR_SYMBOL);
    d.negative_symbol = get_symbol(f, UNUM_MINUS_SIGN_SYMBOL);
    // Stores the code point of the locale's zero, from which apply_number_slots gives ICU the
    // whole set of digits.
    d.digits_type = first_code_point(get_symbol(f, UNUM_ZERO_DIGIT_SYMBOL));
    d.grouping_pattern = grouping_text(f);
    d.use_grouping = unum_getAttribute(f, UNUM_GROUPING_USED) != 0;
    d.fractional_digits = unum_getAttribute(f, UNUM_MAX_FRACTION_DIGITS);
    // Trailing zeros are on when the least and the greatest number of fraction digits agree and
    // are not zero: 2 and 2 count, 0 and 3 do not.
    d.trailing_zeros =
        unum_getAttribute(f, UNUM_MIN_FRACTION_DIGITS) == d.fractional_digits && d.fractional_digits > 0;
    d.leading_zero = unum_getAttribute(f, UNUM_MIN_INTEGER_DIGITS) > 0;
    const std::u16string pattern = get_pattern(f);
    // A pattern may hold a second part for negative numbers after ';'. Without one, ICU puts the
    // minus sign before the positive form, so '-' is put before the layout: "n ¤" is found at 3 in
    // the positive table, and "-n ¤" at 8 in the negative one.
    const size_t semi = pattern.find(u';');
    const std::u16string positive = layout_of(std::u16string_view(pattern).substr(0, semi));
    const std::u16string negative = semi == std::u16string::npos
                                        ? u"-" + positive
                                        : layout_of(std::u16string_view(pattern).substr(semi + 1));
    if (currency) {
        // A layout missing from the tables is reported as 0, "¤n", or 1, "-¤n"; for plain numbers
        // below it is 1, "-n".
        d.positive_currency_format = index_in(POSITIVE_CURRENCY, positive, 0);
        d.negative_currency_format = index_in(NEGATIVE_CURRENCY, negative, 1);
        UChar code[4] = {};
        UErrorCode cs = U_ZERO_ERROR;
        const int32_t n = unum_getTextAttribute(f, UNUM_CURRENCY_CODE, code, 4, &cs);
        // An ISO currency code has three letters; the fourth unit of the buffer leaves room for
        // the terminator.
        if (U_SUCCESS(cs)) d.currency_iso_code = to_u16(code, std::min(n, 3));
        d.currency_symbol = get_symbol(f, UNUM_CURRENCY_SYMBOL);
    } else {
        d.negative_number_format = index_in(NEGATIVE_NUMBER, negative, 1);
    }
    unum_close(f);
    return out;
}

// Integers and other numbers use different kinds in the cache, because their formatters differ in
// fraction digits. The currency fields of the key stay the same for both.
std::optional<std::u16string> format_number(std::string_view icu_id, const NumberSlots& slots, double value,
                                            bool integer) {
    return run_format(cached_format(icu_id, integer ? 1 : 0, slots, u"", 0, 0, nullptr, nullptr), value,
                      integer);
}

// The currency text and both layout numbers are part of the key, so changing one of them opens
// another formatter.
std::optional<std::u16string> format_currency(std::string_view icu_id, const NumberDefaults& defaults,
                                              const CurrencySlots& slots, double value) {
    return run_format(cached_format(icu_id, 2, slots.number, slots.currency, slots.positive_currency_format,
                                    slots.negative_currency_format, &defaults, &slots),
                      value, false);
}

// Finds the first number in the text and returns its value with its start and end in UTF-16 units:
// "abc 12" gives 12, 4 and 6 with the usual symbols. Gives nothing if no position parses. The
// formatter is the one format_number uses for the same slots when not writing integers.
std::optional<NumberParse> parse_number(std::string_view icu_id, const NumberSlots& slots,
                                        std::u16string_view text) {
    UNumberFormat* f = cached_format(icu_id, 0, slots, u"", 0, 0, nullptr, nullptr);
    if (f == nullptr) return std::nullopt;
    const int32_t n = len32(text.size());
    // A number starts with a digit, a sign or the decimal separator; trying
    // only there keeps a long text without numbers linear.
    const auto may_start = [&](char16_t c) {
        // Both ends of the negative symbol are tried, as it may have more than one unit, such as a
        // direction mark with a minus; '(' covers the layout "(n)".
        return u_isdigit(c) || c == u'+' || c == u'-' || c == u'(' ||
               (!slots.negative_symbol.empty() && c == slots.negative_symbol.back()) ||
               (!slots.negative_symbol.empty() && c == slots.negative_symbol.front()) ||
               (!slots.decimal_separator.empty() && c == slots.decimal_separator.front());
    };
    for (int32_t start = 0; start < n; ++start) {
        if (!may_start(text[static_cast<size_t>(start)])) continue;
        // ICU takes the start from `pos` and leaves the end of the number there. A position that
        // has not moved means that nothing was read.
        int32_t pos = start;
        UErrorCode s = U_ZERO_ERROR;
        const double v = unum_parseDouble(f, uc(text.data()), n, &pos, &s);
        if (U_SUCCESS(s) && pos > start) return NumberParse{v, start, pos};
    }
    return std::nullopt;
}

// -- Dates ------------------------------------------------------------------

ResolvedLocale date_locale(std::string_view requested) {
    const std::optional<std::string> id = icu_id_of(requested);
    // Resolving the bad name again there takes the path to the host's default locale.
    if (!id) return resolve_locale(requested);
    UErrorCode s = U_ZERO_ERROR;
    UDateFormat* f = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, id->c_str(), nullptr, 0, nullptr, 0, &s);
    if (U_FAILURE(s) || f == nullptr) return resolve_with(*id, nullptr);
    UErrorCode s2 = U_ZERO_ERROR;
    // Asks a date formatter, since ICU's date data may cover other locales than its number data.
    // The name belongs to the formatter and is copied before the close.
    ResolvedLocale r = resolve_with(*id, udat_getLocaleByType(f, ULOC_VALID_LOCALE, &s2));
    udat_close(f);
    return r;
}

// udat_open takes the time style before the date style, the reverse of this function's parameters.
// A pattern that does not fit the buffer gives nothing, and the formatter, which is not cached, is
// closed before the status is looked at.
std::optional<std::u16string> date_pattern(std::string_view icu_id, int date_style, int time_style) {
    const std::string id(icu_id);
    UErrorCode s = U_ZERO_ERROR;
    UDateFormat* f = udat_open(date_style_of(time_style, false), date_style_of(date_style, true), id.c_str(),
                               nullptr, 0, nullptr, 0, &s);
    if (U_FAILURE(s) || f == nullptr) return std::nullopt;
    UChar buf[256];
    const int32_t n = udat_toPattern(f, false, buf, 256, &s);
    udat_close(f);
    if (U_FAILURE(s)) return std::nullopt;
    return to_u16(buf, std::min(n, 256));
}

std::optional<std::u16string> format_date(std::string_view icu_id, std::u16string_view pattern,
                                          double time_ms, bool utc) {
    UDateFormat* f = open_date_format(icu_id, pattern, utc);
    if (f == nullptr) return std::nullopt;
    UChar buf[256];
    UErrorCode s = U_ZERO_ERROR;
    int32_t n = udat_format(f, time_ms, buf, 256, nullptr, &s);
    // As in run_format, the second try uses the exact length that ICU reported, and the missing
    // terminator is no failure.
    if (s == U_BUFFER_OVERFLOW_ERROR) {
        std::u16string big(static_cast<size_t>(n), u'\0');
        s = U_ZERO_ERROR;
        udat_format(f, time_ms, uc(big.data()), n, nullptr, &s);
        if (U_FAILURE(s) && s != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
        return big;
    }
    if (U_FAILURE(s)) return std::nullopt;
    return to_u16(buf, n);
}

std::vector<std::u16string> date_names(std::string_view icu_id, bool months, int width, bool standalone) {
    static constexpr UDateFormatSymbolType MONTHS[2][3] = {
        {UDAT_MONTHS, UDAT_SHORT_MONTHS, UDAT_NARROW_MONTHS},
        {UDAT_STANDALONE_MONTHS, UDAT_STANDALONE_SHORT_MONTHS, UDAT_STANDALONE_NARROW_MONTHS}};
    static constexpr UDateFormatSymbolType DAYS[2][3] = {
        {UDAT_WEEKDAYS, UDAT_SHORT_WEEKDAYS, UDAT_NARROW_WEEKDAYS},
        {UDAT_STANDALONE_WEEKDAYS, UDAT_STANDALONE_SHORT_WEEKDAYS, UDAT_STANDALONE_NARROW_WEEKDAYS}};
    // The clamp keeps the column valid. Months, standalone and width 1 read MONTHS[1][1], the
    // short standalone names.
    const int w = std::clamp(width, 0, 2);
    const UDateFormatSymbolType type = (months ? MONTHS : DAYS)[standalone ? 1 : 0][w];
    std::vector<std::u16string> out;
    const std::string id(icu_id);
    UErrorCode s = U_ZERO_ERROR;
    UDateFormat* f = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, id.c_str(), nullptr, 0, nullptr, 0, &s);
    if (U_FAILURE(s) || f == nullptr) return out;
    // Weekday lists start with an empty entry so that Sunday is 1.
    const int32_t first = months ? 0 : 1, count = months ? 12 : 7;
    for (int32_t i = first; i < first + count; ++i) {
        UChar buf[64];
        UErrorCode gs = U_ZERO_ERROR;
        const int32_t n = udat_getSymbols(f, type, i, buf, 64, &gs);
        // A name that ICU cannot give still takes its place as an empty entry, so the later names
        // keep their positions.
        out.push_back(U_FAILURE(gs) ? std::u16string() : to_u16(buf, std::min(n, 64)));
    }
    udat_close(f);
    return out;
}

int first_weekday(std::string_view icu_id) {
    const std::string id(icu_id);
    UErrorCode s = U_ZERO_ERROR;
    UCalendar* cal = ucal_open(nullptr, 0, id.c_str(), UCAL_DEFAULT, &s);
    if (U_FAILURE(s) || cal == nullptr) return 0;
    const int32_t day = ucal_getAttribute(cal, UCAL_FIRST_DAY_OF_WEEK);
    ucal_close(cal);
    // ICU numbers the days from Sunday as 1, so Sunday becomes 0 and Monday 1. A calendar that
    // cannot be opened gives 0 as well.
    return std::clamp(day - 1, 0, 6);
}

// -- Case and locale names --------------------------------------------------

namespace {

// Shared by to_upper and to_lower, which differ in the ICU function they pass. The id matters
// because case rules depend on the language: in Turkish, i becomes İ. If ICU fails, the text comes
// back unchanged.
template <class F>
std::u16string map_case(std::string_view icu_id, std::u16string_view text, F f) {
    const std::string id(icu_id);
    // Case mapping can lengthen text, as ß becomes SS. Sixteen spare units cover most such growth
    // in one call; otherwise ICU reports the length and the second call gets exactly that.
    std::u16string out(text.size() + 16, u'\0');
    UErrorCode s = U_ZERO_ERROR;
    int32_t n = f(uc(out.data()), len32(out.size()), uc(text.data()), len32(text.size()), id.c_str(), &s);
    if (s == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), u'\0');
        s = U_ZERO_ERROR;
        n = f(uc(out.data()), n, uc(text.data()), len32(text.size()), id.c_str(), &s);
    }
    if (U_FAILURE(s) && s != U_STRING_NOT_TERMINATED_WARNING) return std::u16string(text);
    // Cuts the spare units, so the length is that of the mapped text.
    out.resize(static_cast<size_t>(n));
    return out;
}

// The getters for language, script, region and variant share one signature. A part that the id
// lacks has length 0 and comes back empty, like one that fails or does not fit.
std::string locale_field(const std::string& id, int32_t (*get)(const char*, char*, int32_t, UErrorCode*)) {
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode s = U_ZERO_ERROR;
    const int32_t n = get(id.c_str(), buf, sizeof buf, &s);
    if (U_FAILURE(s) || n <= 0 || n >= static_cast<int32_t>(sizeof buf)) return {};
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::u16string to_upper(std::string_view icu_id, std::u16string_view text) {
    return map_case(icu_id, text, u_strToUpper);
}
std::u16string to_lower(std::string_view icu_id, std::u16string_view text) {
    return map_case(icu_id, text, u_strToLower);
}

// Splits a name into its parts. Names that are malformed or empty, and the default name, return
// before `valid` is set. "de-u-co-phonebk" has the language "de", no region, and the keyword
// collation with the value phonebook.
LocaleParts locale_parts(std::string_view requested) {
    LocaleParts p;
    std::string tag(requested);
    // Done here as well as in icu_id_of, so that the default name is recognised with an underscore
    // too; icu_id_of would replace it with the host's locale.
    std::replace(tag.begin(), tag.end(), '_', '-');
    const std::optional<std::string> id = tag == DEFAULT_NAME ? std::nullopt : icu_id_of(tag);
    if (!id || id->empty()) return p;
    p.valid = true;
    p.language = locale_field(*id, uloc_getLanguage);
    p.script = locale_field(*id, uloc_getScript);
    p.region = locale_field(*id, uloc_getCountry);
    p.variant = locale_field(*id, uloc_getVariant);
    // ICU keeps variants in capitals. Adding 32 lowers ASCII letters and nothing else, so POSIX
    // becomes posix whatever the C locale is.
    std::transform(p.variant.begin(), p.variant.end(), p.variant.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    UErrorCode s = U_ZERO_ERROR;
    // ICU returns null for an id without keywords, so the list stays empty and there is nothing to
    // close.
    if (UEnumeration* keys = uloc_openKeywords(id->c_str(), &s); keys != nullptr && U_SUCCESS(s)) {
        int32_t len = 0;
        while (const char* key = uenum_next(keys, &len, &s)) {
            if (U_FAILURE(s)) break;
            char value[ULOC_FULLNAME_CAPACITY];
            // Each value has a status of its own: one that fails or is too long is skipped, and
            // the loop goes on to the next key.
            UErrorCode vs = U_ZERO_ERROR;
            const int32_t n = uloc_getKeywordValue(id->c_str(), key, value, sizeof value, &vs);
            if (U_SUCCESS(vs) && n > 0 && n < static_cast<int32_t>(sizeof value))
                p.keywords.emplace_back(std::string(key, static_cast<size_t>(len)),
                                        std::string(value, static_cast<size_t>(n)));
        }
        uenum_close(keys);
    }
    p.right_to_left = uloc_isRightToLeft(id->c_str()) != 0;
    return p;
}

}  // namespace vindle::avm2::icu
