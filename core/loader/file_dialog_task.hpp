#pragma once
// The task of a movie's file dialog, apart from file_dialog.hpp so that only the
// two loaders that run one read core/player.hpp through it.

#include <expected>
#include <utility>

#include "base/task.hpp"
#include "core/context.hpp"
#include "core/loader/error.hpp"
#include "core/player.hpp"
#include "gc/gc.hpp"

namespace vindle::loader {

// ---- the dialog task

// The task of one file dialog: awaits `dialog` with nothing of the player
// locked, then, with the player locked, tells the host that the dialog is over
// and runs `handler(context, target, result)` inside `Player::update`. The
// handler's result is the task's; the root of `target` is released at the end.
template <class Result, class Target, class Handler>
LoadTask run_file_dialog(SharedPlayerRef player, gc::DynamicRoot<Target> target, Task<Result> dialog,
                         Handler handler) {
    Result result = co_await std::move(dialog);
    std::expected<void, Error> out;
    {
        auto guard = player->lock();
        guard->mutate_with_update_context([](UpdateContext& context) {
            if (context.ui != nullptr) context.ui->close_file_dialog();
        });
        out = guard->update([&](UpdateContext& context) -> std::expected<void, Error> {
            return handler(context, target, std::move(result));
        });
    }
    co_return out;
}

}  // namespace vindle::loader
