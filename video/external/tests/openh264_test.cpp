// Fetching, checking and opening the OpenH264 library, against a local HTTP
// server that serves a bzip2-compressed copy of the system's libopenh264 (and
// of small stand-in libraries built beside the tests).

#include "video/external/openh264.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "video/external/backend.hpp"
#include "video/external/tests/support.hpp"

using namespace vindle::video;
using namespace vindle::video::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_NAME = "libopenh264-test.so";

// Every test gets a new fixture object, so each starts with an empty directory of its own, and a
// library stored by one test cannot satisfy the load of another.
class OpenH264Load : public ::testing::Test {
protected:
    void SetUp() override {
        // The server is local; no proxy of the environment may stand in between.
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        ::setenv("no_proxy", "127.0.0.1", 1);
        // read_file gives an empty vector for a file it cannot open, so the assertion below
        // catches a missing system library. A fatal failure in SetUp also keeps the test body from
        // running.
        system_library = read_file(VINDLE_SYSTEM_OPENH264);
        ASSERT_FALSE(system_library.empty())
            << "Debian's libopenh264-7 is needed: " << VINDLE_SYSTEM_OPENH264;
    }

    // The digest is taken from the uncompressed library although the server sends bzip2, because
    // the load checks the decompressed file it has stored. Tests that need a mismatch change
    // sha256 in the returned settings.
    static OpenH264Settings settings_for(const std::vector<uint8_t>& library, const std::string& url,
                                         OpenH264Version version) {
        return OpenH264Settings{FILE_NAME, url, sha256_hex(library), version};
    }
    // The version has to be the one the installed library reports about itself; with another one,
    // loads that should succeed end in a version mismatch.
    OpenH264Settings system_settings(const HttpServer& server) const {
        return settings_for(system_library, server.url("/lib.so.bz2"), {2, 3, 1});
    }

    std::vector<uint8_t> system_library;
    TempDir dir;
};

TEST_F(OpenH264Load, DownloadsChecksOpensAndAfterwardsUsesTheStoredCopy) {
    HttpServer server({200, bzip2(system_library), std::nullopt});
    // The "video" subdirectory does not exist yet, so this load also has to create it.
    auto codec = OpenH264Codec::load(dir.path() / "video", system_settings(server));
    ASSERT_TRUE(codec.has_value()) << to_string(codec.error());
    EXPECT_EQ(server.requests(), 1);
    // Only the final file is left, holding the decompressed library.
    EXPECT_EQ(std::vector<std::string>{FILE_NAME}, list_dir(dir.path() / "video"));
    EXPECT_EQ(read_file(dir.path() / "video" / FILE_NAME), system_library);
    for (auto s : {OpenH264Symbol::WelsCreateDecoder, OpenH264Symbol::WelsDestroyDecoder,
                   OpenH264Symbol::WelsGetCodecVersion, OpenH264Symbol::WelsGetCodecVersionEx})
        EXPECT_TRUE(codec->library().symbol(s).has_value()) << symbol_name(s);
    // Not exported by this build: a lookup error kept, not a failed binding.
    EXPECT_FALSE(codec->library().symbol(OpenH264Symbol::kiKeyNumMultiple).has_value());

    // A second load finds the verified file and makes no request.
    auto again = OpenH264Codec::load(dir.path() / "video", system_settings(server));
    ASSERT_TRUE(again.has_value()) << to_string(again.error());
    // The counter covers the server's whole life, so a total still at 1 means that the second load
    // sent nothing.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(OpenH264Load, FailedDownloadsLeaveNoFile) {
    const auto compressed = bzip2(system_library);
    struct Case {
        const char* name;
        HttpServer::Response response;
        OpenH264LoadErrorKind kind;
        const char* text;  // the whole text, or empty to check only the kind
    };
    // In the second case the body is a complete bzip2 stream, so only the missing 1000 bytes of
    // the announced length can reveal the failure. The error page is expected to fail as bad bzip2
    // data and not as an HTTP error: its body goes to the decompressor whatever the status, and
    // "<h1>" is no bzip2 header.
    const Case cases[] = {
        {"body ends inside the bzip2 stream",
         {200, std::vector<uint8_t>(compressed.begin(), compressed.begin() + compressed.size() / 2),
          std::nullopt},
         OpenH264LoadErrorKind::Decompression,
         "decompression not finished but EOF reached"},
        {"connection closed before the announced length",
         {200, compressed, compressed.size() + 1000},
         OpenH264LoadErrorKind::Http,
         ""},
        {"error page",
         {404, std::vector<uint8_t>{'<', 'h', '1', '>', 'N', 'o', '<', '/', 'h', '1', '>'}, std::nullopt},
         OpenH264LoadErrorKind::Decompression,
         "bzip2 header missing"},
        {"corrupt stream",
         {200,
          [&] {
              auto c = compressed;
              // The damage starts at byte 100, well behind the stream's header, so the header is
              // still accepted and the error is "bzip2 data invalid" instead of "bzip2 header
              // missing". XOR with a nonzero value changes every one of the 40 bytes.
              for (size_t i = 100; i < 140; ++i) c[i] ^= 0x5A;
              return c;
          }(),
          std::nullopt},
         OpenH264LoadErrorKind::Decompression,
         "bzip2 data invalid"},
        {"empty body",
         {200, {}, std::nullopt},
         OpenH264LoadErrorKind::Decompression,
         "decompression not finished but EOF reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own directory and server, so the request count and the leftover files
        // below belong to that case alone.
        TempDir d;
        HttpServer server(c.response);
        auto codec = OpenH264Codec::load(d.path(), system_settings(server));
        ASSERT_FALSE(codec.has_value());
        EXPECT_EQ(codec.error().kind, c.kind) << codec.error().text;
        if (*c.text) {
            EXPECT_EQ(codec.error().text, c.text);
        }
        EXPECT_EQ(server.requests(), 1);
        // The message is evaluated only when the expectation fails, that is when there is at least
        // one entry, so front() is never called on an empty list. Partly written files under any
        // other name would show up here too.
        EXPECT_TRUE(d.entries().empty()) << "left behind: " << d.entries().front();
    }
}

TEST_F(OpenH264Load, NoServerIsAnHttpError) {
    // The server lives just long enough to be given a free port. Once it is destroyed nothing
    // listens there, and a connection to that port is refused.
    int port;
    {
        HttpServer closed({});
        port = std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    auto s = settings_for(system_library, "http://127.0.0.1:" + std::to_string(port) + "/x.bz2", {2, 3, 1});
    auto codec = OpenH264Codec::load(dir.path(), s);
    ASSERT_FALSE(codec.has_value());
    EXPECT_EQ(codec.error().kind, OpenH264LoadErrorKind::Http);
    EXPECT_NE(codec.error().text.find("/x.bz2"), std::string::npos) << codec.error().text;
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(OpenH264Load, DigestMismatchKeepsTheFileAndFailsAgainWithoutDownloading) {
    HttpServer server({200, bzip2(system_library), std::nullopt});
    auto s = system_settings(server);
    s.sha256 = std::string(64, '0');
    // Digest and size in the message are those of the decompressed library on disk, not of the
    // compressed body that was sent.
    const std::string want = "SHA256 checksum mismatch for libopenh264-test.so; expected " + s.sha256 +
                             ", found " + sha256_hex(system_library) + " (with a size of " +
                             std::to_string(system_library.size()) + " bytes)";
    // Round 1 downloads the file and rejects it; round 2 finds it in place and rejects it again
    // from disk. That is why the count is 1 in both rounds and the text is the same.
    for (int round = 1; round <= 2; ++round) {
        auto codec = OpenH264Codec::load(dir.path(), s);
        ASSERT_FALSE(codec.has_value());
        EXPECT_EQ(codec.error().kind, OpenH264LoadErrorKind::Checksum);
        EXPECT_EQ(codec.error().text, want);
        EXPECT_EQ(server.requests(), 1) << "round " << round;
        EXPECT_EQ(read_file(dir.path() / FILE_NAME), system_library);
    }
}

TEST_F(OpenH264Load, WrongVersionIsRefusedAfterOpening) {
    HttpServer server({200, bzip2(system_library), std::nullopt});
    auto s = system_settings(server);
    // The digest stays correct, so the load gets past the checksum and can fail only once the
    // opened library has been asked for its version.
    s.version = {2, 7, 0};
    auto codec = OpenH264Codec::load(dir.path(), s);
    ASSERT_FALSE(codec.has_value());
    ASSERT_TRUE(codec.error().openh264.has_value());
    EXPECT_EQ(codec.error().openh264->kind(), OpenH264ErrorKind::VersionMismatchError);
    EXPECT_EQ(codec.error().text, "OpenH264 version mismatch, expected 2.7.0, was 2.3.1");
}

TEST_F(OpenH264Load, MissingEntryPoints) {
    // Without WelsGetCodecVersion the version cannot be checked: the load fails.
    {
        auto stub = read_file(VINDLE_OPENH264_STUB_NO_VERSION);
        HttpServer server({200, bzip2(stub), std::nullopt});
        auto codec =
            OpenH264Codec::load(dir.path() / "a", settings_for(stub, server.url("/a.bz2"), {9, 8, 7}));
        ASSERT_FALSE(codec.has_value());
        ASSERT_TRUE(codec.error().openh264.has_value());
        EXPECT_EQ(codec.error().openh264->kind(), OpenH264ErrorKind::LibraryLoadingError);
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with
        // this prefix". The rest of the text comes from the system's loader and is checked only
        // for the symbol's name.
        EXPECT_EQ(codec.error().text.rfind("Error while loading OpenH264: ", 0), 0u) << codec.error().text;
        EXPECT_NE(codec.error().text.find("WelsGetCodecVersion"), std::string::npos) << codec.error().text;
    }
    // Without WelsCreateDecoder the load succeeds; H.264 streams are refused
    // when they are registered, other codecs still work.
    {
        auto stub = read_file(VINDLE_OPENH264_STUB_NO_CREATE);
        HttpServer server({200, bzip2(stub), std::nullopt});
        // Both stubs are stored under FILE_NAME, so they need separate directories: in "a" this
        // load would find the other stub and refuse it for its digest. The version 9.8.7 is what
        // the stub's WelsGetCodecVersion returns.
        auto codec =
            OpenH264Codec::load(dir.path() / "b", settings_for(stub, server.url("/b.bz2"), {9, 8, 7}));
        ASSERT_TRUE(codec.has_value()) << to_string(codec.error());
        EXPECT_FALSE(codec->library().symbol(OpenH264Symbol::WelsCreateDecoder).has_value());
        ExternalVideoBackend backend(*codec);
        auto h264 = backend.register_video_stream(0, {16, 16}, VideoCodec::H264, VideoDeblocking{});
        ASSERT_FALSE(h264.has_value());
        EXPECT_EQ(h264.error().kind(), ErrorKind::Decoder);
        EXPECT_EQ(to_string(h264.error()).rfind("OpenH264 has no WelsCreateDecoder: ", 0), 0u)
            << to_string(h264.error());
        // This uses the same backend and the same stream id as the refused H.264 stream, so it
        // also shows that the refusal leaves nothing behind that blocks a later registration.
        EXPECT_TRUE(
            backend.register_video_stream(0, {16, 16}, VideoCodec::Vp6, VideoDeblocking{}).has_value());
    }
}

TEST_F(OpenH264Load, CodeOfAMismatchingFileNeverRuns) {
    // The stand-in library marks a file when its initialiser runs.
    const fs::path marker = dir.path() / "ran";
    ::setenv("VINDLE_TEST_STUB_MARKER", marker.c_str(), 1);
    auto stub = read_file(VINDLE_OPENH264_STUB);
    write_file(dir.path() / FILE_NAME, stub);
    // The file is already in place, so this address should never be contacted. Expecting a
    // Checksum error below, and not an Http one, confirms that.
    auto s = settings_for(stub, "http://127.0.0.1:9/never", {9, 8, 7});
    // Swaps the first digit for a different one that is still lowercase hex: "3f.." becomes
    // "af..", and "a7.." becomes "b7..". The digest stays well formed and is certain to be wrong.
    s.sha256[0] = s.sha256[0] == 'a' ? 'b' : 'a';
    auto refused = OpenH264Codec::load(dir.path(), s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, OpenH264LoadErrorKind::Checksum);
    // The stub writes the marker from a constructor function, which runs while the library is
    // being opened and before any of its entry points is called. No marker therefore means that
    // the file was not even opened.
    EXPECT_FALSE(fs::exists(marker));
    // With the right digest the same file is opened (and its code runs).
    auto loaded = OpenH264Codec::load(dir.path(), settings_for(stub, "http://127.0.0.1:9/never", {9, 8, 7}));
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    // This is the control for the check above: if the marker could never appear, its absence after
    // the refused load would prove nothing.
    EXPECT_TRUE(fs::exists(marker));
    ::unsetenv("VINDLE_TEST_STUB_MARKER");
}

TEST_F(OpenH264Load, EachLoadOpensTheFileItChecked) {
    // Loads of different libraries, one after another, with and without the
    // earlier one still open, each get the library they checked.
    auto stub = read_file(VINDLE_OPENH264_STUB);
    fs::create_directories(dir.path() / "s");
    fs::create_directories(dir.path() / "t");
    write_file(dir.path() / "s" / FILE_NAME, stub);
    write_file(dir.path() / "t" / FILE_NAME, system_library);
    // The two settings differ in version as well as in digest. A load that was handed the other
    // library would see 2.3.1 instead of 9.8.7, or the reverse, and fail, so has_value() is enough
    // to tell them apart.
    const auto stub_settings = settings_for(stub, "http://127.0.0.1:9/never", {9, 8, 7});
    const auto system = settings_for(system_library, "http://127.0.0.1:9/never", {2, 3, 1});
    {
        auto a = OpenH264Codec::load(dir.path() / "s", stub_settings);
        ASSERT_TRUE(a.has_value()) << to_string(a.error());
        auto b = OpenH264Codec::load(dir.path() / "t", system);
        ASSERT_TRUE(b.has_value()) << to_string(b.error());
    }
    // Here the order is reversed, and both codecs are destroyed at the end of each round, so
    // rounds 2 and 3 open libraries that were opened and released before.
    for (int i = 0; i < 3; ++i) {
        auto a = OpenH264Codec::load(dir.path() / "t", system);
        ASSERT_TRUE(a.has_value()) << to_string(a.error());
        auto b = OpenH264Codec::load(dir.path() / "s", stub_settings);
        ASSERT_TRUE(b.has_value()) << to_string(b.error());
    }
}

TEST_F(OpenH264Load, RefusedBeforeAnyDownload) {
    HttpServer server({200, bzip2(system_library), std::nullopt});
    // A directory that cannot be made (its parent is a file).
    write_file(dir.path() / "file", {1});
    auto blocked = OpenH264Codec::load(dir.path() / "file" / "video", system_settings(server));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().kind, OpenH264LoadErrorKind::Io);
    // No digest configured: nothing could prove a download, so none is made.
    auto s = system_settings(server);
    // Everything else in the settings would work and the server is ready to answer, so the empty
    // digest is the only possible reason for the refusal.
    s.sha256.clear();
    auto unset = OpenH264Codec::load(dir.path() / "video", s);
    ASSERT_FALSE(unset.has_value());
    EXPECT_EQ(unset.error().kind, OpenH264LoadErrorKind::Settings);
    // One check covers both refused loads.
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(OpenH264Load, SomethingOtherThanAFileAtThePath) {
    // A directory of the library's name is not a library: a download is tried,
    // cannot replace it, and the check reports what is there.
    HttpServer server({200, bzip2(system_library), std::nullopt});
    fs::create_directories(dir.path() / FILE_NAME);
    auto codec = OpenH264Codec::load(dir.path(), system_settings(server));
    ASSERT_FALSE(codec.has_value());
    EXPECT_EQ(codec.error().kind, OpenH264LoadErrorKind::Io) << codec.error().text;
    EXPECT_EQ(server.requests(), 1);
    // The directory is still there and the downloaded data is gone, including any temporary file
    // it was written to.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{FILE_NAME});
}

TEST(OpenH264Settings, DefaultsNameTheLinuxBuildOfTheExpectedVersion) {
    const auto s = OpenH264Settings::defaults();
    EXPECT_EQ(to_string(s.version), "2.7.0");
    EXPECT_EQ(s.download_url.substr(0, 8), "https://");
    // Checks that the URL ends in the file name plus ".bz2", by cutting off that many characters
    // and putting the expected ending back; the 4 is the length of ".bz2". With a URL of 60
    // characters and a name of 20, the first 36 are kept.
    EXPECT_EQ(s.download_url, s.download_url.substr(0, s.download_url.size() - s.file_name.size() - 4) +
                                  s.file_name + ".bz2");
    EXPECT_NE(s.file_name.find("2.7.0"), std::string::npos);
    EXPECT_NE(s.file_name.find("linux"), std::string::npos);
}

}  // namespace
