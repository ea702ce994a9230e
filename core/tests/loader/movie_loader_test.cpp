// The chunked download of a loaded movie with its background decompression: which
// bodies are decompressed while they arrive (signature, declared length), what
// comes back, and chunk failures.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/movie_loader.hpp"
#include "core/tests/player/test_util.hpp"

namespace vindle {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as SWF stores its integers: 65536 becomes 00 00 01 00. The four bytes
// must already exist in the vector, because nothing is appended.
void put_u32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A SWF file of exactly `total` bytes (uncompressed), its tags one DefineBinaryData
// of incompressible bytes and an End tag; `signature` "FWS" or "CWS" (zlib body).
Bytes make_swf(const char* signature, uint32_t total) {
    // RECT of 5 bits, rate, count: the shortest body header.
    Bytes body{0x00, 0x00, 0x18, 0x01, 0x00};
    // The parts around the payload add up to 8 + 5 + 6 + 6 + 2 = 27 bytes, so a total of 65536
    // leaves 65509 bytes of payload. A total below 27 would wrap around, as the arithmetic is
    // unsigned.
    const uint32_t fixed = 8 + uint32_t(body.size()) + 6 + 6 + 2;  // header, tag header, id+reserved, End
    const uint32_t payload = total - fixed;
    // The tag's length counts the 6 bytes of id and reserved field as well as the payload: 65509 +
    // 6 = 65515.
    const uint32_t tag_len = payload + 6;
    // Tag code 87 sits in the upper ten bits, and 0x3F in the lower six says that a 32-bit length
    // follows. The value is 0x15FF, written as FF and then 15.
    body.push_back(static_cast<uint8_t>((87 << 6) | 0x3F) & 0xFF);
    body.push_back(static_cast<uint8_t>((87 << 6) >> 8));
    body.resize(body.size() + 4);
    put_u32(body, body.size() - 4, tag_len);
    body.insert(body.end(), {1, 0, 0, 0, 0, 0});
    // The fixed seed gives the same bytes on each run, and random bytes hardly shrink, so the
    // compressed file stays about as long as the length it declares.
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < payload; ++i) body.push_back(static_cast<uint8_t>(rng()));
    body.insert(body.end(), {0, 0});
    Bytes out{uint8_t(signature[0]), uint8_t(signature[1]), uint8_t(signature[2]), 10, 0, 0, 0, 0};
    // The header declares the uncompressed length for both signatures; in a CWS file only what
    // follows these 8 bytes is compressed.
    put_u32(out, 4, total);
    if (std::string(signature) == "FWS") {
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    // compress2 takes len as the room in the buffer and sets it to the bytes written, so the
    // buffer is cut to size afterwards.
    uLongf len = compressBound(body.size());
    Bytes z(len);
    EXPECT_EQ(compress2(z.data(), &len, body.data(), body.size(), 6), Z_OK);
    z.resize(len);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

class MovieDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so that the tests of this fixture do not share a
        // folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle_movie_download_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return dir_ / name;
    }

    std::expected<FullSwfResponse, ChunkFailure> download(const std::filesystem::path& path,
                                                          bool async_wait) {
        LocalExecutor executor;
        std::optional<std::expected<FullSwfResponse, ChunkFailure>> result;
        // The coroutine holds references to the local executor and result, so it has to be driven
        // from within this function.
        auto run = [](std::unique_ptr<SuccessResponse> response, bool async, Executor& ex,
                      std::optional<std::expected<FullSwfResponse, ChunkFailure>>& out) -> Task<void> {
            out = co_await wait_for_full_swf_response(std::move(response), async, &ex);
        };
        executor.spawn(run(std::make_unique<LocalResponse>("file://" + path.string(), path), async_wait,
                           executor, result));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // An idle executor does not mean a finished download, since decompression runs on a thread
        // of its own. The loop sleeps for 1 ms when nothing ran and gives up after 30 seconds, so
        // a lost wake-up fails the test instead of hanging it.
        while (!result && std::chrono::steady_clock::now() < deadline) {
            if (executor.run_until_idle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // ASSERT_TRUE cannot be used in a function that returns a value, so the check is followed
        // by a made-up Cancelled failure for the caller.
        EXPECT_TRUE(result.has_value()) << "the download did not finish";
        if (!result) return std::unexpected(ChunkFailure{"", loader::Error{loader::Error::Cancelled{}}});
        return std::move(*result);
    }

    std::filesystem::path dir_;
};

struct DownloadCase {
    const char* name;
    Bytes file;
    bool decompressed_in_background;
};

// The limit is 65536 declared bytes, included: 65535 stays without the thread. Signature and
// length are both read from the first 8 bytes, so a file of 5 bytes cannot qualify.
TEST_F(MovieDownloadTest, BackgroundDecompressionIsChosenBySignatureAndLength) {
    const DownloadCase cases[] = {
        {"compressed, declaring 64 KiB", make_swf("CWS", 65536), true},
        {"compressed, declaring one byte less", make_swf("CWS", 65535), false},
        {"compressed, large, many chunks", make_swf("CWS", 300000), true},
        {"uncompressed never uses the thread", make_swf("FWS", 300000), false},
        {"shorter than 8 bytes", Bytes{'C', 'W', 'S', 10, 0}, false},
    };
    // Suspending and blocking waits must give the same result for each file.
    for (bool async_wait : {true, false}) {
        for (const DownloadCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (async_wait ? ", suspending" : ", blocking"));
            auto path = write("movie.swf", c.file);
            auto result = download(path, async_wait);
            ASSERT_TRUE(result.has_value()) << result.error().error.to_string();
            // The body is the file as it came, still compressed; the decompressed data comes
            // beside it in swf_buf.
            EXPECT_EQ(result->body, c.file);  // every chunk, in order
            EXPECT_EQ(result->url, "file://" + path.string());
            EXPECT_EQ(result->status, 0);  // a local file has no HTTP status
            EXPECT_FALSE(result->redirected);
            EXPECT_EQ(result->swf_buf.has_value(), c.decompressed_in_background);
            if (result->swf_buf) {
                // The decompressed tag stream is the file after its 8-byte header and body header.
                auto whole = common::unpack_swf(c.file);
                ASSERT_TRUE(whole.has_value());
                // The sizes are compared first so that a mismatch prints two numbers, where the
                // comparison of contents gives only false.
                EXPECT_EQ(result->swf_buf->data.view().size(), whole->data.view().size());
                EXPECT_TRUE(std::ranges::equal(result->swf_buf->data.view(), whole->data.view()));
                EXPECT_EQ(result->swf_buf->header.uncompressed_length,
                          int32_t(whole->header.uncompressed_length));
            }
        }
    }
}

TEST_F(MovieDownloadTest, BrokenCompressedBodyIsNotAnError) {
    Bytes file = make_swf("CWS", 100000);
    // The header still declares 100000 bytes, which selects background decompression, while the
    // zlib stream ends halfway.
    file.resize(file.size() / 2);  // the stream breaks off
    auto result = download(write("broken.swf", file), true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->body, file);
    // The decompressor keeps what it could read (logging that the length does not
    // match); it never gives more than the header declared.
    if (result->swf_buf) {
        // Even an unbroken file would give only 100000 - 8 - 5 = 99987 bytes here, since the file
        // header and the body header are not part of the tag stream.
        EXPECT_LT(result->swf_buf->data.view().size(), size_t{100000});
    }
}

// The response is made for a path that does not exist, so the failure shows up while its chunks
// are read and not in a fetch.
TEST_F(MovieDownloadTest, ChunkFailureCarriesTheUrl) {
    auto missing = dir_ / "missing.swf";
    auto result = download(missing, true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().url, "file://" + missing.string());
    EXPECT_EQ(result.error().error.to_string(),
              "Could not fetch: \"No such file or directory (os error 2)\"");
}

}  // namespace
}  // namespace vindle
