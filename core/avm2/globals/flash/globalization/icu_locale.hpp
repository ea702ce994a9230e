#pragma once
// The locale service of flash.globalization, over ICU: collators, number and
// date formatters, case mapping and locale names. ICU's headers stay in
// icu_locale.cpp; texts cross this boundary as UTF-16 units, UTF-8 or script
// string views.
//
// Locale names are BCP 47 tags as scripts write them ("de-DE", "zh-Hant-TW";
// "_" is read as "-"). "i-default" names the host's default locale.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wstr/wstr.hpp"

namespace vindle::avm2::icu {

// The texts of flash.globalization.LastOperationStatus that the service gives.
enum class Status : uint8_t {
    NoError,
    UsingDefaultWarning,
    UsingFallbackWarning,
    IllegalArgumentError,
    ParseError,
    UnsupportedError,
    PlatformApiFailed,
};
std::string_view status_name(Status s);

// How a requested locale name is served: the ICU locale id that serves it,
// the tag reported as the actual locale, and whether it is a fallback.
struct ResolvedLocale {
    std::string icu_id;
    std::string actual_tag;
    Status status = Status::NoError;
};

// Collation options, one bit each as flash.globalization.Collator keeps them.
namespace collator_option {
inline constexpr uint8_t IGNORE_CASE = 1u << 0;
inline constexpr uint8_t IGNORE_CHARACTER_WIDTH = 1u << 1;
inline constexpr uint8_t IGNORE_DIACRITICS = 1u << 2;
inline constexpr uint8_t IGNORE_KANA_TYPE = 1u << 3;
inline constexpr uint8_t IGNORE_SYMBOLS = 1u << 4;
inline constexpr uint8_t NUMERIC_COMPARISON = 1u << 5;
}  // namespace collator_option

class Collator {
public:
    // Null when the name is not a locale tag or ICU cannot open a collator.
    static std::unique_ptr<Collator> open(std::string_view requested);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    const ResolvedLocale& locale() const { return locale_; }
    // Applies the option bits; false when ICU refuses one.
    bool set_options(uint8_t options);
    // -1, 0 or 1.
    int compare(std::span<const char16_t> a, std::span<const char16_t> b) const;
    // The same for script strings: narrow ones widened on the way, wide ones
    // read in place. Two narrow texts whose first letters differ in their
    // primary weight are ordered by those letters without asking ICU.
    int compare(wstr::WStr a, wstr::WStr b) const;

    // The rank `compare` orders narrow texts by when their first units
    // differ in it (0: the unit alone decides nothing).
    uint8_t first_letter_rank(uint8_t unit) const {
        if (!first_rank_ready_) rank_first_letters();
        return first_rank_[unit];
    }

private:
    Collator() = default;
    // Ranks the Latin-1 units by their primary weight under the current
    // settings, for the first-letter order of `compare`.
    void rank_first_letters() const;

    void* handle_ = nullptr;
    ResolvedLocale locale_;
    // By Latin-1 unit: its rank among the primary weights (equal weights,
    // equal ranks), or 0 where the first letter alone cannot decide: a unit
    // that starts a contraction, expands to several weights, has no primary
    // weight (ignorable, or a symbol when symbols are ignored) or is a digit
    // under numeric comparison. Made on the first compare after a change.
    mutable std::array<uint8_t, 256> first_rank_{};
    mutable bool first_rank_ready_ = false;
};

// The tags of the locales ICU collates (or formats) for, sorted.
std::vector<std::string> available_locales();

// What a number or currency formatter starts with in a locale.
struct NumberDefaults {
    std::u16string decimal_separator;
    std::u16string grouping_separator;
    std::u16string negative_symbol;
    std::u16string grouping_pattern;  // "3;*", "3;2;*", "" (no grouping)
    uint32_t digits_type = 48;        // code point of the digit zero
    int32_t fractional_digits = 0;
    bool leading_zero = true;
    bool trailing_zeros = false;
    bool use_grouping = true;
    int32_t negative_number_format = 1;
    // Currency formatters only.
    std::u16string currency_iso_code;
    std::u16string currency_symbol;
    int32_t positive_currency_format = 0;
    int32_t negative_currency_format = 1;
};

struct NumberLocale {
    ResolvedLocale locale;
    NumberDefaults defaults;
};
NumberLocale number_locale(std::string_view requested, bool currency);

// The slots of a number formatter that a format honours.
struct NumberSlots {
    std::u16string_view decimal_separator;
    std::u16string_view grouping_separator;
    std::u16string_view negative_symbol;
    std::u16string_view grouping_pattern;
    uint32_t digits_type = 48;
    int32_t fractional_digits = 0;
    bool leading_zero = true;
    bool trailing_zeros = false;
    bool use_grouping = true;
    int32_t negative_number_format = 1;
};

// Formats `value` with the slots in `icu_id`'s number formatting; `integer`
// drops the fraction. Cached formatters are reused while the slots stay.
std::optional<std::u16string> format_number(std::string_view icu_id, const NumberSlots& slots, double value,
                                            bool integer);

struct NumberParse {
    double value = 0;
    int32_t start = 0;  // units of the text
    int32_t end = 0;
};
// Reads the first number of `text` as the slots write it; none when there is none.
std::optional<NumberParse> parse_number(std::string_view icu_id, const NumberSlots& slots,
                                        std::u16string_view text);

// The currency of a currency formatter and how it is placed.
struct CurrencySlots {
    NumberSlots number;
    std::u16string_view currency;  // ISO code or symbol, as the caller chooses
    int32_t positive_currency_format = 0;
    int32_t negative_currency_format = 1;
};
std::optional<std::u16string> format_currency(std::string_view icu_id, const NumberDefaults& defaults,
                                              const CurrencySlots& slots, double value);

// Date and time formatting. Styles: 0 none, 1 short, 2 medium, 3 long, 4 full.
std::optional<std::u16string> date_pattern(std::string_view icu_id, int date_style, int time_style);
// `utc` formats in UTC, otherwise in the host's time zone.
std::optional<std::u16string> format_date(std::string_view icu_id, std::u16string_view pattern,
                                          double time_ms, bool utc);
// Month (12) or weekday (7, Sunday first) names. Width: 0 full, 1 abbreviated,
// 2 narrow; standalone or format context.
std::vector<std::u16string> date_names(std::string_view icu_id, bool months, int width, bool standalone);
// 0 for Sunday, 1 for Monday, ...
int first_weekday(std::string_view icu_id);
ResolvedLocale date_locale(std::string_view requested);

// Case mapping in a locale.
std::u16string to_upper(std::string_view icu_id, std::u16string_view text);
std::u16string to_lower(std::string_view icu_id, std::u16string_view text);

// The parts of a locale tag.
struct LocaleParts {
    bool valid = false;
    std::string language, script, region, variant;
    std::vector<std::pair<std::string, std::string>> keywords;
    bool right_to_left = false;
};
LocaleParts locale_parts(std::string_view requested);
// The ICU id a requested name reads as; none for a name that is not a tag.
std::optional<std::string> icu_id_of(std::string_view requested);
// The service's locale for a requested name.
ResolvedLocale resolve_locale(std::string_view requested);

// The indices of the `have` names in order of preference for the `want`
// list: first ICU's best match for the whole list among them, then its best
// among the rest, until none of the rest matches. Names that are not locale
// tags are never chosen.
std::vector<size_t> preferred_locales(std::span<const std::string> want, std::span<const std::string> have);

}  // namespace vindle::avm2::icu
