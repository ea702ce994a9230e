/*
 * Finds device fonts by name and style, loading them through the UI backend on demand. The backend
 * answers by calling back into `register_device_font`, which fills `device_fonts_`; the lookups
 * then read that table again, so fonts must arrive before the backend call returns. Sorted lists
 * and default fonts are cached on top, and `trace` keeps all the tables' fonts alive for the
 * collector.
 */
#include "core/font/device_fonts.hpp"

#include "base/log.hpp"
#include "core/movie/preparse.hpp"
#include "wstr/ops.hpp"

namespace vindle::font {

namespace {

constexpr std::string_view LOG_TARGET = "vindle_core::library";
auto log() { return logger(LOG_TARGET); }

}  // namespace

FontQuery device_query(WStr name, bool bold, bool italic) {
    FontQuery q;
    q.font_type = FontType::Device;
    q.descriptor.name = name.to_utf8();
    q.descriptor.lowercase_name = wstr::str_to_lowercase(name).to_utf8();
    q.descriptor.is_bold = bold;
    q.descriptor.is_italic = italic;
    return q;
}

namespace {

FontQuery to_query(const FontKey& k) {
    return device_query(k.descriptor.name, k.descriptor.is_bold, k.descriptor.is_italic);
}

}  // namespace

// Takes a font from an SWF tag, a font file or an external renderer. One that cannot be read is
// logged and not registered, and a tag without a body is passed over.
void DeviceFonts::register_device_font(gc::Mutation& mc, FontDefinition definition) {
    if (auto* tag = std::get_if<FontDefinition::SwfTag>(&definition.value)) {
        if (tag->body) {
            const std::span<const uint8_t> body(*tag->body);
            auto compact = common::CompactFont::read(body, tag->swf_version, tag->font_version);
            if (!compact) {
                log()->warn("Failed to load device font from swf tag: {}", compact.error().to_string());
            } else {
                // The host's bytes are copied into a slice of their own for the glyphs.
                auto bytes = std::make_shared<const common::ByteVec>(body);
                std::vector<common::SwfSlice> slices;
                if (compact->glyph_offsets) {
                    // An offset beyond the tag is pulled back to its end, so 500 in a body of 300
                    // bytes becomes 300. Each slice runs to the end of the body, not to the next
                    // glyph.
                    for (uint32_t o : *compact->glyph_offsets)
                        slices.emplace_back(bytes, tag->swf_version, std::min<size_t>(o, body.size()),
                                            body.size());
                }
                const auto name = body.subspan(compact->name_start, compact->name_end - compact->name_start);
                Font f = Font::from_swf_tag_compact(mc, compact->font, name, std::move(slices),
                                                    common::encoding_for_swf_version(tag->swf_version),
                                                    FontType::Device);
                log()->debug("Loaded new device font \"{}\" (bold: {}, italic: {}) from swf tag",
                             f.descriptor().name.to_utf8(), f.descriptor().is_bold, f.descriptor().is_italic);
                // In all three branches the collector hears of the font before the table holds it.
                mc.barrier(f.data().get());
                device_fonts_.register_with_descriptor(f, f.descriptor());
            }
        }
    } else if (auto* file = std::get_if<FontDefinition::FontFile>(&definition.value)) {
        FontDescriptor d =
            FontDescriptor::from_parts(WString::from_utf8(file->name), file->is_bold, file->is_italic);
        // The file is parsed only when this exact name and style is not registered yet; the other
        // two sources skip this check.
        if (!device_fonts_.contains(FontKey{FontType::Device, d})) {
            auto f = Font::from_font_file(mc, d, file->data, file->index, FontType::Device);
            if (f) {
                log()->debug("Loaded new device font \"{}\" (bold: {}, italic: {}) from file", file->name,
                             file->is_bold, file->is_italic);
                mc.barrier(f->data().get());
                device_fonts_.register_with_descriptor(*f, d);
            } else {
                log()->warn("Failed to load device font \"{}\" from file: {}", file->name,
                            f.error().to_string());
            }
        }
    } else if (auto* ext = std::get_if<FontDefinition::ExternalRenderer>(&definition.value)) {
        FontDescriptor d =
            FontDescriptor::from_parts(WString::from_utf8(ext->name), ext->is_bold, ext->is_italic);
        Font f = Font::from_renderer(mc, d, ext->renderer);
        log()->debug("Loaded new externally rendered font \"{}\" (bold: {}, italic: {})", ext->name,
                     ext->is_bold, ext->is_italic);
        mc.barrier(f.data().get());
        device_fonts_.register_with_descriptor(f, d);
    }
    // A new font can change which default wins: with the names A and B, B may have been cached
    // while A was still unknown. Runs even when nothing was registered.
    default_cache_.clear();
}

std::optional<Font> DeviceFonts::get_or_load_exact_device_font(const FontKey& key, UiBackend& ui,
                                                               gc::Mutation& mc) {
    if (auto f = device_fonts_.get(key)) return f;
    // The key is noted before loading, so a font the backend lacks is asked for and warned about
    // once. One registered later by other means is still found, since the table is read first.
    if (!load_attempts_.insert(key).second) return std::nullopt;
    ui.load_device_font(to_query(key), [&](FontDefinition d) { register_device_font(mc, std::move(d)); });
    if (auto f = device_fonts_.get(key)) return f;
    log()->warn("Unknown device font \"{}\" (bold: {}, italic: {})", key.descriptor.name.to_utf8(),
                key.descriptor.is_bold, key.descriptor.is_italic);
    return std::nullopt;
}

bool DeviceFonts::has_exact_device_font(WStr name, bool bold, bool italic, UiBackend& ui, gc::Mutation& mc) {
    const FontKey key{FontType::Device, FontDescriptor::from_parts(name, bold, italic)};
    // Asking may load and register the font as a side effect.
    return get_or_load_exact_device_font(key, ui, mc).has_value();
}

std::vector<Font> DeviceFonts::get_or_sort_device_fonts(WStr name, bool bold, bool italic, UiBackend& ui,
                                                        gc::Mutation& mc) {
    const FontKey key{FontType::Device, FontDescriptor::from_parts(name, bold, italic)};
    if (auto it = sorted_.find(key); it != sorted_.end()) return it->second;
    // The callback registers fonts as they come, while the returned queries only give the order,
    // so each has to be looked up below.
    const std::vector<FontQuery> order = ui.sort_device_fonts(
        to_query(key), [&](FontDefinition d) { register_device_font(mc, std::move(d)); });
    std::vector<Font> found;
    for (const FontQuery& q : order) {
        // Names the backend listed but never supplied are left out, and the order of the rest is
        // kept.
        if (auto f = device_fonts_.get(FontKey::from_query(q))) found.push_back(*f);
    }
    // With nothing usable from the backend, the list falls back to one font: the exact one if it
    // can be loaded, else what `find` offers. It may still end up empty.
    if (found.empty()) {
        if (auto f = get_or_load_exact_device_font(key, ui, mc)) {
            found.push_back(*f);
        } else if (auto g = device_fonts_.find(key)) {
            found.push_back(*g);
        }
    }
    // An empty list is stored too, and answers later calls for the same key.
    sorted_[key] = found;
    return found;
}

// Gives one font or none, though the result is a list.
std::vector<Font> DeviceFonts::default_font(DefaultFont kind, bool bold, bool italic, UiBackend& ui,
                                            gc::Mutation& mc) {
    const auto cache_key = std::make_tuple(kind, bold, italic);
    // An entry holding no font is a remembered failure, unlike a missing entry, which starts the
    // search.
    if (auto it = default_cache_.find(cache_key); it != default_cache_.end()) {
        if (it->second) return {*it->second};
        return {};
    }
    // Copied: loading a font may register fonts and change the tables.
    const std::vector<std::string> names = default_names_[static_cast<size_t>(kind)];
    std::optional<Font> result;
    // Tries every name for an exact match before any goes to `find`, so an exact match for the
    // second name beats a looser result for the first.
    for (const std::string& n : names) {
        const FontKey key{FontType::Device, FontDescriptor::from_parts(WString::from_utf8(n), bold, italic)};
        if ((result = get_or_load_exact_device_font(key, ui, mc))) break;
    }
    if (!result) {
        for (const std::string& n : names) {
            const FontKey key{FontType::Device,
                              FontDescriptor::from_parts(WString::from_utf8(n), bold, italic)};
            if ((result = device_fonts_.find(key))) break;
        }
    }
    // Stored only after the search, because each font registered on the way clears this cache.
    default_cache_[cache_key] = result;
    if (result) return {*result};
    return {};
}

void DeviceFonts::set_default_font(DefaultFont kind, std::vector<std::string> names) {
    default_names_[static_cast<size_t>(kind)] = std::move(names);
    // Cached results, failures included, were found with the old names.
    default_cache_.clear();
}

// Every table that holds fonts has to be visited here, the caches included, or the collector could
// free a font that a later lookup returns.
void DeviceFonts::trace(gc::Tracer& t) const {
    device_fonts_.trace(t);
    global_embedded_.trace(t);
    for (const auto& [k, list] : sorted_)
        for (const Font& f : list) t.visit(f.data());
    for (const auto& [k, f] : default_cache_)
        if (f) t.visit(f->data());
}

}  // namespace vindle::font
