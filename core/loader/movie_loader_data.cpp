// Installing what a load brought: the bytes are sniffed (and taken out of a
// signed-data envelope), made into a movie, and put into the record's target: a
// SWF replaces the target clip's movie and is preloaded from here on, an image
// becomes a Bitmap, and data of no known kind ends as the error movie (AVM1) or
// an error event (AS3).

#include <fmt/format.h>
#include <algorithm>

#include "base/expected.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/builtin_movies.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/library.hpp"
#include "core/loader/content_type.hpp"
#include "core/loader/load_manager.hpp"
#include "core/script/loader_hooks.hpp"
#include "core/timeline/unload.hpp"
#include "render/utils.hpp"

namespace vindle {

namespace {

LoadResult movie_loader_data_cancelled() {
    return std::unexpected(loader::Error{loader::Error::Cancelled{}});
}

// Sorts out the image types. A type that is neither listed here nor `Unknown` is handled as a SWF
// by the installer.
bool is_image(ContentType t) {
    return t == ContentType::Jpeg || t == ContentType::JpegXr || t == ContentType::Png ||
           t == ContentType::Gif;
}

// "MovieClip(name)" for the logs.
std::string describe(DisplayObject o) {
    // Accepts null, and an unnamed clip is written as "MovieClip(?)".
    if (!o) return "None";
    auto name = o->name();
    return fmt::format("{}({})", kind_name(o.kind()), name ? name->to_utf8() : std::string("?"));
}

// Gives 0 when no root movie is set yet.
uint8_t root_version(const UpdateContext& context) {
    const common::SwfMovie root = context.root_movie();
    return root ? root->version() : 0;
}

// Builds a movie that carries just the root's version, the loader's URL and a compressed length.
// It stands in the AS3 load state while progress events are sent.
common::SwfMovie placeholder(UpdateContext& context, const std::optional<std::string>& loader_url,
                             size_t length) {
    return common::SwfMovie::make(context.gc(), common::SwfMovieData::fake_with_compressed_len(
                                                    root_version(context), loader_url, length));
}

// The stage rectangle of an image movie: its pixel size in twips, or 0 by 0 when
// the header cannot be read.
swf::Rectangle<swf::Twips> image_rect(std::span<const uint8_t> bytes) {
    // One pixel is 20 twips, so an image of 550 by 400 pixels gives 11000 by 8000. The product is
    // formed in 64 bits and capped at `INT32_MAX`, so a width above 107374182 pixels is clamped
    // instead of wrapping to a negative number.
    swf::Rectangle<swf::Twips> r{swf::Twips(0), swf::Twips(0), swf::Twips(0), swf::Twips(0)};
    if (auto dims = render::decode_define_bits_jpeg_dimensions(bytes)) {
        r.x_max = swf::Twips(static_cast<int32_t>(std::min<uint64_t>(uint64_t{dims->first} * 20, INT32_MAX)));
        r.y_max =
            swf::Twips(static_cast<int32_t>(std::min<uint64_t>(uint64_t{dims->second} * 20, INT32_MAX)));
    }
    return r;
}

// The Bitmap display object of decoded pixels: the AS3 engine's flash.display.Bitmap
// when it is there, else a plain Bitmap over the pixels registered with the renderer.
DisplayObject make_bitmap(UpdateContext& context, render::Bitmap bitmap) {
    // The code below tells just these two formats apart, by whether there is an alpha channel, so
    // another format stops the program rather than being shown wrongly.
    if (bitmap.format() != render::BitmapFormat::Rgb && bitmap.format() != render::BitmapFormat::Rgba)
        fatal("Loaded image decoded to an unexpected pixel format");
    const bool transparent = bitmap.format() == render::BitmapFormat::Rgba;
    const uint32_t width = bitmap.width();
    const uint32_t height = bitmap.height();
    if (loader::LoaderScriptHooks* as3 = loader::avm2_hooks(context.loader_hooks))
        return as3->avm2_construct_bitmap(context, width, height, transparent, bitmap.as_colors());
    // Without the AS3 engine, the packed colour words are turned into the pixel type that
    // `BitmapData` takes over.
    std::vector<bitmap::Color> pixels = bitmap::colors_from_words(bitmap.as_colors());
    auto data =
        bitmap::BitmapData::new_with_pixels(context.gc(), width, height, transparent, std::move(pixels));
    auto object = display_object::Bitmap::create_with_data(context.gc(), 0, data, false);
    return DisplayObject(object);
}

// The budget of the preload step run while the data is installed.
tag_utils::PreloadBudget install_budget(const UpdateContext& context) {
    // A small allowance, so that the update installing a large SWF does just a first slice of its
    // preload. Movies loaded from bytes use the unlimited budget instead.
    tag_utils::PreloadBudget b;
    b.op_allowance = 10000;
    b.ops_per_check = 10000;
    b.time_limit = std::chrono::milliseconds(1);
    b.update_start = context.update_start;
    return b;
}

}  // namespace

// Must run inside a player update, and `data` must stay valid for the whole call because the
// payload is a view into it. Parse and decode failures are returned without an event, which leaves
// reporting them to the caller. Success does not mean finished: a SWF may still be preloading, and
// content from bytes completes at a later end of frame.
LoadResult MovieLoader::movie_loader_data(LoaderHandle handle, UpdateContext& context,
                                          std::span<const uint8_t> data,
                                          std::optional<common::SwfBuf> decompressed, std::string url,
                                          uint16_t status, bool redirected,
                                          std::optional<std::string> loader_url) {
    gc::Mutation& mc = context.gc();
    loader::LoaderScriptHooks* hooks = context.loader_hooks;
    loader::LoaderScriptHooks* as3 = loader::avm2_hooks(hooks);

    // 1. What the bytes are; a wrapped movie is installed from its payload (a
    //    decompression made of the wrapper is of no use).
    const SniffedData sniffed = sniff_unwrapped(data);
    // A view with another start or length means that a payload was taken out of an envelope.
    if (sniffed.data.data() != data.data() || sniffed.data.size() != data.size()) decompressed.reset();
    const ContentType type = sniffed.type;
    const std::span<const uint8_t> bytes = sniffed.data;

    // 2-4. The record, the HTTP status for AS3, a target already gone.
    MovieLoader* record = context.load_manager->get(handle);
    if (record == nullptr) return movie_loader_data_cancelled();
    const DisplayObject target = record->target_clip;
    // The script context is copied, so `avm2` points into this local and stays valid even if the
    // hooks below cause the record to move or disappear.
    const LoaderScriptContext script = record->script_context;
    const auto* avm2 = std::get_if<LoaderScriptContext::Avm2>(&script.value);
    // A sandbox given with the AS3 context is what marks a load from bytes here; it later selects
    // delayed completion and a message without a URL.
    const bool from_bytes = avm2 != nullptr && avm2->sandbox.has_value();
    // Set ahead of the check for a removed target, so the loader info gets the HTTP status in that
    // case too.
    if (avm2 != nullptr && as3 != nullptr)
        as3->avm2_set_http_status(context, avm2->loader_info, status, redirected);
    if (target && target->base().has(DisplayObjectFlags::AVM1_REMOVED)) {
        if (MovieLoader* r = context.load_manager->get(handle)) r->status = LoadStatus::Failed;
        logger("vindle_core::loader")->warn("movie_loader_data: Target clip was already avm1_removed");
        // A target that has gone counts as handled: the record ends as failed, but the caller sees
        // success and sends no error event.
        return {};
    }

    // 5. The AS3 application domain of the new movie.
    gc::Gc<gc::Object> domain;
    // An AVM1 load takes the stage's domain. An AS3 load takes the one from its context and falls
    // back to the domain of the default movie. Without the AS3 engine the domain stays null and
    // `set_domain` does nothing.
    if (as3 != nullptr) {
        if (avm2 == nullptr) {
            domain = as3->avm2_stage_domain(context);
        } else {
            if (avm2->context) domain = as3->avm2_application_domain_of(context, avm2->context);
            if (!domain) domain = as3->avm2_movie_domain(context, avm2->default_domain);
        }
    }

    // 6. The movie record.
    std::optional<common::SwfMovieData> movie_data;
    // Images and unknown data also get a movie record, so the code after this can treat the three
    // kinds alike until it branches again.
    if (is_image(type)) {
        movie_data.emplace(
            common::SwfMovieData::image_movie(url, bytes.size(), image_rect(bytes), from_bytes));
    } else if (type == ContentType::Unknown) {
        movie_data.emplace(common::SwfMovieData::error_movie(url));
    } else {
        const std::optional<common::SandboxType> sandbox = avm2 != nullptr ? avm2->sandbox : std::nullopt;
        // The buffer is still present only if the bytes were not wrapped. Otherwise `from_data`
        // starts from the compressed payload.
        if (decompressed) {
            movie_data.emplace(common::SwfMovieData::from_swf_buf(std::move(*decompressed), bytes.size(), url,
                                                                  loader_url, sandbox));
        } else {
            swf::Result<common::SwfMovieData> parsed =
                common::SwfMovieData::from_data(bytes, url, loader_url, sandbox);
            // Returned before the record is touched, so its status and movie are still those from
            // before the install.
            if (!parsed)
                return std::unexpected(loader::Error{loader::Error::InvalidSwf{std::move(parsed.error())}});
            movie_data.emplace(std::move(*parsed));
        }
        // An AVM1 load runs the movie under AVM1 whatever its FileAttributes say.
        if (avm2 == nullptr) movie_data->set_avm1_loaded(true);
        movie_data->parse_ahead();
    }
    const common::SwfMovie movie = common::SwfMovie::make(mc, std::move(*movie_data));
    // The record is looked up again because hooks have run since the first lookup.
    record = context.load_manager->get(handle);
    if (record == nullptr) return movie_loader_data_cancelled();
    mc.barrier(movie.repr().get());
    record->status = LoadStatus::Preloading;
    record->movie = movie;

    // 7. AS3: the content type, and the first progress event while the load state
    //    holds a placeholder of the real compressed length.
    if (avm2 != nullptr) {
        if (as3 != nullptr) {
            as3->avm2_set_content_type(context, avm2->loader_info, type);
            // The order matters to listeners: during the first event they find the placeholder
            // with the full compressed length and 0 bytes loaded, and the real movie takes its
            // place only after they have run.
            as3->avm2_set_not_yet_loaded(context, avm2->loader_info,
                                         placeholder(context, loader_url, bytes.size()), target, false);
        }
        VINDLE_TRY_VOID(movie_loader_progress(handle, context, 0, bytes.size()));
        if (as3 != nullptr) as3->avm2_set_not_yet_loaded(context, avm2->loader_info, movie, target, false);
    }

    // Called before a bitmap or a clip is built from the movie, so the domain is already attached
    // to the library by then.
    const auto set_domain = [&] {
        if (domain) context.library->library_for_movie_mut(mc, movie)->set_avm2_domain(mc, domain);
    };

    // 8. By kind.
    if (is_image(type)) {
        set_domain();
        std::expected<render::Bitmap, render::Error> decoded =
            render::decode_define_bits_jpeg(bytes, std::nullopt);
        // By now the record is already marked as preloading; the caller moves it on when it
        // reports the bad bitmap.
        if (!decoded)
            return std::unexpected(loader::Error{loader::Error::InvalidBitmap{std::move(decoded.error())}});
        const DisplayObject content = make_bitmap(context, std::move(*decoded));
        if (avm2 == nullptr) {
            // An AVM1 image is complete at once, so it reports all of its bytes in one step, such
            // as 5000 of 5000.
            VINDLE_TRY_VOID(movie_loader_progress(handle, context, bytes.size(), bytes.size()));
        } else {
            // The load state already holds the bitmap as content while the final progress event
            // runs, still with a placeholder as its movie.
            if (as3 != nullptr)
                as3->avm2_set_not_yet_loaded(context, avm2->loader_info,
                                             placeholder(context, loader_url, bytes.size()), content, false);
            VINDLE_TRY_VOID(movie_loader_progress(handle, context, bytes.size(), bytes.size()));
            if (as3 != nullptr) {
                // LoaderInfo.bytes gives the file.
                const common::SwfMovie with_bytes =
                    common::SwfMovie::make(mc, common::SwfMovieData::fake_with_compressed_data(
                                                   root_version(context), loader_url, bytes));
                as3->avm2_set_not_yet_loaded(context, avm2->loader_info, with_bytes, content, false);
            }
        }
        // An image that came over the network completes within this same update.
        if (!from_bytes) return movie_loader_complete(handle, context, content, status);
        // An image from bytes completes two end-of-frame runs later.
        context.end_of_frame_callbacks->push(
            mc, content, [handle, status](UpdateContext& c, DisplayObject object) {
                // The first callback does nothing but register the second, which moves completion
                // on by one more run. Handle and status are captured by value because this
                // function has long returned by then.
                c.end_of_frame_callbacks->push(
                    c.gc(), object, [handle, status](UpdateContext& c2, DisplayObject image) {
                        // No caller is left to receive an error, so it can only be logged.
                        if (LoadResult r = movie_loader_complete(handle, c2, image, status); !r)
                            logger("vindle_core::loader")
                                ->error("Error finishing loading of Loader.loadBytes image {}: {}",
                                        describe(image), r.error().debug_string());
                    });
            });
        return {};
    }

    if (type == ContentType::Unknown) {
        // For AVM1, unknown data is not an error event: the clip shows the error movie, progress
        // is reported as 0 of 0, and the load completes normally.
        if (avm2 == nullptr) {
            if (auto clip = target.as<display_object::MovieClip>())
                builtin_movies::load_error_swf(*clip, context, url);
            VINDLE_TRY_VOID(movie_loader_progress(handle, context, 0, 0));
            return movie_loader_complete(handle, context, DisplayObject(), status);
        }
        if (as3 != nullptr) {
            // The load state is marked as errored before the progress event, so listeners already
            // see it that way.
            as3->avm2_set_errored(context, avm2->loader_info);
            as3->avm2_set_not_yet_loaded(context, avm2->loader_info,
                                         placeholder(context, loader_url, bytes.size()), DisplayObject(),
                                         false);
        }
        VINDLE_TRY_VOID(movie_loader_progress(handle, context, bytes.size(), bytes.size()));
        std::string message = "Error #2124: Loaded file is an unknown type.";
        // Data from bytes has no address worth showing, so its message ends after "unknown type."
        if (!from_bytes) message += " URL: " + url;
        return movie_loader_error(handle, context, message, status, redirected, url, true);
    }

    // A SWF.
    set_domain();
    if (auto clip = target.as<display_object::MovieClip>()) {
        // The loader info is handed over for an AS3 load and is null for an AVM1 load.
        display_object::replace_with_movie(*clip, context, movie, true,
                                           avm2 != nullptr ? avm2->loader_info : gc::Gc<gc::Object>());
        const bool avm1_movie = !is_avm2_movie(movie);
        // The prototype is chosen by the version of the movie just installed, which may differ
        // from that of the movie the clip held before.
        if (avm1_movie && hooks != nullptr)
            if (gc::Gc<gc::Object> object = clip->avm1_object())
                hooks->avm1_set_movie_clip_prototype(context, object, movie->version());
        clip->base().set_flag(DisplayObjectFlags::PLACED_BY_TIMELINE, true);
        // An AVM1 load reuses a clip that is already in the execution list, so it is moved to the
        // front. An AVM1 movie inside an AS3 loader is instead instantiated here, put at its own
        // fixed depth and announced to the AS3 side.
        if (avm2 == nullptr) {
            if (hooks != nullptr) hooks->avm1_move_to_front_of_exec_list(context, *clip);
        } else if (avm1_movie) {
            clip->post_instantiation(context, Instantiator::Movie, false);
            clip->base().depth = AVM1_IN_LOADER_DEPTH;
            if (as3 != nullptr) as3->avm2_set_avm1movie(context, *clip);
        }
        if (from_bytes) {
            // The whole movie is preloaded in this one call, which is why the byte counts are read
            // from the clip afterwards and not taken from `bytes`.
            tag_utils::PreloadBudget unlimited = tag_utils::PreloadBudget::unlimited();
            (void)clip->preload(context, unlimited);
            VINDLE_TRY_VOID(movie_loader_progress(handle, context, clip->compressed_loaded_bytes(),
                                                  clip->compressed_total_bytes()));
            // Completion waits for the end of the frame and passes status 0, as no HTTP response
            // is involved.
            context.end_of_frame_callbacks->push(
                mc, DisplayObject(clip), [handle](UpdateContext& c, DisplayObject o) {
                    if (LoadResult r = movie_loader_complete(handle, c, o, 0); !r)
                        logger("vindle_core::loader")
                            ->error("Error finishing loading of Loader.loadBytes movie {}: {}", describe(o),
                                    r.error().debug_string());
                });
            // Returns before the budgeted step below, since the preload has already been run.
            return {};
        }
    } else if (from_bytes) {
        return {};
    }
    // Reached by loads from the network. This step does what the budget allows, and an error from
    // it ends the install.
    tag_utils::PreloadBudget budget = install_budget(context);
    VINDLE_TRY(preload_tick(handle, context, budget, status));
    return {};
}

}  // namespace vindle
