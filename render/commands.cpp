/*
 * Records drawing operations as a list of typed commands, then replays, compares, hashes, walks or
 * prints that list. The drawing operations append one Command variant each unless the mask depth
 * forbids it, and execute visits the commands in order and calls the matching operation on another
 * CommandHandler. Alpha masks and blends hold their nested lists by value, so copying, comparing,
 * hashing and walking all recurse. WeakCommandList mirrors the same structure with weak handles,
 * so that a later list can be checked against it. The mask calls share one depth counter and must
 * come as push, activate, deactivate, pop.
 */
#include "render/commands.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace vindle::render {

// ---- RenderBlendMode ----

std::string RenderBlendMode::debug_text() const {
    if (auto b = as_builtin()) return fmt::format("Builtin({})", swf::blend_mode_name(*b));
    // std::get cannot pick the wrong alternative here: the variant has two, and the built-in one
    // has already returned.
    return "Shader(" + std::get<PixelBenderShaderHandle>(mode).debug_text() + ")";
}

// ---- CommandList: special members ----

CommandList::CommandList() = default;
// A deep copy: nested lists inside alpha masks and blends are copied with their commands, so the
// cost grows with the whole tree and not just with the top-level count. The mask depth comes
// along, so recording can go on in the copy at the same point.
CommandList::CommandList(const CommandList& other) : maskers_in_progress(other.maskers_in_progress) {
    commands.reserve(other.commands.size());
    commands.insert(commands.end(), other.commands.begin(), other.commands.end());
}
// The special members are defined here because Command is still incomplete where the class
// declares its vector of them. A moved-from list loses its commands but keeps its mask depth,
// since moving an integer only copies it.
CommandList::CommandList(CommandList&&) noexcept = default;
CommandList& CommandList::operator=(const CommandList& other) {
    if (this != &other) {
        // The full copy is made before anything in this list is replaced. An exception while
        // copying therefore leaves this list as it was, and `other` may even be a list nested
        // inside this one's own commands.
        CommandList copy(other);
        *this = std::move(copy);
    }
    return *this;
}
CommandList& CommandList::operator=(CommandList&&) noexcept = default;
CommandList::~CommandList() = default;

// ---- Recording ----

void CommandList::render_bitmap(BitmapHandle bitmap, const Transform& transform, bool smoothing,
                                PixelSnapping pixel_snapping, PixelRegion region) {
    // Depth 1 still records, because what is drawn there forms the outermost mask itself. From
    // depth 2 on the call leaves no trace, not even a placeholder, so size() stays the same.
    if (!recording()) return;
    commands.emplace_back(RenderBitmap{std::move(bitmap), transform, smoothing, pixel_snapping, region});
}

void CommandList::render_stage3d(BitmapHandle bitmap, const Transform& transform) {
    if (!recording()) return;
    commands.emplace_back(RenderStage3D{std::move(bitmap), transform});
}

void CommandList::render_shape(ShapeHandle shape, const Transform& transform) {
    if (!recording()) return;
    commands.emplace_back(RenderShape{std::move(shape), transform});
}

void CommandList::render_alpha_mask(CommandList maskee_commands, CommandList mask_commands) {
    // Only this list's depth counts here. The two nested lists were recorded under their own
    // counters, and they are moved in whole or dropped whole.
    if (!recording()) return;
    commands.emplace_back(RenderAlphaMask{std::move(maskee_commands), std::move(mask_commands)});
}

void CommandList::draw_rect(Color color, const Matrix& matrix) {
    if (!recording()) return;
    commands.emplace_back(DrawRect{color, matrix});
}

void CommandList::draw_line(Color color, const Matrix& matrix) {
    if (!recording()) return;
    commands.emplace_back(DrawLine{color, matrix});
}

void CommandList::draw_line_rect(Color color, const Matrix& matrix) {
    if (!recording()) return;
    commands.emplace_back(DrawLineRect{color, matrix});
}

// Only the outermost mask leaves markers in the list. Example: push (0 to 1) appends PushMask; a
// second push inside it (1 to 2) appends nothing and silences drawing; its activate (2 to 1)
// appends nothing and lets drawing resume; the outer activate (1 to 0) appends ActivateMask.
void CommandList::push_mask() {
    if (maskers_in_progress == 0) commands.emplace_back(PushMask{});
    maskers_in_progress += 1;
}

void CommandList::activate_mask() {
    // Decrements before testing, the mirror of push_mask, so the call that closes the outermost
    // level is the one that sees 0. The counter is unsigned, so a matching push_mask must come
    // first.
    maskers_in_progress -= 1;
    if (maskers_in_progress == 0) commands.emplace_back(ActivateMask{});
}

// Raises the depth again, as the mask's shapes are drawn a second time between this call and
// pop_mask. Masks met during that second pass are thus dropped just as they were in the first.
void CommandList::deactivate_mask() {
    if (maskers_in_progress == 0) commands.emplace_back(DeactivateMask{});
    maskers_in_progress += 1;
}

void CommandList::pop_mask() {
    // Ends the pass opened by deactivate_mask and needs that call before it. After a balanced
    // push, activate, deactivate and pop the depth is back at its starting value.
    maskers_in_progress -= 1;
    if (maskers_in_progress == 0) commands.emplace_back(PopMask{});
}

void CommandList::blend(CommandList nested, RenderBlendMode mode, TwipsRect bounds) {
    if (!recording()) return;
    commands.emplace_back(Blend{std::move(nested), std::move(mode), bounds});
}

// ---- Execution ----

namespace {
// Forwarding `command` carries its constness and value category into the visitor: a const Command
// gives copies of the nested lists, an rvalue gives them away. Handles are passed as lvalues in
// both cases.
template <typename Cmd>
void dispatch(CommandHandler& h, Cmd&& command) {
    std::visit(
        [&h](auto&& c) {
            using T = std::remove_cvref_t<decltype(c)>;
            // The chain has no final else, so a command kind added to the variant without a branch
            // here would compile and be skipped silently.
            if constexpr (std::is_same_v<T, RenderBitmap>)
                h.render_bitmap(c.bitmap, c.transform, c.smoothing, c.pixel_snapping, c.region);
            else if constexpr (std::is_same_v<T, RenderStage3D>)
                h.render_stage3d(c.bitmap, c.transform);
            else if constexpr (std::is_same_v<T, RenderShape>)
                h.render_shape(c.shape, c.transform);
            else if constexpr (std::is_same_v<T, RenderAlphaMask>)
                h.render_alpha_mask(std::forward<decltype(c)>(c).maskee_commands,
                                    std::forward<decltype(c)>(c).mask_commands);
            else if constexpr (std::is_same_v<T, DrawRect>)
                h.draw_rect(c.color, c.matrix);
            else if constexpr (std::is_same_v<T, DrawLine>)
                h.draw_line(c.color, c.matrix);
            else if constexpr (std::is_same_v<T, DrawLineRect>)
                h.draw_line_rect(c.color, c.matrix);
            else if constexpr (std::is_same_v<T, PushMask>)
                h.push_mask();
            else if constexpr (std::is_same_v<T, ActivateMask>)
                h.activate_mask();
            else if constexpr (std::is_same_v<T, DeactivateMask>)
                h.deactivate_mask();
            else if constexpr (std::is_same_v<T, PopMask>)
                h.pop_mask();
            else if constexpr (std::is_same_v<T, Blend>)
                h.blend(std::forward<decltype(c)>(c).commands, std::forward<decltype(c)>(c).mode, c.bounds);
        },
        std::forward<Cmd>(command).value);
}
}  // namespace

void CommandList::execute(CommandHandler& handler) const& {
    // The handler must not append to this same list while the loop runs, because growth of the
    // vector would invalidate the iteration.
    for (const auto& c : commands) dispatch(handler, c);
}

void CommandList::execute(CommandHandler& handler) && {
    // The commands are taken out and the member cleared before the first handler call, so this
    // list is already empty, and can be recorded into, while the old commands play. The mask depth
    // is not reset.
    auto taken = std::move(commands);
    commands.clear();
    for (auto& c : taken) dispatch(handler, std::move(c));
}

// ---- Equality ----

namespace {
bool same_region(const PixelRegion& a, const PixelRegion& b) { return a == b; }
}  // namespace

bool operator==(const Command& x, const Command& y) {
    // Besides being the quick exit for different kinds, this check is what keeps the std::get
    // below from throwing.
    if (x.value.index() != y.value.index()) return false;
    // The last branch returns true for whatever kind has no branch of its own, so a new command
    // that carries data needs one, or any two of them would count as equal. The false for
    // RenderStage3D spreads outwards: a list holding one, at any nesting level, is unequal even to
    // its own copy.
    return std::visit(
        [&y](const auto& a) -> bool {
            using T = std::remove_cvref_t<decltype(a)>;
            const T& b = std::get<T>(y.value);
            if constexpr (std::is_same_v<T, RenderBitmap>)
                return a.bitmap == b.bitmap && a.transform == b.transform && a.smoothing == b.smoothing &&
                       a.pixel_snapping == b.pixel_snapping && same_region(a.region, b.region);
            else if constexpr (std::is_same_v<T, RenderStage3D>)
                return false;
            else if constexpr (std::is_same_v<T, RenderShape>)
                return a.shape == b.shape && a.transform == b.transform;
            else if constexpr (std::is_same_v<T, RenderAlphaMask>)
                return a.maskee_commands == b.maskee_commands && a.mask_commands == b.mask_commands;
            else if constexpr (std::is_same_v<T, DrawRect> || std::is_same_v<T, DrawLine> ||
                               std::is_same_v<T, DrawLineRect>)
                return a.color == b.color && a.matrix == b.matrix;
            else if constexpr (std::is_same_v<T, Blend>) {
                auto ma = a.mode.as_builtin();
                auto mb = b.mode.as_builtin();
                // as_builtin gives null for a shader, so both pointers are tested before they are
                // dereferenced, and a shader on either side makes the result false.
                return ma && mb && *ma == *mb && a.commands == b.commands && a.bounds == b.bounds;
            } else
                return true;  // the four mask kinds
        },
        x.value);
}

bool operator==(const CommandList& x, const CommandList& y) {
    if (x.commands.size() != y.commands.size()) return false;
    // Order matters: the same commands in another sequence are unequal. Nested lists come back to
    // this function through the Command comparison.
    for (size_t i = 0; i < x.commands.size(); ++i)
        if (!(x.commands[i] == y.commands[i])) return false;
    return true;
}

// ---- Hash ----

namespace {
void feed(uint64_t& state, const uint8_t* bytes, size_t n) {
    // The xor comes before the multiplication, which is what makes this FNV-1a and not FNV-1. The
    // product wraps modulo 2^64 by design.
    for (size_t i = 0; i < n; ++i) state = (state ^ bytes[i]) * FNV_PRIME;
}
void feed_u64(uint64_t& state, uint64_t v) {
    uint8_t b[8];
    // Splits the value by shifts, lowest byte first, so the hash does not depend on the byte order
    // of the machine. In the 32-bit version below, 0x0A0B0C0D feeds 0D, 0C, 0B, 0A.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    feed(state, b, 8);
}
void feed_u32(uint64_t& state, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    feed(state, b, 4);
}
// Adding 0.0f turns -0.0 into +0.0. The two compare equal as floats but differ in their bits, and
// without this step equal matrices could hash differently.
void feed_f32(uint64_t& state, float v) { feed_u32(state, std::bit_cast<uint32_t>(v + 0.0f)); }
void feed_matrix(uint64_t& state, const Matrix& m) {
    feed_f32(state, m.a);
    feed_f32(state, m.b);
    feed_f32(state, m.c);
    feed_f32(state, m.d);
    // The cast wraps negative offsets instead of losing them: -1 feeds four 0xFF bytes.
    feed_u32(state, static_cast<uint32_t>(m.tx.get()));
    feed_u32(state, static_cast<uint32_t>(m.ty.get()));
}
// Hashes an address and not the content behind it, so the result has meaning only within one run
// of the process and must not be stored.
void feed_identity(uint64_t& state, const void* p) { feed_u64(state, reinterpret_cast<uintptr_t>(p)); }
void feed_color(uint64_t& state, Color c) {
    const uint8_t b[4] = {c.r, c.g, c.b, c.a};
    feed(state, b, 4);
}
}  // namespace

void CommandList::hash_into(uint64_t& state) const {
    // The count goes in first and marks where a nested list ends. Without it, an alpha mask with
    // two maskee commands and one mask command could feed the same bytes as one with the split the
    // other way round.
    feed_u64(state, commands.size());
    for (const auto& command : commands) {
        feed_u64(state, command.kind_index());
        // Feeds less than equality compares: smoothing, snapping, region, the rest of the
        // transform, and a blend's mode and bounds are left out, and RenderStage3D and the mask
        // markers add only their kind. Equal hashes therefore do not prove equal lists; confirm
        // with operator==.
        std::visit(
            [&state](const auto& c) {
                using T = std::remove_cvref_t<decltype(c)>;
                if constexpr (std::is_same_v<T, RenderBitmap>) {
                    feed_identity(state, c.bitmap.identity());
                    feed_matrix(state, c.transform.matrix);
                } else if constexpr (std::is_same_v<T, RenderShape>) {
                    feed_identity(state, c.shape.identity());
                    feed_matrix(state, c.transform.matrix);
                } else if constexpr (std::is_same_v<T, DrawRect> || std::is_same_v<T, DrawLine> ||
                                     std::is_same_v<T, DrawLineRect>) {
                    feed_color(state, c.color);
                    feed_matrix(state, c.matrix);
                } else if constexpr (std::is_same_v<T, RenderAlphaMask>) {
                    c.maskee_commands.hash_into(state);
                    c.mask_commands.hash_into(state);
                } else if constexpr (std::is_same_v<T, Blend>) {
                    c.commands.hash_into(state);
                }
            },
            command.value);
    }
}

uint64_t CommandList::hash() const {
    // An empty list does not hash to this basis itself, since its zero count still runs eight
    // bytes through the state.
    uint64_t state = FNV_OFFSET_BASIS;
    hash_into(state);
    return state;
}

// ---- for_each_drawn ----

void CommandList::for_each_drawn(const std::function<void(const BitmapHandle&)>& on_bitmap,
                                 const std::function<void(const ShapeHandle&)>& on_shape) const {
    // A handle used by several commands is reported once for each of them, so callers that need a
    // unique set must remove duplicates. In an alpha mask the maskee is walked before the mask.
    for (const auto& command : commands) {
        std::visit(
            [&](const auto& c) {
                using T = std::remove_cvref_t<decltype(c)>;
                if constexpr (std::is_same_v<T, RenderBitmap> || std::is_same_v<T, RenderStage3D>) {
                    on_bitmap(c.bitmap);
                } else if constexpr (std::is_same_v<T, RenderShape>) {
                    on_shape(c.shape);
                } else if constexpr (std::is_same_v<T, RenderAlphaMask>) {
                    c.maskee_commands.for_each_drawn(on_bitmap, on_shape);
                    c.mask_commands.for_each_drawn(on_bitmap, on_shape);
                } else if constexpr (std::is_same_v<T, Blend>) {
                    c.commands.for_each_drawn(on_bitmap, on_shape);
                }
            },
            command.value);
    }
}

// ---- Weak copy ----

WeakCommandList::WeakCommandList(const std::vector<Command>& commands) {
    commands_.reserve(commands.size());
    for (const auto& command : commands) {
        std::visit(
            [this](const auto& c) {
                using T = std::remove_cvref_t<decltype(c)>;
                if constexpr (std::is_same_v<T, RenderBitmap>) {
                    commands_.emplace_back(WeakRenderBitmap{WeakBitmapHandle(c.bitmap), c.transform,
                                                            c.smoothing, c.pixel_snapping, c.region});
                } else if constexpr (std::is_same_v<T, RenderStage3D>) {
                    commands_.emplace_back(WeakRenderStage3D{WeakBitmapHandle(c.bitmap), c.transform});
                } else if constexpr (std::is_same_v<T, RenderShape>) {
                    commands_.emplace_back(WeakRenderShape{WeakShapeHandle(c.shape), c.transform});
                } else if constexpr (std::is_same_v<T, RenderAlphaMask>) {
                    // Nested entries sit behind shared_ptr because the variant is declared while
                    // these structs, which contain a WeakCommandList themselves, are still
                    // incomplete. Copies of a weak list share them.
                    commands_.emplace_back(std::make_shared<WeakRenderAlphaMask>(
                        WeakRenderAlphaMask{WeakCommandList(c.maskee_commands.commands),
                                            WeakCommandList(c.mask_commands.commands)}));
                } else if constexpr (std::is_same_v<T, Blend>) {
                    auto b = c.mode.as_builtin();
                    commands_.emplace_back(std::make_shared<WeakBlend>(
                        WeakBlend{WeakCommandList(c.commands.commands),
                                  b ? static_cast<uint8_t>(*b) : uint8_t{255}, c.bounds}));
                } else {
                    // Takes the rectangle, line and mask marker commands unchanged, since they
                    // carry no handles that would need a weak form.
                    commands_.emplace_back(c);
                }
            },
            command.value);
    }
}

// The weak counterpart of operator== on lists; a change to one rule belongs in both. Each get_if
// yields null when the kinds differ, which makes the entry, and with it the whole list, different.
bool WeakCommandList::draws_same_as(const std::vector<Command>& list) const {
    if (commands_.size() != list.size()) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& other = list[i].value;
        const bool same = std::visit(
            [&other](const auto& w) -> bool {
                using T = std::remove_cvref_t<decltype(w)>;
                if constexpr (std::is_same_v<T, WeakRenderBitmap>) {
                    auto c = std::get_if<RenderBitmap>(&other);
                    return c && w.bitmap.refers_to(c->bitmap) && w.transform == c->transform &&
                           w.smoothing == c->smoothing && w.pixel_snapping == c->pixel_snapping &&
                           w.region == c->region;
                } else if constexpr (std::is_same_v<T, WeakRenderStage3D>) {
                    return false;
                } else if constexpr (std::is_same_v<T, WeakRenderShape>) {
                    auto c = std::get_if<RenderShape>(&other);
                    return c && w.shape.refers_to(c->shape) && w.transform == c->transform;
                } else if constexpr (std::is_same_v<T, std::shared_ptr<WeakRenderAlphaMask>>) {
                    auto c = std::get_if<RenderAlphaMask>(&other);
                    return c && w->maskee.draws_same_as(c->maskee_commands.commands) &&
                           w->mask.draws_same_as(c->mask_commands.commands);
                } else if constexpr (std::is_same_v<T, std::shared_ptr<WeakBlend>>) {
                    auto c = std::get_if<Blend>(&other);
                    // A recorded shader blend never matches, not even against a blend with the
                    // same shader, so a list containing one is reported as changed.
                    if (!c || w->mode == 255) return false;
                    auto b = c->mode.as_builtin();
                    return b && w->commands.draws_same_as(c->commands.commands) &&
                           static_cast<uint8_t>(*b) == w->mode && w->bounds == c->bounds;
                } else if constexpr (std::is_same_v<T, DrawRect> || std::is_same_v<T, DrawLine> ||
                                     std::is_same_v<T, DrawLineRect>) {
                    auto c = std::get_if<T>(&other);
                    return c && c->color == w.color && c->matrix == w.matrix;
                } else {
                    return std::holds_alternative<T>(other);
                }
            },
            commands_[i]);
        if (!same) return false;
    }
    return true;
}

// ---- Lines as rectangles ----

void emulate_line_as_rect(CommandHandler& handler, Color color, TwipsPoint from, TwipsPoint to) {
    // Widening to double before subtracting avoids integer overflow for far-apart points. Dividing
    // by 20 turns twips into pixels.
    const double dx = (static_cast<double>(to.x.get()) - static_cast<double>(from.x.get())) / 20.0;
    const double dy = (static_cast<double>(to.y.get()) - static_cast<double>(from.y.get())) / 20.0;
    const float theta = static_cast<float>(std::atan2(dy, dx));
    const float sin_t = std::sin(theta);
    const float cos_t = std::cos(theta);
    const float length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    Matrix m;
    // Maps the unit square onto the line: its x axis becomes the line's direction scaled to the
    // length, its y axis the one-pixel unit normal (-sin, cos). Equal end points give length 0 and
    // so a rectangle with no area.
    m.a = length * cos_t;
    m.b = length * sin_t;
    m.c = -sin_t;
    m.d = cos_t;
    // Moves the start by half a pixel (10 twips) on both axes, then back half a pixel along the
    // normal, so the thickness straddles the line. From (0,0) to (200,0): a = 10, d = 1, tx = 10 +
    // 0 = 10 and ty = 10 - 10 = 0, covering x from 0.5 to 10.5 and y from 0 to 1 pixel.
    m.tx = from.x + Twips(10) + Twips(round_to_twips(10.0f * sin_t));
    m.ty = from.y + Twips(10) + Twips(round_to_twips(-10.0f * cos_t));
    handler.draw_rect(color, m);
}

// ---- Debug forms ----

namespace {
std::string debug_color(Color c) {
    // Channels are printed in the order red, green, blue, alpha, two digits each, so opaque red
    // reads Color(0xff0000ff).
    return fmt::format("Color(0x{:02x}{:02x}{:02x}{:02x})", c.r, c.g, c.b, c.a);
}
std::string debug_rect(const TwipsRect& r) {
    return fmt::format("Rectangle(x=Twips({})..Twips({}), y=Twips({})..Twips({}))", r.x_min.get(),
                       r.x_max.get(), r.y_min.get(), r.y_max.get());
}
}  // namespace

std::string Command::debug_text() const {
    // Doubled braces in the format strings print as single ones. The final else formats a Blend,
    // so a new command kind needs its own branch ahead of it.
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::remove_cvref_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RenderBitmap>)
                return fmt::format(
                    "RenderBitmap {{ bitmap: {}, transform: {}, smoothing: {}, pixel_snapping: {}, region: "
                    "{} }}",
                    c.bitmap.debug_text(), c.transform.debug_text(), c.smoothing,
                    debug_name(c.pixel_snapping), c.region.debug_text());
            else if constexpr (std::is_same_v<T, RenderStage3D>)
                return fmt::format("RenderStage3D {{ bitmap: {}, transform: {} }}", c.bitmap.debug_text(),
                                   c.transform.debug_text());
            else if constexpr (std::is_same_v<T, RenderShape>)
                return fmt::format("RenderShape {{ shape: {}, transform: {} }}", c.shape.debug_text(),
                                   c.transform.debug_text());
            else if constexpr (std::is_same_v<T, RenderAlphaMask>)
                return fmt::format("RenderAlphaMask {{ maskee_commands: {}, mask_commands: {} }}",
                                   c.maskee_commands.debug_text(), c.mask_commands.debug_text());
            else if constexpr (std::is_same_v<T, DrawRect>)
                return fmt::format("DrawRect {{ color: {}, matrix: {} }}", debug_color(c.color),
                                   c.matrix.debug_text());
            else if constexpr (std::is_same_v<T, DrawLine>)
                return fmt::format("DrawLine {{ color: {}, matrix: {} }}", debug_color(c.color),
                                   c.matrix.debug_text());
            else if constexpr (std::is_same_v<T, DrawLineRect>)
                return fmt::format("DrawLineRect {{ color: {}, matrix: {} }}", debug_color(c.color),
                                   c.matrix.debug_text());
            else if constexpr (std::is_same_v<T, PushMask>)
                return "PushMask";
            else if constexpr (std::is_same_v<T, ActivateMask>)
                return "ActivateMask";
            else if constexpr (std::is_same_v<T, DeactivateMask>)
                return "DeactivateMask";
            else if constexpr (std::is_same_v<T, PopMask>)
                return "PopMask";
            else
                return fmt::format("Blend({}, {}, {})", c.commands.debug_text(), c.mode.debug_text(),
                                   debug_rect(c.bounds));
        },
        value);
}

std::string CommandList::debug_text() const {
    std::string out = "CommandList { commands: [";
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i) out += ", ";
        out += commands[i].debug_text();
    }
    // Unlike equality and the hash, the text includes the mask depth, so two lists that compare
    // equal can still print differently.
    out += fmt::format("], maskers_in_progress: {} }}", maskers_in_progress);
    return out;
}

}  // namespace vindle::render
