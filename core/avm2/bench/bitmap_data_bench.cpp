// BitmapData's natives from script against the bitmap operations they call,
// on 2048 x 2048 pixels: fillRect, copyPixels, colorTransform and threshold.
// The script path adds the method lookup, the argument coercion and the
// conversion of the Rectangle, Point and ColorTransform objects. Goal:
// ours / anchor <= 1.05. The two sides of each pair are timed in one stream
// of calls that alternates them (see `time_paired`), so their rows carry
// "/manual_time".
//
// The /pixman pairs: fillRect, copyPixels and colorTransform against pixman
// doing the same on the same premultiplied 32-bit pixels (a solid
// fill; an OVER composite of the source; a composite through a per-channel
// mask of the multipliers, then an ADD of the offsets, which pixman can only
// add, so that pair's transform has no negative offset). pixman has no
// compare-and-select, so threshold has no pixman pair. Goal: ours / anchor <= 1.5.
//
// pixel_loop_512: a frame of fixtures/PixelLoop.hx, a getPixel32/setPixel32
// loop over 512 x 512 pixels in the player, against the same Haxe loop over
// a haxe.io.Bytes buffer (fixtures/PixelBytes.hx) under `neko` (goal: ours /
// anchor < 0.5) and `node --jitless` (goal <= 1.0). The anchors time their
// rounds themselves, so process start-up is not counted.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/avm2/bench/bench_movies.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/bitmap/operations.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

constexpr int SIDE = 2048;

struct Scene {
    Object target, source;
    Value rect, point, transform;
    bitmap::BitmapData target_pixels, source_pixels;  // kept alive by their objects

    void trace(gc::Tracer& t) const {
        target.trace(t);
        source.trace(t);
        rect.trace(t);
        point.trace(t);
        transform.trace(t);
    }
};

struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
        if (scene) scene->trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<Avm2> avm2;
    std::optional<Scene> scene;
};

ClassObject library_class(Activation& act, std::string_view package, std::string_view name) {
    Namespace ns =
        Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::VM_INTERNAL);
    auto value = Domain::get_defined_value(act, act.avm2().playerglobals_domain,
                                           QName(ns, act.strings().intern_static(name)));
    return *ClassObject::from_object(value->as_object());
}

Value call(Activation& act, Object o, std::string_view name, std::span<const Value> args) {
    Multiname m = Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                       common::AvmString::new_utf8(act.gc(), name));
    auto r = call_property(act, Value::object(o), m, args);
    return r ? *r : Value::undefined();
}

Value num(double v) { return Value::number(v); }

Scene make_scene(Activation& act) {
    ClassObject bitmap_data = library_class(act, "flash.display", "BitmapData");
    const Value t_args[] = {num(SIDE), num(SIDE), Value::boolean(true), Value::from_u32(0x80336699)};
    const Value s_args[] = {num(SIDE), num(SIDE), Value::boolean(true), Value::from_u32(0xC0FF8040)};
    Scene s;
    s.target = bitmap_data.construct_with_args(act, t_args)->as_object();
    s.source = bitmap_data.construct_with_args(act, s_args)->as_object();
    const Value r_args[] = {num(0), num(0), num(SIDE), num(SIDE)};
    s.rect = *library_class(act, "flash.geom", "Rectangle").construct_with_args(act, r_args);
    const Value p_args[] = {num(0), num(0)};
    s.point = *library_class(act, "flash.geom", "Point").construct_with_args(act, p_args);
    const Value c_args[] = {num(0.5), num(0.75), num(1), num(1), num(10), num(-20), num(30), num(0)};
    s.transform = *library_class(act, "flash.geom", "ColorTransform").construct_with_args(act, c_args);
    s.target_pixels = s.target.as<BitmapDataObjectData>()->bitmap_data();
    s.source_pixels = s.source.as<BitmapDataObjectData>()->bitmap_data();
    return s;
}

// Runs `f(activation, scene)` with the class library loaded. Every benchmark
// works on the one scene, made on first use, so that the two sides of a pair
// touch the same pixel memory: two scenes of their own would differ in the
// addresses and cache footprint of their 32 MiB of pixels (about the size of
// the last-level cache), which moves the timings by more than the script path
// costs.
template <class F>
void with_scene(F&& f) {
    // Never freed: it outlives the library's statics it refers to.
    static auto* arena = new gc::Arena<Root>([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena->mutate([&](gc::Mutation& mc, Root& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        if (!root.scene) {
            Avm2::load_player_globals(act);
            root.avm2->error_builder = &globals::library_error_builder();
            root.scene = make_scene(act);
            mc.write_barrier(&root);
        }
        f(act, *root.scene);
    });
}

// Both sides of a pair are timed call by call in one stream that alternates
// them, and each side's benchmark reports its own calls' times (manual time).
// Every call streams 16 to 32 MiB, so it runs at the speed of memory, and
// this machine's memory throughput drifts by a fifth and more from one second
// to the next (other programs, the host). Two benchmarks timed in windows of
// their own, half a second a repetition, compared those windows more than
// the script path: ratios of 0.85 to 1.15 for the same pixel loop on the same
// pixels. Timed call against call, the sides share every window. (The CPU
// time column counts whatever calls a benchmark happened to run, its
// partner's too: only the manual time is a side's own.)
struct PairedTimes {
    enum Side { OURS, ANCHOR };
    std::deque<double> waiting[2];  // times measured, not yet reported
    bool ours_first = true;
};

// Reports `side`'s calls of `ours` and `anchor`: a time the partner's
// benchmark measured is reported first; when none waits, one call of each
// side runs, the first of the two changing every time, and the partner's time
// is kept for its benchmark.
template <class Ours, class Anchor>
void time_paired(benchmark::State& state, PairedTimes& times, PairedTimes::Side side, Ours&& ours,
                 Anchor&& anchor) {
    // Enough for the repetitions of one side run before the other's, as
    // without random interleaving; older times give way past it.
    constexpr size_t KEPT = size_t{1} << 16;
    auto timed = [](auto& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::deque<double>& mine = times.waiting[side];
    std::deque<double>& theirs = times.waiting[1 - side];
    for (auto _ : state) {
        if (mine.empty()) {
            double t[2];
            if (times.ours_first) {
                t[PairedTimes::OURS] = timed(ours);
                t[PairedTimes::ANCHOR] = timed(anchor);
            } else {
                t[PairedTimes::ANCHOR] = timed(anchor);
                t[PairedTimes::OURS] = timed(ours);
            }
            times.ours_first = !times.ours_first;
            mine.push_back(t[side]);
            theirs.push_back(t[1 - side]);
            if (theirs.size() > KEPT) theirs.pop_front();
        }
        state.SetIterationTime(mine.front());
        mine.pop_front();
    }
}

void fill_rect_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    with_scene([&](Activation& act, Scene& s) {
        uint32_t c = 0xFF000000;
        time_paired(
            state, times, side,
            [&] {
                const Value args[] = {s.rect, Value::from_u32(c++)};
                call(act, s.target, "fillRect", args);
            },
            [&] { bitmap::fill_rect(act.gc(), nullptr, s.target_pixels, 0, 0, SIDE, SIDE, c++); });
    });
}
void fill_rect_ours(benchmark::State& state) { fill_rect_pair(state, PairedTimes::OURS); }
void fill_rect_anchor(benchmark::State& state) { fill_rect_pair(state, PairedTimes::ANCHOR); }
BENCHMARK(fill_rect_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fill_rect_anchor)->UseManualTime()->Unit(benchmark::kMillisecond);

void copy_pixels_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    with_scene([&](Activation& act, Scene& s) {
        const Value args[] = {Value::object(s.source), s.rect,        s.point,
                              Value::null(),           Value::null(), Value::boolean(true)};
        time_paired(
            state, times, side, [&] { call(act, s.target, "copyPixels", args); },
            [&] {
                bitmap::copy_pixels(act.gc(), nullptr, s.target_pixels, s.source_pixels, 0, 0, SIDE, SIDE, 0,
                                    0, true);
            });
    });
}
void copy_pixels_ours(benchmark::State& state) { copy_pixels_pair(state, PairedTimes::OURS); }
void copy_pixels_anchor(benchmark::State& state) { copy_pixels_pair(state, PairedTimes::ANCHOR); }
BENCHMARK(copy_pixels_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(copy_pixels_anchor)->UseManualTime()->Unit(benchmark::kMillisecond);

void color_transform_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    with_scene([&](Activation& act, Scene& s) {
        const Value args[] = {s.rect, s.transform};
        swf::ColorTransform ct;
        ct.r_multiply = swf::Fixed8::from_bits(128);
        ct.g_multiply = swf::Fixed8::from_bits(192);
        ct.r_add = 10;
        ct.g_add = -20;
        ct.b_add = 30;
        time_paired(
            state, times, side, [&] { call(act, s.target, "colorTransform", args); },
            [&] { bitmap::color_transform(act.gc(), nullptr, s.target_pixels, 0, 0, SIDE, SIDE, ct); });
    });
}
void color_transform_ours(benchmark::State& state) { color_transform_pair(state, PairedTimes::OURS); }
void color_transform_anchor(benchmark::State& state) { color_transform_pair(state, PairedTimes::ANCHOR); }
BENCHMARK(color_transform_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(color_transform_anchor)->UseManualTime()->Unit(benchmark::kMillisecond);

void threshold_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    with_scene([&](Activation& act, Scene& s) {
        const Value args[] = {Value::object(s.source),
                              s.rect,
                              s.point,
                              Value::string(common::AvmString::new_utf8(act.gc(), ">=")),
                              Value::from_u32(0x80808080),
                              Value::from_u32(0xFF00FF00),
                              Value::from_u32(0xFFFFFFFF),
                              Value::boolean(true)};
        time_paired(
            state, times, side, [&] { call(act, s.target, "threshold", args); },
            [&] {
                benchmark::DoNotOptimize(bitmap::threshold(act.gc(), nullptr, s.target_pixels,
                                                           s.source_pixels, 0, 0, SIDE, SIDE, 0, 0,
                                                           bitmap::ThresholdOperation::GreaterThanOrEquals,
                                                           0x80808080, 0xFF00FF00, 0xFFFFFFFF, true));
            });
    });
}
void threshold_ours(benchmark::State& state) { threshold_pair(state, PairedTimes::OURS); }
void threshold_anchor(benchmark::State& state) { threshold_pair(state, PairedTimes::ANCHOR); }
BENCHMARK(threshold_ours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(threshold_anchor)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- pixman

// pixman images over the scene's own pixels, so that both sides of a pair
// work on the same memory: buffers of their own differ in physical placement
// from process to process, and calls alternating over 64 MiB instead of 32
// find less of their pixels in the last-level cache. The scene stores red in
// the low byte, pixman's fast paths are for a8r8g8b8 (blue there): pixman's
// red is our blue, which changes no cost, and the colour transform's
// multipliers and offsets are given to it swapped to match.
struct PixmanScene {
    explicit PixmanScene(Scene& s)
        : target_bits(bits_of(s.target_pixels)),
          target(pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, target_bits, SIDE * 4)),
          source(pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, bits_of(s.source_pixels), SIDE * 4)) {}
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;
    ~PixmanScene() {
        pixman_image_unref(target);
        pixman_image_unref(source);
    }
    static uint32_t* bits_of(const bitmap::BitmapData& b) { return &b.write()->pixels.data()->value; }

    uint32_t* target_bits;
    pixman_image_t* target;
    pixman_image_t* source;
};

// Made on first use; the scene's pixel vectors never change size, so their
// memory stays where the images point.
PixmanScene& pixman_scene(Scene& s) {
    static PixmanScene p(s);
    return p;
}

void fill_rect_pixman_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    with_scene([&](Activation& act, Scene& s) {
        PixmanScene& p = pixman_scene(s);
        uint32_t c = 0xFF000000;
        time_paired(
            state, times, side,
            [&] {
                const Value args[] = {s.rect, Value::from_u32(c++)};
                call(act, s.target, "fillRect", args);
            },
            [&] {
                pixman_fill(p.target_bits, SIDE, 32, 0, 0, SIDE, SIDE, c++);
                benchmark::ClobberMemory();
            });
    });
}
void fill_rect_pixman_ours(benchmark::State& state) { fill_rect_pixman_pair(state, PairedTimes::OURS); }
void fill_rect_pixman_anchor(benchmark::State& state) { fill_rect_pixman_pair(state, PairedTimes::ANCHOR); }
BENCHMARK(fill_rect_pixman_ours)
    ->Name("fill_rect_ours/pixman")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fill_rect_pixman_anchor)
    ->Name("fill_rect_anchor/pixman")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void copy_pixels_pixman_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    with_scene([&](Activation& act, Scene& s) {
        PixmanScene& p = pixman_scene(s);
        const Value args[] = {Value::object(s.source), s.rect,        s.point,
                              Value::null(),           Value::null(), Value::boolean(true)};
        time_paired(
            state, times, side, [&] { call(act, s.target, "copyPixels", args); },
            [&] {
                pixman_image_composite32(PIXMAN_OP_OVER, p.source, nullptr, p.target, 0, 0, 0, 0, 0, 0, SIDE,
                                         SIDE);
                benchmark::ClobberMemory();
            });
    });
}
void copy_pixels_pixman_ours(benchmark::State& state) { copy_pixels_pixman_pair(state, PairedTimes::OURS); }
void copy_pixels_pixman_anchor(benchmark::State& state) {
    copy_pixels_pixman_pair(state, PairedTimes::ANCHOR);
}
BENCHMARK(copy_pixels_pixman_ours)
    ->Name("copy_pixels_ours/pixman")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(copy_pixels_pixman_anchor)
    ->Name("copy_pixels_anchor/pixman")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void color_transform_pixman_pair(benchmark::State& state, PairedTimes::Side side) {
    static PairedTimes times;
    // Our red in pixman's blue, as above.
    const pixman_color_t multipliers{0xFFFF, 0xC000, 0x8000, 0xFFFF};
    const pixman_color_t offsets{30 * 257, 20 * 257, 10 * 257, 0};
    pixman_image_t* mask = pixman_image_create_solid_fill(&multipliers);
    pixman_image_set_component_alpha(mask, 1);
    pixman_image_t* add = pixman_image_create_solid_fill(&offsets);
    with_scene([&](Activation& act, Scene& s) {
        PixmanScene& p = pixman_scene(s);
        const Value c_args[] = {num(0.5), num(0.75), num(1), num(1), num(10), num(20), num(30), num(0)};
        const Value transform =
            *library_class(act, "flash.geom", "ColorTransform").construct_with_args(act, c_args);
        const Value args[] = {s.rect, transform};
        time_paired(
            state, times, side, [&] { call(act, s.target, "colorTransform", args); },
            [&] {
                pixman_image_composite32(PIXMAN_OP_SRC, p.target, mask, p.target, 0, 0, 0, 0, 0, 0, SIDE,
                                         SIDE);
                pixman_image_composite32(PIXMAN_OP_ADD, add, nullptr, p.target, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
                benchmark::ClobberMemory();
            });
    });
    pixman_image_unref(mask);
    pixman_image_unref(add);
}
void color_transform_pixman_ours(benchmark::State& state) {
    color_transform_pixman_pair(state, PairedTimes::OURS);
}
void color_transform_pixman_anchor(benchmark::State& state) {
    color_transform_pixman_pair(state, PairedTimes::ANCHOR);
}
BENCHMARK(color_transform_pixman_ours)
    ->Name("color_transform_ours/pixman")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(color_transform_pixman_anchor)
    ->Name("color_transform_anchor/pixman")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- the pixel loop

// Rounds a side times per iteration: the anchors' programs print the median
// of this many rounds, and ours reports the median of as many frames.
constexpr int PIXEL_ROUNDS = 9;

void pixel_loop_512_ours(benchmark::State& state) {
    static const auto movie = bench_movies::haxe_swf("PixelLoop");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = bench_movies::movie_player(*movie, "file:///bench/pixels.swf");
    const double before = bench_movies::static_number(*player->lock(), "PixelLoop", "frames");
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<double> times;
        for (int r = 0; r < PIXEL_ROUNDS; ++r) {
            const auto start = std::chrono::steady_clock::now();
            player->lock()->run_frame();
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ++frames;
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2]);
    }
    if (bench_movies::static_number(*player->lock(), "PixelLoop", "frames") !=
        before + static_cast<double>(frames))
        state.SkipWithError("the loop did not run every frame");
}

// The median seconds of a round that fixtures/PixelBytes.hx printed under
// `runner` ("neko" or "node --jitless"); negative when it failed.
double pixel_bytes_round(const std::string& runner) {
    const bool neko = runner == "neko";
    const std::string rounds = "-D rounds=" + std::to_string(PIXEL_ROUNDS);
    static const auto js = bench_movies::haxe_build("PixelBytes", "js", rounds);
    static const auto n = bench_movies::haxe_build("PixelBytes", "neko", rounds);
    const auto& program = neko ? n : js;
    if (!program) return -1;
    const std::string out = bench_movies::output_of(runner + " " + program->string() + " 2>/dev/null");
    if (out.empty()) return -1;
    return std::strtod(out.c_str(), nullptr);
}

void pixel_loop_512_anchor(benchmark::State& state, const std::string& runner) {
    if (!bench_movies::run_quietly("command -v " + runner.substr(0, runner.find(' ')))) {
        state.SkipWithError((runner + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        const double seconds = pixel_bytes_round(runner);
        if (seconds <= 0) {
            state.SkipWithError("the Haxe program failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

const int pixel_loop_registered = [] {
    for (const char* anchor : {"neko", "node_jitless"}) {
        // Both sides in manual time over the same fixed count, so that their
        // names pair.
        benchmark::RegisterBenchmark((std::string("pixel_loop_512_ours/") + anchor).c_str(),
                                     pixel_loop_512_ours)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        const std::string runner = std::string(anchor) == "neko" ? "neko" : "node --jitless";
        benchmark::RegisterBenchmark((std::string("pixel_loop_512_anchor/") + anchor).c_str(),
                                     [runner](benchmark::State& s) { pixel_loop_512_anchor(s, runner); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
