/*
 * Tests the ID3v2 reader on hand-made bytes that hold no valid tag, then on an MP3 encoded by
 * ffmpeg and tagged by the id3v2 tool, which skips when either is missing.
 */
#include "audio/id3.hpp"

#include <gtest/gtest.h>

#include "audio/tests/ffmpeg_oracle.hpp"

namespace vindle::audio {
namespace {

using namespace vindle::audio::testing;

TEST(Id3, NoTagIsNothing) {
    std::vector<uint8_t> plain = {0xff, 0xfb, 0x90, 0x00};
    EXPECT_FALSE(read_id3v2(plain));
    EXPECT_FALSE(read_id3v2({}));
    // A header whose size bytes have the high bit set is not a tag.
    std::vector<uint8_t> bad = {'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0};
    EXPECT_FALSE(read_id3v2(bad));
}

TEST(Id3, FramesOfAnId3v2TaggedFile) {
    if (!have_ffmpeg() || !run("id3v2 --version")) GTEST_SKIP() << "ffmpeg or id3v2 missing";
    auto dir = scratch_dir("id3");
    const auto mp3 = (dir / "t.mp3").string();
    // The options stop ffmpeg from writing an ID3v2 tag itself, so the frames come from the id3v2
    // runs below.
    ASSERT_TRUE(run(
        "ffmpeg -y -f lavfi -i \"sine=f=440:d=0.5\" -c:a libmp3lame -write_xing 0 -id3v2_version 0 " + mp3));
    ASSERT_TRUE(run("id3v2 --id3v2-only -t Song -a Artist " + mp3));
    // The two comments differ in description (one, two), so both can stand in one tag; the text
    // expected back is A and B.
    ASSERT_TRUE(run("id3v2 --id3v2-only -c one:A:eng " + mp3));
    ASSERT_TRUE(run("id3v2 --id3v2-only -c two:B:eng " + mp3));
    auto frames = read_id3v2(read_file(mp3));
    ASSERT_TRUE(frames);
    auto find = [&](const std::string& id) {
        std::vector<std::string> out;
        for (const auto& f : *frames)
            if (f.id == id) out.push_back(f.text);
        return out;
    };
    EXPECT_EQ(find("TIT2"), std::vector<std::string>{"Song"});
    EXPECT_EQ(find("TPE1"), std::vector<std::string>{"Artist"});
    EXPECT_EQ(find("COMM"), (std::vector<std::string>{"A", "B"}));
    // Comparing the two booleans checks both directions: COMM frames are comments, and other
    // frames are not.
    for (const auto& f : *frames) EXPECT_EQ(f.kind == Id3Frame::Kind::Comment, f.id == "COMM");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vindle::audio
