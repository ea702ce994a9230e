/*
 * Checks and measures the ID3v2 header at the start of an MP3 buffer by hand, then feeds the tag
 * and a little audio to a short-lived libmpg123 handle, which parses the tag's frames. The
 * library's strings belong to that handle, so they are copied into the result before it is
 * deleted. Input without a valid header returns before the library is touched.
 */
#include "audio/id3.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vindle::audio {

namespace {

std::string to_std(const mpg123_string* s) {
    if (s == nullptr || s->p == nullptr || s->fill == 0) return {};
    // `fill` counts the terminating zero.
    return std::string(s->p, strnlen(s->p, s->fill));
}

// The id is four characters with no terminating zero, so the length is bounded by hand.
std::string frame_id(const char id[4]) { return std::string(id, strnlen(id, 4)); }

// The tag's size from its header: 10 bytes of header, a footer when flagged.
std::optional<size_t> id3v2_length(std::span<const uint8_t> d) {
    if (d.size() < 10 || d[0] != 'I' || d[1] != 'D' || d[2] != '3') return std::nullopt;
    for (int i = 6; i < 10; ++i)
        if (d[i] & 0x80) return std::nullopt;
    // Each size byte carries seven bits, which is why a set high bit was refused above: 00 00 02
    // 01 gives 2 * 128 + 1 = 257, so 267 bytes with the header, or 277 with a footer.
    const size_t body = (size_t{d[6]} << 21) | (size_t{d[7]} << 14) | (size_t{d[8]} << 7) | d[9];
    return 10 + body + ((d[5] & 0x10) ? 10 : 0);
}

}  // namespace

std::optional<std::vector<Id3Frame>> read_id3v2(std::span<const uint8_t> mp3) {
    const auto len = id3v2_length(mp3);
    if (!len) return std::nullopt;
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (h == nullptr) return std::nullopt;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    std::optional<std::vector<Id3Frame>> out;
    if (mpg123_open_feed(h) == MPG123_OK) {
        // The tag and a little after it: the library parses the tag on its way
        // to the first frame.
        const size_t n = std::min(mp3.size(), *len + 4096);
        // The header may claim more bytes than the file has; `n` is capped at the span's end.
        mpg123_feed(h, mp3.data(), n);
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        // The first calls may report only a new format, so a few are allowed; the loop ends as
        // soon as the tag shows up or the data runs out.
        for (int i = 0; i < 8; ++i) {
            const int r = mpg123_decode_frame(h, &num, &audio, &bytes);
            if (mpg123_meta_check(h) & MPG123_ID3) break;
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        if ((mpg123_meta_check(h) & MPG123_ID3) && mpg123_id3(h, &v1, &v2) == MPG123_OK && v2 != nullptr) {
            std::vector<Id3Frame> frames;
            for (size_t i = 0; i < v2->texts; ++i)
                frames.push_back({frame_id(v2->text[i].id), Id3Frame::Kind::Text, to_std(&v2->text[i].text)});
            for (size_t i = 0; i < v2->comments; ++i)
                frames.push_back({frame_id(v2->comment_list[i].id), Id3Frame::Kind::Comment,
                                  to_std(&v2->comment_list[i].text)});
            out = std::move(frames);
        } else {
            // The header was there but the library gave no ID3v2 data: an empty list, distinct
            // from the nullopt of a file without a tag.
            out = std::vector<Id3Frame>{};
        }
    }
    mpg123_delete(h);
    return out;
}

}  // namespace vindle::audio
