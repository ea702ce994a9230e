// Building a DrawnFrame from a command list, entry comparisons and keys, and
// culling a command list to redraw rectangles.

#include <limits>
#include <utility>

#include "base/fatal.hpp"
#include "render/damage/damage.hpp"

namespace vindle::damage {

namespace {

using render::Command;

// The rectangle standing for "anywhere": used for what could not be described,
// so that culling never drops it.
constexpr int32_t FAR = 1 << 30;
// Each side is 2^31 pixels long, more than int32_t can hold, so arithmetic on its size has to
// widen first, as Rect::area does.
constexpr Rect EVERYWHERE{-FAR, -FAR, FAR, FAR};

// An unsigned sum that wrapped is smaller than either operand: 0xFFFFFFF0 + 0x20 gives 0x10, which
// is reported as the maximum instead.
uint32_t add_sat(uint32_t a, uint32_t b) {
    uint32_t s = a + b;
    return s < a ? std::numeric_limits<uint32_t>::max() : s;
}

// Totals stick at the maximum, so an enormous amount of work cannot turn into a small one. The
// bitmap flag stays set once any part sets it.
Work& operator+=(Work& a, const Work& b) {
    a.draws = add_sat(a.draws, b.draws);
    a.indices = add_sat(a.indices, b.indices);
    a.bitmap = a.bitmap || b.bitmap;
    return a;
}

// The order of the values matters: well_ordered accepts Activate and Deactivate only when they are
// one more than the last operation of the open group.
enum class MaskOp : uint8_t { None, Push, Activate, Deactivate, Pop };

// The case numbers are positions in Command::Variant, tied to their types by the static_asserts
// below.
MaskOp mask_op(const Command& c) {
    switch (c.kind_index()) {
        case 7: return MaskOp::Push;
        case 8: return MaskOp::Activate;
        case 9: return MaskOp::Deactivate;
        case 10: return MaskOp::Pop;
        default: return MaskOp::None;
    }
}

// A group that has already been folded into a Masked node counts as None, so it passes through as
// an ordinary entry.
MaskOp mask_op(const Entry& e) {
    auto leaf = std::get_if<Node::Leaf>(&e.node.value);
    return leaf ? mask_op(leaf->command) : MaskOp::None;
}

// Reordering the variant must fail to compile here; otherwise mask_op would take other commands
// for mask operations.
static_assert(std::is_same_v<std::variant_alternative_t<7, Command::Variant>, render::PushMask>);
static_assert(std::is_same_v<std::variant_alternative_t<8, Command::Variant>, render::ActivateMask>);
static_assert(std::is_same_v<std::variant_alternative_t<9, Command::Variant>, render::DeactivateMask>);
static_assert(std::is_same_v<std::variant_alternative_t<10, Command::Variant>, render::PopMask>);

// Entries with empty bounds do not stretch the result, and a list that draws nowhere gives an
// empty rectangle.
Rect union_of(std::span<const Entry> entries) {
    Rect u;
    for (const Entry& e : entries) u = u.union_with(e.bounds);
    return u;
}

// Whether the mask operations of a flat list come in their order
// (PushMask, ActivateMask, DeactivateMask, PopMask, groups nested inside any
// part), closed at the end and nested at most `max_depth` deep.
bool well_ordered(std::span<const Entry> flat, size_t max_depth) {
    std::vector<MaskOp> open;  // the last operation of each open group
    for (const Entry& e : flat) {
        MaskOp op = mask_op(e);
        switch (op) {
            case MaskOp::None: break;
            case MaskOp::Push:
                // With max_depth 0 the very first PushMask is refused.
                if (open.size() >= max_depth) return false;
                open.push_back(MaskOp::Push);
                break;
            case MaskOp::Activate:
            case MaskOp::Deactivate:
                // After Push (1), Activate (2) fits because 1 + 1 = 2, while Deactivate (3) is
                // refused. An operation with no open group is refused too.
                if (open.empty() || static_cast<uint8_t>(open.back()) + 1 != static_cast<uint8_t>(op))
                    return false;
                open.back() = op;
                break;
            case MaskOp::Pop:
                if (open.empty() || open.back() != MaskOp::Deactivate) return false;
                // The enclosing group becomes current again with its own last operation untouched,
                // so it continues where it was.
                open.pop_back();
                break;
        }
    }
    // A group left open at the end of the list makes the whole list invalid.
    return open.empty();
}

// Moves the entries of a well-ordered flat list into `out` up to the operation
// `until` (not consumed), grouping mask sequences into masked entries.
void group(std::vector<Entry>& flat, size_t& pos, MaskOp until, std::vector<Entry>& out) {
    // Recurses once per part of a mask group, with pos shared by all levels. The list must have
    // passed well_ordered first, because the steps over the operations below are not checked here.
    while (pos < flat.size()) {
        MaskOp op = mask_op(flat[pos]);
        if (op == MaskOp::None) {
            out.push_back(std::move(flat[pos++]));
            continue;
        }
        if (op != MaskOp::Push) {
            // Only the operation the caller waits for can end a part. At the outermost level until
            // is None, which op cannot be here, so a stray operation trips the assertion.
            VINDLE_ASSERT(op == until);
            return;
        }
        ++pos;
        Node::Masked m;
        // Each nested call stops on its closing operation without consuming it, hence the ++pos
        // after every part.
        group(flat, pos, MaskOp::Activate, m.mask);
        ++pos;
        group(flat, pos, MaskOp::Deactivate, m.maskee);
        ++pos;
        group(flat, pos, MaskOp::Pop, m.unmask);
        ++pos;
        m.mask_rect = union_of(m.mask);
        // The maskee shows only inside the mask.
        Rect bounds = union_of(m.maskee).intersection(m.mask_rect);
        // Disjoint rectangles intersect to something like (20, 0, 10, 10). Rect equality compares
        // the raw edges, so every empty result is reset to zeros; otherwise two entries that draw
        // nowhere could compare as different.
        if (bounds.is_empty()) bounds = {};
        out.push_back(Entry{Node{std::move(m)}, bounds, 0, 0});
    }
}

// Mask operations folded into a group are not counted: seven commands from PushMask to PopMask,
// with one entry in each part, count as 1 + 3 = 4.
size_t count_entries(std::span<const Entry> entries) {
    size_t n = entries.size();
    for (const Entry& e : entries) {
        std::visit(
            [&n](const auto& v) {
                using T = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Node::Blend>)
                    n += count_entries(v.children);
                else if constexpr (std::is_same_v<T, Node::AlphaMask>)
                    n += count_entries(v.maskee) + count_entries(v.mask);
                else if constexpr (std::is_same_v<T, Node::Masked>)
                    n += count_entries(v.mask) + count_entries(v.maskee) + count_entries(v.unmask);
            },
            e.node.value);
    }
    return n;
}

// Turns commands into entries. describe and list call each other for nested lists, and structure
// then folds the mask groups of one level. The two flags are shared by the whole recursion and
// only ever move away from their initial values, so a problem at any depth marks the whole frame.
struct Builder {
    BoundsSource& source;
    bool complete = true;
    bool shader_blend = false;

    // One command as one entry, with its bounds (as the bounds list holds
    // them) and its work.
    Entry describe(const Command& c, size_t depth, std::optional<Rect>& bounds, Work& work) {
        // list passes the same two variables for every command, so values left by the previous one
        // must be cleared.
        work = {};
        bounds.reset();
        if (auto blend = std::get_if<render::Blend>(&c.value)) {
            if (!blend->mode.is_builtin()) shader_blend = true;
            Node::Blend node{{}, blend->mode, blend->bounds, false};
            // This bounds the recursion. The children are left out, and the entry claims to draw
            // everywhere so that culling by its bounds keeps it.
            if (depth >= DrawnFrame::MAX_DEPTH) {
                complete = false;
                bounds = EVERYWHERE;
                return Entry{Node{std::move(node)}, EVERYWHERE, 0, 0};
            }
            Work inner;
            node.children = list(blend->commands.commands, depth + 1, inner);
            std::optional<Rect> children;
            // The source is told "none" both for an empty list and for children that all draw
            // nowhere.
            if (!node.children.empty()) {
                Rect u = union_of(node.children);
                if (!u.is_empty()) children = u;
            }
            BlendDrawn drawn = source.blend(*blend, children);
            node.without_layer = drawn.without_layer;
            work = inner;
            work += drawn.extra;
            // The bounds list keeps the source's answer as it is, because overlap_mask treats
            // missing bounds (255) differently from an empty rectangle (0). The entry itself
            // stores zeros in both cases.
            bounds = drawn.bounds;
            Rect r = drawn.bounds.value_or(Rect{});
            return Entry{Node{std::move(node)}, r.is_empty() ? Rect{} : r, 0, drawn.layer};
        }
        if (auto am = std::get_if<render::RenderAlphaMask>(&c.value)) {
            Node::AlphaMask node;
            if (depth >= DrawnFrame::MAX_DEPTH) {
                complete = false;
                bounds = EVERYWHERE;
                return Entry{Node{std::move(node)}, EVERYWHERE, 0, 0};
            }
            Work maskee_work, mask_work;
            node.maskee = list(am->maskee_commands.commands, depth + 1, maskee_work);
            node.mask = list(am->mask_commands.commands, depth + 1, mask_work);
            // Both lists have to be drawn, so both are charged, even where the intersection below
            // is empty.
            work = maskee_work;
            work += mask_work;
            // The maskee shows only where the mask has coverage.
            Rect r = union_of(node.maskee).intersection(union_of(node.mask));
            if (r.is_empty()) r = {};
            bounds = r;
            return Entry{Node{std::move(node)}, r, 0, 0};
        }
        // The bounds stay none, so overlap_mask gives 255 and cull keeps the operation. Dropping
        // one of the four would leave its mask sequence unbalanced.
        if (mask_op(c) != MaskOp::None) return Entry{Node{Node::Leaf{c}}, Rect{}, 0, 0};
        // Only drawing commands get this far, as BoundsSource::leaf requires.
        Drawn drawn = source.leaf(c);
        work = drawn.work;
        bounds = drawn.bounds;
        Rect r = drawn.bounds.value_or(Rect{});
        return Entry{Node{Node::Leaf{c}}, r.is_empty() ? Rect{} : r, drawn.version, 0};
    }

    // A nested list as entries, structured; `work` sums its commands' work.
    std::vector<Entry> list(std::span<const Command> commands, size_t depth, Work& work) {
        // Mask operations are first described as plain leaves; grouping needs the whole level, so
        // it waits until the loop is done.
        std::vector<Entry> flat;
        flat.reserve(commands.size());
        std::optional<Rect> b;
        Work w;
        for (const Command& c : commands) {
            flat.push_back(describe(c, depth, b, w));
            work += w;
        }
        return structure(std::move(flat), depth);
    }

    std::vector<Entry> structure(std::vector<Entry> flat, size_t depth) {
        bool any_mask = false;
        for (const Entry& e : flat) any_mask = any_mask || mask_op(e) != MaskOp::None;
        if (!any_mask) return flat;
        // The levels already used by enclosing blends and alpha masks are taken off the limit: at
        // depth 100, mask groups may nest 28 deep, and at depth 128 none is allowed. The std::min
        // keeps the unsigned subtraction from wrapping.
        if (!well_ordered(flat, DrawnFrame::MAX_DEPTH - std::min(depth, DrawnFrame::MAX_DEPTH))) {
            complete = false;
            // The entries stay flat, with mask operations as leaves; complete tells users of the
            // record not to rely on them.
            return flat;
        }
        std::vector<Entry> out;
        size_t pos = 0;
        group(flat, pos, MaskOp::None, out);
        return out;
    }
};

}  // namespace

// Leaves extra, without_layer and layer at their defaults, so the children's work passes through
// unchanged.
BlendDrawn BoundsSource::blend(const render::Blend&, std::optional<Rect> children) {
    BlendDrawn d;
    d.bounds = children;
    return d;
}

DrawnFrame::DrawnFrame(const render::CommandList& commands, BoundsSource& source, uint32_t width_,
                       uint32_t height_, bool opaque_)
    : width(width_), height(height_), opaque(opaque_) {
    Builder builder{source};
    std::vector<Entry> flat;
    flat.reserve(commands.size());
    // Both lists get their final size before the loop, since describe writes through references to
    // their elements.
    bounds.resize(commands.size());
    work.resize(commands.size());
    for (size_t i = 0; i < commands.size(); ++i)
        flat.push_back(builder.describe(commands.commands[i], 0, bounds[i], work[i]));
    // From here on entries can be shorter than bounds and work: a top-level mask sequence of seven
    // commands is one entry but seven bounds. Indices into one must not be used for the other.
    entries = builder.structure(std::move(flat), 0);
    entry_count = count_entries(entries);
    // Sized by entries, so this has to follow structure().
    changed.assign(entries.size(), true);
    complete = builder.complete;
    shader_blend = builder.shader_blend;
}

// ---- Entries ----

namespace {

// Compares position by position without any realignment; one inserted entry makes the lists
// differ.
bool same_lists(std::span<const Entry> a, std::span<const Entry> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].same_as(b[i])) return false;
    return true;
}

// A mode without a builtin value never compares equal, not even to itself, so a shader blend
// always counts as changed.
bool same_blend_parameters(const Node::Blend& a, const Node::Blend& b) {
    auto ma = a.mode.as_builtin();
    auto mb = b.mode.as_builtin();
    return ma && mb && *ma == *mb && a.bounds == b.bounds && a.without_layer == b.without_layer;
}

// Red lands in the lowest byte: (1, 2, 3, 4) becomes 0x04030201.
uint32_t colour_word(const render::Color& c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
           static_cast<uint32_t>(c.a) << 24;
}

// The number is only compared for equality and never turned back into a pointer.
uint64_t identity_word(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Matches the entries of a list against commands from `pos`, all at one level.
bool match_all(std::span<const Entry> entries, std::span<const Command> commands, size_t& pos) {
    bool ok = true;
    // matches must be called before ok is tested. With the operands swapped, the first mismatch
    // would stop pos from advancing and later entries would be compared with the wrong commands.
    for (const Entry& e : entries) ok = e.matches(commands, pos) && ok;
    return ok;
}

bool match_whole(std::span<const Entry> entries, std::span<const Command> commands) {
    size_t pos = 0;
    // The second test catches surplus commands at the end; a list that is too short already fails
    // inside match_all.
    return match_all(entries, commands, pos) && pos == commands.size();
}

bool match_op(std::span<const Command> commands, size_t& pos, MaskOp op) {
    if (pos >= commands.size()) return false;
    // Consumes one command even when it is a different one; only at the end of the list does pos
    // stay put.
    return mask_op(commands[pos++]) == op;
}

}  // namespace

bool Entry::same_as(const Entry& other) const {
    // The version reveals a bitmap whose content changed although its command did not. These cheap
    // tests also spare most differing entries the walk through their children.
    if (version != other.version || layer != other.layer || bounds != other.bounds) return false;
    if (node.value.index() != other.node.value.index()) return false;
    return std::visit(
        [&other](const auto& a) -> bool {
            using T = std::remove_cvref_t<decltype(a)>;
            // Relies on the index test above: with different alternatives std::get would throw.
            const T& b = std::get<T>(other.node.value);
            if constexpr (std::is_same_v<T, Node::Leaf>)
                return a.command == b.command;
            else if constexpr (std::is_same_v<T, Node::Blend>)
                return same_blend_parameters(a, b) && same_lists(a.children, b.children);
            else if constexpr (std::is_same_v<T, Node::AlphaMask>)
                return same_lists(a.maskee, b.maskee) && same_lists(a.mask, b.mask);
            else
                return same_lists(a.mask, b.mask) && same_lists(a.maskee, b.maskee) &&
                       same_lists(a.unmask, b.unmask);
        },
        node.value);
}

bool Entry::matches(std::span<const Command> commands, size_t& position) const {
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::remove_cvref_t<decltype(a)>;
            // A masked group spans several commands of the current level, so it advances position
            // through all its parts; the other kinds consume exactly one command.
            if constexpr (std::is_same_v<T, Node::Masked>) {
                bool ok = match_op(commands, position, MaskOp::Push);
                // As in match_all, the call comes before ok so that position keeps moving after a
                // mismatch.
                ok = match_all(a.mask, commands, position) && ok;
                ok = match_op(commands, position, MaskOp::Activate) && ok;
                ok = match_all(a.maskee, commands, position) && ok;
                ok = match_op(commands, position, MaskOp::Deactivate) && ok;
                ok = match_all(a.unmask, commands, position) && ok;
                ok = match_op(commands, position, MaskOp::Pop) && ok;
                return ok;
            } else {
                if (position >= commands.size()) return false;
                const Command& c = commands[position++];
                if constexpr (std::is_same_v<T, Node::Leaf>) {
                    return a.command == c;
                } else if constexpr (std::is_same_v<T, Node::Blend>) {
                    auto b = std::get_if<render::Blend>(&c.value);
                    if (!b) return false;
                    auto ma = a.mode.as_builtin();
                    auto mb = b->mode.as_builtin();
                    // Nested lists are matched from their own position 0 and must be used up
                    // completely. Layer choice and pixel bounds come from the renderer rather than
                    // the command, so they are not compared.
                    return ma && mb && *ma == *mb && a.bounds == b->bounds &&
                           match_whole(a.children, b->commands.commands);
                } else {
                    auto m = std::get_if<render::RenderAlphaMask>(&c.value);
                    return m && match_whole(a.maskee, m->maskee_commands.commands) &&
                           match_whole(a.mask, m->mask_commands.commands);
                }
            }
        },
        node.value);
}

// The key leaves out place, version and nested content on purpose: a bitmap that only moved keeps
// its key, so Diff::lists pairs it with its old self instead of counting a removal and an
// insertion.
Key Entry::key() const {
    Key k;
    std::visit(
        [&k](const auto& a) {
            using T = std::remove_cvref_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Node::Leaf>) {
                std::visit(
                    [&k](const auto& c) {
                        using C = std::remove_cvref_t<decltype(c)>;
                        if constexpr (std::is_same_v<C, render::RenderBitmap>) {
                            k.kind = 0;
                            k.identity = identity_word(c.bitmap.identity());
                        } else if constexpr (std::is_same_v<C, render::RenderShape>) {
                            k.kind = 1;
                            k.identity = identity_word(c.shape.identity());
                        } else if constexpr (std::is_same_v<C, render::RenderStage3D>) {
                            k.kind = 2;
                            k.identity = identity_word(c.bitmap.identity());
                        } else if constexpr (std::is_same_v<C, render::DrawRect>) {
                            k.kind = 3;
                            k.colour = colour_word(c.color);
                        } else if constexpr (std::is_same_v<C, render::DrawLine>) {
                            k.kind = 4;
                            k.colour = colour_word(c.color);
                        } else if constexpr (std::is_same_v<C, render::DrawLineRect>) {
                            k.kind = 5;
                            k.colour = colour_word(c.color);
                        } else if constexpr (std::is_same_v<C, render::PushMask>) {
                            // Mask operations are leaves only in a list that structure() left
                            // flat; elsewhere they are folded into Masked nodes.
                            k.kind = 6;
                            k.detail = 0;
                        } else if constexpr (std::is_same_v<C, render::ActivateMask>) {
                            k.kind = 6;
                            k.detail = 1;
                        } else if constexpr (std::is_same_v<C, render::DeactivateMask>) {
                            k.kind = 6;
                            k.detail = 2;
                        } else if constexpr (std::is_same_v<C, render::PopMask>) {
                            k.kind = 6;
                            k.detail = 3;
                        } else {
                            // Reached only if a leaf holds a blend or alpha mask command, which
                            // describe always turns into nodes of their own.
                            fatal("Commands of their own are nodes");
                        }
                    },
                    a.command.value);
            } else if constexpr (std::is_same_v<T, Node::Blend>) {
                k.kind = 7;
                auto m = a.mode.as_builtin();
                // Blends without a builtin mode share the value 255 and can pair up, but
                // same_blend_parameters then still reports them as different.
                k.detail = m ? static_cast<uint8_t>(*m) : 255;
            } else if constexpr (std::is_same_v<T, Node::AlphaMask>) {
                k.kind = 8;
            } else {
                k.kind = 9;
            }
        },
        node.value);
    return k;
}

bool operator==(const Key& a, const Key& b) {
    if (a.kind != b.kind) return false;
    if (a.kind <= 2) return a.identity == b.identity;
    if (a.kind <= 5) return a.colour == b.colour;
    if (a.kind <= 7) return a.detail == b.detail;
    // Alpha masks and masked groups pair on kind alone; Diff::lists then compares what is inside
    // them.
    return true;
}

// ---- Frames ----

std::vector<uint8_t> DrawnFrame::cull(render::CommandList& commands, std::span<const Rect> rects) const {
    std::vector<uint8_t> masks;
    // The record itself is not updated by culling, so a second call on a list that lost commands
    // ends up here.
    if (bounds.size() != commands.size()) {
        masks.assign(commands.size(), 255);
        return masks;
    }
    masks.reserve(commands.size());
    std::vector<Command>& list = commands.commands;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        // A command overlapping rectangles 0 and 2 gets 1 + 4 = 5. Only top-level commands are
        // tested; nested lists stay whole.
        uint8_t mask = overlap_mask(bounds[i], rects);
        bool group = std::holds_alternative<render::Blend>(list[i].value) ||
                     std::holds_alternative<render::RenderAlphaMask>(list[i].value);
        if (mask == 0 && !group) continue;
        // Kept commands slide forward in place and in order. kept never passes i, and the test
        // avoids moving a command onto itself.
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
        masks.push_back(mask);
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    return masks;
}

bool DrawnFrame::matches(const render::CommandList& commands) const {
    // Without a usable structure the entries cannot vouch for anything, so the answer is no even
    // for the very list that was recorded.
    if (!complete) return false;
    return match_whole(entries, commands.commands);
}

}  // namespace vindle::damage
