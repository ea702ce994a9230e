// AVM1 buttons: the definition, the state children, the hit-test state and the
// state machine that mouse and key events drive.

#include "core/display_object/avm1_button.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/backend/log.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/script/action_queue.hpp"
#include "core/timeline/unload.hpp"

namespace vindle {

namespace {
constexpr std::string_view LOG_TARGET = "vindle_core::display_object::avm1_button";
}  // namespace

uint8_t button_state_bit(ButtonState s) {
    switch (s) {
        case ButtonState::Up: return swf::ButtonState::UP;
        case ButtonState::Over: return swf::ButtonState::OVER;
        case ButtonState::Down: return swf::ButtonState::DOWN;
    }
    return swf::ButtonState::UP;
}

// The answer depends on the event alone, not on the state the button is in. handle_clip_event
// compares the two, and queues the condition's actions even when the state stays the same.
std::optional<ButtonTransition> button_transition(display_object::ClipEventKind event, bool track_as_menu) {
    using C = swf::ButtonActionCondition;
    using display_object::ClipEventKind;
    switch (event) {
        case ClipEventKind::RollOver: return ButtonTransition{ButtonState::Over, C::IDLE_TO_OVER_UP};
        case ClipEventKind::RollOut: return ButtonTransition{ButtonState::Up, C::OVER_UP_TO_IDLE};
        case ClipEventKind::Press: return ButtonTransition{ButtonState::Down, C::OVER_UP_TO_OVER_DOWN};
        case ClipEventKind::Release: return ButtonTransition{ButtonState::Over, C::OVER_DOWN_TO_OVER_UP};
        case ClipEventKind::DragOut:
            // A push button pressed and left shows Over while the mouse is still
            // down; a menu item lets go of the press at once.
            return track_as_menu ? ButtonTransition{ButtonState::Up, C::OVER_DOWN_TO_IDLE}
                                 : ButtonTransition{ButtonState::Over, C::OVER_DOWN_TO_OUT_DOWN};
        // Mirrors DragOut: a menu item went back to Up there, so it re-enters from idle, while a
        // push button comes back from its out-down condition.
        case ClipEventKind::DragOver:
            return track_as_menu ? ButtonTransition{ButtonState::Down, C::IDLE_TO_OVER_DOWN}
                                 : ButtonTransition{ButtonState::Down, C::OUT_DOWN_TO_OVER_DOWN};
        case ClipEventKind::ReleaseOutside: return ButtonTransition{ButtonState::Up, C::OUT_DOWN_TO_IDLE};
        default: return std::nullopt;
    }
}

ButtonSoundSet ButtonSoundSet::from_swf(const swf::ButtonSounds& sounds) {
    return ButtonSoundSet{sounds.over_to_up_sound, sounds.up_to_over_sound, sounds.over_to_down_sound,
                          sounds.down_to_over_sound};
}

// The pointer refers into this set. Null means the change has no sound slot at all, as when a menu
// item goes straight from Down to Up; a pointer to an empty optional means the slot exists but
// holds no sound.
const std::optional<swf::ButtonSound>* ButtonSoundSet::for_change(ButtonState from, ButtonState to) const {
    if (from == ButtonState::Over && to == ButtonState::Up) return &over_to_up;
    if (from == ButtonState::Up && to == ButtonState::Over) return &up_to_over;
    if (from == ButtonState::Over && to == ButtonState::Down) return &over_to_down;
    if (from == ButtonState::Down && to == ButtonState::Over) return &down_to_over;
    return nullptr;
}

void play_button_state_sound(UpdateContext& context, DisplayObject button, const ButtonSoundSet& sounds,
                             ButtonState from, ButtonState to) {
    const std::optional<swf::ButtonSound>* sound = sounds.for_change(from, to);
    if (sound == nullptr || !*sound || context.audio_manager == nullptr) return;
    context.audio_manager->perform_sound_event(button, context, (*sound)->sound_id, (*sound)->sound_info);
}

namespace display_object {

bool stage_is_avm2(const UpdateContext& context) {
    if (!context.stage) return false;
    DisplayObject root = context.stage->root_clip();
    return root && root->is_avm2_object();
}

// Builds the shared definition that instantiate later hands to further instances. No children are
// made here; post_instantiation does that once an update context is at hand.
gc::Gc<Avm1Button> Avm1Button::from_swf_tag(gc::Mutation& mc, const swf::Button& button,
                                            const common::SwfMovie& movie,
                                            const common::SwfSlice& movie_data) {
    auto shared = std::make_shared<Avm1ButtonShared>();
    shared->id = button.id;
    shared->records = button.records;
    shared->track_as_menu = button.is_track_as_menu;
    shared->actions.reserve(button.actions.size());
    for (const swf::ButtonAction& a : button.actions) {
        common::SwfSlice slice = movie_data.to_subslice(a.action_data);
        // An empty view has no place in the movie: an empty block still counts.
        if (slice.is_empty() && !a.action_data.empty()) continue;
        shared->actions.push_back(ButtonActionBlock{a.conditions, std::move(slice)});
    }
    auto b = mc.alloc<Avm1Button>(std::move(shared), DisplayObjectBase());
    if (movie) b->base().set_movie(mc, movie);
    return b;
}

namespace {
// One pointer for the whole process, null until set_avm1_button_hooks is called and not owned
// here, so users test it before each call.
Avm1ButtonHooks*& button_hooks() {
    static Avm1ButtonHooks* hooks = nullptr;
    return hooks;
}
}  // namespace

Avm1Button::Avm1Button(std::shared_ptr<Avm1ButtonShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(std::move(shared)) {}

// The hit-test children and the script object hang on members of this class, so the collector has
// to be told of them here or could free them while the button still refers to them.
void Avm1Button::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    hit_area_.trace(t);
    t.visit(avm1_object_);
}

// The copy shares the definition, so set_sounds and set_record_color_transforms on one instance
// reach the others too. Children and the hit area are not copied: the new instance builds its own
// in post_instantiation.
DisplayObject Avm1Button::instantiate(gc::Mutation& mc) const {
    auto b = mc.alloc<Avm1Button>(shared_, base_.copy_for_instance());
    b->base().copy_movie_from(mc, base_);
    b->set_name(mc, name());
    b->enabled = enabled;
    b->use_hand_cursor = use_hand_cursor;
    b->interactive_ = interactive_;
    return DisplayObject(b);
}

void Avm1Button::post_instantiation(UpdateContext& context, Instantiator, bool) {
    if (!avm1_object() && button_hooks() != nullptr && context.avm1 != nullptr)
        button_hooks()->make_object(context, *this);
    // A second call must not build the hit area again. The flag is set before any child is made,
    // so a call arriving during the work below stops here as well.
    if (built_) return;
    built_ = true;
    build_hit_area(context);
    state_ = ButtonState::Over;  // anything but Up, so that Up is built below
    child_records_.clear();
    set_state(context, ButtonState::Up);
}

// Transforms pair with records by index and the surplus on either side is ignored: three
// transforms for five records change the first three. Children already made keep their old
// colours, since a record is read only when its child is created.
void Avm1Button::set_record_color_transforms(std::span<const swf::ColorTransform> transforms) {
    const size_t n = std::min(transforms.size(), shared_->records.size());
    for (size_t i = 0; i < n; ++i) shared_->records[i].color_transform = transforms[i];
}

void Avm1Button::set_sounds(const swf::ButtonSounds& sounds) {
    shared_->sounds = ButtonSoundSet::from_swf(sounds);
}

// Makes the child but puts it in no list: the caller inserts it and runs its post_instantiation
// afterwards, when its place is settled. The result is null when the movie has no library or the
// id yields no object, and callers skip such a record.
DisplayObject Avm1Button::make_record_child(UpdateContext& context, size_t index) {
    gc::Mutation& mc = context.gc();
    const swf::ButtonRecord& record = shared_->records[index];
    auto lib = context.library != nullptr && movie() ? context.library->library_for_movie(movie()) : nullptr;
    DisplayObject child = lib ? lib->instantiate_by_id(record.id, mc) : DisplayObject();
    if (!child) {
        logger(LOG_TARGET)
            ->warn("Button {}: record at depth {} names character {}, which cannot be shown; skipped",
                   shared_->id, record.depth, record.id);
        return {};
    }
    // The record is recast as a place tag so that the child takes its matrix, colours, filters and
    // blend mode through apply_place_object. Filters stay unset when the record has none.
    swf::PlaceObject place;
    place.version = 3;
    place.action = swf::PlaceObjectAction::place(record.id);
    place.depth = record.depth;
    place.matrix = record.matrix;
    place.color_transform = record.color_transform;
    if (!record.filters.empty()) place.filters = record.filters;
    place.blend_mode = record.blend_mode;
    child->apply_place_object(mc, place);
    child->base().depth = record.depth;
    child->base().set_flag(DisplayObjectFlags::PLACED_BY_TIMELINE, true);
    return child;
}

void Avm1Button::drop_child(UpdateContext& context, ChildContainer& list, DisplayObject child) {
    gc::Mutation& mc = context.gc();
    // AVM1 clips go through the full unload, while other children are only flagged as removed.
    // Either happens before the child leaves its list.
    if (auto clip = child.as<MovieClip>(); clip && !clip->is_avm2())
        avm1_unload(*clip, context);
    else
        child->base().set_flag(DisplayObjectFlags::AVM1_REMOVED, true);
    if (&list == &children_) {
        remove_child(mc, handle(), child);
    } else {
        list.remove(child);
        if (child->parent() == handle()) child->base().set_parent(mc, nullptr);
        mc.write_barrier(gc::Gc<TDisplayObject>::from_raw(this));
    }
}

// Hit-test children live in hit_area_, apart from the shown children, so set_state does not touch
// them and the clickable shape stays the same in every state. When two records claim one depth,
// the first one made wins.
void Avm1Button::build_hit_area(UpdateContext& context) {
    gc::Mutation& mc = context.gc();
    for (size_t i = 0; i < shared_->records.size(); ++i) {
        const swf::ButtonRecord& r = shared_->records[i];
        if (!r.states.contains(swf::ButtonState::HIT_TEST)) continue;
        if (hit_area_.child_by_depth(r.depth)) {
            logger(LOG_TARGET)
                ->warn("Button {}: hit-test record at taken depth {}; skipped", shared_->id, r.depth);
            continue;
        }
        DisplayObject child = make_record_child(context, i);
        if (!child) continue;
        child->base().set_parent(mc, handle());
        hit_area_.insert_at_depth(r.depth, child, false);
        // hit_area_ was changed directly, so the collector must be told that this button now
        // refers to another object.
        mc.write_barrier(gc::Gc<TDisplayObject>::from_raw(this));
        child->post_instantiation(context, Instantiator::Movie, false);
    }
}

// Moves from one state to another by difference. A child whose record belongs to both states is
// kept as it is, so a clip in a record for Up and Over is not restarted on roll-over; the rest are
// dropped and the missing ones made.
void Avm1Button::set_state(UpdateContext& context, ButtonState state) {
    if (state == state_ && built_) return;
    gc::Mutation& mc = context.gc();
    state_ = state;
    const uint8_t bit = button_state_bit(state);

    // Children whose record is not part of the new state go.
    std::vector<std::pair<int32_t, size_t>> kept;
    for (const auto& [depth, index] : child_records_) {
        DisplayObject child = children_.child_by_depth(depth);
        // A child that is gone from its depth also leaves the list, so its record is made afresh
        // below if the new state includes it.
        if (!child) continue;
        if (shared_->records[index].states.contains(bit)) {
            kept.emplace_back(depth, index);
        } else {
            drop_child(context, children_, child);
        }
    }
    child_records_ = std::move(kept);

    std::vector<DisplayObject> made;
    for (size_t i = 0; i < shared_->records.size(); ++i) {
        const swf::ButtonRecord& r = shared_->records[i];
        if (!r.states.contains(bit)) continue;
        const int32_t depth = r.depth;
        // A depth belongs to one record at a time. If records 0 and 2 both sit at depth 1 in this
        // state and 0 is already there, 2 is skipped with a warning; finding the record's own
        // index just means its child was kept.
        auto same = std::find_if(child_records_.begin(), child_records_.end(),
                                 [&](const auto& e) { return e.first == depth; });
        if (same != child_records_.end()) {
            if (same->second != i)
                logger(LOG_TARGET)->warn("Button {}: record at taken depth {}; skipped", shared_->id, depth);
            continue;
        }
        // The depth is held by a child that child_records_ does not list, so it is left alone and
        // the record gives way.
        if (children_.child_by_depth(depth)) {
            logger(LOG_TARGET)->warn("Button {}: record at taken depth {}; skipped", shared_->id, depth);
            continue;
        }
        DisplayObject child = make_record_child(context, i);
        if (!child) continue;
        replace_at_depth(mc, handle(), child, depth);
        child_records_.emplace_back(depth, i);
        made.push_back(child);
    }
    // Set-up runs once every child of the state is in place.
    for (const DisplayObject& child : made) {
        child->post_instantiation(context, Instantiator::Movie, false);
        // AVM1 clips also take a frame step here, which the hit-test children in build_hit_area do
        // not.
        if (auto clip = child.as<MovieClip>(); clip && !clip->is_avm2()) clip->run_avm1_frame_step(context);
    }
    // The children have changed, so a cached picture would still show the former state.
    invalidate_cached_bitmap();
}

// Tests the hit area and not the children on show, so a button without hit-test records cannot be
// picked. The answer is the button itself, not the child that was struck.
DisplayObject Avm1Button::mouse_pick_avm1(UpdateContext&, TwipsPoint point, bool) const {
    if (!visible() || base_.has(DisplayObjectFlags::AVM1_REMOVED) || !interactive_.mouse_enabled) return {};
    if (auto rect = scroll_rect()) {
        auto local = global_to_local(point);
        // A point outside the scroll rectangle misses, and so does one that cannot be mapped into
        // local space.
        if (!local || !rect_contains(*rect, *local)) return {};
    }
    for (const DisplayObject& child : hit_area_.children()) {
        // Hit-test children are never drawn, so an invisible one still counts.
        if (child->hit_test_shape(point, ShapeTestFlags{ShapeTestFlags::SKIP_MASKERS})) return handle();
    }
    return {};
}

// True is returned only for a key press that some action block asks for. Mouse events return false
// even when they changed the state and queued actions.
bool Avm1Button::handle_clip_event(UpdateContext& context, ClipEvent event) {
    if (base_.has(DisplayObjectFlags::AVM1_REMOVED) || !is_enabled(context)) return false;
    if (event.kind == ClipEventKind::KeyPress) {
        // Zero cannot stand for a key, because queue_actions reads a zero key code as a request to
        // match by condition.
        if (event.key_code == 0) return false;
        bool found = false;
        for (const ButtonActionBlock& a : shared_->actions) {
            if (a.conditions.key_code() == event.key_code) found = true;
        }
        if (found) queue_actions(context, 0, event.key_code);
        return found;
    }
    auto t = button_transition(event.kind, shared_->track_as_menu);
    if (!t) return false;
    const ButtonState from = state_;
    if (from != t->state) {
        // The sound is chosen from both states, so the old one is saved above before set_state
        // overwrites it. For a push button, Press goes from Over to Down, DragOut back to Over and
        // DragOver to Down again, with a sound slot for each change.
        play_state_sound(context, from, t->state);
        set_state(context, t->state);
    }
    queue_actions(context, t->condition, 0);
    return false;
}

void Avm1Button::play_state_sound(UpdateContext& context, ButtonState from, ButtonState to) {
    play_button_state_sound(context, handle(), shared_->sounds, from, to);
}

// Actions are queued on the parent and not on the button, so a button without a parent queues
// nothing. All matching blocks are queued, in the order of the definition.
void Avm1Button::queue_actions(UpdateContext& context, uint16_t condition, uint8_t key_code) {
    if (context.action_queue == nullptr) return;
    DisplayObject parent = this->parent();
    if (!parent) return;
    gc::Mutation& mc = context.gc();
    for (const ButtonActionBlock& a : shared_->actions) {
        // A block may carry several conditions, and one bit in common with the event is enough.
        const bool match =
            key_code != 0 ? a.conditions.key_code() == key_code : (a.conditions.bits & condition) != 0;
        if (!match) continue;
        context.action_queue->queue_action(
            mc, parent, ActionTypes<PlayerActionTypes>::Normal{a.action_data, "[Button]"}, false);
    }
}

// Reads the native fields only; the overload with a context also asks the button's script object.
MouseCursor Avm1Button::mouse_cursor() const {
    return use_hand_cursor && enabled ? MouseCursor::Hand : MouseCursor::Arrow;
}

namespace {
// A boolean of the button's AVM1 object, else the field.
bool avm1_flag(UpdateContext& context, const Avm1Button& b, std::string_view name, bool field) {
    // The field decides when there is no script object, no hooks or no AVM1, and also when the
    // hooks give no value for the name.
    if (!b.avm1_object() || button_hooks() == nullptr || context.avm1 == nullptr) return field;
    return button_hooks()->flag(context, b, name).value_or(field);
}
}  // namespace

// The pointer is kept, not owned, so the hooks must outlive their use by buttons; null makes the
// buttons fall back on their own fields and defaults.
void set_avm1_button_hooks(Avm1ButtonHooks* hooks) { button_hooks() = hooks; }

bool Avm1Button::is_enabled(UpdateContext& context) const {
    return avm1_flag(context, *this, "enabled", enabled);
}

// No native field stands behind this flag: unless the script object defines it, the answer is
// true.
bool Avm1Button::tab_enabled(UpdateContext& context) const {
    if (avm1_object() && button_hooks() != nullptr && context.avm1 != nullptr)
        if (auto v = button_hooks()->defined_flag(context, *this, "tabEnabled")) return *v;
    return true;
}

void Avm1Button::set_tab_enabled(UpdateContext& context, bool value) {
    if (avm1_object() && button_hooks() != nullptr && context.avm1 != nullptr)
        button_hooks()->set_flag(context, *this, "tabEnabled", value);
}

// Under an AVM1 root, or with no stage or root at all, a click does not focus the button, whatever
// tabEnabled says.
bool Avm1Button::is_focusable_by_mouse(UpdateContext& context) const {
    return stage_is_avm2(context) && tab_enabled(context);
}

TwipsRect Avm1Button::highlight_bounds() const {
    return bounds_with_transform(local_to_global_matrix_without_own_scroll_rect());
}

MouseCursor Avm1Button::mouse_cursor(UpdateContext& context) const {
    const bool hand = avm1_flag(context, *this, "useHandCursor", use_hand_cursor) && is_enabled(context);
    return hand ? MouseCursor::Hand : MouseCursor::Arrow;
}

}  // namespace display_object
}  // namespace vindle
