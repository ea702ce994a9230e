/*
 * Builds the player's built-in menu and carries out the item chosen from it. The builder appends
 * to two parallel vectors, so an item and its callback share an index, and that callback is later
 * handed to the runner. The pointer over the focused text field yields editing commands aimed at
 * that field; otherwise the items drive the level-0 clip and the stage quality. State can change
 * between the two steps, so the runner looks up the stage, clip or field again instead of relying
 * on what the builder saw.
 */
#include "core/context_menu.hpp"

#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/focus_tracker.hpp"
#include "core/i18n/core_text.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/timeline/goto.hpp"
#include "render/backend.hpp"

namespace vindle {

// The menu's captions are the core texts of the language the UI backend reports.
std::string context_menu_caption(UpdateContext& context, std::string_view key) {
    const std::string language = context.ui != nullptr ? context.ui->language() : std::string("en-US");
    return i18n::core_text(language, key);
}

namespace {

// Comes back empty without a stage, without a root clip, or when the root is not a movie clip, so
// callers test one result for all three cases.
gc::Gc<display_object::MovieClip> level0_clip(UpdateContext& context) {
    if (!context.stage) return {};
    DisplayObject root = context.stage->root_clip();
    return root ? root.as<display_object::MovieClip>() : gc::Gc<display_object::MovieClip>{};
}

}  // namespace

// Neither vector is cleared here: entries already present keep their index and the new ones
// follow. An item pushed without its callback would shift the meaning of each later index.
void ContextMenuState::build_builtin_items(const ContextMenuBuiltInItems& selection, UpdateContext& context) {
    using K = ContextMenuCallback::Kind;
    // Over the focused text field: the editing items, whatever the selection.
    if (context.focus_tracker != nullptr && context.mouse_data != nullptr) {
        gc::Mutation& mc = context.gc();
        DisplayObject focus = context.focus_tracker->get(mc);
        auto field = focus ? focus.as<display_object::EditText>() : nullptr;
        // Focus alone is not enough: the pointer must be over that same object. With the pointer
        // elsewhere the ordinary playback items are built, even while a field has focus.
        if (field && context.mouse_data->hovered.upgrade(mc) == focus) {
            const bool read_only = field->has_flag(EditTextFlag::READ_ONLY);
            const bool password = field->has_flag(EditTextFlag::PASSWORD);
            const bool has_selection = field->selection().has_value();
            // A caret counts as a selection but not as a range. A bare caret in an editable field
            // therefore leaves Cut and Copy disabled, while Delete is enabled and Paste depends on
            // the clipboard.
            const bool has_range = has_selection && !field->selection()->is_caret();
            const bool paste =
                !read_only && has_selection && context.ui != nullptr && context.ui->clipboard_available();
            auto add_edit = [&](std::string_view key, bool enabled, bool separator, TextControlCode code) {
                items.push_back(
                    ContextMenuItem{context_menu_caption(context, key), enabled, separator, false});
                ContextMenuCallback callback{K::TextControl};
                callback.text_control = code;
                // The field is held weakly, so an open menu does not keep it alive; the runner has
                // to upgrade the handle before use.
                callback.field = DisplayObjectWeak(focus);
                callbacks.push_back(std::move(callback));
            };
            add_edit("context-menu-cut", !read_only && has_range && !password, true, TextControlCode::Cut);
            add_edit("context-menu-copy", has_range && !password, false, TextControlCode::Copy);
            add_edit("context-menu-paste", paste, false, TextControlCode::Paste);
            add_edit("context-menu-delete", !read_only && has_selection, false, TextControlCode::Delete);
            add_edit("context-menu-select-all", has_selection && !field->has_flag(EditTextFlag::NO_SELECT),
                     true, TextControlCode::SelectAll);
            return;
        }
    }
    auto root = level0_clip(context);
    // Past this point the stage is known to exist, since the clip was reached through it; the
    // quality items below rely on that.
    if (!root) return;
    auto add = [&](std::string_view key, bool enabled, bool separator, bool checked, K kind) {
        items.push_back(ContextMenuItem{context_menu_caption(context, key), enabled, separator, checked});
        callbacks.push_back(ContextMenuCallback{kind});
    };
    // Frames count from 1. On frame 1 Rewind and Back are shown but disabled; from frame 2 on they
    // are enabled.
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
        // The current quality is ticked and disabled. At Medium, for example, Low and High can be
        // chosen and Medium cannot; a quality outside these three leaves them all enabled and
        // unticked.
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
            // The bitmap caches are dropped only on a real change of quality, whereas the renderer
            // below is told the quality either way.
            if (context.stage->quality() != q) {
                context.stage->set_quality(q);
                invalidate_bitmap_caches(context.stage->handle());
            }
            if (context.renderer != nullptr) context.renderer->set_quality(q);
            context.set_needs_render();
            return;
        }
        case K::TextControl: {
            DisplayObject field = callback.field.upgrade(context.gc());
            // If the field has gone since the menu was built, the command does nothing and no
            // redraw is requested.
            if (auto text = field ? field.as<display_object::EditText>() : nullptr) {
                text->text_control_input(context, callback.text_control);
                context.set_needs_render();
            }
            return;
        }
        default: break;
    }
    // Looked up only after the quality and text commands have returned, so those work without a
    // level-0 movie clip. Avm1 and Avm2 callbacks pass through both switches with no effect.
    auto root = level0_clip(context);
    if (!root) return;
    switch (callback.kind) {
        case K::Play:
            // Play is a toggle, matching the tick the builder took from the same playing state:
            // choosing it on a running clip stops the clip.
            if (root->playing())
                root->stop(context);
            else
                root->set_flag(MovieClipFlags::PLAYING, true);
            break;
        case K::Rewind: display_object::goto_frame(*root, context, 1, false); break;
        case K::Forward: display_object::next_frame(*root, context); break;
        case K::Back: display_object::prev_frame(*root, context); break;
        default: break;
    }
}

}  // namespace vindle
