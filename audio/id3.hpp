#pragma once
// The ID3v2 tag at the start of an MP3 file, read through libmpg123: its text
// frames ("TIT2", "TPE1", ...) and its comment frames ("COMM"), as UTF-8.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vindle::audio {

struct Id3Frame {
    enum class Kind : uint8_t { Text, Comment };
    std::string id;  // four characters
    Kind kind = Kind::Text;
    std::string text;
    friend bool operator==(const Id3Frame&, const Id3Frame&) = default;
};

// The frames of the file's ID3v2 tag: the text frames in tag order, then the
// comment frames in tag order (the library keeps the two kinds apart).
// Nothing when the file has no ID3v2 tag.
std::optional<std::vector<Id3Frame>> read_id3v2(std::span<const uint8_t> mp3);

}  // namespace vindle::audio
