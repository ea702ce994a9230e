#pragma once
// What the first bytes of every match must be, so that searches skip ahead with a
// byte search to positions where a match can begin.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "regex/ir.hpp"

namespace vindle::regex {

struct ByteBitmap {
    std::array<uint64_t, 4> words{};
    void set(uint8_t b) { words[b >> 6] |= uint64_t{1} << (b & 63); }
    bool contains(uint8_t b) const { return (words[b >> 6] >> (b & 63)) & 1; }
    size_t count() const;
    std::vector<uint8_t> to_vec() const;
    void merge(const ByteBitmap& o) {
        for (size_t i = 0; i < 4; ++i) words[i] |= o.words[i];
    }
};

struct AbstractStartPredicate {
    enum Kind : uint8_t { Unconstrained, Literal, FirstByteSet } kind = Unconstrained;
    std::vector<uint8_t> literal;
    ByteBitmap set;
};

struct StartPredicate {
    enum Kind : uint8_t { AnyPosition, Prefix1, Prefix2, Prefix3, Prefix4, FirstBytePair, FirstByteBitmap };
    Kind kind = AnyPosition;
    std::array<uint8_t, 4> bytes{};    // Prefix1..4 (first n), FirstBytePair (first two, ascending)
    ByteBitmap bitmap;                 // FirstByteBitmap
    std::array<uint8_t, 256> table{};  // FirstByteBitmap: 1 for every member byte

    // The first candidate position at or after `from`, or none.
    std::optional<size_t> find(std::span<const uint8_t> text, size_t from) const;
    // The same over UTF-16 units, judging each character by the first byte of
    // its UTF-8 form (an unpaired surrogate reads as U+FFFD).
    std::optional<size_t> find(std::span<const uint16_t> text, size_t from) const;
};

// `chars`: literal characters are still characters (a program over UTF-16
// units), judged by the first byte of their UTF-8 form.
std::optional<AbstractStartPredicate> compute_start_predicate(const Node& node, bool chars = false);
ByteBitmap cps_to_first_byte_bitmap(std::span<const Interval> intervals);
StartPredicate to_start_predicate(const std::optional<AbstractStartPredicate>& p);

}  // namespace vindle::regex
