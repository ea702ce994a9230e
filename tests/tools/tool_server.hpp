#pragma once
// The Python test tools of this folder (avm1asm, js2avm1, ...) run for a test
// through one server process (tool_server.py) that the test process starts on
// first use, instead of one Python start-up per source: most of what a test of
// many small assembled sources costs. Each request still runs the tool as a
// fresh run of its script would.
//
// VINDLE_TOOL_SERVER=0 in the environment runs every request as a process of
// its own; VINDLE_TOOL_SERVER=check runs it both ways and fails the test where
// the two differ in output or exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vindle::test_tools {

struct ToolRun {
    int status = 0;
    std::vector<uint8_t> out;
    std::string err;
};

class ToolServer {
public:
    // The server of this process (a forked child gets one of its own).
    static ToolServer& instance() {
        static ToolServer server;
        return server;
    }

    ToolServer(const ToolServer&) = delete;
    ToolServer& operator=(const ToolServer&) = delete;
    ~ToolServer() { stop(); }

    // Runs `tool` (a file of tests/tools) over `source` with `args` (as they would
    // follow the source file on its command line); nothing when no server runs.
    std::optional<ToolRun> run(const std::string& tool, const std::string& args, const std::string& source) {
        if (owner_ != getpid()) {
            // Inherited over a fork: the socket belongs to the parent's server.
            if (sock_ >= 0) close(sock_);
            sock_ = -1;
            child_ = -1;
            broken_ = false;
        }
        if (broken_ || (sock_ < 0 && !start())) return std::nullopt;
        std::string request = tool + "\t" + args + "\t" + std::to_string(source.size()) + "\n" + source;
        ToolRun r;
        std::string header;
        size_t out_len = 0, err_len = 0;
        bool answered = write_all(request) && read_line(header) &&
                        std::sscanf(header.c_str(), "%d %zu %zu", &r.status, &out_len, &err_len) == 3;
        if (answered) {
            r.out.resize(out_len);
            r.err.resize(err_len);
            answered = read_all(r.out.data(), out_len) && read_all(r.err.data(), err_len);
        }
        if (!answered) {
            // A server that went away or broke the protocol is not asked again.
            stop();
            broken_ = true;
            return std::nullopt;
        }
        return r;
    }

private:
    ToolServer() = default;

    bool start() {
        owner_ = getpid();
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string script = std::string(VINDLE_SOURCE_DIR) + "/tests/tools/tool_server.py";
        std::string python = "python3";
        // -S: without the site module, whose start-up (site-packages and the start-up
        // hooks their packages install) cost as much again as the server's own. The
        // tools take only the standard library and this folder's modules, so a request
        // still runs as a fresh run of its script does (VINDLE_TOOL_SERVER=check holds
        // the two side by side).
        std::string no_site = "-S";
        char* argv[] = {python.data(), no_site.data(), script.data(), nullptr};
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            broken_ = true;
            return false;
        }
        sock_ = fds[0];
        child_ = pid;
        return true;
    }

    void stop() {
        if (sock_ >= 0) close(sock_);
        sock_ = -1;
        if (child_ > 0 && owner_ == getpid()) {
            int status = 0;
            while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        child_ = -1;
    }

    bool write_all(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = send(sock_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    bool read_all(void* into, size_t size) {
        auto* p = static_cast<char*>(into);
        size_t done = 0;
        while (done < size) {
            ssize_t n = recv(sock_, p + done, size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    bool read_line(std::string& line) {
        line.clear();
        char c;
        while (read_all(&c, 1)) {
            if (c == '\n') return true;
            line.push_back(c);
            if (line.size() > 256) return false;
        }
        return false;
    }

    pid_t owner_ = 0;
    pid_t child_ = -1;
    int sock_ = -1;
    bool broken_ = false;
};

// Runs the tool as a process of its own: `python3 tool file args`.
inline ToolRun run_tool_process(const std::string& tool, const std::string& source, const std::string& args) {
    ToolRun r;
    std::string path = std::string(VINDLE_SOURCE_DIR) + "/tests/tools/" + tool;
    std::string name = "/tmp/" + tool + "-XXXXXX";
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back('\0');
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        r.status = -1;
        return r;
    }
    FILE* f = fdopen(fd, "w");
    fwrite(source.data(), 1, source.size(), f);
    fclose(f);
    std::string cmd = "python3 " + path + " " + tmpl.data() + args;
    r.status = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.insert(r.out.end(), buf, buf + n);
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::remove(tmpl.data());
    return r;
}

// How a request runs: through the server (the default), as its own process, or both.
enum class ToolMode { Server, Process, Check };

inline ToolMode tool_mode() {
    const char* v = std::getenv("VINDLE_TOOL_SERVER");
    if (!v) return ToolMode::Server;
    std::string s(v);
    if (s == "0") return ToolMode::Process;
    if (s == "check") return ToolMode::Check;
    return ToolMode::Server;
}

}  // namespace vindle::test_tools
