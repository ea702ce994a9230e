// Opens arbitrary bytes as a movie: header, decompression (zlib and LZMA), the
// first-tag scan, then the pre-parse tag table and a tag-by-tag walk of the stream.

#include <cstddef>
#include <cstdint>

#include "core/movie/preparse.hpp"
#include "core/movie/tag_utils.hpp"
#include "swf/tag.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::common;
    static const bool limited = [] {
        set_max_decompressed_length(uint64_t{64} << 20);
        return true;
    }();
    (void)limited;
    auto movie =
        SwfMovieData::from_data(std::span(data, size), "file:///fuzz.swf?a=1", std::nullopt, std::nullopt);
    if (!movie) return 0;
    (void)preparse_table(movie->data(), true);
    vindle::swf::Reader r(movie->data(), movie->version());
    for (int i = 0; i < 64 && !r.empty(); ++i) {
        auto tag = vindle::swf::read_tag(r);
        if (!tag || tag->is<vindle::swf::tags::End>()) break;
    }
    return 0;
}
