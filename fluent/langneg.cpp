/*
 * Splits language tags into subtags, compares them field by field with empty fields as possible
 * wildcards, and filters a list of available tags against a list of requests. The negotiation
 * parses the available tags into a pool once, then runs passes over it for each request, from
 * exact equality to the loosest match. A taken entry is skipped by later passes, so the result is
 * ordered by request first and by closeness second. The parsed request is changed in place between
 * passes, so their order matters.
 */
#include "fluent/langneg.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/uloc.h>

namespace vindle::fluent {

namespace {

// The cast keeps bytes above 127 from reaching the ctype functions as negative values, which is
// undefined. An empty view yields true, so callers check the length themselves.
bool all_of(std::string_view s, int (*pred)(int)) {
    return std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// As the reference does: only the first letter is raised.
std::string title(std::string_view s) {
    std::string out(s);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// By these rules "1996" and "valencia" pass, while "abcd" fails because a four-character variant
// must start with a digit.
bool is_variant(std::string_view s) {
    if (!all_of(s, [](int c) { return std::isalnum(c); })) return false;
    if (s.size() == 4 && std::isdigit(static_cast<unsigned char>(s[0]))) return true;
    return s.size() >= 5 && s.size() <= 8;
}

// An empty field is a wildcard only on the side flagged as a range: "" against "US" matches with
// a_range set, but not with b_range alone.
bool field_matches(const std::string& a, const std::string& b, bool a_range, bool b_range) {
    return a == b || (a_range && a.empty()) || (b_range && b.empty());
}

}  // namespace

// Each optional subtag is consumed only if its shape fits at the current position, so order is
// enforced: in "en-US-Latn" the region is taken, "Latn" fits no later slot, and the tag is
// rejected.
LanguageId LanguageId::parse(std::string_view text) {
    LanguageId id;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running one step past the last character pushes the final part; a trailing separator
    // therefore yields an empty part, which gets the tag rejected.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '_') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    auto alpha = [](std::string_view s) { return all_of(s, [](int c) { return std::isalpha(c); }); };
    std::size_t k = 0;
    if (k >= parts.size() || parts[k].size() < 2 || parts[k].size() > 3 || !alpha(parts[k])) return id;
    id.language = lower(parts[k++]);
    if (k < parts.size() && parts[k].size() == 4 && alpha(parts[k])) id.script = title(parts[k++]);
    if (k < parts.size() && parts[k].size() == 2 && alpha(parts[k])) id.region = upper(parts[k++]);
    if (k < parts.size() && is_variant(parts[k])) id.variant = std::string(parts[k++]);
    // A fresh value is returned so that fields already filled do not leak out of a rejected tag.
    if (k != parts.size()) return LanguageId{};
    id.well_formed = true;
    return id;
}

std::string LanguageId::to_string() const {
    std::string out = language;
    for (const std::string* part : {&script, &region, &variant}) {
        if (part->empty()) continue;
        if (!out.empty()) out += '-';
        out += *part;
    }
    return out;
}

bool LanguageId::matches(const LanguageId& other, bool this_range, bool other_range) const {
    return field_matches(language, other.language, this_range, other_range) &&
           field_matches(script, other.script, this_range, other_range) &&
           field_matches(region, other.region, this_range, other_range) &&
           field_matches(variant, other.variant, this_range, other_range);
}

// The object is replaced only on success. "en" becomes "en-Latn-US"; dropping a variant counts as
// a change even if the other fields stay the same.
bool LanguageId::add_likely_subtags() {
    if (language.empty()) return false;
    std::string icu_id = language;
    if (!script.empty()) icu_id += "_" + script;
    if (!region.empty()) icu_id += "_" + region;
    char maximal[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(icu_id.c_str(), maximal, sizeof maximal, &status);
    // The warning is not a failure code, yet it means the buffer has no terminator, and the calls
    // below read it as a C string.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
    char lang[ULOC_LANG_CAPACITY], scr[ULOC_SCRIPT_CAPACITY], reg[ULOC_COUNTRY_CAPACITY];
    status = U_ZERO_ERROR;
    uloc_getLanguage(maximal, lang, sizeof lang, &status);
    uloc_getScript(maximal, scr, sizeof scr, &status);
    uloc_getCountry(maximal, reg, sizeof reg, &status);
    // ICU functions return at once when handed a failed status, so one check covers all three
    // calls.
    if (U_FAILURE(status)) return false;
    LanguageId next;
    next.well_formed = true;
    next.language = lower(lang);
    next.script = title(lower(scr));
    next.region = upper(reg);
    // Likely subtags give a language, script and region; the variant goes.
    if (next.language.empty() || next.script.empty() || next.region.empty()) return false;
    if (next.language == language && next.script == script && next.region == region && variant.empty())
        return false;
    *this = std::move(next);
    return true;
}

// With "en-GB" requested and "en-US", "en", "en-GB" available, the result is "en-GB" (exact), "en"
// (its missing region matches any), then "en-US" (likely region once the requested one is
// dropped).
std::vector<std::string> negotiate_languages(std::span<const std::string> requested,
                                             std::span<const std::string> available,
                                             std::optional<std::string_view> default_locale) {
    struct Entry {
        std::string key;
        LanguageId id;
        bool taken = false;
    };
    std::vector<Entry> pool;
    for (const auto& a : available) {
        LanguageId id = LanguageId::parse(a);
        // Malformed available tags are left out here; the others keep their original spelling for
        // the result.
        if (id.well_formed) pool.push_back({a, std::move(id)});
    }
    std::vector<std::string> supported;
    // Takes every remaining available language that matches; all of them,
    // since filtering keeps every match in order.
    auto take = [&](auto&& pred) {
        for (auto& e : pool) {
            if (!e.taken && pred(e)) {
                e.taken = true;
                supported.push_back(e.key);
            }
        }
    };
    for (const auto& req : requested) {
        std::string req_lc = lower(req);
        LanguageId want = LanguageId::parse(req_lc);
        if (!want.well_formed || want.language.empty()) continue;
        take([&](const Entry& e) { return lower(e.key) == req_lc; });
        take([&](const Entry& e) { return e.id.matches(want, true, false); });
        if (want.add_likely_subtags()) take([&](const Entry& e) { return e.id.matches(want, true, false); });
        want.variant.clear();
        // With both sides as ranges, an available variant no longer blocks a match: "en-US-posix"
        // is taken for "en-US" here, not earlier.
        take([&](const Entry& e) { return e.id.matches(want, true, true); });
        want.region.clear();
        if (want.add_likely_subtags()) take([&](const Entry& e) { return e.id.matches(want, true, false); });
        // The likely-subtags call has filled the region again, so it is cleared once more to let
        // any region match.
        want.region.clear();
        take([&](const Entry& e) { return e.id.matches(want, true, true); });
    }
    // The default goes last, compared by exact spelling, and need not be among the available tags.
    if (default_locale && std::find(supported.begin(), supported.end(), *default_locale) == supported.end())
        supported.emplace_back(*default_locale);
    return supported;
}

}  // namespace vindle::fluent
