// The natives of flash.display.Stage: the player's stage through the update
// context. Most answer whatever the receiver; the ones that read the stage's
// own fields (size, colour, focus rectangle) answer undefined for any other
// receiver.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/input_delivery.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/focus_tracker.hpp"
#include "core/stub.hpp"
#include "render/backend.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2::globals::flash::display::stage {

using vindle::DisplayObject;
using vindle::DisplayObjectKind;
using vindle::display_object::Stage;

namespace {

// The stage of the running player, whatever the receiver was. It is empty when the engine runs
// without a player, so each caller tests it before use.
gc::Gc<Stage> player_stage(Activation& activation) {
    return activation.context != nullptr ? activation.context->stage : gc::Gc<Stage>();
}

// The stage when the receiver is the stage's own object.
gc::Gc<Stage> receiver_stage(const Value& receiver) {
    DisplayObject o = display_of(receiver);
    return o ? o.as<Stage>() : gc::Gc<Stage>();
}

// A String argument as text; null reads as "null".
wstr::WString text_arg(std::span<const Value> args, size_t i) {
    // Every value that is not a string takes the same path as null, a missing argument included.
    // The setters that check their text therefore see the word "null", which matches none of their
    // names.
    const Value v = arg(args, i);
    if (v.is_string()) return wstr::WString(v.as_string().as_wstr());
    return wstr::WString::from_utf8("null");
}

// For the fixed names the getters answer. The text is interned as static, so it must be a literal
// that lives as long as the program; text built at run time, as in get_align, needs new_utf8.
Value text_value(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString(activation.strings().intern_static(s)));
}

void report_stub_getter(Activation& activation, std::string_view member) {
    if (activation.context != nullptr)
        activation.context->encounter_stub(Stub::avm2_getter("flash.display.Stage", std::string(member)));
}

// Whether the text equals `lower` ignoring case (ASCII letters).
bool equals_ignoring_case(wstr::WStr text, std::string_view lower) {
    // Equal lengths are required first, which also keeps the index below inside both texts. Only
    // `text` is folded, so `lower` must be given in lower case: "fullScreen" matches "fullscreen",
    // but a capital in `lower` could never match.
    if (text.len() != lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        uint16_t c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<uint16_t>(c + ('a' - 'A'));
        if (c != static_cast<uint8_t>(lower[i])) return false;
    }
    return true;
}

// A stage that follows the window and changed size says so to its listeners.
void after_rebuild(Activation& activation, bool resized) {
    // A redraw is asked for even when the size stayed the same, since the content may have moved
    // within the window. The resize event goes out only when the stage setter reported a new size.
    if (activation.context == nullptr) return;
    activation.context->set_needs_render();
    if (resized) input_delivery::dispatch_stage_event(*activation.context, "resize");
}

}  // namespace

Result<Value> get_align(Activation& activation, Value, std::span<const Value>) {
    gc::Gc<Stage> stage = player_stage(activation);
    if (!stage) return Value::undefined();
    const StageAlign a = stage->align();
    // The letters come out in a fixed order, T, B, L, R, whatever order script used when it set
    // them. A stage aligned to the right and the top reads "TR", and one with no alignment reads
    // as an empty string.
    std::string letters;
    if (a.contains(StageAlign::TOP)) letters += 'T';
    if (a.contains(StageAlign::BOTTOM)) letters += 'B';
    if (a.contains(StageAlign::LEFT)) letters += 'L';
    if (a.contains(StageAlign::RIGHT)) letters += 'R';
    return Value::string(common::AvmString::new_utf8(activation.gc(), letters));
}

Result<Value> set_align(Activation& activation, Value, std::span<const Value> args) {
    gc::Gc<Stage> stage = player_stage(activation);
    if (!stage) return Value::undefined();
    const wstr::WString text = text_arg(args, 0);
    // An alignment forced by the player wins: the assignment is dropped without an error.
    if (stage->forced_align()) return Value::undefined();
    // The stage's setter reports whether its size changed, and that answer decides whether a
    // resize event follows.
    after_rebuild(activation, stage->set_align(StageAlign::from_wstr(text.as_wstr())));
    return Value::undefined();
}

Result<Value> get_browser_zoom_factor(Activation&, Value receiver, std::span<const Value>) {
    // The zoom is fixed at 1 for the stage's own object.
    return receiver_stage(receiver) ? Value::number(1.0) : Value::undefined();
}

Result<Value> get_color(Activation&, Value receiver, std::span<const Value>) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    const std::optional<swf::Color> c = stage->background_color();
    // A stage without a background colour reads as opaque white.
    if (!c) return Value::from_u32(0xFFFFFFFFu);
    // Packed with alpha in the top byte, then red, green and blue: alpha 255 with red 0x11, green
    // 0x22 and blue 0x33 reads as 0xFF112233.
    return Value::from_u32((static_cast<uint32_t>(c->a) << 24) | (static_cast<uint32_t>(c->r) << 16) |
                           (static_cast<uint32_t>(c->g) << 8) | c->b);
}

Result<Value> set_color(Activation& activation, Value receiver, std::span<const Value> args) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    // Only the low 24 bits are kept. The top byte is dropped and alpha is set to 255, so assigning
    // 0x00112233 reads back as 0xFF112233.
    const uint32_t v = wrapping_u32(arg(args, 0).as_f64());
    stage->set_background_color(swf::Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                           static_cast<uint8_t>(v), 255});
    if (activation.context != nullptr) activation.context->set_needs_render();
    return Value::undefined();
}

Result<Value> get_contents_scale_factor(Activation&, Value receiver, std::span<const Value>) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    return Value::number(stage->viewport_scale_factor());
}

Result<Value> get_display_state(Activation& activation, Value, std::span<const Value>) {
    gc::Gc<Stage> stage = player_stage(activation);
    if (!stage) return Value::undefined();
    // Normal leaves the switch and shares the return at the end, so the function has an answer on
    // every path.
    switch (stage->display_state()) {
        case StageDisplayState::FullScreen: return text_value(activation, "fullScreen");
        case StageDisplayState::FullScreenInteractive: return text_value(activation, "fullScreenInteractive");
        case StageDisplayState::Normal: break;
    }
    return text_value(activation, "normal");
}

Result<Value> set_display_state(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WString text = text_arg(args, 0);
    // The text is checked before the stage is looked up, so an unknown name raises Error #2008
    // even when there is no stage to change.
    const bool full = equals_ignoring_case(text.as_wstr(), "fullscreen") ||
                      equals_ignoring_case(text.as_wstr(), "fullscreeninteractive");
    if (!full && !equals_ignoring_case(text.as_wstr(), "normal"))
        return fail(make_error_2008(activation, "displayState"));
    UpdateContext* context = activation.context;
    gc::Gc<Stage> stage = player_stage(activation);
    if (context == nullptr || !stage) return Value::undefined();
    if (full) {
        // A stage that is already in one of the full-screen states stays as it is, and a request
        // that is not allowed is dropped silently. Both are settled before the input test, so
        // Error #2152 is raised only for a change that would otherwise be tried.
        if (stage->display_state() != StageDisplayState::Normal || !stage->allow_fullscreen())
            return Value::undefined();
        // Only a press, a release or a key may take the window to full screen.
        if (!context->user_input_active)
            return fail(make_error_no_args_runtime(activation, 2152, security_error));
        // The window is asked first and the stage's state follows only if it agreed. Without a
        // user interface, or when it refuses, the stage keeps its state and no event is sent.
        if (context->ui == nullptr || !context->ui->set_fullscreen(true)) return Value::undefined();
        // Both full-screen names end in this one state, so a movie that asks for "fullScreen"
        // reads back "fullScreenInteractive".
        stage->set_display_state(StageDisplayState::FullScreenInteractive);
    } else {
        // The way back has the same order of steps but no input test: script may leave full screen
        // at any time.
        if (stage->display_state() == StageDisplayState::Normal || !stage->allow_fullscreen())
            return Value::undefined();
        if (context->ui == nullptr || !context->ui->set_fullscreen(false)) return Value::undefined();
        stage->set_display_state(StageDisplayState::Normal);
    }
    context->set_needs_render();
    // Fired after the state is stored, so that a listener reading displayState sees the new value.
    // Each path that changed nothing has returned before this point.
    stage->fire_fullscreen_event(*context);
    return Value::undefined();
}

Result<Value> get_focus(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* context = activation.context;
    // No focus tracker reads as null, the same answer a script expects when nothing holds the
    // focus.
    if (context == nullptr || context->focus_tracker == nullptr) return Value::null();
    return script_value_of(context->focus_tracker->get(activation.gc()));
}

Result<Value> set_focus(Activation& activation, Value, std::span<const Value> args) {
    UpdateContext* context = activation.context;
    if (context == nullptr || context->focus_tracker == nullptr) return Value::undefined();
    FocusTracker& focus = *context->focus_tracker;
    const Value v = arg(args, 0);
    DisplayObject target = v.is_object() ? display_of(v) : DisplayObject{};
    // Something that cannot take input becomes an empty target, as null does. Assigning it
    // therefore clears the focus and raises no error.
    if (target && !is_interactive_kind(target.kind())) target = DisplayObject{};
    // The focus is read back from the tracker afterwards instead of using `target`, so the
    // selection below goes to whatever holds the focus once this call is done.
    focus.set_internal(*context, target, true);
    // A text field of an ActionScript 1/2 movie that takes the focus has its
    // whole text selected.
    if (auto field = focus.get(activation.gc()).as<vindle::display_object::EditText>();
        field && !field->is_avm2_object()) {
        const size_t end = field->text().len();
        // From the start to the end of the text: a field holding five characters gets the
        // selection 0 to 5, an empty one 0 to 0.
        field->set_selection(TextSelection{0, end, std::chrono::system_clock::now()});
        field->reset_selection_blinking();
    }
    return Value::undefined();
}

Result<Value> get_frame_rate(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* context = activation.context;
    if (context == nullptr || context->frame_rate == nullptr) return Value::undefined();
    // The rate is shared with the player through a pointer, so this reads the value the setter
    // below writes.
    return Value::number(*context->frame_rate);
}

Result<Value> set_frame_rate(Activation& activation, Value, std::span<const Value> args) {
    UpdateContext* context = activation.context;
    // A rate forced by the player wins, and the assignment is dropped without an error.
    if (context == nullptr || context->frame_rate == nullptr || context->forced_frame_rate)
        return Value::undefined();
    double rate = arg(args, 0).as_f64();
    // NaN is no rate: the movie keeps the one it has.
    if (std::isnan(rate)) return Value::undefined();
    // The rate is kept above zero and at most 1000: 5000 becomes 1000, while 0 and -5 become 0.01.
    // A small positive rate such as 0.005 is left alone. NaN had to be turned away first, because
    // it fails both comparisons and would be stored.
    if (rate > 1000.0) rate = 1000.0;
    if (rate <= 0.0) rate = 0.01;
    *context->frame_rate = rate;
    return Value::undefined();
}

Result<Value> get_full_screen_height(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* context = activation.context;
    // The screen size is a pair of width and height, so the height is the second part. When the
    // player does not know it, the getter reports itself as a stub and answers a fixed 768.
    if (context != nullptr && context->screen_size) return Value::from_u32(context->screen_size->second);
    report_stub_getter(activation, "fullScreenHeight");
    return Value::from_u32(768);
}

Result<Value> get_full_screen_width(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* context = activation.context;
    // The width is the first part of the pair, with a fixed 1024 when the size is unknown.
    if (context != nullptr && context->screen_size) return Value::from_u32(context->screen_size->first);
    report_stub_getter(activation, "fullScreenWidth");
    return Value::from_u32(1024);
}

Result<Value> get_quality(Activation& activation, Value, std::span<const Value>) {
    gc::Gc<Stage> stage = player_stage(activation);
    if (!stage) return Value::undefined();
    using Q = render::StageQuality;
    // The linear variants read the same as their plain forms, so script cannot tell the two apart.
    switch (stage->quality()) {
        case Q::Low: return text_value(activation, "LOW");
        case Q::Medium: return text_value(activation, "MEDIUM");
        case Q::High: return text_value(activation, "HIGH");
        case Q::Best: return text_value(activation, "BEST");
        case Q::High8x8:
        case Q::High8x8Linear: return text_value(activation, "8X8");
        case Q::High16x16:
        case Q::High16x16Linear: return text_value(activation, "16X16");
    }
    return text_value(activation, "HIGH");
}

Result<Value> set_quality(Activation& activation, Value, std::span<const Value> args) {
    UpdateContext* context = activation.context;
    gc::Gc<Stage> stage = player_stage(activation);
    if (context == nullptr || !stage) return Value::undefined();
    const wstr::WString text = text_arg(args, 0);
    auto quality = wstr::FromWStr<render::StageQuality>::from_wstr(text.as_wstr());
    // An unknown name is ignored and the quality stays, unlike displayState and scaleMode, which
    // raise Error #2008.
    if (!quality) return Value::undefined();
    // The old value is kept to learn whether the stage's quality really changed. Bitmaps cached at
    // the old quality are dropped only in that case, so assigning the same quality again does not
    // cost a redraw of every cache.
    const render::StageQuality before = stage->quality();
    stage->set_quality(*quality);
    if (stage->quality() != before) invalidate_bitmap_caches(stage->handle());
    // The renderer is given what the stage now reports, not the parsed value, so the two cannot
    // disagree.
    if (context->renderer != nullptr) context->renderer->set_quality(stage->quality());
    context->set_needs_render();
    return Value::undefined();
}

Result<Value> get_scale_mode(Activation& activation, Value, std::span<const Value>) {
    gc::Gc<Stage> stage = player_stage(activation);
    if (!stage) return Value::undefined();
    switch (stage->scale_mode()) {
        case StageScaleMode::ExactFit: return text_value(activation, "exactFit");
        case StageScaleMode::NoBorder: return text_value(activation, "noBorder");
        case StageScaleMode::NoScale: return text_value(activation, "noScale");
        case StageScaleMode::ShowAll: break;
    }
    return text_value(activation, "showAll");
}

Result<Value> set_scale_mode(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WString text = text_arg(args, 0);
    // Left unset on purpose: each branch below either gives it a value or returns the error.
    StageScaleMode mode;
    if (equals_ignoring_case(text.as_wstr(), "exactfit"))
        mode = StageScaleMode::ExactFit;
    else if (equals_ignoring_case(text.as_wstr(), "noborder"))
        mode = StageScaleMode::NoBorder;
    else if (equals_ignoring_case(text.as_wstr(), "noscale"))
        mode = StageScaleMode::NoScale;
    else if (equals_ignoring_case(text.as_wstr(), "showall"))
        mode = StageScaleMode::ShowAll;
    else
        return fail(make_error_2008(activation, "scaleMode"));
    gc::Gc<Stage> stage = player_stage(activation);
    // The name was checked before this test, so a wrong one raises Error #2008 even while the
    // scale mode is forced. A valid one is then dropped silently.
    if (!stage || stage->forced_scale_mode()) return Value::undefined();
    after_rebuild(activation, stage->set_scale_mode(mode));
    return Value::undefined();
}

Result<Value> get_show_default_context_menu(Activation& activation, Value, std::span<const Value>) {
    gc::Gc<Stage> stage = player_stage(activation);
    if (!stage) return Value::undefined();
    return Value::boolean(stage->show_menu());
}

Result<Value> set_show_default_context_menu(Activation& activation, Value, std::span<const Value> args) {
    if (gc::Gc<Stage> stage = player_stage(activation))
        stage->set_show_menu(arg(args, 0).coerce_to_boolean());
    return Value::undefined();
}

Result<Value> get_stage_focus_rect(Activation&, Value receiver, std::span<const Value>) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    return Value::boolean(stage->stage_focus_rect());
}

Result<Value> set_stage_focus_rect(Activation&, Value receiver, std::span<const Value> args) {
    if (gc::Gc<Stage> stage = receiver_stage(receiver))
        stage->set_stage_focus_rect(arg(args, 0).coerce_to_boolean());
    return Value::undefined();
}

Result<Value> get_stage_height(Activation&, Value receiver, std::span<const Value>) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    // Limited before the cast, because script receives a signed integer: a height of 3000000000
    // reads as 2147483647 and not as a negative number.
    return Value::integer(static_cast<int32_t>(std::min<uint32_t>(stage->stage_height(), INT32_MAX)));
}

Result<Value> get_stage_width(Activation&, Value receiver, std::span<const Value>) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    // The same limit as for the height.
    return Value::integer(static_cast<int32_t>(std::min<uint32_t>(stage->stage_width(), INT32_MAX)));
}

// Assigning a width or height to the stage is accepted and has no effect.
Result<Value> set_stage_size(Activation&, Value, std::span<const Value>) { return Value::undefined(); }

Result<Value> get_allows_full_screen(Activation& activation, Value, std::span<const Value>) {
    // The answer is a constant, reported as a stub so that a movie depending on it can be noticed.
    report_stub_getter(activation, "allowsFullScreen");
    return Value::boolean(true);
}

Result<Value> get_allows_full_screen_interactive(Activation& activation, Value, std::span<const Value>) {
    // Also a reported constant, and it does not follow the stage's own full-screen state.
    report_stub_getter(activation, "allowsFullScreenInteractive");
    return Value::boolean(false);
}

Result<Value> invalidate(Activation& activation, Value receiver, std::span<const Value>) {
    if (gc::Gc<Stage> stage = receiver_stage(receiver)) {
        // Only marks the stage and asks for a redraw. No event is sent from here, so several calls
        // in a row leave the same single mark.
        stage->set_invalidated(true);
        if (activation.context != nullptr) activation.context->set_needs_render();
    }
    return Value::undefined();
}

// The root clip's tab order. The stage has a script object only under an AS3
// root, so the root keeps the setting on its container.
Result<Value> set_tab_children(Activation&, Value receiver, std::span<const Value> args) {
    gc::Gc<Stage> stage = receiver_stage(receiver);
    if (!stage) return Value::undefined();
    DisplayObject root = stage->root_clip();
    // Without an ActionScript 3 root that has a container there is nowhere to keep the setting,
    // and the assignment is dropped.
    if (!root || !root->is_avm2_object() || root->raw_container() == nullptr) return Value::undefined();
    root->raw_container()->tab_children = arg(args, 0).coerce_to_boolean();
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::display::stage

namespace vindle::avm2::globals::flash::desktop::clipboard {

// The clipboard takes text only while the player handles a press, a release
// or a key; at any other time Error #2176 and the clipboard keeps its text.
using display::arg;

Result<Value> set_clipboard_text(Activation& activation, Value, std::span<const Value> args) {
    UpdateContext* context = activation.context;
    // A missing player counts as no user input, so the call fails in that case as well.
    if (context == nullptr || !context->user_input_active)
        return fail(make_error_no_args_runtime(activation, 2176, avm2::error));
    const Value v = arg(args, 0);
    // As with the stage's text arguments, a value that is not a string is written as the word
    // "null".
    const std::string text = v.is_string() ? v.as_string().to_utf8() : std::string("null");
    // With no user interface the call still succeeds, but nothing is copied.
    if (context->ui != nullptr) context->ui->set_clipboard_content(text);
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::desktop::clipboard
