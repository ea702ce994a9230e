// vindle-avm2run: runs an AVM2 program over the test runtime and prints its
// trace lines.
//
//     vindle-avm2run prog.abcs     ; vindle-abcasm text
//     vindle-avm2run prog.abc      ; ABC bytes
//
// An uncaught error is printed to standard error after the trace lines, and
// the exit status is 1 (2 for a file that cannot be read).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/avm2run/runtime.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vindle-avm2run prog.abcs|prog.abc\n");
        return 2;
    }
    std::string path = argv[1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vindle-avm2run: cannot read %s\n", path.c_str());
        return 2;
    }
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    vindle::avm2run::Runtime runtime;
    if (!runtime.ok()) {
        std::fprintf(stderr, "vindle-avm2run: the runtime did not start: %s\n",
                     runtime.bootstrap_error().c_str());
        return 2;
    }
    bool text = path.size() >= 5 && path.substr(path.size() - 5) == ".abcs";
    auto r = text ? runtime.run_program(data)
                  : runtime.run_abc({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    for (const auto& line : runtime.trace_lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
