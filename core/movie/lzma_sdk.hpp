#pragma once
// A thin wrapper over the LZMA SDK's decoder (compiled from Debian's lzma-dev),
// which, unlike liblzma, accepts every properties byte below 225 (lc + lp > 4
// included). It decodes straight into the caller's output buffer, which serves
// as the whole dictionary.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace vindle::common {

class LzmaDecoder {
public:
    LzmaDecoder();
    ~LzmaDecoder();
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    // Takes the 5 property bytes (properties byte, 32-bit dictionary size); the error
    // is the decoder's text ("lzma error: ...").
    std::expected<void, std::string> init(const uint8_t props[5]);

    struct Step {
        size_t consumed = 0;      // input bytes used
        bool finished = false;    // the end-of-stream marker was reached
        bool progressed = false;  // output was produced
    };
    // Decodes into out[out_pos() .. limit) from `in`. `out` holds every byte decoded
    // so far (it may have moved since the last call); capacity is its size in bytes.
    std::expected<Step, std::string> decode(uint8_t* out, size_t capacity, size_t limit,
                                            std::span<const uint8_t> in);

    // The number of bytes decoded so far.
    size_t out_pos() const;
    // Whether the stream may end here without an end marker: no pending match and a
    // range decoder code of 0 (how a stream of unknown size may end with its input).
    bool may_end_without_marker() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole stream in one call (the SDK's own one-shot decode), for comparisons:
// `props` are the 5 property bytes, decoding stops at `out.size()` bytes or the end marker.
// Gives the number of bytes decoded, or -1 on a data error.
long lzma_sdk_decode_one_shot(std::span<uint8_t> out, std::span<const uint8_t> in, const uint8_t props[5]);

}  // namespace vindle::common
