#pragma once
// GPU textures of dropped bitmaps, kept for a while by size so that the next
// empty texture of that size can reuse one.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/gpu/buffers/fnv.hpp"
#include "render/gpu/device/memory.hpp"

namespace vindle::render::gpu {

struct Spare {
    vgpu::Texture texture;
    uint64_t frame = 0;
    CountedMemory memory;  // Pooled
};

struct Spares {
    std::mutex mu;
    std::unordered_map<std::pair<uint32_t, uint32_t>, std::vector<Spare>, FnvPairHash> by_size;
    uint64_t frame = 0;
    uint64_t bytes = 0;  // width x height x 4 over all spares
};

class SpareTextures {
public:
    SpareTextures() : spares_(std::make_shared<Spares>()) {}

    // Keeps a dropped bitmap's texture as a spare, unless the spares are gone.
    static void give_back(const std::weak_ptr<Spares>& spares, vgpu::Texture texture,
                          const MemoryCount& count);
    // The spare of exactly that size given back last, no longer counted here.
    std::optional<vgpu::Texture> take(uint32_t width, uint32_t height);
    // Once per frame: ages the spares and keeps their bytes within the limit.
    void end_frame(uint64_t byte_limit);
    // Drops every spare.
    void release();

    std::weak_ptr<Spares> weak() const { return spares_; }
    uint64_t bytes() const;
    uint64_t frame() const;
    size_t count(uint32_t width, uint32_t height) const;
    size_t sizes() const;

private:
    std::shared_ptr<Spares> spares_;
};

}  // namespace vindle::render::gpu
