// vindle-avm2run: runs an AVM2 program over the test runtime and prints its
// trace lines.
//
//     vindle-avm2run [options] prog.abcs     ; vindle-abcasm text
//     vindle-avm2run [options] prog.abc      ; ABC bytes
//
// Options: --ops prints, after the trace lines, the final op list of every
// method that ran; --no-avm2-optimizer verifies without the rewriting pass.
//
// An uncaught error is printed to standard error after the trace lines, and
// the exit status is 1 (2 for a file that cannot be read).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/avm2run/runtime.hpp"

int main(int argc, char** argv) {
    bool ops = false;
    bool optimizer = true;
    std::string path;
    bool bad = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--ops")
            ops = true;
        else if (a == "--no-avm2-optimizer")
            optimizer = false;
        else if (path.empty() && !a.starts_with("--"))
            path = a;
        else
            bad = true;
    }
    if (bad || path.empty()) {
        std::fprintf(stderr, "usage: vindle-avm2run [--ops] [--no-avm2-optimizer] prog.abcs|prog.abc\n");
        return 2;
    }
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
    runtime.set_optimizer(optimizer);
    runtime.keep_op_listings = ops;
    bool text = path.size() >= 5 && path.substr(path.size() - 5) == ".abcs";
    auto r = text ? runtime.run_program(data)
                  : runtime.run_abc({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    for (const auto& line : runtime.trace_lines) std::printf("%s\n", line.c_str());
    for (const auto& listing : runtime.op_listings) std::printf("%s", listing.c_str());
    std::fflush(stdout);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
