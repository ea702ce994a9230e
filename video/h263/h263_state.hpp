#pragma once
// H.263 picture reconstruction and the pictures kept between frames.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "video/h263/reader.hpp"
#include "video/h263/types.hpp"

namespace vindle::h263 {

// Pictures larger than this many luma samples are refused (PictureFormatInvalid)
// before anything is allocated: the Sorenson header can state up to 65535 x 65535.
inline constexpr uint64_t MAX_PICTURE_SAMPLES = 4096u * 4096u;

struct DecodedPicture {
    Picture picture;
    SourceFormat format;
    uint32_t width = 0, height = 0;
    // The three planes back to back: luma rows, then Cb rows, then Cr rows
    // (chroma planes of ceil(width / 2) x ceil(height / 2)).
    std::vector<uint8_t> samples;
    size_t chroma_samples_per_row = 0;

    size_t luma_size() const { return size_t{width} * height; }
    size_t chroma_size() const { return chroma_samples_per_row * ((size_t{height} + 1) / 2); }
    std::span<const uint8_t> luma() const { return {samples.data(), luma_size()}; }
    std::span<const uint8_t> chroma_b() const { return {samples.data() + luma_size(), chroma_size()}; }
    std::span<const uint8_t> chroma_r() const {
        return {samples.data() + luma_size() + chroma_size(), chroma_size()};
    }
};

class H263State {
public:
    explicit H263State(uint32_t decoder_options) : decoder_options_(decoder_options) {}

    uint32_t decoder_options() const { return decoder_options_; }

    // Decodes one picture from the reader (the whole encoded frame). On success
    // the picture becomes the last picture (and the reference unless it is a
    // disposable P-picture) and the reader is committed. On failure the state
    // is unchanged.
    std::expected<void, Error> decode_next_picture(H263Reader& reader);

    const DecodedPicture* get_last_picture() const { return last_.get(); }
    const DecodedPicture* get_reference_picture() const { return reference_.get(); }

private:
    void keep_spare(std::shared_ptr<const DecodedPicture> p);

    uint32_t decoder_options_;
    std::shared_ptr<const DecodedPicture> last_;
    std::shared_ptr<const DecodedPicture> reference_;
    // A picture no longer in use whose planes the next picture reuses.
    std::shared_ptr<DecodedPicture> spare_;
    // Scratch reused between pictures.
    std::vector<MacroblockType> types_;
    std::vector<std::array<MotionVector, 4>> vectors_;
    Macroblock mb_;
};

// Exposed for tests.
int16_t chroma_vector_component(int32_t sum_of_four);
// Round-half-away-from-zero residual of one coefficient block kind, exposed for tests:
// dequantized value of a coefficient.
int32_t dequantize(int32_t level, int32_t quant);

}  // namespace vindle::h263
