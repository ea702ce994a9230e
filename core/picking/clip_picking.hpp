#pragma once
// How a movie clip answers the mouse: the shape hit test with the timeline's
// clip-depth masks, the AVM1 pick (button-mode clips and their children), the AS3
// pick (whose hit belongs to the clip, a child or the parent), button mode, and
// the clip-event dispatch that turns mouse, key and frame events into button
// frames and queued AVM1 handlers and method calls.

#include <cstdint>
#include <string_view>

#include "core/display_object/movie_clip.hpp"
#include "core/events.hpp"

namespace vindle::display_object {

// A container tests only its own drawing, not its children.
inline constexpr uint8_t SHAPE_TEST_NO_CHILDREN = 4;

// The result of an AS3 pick.
struct Avm2MousePick {
    enum class Kind : uint8_t { Hit, PassToParent, Miss };
    Kind kind = Kind::Miss;
    DisplayObject target;  // the object that takes the mouse event (Hit only)

    static Avm2MousePick hit(DisplayObject o) { return {Kind::Hit, o}; }
    static Avm2MousePick pass_to_parent() { return {Kind::PassToParent, {}}; }
    static Avm2MousePick miss() { return {Kind::Miss, {}}; }
    // The answer once the hit is seen from `parent` (its mouseChildren and
    // mouseEnabled settings; the root of a loaded movie is not picked through).
    Avm2MousePick combine_with_parent(DisplayObject parent) const;
};

// The clip events a clip reacts to; KeyPress carries a button key code.
enum class ClipEventKind : uint8_t {
    Construct,
    Data,
    DragOut,
    DragOver,
    EnterFrame,
    Initialize,
    KeyUp,
    KeyDown,
    KeyPress,
    Load,
    MouseUp,
    MouseDown,
    MouseMove,
    Press,
    RollOut,
    RollOver,
    Release,
    ReleaseOutside,
    Unload,
    // Kinds without a clip handler, method or button frame.
    MouseUpInside,
    MouseWheel,
    Other,
    // The other mouse buttons, sent to all clips or to the object under the
    // pointer; they reach the AS3 side only.
    RightMouseDown,
    MiddleMouseDown,
    RightMouseUp,
    MiddleMouseUp,
    RightMouseUpInside,
    MiddleMouseUpInside,
    MouseMoveInside,
    RightPress,
    MiddlePress,
    RightRelease,
    MiddleRelease,
    RightReleaseOutside,
    MiddleReleaseOutside,
};
struct ClipEvent {
    ClipEventKind kind = ClipEventKind::Other;
    uint8_t key_code = 0;        // KeyPress only: a button key code
    uint32_t index = 0;          // Press and Release: the click index
    MouseWheelDelta wheel = {};  // MouseWheel
    // RollOver: the object the pointer came from; RollOut: the one it went to.
    DisplayObject related = {};
};
// The handler bit of a kind (0: none), its method name from SWF 6 on and its
// button frame label ("" for none).
uint32_t clip_event_flag(ClipEventKind kind);
std::string_view clip_event_method(ClipEventKind kind);
std::string_view clip_event_button_frame(ClipEventKind kind);

// The shape hit test of a clip at a stage point: its masker, its children with
// the clip-depth masks of the timeline, then its own drawing.
bool hit_test_shape(const MovieClip& clip, TwipsPoint point, ShapeTestFlags flags);
// The shape hit test of any object; clips go through the one above.
bool shape_test(DisplayObject object, TwipsPoint point, ShapeTestFlags flags);

// Whether the clip takes the mouse like a button: AS3 buttonMode, a button event
// among its clip-event flags, or (an AVM1 clip inside an AVM1 clip) an
// "onPress"-like method on its AVM1 object.
bool is_button_mode(const MovieClip& clip, UpdateContext& context);
// The clip named by the AVM1 "hitArea" property: a clip, button, text field or
// video; null for anything else, a failed read or a clip without an AVM1 object.
DisplayObject avm1_hit_area(const MovieClip& clip, UpdateContext& context);
// Whether the clip may take keyboard focus: never a root; a button-mode clip; else
// its AVM1 "focusEnabled" as a boolean (false when unset or unreadable).
bool is_focusable(const MovieClip& clip, UpdateContext& context);
// Whether tabbing enters the clip's children: its AVM1 "tabChildren" (true when
// unset or unreadable, false for null); false without an AVM1 object.
bool is_tab_children_avm1(const MovieClip& clip, UpdateContext& context);

// The AVM1 pick: the interactive object under a stage point, or null.
DisplayObject mouse_pick_avm1(const MovieClip& clip, UpdateContext& context, TwipsPoint point,
                              bool buttons_only);
// The AS3 pick under the clip's local-to-stage matrix `m`.
Avm2MousePick pick_avm2(const MovieClip& clip, UpdateContext& context, TwipsPoint point, bool buttons_only,
                        const Matrix& m);
// The AS3 pick of a visible clip of an AS3 movie (else a miss), with its own
// local-to-stage matrix, or under a caller-given parent matrix.
Avm2MousePick mouse_pick_avm2(const MovieClip& clip, UpdateContext& context, TwipsPoint point,
                              bool buttons_only);
Avm2MousePick mouse_pick_avm2_under(const MovieClip& clip, UpdateContext& context, TwipsPoint point,
                                    bool buttons_only, const Matrix& parent_matrix);

// Dispatches a clip event: button frames, queued handlers and method calls.
// True when a KeyPress handler was queued.
bool event_dispatch(MovieClip& clip, UpdateContext& context, ClipEvent event);

}  // namespace vindle::display_object
