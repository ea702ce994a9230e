#pragma once
// The display tree: the handle over the twelve kinds of display object, the data
// every object has (`DisplayObjectBase`), the interface each kind implements
// (`TDisplayObject`), the child lists of containers (`ChildContainer`), geometry
// (matrices, bounds, hit tests), the accessors scripts use and the invalidation of
// cached bitmaps.
//
// Every display object is one garbage-collected cell deriving from
// `TDisplayObject`; `DisplayObject` is the copyable handle, compared by identity.
// Kinds built elsewhere (buttons, text, video, loaders) derive from the same base
// and register nothing: the kind tag and the virtual functions are all the tree
// needs.
//
// Changes that store GC pointers go through the object's own setters, which run
// the write barriers; container changes re-trace the container as a whole.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"
#include "gc/handle.hpp"
#include "render/filters.hpp"
#include "render/matrix.hpp"
#include "render/pixel_bender.hpp"
#include "render/transform.hpp"
#include "swf/place_object.hpp"
#include "swf/types.hpp"

namespace vindle {

namespace render {
class RenderBackend;
}  // namespace render

struct UpdateContext;
struct RenderContext;
struct RenderOptions;
class Drawing;
class TDisplayObject;
class ChildContainer;
class InteractiveObjectBase;

namespace common {
class SwfMovie;
}  // namespace common

namespace display_object {
class Stage;
class MovieClip;
class Graphic;
class MorphShape;
class Bitmap;
}  // namespace display_object

using render::Matrix;
using render::TwipsPoint;
using render::TwipsRect;
using swf::Twips;

// The kinds, with the tag values the debug views show.
enum class DisplayObjectKind : uint8_t {
    Stage = 0,
    Bitmap = 1,
    Avm1Button = 2,
    Avm2Button = 3,
    EditText = 4,
    TextLine = 5,
    Graphic = 6,
    MorphShape = 7,
    MovieClip = 8,
    Text = 9,
    Video = 10,
    LoaderDisplay = 11,
};
std::string_view kind_name(DisplayObjectKind k);
// Stage, Avm1Button, Avm2Button, EditText, TextLine, MovieClip, LoaderDisplay.
bool is_interactive_kind(DisplayObjectKind k);
// Stage, Avm1Button, MovieClip, LoaderDisplay.
bool is_container_kind(DisplayObjectKind k);

// Who made an object: a timeline, a loader or the root set-up (Movie), an AVM1
// native, or an AS3 allocator.
enum class Instantiator : uint8_t { Movie = 0, Avm1 = 1, Avm2 = 2 };

// Bounds as drawn, bounds for scripts with strokes, and without strokes.
enum class BoundsMode : uint8_t { Engine, Script, ScriptEdges };

struct ShapeTestFlags {
    uint8_t bits = 0;
    static constexpr uint8_t SKIP_MASKERS = 1;  // an object that acts as a mask gives no hit
    static constexpr uint8_t SKIP_HIDDEN = 2;   // invisible objects give no hit
    bool contains(uint8_t m) const { return (bits & m) == m; }
};

// The blend modes of display objects, with the script codes.
enum class BlendMode : uint8_t {
    Normal = 0,
    Layer = 1,
    Multiply = 2,
    Screen = 3,
    Lighten = 4,
    Darken = 5,
    Difference = 6,
    Add = 7,
    Subtract = 8,
    Invert = 9,
    Alpha = 10,
    Erase = 11,
    Overlay = 12,
    HardLight = 13,
    Shader = 14,
};
BlendMode blend_mode_from_swf(swf::BlendMode m);
// The SWF mode of a built-in blend mode; Shader has none and gives Normal.
swf::BlendMode blend_mode_to_swf(BlendMode m);

// What the timeline remembered about jumps over an object's placement.
enum class TimelineJumpMemo : uint8_t { Unknown, No, Yes };

// The flags word of `DisplayObjectBase`: one bit per meaning.
struct DisplayObjectFlags {
    // The AVM1 unload of the object has run; its script object counts as gone.
    static constexpr uint32_t AVM1_REMOVED = 1u << 0;
    static constexpr uint32_t VISIBLE = 1u << 1;
    // Script changed the matrix or colour transform; the timeline no longer moves it.
    static constexpr uint32_t TRANSFORMED_BY_SCRIPT = 1u << 2;
    static constexpr uint32_t CACHE_AS_BITMAP = 1u << 3;
    // Made by an AS3 allocator: construction completion sends no "added" events and
    // does not set the parent's named property.
    static constexpr uint32_t CREATED_BY_SCRIPT = 0x10;
    // Put in place by a timeline (PlaceObject).
    static constexpr uint32_t PLACED_BY_TIMELINE = 0x20;
    static constexpr uint32_t HAS_SCROLL_RECT = 1u << 6;
    static constexpr uint32_t CACHE_INVALIDATED = 1u << 7;
    // The root display object of a movie.
    static constexpr uint32_t IS_ROOT = 1u << 8;
    static constexpr uint32_t LOCK_ROOT = 1u << 9;
    static constexpr uint32_t NAME_FROM_TIMELINE = 0x400;
    static constexpr uint32_t SKIP_NEXT_ENTER_FRAME = 0x800;
    static constexpr uint32_t SCALE_ROTATION_CACHED = 1u << 12;
    // Taken off the depth list; an AVM1 Unload handler still has to run.
    static constexpr uint32_t PENDING_AVM1_REMOVAL = 0x2000;
    static constexpr uint32_t HAS_MATRIX3D = 1u << 14;
    static constexpr uint32_t PLACED_BY_AVM1_SCRIPT = 0x8000;
    static constexpr uint32_t UNDER_PARENT_WITHOUT_OBJECT2 = 0x10000;
    static constexpr uint32_t CONSTRUCT_PENDING = 0x20000;
    // A script added, moved, swapped or removed the object; timeline jumps leave it.
    static constexpr uint32_t PLACED_BY_SCRIPT = 1u << 18;
    static constexpr uint32_t SECOND_CONSTRUCT_MARK = 0x80000;
    static constexpr uint32_t REMOVED_BY_TIMELINE = 0x100000;
    // Set only while a script removal of the object runs.
    static constexpr uint32_t BEING_REMOVED = 1u << 21;
    // The object's AS3 construction completed.
    static constexpr uint32_t CONSTRUCTION_DONE = 1u << 22;
};

// The depth at which an AVM1 movie sits inside an AS3 Loader.
inline constexpr int32_t AVM1_IN_LOADER_DEPTH = -61440;
// AVM1 scripts see depths shifted by this amount.
inline constexpr int32_t AVM_DEPTH_BIAS = 16384;
// The character id of objects that have no definition (Stage, LoaderDisplay).
inline constexpr uint16_t NO_CHARACTER_ID = 65535;

// The texture an object with cacheAsBitmap or filters is drawn from, shared by
// the caches that draw the same pixels (core/render/bitmap_cache.hpp).
struct CacheSlot;

// The render bounds a cache computed last, with the matrix, translation and stage
// scale they were computed for.
struct CacheBoundsMemo {
    bool valid = false;
    TwipsRect rect{};
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    int32_t tx = 0, ty = 0;
    float stage_x = 0.0f, stage_y = 0.0f;
};

// A texture found for a cache: the texture and the size of its used part (pixels).
struct CacheBitmap {
    render::BitmapHandle handle;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The bitmap cache of an object: where its texture was drawn, under which linear
// transform and at which size, and the motion estimate of screen clipping. The
// tree creates, drops and marks it; drawing does the rest
// (core/render/bitmap_cache.cpp, where the functions are defined).
class BitmapCache {
public:
    BitmapCache();  // with a fresh empty slot
    ~BitmapCache();
    BitmapCache(const BitmapCache&) = delete;
    BitmapCache& operator=(const BitmapCache&) = delete;

    std::optional<std::pair<double, double>> last_position;  // pixels, at the last motion sample
    std::pair<double, double> motion{0.0, 0.0};              // decaying sum of recent movement, pixels
    uint32_t motion_frame = 0;
    std::optional<uint32_t> redrawn_frame;
    std::shared_ptr<CacheSlot> slot;
    std::pair<int32_t, int32_t> filter_offset{0, 0};  // pixels, 0 or negative
    std::pair<int32_t, int32_t> position{0, 0};       // twips from the drawing translation to the texture
    std::optional<std::pair<int32_t, int32_t>> clip;  // drawing translation of a clipped texture
    std::optional<TwipsRect> covered;  // stage area a clipped texture covers, relative to `clip`
    CacheBoundsMemo bounds_memo;
    std::array<float, 4> matrix{0.0f, 0.0f, 0.0f, 0.0f};  // a, b, c, d drawn with; a NaN: invalid
    uint32_t width = 0;                                   // content pixels before filters
    uint32_t height = 0;
    bool warned_too_large = false;

    // Marks the cache invalid: its next drawing draws it again.
    void make_dirty() {
        matrix[0] = std::numeric_limits<float>::quiet_NaN();
        bounds_memo.valid = false;
    }
    // Whether it is marked invalid.
    bool is_dirty() const { return matrix[0] != matrix[0]; }
    // Takes the invalid mark away (the drawn matrix becomes zero, as in a new cache).
    void clear_dirty() {
        if (is_dirty()) matrix[0] = 0.0f;
    }

    // `a` NaN, no texture, or a lost texture.
    bool is_invalidated(float a) const;
    // The linear part or the size differs, or the texture is missing or lost.
    bool is_dirty(const std::array<float, 4>& m, uint32_t w, uint32_t h) const;
    // The texture still shows the content closely enough: valid, sizes within a
    // pixel and the turn within the slack (reach in pixels).
    bool kept_within_slack(const std::array<float, 4>& m, uint32_t w, uint32_t h, double reach_x,
                           double reach_y) const;
    // The slot's texture with its used size.
    std::optional<CacheBitmap> bitmap() const;
    // The slot's texture can take (w, h) in place.
    bool can_draw_in_place(uint32_t w, uint32_t h, bool exact) const;
    // A texture for content of (w, h): the slot's own when it fits, else a new one
    // (sides rounded up to 64 pixels unless exact). None when none can be made.
    std::optional<CacheBitmap> texture_for(render::RenderBackend& renderer, uint32_t w, uint32_t h,
                                           bool exact, bool may_create);
    // Lets go of the texture: a shared slot is left to its other holders.
    void clear();
};

// What frame interpolation recorded of an object before the latest frame ran
// (core/render/interpolation.hpp).
struct InterpolationSource {
    // The parent at capture, by identity only (never followed): whether the object
    // still has the same parent.
    const void* parent = nullptr;
    bool has_turn = false;
    float turn = 0.0f;  // radians in [-pi, pi): rotation change between the two latest captures
    Matrix matrix{};
    swf::ColorTransform color_transform{};
    bool has_velocity = false;
    float velocity_x = 0.0f;  // twips moved between the two latest captures
    float velocity_y = 0.0f;
    bool jumped = false;
    float previous_velocity_x = 0.0f;
    float previous_velocity_y = 0.0f;
    bool visible = true;
};

// Handle of a display object.
class DisplayObject {
public:
    DisplayObject() = default;
    DisplayObject(std::nullptr_t) {}
    DisplayObject(gc::Gc<TDisplayObject> p) : ptr_(p) {}
    template <class K>
        requires std::is_base_of_v<TDisplayObject, K>
    DisplayObject(gc::Gc<K> p) : ptr_(p) {}

    gc::Gc<TDisplayObject> gc() const { return ptr_; }
    TDisplayObject* get() const { return ptr_.get(); }
    TDisplayObject* operator->() const { return ptr_.get(); }
    TDisplayObject& operator*() const { return *ptr_; }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    inline DisplayObjectKind kind() const;

    // The object as kind K (a class with a `KIND` constant), or null.
    template <class K>
    gc::Gc<K> as() const;

    friend bool operator==(DisplayObject a, DisplayObject b) { return a.ptr_ == b.ptr_; }

    // "Graphic { ptr: 0x... }": used in log lines.
    std::string debug_text() const;

private:
    gc::Gc<TDisplayObject> ptr_;
};

// Weak handle: upgrading fails once the object was collected.
class DisplayObjectWeak {
public:
    DisplayObjectWeak() = default;
    explicit DisplayObjectWeak(DisplayObject o) : ptr_(o.gc().downgrade()) {}
    DisplayObject upgrade(gc::Mutation& mc) const { return DisplayObject(ptr_.upgrade(mc)); }
    bool is_dead(const gc::Mutation& mc) const { return ptr_.is_dead(mc); }
    gc::GcWeak<TDisplayObject> as_weak() const { return ptr_; }
    friend bool operator==(const DisplayObjectWeak& a, const DisplayObjectWeak& b) {
        return a.ptr_ == b.ptr_;
    }

private:
    gc::GcWeak<TDisplayObject> ptr_;
};

// The data every display object has.
class DisplayObjectBase {
public:
    DisplayObjectBase() = default;
    // The copy of a prototype's data for a new instance (parent, masks and caches
    // are not carried over).
    DisplayObjectBase copy_for_instance() const;

    void trace(gc::Tracer& t) const;

    // Fields, public for the kinds and the timeline; GC pointers through setters.
    int32_t depth = 0;
    int32_t clip_depth = 0;
    uint16_t place_frame = 0;  // the frame on which the timeline placed the object
    uint16_t ratio = 0;
    render::Transform transform{};
    // The cached decomposition of the matrix (valid while SCALE_ROTATION_CACHED).
    double rotation = 0.0;  // radians
    double scale_x = 1.0;
    double scale_y = 1.0;
    double skew = 0.0;
    TwipsRect scroll_rect{};
    std::optional<TwipsRect> next_scroll_rect;
    TwipsRect scaling_grid = render::invalid_rectangle();
    std::vector<render::Filter> filters;
    BlendMode blend_mode = BlendMode::Normal;
    std::optional<render::PixelBenderShaderHandle> blend_shader;
    std::optional<swf::Color> opaque_background;
    std::unique_ptr<BitmapCache> bitmap_cache;
    std::optional<InterpolationSource> interpolation_source;
    std::optional<TwipsPoint> drawn_pivot;
    TimelineJumpMemo timeline_jump_memo = TimelineJumpMemo::Unknown;
    bool timeline_rewritten = false;
    uint32_t flags = DisplayObjectFlags::VISIBLE;
    // The ancestor count as last counted by `ancestor_count`, valid while
    // `nesting_stamp` is the current tree stamp.
    uint32_t nesting = 0;
    uint64_t nesting_stamp = 0;
    // The tree stamp at which the object and every ancestor last carried the
    // construct-pending flag (see `mark_construct_pending_up`).
    uint64_t pending_stamp = 0;
    // The object's own sound transform; its sounds and those of its children
    // play through it (a change marks the audio manager's transforms dirty).
    SoundTransform sound_transform{};
    // The AS3 metaData object a script stored (null: none).
    gc::Member<gc::Object> meta_data;

    bool has(uint32_t f) const { return (flags & f) != 0; }
    void set_flag(uint32_t f, bool on) { flags = on ? (flags | f) : (flags & ~f); }

    DisplayObject parent() const { return DisplayObject(parent_.get()); }
    // Every change of parent may change the ancestor counts of the object's
    // whole subtree, so it voids the counts remembered by `ancestor_count`; an
    // object with no children given its first parent voids nothing (`leaf`).
    void set_parent(gc::Mutation& mc, DisplayObject p, bool leaf = false);
    DisplayObject masker() const { return DisplayObject(masker_.get()); }
    DisplayObject maskee() const { return DisplayObject(maskee_.get()); }
    void set_masker_raw(gc::Mutation& mc, DisplayObject m) { masker_.set(mc, m.gc()); }
    void set_maskee_raw(gc::Mutation& mc, DisplayObject m) { maskee_.set(mc, m.gc()); }
    // The movie the object belongs to (null for objects made without one).
    common::SwfMovie movie() const;
    void set_movie(gc::Mutation& mc, const common::SwfMovie& m);
    void copy_movie_from(gc::Mutation& mc, const DisplayObjectBase& other) {
        movie_.set(mc, other.movie_.get());
    }
    // The SWF version of its movie (0 without one).
    uint8_t swf_version() const;
    std::optional<common::AvmString> name() const {
        if (!name_) return std::nullopt;
        return common::AvmString(name_.get());
    }
    void set_name(gc::Mutation& mc, std::optional<common::AvmString> n) {
        if (n)
            name_.set(mc, n->repr());
        else
            name_.clear();
    }

    // Creates the bitmap cache when cacheAsBitmap is on or there are filters, drops
    // it otherwise.
    void recheck_cache_as_bitmap();
    // Replaces the filter list; when it differs, rechecks the cache and marks it for
    // redraw. Returns whether it changed.
    bool set_filters(std::vector<render::Filter> list);

private:
    gc::Member<TDisplayObject> parent_;
    gc::Member<TDisplayObject> masker_;
    gc::Member<TDisplayObject> maskee_;
    gc::Member<common::AvmStringRepr> name_;
    gc::Member<gc::Object> movie_;  // the movie's record (common::SwfMovieRepr)
};

// What interactive objects add.
class InteractiveObjectBase {
public:
    bool mouse_enabled = true;
    bool double_click_enabled = false;
    bool has_focus = false;
    std::optional<bool> tab_enabled;
    std::optional<int32_t> tab_index;
    std::optional<bool> focus_rect;
    // The AS3 contextMenu a script set (any object; traced with the object).
    gc::Member<gc::Object> context_menu;

    // -1 stores none.
    void set_tab_index(std::optional<int32_t> i) { tab_index = (i && *i == -1) ? std::nullopt : i; }
};

// The child lists of a container: the render list (drawing order, bottom first;
// shared and copied on write, so a snapshot taken for iteration stays unchanged
// while children change) and the depth list (timeline depth to child).
class ChildContainer {
public:
    using RenderList = std::vector<DisplayObject>;

    explicit ChildContainer(bool is_action_script_3 = false) : is_action_script_3_(is_action_script_3) {}

    void trace(gc::Tracer& t) const;

    // The render list as a snapshot.
    std::shared_ptr<const RenderList> render_list() const { return render_list_; }
    std::span<const DisplayObject> children() const { return *render_list_; }
    size_t num_children() const { return render_list_->size(); }
    const std::map<int32_t, DisplayObject>& depth_list() const { return depth_list_; }
    DisplayObject child_by_depth(int32_t depth) const;
    std::optional<int32_t> highest_depth() const;
    DisplayObject child_at_index(size_t i) const {
        return i < render_list_->size() ? (*render_list_)[i] : DisplayObject();
    }
    std::optional<size_t> index_of(DisplayObject child) const;

    bool mouse_children = true;
    std::optional<bool> tab_children;  // none: the default (true)
    bool has_pending_removals = false;
    bool is_action_script_3() const { return is_action_script_3_; }

    // List operations on the data alone (the container operations below add the
    // parent links, barriers and events).
    //
    // Puts `child` at `depth` of the depth list and into the render list: in place
    // of the object that held the depth, or before the first child of a higher
    // depth, or last. Returns the object that held the depth. `may_be_child` false
    // says the caller knows `child` is in neither list (it has no parent), which
    // spares the searches for its old places.
    DisplayObject insert_at_depth(int32_t depth, DisplayObject child, bool may_be_child = true);
    // Inserts into the render list at `index` (clamped to the length), or moves
    // it there when it is in the list already.
    // `may_be_child` false says the child is not in this container (its parent is
    // another or none), which spares the search for its old place.
    void insert_at_index(size_t index, DisplayObject child, bool may_be_child = true);
    // Enters the child into the depth list only (replacing whatever held the depth).
    void insert_into_depth_list(int32_t depth, DisplayObject child);
    // Removes the child from both lists; false when it was in neither.
    bool remove(DisplayObject child);
    bool remove_from_depth_list(DisplayObject child);
    bool remove_from_render_list(DisplayObject child);
    // Moves `child` to `depth`, exchanging places with the object there (in both
    // lists); a free depth just moves it in the depth list, and in the render list
    // to the place the new depth gives.
    void swap_at_depth(DisplayObject child, int32_t depth);
    void swap_at_index(size_t a, size_t b);

    // The child a script finds by `name` (see `child_by_name`). Long lists are
    // searched through an index by name, built on the first such search and kept
    // up to date from then on.
    DisplayObject find_by_name(wstr::WStr name, bool case_sensitive) const;
    // A child of this list was renamed (names are read from the children; the
    // old one is needed to find the child's entry in the index).
    void child_renamed(TDisplayObject* child, std::optional<wstr::WStr> old_name);

private:
    RenderList& render_list_mut();
    // Where a child at `depth` goes in the render list: before the first child of a
    // higher depth (the end when there is none).
    RenderList::iterator first_of_higher_depth(RenderList& list, int32_t depth);

    std::shared_ptr<RenderList> render_list_ = std::make_shared<RenderList>();
    std::map<int32_t, DisplayObject> depth_list_;
    bool is_action_script_3_ = false;
    // The render list is known to be in depth order (placements by depth keep it so;
    // index moves and depth changes in place make it unknown until a scan sees it
    // in order again). A child's depth is changed only through this container.
    bool depth_ordered_ = true;

    // The index by name: a case-blind hash of each named child's name to the
    // children bearing a name of that hash. Entries point into the render list
    // (which keeps them alive); a lookup compares the real names, so the index
    // only narrows the search.
    static constexpr size_t NAME_INDEX_MIN_CHILDREN = 64;
    static uint64_t name_key(wstr::WStr name);
    void index_add(TDisplayObject* child);
    // False when the child had no entry.
    bool index_remove(TDisplayObject* child, std::optional<wstr::WStr> name);
    mutable std::unordered_map<uint64_t, std::vector<TDisplayObject*>> name_index_;
    mutable bool name_index_built_ = false;
};

// Where the script engines plug into the tree's life cycle. The display tree
// calls these at the points named; the default does nothing, which is what a
// movie without scripts needs.
class DisplayObjectHooks {
public:
    virtual ~DisplayObjectHooks() = default;
    // "added" to the child, and "addedToStage" to it and its descendants when it
    // came onto the stage.
    virtual void dispatch_added(gc::Mutation&, DisplayObject /*child*/, bool /*on_stage*/) {}
    // "removed" and, when on the stage, "removedFromStage".
    virtual void dispatch_removed(gc::Mutation&, DisplayObject /*child*/, bool /*on_stage*/) {}
    // Whether the object has AVM1 Unload handlers; such a child is only queued for
    // removal and stays in the render list until its handler ran.
    virtual bool has_avm1_unload_handler(DisplayObject /*child*/) { return false; }
    // Queues the Unload event of a child whose removal waits for it.
    virtual void queue_avm1_unload(gc::Mutation&, DisplayObject /*child*/) {}
    // The AVM1 unload of an object replaced or removed at once (AVM1 movies).
    virtual void avm1_unload(gc::Mutation&, DisplayObject /*child*/) {}
    // The object lost its place: drop keyboard focus from it when it has it.
    virtual void drop_focus(gc::Mutation&, DisplayObject /*object*/) {}
    // The parent's named script property that pointed at the child is cleared.
    virtual void clear_named_property(gc::Mutation&, DisplayObject /*parent*/, DisplayObject /*child*/) {}
    // The AVM1 part of a clip's post-instantiation (after its default name): joining
    // the AVM1 execution list, the script object with its registered class, the
    // first frame when `run_frame` is set, clip events, the init object
    // (`init_object`, an AVM1 object or null) and the text-field bindings.
    virtual void avm1_post_instantiation(UpdateContext&, display_object::MovieClip& /*clip*/,
                                         gc::Gc<gc::Object> /*init_object*/, Instantiator,
                                         bool /*run_frame*/) {}

    // The hooks that do nothing.
    static DisplayObjectHooks& none();
};

// The interface every kind implements; the cell of one display object.
// The deepest chain of parents a display object may have. Every walk of the
// display tree (rendering, bounds, picking, the frame phases, unloading, masks,
// cache invalidation) recurses once per level, so the tree's depth is the only
// thing that bounds their stack use. The bound is enforced where the timeline
// instantiates a child (`MovieClip::instantiate_child`): a placement that would
// make a chain deeper than this is skipped, so a sprite that places itself, or a
// ring of sprites placing each other, stops growing here instead of exhausting
// the stack. Any other way of adding a child must check it the same way.
inline constexpr size_t MAX_DISPLAY_DEPTH = 256;

// The number of ancestors of `o` (0 for an object without a parent), counted up
// to `limit` + 1 at most. Counts are remembered in the objects until a change of
// parent voids them, so that a clip placing children below many ancestors does
// not walk up to the root for each of them.
size_t ancestor_count(DisplayObject o, size_t limit = MAX_DISPLAY_DEPTH);

// Sets the construct-pending flag on `o` and every ancestor. The flag is never
// taken back from a live object, so a walk stops at the first object whose
// chain was found flagged since the last change of parent anywhere: a clip that
// places thousands of children deep in a tree walks to the root once, not once
// for each child.
void mark_construct_pending_up(DisplayObject o);

class TDisplayObject : public gc::Object {
public:
    DisplayObjectKind kind() const { return kind_; }
    DisplayObjectBase& base() { return base_; }
    const DisplayObjectBase& base() const { return base_; }
    DisplayObject handle() const { return DisplayObject(gc::Gc<TDisplayObject>::from_raw(this)); }

    void trace(gc::Tracer& t) const override;

    // ---- per kind ----
    // The character id of the object's definition.
    virtual uint16_t id() const { return 0; }
    // The children of a container; null for other kinds.
    virtual ChildContainer* raw_container() { return nullptr; }
    const ChildContainer* raw_container() const { return const_cast<TDisplayObject*>(this)->raw_container(); }
    virtual InteractiveObjectBase* interactive_base() { return nullptr; }
    // The object's own content in local space, without children; invalid when none.
    virtual TwipsRect self_bounds(BoundsMode /*mode*/) const { return render::invalid_rectangle(); }
    // Whether `local` (in the object's own space) hits its own content; `to_global`
    // is its local-to-global matrix (strokes are at least one pixel wide at its scale).
    virtual bool hit_test_self(TwipsPoint /*local*/, const Matrix& /*to_global*/) const { return false; }
    // A new object with this prototype's definition and a copy of its base data.
    virtual DisplayObject instantiate(gc::Mutation& mc) const;
    // Applies the fields present in a PlaceObject.
    virtual void apply_place_object(gc::Mutation& mc, const swf::PlaceObject& place);
    // Swaps the definition for another character's (Graphic, MorphShape, Text); the
    // other kinds keep theirs.
    virtual void replace_with(gc::Mutation& /*mc*/, DisplayObject /*definition*/) {}
    // Once-only set-up after creation (and placement).
    virtual void post_instantiation(UpdateContext& context, Instantiator by, bool run_frame);
    // Frame phases: containers other than clips pass them on to their children.
    virtual void enter_frame(UpdateContext& context);
    virtual void construct_frame(UpdateContext& context);
    // Gives a root clip its default instance name.
    virtual void set_default_root_name(gc::Mutation& /*mc*/) {}

    // ---- drawing (core/render/) ----
    // Records the object's own content, children included, into the context's
    // command list; the caller has pushed the object's transform. The default
    // draws what the kind holds (script drawing, children); kinds with content of
    // their own override it.
    virtual void render_self(RenderContext& context);
    // Records the object through `render_base`; a kind drawn without it (video)
    // overrides this.
    virtual void render_with_options(RenderContext& context, const RenderOptions& options);
    // The vector drawing made by script (Graphics), when the object has one.
    virtual Drawing* drawing() const { return nullptr; }

    // ---- geometry ----
    Matrix matrix() const { return base_.transform.matrix; }
    // Replaces the matrix, drops the cached decomposition and marks the parent's
    // cached bitmaps for redraw.
    void set_matrix(gc::Mutation& mc, const Matrix& m);
    // The matrix from local to stage space, with the object's own scroll-rect origin.
    Matrix local_to_global_matrix() const;
    // The same without the object's own scroll-rect origin.
    Matrix local_to_global_matrix_without_own_scroll_rect() const;
    // A stage point in the object's space; none when the matrix has no inverse.
    std::optional<TwipsPoint> global_to_local(TwipsPoint global) const;
    TwipsPoint local_to_global(TwipsPoint local) const { return local_to_global_matrix() * local; }
    // The bounds of the object and its children under `m` (in place of its own
    // matrix), without filters; invalid when there is no content.
    TwipsRect bounds_with_transform(const Matrix& m, BoundsMode mode = BoundsMode::Engine) const;
    // In the parent's space (the object's own matrix).
    TwipsRect bounds(BoundsMode mode = BoundsMode::Engine) const {
        return bounds_with_transform(matrix(), mode);
    }
    TwipsRect world_bounds(BoundsMode mode = BoundsMode::Engine) const {
        return bounds_with_transform(local_to_global_matrix(), mode);
    }
    // Whether a stage point hits the object's real shape (a container: its own
    // content and its children).
    bool hit_test_shape(TwipsPoint global, ShapeTestFlags flags) const;
    // The shape test with the object's matrix under `parent_matrix`, skipping masks
    // and hidden objects.
    bool hit_test_shape_under(TwipsPoint global, const Matrix& parent_matrix) const;
    // Whether a stage point lies inside the object's stage-space bounds.
    bool hit_test_bounds(TwipsPoint global) const;

    // ---- accessors (twips, percent, degrees, pixels) ----
    Twips x() const { return base_.transform.matrix.tx; }
    Twips y() const { return base_.transform.matrix.ty; }
    // Text fields place their box's edge at the value instead.
    virtual void set_x(gc::Mutation& mc, Twips v);
    virtual void set_y(gc::Mutation& mc, Twips v);
    double z() const { return base_.transform.tz; }
    void set_z(gc::Mutation& mc, double v);
    double scale_x();
    double scale_y();
    void set_scale_x(double percent);
    void set_scale_y(double percent);
    double rotation();  // degrees
    void set_rotation(double degrees);
    double width() const;  // pixels
    double height() const;
    void set_width(double pixels);
    void set_height(double pixels);
    double alpha() const { return base_.transform.color_transform.a_multiply.to_f64(); }
    void set_alpha(double a);
    const swf::ColorTransform& color_transform() const { return base_.transform.color_transform; }
    void set_color_transform(const swf::ColorTransform& ct);
    bool visible() const { return base_.has(DisplayObjectFlags::VISIBLE); }
    void set_visible(gc::Mutation& mc, bool v, DisplayObjectHooks& hooks = DisplayObjectHooks::none());
    BlendMode blend_mode() const { return base_.blend_mode; }
    void set_blend_mode(BlendMode m);
    std::vector<render::Filter> filters() const;
    void set_filters(std::vector<render::Filter> list);
    void set_opaque_background(std::optional<swf::Color> c);
    void set_cache_as_bitmap(bool on);
    void set_masker(gc::Mutation& mc, DisplayObject masker);
    void set_maskee(gc::Mutation& mc, DisplayObject maskee);
    void set_scroll_rect(std::optional<TwipsRect> r);
    std::optional<TwipsRect> scroll_rect() const {
        if (!base_.has(DisplayObjectFlags::HAS_SCROLL_RECT)) return std::nullopt;
        return base_.scroll_rect;
    }
    std::optional<common::AvmString> name() const { return base_.name(); }
    // Renames the object (its parent's index by name follows).
    void set_name(gc::Mutation& mc, std::optional<common::AvmString> n);
    DisplayObject parent() const { return base_.parent(); }
    int32_t depth() const { return base_.depth; }
    bool is_root() const { return base_.has(DisplayObjectFlags::IS_ROOT); }
    common::SwfMovie movie() const;
    // Whether the object's movie is an AS3 movie (the ActionScript 3 bit set and
    // not loaded by an AVM1 script).
    bool is_avm2_object() const;
    // The AVM1 root (`_root`): up through the parents, stopping at an object with
    // lock-root set or before a parent of an AS3 movie (or the stage).
    DisplayObject avm1_root() const;
    // The same ignoring lock-root.
    DisplayObject avm1_root_no_lock() const;
    // The stage mouse position (twips) in the object's space; none without an inverse.
    std::optional<TwipsPoint> local_mouse_position(TwipsPoint stage_mouse) const {
        return global_to_local(stage_mouse);
    }
    // The topmost ancestor (the stage when the object is on it).
    DisplayObject top_ancestor() const;
    bool is_on_stage() const;

    // ---- cached bitmaps ----
    // Marks the object's cache for redraw, then each ancestor's, stopping at the
    // first one already marked.
    void invalidate_cached_bitmap();
    // The same starting at the parent.
    void invalidate_parent_cached_bitmap() const;

protected:
    TDisplayObject(DisplayObjectKind kind) : kind_(kind) {}
    TDisplayObject(DisplayObjectKind kind, DisplayObjectBase base) : base_(std::move(base)), kind_(kind) {}

    DisplayObjectBase base_;

private:
    void cache_scale_rotation();
    void set_scale_rotation_matrix();
    DisplayObjectKind kind_;
};

inline DisplayObjectKind DisplayObject::kind() const { return ptr_->kind(); }

template <class K>
gc::Gc<K> DisplayObject::as() const {
    if (!ptr_ || ptr_->kind() != K::KIND) return nullptr;
    return gc::static_gc_cast<K>(ptr_);
}

// Marks the bitmap caches of a whole subtree for redraw (after a quality change).
void invalidate_bitmap_caches(DisplayObject root);

// A rectangle in `from`'s space, in `to`'s space (through stage space); the
// invalid rectangle stays invalid.
TwipsRect bounds_in_space_of(const TwipsRect& r, DisplayObject from, DisplayObject to);

// The rectangle covering both (the invalid rectangle is empty).
TwipsRect union_rect(const TwipsRect& a, const TwipsRect& b);
bool rect_contains(const TwipsRect& r, TwipsPoint p);

// ---- container operations ----
// Each takes a container (an object whose `raw_container` is not null; others are
// a broken invariant) and keeps the parent links, barriers and caches right.

// Puts `child` at `depth` in both lists and makes the container its parent; the
// object that held the depth (returned) loses its parent and, in an AVM1 movie,
// is unloaded.
DisplayObject replace_at_depth(gc::Mutation& mc, DisplayObject container, DisplayObject child, int32_t depth,
                               DisplayObjectHooks& hooks = DisplayObjectHooks::none());
// Inserts (or moves) `child` at a render-list index; the depth list is untouched.
// A child of another container is removed from there first. "added" goes to a
// child whose parent changed.
void insert_at_index(gc::Mutation& mc, DisplayObject container, DisplayObject child, size_t index,
                     DisplayObjectHooks& hooks = DisplayObjectHooks::none());
void insert_child_into_depth_list(gc::Mutation& mc, DisplayObject container, int32_t depth,
                                  DisplayObject child);
// Removes `child` from both lists, with "removed" events; an AVM1 child with an
// Unload handler only leaves the depth list and waits for its handler
// (`ChildContainer::queue_unload`).
void remove_child(gc::Mutation& mc, DisplayObject container, DisplayObject child,
                  DisplayObjectHooks& hooks = DisplayObjectHooks::none());
// Removes only the depth entry of `child`.
void remove_child_from_depth_list(gc::Mutation& mc, DisplayObject container, DisplayObject child);
// Takes `child` off the depth list; with AVM1 Unload handlers it stays in the
// render list marked pending removal and its Unload event is queued, otherwise it
// is removed at once.
void queue_unload(gc::Mutation& mc, DisplayObject container, DisplayObject child,
                  DisplayObjectHooks& hooks = DisplayObjectHooks::none());
void swap_at_depth(gc::Mutation& mc, DisplayObject container, DisplayObject child, int32_t depth);
void swap_at_index(gc::Mutation& mc, DisplayObject container, size_t a, size_t b);
// The child with that instance name: exact or ignoring case; the first in render
// order, or, while AVM1 removals are pending, the match of the lowest depth.
DisplayObject child_by_name(DisplayObject container, wstr::WStr name, bool case_sensitive);

}  // namespace vindle

template <>
struct std::hash<vindle::DisplayObject> {
    size_t operator()(const vindle::DisplayObject& o) const noexcept {
        return std::hash<const void*>()(o.get());
    }
};
template <>
struct std::hash<vindle::DisplayObjectWeak> {
    size_t operator()(const vindle::DisplayObjectWeak& o) const noexcept {
        return std::hash<const void*>()(o.as_weak().as_ptr());
    }
};

template <>
struct vindle::gc::HandleTraits<vindle::DisplayObject> {
    using Weak = vindle::DisplayObjectWeak;
    static void trace(Tracer& t, const vindle::DisplayObject& h) { t.visit(h.gc()); }
    static void barrier(Mutation& mc, const vindle::DisplayObject& h) { mc.barrier(h.get()); }
    static Weak downgrade(const vindle::DisplayObject& h) { return Weak(h); }
    static std::optional<vindle::DisplayObject> upgrade(Mutation& mc, const Weak& w) {
        vindle::DisplayObject o = w.upgrade(mc);
        if (!o) return std::nullopt;
        return o;
    }
    static void trace_weak(Tracer& t, const Weak& w) { t.visit_weak(w.as_weak()); }
    static void weak_barrier(Mutation& mc, const Weak& w) { mc.weak_barrier(w.as_weak().as_ptr()); }
};
