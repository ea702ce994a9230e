#pragma once
// Byte builders of uploads: values collected into one byte array with an
// alignment and a length limit, so that many draws share one GPU buffer.

#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vindle::render::gpu {

// A byte range [start, end).
struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t size() const { return end - start; }
    bool empty() const { return end == start; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The error of a full builder.
struct BufferFull {
    std::string_view debug() const { return "BufferFull"; }
    friend bool operator==(const BufferFull&, const BufferFull&) = default;
};

// The per-draw record of a transforms builder (the shaders' common_Transforms):
// a 4x4 world matrix (columns), the multiplicative and the additive colour.
struct Transforms {
    float world_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float mult_color[4] = {1, 1, 1, 1};
    float add_color[4] = {0, 0, 0, 0};
};
static_assert(sizeof(Transforms) == 96);

// Vertex formats of meshes: 32-bit floats, packed without gaps.
struct ColorVertex {
    float position[2] = {0, 0};
    float color[4] = {0, 0, 0, 0};
};
static_assert(sizeof(ColorVertex) == 24);
struct PosUvVertex {
    float position[2] = {0, 0};
    float uv[3] = {0, 0, 1};
};
static_assert(sizeof(PosUvVertex) == 20);

class BufferBuilder {
public:
    // `alignment` 0 or 1: no alignment; else a power of two.
    BufferBuilder(uint64_t alignment, uint64_t limit)
        : mask_(alignment > 1 ? alignment - 1 : 0), limit_(limit) {}
    // The same, building in `storage` (emptied first; its room is kept), so that
    // a caller building many times reuses one allocation; `take` gives it back.
    BufferBuilder(uint64_t alignment, uint64_t limit, std::vector<uint8_t> storage)
        : bytes_(std::move(storage)), mask_(alignment > 1 ? alignment - 1 : 0), limit_(limit) {
        bytes_.clear();
    }

    // Appends bytes at the next aligned offset; BufferFull (nothing changed) when
    // they would pass the limit. A builder may be filled to exactly its limit.
    std::expected<ByteRange, BufferFull> add_bytes(std::span<const uint8_t> bytes) {
        uint64_t start = bytes_.empty() ? 0 : (uint64_t(bytes_.size()) + mask_) & ~mask_;
        uint64_t n = bytes.size();
        if (start > limit_ || n > limit_ - start) return std::unexpected(BufferFull{});
        bytes_.resize(start, 0);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return ByteRange{start, start + n};
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    std::expected<ByteRange, BufferFull> add(std::span<const T> values) {
        return add_bytes(
            std::as_bytes(values).size() == 0
                ? std::span<const uint8_t>()
                : std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size_bytes()));
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    std::expected<ByteRange, BufferFull> add(const T& value) {
        return add(std::span<const T>(&value, 1));
    }
    // `count` values made by `make(i)`, written in place: `add` without a list of
    // them made first.
    template <class T, class Make>
        requires std::is_trivially_copyable_v<T>
    std::expected<ByteRange, BufferFull> add_made(size_t count, Make&& make) {
        uint64_t start = bytes_.empty() ? 0 : (uint64_t(bytes_.size()) + mask_) & ~mask_;
        uint64_t n = uint64_t(count) * sizeof(T);
        if (start > limit_ || n > limit_ - start) return std::unexpected(BufferFull{});
        bytes_.resize(start + n, 0);
        uint8_t* out = bytes_.data() + start;
        for (size_t i = 0; i < count; ++i) {
            const T value = make(i);
            std::memcpy(out + i * sizeof(T), &value, sizeof(T));
        }
        return ByteRange{start, start + n};
    }
    void reserve(uint64_t bytes) { bytes_.reserve(bytes); }

    bool is_empty() const { return bytes_.empty(); }
    uint64_t len() const { return bytes_.size(); }
    uint64_t limit() const { return limit_; }
    uint64_t alignment() const { return mask_ + 1; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    uint64_t mask_;
    uint64_t limit_;
};

}  // namespace vindle::render::gpu
