// A copy of this process's writable memory as it is at one moment, put back
// in place after each fuzz input so that the next one starts from the same
// state without a fork.
//
// The process's private writable mappings are registered with a userfaultfd
// for asynchronous write protection: a write to a protected page only clears
// its protection, so no handler thread runs, and one PAGEMAP_SCAN of
// /proc/self/pagemap lists every page written since. `restore` copies each of
// those back from the copy, drops the pages that were not there at the
// snapshot, and protects them again. Around the memory it puts back the rest
// of what an input can leave behind: mappings made during the input are
// unmapped (or reserved again, where the snapshot had an inaccessible
// reservation), the program break is set back, descriptors opened since are
// closed. What it cannot put back (a thread still running, a mapping of the
// snapshot gone or changed, a signal disposition or the signal mask changed, a
// descriptor of the snapshot closed or replaced) makes `restore` fail: the
// caller starts again from a fresh process, so such an input costs one fork
// and never a wrong state.
//
// Left out, and never put back: shared mappings (the coverage counters a fuzz
// parent reads), the main thread's stack and its shadow under the address
// sanitizer (the caller takes the snapshot and restores it from the same
// frame, so that nothing above that frame differs; below it the sanitizer
// rewrites a frame's shadow as it enters), and the snapshot's own memory.
// Between `take` and the last `restore` the code here allocates nothing
// (everything it needs lives in mappings of its own) and calls only raw
// system calls and its own uninstrumented copy, so that it never runs the
// allocator or the sanitizers' checks on memory it is putting back.
//
// Linux 6.7 or later (PAGEMAP_SCAN, UFFD_FEATURE_WP_ASYNC); `take` says why
// where the system refuses.
#pragma once

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VINDLE_SNAPSHOT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINDLE_SNAPSHOT_ASAN 1
#endif
#endif
#ifndef VINDLE_SNAPSHOT_ASAN
#define VINDLE_SNAPSHOT_ASAN 0
#endif

namespace vindle::fuzz {

namespace snapshot_detail {

// The kernel's interfaces, defined here where the system headers are older
// than the kernel.
#ifndef UFFD_FEATURE_WP_ASYNC
#define UFFD_FEATURE_WP_ASYNC (1 << 15)
#endif

struct PageRegion {
    uint64_t start;
    uint64_t end;
    uint64_t categories;
};
struct ScanArg {
    uint64_t size;
    uint64_t flags;
    uint64_t start;
    uint64_t end;
    uint64_t walk_end;
    uint64_t vec;
    uint64_t vec_len;
    uint64_t max_pages;
    uint64_t category_inverted;
    uint64_t category_mask;
    uint64_t category_anyof_mask;
    uint64_t return_mask;
};
inline constexpr unsigned long PAGEMAP_SCAN_IOCTL = _IOWR('f', 16, ScanArg);
inline constexpr uint64_t PAGE_IS_WRITTEN = 1 << 1;
inline constexpr uint64_t PAGE_IS_PRESENT = 1 << 3;
inline constexpr uint64_t PAGE_IS_PFNZERO = 1 << 5;
inline constexpr uint64_t SCAN_WP_MATCHING = 1 << 0;
inline constexpr uint64_t SCAN_CHECK_WPASYNC = 1 << 1;

// One mapping asked of /proc/self/maps through PROCMAP_QUERY (Linux 6.11),
// far cheaper than reading its text.
struct MapQuery {
    uint64_t size;
    uint64_t query_flags;
    uint64_t query_addr;
    uint64_t vma_start;
    uint64_t vma_end;
    uint64_t vma_flags;
    uint64_t vma_page_size;
    uint64_t vma_offset;
    uint64_t inode;
    uint32_t dev_major;
    uint32_t dev_minor;
    uint32_t vma_name_size;
    uint32_t build_id_size;
    uint64_t vma_name_addr;
    uint64_t build_id_addr;
};
inline constexpr unsigned long PROCMAP_QUERY_IOCTL = _IOWR('f', 17, MapQuery);
inline constexpr uint64_t QUERY_READABLE = 0x01;
inline constexpr uint64_t QUERY_WRITABLE = 0x02;
inline constexpr uint64_t QUERY_EXECUTABLE = 0x04;
inline constexpr uint64_t QUERY_SHARED = 0x08;
inline constexpr uint64_t QUERY_COVERING_OR_NEXT = 0x10;

// The kernel's own sigaction (the C library's differs in layout).
struct KernelSigaction {
    uint64_t handler;
    uint64_t flags;
    uint64_t restorer;
    uint64_t mask;
};
inline constexpr int SIGNALS = 64;

// Nothing here is instrumented: it runs while the memory the sanitizer and
// the coverage counters of a fuzz child use is being put back, and after an
// input's counters are final.
#if defined(__clang__)
#define VINDLE_SNAPSHOT_QUIET __attribute__((no_sanitize("address", "undefined", "coverage")))
#elif defined(__GNUC__)
#define VINDLE_SNAPSHOT_QUIET __attribute__((no_sanitize("address", "undefined")))
#else
#define VINDLE_SNAPSHOT_QUIET
#endif
#define VINDLE_SNAPSHOT_RAW VINDLE_SNAPSHOT_QUIET __attribute__((noinline))

// A copy no sanitizer checks and no compiler turns into a call to `memcpy`
// (the sanitizer's `memcpy` checks the shadow of the bytes it writes, which
// is itself being put back).
VINDLE_SNAPSHOT_RAW inline void raw_copy(void* to, const void* from, size_t size) {
#if defined(__x86_64__)
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
#else
    auto* t = static_cast<volatile unsigned char*>(to);
    const auto* f = static_cast<const volatile unsigned char*>(from);
    for (size_t i = 0; i < size; ++i) t[i] = f[i];
#endif
}

VINDLE_SNAPSHOT_RAW inline void raw_zero(void* to, size_t size) {
#if defined(__x86_64__)
    asm volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(0) : "memory");
#else
    auto* t = static_cast<volatile unsigned char*>(to);
    for (size_t i = 0; i < size; ++i) t[i] = 0;
#endif
}

VINDLE_SNAPSHOT_QUIET inline long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                                      long f = 0) {
    const long r = ::syscall(number, a, b, c, d, e, f);
    return r;
}

// The snapshot's own memory: shared, so that it never merges with a private
// mapping of the process and is never tracked itself.
VINDLE_SNAPSHOT_QUIET inline void* raw_map(size_t size) {
    void* p =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// One line of /proc/self/maps.
struct Mapping {
    uint64_t start;
    uint64_t end;
    uint64_t offset;
    uint64_t inode;
    uint32_t device;
    char perms[4];
    uint64_t name_hash;
    bool stack;  // [stack]
};

VINDLE_SNAPSHOT_QUIET inline uint64_t parse_hex(const char*& p, const char* end) {
    uint64_t v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else
            break;
    }
    return v;
}
VINDLE_SNAPSHOT_QUIET inline uint64_t parse_dec(const char*& p, const char* end) {
    uint64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
    return v;
}

// Reads a whole small file of /proc into `buffer` through raw calls; its
// length, or -1.
VINDLE_SNAPSHOT_QUIET inline long read_proc(const char* path, char* buffer, size_t room) {
    const long fd = sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t used = 0;
    for (;;) {
        if (used == room) {
            sys(SYS_close, fd);
            return -1;
        }
        const long n =
            sys(SYS_read, fd, reinterpret_cast<long>(buffer + used), static_cast<long>(room - used));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sys(SYS_close, fd);
            return -1;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    sys(SYS_close, fd);
    return static_cast<long>(used);
}

// The numbered entries of a /proc folder (threads, descriptors), through
// getdents64; their count, or -1.
VINDLE_SNAPSHOT_QUIET inline long list_numbers(const char* path, char* buffer, size_t room, int* out,
                                               long out_room, bool descriptors = false) {
    const long fd =
        sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    long count = 0;
    for (;;) {
        const long n = sys(SYS_getdents64, fd, reinterpret_cast<long>(buffer), static_cast<long>(room));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sys(SYS_close, fd);
            return -1;
        }
        if (n == 0) break;
        for (long at = 0; at < n;) {
            const char* entry = buffer + at;
            uint16_t length = 0;
            std::memcpy(&length, entry + 16, sizeof length);
            const char* name = entry + 19;
            if (name[0] >= '0' && name[0] <= '9') {
                const char* p = name;
                const uint64_t v = parse_dec(p, name + 32);
                if (count < out_room) out[count] = static_cast<int>(v);
                ++count;
            }
            at += length;
        }
    }
    sys(SYS_close, fd);
    if (count > out_room) return -1;
    if (!descriptors) return count;
    // The folder's own descriptor was listed with the others.
    int kept = 0;
    for (long i = 0; i < count; ++i)
        if (out[i] != static_cast<int>(fd)) out[kept++] = out[i];
    return kept;
}

}  // namespace snapshot_detail

class MemorySnapshot {
public:
    // The counts of the last `restore`, for measurements and tests.
    struct Counts {
        uint64_t copied_pages = 0;
        uint64_t dropped_pages = 0;
        uint64_t zeroed_pages = 0;
        uint64_t writable_pages = 0;  // put back and left writable (see `stays_writable`)
        uint64_t unmapped = 0;
        uint64_t closed = 0;
    };

    // Takes the snapshot; null with the reason in `why` where the system
    // refuses (no userfaultfd for this user, a kernel without asynchronous
    // write protection or PAGEMAP_SCAN, a mapping that cannot be registered).
    // Only a process with one thread can take one.
    VINDLE_SNAPSHOT_QUIET static MemorySnapshot* take(std::string& why) {
        using namespace snapshot_detail;
        const long page = ::sysconf(_SC_PAGESIZE);
        void* at = raw_map(ARENA_BYTES);
        if (at == nullptr) {
            why = "no memory for the snapshot";
            return nullptr;
        }
        auto* s = new (at) MemorySnapshot();
        s->page_ = static_cast<uint64_t>(page);
        s->arena_end_ = ARENA_BYTES;
        s->arena_used_ = (sizeof(MemorySnapshot) + 63) / 64 * 64;
        const char* reason = s->begin();
        if (reason != nullptr) {
            why = reason;
            if (errno != 0) why += std::string(": ") + std::strerror(errno);
            s->release();
            return nullptr;
        }
        return s;
    }

    // Puts the memory, mappings, break and descriptors back as they were at
    // `take`; false where it cannot (the process is then in no state to go
    // on from, and must end). Called from the frame `take` was called from.
    VINDLE_SNAPSHOT_RAW bool restore() {
        counts_ = {};
        failure_ = "a thread still runs, or a signal's disposition or the signal mask changed";
        if (!restore_threads_and_signals()) return false;
        failure_ = "a descriptor of the snapshot was closed or replaced";
        if (!restore_descriptors()) return false;
        failure_ = "the program break cannot be set back";
        if (!restore_break()) return false;
        failure_ = "a mapping of the snapshot is gone or changed";
        if (!restore_mappings()) return false;
        failure_ = "the pages cannot be put back";
        if (!restore_pages()) return false;
        failure_ = nullptr;
        return true;
    }
    // Why the last `restore` failed.
    const char* failure() const { return failure_; }

    const Counts& counts() const { return counts_; }
    uint64_t pages() const { return store_used_ / page_; }

    // Unregisters and frees everything (the memory stays as it is now).
    void release() {
        if (uffd_ >= 0) ::close(uffd_);
        if (pagemap_ >= 0) ::close(pagemap_);
        if (maps_ >= 0) ::close(maps_);
        if (store_ != nullptr) ::munmap(store_, store_bytes_);
        ::munmap(this, ARENA_BYTES);
    }

private:
    static constexpr size_t ARENA_BYTES = size_t{256} << 20;
    static constexpr size_t TEXT_BYTES = size_t{8} << 20;
    static constexpr long MAX_MAPPINGS = 65536;
    static constexpr long MAX_FDS = 4096;
    static constexpr long SCAN_REGIONS = 128;

    struct Range {
        uint64_t start;
        uint64_t end;
        bool shadow = false;
        bool anonymous = true;
    };
    struct Run {
        uint64_t start;
        uint64_t end;
        uint64_t stored_at;
    };

    template <typename T>
    VINDLE_SNAPSHOT_QUIET T* carve(size_t count) {
        const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
        if (arena_used_ + bytes > arena_end_) return nullptr;
        T* p = reinterpret_cast<T*>(reinterpret_cast<char*>(this) + arena_used_);
        arena_used_ += bytes;
        return p;
    }

    VINDLE_SNAPSHOT_QUIET bool own(uint64_t start, uint64_t end) const {
        const uint64_t self = reinterpret_cast<uint64_t>(this);
        if (start < self + ARENA_BYTES && end > self) return true;
        const uint64_t store = reinterpret_cast<uint64_t>(store_);
        return store_ != nullptr && start < store + store_bytes_ && end > store;
    }

    // Parses /proc/self/maps into `out`, leaving out this snapshot's own
    // mappings; the count, or -1.
    VINDLE_SNAPSHOT_RAW long read_mappings(snapshot_detail::Mapping* out, long room) {
        using namespace snapshot_detail;
        if (maps_ >= 0) return query_mappings(out, room);
        const long length = read_proc("/proc/self/maps", text_, TEXT_BYTES);
        if (length < 0) return -1;
        const char* p = text_;
        const char* end = text_ + length;
        long count = 0;
        while (p < end) {
            const char* line_end = p;
            while (line_end < end && *line_end != '\n') ++line_end;
            Mapping m{};
            m.start = parse_hex(p, line_end);
            ++p;
            m.end = parse_hex(p, line_end);
            ++p;
            for (int i = 0; i < 4 && p < line_end; ++i) m.perms[i] = *p++;
            ++p;
            m.offset = parse_hex(p, line_end);
            ++p;
            const uint64_t major = parse_hex(p, line_end);
            ++p;
            const uint64_t minor = parse_hex(p, line_end);
            m.device = static_cast<uint32_t>(major << 20 | minor);
            ++p;
            m.inode = parse_dec(p, line_end);
            while (p < line_end && *p == ' ') ++p;
            uint64_t hash = 1469598103934665603ull;
            const char* name = p;
            for (; p < line_end; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
            m.name_hash = hash;
            m.stack = line_end - name == 7 && std::memcmp(name, "[stack]", 7) == 0;
            p = line_end + 1;
            if (own(m.start, m.end)) continue;
            if (count == room) return -1;
            out[count++] = m;
        }
        return count;
    }

    // The same through PROCMAP_QUERY, one mapping a call. Names are left out
    // (the files' device, inode and offset tell them apart); the stack is
    // the mapping this frame lies in.
    VINDLE_SNAPSHOT_RAW long query_mappings(snapshot_detail::Mapping* out, long room) {
        using namespace snapshot_detail;
        const uint64_t frame = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
        long count = 0;
        for (uint64_t at = 0;;) {
            MapQuery q{};
            q.size = sizeof q;
            q.query_flags = QUERY_COVERING_OR_NEXT;
            q.query_addr = at;
            if (sys(SYS_ioctl, maps_, static_cast<long>(PROCMAP_QUERY_IOCTL), reinterpret_cast<long>(&q)) !=
                0) {
                if (errno == ENOENT) break;
                return -1;
            }
            at = q.vma_end;
            if (own(q.vma_start, q.vma_end)) continue;
            if (count == room) return -1;
            Mapping& m = out[count++];
            m = Mapping{};
            m.start = q.vma_start;
            m.end = q.vma_end;
            m.offset = q.vma_offset;
            m.inode = q.inode;
            m.device = q.dev_major << 20 | q.dev_minor;
            m.perms[0] = (q.vma_flags & QUERY_READABLE) != 0 ? 'r' : '-';
            m.perms[1] = (q.vma_flags & QUERY_WRITABLE) != 0 ? 'w' : '-';
            m.perms[2] = (q.vma_flags & QUERY_EXECUTABLE) != 0 ? 'x' : '-';
            m.perms[3] = (q.vma_flags & QUERY_SHARED) != 0 ? 's' : 'p';
            m.stack = frame >= m.start && frame < m.end;
        }
        return count;
    }

    VINDLE_SNAPSHOT_QUIET static bool same(const snapshot_detail::Mapping& a,
                                           const snapshot_detail::Mapping& b) {
        if (a.stack && b.stack) return a.end == b.end;
        return a.start == b.start && a.end == b.end && a.offset == b.offset && a.inode == b.inode &&
               a.device == b.device && std::memcmp(a.perms, b.perms, 4) == 0 && a.name_hash == b.name_hash;
    }
    VINDLE_SNAPSHOT_QUIET static bool reservation(const snapshot_detail::Mapping& m) {
        return m.inode == 0 && std::memcmp(m.perms, "---p", 4) == 0;
    }
    VINDLE_SNAPSHOT_QUIET static bool tracked(const snapshot_detail::Mapping& m) {
        if (m.perms[1] != 'w' || m.perms[3] != 'p' || m.stack) return false;
        return true;
    }

    // One PAGEMAP_SCAN over [start, end): the regions it gives, or -1.
    VINDLE_SNAPSHOT_RAW long scan(uint64_t start, uint64_t end, uint64_t flags, uint64_t inverted,
                                  uint64_t mask, uint64_t anyof, uint64_t returned, uint64_t& walk_end,
                                  bool output) {
        using namespace snapshot_detail;
        ScanArg arg{};
        arg.size = sizeof arg;
        arg.flags = flags;
        arg.start = start;
        arg.end = end;
        arg.vec = output ? reinterpret_cast<uint64_t>(regions_) : 0;
        arg.vec_len = output ? SCAN_REGIONS : 0;
        arg.category_inverted = inverted;
        arg.category_mask = mask;
        arg.category_anyof_mask = anyof;
        arg.return_mask = returned;
        const long n =
            sys(SYS_ioctl, pagemap_, static_cast<long>(PAGEMAP_SCAN_IOCTL), reinterpret_cast<long>(&arg));
        walk_end = arg.walk_end;
        return n;
    }

    // Write-protects [start, end), whose pages are all present: a protection
    // over missing pages would make the kernel fill in page tables for all of
    // them (the sanitizer's shadow spans terabytes).
    VINDLE_SNAPSHOT_RAW bool protect(uint64_t start, uint64_t end) {
        using namespace snapshot_detail;
        uffdio_writeprotect wp{};
        wp.range.start = start;
        wp.range.len = end - start;
        wp.mode = UFFDIO_WRITEPROTECT_MODE_WP;
        return sys(SYS_ioctl, uffd_, static_cast<long>(UFFDIO_WRITEPROTECT), reinterpret_cast<long>(&wp)) ==
               0;
    }

    VINDLE_SNAPSHOT_QUIET const char* begin() {
        using namespace snapshot_detail;
        errno = 0;
        if (list_numbers("/proc/self/task", text_or_map(), TEXT_BYTES, fds_scratch(), MAX_FDS) != 1)
            return "the process has more than one thread";
        // The address sanitizer's shadow of the main thread's stack is left to it.
        uffd_ = static_cast<int>(sys(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
        if (uffd_ < 0 && errno == EPERM)
            uffd_ = static_cast<int>(sys(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | 1));
        if (uffd_ < 0) return "no userfaultfd";
        uffdio_api api{};
        api.api = UFFD_API;
        api.features = UFFD_FEATURE_WP_ASYNC;
        if (::ioctl(uffd_, UFFDIO_API, &api) != 0) return "no asynchronous write protection in userfaultfd";
        // PROCMAP_QUERY where the kernel has it.
        maps_ = static_cast<int>(
            sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/maps"), O_RDONLY | O_CLOEXEC));
        if (maps_ >= 0) {
            snapshot_detail::MapQuery q{};
            q.size = sizeof q;
            q.query_flags = snapshot_detail::QUERY_COVERING_OR_NEXT;
            if (sys(SYS_ioctl, maps_, static_cast<long>(snapshot_detail::PROCMAP_QUERY_IOCTL),
                    reinterpret_cast<long>(&q)) != 0) {
                sys(SYS_close, maps_);
                maps_ = -1;
            }
        }
        errno = 0;
        pagemap_ = static_cast<int>(
            sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/pagemap"), O_RDONLY | O_CLOEXEC));
        if (pagemap_ < 0) return "no /proc/self/pagemap";
        mappings_ = carve<Mapping>(MAX_MAPPINGS);
        seen_ = carve<Mapping>(MAX_MAPPINGS);
        ranges_ = carve<Range>(MAX_MAPPINGS + 4);
        regions_ = carve<PageRegion>(SCAN_REGIONS);
        fds_ = carve<int>(MAX_FDS);
        fds_now_ = carve<int>(MAX_FDS);
        fd_ids_ = carve<uint64_t>(MAX_FDS * 2);
        if (mappings_ == nullptr || seen_ == nullptr || ranges_ == nullptr || regions_ == nullptr ||
            fds_ == nullptr || fds_now_ == nullptr || fd_ids_ == nullptr)
            return "no memory for the snapshot";

        // The ranges to track: private writable mappings but the stack, and
        // the stack's shadow cut out of them.
        long count = read_mappings(mappings_, MAX_MAPPINGS);
        if (count < 0) return "cannot read /proc/self/maps";
        Range& stack_shadow = stack_shadow_;
#if VINDLE_SNAPSHOT_ASAN
        {
            size_t scale = 0;
            size_t offset = 0;
            __asan_get_shadow_mapping(&scale, &offset);
            shadow_scale_ = scale;
            shadow_offset_ = offset;
            shadow_start_ = offset;
            shadow_end_ = ((uint64_t{1} << 47) >> scale) + offset;
            for (long i = 0; i < count; ++i)
                if (mappings_[i].stack) {
                    // Down to where the stack may grow (the limit of its size).
                    rlimit limit{};
                    ::getrlimit(RLIMIT_STACK, &limit);
                    const uint64_t room =
                        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (uint64_t{1} << 32)
                            ? uint64_t{1} << 32
                            : limit.rlim_cur;
                    const uint64_t low = mappings_[i].end - room;
                    stack_shadow.start = ((low >> scale) + offset) / page_ * page_;
                    stack_shadow.end = (((mappings_[i].end >> scale) + offset) + page_ - 1) / page_ * page_;
                }
        }
#endif
        ranges_count_ = 0;
        for (long i = 0; i < count; ++i) {
            if (!tracked(mappings_[i])) continue;
            if (ranges_count_ + 6 > MAX_MAPPINGS) return "too many mappings";
            Range r{mappings_[i].start, mappings_[i].end};
            if (stack_shadow.end > r.start && stack_shadow.start < r.end) {
                if (stack_shadow.start > r.start) add_range(r.start, stack_shadow.start, true);
                if (stack_shadow.end < r.end) add_range(stack_shadow.end, r.end, true);
            } else {
                add_range(r.start, r.end, mappings_[i].inode == 0);
            }
        }
        for (long i = 0; i < ranges_count_; ++i) {
            uffdio_register reg{};
            reg.range.start = ranges_[i].start;
            reg.range.len = ranges_[i].end - ranges_[i].start;
            reg.mode = UFFDIO_REGISTER_MODE_WP;
            if (::ioctl(uffd_, UFFDIO_REGISTER, &reg) != 0) return "a mapping cannot be write-protected";
        }

        // What is there now: each present run is protected, then copied, so
        // that a write from here on is one `restore` puts back to what the
        // copy holds.
        uint64_t bytes = 0;
        long runs = 0;
        long room = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                // Room for what the steps between the passes add.
                room = runs + 1024;
                runs_ = carve<Run>(static_cast<size_t>(room));
                store_bytes_ = bytes + (size_t{64} << 20);
                store_ = static_cast<char*>(raw_map(store_bytes_));
                if (runs_ == nullptr || store_ == nullptr) return "no memory for the snapshot";
                bytes = 0;
                runs = 0;
            }
            for (long i = 0; i < ranges_count_; ++i) {
                for (uint64_t from = ranges_[i].start; from < ranges_[i].end;) {
                    uint64_t walk_end = 0;
                    const long n = scan(from, ranges_[i].end, SCAN_CHECK_WPASYNC, 0, PAGE_IS_PRESENT, 0,
                                        PAGE_IS_PRESENT, walk_end, true);
                    if (n < 0) return "no PAGEMAP_SCAN with asynchronous write protection";
                    for (long k = 0; k < n; ++k) {
                        const uint64_t size = regions_[k].end - regions_[k].start;
                        if (pass == 1) {
                            if (runs == room || bytes + size > store_bytes_)
                                return "the memory grew while copied";
                            if (!protect(regions_[k].start, regions_[k].end)) return "no write protection";
                            runs_[runs] = {regions_[k].start, regions_[k].end, bytes};
                            raw_copy(store_ + bytes, reinterpret_cast<const void*>(regions_[k].start), size);
                        }
                        bytes += size;
                        ++runs;
                    }
                    from = walk_end > from ? walk_end : ranges_[i].end;
                }
            }
        }
        store_used_ = bytes;
        spans_room_ = 2 * MAX_MAPPINGS + runs + ranges_count_;
        spans_ = carve<Range>(static_cast<size_t>(spans_room_));
        copied_room_ = 65536;
        copied_ = carve<Range>(static_cast<size_t>(copied_room_));
        heat_ = carve<TableHeat>(HEAT_ROOM);
        if (spans_ == nullptr || copied_ == nullptr || heat_ == nullptr) return "no memory for the snapshot";
        for (long i = 0; i < HEAT_ROOM; ++i) heat_[i] = {};
        runs_count_ = runs;
        // The layout after registering (which can split mappings), read again
        // with the store in place.
        mappings_count_ = read_mappings(mappings_, MAX_MAPPINGS);
        if (mappings_count_ < 0) return "cannot read /proc/self/maps";
        brk_ = static_cast<uint64_t>(sys(SYS_brk, 0));
        for (int sig = 1; sig <= SIGNALS; ++sig)
            sys(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&actions_[sig - 1]), 8);
        sys(SYS_rt_sigprocmask, SIG_BLOCK, 0, reinterpret_cast<long>(&mask_), 8);
        fds_count_ = list_numbers("/proc/self/fd", text_, TEXT_BYTES, fds_, MAX_FDS, true);
        if (fds_count_ < 0) return "cannot list /proc/self/fd";
        for (long i = 0; i < fds_count_; ++i) identify(fds_[i], fd_ids_ + 2 * i);
        errno = 0;
        return nullptr;
    }

    // A range to track, cut at the shadow's bounds, so that a range is
    // wholly shadow or not.
    VINDLE_SNAPSHOT_QUIET void add_range(uint64_t start, uint64_t end, bool anonymous) {
        const uint64_t cuts[2] = {shadow_start_, shadow_end_};
        for (uint64_t cut : cuts)
            if (cut > start && cut < end) {
                ranges_[ranges_count_++] = {start, cut, start >= shadow_start_ && start < shadow_end_,
                                            anonymous};
                start = cut;
            }
        if (end > start)
            ranges_[ranges_count_++] = {start, end, start >= shadow_start_ && start < shadow_end_, anonymous};
    }

    // Scratch space before the arena is carved: the text buffer, mapped on
    // first use.
    VINDLE_SNAPSHOT_QUIET char* text_or_map() {
        if (text_ == nullptr) text_ = carve<char>(TEXT_BYTES);
        return text_;
    }
    VINDLE_SNAPSHOT_QUIET int* fds_scratch() {
        if (scratch_ == nullptr) scratch_ = carve<int>(MAX_FDS);
        return scratch_;
    }

    VINDLE_SNAPSHOT_QUIET static void identify(int fd, uint64_t* id) {
        struct stat st {};
        if (snapshot_detail::sys(SYS_fstat, fd, reinterpret_cast<long>(&st)) != 0) {
            id[0] = id[1] = ~uint64_t{0};
            return;
        }
        id[0] = st.st_dev;
        id[1] = st.st_ino;
    }

    VINDLE_SNAPSHOT_RAW bool restore_threads_and_signals() {
        using namespace snapshot_detail;
        if (list_numbers("/proc/self/task", text_, TEXT_BYTES, scratch_, MAX_FDS) != 1) return false;
        for (int sig = 1; sig <= SIGNALS; ++sig) {
            KernelSigaction now{};
            sys(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&now), 8);
            const KernelSigaction& then = actions_[sig - 1];
            if (now.handler != then.handler || now.flags != then.flags || now.mask != then.mask) return false;
        }
        uint64_t mask = 0;
        sys(SYS_rt_sigprocmask, SIG_BLOCK, 0, reinterpret_cast<long>(&mask), 8);
        return mask == mask_;
    }

    VINDLE_SNAPSHOT_RAW bool restore_descriptors() {
        using namespace snapshot_detail;
        const long count = list_numbers("/proc/self/fd", text_, TEXT_BYTES, fds_now_, MAX_FDS, true);
        if (count < 0) return false;
        long kept = 0;
        for (long i = 0; i < count; ++i) {
            const int fd = fds_now_[i];
            long at = -1;
            for (long k = 0; k < fds_count_; ++k)
                if (fds_[k] == fd) at = k;
            if (at < 0) {
                sys(SYS_close, fd);
                ++counts_.closed;
                continue;
            }
            uint64_t id[2];
            identify(fd, id);
            if (id[0] != fd_ids_[2 * at] || id[1] != fd_ids_[2 * at + 1]) return false;
            ++kept;
        }
        return kept == fds_count_;
    }

    VINDLE_SNAPSHOT_RAW bool restore_break() {
        using namespace snapshot_detail;
        const uint64_t now = static_cast<uint64_t>(sys(SYS_brk, 0));
        if (now == brk_) return true;
        return static_cast<uint64_t>(sys(SYS_brk, static_cast<long>(brk_))) == brk_;
    }

    // The snapshot's mapping holding `address`, or null.
    VINDLE_SNAPSHOT_QUIET const snapshot_detail::Mapping* mapping_at(uint64_t address) const {
        long lo = 0;
        long hi = mappings_count_;
        while (lo < hi) {
            const long mid = (lo + hi) / 2;
            if (mappings_[mid].end <= address)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < mappings_count_ && mappings_[lo].start <= address && !mappings_[lo].stack)
            return &mappings_[lo];
        return nullptr;
    }

    // Whether `piece` can be a part of `whole` cut off by a change of flags
    // (the sanitizer marks parts of its shadow so, in place).
    VINDLE_SNAPSHOT_QUIET static bool piece_of(const snapshot_detail::Mapping& piece,
                                               const snapshot_detail::Mapping& whole) {
        return piece.start >= whole.start && piece.end <= whole.end && piece.inode == whole.inode &&
               piece.device == whole.device && std::memcmp(piece.perms, whole.perms, 4) == 0 &&
               piece.name_hash == whole.name_hash && !whole.stack &&
               (whole.inode == 0 || piece.offset == whole.offset + (piece.start - whole.start));
    }

    // Whether the mappings now are the snapshot's, where a mapping of the
    // snapshot may lie in several pieces now.
    VINDLE_SNAPSHOT_QUIET bool layout_matches(const snapshot_detail::Mapping* now, long count) const {
        long i = 0;
        long k = 0;
        while (i < count && k < mappings_count_) {
            if (same(now[i], mappings_[k])) {
                ++i;
                ++k;
                continue;
            }
            // Pieces of one mapping, one after the other.
            uint64_t at = mappings_[k].start;
            while (i < count && now[i].start == at && piece_of(now[i], mappings_[k])) at = now[i++].end;
            if (at != mappings_[k].end) return false;
            ++k;
        }
        return i == count && k == mappings_count_;
    }

    // Registers the shadow's ranges again. The sanitizer maps parts of its
    // shadow afresh (to empty them) as it releases memory; a fresh mapping is
    // not registered, and the shadow is scanned only in part, so that a part
    // left unregistered would hide what is written there. Registering a part
    // that is registered already changes nothing; the pages of a fresh part
    // carry no protection, so they show as written and are put back.
    VINDLE_SNAPSHOT_RAW bool register_shadow() {
        for (long i = 0; i < ranges_count_; ++i) {
            if (!ranges_[i].shadow) continue;
            uffdio_register reg{};
            reg.range.start = ranges_[i].start;
            reg.range.len = ranges_[i].end - ranges_[i].start;
            reg.mode = UFFDIO_REGISTER_MODE_WP;
            if (snapshot_detail::sys(SYS_ioctl, uffd_, static_cast<long>(UFFDIO_REGISTER),
                                     reinterpret_cast<long>(&reg)) != 0)
                return false;
        }
        return true;
    }

    VINDLE_SNAPSHOT_RAW bool restore_mappings() {
        using namespace snapshot_detail;
        long count = read_mappings(seen_, MAX_MAPPINGS);
        seen_count_ = count;
        if (count < 0) return false;
        if (layout_matches(seen_, count)) return register_shadow();
        if (!covered(seen_, count)) return false;
        // Unmap what the input mapped, or reserve again the part of a
        // reservation it made accessible; what is left of the snapshot's
        // mappings must be as it was (whole, or in pieces).
        for (long i = 0; i < count; ++i) {
            const Mapping& m = seen_[i];
            if (m.stack) continue;
            for (uint64_t at = m.start; at < m.end;) {
                const Mapping* then = mapping_at(at);
                uint64_t piece_end = m.end;
                if (then == nullptr) {
                    // Up to the next mapping of the snapshot.
                    long lo = 0;
                    while (lo < mappings_count_ && mappings_[lo].end <= at) ++lo;
                    if (lo < mappings_count_ && mappings_[lo].start < piece_end)
                        piece_end = mappings_[lo].start;
                    if (sys(SYS_munmap, static_cast<long>(at), static_cast<long>(piece_end - at)) != 0)
                        return false;
                    ++counts_.unmapped;
                } else {
                    if (then->end < piece_end) piece_end = then->end;
                    const bool whole = same(m, *then) || piece_of(m, *then);
                    if (!whole) {
                        if (!reservation(*then)) return false;
                        if (!reservation(m)) {
                            const long r = sys(
                                SYS_mmap, static_cast<long>(at), static_cast<long>(piece_end - at), PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
                            if (r != static_cast<long>(at)) return false;
                            ++counts_.unmapped;
                        }
                    }
                }
                at = piece_end;
            }
        }
        return register_shadow();
    }

    // Whether every mapping of the snapshot (but the stack) is still mapped
    // over all of its addresses, by whatever lies there now.
    VINDLE_SNAPSHOT_QUIET bool covered(const snapshot_detail::Mapping* now, long count) const {
        long i = 0;
        for (long k = 0; k < mappings_count_; ++k) {
            if (mappings_[k].stack) continue;
            for (uint64_t at = mappings_[k].start; at < mappings_[k].end;) {
                while (i < count && now[i].end <= at) ++i;
                if (i == count || now[i].start > at || now[i].stack) return false;
                at = now[i].end;
            }
        }
        return true;
    }

    // The first run of the snapshot ending after `address`.
    VINDLE_SNAPSHOT_QUIET long run_after(uint64_t address) const {
        long lo = 0;
        long hi = runs_count_;
        while (lo < hi) {
            const long mid = (lo + hi) / 2;
            if (runs_[mid].end <= address)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // Puts [start, end) back: the snapshot's pages copied, the others
    // emptied where `categories` says they are there (else they are not
    // there at all). In anonymous memory a few such pages are zeroed and kept
    // (protected again), which is what they held at the snapshot too: the
    // next input that writes one then costs a protection fault, not a fresh
    // page; a page of the zero page is only protected. Elsewhere (a private
    // file mapping shows the file again) and for runs of many pages, they are
    // dropped.
    VINDLE_SNAPSHOT_RAW bool put_back(uint64_t start, uint64_t end, uint64_t categories, bool anonymous) {
        const bool present = (categories & snapshot_detail::PAGE_IS_PRESENT) != 0;
        using namespace snapshot_detail;
        uint64_t at = start;
        for (long r = run_after(start); at < end; ++r) {
            const uint64_t run_start = r < runs_count_ ? runs_[r].start : end;
            const uint64_t gap_end = run_start < end ? run_start : end;
            if (gap_end > at) {
                constexpr uint64_t FEW_PAGES = 64;
                if (present && anonymous && (categories & PAGE_IS_PFNZERO) != 0) {
                    if (!note_copied(at, gap_end)) return false;
                } else if (present && anonymous && gap_end - at <= FEW_PAGES * page_) {
                    raw_zero(reinterpret_cast<void*>(at), gap_end - at);
                    if (!note_copied(at, gap_end)) return false;
                    counts_.zeroed_pages += (gap_end - at) / page_;
                } else if (present) {
                    if (sys(SYS_madvise, static_cast<long>(at), static_cast<long>(gap_end - at),
                            MADV_DONTNEED) != 0)
                        return false;
                    counts_.dropped_pages += (gap_end - at) / page_;
                }
                at = gap_end;
            }
            if (r >= runs_count_ || at >= end) break;
            const uint64_t copy_end = runs_[r].end < end ? runs_[r].end : end;
            if (copy_end > at) {
                raw_copy(reinterpret_cast<void*>(at), store_ + runs_[r].stored_at + (at - runs_[r].start),
                         copy_end - at);
                if (!note_copied(at, copy_end)) return false;
                counts_.copied_pages += (copy_end - at) / page_;
                at = copy_end;
            }
        }
        return true;
    }

    // Where a page can have been written or lost since the snapshot: every
    // tracked range, but in the sanitizer's shadow (terabytes, walking the
    // page tables of it all costs milliseconds) only the shadow of the
    // mappings there were at the end of the input, before `restore_mappings`
    // unmapped the new ones, and the shadow pages of the snapshot. The
    // sanitizer writes shadow only for memory that is mapped, and clears it
    // when it unmaps memory itself. The spans, in order, go to `spans_`.
    VINDLE_SNAPSHOT_QUIET long build_spans() const {
        long count = 0;
        // The candidates in the shadow, from two lists in order: the shadow of
        // the mappings seen, and the snapshot's runs there.
        long m = 0;
        long r = run_after(shadow_start_);
        for (;;) {
            while (m < seen_count_ && (std::memcmp(seen_[m].perms, "---", 3) == 0 ||
                                       (seen_[m].start < shadow_end_ && seen_[m].end > shadow_start_)))
                ++m;
            const bool more_runs = r < runs_count_ && runs_[r].start < shadow_end_;
            if (m >= seen_count_ && !more_runs) break;
            uint64_t start = 0;
            uint64_t end = 0;
            const uint64_t mapped_start =
                m < seen_count_ ? ((seen_[m].start >> shadow_scale_) + shadow_offset_) / page_ * page_
                                : ~uint64_t{0};
            if (more_runs && runs_[r].start < mapped_start) {
                start = runs_[r].start;
                end = runs_[r].end;
                ++r;
            } else {
                start = mapped_start;
                end = (((seen_[m].end >> shadow_scale_) + shadow_offset_) + page_ - 1) / page_ * page_;
                ++m;
            }
            // Spans a page table apart are walked as one.
            constexpr uint64_t NEAR = uint64_t{2} << 20;
            if (count > 0 && start <= spans_[count - 1].end + NEAR) {
                if (end > spans_[count - 1].end) spans_[count - 1].end = end;
                continue;
            }
            if (count == spans_room_) return -1;
            spans_[count++] = {start, end, true};
        }
        return count;
    }

    VINDLE_SNAPSHOT_RAW bool restore_range(uint64_t start, uint64_t end, bool anonymous) {
        using namespace snapshot_detail;
        // Pages copied back are protected per range: a scan over the gap
        // between two ranges would meet memory that is not registered.
        copied_from_ = copied_count_;
        for (uint64_t from = start; from < end;) {
            uint64_t walk_end = 0;
            // Written pages, and pages gone (not present).
            const long n =
                scan(from, end, SCAN_CHECK_WPASYNC, PAGE_IS_PRESENT, 0, PAGE_IS_WRITTEN | PAGE_IS_PRESENT,
                     PAGE_IS_WRITTEN | PAGE_IS_PRESENT | PAGE_IS_PFNZERO, walk_end, true);
            if (n < 0) return false;
            for (long k = 0; k < n; ++k)
                if (!put_back(regions_[k].start, regions_[k].end, regions_[k].categories, anonymous))
                    return false;
            from = walk_end > from ? walk_end : end;
        }
        return true;
    }

    // Whether the pages put back in page table `table` (2 MB) stay writable
    // this time: a table pages of which every input writes (those put back
    // in each of the last few restores) is left so, which spares the inputs a
    // protection fault on each of its pages and this an ioctl. Its pages
    // written since are listed as written by every scan, so they are put
    // back after every input all the same. Every few dozen restores all
    // tables are protected again, so that the set follows what the inputs
    // write now. A table not met for that long gives up its entry; a table
    // no entry is left for is protected.
    VINDLE_SNAPSHOT_QUIET bool stays_writable(uint64_t table) {
        constexpr uint32_t WRITTEN_IN_A_ROW = 3;
        constexpr uint32_t RELEARN_EVERY = 32;
        uint64_t at = (table * 0x9e3779b97f4a7c15ull) >> (64 - HEAT_BITS);
        long stale = -1;
        for (long probe = 0;; ++probe, at = (at + 1) & (HEAT_ROOM - 1)) {
            TableHeat& h = probe < HEAT_ROOM ? heat_[at] : heat_[0];
            if (probe < HEAT_ROOM && h.table == table + 1) break;
            if (stale < 0 && probe < HEAT_ROOM && h.table != 0 && restores_ - h.restore > RELEARN_EVERY)
                stale = static_cast<long>(at);
            if (probe == HEAT_ROOM || h.table == 0) {
                if (stale >= 0) {
                    at = static_cast<uint64_t>(stale);
                } else if (probe == HEAT_ROOM || heat_count_ * 4 >= HEAT_ROOM * 3) {
                    return false;
                } else {
                    ++heat_count_;
                }
                heat_[at] = {table + 1, restores_ - 1, 0};
                break;
            }
        }
        TableHeat& h = heat_[at];
        if (h.restore != restores_) {
            h.in_a_row = h.restore + 1 == restores_ ? h.in_a_row + 1 : 1;
            if (restores_ % RELEARN_EVERY == 0) h.in_a_row = 0;
            h.restore = restores_;
        }
        return h.in_a_row > WRITTEN_IN_A_ROW;
    }

    // Pages copied back are written again: they are protected at the end, in
    // one scan per page table (2 MB) they lie in, but in tables that stay
    // writable. Such a table is there (a page of it is), so the scan fills in
    // none; it marks the missing pages of that table protected too, which
    // changes nothing for them.
    VINDLE_SNAPSHOT_QUIET bool note_copied(uint64_t start, uint64_t end) {
        constexpr uint64_t TABLE = uint64_t{2} << 20;
        while (start < end) {
            const uint64_t window_end = (start / TABLE + 1) * TABLE;
            const uint64_t piece_end = end < window_end ? end : window_end;
            if (stays_writable(start / TABLE)) {
                counts_.writable_pages += (piece_end - start) / page_;
            } else if (copied_count_ > copied_from_ &&
                       copied_[copied_count_ - 1].start / TABLE == start / TABLE &&
                       copied_[copied_count_ - 1].end <= start) {
                copied_[copied_count_ - 1].end = piece_end;
            } else {
                if (copied_count_ == copied_room_) {
                    if (!protect_copied()) return false;
                    copied_from_ = 0;
                }
                copied_[copied_count_++] = {start, piece_end, false};
            }
            start = piece_end;
        }
        return true;
    }
    VINDLE_SNAPSHOT_RAW bool protect_copied() {
        using namespace snapshot_detail;
        for (long i = 0; i < copied_count_; ++i) {
            uint64_t walk_end = 0;
            if (scan(copied_[i].start, copied_[i].end, SCAN_WP_MATCHING | SCAN_CHECK_WPASYNC, 0,
                     PAGE_IS_WRITTEN, 0, PAGE_IS_WRITTEN, walk_end, false) < 0)
                return false;
        }
        copied_count_ = 0;
        return true;
    }

    VINDLE_SNAPSHOT_RAW bool restore_pages() {
        ++restores_;
        copied_count_ = 0;
        const long spans = shadow_end_ > shadow_start_ ? build_spans() : 0;
        if (spans < 0) return false;
        long next = 0;
        for (long i = 0; i < ranges_count_; ++i) {
            const Range& range = ranges_[i];
            if (!range.shadow) {
                if (!restore_range(range.start, range.end, range.anonymous)) return false;
                continue;
            }
            while (next < spans && spans_[next].end <= range.start) ++next;
            for (long k = next; k < spans && spans_[k].start < range.end; ++k) {
                const uint64_t start = spans_[k].start > range.start ? spans_[k].start : range.start;
                const uint64_t end = spans_[k].end < range.end ? spans_[k].end : range.end;
                if (start < end && !restore_range(start, end, true)) return false;
            }
        }
        return protect_copied();
    }

    // What the last restores put back in one page table (see `stays_writable`).
    struct TableHeat {
        uint64_t table = 0;  // its number plus one; 0 where the entry is free
        uint32_t restore = 0;
        uint32_t in_a_row = 0;
    };
    static constexpr int HEAT_BITS = 12;
    static constexpr long HEAT_ROOM = long{1} << HEAT_BITS;

    uint64_t page_ = 4096;
    size_t arena_used_ = 0;
    size_t arena_end_ = 0;
    int uffd_ = -1;
    int pagemap_ = -1;
    int maps_ = -1;
    char* text_ = nullptr;
    int* scratch_ = nullptr;
    snapshot_detail::Mapping* mappings_ = nullptr;
    long mappings_count_ = 0;
    snapshot_detail::Mapping* seen_ = nullptr;
    long seen_count_ = 0;
    Range* spans_ = nullptr;
    Range* copied_ = nullptr;
    long copied_count_ = 0;
    long copied_from_ = 0;
    long copied_room_ = 0;
    long spans_room_ = 0;
    uint64_t shadow_scale_ = 0;
    uint64_t shadow_offset_ = 0;
    uint64_t shadow_start_ = 0;
    uint64_t shadow_end_ = 0;
    Range stack_shadow_{0, 0};
    Range* ranges_ = nullptr;
    long ranges_count_ = 0;
    snapshot_detail::PageRegion* regions_ = nullptr;
    Run* runs_ = nullptr;
    long runs_count_ = 0;
    char* store_ = nullptr;
    size_t store_bytes_ = 0;
    size_t store_used_ = 0;
    uint64_t brk_ = 0;
    snapshot_detail::KernelSigaction actions_[snapshot_detail::SIGNALS]{};
    uint64_t mask_ = 0;
    int* fds_ = nullptr;
    long fds_count_ = 0;
    int* fds_now_ = nullptr;
    uint64_t* fd_ids_ = nullptr;
    TableHeat* heat_ = nullptr;
    long heat_count_ = 0;
    uint32_t restores_ = 0;
    Counts counts_;
    const char* failure_ = nullptr;
};

}  // namespace vindle::fuzz
