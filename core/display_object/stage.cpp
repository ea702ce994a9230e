/*
 * Holds the stage's sizes and settings and turns them into the view matrix, its inverse and the
 * visible area. The setters for scale mode and alignment store their value and rebuild at once,
 * while those for movie size and viewport only store, so build_matrices has to be called after
 * them. The rebuild drops the cached bitmap if the view changed and reports a NoScale size change
 * to its caller. Text forms of alignment and scale mode are parsed here as well, and a change of
 * full screen is passed to the script engine of the root movie.
 */
#include "core/display_object/stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numeric.hpp"
#include "core/script/display_script_hooks.hpp"

namespace vindle {

std::expected<StageAlign, render::ParseEnumError> StageAlign::from_str(std::string_view s) {
    struct Word {
        std::string_view text;
        uint8_t bits;
    };
    static constexpr std::array<Word, 9> WORDS{{
        {"top", TOP},
        {"bottom", BOTTOM},
        {"left", LEFT},
        {"right", RIGHT},
        {"center", 0},
        {"top_left", TOP | LEFT},
        {"top_right", TOP | RIGHT},
        {"bottom_left", BOTTOM | LEFT},
        {"bottom_right", BOTTOM | RIGHT},
    }};
    // The whole word must match, case included: "top_left" gives 1 | 4 = 5, while "left_top" and
    // "Top" fail.
    for (const Word& w : WORDS)
        if (w.text == s) return StageAlign{w.bits};
    return std::unexpected(render::ParseEnumError{});
}

// Order and repetition do not matter: "TL", "lt" and "TLL" all give 5. An empty string gives 0,
// which is centred. Opposites can both be set, as with "TB", and build_matrices then settles which
// one wins.
StageAlign StageAlign::from_wstr(wstr::WStr s) {
    StageAlign a;
    for (size_t i = 0; i < s.len(); ++i) {
        switch (s[i]) {
            case 'T':
            case 't': a.bits |= TOP; break;
            case 'B':
            case 'b': a.bits |= BOTTOM; break;
            case 'L':
            case 'l': a.bits |= LEFT; break;
            case 'R':
            case 'r': a.bits |= RIGHT; break;
            default: break;
        }
    }
    return a;
}

namespace {

// The entries must stay in the order of the enum's values, because to_cli uses the value as an
// index into this table.
constexpr std::array<CliValue<StageScaleMode>, 4> SCALE_MODES{{
    {StageScaleMode::ExactFit, "exact-fit", "The movie will be stretched to fit the container"},
    {StageScaleMode::NoBorder, "no-border", "The movie will maintain its aspect ratio, but will be cropped"},
    {StageScaleMode::NoScale, "no-scale",
     "The movie is not scaled to fit the container. With this scale mode, `Stage.stageWidth` and "
     "`stageHeight` "
     "will return the dimensions of the container. SWF content uses this scale mode to resize dynamically "
     "and "
     "create responsive layouts"},
    {StageScaleMode::ShowAll, "show-all",
     "The movie will scale to fill the container and maintain its aspect ratio, but will be letterboxed. "
     "This is "
     "the default scale mode"},
}};

}  // namespace

std::span<const CliValue<StageScaleMode>> stage_scale_mode_cli_values() { return SCALE_MODES; }

std::string_view to_cli(StageScaleMode m) { return SCALE_MODES[static_cast<size_t>(m)].name; }

std::optional<StageScaleMode> stage_scale_mode_from_cli(std::string_view s) {
    for (const auto& v : SCALE_MODES)
        if (v.name == s) return v.value;
    return std::nullopt;
}

namespace display_object {

// The viewport starts at the movie's size, so the first build gives a scale of 1 and no offset. It
// runs in the body, after the defaults of the remaining members are in place.
Stage::Stage(uint32_t width, uint32_t height, bool fullscreen, bool is_action_script_3)
    : TDisplayObject(KIND),
      children_(is_action_script_3),
      movie_width_(width),
      movie_height_(height),
      stage_width_(width),
      stage_height_(height),
      viewport_width_(width),
      viewport_height_(height),
      display_state_(fullscreen ? StageDisplayState::FullScreen : StageDisplayState::Normal) {
    build_matrices();
}

gc::Gc<Stage> Stage::create(gc::Mutation& mc, uint32_t width, uint32_t height, bool fullscreen,
                            bool is_action_script_3) {
    return mc.alloc<Stage>(width, height, fullscreen, is_action_script_3);
}

void Stage::trace(gc::Tracer& t) const {
    TDisplayObject::trace(t);
    t.visit(avm2_object_);
    for (const gc::Gc<gc::Object>& layer : stage3ds_) t.visit(layer);
}

// The layers sit in a plain vector and not in gc::Member fields, so storing them does not tell the
// collector; the barrier has to be raised by hand.
void Stage::set_stage3ds(gc::Mutation& mc, std::vector<gc::Gc<gc::Object>> layers) {
    stage3ds_ = std::move(layers);
    mc.write_barrier(this);
}

// Under NoScale the stage size follows the viewport, so it is left alone here.
void Stage::set_movie_size(uint32_t width, uint32_t height) {
    movie_width_ = width;
    movie_height_ = height;
    if (scale_mode_ != StageScaleMode::NoScale) {
        stage_width_ = width;
        stage_height_ = height;
    }
}

void Stage::set_viewport(uint32_t width, uint32_t height, double scale_factor) {
    viewport_width_ = width;
    viewport_height_ = height;
    // build_matrices divides by the factor, so zero, negative, infinite and NaN values are
    // replaced by 1.
    viewport_scale_factor_ = std::isfinite(scale_factor) && scale_factor > 0.0 ? scale_factor : 1.0;
}

// False can mean that the mode is forced and nothing was stored, or that it was stored without a
// change of stage size under NoScale.
bool Stage::set_scale_mode(StageScaleMode m) {
    if (forced_scale_mode_) return false;
    scale_mode_ = m;
    return build_matrices();
}

bool Stage::set_align(StageAlign a) {
    if (forced_align_) return false;
    align_ = a;
    return build_matrices();
}

void Stage::set_quality(render::StageQuality q) {
    if (!allow_above_high_ && static_cast<uint8_t>(q) > static_cast<uint8_t>(render::StageQuality::Best))
        q = render::StageQuality::High;
    // The comparison comes after the fallback to High: asking for a disallowed quality while High
    // is set leaves the cached bitmap alone.
    if (q != quality_) invalidate_cached_bitmap();
    quality_ = q;
    use_bitmap_downsampling_ = static_cast<uint8_t>(q) >= static_cast<uint8_t>(render::StageQuality::Best);
}

// The movie's rectangle is scaled by the mode (ShowAll fits it inside the
// viewport, NoBorder covers the viewport, ExactFit stretches both ways, NoScale
// keeps one stage pixel per logical window pixel) and the space left over (or cut
// off) is shared out by the alignment: none of the flags on an axis centres it,
// left or top puts it at the start, right or bottom at the end (left and top win
// over their opposites). Letterboxing only limits what is shown to the movie's
// rectangle; it does not move it.
bool Stage::build_matrices() {
    // The old view is kept so that the end of the function can tell whether the picture really
    // changed.
    const Matrix old_view = view_matrix_;
    const TwipsRect old_visible = visible_area_;
    const bool old_letterboxed = letterboxed_;
    const double vw = viewport_width_;
    const double vh = viewport_height_;
    bool resized = false;
    double sx = 1.0;
    double sy = 1.0;
    if (scale_mode_ == StageScaleMode::NoScale) {
        // A viewport 1600 wide with a factor of 2 gives a stage width of 800 and a scale of 2.
        const uint32_t w = saturating_u32(std::round(vw / viewport_scale_factor_));
        const uint32_t h = saturating_u32(std::round(vh / viewport_scale_factor_));
        // The sizes are compared before they are overwritten. This is the one place that sets
        // resized, so leaving NoScale returns false even if the stage size goes back to the
        // movie's.
        resized = w != stage_width_ || h != stage_height_;
        stage_width_ = w;
        stage_height_ = h;
        sx = sy = viewport_scale_factor_;
    } else {
        stage_width_ = movie_width_;
        stage_height_ = movie_height_;
        // A movie without width or height would mean dividing by zero below, so the viewport's
        // factor is used instead.
        if (movie_width_ == 0 || movie_height_ == 0) {
            sx = sy = viewport_scale_factor_;
        } else {
            // A 550 by 400 movie in an 1100 by 1000 viewport gives fx = 2 and fy = 2.5: ShowAll
            // takes 2, NoBorder takes 2.5.
            const double fx = vw / movie_width_;
            const double fy = vh / movie_height_;
            switch (scale_mode_) {
                case StageScaleMode::ExactFit:
                    sx = fx;
                    sy = fy;
                    break;
                case StageScaleMode::NoBorder: sx = sy = std::max(fx, fy); break;
                case StageScaleMode::ShowAll:
                case StageScaleMode::NoScale: sx = sy = std::min(fx, fy); break;
            }
        }
    }
    // For that movie ShowAll leaves 1000 - 400 * 2 = 200 pixels vertically, so centring shifts it
    // down by 100 pixels, or 2000 twips. Under NoBorder margin_x is 1100 - 550 * 2.5 = -275, and
    // the negative offset cuts off both sides.
    const double margin_x = vw - movie_width_ * sx;
    const double margin_y = vh - movie_height_ * sy;
    const double ax = align_.contains(StageAlign::LEFT)    ? 0.0
                      : align_.contains(StageAlign::RIGHT) ? 1.0
                                                           : 0.5;
    const double ay = align_.contains(StageAlign::TOP)      ? 0.0
                      : align_.contains(StageAlign::BOTTOM) ? 1.0
                                                            : 0.5;
    view_matrix_ = Matrix{static_cast<float>(sx),
                          0.0f,
                          0.0f,
                          static_cast<float>(sy),
                          Twips(saturating_i32(std::round(margin_x * ax * 20.0))),
                          Twips(saturating_i32(std::round(margin_y * ay * 20.0)))};
    // A viewport of width 0 gives a scale of 0 and no inverse. The zero matrix then stands in, and
    // the visible area falls back to the movie's rectangle.
    auto inverse = view_matrix_.inverse();
    inverse_view_matrix_ = inverse ? *inverse : Matrix{0.0f, 0.0f, 0.0f, 0.0f, Twips(0), Twips(0)};

    letterboxed_ = scale_mode_ == StageScaleMode::ShowAll &&
                   (letterbox_ == Letterbox::On || (letterbox_ == Letterbox::Fullscreen && is_fullscreen()));
    const TwipsRect movie_rect{Twips(0), Twips(saturating_i32(movie_width_ * 20.0)), Twips(0),
                               Twips(saturating_i32(movie_height_ * 20.0))};
    if (letterboxed_) {
        visible_area_ = movie_rect;
    } else {
        const TwipsRect window{Twips(0), Twips(saturating_i32(vw * 20.0)), Twips(0),
                               Twips(saturating_i32(vh * 20.0))};
        // The window is taken back into stage space, margins included. In the ShowAll example y
        // runs from (0 - 2000) / 2 = -1000 to (20000 - 2000) / 2 = 9000 twips, 50 stage pixels
        // beyond the movie at each end.
        visible_area_ = inverse ? *inverse * window : movie_rect;
    }
    // A new view is a new picture.
    if (!(view_matrix_ == old_view) || !(visible_area_ == old_visible) || letterboxed_ != old_letterboxed)
        invalidate_cached_bitmap();
    return resized;
}

void Stage::fire_fullscreen_event(UpdateContext& context) {
    DisplayObject root = root_clip();
    // An AS3 root never falls through to the AVM1 listeners, even when no AVM2 hooks are set. A
    // stage without a root clip takes the AVM1 path.
    if (root && root->is_avm2_object()) {
        if (Avm2DisplayHooks* hooks = avm2_display_hooks())
            hooks->dispatch_fullscreen_event(context, is_fullscreen());
        return;
    }
    if (Avm1StageHooks* hooks = avm1_stage_hooks()) hooks->fire_fullscreen_event(context);
}

}  // namespace display_object
}  // namespace vindle
