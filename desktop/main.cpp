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
#include "desktop/cli.hpp"

int main(int argc, char** argv) {
    vindle::init_logging();
    vindle::desktop::Opt opt = vindle::desktop::parse_command_line_or_exit(argc, argv);
    if (!opt.movie) {
        fmt::print(stderr, "vindle: the game launcher is not built yet; give a movie to play (see --help)\n");
        return 1;
    }
    if (opt.movie->scheme() != "file") {
        fmt::print(stderr, "vindle: \"{}\": only local movies can be opened in this build\n", opt.movie->as_str());
        return 1;
    }
    std::string path = vindle::url::percent_decode(opt.movie->path());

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
    fmt::print("{} (early build)\n", vindle::desktop::version_text().substr(0, vindle::desktop::version_text().size() - 1));
    fmt::print("Movie \"{}\": {} SWF, version {}, {} bytes ({} uncompressed).\n", path, kind, bytes[3],
               bytes.size(), length);
    fmt::print(
        "This build reads the movie's header only. It cannot yet play movies in a window: the window,\n"
        "the script engines and sound are still being built. The test tool vindle-run plays a movie's\n"
        "timeline headless (see README.md, \"Not yet supported\").\n");
    return 0;
}
