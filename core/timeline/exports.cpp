// Exports and imports between movies, and the end of an asset movie load.

#include "core/timeline/exports.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "base/debug_quote.hpp"
#include "base/log.hpp"
#include "core/context.hpp"
#include "core/loader/content_type.hpp"

namespace vindle::display_object {

namespace {

// Messages go out under the movie clip's log target, one of those LogCapture in the timeline tests
// attaches its sink to, so a changed name would hide them from those tests.
constexpr std::string_view EXPORTS_LOG_TARGET = "vindle_core::display_object::movie_clip";
std::shared_ptr<spdlog::logger> exports_log() { return logger(EXPORTS_LOG_TARGET); }

}  // namespace

void register_export(gc::Mutation& mc, MovieLibrary& library, CharacterId id, common::AvmString name) {
    // The name reaches the library before the id is looked up, so a missing id adds a warning and
    // does not hold the registration back.
    library.register_export(mc, id, name);
    if (auto sprite = library.movie_clip(id)) {
        sprite->shared()->set_export_name(mc, name);
    } else if (!library.character_by_id(id)) {
        exports_log()->warn("Can't register export {}: Character ID {} doesn't exist", name.to_utf8(), id);
    }
}

void import_exports_of_importer(UpdateContext& context, const MovieClipShared& asset_definition) {
    gc::Mutation& mc = context.gc();
    auto importer = asset_definition.importer();
    if (!importer || context.library == nullptr) return;
    auto importer_lib = context.library->library_for_movie(importer->movie());
    if (!importer_lib) return;
    auto own_lib = context.library->library_for_movie_mut(mc, asset_definition.movie());
    struct Entry {
        CharacterId id;
        Character character;
    };
    // The exports are gathered first and registered in a second loop, so no library is changed
    // while the importer's export table is being walked. An export whose id has no character is
    // dropped here.
    std::vector<std::pair<common::AvmString, Entry>> collected;
    for (const auto& [name, id] : importer_lib->exports())
        if (auto c = importer_lib->character_by_id(id)) collected.push_back({name, Entry{id, *c}});
    for (const auto& [name, e] : collected) {
        // This also catches an id registered earlier in the loop: if the importer exports id 5
        // under two names, the first one collected takes the id and the second is skipped.
        if (own_lib->character_by_id(e.id)) continue;
        own_lib->register_character(mc, e.id, e.character);
        // Calls the library's own method, not the free register_export above, so this step does
        // not go through set_export_name for a sprite's definition.
        own_lib->register_export(mc, e.id, name);
    }
}

gc::Gc<MovieClip> install_asset_movie(UpdateContext& context, gc::Gc<MovieClip> importer,
                                      std::span<const uint8_t> body, const std::string& url) {
    gc::Mutation& mc = context.gc();
    const ContentType content = sniff_content_type(body);
    exports_log()->info("Loading imported movie: {}", debug_quoted(url));
    gc::Gc<MovieClip> clip;
    if (content != ContentType::Swf) {
        exports_log()->warn("Unsupported content type for ImportAssets: {}", debug_string(content));
    } else if (auto data = common::SwfMovieData::from_data(body, url, url, std::nullopt); !data) {
        // A body that looks like a SWF but does not read: nothing is installed.
        exports_log()->error("Could not parse imported movie {}: {}", debug_quoted(url),
                             data.error().to_string());
    } else if (context.library != nullptr) {
        const common::SwfMovie movie = common::SwfMovie::make(mc, std::move(*data));
        auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0,
                                                movie->num_frames());
        // Must come before the preload below: import_exports_of_importer returns at once for a
        // definition without an importer.
        shared->set_importer(mc, importer);
        clip = MovieClip::new_with_data(mc, shared);
        exports_log()->debug("Preloading swf to run exports {}", debug_quoted(url));
        (void)context.library->library_for_movie_mut(mc, movie);
        auto budget = tag_utils::PreloadBudget::unlimited();
        // Its ExportAssets tags bind the requested characters in the importer's
        // library as they are read; its end offers the importer's exports to it.
        const bool done = clip->preload(context, budget);
        exports_log()->debug("Preloaded swf to run exports result {} {}", debug_quoted(url), done);
    }
    // Stands outside the branches so that each outcome reaches it, including a null
    // context.library, which gives a null clip without an error message.
    importer->shared()->waiting_for_imports = false;
    return clip;
}

void fail_asset_movie_load(MovieClip& importer, std::string_view url, std::string_view error) {
    exports_log()->error("Could not fetch: {} because {}", debug_quoted(url), error);
    importer.shared()->waiting_for_imports = false;
}

}  // namespace vindle::display_object
