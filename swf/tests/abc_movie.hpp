#pragma once
// The ABC fixtures: SWF files built by the Haxe compiler from the programs in
// fixtures/haxe/ (see its make-fixtures.sh). `load_abc_tags` opens one,
// inflates it and gives the bytes of its DoAbc/DoAbc2 tags, found with the tag
// reader. Used by the ABC tests and the ABC benchmark.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "swf/tag.hpp"

namespace vindle::swf::testing {

struct AbcMovie {
    std::vector<uint8_t> body;                   // the SWF after its 8-byte header, inflated
    std::vector<std::span<const uint8_t>> abcs;  // views into `body`, one per DoAbc/DoAbc2 tag
    std::string error;                           // why the file could not be read, if it could not
};

// `path` is the SWF file; the result holds its ABC tags in file order.
inline AbcMovie load_abc_tags(const std::string& path) {
    AbcMovie m;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || (file[0] != 'C' && file[0] != 'F') || file[1] != 'W' || file[2] != 'S') {
        m.error = "not a zlib or uncompressed SWF: " + path;
        return m;
    }
    uint8_t version = file[3];
    uLongf len = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uLongf>(file[7]) << 24);
    if (len < 8 || len > (64u << 20)) {
        m.error = "bad length in the SWF header";
        return m;
    }
    if (file[0] == 'C') {
        m.body.resize(len - 8);
        uLongf out = m.body.size();
        if (uncompress(m.body.data(), &out, file.data() + 8, file.size() - 8) != Z_OK) {
            m.error = "zlib stream of the SWF did not inflate";
            return m;
        }
        m.body.resize(out);
    } else {
        m.body.assign(file.begin() + 8, file.end());
    }
    Reader r(m.body, version);
    if (!read_rectangle(r) || !r.skip(4)) {
        m.error = "SWF header is short";
        return m;
    }
    while (!r.empty()) {
        auto t = read_tag(r);
        if (!t) {
            m.error = t.error().to_string();
            return m;
        }
        if (const auto* a = t->get_if<tags::DoAbc>()) m.abcs.push_back(a->data);
        if (const auto* a = t->get_if<tags::DoAbc2>()) m.abcs.push_back(a->data);
        if (t->is<tags::End>()) break;
    }
    return m;
}

// The directory of the Haxe fixtures, for tests built with VINDLE_TEST_FIXTURES.
#ifdef VINDLE_TEST_FIXTURES
inline std::string haxe_fixture(const std::string& name) {
    return std::string(VINDLE_TEST_FIXTURES) + "/haxe/" + name + ".swf";
}
#endif

}  // namespace vindle::swf::testing
