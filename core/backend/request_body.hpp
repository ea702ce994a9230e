// The bytes a request sends, in pieces that follow one another on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vindle {

// A request body as a list of pieces. A piece shares its bytes with their
// owner rather than copying them, so that a form made of a kept file and the
// few lines around it costs no copy of the file, and a body copied (once per
// redirect hop, say) copies no bytes. The bytes of a piece never change while
// the body holds them.
class RequestBody {
public:
    struct Piece {
        std::shared_ptr<const void> owner;  // keeps `bytes` alive
        std::span<const uint8_t> bytes;
    };

    RequestBody() = default;
    // One piece owning `bytes` (none when they are empty).
    RequestBody(std::vector<uint8_t> bytes);  // NOLINT(google-explicit-constructor): a body is its bytes

    // Appends a piece owning `bytes`; an empty one adds no piece.
    void append(std::vector<uint8_t> bytes);
    // Appends `bytes`, which `owner` keeps alive and unchanged; an empty span
    // adds no piece.
    void append_shared(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes);

    std::span<const Piece> pieces() const { return pieces_; }
    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // All the bytes joined in one array (a copy).
    std::vector<uint8_t> bytes() const;
    // Copies the bytes from `offset` on into `to`, as many as fit or are left:
    // the count copied (0 at or past the end).
    size_t read(uint64_t offset, std::span<uint8_t> to) const;

    // The same bytes, however they are split into pieces.
    friend bool operator==(const RequestBody& a, const RequestBody& b);
    friend bool operator==(const RequestBody& a, std::span<const uint8_t> b);
    friend bool operator==(const RequestBody& a, const std::vector<uint8_t>& b) {
        return a == std::span<const uint8_t>(b);
    }

private:
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

}  // namespace vindle
