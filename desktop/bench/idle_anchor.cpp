// The bare SDL loop that scripts/desktop-idle-cpu measures the player window
// against: a window of the movie's size that presents a changed picture at
// every frame instant of a movie of the given rate, and otherwise sleeps in
// the event wait. A rate of 0 presents once and then only waits for events,
// as a window showing a stopped movie would.
//
//   vindle_desktop_idle_anchor WIDTH HEIGHT FPS SECONDS

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const double fps = std::atof(argv[3]), seconds = std::atof(argv[4]);
    if (width <= 0 || height <= 0 || fps < 0 || seconds <= 0) return 2;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_SHOWN);
    if (window == nullptr) return 1;
    std::vector<uint32_t> picture(size_t(width) * size_t(height), 0xfff2eee2u);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto period =
        fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                : Clock::duration::zero();
    auto next = start;
    uint64_t frame = 0;
    bool presented = false;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if ((fps > 0 && now >= next) || !presented) {
            // A column of the picture changes each frame, as a small animation would.
            const size_t column = size_t(frame++ % uint64_t(width));
            for (int y = 0; y < height; ++y) picture[size_t(y) * size_t(width) + column] ^= 0x00ffffffu;
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            if (surface != nullptr) {
                SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, picture.data(), width * 4,
                                  surface->format->format, surface->pixels, surface->pitch);
                SDL_UpdateWindowSurface(window);
            }
            presented = true;
            if (fps > 0) next += period;
            continue;
        }
        const auto wake = fps > 0 ? std::min(next, end) : end;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, int(std::max<int64_t>(1, ms))) && event.type == SDL_QUIT) break;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
