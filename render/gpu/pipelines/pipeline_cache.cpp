// The pipeline cache file.

#include "render/gpu/pipelines/pipeline_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/log.hpp"

namespace vindle::render::gpu {

namespace {

// Keeps the driver's pipeline data in one file and writes it back when it grows.
// PipelineCacheFile::load clears leftover temporaries, reads the file and hands its bytes to a new
// device cache, while open does the reading over a source given by the caller. Both end in start,
// which records the length, hash and pipeline count that later calls compare with. may_have_grown
// is the cheap question to ask before save, which writes a temporary and renames it over the real
// file. The hash and length are read and changed by save under lock_, while the pipeline count is
// atomic so that it can be read without the lock.
auto pipeline_cache_log() { return vindle::logger("vindle_render_gpu::pipeline_cache"); }

// Shared by every record in the process, so two records writing at once never pick the same
// temporary name.
std::atomic<uint64_t> WRITE_COUNTER{0};

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Sip {
    uint64_t v0, v1, v2, v3;
    // One mixing round. The order of the steps is part of the algorithm, and changing it changes
    // every hash.
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // One round per eight-byte word is the 1 of SipHash-1-3. The three rounds in finish are the 3.
    void word(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Feeds bytes to the hash eight at a time, keeping the tail.
struct SipStream {
    Sip s;
    uint64_t total = 0;
    uint8_t tail[8] = {};
    size_t tail_len = 0;
    // The tail survives between calls, so feeding data in pieces gives the same hash as feeding it
    // joined. After 11 bytes, one word has been mixed, tail_len is 3 and total is 11.
    void feed(std::span<const uint8_t> data) {
        for (uint8_t b : data) {
            tail[tail_len++] = b;
            ++total;
            if (tail_len == 8) {
                uint64_t m = 0;
                // Goes from the last byte to the first, so tail[0] ends up lowest: a little-endian
                // word whatever the host's byte order.
                for (int i = 7; i >= 0; --i) m = (m << 8) | tail[i];
                s.word(m);
                tail_len = 0;
            }
        }
    }
    // The last word has the low byte of the total length on top and the zero to seven leftover
    // bytes below it. With 11 bytes fed, the top byte is 11 and three tail bytes fill the bottom.
    // The state is used up here, so nothing may be fed afterwards.
    uint64_t finish() {
        uint64_t b = (total & 0xff) << 56;
        for (size_t i = 0; i < tail_len; ++i) b |= uint64_t(tail[i]) << (8 * i);
        s.word(b);
        s.v2 ^= 0xff;
        s.round();
        s.round();
        s.round();
        return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    }
};

SipStream sip_start(uint64_t k0, uint64_t k1) {
    return {Sip{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                k1 ^ 0x7465646279746573ull}};
}

// An empty string fails too, so a name with nothing between its dots is not taken for a temporary.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

uint64_t siphash13(std::span<const uint8_t> data, uint64_t k0, uint64_t k1) {
    auto s = sip_start(k0, k1);
    s.feed(data);
    return s.finish();
}

uint64_t cache_data_hash(std::span<const uint8_t> data) {
    auto s = sip_start(0, 0);
    uint8_t len[8];
    uint64_t n = data.size();
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(n >> (8 * i));
    s.feed(len);
    s.feed(data);
    return s.finish();
}

std::string temporary_name(std::string_view file_name, uint64_t pid, uint64_t counter) {
    return std::string(file_name) + "." + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

// A directory that can't be opened or an error while walking it ends the loop quietly, and what
// was removed so far is returned.
std::vector<std::string> remove_stale_temporaries(const std::filesystem::path& dir, std::string_view key,
                                                  uint64_t own_pid,
                                                  std::chrono::system_clock::time_point now) {
    std::vector<std::string> removed;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // "<key>.<pid>.<counter>.tmp"
        if (name.size() <= key.size() + 1 || name.compare(0, key.size(), key) != 0 || name[key.size()] != '.')
            continue;
        if (!name.ends_with(".tmp")) continue;
        std::string_view rest(name);
        // Cuts off the key with its dot and the four characters of ".tmp": for key "abc",
        // "abc.12.3.tmp" leaves "12.3". For "abc.tmp" the length wraps round to npos, which leaves
        // "tmp", and the missing dot skips it below.
        rest = rest.substr(key.size() + 1, rest.size() - key.size() - 1 - 4);
        auto dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        std::string_view pid_text = rest.substr(0, dot), counter = rest.substr(dot + 1);
        if (!all_digits(pid_text) || !all_digits(counter)) continue;
        uint64_t pid = 0;
        // Digits alone can still overflow 64 bits. Such a name is left in place.
        if (std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid).ec != std::errc{})
            continue;
        // Only regular files, seen without following links.
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                              std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        // A modification time ahead of `now` gives a negative age, so that file stays.
        auto age = now - modified;
        auto limit = pid == own_pid ? std::chrono::seconds(86400) : std::chrono::seconds(60);
        if (age <= limit) continue;
        if (::unlink(it->path().c_str()) == 0) removed.push_back(name);
    }
    return removed;
}

// An empty file gives an empty vector, while a missing, oversized or non-regular one gives
// nullopt. Both callers here treat the two alike.
std::optional<std::vector<uint8_t>> PipelineCacheFile::read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // Checked on the open descriptor rather than the path, so the size and type belong to the very
    // file that is read. Exactly the maximum size is still accepted.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > PIPELINE_CACHE_MAX_BYTES) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> out(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the file ended before the size fstat gave. The short count then fails
        // the check below, so partial data is never returned.
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != out.size()) return std::nullopt;
    return out;
}

namespace {

// Must run before env_ is used, since the clocks are called without a check for an empty function.
PipelineCacheEnv with_defaults(PipelineCacheEnv env) {
    if (!env.pid) env.pid = uint64_t(::getpid());
    if (!env.wall) env.wall = [] { return std::chrono::system_clock::now(); };
    if (!env.monotonic) env.monotonic = [] { return std::chrono::steady_clock::now(); };
    return env;
}

}  // namespace

void PipelineCacheFile::start(std::span<const uint8_t> loaded) {
    initial_bytes_ = loaded.size();
    pipeline_cache_log()->info("Read {} bytes of compiled pipelines from {}", loaded.size(), path_.string());
    // The baseline comes from what the cache holds now, not from the bytes of the file, because
    // the driver may have refused those. Without data it stays at zero, so the first data that
    // appears counts as growth.
    if (auto data = source_.data()) {
        last_len_ = data->size();
        last_hash_ = cache_data_hash(*data);
    }
    last_pipelines_ = source_.pipelines();
}

std::unique_ptr<PipelineCacheFile> PipelineCacheFile::load(vgpu::Device& device, const vgpu::Adapter& adapter,
                                                           const std::filesystem::path& dir,
                                                           PipelineCacheEnv env) {
    if (!(device.features() & vgpu::FEATURE_PIPELINE_CACHE)) return nullptr;
    if (adapter.info().backend != vgpu::Backend::Vulkan) return nullptr;
    std::string key = adapter.pipeline_cache_key();
    if (key.empty()) return nullptr;
    std::unique_ptr<PipelineCacheFile> f(new PipelineCacheFile);
    f->env_ = with_defaults(std::move(env));
    f->path_ = dir / key;
    remove_stale_temporaries(dir, key, f->env_.pid, f->env_.wall());
    auto bytes = read_file(f->path_).value_or(std::vector<uint8_t>{});
    // The driver is given only data whose header names this device and driver
    // build; other data gives an empty cache.
    f->cache_ = device.create_pipeline_cache(
        {.label = std::string(PIPELINE_CACHE_LABEL), .data = bytes, .fallback = true});
    // The lambdas capture their own handles, not the record or the caller's reference.
    auto cache = f->cache_;
    auto dev = device;
    f->source_ = {[cache]() -> std::optional<std::vector<uint8_t>> {
                      auto d = cache.get_data();
                      // Turns "no bytes" into nullopt, which makes save return before it takes the
                      // lock.
                      if (d.empty()) return std::nullopt;
                      return d;
                  },
                  [dev] { return dev.pipeline_count(); }};
    f->start(bytes);
    return f;
}

std::unique_ptr<PipelineCacheFile> PipelineCacheFile::open(std::filesystem::path path,
                                                           PipelineCacheSource source, PipelineCacheEnv env) {
    std::unique_ptr<PipelineCacheFile> f(new PipelineCacheFile);
    f->env_ = with_defaults(std::move(env));
    f->path_ = std::move(path);
    f->source_ = std::move(source);
    auto bytes = read_file(f->path_).value_or(std::vector<uint8_t>{});
    f->start(bytes);
    return f;
}

// The count is compared first, so the usual answer costs no locking. With no successful write yet,
// the one-minute wait doesn't apply.
bool PipelineCacheFile::may_have_grown() {
    if (source_.pipelines() <= last_pipelines_.load()) return false;
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    return !last_saved_ || env_.monotonic() - *last_saved_ >= std::chrono::seconds(60);
}

void PipelineCacheFile::save() {
    // Read before the data. A pipeline made between the two calls then still counts as new next
    // time, at worst causing one needless save. It is set even if the write fails, so
    // may_have_grown stays false until another pipeline is made.
    last_pipelines_ = source_.pipelines();
    auto data = source_.data();
    if (!data) return;
    std::lock_guard lock(lock_);
    uint64_t hash = cache_data_hash(*data);
    // Only longer data is written: after 1000 bytes, another 1000 with different content are
    // skipped and 1001 are taken.
    if (data->size() <= last_len_ || data->size() > PIPELINE_CACHE_MAX_BYTES || hash == last_hash_) return;
    auto dir = path_.parent_path();
    // Placed beside the final file, because rename can replace a file in one step only within one
    // filesystem.
    auto tmp = dir / temporary_name(path_.filename().string(), env_.pid, WRITE_COUNTER.fetch_add(1));
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) error = ec.message();
    if (error.empty()) {
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            error = std::strerror(errno);
        } else {
            size_t done = 0;
            while (done < data->size()) {
                ssize_t n = ::write(fd, data->data() + done, data->size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A write of zero bytes sets no errno, so EIO stands in for it.
                    error = std::strerror(n < 0 ? errno : EIO);
                    break;
                }
                done += size_t(n);
            }
            // The bytes must reach the disk before the rename, or a crash could leave the real
            // name on an incomplete file.
            if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
            if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
            if (error.empty() && ::rename(tmp.c_str(), path_.c_str()) != 0) error = std::strerror(errno);
        }
    }
    if (!error.empty()) {
        ::unlink(tmp.c_str());
        pipeline_cache_log()->warn("Couldn't write compiled pipelines to {}: {}", path_.string(), error);
        return;
    }
    // Reached only after the rename. A failed write leaves the old baseline, so a later save tries
    // the same data again.
    last_len_ = data->size();
    last_hash_ = hash;
    last_saved_ = env_.monotonic();
    written_ += data->size();
    pipeline_cache_log()->info("Wrote {} bytes of compiled pipelines ({} this session)", data->size(),
                               written_);
}

}  // namespace vindle::render::gpu
