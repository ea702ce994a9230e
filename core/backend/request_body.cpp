/*
 * Holds a body as shared runs of bytes and reads or compares them as though they were one array.
 * Every append ends in append_shared, which alone grows pieces_ and size_ here, so size_ stays the
 * sum of the piece lengths and no empty piece is stored. Comparison relies on that sum to turn
 * away unequal lengths before it walks the pieces.
 */
#include "core/backend/request_body.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vindle {

RequestBody::RequestBody(std::vector<uint8_t> bytes) { append(std::move(bytes)); }

void RequestBody::append(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // The view is taken before owner is moved from, and stays valid because moving the shared_ptr
    // leaves the vector where it is.
    const std::span<const uint8_t> view(*owner);
    append_shared(std::move(owner), view);
}

void RequestBody::append_shared(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    size_ += bytes.size();
    pieces_.push_back(Piece{std::move(owner), bytes});
}

std::vector<uint8_t> RequestBody::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(size_);
    for (const Piece& p : pieces_) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    return out;
}

size_t RequestBody::read(uint64_t offset, std::span<uint8_t> to) const {
    size_t copied = 0;
    uint64_t start = 0;  // of the piece
    for (const Piece& p : pieces_) {
        if (copied == to.size()) break;
        const uint64_t end = start + p.bytes.size();
        if (offset < end) {
            // Once a piece is used up, offset equals the start of the next, so from is 0 there.
            // With pieces of 3 and 5 bytes, offset 2 and room for 4, this copies 1 byte, then 3.
            const uint64_t from = offset - start;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(end - offset, to.size() - copied));
            std::memcpy(to.data() + copied, p.bytes.data() + from, n);
            copied += n;
            offset += n;
        }
        start = end;
    }
    return copied;
}

bool operator==(const RequestBody& a, std::span<const uint8_t> b) {
    if (a.size_ != b.size()) return false;
    size_t at = 0;
    for (const RequestBody::Piece& p : a.pieces_) {
        if (!std::equal(p.bytes.begin(), p.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
        at += p.bytes.size();
    }
    return true;
}

bool operator==(const RequestBody& a, const RequestBody& b) {
    if (a.size_ != b.size_) return false;
    // Both walked piece by piece, a run at a time.
    size_t ia = 0, ib = 0, oa = 0, ob = 0;
    while (ia < a.pieces_.size() && ib < b.pieces_.size()) {
        const auto& pa = a.pieces_[ia].bytes;
        const auto& pb = b.pieces_[ib].bytes;
        // Pieces of 3 and 5 bytes against 4 and 4 are compared in runs of 3, 1 and 4.
        const size_t n = std::min(pa.size() - oa, pb.size() - ob);
        if (std::memcmp(pa.data() + oa, pb.data() + ob, n) != 0) return false;
        oa += n;
        ob += n;
        if (oa == pa.size()) ++ia, oa = 0;
        if (ob == pb.size()) ++ib, ob = 0;
    }
    return true;
}

}  // namespace vindle
