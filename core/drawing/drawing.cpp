/*
 * Collects drawing commands into fill and stroke paths and hands them to the renderer as one
 * shape. Commands go to the open fill and the open stroke at once; a change of style moves the
 * finished ones into the path list, with strokes that end during a fill held back until that fill
 * is stored. The cursor and the fill's start point are shared by all these steps, so the order in
 * which they are read and updated matters. Changes drop the cached renderer shapes, and the next
 * render rebuilds them from a distilled form that also includes the paths still open. Clearing
 * keeps one command list per thread for reuse by the same drawing.
 */
#include "core/drawing/drawing.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/context.hpp"
#include "render/backend.hpp"
#include "render/shape_geometry.hpp"

namespace vindle {

using render::CubicCurveTo;
using render::DrawCommand;
using render::LineTo;
using render::MoveTo;
using render::QuadraticCurveTo;
using render::TwipsPoint;
using render::TwipsRect;
using swf::Twips;

Drawing::Drawing() = default;
Drawing::Drawing(const Drawing&) = default;
Drawing& Drawing::operator=(const Drawing&) = default;
Drawing::~Drawing() = default;
Drawing Drawing::clone() const { return *this; }

std::optional<swf::FillStyle> Drawing::current_fill_style() const {
    return current_fill_ ? std::optional<swf::FillStyle>(current_fill_->style) : std::nullopt;
}

namespace {

// The invalid rectangle stands for no area yet and has to be tested for: its large fields, run
// through min and max, would stretch the result far beyond the content.
TwipsRect unite(const TwipsRect& a, const TwipsRect& b) {
    if (render::is_invalid(a)) return b;
    if (render::is_invalid(b)) return a;
    return {std::min(a.x_min, b.x_min), std::max(a.x_max, b.x_max), std::min(a.y_min, b.y_min),
            std::max(a.y_max, b.y_max)};
}

// For both kinds of curve the end is the anchor; control points are never where the pen stops.
TwipsPoint end_point(const DrawCommand& c) {
    return std::visit(
        [](const auto& v) -> TwipsPoint {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo>)
                return v.point;
            else
                return v.anchor;
        },
        c);
}

// Extremes of one axis of a cubic curve, in pixels.
void cubic_axis(double p0, double p1, double p2, double p3, double& lo, double& hi) {
    // The end points are always on the curve, so they start the range; interior turning points can
    // only widen it.
    lo = std::min(p0, p3);
    hi = std::max(p0, p3);
    auto eval = [&](double t) {
        const double u = 1.0 - t;
        return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
    };
    auto consider = [&](double t) {
        // Roots outside the open interval belong to the curve's extension, not to the drawn part,
        // and the ends are already counted.
        if (t > 0.0 && t < 1.0) {
            const double v = eval(t);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    // Derivative: 3(a t^2 + b t + c).
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
    const double b = 2.0 * (p0 - 2.0 * p1 + p2);
    const double c = p1 - p0;
    // With no square term the derivative is a straight line with at most one root. For 0, 10, 10,
    // 0: a is 0, b is -20 and c is 10, so t is 0.5 and the extreme is 7.5, not the control points'
    // 10.
    if (a == 0.0) {
        if (b != 0.0) consider(-c / b);
        return;
    }
    const double disc = b * b - 4.0 * a * c;
    // No real root means the axis never turns back, so the end points are its extremes.
    if (disc < 0.0) return;
    const double sq = std::sqrt(disc);
    consider((-b + sq) / (2.0 * a));
    consider((-b - sq) / (2.0 * a));
}

}  // namespace

namespace {

// The box `command` drawn from `start` covers with a stroke of `width` twips
// (which counts by its half only).
TwipsRect command_box(const DrawCommand& command, Twips width, TwipsPoint start) {
    const int32_t r = width.get() / 2;
    return std::visit(
        [&](const auto& v) -> TwipsRect {
            using T = std::decay_t<decltype(v)>;
            // A line adds only the box round its end point. Its start must already be in the
            // bounds, from the command before it or from the extra point `stretch` adds.
            if constexpr (std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo>) {
                return TwipsRect{v.point.x - Twips(r), v.point.x + Twips(r), v.point.y - Twips(r),
                                 v.point.y + Twips(r)};
            } else if constexpr (std::is_same_v<T, QuadraticCurveTo>) {
                return render::quadratic_curve_bounds(start, width, v.control, v.anchor);
            } else {
                double lx, hx, ly, hy;
                cubic_axis(start.x.to_pixels(), v.control_a.x.to_pixels(), v.control_b.x.to_pixels(),
                           v.anchor.x.to_pixels(), lx, hx);
                cubic_axis(start.y.to_pixels(), v.control_a.y.to_pixels(), v.control_b.y.to_pixels(),
                           v.anchor.y.to_pixels(), ly, hy);
                // Pixels go back to twips truncated toward zero and saturated to 32 bits, so 7.5
                // pixels give 150.
                auto tw = [](double px) { return Twips(saturating_i32(std::trunc(px * 20.0))); };
                return TwipsRect{tw(lx) - Twips(r), tw(hx) + Twips(r), tw(ly) - Twips(r), tw(hy) + Twips(r)};
            }
        },
        command);
}

// Set once the thread's spare command list is gone (the thread is ending).
thread_local bool spare_commands_gone = false;

// The command room a cleared drawing leaves for its own next path, so that a
// drawing redrawn every frame does not grow its list again from nothing. A
// thread keeps one, for the drawing that left it: no other drawing takes it.
struct SpareCommands {
    // Empty while it is kept; only its capacity is of use.
    std::vector<DrawCommand> list;
    // Only compared with other addresses, never followed, so it may outlast the drawing it points
    // to.
    const Drawing* owner = nullptr;
    ~SpareCommands() { spare_commands_gone = true; }
};

// Lists past this many commands are freed with their paths.
constexpr size_t SPARE_COMMANDS_MAX = size_t{1} << 16;
thread_local SpareCommands spare_commands;

// Keeps the room of `commands` for `owner`'s next path when it is more than
// the thread keeps already (and within the limit).
void keep_room(const Drawing* owner, std::vector<DrawCommand>& commands) {
    // The flag is tested first so that the spare list is not touched after its destruction, for
    // instance by a drawing cleared while the thread ends.
    if (spare_commands_gone || commands.capacity() > SPARE_COMMANDS_MAX ||
        commands.capacity() <= spare_commands.list.capacity())
        return;
    commands.clear();
    // The swap leaves the smaller list kept before in the caller's path, which frees it when the
    // path goes.
    spare_commands.list.swap(commands);
    spare_commands.owner = owner;
}

// The commands of `owner`'s path begun at `start`, in the room it left.
std::vector<DrawCommand> path_start(const Drawing* owner, TwipsPoint start) {
    std::vector<DrawCommand> commands;
    // The room is handed out once: after the swap the kept list has no capacity and no owner, so
    // the next path of the same drawing allocates its own until another clear.
    if (!spare_commands_gone && spare_commands.owner == owner) {
        commands.swap(spare_commands.list);
        spare_commands.owner = nullptr;
    }
    commands.push_back(MoveTo{start});
    return commands;
}

}  // namespace

// Only the command's own box is added. For a line this leaves `start` out, so the caller must have
// covered that point already.
TwipsRect stretch_bounds(const TwipsRect& bounds, const DrawCommand& command, Twips width, TwipsPoint start) {
    return unite(bounds, command_box(command, width, start));
}

// Setting a style also comes through here, so a drawing can count as not empty before it has any
// segment.
void Drawing::changed() {
    is_empty_ = false;
    render_handle_.reset();
    sliced_handle_.reset();
}

void Drawing::close_path() {
    // A stroke without a fill is never closed here. With a fill, the stroke gets the same closing
    // segment so that the outline follows the filled edge.
    if (current_fill_ && cursor_ != fill_start_) {
        current_fill_->commands.push_back(LineTo{fill_start_});
        if (current_line_) current_line_->commands.push_back(LineTo{fill_start_});
        changed();
    }
}

void Drawing::stretch(const DrawCommand& command) {
    const Twips w = current_line_ ? current_line_->style.width : Twips(0);
    // Without a stroke wider than a twip both bounds grow by the same box.
    const bool same = w.get() / 2 == 0;
    // The shape bounds include half the stroke's width and the edge bounds ignore it. A line from
    // (100, 100) to (300, 100) with width 40 gives shape bounds of 80 to 320 by 80 to 120, and
    // edge bounds of 100 to 300 by 100 to 100.
    auto grow = [&](const DrawCommand& c) {
        const TwipsRect edge = command_box(c, Twips(0), cursor_);
        shape_bounds_ = unite(shape_bounds_, same ? edge : command_box(c, w, cursor_));
        edge_bounds_ = unite(edge_bounds_, edge);
    };
    // A cursor still at the start point means that point may not be in the bounds yet, as moves
    // alone do not grow them.
    if (cursor_ == fill_start_) grow(MoveTo{cursor_});
    grow(command);
}

void Drawing::draw_command(const DrawCommand& command) {
    if (const auto* m = std::get_if<MoveTo>(&command)) {
        // Closing has to come before the new start is stored, since the closing line runs to the
        // old one.
        close_path();
        fill_start_ = m->point;
    }
    if (current_fill_) current_fill_->commands.push_back(command);
    if (current_line_) current_line_->commands.push_back(command);
    // The bounds must grow before the cursor moves, because the box of a curve is computed from
    // the cursor as its start.
    if (!std::holds_alternative<MoveTo>(command)) stretch(command);
    cursor_ = end_point(command);
    changed();
}

void Drawing::new_fill(std::optional<swf::FillStyle> fill, std::optional<render::FillRule> rule) {
    close_path();
    // The fill is stored first, then the strokes that ended during it, then the current stroke.
    // The distilled shape keeps this order, so strokes come after the fill they outline.
    if (current_fill_) {
        paths_.emplace_back(std::move(*current_fill_));
        current_fill_.reset();
    }
    for (DrawingLine& l : pending_lines_) paths_.emplace_back(std::move(l));
    pending_lines_.clear();
    // The stroke is split, not ended: its part so far is stored and the same style goes on from
    // the cursor, so later segments land after the next fill.
    if (current_line_) {
        DrawingLine done = std::move(*current_line_);
        done.is_closed = cursor_ == fill_start_;
        swf::LineStyle style = done.style;
        paths_.emplace_back(std::move(done));
        current_line_ = DrawingLine{std::move(style), path_start(this, cursor_), false};
    }
    if (fill)
        current_fill_ =
            DrawingFill{std::move(*fill), rule.value_or(default_winding_rule_), path_start(this, cursor_)};
    // This must stay last: the closed test above still needs the old start point.
    fill_start_ = cursor_;
    changed();
}

void Drawing::set_line_style(std::optional<swf::LineStyle> style) {
    if (current_line_) {
        DrawingLine done = std::move(*current_line_);
        current_line_.reset();
        done.is_closed = cursor_ == fill_start_;
        // While a fill is open it is not in the path list yet, so a stroke stored now would come
        // before it. The stroke waits for `new_fill` instead.
        if (current_fill_)
            pending_lines_.push_back(std::move(done));
        else
            paths_.emplace_back(std::move(done));
    }
    if (style) current_line_ = DrawingLine{std::move(*style), path_start(this, cursor_), false};
    changed();
}

void Drawing::set_line_fill_style(swf::FillStyle fill) {
    if (!current_line_) return;
    // A copy, because `set_line_style` moves the current stroke away. Segments already drawn keep
    // their old style; the new one applies from the cursor on.
    swf::LineStyle style = current_line_->style;
    const bool plain = fill.color() != nullptr;
    style.fill_style = std::move(fill);
    // The flag has to agree with the kind of fill: a plain colour clears it, and anything else
    // sets it.
    if (plain)
        style.flags.bits &= static_cast<uint16_t>(~swf::LineStyleFlag::HAS_FILL);
    else
        style.flags.bits |= swf::LineStyleFlag::HAS_FILL;
    set_line_style(std::move(style));
}

void Drawing::clear() {
    // The lists are offered before the paths are destroyed. Each call keeps the larger one, so the
    // roomiest list within the limit remains.
    if (current_fill_) keep_room(this, current_fill_->commands);
    if (current_line_) keep_room(this, current_line_->commands);
    for (DrawingLine& l : pending_lines_) keep_room(this, l.commands);
    for (DrawingPath& p : paths_) std::visit([this](auto& path) { keep_room(this, path.commands); }, p);
    current_fill_.reset();
    current_line_.reset();
    pending_lines_.clear();
    paths_.clear();
    bitmaps_.clear();
    shape_bounds_ = render::invalid_rectangle();
    edge_bounds_ = render::invalid_rectangle();
    cursor_ = {};
    fill_start_ = {};
    // Done by hand and not through `changed`, which would mark the drawing as not empty.
    is_empty_ = true;
    render_handle_.reset();
    sliced_handle_.reset();
}

void Drawing::add_bitmap(render::BitmapInfo info) {
    // The index in this list is the id that styles use, so entries are only appended, and they go
    // only when the whole drawing is cleared.
    bitmaps_.push_back(std::move(info));
    changed();
}

std::optional<uint16_t> Drawing::bitmap_fill_entry(render::BitmapInfo info) {
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
        const render::BitmapInfo& held = bitmaps_[i];
        // Size is part of the match: the same handle at another width or height gets its own
        // entry. The search runs before the limit test, so a full drawing still finds bitmaps it
        // holds.
        if (held.handle == info.handle && held.width == info.width && held.height == info.height)
            return static_cast<uint16_t>(i);
    }
    // At 65535 entries one more still fits and gets id 65535; at 65536 the next index would wrap
    // to 0 when narrowed.
    if (bitmaps_.size() > UINT16_MAX) {
        logger("vindle_core::drawing")
            ->warn("A drawing holds {} bitmaps already; the bitmap fill is dropped", bitmaps_.size());
        return std::nullopt;
    }
    add_bitmap(std::move(info));
    return static_cast<uint16_t>(bitmaps_.size() - 1);
}

bool Drawing::hit_test(TwipsPoint point, const render::Matrix& local_matrix) const {
    auto fill_hit = [&](const DrawingFill& f) {
        return render::draw_command_fill_hit_test(f.commands, f.rule, point);
    };
    auto line_hit = [&](const DrawingLine& l) {
        return render::draw_command_stroke_hit_test(l.commands, l.style.width, point, local_matrix);
    };
    for (const DrawingPath& p : paths_) {
        if (const auto* f = std::get_if<DrawingFill>(&p)) {
            if (fill_hit(*f)) return true;
        } else if (line_hit(std::get<DrawingLine>(p))) {
            return true;
        }
    }
    if (current_fill_ && fill_hit(*current_fill_)) return true;
    for (const DrawingLine& l : pending_lines_)
        if (line_hit(l)) return true;
    if (current_line_) {
        if (line_hit(*current_line_)) return true;
        // The open fill will be closed by a line that is not in the commands yet. That segment is
        // tested separately, so the stroke can be hit there without changing the path.
        if (current_fill_ && cursor_ != fill_start_) {
            const DrawCommand closing[] = {MoveTo{cursor_}, LineTo{fill_start_}};
            if (render::draw_command_stroke_hit_test(closing, current_line_->style.width, point,
                                                     local_matrix))
                return true;
        }
    }
    return false;
}

render::DistilledShape Drawing::distilled() const {
    render::DistilledShape out;
    for (const DrawingPath& p : paths_) {
        if (const auto* f = std::get_if<DrawingFill>(&p)) {
            // The commands are copied but the style is a pointer, so the result must not be used
            // after this drawing is changed or destroyed.
            out.paths.emplace_back(render::FillPath{&f->style, f->commands, f->rule});
        } else {
            const auto& l = std::get<DrawingLine>(p);
            out.paths.emplace_back(render::StrokePath{&l.style, l.is_closed, l.commands});
        }
    }
    // The open fill goes before the waiting and current strokes, the same order `new_fill` would
    // store them in.
    if (current_fill_)
        out.paths.emplace_back(
            render::FillPath{&current_fill_->style, current_fill_->commands, current_fill_->rule});
    auto open_line = [&](const DrawingLine& l) {
        render::StrokePath s{&l.style, false, l.commands};
        // During a fill the stroke's copy gets the closing line, and the drawing itself stays open
        // for more commands. Without a fill the stroke counts as closed only if the cursor is back
        // at the start point.
        if (current_fill_) {
            s.commands.push_back(LineTo{fill_start_});
            s.is_closed = true;
        } else {
            s.is_closed = cursor_ == fill_start_;
        }
        out.paths.emplace_back(std::move(s));
    };
    for (const DrawingLine& l : pending_lines_) open_line(l);
    if (current_line_) open_line(*current_line_);
    out.shape_bounds = shape_bounds_;
    out.edge_bounds = edge_bounds_;
    out.id = 0;
    return out;
}

std::optional<render::ShapeHandle> Drawing::register_or_replace(render::RenderBackend& renderer) {
    if (is_empty_) return std::nullopt;
    // The cached shape serves until a change drops it or the handle itself asks to be remade.
    if (render_handle_ && !(*render_handle_)->needs_remaking()) return *render_handle_;
    // The drawing passes itself as the bitmap source, through which the ids in its fill styles are
    // resolved to sizes and handles.
    render_handle_ = renderer.register_shape(distilled(), *this);
    return *render_handle_;
}

void Drawing::render(RenderContext& context) {
    if (context.renderer == nullptr) return;
    // The handle moved into the command list is a local copy; the cached one stays for the next
    // frame.
    if (auto handle = register_or_replace(*context.renderer))
        context.commands.render_shape(std::move(*handle), context.transform());
}

std::optional<render::BitmapSize> Drawing::bitmap_size(uint16_t id) const {
    // An id past the list gives no size instead of reading out of range; `bitmap_handle` follows
    // the same rule.
    if (id >= bitmaps_.size()) return std::nullopt;
    return render::BitmapSize{bitmaps_[id].width, bitmaps_[id].height};
}

std::optional<render::BitmapHandle> Drawing::bitmap_handle(uint16_t id, render::RenderBackend&) {
    if (id >= bitmaps_.size()) return std::nullopt;
    return bitmaps_[id].handle;
}

}  // namespace vindle
