#pragma once
// The recorded drawing of one frame, one offscreen render or one cached bitmap.
//
// The display tree records into a CommandList through its CommandHandler
// operations (masks met while a mask is being drawn are dropped); a renderer
// executes it through its own CommandHandler. Lists compare (for damage
// tracking), hash (FNV-1a, for cache sharing), list what they draw, and have a
// weak copy that keeps no renderer data alive.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "render/bitmap/bitmap.hpp"
#include "render/handles.hpp"
#include "render/matrix.hpp"
#include "render/pixel_bender.hpp"
#include "render/transform.hpp"
#include "swf/types.hpp"

namespace vindle::render {

using swf::Color;

// A built-in SWF blend mode or a Pixel Bender shader.
struct RenderBlendMode {
    std::variant<swf::BlendMode, PixelBenderShaderHandle> mode;

    static RenderBlendMode builtin(swf::BlendMode m) { return {m}; }
    static RenderBlendMode shader(PixelBenderShaderHandle h) { return {std::move(h)}; }
    bool is_builtin() const { return std::holds_alternative<swf::BlendMode>(mode); }
    const swf::BlendMode* as_builtin() const { return std::get_if<swf::BlendMode>(&mode); }
    // "Builtin(Multiply)" or "Shader(PixelBenderShaderHandle(...))".
    std::string debug_text() const;
};

struct Command;
class CommandList;

// The visitor that executes a command list: one operation per command kind.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual void render_bitmap(BitmapHandle bitmap, const Transform& transform, bool smoothing,
                               PixelSnapping pixel_snapping, PixelRegion region) = 0;
    virtual void render_stage3d(BitmapHandle bitmap, const Transform& transform) = 0;
    virtual void render_shape(ShapeHandle shape, const Transform& transform) = 0;
    virtual void render_alpha_mask(CommandList maskee_commands, CommandList mask_commands) = 0;
    virtual void draw_rect(Color color, const Matrix& matrix) = 0;
    virtual void draw_line(Color color, const Matrix& matrix) = 0;
    virtual void draw_line_rect(Color color, const Matrix& matrix) = 0;
    virtual void push_mask() = 0;
    virtual void activate_mask() = 0;
    virtual void deactivate_mask() = 0;
    virtual void pop_mask() = 0;
    virtual void blend(CommandList commands, RenderBlendMode mode, TwipsRect bounds) = 0;
};

// A list of commands; recording through its CommandHandler operations follows the
// mask rule: while two or more masks are being drawn, nothing is appended (the
// carried handles are released).
class CommandList final : public CommandHandler {
public:
    std::vector<Command> commands;
    // Depth of mask drawing now being recorded; steers recording only.
    uint32_t maskers_in_progress = 0;

    CommandList();
    CommandList(const CommandList& other);
    CommandList(CommandList&&) noexcept;
    CommandList& operator=(const CommandList& other);
    CommandList& operator=(CommandList&&) noexcept;
    ~CommandList() override;

    // Recording.
    void render_bitmap(BitmapHandle bitmap, const Transform& transform, bool smoothing,
                       PixelSnapping pixel_snapping, PixelRegion region) override;
    void render_stage3d(BitmapHandle bitmap, const Transform& transform) override;
    void render_shape(ShapeHandle shape, const Transform& transform) override;
    void render_alpha_mask(CommandList maskee_commands, CommandList mask_commands) override;
    void draw_rect(Color color, const Matrix& matrix) override;
    void draw_line(Color color, const Matrix& matrix) override;
    void draw_line_rect(Color color, const Matrix& matrix) override;
    void push_mask() override;
    void activate_mask() override;
    void deactivate_mask() override;
    void pop_mask() override;
    void blend(CommandList commands, RenderBlendMode mode, TwipsRect bounds) override;

    size_t size() const;
    bool empty() const;

    // Calls the handler's operation for each command in order (handles shared,
    // nested lists copied); the rvalue form hands the commands over.
    void execute(CommandHandler& handler) const&;
    void execute(CommandHandler& handler) &&;

    // Feeds the list into a 64-bit FNV-1a state.
    void hash_into(uint64_t& state) const;
    // The hash from the FNV-1a offset basis.
    uint64_t hash() const;

    // Every drawn bitmap and shape, depth first (nested lists included).
    void for_each_drawn(const std::function<void(const BitmapHandle&)>& on_bitmap,
                        const std::function<void(const ShapeHandle&)>& on_shape) const;

    // Same number of commands, pairwise equal (maskers_in_progress not compared).
    friend bool operator==(const CommandList& x, const CommandList& y);

    std::string debug_text() const;

private:
    bool recording() const { return maskers_in_progress <= 1; }
};

struct RenderBitmap {
    BitmapHandle bitmap;
    Transform transform;
    bool smoothing = false;
    PixelSnapping pixel_snapping = PixelSnapping::Auto;
    PixelRegion region;
};
struct RenderStage3D {
    BitmapHandle bitmap;
    Transform transform;
};
struct RenderShape {
    ShapeHandle shape;
    Transform transform;
};
struct RenderAlphaMask {
    CommandList maskee_commands;
    CommandList mask_commands;
};
struct DrawRect {
    Color color;
    Matrix matrix;
};
struct DrawLine {
    Color color;
    Matrix matrix;
};
struct DrawLineRect {
    Color color;
    Matrix matrix;
};
struct PushMask {};
struct ActivateMask {};
struct DeactivateMask {};
struct PopMask {};
struct Blend {
    CommandList commands;
    RenderBlendMode mode;
    TwipsRect bounds;
};

// One recorded command; the alternative's index is the kind index used by the hash.
struct Command {
    using Variant =
        std::variant<RenderBitmap, RenderStage3D, RenderShape, RenderAlphaMask, DrawRect, DrawLine,
                     DrawLineRect, PushMask, ActivateMask, DeactivateMask, PopMask, Blend>;
    Variant value;

    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Command>)
    Command(T&& v) : value(std::forward<T>(v)) {}
    size_t kind_index() const { return value.index(); }

    // Damage-tracking equality: RenderStage3D and shader blends are never equal.
    friend bool operator==(const Command& x, const Command& y);
    std::string debug_text() const;
};

inline size_t CommandList::size() const { return commands.size(); }
inline bool CommandList::empty() const { return commands.empty(); }

// The weak copy of a command list, kept by the player between frames.
class WeakCommandList {
public:
    struct WeakRenderBitmap {
        WeakBitmapHandle bitmap;
        Transform transform;
        bool smoothing;
        PixelSnapping pixel_snapping;
        PixelRegion region;
    };
    struct WeakRenderStage3D {
        WeakBitmapHandle bitmap;
        Transform transform;
    };
    struct WeakRenderShape {
        WeakShapeHandle shape;
        Transform transform;
    };
    struct WeakRenderAlphaMask;
    struct WeakBlend;
    using WeakCommand =
        std::variant<WeakRenderBitmap, WeakRenderStage3D, WeakRenderShape,
                     std::shared_ptr<WeakRenderAlphaMask>, DrawRect, DrawLine, DrawLineRect, PushMask,
                     ActivateMask, DeactivateMask, PopMask, std::shared_ptr<WeakBlend>>;

    explicit WeakCommandList(const std::vector<Command>& commands);
    // Whether `list` draws exactly what this copy recorded.
    bool draws_same_as(const std::vector<Command>& list) const;
    size_t size() const { return commands_.size(); }

private:
    std::vector<WeakCommand> commands_;
};

struct WeakCommandList::WeakRenderAlphaMask {
    WeakCommandList maskee;
    WeakCommandList mask;
};
struct WeakCommandList::WeakBlend {
    WeakCommandList commands;
    uint8_t mode;  // the built-in blend mode's number, 255 for a shader blend
    TwipsRect bounds;
};

// Records through `handler` the one-pixel-thick DrawRect that stands for a line
// from `from` to `to` (twips), for renderers without a line primitive.
void emulate_line_as_rect(CommandHandler& handler, Color color, TwipsPoint from, TwipsPoint to);

inline constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

}  // namespace vindle::render
