#include "core/context.hpp"

#include <string>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/backend/log.hpp"

namespace vindle {

SharedPlayerRef UpdateContext::player_handle() const {
    if (player.expired()) fatal("Could not upgrade weak reference to player");
    return player.lock();
}

void UpdateContext::avm_trace(std::string_view text) const {
    if (log == nullptr) return;
    std::string out(text);
    for (char& c : out)
        if (c == '\r') c = '\n';
    log->avm_trace(out);
}

void UpdateContext::send_notification(PlayerNotification notification) const {
    if (notifications == nullptr) return;
    if (auto sent = notifications->send(notification); !sent)
        logger("vindle_core::context")->error("Failed to send player notification: {}", to_string(sent.error()));
}

common::SwfMovie UpdateContext::root_movie() const {
    return root_swf != nullptr ? *root_swf : common::SwfMovie();
}

void UpdateContext::stop_sound(SoundInstanceHandle instance) {
    if (audio_manager != nullptr) {
        audio_manager->stop_sound(*this, instance);
    } else if (audio != nullptr) {
        audio->stop_sound(instance);
    }
}

void UpdateContext::set_global_sound_transform(const SoundTransform& transform) {
    if (global_sound_transform != nullptr) *global_sound_transform = transform;
    if (audio_manager != nullptr) audio_manager->set_transforms_dirty();
}

RenderContext RenderContext::nested(render::TransformStack& stack) const {
    RenderContext n;
    n.renderer = renderer;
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
    static const render::Transform identity = render::Transform::identity();
    return transform_stack != nullptr ? transform_stack->transform() : identity;
}

void RenderContext::draw_rect_outline(render::Color color, const render::TwipsRect& rect, swf::Twips thickness) {
    if (render::is_invalid(rect)) return;
    const int64_t t = thickness.get();
    const int64_t x0 = rect.x_min.get(), y0 = rect.y_min.get();
    const int64_t w = int64_t{rect.x_max.get()} - x0;
    const int64_t h = int64_t{rect.y_max.get()} - y0;
    if (t <= 0 || w <= 0 || h <= 0) return;
    const render::Matrix& view = transform().matrix;
    // A rectangle's unit square is one pixel: sizes in twips scale it by 1/20.
    auto bar = [&](int64_t x, int64_t y, int64_t bw, int64_t bh) {
        render::Matrix box{static_cast<float>(static_cast<double>(bw) / 20.0), 0.0f, 0.0f,
                           static_cast<float>(static_cast<double>(bh) / 20.0),
                           swf::Twips(static_cast<int32_t>(x)), swf::Twips(static_cast<int32_t>(y))};
        commands.draw_rect(color, view * box);
    };
    if (w <= 2 * t || h <= 2 * t) {
        // The bars would meet or overlap: the outline is the whole rectangle.
        bar(x0, y0, w, h);
        return;
    }
    bar(x0, y0, w, t);              // top
    bar(x0, y0 + h - t, w, t);      // bottom
    bar(x0, y0 + t, t, h - 2 * t);  // left
    bar(x0 + w - t, y0 + t, t, h - 2 * t);  // right
}

}  // namespace vindle
