// Spare textures.

#include "render/gpu/buffers/spare_textures.hpp"

#include <algorithm>

#include "render/gpu/buffers/buffer_pool.hpp"

namespace vindle::render::gpu {

namespace {
// Keeps textures for reuse, grouped by exact width and height, behind one mutex. `give_back`
// stamps a texture with the current frame and appends it, `take` removes the newest, and
// `end_frame` drops the old ones and then the oldest until the byte limit is met. The running byte
// total uses four bytes a pixel whatever the format, so every change to a list must adjust it by
// the same estimate.
uint64_t rough_bytes(uint32_t w, uint32_t h) { return uint64_t(w) * h * 4; }
}  // namespace

void SpareTextures::give_back(const std::weak_ptr<Spares>& weak, vgpu::Texture texture,
                              const MemoryCount& count) {
    // A bitmap may outlive the spares; its texture is then simply dropped.
    auto spares = weak.lock();
    if (!spares) return;
    auto size = texture.size();
    std::lock_guard lock(spares->mu);
    spares->bytes += rough_bytes(size.width, size.height);
    // The ticket counts the texture's real size, with format and samples, unlike the rough total
    // above.
    CountedMemory ticket(
        count, counted_texture_bytes(size, texture.format(), texture.usage(), texture.sample_count()),
        MemoryKind::Pooled);
    spares->by_size[{size.width, size.height}].push_back(
        {std::move(texture), spares->frame, std::move(ticket)});
}

std::optional<vgpu::Texture> SpareTextures::take(uint32_t width, uint32_t height) {
    std::lock_guard lock(spares_->mu);
    auto it = spares_->by_size.find({width, height});
    if (it == spares_->by_size.end() || it->second.empty()) return std::nullopt;
    auto texture = std::move(it->second.back().texture);
    it->second.pop_back();
    spares_->bytes -= rough_bytes(width, height);
    return texture;
}

void SpareTextures::end_frame(uint64_t byte_limit) {
    auto& s = *spares_;
    std::lock_guard lock(s.mu);
    s.frame += 1;
    // At frame 100 the cutoff is 70: a spare stamped 70 stays, one stamped 69 goes. The test keeps
    // the unsigned subtraction from wrapping during the first 30 frames.
    uint64_t cutoff = s.frame >= 30 ? s.frame - 30 : 0;
    for (auto& [size, v] : s.by_size) {
        size_t before = v.size();
        std::erase_if(v, [&](const Spare& sp) { return sp.frame < cutoff; });
        s.bytes -= (before - v.size()) * rough_bytes(size.first, size.second);
    }
    while (s.bytes > byte_limit) {
        std::vector<Spare>* pick = nullptr;
        std::pair<uint32_t, uint32_t> pick_size;
        for (auto& [size, v] : s.by_size) {
            if (v.empty()) continue;
            // Each list is in order of age, so its front is its oldest. Ties go to the smaller
            // size, which keeps the choice independent of the hash map's order.
            if (!pick || v.front().frame < pick->front().frame ||
                (v.front().frame == pick->front().frame && size < pick_size)) {
                pick = &v;
                pick_size = size;
            }
        }
        if (!pick) break;
        pick->erase(pick->begin());
        s.bytes -= rough_bytes(pick_size.first, pick_size.second);
    }
    // Lists emptied by `take` also stay until here, so `sizes` may count them in the meantime.
    std::erase_if(s.by_size, [](const auto& e) { return e.second.empty(); });
}

void SpareTextures::release() {
    std::lock_guard lock(spares_->mu);
    spares_->by_size.clear();
    spares_->bytes = 0;
}

uint64_t SpareTextures::bytes() const {
    std::lock_guard lock(spares_->mu);
    return spares_->bytes;
}

uint64_t SpareTextures::frame() const {
    std::lock_guard lock(spares_->mu);
    return spares_->frame;
}

size_t SpareTextures::count(uint32_t width, uint32_t height) const {
    std::lock_guard lock(spares_->mu);
    auto it = spares_->by_size.find({width, height});
    return it == spares_->by_size.end() ? 0 : it->second.size();
}

size_t SpareTextures::sizes() const {
    std::lock_guard lock(spares_->mu);
    return spares_->by_size.size();
}

}  // namespace vindle::render::gpu
