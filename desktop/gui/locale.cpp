#include "desktop/gui/locale.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/same_bytes.hpp"
#include "fluent/embedded.hpp"
#include "fluent/langneg.hpp"

namespace vindle::desktop::gui::locale {

// Generated from desktop/resources/locale/ by the build.
std::span<const fluent::EmbeddedResource> gui_text_resources();

namespace {

struct Tables {
    Resources resources;
    Bundles bundles;
    Fallbacks fallbacks;
    std::vector<std::string> order;  // identifiers in the order of the resources
    std::vector<fluent::LanguageId> ids;
};

const Tables& tables() {
    static const Tables instance = [] {
        Tables t;
        for (const auto& res : gui_text_resources()) {
            std::string locale(res.locale);
            auto parsed = fluent::Resource::parse(res.source);
            if (!parsed)
                fatal(fmt::format("Couldn't read the GUI texts {}/{}: {}", res.locale, res.name,
                                  parsed.error().to_string()));
            if (!t.resources.contains(locale)) {
                t.order.push_back(locale);
                t.ids.push_back(fluent::LanguageId::parse(locale));
            }
            t.resources[locale].push_back(std::make_shared<const fluent::Resource>(std::move(*parsed)));
        }
        for (const auto& locale : t.order) {
            fluent::Bundle bundle(locale);
            for (const auto& r : t.resources[locale]) {
                if (!bundle.add_resource(r)) fatal("Failed to add FTL resources to the bundle.");
            }
            t.bundles.emplace(locale, std::move(bundle));
        }
        for (const auto& locale : t.order) {
            std::string requested = locale;
            t.fallbacks[locale] =
                fluent::negotiate_languages(std::span(&requested, 1), t.order, DEFAULT_LANGUAGE);
        }
        return t;
    }();
    return instance;
}

// Formats `id` from the bundle of exactly `locale`; nothing when the bundle,
// the message, its value or attribute is missing, or formatting fails.
std::optional<std::string> lookup_single(std::string_view locale, std::string_view id,
                                         const fluent::Args* args, std::string* error) {
    const auto& bundles = tables().bundles;
    auto it = bundles.find(locale);
    if (it == bundles.end()) {
        if (error) *error = fmt::format("no bundle for {}", locale);
        return std::nullopt;
    }
    std::string_view message_id = id, attribute;
    if (auto dot = id.find('.'); dot != std::string_view::npos) {
        message_id = id.substr(0, dot);
        attribute = id.substr(dot + 1);
    }
    const fluent::Message* m = it->second.get_message(message_id);
    if (m == nullptr) {
        if (error) *error = fmt::format("Unknown message: {}", message_id);
        return std::nullopt;
    }
    const fluent::Pattern* pattern = nullptr;
    if (attribute.empty()) {
        if (m->has_value) pattern = &m->value;
    } else {
        pattern = m->attribute(attribute);
    }
    if (pattern == nullptr) {
        if (error)
            *error = attribute.empty() ? fmt::format("No value: {}", message_id)
                                       : fmt::format("Unknown attribute: {}", attribute);
        return std::nullopt;
    }
    std::vector<fluent::FormatError> errors;
    std::string out = it->second.format_pattern(*pattern, args, errors);
    if (!errors.empty()) {
        if (error) *error = errors.front().to_string();
        return std::nullopt;
    }
    return out;
}

// The locales a language reads from: those equal to it in every subtag,
// then those that cover it as ranges; and whether it is en-US itself.
struct Candidates {
    std::vector<std::size_t> locales;
    bool is_default = false;
};

Candidates candidates_of(std::string_view language) {
    const Tables& t = tables();
    Candidates out;
    fluent::LanguageId want = fluent::LanguageId::parse(language);
    if (!want.well_formed) return out;
    out.is_default =
        want.language == "en" && want.script.empty() && want.region == "US" && want.variant.empty();
    for (std::size_t i = 0; i < t.ids.size(); ++i)
        if (t.ids[i].matches(want, false, false)) out.locales.push_back(i);
    for (std::size_t i = 0; i < t.ids.size(); ++i)
        if (t.ids[i].matches(want, true, false) &&
            std::find(out.locales.begin(), out.locales.end(), i) == out.locales.end())
            out.locales.push_back(i);
    return out;
}

// The GUI asks in one language frame after frame: the last answer is kept.
const Candidates& cached_candidates(std::string_view language) {
    thread_local std::string last_language;
    thread_local Candidates last;
    thread_local bool filled = false;
    if (!filled || last_language != language) {
        last = candidates_of(language);
        last_language.assign(language);
        filled = true;
    }
    return last;
}

// The text of `id` in `language` in visual order, from the first locale that
// formats it; nothing when none does.
std::optional<std::string> find_text(std::string_view language, std::string_view id,
                                     const fluent::Args* args) {
    const Tables& t = tables();
    const Candidates& candidates = cached_candidates(language);
    for (std::size_t i : candidates.locales) {
        if (auto found = lookup_single(t.order[i], id, args, nullptr))
            return reorder_bidi(language, std::move(*found));
    }
    if (!candidates.is_default) {
        if (auto found = lookup_single(DEFAULT_LANGUAGE, id, args, nullptr))
            return reorder_bidi(language, std::move(*found));
    }
    return std::nullopt;
}

std::string unknown_text(std::string_view language, std::string_view id) {
    logger("vindle_desktop::gui::locale")->error("Unknown desktop text id '{}'", id);
    return reorder_bidi(language, std::string(id));
}

std::string lookup(std::string_view language, std::string_view id, const fluent::Args* args) {
    if (auto found = find_text(language, id, args)) return std::move(*found);
    return unknown_text(language, id);
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// The texts without arguments, per language, as found: the tables never
// change, so an id gives the same text in the same language on every frame,
// and a frame of dialogs asks for a hundred of them. Entries are never
// removed (the ids are a fixed set, and the GUI asks in one language or a
// few), so the texts handed out stay where they are. Unknown ids are not kept
// among them, so that each lookup of one still logs its error.
struct TextCache {
    std::unordered_map<std::string, TextMap, StringHash, std::equal_to<>> languages;
    std::string last_language;
    TextMap* last = nullptr;
    TextMap unknown;  // the texts shown for unknown ids
    // The texts last handed out in `last`'s language, by the place of their
    // id's characters: the ids are mostly literals, asked for from the same
    // places on every frame, so a repeat is found without hashing the id. The
    // characters are still compared (another id may lie there now).
    struct Recent {
        const char* at = nullptr;
        const std::string* id = nullptr;
        const std::string* text = nullptr;
    };
    std::array<Recent, 256> recent{};

    static size_t slot_of(std::string_view id) {
        return size_t(((reinterpret_cast<uintptr_t>(id.data()) >> 3) ^ id.size()) * 0x9E3779B1u >> 24) & 255;
    }
};

const std::string& cached_lookup(std::string_view language, std::string_view id) {
    thread_local TextCache cache;
    if (cache.last == nullptr || cache.last_language.size() != language.size() ||
        !same_bytes(cache.last_language.data(), language.data(), language.size())) {
        auto it = cache.languages.find(language);
        if (it == cache.languages.end()) it = cache.languages.emplace(std::string(language), TextMap()).first;
        cache.last = &it->second;
        cache.last_language.assign(language);
        cache.recent.fill({});
    }
    TextCache::Recent& recent = cache.recent[TextCache::slot_of(id)];
    if (recent.at == id.data() && recent.id != nullptr && recent.id->size() == id.size() &&
        same_bytes(recent.id->data(), id.data(), id.size()))
        return *recent.text;
    TextMap& texts = *cache.last;
    auto it = texts.find(id);
    if (it == texts.end()) {
        auto found = find_text(language, id, nullptr);
        if (found) it = texts.emplace(std::string(id), std::move(*found)).first;
    }
    if (it != texts.end()) {
        recent = {id.data(), &it->first, &it->second};
        return it->second;
    }
    std::string shown = unknown_text(language, id);
    auto kept = cache.unknown.find(shown);
    if (kept == cache.unknown.end()) kept = cache.unknown.emplace(shown, shown).first;
    return kept->second;
}

constexpr std::array<std::string_view, 4> RTL_SCRIPTS = {"Arab", "Adlm", "Nkoo", "Rohg"};
constexpr std::array<std::string_view, 17> LTR_SCRIPTS = {"Beng", "Cyrl", "Deva", "Dsrt", "Guru", "Hans",
                                                          "Hant", "Hmnp", "Latn", "Mtei", "Olck", "Orya",
                                                          "Shaw", "Telu", "Tfng", "Vaii", "Mong"};
constexpr std::array<std::string_view, 29> RTL_LANGUAGES = {
    "apc", "ar",  "az", "bal", "bgn", "bm", "ckb", "dv",  "fa",  "ff",  "ha", "he", "ks", "lrc", "ms",
    "mzn", "nqo", "pa", "ps",  "rhg", "sd", "sdh", "skr", "syr", "trw", "ug", "ur", "uz", "yi"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_paragraph_separator(UChar c) { return u_charDirection(c) == U_BLOCK_SEPARATOR; }

}  // namespace

const Texts& TEXTS() {
    static const Texts texts{tables().resources, tables().bundles, tables().fallbacks, DEFAULT_LANGUAGE};
    return texts;
}
const Resources& RESOURCES() { return tables().resources; }
const Bundles& BUNDLES() { return tables().bundles; }
const Fallbacks& FALLBACKS() { return tables().fallbacks; }

std::vector<std::string> available_languages() {
    std::vector<std::string> out;
    for (const auto& [k, v] : tables().fallbacks) out.push_back(k);
    return out;
}

const std::string& text(std::string_view language, std::string_view id) {
    return cached_lookup(language, id);
}

std::string text_with_args(std::string_view language, std::string_view id, const fluent::Args& args) {
    return lookup(language, id, &args);
}

std::optional<std::string> optional_text(std::string_view language, std::string_view id) {
    fluent::LanguageId want = fluent::LanguageId::parse(language);
    std::string error = fmt::format("no bundle for {}", language);
    if (want.well_formed) {
        const Tables& t = tables();
        for (std::size_t i = 0; i < t.ids.size(); ++i) {
            if (!t.ids[i].matches(want, false, false)) continue;
            if (auto found = lookup_single(t.order[i], id, nullptr, &error))
                return reorder_bidi(language, std::move(*found));
            break;
        }
    }
    logger("vindle_desktop::gui::locale")->trace("Error looking up text: {}", error);
    return std::nullopt;
}

namespace {

bool direction_of(std::string_view language) {
    std::string lang, script;
    std::size_t start = 0, index = 0;
    for (std::size_t i = 0; i <= language.size(); ++i) {
        if (i < language.size() && language[i] != '-' && language[i] != '_') continue;
        std::string_view part = language.substr(start, i - start);
        if (index == 0) {
            for (char c : part) lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (index == 1 && part.size() == 4 && std::all_of(part.begin(), part.end(), [](char c) {
                       return std::isalpha(static_cast<unsigned char>(c));
                   })) {
            for (std::size_t k = 0; k < 4; ++k)
                script += static_cast<char>(k == 0 ? std::toupper(static_cast<unsigned char>(part[k]))
                                                   : std::tolower(static_cast<unsigned char>(part[k])));
        }
        ++index;
        start = i + 1;
    }
    if (contains(RTL_SCRIPTS, script)) return true;
    if (contains(LTR_SCRIPTS, script)) return false;
    return contains(RTL_LANGUAGES, lang);
}

}  // namespace

bool is_right_to_left(std::string_view language) {
    // Asked for every label in the same language: the last answer is kept.
    thread_local std::string last_language;
    thread_local bool last = false, filled = false;
    if (!filled || last_language != language) {
        last = direction_of(language);
        last_language.assign(language);
        filled = true;
    }
    return last;
}

namespace {

// What the text holds, as far as the quick answers below need to know.
enum class Shape : uint8_t {
    NoRightToLeft,    // no character that can give an odd level
    RightToLeftOnly,  // strong right-to-left letters and neutrals, nothing else
    Other,
};

Shape shape_of(std::string_view text) {
    bool rtl_only = true, any_rtl = false;
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c;
        int32_t at = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, static_cast<int32_t>(text.size()), c);
        i = static_cast<std::size_t>(at);
        if (c < 0) return Shape::Other;
        switch (u_charDirection(c)) {
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC: any_rtl = true; break;
            case U_WHITE_SPACE_NEUTRAL:
            case U_OTHER_NEUTRAL:
            case U_COMMON_NUMBER_SEPARATOR:
            case U_EUROPEAN_NUMBER_SEPARATOR:
            case U_EUROPEAN_NUMBER_TERMINATOR:
            case U_DIR_NON_SPACING_MARK: break;
            case U_LEFT_TO_RIGHT:
            case U_EUROPEAN_NUMBER:
            case U_BOUNDARY_NEUTRAL:
            case U_LEFT_TO_RIGHT_EMBEDDING:
            case U_LEFT_TO_RIGHT_OVERRIDE:
            case U_LEFT_TO_RIGHT_ISOLATE:
            case U_POP_DIRECTIONAL_FORMAT:
            case U_POP_DIRECTIONAL_ISOLATE: rtl_only = false; break;
            default: return Shape::Other;  // numbers of Arabic, separators, right-to-left formatting
        }
    }
    if (!any_rtl) return rtl_only ? Shape::Other : Shape::NoRightToLeft;
    return rtl_only ? Shape::RightToLeftOnly : Shape::Other;
}

}  // namespace

std::string reorder_bidi(std::string_view language, std::string text) {
    if (text.empty()) return text;
    const bool rtl_paragraph = is_right_to_left(language);
    // Two exact shortcuts. Without any character that can resolve to an odd
    // level, a left-to-right paragraph stays as it is. In a right-to-left
    // paragraph, a text of right-to-left letters and neutrals (no numbers, no
    // left-to-right letters, no separators or formatting) resolves wholly to
    // level 1 and reads reversed, character by character.
    switch (shape_of(text)) {
        case Shape::NoRightToLeft:
            if (!rtl_paragraph) return text;
            break;
        case Shape::RightToLeftOnly:
            if (rtl_paragraph) {
                std::string out;
                out.reserve(text.size());
                for (std::size_t end = text.size(); end > 0;) {
                    std::size_t start = end - 1;
                    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
                    out.append(text, start, end - start);
                    end = start;
                }
                return out;
            }
            break;
        case Shape::Other: break;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length16 = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
    thread_local std::u16string logical;
    logical.assign(static_cast<std::size_t>(length16), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(logical.data(), length16, nullptr, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return text;

    // The algorithm's objects and buffers are kept per thread: a frame
    // reorders dozens of labels.
    struct Work {
        UBiDi* para = ubidi_open();
        UBiDi* line = ubidi_open();
        std::u16string visual, buffer;
        ~Work() {
            ubidi_close(line);
            ubidi_close(para);
        }
    };
    thread_local Work work;
    if (work.para == nullptr || work.line == nullptr) return text;
    UBiDi* para = work.para;
    UBiDiLevel level = rtl_paragraph ? 1 : 0;
    ubidi_setPara(para, logical.data(), length16, level, nullptr, &status);
    if (U_FAILURE(status)) return text;
    if (ubidi_getDirection(para) == UBIDI_LTR) return text;

    std::u16string& visual = work.visual;
    visual.clear();
    std::u16string& buffer = work.buffer;
    if (buffer.size() < logical.size()) buffer.resize(logical.size());
    int32_t count = ubidi_countParagraphs(para);
    for (int32_t p = 0; p < count; ++p) {
        int32_t start = 0, limit = 0;
        ubidi_getParagraphByIndex(para, p, &start, &limit, nullptr, &status);
        if (U_FAILURE(status)) return text;
        int32_t end = limit;
        // The paragraph's separator (CR LF counts as one) goes after its
        // reordered text, so that the toolkit starts a new line there.
        if (end > start && is_paragraph_separator(logical[static_cast<std::size_t>(end - 1)])) {
            --end;
            if (end > start && logical[static_cast<std::size_t>(end)] == u'\n' &&
                logical[static_cast<std::size_t>(end - 1)] == u'\r')
                --end;
        }
        if (end > start) {
            ubidi_setLine(para, start, end, work.line, &status);
            int32_t written = ubidi_writeReordered(work.line, buffer.data(),
                                                   static_cast<int32_t>(buffer.size()), 0, &status);
            if (U_FAILURE(status)) return text;
            visual.append(buffer.data(), static_cast<std::size_t>(written));
        }
        visual.append(logical.data() + end, static_cast<std::size_t>(limit - end));
    }

    std::string out(text.size(), '\0');
    int32_t length8 = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length8, visual.data(),
                static_cast<int32_t>(visual.size()), &status);
    if (U_FAILURE(status) || static_cast<std::size_t>(length8) != text.size()) return text;
    return out;
}

}  // namespace vindle::desktop::gui::locale
