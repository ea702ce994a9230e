#pragma once
// A growing byte store shared between the code that appends downloaded bytes
// and any number of readers (`Buffer`), views of its byte ranges that read as
// streams (`Slice`), and `Substream`, the chunks of one elementary stream inside
// such a buffer.
//
//     Buffer buf;
//     buf.append(bytes);                 // the loader, for every block
//     Slice s = buf.to_full_slice();     // a reader: the bytes present now
//     size_t n = s.read(out);            // advances the slice only
//
// Bytes are only ever added at the end, so offsets stay valid while the buffer
// lives; slices hold offsets, not addresses, and survive the buffer growing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vindle::common {

class Slice;

class Buffer {
public:
    // A new, empty buffer.
    Buffer();
    // A buffer holding a copy of `bytes`.
    explicit Buffer(std::span<const uint8_t> bytes);

    size_t len() const;
    bool is_empty() const { return len() == 0; }
    // A slice from 0 to the current length.
    Slice to_full_slice() const;
    // An empty slice (0..0) of this buffer.
    Slice to_empty_slice() const;
    // Makes room for `n` more bytes.
    void reserve(size_t n) const;
    // Adds the bytes at the end.
    void append(std::span<const uint8_t> bytes) const;

    // Two handles of the same buffer.
    friend bool operator==(const Buffer& a, const Buffer& b) { return a.state_ == b.state_; }

private:
    friend class Slice;
    struct State {
        mutable std::shared_mutex lock;
        std::vector<uint8_t> bytes;
    };
    std::shared_ptr<State> state_;
};

// Read access to a slice's bytes; the buffer's read lock is held while it lives,
// so the appending side must not run on the same thread meanwhile.
class SliceData {
public:
    std::span<const uint8_t> bytes() const { return bytes_; }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    operator std::span<const uint8_t>() const { return bytes_; }  // NOLINT: a view

private:
    friend class Slice;
    SliceData(std::shared_lock<std::shared_mutex> lock, std::span<const uint8_t> bytes)
        : lock_(std::move(lock)), bytes_(bytes) {}
    std::shared_lock<std::shared_mutex> lock_;
    std::span<const uint8_t> bytes_;
};

class Slice {
public:
    Slice(Buffer buffer, size_t start, size_t end) : buffer_(std::move(buffer)), start_(start), end_(end) {}

    const Buffer& buffer() const { return buffer_; }
    size_t start() const { return start_; }
    size_t end() const { return end_; }
    size_t len() const { return end_ - start_; }
    bool is_empty() const { return start_ == end_; }

    // The bytes [start, end) under the read lock; a range outside the buffer is fatal.
    SliceData data() const;
    // The slice of the same buffer covering `view`, a view obtained from this slice's
    // `data()`; a view that does not start inside [start, end) gives an empty slice (0..0).
    Slice to_subslice(std::span<const uint8_t> view) const;
    // Copies min(buf.size(), len()) bytes from start and advances start; 0 once exhausted.
    size_t read(std::span<uint8_t> buf);

private:
    Buffer buffer_;
    size_t start_;
    size_t end_;
};

// The one failure of a substream.
enum class SubstreamError : uint8_t { ForeignBuffer };
// "Attempted to add substream chunk from a foreign buffer"
std::string_view to_string(SubstreamError e);

// The chunks of one elementary stream, all ranges of one buffer.
class Substream {
public:
    explicit Substream(Buffer buffer);

    const Buffer& buffer() const { return state_->buffer; }
    // Adds a chunk; a slice of another buffer is refused.
    std::expected<void, SubstreamError> append(const Slice& chunk) const;
    size_t num_chunks() const;
    // The chunks as slices of the buffer, in order.
    std::vector<Slice> chunks() const;
    // Chunk `i` (in range: below num_chunks()).
    Slice chunk(size_t i) const;

private:
    struct State {
        explicit State(Buffer b) : buffer(std::move(b)) {}
        Buffer buffer;
        mutable std::shared_mutex lock;
        std::vector<std::pair<size_t, size_t>> ranges;
    };
    std::shared_ptr<State> state_;
};

}  // namespace vindle::common
