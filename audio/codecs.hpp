#pragma once
// The decoders that live in their own files (library glue and bigger codecs).
#include "audio/decoder.hpp"

namespace vindle::audio {

std::expected<std::unique_ptr<Decoder>, Error> make_mp3_decoder(const Format& format);
std::expected<std::unique_ptr<Decoder>, Error> make_aac_decoder(const Format& format,
                                                                std::span<const uint8_t> aac_config);
std::expected<std::unique_ptr<Decoder>, Error> make_nellymoser_decoder(const Format& format);

}  // namespace vindle::audio
