/*
 * Looks up a caption for a language and falls back step by step until some text is found. The
 * first call to loader() parses the embedded resources into one bundle per locale, and both public
 * functions then read that single constant table. core_text negotiates the requested language
 * against the loaded locales and walks the resulting order until a bundle has a message with a
 * value. If none has, it logs the id and returns it as the text.
 */
#include "core/i18n/core_text.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "fluent/embedded.hpp"
#include "fluent/fluent.hpp"
#include "fluent/langneg.hpp"

namespace vindle::i18n {

// Generated from core/i18n/resources/*.ftl by the build.
std::span<const fluent::EmbeddedResource> core_text_resources();

namespace {

constexpr std::string_view DEFAULT_LANGUAGE = "en-US";

struct Loader {
    std::vector<std::string> locales;
    std::vector<fluent::Bundle> bundles;  // same order as locales

    // The result points into the bundles vector, so it stays valid only while that vector is
    // unchanged; loader() hands out a finished, const Loader.
    const fluent::Bundle* bundle(std::string_view locale) const {
        for (std::size_t i = 0; i < locales.size(); ++i)
            if (locales[i] == locale) return &bundles[i];
        return nullptr;
    }
};

const Loader& loader() {
    static const Loader instance = [] {
        Loader l;
        for (const auto& res : core_text_resources()) {
            auto parsed = fluent::Resource::parse(res.source);
            if (!parsed) fatal("Failed to add FTL resources to the bundle.");
            l.locales.emplace_back(res.locale);
            l.bundles.emplace_back(std::string(res.locale));
            if (!l.bundles.back().add_resource(std::make_shared<fluent::Resource>(std::move(*parsed))))
                fatal("Failed to add FTL resources to the bundle.");
        }
        return l;
    }();
    return instance;
}

}  // namespace

std::span<const std::string> core_text_locales() { return loader().locales; }

std::string core_text(std::string_view language, std::string_view key) {
    const Loader& l = loader();
    std::string requested(language);
    auto order = fluent::negotiate_languages(std::span(&requested, 1), l.locales, DEFAULT_LANGUAGE);
    for (const auto& locale : order) {
        const fluent::Bundle* b = l.bundle(locale);
        if (b == nullptr) continue;
        const fluent::Message* m = b->get_message(key);
        // A message without a value of its own gives no caption, so the next negotiated locale is
        // tried.
        if (m == nullptr || !m->has_value) continue;
        std::vector<fluent::FormatError> errors;
        return b->format_pattern(m->value, nullptr, errors);
    }
    logger("vindle_core::i18n")->error("Unknown core text id '{}'", key);
    return std::string(key);
}

}  // namespace vindle::i18n
