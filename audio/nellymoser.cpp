// Nellymoser: only the shared transform exists so far; sounds in this codec
// are refused as unhandled until the band decoder is written.
#include "audio/codecs.hpp"

namespace vindle::audio {

std::expected<std::unique_ptr<Decoder>, Error> make_nellymoser_decoder(const Format& format) {
    return std::unexpected(Error{Error::Kind::UnhandledCompression, {}, format.codec});
}

}  // namespace vindle::audio
