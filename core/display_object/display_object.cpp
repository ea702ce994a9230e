/*
 * Implements the shared part of the display tree: the state of one object, the child lists of a
 * container, and the tree operations that keep both consistent. The free functions near the end
 * are the entry points for changing a tree; they update a `ChildContainer`, the parent links, the
 * garbage collector's view and the bitmap caches, and call hooks for script effects. Geometry
 * composes matrices along parent links, while property setters change the base state and
 * invalidate caches upwards. Cached ancestor counts and construction marks depend on a stamp that
 * changes of parent advance.
 */
#include "core/display_object/display_object.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/numeric.hpp"
#include "wstr/ops.hpp"

namespace vindle {

std::string_view kind_name(DisplayObjectKind k) {
    switch (k) {
        case DisplayObjectKind::Stage: return "Stage";
        case DisplayObjectKind::Bitmap: return "Bitmap";
        case DisplayObjectKind::Avm1Button: return "Avm1Button";
        case DisplayObjectKind::Avm2Button: return "Avm2Button";
        case DisplayObjectKind::EditText: return "EditText";
        case DisplayObjectKind::TextLine: return "TextLine";
        case DisplayObjectKind::Graphic: return "Graphic";
        case DisplayObjectKind::MorphShape: return "MorphShape";
        case DisplayObjectKind::MovieClip: return "MovieClip";
        case DisplayObjectKind::Text: return "Text";
        case DisplayObjectKind::Video: return "Video";
        case DisplayObjectKind::LoaderDisplay: return "LoaderDisplay";
    }
    return "?";
}

// `set_visible` asks this before it has the hooks drop the focus of an object being hidden.
bool is_interactive_kind(DisplayObjectKind k) {
    switch (k) {
        case DisplayObjectKind::Stage:
        case DisplayObjectKind::Avm1Button:
        case DisplayObjectKind::Avm2Button:
        case DisplayObjectKind::EditText:
        case DisplayObjectKind::TextLine:
        case DisplayObjectKind::MovieClip:
        case DisplayObjectKind::LoaderDisplay: return true;
        default: return false;
    }
}

// `Avm2Button` is missing on purpose of this test: it is interactive, but it holds its states in
// members of its own and not in a child list.
bool is_container_kind(DisplayObjectKind k) {
    return k == DisplayObjectKind::Stage || k == DisplayObjectKind::Avm1Button ||
           k == DisplayObjectKind::MovieClip || k == DisplayObjectKind::LoaderDisplay;
}

// Two file numbers share Normal, so the later ones shift down by one: 2 becomes 1 and 14 becomes
// 13.
BlendMode blend_mode_from_swf(swf::BlendMode m) {
    const auto v = static_cast<uint8_t>(m);
    // The file's numbers: 0 and 1 normal, 2 layer ... 14 hardlight.
    return v <= 1 ? BlendMode::Normal : static_cast<BlendMode>(v - 1);
}

// Undoes the shift, so 13 becomes 14 again. Shader has no number in the file's range and is
// written as Normal.
swf::BlendMode blend_mode_to_swf(BlendMode m) {
    const auto v = static_cast<uint8_t>(m);
    if (m == BlendMode::Normal || m == BlendMode::Shader) return swf::BlendMode::Normal;
    return static_cast<swf::BlendMode>(v + 1);
}

std::string DisplayObject::debug_text() const {
    if (!ptr_) return "None";
    return fmt::format("{} {{ ptr: {} }}", kind_name(ptr_->kind()), static_cast<const void*>(ptr_.get()));
}

// ---------------------------------------------------------------------------
// DisplayObjectBase

DisplayObjectBase DisplayObjectBase::copy_for_instance() const {
    // The parent and the masker links are left out: an instance starts outside any tree and
    // unmasked, whatever its prototype was tied to.
    DisplayObjectBase b;
    b.depth = depth;
    b.clip_depth = clip_depth;
    b.place_frame = place_frame;
    b.ratio = ratio;
    b.transform = transform;
    b.rotation = rotation;
    b.scale_x = scale_x;
    b.scale_y = scale_y;
    b.skew = skew;
    b.scroll_rect = scroll_rect;
    b.next_scroll_rect = next_scroll_rect;
    b.scaling_grid = scaling_grid;
    b.filters = filters;
    b.blend_mode = blend_mode;
    b.blend_shader = blend_shader;
    b.opaque_background = opaque_background;
    b.drawn_pivot = drawn_pivot;
    b.timeline_jump_memo = timeline_jump_memo;
    b.timeline_rewritten = timeline_rewritten;
    // The flags and filters must both be in place before `recheck_cache_as_bitmap` below, which
    // reads them to decide whether the instance needs a cache.
    b.flags = flags;
    // The name and the movie is a GC pointer: copied by the caller with a barrier. The cache is
    // made fresh for the instance when it needs one.
    b.recheck_cache_as_bitmap();
    return b;
}

void DisplayObjectBase::trace(gc::Tracer& t) const {
    t.visit(parent_);
    t.visit(masker_);
    t.visit(maskee_);
    t.visit(name_);
    t.visit(movie_);
    t.visit(meta_data);
}

// A filter alone is reason enough for a cache, so switching cacheAsBitmap off on a filtered object
// keeps it. A cache that is still wanted is kept as it is, with its contents.
void DisplayObjectBase::recheck_cache_as_bitmap() {
    const bool wants = has(DisplayObjectFlags::CACHE_AS_BITMAP) || !filters.empty();
    if (wants && !bitmap_cache) bitmap_cache = std::make_unique<BitmapCache>();
    if (!wants) bitmap_cache.reset();
}

namespace {

// Displacement maps have no equality of their own: their debug forms (shortest
// exact float texts) stand for them.
bool filters_equal(const render::Filter& a, const render::Filter& b) {
    // Different filter types end here, so the visit below meets two values of one type at run
    // time.
    if (a.value.index() != b.value.index()) return false;
    if (a.kind() == render::FilterKind::DisplacementMapFilter) return a.debug_text() == b.debug_text();
    return std::visit(
        [](const auto& x, const auto& y) {
            using T = std::decay_t<decltype(x)>;
            using U = std::decay_t<decltype(y)>;
            // The visitor is compiled for every pair of filter types, including pairs that have no
            // `==` between them. This branch keeps those pairs compiling; it also covers
            // displacement maps, which were compared above.
            if constexpr (!std::is_same_v<T, U> || std::is_same_v<T, render::DisplacementMapFilter>)
                return false;
            else
                return x == y;
        },
        a.value, b.value);
}

}  // namespace

// The result tells the caller whether anything changed, and so whether caches must be redrawn.
// Setting an equal list again returns false and leaves the stored filters and the cache alone.
bool DisplayObjectBase::set_filters(std::vector<render::Filter> list) {
    const bool same =
        list.size() == filters.size() &&
        std::equal(list.begin(), list.end(), filters.begin(),
                   [](const render::Filter& a, const render::Filter& b) { return filters_equal(a, b); });
    if (same) return false;
    filters = std::move(list);
    recheck_cache_as_bitmap();
    return true;
}

DisplayObjectHooks& DisplayObjectHooks::none() {
    static DisplayObjectHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------
// ChildContainer

void ChildContainer::trace(gc::Tracer& t) const {
    // Both lists are visited because a child can stand in just one of them: one waiting for its
    // Unload handler has left the depth list but is still in the render list. The name index holds
    // bare pointers and is not traced; its entries are for children of the render list, which
    // keeps them alive.
    for (const DisplayObject& c : *render_list_) t.visit(c.gc());
    for (const auto& [depth, c] : depth_list_) t.visit(c.gc());
}

// Copies the list before a change while someone else holds it. `enter_frame`, for example, holds
// the list during its walk, so the count is 2 and a child added by a script goes into a fresh
// copy. Take references to the list from here, since one obtained earlier may belong to the old
// copy.
ChildContainer::RenderList& ChildContainer::render_list_mut() {
    if (render_list_.use_count() > 1) render_list_ = std::make_shared<RenderList>(*render_list_);
    return *render_list_;
}

DisplayObject ChildContainer::child_by_depth(int32_t depth) const {
    auto it = depth_list_.find(depth);
    return it == depth_list_.end() ? DisplayObject() : it->second;
}

std::optional<int32_t> ChildContainer::highest_depth() const {
    if (depth_list_.empty()) return std::nullopt;
    return depth_list_.rbegin()->first;
}

std::optional<size_t> ChildContainer::index_of(DisplayObject child) const {
    const RenderList& list = *render_list_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == child) return i;
    return std::nullopt;
}

// Returns the child that was displaced from `depth`, or null when the place was free or already
// held this child. Parent links are left to the caller. Pass `may_be_child` as false only for a
// child that is in neither list, because its old entries are then not searched for.
DisplayObject ChildContainer::insert_at_depth(int32_t depth, DisplayObject child, bool may_be_child) {
    // A child moving within this container leaves its old places first.
    if (DisplayObject at = child_by_depth(depth); at != child) {
        if (may_be_child) {
            remove_from_depth_list(child);
            remove_from_render_list(child);
        }
    } else {
        return DisplayObject();  // already there
    }
    // Written after the removal above, which looks for the child's entry under its old depth
    // first.
    child->base().depth = depth;
    DisplayObject prev;
    if (auto it = depth_list_.find(depth); it != depth_list_.end()) {
        prev = it->second;
        it->second = child;
    } else {
        depth_list_.emplace(depth, child);
    }
    RenderList& list = render_list_mut();
    // The new child takes over the render slot of the displaced one, so the drawing order of the
    // others stays and the depth order holds. A displaced child that was known only by depth has
    // no slot, and the new child is then inserted by depth below.
    if (prev) {
        if (auto i = index_of(prev)) {
            list[*i] = child;
            index_remove(prev.get(), std::nullopt);
            index_add(child.get());
            return prev;
        }
    }
    // Before the first child of a higher depth.
    list.insert(first_of_higher_depth(list, depth), child);
    index_add(child.get());
    return prev;
}

ChildContainer::RenderList::iterator ChildContainer::first_of_higher_depth(RenderList& list, int32_t depth) {
    // With depths 1, 3, 3, 7 and a `depth` of 3 the search gives the place of 7, so a new child
    // goes after those of equal depth.
    if (depth_ordered_) {
        // In depth order every child up to some place is at `depth` or below and every
        // child after it above: a binary search finds that place.
        return std::partition_point(list.begin(), list.end(),
                                    [&](const DisplayObject& c) { return c->depth() <= depth; });
    }
    // Out of order: the first child of a higher depth by a scan, which also sees
    // whether the order has come back (inserting there keeps it).
    auto pos = list.end();
    // Equal neighbours count as ordered. For 5, 2, 9 and a `depth` of 4 the place found is that of
    // 5, and the pair 5, 2 keeps the flag false, so the next insertion scans again.
    bool ordered = true;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const int32_t d = (*it)->depth();
        if (pos == list.end() && d > depth) pos = it;
        if (it != list.begin() && (*(it - 1))->depth() > d) ordered = false;
    }
    depth_ordered_ = ordered;
    return pos;
}

// Moves or adds a child in the render list alone; its depth entry stays as it was. `index` counts
// places after the child has been taken out: moving A in A, B, C to index 2 leaves B, C and then
// gives B, C, A. An index past the end appends.
void ChildContainer::insert_at_index(size_t index, DisplayObject child, bool may_be_child) {
    // The caller's index need not agree with the depths, so the binary search may not be used
    // until a scan has found the order restored.
    depth_ordered_ = false;
    RenderList& list = render_list_mut();
    const std::optional<size_t> old = may_be_child ? index_of(child) : std::nullopt;
    const bool moving = old.has_value();
    if (old) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*old));
    index = std::min(index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), child);
    // A moved child keeps its name entry, because the index stores children and not their
    // positions. Adding it again would make a duplicate.
    if (!moving) index_add(child.get());
}

void ChildContainer::insert_into_depth_list(int32_t depth, DisplayObject child) {
    // The child's depth changes where it stands in the render list.
    depth_ordered_ = false;
    // Must come before the depth field is overwritten, so that the old entry is found directly.
    // Another child already at the new depth loses its depth entry to the assignment below but
    // stays in the render list.
    remove_from_depth_list(child);
    child->base().depth = depth;
    depth_list_[depth] = child;
}

bool ChildContainer::remove_from_depth_list(DisplayObject child) {
    // The entry under the child's own depth is tried first, and its occupant compared, since
    // another child may have taken that depth.
    auto it = depth_list_.find(child->depth());
    if (it != depth_list_.end() && it->second == child) {
        depth_list_.erase(it);
        return true;
    }
    // The depth field may have changed since the child was entered.
    for (auto i = depth_list_.begin(); i != depth_list_.end(); ++i) {
        if (i->second == child) {
            depth_list_.erase(i);
            return true;
        }
    }
    return false;
}

bool ChildContainer::remove_from_render_list(DisplayObject child) {
    auto i = index_of(child);
    if (!i) return false;
    RenderList& list = render_list_mut();
    // The child leaves the list before its name entry is dropped: `index_remove` throws the whole
    // index away when it sees an empty list.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
    index_remove(child.get(), std::nullopt);
    // An empty list is in order whatever came before, so insertions can use the binary search
    // again.
    if (list.empty()) depth_ordered_ = true;
    return true;
}

bool ChildContainer::remove(DisplayObject child) {
    // Both removals have to run. Joining the calls with `||` would skip the second whenever the
    // first succeeded and leave the child in the render list.
    const bool a = remove_from_depth_list(child);
    const bool b = remove_from_render_list(child);
    return a || b;
}

// Gives the child another depth. If a child already stands there, the two trade depths and render
// slots; otherwise the child is taken out and inserted again by depth.
void ChildContainer::swap_at_depth(DisplayObject child, int32_t depth) {
    const int32_t old_depth = child->depth();
    if (old_depth == depth) return;
    DisplayObject other = child_by_depth(depth);
    if (other) {
        depth_list_[depth] = child;
        depth_list_[old_depth] = other;
        child->base().depth = depth;
        other->base().depth = old_depth;
        auto ci = index_of(child);
        auto oi = index_of(other);
        if (ci && oi) {
            // Trading the slots as well keeps the order: A at 2 and B at 5 become B at 2 in the
            // first slot and A at 5 in the second. The first call to `render_list_mut` makes any
            // needed copy, so both calls refer to the same list.
            std::swap(render_list_mut()[*ci], render_list_mut()[*oi]);
        } else if (ci || oi) {
            depth_ordered_ = false;  // one of them changed depth in place
        }
        return;
    }
    // The old entry is removed while the child's depth field still names it.
    remove_from_depth_list(child);
    child->base().depth = depth;
    depth_list_[depth] = child;
    // A child that is known only by depth is not in the render list and must not enter it here.
    // For a listed child the removal also drops its name entry, which is why it is added again
    // after the insertion.
    if (remove_from_render_list(child)) {
        RenderList& list = render_list_mut();
        auto pos = std::find_if(list.begin(), list.end(),
                                [&](const DisplayObject& c) { return c->depth() > depth; });
        list.insert(pos, child);
        index_add(child.get());
    }
}

// Exchanges drawing order without touching depths. An index out of range is fatal here, whereas
// `insert_at_index` clamps it.
void ChildContainer::swap_at_index(size_t a, size_t b) {
    depth_ordered_ = false;
    RenderList& list = render_list_mut();
    if (a >= list.size() || b >= list.size()) vindle::fatal("swap_at_index: index out of range");
    std::swap(list[a], list[b]);
}

// Hashes the lowercased name, so "Foo" and "foo" fall under one key and a single index serves both
// kinds of lookup. Names that share a key, through case or a hash collision, are told apart by the
// comparison in `find_by_name`.
uint64_t ChildContainer::name_key(wstr::WStr name) {
    wstr::Fnv1a64 h;
    for (uint16_t u : name) {
        const uint16_t l = wstr::swf_to_lowercase(u);
        h.write_u8(static_cast<uint8_t>(l));
        h.write_u8(static_cast<uint8_t>(l >> 8));
    }
    return h.finish();
}

void ChildContainer::index_add(TDisplayObject* child) {
    // Before the index exists there is nothing to maintain; `find_by_name` enters all listed
    // children when it builds it.
    if (!name_index_built_) return;
    if (auto n = child->name()) name_index_[name_key(n->as_wstr())].push_back(child);
}

// Without a `name` the child's current one is used. `child_renamed` passes the old name, because
// by then the child already carries the new one and its entry would be sought under the wrong key.
bool ChildContainer::index_remove(TDisplayObject* child, std::optional<wstr::WStr> name) {
    if (!name_index_built_) return false;
    if (render_list_->empty()) {
        // Nothing left to find: the next long list builds a fresh index.
        name_index_.clear();
        name_index_built_ = false;
        return false;
    }
    // `name` may become a view into this string, so it has to live until the lookup is done.
    std::optional<common::AvmString> current;
    if (!name) {
        current = child->name();
        if (!current) return false;
        name = current->as_wstr();
    }
    auto it = name_index_.find(name_key(*name));
    if (it == name_index_.end()) return false;
    auto& v = it->second;
    auto pos = std::find(v.begin(), v.end(), child);
    const bool found = pos != v.end();
    // Filling the gap with the last entry changes the order within a key. That does no harm, as
    // `find_by_name` goes back to the render list when several children match.
    if (found) {
        *pos = v.back();
        v.pop_back();
    }
    if (v.empty()) name_index_.erase(it);
    return found;
}

void ChildContainer::child_renamed(TDisplayObject* child, std::optional<wstr::WStr> old_name) {
    if (!name_index_built_) return;
    // A named child of the render list has its entry; an unnamed one is looked
    // for in the list. A child known only by depth gets no entry.
    const bool listed =
        old_name
            ? index_remove(child, old_name)
            : std::ranges::any_of(*render_list_, [&](const DisplayObject& c) { return c.get() == child; });
    if (listed) index_add(child);
}

// Finds a child of the render list by name; one known only by depth is not found. Short lists are
// scanned each time. The first search in a list of at least `NAME_INDEX_MIN_CHILDREN` builds the
// index, which the list changes then maintain until the list is empty.
DisplayObject ChildContainer::find_by_name(wstr::WStr name, bool case_sensitive) const {
    auto matches = [&](const TDisplayObject& child) {
        auto n = child.name();
        if (!n) return false;
        return case_sensitive ? n->as_wstr() == name : wstr::str_eq_ignore_case(n->as_wstr(), name);
    };
    // Among several children of one name the first in the render list wins, or,
    // while removals wait for their Unload handlers, the one at the lowest depth.
    auto scan = [&]() {
        // A child waiting for removal can share its name with its replacement, so the plain list
        // order is not used here; the lowest depth decides.
        if (has_pending_removals) {
            DisplayObject best;
            for (const DisplayObject& child : *render_list_)
                if (matches(*child) && (!best || child->depth() < best->depth())) best = child;
            return best;
        }
        for (const DisplayObject& child : *render_list_)
            if (matches(*child)) return child;
        return DisplayObject();
    };
    if (!name_index_built_) {
        if (render_list_->size() < NAME_INDEX_MIN_CHILDREN) return scan();
        // Set before the loop, because `index_add` does nothing while the flag is false.
        name_index_built_ = true;
        for (const DisplayObject& child : *render_list_)
            const_cast<ChildContainer*>(this)->index_add(child.get());
    }
    auto it = name_index_.find(name_key(name));
    if (it == name_index_.end()) return DisplayObject();
    TDisplayObject* found = nullptr;
    for (TDisplayObject* child : it->second) {
        if (!matches(*child)) continue;
        if (found) return scan();  // several: their order decides
        found = child;
    }
    return found ? DisplayObject(gc::Gc<TDisplayObject>::from_raw(found)) : DisplayObject();
}

// ---------------------------------------------------------------------------
// TDisplayObject

void TDisplayObject::set_name(gc::Mutation& mc, std::optional<common::AvmString> n) {
    // Kept past the change below, because the container's name index still files this object under
    // the old name and the view passed to `child_renamed` points into this string.
    const std::optional<common::AvmString> old = base_.name();
    base_.set_name(mc, n);
    if (DisplayObject p = base_.parent())
        if (ChildContainer* c = p->raw_container()) {
            std::optional<wstr::WStr> old_name;
            if (old) old_name = old->as_wstr();
            c->child_renamed(this, old_name);
        }
}

void TDisplayObject::trace(gc::Tracer& t) const {
    base_.trace(t);
    if (const ChildContainer* c = raw_container()) c->trace(t);
    if (const InteractiveObjectBase* i = const_cast<TDisplayObject*>(this)->interactive_base())
        t.visit(i->context_menu);
}

// The default for kinds that have no library prototype. A kind that can be placed from a library
// overrides it, as `Bitmap` does.
DisplayObject TDisplayObject::instantiate(gc::Mutation&) const {
    vindle::fatal(fmt::format("{} cannot be instantiated from a library", kind_name(kind_)));
}

void TDisplayObject::apply_place_object(gc::Mutation& mc, const swf::PlaceObject& place) {
    (void)mc;
    // Every field a placement carries changes what is drawn: a change of the
    // object's own content (filters, background, cacheAsBitmap) renews its own
    // bitmap cache and those around it; a change of how it is placed in its parent
    // (matrix, colour transform, blend mode, visibility) renews the caches around it.
    bool own_changed = false;
    bool placement_changed = false;
    // A field that the placement does not carry leaves the present value alone, so a placement
    // with just a colour transform does not reset the matrix.
    if (place.matrix) {
        const Matrix m = Matrix::from_swf(*place.matrix);
        if (!(m == base_.transform.matrix)) placement_changed = true;
        base_.transform.matrix = m;
        // Scale, rotation and skew were derived from the old matrix; the next read has to derive
        // them again.
        base_.set_flag(DisplayObjectFlags::SCALE_ROTATION_CACHED, false);
    }
    if (place.color_transform && !(*place.color_transform == base_.transform.color_transform)) {
        base_.transform.color_transform = *place.color_transform;
        placement_changed = true;
    }
    if (place.ratio) base_.ratio = *place.ratio;
    if (place.filters) {
        std::vector<render::Filter> list;
        list.reserve(place.filters->size());
        for (const swf::Filter& f : *place.filters) list.push_back(render::Filter::from(f));
        if (base_.set_filters(std::move(list))) own_changed = true;
    }
    if (place.blend_mode) {
        const BlendMode m = blend_mode_from_swf(*place.blend_mode);
        if (m != base_.blend_mode) placement_changed = true;
        base_.blend_mode = m;
    }
    if (place.is_visible && *place.is_visible != base_.has(DisplayObjectFlags::VISIBLE)) {
        base_.set_flag(DisplayObjectFlags::VISIBLE, *place.is_visible);
        placement_changed = true;
    }
    if (place.is_bitmap_cached && *place.is_bitmap_cached != base_.has(DisplayObjectFlags::CACHE_AS_BITMAP)) {
        base_.set_flag(DisplayObjectFlags::CACHE_AS_BITMAP, *place.is_bitmap_cached);
        base_.recheck_cache_as_bitmap();
        own_changed = true;
    }
    if (place.background_color) {
        const swf::Color c = *place.background_color;
        std::optional<swf::Color> background;
        // Zero alpha means no background, and any other alpha counts as opaque: red with alpha 128
        // is stored as red with alpha 255.
        if (c.a != 0) background = swf::Color{c.r, c.g, c.b, 255};
        if (background != base_.opaque_background) own_changed = true;
        base_.opaque_background = background;
    }
    // One call is enough when both kinds of change occur, since `invalidate_cached_bitmap` goes on
    // from this object to its ancestors.
    if (own_changed)
        invalidate_cached_bitmap();
    else if (placement_changed)
        invalidate_parent_cached_bitmap();
}

void TDisplayObject::post_instantiation(UpdateContext&, Instantiator, bool) {}

void TDisplayObject::enter_frame(UpdateContext& context) {
    const ChildContainer* c = raw_container();
    if (!c) return;
    // Holding the list keeps the walk on the children present at its start. A script run by a
    // child may add or remove siblings; `render_list_mut` then changes a copy, and the iterators
    // here stay valid.
    auto list = c->render_list();
    for (const DisplayObject& child : *list) child->enter_frame(context);
}

void TDisplayObject::construct_frame(UpdateContext& context) {
    const ChildContainer* c = raw_container();
    if (!c) return;
    auto list = c->render_list();
    // The walk goes only into children marked for construction, which spares it the rest of the
    // tree. An object deep down is reached because `mark_construct_pending_up` marks its ancestors
    // too.
    for (const DisplayObject& child : *list)
        if (child->base().has(DisplayObjectFlags::CONSTRUCT_PENDING |
                              DisplayObjectFlags::SECOND_CONSTRUCT_MARK))
            child->construct_frame(context);
}

// ---- geometry ----

namespace {

// Moves the content so that the corner of the scroll rectangle lies at the object's origin: with
// an `x_min` of 200 twips everything shifts by -200.
Matrix scroll_offset(const DisplayObjectBase& b) {
    if (!b.has(DisplayObjectFlags::HAS_SCROLL_RECT)) return Matrix::identity();
    return Matrix::translate(-b.scroll_rect.x_min, -b.scroll_rect.y_min);
}

// The same rectangle after that shift: 200 to 600 becomes 0 to 400.
TwipsRect scroll_area(const TwipsRect& sr) {
    return TwipsRect{Twips(0), sr.x_max - sr.x_min, Twips(0), sr.y_max - sr.y_min};
}

}  // namespace

// An invalid rectangle stands for "no bounds" and adds nothing, so an empty child does not stretch
// the result towards the origin.
TwipsRect union_rect(const TwipsRect& a, const TwipsRect& b) {
    if (render::is_invalid(a)) return b;
    if (render::is_invalid(b)) return a;
    return TwipsRect{std::min(a.x_min, b.x_min), std::max(a.x_max, b.x_max), std::min(a.y_min, b.y_min),
                     std::max(a.y_max, b.y_max)};
}

// All four edges count as inside, and an invalid rectangle contains no point.
bool rect_contains(const TwipsRect& r, TwipsPoint p) {
    if (render::is_invalid(r)) return false;
    return p.x >= r.x_min && p.x <= r.x_max && p.y >= r.y_min && p.y <= r.y_max;
}

void TDisplayObject::set_matrix(gc::Mutation&, const Matrix& m) {
    base_.transform.matrix = m;
    base_.set_flag(DisplayObjectFlags::SCALE_ROTATION_CACHED, false);
    invalidate_parent_cached_bitmap();
}

// Going up, each parent is multiplied on the left, its scroll offset before its matrix. For an
// object M in a parent P with offset S the result is P · S · M. The object's own offset is left
// out because bounds apply the scroll rectangle themselves.
Matrix TDisplayObject::local_to_global_matrix_without_own_scroll_rect() const {
    Matrix m = matrix();
    for (DisplayObject p = parent(); p; p = p->parent()) {
        m = scroll_offset(p->base()) * m;
        m = p->matrix() * m;
    }
    return m;
}

Matrix TDisplayObject::local_to_global_matrix() const {
    return local_to_global_matrix_without_own_scroll_rect() * scroll_offset(base_);
}

// There is no local point when the matrix cannot be inverted, for example when an ancestor is
// scaled to zero.
std::optional<TwipsPoint> TDisplayObject::global_to_local(TwipsPoint global) const {
    auto inv = local_to_global_matrix().inverse();
    if (!inv) return std::nullopt;
    return *inv * global;
}

TwipsRect TDisplayObject::bounds_with_transform(const Matrix& m, BoundsMode mode) const {
    // A scroll rectangle alone sets the bounds: neither the content nor the children are looked
    // at, even where they are smaller or stick out.
    if (base_.has(DisplayObjectFlags::HAS_SCROLL_RECT)) return m * scroll_area(base_.scroll_rect);
    TwipsRect r = m * self_bounds(mode);
    if (const ChildContainer* c = raw_container()) {
        for (const DisplayObject& child : c->children())
            r = union_rect(r, child->bounds_with_transform(m * child->matrix(), mode));
    }
    return r;
}

namespace {

// `m`: the object's matrix to stage space, without its own scroll-rect origin.
bool hit_test_with_matrix(const TDisplayObject& o, TwipsPoint global, const Matrix& m, ShapeTestFlags flags) {
    const DisplayObjectBase& b = o.base();
    // An invisible object still hits while it masks another object by script; a
    // timeline mask (clip depth) is no script masker and is tested like any shape.
    if (flags.contains(ShapeTestFlags::SKIP_HIDDEN) && !b.has(DisplayObjectFlags::VISIBLE) && !b.maskee())
        return false;
    if (flags.contains(ShapeTestFlags::SKIP_MASKERS) && b.maskee()) return false;
    const Matrix content = m * scroll_offset(b);
    // An object whose matrix has no inverse covers no area, so neither it nor its children can be
    // hit.
    auto inv = content.inverse();
    if (!inv) return false;
    const TwipsPoint local = *inv * global;
    // `local` is in content space, where the scroll rectangle has its original coordinates; the
    // shifted form from `scroll_area` would be wrong here. The test comes before the children's,
    // so parts scrolled out of view are not hit.
    if (b.has(DisplayObjectFlags::HAS_SCROLL_RECT) && !rect_contains(b.scroll_rect, local)) return false;
    if (o.hit_test_self(local, content)) return true;
    if (const ChildContainer* c = o.raw_container()) {
        auto list = c->children();
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (hit_test_with_matrix(**it, global, content * (*it)->matrix(), flags)) return true;
    }
    return false;
}

}  // namespace

bool TDisplayObject::hit_test_shape(TwipsPoint global, ShapeTestFlags flags) const {
    return hit_test_with_matrix(*this, global, local_to_global_matrix_without_own_scroll_rect(), flags);
}

bool TDisplayObject::hit_test_shape_under(TwipsPoint global, const Matrix& parent_matrix) const {
    // The caller supplies the matrix of the space above the object, so the parent chain is not
    // walked. Hidden objects and maskers are skipped.
    return hit_test_with_matrix(*this, global, parent_matrix * matrix(),
                                ShapeTestFlags{ShapeTestFlags::SKIP_MASKERS | ShapeTestFlags::SKIP_HIDDEN});
}

bool TDisplayObject::hit_test_bounds(TwipsPoint global) const {
    // Tests the upright box around the object in stage space, so the empty corners around a
    // rotated object also hit.
    return rect_contains(bounds_with_transform(local_to_global_matrix_without_own_scroll_rect()), global);
}

DisplayObject TDisplayObject::top_ancestor() const {
    // Starts from the object itself, which is therefore the result when it has no parent.
    DisplayObject o = handle();
    while (DisplayObject p = o->parent()) o = p;
    return o;
}

bool TDisplayObject::is_on_stage() const { return top_ancestor().kind() == DisplayObjectKind::Stage; }

// ---- accessors ----

void TDisplayObject::set_x(gc::Mutation&, Twips v) {
    // Marked even when the value stays the same, since the mark records that a script set the
    // position; the caches are renewed only for a real change. Moving leaves the cached scale and
    // rotation valid, as they do not depend on the translation.
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    if (base_.transform.matrix.tx == v) return;
    base_.transform.matrix.tx = v;
    invalidate_parent_cached_bitmap();
}

void TDisplayObject::set_y(gc::Mutation&, Twips v) {
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    if (base_.transform.matrix.ty == v) return;
    base_.transform.matrix.ty = v;
    invalidate_parent_cached_bitmap();
}

void TDisplayObject::set_z(gc::Mutation&, double v) {
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    if (base_.transform.tz == v) return;
    base_.transform.tz = v;
    invalidate_parent_cached_bitmap();
}

// Splits the matrix into an angle and a length for each axis. With a = 0, b = 2, c = -2, d = 0
// both angles are 90 degrees, so the skew is 0 and both scales are 2. Lengths are never negative:
// a mirrored matrix with a = -1, d = 1 reads as rotation 180 and skew -180 degrees with scales of
// 1.
void TDisplayObject::cache_scale_rotation() {
    if (base_.has(DisplayObjectFlags::SCALE_ROTATION_CACHED)) return;
    const Matrix& m = base_.transform.matrix;
    const double a = m.a, b = m.b, c = m.c, d = m.d;
    const double rotation_x = std::atan2(b, a);
    const double rotation_y = std::atan2(-c, d);
    base_.rotation = rotation_x;
    base_.skew = rotation_y - rotation_x;
    base_.scale_x = std::sqrt(a * a + b * b);
    base_.scale_y = std::sqrt(c * c + d * d);
    base_.set_flag(DisplayObjectFlags::SCALE_ROTATION_CACHED, true);
}

// Rebuilds the matrix from the stored parts, which stay marked as valid. The parts are kept
// because a matrix can lose them: after a scale of 0 the angle cannot be read back from a and b,
// yet setting the scale to 100 again restores the old rotation. Call `cache_scale_rotation` before
// changing a part, or the others may be stale.
void TDisplayObject::set_scale_rotation_matrix() {
    Matrix& m = base_.transform.matrix;
    const double rx = base_.rotation;
    const double ry = base_.rotation + base_.skew;
    m.a = static_cast<float>(base_.scale_x * std::cos(rx));
    m.b = static_cast<float>(base_.scale_x * std::sin(rx));
    m.c = static_cast<float>(-base_.scale_y * std::sin(ry));
    m.d = static_cast<float>(base_.scale_y * std::cos(ry));
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    invalidate_parent_cached_bitmap();
}

double TDisplayObject::scale_x() {
    // Fills the cache if needed, which is why this getter is not const. The stored factor 1.0 is
    // reported as 100 percent.
    cache_scale_rotation();
    return base_.scale_x * 100.0;
}

double TDisplayObject::scale_y() {
    cache_scale_rotation();
    return base_.scale_y * 100.0;
}

void TDisplayObject::set_scale_x(double percent) {
    cache_scale_rotation();
    base_.scale_x = percent / 100.0;
    set_scale_rotation_matrix();
}

void TDisplayObject::set_scale_y(double percent) {
    cache_scale_rotation();
    base_.scale_y = percent / 100.0;
    set_scale_rotation_matrix();
}

double TDisplayObject::rotation() {
    cache_scale_rotation();
    return base_.rotation * 180.0 / std::numbers::pi;
}

void TDisplayObject::set_rotation(double degrees) {
    cache_scale_rotation();
    // NaN and infinities count as 0. For the rest, 270 becomes -90, and -540 leaves -180 after
    // `fmod` and becomes 180.
    if (!std::isfinite(degrees)) degrees = 0.0;
    // Into (-180, 180].
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0)
        r -= 360.0;
    else if (r <= -180.0)
        r += 360.0;
    // The skew is kept, so both axes turn by the same angle.
    base_.rotation = r * std::numbers::pi / 180.0;
    set_scale_rotation_matrix();
}

double TDisplayObject::width() const {
    TwipsRect r = bounds();
    if (render::is_invalid(r)) return 0.0;
    // Converted before the subtraction, so that edges far apart cannot overflow 32 bits. A span of
    // 400 twips gives 20 pixels.
    return (static_cast<double>(r.x_max.get()) - r.x_min.get()) / 20.0;
}

double TDisplayObject::height() const {
    TwipsRect r = bounds();
    if (render::is_invalid(r)) return 0.0;
    return (static_cast<double>(r.y_max.get()) - r.y_min.get()) / 20.0;
}

namespace {

// The width and height in pixels of an object's bounds in its own space, or none
// when it has no bounds.
std::optional<std::pair<double, double>> local_size(const TDisplayObject& o) {
    const TwipsRect local = o.bounds_with_transform(Matrix::identity());
    if (render::is_invalid(local)) return std::nullopt;
    return std::pair{(static_cast<double>(local.x_max.get()) - local.x_min.get()) / 20.0,
                     (static_cast<double>(local.y_max.get()) - local.y_min.get()) / 20.0};
}

}  // namespace

// The width of the bounds in the parent is |a|·w + |c|·h of the local bounds
// (w, h); solve for the scale along x keeping the rotation, skew and the other
// scale. The height likewise, with |b|·w + |d|·h and the scale along y.
void TDisplayObject::set_width(double pixels) {
    // A negative or non-finite size is ignored, as is any size for an object without bounds.
    if (!std::isfinite(pixels) || pixels < 0) return;
    const auto size = local_size(*this);
    if (!size) return;
    cache_scale_rotation();
    const auto [w, h] = *size;
    const double along = std::abs(std::cos(base_.rotation)) * w;
    // Content without extent along x cannot be stretched to a width, and dividing by zero is
    // avoided.
    if (along <= 0.0) return;
    // For 100 by 100 pixels turned by 60 degrees at scale 1, x contributes 50 per unit of scale
    // and y a fixed 86.6. A width of 120 gives (120 - 86.6) / 50, about 0.67. A width of 80 is
    // less than the share of y alone, so the scale stops at 0 and the object stays wider than
    // asked.
    base_.scale_x =
        std::max(0.0, (pixels - base_.scale_y * std::abs(std::sin(base_.rotation + base_.skew)) * h) / along);
    set_scale_rotation_matrix();
}

void TDisplayObject::set_height(double pixels) {
    if (!std::isfinite(pixels) || pixels < 0) return;
    const auto size = local_size(*this);
    if (!size) return;
    cache_scale_rotation();
    const auto [w, h] = *size;
    // The y axis is turned by rotation plus skew, so that angle decides how much of the scale
    // along y goes into the height.
    const double along = std::abs(std::cos(base_.rotation + base_.skew)) * h;
    if (along <= 0.0) return;
    base_.scale_y = std::max(0.0, (pixels - base_.scale_x * std::abs(std::sin(base_.rotation)) * w) / along);
    set_scale_rotation_matrix();
}

void TDisplayObject::set_alpha(double a) {
    // The multiplier is stored in 256ths: 1.0 becomes 256 and 0.5 becomes 128. A non-finite alpha
    // is stored as 0.
    base_.transform.color_transform.a_multiply =
        swf::Fixed8(wrapping_i16(std::isfinite(a) ? a * 256.0 : 0.0));
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    invalidate_parent_cached_bitmap();
}

void TDisplayObject::set_color_transform(const swf::ColorTransform& ct) {
    base_.transform.color_transform = ct;
    base_.set_flag(DisplayObjectFlags::TRANSFORMED_BY_SCRIPT, true);
    invalidate_parent_cached_bitmap();
}

void TDisplayObject::set_visible(gc::Mutation& mc, bool v, DisplayObjectHooks& hooks) {
    const bool was = visible();
    base_.set_flag(DisplayObjectFlags::VISIBLE, v);
    if (was != v) invalidate_parent_cached_bitmap();
    // Asked on every hiding call, also when the object was hidden already.
    if (!v && is_interactive_kind(kind_)) hooks.drop_focus(mc, handle());
}

void TDisplayObject::set_blend_mode(BlendMode m) {
    if (base_.blend_mode == m) return;
    base_.blend_mode = m;
    invalidate_parent_cached_bitmap();
}

std::vector<render::Filter> TDisplayObject::filters() const { return base_.filters; }

void TDisplayObject::set_filters(std::vector<render::Filter> list) {
    if (base_.set_filters(std::move(list))) invalidate_cached_bitmap();
}

void TDisplayObject::set_opaque_background(std::optional<swf::Color> c) {
    // Done before the comparison, so a colour that differs from the present one in alpha alone
    // changes nothing.
    if (c) c->a = 255;
    if (base_.opaque_background == c) return;
    base_.opaque_background = c;
    invalidate_cached_bitmap();
}

void TDisplayObject::set_cache_as_bitmap(bool on) {
    base_.set_flag(DisplayObjectFlags::CACHE_AS_BITMAP, on);
    base_.recheck_cache_as_bitmap();
}

void TDisplayObject::set_masker(gc::Mutation& mc, DisplayObject masker) {
    // The former masker must not go on pointing at this object. The link from the new masker back
    // to this one is not made here; that takes a `set_maskee` call on the masker.
    if (DisplayObject old = base_.masker()) old->base_.set_maskee_raw(mc, nullptr);
    invalidate_parent_cached_bitmap();
    base_.set_masker_raw(mc, masker);
}

void TDisplayObject::set_maskee(gc::Mutation& mc, DisplayObject maskee) {
    if (DisplayObject old = base_.maskee()) old->base_.set_masker_raw(mc, nullptr);
    invalidate_cached_bitmap();
    base_.set_maskee_raw(mc, maskee);
}

void TDisplayObject::set_scroll_rect(std::optional<TwipsRect> r) {
    // Clearing drops the flag and leaves the old rectangle in the field, so `scroll_rect` may be
    // read only while the flag is set.
    base_.set_flag(DisplayObjectFlags::HAS_SCROLL_RECT, r.has_value());
    if (r) base_.scroll_rect = *r;
    invalidate_cached_bitmap();
}

// ---- cached bitmaps ----

void TDisplayObject::invalidate_cached_bitmap() {
    for (TDisplayObject* o = this; o != nullptr; o = o->parent().get()) {
        // An object already flagged had its ancestors flagged by the walk that reached it, so
        // going further would repeat that work. Many changes under one parent thus cost one long
        // walk and then short ones.
        if (o->base_.has(DisplayObjectFlags::CACHE_INVALIDATED)) break;
        o->base_.set_flag(DisplayObjectFlags::CACHE_INVALIDATED, true);
        if (o->base_.bitmap_cache) o->base_.bitmap_cache->make_dirty();
    }
}

namespace {

// Bumped by every change of parent that may change an existing object's
// ancestor count. Display objects live on the main thread (per thread, for tests).
thread_local uint64_t tree_stamp = 1;

}  // namespace

void DisplayObjectBase::set_parent(gc::Mutation& mc, DisplayObject p, bool leaf) {
    // A childless object that had no parent cannot alter the ancestor count of any other object,
    // so the stamp stays and the cached counts remain usable while many new children are placed.
    // Any other change makes all cached counts and marks stale at once.
    if (!(leaf && !parent_.get())) ++tree_stamp;
    // The stamp starts at 1 and only grows, so 0 never matches it.
    nesting_stamp = 0;  // its own count changes in any case
    pending_stamp = 0;
    parent_.set(mc, p.gc());
}

// Counts ancestors but stops soon after `limit`, returning at most `limit + 1`, which means "more
// than the limit". With a limit of 3 and ten ancestors the result is 4.
size_t ancestor_count(DisplayObject o, size_t limit) {
    if (!o) return 0;
    size_t n = 0;
    bool exact = true;
    for (DisplayObject p = o->parent(); p; p = p->parent()) {
        if (n > limit) {
            exact = false;
            break;
        }
        const DisplayObjectBase& b = p->base();
        if (b.nesting_stamp == tree_stamp) {
            // Adds the parent itself and its known ancestors: a parent with a cached count of 2
            // gives its child 3.
            n += size_t{b.nesting} + 1;
            break;
        }
        ++n;
    }
    // A count cut short by the limit is not stored, because later calls with a higher limit would
    // take it for the real one.
    if (exact) {
        DisplayObjectBase& b = o->base();
        b.nesting = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
        b.nesting_stamp = tree_stamp;
    }
    return std::min(n, limit + 1);
}

void mark_construct_pending_up(DisplayObject o) {
    DisplayObject stop;
    for (DisplayObject p = o; p; p = p->parent()) {
        DisplayObjectBase& b = p->base();
        // The stamp alone is not enough: it says that the chain was marked in this shape of the
        // tree, but the mark may have been cleared since. The flag alone does not do either, as
        // the object may have moved under unmarked ancestors.
        if (b.pending_stamp == tree_stamp && b.has(DisplayObjectFlags::CONSTRUCT_PENDING)) {
            stop = p;
            break;
        }
        b.set_flag(DisplayObjectFlags::CONSTRUCT_PENDING, true);
    }
    // Every object walked now has a flagged chain up to the root.
    for (DisplayObject p = o; p && p != stop; p = p->parent()) p->base().pending_stamp = tree_stamp;
}

void TDisplayObject::invalidate_parent_cached_bitmap() const {
    // Starts at the parent: a change of placement does not alter the pixels in the object's own
    // cache.
    if (DisplayObject p = parent()) p->invalidate_cached_bitmap();
}

void invalidate_bitmap_caches(DisplayObject root) {
    // A work list rather than recursion: a deep tree must not exhaust the stack.
    // Only the caches are marked; the objects' invalidation flags stay as they are.
    std::vector<DisplayObject> pending{root};
    while (!pending.empty()) {
        const DisplayObject object = pending.back();
        pending.pop_back();
        DisplayObjectBase& b = object->base();
        if (b.bitmap_cache) b.bitmap_cache->make_dirty();
        if (!is_container_kind(object.kind())) continue;
        if (const ChildContainer* c = object->raw_container())
            for (const DisplayObject& child : c->children()) pending.push_back(child);
    }
}

TwipsRect bounds_in_space_of(const TwipsRect& r, DisplayObject from, DisplayObject to) {
    // The result is invalid for invalid input and also when the target space cannot be inverted,
    // so callers have to expect an invalid rectangle.
    if (render::is_invalid(r)) return r;
    const Matrix to_stage = from->local_to_global_matrix();
    auto from_stage = to->local_to_global_matrix().inverse();
    if (!from_stage) return render::invalid_rectangle();
    return (*from_stage * to_stage) * r;
}

// ---------------------------------------------------------------------------
// Container operations

namespace {

// The tree operations below go through this check, so calling them on an object without a child
// list is fatal.
ChildContainer& container_of(DisplayObject container) {
    ChildContainer* c = container->raw_container();
    if (c == nullptr) vindle::fatal(fmt::format("{} is not a container", container.debug_text()));
    return *c;
}

// The container's lists changed without Members: trace it again.
void barrier(gc::Mutation& mc, DisplayObject container) { mc.write_barrier(container.gc()); }

void detach(gc::Mutation& mc, DisplayObject container, DisplayObject child) {
    // Leaves the link alone if the child has another parent by now, so that a removal cannot undo
    // a move.
    if (child->parent() == container) child->base().set_parent(mc, nullptr);
}

}  // namespace

// Puts the child at a depth and returns the one it displaced, or null. A child coming from another
// container is taken out of its lists directly, without the removal hooks that `insert_at_index`
// triggers through `remove_child`.
DisplayObject replace_at_depth(gc::Mutation& mc, DisplayObject container, DisplayObject child, int32_t depth,
                               DisplayObjectHooks& hooks) {
    ChildContainer& c = container_of(container);
    const DisplayObject old_parent = child->parent();
    if (old_parent && old_parent != container) {
        container_of(old_parent).remove(child);
        barrier(mc, old_parent);
    }
    // A child without a parent is in no container's lists: placing thousands of
    // new children on one frame then costs no search for their old places.
    DisplayObject prev = c.insert_at_depth(depth, child, old_parent == container);
    const ChildContainer* own = child->raw_container();
    // Having no children in either list lets `set_parent` keep the tree stamp when the child is
    // also new to the tree.
    const bool leaf = own == nullptr || (own->num_children() == 0 && own->depth_list().empty());
    child->base().set_parent(mc, container, leaf);
    barrier(mc, container);
    if (prev && prev != child) {
        // Runs while the displaced child still has its parent link; the link is cut right after.
        if (!c.is_action_script_3()) hooks.avm1_unload(mc, prev);
        detach(mc, container, prev);
    }
    container->invalidate_cached_bitmap();
    return prev;
}

void insert_at_index(gc::Mutation& mc, DisplayObject container, DisplayObject child, size_t index,
                     DisplayObjectHooks& hooks) {
    ChildContainer& c = container_of(container);
    const DisplayObject old_parent = child->parent();
    if (old_parent && old_parent != container) remove_child(mc, old_parent, child, hooks);
    child->base().place_frame = 0;
    // Parent and lists are both set before the hook below reports the child as added, so script
    // code run by it finds the child in its place.
    child->base().set_parent(mc, container);
    c.insert_at_index(index, child, old_parent == container);
    barrier(mc, container);
    // A move within the same container is no addition and is not reported.
    if (old_parent != container) hooks.dispatch_added(mc, child, container->is_on_stage());
    container->invalidate_cached_bitmap();
}

void insert_child_into_depth_list(gc::Mutation& mc, DisplayObject container, int32_t depth,
                                  DisplayObject child) {
    // Touches neither the render list nor the parent link: the child is then found by depth, but
    // it is not drawn because of this call.
    container_of(container).insert_into_depth_list(depth, child);
    barrier(mc, container);
}

void remove_child(gc::Mutation& mc, DisplayObject container, DisplayObject child, DisplayObjectHooks& hooks) {
    ChildContainer& c = container_of(container);
    // Nothing happens, and no hook runs, for an object that is not a child of this container.
    if (child->parent() != container) return;
    // An AVM1 child with an Unload handler is not removed yet: it leaves its depth now and the
    // render list later.
    if (!c.is_action_script_3() && hooks.has_avm1_unload_handler(child)) {
        queue_unload(mc, container, child, hooks);
        return;
    }
    const bool on_stage = container->is_on_stage();
    c.remove(child);
    barrier(mc, container);
    // Reported after the child has left the lists but before its parent link is cut, so a handler
    // can still ask for the parent.
    hooks.dispatch_removed(mc, child, on_stage);
    detach(mc, container, child);
    hooks.clear_named_property(mc, container, child);
    // An AVM1 child removed at once is unloaded at once (its references die).
    if (!c.is_action_script_3()) hooks.avm1_unload(mc, child);
    container->invalidate_cached_bitmap();
}

void remove_child_from_depth_list(gc::Mutation& mc, DisplayObject container, DisplayObject child) {
    container_of(container).remove_from_depth_list(child);
    barrier(mc, container);
}

void queue_unload(gc::Mutation& mc, DisplayObject container, DisplayObject child, DisplayObjectHooks& hooks) {
    ChildContainer& c = container_of(container);
    // Frees the depth at once, so a new child can be placed there while the old one waits in the
    // render list, where `find_by_name` still sees it.
    c.remove_from_depth_list(child);
    if (hooks.has_avm1_unload_handler(child)) {
        child->base().set_flag(DisplayObjectFlags::PENDING_AVM1_REMOVAL, true);
        // Tells `find_by_name` to choose by depth among children of the same name.
        c.has_pending_removals = true;
        hooks.queue_avm1_unload(mc, child);
    } else {
        c.remove_from_render_list(child);
        detach(mc, container, child);
        container->invalidate_cached_bitmap();
    }
    barrier(mc, container);
}

void swap_at_depth(gc::Mutation& mc, DisplayObject container, DisplayObject child, int32_t depth) {
    container_of(container).swap_at_depth(child, depth);
    // The container's lists hold plain handles whose changes the collector does not notice by
    // itself.
    barrier(mc, container);
    container->invalidate_cached_bitmap();
}

void swap_at_index(gc::Mutation& mc, DisplayObject container, size_t a, size_t b) {
    container_of(container).swap_at_index(a, b);
    barrier(mc, container);
    container->invalidate_cached_bitmap();
}

DisplayObject child_by_name(DisplayObject container, wstr::WStr name, bool case_sensitive) {
    return container_of(container).find_by_name(name, case_sensitive);
}

}  // namespace vindle
