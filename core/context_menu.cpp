#include "core/context_menu.hpp"

#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/backend/ui.hpp"
#include "core/i18n/core_text.hpp"
#include "core/timeline/goto.hpp"
#include "render/backend.hpp"

namespace vindle {

// The menu's captions are the core texts of the language the UI backend reports.
std::string context_menu_caption(UpdateContext& context, std::string_view key) {
    const std::string language = context.ui != nullptr ? context.ui->language() : std::string("en-US");
    return i18n::core_text(language, key);
}

namespace {

gc::Gc<display_object::MovieClip> level0_clip(UpdateContext& context) {
    if (!context.stage) return {};
    DisplayObject root = context.stage->root_clip();
    return root ? root.as<display_object::MovieClip>() : gc::Gc<display_object::MovieClip>{};
}

}  // namespace

void ContextMenuState::build_builtin_items(const ContextMenuBuiltInItems& selection, UpdateContext& context) {
    auto root = level0_clip(context);
    if (!root) return;
    using K = ContextMenuCallback::Kind;
    auto add = [&](std::string_view key, bool enabled, bool separator, bool checked, K kind) {
        items.push_back(ContextMenuItem{context_menu_caption(context, key), enabled, separator, checked});
        callbacks.push_back(ContextMenuCallback{kind});
    };
    const bool past_first = root->current_frame() >= 2;
    if (selection.play) add("context-menu-play", true, true, root->playing(), K::Play);
    if (selection.rewind) add("context-menu-rewind", past_first, true, false, K::Rewind);
    if (selection.forward_and_back) {
        add("context-menu-forward", true, false, false, K::Forward);
        add("context-menu-back", past_first, false, false, K::Back);
    }
    if (selection.quality) {
        using Q = render::StageQuality;
        const Q q = context.stage->quality();
        add("context-menu-quality-low", q != Q::Low, true, q == Q::Low, K::QualityLow);
        add("context-menu-quality-medium", q != Q::Medium, false, q == Q::Medium, K::QualityMedium);
        add("context-menu-quality-high", q != Q::High, false, q == Q::High, K::QualityHigh);
    }
}

void run_builtin_context_menu_callback(UpdateContext& context, const ContextMenuCallback& callback) {
    using K = ContextMenuCallback::Kind;
    switch (callback.kind) {
        case K::QualityLow:
        case K::QualityMedium:
        case K::QualityHigh: {
            if (!context.stage) return;
            const auto q = callback.kind == K::QualityLow      ? render::StageQuality::Low
                           : callback.kind == K::QualityMedium ? render::StageQuality::Medium
                                                               : render::StageQuality::High;
            // The AVM1 quality toggle goes back to High from now on, not Best.
            context.stage->set_avm1_quality_toggle_best(false);
            if (context.stage->quality() != q) {
                context.stage->set_quality(q);
                invalidate_bitmap_caches(context.stage->handle());
            }
            if (context.renderer != nullptr) context.renderer->set_quality(q);
            context.set_needs_render();
            return;
        }
        default: break;
    }
    auto root = level0_clip(context);
    if (!root) return;
    switch (callback.kind) {
        case K::Play:
            if (root->playing()) root->stop(context);
            else root->set_flag(MovieClipFlags::PLAYING, true);
            break;
        case K::Rewind: display_object::goto_frame(*root, context, 1, false); break;
        case K::Forward: display_object::next_frame(*root, context); break;
        case K::Back: display_object::prev_frame(*root, context); break;
        default: break;
    }
}

}  // namespace vindle
