// CPU time of the player window over 10 s: a stopped movie (one frame, which
// wakes the loop only for events and deadlines) and a 30 fps movie (ours:
// `vindle` itself), against a minimal SDL loop that wakes at the same instants
// and presents a picture of the same size (anchor), measured in the same run
// with the child's CPU time (/proc/<pid>/stat) after its start-up. Needs an X display (xvfb-run), VINDLE_BIN
// (the program) and VINDLE_SAMPLE (examples/sample.swf).
//
//   VINDLE_BIN=build/desktop/vindle VINDLE_SAMPLE=examples/sample.swf xvfb-run -a vindle_bench_desktop_idle

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto RUN = 10s;
// Start-up (graphics set-up, the first frame) is left out: the measure starts then.
constexpr auto SETTLE = 3s;

// The CPU seconds a running process has used, from /proc/<pid>/stat.
double cpu_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// CPU time over RUN after SETTLE.
double measure(pid_t pid) {
    std::this_thread::sleep_for(SETTLE);
    const double before = cpu_of(pid);
    std::this_thread::sleep_for(RUN);
    const double after = cpu_of(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return after - before;
}

fs::path work() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vindle-idle-bench-" + std::to_string(::getpid()));
        fs::create_directories(d / "home");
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
    const char* sample = std::getenv("VINDLE_SAMPLE");
    std::ifstream in(sample ? sample : "examples/sample.swf", std::ios::binary);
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
    const char* bin = std::getenv("VINDLE_BIN");
    if (!bin || movie.empty()) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", (work() / "home").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(bin, bin, movie.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return measure(pid);
}

// The minimal loop: a window of the movie's size that presents a picture at
// every frame instant (none for a stopped movie) and otherwise waits for events.
double run_anchor(bool animated) {
    pid_t pid = fork();
    if (pid == 0) {
        SDL_Init(SDL_INIT_VIDEO);
        SDL_Window* w =
            SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 550, 400, 0);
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

void report(benchmark::State& state, double cpu) {
    for (auto _ : state) state.SetIterationTime(cpu < 0 ? 0 : cpu);
    state.counters["cpu_s"] = cpu;
}

void stopped_movie_ours(benchmark::State& state) { report(state, run_ours(stopped_movie())); }
void stopped_movie_anchor(benchmark::State& state) { report(state, run_anchor(false)); }
void movie_30fps_ours(benchmark::State& state) { report(state, run_ours(movie_30fps())); }
void movie_30fps_anchor(benchmark::State& state) { report(state, run_anchor(true)); }

BENCHMARK(stopped_movie_ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(stopped_movie_anchor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(movie_30fps_ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(movie_30fps_anchor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
