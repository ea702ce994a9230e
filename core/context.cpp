/*
 * Carries out the UpdateContext and RenderContext operations that need the full types behind their
 * slots. The slots are pointers that may be null, and most operations then do nothing or use a
 * plain default; a lost player or a missing stage is fatal instead. Installing the root movie is
 * the largest one: it stores the movie, sizes the stage, then builds, places and starts the root
 * clip, in an order the script engines rely on.
 */
#include "core/context.hpp"

#include <algorithm>
#include <string>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/backend/log.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/script/display_script_hooks.hpp"
#include "core/script/loader_hooks.hpp"

namespace vindle {

// An expired player ends in fatal, so callers need not test the result for null.
SharedPlayerRef UpdateContext::player_handle() const {
    if (player.expired()) fatal("Could not upgrade weak reference to player");
    return player.lock();
}

void UpdateContext::avm_trace(std::string_view text) const {
    if (log == nullptr) return;
    // The caller's text is only a view, so the replacement works on a copy. Each carriage return
    // is replaced on its own: "a\r\nb" becomes "a\n\nb".
    std::string out(text);
    for (char& c : out)
        if (c == '\r') c = '\n';
    log->avm_trace(out);
}

void UpdateContext::send_notification(PlayerNotification notification) const {
    if (notifications == nullptr) return;
    if (auto sent = notifications->send(notification); !sent)
        logger("vindle_core::context")
            ->error("Failed to send player notification: {}", to_string(sent.error()));
}

// Covers both a missing slot and a slot whose movie has not been set yet; either way the caller
// gets a null handle to test.
common::SwfMovie UpdateContext::root_movie() const {
    return root_swf != nullptr ? *root_swf : common::SwfMovie();
}

void UpdateContext::set_root_movie(common::SwfMovie movie) {
    gc::Mutation& mc = gc();
    if (root_swf == nullptr || !stage) fatal("set_root_movie without a stage");
    // The root slot is reached through a plain pointer and written directly, so the collector has
    // to be told of the movie's record by hand.
    mc.barrier(movie.repr().get());
    *root_swf = movie;
    // An AS3 root runs in the stage's domain at the movie's API version.
    if (is_avm2_movie(movie) && avm2 != nullptr)
        if (display_object::Avm2DisplayHooks* hooks = display_object::avm2_display_hooks())
            hooks->set_root_movie(*this, movie);

    // Converting a negative double to unsigned is undefined, so the size is clamped to 0 first.
    // Fractions are cut off: 550.5 becomes 550.
    const uint32_t width = static_cast<uint32_t>(std::max(0.0, movie->width()));
    const uint32_t height = static_cast<uint32_t>(std::max(0.0, movie->height()));
    stage->set_movie_size(width, height);
    stage->build_matrices();
    if (!forced_frame_rate && frame_rate != nullptr) *frame_rate = movie->frame_rate();

    // The root clip: the movie's whole tag stream as its timeline, at depth 0.
    auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), uint16_t{0},
                                            movie->num_frames());
    gc::Gc<display_object::MovieClip> root = display_object::MovieClip::new_with_data(mc, shared);
    // Flags and default name are set before the clip is placed, so the hooks and
    // post_instantiation below meet a finished root.
    root->base().set_flag(DisplayObjectFlags::IS_ROOT, true);
    root->set_flag(MovieClipFlags::PLAYING, true);
    root->set_default_root_name(mc);
    replace_at_depth(mc, DisplayObject(stage), DisplayObject(root), 0);
    // The root's and the stage's LoaderInfo, before any AS3 code of the root runs.
    if (is_avm2_movie(movie) && avm2 != nullptr)
        if (display_object::Avm2DisplayHooks* hooks = display_object::avm2_display_hooks())
            hooks->root_clip_placed(*this, *root);
    // Must follow the placement and the LoaderInfo hook, and must precede the parameters, which
    // need the AVM1 object looked up next; a root without one gets no variables.
    root->post_instantiation(*this, Instantiator::Movie, false);
    // The movie's parameters (those of its URL, then the host's) are the root's variables.
    if (gc::Gc<gc::Object> object = root->avm1_object(); object && loader_hooks != nullptr)
        for (const auto& [name, value] : movie->parameters())
            loader_hooks->avm1_define_string_property(*this, object, name, value);

    logger("vindle_core::player")
        ->info("Loaded SWF version {}, resolution {}x{}", movie->version(), width, height);
    set_needs_render();
}

void UpdateContext::stop_sound(SoundInstanceHandle instance) {
    // The manager takes precedence and is given the context; the bare backend is asked only when
    // there is no manager.
    if (audio_manager != nullptr) {
        audio_manager->stop_sound(*this, instance);
    } else if (audio != nullptr) {
        audio->stop_sound(instance);
    }
}

void UpdateContext::set_global_sound_transform(const SoundTransform& transform) {
    if (global_sound_transform != nullptr) *global_sound_transform = transform;
    // The new transform is stored first; the manager is only told that the transforms it applied
    // are out of date.
    if (audio_manager != nullptr) audio_manager->set_transforms_dirty();
}

RenderContext RenderContext::nested(render::TransformStack& stack) const {
    RenderContext n;
    n.renderer = renderer;
    // The stack is borrowed and must outlive the returned context. in_between and cache_draws are
    // shared pointers to the outer drawing's state, so what nested drawing records there is seen
    // by the outer one, while its commands stay in its own list.
    n.transform_stack = &stack;
    n.library = library;
    n.stage = stage;
    n.gc_context = gc_context;
    n.in_between = in_between;
    n.nine_slice_matrix = nine_slice_matrix;
    n.is_offscreen = is_offscreen;
    n.use_bitmap_cache = use_bitmap_cache;
    n.allow_cache_redraw = allow_cache_redraw;
    n.draw_target_size = draw_target_size;
    n.cache_scale = cache_scale;
    n.cache_draws = cache_draws;
    n.stage_scale = stage_scale;
    return n;
}

const render::Transform& RenderContext::transform() const {
    // Static, because the function returns a reference that must stay valid after the call.
    static const render::Transform identity = render::Transform::identity();
    return transform_stack != nullptr ? transform_stack->transform() : identity;
}

void RenderContext::draw_rect_outline(render::Color color, const render::TwipsRect& rect,
                                      swf::Twips thickness) {
    if (render::is_invalid(rect)) return;
    const int64_t t = thickness.get();
    const int64_t x0 = rect.x_min.get(), y0 = rect.y_min.get();
    // Widened to 64 bits because the difference of two 32-bit edges may not fit in 32.
    const int64_t w = int64_t{rect.x_max.get()} - x0;
    const int64_t h = int64_t{rect.y_max.get()} - y0;
    if (t <= 0 || w <= 0 || h <= 0) return;
    const render::Matrix& view = transform().matrix;
    // A rectangle's unit square is one pixel: sizes in twips scale it by 1/20.
    auto bar = [&](int64_t x, int64_t y, int64_t bw, int64_t bh) {
        // The scale is in pixels but the offset stays in twips: a bar 2000 twips wide gets scale
        // 100.
        render::Matrix box{static_cast<float>(static_cast<double>(bw) / 20.0),
                           0.0f,
                           0.0f,
                           static_cast<float>(static_cast<double>(bh) / 20.0),
                           swf::Twips(static_cast<int32_t>(x)),
                           swf::Twips(static_cast<int32_t>(y))};
        commands.draw_rect(color, view * box);
    };
    // With t = 20, a width of 40 leaves no gap and takes this branch; 41 leaves a gap of 1.
    if (w <= 2 * t || h <= 2 * t) {
        // The bars would meet or overlap: the outline is the whole rectangle.
        bar(x0, y0, w, h);
        return;
    }
    // The side bars start below the top bar and stop above the bottom one, so no corner is painted
    // twice, which would show with a translucent colour. For 2000 by 1000 with t = 20, the sides
    // are 960 high.
    bar(x0, y0, w, t);                      // top
    bar(x0, y0 + h - t, w, t);              // bottom
    bar(x0, y0 + t, t, h - 2 * t);          // left
    bar(x0 + w - t, y0 + t, t, h - 2 * t);  // right
}

}  // namespace vindle
