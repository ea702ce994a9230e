// Movies for the class-library benchmarks: Haxe programs of fixtures/ compiled
// to SWF (and to JavaScript or neko bytecode for the anchors that run them
// elsewhere), AVM1 twins compiled from fixtures/*.js by tests/tools/js2avm1,
// and a player that runs such a movie frame by frame.
#pragma once

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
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
#include "tests/tools/run_fonts.hpp"

namespace vindle::bench_movies {

namespace fs = std::filesystem;

inline fs::path fixtures() { return fs::path(VINDLE_SOURCE_DIR) / "core/avm2/bench/fixtures"; }

// Removes the work folder when the process ends. It keeps its own copy of
// the path: the folder's static path is made later and so ends earlier.
struct WorkDirCleanup {
    std::string dir;  // empty until the folder is made
    ~WorkDirCleanup() {
        if (dir.empty()) return;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};
inline WorkDirCleanup work_dir_cleanup;

// A folder of this process for the compiled programs.
inline fs::path work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vindle-bench-movies-" + std::to_string(::getpid()));
        fs::create_directories(d);
        work_dir_cleanup.dir = d.string();
        return d;
    }();
    return dir;
}

inline bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a command (empty when it fails to start).
inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (::pclose(p) != 0) return {};
    }
    return out;
}

inline std::expected<std::vector<uint8_t>, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("no file " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compiles fixtures/<main>.hx for `target` ("swf", "js" or "neko") with the
// `-D` defines given (e.g. "-D iterations=10"); the output file's path.
inline std::expected<fs::path, std::string> haxe_build(const std::string& main, const std::string& target,
                                                       const std::string& defines = "") {
    if (!run_quietly("command -v haxe")) return std::unexpected("haxe is not installed");
    static int serial = 0;
    const std::string ext = target == "swf" ? ".swf" : target == "js" ? ".js" : ".n";
    const fs::path out = work_dir() / (main + "_" + std::to_string(serial++) + ext);
    std::string options = "-" + target + " " + out.string();
    if (target == "swf") options += " -swf-version 11 -swf-header 550:400:30:FFFFFF -D dontWaitStage";
    if (!run_quietly("haxe -cp " + fixtures().string() + " -main " + main + " " + options + " " + defines))
        return std::unexpected("haxe does not compile " + main);
    return out;
}

inline std::expected<std::vector<uint8_t>, std::string> haxe_swf(const std::string& main,
                                                                 const std::string& defines = "") {
    auto path = haxe_build(main, "swf", defines);
    if (!path) return std::unexpected(path.error());
    return read_file(*path);
}

// An AVM1 movie of version 8 whose first frame runs fixtures/<name>.js.
inline std::expected<std::vector<uint8_t>, std::string> js_avm1_swf(const std::string& name) {
    const fs::path out = work_dir() / (name + ".swf");
    if (!run_quietly("python3 " VINDLE_SOURCE_DIR "/tests/tools/js2avm1 " +
                     (fixtures() / (name + ".js")).string() + " --swf 8 -o " + out.string()))
        return std::unexpected("js2avm1 does not compile " + name);
    return read_file(out);
}

// A player with both script engines and the system's device fonts (as
// vindle-run has them) that ran the first `frames` frames of a movie given as
// bytes (URL `url`).
inline SharedPlayerRef movie_player(std::vector<uint8_t> bytes, const std::string& url, int frames = 1) {
    FrameHooks hooks = avm1::frame_hooks_with_avm1();
    avm2::install(hooks);
    SharedPlayerRef player =
        PlayerBuilder()
            .with_renderer(std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0}))
            .with_ui(run_tool::make_font_ui())
            .with_hooks(std::move(hooks))
            .with_autoplay(true)
            .build();
    auto p = player->lock();
    const run_tool::DefaultFamilies families = run_tool::default_families();
    p->set_default_font(font::DefaultFont::Serif, {families.serif});
    p->set_default_font(font::DefaultFont::Sans, {families.sans});
    p->set_default_font(font::DefaultFont::Typewriter, {families.mono});
    p->mutate_with_update_context([&](UpdateContext& context) {
        auto data = common::SwfMovieData::from_data(bytes, url, std::nullopt, std::nullopt);
        if (data) context.set_root_movie(common::SwfMovie::make(context.gc(), std::move(*data)));
    });
    for (int i = 0; i < frames; ++i) p->run_frame();
    return player;
}

// The root clip's children.
inline size_t root_children(Player& p) {
    size_t n = 0;
    p.mutate_with_update_context([&](UpdateContext& context) {
        if (context.stage && context.stage->root_clip() && context.stage->root_clip()->raw_container())
            n = context.stage->root_clip()->raw_container()->num_children();
    });
    return n;
}

// The x of the root clip's first child in pixels (NaN without one).
inline double first_child_x(Player& p) {
    double x = std::nan("");
    p.mutate_with_update_context([&](UpdateContext& context) {
        if (!context.stage || !context.stage->root_clip()) return;
        const ChildContainer* c = context.stage->root_clip()->raw_container();
        if (c != nullptr && c->num_children() > 0) x = c->child_at_index(0)->x().to_pixels();
    });
    return x;
}

// A public static number of a class of the movie (NaN when there is none).
inline double static_number(Player& p, const char* class_name, const char* field) {
    double out = std::nan("");
    p.mutate_with_update_context([&](UpdateContext& context) {
        if (context.avm2 == nullptr) return;
        avm2::Activation act = avm2::player_activation(context, context.avm2->stage_domain);
        const avm2::Namespace ns = act.avm2().namespaces.public_for(act.avm2().root_api_version);
        auto cls = avm2::Domain::get_defined_value(act, context.avm2->stage_domain,
                                                   avm2::QName(ns, act.strings().intern_static(class_name)));
        if (!cls) return;
        auto value =
            avm2::get_property(act, *cls, avm2::Multiname::new_qname(ns, act.strings().intern_static(field)));
        if (value) out = value->as_f64();
    });
    return out;
}

}  // namespace vindle::bench_movies
