#pragma once
// The movie library: for every loaded movie a `MovieLibrary` holding the
// characters its definition tags declared (by id), the names they were exported
// under, its JPEG tables and its application domain; and the player's `Library`,
// which finds each movie's library and runs the housekeeping that releases
// render data nobody used for a while.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/display_object/display_object.hpp"
#include "core/font/device_fonts.hpp"
#include "core/font/font.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"
#include "render/bitmap/bitmap.hpp"
#include "render/error.hpp"
#include "render/handles.hpp"
#include "swf/assets.hpp"
#include "wstr/ops.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

namespace display_object {
class Graphic;
class MorphShape;
class MovieClip;
class Bitmap;
}  // namespace display_object

using CharacterId = uint16_t;

struct CacheSlot;    // core/render/bitmap_cache.hpp
class SharedCaches;  // core/render/shared_caches.hpp

// A shared slice of a movie's bytes (DefineBinaryData).
class BinaryData final : public gc::Object {
public:
    explicit BinaryData(common::SwfSlice data) : data_(std::move(data)) {}
    void trace(gc::Tracer&) const override {}
    const common::SwfSlice& data() const { return data_; }

private:
    common::SwfSlice data_;
};

// A library bitmap as the movie stores it, decoded only when needed.
struct CompressedBitmap {
    // JPEG, PNG or GIF bytes (DefineBits with the movie's JPEG tables joined in
    // front), with the zlib-compressed alpha plane of DefineBitsJPEG3/4.
    struct Jpeg {
        std::vector<uint8_t> data;
        std::optional<std::vector<uint8_t>> alpha;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    // DefineBitsLossless (version 1) or DefineBitsLossless2 (version 2): the zlib
    // stream of colour table and pixels.
    struct Lossless {
        uint8_t version = 1;
        uint16_t id = 0;
        swf::BitmapFormat format{};
        uint16_t width = 0;
        uint16_t height = 0;
        std::vector<uint8_t> data;
    };
    // Pixels as bytes R, G, B, A in memory order, colour premultiplied by alpha.
    struct Decoded {
        uint32_t width = 0;
        uint32_t height = 0;
        bool transparent = false;
        std::vector<uint32_t> pixels;
    };

    std::variant<Jpeg, Lossless> value;

    uint32_t width() const;
    uint32_t height() const;
    // The pixels for a new bitmap object.
    std::expected<Decoded, render::Error> decode_pixels() const;
    // The render model's bitmap, for registering with a renderer.
    std::expected<render::Bitmap, render::Error> decode_for_renderer() const;
};

// The largest lossless bitmap decoded, in pixels (exclusive).
inline constexpr uint64_t MAX_LOSSLESS_PIXELS = uint64_t{1} << 27;

// A bitmap character: the compressed form, the renderer's bitmap while someone
// still holds it (weakly), and the AS3 class SymbolClass bound to it.
class BitmapCharacter final : public gc::Object {
public:
    explicit BitmapCharacter(CompressedBitmap c) : compressed(std::move(c)) {}
    void trace(gc::Tracer& t) const override { t.visit(avm2_class); }

    CompressedBitmap compressed;
    std::optional<render::WeakBitmapHandle> handle;
    gc::Member<gc::Object> avm2_class;
};

// One library entry: its kind and a reference (every kind but Sound refers to a
// GC object). Display kinds hold their prototype display object; Font, the
// bitmap character and the script kinds are held as the owning subsystem's object.
class Character {
public:
    enum class Kind : uint8_t {
        EditText = 0,
        Graphic = 1,
        MovieClip = 2,
        Bitmap = 3,
        Avm1Button = 4,
        Avm2Button = 5,
        Font = 6,
        MorphShape = 7,
        Text = 8,
        Sound = 9,
        Video = 10,
        BinaryData = 11,
    };

    // A display-object prototype; its kind gives the character's kind.
    static Character from_display_object(DisplayObject prototype);
    // Bitmap and Font characters: the owning subsystem's object.
    static Character bitmap(gc::Gc<gc::Object> bitmap_character) {
        return Character(Kind::Bitmap, bitmap_character);
    }
    static Character font(gc::Gc<gc::Object> font) { return Character(Kind::Font, font); }
    static Character sound(SoundHandle handle);
    static Character binary_data(gc::Gc<BinaryData> data) { return Character(Kind::BinaryData, data); }

    Kind kind() const { return kind_; }
    gc::Gc<gc::Object> object() const { return object_; }
    // The prototype of a display kind, or null.
    DisplayObject display_object() const;
    std::optional<SoundHandle> sound_handle() const {
        if (kind_ != Kind::Sound) return std::nullopt;
        return sound_;
    }

    void trace(gc::Tracer& t) const { t.visit_object(object_.get()); }

private:
    Character(Kind k, gc::Gc<gc::Object> o) : kind_(k), object_(o) {}
    Kind kind_ = Kind::BinaryData;
    gc::Gc<gc::Object> object_;
    SoundHandle sound_{};
};
std::string_view kind_name(Character::Kind k);

// The characters, exports and JPEG tables of one movie.
class MovieLibrary final : public gc::Object {
public:
    MovieLibrary(gc::Mutation& mc, common::SwfMovie movie);

    void trace(gc::Tracer& t) const override;

    common::SwfMovie movie() const { return common::SwfMovie(movie_.get()); }

    // Adds a character. A second registration of an id logs "Character ID
    // collision: Tried to register ID {} twice", keeps the first and gives false.
    bool register_character(gc::Mutation& mc, CharacterId id, Character character);
    // Names a registered character under `name` (case-insensitive; a later export
    // of the same name in any case re-points it and keeps the first spelling). An
    // undefined id logs "Tried to register export '{}' for a non-existent character
    // {}" and stores nothing.
    void register_export(gc::Mutation& mc, CharacterId id, common::AvmString name);

    // FreeCharacter: takes `id` out of the library, so that a later definition of
    // the id registers as new. Instances already placed keep their definitions and
    // exports keep naming the id. A freed bitmap moves `bitmap_epoch` on, so that
    // shapes filled with it look their bitmaps up again. Returns whether the id was
    // registered.
    bool free_character(gc::Mutation& mc, CharacterId id);
    // Changes whenever a bitmap character is freed.
    uint64_t bitmap_epoch() const { return bitmap_epoch_; }

    // The ids that a FreeCharacter tag of this movie names (noted when preload
    // meets the tag, before it runs): their definition tags take effect when their
    // frame runs, as the tag stream orders them, rather than once at preload.
    void note_freed_id(CharacterId id) { freed_ids_.insert(id); }
    bool is_freed_id(CharacterId id) const { return freed_ids_.contains(id); }
    bool frees_characters() const { return !freed_ids_.empty(); }
    // The tag that defined the character registered under `id` now (the address of
    // its body in the movie's bytes), for ids defined from tags.
    void set_definition_source(CharacterId id, const uint8_t* tag_body) { sources_[id] = tag_body; }
    const uint8_t* definition_source(CharacterId id) const {
        auto it = sources_.find(id);
        return it == sources_.end() ? nullptr : it->second;
    }

    std::optional<Character> character_by_id(CharacterId id) const;
    // The export whose name equals `name` ignoring case, with its character.
    std::optional<std::pair<CharacterId, Character>> character_by_export_name(wstr::WStr name) const;
    // The exports in the order their names were first registered.
    std::vector<std::pair<common::AvmString, CharacterId>> exports() const;

    // Typed lookups: the payload only when the kind matches.
    gc::Gc<display_object::Graphic> graphic(CharacterId id) const;
    gc::Gc<display_object::MorphShape> morph_shape(CharacterId id) const;
    gc::Gc<display_object::MovieClip> movie_clip(CharacterId id) const;
    gc::Gc<gc::Object> bitmap(CharacterId id) const;
    gc::Gc<gc::Object> font(CharacterId id) const;
    std::optional<SoundHandle> sound(CharacterId id) const;
    gc::Gc<BinaryData> binary_data(CharacterId id) const;
    gc::Gc<BitmapCharacter> bitmap_character(CharacterId id) const;
    size_t num_characters() const { return characters_.size(); }

    // A new display object from the character `id`; none (with the error "Tried
    // to instantiate a non-registered character ID {}") for an unknown id, none
    // without a message for fonts, sounds and binary data.
    DisplayObject instantiate_by_id(CharacterId id, gc::Mutation& mc) const;
    // The same by export name (any case): "Tried to instantiate a non-registered
    // character {}" when no export has the name.
    DisplayObject instantiate_by_export_name(wstr::WStr name, gc::Mutation& mc) const;
    // The worker of both: a copy of the prototype (sharing its definition), a
    // bitmap object made from a freshly decoded bitmap character.
    static DisplayObject instantiate_display_object(const common::SwfMovie& movie, CharacterId id,
                                                    const Character& character, gc::Mutation& mc);

    // A first JPEGTables tag with bytes is kept; a later one logs "SWF contains
    // multiple JPEGTables tags" and is ignored. Empty tables stay absent.
    void set_jpeg_tables(std::span<const uint8_t> data);
    const std::optional<std::vector<uint8_t>>& jpeg_tables() const { return jpeg_tables_; }

    // Symbols this movie imports from others: name (exact) to id.
    void register_import(wstr::WStr name, CharacterId id) { import_names_[wstr::WString(name)] = id; }
    std::optional<CharacterId> import_id(wstr::WStr name) const;

    // True the first time only: a placement of this movie was skipped because the
    // display list would have nested too deeply (warned once per movie).
    bool note_nesting_warning() { return !std::exchange(nesting_warned_, true); }
    // The same for a placement skipped because an update placed too many objects.
    bool note_placement_warning() { return !std::exchange(placements_warned_, true); }

    // The fonts this movie defined, by name and style (DefineFont tags register
    // them under their own names, DefineFontInfo under the names it gives).
    font::FontMap& font_map() { return fonts_; }
    const font::FontMap& font_map() const { return fonts_; }
    // The font registered under `id`, if the id is a font.
    std::optional<font::Font> font_by_id(CharacterId id) const;

    gc::Gc<gc::Object> avm2_domain() const { return avm2_domain_.get(); }
    void set_avm2_domain(gc::Mutation& mc, gc::Gc<gc::Object> domain) { avm2_domain_.set(mc, domain); }

    // Calls f(CharacterId, const Character&) for every character, in no set order.
    template <class F>
    void for_each_character(F&& f) const {
        for (const auto& [id, c] : characters_) f(id, c);
    }

private:
    struct Export {
        gc::Member<common::AvmStringRepr> name;  // the first spelling
        CharacterId id;
    };
    gc::Member<common::SwfMovieRepr> movie_;
    std::vector<Export> exports_;
    std::unordered_map<wstr::WString, size_t, wstr::WStrHash, wstr::WStrEqual>
        export_index_;  // lower-cased name
    std::optional<std::vector<uint8_t>> jpeg_tables_;
    std::unordered_map<CharacterId, Character> characters_;
    std::unordered_map<wstr::WString, CharacterId, wstr::WStrHash, wstr::WStrEqual> import_names_;
    gc::Member<gc::Object> avm2_domain_;
    bool nesting_warned_ = false;
    bool placements_warned_ = false;
    std::unordered_set<CharacterId> freed_ids_;
    std::unordered_map<CharacterId, const uint8_t*> sources_;
    uint64_t bitmap_epoch_ = 0;
    font::FontMap fonts_;
};

// The renderer's view of one movie's bitmaps, by character id: sizes without
// decoding, and renderer bitmaps decoded and registered on first use (kept weakly
// in the character, so a bitmap the renderer still holds is not decoded again).
class MovieLibrarySource final : public render::BitmapSource {
public:
    explicit MovieLibrarySource(gc::Gc<MovieLibrary> library) : library_(library) {}
    std::optional<render::BitmapSize> bitmap_size(uint16_t id) const override;
    std::optional<render::BitmapHandle> bitmap_handle(uint16_t id, render::RenderBackend& renderer) override;
    gc::Gc<MovieLibrary> library() const { return library_; }

private:
    gc::Gc<MovieLibrary> library_;
};

// A library symbol: a movie and one of its character ids.
class MovieSymbol final : public gc::Object {
public:
    MovieSymbol(gc::Mutation& mc, const common::SwfMovie& movie, CharacterId id)
        : movie_(mc, movie.repr()), id_(id) {}
    void trace(gc::Tracer& t) const override { t.visit(movie_); }
    common::SwfMovie movie() const { return common::SwfMovie(movie_.get()); }
    CharacterId id() const { return id_; }

private:
    gc::Member<common::SwfMovieRepr> movie_;
    CharacterId id_;
};

// The AS3 classes that SymbolClass tags linked to library symbols, by class
// identity. An entry lives only while its class is reachable from elsewhere,
// so the registry keeps neither a class nor the movie of its symbol alive.
// The classes are the engine's class definitions, seen here as plain GC
// objects.
class Avm2ClassRegistry {
public:
    explicit Avm2ClassRegistry(gc::Mutation& mc);
    void trace(gc::Tracer& t) const { t.visit(symbols_); }

    // Links `cls` to the symbol (movie, id), replacing any earlier link.
    void set_class_symbol(gc::Mutation& mc, gc::Gc<gc::Object> cls, const common::SwfMovie& movie,
                          CharacterId id);
    // The symbol `cls` is linked to, or none.
    gc::Gc<MovieSymbol> class_symbol(gc::Gc<gc::Object> cls) const {
        return cls ? symbols_->get(cls) : gc::Gc<MovieSymbol>();
    }
    size_t size() const { return symbols_->size(); }

private:
    gc::Member<gc::EphemeronTable<gc::Object, MovieSymbol>> symbols_;
};

// The player's library: each movie's `MovieLibrary`, held only while the movie
// itself is reachable, the AS3 classes linked to symbols and the render-data
// housekeeping. Part of the player's GC root (its owner traces it).
class Library {
public:
    explicit Library(gc::Mutation& mc);

    void trace(gc::Tracer& t) const {
        t.visit(movie_libraries_);
        avm2_class_registry.trace(t);
        device_fonts.trace(t);
        bitmap_textures.trace(t);
    }

    // The movie's library, or null when it has none yet.
    gc::Gc<MovieLibrary> library_for_movie(const common::SwfMovie& movie) const;
    // The movie's library, made empty on first use.
    gc::Gc<MovieLibrary> library_for_movie_mut(gc::Mutation& mc, const common::SwfMovie& movie);
    size_t num_libraries() const { return movie_libraries_->size(); }
    // f(SwfMovie, Gc<MovieLibrary>) for every movie with a library that is still
    // alive (not found unreachable by a sweep under way), in the table's order.
    template <class F>
    void for_each_movie(const gc::Mutation& mc, F&& f) const {
        movie_libraries_->for_each([&](gc::Gc<common::SwfMovieRepr> movie, gc::Gc<MovieLibrary> library) {
            if (!mc.heap().is_dead(movie.get())) f(common::SwfMovie(movie), library);
        });
    }

    // After a collection dropped the libraries of unreachable movies: logs
    // "Released the libraries of {} movies, {} remain" (debug).
    void remove_dead_entries();

    // Keeps the cached render data used since the last call and frees the rest:
    // shape tessellations and parsed shapes (re-parsed from their tag bytes),
    // morph frames and the glyph atlas's empty pages.
    void release_unused_render_data();

    // The AS3 classes linked to this player's symbols.
    Avm2ClassRegistry avm2_class_registry;

    // ---- fonts ----
    // The host's fonts and the fonts script registered for the whole player.
    font::DeviceFonts device_fonts;
    // An embedded font by name and style: the player's registered fonts, then the
    // movie's export of that name (a font, or none when the name exports another
    // kind), then the movie's own fonts in any style.
    std::optional<font::Font> get_embedded_font_by_name(wstr::WStr name, FontType font_type, bool bold,
                                                        bool italic, const common::SwfMovie* movie) const;

    // Incremented (wrapping) once before each render.
    uint32_t frame_counter = 0;

    // ---- text ----
    // The glyph atlas of fitted glyphs (shared RGBA pages).
    font::FontAtlas font_atlas;
    // Incremented (wrapping) at the start of every rendered frame; fitted glyphs
    // record the one they were last drawn in.
    uint32_t text_frame = 0;
    // After text was drawn into a command list: when the atlas ran full, drops
    // the fitted glyphs of every in-memory font not drawn in `frame` and then the
    // pages left empty; always uploads the pages' changed pixels.
    void finish_text_atlas(uint32_t frame, render::RenderBackend& renderer);

    // ---- bitmap caches ----
    // Weak references to the cache slots drawn from or into since they were last
    // released, in the order they were first used.
    std::vector<std::weak_ptr<CacheSlot>> cache_slots;
    // The pool of cache textures offered to other objects (made on first use).
    std::shared_ptr<SharedCaches> shared_caches;
    bool share_caches = true;       // sharing is on
    bool verify_shares = false;     // every share is checked after the frame
    uint32_t share_frame = 0;       // the frame counter, copied before each render
    uint32_t share_budget = 0;      // shares granted this render to content that changes every frame
    uint32_t cache_generation = 0;  // incremented after a dropped frame

    // Sweeps the shared caches, then gives back the textures of the slots last
    // used before `first_kept_frame` and drops them (and dead slots) from
    // `cache_slots`. Returns the bytes of texture memory freed.
    uint64_t release_idle_caches(uint32_t first_kept_frame);

    // ---- bitmap-data textures ----
    // The bitmap data that hold a renderer texture (appended when first drawn).
    bitmap::BitmapTextureList bitmap_textures;
    // Gives back the textures of bitmap data not drawn since `first_kept_frame`;
    // returns the bytes freed.
    uint64_t release_idle_bitmap_textures(gc::Mutation& mc, uint32_t first_kept_frame) {
        return bitmap_textures.release_idle(mc, first_kept_frame);
    }

private:
    gc::Member<gc::EphemeronTable<common::SwfMovieRepr, MovieLibrary>> movie_libraries_;
    size_t libraries_after_last_sweep_ = 0;
};

}  // namespace vindle
