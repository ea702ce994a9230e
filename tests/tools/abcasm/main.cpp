// vindle-abcasm: assembles ABC text into an ABC file or a SWF, or prints the
// ABC of a file as text.
//
//   vindle-abcasm IN.abcasm -o OUT.abc
//   vindle-abcasm IN.abcasm --swf OUT.swf [--swf-version N] [--doabc] [--name NAME] [--symbol-class CLASS]
//   vindle-abcasm --disassemble IN.abc|IN.swf [-o OUT.abcasm]

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes the whole buffer in one call and reports the stream's state. A path that cannot be opened
// needs no check of its own: the stream is already failed, write does nothing, and the result is
// false.
bool write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Returns the exit status so that main can end with "return usage()". A wrong command line gives
// 2, while a file or ABC that fails gives 1.
int usage() {
    std::cerr << "usage: vindle-abcasm IN.abcasm (-o OUT.abc | --swf OUT.swf [--swf-version N] [--doabc] "
                 "[--name NAME]"
                 " [--symbol-class CLASS])\n       vindle-abcasm --disassemble IN.abc|IN.swf [-o OUT]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vindle;
    std::string in, out, swf_out, name, symbol;
    bool disasm = false, doabc = false;
    int version = 10;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the option's value and moves i past it, so the loop does not see the value as an
        // argument. At the end of argv it yields an empty string, which for -o and --swf equals
        // not giving the option.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--disassemble")
            disasm = true;
        else if (a == "-o")
            out = next();
        else if (a == "--swf")
            swf_out = next();
        else if (a == "--swf-version")
            version = std::atoi(next().c_str());
        else if (a == "--doabc")
            doabc = true;
        else if (a == "--name")
            name = next();
        else if (a == "--symbol-class")
            symbol = next();
        else if (!a.empty() && a[0] != '-' && in.empty())
            in = a;
        else
            return usage();
    }
    if (in.empty()) return usage();
    std::vector<uint8_t> bytes;
    if (!read_file(in, bytes)) {
        std::cerr << in << ": cannot read\n";
        return 1;
    }
    if (disasm) {
        std::vector<std::vector<uint8_t>> abcs;
        // The size test must come first, since the three bytes are indexed after it. Input without
        // an FWS or CWS signature is taken as bare ABC and becomes the one entry of abcs.
        if (bytes.size() >= 3 && (bytes[0] == 'F' || bytes[0] == 'C') && bytes[1] == 'W' && bytes[2] == 'S') {
            auto tags = abcasm::abc_tags_of_swf(bytes);
            if (!tags) {
                std::cerr << in << ": " << tags.error() << "\n";
                return 1;
            }
            abcs = std::move(*tags);
        } else {
            abcs.push_back(bytes);
        }
        std::string text;
        // The text is gathered in full before anything is written, so an ABC that cannot be read
        // ends the run with no partial output.
        for (size_t i = 0; i < abcs.size(); ++i) {
            auto abc = swf::avm2::read::Reader(abcs[i]).read();
            if (!abc) {
                std::cerr << in << ": ABC " << i << ": " << to_string(abc.error()) << "\n";
                return 1;
            }
            // The heading appears when a movie holds several ABCs; a single one gives its
            // disassembly alone.
            if (abcs.size() > 1) text += "; ABC tag " + std::to_string(i) + "\n";
            text += abcasm::disassemble(*abc);
        }
        if (out.empty()) {
            std::cout << text;
            return 0;
        }
        return write_file(out, text.data(), text.size()) ? 0 : 1;
    }
    auto abc = abcasm::assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!abc) {
        std::cerr << in << ": " << abc.error() << "\n";
        return 1;
    }
    auto data = swf::avm2::write::write_abc(*abc);
    if (!swf_out.empty()) {
        // The third argument is the reverse of the flag: without --doabc the tests' doabc2 form is
        // written.
        auto swf = abcasm::make_swf(data, static_cast<uint8_t>(version), !doabc, name, symbol);
        if (!write_file(swf_out, swf.data(), swf.size())) return 1;
    }
    if (!out.empty() && !write_file(out, data.data(), data.size())) return 1;
    // Checked after assembling, so an error in the text is reported with status 1 before a missing
    // output gives 2. With both -o and --swf, one run writes both files from the same bytes.
    if (out.empty() && swf_out.empty()) return usage();
    return 0;
}
