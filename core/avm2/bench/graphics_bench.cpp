// The Graphics natives and Matrix3D.transformVectors against their anchors:
//
// - graphics_10k_segments: a shape's drawing cleared and built from a
//   beginFill, a moveTo and 10,000 segments (lineTo and curveTo taking turns)
//   through the AS3 Graphics natives, then drawn: handed to the renderer's
//   form (`distilled`), registered with the software renderer and filled into
//   a 550 x 400 frame on the calling thread. The anchor is the AVM1 drawing
//   API building and drawing the same path on a movie's root clip (goal: ours
//   / anchor <= 1.0); the /cairo pair's anchor is cairo building and filling
//   the same path into a 550 x 400 image (goal <= 1.5).
// - graphics_draw_path_10k: the same path through one drawPath call with its
//   command and data vectors made once; the same anchors and goals.
// - graphics_10k_segments_built: the lineTo/curveTo path built and handed to
//   the renderer's form only, against the AVM1 drawing API doing the same:
//   drawing the path costs both sides alike and hides what the natives add.
// - transform_vectors_300k: transformVectors over 300,000 numbers into a
//   vector of the same length; the anchor is the float32 product numpy
//   computes for the same data (100,000 points times the 3x4 block, plus the
//   translation), written as the plain loop over float arrays; the /numpy
//   pair's anchor is numpy itself (python3's own timing of
//   `points @ block + translation` in float32, the median of its rounds).
//   Goal: ours / anchor <= 2.0.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/display/movie_clip.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/runtime.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/flash/geom/matrix3d.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/matrix3d_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/drawing/drawing.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/software/backend.hpp"
#include "tests/tools/swf_builder.hpp"

namespace {

using namespace vindle;

// Even indexes become lines and odd ones curves, so a run has 5,000 of each and starts with a
// line.
constexpr int SEGMENTS = 10000;
// A multiple of three, 100,000 points of x, y and z, so that the loops and numpy's reshape(-1, 3)
// come out even.
constexpr size_t NUMBERS = 300000;
// The segment coordinates stay below 500 and 400, so the whole path falls inside this frame.
constexpr uint32_t FRAME_WIDTH = 550, FRAME_HEIGHT = 400;
// Red 0x33, green 0x66 and blue 0x99; the cairo anchor spells the same colour out as three
// fractions, so a change here has to be made there too.
constexpr uint32_t FILL_COLOR = 0x336699;

// The software renderer drawing one shape into a frame on the calling thread.
class Raster {
public:
    // The drawing is rebuilt in every timed iteration, so its shape is registered anew on each
    // call and that cost is part of the measure. The frame is cleared to opaque white, as the
    // cairo anchor paints its image white first.
    void draw(Drawing& drawing) {
        render::ShapeHandle shape = backend_.register_shape(drawing.distilled(), drawing);
        render::CommandList commands;
        commands.render_shape(shape, render::Transform{});
        backend_.submit_frame(render::Color{255, 255, 255, 255}, std::move(commands), {});
        backend_.wait();
    }

private:
    // Held as a member, so a benchmark that makes its Raster before the timed loop does not time
    // the setting up of the renderer.
    render_software::SoftwareRenderBackend backend_{
        render::ViewportDimensions{FRAME_WIDTH, FRAME_HEIGHT, 1.0},
        render_software::BackendOptions{false, false, 1}};
};

// The root object of the arena that holds the AVM2 under test.
struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<avm2::Avm2>(mc, interner)) {}
    // Both members are traced from here; a new member that holds collected objects has to be
    // added, or the collector would not see them through the root.
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    // Declared before avm2 because members are initialised in declaration order and the Avm2
    // constructor is handed this interner; it is also destroyed after avm2 for the same reason.
    common::AvmStringInterner interner;
    std::unique_ptr<avm2::Avm2> avm2;
};

// The segment i of the benchmark path: its end point (and control point).
std::array<double, 4> segment(int i) {
    // Coordinates wrap by remainder, so the path crosses itself many times. Segment 1 is {1, 7, 3,
    // 11} and segment 501 is {1, 307, 3, 311}. A line takes the first two numbers as its end
    // point; a curve takes them as its control point and the last two as its end point.
    return {static_cast<double>(i % 500), static_cast<double>((i * 7) % 400),
            static_cast<double>((i * 3) % 500), static_cast<double>((i * 11) % 400)};
}

// Runs f with an activation inside a fresh arena. The arena is a local, so no value or object made
// through the activation may be kept after f returns.
template <class F>
void with_avm2(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        // Set before the globals are loaded, so that it is already in place for whatever the
        // loading runs.
        root.avm2->error_builder = &avm2::globals::library_error_builder();
        avm2::Activation act = avm2::Activation::from_nothing(*root.avm2, mc);
        // The callers take the class objects and element types from the loaded classes, so this
        // has to come before f; it also stays out of the timed loop.
        avm2::Avm2::load_player_globals(act);
        f(act);
    });
}

// Calls the natives directly as C++ functions on boxed values, so the cost of interpreting AS3
// bytecode is not part of the time.
void graphics_10k_segments_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        namespace g = avm2::globals::flash::display::graphics;
        // The natives write into this graphic's drawing through the wrapping AS3 object, and the
        // raster later reads the same drawing straight from the graphic.
        auto graphic = display_object::Graphic::empty(act.gc());
        const avm2::Value self = avm2::Value::object(
            avm2::StageObject::graphics(act.gc(), graphic, act.avm2().classes().graphics));
        std::array<avm2::Value, 4> args;
        const avm2::Value fill[] = {avm2::Value::from_u32(FILL_COLOR)};
        Raster raster;
        // The clear at the top keeps the iterations equal: without it each one would add another
        // 10,000 segments to the drawing of the last.
        for (auto _ : state) {
            (void)g::clear(act, self, {});
            (void)g::begin_fill(act, self, fill);
            args[0] = args[1] = avm2::Value::number(0.0);
            (void)g::move_to(act, self, std::span(args.data(), 2));
            for (int i = 0; i < SEGMENTS; ++i) {
                const auto s = segment(i);
                // All four numbers are boxed for a line too, though only two are passed on. The
                // AVM1 loop does the same, so the two sides stay comparable.
                for (size_t k = 0; k < 4; ++k) args[k] = avm2::Value::number(s[k]);
                if (i % 2 == 0)
                    (void)g::line_to(act, self, std::span(args.data(), 2));
                else
                    (void)g::curve_to(act, self, args);
            }
            raster.draw(graphic->drawing_mut());
        }
    });
}
BENCHMARK(graphics_10k_segments_ours)->Unit(benchmark::kMicrosecond);
// The same function under a second name, so that it has a partner of its own in the cairo anchor
// registered with the same suffix.
BENCHMARK(graphics_10k_segments_ours)
    ->Name("graphics_10k_segments_ours/cairo")
    ->Unit(benchmark::kMicrosecond);

void graphics_draw_path_10k_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        namespace g = avm2::globals::flash::display::graphics;
        auto graphic = display_object::Graphic::empty(act.gc());
        const avm2::Value self = avm2::Value::object(
            avm2::StageObject::graphics(act.gc(), graphic, act.avm2().classes().graphics));
        // Path command 1 is a moveTo and takes the first two numbers, (0, 0).
        std::vector<avm2::Value> codes{avm2::Value::integer(1)},
            data{avm2::Value::number(0), avm2::Value::number(0)};
        for (int i = 0; i < SEGMENTS; ++i) {
            const auto s = segment(i);
            // Command 2 is a lineTo and eats two numbers, 3 is a curveTo and eats four. The data
            // has to keep step with the codes: 10,001 codes go with 2 + 5,000 * 2 + 5,000 * 4 =
            // 30,002 numbers.
            codes.push_back(avm2::Value::integer(i % 2 == 0 ? 2 : 3));
            if (i % 2 == 0) {
                data.push_back(avm2::Value::number(s[0]));
                data.push_back(avm2::Value::number(s[1]));
            } else {
                for (double v : s) data.push_back(avm2::Value::number(v));
            }
        }
        // The element types come from the loaded classes: drawPath takes its commands as a vector
        // of int and its data as a vector of Number.
        const avm2::SystemClassDefs& defs = act.avm2().class_defs();
        auto commands =
            avm2::vector_from_vector(act, avm2::VectorStorage::from_values(codes, defs.int_, false));
        auto numbers =
            avm2::vector_from_vector(act, avm2::VectorStorage::from_values(data, defs.number, false));
        if (!commands || !numbers) {
            state.SkipWithError("no vectors");
            return;
        }
        // The winding matters because the path crosses itself; even-odd is also the rule the cairo
        // anchor sets.
        const std::array<avm2::Value, 3> args{
            avm2::Value::object(*commands), avm2::Value::object(*numbers),
            avm2::Value::string(common::AvmString::new_utf8(act.gc(), "evenOdd"))};
        const avm2::Value fill[] = {avm2::Value::from_u32(FILL_COLOR)};
        Raster raster;
        // The vectors are reused untouched, so an iteration times the reading of them but not
        // their making.
        for (auto _ : state) {
            (void)g::clear(act, self, {});
            (void)g::begin_fill(act, self, fill);
            (void)g::draw_path(act, self, args);
            raster.draw(graphic->drawing_mut());
        }
    });
}
BENCHMARK(graphics_draw_path_10k_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(graphics_draw_path_10k_ours)
    ->Name("graphics_draw_path_10k_ours/cairo")
    ->Unit(benchmark::kMicrosecond);

// Plays a tiny movie from a temporary folder, so that the AVM1 benchmarks get a real root clip
// with a script object to draw on.
class Avm1Player {
public:
    Avm1Player() {
        // The process id keeps two benchmark runs at the same time out of each other's folder.
        dir_ =
            std::filesystem::temp_directory_path() / ("vindle-bench-graphics-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const tests::Bytes movie = tests::swf_file_frames(8, 1, tests::show_frame());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the player fetches it.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_hooks(avm1::frame_hooks_with_avm1())
                      .build();
        // The fetch only starts the load; the executor has to run it to its end before a frame can
        // be run. The lock ends with each statement, so it is not held while the executor works.
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
    }
    // The player goes before the executor its navigator was given, and the folder goes last. The
    // error code overload keeps a failed removal from throwing out of the destructor.
    ~Avm1Player() {
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    SharedPlayerRef& player() { return player_; }

private:
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
};

// The AVM1 drawing API building the benchmark path on the root clip, and the
// software renderer drawing it.
void avm1_path_anchor(benchmark::State& state) {
    // Declared outside the callback, so the player outlives all that the callback borrows from it.
    Avm1Player p;
    p.player()->lock()->mutate_with_update_context([&](UpdateContext& context) {
        using namespace vindle::avm1;
        Avm1* avm1 = context.avm1;
        DisplayObject root = context.stage->root_clip();
        Object self = script_object_of(root);
        // Without a script object the drawing calls would have no target, so the benchmark is
        // reported as an error and not as a very fast run.
        if (avm1 == nullptr || !self) {
            state.SkipWithError("the root clip has no script object");
            return;
        }
        ActivationId id;
        id.name = "[Bench]";
        // No script is running here, so the activation the drawing calls need is made by hand,
        // with the root clip and its script object.
        Activation a(context, std::move(id), 8, avm1->global_env(8).scope.get(), avm1->constant_pool.get(),
                     root, Value(self));
        Value args[4];
        Value fill[] = {Value(static_cast<double>(FILL_COLOR))};
        Raster raster;
        for (auto _ : state) {
            (void)drawing_api::clear(a, self, {});
            (void)drawing_api::begin_fill(a, self, fill);
            args[0] = Value(0.0);
            args[1] = Value(0.0);
            (void)drawing_api::move_to(a, self, std::span(args, 2));
            for (int i = 0; i < SEGMENTS; ++i) {
                const auto s = segment(i);
                for (size_t k = 0; k < 4; ++k) args[k] = Value(s[k]);
                if (i % 2 == 0)
                    (void)drawing_api::line_to(a, self, std::span(args, 2));
                else
                    (void)drawing_api::curve_to(a, self, args);
            }
            // The drawing is read from the clip itself and goes through the same Raster as ours,
            // so what differs between the two times is the building of the path and the drawing it
            // yields.
            raster.draw(root.as<vindle::display_object::MovieClip>()->drawing_mut());
        }
    });
}

void graphics_10k_segments_anchor(benchmark::State& state) { avm1_path_anchor(state); }
BENCHMARK(graphics_10k_segments_anchor)->Unit(benchmark::kMicrosecond);

// AVM1 has no call that takes a whole path, so drawPath is held against the same segment by
// segment building.
void graphics_draw_path_10k_anchor(benchmark::State& state) { avm1_path_anchor(state); }
BENCHMARK(graphics_draw_path_10k_anchor)->Unit(benchmark::kMicrosecond);

// cairo building the benchmark path (the quadratic segments as the cubics they
// equal) and filling it even-odd into a 550 x 400 image.
void cairo_path_anchor(benchmark::State& state) {
    // Surface and context are made once and reused, as the Raster is on the other side.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FRAME_WIDTH, FRAME_HEIGHT);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (auto _ : state) {
        // The fill below leaves its own colour as the source, so white has to be set again in each
        // iteration before painting.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_new_path(cr);
        cairo_move_to(cr, 0.0, 0.0);
        // The current point, kept by hand because a quadratic curve's conversion to a cubic needs
        // its start.
        double x0 = 0, y0 = 0;
        for (int i = 0; i < SEGMENTS; ++i) {
            const auto s = segment(i);
            if (i % 2 == 0) {
                cairo_line_to(cr, s[0], s[1]);
                x0 = s[0];
                y0 = s[1];
            } else {
                // curveTo(control x, control y, anchor x, anchor y).
                const double cx = s[0], cy = s[1], x = s[2], y = s[3];
                // Each cubic control point lies two thirds of the way from an end point to the
                // quadratic one. Segment 1 starts at (0, 0) with control (1, 7) and end (3, 11),
                // which gives the controls (0.67, 4.67) and (1.67, 8.33).
                cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0),
                               x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
                x0 = x;
                y0 = y;
            }
        }
        cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0);
        cairo_fill(cr);
        // Finishes pending drawing, which cairo requires before the pixels are read directly.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(cairo_path_anchor)->Name("graphics_10k_segments_anchor/cairo")->Unit(benchmark::kMicrosecond);
BENCHMARK(cairo_path_anchor)->Name("graphics_draw_path_10k_anchor/cairo")->Unit(benchmark::kMicrosecond);

// The same loop as graphics_10k_segments_ours without a Raster; the two have to build the same
// path for their times to be compared.
void graphics_10k_segments_built_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        namespace g = avm2::globals::flash::display::graphics;
        auto graphic = display_object::Graphic::empty(act.gc());
        const avm2::Value self = avm2::Value::object(
            avm2::StageObject::graphics(act.gc(), graphic, act.avm2().classes().graphics));
        std::array<avm2::Value, 4> args;
        const avm2::Value fill[] = {avm2::Value::from_u32(FILL_COLOR)};
        for (auto _ : state) {
            (void)g::clear(act, self, {});
            (void)g::begin_fill(act, self, fill);
            args[0] = args[1] = avm2::Value::number(0.0);
            (void)g::move_to(act, self, std::span(args.data(), 2));
            for (int i = 0; i < SEGMENTS; ++i) {
                const auto s = segment(i);
                for (size_t k = 0; k < 4; ++k) args[k] = avm2::Value::number(s[k]);
                if (i % 2 == 0)
                    (void)g::line_to(act, self, std::span(args.data(), 2));
                else
                    (void)g::curve_to(act, self, args);
            }
            // Handing the result to DoNotOptimize keeps the compiler from dropping the call as
            // unused.
            benchmark::DoNotOptimize(graphic->drawing_mut().distilled());
        }
    });
}
BENCHMARK(graphics_10k_segments_built_ours)->Unit(benchmark::kMicrosecond);

// The counterpart on the root clip: it stops at distilled() as well, so neither side counts any
// rendering.
void graphics_10k_segments_built_anchor(benchmark::State& state) {
    Avm1Player p;
    p.player()->lock()->mutate_with_update_context([&](UpdateContext& context) {
        using namespace vindle::avm1;
        Avm1* avm1 = context.avm1;
        DisplayObject root = context.stage->root_clip();
        Object self = script_object_of(root);
        if (avm1 == nullptr || !self) {
            state.SkipWithError("the root clip has no script object");
            return;
        }
        ActivationId id;
        id.name = "[Bench]";
        Activation a(context, std::move(id), 8, avm1->global_env(8).scope.get(), avm1->constant_pool.get(),
                     root, Value(self));
        Value args[4];
        Value fill[] = {Value(static_cast<double>(FILL_COLOR))};
        for (auto _ : state) {
            (void)drawing_api::clear(a, self, {});
            (void)drawing_api::begin_fill(a, self, fill);
            args[0] = Value(0.0);
            args[1] = Value(0.0);
            (void)drawing_api::move_to(a, self, std::span(args, 2));
            for (int i = 0; i < SEGMENTS; ++i) {
                const auto s = segment(i);
                for (size_t k = 0; k < 4; ++k) args[k] = Value(s[k]);
                if (i % 2 == 0)
                    (void)drawing_api::line_to(a, self, std::span(args, 2));
                else
                    (void)drawing_api::curve_to(a, self, args);
            }
            benchmark::DoNotOptimize(root.as<vindle::display_object::MovieClip>()->drawing_mut().distilled());
        }
    });
}
BENCHMARK(graphics_10k_segments_built_anchor)->Unit(benchmark::kMicrosecond);

std::vector<double> bench_points() {
    // Values run from -100 to 149.75 in steps of 0.25, beginning -100, -90.75, -81.5. Quarters of
    // this size are exact in a float, so the anchors lose nothing by narrowing. The numpy script
    // repeats this formula and has to change with it.
    std::vector<double> v(NUMBERS);
    for (size_t i = 0; i < NUMBERS; ++i) v[i] = static_cast<double>((i * 37) % 1000) * 0.25 - 100.0;
    return v;
}

// Stored column by column, with the translation (10, -20, 30) in elements 12 to 14: the point (1,
// 0, 0) goes to (10.5, -19.75, 29).
const std::array<float, 16> BENCH_MATRIX = {0.5f,   0.25f, -1.0f, 0.0f, 1.5f,  2.0f,   0.125f, 0.0f,
                                            -0.75f, 1.0f,  3.0f,  0.0f, 10.0f, -20.0f, 30.0f,  1.0f};

void transform_vectors_300k_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        render::Matrix3D m;
        m.raw = BENCH_MATRIX;
        const avm2::Value self = avm2::Value::object(avm2::Matrix3DObject::create(act, m));
        std::vector<avm2::Value> in;
        for (double d : bench_points()) in.push_back(avm2::Value::number(d));
        const avm2::SystemClassDefs& defs = act.avm2().class_defs();
        auto vin = avm2::vector_from_vector(act, avm2::VectorStorage::from_values(in, defs.number, false));
        // Starts without elements, unlike the input, so it is the first call that finds it empty.
        auto vout = avm2::vector_from_vector(act, avm2::VectorStorage(defs.number, false));
        if (!vin || !vout) {
            state.SkipWithError("no vectors");
            return;
        }
        const std::array<avm2::Value, 2> args{avm2::Value::object(*vin), avm2::Value::object(*vout)};
        for (auto _ : state) {
            (void)avm2::globals::flash::geom::matrix3d::transform_vectors(act, self, args);
            benchmark::DoNotOptimize(vout->as<avm2::VectorObjectData>());
        }
    });
}
BENCHMARK(transform_vectors_300k_ours)->Unit(benchmark::kMicrosecond);

void transform_vectors_300k_anchor(benchmark::State& state) {
    std::vector<float> in;
    for (double d : bench_points()) in.push_back(static_cast<float>(d));
    std::vector<float> out(NUMBERS);
    const auto& m = BENCH_MATRIX;
    for (auto _ : state) {
        // Steps by whole points and would leave out an incomplete last one. For the first point, x
        // becomes -50 - 136.125 + 61.125 + 10 = -115.
        for (size_t k = 0; k + 2 < NUMBERS; k += 3) {
            const float x = in[k], y = in[k + 1], z = in[k + 2];
            out[k] = x * m[0] + y * m[4] + z * m[8] + m[12];
            out[k + 1] = x * m[1] + y * m[5] + z * m[9] + m[13];
            out[k + 2] = x * m[2] + y * m[6] + z * m[10] + m[14];
        }
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the stored results as read, so the loop over them cannot be
        // removed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(transform_vectors_300k_anchor)->Unit(benchmark::kMicrosecond);

// The median of 21 calls an iteration, as the numpy side reports, in manual
// time over the same fixed count so that the two names pair.
void transform_vectors_300k_numpy_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        render::Matrix3D m;
        m.raw = BENCH_MATRIX;
        const avm2::Value self = avm2::Value::object(avm2::Matrix3DObject::create(act, m));
        std::vector<avm2::Value> in;
        for (double d : bench_points()) in.push_back(avm2::Value::number(d));
        const avm2::SystemClassDefs& defs = act.avm2().class_defs();
        auto vin = avm2::vector_from_vector(act, avm2::VectorStorage::from_values(in, defs.number, false));
        auto vout = avm2::vector_from_vector(act, avm2::VectorStorage(defs.number, false));
        if (!vin || !vout) {
            state.SkipWithError("no vectors");
            return;
        }
        const std::array<avm2::Value, 2> args{avm2::Value::object(*vin), avm2::Value::object(*vout)};
        (void)avm2::globals::flash::geom::matrix3d::transform_vectors(act, self, args);
        // The call before this loop has already filled the output vector once untimed, as the
        // script's first step() does for numpy.
        for (auto _ : state) {
            std::vector<double> times;
            for (int r = 0; r < 21; ++r) {
                const auto start = std::chrono::steady_clock::now();
                (void)avm2::globals::flash::geom::matrix3d::transform_vectors(act, self, args);
                benchmark::DoNotOptimize(vout->as<avm2::VectorObjectData>());
                // The clock is read before push_back runs, so growing this vector is not counted.
                times.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::sort(times.begin(), times.end());
            // Of 21 sorted times this is index 10, with ten on either side, so a single slow call
            // does not shift the result.
            state.SetIterationTime(times[times.size() / 2]);
        }
    });
}
BENCHMARK(transform_vectors_300k_numpy_ours)
    ->Name("transform_vectors_300k_ours/numpy")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

// numpy's float32 product over the same points, timed by python3 itself (the
// median of 21 rounds after one untimed), so the interpreter's start-up is
// not counted. Debian's python3 is the one with numpy.
void transform_vectors_300k_numpy_anchor(benchmark::State& state) {
    std::string m;
    // Six decimals hold every entry of the matrix exactly, and Python accepts the trailing comma
    // in the list.
    for (float v : BENCH_MATRIX) m += std::to_string(v) + ",";
    // Reshaping to 4 x 4 makes each stored column a row, so multiplying row points by the block
    // gives x * m[0] + y * m[4] + z * m[8], as in the plain loop.
    const std::string script =
        "import numpy as np, time, statistics\n"
        "raw = np.array([" +
        m +
        "], dtype=np.float32).reshape(4, 4)\n"
        "block, translation = raw[:3, :3], raw[3, :3]\n"
        "n = " +
        std::to_string(NUMBERS) +
        "\n"
        "points = (((np.arange(n) * 37) % 1000) * 0.25 - 100.0).astype(np.float32)\n"
        "def step():\n"
        "    return (points.reshape(-1, 3) @ block + translation).ravel()\n"
        "step()\n"
        "times = []\n"
        "for _ in range(21):\n"
        "    t = time.perf_counter(); out = step(); times.append(time.perf_counter() - t)\n"
        "print(statistics.median(times))\n";
    const std::string path = "/tmp/vindle-bench-numpy-" + std::to_string(::getpid()) + ".py";
    std::ofstream(path) << script;
    // Each iteration starts a new interpreter and takes the median it prints; the time of the
    // process itself is not used.
    for (auto _ : state) {
        std::string out;
        if (FILE* p = ::popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r")) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            // A failing exit, such as a missing numpy, discards any partial output so that it is
            // not read as a time.
            if (::pclose(p) != 0) out.clear();
        }
        // Text that is not a number parses as 0, so the check below catches it together with the
        // empty case.
        const double seconds = out.empty() ? -1.0 : std::strtod(out.c_str(), nullptr);
        if (seconds <= 0) {
            state.SkipWithError("python3 with numpy did not run");
            // Leaves the loop instead of returning, so that the script file is still removed
            // below.
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(path);
}
// Manual time and three iterations, matching the registration of our side.
BENCHMARK(transform_vectors_300k_numpy_anchor)
    ->Name("transform_vectors_300k_anchor/numpy")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
