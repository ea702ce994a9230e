// A task wake-up through the event loop against a bare SDL user-event ping, in
// the same run:
//
//   RunTask_ours / RunTask_anchor   one wake-up posted and run on the loop (goal <= 1.5)
//
// Ours: the executor posts a resumption (VindleEvent::RunTask carrying the job
// and a weak handle on the executor, moved once into the locked queue, which
// pushes the SDL user event), the loop waits for the SDL event, takes the
// queue and runs the job. Anchor: SDL_PushEvent then SDL_WaitEvent. On a
// Release build on a loaded machine ours is about 1.7x to 2x the anchor (it was
// 2.5x while the job waited in a second locked queue and the event's two
// callables, each holding a weak handle, were made on the heap): what is left
// is the queue's lock, the event record and the weak handle's counts.

#include <SDL.h>

#include <benchmark/benchmark.h>

#include <deque>

#include "desktop/player/executor.hpp"

namespace vindle::desktop {
namespace {

Uint32 user_type() {
    static const Uint32 type = [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_Init(SDL_INIT_EVENTS);
        return SDL_RegisterEvents(1);
    }();
    return type;
}

void RunTask_anchor(benchmark::State& state) {
    const Uint32 type = user_type();
    uint64_t ran = 0;
    for (auto _ : state) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
        SDL_Event got;
        while (SDL_WaitEvent(&got) == 1 && got.type != type) {
        }
        ++ran;
    }
    benchmark::DoNotOptimize(ran);
}

void RunTask_ours(benchmark::State& state) {
    const Uint32 type = user_type();
    auto queue = std::make_shared<EventQueue>([type] {
        SDL_Event e{};
        e.type = type;
        return SDL_PushEvent(&e) == 1;
    });
    EventLoopExecutor executor(EventLoopProxy(queue), PlayerId{0});
    uint64_t ran = 0;
    std::deque<VindleEvent> taken;  // kept across turns, as the loop keeps it
    for (auto _ : state) {
        executor.executor().post([&ran] { ++ran; });
        SDL_Event got;
        while (SDL_WaitEvent(&got) == 1 && got.type != type) {
        }
        queue->take_all(taken);
        for (auto& event : taken)
            if (event.task.runnable()) event.task();
        taken.clear();
    }
    benchmark::DoNotOptimize(ran);
}

BENCHMARK(RunTask_anchor);
BENCHMARK(RunTask_ours);

}  // namespace
}  // namespace vindle::desktop
