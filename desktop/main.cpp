// The vindle executable.
//
// This early build opens the movie given on the command line and reports what
// it holds; the window player grows here as the engine's components land.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"

namespace {

constexpr const char* VERSION = "0.1.0";

int usage() {
    fmt::print(stderr, "usage: vindle <movie.swf>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vindle::init_logging();
    if (argc != 2) return usage();
    std::string path = argv[1];
    if (path == "--version") {
        fmt::print("vindle {}\n", VERSION);
        return 0;
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "vindle: cannot open \"{}\"\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) {
        fmt::print(stderr, "vindle: \"{}\" is too short to be a SWF movie\n", path);
        return 1;
    }
    const char* kind = nullptr;
    if (bytes[1] == 'W' && bytes[2] == 'S') {
        switch (bytes[0]) {
            case 'F': kind = "uncompressed"; break;
            case 'C': kind = "zlib-compressed"; break;
            case 'Z': kind = "LZMA-compressed"; break;
            default: break;
        }
    }
    if (!kind) {
        fmt::print(stderr, "vindle: \"{}\" is not a SWF movie (no FWS, CWS or ZWS signature)\n", path);
        return 1;
    }
    uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    fmt::print("Vindle {} (early build)\n", VERSION);
    fmt::print("Movie \"{}\": {} SWF, version {}, {} bytes ({} uncompressed).\n", path, kind, bytes[3],
               bytes.size(), length);
    fmt::print(
        "This build reads the movie's header only. It cannot yet play movies in a window: the window,\n"
        "the script engines and sound are still being built. The test tool vindle-run plays a movie's\n"
        "timeline headless (see README.md, \"Not yet supported\").\n");
    return 0;
}
