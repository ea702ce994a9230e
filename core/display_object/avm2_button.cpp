// AS3 buttons: the four state objects built from the records, the state shown,
// bounds, hit tests, picking and drawing through the current state.

#include "core/display_object/avm2_button.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/drawing/drawing.hpp"
#include "core/library.hpp"
#include "core/loader/load_manager.hpp"
#include "core/render/interpolation.hpp"
#include "core/render/masks.hpp"
#include "core/render/nine_slice.hpp"
#include "core/render/render_base.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle::display_object {

namespace {
constexpr std::string_view LOG_TARGET = "vindle_core::display_object::avm2_button";
}  // namespace

// Builds the prototype that `instantiate` copies. The records go into the shared definition, while
// `track_as_menu` is kept on the button itself, so each instance carries its own value. The movie
// is set only when there is one; `build_state` later finds the character library through it.
gc::Gc<Avm2Button> Avm2Button::from_swf_tag(gc::Mutation& mc, const swf::Button& button,
                                            const common::SwfMovie& movie) {
    auto shared = std::make_shared<Avm2ButtonShared>();
    shared->id = button.id;
    shared->records = button.records;
    auto b = mc.alloc<Avm2Button>(std::move(shared), DisplayObjectBase());
    b->track_as_menu = button.is_track_as_menu;
    if (movie) b->base().set_movie(mc, movie);
    return b;
}

Avm2Button::Avm2Button(std::shared_ptr<Avm2ButtonShared> shared, DisplayObjectBase base)
    : TDisplayObject(KIND, std::move(base)), shared_(std::move(shared)) {}

// Keeps the state objects, the script object and its class alive through a collection. Hidden
// states need the visit as much as the shown one, since `states_` may hold the last reference to
// them.
void Avm2Button::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    for (const auto& s : states_) t.visit(s);
    t.visit(avm2_object_);
    t.visit(avm2_class_);
}

// Shares the definition and copies the per-button settings, but not the state objects: the new
// instance has none until its own `post_instantiation` builds them.
DisplayObject Avm2Button::instantiate(gc::Mutation& mc) const {
    auto b = mc.alloc<Avm2Button>(shared_, base_.copy_for_instance());
    b->base().copy_movie_from(mc, base_);
    b->set_name(mc, name());
    b->enabled = enabled;
    b->track_as_menu = track_as_menu;
    b->use_hand_cursor = use_hand_cursor;
    b->interactive_ = interactive_;
    b->avm2_class_.set(mc, avm2_class_.get());
    return DisplayObject(b);
}

uint8_t Avm2Button::bit_of(ButtonState s) {
    switch (s) {
        case ButtonState::Up: return UP;
        case ButtonState::Over: return OVER;
        case ButtonState::Down: return DOWN;
    }
    return UP;
}

// Maps one state bit to its index in `states_`. Anything else, including a mask of several bits,
// gives 4, which lies past the slots; `state_child` then returns null and `set_state_child` does
// nothing.
size_t Avm2Button::slot_of(uint8_t bit) {
    switch (bit) {
        case UP: return 0;
        case OVER: return 1;
        case DOWN: return 2;
        case HIT_TEST: return 3;
        default: return 4;
    }
}

DisplayObject Avm2Button::state_child(uint8_t bit) const {
    const size_t i = slot_of(bit);
    return i < states_.size() ? DisplayObject(states_[i].get()) : DisplayObject();
}

// Makes the single object that stands for one state: null when no record yields a child, the child
// itself when one does, else a clip holding them all. Each call makes fresh children, so a record
// marked for both Up and Over gives two separate objects.
DisplayObject Avm2Button::build_state(UpdateContext& context, uint8_t bit) {
    gc::Mutation& mc = context.gc();
    // Without a library or a movie `lib` is null, so each record of the state is skipped with a
    // warning and the state stays empty.
    auto lib = context.library != nullptr && movie() ? context.library->library_for_movie(movie()) : nullptr;
    std::vector<std::pair<const swf::ButtonRecord*, DisplayObject>> made;
    for (const swf::ButtonRecord& r : shared_->records) {
        if (!r.states.contains(bit)) continue;
        bool taken = false;
        // The first record that yields a child keeps the depth. With two Up records at depth 1,
        // the second is skipped; an Up and an Over record at depth 1 don't clash, because each
        // state is built by its own call. A record whose character failed isn't in `made` and
        // leaves its depth free.
        for (const auto& m : made) taken = taken || m.first->depth == r.depth;
        if (taken) {
            logger(LOG_TARGET)->warn("Button {}: record at taken depth {}; skipped", shared_->id, r.depth);
            continue;
        }
        DisplayObject child = lib ? lib->instantiate_by_id(r.id, mc) : DisplayObject();
        if (!child) {
            logger(LOG_TARGET)
                ->warn("Button {}: record at depth {} names character {}, which cannot be shown; skipped",
                       shared_->id, r.depth, r.id);
            continue;
        }
        swf::PlaceObject place;
        place.version = 3;
        place.action = swf::PlaceObjectAction::place(r.id);
        place.depth = r.depth;
        place.matrix = r.matrix;
        place.color_transform = r.color_transform;
        if (!r.filters.empty()) place.filters = r.filters;
        place.blend_mode = r.blend_mode;
        child->apply_place_object(mc, place);
        // A lone child is returned without passing through `replace_at_depth`, so its depth is
        // written here.
        child->base().depth = r.depth;
        made.emplace_back(&r, child);
    }
    if (made.empty()) return {};
    if (made.size() == 1) return made.front().second;
    // Several records: an empty clip holds them; the records' own placements stay
    // on the children.
    auto holder = MovieClip::create(mc, movie());
    for (const auto& [record, child] : made)
        replace_at_depth(mc, DisplayObject(holder), child, record->depth);
    return DisplayObject(holder);
}

// Builds the states once; a second call returns at once. Each state object gets the button as its
// parent before its own `post_instantiation` runs. Script objects wait for the first
// `construct_frame`, which `needs_construction_` requests.
void Avm2Button::post_instantiation(UpdateContext& context, Instantiator, bool) {
    if (built_) return;
    built_ = true;
    for (uint8_t bit : {UP, OVER, DOWN, HIT_TEST}) {
        DisplayObject s = build_state(context, bit);
        if (!s) continue;
        set_state_child(context, bit, s);
        s->post_instantiation(context, Instantiator::Movie, false);
    }
    state_ = ButtonState::Up;
    needs_construction_ = true;
}

// Only the shown state gets the frame step; the hidden ones receive none from here.
void Avm2Button::enter_frame(UpdateContext& context) {
    if (DisplayObject c = current_child()) c->enter_frame(context);
}

void Avm2Button::construct_frame(UpdateContext& context) {
    if (!needs_construction_) {
        if (DisplayObject c = current_child()) c->construct_frame(context);
        return;
    }
    // The first construct step after the states were built: their script objects
    // are made, and the states run their first construct step between the
    // engine's frame broadcasts.
    needs_construction_ = false;
    Avm2DisplayHooks* hooks = avm2_display_hooks();
    if (hooks != nullptr) {
        hooks->construct_button_objects(context, *this);
        hooks->broadcast_frame_event(context, "frameConstructed");
    }
    // All the states are constructed here, not just the shown one. An object that fills several
    // slots, say Up and Over, is stepped once.
    std::vector<DisplayObject> seen;
    for (const auto& member : states_) {
        DisplayObject s(member.get());
        if (!s || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
        seen.push_back(s);
        s->construct_frame(context);
    }
    if (hooks != nullptr) {
        hooks->broadcast_frame_event(context, "exitFrame");
        if (context.load_manager != nullptr) context.load_manager->run_exit_frame(context);
    }
}

// Writes to the shared definition, so instances that already exist change their sounds too.
void Avm2Button::set_sounds(const swf::ButtonSounds& sounds) {
    shared_->sounds = ButtonSoundSet::from_swf(sounds);
}

// Switches which slot `current_child` reads; no children are made or destroyed. When one object
// serves both states it never leaves the display, so no removed or added event is sent.
void Avm2Button::set_state(UpdateContext& context, ButtonState state) {
    if (state == state_) return;
    DisplayObject old = current_child();
    state_ = state;
    DisplayObject now = current_child();
    if (!(old == now)) {
        if (old) dispatch_removed_event(context, old);
        if (now) context.display_object_hooks().dispatch_added(context.gc(), now, now->is_on_stage());
    }
    invalidate_cached_bitmap();
}

// Unlike `Avm1Button`, it queues no actions: the transition's condition goes unused and the result
// is false on every path. An event that leads to the current state plays no sound.
bool Avm2Button::handle_clip_event(UpdateContext& context, ClipEvent event) {
    if (!enabled) return false;
    auto t = button_transition(event.kind, track_as_menu);
    if (!t || t->state == state_) return false;
    // Must come before `set_state`, which overwrites the `state_` that the sound is chosen from.
    play_button_state_sound(context, handle(), shared_->sounds, state_, t->state);
    set_state(context, t->state);
    return false;
}

// Puts an object into one slot, or empties the slot when `child` is null. Events are sent only if
// the slot belongs to the current state. The removed event goes out while the old object still has
// its slot and parent, the added event once the new one has both.
void Avm2Button::set_state_child(UpdateContext& context, uint8_t bit, DisplayObject child,
                                 DisplayObjectHooks& hooks) {
    const size_t i = slot_of(bit);
    if (i >= states_.size()) return;
    gc::Mutation& mc = context.gc();
    DisplayObject old(states_[i].get());
    if (old == child) return;
    const bool shown = bit == bit_of(state_);
    if (old) {
        // The same object may serve several states; it keeps the button as parent
        // while any still holds it.
        bool elsewhere = false;
        for (size_t j = 0; j < states_.size(); ++j)
            elsewhere = elsewhere || (j != i && states_[j].get() == old.gc());
        if (shown) hooks.dispatch_removed(mc, old, is_on_stage());
        // If X fills Up and Over, replacing Up leaves its parent alone, and replacing Over
        // afterwards clears it. An object that has meanwhile moved to another parent keeps that
        // one.
        if (!elsewhere && old->parent() == handle()) old->base().set_parent(mc, nullptr);
    }
    states_[i].set(mc, child ? child.gc() : nullptr);
    if (child) {
        child->base().set_parent(mc, handle());
        if (shown) hooks.dispatch_added(mc, child, is_on_stage());
    }
    invalidate_cached_bitmap();
}

TwipsRect Avm2Button::self_bounds(BoundsMode mode) const {
    DisplayObject c = current_child();
    return c ? c->bounds(mode) : render::invalid_rectangle();
}

// Tests the shown state, whereas `mouse_pick_avm2` tests the hit-test state. `local` is in the
// button's space and is taken to global space first.
bool Avm2Button::hit_test_self(TwipsPoint local, const Matrix& to_global) const {
    DisplayObject c = current_child();
    if (!c) return false;
    return c->hit_test_shape_under(to_global * local, to_global);
}

void Avm2Button::render_self(RenderContext& context) {
    DisplayObject c = current_child();
    if (!c) return;
    prepare_child_for_render(c);
    // Takes the matrix out of the context so that nothing drawn below inherits it. If `nine_slice`
    // gives no slice, the state is drawn normally at the end.
    const std::optional<Matrix> n = std::exchange(context.nine_slice_matrix, std::nullopt);
    if (n) {
        if (auto slice = nine_slice(handle(), *n)) {
            // A plain clip state is cut child by child under its own matrix; any
            // other state is cut as one child.
            auto clip = c.as<MovieClip>();
            const DisplayObjectBase& b = c->base();
            // Cutting child by child bypasses the clip itself, so a clip with its own drawing,
            // blend mode, filters, mask, scroll rect or colour transform would lose them; such a
            // state is drawn whole.
            const bool plain = clip && (clip->drawing() == nullptr || clip->drawing()->is_empty()) &&
                               b.blend_mode == BlendMode::Normal && b.filters.empty() && !b.masker() &&
                               !c->scroll_rect() && b.transform.color_transform == swf::ColorTransform{};
            if (plain) {
                const Matrix m = drawn_matrix(c, context.in_between);
                render_children_with_drawer(c, context, [&](DisplayObject child, RenderContext& ctx) {
                    render_child(child, ctx, *slice, m);
                });
            } else {
                render_child(c, context, *slice, Matrix::identity());
            }
            return;
        }
    }
    vindle::render_with_options(c, context, RenderOptions::all());
}

bool Avm2Button::allow_as_mask() const {
    DisplayObject c = current_child();
    if (!c || !is_container_kind(c.kind())) return false;
    return c->raw_container()->num_children() == 0;
}

// The hit-test state alone decides, so a button without one is never picked, whatever it shows.
// The pick names the button, not the child under the point. `enabled` isn't consulted here;
// `handle_clip_event` checks it.
Avm2MousePick Avm2Button::mouse_pick_avm2(UpdateContext&, TwipsPoint point, bool) const {
    if (!visible() || !interactive_.mouse_enabled) return Avm2MousePick::miss();
    DisplayObject hit = state_child(HIT_TEST);
    if (!hit) return Avm2MousePick::miss();
    if (hit->hit_test_shape_under(point, local_to_global_matrix())) return Avm2MousePick::hit(handle());
    return Avm2MousePick::miss();
}

}  // namespace vindle::display_object
