// vindle-pbjasm: assembles a Pixel Bender text kernel (see pbjasm.hpp) into PBJ byte code.
//   vindle-pbjasm kernel.pbjasm -o kernel.pbj

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/tools/pbjasm/pbjasm.hpp"

int main(int argc, char** argv) {
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A trailing -o with nothing after it fails this test and is taken as the input name,
        // which leaves out empty and ends in the usage message.
        if (a == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else {
            in = std::string(a);
        }
    }
    // Exit code 2 marks a wrong command line, while 1 marks a file or assembly failure.
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "usage: vindle-pbjasm kernel.pbjasm -o kernel.pbj\n");
        return 2;
    }
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "vindle-pbjasm: cannot read %s\n", in.c_str());
        return 1;
    }
    std::stringstream text;
    text << f.rdbuf();
    auto bytes = vindle::tests::pbjasm::assemble(text.str());
    if (!bytes) {
        std::fprintf(stderr, "vindle-pbjasm: %s: %s\n", in.c_str(), bytes.error().c_str());
        return 1;
    }
    // The output is opened only after assembly has succeeded, because opening truncates: a kernel
    // with an error leaves an existing output file as it was.
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!o) {
        std::fprintf(stderr, "vindle-pbjasm: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
