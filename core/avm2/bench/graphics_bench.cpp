// The Graphics natives and Matrix3D.transformVectors against their anchors:
//
// - graphics_10k_segments: a shape's drawing cleared and built from a moveTo
//   and 10,000 segments (lineTo and curveTo taking turns) through the AS3
//   Graphics natives, then handed to the renderer's form (`distilled`); the
//   anchor is the AVM1 drawing API building and handing over the same path
//   on a movie's root clip. Goal: ours / anchor <= 1.0.
// - graphics_draw_path_10k: the same path through one drawPath call with its
//   command and data vectors made once; same anchor and goal.
// - transform_vectors_300k: transformVectors over 300,000 numbers into a
//   vector of the same length; the anchor is the float32 product numpy
//   computes for the same data (100,000 points times the 3x4 block, plus the
//   translation), written as the plain loop over float arrays.
//   Goal: ours / anchor <= 2.0.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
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
#include "tests/tools/swf_builder.hpp"

namespace {

using namespace vindle;

constexpr int SEGMENTS = 10000;
constexpr size_t NUMBERS = 300000;

struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<avm2::Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<avm2::Avm2> avm2;
};

// The segment i of the benchmark path: its end point (and control point).
std::array<double, 4> segment(int i) {
    return {static_cast<double>(i % 500), static_cast<double>((i * 7) % 400),
            static_cast<double>((i * 3) % 500), static_cast<double>((i * 11) % 400)};
}

template <class F>
void with_avm2(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        root.avm2->error_builder = &avm2::globals::library_error_builder();
        avm2::Activation act = avm2::Activation::from_nothing(*root.avm2, mc);
        avm2::Avm2::load_player_globals(act);
        f(act);
    });
}

void graphics_10k_segments_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        namespace g = avm2::globals::flash::display::graphics;
        auto graphic = display_object::Graphic::empty(act.gc());
        const avm2::Value self = avm2::Value::object(
            avm2::StageObject::graphics(act.gc(), graphic, act.avm2().classes().graphics));
        std::array<avm2::Value, 4> args;
        for (auto _ : state) {
            (void)g::clear(act, self, {});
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
            benchmark::DoNotOptimize(graphic->drawing_mut().distilled());
        }
    });
}
BENCHMARK(graphics_10k_segments_ours)->Unit(benchmark::kMicrosecond);

void graphics_draw_path_10k_ours(benchmark::State& state) {
    with_avm2([&](avm2::Activation& act) {
        namespace g = avm2::globals::flash::display::graphics;
        auto graphic = display_object::Graphic::empty(act.gc());
        const avm2::Value self = avm2::Value::object(
            avm2::StageObject::graphics(act.gc(), graphic, act.avm2().classes().graphics));
        std::vector<avm2::Value> codes{avm2::Value::integer(1)},
            data{avm2::Value::number(0), avm2::Value::number(0)};
        for (int i = 0; i < SEGMENTS; ++i) {
            const auto s = segment(i);
            codes.push_back(avm2::Value::integer(i % 2 == 0 ? 2 : 3));
            if (i % 2 == 0) {
                data.push_back(avm2::Value::number(s[0]));
                data.push_back(avm2::Value::number(s[1]));
            } else {
                for (double v : s) data.push_back(avm2::Value::number(v));
            }
        }
        const avm2::SystemClassDefs& defs = act.avm2().class_defs();
        auto commands =
            avm2::vector_from_vector(act, avm2::VectorStorage::from_values(codes, defs.int_, false));
        auto numbers =
            avm2::vector_from_vector(act, avm2::VectorStorage::from_values(data, defs.number, false));
        if (!commands || !numbers) {
            state.SkipWithError("no vectors");
            return;
        }
        const std::array<avm2::Value, 3> args{
            avm2::Value::object(*commands), avm2::Value::object(*numbers),
            avm2::Value::string(common::AvmString::new_utf8(act.gc(), "evenOdd"))};
        for (auto _ : state) {
            (void)g::clear(act, self, {});
            (void)g::draw_path(act, self, args);
            benchmark::DoNotOptimize(graphic->drawing_mut().distilled());
        }
    });
}
BENCHMARK(graphics_draw_path_10k_ours)->Unit(benchmark::kMicrosecond);

class Avm1Player {
public:
    Avm1Player() {
        dir_ =
            std::filesystem::temp_directory_path() / ("vindle-bench-graphics-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const tests::Bytes movie = tests::swf_file_frames(8, 1, tests::show_frame());
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_hooks(avm1::frame_hooks_with_avm1())
                      .build();
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
    }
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

void graphics_10k_segments_anchor(benchmark::State& state) {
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
        for (auto _ : state) {
            (void)drawing_api::clear(a, self, {});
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
BENCHMARK(graphics_10k_segments_anchor)->Unit(benchmark::kMicrosecond);

std::vector<double> bench_points() {
    std::vector<double> v(NUMBERS);
    for (size_t i = 0; i < NUMBERS; ++i) v[i] = static_cast<double>((i * 37) % 1000) * 0.25 - 100.0;
    return v;
}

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
        for (size_t k = 0; k + 2 < NUMBERS; k += 3) {
            const float x = in[k], y = in[k + 1], z = in[k + 2];
            out[k] = x * m[0] + y * m[4] + z * m[8] + m[12];
            out[k + 1] = x * m[1] + y * m[5] + z * m[9] + m[13];
            out[k + 2] = x * m[2] + y * m[6] + z * m[10] + m[14];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(transform_vectors_300k_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
