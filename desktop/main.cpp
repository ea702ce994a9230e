// The vindle executable: the player when a movie is named, else the game launcher.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "desktop/diagnostics/crash.hpp"
#include "desktop/launcher/launcher.hpp"
#include "desktop/settings/cli.hpp"
#include "desktop/shell/run.hpp"
#include "desktop/shell/startup.hpp"

int main(int argc, char** argv) {
    using namespace vindle::desktop;
    // A crash box shown for a crashed parent process.
    if (const char* text = std::getenv(crash::CRASH_BOX_ENV)) crash::run_crash_box_child(text);

    startup::note_process_start();
    crash::install();
    // Arguments beginning with "-psn_" are dropped by the parser.
    Opt opt = parse_command_line_or_exit(argc, argv);
    // The launcher hands a game's access cookie over in the environment (never
    // on the command line, where any user could read it); nothing else inherits it.
    if (const char* cookie = std::getenv("VINDLE_LAUNCHER_COOKIE")) {
        if (opt.movie && !opt.cookie) opt.cookie = std::string(cookie);
        ::unsetenv("VINDLE_LAUNCHER_COOKIE");
    }

    if (!opt.movie) {
        launcher::log(fmt::format("{} {} on {}", DISPLAY_NAME, crash::version(), crash::system()));
        std::optional<std::filesystem::path> exe;
        char buf[4096];
        if (ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1); n > 0)
            exe = std::string(buf, size_t(n));
        launcher::run(std::nullopt, exe, {}, crash::version());
    }

    // Without a display there is no window to play in: one line says so and how to play headless,
    // rather than the crash path's text and a message box that cannot be shown either.
    if (auto notice = no_display_notice()) {
        fmt::print(stderr, "{}\n", *notice);
        return 1;
    }
    auto result = run(std::move(opt));
    if (result) return 0;
    std::string chain = result.error().to_string();
    fmt::print(stderr, "Error: {}\n", chain);
    crash::show_error(fmt::format("{} couldn't go on.\n\n{}", DISPLAY_NAME, chain));
}
