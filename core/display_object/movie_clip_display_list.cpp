// The display-list tags of a timeline: PlaceObject and RemoveObject applied at
// once (AVM1 clips) or queued per depth for the phases of the frame (AS3 clips),
// and the placement of a new child from the library.

#include <algorithm>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/backend/log.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/library.hpp"
#include "core/movie/xml.hpp"

namespace vindle {

namespace {

// Decodes place and remove tags and either acts on the child list at once or keeps the tag's byte
// range for later. The queue functions hold one small state per depth; run_frame_internal and
// enter_frame drain it through apply_queued_tag, which decodes the bytes again and ends in the
// same place_object and remove_object. New children come from instantiate_child, which tests the
// clip's refusal mark, the depth, the frame budget and the nesting before it asks the library. It
// sets flags and attributes before the child runs its first frame, and that frame can place
// children of its own.
constexpr std::string_view LOG_TARGET = "vindle_core::display_object::movie_clip";

// Version 1 has a reader function of its own; the other versions share one that is told the
// number. The error is wrapped so that VINDLE_TRY can pass it up to the tag walk, which logs it.
tag_utils::Result<swf::PlaceObject> decode_place_object(swf::Reader& r, uint8_t version) {
    auto place = version == 1 ? swf::read_place_object(r) : swf::read_place_object_2_or_3(r, version);
    if (!place) return std::unexpected(tag_utils::Error(std::move(place).error()));
    return std::move(*place);
}

// The depth of a RemoveObject body (version 1 carries a character id first).
tag_utils::Result<uint16_t> decode_remove_depth(swf::Reader& r, uint8_t version) {
    if (version == 1) {
        // The id is read just to move the reader on to the depth; a body that ends here gives an
        // error.
        auto id = r.read_u16();
        if (!id) return std::unexpected(tag_utils::Error(id.error()));
    }
    auto depth = r.read_u16();
    if (!depth) return std::unexpected(tag_utils::Error(depth.error()));
    return *depth;
}

// The kinds whose character a Replace tag swaps in place through replace_with. On other kinds a
// Replace changes the attributes and keeps the present character.
bool takes_new_character(DisplayObjectKind k) {
    return k == DisplayObjectKind::Graphic || k == DisplayObjectKind::MorphShape ||
           k == DisplayObjectKind::Text;
}

}  // namespace

std::string debug_string(const QueuedTagAction& a) {
    return fmt::format("{}({})", a.kind == QueuedTagAction::Kind::Place ? "Place" : "Remove", a.version);
}

std::string debug_string(const QueuedTag& t) {
    return fmt::format("QueuedTag {{ tag_type: {}, tag_start: {} }}", debug_string(t.tag_type), t.tag_start);
}

// state_ tells which of add_ and remove_ holds a tag, so they must change together. In Add the
// first tag wins and the later one is logged and dropped; in RemoveThenAdd the later add
// overwrites the earlier one.
void QueuedTagList::queue_add(const QueuedTag& tag) {
    switch (state_) {
        case State::None:
            state_ = State::Add;
            add_ = tag;
            break;
        case State::Add:
            logger(LOG_TARGET)
                ->warn("Ignoring queued tag {} at same depth as {}", debug_string(tag), debug_string(*add_));
            break;
        case State::Remove:
            state_ = State::RemoveThenAdd;
            add_ = tag;
            break;
        case State::RemoveThenAdd: add_ = tag; break;
    }
}

// A removal after a pending add cancels that add, since its child was not placed yet. Remove at
// offset 10, add at 20 and remove at 30 end as Remove with the tag at 10: the first removal still
// takes away the old child.
void QueuedTagList::queue_remove(const QueuedTag& tag) {
    switch (state_) {
        case State::None:
        case State::Remove:
            state_ = State::Remove;
            remove_ = tag;
            break;
        case State::Add:
            state_ = State::None;
            add_.reset();
            break;
        case State::RemoveThenAdd:
            state_ = State::Remove;
            add_.reset();
            break;
    }
}

// Takes the removal out and leaves a pending add waiting: RemoveThenAdd becomes Add. Without a
// removal the state is untouched.
std::optional<QueuedTag> QueuedTagList::unqueue_remove() {
    std::optional<QueuedTag> taken;
    if (state_ == State::Remove) {
        state_ = State::None;
    } else if (state_ == State::RemoveThenAdd) {
        state_ = State::Add;
    } else {
        return std::nullopt;
    }
    taken = std::exchange(remove_, std::nullopt);
    return taken;
}

// From RemoveThenAdd the state falls back to Remove, so a removal still waiting is not lost.
std::optional<QueuedTag> QueuedTagList::unqueue_add() {
    std::optional<QueuedTag> taken;
    if (state_ == State::Add) {
        state_ = State::None;
    } else if (state_ == State::RemoveThenAdd) {
        state_ = State::Remove;
    } else {
        return std::nullopt;
    }
    taken = std::exchange(add_, std::nullopt);
    return taken;
}

// Codes 1 to 6, 8, 13 to 19 and 32 to 126 pass unchanged and the rest become 0: 8 stays 8, while 9
// and 127 both give 0.
uint8_t button_key_code_from_u8(uint8_t code) {
    if ((code >= 1 && code <= 6) || code == 8 || (code >= 13 && code <= 19) || (code >= 32 && code <= 126))
        return code;
    return 0;
}

std::vector<ClipEventHandler> clip_event_handlers_from(const swf::ClipActions& actions,
                                                       const common::SwfSlice& movie_data) {
    std::vector<ClipEventHandler> out;
    out.reserve(actions.records.size());
    for (const swf::ClipAction& record : actions.records) {
        ClipEventHandler h;
        // The record's events are cut down to those declared for the whole tag: bits 0110 under
        // all_event_flags 0010 leave 0010. The key code is taken by this result, so a masked-out
        // KEY_PRESS leaves key_code at its default.
        h.events = record.events.bits & actions.all_event_flags.bits;
        if ((h.events & swf::ClipEventFlag::KEY_PRESS) != 0 && record.key_code)
            h.key_code = button_key_code_from_u8(*record.key_code);
        h.action_data = movie_data.to_subslice(record.action_data);
        out.push_back(std::move(h));
    }
    return out;
}

namespace display_object {

void MovieClip::init_clip_event_handlers(uint32_t event_flags, std::vector<ClipEventHandler> handlers) {
    // A second call is fatal and does not replace the handlers; instantiate_child calls this once,
    // on a clip it has just created.
    if (clip_event_handlers_) vindle::fatal("Clip event handlers already initialized");
    clip_event_handlers_ = std::move(handlers);
    clip_event_flags = event_flags;
}

// view must point into this clip's definition data, because the result is a plain pointer
// difference: a view starting 120 bytes into the data gives 120. apply_queued_tag uses the offset
// to find the same bytes again.
uint64_t MovieClip::offset_in_definition(std::span<const uint8_t> view) const {
    std::span<const uint8_t> all = shared_->swf().data();
    return static_cast<uint64_t>(view.data() - all.data());
}

tag_utils::Result<void> MovieClip::place_object(UpdateContext& context, swf::Reader& reader,
                                                uint8_t version) {
    gc::Mutation& mc = context.gc();
    swf::PlaceObject place = VINDLE_TRY(decode_place_object(reader, version));
    const int32_t depth = place.depth;
    switch (place.action.kind) {
        case swf::PlaceObjectAction::Kind::Place:
            // The returned child is ignored: a refused placement is not a tag error, and the walk
            // goes on.
            instantiate_child(context, place.action.id, depth, place);
            break;
        case swf::PlaceObjectAction::Kind::Modify:
            if (DisplayObject child = children_.child_by_depth(depth)) child->apply_place_object(mc, place);
            break;
        case swf::PlaceObjectAction::Kind::Replace:
            if (DisplayObject child = children_.child_by_depth(depth)) {
                if (takes_new_character(child.kind())) {
                    auto lib = context.library ? context.library->library_for_movie(movie()) : nullptr;
                    auto c = lib ? lib->character_by_id(place.action.id) : std::nullopt;
                    if (c && c->display_object()) child->replace_with(mc, c->display_object());
                }
                child->apply_place_object(mc, place);
                // A Replace counts as a new placement for the AS3 rewind in run_goto, which
                // compares place_frame with the target frame. It is set even when no character was
                // swapped.
                child->base().place_frame = current_frame_;
            }
            break;
    }
    return {};
}

void MovieClip::remove_child_by_timeline(UpdateContext& context, DisplayObject child) {
    gc::Mutation& mc = context.gc();
    // A child placed by script leaves the depth list and nothing more: the timeline gives up the
    // depth without running remove_child on it.
    if (child->base().has(DisplayObjectFlags::PLACED_BY_SCRIPT)) {
        remove_child_from_depth_list(mc, handle(), child);
        return;
    }
    // Set before remove_child, so that the hooks it is given can already see the mark.
    if (is_avm2()) child->base().set_flag(DisplayObjectFlags::REMOVED_BY_TIMELINE, true);
    if (child.kind() == DisplayObjectKind::MovieClip) base_.timeline_rewritten = true;
    remove_child(mc, handle(), child, context.display_object_hooks());
}

tag_utils::Result<void> MovieClip::remove_object(UpdateContext& context, swf::Reader& reader,
                                                 uint8_t version) {
    const int32_t depth = VINDLE_TRY(decode_remove_depth(reader, version));
    // Removing from an empty depth counts as success.
    if (DisplayObject child = children_.child_by_depth(depth)) remove_child_by_timeline(context, child);
    return {};
}

tag_utils::Result<void> MovieClip::queue_place_object(swf::Reader& reader, uint8_t version) {
    // The body is captured before decoding moves the reader, because the stored range must begin
    // at the tag's first byte. The decoded record serves to find the depth and is then dropped; a
    // body that fails to decode is not queued.
    std::span<const uint8_t> body = reader.get_ref();
    const QueuedTag tag{{QueuedTagAction::Kind::Place, version}, offset_in_definition(body), body.size()};
    swf::PlaceObject place = VINDLE_TRY(decode_place_object(reader, version));
    queued_tags_[place.depth].queue_add(tag);
    return {};
}

tag_utils::Result<void> MovieClip::queue_remove_object(swf::Reader& reader, uint8_t version) {
    // Taken first here too: a version 1 body of id and depth is queued as 4 bytes, not as the 2
    // left after the id.
    std::span<const uint8_t> body = reader.get_ref();
    const QueuedTag tag{{QueuedTagAction::Kind::Remove, version}, offset_in_definition(body), body.size()};
    const int32_t depth = VINDLE_TRY(decode_remove_depth(reader, version));
    queued_tags_[depth].queue_remove(tag);
    return {};
}

DisplayObject MovieClip::instantiate_child(UpdateContext& context, uint16_t id, int32_t depth,
                                           const swf::PlaceObject& place) {
    gc::Mutation& mc = context.gc();
    // A clip the budget stopped once stays stopped: otherwise every loop of a fork
    // would place again all it was refused, and the tree would grow by the whole
    // budget on every update. Script-made children do not come through here.
    if (timeline_placements_refused_) return DisplayObject();
    // Tested before the budget, so a tag for an occupied depth costs none of it.
    if (children_.child_by_depth(depth)) {
        if (context.log != nullptr)
            context.log->avm_warning(fmt::format("Failed to place object at depth {}", depth));
        return DisplayObject();
    }
    auto lib = context.library ? context.library->library_for_movie(movie()) : nullptr;
    // The budget first: it costs nothing to test, while the nesting test walks up
    // to the root, and a fork meets both bounds on every placement it tries.
    if (context.timeline_placements_left == 0) {
        // The mark outlasts the frame: the first test of this function then refuses the clip's
        // placements even when a new budget is there.
        timeline_placements_refused_ = true;
        if (lib && lib->note_placement_warning())
            logger(LOG_TARGET)->warn("too many objects placed in one frame");
        return DisplayObject();
    }
    // The child would have this clip and its ancestors above it; see MAX_DISPLAY_DEPTH.
    if (ancestor_count(handle()) + 1 > MAX_DISPLAY_DEPTH) {
        if (lib && lib->note_nesting_warning()) logger(LOG_TARGET)->warn("display list nested too deeply");
        // Unlike the budget case, this leaves no mark on the clip and uses up no budget.
        return DisplayObject();
    }
    // Paid before the lookup, so an unknown id costs budget too. The zero test above keeps the
    // counter from wrapping.
    --context.timeline_placements_left;
    DisplayObject child = lib ? lib->instantiate_by_id(id, mc) : DisplayObject();
    if (!child) {
        // An unknown id was reported by the library; fonts, sounds and binary data
        // are not display characters and are skipped without a message.
        if (!lib || !lib->character_by_id(id))
            logger(LOG_TARGET)->error("Unable to instantiate display node id {}", id);
        return DisplayObject();
    }
    DisplayObject previous = replace_at_depth(mc, handle(), child, depth, context.display_object_hooks());
    DisplayObjectBase& b = child->base();
    b.set_flag(DisplayObjectFlags::PLACED_BY_TIMELINE, true);
    b.depth = depth;
    b.set_flag(DisplayObjectFlags::CONSTRUCT_PENDING, true);
    // construct_frame passes over children without a construct mark, so the ancestors need one too
    // for the walk to get down to this child.
    mark_construct_pending_up(handle());
    b.place_frame = current_frame_;
    // While this is set and an AS3 engine is present, construct_frame passes over a child that has
    // no AS3 object.
    b.set_flag(DisplayObjectFlags::UNDER_PARENT_WITHOUT_OBJECT2, !avm2_object());
    child->apply_place_object(mc, place);
    if (place.name) {
        wstr::WString name =
            common::decode(*place.name, common::encoding_for_swf_version(shared_->swf_version()))
                .into_owned();
        child->set_name(mc, common::AvmString::make(mc, std::move(name)));
        b.set_flag(DisplayObjectFlags::NAME_FROM_TIMELINE, true);
    }
    if (place.clip_depth) b.clip_depth = *place.clip_depth;
    auto clip = child.as<MovieClip>();
    if (clip && place.clip_actions) {
        // The handlers must be in place before run_avm1_frame_step below, which sends the Load
        // event.
        clip->init_clip_event_handlers(
            place.clip_actions->all_event_flags.bits,
            clip_event_handlers_from(*place.clip_actions, common::SwfSlice::from_movie(*movie())));
    }
    child->post_instantiation(context, Instantiator::Movie, false);
    // A playing AS3 clip walks its first frame in this call. An AVM1 clip just visits its children
    // here and gets its first frame from the next line.
    child->enter_frame(context);
    if (clip && !is_avm2() && !clip->is_avm2()) clip->run_avm1_frame_step(context);
    (void)previous;  // its "removed" event goes through the engines' hooks
    return child;
}

}  // namespace display_object
}  // namespace vindle
