// A mouse move over 10,000 overlapping AS3 sprites (fixtures/MouseSprites.hx):
// the pointer steps between two points over the row, so every move changes
// the sprite under it. Both cases are one `Player::handle_input_event` mouse
// move each, which runs `update_mouse_state` (pick, hover, cursor) and the AS3
// step of pointer delivery.
//
// Ours: every sprite listens to rollOver and mouseMove, so each move delivers
// rollOut, rollOver and a bubbling mouseMove to scripts.
// Anchor: the same movie and the same pick without any listener.
// Counters: "objects", the root clip's children; "heard", the listener calls
// the movie counted (two a move in ours, none in the anchor).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/avm1/player_engine.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/property_access.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace vindle {
namespace {

std::vector<uint8_t> movie_bytes() {
    std::ifstream in(std::string(VINDLE_SOURCE_DIR) + "/core/avm2/bench/fixtures/mouse_sprites.swf",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A player that ran the movie's first frames (the sprites are made and shown).
SharedPlayerRef sprites_player(const char* url) {
    FrameHooks hooks = avm1::frame_hooks_with_avm1();
    avm2::install(hooks);
    // The window is the movie's size, so window pixels are stage pixels.
    SharedPlayerRef player =
        PlayerBuilder()
            .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{600, 100, 1.0}))
            .with_hooks(std::move(hooks))
            .with_autoplay(true)
            .build();
    auto p = player->lock();
    p->mutate_with_update_context([&](UpdateContext& context) {
        auto data = common::SwfMovieData::from_data(movie_bytes(), url, std::nullopt, std::nullopt);
        if (data) context.set_root_movie(common::SwfMovie::make(context.gc(), std::move(*data)));
    });
    for (int i = 0; i < 3; ++i) p->tick(1000.0 / 30.0);
    return player;
}

// The root clip's children and the listener calls the movie counted.
void count(benchmark::State& state, Player& p) {
    p.mutate_with_update_context([&](UpdateContext& context) {
        if (!context.stage || !context.stage->root_clip() || context.avm2 == nullptr) return;
        state.counters["objects"] =
            static_cast<double>(context.stage->root_clip()->raw_container()->num_children());
        avm2::Activation act = avm2::player_activation(context, context.avm2->stage_domain);
        const avm2::Namespace ns = act.avm2().namespaces.public_for(act.avm2().root_api_version);
        auto cls = avm2::Domain::get_defined_value(
            act, context.avm2->stage_domain, avm2::QName(ns, act.strings().intern_static("MouseSprites")));
        if (!cls) return;
        auto heard = avm2::get_property(act, *cls,
                                        avm2::Multiname::new_qname(ns, act.strings().intern_static("heard")));
        if (heard) state.counters["heard"] = heard->as_f64();
    });
}

void run(benchmark::State& state, const char* url) {
    SharedPlayerRef player = sprites_player(url);
    auto p = player->lock();
    int64_t i = 0;
    for (auto _ : state) {
        // 100 and 101 pixels lie over different sprites of the row.
        const double x = (i++ & 1) ? 101.0 : 100.0;
        benchmark::DoNotOptimize(p->handle_input_event(PlayerEvent::mouse_move(x, 10.0)));
    }
    count(state, *p);
}

void mouse_move_sprites_ours(benchmark::State& state) { run(state, "file:///bench/sprites.swf?listen"); }
BENCHMARK(mouse_move_sprites_ours)->Unit(benchmark::kMicrosecond);

void mouse_move_sprites_anchor(benchmark::State& state) { run(state, "file:///bench/sprites.swf"); }
BENCHMARK(mouse_move_sprites_anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vindle
