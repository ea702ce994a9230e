/*
 * Moves the keyboard focus between display objects and works out which of them Tab reaches and in
 * what order. A Tab press collects candidates by walking the display tree, sorts them, picks the
 * one after the current focus and hands it to the keyboard path, which lets a script cancel before
 * anything changes. The shared routine at the end of that path then updates hover, stored focus,
 * highlight, object flags, queued AVM1 handlers, AS3 events and the virtual keyboard, in that
 * order. The focus is held weakly, so it is upgraded before use and may turn out to be gone.
 */
#include "core/focus_tracker.hpp"

#include <algorithm>
#include <chrono>

#include "base/log.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/loader_display.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/picking/button_pointer.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/picking/mouse_state.hpp"
#include "core/script/avm1_clip_hooks.hpp"

namespace vindle {

namespace {

using display_object::Avm1Button;
using display_object::ClipEvent;
using display_object::ClipEventKind;
using display_object::MovieClip;

// The AVM1 object of a button, an AVM1 clip or an AVM1 text field; null for
// anything else.
gc::Gc<gc::Object> avm1_object_of(DisplayObject o) {
    if (!o) return {};
    if (auto b = o.as<Avm1Button>()) return b->avm1_object();
    if (auto c = o.as<MovieClip>(); c && !c->is_avm2()) return c->avm1_object();
    if (auto f = o.as<display_object::EditText>(); f && !f->is_avm2_object()) return f->avm1_object();
    return {};
}

// Does nothing unless the context carries both the queue and its dispatcher.
void run_queue(UpdateContext& context) {
    if (context.action_queue != nullptr && context.action_dispatch != nullptr)
        drain_action_queue(context, *context.action_queue, *context.action_dispatch);
}

// A roll event as the mouse would send it: only to a mouse-enabled object.
void roll(UpdateContext& context, DisplayObject o, ClipEventKind kind) {
    if (!o || o->base().has(DisplayObjectFlags::AVM1_REMOVED)) return;
    const InteractiveObjectBase* base = o->interactive_base();
    if (base == nullptr || !base->mouse_enabled) return;
    display_object::dispatch_pointer_event(context, o, ClipEvent{kind});
}

// onSetFocus / onKillFocus of an AVM1 button, clip or text field (SWF 6 on),
// with the other object's AVM1 object.
void call_focus_handler(UpdateContext& context, DisplayObject o, bool focused, DisplayObject other) {
    gc::Gc<gc::Object> self = avm1_object_of(o);
    // A null o gives a null self, so this test must come first: the SWF version is read through o.
    // The handler is queued here, not run, and other may be null when the focus comes from or goes
    // to nothing.
    if (!self || context.action_queue == nullptr || o->base().swf_version() < 6) return;
    std::vector<gc::Gc<gc::Object>> args;
    args.push_back(avm1_object_of(other));
    gc::Mutation& mc = context.gc();
    context.action_queue->queue_action(
        mc, o,
        ActionTypes<PlayerActionTypes>::Method{
            self, common::AvmString::new_utf8(mc, focused ? "onSetFocus" : "onKillFocus"), std::move(args)},
        false);
}

// Has three outcomes: true, false, or no answer when the hooks, the script object or the property
// is missing. Callers fall back to their own default on no answer.
std::optional<bool> avm1_bool(UpdateContext& context, const MovieClip& clip, std::string_view name) {
    if (context.avm1_clip_hooks == nullptr || !clip.avm1_object()) return std::nullopt;
    const uint8_t version = clip.base().swf_version();
    auto v = context.avm1_clip_hooks->get_property(context, const_cast<MovieClip&>(clip),
                                                   wstr::WString::from_utf8(name), "[Tab Order]", version);
    // Undefined counts as not set. Converting it to a boolean instead would make an unset
    // tabEnabled override button mode.
    if (!v || std::holds_alternative<display_object::Avm1Value::Undefined>(v->value)) return std::nullopt;
    return display_object::avm1_value_to_bool(*v, version, *context.avm1_clip_hooks);
}

// A clip's tabEnabled: the stored value, else its AVM1 "tabEnabled"
// property, else whether it is in button mode.
bool clip_tab_enabled(UpdateContext& context, const MovieClip& clip, const InteractiveObjectBase& base) {
    if (base.tab_enabled) return *base.tab_enabled;
    if (!clip.is_avm2())
        if (auto v = avm1_bool(context, clip, "tabEnabled")) return *v;
    return display_object::is_button_mode(clip, context);
}

// Expects a non-null object. Beyond the tabEnabled rules it turns down hidden and removed objects,
// which FocusTracker::tab_enabled does not look at.
bool is_tabbable(UpdateContext& context, DisplayObject o) {
    const InteractiveObjectBase* base = o->interactive_base();
    if (base == nullptr || !o->visible() || o->base().has(DisplayObjectFlags::AVM1_REMOVED)) return false;
    // Buttons and loaders answer for themselves (an AVM1 button reads its
    // script object's tabEnabled); a value stored on the object comes first.
    if (auto button = o.as<Avm1Button>())
        return base->tab_enabled ? *base->tab_enabled : button->tab_enabled(context);
    if (auto button = o.as<display_object::Avm2Button>()) return button->is_tabbable();
    if (auto loader = o.as<display_object::LoaderDisplay>()) return loader->is_tabbable();
    // Without a stored value an editable field is a tab stop and a read-only one is not.
    if (auto field = o.as<display_object::EditText>())
        return base->tab_enabled.value_or(!field->has_flag(EditTextFlag::READ_ONLY));
    if (auto clip = o.as<MovieClip>()) {
        // A root clip is no tab stop even with tabEnabled set; its children are still reached,
        // because fill_tab_order asks tab_children separately.
        if (clip->is_root()) return false;
        return clip_tab_enabled(context, *clip, *base);
    }
    return false;
}

// Whether the walk may enter this object. For a clip the stored value wins, then the AVM1
// property, then true, so a clip that says nothing is entered.
bool tab_children(UpdateContext& context, DisplayObject o) {
    auto clip = o.as<MovieClip>();
    if (!clip) return o.as<display_object::Stage>() != nullptr;
    if (auto set = clip->raw_container()->tab_children) return *set;
    if (!clip->is_avm2() && clip->avm1_object()) {
        if (auto v = avm1_bool(context, *clip, "tabChildren")) return *v;
    }
    return true;
}

// Walks depth first in render-list order, putting a clip before its own children. That order later
// decides ties in tab_order. has_index is set to true here but never reset, so the caller must
// start it at false.
void fill_tab_order(UpdateContext& context, DisplayObject container, std::vector<DisplayObject>& out,
                    bool& has_index, int depth) {
    ChildContainer* children = container->raw_container();
    // The depth limit bounds the recursion on very deep trees; children further down are left out
    // of the tab order.
    if (children == nullptr || depth > 256) return;
    auto list = children->render_list();
    for (const DisplayObject& child : *list) {
        // Skipping a hidden child skips its whole subtree as well.
        if (!child->visible()) continue;
        if (is_tabbable(context, child)) {
            out.push_back(child);
            if (child->interactive_base()->tab_index) has_index = true;
        }
        // Asked even when the child itself was not tabbable: a clip with tabEnabled false can
        // still hold reachable buttons.
        if (child.as<MovieClip>() && tab_children(context, child))
            fill_tab_order(context, child, out, has_index, depth + 1);
    }
}

}  // namespace

bool FocusTracker::is_tabbable(UpdateContext& context, DisplayObject object) {
    // The namespace qualifier is needed, since the plain name would find this member function. The
    // null test comes first because the free function dereferences the object.
    return object && vindle::is_tabbable(context, object);
}

// Reports the setting alone. A hidden field with a stored true gives true here, while is_tabbable
// gives false.
bool FocusTracker::tab_enabled(UpdateContext& context, DisplayObject o) {
    const InteractiveObjectBase* base = o ? o->interactive_base() : nullptr;
    if (base == nullptr) return false;
    if (auto button = o.as<Avm1Button>())
        return base->tab_enabled ? *base->tab_enabled : button->tab_enabled(context);
    if (auto button = o.as<display_object::Avm2Button>()) return button->tab_enabled();
    if (auto loader = o.as<display_object::LoaderDisplay>()) return loader->tab_enabled();
    if (auto field = o.as<display_object::EditText>())
        return base->tab_enabled.value_or(!field->has_flag(EditTextFlag::READ_ONLY));
    if (auto clip = o.as<MovieClip>()) return clip_tab_enabled(context, *clip, *base);
    return base->tab_enabled.value_or(false);
}

bool FocusTracker::is_focusable_by_mouse(UpdateContext& context, DisplayObject object) {
    if (!object) return false;
    const InteractiveObjectBase* base = object->interactive_base();
    if (base == nullptr) return false;
    auto field = object.as<display_object::EditText>();
    if (!object->is_avm2_object()) {
        // In an AVM1 movie only a field that can be typed into or selected.
        return field &&
               !(field->has_flag(EditTextFlag::READ_ONLY) && field->has_flag(EditTextFlag::NO_SELECT));
    }
    if (field) return true;
    switch (object->kind()) {
        case DisplayObjectKind::Avm1Button:
        // AS3 buttons take mouse focus unless tabEnabled was stored as false; the default case
        // below needs a stored true.
        case DisplayObjectKind::Avm2Button: return base->tab_enabled.value_or(true);
        case DisplayObjectKind::MovieClip: return clip_tab_enabled(context, *object.as<MovieClip>(), *base);
        default: return base->tab_enabled.value_or(false);
    }
}

// Ranks rectangle c as a target when moving from origin: no value when c does not lie that way,
// else a group and a distance, compared in that order as pairs are. Going Right from 0..100 on
// both axes, a target at x 150..250, y 50..150 overlaps in y and gets {0, 150}. At y 200..300 it
// does not overlap, so it gets {2, 250 * 250 + 300 * 300} = {2, 152500}.
std::optional<std::pair<int, int64_t>> NavigationOrdering::key(const render::TwipsRect& c) const {
    const int64_t cx0 = c.x_min.get(), cx1 = c.x_max.get(), cy0 = c.y_min.get(), cy1 = c.y_max.get();
    const int64_t ox0 = origin.x_min.get(), ox1 = origin.x_max.get(), oy0 = origin.y_min.get(),
                  oy1 = origin.y_max.get();
    // Edges that merely touch count as overlapping, since the comparisons are strict.
    const bool overlap_x = !(cx1 < ox0 || cx0 > ox1);
    const bool overlap_y = !(cy1 < oy0 || cy0 > oy1);
    auto diagonal = [&]() -> std::pair<int, int64_t> {
        const int64_t dx = std::max(cx1 - ox0, ox1 - cx0);
        const int64_t dy = std::max(cy1 - oy0, oy1 - cy0);
        // The squares need 64 bits: 2500 pixels are 50000 twips, whose square is already past the
        // 32-bit range.
        return {2, dx * dx + dy * dy};
    };
    switch (direction) {
        case Direction::Up:
            // Y grows downwards, so a target for Up must have its bottom edge above the origin's
            // bottom edge.
            if (!(cy1 < oy1)) return std::nullopt;
            if (overlap_x) return std::pair<int, int64_t>{0, oy1 - cy1};
            return diagonal();
        case Direction::Down:
            if (!(cy1 > oy1)) return std::nullopt;
            if (overlap_x) return std::pair<int, int64_t>{0, cy0 - oy0};
            if (cy0 > oy1) return diagonal();
            // Down alone uses group 1, for a target beside the origin that reaches lower without
            // starting below it. From 0..100 on both axes, a target at x 200..300, y 50..150 gets
            // {1, 300}, behind overlapping targets and ahead of diagonal ones.
            return std::pair<int, int64_t>{1, std::max(cx1 - ox0, ox1 - cx0)};
        case Direction::Left:
            if (!(cx0 < ox0)) return std::nullopt;
            if (overlap_y) return std::pair<int, int64_t>{0, ox1 - cx1};
            return diagonal();
        case Direction::Right:
            if (!(cx1 > ox1)) return std::nullopt;
            if (overlap_y) return std::pair<int, int64_t>{0, cx0 - ox0};
            return diagonal();
    }
    return std::nullopt;
}

render::TwipsRect FocusTracker::highlight_bounds(DisplayObject object) {
    if (!object) return render::invalid_rectangle();
    return object->world_bounds();
}

FocusHighlight FocusTracker::highlight_for(UpdateContext& context, DisplayObject object) {
    if (!object) return FocusHighlight::NoFocus;
    if (object.as<display_object::Stage>() || object.as<display_object::EditText>())
        return FocusHighlight::Hidden;
    if (auto clip = object.as<MovieClip>(); clip && clip->is_root()) return FocusHighlight::Hidden;
    bool show = context.stage ? context.stage->stage_focus_rect() : true;
    const InteractiveObjectBase* base = object->interactive_base();
    // From SWF 6 on the object's own focusRect overrides the stage-wide setting in both
    // directions.
    if (base != nullptr && base->focus_rect && object->base().swf_version() >= 6) show = *base->focus_rect;
    if (!show) return FocusHighlight::Hidden;
    const render::TwipsRect r = highlight_bounds(object);
    // Both sides must be zero for the rectangle to count as empty; a flat line with some width
    // still shows a highlight.
    if (render::is_invalid(r) || (r.x_min == r.x_max && r.y_min == r.y_max)) return FocusHighlight::Hidden;
    return FocusHighlight::Visible;
}

void FocusTracker::set_internal(UpdateContext& context, DisplayObject focus, bool run_queued_actions) {
    gc::Mutation& mc = context.gc();
    // 1. In AVM1 movies the hover follows the focus: tabbing onto a button shows its Over look.
    if (context.mouse_data != nullptr) {
        MouseData& mouse = *context.mouse_data;
        DisplayObject hovered = mouse.hovered.upgrade(mc);
        // One AS3 object on either side is enough to leave the hover as it is.
        const bool as3 = (focus && focus->is_avm2_object()) || (hovered && hovered->is_avm2_object());
        if (!as3) {
            // The hovered object is replaced before the roll events go out, and RollOut precedes
            // RollOver.
            mouse.hovered = focus ? DisplayObjectWeak(focus) : DisplayObjectWeak();
            if (hovered) roll(context, hovered, ClipEventKind::RollOut);
            if (focus) roll(context, focus, ClipEventKind::RollOver);
        }
    }
    // 2. The handlers those queued.
    if (run_queued_actions) run_queue(context);
    // 3. Nothing changes hands.
    DisplayObject old = focus_.upgrade(mc);
    // The old focus was read after the queue ran, because a handler run there may itself have
    // moved the focus.
    if (old != focus && (old || focus)) {
        // 4. The new focus and its rectangle.
        focus_ = focus ? DisplayObjectWeak(focus) : DisplayObjectWeak();
        // The new focus and highlight are in place before the events below are sent, so an AS3
        // listener that asks for the focus already gets the new object.
        highlight_ = highlight_for(context, focus);
        // 5. The objects' flags and handlers.
        if (old && old->interactive_base() != nullptr) {
            old->interactive_base()->has_focus = false;
            if (auto field = old.as<display_object::EditText>()) {
                // A field draws its caret and selection by its focus.
                field->invalidate_cached_bitmap();
                field->on_focus_changed(context);
            }
            // Queued ahead of the new object's onSetFocus, which in turn precedes the Selection
            // notification.
            call_focus_handler(context, old, false, focus);
        }
        if (focus && focus->interactive_base() != nullptr) {
            focus->interactive_base()->has_focus = true;
            // The host starts its input method over the field.
            if (auto field = focus.as<display_object::EditText>()) {
                field->invalidate_cached_bitmap();
                const render::TwipsRect r = focus->world_bounds();
                const bool valid = !render::is_invalid(r);
                // A pixel is 20 twips, so 1500 twips become 75.0. Invalid bounds are sent as zeros
                // instead of being converted.
                auto px = [](swf::Twips t) { return static_cast<double>(t.get()) / 20.0; };
                context.send_notification(PlayerNotification::input_method_on(
                    field->has_flag(EditTextFlag::PASSWORD), valid ? px(r.x_min) : 0.0,
                    valid ? px(r.y_min) : 0.0, valid ? px(r.x_max) - px(r.x_min) : 0.0,
                    valid ? px(r.y_max) - px(r.y_min) : 0.0));
            }
            call_focus_handler(context, focus, true, old);
        }
        // 6. The Selection listeners.
        if (context.stage && context.action_queue != nullptr) {
            if (DisplayObject level0 = context.stage->root_clip()) {
                std::vector<gc::Gc<gc::Object>> args{avm1_object_of(old), avm1_object_of(focus)};
                // The root clip serves as the action's clip because the old or the new focus may
                // be null.
                context.action_queue->queue_action(
                    mc, level0,
                    ActionTypes<PlayerActionTypes>::NotifyListeners{
                        common::AvmString::new_utf8(mc, "Selection"),
                        common::AvmString::new_utf8(mc, "onSetFocus"), std::move(args)},
                    false);
            }
        }
        // 7. The AS3 objects hear focusOut and focusIn.
        if (hooks_ != nullptr) {
            if (old && hooks_->has_as3_object(old))
                hooks_->dispatch_focus(context, "focusOut", old, focus, shift_down_, 0);
            if (focus && hooks_->has_as3_object(focus))
                hooks_->dispatch_focus(context, "focusIn", focus, old, shift_down_, 0);
        }
        logger("vindle_core::focus_tracker")
            ->info("Focus is now on {}", focus ? focus.debug_text() : std::string("nothing"));
    }
    // 9. The virtual keyboard belongs with editable text only, also when the
    // focus stayed where it was.
    if (context.ui != nullptr) {
        // A read-only field closes the keyboard, as does a focus on nothing or on another kind of
        // object.
        auto field = focus ? focus.as<display_object::EditText>() : nullptr;
        if (field && !field->has_flag(EditTextFlag::READ_ONLY))
            context.ui->open_virtual_keyboard();
        else
            context.ui->close_virtual_keyboard();
    }
}

// Acts only if the object holds the focus at this moment, so a late call for another object cannot
// take the focus away from its owner.
void FocusTracker::drop_focus(UpdateContext& context, DisplayObject object) {
    if (!object || focus_.upgrade(context.gc()) != object) return;
    // Passing false leaves the queued actions, roll handlers included, for a later drain.
    set_internal(context, DisplayObject{}, false);
    // An AVM1 field dropped this way keeps a caret at its end.
    if (auto field = object.as<display_object::EditText>(); field && !field->is_avm2_object()) {
        const size_t end = field->text().len();
        // Start and end are equal, so nothing is selected: for a text of length 3 the caret goes
        // to 3.
        field->set_selection(TextSelection{end, end, std::chrono::system_clock::now()});
    }
}

// A true result makes set_by_key give up the move. Without hooks, or without an AS3 object to send
// to, the answer is false and the move goes ahead.
bool FocusTracker::dispatch_focus_change_event(UpdateContext& context, std::string_view type,
                                               DisplayObject target, DisplayObject related,
                                               std::optional<KeyCode> key) {
    if (hooks_ == nullptr) return false;
    // With no current focus the stage stands in as the target, unless the focus is about to go to
    // an AVM1 object, which sends no event.
    if (!target) {
        if (related && !related->is_avm2_object()) return false;
        if (!context.stage) return false;
        target = context.stage->handle();
    }
    if (!hooks_->has_as3_object(target)) return false;
    return hooks_->dispatch_focus(context, type, target, related, shift_down_, key ? key->value : 0);
}

void FocusTracker::set_by_key(UpdateContext& context, DisplayObject focus, KeyCode key) {
    if (dispatch_focus_change_event(context, "keyFocusChange", focus_.upgrade(context.gc()), focus, key))
        return;
    // Reached only when the event was not cancelled. Queued handlers are run as part of this move.
    set_internal(context, focus, true);
    // An AVM1 field reached by the keyboard has its whole text selected.
    DisplayObject now = focus_.upgrade(context.gc());
    // Looks at the focus as it stands now, not at the requested object, since handlers run during
    // the move may have sent it elsewhere.
    if (auto field = now ? now.as<display_object::EditText>() : nullptr; field && !field->is_avm2_object()) {
        field->set_selection(TextSelection{0, field->text().len(), std::chrono::system_clock::now()});
        field->reset_selection_blinking();
    }
}

// Gives the candidates unsorted, in walk order; without a stage the list is empty. has_tab_index
// may be null if the caller does not need it.
std::vector<DisplayObject> FocusTracker::tab_candidates(UpdateContext& context, bool* has_tab_index) {
    std::vector<DisplayObject> out;
    bool has_index = false;
    if (context.stage) fill_tab_order(context, context.stage->handle(), out, has_index, 0);
    if (has_tab_index != nullptr) *has_tab_index = has_index;
    return out;
}

FocusTracker::TabOrder FocusTracker::tab_order(UpdateContext& context) {
    TabOrder order;
    order.objects = tab_candidates(context, &order.has_tab_index);
    auto& list = order.objects;
    // One candidate with a tabIndex switches the whole list to explicit order, and those without
    // one drop out. With A at 2, B unset and C at 1 the result is C, A.
    if (order.has_tab_index) {
        std::erase_if(list, [](const DisplayObject& o) { return !o->interactive_base()->tab_index; });
        // Stable, so objects sharing a tabIndex stay in walk order.
        std::stable_sort(list.begin(), list.end(), [](const DisplayObject& a, const DisplayObject& b) {
            return *a->interactive_base()->tab_index < *b->interactive_base()->tab_index;
        });
        return order;
    }
    // Automatic order weighs the top edge six times as much as the left edge. An object at x 1000,
    // y 200 gets 2200 and comes before one at x 0, y 400 with 2400, although it lies further
    // right.
    auto key = [](const DisplayObject& o) {
        const render::TwipsRect r = highlight_bounds(o);
        return static_cast<int64_t>(r.x_min.get()) + 6 * static_cast<int64_t>(r.y_min.get());
    };
    // Keys are computed once per object, so the sort does not ask for world bounds at every
    // comparison.
    std::vector<std::pair<int64_t, DisplayObject>> keyed;
    for (const DisplayObject& o : list) keyed.emplace_back(key(o), o);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    // Of objects with equal keys just the first in walk order remains: x 600, y 0 and x 0, y 100
    // both give 600. Equal keys are neighbours after the sort, so comparing with the previous
    // entry is enough.
    for (size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i].first != keyed[i - 1].first) list.push_back(keyed[i].second);
    return order;
}

void FocusTracker::cycle(UpdateContext& context, bool reverse) {
    TabOrder order = tab_order(context);
    auto& list = order.objects;
    if (list.empty()) return;
    if (reverse) std::reverse(list.begin(), list.end());
    DisplayObject current = focus_.upgrade(context.gc());
    // The front is the answer when nothing has the focus, when the focused object is not in the
    // list, and when it is the last entry. With A, B, C a focus on B goes to C and one on C wraps
    // to A; reversed, B goes to A.
    DisplayObject next = list.front();
    if (current) {
        auto it = std::find(list.begin(), list.end(), current);
        if (it != list.end() && std::next(it) != list.end()) next = *std::next(it);
    }
    set_by_key(context, next, KeyCode::TAB);
    // set_internal leaves the highlight alone when the focus does not change, so it is worked out
    // again here. It uses the actual focus, because a script may have refused the move to next.
    highlight_ = highlight_for(context, focus_.upgrade(context.gc()));
}

}  // namespace vindle
