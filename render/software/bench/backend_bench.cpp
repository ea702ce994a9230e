// The software backend drawing a 1920 × 1080 frame of a benchmark scene on 4
// band threads, whole and with one small object moved (a partial redraw),
// against cairo drawing the same scene (whole, and clipped to the same
// rectangle).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <deque>
#include <random>

#include "render/software/backend.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"

namespace vindle::render_software {
namespace {

// Times one seeded scene through two renderers. Scene holds plain geometry in pixels; Ours turns
// it into registered shapes plus a command list for the backend, while Anchor issues it as cairo
// calls. Both sides have to keep the same paint order, because the discs are translucent and later
// draws blend over earlier ones. The benchmark functions at the end build one side outside the
// timed loop, then draw one frame per iteration.
constexpr uint32_t W = 1920, H = 1080;
constexpr double PI = 3.14159265358979323846;

// Twips are twentieths of a pixel, rounded to the nearest: 1.5 px gives 30, 0.01 px gives 0.
swf::Twips tw(double v) { return swf::Twips(static_cast<int32_t>(std::lround(v * 20))); }

struct Disc {
    double x, y, r;
    swf::Color c;
};
struct Picture {
    double x, y, scale;
};

// The scene: 300 translucent discs, 40 gradient bars, 30 bitmaps, and one
// small square that moves between frames.
struct Scene {
    std::vector<Disc> discs;
    std::vector<std::pair<double, double>> bars;
    std::vector<Picture> pictures;
    Scene() {
        // The fixed seed makes repeated runs of one build draw the same scene, so their times can
        // be compared.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> ux(0, W), uy(0, H), ur(8, 70);
        std::uniform_int_distribution<int> uc(0, 255);
        // Braced initialisers evaluate left to right, so the random draws are taken in the order
        // x, y, radius, colour. Alpha runs from 128 to 255 (128 + 255 / 2).
        for (int i = 0; i < 300; ++i)
            discs.push_back({ux(rng), uy(rng), ur(rng),
                             swf::Color{uint8_t(uc(rng)), uint8_t(uc(rng)), uint8_t(uc(rng)),
                                        uint8_t(128 + uc(rng) / 2)}});
        for (int i = 0; i < 40; ++i) bars.emplace_back(ux(rng), uy(rng));
        // Even entries are enlarged by 1.5 and odd ones keep their size, so half the pictures need
        // resampling.
        for (int i = 0; i < 30; ++i) pictures.push_back({ux(rng), uy(rng), i % 2 ? 1.0 : 1.5});
    }
};

// Approximates a circle about the origin with 16 quadratic curves. Each control point sits where
// the tangents at the two ends meet, at radius r / cos(PI / 16), about 1.0196 r. The middle of a
// curve then lies at about 1.0002 r, an error near 0.013 px for r = 70, less than one twip.
std::vector<render::DrawCommand> disc_path(double r) {
    std::vector<render::DrawCommand> cmds;
    cmds.emplace_back(render::MoveTo{{tw(r), tw(0)}});
    for (int i = 0; i < 16; ++i) {
        const double a0 = 2 * PI * i / 16, a1 = 2 * PI * (i + 1) / 16, am = (a0 + a1) / 2,
                     rc = r / std::cos(PI / 16);
        cmds.emplace_back(render::QuadraticCurveTo{{tw(rc * std::cos(am)), tw(rc * std::sin(am))},
                                                   {tw(r * std::cos(a1)), tw(r * std::sin(a1))}});
    }
    return cmds;
}

std::vector<render::DrawCommand> rect_path(double w, double h) {
    return {render::MoveTo{{tw(0), tw(0)}}, render::LineTo{{tw(w), tw(0)}}, render::LineTo{{tw(w), tw(h)}},
            render::LineTo{{tw(0), tw(h)}}, render::LineTo{{tw(0), tw(0)}}};
}

// Answers every lookup with nothing, which is enough because the shapes registered here have only
// solid and gradient fills.
class NoBitmaps final : public render::BitmapSource {
public:
    std::optional<render::BitmapSize> bitmap_size(uint16_t) const override { return std::nullopt; }
    std::optional<render::BitmapHandle> bitmap_handle(uint16_t, render::RenderBackend&) override {
        return std::nullopt;
    }
};

// Red rises with x and green with y. Alpha is 255 throughout, so straight and premultiplied values
// are equal and both renderers can use the same pixels.
std::vector<uint8_t> picture_pixels() {
    std::vector<uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &px[(y * 64 + x) * 4];
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 4);
            p[2] = 128;
            p[3] = 255;
        }
    return px;
}

// Member order matters: bar, mover and picture are initialised through backend and fills, so those
// two must be declared first. Destruction runs in reverse, releasing the handles before the
// backend.
struct Ours {
    std::unique_ptr<SoftwareRenderBackend> backend;
    // FillPath points at these elements. A deque keeps earlier elements in place on push_back,
    // where a vector could move them and leave the pointers dangling.
    std::deque<swf::FillStyle> fills;
    std::vector<render::ShapeHandle> discs;
    render::ShapeHandle bar, mover;
    render::BitmapHandle picture;

    static render::ShapeHandle shape(SoftwareRenderBackend& b, std::deque<swf::FillStyle>& fills,
                                     swf::FillStyle s, std::vector<render::DrawCommand> path) {
        fills.push_back(std::move(s));
        render::DistilledShape d;
        d.paths.emplace_back(render::FillPath{&fills.back(), std::move(path), render::FillRule::NonZero});
        NoBitmaps none;
        return b.register_shape(std::move(d), none);
    }

    explicit Ours(const Scene& scene)
        : backend(std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{W, H, 1.0},
                                                          [] {
                                                              BackendOptions o;
                                                              o.worker = true;
                                                              // A fixed count replaces the default 0, which would
                                                              // take the number from raster_threads().
                                                              o.threads = 4;
                                                              return o;
                                                          }())),
          bar(shape(*backend, fills, gradient(), rect_path(300, 24))),
          mover(shape(*backend, fills, swf::FillStyle(swf::Color{255, 0, 0, 255}), rect_path(20, 20))),
          picture(*backend->register_bitmap(
              render::Bitmap(64, 64, render::BitmapFormat::Rgba, picture_pixels()))) {
        for (const auto& d : scene.discs)
            discs.push_back(shape(*backend, fills, swf::FillStyle(d.c), disc_path(d.r)));
    }

    // A black to white ramp over the 300 px bar. The SWF gradient square is 32768 units wide and
    // centred on the origin, so the scale is 6000 twips / 32768, stored in 16.16 as 12000. Moving
    // it by 150 px puts its left edge at the bar's x = 0.
    static swf::FillStyle gradient() {
        swf::FillStyle::LinearGradient g;
        const double s = 300 * 20.0 / 32768.0;
        g.gradient.matrix.a = swf::Fixed16(static_cast<int32_t>(s * 65536));
        g.gradient.matrix.d = swf::Fixed16(static_cast<int32_t>(s * 65536));
        g.gradient.matrix.tx = tw(150);
        g.gradient.records = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
        return swf::FillStyle(g);
    }

    // discs[i] pairs with scene.discs[i], so this must be given the scene the object was built
    // from. The mover comes last and is drawn over everything else.
    render::CommandList commands(const Scene& scene, double mover_x) const {
        render::CommandList c;
        auto at = [](double x, double y, float s) {
            render::Transform t;
            t.matrix = render::Matrix{s, 0.0f, 0.0f, s, tw(x), tw(y)};
            return t;
        };
        for (size_t i = 0; i < scene.discs.size(); ++i)
            c.render_shape(discs[i], at(scene.discs[i].x, scene.discs[i].y, 1));
        for (const auto& [x, y] : scene.bars) c.render_shape(bar, at(x, y, 1));
        for (const auto& p : scene.pictures)
            c.render_bitmap(picture, at(p.x, p.y, float(p.scale)), p.scale != 1.0,
                            render::PixelSnapping::Auto, render::PixelRegion{0, 0, 64, 64});
        c.render_shape(mover, at(mover_x, 500, 1));
        return c;
    }
};

struct Anchor {
    cairo_surface_t* target;
    cairo_surface_t* picture;
    std::vector<uint8_t> picture_data;
    Anchor() : target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H)) {
        picture_data = picture_pixels();
        // Cairo's ARGB32 is a native-endian word, stored as B, G, R, A on little-endian machines,
        // so red and blue change places. This happens before the surface is made, as cairo must be
        // told of later edits.
        for (size_t i = 0; i < picture_data.size(); i += 4) std::swap(picture_data[i], picture_data[i + 2]);
        // The surface borrows picture_data without copying it, so the vector must not be resized
        // or freed while the surface lives.
        picture =
            cairo_image_surface_create_for_data(picture_data.data(), CAIRO_FORMAT_ARGB32, 64, 64, 64 * 4);
    }
    ~Anchor() {
        cairo_surface_destroy(picture);
        cairo_surface_destroy(target);
    }
    // clip is x, y, width, height in pixels, or null for the whole frame. The context is new on
    // each call, so a clip never carries over to the next one.
    void draw(const Scene& scene, double mover_x, const double* clip) {
        cairo_t* cr = cairo_create(target);
        if (clip) {
            cairo_rectangle(cr, clip[0], clip[1], clip[2], clip[3]);
            cairo_clip(cr);
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const auto& d : scene.discs) {
            cairo_new_path(cr);
            cairo_arc(cr, d.x, d.y, d.r, 0, 2 * PI);
            cairo_set_source_rgba(cr, d.c.r / 255.0, d.c.g / 255.0, d.c.b / 255.0, d.c.a / 255.0);
            cairo_fill(cr);
        }
        for (const auto& [x, y] : scene.bars) {
            cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + 300, 0);
            cairo_pattern_add_color_stop_rgb(g, 0, 0, 0, 0);
            cairo_pattern_add_color_stop_rgb(g, 1, 1, 1, 1);
            cairo_set_source(cr, g);
            cairo_rectangle(cr, x, y, 300, 24);
            cairo_fill(cr);
            // The context holds its own reference to the pattern, so this drops only the one from
            // creation.
            cairo_pattern_destroy(g);
        }
        for (const auto& p : scene.pictures) {
            cairo_save(cr);
            cairo_translate(cr, p.x, p.y);
            cairo_scale(cr, p.scale, p.scale);
            // The source is placed by the transform in force now, so translate and scale must come
            // first. It also installs a new pattern, so the filter has to be set afterwards.
            cairo_set_source_surface(cr, picture, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr),
                                     p.scale != 1.0 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, 0, 0, 64, 64);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, mover_x, 500, 20, 20);
        cairo_fill(cr);
        cairo_destroy(cr);
        // Completes pending drawing on the surface, so that its cost falls inside the measured
        // iteration.
        cairo_surface_flush(target);
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void frame_full_ours(benchmark::State& state) {
    Ours ours(scene());
    for (auto _ : state) {
        // A new clear colour each time makes every frame a whole redraw.
        static uint8_t shade = 0;
        // shade wraps from 255 to 0, so two successive frames still differ.
        ours.backend->submit_frame(render::Color{255, 255, ++shade, 255}, ours.commands(scene(), 900), {});
        // With a worker, submitting only hands over the job; without this wait the raster time
        // would be missed.
        ours.backend->wait();
    }
}
// Real time is used because the drawing runs on other threads, which the CPU time of the calling
// thread leaves out.
BENCHMARK(frame_full_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void frame_full_anchor(benchmark::State& state) {
    Anchor anchor;
    for (auto _ : state) anchor.draw(scene(), 900, nullptr);
}
BENCHMARK(frame_full_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

void frame_partial_ours(benchmark::State& state) {
    Ours ours(scene());
    // Gives the loop a baseline frame with the mover at 900, so the first iteration already has
    // something to compare with.
    ours.backend->submit_frame(render::Color{255, 255, 255, 255}, ours.commands(scene(), 900), {});
    double x = 900;
    for (auto _ : state) {
        // Alternates 904, 900, 904, so each frame differs from the one before by the mover alone.
        x = x == 900 ? 904 : 900;
        ours.backend->submit_frame(render::Color{255, 255, 255, 255}, ours.commands(scene(), x), {});
        ours.backend->wait();
    }
    const auto stats = ours.backend->take_redraw_stats();
    // Reports the partial redraw count, to show whether the frames really took that path.
    state.counters["partial"] = double(stats.partial);
}
BENCHMARK(frame_partial_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void frame_partial_anchor(benchmark::State& state) {
    Anchor anchor;
    // The mover's two positions together cover x 900 to 924 and y 500 to 520; 2 px more on each
    // side gives 28 × 24 from (898, 498).
    const double clip[4] = {898, 498, 28, 24};
    for (auto _ : state) anchor.draw(scene(), 904, clip);
}
BENCHMARK(frame_partial_anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vindle::render_software
