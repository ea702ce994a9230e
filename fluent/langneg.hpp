// Language negotiation in Fluent's filtering mode: every available language
// that matches a requested one, in the order of the requests, by exact match,
// available languages taken as ranges, likely subtags (ICU's data), then
// without variant and without region.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::fluent {

struct LanguageId {
    bool well_formed = false;
    std::string language;  // lower case; empty: absent
    std::string script;    // title case; empty: absent
    std::string region;    // upper case; empty: absent
    std::string variant;   // as written; empty: absent

    // Reads "ll[-Ssss][-RR][-variant]" ('_' taken as '-'); a language tag with
    // anything else is not well formed.
    static LanguageId parse(std::string_view text);
    std::string to_string() const;
    bool matches(const LanguageId& other, bool this_range, bool other_range) const;
    // Fills script and region from the likely-subtags data; false when the
    // data adds nothing.
    bool add_likely_subtags();
};

std::vector<std::string> negotiate_languages(std::span<const std::string> requested,
                                             std::span<const std::string> available,
                                             std::optional<std::string_view> default_locale = std::nullopt);

}  // namespace vindle::fluent
