#pragma once
// The pipeline cache file: the driver's compiled pipelines kept between runs,
// one file per adapter in the cache's "pipelines" folder.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace vindle::render::gpu {

namespace vgpu = vindle::gpu;

inline constexpr uint64_t PIPELINE_CACHE_MAX_BYTES = 32u << 20;
inline constexpr std::string_view PIPELINE_CACHE_LABEL = "Vindle pipeline cache";

// SipHash-1-3 of `data` under the two keys.
uint64_t siphash13(std::span<const uint8_t> data, uint64_t k0 = 0, uint64_t k1 = 0);
// What tells whether cache data changed: SipHash-1-3 (keys 0) over the length as
// 64-bit little-endian followed by the data.
uint64_t cache_data_hash(std::span<const uint8_t> data);

// The temporary file a write goes through: "<name>.<pid>.<counter>.tmp".
std::string temporary_name(std::string_view file_name, uint64_t pid, uint64_t counter);
// Removes stale temporaries of `key` in `dir`: regular files (links are not
// followed) named "<key>.<pid>.<counter>.tmp" older than a day when the pid is
// `own_pid`, older than a minute otherwise. Gives the names removed.
std::vector<std::string> remove_stale_temporaries(const std::filesystem::path& dir, std::string_view key,
                                                  uint64_t own_pid,
                                                  std::chrono::system_clock::time_point now);

// What the file record reads from the device: the cache's data and the count
// of pipelines made. Tests give their own.
struct PipelineCacheSource {
    std::function<std::optional<std::vector<uint8_t>>()> data;
    std::function<uint64_t()> pipelines;
};

// The process id and clocks the record uses (tests give fake ones).
struct PipelineCacheEnv {
    uint64_t pid = 0;  // 0: this process's
    std::function<std::chrono::system_clock::time_point()> wall;
    std::function<std::chrono::steady_clock::time_point()> monotonic;
};

class PipelineCacheFile {
public:
    // Loads the file of the adapter from `dir` into a new pipeline cache of the
    // device. None without the pipeline-cache feature. Data the driver would not
    // take (another device or driver build, a broken header) gives an empty cache.
    static std::unique_ptr<PipelineCacheFile> load(vgpu::Device& device, const vgpu::Adapter& adapter,
                                                   const std::filesystem::path& dir,
                                                   PipelineCacheEnv env = {});
    // A record over a source of its own (no GPU cache), reading `path` as `load` does.
    static std::unique_ptr<PipelineCacheFile> open(std::filesystem::path path, PipelineCacheSource source,
                                                   PipelineCacheEnv env = {});

    // Writes the data when it grew and changed since the last load or write.
    void save();
    // Whether more pipelines were made since the last save attempt, nobody is
    // writing, and the last write (if any) is at least a minute old. Never waits.
    bool may_have_grown();

    const std::filesystem::path& path() const { return path_; }
    const vgpu::PipelineCache& cache() const { return cache_; }
    uint64_t initial_bytes() const { return initial_bytes_; }  // bytes read from the file at load
    uint64_t last_len() const { return last_len_; }
    uint64_t written() const { return written_; }

private:
    PipelineCacheFile() = default;
    static std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path);
    void start(std::span<const uint8_t> loaded);

    std::filesystem::path path_;
    vgpu::PipelineCache cache_;
    PipelineCacheSource source_;
    PipelineCacheEnv env_;
    std::mutex lock_;
    uint64_t initial_bytes_ = 0;
    uint64_t last_len_ = 0;
    uint64_t last_hash_ = 0;
    uint64_t written_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_saved_;
    std::atomic<uint64_t> last_pipelines_{0};
};

}  // namespace vindle::render::gpu
