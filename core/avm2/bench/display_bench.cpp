// The AS3 display classes against their anchors in the same run, each side a
// movie run frame by frame in the player:
//
// - display_properties: a frame of fixtures/DisplayProps.hx reads and writes
//   x, y, rotation, alpha and scaleX of a sprite 200,000 times each; the
//   anchor is the same loop on _x, _y, _rotation, _alpha and _xscale of a clip
//   in an AVM1 movie (fixtures/display_props.js). Goal: ours / anchor <= 0.5.
// - display_children: a frame of fixtures/DisplayChildren.hx makes 10,000
//   addChild, 10,000 setChildIndex and 10,000 removeChild calls on the root
//   clip; the anchor is the timeline of an AS3 movie placing 10,000 clips of
//   a sprite holding the same square on one frame and removing them on the
//   next (one iteration: one script frame against one timeline cycle of two
//   frames). Goal: ours / anchor <= 1.5.
#include <benchmark/benchmark.h>

#include "core/avm2/bench/bench_movies.hpp"
#include "tests/tools/swf_builder.hpp"

namespace {

using namespace vindle;
using namespace vindle::bench_movies;

void display_properties_ours(benchmark::State& state) {
    auto movie = haxe_swf("DisplayProps");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/props.swf");
    for (auto _ : state) player->lock()->run_frame();
    if (first_child_x(*player->lock()) != 200000.0) state.SkipWithError("the loop did not run");
}
BENCHMARK(display_properties_ours)->Unit(benchmark::kMillisecond);

void display_properties_anchor(benchmark::State& state) {
    auto movie = js_avm1_swf("display_props");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/props.swf");
    for (auto _ : state) player->lock()->run_frame();
    if (first_child_x(*player->lock()) != 200000.0) state.SkipWithError("the loop did not run");
}
BENCHMARK(display_properties_anchor)->Unit(benchmark::kMillisecond);

constexpr int CLIPS = 10000;

void display_children_ours(benchmark::State& state) {
    auto movie = haxe_swf("DisplayChildren");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/children.swf");
    for (auto _ : state) player->lock()->run_frame();
    if (root_children(*player->lock()) != 0) state.SkipWithError("the script left children behind");
}
BENCHMARK(display_children_ours)->Unit(benchmark::kMillisecond)->Iterations(20);

// An AS3 movie whose timeline places the clips on odd frames and removes them
// on even ones, for `cycles` cycles (no loop back).
std::vector<uint8_t> timeline_movie(int cycles) {
    using namespace vindle::tests;
    Bytes place, remove;
    for (int d = 0; d < CLIPS; ++d) {
        // PlaceObject2 of character 2 at depth d + 1.
        const uint16_t depth = static_cast<uint16_t>(d + 1);
        Bytes p = tag(tag_codes::PLACE_OBJECT2,
                      {0x02, static_cast<uint8_t>(depth), static_cast<uint8_t>(depth >> 8), 2, 0});
        place.insert(place.end(), p.begin(), p.end());
        Bytes r = remove_object2(depth);
        remove.insert(remove.end(), r.begin(), r.end());
    }
    // A 20 x 20 red square (1) inside a one-frame sprite (2); ActionScript 3.
    Bytes tags = concat({file_attributes(0x08), define_shape(1, 400, 400),
                         define_sprite(2, 1, concat({place_object1(1, 1, 0, 0), show_frame()}))});
    for (int c = 0; c < cycles; ++c) tags = concat({tags, place, show_frame(), remove, show_frame()});
    return swf_file_frames(10, static_cast<uint16_t>(2 * cycles), tags);
}

void display_children_anchor(benchmark::State& state) {
    constexpr int iterations = 20;
    SharedPlayerRef player = movie_player(timeline_movie(iterations + 1), "file:///bench/timeline.swf");
    if (root_children(*player->lock()) != static_cast<size_t>(CLIPS)) {
        state.SkipWithError("the timeline placed no clips");
        return;
    }
    for (auto _ : state) {
        player->lock()->run_frame();  // removes
        player->lock()->run_frame();  // places
    }
    if (root_children(*player->lock()) != static_cast<size_t>(CLIPS))
        state.SkipWithError("the timeline did not place again");
}
BENCHMARK(display_children_anchor)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
