// vindle-as3c: compiles the class library's AS3 sources into the library SWF
// and the native tables, headers and report generated with it.
//
//     vindle-as3c --out-dir DIR [--list-stubs] [--source-root DIR] FILE...
//
// Sources are read in sorted path order whatever order they are given in, so
// the output depends on the files alone. With --list-stubs the natives still
// stubbed are printed, one a line, and nothing is written.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "as3c/library.hpp"
#include "as3c/output.hpp"
#include "as3c/parser.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: vindle-as3c --out-dir DIR [--list-stubs] [--source-root DIR] FILE...\n";

int main_fail(std::string_view message) {
    fmt::print(stderr, "vindle-as3c: {}\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_dir;
    std::string source_root;
    bool list_stubs = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--out-dir" || arg == "--source-root") {
            if (i + 1 >= argc) return main_fail(fmt::format("{} needs a folder\n{}", arg, USAGE));
            (arg == "--out-dir" ? out_dir : source_root) = argv[++i];
        } else if (arg == "--list-stubs") {
            list_stubs = true;
        } else if (arg.starts_with("--")) {
            return main_fail(fmt::format("unknown option {}\n{}", arg, USAGE));
        } else {
            paths.emplace_back(arg);
        }
    }
    if (out_dir.empty() && !list_stubs) return main_fail(fmt::format("--out-dir is required\n{}", USAGE));
    if (paths.empty()) return main_fail(fmt::format("no source files\n{}", USAGE));
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    std::vector<vindle::as3c::ast::File> files;
    bool parse_failed = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::ifstream in(paths[i], std::ios::binary);
        if (!in) return main_fail(fmt::format("cannot read {}", paths[i]));
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = vindle::as3c::parse(text.str(), paths[i], static_cast<uint32_t>(i));
        for (const std::string& e : parsed.errors) fmt::print(stderr, "{}\n", e);
        if (!parsed.ok()) parse_failed = true;
        files.push_back(std::move(parsed.file));
        files.back().path = paths[i];
    }
    if (parse_failed) return 1;

    vindle::as3c::Options options;
    options.source_root = source_root;
    auto lib = vindle::as3c::assemble(files, options);
    if (!lib) {
        for (const auto& d : lib.error())
            fmt::print(stderr, "{}\n", vindle::as3c::format_diagnostic(d, paths));
        fmt::print(stderr, "vindle-as3c: {} error(s)\n", lib.error().size());
        return 1;
    }
    if (list_stubs) {
        for (const std::string& s : lib->stubs) fmt::print("{}\n", s);
        return 0;
    }
    auto written = vindle::as3c::write_outputs(out_dir, *lib);
    if (!written) return main_fail(written.error());
    return 0;
}
