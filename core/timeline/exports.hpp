#pragma once
// Characters shared between an importing movie and the asset movie it loads: the
// registration of an export (which also names an exported sprite's definition),
// the importer's requested exports registered in its library under its own ids,
// the importer's exports offered to the asset movie, and the end of an asset
// movie load (installed, not a movie, or failed), which releases the importer's
// preload in every case.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/display_object/movie_clip.hpp"
#include "core/library.hpp"

namespace vindle::display_object {

// Exports `id` under `name` in `library`; an exported sprite's definition takes
// the name. A missing id logs "Can't register export {}: Character ID {} doesn't exist".
void register_export(gc::Mutation& mc, MovieLibrary& library, CharacterId id, common::AvmString name);

// The importer's exports, copied into the asset movie's library wherever the id
// is free there (with the export name); taken ids are left alone. Nothing for a
// definition without an importer. Preload calls this at the end of every call.
void import_exports_of_importer(UpdateContext& context, const MovieClipShared& asset_definition);

// The fetched body of an asset movie: a SWF is made into a movie whose root clip
// records `importer`, preloaded at once without limit, and its requested exports
// reach the importer's library; other content logs "Unsupported content type for
// ImportAssets: {:?}". A SWF that does not parse logs an error and installs
// nothing. In every case the importer's preload is released. The asset clip, or
// null.
gc::Gc<MovieClip> install_asset_movie(UpdateContext& context, gc::Gc<MovieClip> importer,
                                      std::span<const uint8_t> body, const std::string& url);

// A fetch that failed: logs "Could not fetch: {:?} because {}" and releases the
// importer's preload (it reads on without the imported characters).
void fail_asset_movie_load(MovieClip& importer, std::string_view url, std::string_view error);

}  // namespace vindle::display_object
