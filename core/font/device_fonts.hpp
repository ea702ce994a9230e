#pragma once
// The player's device fonts: fonts of the host, asked for by name through the
// UI backend on first use, registered under their name and style, sorted into
// preference lists by the host, and chosen for the generic font kinds (_sans,
// _serif, _typewriter, ...); plus fonts registered for the whole player by script.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/backend/ui.hpp"
#include "core/font/font.hpp"

namespace vindle::font {

class DeviceFonts {
public:
    // Registers a host's font definition (the first font for a key stays) and
    // empties the default-font cache.
    void register_device_font(gc::Mutation& mc, FontDefinition definition);

    // The registered font for the query, else the host is asked once per query.
    std::optional<Font> get_or_load_exact_device_font(const FontKey& key, UiBackend& ui, gc::Mutation& mc);
    bool has_exact_device_font(WStr name, bool bold, bool italic, UiBackend& ui, gc::Mutation& mc);
    // The host's preference list for the name (cached per query).
    std::vector<Font> get_or_sort_device_fonts(WStr name, bool bold, bool italic, UiBackend& ui,
                                               gc::Mutation& mc);
    // Zero or one font for a generic kind, from the host's names for it.
    std::vector<Font> default_font(DefaultFont kind, bool bold, bool italic, UiBackend& ui, gc::Mutation& mc);

    // The host's device-font names for a generic kind.
    void set_default_font(DefaultFont kind, std::vector<std::string> names);

    const FontMap& device_fonts() const { return device_fonts_; }
    FontMap& global_embedded_fonts() { return global_embedded_; }
    const FontMap& global_embedded_fonts() const { return global_embedded_; }

    void trace(gc::Tracer& t) const;

private:
    FontMap device_fonts_;
    FontMap global_embedded_;
    std::unordered_set<FontKey, FontKeyHash> load_attempts_;
    std::unordered_map<FontKey, std::vector<Font>, FontKeyHash> sorted_;
    std::array<std::vector<std::string>, DEFAULT_FONT_COUNT> default_names_;
    std::map<std::tuple<DefaultFont, bool, bool>, std::optional<Font>> default_cache_;
};

// A device-font query for a name and style.
FontQuery device_query(WStr name, bool bold, bool italic);

}  // namespace vindle::font
