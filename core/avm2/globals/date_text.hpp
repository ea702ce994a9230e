#pragma once
// The text side of script dates: the English strftime-style formatter of the
// string forms and the date parser of Date.parse and the one-string
// constructor. Nothing here follows the host's language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/avm2/globals/date_calendar.hpp"

namespace vindle {
struct LocalTimeZone;
}

namespace vindle::avm2::date_text {

// The string forms' patterns.
inline constexpr std::string_view TO_STRING = "%a %b %-d %T GMT%z %-Y";
inline constexpr std::string_view TO_DATE_STRING = "%a %b %-d %-Y";
inline constexpr std::string_view TO_TIME_STRING = "%T GMT%z";
inline constexpr std::string_view TO_LOCALE_STRING = "%a %b %-d %-Y %I:%M:%S %p";
inline constexpr std::string_view TO_LOCALE_TIME_STRING = "%I:%M:%S %p";
inline constexpr std::string_view TO_UTC_STRING = "%a %b %-d %T %-Y UTC";
inline constexpr std::string_view INVALID_DATE = "Invalid Date";

// Expands `pattern` over the fields of `fields` (a local or UTC date-time)
// and `offset` (seconds east of UTC, for %z). Items: %a %b %-d %T %I %M %S
// %p %z %-Y; everything else is copied.
std::string format(const date_calendar::DateTime& fields, int32_t offset, std::string_view pattern);

// The month index (0 for January) of a three-letter English abbreviation,
// compared exactly.
std::optional<uint32_t> parse_mon(std::u16string_view token);

// The instant `text` names, as a time value, or none: whitespace-separated
// tokens (slash dates, hh:mm:ss, weekday and month names, a GMT or UTC zone,
// numbers for the day or year), local times read in `zone` unless the text
// names a zone.
std::optional<double> parse_full_date(std::u16string_view text, const LocalTimeZone& zone);

}  // namespace vindle::avm2::date_text
