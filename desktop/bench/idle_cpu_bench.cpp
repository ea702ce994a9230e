// CPU time of the player window over 10 s: a stopped movie (one frame, which
// wakes the loop only for events and deadlines) and a 30 fps movie (ours:
// `vindle` itself), against a minimal SDL loop that wakes at the same instants
// and presents a picture of the same size (anchor), measured in the same run
// with the CPU time of the child's threads (/proc/<pid>/task/*/schedstat, in
// nanoseconds) after its start-up. The program and the sample movie are the ones
// of this build (VINDLE_BIN and VINDLE_SAMPLE name others); without an X display
// the benchmark starts a virtual one (Xvfb) for its children.

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bench/virtual_display.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vindle::desktop::bench::ensure_display;

namespace {

constexpr auto RUN = 10s;
// Start-up (graphics set-up, the first frame) is left out: the measure starts then.
constexpr auto SETTLE = 3s;

// The CPU seconds the threads of a running process have used, from the
// nanosecond counts of /proc/<pid>/task/*/schedstat (the clock ticks of
// /proc/<pid>/stat are too coarse for a loop that is idle).
double cpu_of(pid_t pid) {
    uint64_t ns = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        uint64_t on_cpu = 0;
        if (in >> on_cpu) ns += on_cpu;
    }
    return static_cast<double>(ns) / 1e9;
}

// The program and the sample movie: the environment's, else this build's.
std::string program() {
    if (const char* bin = std::getenv("VINDLE_BIN")) return bin;
#ifdef VINDLE_BIN_PATH
    return VINDLE_BIN_PATH;
#else
    return {};
#endif
}
std::string sample() {
    if (const char* s = std::getenv("VINDLE_SAMPLE")) return s;
#ifdef VINDLE_SOURCE_DIR
    return std::string(VINDLE_SOURCE_DIR) + "/examples/sample.swf";
#else
    return "examples/sample.swf";
#endif
}

// CPU time over RUN after SETTLE; -2 when the child ended before that.
double measure(pid_t pid) {
    std::this_thread::sleep_for(SETTLE);
    const double before = cpu_of(pid);
    std::this_thread::sleep_for(RUN);
    const double after = cpu_of(pid);
    int status = 0;
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    return ended ? -2 : after - before;
}

fs::path work() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vindle-idle-bench-" + std::to_string(::getpid()));
        fs::create_directories(d / "home");
        // Removed at exit (the children end with _exit or exec, and never remove it).
        static const fs::path* const removed = new fs::path(d);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*removed, ignored);
        });
        return d;
    }();
    return dir;
}

// A one-frame 550 x 400 movie at 30 fps: nothing in it ever changes.
fs::path stopped_movie() {
    std::vector<uint8_t> body;
    // RECT 0..11000 x 0..8000 twips, 15 bits a field.
    const uint32_t nbits = 15;
    const uint32_t fields[4] = {0, 11000, 0, 8000};
    std::vector<bool> bits;
    for (int i = 4; i >= 0; --i) bits.push_back((nbits >> i) & 1);
    for (uint32_t f : fields)
        for (int i = int(nbits) - 1; i >= 0; --i) bits.push_back((f >> i) & 1);
    while (bits.size() % 8) bits.push_back(false);
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; ++k) b = uint8_t((b << 1) | bits[i + k]);
        body.push_back(b);
    }
    body.insert(body.end(), {0, 30, 1, 0});                   // 30 fps, one frame
    body.insert(body.end(), {0x43, 0x02, 0xf2, 0xee, 0xe2});  // SetBackgroundColor
    body.insert(body.end(), {0x40, 0x00, 0x00, 0x00});        // ShowFrame, End
    std::vector<uint8_t> swf = {'F', 'W', 'S', 8, 0, 0, 0, 0};
    swf.insert(swf.end(), body.begin(), body.end());
    const uint32_t len = uint32_t(swf.size());
    for (int i = 0; i < 4; ++i) swf[4 + i] = uint8_t(len >> (8 * i));
    const fs::path p = work() / "stopped.swf";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(swf.data()), std::streamsize(swf.size()));
    return p;
}

// The sample at 30 fps (its header's frame rate changed).
fs::path movie_30fps() {
    std::ifstream in(sample(), std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 8 || data[0] != 'C') return {};
    uLongf size = data[4] | (data[5] << 8) | (data[6] << 16) | (uLongf(data[7]) << 24);
    std::vector<uint8_t> body(size - 8);
    uLongf out = body.size();
    if (uncompress(body.data(), &out, data.data() + 8, uLong(data.size() - 8)) != Z_OK) return {};
    const size_t rect_bits = 5 + 4 * (body[0] >> 3);
    const size_t rate = (rect_bits + 7) / 8;
    body[rate] = 0;
    body[rate + 1] = 30;
    std::vector<uint8_t> swf = {'F', 'W', 'S', data[3], data[4], data[5], data[6], data[7]};
    swf.insert(swf.end(), body.begin(), body.begin() + long(out));
    const fs::path p = work() / "movie30.swf";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(swf.data()), std::streamsize(swf.size()));
    return p;
}

double run_ours(const fs::path& movie) {
    const std::string bin = program();
    if (bin.empty() || movie.empty()) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", (work() / "home").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The program's log goes to the benchmark's standard error, away from its results.
        dup2(2, 1);
        execl(bin.c_str(), bin.c_str(), movie.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return measure(pid);
}

// The minimal loop: a window of the movie's size that presents a picture at
// every frame instant (none for a stopped movie) and otherwise waits for events.
double run_anchor(bool animated) {
    pid_t pid = fork();
    if (pid == 0) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
        SDL_Window* w =
            SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 550, 400, 0);
        if (w == nullptr) _exit(1);
        std::vector<uint32_t> picture(550 * 400, 0xfff2eee2u);
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        int k = 0;
        while (std::chrono::steady_clock::now() - start < RUN + SETTLE + 5s) {
            SDL_Event e;
            if (animated) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    next - std::chrono::steady_clock::now())
                                    .count();
                if (ms > 0 && SDL_WaitEventTimeout(&e, int(ms))) continue;
                SDL_Surface* s = SDL_GetWindowSurface(w);
                picture[size_t(k++ % 550)] ^= 0x00ffffffu;
                SDL_ConvertPixels(550, 400, SDL_PIXELFORMAT_ARGB8888, picture.data(), 550 * 4,
                                  s->format->format, s->pixels, s->pitch);
                SDL_UpdateWindowSurface(w);
                next += std::chrono::microseconds(33'333);
            } else {
                SDL_WaitEventTimeout(&e, 1000);
            }
        }
        _exit(0);
    }
    return measure(pid);
}

// The CPU time is the benchmark's time. A run that could not be measured stops
// with an error rather than giving a time of zero.
template <class Run>
void report(benchmark::State& state, Run run) {
    for (auto _ : state) {
        if (!ensure_display()) {
            state.SkipWithError("no X display, and Xvfb did not start");
            break;
        }
        const double cpu = run();
        if (cpu <= 0) {
            state.SkipWithError(cpu == -1   ? "the program or the movie is missing"
                                : cpu == -2 ? "the window ended before the measure did"
                                            : "the child used no CPU time");
            break;
        }
        state.SetIterationTime(cpu);
        state.counters["cpu_s"] = cpu;
    }
}

void stopped_movie_ours(benchmark::State& state) {
    report(state, [] { return run_ours(stopped_movie()); });
}
void stopped_movie_anchor(benchmark::State& state) {
    report(state, [] { return run_anchor(false); });
}
void movie_30fps_ours(benchmark::State& state) {
    report(state, [] { return run_ours(movie_30fps()); });
}
void movie_30fps_anchor(benchmark::State& state) {
    report(state, [] { return run_anchor(true); });
}

BENCHMARK(stopped_movie_ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(stopped_movie_anchor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(movie_30fps_ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(movie_30fps_anchor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
