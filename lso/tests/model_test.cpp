// Round trips through an independent model of the formats (tests/amf_model.py):
// random trees written by the model are read by our readers, written again by
// our writers, and read back by the model, which compares them with what it wrote.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "lso/amf0.hpp"
#include "lso/amf3.hpp"
#include "lso/packet.hpp"
#include "lso/sol.hpp"

namespace vindle::lso {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The extension picks the format, and any other than .amf0, .amf3 and .sol is read as a packet.
// The first read or write error ends the work and is returned, without the output made so far.
Result<std::vector<uint8_t>> rewrite(const std::string& ext, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    if (ext == ".amf0") {
        AMF0Decoder dec;
        // One encoder serves all AMF3 values of the file, just as one decoder reads them, so that
        // back references between values keep naming the right entries.
        AMF3Encoder amf3;
        std::span<const uint8_t> in(bytes);
        while (!in.empty()) {
            auto r = parse_single_element(dec, in);
            if (!r) return std::unexpected(r.error());
            if (auto w = write_value(out, *r->value, amf3); !w) return std::unexpected(w.error());
            in = r->rest;
        }
        return out;
    }
    if (ext == ".amf3") {
        AMF3Decoder dec;
        AMF3Encoder enc;
        std::span<const uint8_t> in(bytes);
        while (!in.empty()) {
            auto r = dec.parse_single_element(in);
            if (!r) return std::unexpected(r.error());
            if (auto w = enc.write_value(out, *r->value); !w) return std::unexpected(w.error());
            in = r->rest;
        }
        return out;
    }
    if (ext == ".sol") {
        read::Reader reader;
        auto doc = reader.parse(bytes);
        if (!doc) return std::unexpected(doc.error());
        return write::write_to_bytes(*doc);
    }
    auto p = packet::read::parse(bytes);
    if (!p) return std::unexpected(p.error());
    return packet::write::write_to_bytes(*p);
}

TEST(AmfModel, RandomTreesWrittenByTheModelRoundTrip) {
    if (std::system("python3 -c 'import sys' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    // The process id keeps parallel runs apart; the removal clears leftovers under a reused id,
    // which would upset the file count below.
    const fs::path dir = fs::path(testing::TempDir()) / ("lso_model_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (int seed : {1, 2, 3}) {
        const std::string gen = "python3 " LSO_MODEL_PY " gen " + (dir / std::to_string(seed)).string() +
                                " " + std::to_string(seed) + " 120";
        ASSERT_EQ(std::system(gen.c_str()), 0);
    }
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // The outputs are written into the directory being walked, and the iterator may or may not
        // meet them. Skipping them keeps them from being rewritten or counted.
        if (!e.is_regular_file() || e.path().extension() == ".out") continue;
        SCOPED_TRACE(e.path().string());
        auto out = rewrite(e.path().extension().string(), slurp(e.path()));
        ASSERT_TRUE(out) << errors::debug_string(out.error());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the model reads it.
        std::ofstream(e.path().string() + ".out", std::ios::binary)
            .write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
        ++files;
    }
    // Three seeds times the 120 passed to the generator. Without this count, an empty directory
    // would pass unnoticed.
    EXPECT_EQ(files, 360);
    for (int seed : {1, 2, 3}) {
        const std::string check = "python3 " LSO_MODEL_PY " check " + (dir / std::to_string(seed)).string();
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
    // A failed ASSERT returns before this point and leaves the files in place.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vindle::lso
