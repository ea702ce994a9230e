/*
 * Stores each movie's characters in a map by id, with export names layered on top, and turns ids
 * and names back into typed objects. A character pairs a kind with an untyped GC reference, so
 * lookups test the kind, or go through a display object, before casting. Names resolve in two
 * steps, name to id and then id to character, so an export may exist while its character does not.
 * Movie libraries sit in an ephemeron table keyed by the movie's repr, and the housekeeping
 * methods walk that table to release cached render data.
 */
#include "core/library.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/render/bitmap_cache.hpp"
#include "core/render/shared_caches.hpp"

namespace vindle {

namespace {

constexpr std::string_view LIBRARY_LOG_TARGET = "vindle_core::library";

}  // namespace

// The switch has no default; a value outside the listed enumerators falls through to "?".
std::string_view kind_name(Character::Kind k) {
    switch (k) {
        case Character::Kind::EditText: return "EditText";
        case Character::Kind::Graphic: return "Graphic";
        case Character::Kind::MovieClip: return "MovieClip";
        case Character::Kind::Bitmap: return "Bitmap";
        case Character::Kind::Avm1Button: return "Avm1Button";
        case Character::Kind::Avm2Button: return "Avm2Button";
        case Character::Kind::Font: return "Font";
        case Character::Kind::MorphShape: return "MorphShape";
        case Character::Kind::Text: return "Text";
        case Character::Kind::Sound: return "Sound";
        case Character::Kind::Video: return "Video";
        case Character::Kind::BinaryData: return "BinaryData";
    }
    return "?";
}

// The prototype's own kind decides the character's kind, so the two can't disagree, and
// display_object() can later cast the stored object back. Kinds not listed here end in fatal().
// The code relies on that call not returning, because k has no value on that path.
Character Character::from_display_object(DisplayObject prototype) {
    Kind k;
    switch (prototype.kind()) {
        case DisplayObjectKind::EditText: k = Kind::EditText; break;
        case DisplayObjectKind::Graphic: k = Kind::Graphic; break;
        case DisplayObjectKind::MovieClip: k = Kind::MovieClip; break;
        case DisplayObjectKind::Avm1Button: k = Kind::Avm1Button; break;
        case DisplayObjectKind::Avm2Button: k = Kind::Avm2Button; break;
        case DisplayObjectKind::MorphShape: k = Kind::MorphShape; break;
        case DisplayObjectKind::Text: k = Kind::Text; break;
        case DisplayObjectKind::Video: k = Kind::Video; break;
        default: vindle::fatal(prototype.debug_text() + " is not a library character");
    }
    return Character(k, prototype.gc());
}

// Sounds are the one kind without a GC object: object_ stays null and the handle sits in sound_,
// which sound_handle() hands out only for this kind.
Character Character::sound(SoundHandle handle) {
    Character c(Kind::Sound, nullptr);
    c.sound_ = handle;
    return c;
}

// The kinds listed here must match those from_display_object accepts, since the unchecked cast is
// valid only for objects stored from a prototype. Other kinds give a null DisplayObject, which
// lets callers pass in any character without testing it first.
DisplayObject Character::display_object() const {
    switch (kind_) {
        case Kind::EditText:
        case Kind::Graphic:
        case Kind::MovieClip:
        case Kind::Avm1Button:
        case Kind::Avm2Button:
        case Kind::MorphShape:
        case Kind::Text:
        case Kind::Video: return DisplayObject(gc::static_gc_cast<TDisplayObject>(object_));
        default: return DisplayObject();
    }
}

// ---------------------------------------------------------------------------
// MovieLibrary

MovieLibrary::MovieLibrary(gc::Mutation& mc, common::SwfMovie movie) : movie_(mc, movie.repr()) {}

// Every field that holds a GC reference has to be visited here. characters_ keeps plain references
// inside its map, so an object reachable only through it depends on this loop. export_index_ holds
// its own string copies and positions, so it needs no visit.
void MovieLibrary::trace(gc::Tracer& t) const {
    t.visit(movie_);
    for (const Export& e : exports_) t.visit(e.name);
    for (const auto& [id, c] : characters_) c.trace(t);
    t.visit(avm2_domain_);
    fonts_.trace(t);
}

// The kind test is what makes the raw cast to FontData valid, as the object is stored untyped. An
// unknown id and an id of another kind both give nullopt.
std::optional<font::Font> MovieLibrary::font_by_id(CharacterId id) const {
    auto it = characters_.find(id);
    if (it == characters_.end() || it->second.kind() != Character::Kind::Font) return std::nullopt;
    return font::Font(
        gc::Gc<font::FontData>::from_raw(static_cast<const font::FontData*>(it->second.object().get())));
}

bool MovieLibrary::register_character(gc::Mutation& mc, CharacterId id, Character character) {
    if (characters_.contains(id)) {
        logger(LIBRARY_LOG_TARGET)->error("Character ID collision: Tried to register ID {} twice", id);
        return false;
    }
    characters_.emplace(id, character);
    // The map stores plain references rather than gc::Member, so no member reports the new one to
    // the collector; the barrier on the whole library does so instead.
    mc.write_barrier(this);
    return true;
}

// exports_ keeps entries in first-registration order, and export_index_ maps the lower-cased name
// to a position in it. With characters 5 and 9 registered, exporting "Hero" for 5 and then "HERO"
// for 9 leaves one entry, spelled "Hero", with id 9. Positions stay valid because entries are
// never removed.
void MovieLibrary::register_export(gc::Mutation& mc, CharacterId id, common::AvmString name) {
    if (!characters_.contains(id)) {
        logger(LIBRARY_LOG_TARGET)
            ->error("Tried to register export '{}' for a non-existent character {}", name.to_utf8(), id);
        return;
    }
    wstr::WString key = wstr::str_to_lowercase(name.as_wstr());
    if (auto it = export_index_.find(key); it != export_index_.end()) {
        exports_[it->second].id = id;
        return;
    }
    // The size is read before the push, so it equals the position the new entry will take: 0 for
    // the first export, 1 for the second.
    export_index_.emplace(std::move(key), exports_.size());
    exports_.push_back(Export{gc::Member<common::AvmStringRepr>(mc, name.repr()), id});
}

// Exports are left alone, so a freed id's names find nothing until the id is registered again, and
// then lead to the new character. The definition source goes with the character, as it describes
// the tag behind the current registration.
bool MovieLibrary::free_character(gc::Mutation& mc, CharacterId id) {
    auto it = characters_.find(id);
    if (it == characters_.end()) return false;
    // The kind must be read before the erase, which invalidates the iterator.
    if (it->second.kind() == Character::Kind::Bitmap) ++bitmap_epoch_;
    characters_.erase(it);
    sources_.erase(id);
    mc.write_barrier(this);
    return true;
}

std::optional<Character> MovieLibrary::character_by_id(CharacterId id) const {
    auto it = characters_.find(id);
    if (it == characters_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::pair<CharacterId, Character>> MovieLibrary::character_by_export_name(
    wstr::WStr name) const {
    auto it = export_index_.find(wstr::str_to_lowercase(name));
    if (it == export_index_.end()) return std::nullopt;
    const CharacterId id = exports_[it->second].id;
    auto c = character_by_id(id);
    // The export can outlive its character after free_character, so this second lookup may fail
    // even though the name was found.
    if (!c) return std::nullopt;
    return std::pair{id, *c};
}

std::vector<std::pair<common::AvmString, CharacterId>> MovieLibrary::exports() const {
    std::vector<std::pair<common::AvmString, CharacterId>> out;
    out.reserve(exports_.size());
    for (const Export& e : exports_) out.emplace_back(common::AvmString(e.name.get()), e.id);
    return out;
}

// There is no kind test here or in the next two lookups: display_object() gives null for
// non-display kinds, and as<> filters the rest.
gc::Gc<display_object::Graphic> MovieLibrary::graphic(CharacterId id) const {
    auto c = character_by_id(id);
    return c ? c->display_object().as<display_object::Graphic>() : nullptr;
}

gc::Gc<display_object::MorphShape> MovieLibrary::morph_shape(CharacterId id) const {
    auto c = character_by_id(id);
    return c ? c->display_object().as<display_object::MorphShape>() : nullptr;
}

gc::Gc<display_object::MovieClip> MovieLibrary::movie_clip(CharacterId id) const {
    auto c = character_by_id(id);
    return c ? c->display_object().as<display_object::MovieClip>() : nullptr;
}

// The result is untyped, so without the kind test a caller would receive another kind's object
// with no way to tell.
gc::Gc<gc::Object> MovieLibrary::bitmap(CharacterId id) const {
    auto c = character_by_id(id);
    return c && c->kind() == Character::Kind::Bitmap ? c->object() : nullptr;
}

gc::Gc<gc::Object> MovieLibrary::font(CharacterId id) const {
    auto c = character_by_id(id);
    return c && c->kind() == Character::Kind::Font ? c->object() : nullptr;
}

std::optional<SoundHandle> MovieLibrary::sound(CharacterId id) const {
    auto c = character_by_id(id);
    return c ? c->sound_handle() : std::nullopt;
}

gc::Gc<BinaryData> MovieLibrary::binary_data(CharacterId id) const {
    auto c = character_by_id(id);
    if (!c || c->kind() != Character::Kind::BinaryData) return nullptr;
    return gc::static_gc_cast<BinaryData>(c->object());
}

// Empty data returns without filling the optional, so a later tag with bytes is still accepted.
// Once tables are stored, any further tag gets the warning, even an empty one, because that test
// comes first.
void MovieLibrary::set_jpeg_tables(std::span<const uint8_t> data) {
    if (jpeg_tables_) {
        logger(LIBRARY_LOG_TARGET)->warn("SWF contains multiple JPEGTables tags");
        return;
    }
    if (data.empty()) return;
    // Stored as given: the render model's clean-up of invalid JPEG data is applied
    // where the tables are joined to an image.
    jpeg_tables_ = std::vector<uint8_t>(data.begin(), data.end());
}

// The name is looked up as given, without the lower-casing that exports get, so "Hero" and "hero"
// are different imports.
std::optional<CharacterId> MovieLibrary::import_id(wstr::WStr name) const {
    auto it = import_names_.find(name);
    if (it == import_names_.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------
// Library

Avm2ClassRegistry::Avm2ClassRegistry(gc::Mutation& mc)
    : symbols_(mc, mc.alloc<gc::EphemeronTable<gc::Object, MovieSymbol>>()) {}

void Avm2ClassRegistry::set_class_symbol(gc::Mutation& mc, gc::Gc<gc::Object> cls,
                                         const common::SwfMovie& movie, CharacterId id) {
    symbols_->set(mc, cls, mc.alloc<MovieSymbol>(mc, movie, id));
}

Library::Library(gc::Mutation& mc)
    : avm2_class_registry(mc),
      movie_libraries_(mc, mc.alloc<gc::EphemeronTable<common::SwfMovieRepr, MovieLibrary>>()) {}

gc::Gc<MovieLibrary> Library::library_for_movie(const common::SwfMovie& movie) const {
    if (!movie) return nullptr;
    return movie_libraries_->get(movie.repr());
}

// The table is searched first, so repeated calls for one movie return the same library. Unlike
// library_for_movie, a null movie is fatal here, since there would be no key to store the new
// library under.
gc::Gc<MovieLibrary> Library::library_for_movie_mut(gc::Mutation& mc, const common::SwfMovie& movie) {
    if (!movie) vindle::fatal("library_for_movie_mut without a movie");
    if (auto lib = movie_libraries_->get(movie.repr())) return lib;
    auto lib = mc.alloc<MovieLibrary>(mc, movie);
    movie_libraries_->set(mc, movie.repr(), lib);
    // Counts additions since the last sweep, so that remove_dead_entries can work out how many
    // entries went away.
    ++libraries_after_last_sweep_;
    return lib;
}

void Library::remove_dead_entries() {
    // The table drops the entries of unreachable movies while it is collected;
    // here the change is counted.
    const size_t remain = movie_libraries_->size();
    // If 5 libraries remained last time and 2 were added, the counter is 7; with 4 left now, 3
    // were dropped. The comparison keeps the unsigned subtraction from wrapping.
    const size_t dropped = libraries_after_last_sweep_ > remain ? libraries_after_last_sweep_ - remain : 0;
    libraries_after_last_sweep_ = remain;
    logger(LIBRARY_LOG_TARGET)->debug("Released the libraries of {} movies, {} remain", dropped, remain);
}

void Library::release_unused_render_data() {
    movie_libraries_->for_each([](gc::Gc<common::SwfMovieRepr>, gc::Gc<MovieLibrary> lib) {
        lib->for_each_character([](CharacterId, const Character& c) {
            // Fonts, sounds, bitmaps and binary data yield a null prototype here and so match
            // neither branch.
            DisplayObject proto = c.display_object();
            if (auto g = proto.as<display_object::Graphic>()) {
                g->shared()->tessellations.release_unused();
                g->shared()->shape.release_if_unused();
            } else if (auto m = proto.as<display_object::MorphShape>()) {
                m->shared()->release_unused_frames();
            }
        });
    });
    font_atlas.release_empty_pages();
}

namespace {

// Drops the fitted rasters of an in-memory font not drawn in `frame`.
void retain_fitted_drawn_in(const font::FontData& font, uint32_t frame) {
    // Only in-memory fonts with their data present have a glyph list to walk; other sources are
    // skipped.
    if (font.kind != font::GlyphSourceKind::Memory || !font.memory) return;
    for (const font::Glyph& g : font.memory->glyphs) g.fitted.retain_drawn_in(frame);
}

}  // namespace

// Both movie fonts and device fonts are walked, because both can have fitted glyphs in the one
// atlas. Glyphs must be dropped before release_empty_pages, since that is what leaves pages empty.
// The sync runs on every call, full or not.
void Library::finish_text_atlas(uint32_t frame, render::RenderBackend& renderer) {
    if (font_atlas.full()) {
        font_atlas.set_full(false);
        movie_libraries_->for_each([&](gc::Gc<common::SwfMovieRepr>, gc::Gc<MovieLibrary> lib) {
            lib->for_each_character([&](CharacterId, const Character& c) {
                if (c.kind() != Character::Kind::Font || !c.object()) return;
                retain_fitted_drawn_in(*gc::static_gc_cast<font::FontData>(c.object()), frame);
            });
        });
        for (const font::Font& f : device_fonts.device_fonts().all())
            retain_fitted_drawn_in(*f.data(), frame);
        font_atlas.release_empty_pages();
    }
    font_atlas.sync_pages(renderer);
}

namespace {

// Sweeps the pool of shared cache textures, when there is one.
void sweep_shared_caches(Library& library) {
    if (library.shared_caches) library.shared_caches->sweep();
}

}  // namespace

// The predicate does the releasing as well as the choosing, which works because std::erase_if
// applies it once per element. With one expired slot, one that releases 4096 bytes and one that is
// kept and frees nothing, the result is 4096 and one slot stays listed.
uint64_t Library::release_idle_caches(uint32_t first_kept_frame) {
    sweep_shared_caches(*this);
    uint64_t total = 0;
    std::erase_if(cache_slots, [&](const std::weak_ptr<CacheSlot>& weak) {
        const std::shared_ptr<CacheSlot> slot = weak.lock();
        // The owner is already gone, so the entry is dropped and adds nothing to the total.
        if (!slot) return true;
        const auto [released, bytes] = slot->release_idle(first_kept_frame);
        total += bytes;
        return released;
    });
    return total;
}

}  // namespace vindle

namespace vindle {

// Sources are tried in a fixed order and the first hit wins. A null pointer or an empty movie
// limits the search to the player's registered fonts.
std::optional<font::Font> Library::get_embedded_font_by_name(wstr::WStr name, FontType font_type, bool bold,
                                                             bool italic,
                                                             const common::SwfMovie* movie) const {
    const font::FontKey key{font_type, font::FontDescriptor::from_parts(name, bold, italic)};
    if (auto f = device_fonts.global_embedded_fonts().find(key)) return f;
    if (movie == nullptr || !*movie) return std::nullopt;
    auto lib = library_for_movie(*movie);
    if (!lib) return std::nullopt;
    if (auto exported = lib->character_by_export_name(name)) {
        // An export of this name settles the search. If it names a graphic, say, the result is
        // none, even when font_map holds a font of that name. If it names a font, that font is
        // returned without comparing type, bold or italic.
        if (exported->second.kind() != Character::Kind::Font) return std::nullopt;
        return lib->font_by_id(exported->first);
    }
    // Reached when the name has no export or its exported character was freed; here type and style
    // are part of the key again.
    return lib->font_map().find(key);
}

}  // namespace vindle
