#pragma once
// Damage tracking: what a frame drew, how two frames differ, and which
// rectangles of the target must be redrawn.
//
// A renderer records each frame (or each cached bitmap) as a DrawnFrame built
// from its command list with its own bounds of every drawn command (the
// BoundsSource it passes in). Comparing the last record with the new one
// (DrawnFrame::damage) gives the changed rectangles, or none when the change
// cannot be tracked; Damage::redraw_in turns them into a few redraw rectangles
// (or nothing, or the whole target); DrawnFrame::priced weighs a partial redraw
// against a full one; DrawnFrame::cull keeps only the commands that touch the
// redraw rectangles.
//
// All rectangles are in target pixels with exclusive maximum edges. Nothing here
// reports errors: whatever cannot be tracked falls back to a full redraw.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "render/commands.hpp"

namespace vindle::damage {

// A rectangle of target pixels, signed 32-bit, x_max and y_max exclusive.
struct Rect {
    int32_t x_min = 0;
    int32_t y_min = 0;
    int32_t x_max = 0;
    int32_t y_max = 0;

    // Empty when x_min >= x_max or y_min >= y_max.
    constexpr bool is_empty() const { return x_min >= x_max || y_min >= y_max; }
    // (x_max − x_min)·(y_max − y_min), 0 when empty.
    constexpr uint64_t area() const {
        if (is_empty()) return 0;
        return static_cast<uint64_t>(static_cast<int64_t>(x_max) - x_min) *
               static_cast<uint64_t>(static_cast<int64_t>(y_max) - y_min);
    }
    // Interiors share a pixel (touching edges do not overlap).
    constexpr bool overlaps(const Rect& o) const {
        return std::max(x_min, o.x_min) < std::min(x_max, o.x_max) &&
               std::max(y_min, o.y_min) < std::min(y_max, o.y_max);
    }
    // Larger mins, smaller maxes (empty when they do not overlap).
    constexpr Rect intersection(const Rect& o) const {
        return {std::max(x_min, o.x_min), std::max(y_min, o.y_min), std::min(x_max, o.x_max),
                std::min(y_max, o.y_max)};
    }
    // The bounding rectangle of both; an empty operand is ignored.
    constexpr Rect union_with(const Rect& o) const {
        if (o.is_empty()) return *this;
        if (is_empty()) return o;
        return {std::min(x_min, o.x_min), std::min(y_min, o.y_min), std::max(x_max, o.x_max),
                std::max(y_max, o.y_max)};
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
    // "(x_min, y_min, x_max, y_max)".
    std::string debug_text() const;
};

// The pixels a rectangle of twips touches: edges divided by 20, mins rounded
// down, maxes rounded up. The invalid rectangle (and any with x_min > x_max or
// y_min > y_max) gives an empty rectangle.
Rect pixel_bounds(const render::TwipsRect& twips);

// Bit j set for every rectangle j of `rects` (j counted modulo 8) that `bounds`
// overlaps; 255 without bounds.
uint8_t overlap_mask(const std::optional<Rect>& bounds, std::span<const Rect> rects);

// The cost summary of one top-level command.
struct Work {
    uint32_t draws = 0;    // draw calls it needs
    uint32_t indices = 0;  // mesh indices (or the renderer's like measure) it draws
    bool bitmap = false;   // it draws a bitmap
    friend constexpr bool operator==(const Work&, const Work&) = default;
};

// What a renderer knows of one drawn command.
struct Drawn {
    std::optional<Rect> bounds;  // where it draws in target pixels; none: draws nothing of its own
    Work work;
    uint64_t version = 0;  // for a bitmap draw, the bitmap's content version; else 0
};

// What a renderer knows of one blend command, given where its children draw.
struct BlendDrawn {
    std::optional<Rect> bounds;  // where the blend draws (usually the children's union)
    Work extra;                  // added to the children's work (e.g. the layer's composite)
    bool without_layer = false;  // the children can be drawn without a layer of their own
    uint64_t layer = 0;          // identifies the layer's placement; 0 without one
};

// The renderer's own bounds and costs of drawn commands, used while a DrawnFrame
// is built. Each renderer (software, GPU, hybrid) passes its own.
class BoundsSource {
public:
    virtual ~BoundsSource() = default;
    // A drawing command: RenderBitmap, RenderStage3D, RenderShape, DrawRect,
    // DrawLine or DrawLineRect (never a mask operation, alpha mask or blend).
    virtual Drawn leaf(const render::Command& command) = 0;
    // A blend command; `children` is the union of its children's bounds (none
    // when no child draws). The default draws exactly where the children draw,
    // at no extra cost, with a layer of placement 0.
    virtual BlendDrawn blend(const render::Blend& blend, std::optional<Rect> children);
};

struct Entry;

// What one entry stands for.
struct Node {
    // One drawing or mask command (never an alpha mask or a blend).
    struct Leaf {
        render::Command command;
    };
    // One Blend command and the entries of its nested list.
    struct Blend {
        std::vector<Entry> children;
        render::RenderBlendMode mode;
        render::TwipsRect bounds;  // as the blend command carries it
        bool without_layer = false;
    };
    // One RenderAlphaMask command and its two nested lists.
    struct AlphaMask {
        std::vector<Entry> maskee;
        std::vector<Entry> mask;
    };
    // PushMask, mask, ActivateMask, maskee, DeactivateMask, unmask, PopMask.
    struct Masked {
        std::vector<Entry> mask;
        std::vector<Entry> maskee;
        std::vector<Entry> unmask;
        Rect mask_rect;  // union of the mask entries' bounds
    };
    std::variant<Leaf, Blend, AlphaMask, Masked> value;
};

// A short summary of an entry, used to line two lists up.
struct Key {
    uint8_t kind = 0;
    uint8_t detail = 0;
    uint32_t colour = 0;
    uint64_t identity = 0;
    // Equal kinds and, by kind: identities (0-2), colours (3-5), details (6, 7).
    friend bool operator==(const Key& a, const Key& b);
};

// One element of an entry list.
struct Entry {
    Node node;
    Rect bounds;           // where it drew, in target pixels (empty: nowhere)
    uint64_t version = 0;  // the drawn bitmap's content version for a bitmap draw, else 0
    uint64_t layer = 0;    // the placement of a blend's own layer, else 0

    // Draws exactly the same thing at the same place.
    bool same_as(const Entry& other) const;
    // Whether this entry describes exactly the commands starting at `position`
    // (compared by the render model's command equality; versions are not looked
    // at); advances `position` past what it consumed, by one even on a mismatch.
    bool matches(std::span<const render::Command> commands, size_t& position) const;
    Key key() const;
};

// The accumulator of one comparison.
struct Diff {
    std::vector<Rect> rects;
    uint32_t budget = 0;  // insertions and removals still allowed

    // Compares two entry lists, appending the changed rectangles (each cut to
    // `clip`) and lowering the budget. True when it gave up. With `changed`
    // (one flag per new entry), the flags of new entries found drawing the same
    // as an old one are cleared.
    bool lists(std::span<const Entry> old_entries, std::span<const Entry> new_entries, const Rect& clip,
               std::vector<bool>* changed = nullptr);
};

// The redraw decision.
struct Redraw {
    struct Nothing {};  // no rectangle changed
    struct Regions {
        std::vector<Rect> rects;
    };                    // sorted by y_min, then x_min
    struct TooLarge {};   // at least half the target: redraw all
    struct TooCostly {};  // priced higher than a full redraw
    struct Untracked {};  // no usable damage: redraw all
    std::variant<Nothing, Regions, TooLarge, TooCostly, Untracked> value;

    bool is_nothing() const { return std::holds_alternative<Nothing>(value); }
    // The rectangles of Regions, or null.
    const std::vector<Rect>* regions() const {
        auto r = std::get_if<Regions>(&value);
        return r ? &r->rects : nullptr;
    }
    // Redraw the whole target (TooLarge, TooCostly or Untracked).
    bool is_whole() const { return !is_nothing() && !regions(); }
    // "Nothing", "Regions([...])", "TooLarge", "TooCostly", "Untracked".
    std::string debug_text() const;
};

// The changed rectangles between two frames, or none (not tracked).
struct Damage {
    std::optional<std::vector<Rect>> rects;

    static constexpr int32_t DEFAULT_MAX_RECTS = 8;
    // Redraw rectangles for a width × height target: at most
    // min(max(max_rects, 1), 8) of them, clamped to the target and merged.
    Redraw redraw_in(uint32_t width, uint32_t height, uint32_t max_rects = DEFAULT_MAX_RECTS) const;
};

// Adds `rect` (not empty) to `rects`, first absorbing every rectangle of the
// list closer to it than `slack` pixels or whose union with it wastes at most
// a quarter of the union's area.
void add_merging(std::vector<Rect>& rects, Rect rect, int32_t slack);

// The price list of a partial redraw; a pixel costs 1.
struct Prices {
    double per_index = 0.05;
    double per_draw = 50.0;
    double per_rect = 50.0;
};

// The record of what one command list drew.
class DrawnFrame {
public:
    // Frames above this many entries (at all levels) are not compared.
    static constexpr size_t MAX_ENTRIES = 20000;
    // Insertions and removals one comparison may find before giving up.
    static constexpr uint32_t BUDGET = 256;
    // Nesting of blends, alpha masks and masked groups beyond which a list is
    // not described (the record is then incomplete).
    static constexpr size_t MAX_DEPTH = 128;

    DrawnFrame() = default;
    // Records `commands` with the renderer's own bounds of each drawn command.
    DrawnFrame(const render::CommandList& commands, BoundsSource& source, uint32_t width, uint32_t height,
               bool opaque);

    // The entries of the top-level commands in drawing order.
    std::vector<Entry> entries;
    // One per top-level command, in list order: where it draws (none for a
    // command that draws nothing of its own, such as a mask operation).
    std::vector<std::optional<Rect>> bounds;
    // One per top-level command, in list order.
    std::vector<Work> work;
    // Entries at all levels.
    size_t entry_count = 0;
    // False when the list could not be structured (mask operations out of their
    // order, or nesting deeper than MAX_DEPTH); the entries are then unusable.
    bool complete = true;
    // Some blend uses a shader.
    bool shader_blend = false;
    // One per top-level entry: whether it may draw differently from the last
    // frame. All set when recorded; mark_damage clears those it finds unchanged.
    std::vector<bool> changed;
    uint32_t width = 0;
    uint32_t height = 0;
    bool opaque = false;

    // The changed rectangles from `last` to `next`, or none when either record is
    // incomplete, has a shader blend or more than MAX_ENTRIES entries, or when
    // the lists differ by more than BUDGET insertions and removals.
    static Damage damage(const DrawnFrame& last, const DrawnFrame& next);
    // DrawnFrame::damage(last, *this), also clearing the `changed` flag of every
    // top-level entry found drawing the same as in `last`. Untracked damage
    // leaves every flag set.
    Damage mark_damage(const DrawnFrame& last);

    // Pixel areas over `rects`: their total area; the sum over the top-level
    // entries of the area of each entry's bounds inside each rectangle; the
    // same sum over the entries marked `changed`. Empty rectangles and empty
    // intersections count 0.
    std::array<uint64_t, 3> areas_in(std::span<const Rect> rects) const;

    // Prices the redraw rectangles of this (new) frame against a full redraw of
    // a width × height target, merging rectangles where that is cheaper.
    Redraw priced(std::span<const Rect> rects, uint32_t width, uint32_t height,
                  const Prices& prices = Prices{}) const;

    // Keeps only the commands of this frame's list that touch `rects` (at most
    // 8; bit j of a mask byte stands for rectangle j modulo 8) and returns one
    // mask byte per kept command (255: drawn in every rectangle). Blends and
    // alpha masks stay even with mask 0. When the bounds list does not match
    // the list, every command is kept with mask 255.
    std::vector<uint8_t> cull(render::CommandList& commands, std::span<const Rect> rects) const;

    // Whether `commands` draws exactly what this record describes, by
    // Entry::matches from position 0 (bitmap versions are not looked at).
    bool matches(const render::CommandList& commands) const;
};

}  // namespace vindle::damage
