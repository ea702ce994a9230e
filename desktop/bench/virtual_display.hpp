// The X display a desktop benchmark draws on: the one given (DISPLAY), else a
// virtual one (Xvfb) started on first use, its number chosen by the server,
// and stopped at exit. DISPLAY is set for this process and its children.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vindle::desktop::bench {

inline bool ensure_display() {
    static const bool ok = [] {
        if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
        int fds[2];
        if (pipe(fds) != 0) return false;
        const pid_t x = fork();
        if (x == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (x < 0) return false;
        if (number.empty()) {
            waitpid(x, nullptr, 0);
            return false;
        }
        static pid_t server = x;
        std::atexit([] {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        });
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }();
    return ok;
}

}  // namespace vindle::desktop::bench
