// lso-dump <file.sol>: prints a shared-object file's header and every element in
// its debug form, one element a line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "lso/sol.hpp"

int main(int argc, char** argv) {
    using namespace vindle::lso;
    if (argc != 2) {
        fmt::print(stderr, "usage: lso-dump <file.sol>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fmt::print(stderr, "lso-dump: cannot open {}\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read::Reader reader;
    auto doc = reader.parse(bytes);
    if (!doc) {
        fmt::print(stderr, "lso-dump: {}: {}\n", argv[1], errors::debug_string(doc.error()));
        return 1;
    }
    fmt::print("name: {}\n", vindle::debug_quoted(doc->header.name));
    fmt::print("format_version: {}\n", debug_string(doc->header.format_version));
    fmt::print("length: {}\n", doc->header.length);
    fmt::print("elements: {}\n", doc->body.size());
    // Shared nodes may print far larger than the file: each element is capped.
    for (const auto& e : doc->body) fmt::print("{}\n", debug_string(e, 1 << 20));
    return 0;
}
