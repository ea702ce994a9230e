// vindle-run: plays a movie headless through the real player, with the null
// renderer, and writes what the movie traced.
//
//     vindle-run <movie> --frames N [--trace out.txt] [--display-list out.txt]
//
// The movie is loaded through the null navigator (a path relative to the current
// directory, or a file URL). Each frame is one tick of exactly one frame time,
// followed by a render. --trace writes the movie's trace output (standard output
// without it); --display-list writes the stage's display list after each frame,
// one line per object, indented by nesting. Exit status: 0 played, 1 the movie
// did not load (its error text on standard error), 2 bad arguments.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.hpp"
#include "core/backend/log.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace {

using namespace vindle;

// Trace output into a stream.
class StreamLog final : public LogBackend {
public:
    explicit StreamLog(std::ostream& out) : out_(out) {}
    void avm_trace(std::string_view text) override { out_ << text << '\n'; }

private:
    std::ostream& out_;
};

int usage() {
    std::cerr << "usage: vindle-run <movie> --frames N [--trace out.txt] [--display-list out.txt]\n";
    return 2;
}

void write_display_list(std::ostream& out, DisplayObject object, int indent) {
    const ChildContainer* children = object->raw_container();
    if (children == nullptr) return;
    for (const DisplayObject& child : children->children()) {
        out << std::string(size_t(indent) * 2, ' ') << "depth " << child->depth() << ": "
            << kind_name(child.kind()) << " id " << child->id();
        if (auto name = child->name(); name && !name->is_empty()) out << " name " << name->to_utf8();
        if (auto clip = child.as<display_object::MovieClip>())
            out << " frame " << clip->current_frame() << "/" << clip->total_frames();
        out << '\n';
        write_display_list(out, child, indent + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> movie;
    std::optional<long> frames;
    std::optional<std::string> trace_path;
    std::optional<std::string> list_path;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--frames") {
            auto v = value();
            if (!v) return usage();
            char* end = nullptr;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (end == v->c_str() || *end != '\0' || n < 0) return usage();
            frames = n;
        } else if (a == "--trace") {
            if (!(trace_path = value())) return usage();
        } else if (a == "--display-list") {
            if (!(list_path = value())) return usage();
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (!movie) {
            movie = std::string(a);
        } else {
            return usage();
        }
    }
    if (!movie || !frames) return usage();

    std::ofstream trace_file;
    if (trace_path) {
        trace_file.open(*trace_path, std::ios::binary | std::ios::trunc);
        if (!trace_file) {
            std::cerr << "vindle-run: cannot write " << *trace_path << "\n";
            return 2;
        }
    }
    std::ofstream list_file;
    if (list_path) {
        list_file.open(*list_path, std::ios::binary | std::ios::trunc);
        if (!list_file) {
            std::cerr << "vindle-run: cannot write " << *list_path << "\n";
            return 2;
        }
    }
    std::ostream& trace_out = trace_path ? static_cast<std::ostream&>(trace_file) : std::cout;

    auto executor = std::make_shared<LocalExecutor>();
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    SharedPlayerRef player =
        PlayerBuilder()
            .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
            .with_navigator(std::make_unique<NullNavigatorBackend>(cwd, NullSpawner(executor)))
            .with_log(std::make_unique<StreamLog>(trace_out))
            .with_autoplay(true)
            .build();

    // The root load, run on our own executor so that its result can be reported.
    std::optional<std::expected<void, loader::Error>> result;
    auto run = [](SharedPlayerRef p, std::string url,
                  std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await load_root_movie(std::move(p), Request::get(std::move(url)), {}, nullptr);
    };
    executor->spawn(run(player, *movie, result));
    executor->run_until_idle();
    if (!result) {
        std::cerr << "vindle-run: the load of " << *movie << " did not finish\n";
        return 1;
    }
    if (!*result) {
        std::cerr << "vindle-run: " << result->error().to_string() << "\n";
        return 1;
    }

    for (long f = 1; f <= *frames; ++f) {
        auto p = player->lock();
        const double rate = p->frame_rate() > 0.0 ? p->frame_rate() : 1.0;
        p->tick(1000.0 / rate);
        p->render_at(0.0);
        if (list_path) {
            list_file << "frame " << f << "\n";
            p->mutate_with_update_context([&](UpdateContext& context) {
                if (context.stage) write_display_list(list_file, DisplayObject(context.stage), 1);
            });
        }
        executor->run_until_idle();
    }
    trace_out.flush();
    return 0;
}
