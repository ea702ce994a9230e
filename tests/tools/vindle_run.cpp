// vindle-run: plays a movie headless through the real player and writes what the
// movie traced; with --png, frames are drawn by the software renderer (or, with
// --renderer gpu, by the GPU renderer into an offscreen picture that is read
// back) and written as PNG files (otherwise the null renderer draws nothing).
//
//     vindle-run <movie> --frames N [--trace out.txt] [--display-list out.txt] [--seed N] [--input
//     F:X,Y:down|up|move | --input EVENTS.txt]...
//                [--png out-%d.png [--renderer software|gpu|hybrid|hybrid-gpu]] [--audio out.wav] [--net
//                [--socket-allow host:port]... [--http-cache DIR|desktop]] [--storage DIR] [--settle MS]
//                [--pick FILE[,FILE...]|cancel|error] [--save-as PATH|cancel|error] [--no-avm2-optimizer]
//
// The movie is loaded through the null navigator (a path relative to the current
// directory, or a file URL); with --net, through the desktop's network backend
// (paths, file URLs and http(s) URLs; local files open without asking, movie
// sockets connect only to the --socket-allow pairs, and frames keep the movie's pace in real time so that
// servers and peers have time to answer; answers that arrive meanwhile are handled between frames). Each
// frame is one tick of exactly one frame time, followed by a render; its preload is not cut short by the
// clock, so a busy machine plays the same frames. --trace writes the movie's trace output (standard output
// without it, a line at a time; AVM1 and AS3 movies run their scripts, AS3 with the optimizer unless
// --no-avm2-optimizer); --seed fixes the script random
// generator's seed; --display-list writes the stage's display list after each frame,
// one line per object, indented by nesting; --png writes each frame at the movie's
// size, "%d" in the name standing for the frame number (from 1); --audio writes the mixer's output as a WAV
// file (44.1 kHz stereo, 16 bits), 44100/fps frames per movie frame, counted so that no frame drifts. --input
// hands the player a mouse move, left-button press or release at (X, Y) in stage pixels before frame F runs,
// through the same entry a window's pointer takes (at the viewport point that shows that stage point):
// buttons and button-mode clips get their roll, press, drag and release events, and the actions they queue
// run at once.
// --input EVENTS.txt reads a file of host events by frame, one a line: "FRAME move X Y", "FRAME down X Y
// [left|right|middle]", "FRAME up X Y [BUTTON]", "FRAME leave", "FRAME wheel N" or "N px" as "Npx",
// "FRAME keydown KEY [CHAR]", "FRAME keyup KEY [CHAR]" (KEY a key name: a, key1, space, left, f1, ...),
// "FRAME text STRING", "FRAME preedit [STRING]" (an input method's composition; none ends it), "FRAME
// preedit-cursor FROM TO [STRING]" (with its cursor as UTF-8 byte offsets), "FRAME commit STRING" (the
// composition's result), "FRAME control NAME" (a text-editing command: backspace, delete, move-left,
// select-all, copy, paste, enter, ...), "FRAME focus gained|lost", "FRAME menu INDEX" (the built-in context
// menu's item: 0 play/stop, 1 rewind, 2 forward, 3 back, 4-6 quality low, medium, high, after any items of
// the movie's own menu), "FRAME touch ID start|move|end|cancel X Y" (a finger, in stage pixels like the
// mouse), "FRAME resize W H" (the window's new size), "FRAME controller INDEX add NAME [ID:MIN:MAX]...",
// "FRAME controller INDEX remove" and "FRAME controller INDEX set CONTROL VALUE" (a game controller
// appearing with its controls, leaving, and a control's new value); '#' starts a comment. Events of a frame
// go in file order.
// --storage keeps the movie's shared objects as SOL files under DIR (read at getLocal, written by flush and
// when the player ends); without it they live in memory for the run. --settle keeps running the loads that
// are still on their way for MS milliseconds after the last frame (their handlers run and trace as they
// arrive). --pick answers the movie's open-file dialogs (FileReference and FileReferenceList browse) with the
// files (a single-file dialog takes the first; "," picks none), a cancel or a failure; --save-as answers its
// save dialogs (FileReference download) with PATH, a cancel or a failure. With either, the other kind of
// dialog cannot open unless given (open dialogs then answer as cancelled), and the run waits after its last
// frame until the tasks the dialogs started (downloads, uploads) have ended, a minute at most. Exit status: 0
// played, 1 the movie did not load (its error text on standard error), 2 bad arguments.
//
// With VINDLE_RUN_CHECK_REDRAW set in the environment and the software renderer drawing, each frame
// for which the player asked for no render is compared with the frame before it: when their pixels
// differ the run stops with exit status 3 (a change the player would not have shown in a window).
//
//     vindle-run --gpu-info
//
// prints the GPU adapter and the renderers' decisions for it (exit 1 when no GPU opens).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/task.hpp"
#include "core/audio/mixer.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/log.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/events.hpp"
#include "core/loader/file_dialog.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "gpu/tests/testing.hpp"
#include "render/backend/null.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/backend.hpp"
#include "render/software/backend.hpp"
#ifdef VINDLE_RUN_HYBRID
#include "render/hybrid/hybrid.hpp"
#endif
#include "tests/tools/run_fonts.hpp"
#ifdef VINDLE_RUN_NET
#include "frontend-utils/backends/navigator/navigator.hpp"
#include "frontend-utils/backends/navigator/session.hpp"
#include "frontend-utils/backends/storage.hpp"
#include "frontend-utils/bundle/bundle.hpp"
#include "frontend-utils/content.hpp"
#endif

#include <png.h>

namespace {

using namespace vindle;

// A 44.1 kHz stereo 16-bit WAV file of interleaved samples.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                           char((v >> 24) & 0xff)};
        out.write(b, 4);
    };
    const auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        out.write(b, 2);
    };
    const auto data_bytes = static_cast<uint32_t>(std::min<size_t>(samples.size() * 2, 0xffffffffu - 36));
    out.write("RIFF", 4);
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    for (size_t i = 0; i < data_bytes / 2; ++i) u16(static_cast<uint16_t>(samples[i]));
    return static_cast<bool>(out);
}

// Trace output into a stream.
class StreamLog final : public LogBackend {
public:
    explicit StreamLog(std::ostream& out) : out_(out) {}
    // Each line is flushed as it is traced, so that a run stopped by the script time limit, or killed,
    // still shows what came before.
    void avm_trace(std::string_view text) override { out_ << text << '\n' << std::flush; }

private:
    std::ostream& out_;
};

int usage() {
    std::cerr << "usage: vindle-run <movie> --frames N [--trace out.txt] [--display-list out.txt] "
                 "[--seed N] [--input F:X,Y:down|up|move | --input EVENTS.txt]... [--png out-%d.png "
                 "[--renderer software|gpu|hybrid|hybrid-gpu]] [--audio out.wav] [--net [--socket-allow "
                 "host:port]... "
                 "[--http-cache DIR|desktop]] [--storage DIR] [--settle MS] [--pick "
                 "FILE[,FILE...]|cancel|error] [--save-as PATH|cancel|error] [--no-avm2-optimizer]\n";
    return 2;
}

// The file name for frame `n`: every "%d" of the pattern replaced by the number.
std::string frame_file(const std::string& pattern, long n) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%d") == 0) {
            out += std::to_string(n);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool write_rgba_png(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, const std::string& path);

// Writes the software renderer's last frame (premultiplied RGBA) as a PNG with
// straight alpha.
struct FramePixels {
    std::vector<uint8_t> rgba;  // premultiplied
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const FramePixels&, const FramePixels&) = default;
};

FramePixels frame_pixels(render_software::SoftwareRenderBackend& backend) {
    backend.wait();
    const auto& frame = backend.frame();
    std::lock_guard lock(frame->lock);
    return FramePixels{frame->pixels, frame->width, frame->height};
}

bool write_png(render_software::SoftwareRenderBackend& backend, const std::string& path) {
    FramePixels f = frame_pixels(backend);
    return write_rgba_png(std::move(f.rgba), f.width, f.height, path);
}

// Writes premultiplied RGBA pixels as a PNG with straight alpha.
bool write_rgba_png(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, const std::string& path) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 0 || a == 255) continue;
        for (size_t c = 0; c < 3; ++c)
            rgba[i + c] = uint8_t(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), int(width * 4), nullptr) == 0) {
        std::cerr << "vindle-run: cannot write " << path << ": " << image.message << "\n";
        return false;
    }
    return true;
}

using GpuPictureBackend = render::gpu::GpuRenderBackend<render::gpu::PictureTarget>;

// The device of the first Vulkan adapter.
std::expected<std::shared_ptr<render::gpu::Descriptors>, std::string> open_descriptors() {
    // On lavapipe its once-per-process allocations stay its own (as for --gpu-info).
    if (const char* icd = std::getenv("VK_ICD_FILENAMES");
        icd && std::string_view(icd).find("lvp") != std::string_view::npos)
        vindle::gpu::testing::keep_lavapipe_loaded();
    auto instance = render::gpu::create_gpu_instance(vindle::gpu::BACKEND_VULKAN);
    auto opened = render::gpu::request_adapter_and_device(instance, vindle::gpu::BACKEND_VULKAN,
                                                          vindle::gpu::PowerPreference::HighPerformance);
    if (!opened) return std::unexpected(opened.error());
    return render::gpu::Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
}

// The GPU renderer drawing into an offscreen picture on the first Vulkan adapter.
std::expected<std::unique_ptr<GpuPictureBackend>, std::string> open_gpu_renderer(
    render::ViewportDimensions viewport) {
    auto opened = open_descriptors();
    if (!opened) return std::unexpected(opened.error());
    auto d = *opened;
    render::gpu::PictureTarget target(d->device, viewport.width, viewport.height);
    return std::make_unique<GpuPictureBackend>(d, std::move(target), viewport);
}

// Writes the GPU renderer's last read-back frame as a PNG; a dropped frame writes nothing.
bool write_gpu_png(GpuPictureBackend& backend, const std::string& path) {
    const auto& frame = backend.last_frame();
    if (!frame) {
        std::cerr << "vindle-run: the GPU renderer drew no frame for " << path << "\n";
        return false;
    }
    return write_rgba_png(frame->rgba, frame->width, frame->height, path);
}

#ifdef VINDLE_RUN_HYBRID
using HybridBackend = hybrid::HybridRenderBackend<hybrid::TextureWindow>;

// The hybrid renderer on the first Vulkan adapter, showing frames in a texture
// that is read back; its software renderer draws inline. With `gpu_frames` its
// frames may go to the GPU whatever the adapter (the rule that keeps them on
// the CPU of a software adapter such as lavapipe is set aside).
std::expected<std::unique_ptr<HybridBackend>, std::string> open_hybrid_renderer(
    render::ViewportDimensions viewport, bool gpu_frames) {
    auto opened = open_descriptors();
    if (!opened) return std::unexpected(opened.error());
    auto d = *opened;
    hybrid::HybridSetup setup;
    if (gpu_frames) setup.raster_rule = std::optional<std::string>();
    setup.descriptors = d;
    setup.viewport = viewport;
    setup.software = std::make_unique<render_software::SoftwareRenderBackend>(
        viewport, render_software::BackendOptions{.worker = false});
    auto window = hybrid::TextureWindow::make(*d, viewport.width, viewport.height);
    return HybridBackend::with_raster_thread(std::move(setup), std::move(window),
                                             [](render::gpu::Descriptors& dd, uint32_t w, uint32_t h) {
                                                 return hybrid::TextureWindow::make(dd, w, h);
                                             });
}

// Shows the hybrid renderer's last frame and writes what its window texture holds.
bool write_hybrid_png(HybridBackend& backend, const std::string& path) {
    backend.show_drawn();
    auto& d = *backend.descriptors;
    const auto [width, height] = backend.drawn_size();
    const auto& texture = backend.window().target.texture();
    const uint32_t padded = (width * 4 + 255) / 256 * 256;
    auto buffer =
        d.device.create_buffer({.size = uint64_t(padded) * height,
                                .usage = vindle::gpu::BUFFER_MAP_READ | vindle::gpu::BUFFER_COPY_DST});
    auto encoder = d.device.create_command_encoder();
    encoder.copy_texture_to_buffer(
        {.texture = texture}, {.buffer = buffer, .layout = {.bytes_per_row = padded}}, {width, height, 1});
    d.queue.submit(encoder.finish());
    auto bytes = vindle::gpu::testing::read_back(d.device, buffer);
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        rgba.insert(rgba.end(), bytes.begin() + ptrdiff_t(size_t(y) * padded),
                    bytes.begin() + ptrdiff_t(size_t(y) * padded + size_t(width) * 4));
    return write_rgba_png(std::move(rgba), width, height, path);
}
#endif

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

int gpu_info();  // gpu_info.cpp

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--gpu-info") return gpu_info();
    std::optional<std::string> movie;
    std::optional<long> frames;
    std::optional<std::string> trace_path;
    std::optional<uint32_t> seed;
    std::optional<std::string> list_path;
    // --input F:X,Y:down|up|move, applied before frame F runs.
    struct PointerInput {
        long frame = 0;
        double x = 0.0, y = 0.0;
        enum class Kind { Move, Down, Up } kind = Kind::Move;
    };
    std::vector<PointerInput> inputs;
    std::vector<ScriptedEvent> scripted;  // --input FILE
    std::optional<std::string> png_pattern;
    std::optional<std::string> wav_path;
    std::string renderer_name = "software";
    bool net = false;
    std::set<std::string> socket_allowed;
    std::optional<std::string> http_cache;
    std::optional<std::string> storage_dir;
    long settle_ms = 0;
    bool avm2_optimizer = true;
    // --pick and --save-as: file dialogs answered from the command line.
    std::optional<loader::ScriptedDialogAnswers> dialogs;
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
        } else if (a == "--seed") {
            auto v = value();
            if (!v) return usage();
            char* end = nullptr;
            const unsigned long n = std::strtoul(v->c_str(), &end, 10);
            if (end == v->c_str() || *end != '\0' || n > 0xFFFFFFFFul) return usage();
            seed = static_cast<uint32_t>(n);
        } else if (a == "--trace") {
            if (!(trace_path = value())) return usage();
        } else if (a == "--display-list") {
            if (!(list_path = value())) return usage();
        } else if (a == "--input") {
            auto v = value();
            if (!v) return usage();
            PointerInput in;
            char kind[8] = {};
            if (std::sscanf(v->c_str(), "%ld:%lf,%lf:%7s", &in.frame, &in.x, &in.y, kind) != 4) {
                // Not the inline form: a file of host events by frame.
                std::ifstream file(*v, std::ios::binary);
                if (!file) {
                    std::cerr << "vindle-run: cannot read the input file " << *v << "\n";
                    return usage();
                }
                const std::string text((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
                auto parsed = parse_input_script(text);
                if (!parsed) {
                    std::cerr << "vindle-run: " << *v << ": " << parsed.error() << "\n";
                    return usage();
                }
                scripted.insert(scripted.end(), parsed->begin(), parsed->end());
                continue;
            }
            const std::string k(kind);
            if (k == "down")
                in.kind = PointerInput::Kind::Down;
            else if (k == "up")
                in.kind = PointerInput::Kind::Up;
            else if (k == "move")
                in.kind = PointerInput::Kind::Move;
            else
                return usage();
            inputs.push_back(in);
        } else if (a == "--png") {
            if (!(png_pattern = value())) return usage();
        } else if (a == "--audio") {
            if (!(wav_path = value())) return usage();
        } else if (a == "--renderer") {
            auto v = value();
            if (!v || (*v != "software" && *v != "gpu" && *v != "hybrid" && *v != "hybrid-gpu"))
                return usage();
            renderer_name = *v;
        } else if (a == "--net") {
            net = true;
        } else if (a == "--no-avm2-optimizer") {
            avm2_optimizer = false;
        } else if (a == "--settle") {
            auto v = value();
            if (!v) return usage();
            char* end = nullptr;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (end == v->c_str() || *end != '\0' || n < 0 || n > 60000) return usage();
            settle_ms = n;
        } else if (a == "--storage") {
            if (!(storage_dir = value())) return usage();
        } else if (a == "--http-cache") {
            if (!(http_cache = value())) return usage();
        } else if (a == "--pick" || a == "--save-as") {
            auto v = value();
            if (!dialogs) dialogs.emplace();
            if (!v || !(a == "--pick" ? dialogs->parse_pick(*v) : dialogs->parse_save_as(*v))) return usage();
        } else if (a == "--socket-allow") {
            auto v = value();
            if (!v) return usage();
            socket_allowed.insert(*v);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (!movie) {
            movie = std::string(a);
        } else {
            return usage();
        }
    }
    if (!movie || !frames) return usage();
    if ((!socket_allowed.empty() || http_cache) && !net) return usage();
#ifndef VINDLE_RUN_NET
    if (net || storage_dir) {
        std::cerr << "vindle-run: built without the network backend\n";
        return 2;
    }
#endif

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
    // Without --png nothing is drawn; with it the software renderer draws inline
    // (no raster thread), and its frames are read back after each render.
    const render::ViewportDimensions viewport{550, 400, 1.0};
    std::unique_ptr<render::RenderBackend> renderer;
    render_software::SoftwareRenderBackend* software = nullptr;
    GpuPictureBackend* gpu = nullptr;
#ifdef VINDLE_RUN_HYBRID
    HybridBackend* hybrid_renderer = nullptr;
    if (png_pattern && (renderer_name == "hybrid" || renderer_name == "hybrid-gpu")) {
        auto backend = open_hybrid_renderer(viewport, renderer_name == "hybrid-gpu");
        if (!backend) {
            std::cerr << "vindle-run: " << backend.error() << "\n";
            return 2;
        }
        hybrid_renderer = backend->get();
        renderer = std::move(*backend);
    } else
#else
    if (png_pattern && (renderer_name == "hybrid" || renderer_name == "hybrid-gpu")) {
        std::cerr << "vindle-run: this build has no hybrid renderer\n";
        return 2;
    }
#endif
        if (png_pattern && renderer_name == "gpu") {
        auto backend = open_gpu_renderer(viewport);
        if (!backend) {
            std::cerr << "vindle-run: " << backend.error() << "\n";
            return 2;
        }
        gpu = backend->get();
        renderer = std::move(*backend);
    } else if (png_pattern) {
        auto backend = std::make_unique<render_software::SoftwareRenderBackend>(
            viewport, render_software::BackendOptions{.worker = false});
        software = backend.get();
        renderer = std::move(backend);
    } else {
        renderer = std::make_unique<render::NullRenderer>(viewport);
    }
    std::unique_ptr<NavigatorBackend> navigator;
#ifdef VINDLE_RUN_NET
    if (net) {
        // The movie's URL: an absolute URL as given, a path made absolute; its folder is the base.
        // A bundle (folder or .vndl) plays its own movie from its content.
        std::optional<url::Url> movie_url;
        std::shared_ptr<const frontend_utils::PlayingContent> content;
        if (auto bundle = frontend_utils::Bundle::from_path(*movie)) {
            movie_url = bundle->information.url;
            content = frontend_utils::PlayingContent::bundle(*movie_url, std::move(*bundle));
        } else if (!bundle.error().is_not_a_bundle()) {
            std::cerr << "vindle-run: cannot open the bundle " << *movie << ": " << bundle.error().to_string()
                      << "\n";
            return 2;
        } else if (auto parsed = url::Url::parse(*movie); parsed && parsed->scheme().size() > 1) {
            movie_url = *parsed;
        } else if (auto dir = directory_file_url(cwd)) {
            if (auto joined = dir->join(url::percent_encode(*movie, url::EncodeSet::Path)))
                movie_url = *joined;
        }
        if (!movie_url) {
            std::cerr << "vindle-run: cannot make a URL of " << *movie << "\n";
            return 2;
        }
        *movie = movie_url->as_str();
        frontend_utils::NavigatorOptions options(frontend_utils::movie_folder_url(*movie_url));
        options.socket_allowed = socket_allowed;
        options.content = std::move(content);
        if (http_cache) {
            // The desktop's cache ($XDG_CACHE_HOME/vindle/http), or one in DIR with its limits.
            options.cache = *http_cache == "desktop" ? frontend_utils::HttpCache::desktop()
                                                     : frontend_utils::HttpCache::with_limits(
                                                           *http_cache, 512ull << 20, 256ull << 20);
            // Until its index is read the cache answers nothing; a headless run
            // waits for it (briefly) so that its first load can be served from disk.
            options.cache->wait_loaded(std::chrono::seconds(2));
        }
        navigator = std::make_unique<frontend_utils::ExternalNavigatorBackend>(
            std::move(options), std::make_unique<frontend_utils::LocalFutureSpawner>(executor),
            std::make_shared<frontend_utils::HeadlessNavigatorInterface>());
        // VINDLE_RECORD / VINDLE_REPLAY: record the play session, or answer it from a recording.
        navigator = frontend_utils::wrap_for_session(std::move(navigator),
                                                     frontend_utils::SessionSwitches::from_environment());
    }
#endif
    if (!navigator) navigator = std::make_unique<NullNavigatorBackend>(cwd, NullSpawner(executor));
    // With --audio the software mixer plays every sound; its output is pulled
    // after each frame.
    std::unique_ptr<AudioBackend> audio;
    AudioMixer* mixer = nullptr;
    if (wav_path) {
        auto backend = std::make_unique<MixerAudioBackend>(2, 44100);
        mixer = &backend->mixer();
        audio = std::move(backend);
    } else {
        audio = std::make_unique<NullAudioBackend>();
    }
    std::vector<int16_t> wav;
    uint64_t wav_frames = 0;
    std::unique_ptr<UiBackend> ui = run_tool::make_font_ui();
    const bool wait_for_transfers = dialogs.has_value();
    if (dialogs) {
        if (dialogs->open == loader::ScriptedDialogAnswers::Kind::Unset)
            dialogs->open = loader::ScriptedDialogAnswers::Kind::Cancel;
        ui = std::make_unique<loader::ScriptedDialogUiBackend>(std::move(ui), std::move(*dialogs));
    }
    FrameHooks hooks = avm1::frame_hooks_with_avm1();
    avm2::install(hooks);
    PlayerBuilder builder;
    builder.with_renderer(std::move(renderer))
        .with_audio(std::move(audio))
        .with_navigator(std::move(navigator))
        .with_log(std::make_unique<StreamLog>(trace_out))
        .with_hooks(std::move(hooks))
        .with_avm2_optimizer(avm2_optimizer)
        .with_ui(std::move(ui))
        .with_autoplay(true)
        // The frames must not depend on how fast the machine parses: each frame
        // preloads all that has arrived.
        .with_untimed_preload(true);
    if (seed) builder.with_random_seed(*seed);
#ifdef VINDLE_RUN_NET
    // Shared objects as the desktop keeps them: SOL files under DIR.
    if (storage_dir) builder.with_storage(std::make_unique<frontend_utils::DiskStorageBackend>(*storage_dir));
#endif
    SharedPlayerRef player = builder.build();
    {
        // Device fonts: the system's, with fontconfig's generic families as defaults.
        const run_tool::DefaultFamilies families = run_tool::default_families();
        auto p = player->lock();
        p->set_default_font(font::DefaultFont::Serif, {families.serif});
        p->set_default_font(font::DefaultFont::Sans, {families.sans});
        p->set_default_font(font::DefaultFont::Typewriter, {families.mono});
    }

    // The root load, run on our own executor so that its result can be reported.
    std::optional<std::expected<void, loader::Error>> result;
    auto run = [](SharedPlayerRef p, std::string url,
                  std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await load_root_movie(std::move(p), Request::get(std::move(url)), {}, nullptr);
    };
    executor->spawn(run(player, *movie, result));
    // Network loads finish on the HTTP worker's time: wait for them (a minute at most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (executor->run_until_idle() > 0 || (!result && std::chrono::steady_clock::now() < deadline)) {
        if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!result) {
        std::cerr << "vindle-run: the load of " << *movie << " did not finish\n";
        return 1;
    }
    if (!*result) {
        std::cerr << "vindle-run: " << result->error().to_string() << "\n";
        return 1;
    }

    bool drawing = software != nullptr || gpu != nullptr;
#ifdef VINDLE_RUN_HYBRID
    drawing |= hybrid_renderer != nullptr;
#endif
    if (drawing) {
        // Frames are written at the movie's own size, by any renderer.
        auto p = player->lock();
        uint32_t width = viewport.width;
        uint32_t height = viewport.height;
        p->mutate_with_update_context([&](UpdateContext& context) {
            if (auto root = context.root_movie()) {
                width = uint32_t(std::max(1.0, root->width()));
                height = uint32_t(std::max(1.0, root->height()));
            }
        });
        p->set_viewport_dimensions(width, height, 1.0);
    }

    // With the network, frames keep the movie's own pace, so that a server or a peer
    // on the other end has the time a movie gives it to answer; what arrives
    // meanwhile (load steps, socket data) is handled as it comes.
    const auto paced_start = std::chrono::steady_clock::now();
    const bool check_redraw = std::getenv("VINDLE_RUN_CHECK_REDRAW") != nullptr;
    std::optional<FramePixels> last_pixels;
    for (long f = 1; f <= *frames; ++f) {
        if (net) {
            const double rate = player->lock()->frame_rate();
            const double ms = static_cast<double>(f - 1) * 1000.0 / (rate > 0.0 ? rate : 1.0);
            const auto due = paced_start + std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0));
            while (std::chrono::steady_clock::now() < due) {
                if (executor->run_until_idle() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // The player stays locked for the frame only: the tasks that run after it
        // (movie loads started by scripts) lock it themselves.
        std::optional<SharedPlayer::Guard> guard(player->lock());
        auto& p = *guard;
        for (const PointerInput& in : inputs) {
            if (in.frame != f) continue;
            // Stage pixels to the viewport's, where a window's pointer would be.
            const render::TwipsPoint stage_at{Twips(pixels_to_twips_saturating(in.x)),
                                              Twips(pixels_to_twips_saturating(in.y))};
            const render::TwipsPoint at = p->mutate_with_update_context([&](UpdateContext& context) {
                return context.stage ? context.stage->view_matrix() * stage_at : stage_at;
            });
            const double x = at.x.get() / 20.0, y = at.y.get() / 20.0;
            switch (in.kind) {
                case PointerInput::Kind::Move: p->handle_event(PlayerEvent::mouse_move(x, y)); break;
                case PointerInput::Kind::Down:
                    p->handle_event(PlayerEvent::mouse_down(x, y, MouseButton::Left));
                    break;
                case PointerInput::Kind::Up:
                    p->handle_event(PlayerEvent::mouse_up(x, y, MouseButton::Left));
                    break;
            }
        }
        for (const ScriptedEvent& se : scripted) {
            if (se.frame != static_cast<uint64_t>(f)) continue;
            if (se.resize) {
                p->set_viewport_dimensions(se.resize->first, se.resize->second, 1.0);
                continue;
            }
            if (se.menu_index) {
                p->prepare_context_menu();
                p->run_context_menu_callback(*se.menu_index);
                p->clear_custom_menu_items();
                continue;
            }
            PlayerEvent e = se.event;
            if (e.kind == PlayerEvent::Kind::MouseMove || e.kind == PlayerEvent::Kind::MouseDown ||
                e.kind == PlayerEvent::Kind::MouseUp || e.kind == PlayerEvent::Kind::Touch) {
                const render::TwipsPoint stage_at{Twips(pixels_to_twips_saturating(e.x)),
                                                  Twips(pixels_to_twips_saturating(e.y))};
                const render::TwipsPoint at = p->mutate_with_update_context([&](UpdateContext& context) {
                    return context.stage ? context.stage->view_matrix() * stage_at : stage_at;
                });
                e.x = at.x.get() / 20.0;
                e.y = at.y.get() / 20.0;
            }
            p->handle_event(e);
        }
        const double rate = p->frame_rate() > 0.0 ? p->frame_rate() : 1.0;
        p->tick(1000.0 / rate);
        const bool render_asked = p->needs_render();
        p->render_at(0.0);
        if (check_redraw && software != nullptr) {
            FramePixels now = frame_pixels(*software);
            if (!render_asked && last_pixels && !(now == *last_pixels)) {
                std::cerr << "vindle-run: frame " << f
                          << " differs from the frame before it, but the player asked for no render\n";
                return 3;
            }
            last_pixels = std::move(now);
        }
        if (mixer != nullptr) {
            const auto due = static_cast<uint64_t>(std::llround(static_cast<double>(f) * 44100.0 / rate));
            if (due > wav_frames) {
                const size_t n = static_cast<size_t>(due - wav_frames);
                wav.resize(wav.size() + 2 * n);
                mixer->mix(std::span<int16_t>(wav).last(2 * n));
                wav_frames = due;
            }
        }
        if (software != nullptr && !write_png(*software, frame_file(*png_pattern, f))) return 2;
        if (gpu != nullptr && !write_gpu_png(*gpu, frame_file(*png_pattern, f))) return 2;
#ifdef VINDLE_RUN_HYBRID
        if (hybrid_renderer != nullptr && !write_hybrid_png(*hybrid_renderer, frame_file(*png_pattern, f)))
            return 2;
#endif
        if (list_path) {
            list_file << "frame " << f << "\n";
            p->mutate_with_update_context([&](UpdateContext& context) {
                if (context.stage) write_display_list(list_file, DisplayObject(context.stage), 1);
            });
        }
        guard.reset();
        executor->run_until_idle();
    }
    // With scripted file dialogs, the transfers they started finish before the
    // run ends (a minute at most), however few frames were asked for.
    if (wait_for_transfers) {
        const auto transfers_end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (executor->running_tasks() > 0 && std::chrono::steady_clock::now() < transfers_end) {
            if (executor->run_until_idle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Loads still on their way (network answers) get up to --settle milliseconds
    // after the last frame; their handlers run as they arrive.
    const auto settle_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
    while (std::chrono::steady_clock::now() < settle_end) {
        if (executor->run_until_idle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    trace_out.flush();
    if (wav_path && !write_wav(*wav_path, wav)) {
        std::cerr << "vindle-run: cannot write " << *wav_path << "\n";
        return 2;
    }
    return 0;
}
