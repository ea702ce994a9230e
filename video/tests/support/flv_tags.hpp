#pragma once
// Test helper: the video tag bodies of an FLV file, in file order, and file
// reading. Only what the decoder tests need (no script data, no audio).

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vindle::video::testing {

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each video tag's body (its first byte is frame type << 4 | codec id).
inline std::vector<std::vector<uint8_t>> flv_video_tags(const std::vector<uint8_t>& flv) {
    std::vector<std::vector<uint8_t>> tags;
    if (flv.size() < 9 || flv[0] != 'F' || flv[1] != 'L' || flv[2] != 'V') return tags;
    size_t pos = (size_t{flv[5]} << 24 | size_t{flv[6]} << 16 | size_t{flv[7]} << 8 | flv[8]) + 4;
    while (pos + 11 <= flv.size()) {
        const uint8_t type = flv[pos] & 0x1F;
        const size_t size = size_t{flv[pos + 1]} << 16 | size_t{flv[pos + 2]} << 8 | flv[pos + 3];
        if (pos + 11 + size > flv.size()) break;
        if (type == 9) tags.emplace_back(flv.begin() + pos + 11, flv.begin() + pos + 11 + size);
        pos += 11 + size + 4;
    }
    return tags;
}

}  // namespace vindle::video::testing
