/*
 * Hands an address to xdg-open after checking its scheme. The helper is started directly, and a
 * detached thread collects its exit status.
 */
#include "desktop/shell/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/log.hpp"
#include "url/url.hpp"

extern char** environ;

namespace vindle::desktop {

namespace util {

// Text that doesn't parse as a URL is refused as well.
bool is_openable_url(std::string_view text) {
    auto parsed = url::Url::parse(text);
    if (!parsed) return false;
    auto scheme = parsed->scheme();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void open_url(std::string_view url) {
    auto log = vindle::logger("vindle_desktop::util");
    if (!is_openable_url(url)) {
        log->error("Could not open URL {}: only http, https and mailto addresses are opened", url);
        return;
    }
    // argv needs writable, null-terminated strings, which a string_view doesn't promise.
    std::string arg(url);
    char prog[] = "xdg-open";
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno.
    int err = ::posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
    if (err != 0) {
        log->error("Could not open URL {}: {}", url, std::strerror(err));
        return;
    }
    // Reap the helper without making the caller wait for it.
    try {
        std::thread([pid] {
            int status = 0;
            // Without a wait the finished helper would stay a zombie while this process runs. A
            // wait interrupted by a signal is repeated.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace util
}  // namespace vindle::desktop
