/*
 * Keeps downloaded bytes in one growing vector that several handles share through a `shared_ptr`,
 * guarded by a reader-writer lock. Slices remember offsets and look up the bytes under the shared
 * lock at each access, so a vector that moved while growing does them no harm. A substream stores
 * offset pairs under a lock of its own and turns them back into slices on request.
 */
#include "core/movie/buffer.hpp"

#include <cstring>

#include <fmt/format.h>

#include "base/fatal.hpp"

namespace vindle::common {

// Our code does not throw, so a thread cannot fail while it holds one of these
// locks and leave it poisoned; the locks need no poisoning check.

Buffer::Buffer() : state_(std::make_shared<State>()) {}

// No lock is taken: the state was made just now and no other handle exists yet.
Buffer::Buffer(std::span<const uint8_t> bytes) : Buffer() {
    state_->bytes.assign(bytes.begin(), bytes.end());
}

size_t Buffer::len() const {
    std::shared_lock lock(state_->lock);
    return state_->bytes.size();
}

// The length is fixed at this moment; bytes appended later are not part of the slice.
Slice Buffer::to_full_slice() const { return Slice(*this, 0, len()); }

Slice Buffer::to_empty_slice() const { return Slice(*this, 0, 0); }

void Buffer::reserve(size_t n) const {
    std::unique_lock lock(state_->lock);
    state_->bytes.reserve(state_->bytes.size() + n);
}

// Growing may move the vector's storage, so this waits until no `SliceData` holds the shared lock.
void Buffer::append(std::span<const uint8_t> bytes) const {
    std::unique_lock lock(state_->lock);
    state_->bytes.insert(state_->bytes.end(), bytes.begin(), bytes.end());
}

SliceData Slice::data() const {
    std::shared_lock lock(buffer_.state_->lock);
    const auto& bytes = buffer_.state_->bytes;
    // The order of the ends is checked too, since `end_ - start_` would wrap around otherwise.
    if (start_ > end_ || end_ > bytes.size())
        vindle::fatal(
            fmt::format("Slice {}..{} lies outside its buffer of {} bytes", start_, end_, bytes.size()));
    // The lock moves into the result, which keeps the span valid after this method returns.
    return SliceData(std::move(lock), std::span<const uint8_t>(bytes).subspan(start_, end_ - start_));
}

Slice Slice::to_subslice(std::span<const uint8_t> view) const {
    std::shared_lock lock(buffer_.state_->lock);
    const auto base = reinterpret_cast<uintptr_t>(buffer_.state_->bytes.data());
    const auto p = reinterpret_cast<uintptr_t>(view.data());
    if (p < base + start_ || p >= base + end_) return Slice(buffer_, 0, 0);
    // The address becomes an offset again: in a slice 100..200, a 30-byte view starting 20 bytes
    // in gives 120..150.
    const size_t s = p - base;
    return Slice(buffer_, s, s + view.size());
}

size_t Slice::read(std::span<uint8_t> buf) {
    std::shared_lock lock(buffer_.state_->lock);
    const auto& bytes = buffer_.state_->bytes;
    if (start_ > end_ || end_ > bytes.size())
        vindle::fatal(
            fmt::format("Slice {}..{} lies outside its buffer of {} bytes", start_, end_, bytes.size()));
    const size_t n = std::min(buf.size(), end_ - start_);
    if (n != 0) std::memcpy(buf.data(), bytes.data() + start_, n);
    // Only this slice moves on. Read with an 8-byte buffer, a slice 100..110 yields 8 bytes, then
    // 2, then 0.
    start_ += n;
    return n;
}

std::string_view to_string(SubstreamError) {
    return "Attempted to add substream chunk from a foreign buffer";
}

Substream::Substream(Buffer buffer) : state_(std::make_shared<State>(std::move(buffer))) {}

std::expected<void, SubstreamError> Substream::append(const Slice& chunk) const {
    // Handles are compared by identity, so another buffer with equal bytes is still foreign.
    if (!(chunk.buffer() == state_->buffer)) return std::unexpected(SubstreamError::ForeignBuffer);
    std::unique_lock lock(state_->lock);
    // Only offsets are stored, in call order; overlapping or repeated chunks are kept as given.
    state_->ranges.emplace_back(chunk.start(), chunk.end());
    return {};
}

size_t Substream::num_chunks() const {
    std::shared_lock lock(state_->lock);
    return state_->ranges.size();
}

Slice Substream::chunk(size_t i) const {
    std::shared_lock lock(state_->lock);
    if (i >= state_->ranges.size()) fatal("Substream chunk index out of range");
    const auto [s, e] = state_->ranges[i];
    return Slice(state_->buffer, s, e);
}

std::vector<Slice> Substream::chunks() const {
    std::shared_lock lock(state_->lock);
    std::vector<Slice> out;
    out.reserve(state_->ranges.size());
    for (auto [s, e] : state_->ranges) out.emplace_back(state_->buffer, s, e);
    return out;
}

}  // namespace vindle::common
