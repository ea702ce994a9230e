#pragma once
// The stage: the root of the display tree. Its render list holds the root clip
// first (level 0) and the other levels by depth; it maps stage space to the
// window through the view matrix, which follows the viewport, the scale mode,
// the alignment and the letterbox setting.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/display_object/display_object.hpp"
#include "core/system_settings.hpp"
#include "render/quality.hpp"
#include "wstr/wstr.hpp"

namespace vindle {

// Stage alignment flags; none set means centred.
struct StageAlign {
    static constexpr uint8_t TOP = 1;
    static constexpr uint8_t BOTTOM = 2;
    static constexpr uint8_t LEFT = 4;
    static constexpr uint8_t RIGHT = 8;
    uint8_t bits = 0;

    constexpr bool contains(uint8_t f) const { return (bits & f) == f; }
    friend constexpr bool operator==(StageAlign, StageAlign) = default;

    // Exactly one of "top", "bottom", "left", "right", "center", "top_left",
    // "top_right", "bottom_left", "bottom_right" (lower case); anything else fails.
    static std::expected<StageAlign, render::ParseEnumError> from_str(std::string_view s);
    // Each letter T, B, L, R in either case adds its flag; every other unit is
    // ignored. Never fails.
    static StageAlign from_wstr(wstr::WStr s);
};

enum class StageScaleMode : uint8_t { ExactFit = 0, NoBorder = 1, NoScale = 2, ShowAll = 3 };
// The command-line values, in order, with their help texts.
std::span<const CliValue<StageScaleMode>> stage_scale_mode_cli_values();
// "exact-fit", "no-border", "no-scale", "show-all".
std::string_view to_cli(StageScaleMode m);
std::optional<StageScaleMode> stage_scale_mode_from_cli(std::string_view s);

enum class StageDisplayState : uint8_t { FullScreen = 0, FullScreenInteractive = 1, Normal = 2 };

namespace display_object {

class Stage final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::Stage;

    // A stage of the movie's size in pixels; the viewport starts at that size.
    static gc::Gc<Stage> create(gc::Mutation& mc, uint32_t width, uint32_t height, bool fullscreen,
                                bool is_action_script_3);
    Stage(uint32_t width, uint32_t height, bool fullscreen, bool is_action_script_3);

    uint16_t id() const override { return NO_CHARACTER_ID; }
    ChildContainer* raw_container() override { return &children_; }
    InteractiveObjectBase* interactive_base() override { return &interactive_; }

    // The root clip: the child at depth 0.
    DisplayObject root_clip() const { return children_.child_by_depth(0); }

    // ---- sizes ----
    // The movie's own size (pixels), which the scale modes fit into the viewport.
    uint32_t movie_width() const { return movie_width_; }
    uint32_t movie_height() const { return movie_height_; }
    void set_movie_size(uint32_t width, uint32_t height);
    // The stage's size as scripts see it: the movie's size, or under NoScale the
    // viewport's size in logical pixels.
    uint32_t stage_width() const { return stage_width_; }
    uint32_t stage_height() const { return stage_height_; }
    // The viewport in physical pixels and its scale factor (physical per logical).
    void set_viewport(uint32_t width, uint32_t height, double scale_factor);
    uint32_t viewport_width() const { return viewport_width_; }
    uint32_t viewport_height() const { return viewport_height_; }
    double viewport_scale_factor() const { return viewport_scale_factor_; }

    // ---- view ----
    // Recomputes the view matrix, its inverse and the visible area. Returns true
    // when the stage size changed under NoScale (the caller then dispatches "resize").
    bool build_matrices();
    // Stage twips to window twips (a, d: the scale of stage pixels to window pixels).
    const Matrix& view_matrix() const { return view_matrix_; }
    // The inverse, or the all-zero matrix when the view matrix has none.
    const Matrix& inverse_view_matrix() const { return inverse_view_matrix_; }
    // The part of stage space that is shown, in stage twips.
    const TwipsRect& visible_area() const { return visible_area_; }
    // Whether margins around the movie are filled with the letterbox colour.
    bool is_letterboxed() const { return letterboxed_; }

    // ---- settings ----
    StageScaleMode scale_mode() const { return scale_mode_; }
    // Changes and rebuilds unless the mode is forced; returns whether the stage
    // size changed (see build_matrices).
    bool set_scale_mode(StageScaleMode m);
    bool forced_scale_mode() const { return forced_scale_mode_; }
    void set_forced_scale_mode(bool f) { forced_scale_mode_ = f; }
    StageAlign align() const { return align_; }
    bool set_align(StageAlign a);
    bool forced_align() const { return forced_align_; }
    void set_forced_align(bool f) { forced_align_ = f; }
    Letterbox letterbox() const { return letterbox_; }
    void set_letterbox(Letterbox l) { letterbox_ = l; }
    swf::Color letterbox_color() const { return letterbox_color_; }
    void set_letterbox_color(swf::Color c) {
        if (c != letterbox_color_) invalidate_cached_bitmap();
        letterbox_color_ = c;
    }
    StageDisplayState display_state() const { return display_state_; }
    // Stores the state; the letterbox that follows full screen follows it.
    void set_display_state(StageDisplayState s) {
        display_state_ = s;
        build_matrices();
    }
    bool is_fullscreen() const { return display_state_ != StageDisplayState::Normal; }
    // Tells the scripts that the display state changed: a FullScreenEvent at the
    // AS3 stage when the root movie is an AS3 movie, else onFullScreen to the
    // AVM1 Stage listeners (through the engines' display hooks).
    void fire_fullscreen_event(UpdateContext& context);
    bool allow_fullscreen() const { return allow_fullscreen_; }
    void set_allow_fullscreen(bool a) { allow_fullscreen_ = a; }
    bool show_menu() const { return show_menu_; }
    void set_show_menu(bool s) { show_menu_ = s; }

    render::StageQuality quality() const { return quality_; }
    // Stores the quality; bitmap down-sampling follows it (Best and above).
    void set_quality(render::StageQuality q);
    bool use_bitmap_downsampling() const { return use_bitmap_downsampling_; }
    // The high-definition qualities (8x8 and up) may be set (off: they fall back to High).
    bool allow_above_high() const { return allow_above_high_; }
    void set_allow_above_high(bool a) { allow_above_high_ = a; }
    // The AVM1 quality toggle goes back to Best instead of High.
    bool avm1_quality_toggle_best() const { return avm1_quality_toggle_best_; }
    void set_avm1_quality_toggle_best(bool b) { avm1_quality_toggle_best_ = b; }

    std::optional<swf::Color> background_color() const { return background_color_; }
    void set_background_color(std::optional<swf::Color> c) {
        if (c != background_color_) invalidate_cached_bitmap();
        background_color_ = c;
    }
    bool invalidated() const { return invalidated_; }
    void set_invalidated(bool i) { invalidated_ = i; }
    bool stage_focus_rect() const { return stage_focus_rect_; }
    void set_stage_focus_rect(bool f) { stage_focus_rect_ = f; }

    // The AS3 object of the stage, made once an AS3 movie is the root.
    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }
    // The AS3 Stage3D layers, in their order: made with the stage's AS3 object
    // (four of them), empty before.
    const std::vector<gc::Gc<gc::Object>>& stage3ds() const { return stage3ds_; }
    void set_stage3ds(gc::Mutation& mc, std::vector<gc::Gc<gc::Object>> layers);
    void trace(gc::Tracer& t) const override;

private:
    ChildContainer children_;
    InteractiveObjectBase interactive_;
    uint32_t movie_width_;
    uint32_t movie_height_;
    uint32_t stage_width_;
    uint32_t stage_height_;
    uint32_t viewport_width_;
    uint32_t viewport_height_;
    double viewport_scale_factor_ = 1.0;
    Matrix view_matrix_{};
    Matrix inverse_view_matrix_{};
    TwipsRect visible_area_{};
    bool letterboxed_ = false;
    StageScaleMode scale_mode_ = StageScaleMode::ShowAll;
    bool forced_scale_mode_ = false;
    StageAlign align_{};
    bool forced_align_ = false;
    Letterbox letterbox_ = Letterbox::Fullscreen;
    swf::Color letterbox_color_ = swf::Color::black();
    StageDisplayState display_state_;
    bool allow_fullscreen_ = true;
    bool show_menu_ = true;
    render::StageQuality quality_ = render::StageQuality::High;
    bool use_bitmap_downsampling_ = false;
    bool allow_above_high_ = false;
    bool avm1_quality_toggle_best_ = false;
    std::optional<swf::Color> background_color_;
    bool invalidated_ = false;
    bool stage_focus_rect_ = true;
    gc::Member<gc::Object> avm2_object_;
    std::vector<gc::Gc<gc::Object>> stage3ds_;
};

}  // namespace display_object
}  // namespace vindle
