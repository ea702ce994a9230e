// Runs one fuzz input in a child process forked from a state the target made
// once (a player with its script engines, a runtime with its globals), so that
// an input pays for its own work only and starts from the same untouched state
// as every other: nothing an input changes reaches the next one.
//
// The child hands back the coverage counters of its run, so that libFuzzer sees
// the input's edges in the parent, and the text its body returns. An input that
// crashes the child, trips a sanitizer in it or holds more memory than
// libFuzzer's default limit stops the parent too, so that libFuzzer keeps the
// input as a crash; a child outlives no parent (libFuzzer's timeout ends both).
// What the parent's libFuzzer watches in-process (leaks at the end of an input,
// its malloc limit, value profiles of comparisons) does not reach the child.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.hpp"

namespace vindle::fuzz {

namespace detail {

// libFuzzer's coverage counters: the section "__sancov_cntrs" of this program,
// found through its ELF section headers (the instrumented code of every file
// declares the linker's bounds of that section for itself, so a file of ours
// cannot name them); empty outside fuzz builds.
inline std::span<uint8_t> find_coverage_counters() {
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    Elf64_Ehdr header{};
    if (!exe.read(reinterpret_cast<char*>(&header), sizeof header)) return {};
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    exe.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!exe.read(reinterpret_cast<char*>(sections.data()),
                  static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return {};
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    std::string table(names.sh_size, '\0');
    exe.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!exe.read(table.data(), static_cast<std::streamsize>(table.size()))) return {};
    // Where the program is loaded (position-independent executables move).
    uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            return 1;  // the first object is the program itself
        },
        &base);
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= table.size() || section.sh_size == 0) continue;
        if (std::strcmp(table.c_str() + section.sh_name, "__sancov_cntrs") == 0)
            return {reinterpret_cast<uint8_t*>(base + section.sh_addr), section.sh_size};
    }
    return {};
}

inline std::span<uint8_t> coverage_counters() {
    static const std::span<uint8_t> counters = find_coverage_counters();
    return counters;
}

// Memory shared with the children: the coverage counters of the last child.
inline uint8_t* shared_counters() {
    static uint8_t* const counters = [] {
        void* p = ::mmap(nullptr, coverage_counters().size(), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) vindle::fatal("fuzz harness: no shared memory for the coverage counters");
        return static_cast<uint8_t*>(p);
    }();
    return counters;
}

// The most memory a child may hold: libFuzzer's own default limit.
inline constexpr long CHILD_RSS_LIMIT_MB = 2048;

// Watches the child's resident memory from a thread of its own.
inline void watch_child_memory() {
    std::thread([] {
        const long page = ::sysconf(_SC_PAGESIZE);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            long pages = 0;
            long resident = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
                std::fclose(f);
            }
            if (resident * page / (1024 * 1024) > CHILD_RSS_LIMIT_MB) {
                std::fprintf(stderr, "fuzz harness: the input holds more than %ld MB\n", CHILD_RSS_LIMIT_MB);
                ::_exit(3);
            }
        }
    }).detach();
}

inline void write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(2);
        done += static_cast<size_t>(n);
    }
}

inline std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace detail

// Runs `body()` (returning a std::string) in a child of this process and gives
// what it returned. The child leaves with `_exit`: what the body made is never
// torn down in the parent, whose state stays as it was before the call.
template <typename Body>
std::string run_in_child(Body&& body) {
    const std::span<uint8_t> counters = detail::coverage_counters();
    uint8_t* shared = counters.empty() ? nullptr : detail::shared_counters();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) vindle::fatal("fuzz harness: no pipe to the child");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) vindle::fatal("fuzz harness: fork failed");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // A parent that ends (libFuzzer's timeout) takes the child with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(2);
        detail::watch_child_memory();
        detail::write_all(pipe_fds[1], body());
        if (shared != nullptr) std::memcpy(shared, counters.data(), counters.size());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text = detail::read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) vindle::fatal("fuzz harness: lost the child");
    if (WIFSIGNALED(status))
        vindle::fatal("fuzz harness: the input ended the child with signal " +
                      std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        vindle::fatal("fuzz harness: the input ended the child with status " +
                      std::to_string(WEXITSTATUS(status)));
    if (shared != nullptr) std::memcpy(counters.data(), shared, counters.size());
    return text;
}

}  // namespace vindle::fuzz
