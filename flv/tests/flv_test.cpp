/*
 * Checks the FLV reader on hand-built byte strings and on files made by ffmpeg. The small tests
 * build a tag with tag_bytes or size_tag, parse it, and compare the decoded fields, the error and
 * the cursor's place, since resuming and skipping both depend on that place. Some script tests
 * call Value::parse directly on bare values. The last test walks whole files and compares their
 * tags with packet lists, which needs the fixtures that SetUpTestSuite provides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "flv/tag.hpp"

using namespace vindle::flv;
using Bytes = std::vector<uint8_t>;

namespace {

// A tag header (previous tag size 0) followed by the body bytes.
Bytes tag_bytes(uint8_t type, uint32_t size, const Bytes& body, uint32_t timestamp = 0,
                uint32_t stream_id = 0) {
    // The size is passed apart from the body so that a test can state one that disagrees with the
    // bytes present. The timestamp is laid out with its low 24 bits first and its top byte last:
    // 0x01020304 becomes 02 03 04 01.
    Bytes b = {0,
               0,
               0,
               0,
               type,
               uint8_t(size >> 16),
               uint8_t(size >> 8),
               uint8_t(size),
               uint8_t(timestamp >> 16),
               uint8_t(timestamp >> 8),
               uint8_t(timestamp),
               uint8_t(timestamp >> 24),
               uint8_t(stream_id >> 16),
               uint8_t(stream_id >> 8),
               uint8_t(stream_id)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes size_tag(uint8_t type, const Bytes& body) { return tag_bytes(type, uint32_t(body.size()), body); }

// A tag that isn't Invalid fails the expectation but still returns a default Error, so the
// caller's own checks run without a null dereference.
Error invalid_error(const Tag& t) {
    auto* inv = std::get_if<TagData::Invalid>(&t.data.value);
    EXPECT_NE(inv, nullptr);
    return inv ? inv->error : Error{};
}

Bytes name(const char* s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

TEST(FlvHeader, ParsesAndRefuses) {
    Bytes good = {0x46, 0x4C, 0x56, 0x01, 0x05, 0, 0, 0, 9};
    Cursor c(good);
    auto h = Header::parse(c);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, 1);
    EXPECT_EQ(h->type_flags, 5);
    EXPECT_EQ(h->data_offset, 9u);

    Bytes bad = {0x46, 0x4C, 0x57, 0x01, 0x05, 0, 0, 0, 9};
    Cursor cb(bad);
    EXPECT_EQ(Header::parse(cb).error().kind, ErrorKind::WrongMagic);

    // Eight bytes are one short of the header, and the magic is right, so only the length can
    // fail.
    Cursor cs(std::span<const uint8_t>(good).first(8));
    EXPECT_EQ(Header::parse(cs).error().kind, ErrorKind::EndOfData);
}

TEST(FlvTag, IncompleteTagLeavesCursorAndCompletesLater) {
    Bytes full = tag_bytes(8, 1, {0x2F}, 0x01020304, 7);
    Cursor partial(std::span<const uint8_t>(full).first(14));
    EXPECT_EQ(Tag::parse(partial).error().kind, ErrorKind::EndOfData);
    EXPECT_EQ(partial.pos, 0u);
    // Header present, body missing: still EndOfData and the cursor goes back.
    Cursor no_body(std::span<const uint8_t>(full).first(15));
    EXPECT_EQ(Tag::parse(no_body).error().kind, ErrorKind::EndOfData);
    EXPECT_EQ(no_body.pos, 0u);

    Cursor c(full);
    auto t = Tag::parse(c);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->timestamp, 0x01020304u);  // extension byte is bits 31..24
    EXPECT_EQ(t->stream_id, 7u);
    auto& audio = std::get<AudioData>(t->data.value);
    EXPECT_EQ(audio.format, SoundFormat::Mp3);
    EXPECT_EQ(audio.rate, SoundRate::R44000);
    EXPECT_EQ(audio.size, SoundSize::Bits16);
    EXPECT_EQ(audio.sound_type, SoundType::Stereo);
    // The size of 1 covers just the format byte, which leaves no sound data.
    EXPECT_TRUE(std::get<AudioDataType::Raw>(audio.data.value).data.empty());
    EXPECT_EQ(c.pos, full.size());
}

TEST(FlvTag, InvalidBodiesAreKeptAndSkipped) {
    struct Case {
        uint8_t type;
        uint32_t size;
        Bytes body;
        ErrorKind kind;
        uint8_t code;
    };
    // In audio the high nibble of the first byte is the format, so 0xAF is AAC and 0x90 is 9,
    // which has no enumerator. In video it is the frame type and the low nibble is the codec, so
    // 0x64 has frame type 6 and 0x18 has codec 8. In the script case the 0x0D lies one byte past
    // the stated size of 4 and is still read as the value's type.
    const Case cases[] = {
        {8, 3, {0xAF, 0x02, 0x00}, ErrorKind::UnknownAacPacketType, 2},
        {8, 2, {0x90, 0x00}, ErrorKind::UnknownAudioFormatType, 9},
        {8, 0, {0x90}, ErrorKind::UnknownAudioFormatType, 9},  // the format is checked before the size
        {8, 0, {0x20}, ErrorKind::ShortAudioBlock, 0},
        {8, 1, {0xAF}, ErrorKind::ShortAudioBlock, 0},
        {9, 4, {0x17, 0x01, 0x00, 0x00}, ErrorKind::ShortVideoBlock, 0},
        {9, 2, {0x52, 0x02}, ErrorKind::UnknownVideoCommandType, 2},
        {9, 1, {0x14}, ErrorKind::ShortVideoBlock, 0},
        {9, 2, {0x64, 0x00}, ErrorKind::UnknownVideoFrameType, 6},
        {9, 2, {0x18, 0x00}, ErrorKind::UnknownVideoCodec, 8},
        {9, 5, {0x17, 0x03, 0, 0, 0}, ErrorKind::UnknownAvcPacketType, 3},
        {18, 4, {0x02, 0x00, 0x01, 'a', 0x0D}, ErrorKind::UnknownValueType, 0},
    };
    for (const auto& k : cases) {
        Bytes bytes = tag_bytes(k.type, k.size, k.body);
        bytes.push_back(0xEE);  // the start of whatever follows
        Cursor c(bytes);
        auto t = Tag::parse(c);
        // A malformed body still yields a tag; the error is held inside it.
        ASSERT_TRUE(t) << int(k.type);
        Error e = invalid_error(*t);
        EXPECT_EQ(e.kind, k.kind) << to_string(e);
        EXPECT_EQ(e.code, k.code);
        // The place depends on the stated size alone: with size 0 and one body byte present the
        // cursor stops at 15.
        EXPECT_EQ(c.pos, 15u + k.size);
    }
    Bytes aac = size_tag(8, {0xAF, 0x02, 0x00});
    Cursor c(aac);
    EXPECT_EQ(to_string(invalid_error(*Tag::parse(c))),
              "the FLV contains an audio data block with AAC data that is of unknown type 2");
}

TEST(FlvTag, UnknownTypeSkipsBySizeEvenPastTheEnd) {
    // 100 bytes are stated and 20 are there, so the tag's bytes end at 35 while the cursor goes to
    // 15 + 100 = 115. An unknown type has no body parser that could ask for the missing bytes.
    Bytes bytes = tag_bytes(15, 100, Bytes(20, 0xAB));
    Cursor c(bytes);
    auto t = Tag::parse(c);
    ASSERT_TRUE(t);
    EXPECT_EQ(invalid_error(*t).kind, ErrorKind::UnknownTagType);
    EXPECT_EQ(invalid_error(*t).code, 15);
    EXPECT_EQ(c.pos, 115u);
    // The next tag is not there yet.
    EXPECT_EQ(Tag::parse(c).error().kind, ErrorKind::EndOfData);
    // The failed attempt doesn't pull the cursor back into the buffer; parsing can go on from 115
    // once the data reaches that far.
    EXPECT_EQ(c.pos, 115u);
}

TEST(FlvVideo, Packets) {
    {
        // 0x17 is frame type 1 with codec 7, the next byte is packet type 1, and FF FF FE is -2 in
        // 24-bit two's complement.
        Bytes b = size_tag(9, {0x17, 0x01, 0xFF, 0xFF, 0xFE, 0xAA});
        Cursor c(b);
        auto t = Tag::parse(c);
        ASSERT_TRUE(t);
        auto& v = std::get<VideoData>(t->data.value);
        EXPECT_EQ(v.frame_type, FrameType::Keyframe);
        EXPECT_EQ(v.codec_id, CodecId::Avc);
        auto& nalu = std::get<VideoPacket::AvcNalu>(v.data.value);
        EXPECT_EQ(nalu.composition_time_offset, -2);
        ASSERT_EQ(nalu.data.size(), 1u);
        EXPECT_EQ(nalu.data[0], 0xAA);
    }
    {
        Bytes b = size_tag(9, {0x17, 0x01, 0x00, 0x00, 0x10});
        Cursor c(b);
        auto t = Tag::parse(c);
        ASSERT_TRUE(t);
        auto& v = std::get<VideoData>(t->data.value);
        EXPECT_EQ(std::get<VideoPacket::AvcNalu>(v.data.value).composition_time_offset, 16);
    }
    {
        // 0x14 is a keyframe with codec 4; the halves of 0x21 are the two adjustments, high nibble
        // first.
        Bytes b = size_tag(9, {0x14, 0x21, 0x01, 0x02});
        Cursor c(b);
        auto t = Tag::parse(c);
        ASSERT_TRUE(t);
        auto& v = std::get<VideoData>(t->data.value);
        auto& vp6 = std::get<VideoPacket::Vp6Data>(v.data.value);
        EXPECT_EQ(vp6.horizontal_adjustment, 2);
        EXPECT_EQ(vp6.vertical_adjustment, 1);
        EXPECT_EQ(vp6.data.size(), 2u);
    }
    {
        // Frame type 5 makes this a command, although the low nibble names codec 2.
        Bytes b = size_tag(9, {0x52, 0x00});
        Cursor c(b);
        auto t = Tag::parse(c);
        ASSERT_TRUE(t);
        auto& v = std::get<VideoData>(t->data.value);
        EXPECT_EQ(std::get<VideoPacket::Command>(v.data.value).command, CommandFrame::StartOfClientSideSeek);
    }
}

TEST(FlvScript, OnMetaDataEcmaArray) {
    Bytes body = {0x02, 0x00, 0x0A};
    auto n1 = name("onMetaData");
    body.insert(body.end(), n1.begin(), n1.end());
    // 0x08 opens the ECMA array with a four-byte count of 1; 00 08 is the length of the property
    // name that follows.
    body.insert(body.end(), {0x08, 0, 0, 0, 1, 0x00, 0x08});
    auto n2 = name("duration");
    body.insert(body.end(), n2.begin(), n2.end());
    // 0x00 marks a number, 40 24 and six zero bytes are 10.0 as a big-endian double, and 00 00 09
    // ends the property list.
    body.insert(body.end(), {0x00, 0x40, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    ASSERT_EQ(body.size(), 40u);
    Bytes bytes = size_tag(18, body);
    Cursor c(bytes);
    auto t = Tag::parse(c);
    ASSERT_TRUE(t);
    auto& script = std::get<ScriptData>(t->data.value);
    ASSERT_EQ(script.variables.size(), 1u);
    EXPECT_EQ(std::string(script.variables[0].name.begin(), script.variables[0].name.end()), "onMetaData");
    auto& arr = std::get<Value::EcmaArray>(script.variables[0].data.value);
    ASSERT_EQ(arr.properties.size(), 1u);
    EXPECT_EQ(std::get<Value::Number>(arr.properties[0].data.value).value, 10.0);
    EXPECT_EQ(debug_string(arr.properties[0].data), "Number(10)");
}

TEST(FlvScript, ValuesRunPastTheBodyButTheCursorDoesNot) {
    // Data size 10, but the object's properties continue into the following bytes.
    Bytes body = {0x02, 0x00, 0x01, 'o', 0x03, 0x00, 0x01, 'x', 0x05, 0x00};
    Bytes bytes = tag_bytes(18, 10, body);
    // The last body byte 00 and this first 01 form the length of the name 'y'. Its value is the
    // Boolean 01 01, and 00 00 09 closes the object. The cursor must still end at 15 + 10 = 25.
    bytes.insert(bytes.end(), {0x01, 'y', 0x01, 0x01, 0x00, 0x00, 0x09});
    Cursor c(bytes);
    auto t = Tag::parse(c);
    ASSERT_TRUE(t);
    auto& script = std::get<ScriptData>(t->data.value);
    auto& obj = std::get<Value::Object>(script.variables.at(0).data.value);
    ASSERT_EQ(obj.properties.size(), 2u);
    EXPECT_TRUE(std::get<Value::Boolean>(obj.properties[1].data.value).value);
    EXPECT_EQ(c.pos, 25u);
}

TEST(FlvScript, ValueCases) {
    {
        // Marker 0x0B, eight zero bytes for the time, then FF C4, which is -60 as a signed 16-bit
        // number.
        Bytes b = {0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xC4};
        Cursor c(b);
        auto v = Value::parse(c);
        auto& d = std::get<Value::Date>(v->value);
        EXPECT_EQ(d.unix_time, 0.0);
        EXPECT_EQ(d.local_offset, -60);
    }
    {
        Bytes b = {0x03, 0x00, 0x01, 'a', 0x05};  // property list ends before its end marker
        Cursor c(b);
        EXPECT_EQ(Value::parse(c).error().kind, ErrorKind::EndOfData);
    }
    {
        Bytes b = {0x0D};
        Cursor c(b);
        EXPECT_EQ(Value::parse(c).error().kind, ErrorKind::UnknownValueType);
    }
    {
        // A strict array claiming four billion values in a few bytes fails without allocating them.
        Bytes b = {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x05};
        Cursor c(b);
        EXPECT_EQ(Value::parse(c).error().kind, ErrorKind::EndOfData);
    }
    {
        // The length takes four bytes and is 2, so the 0x07 after the text isn't part of the
        // string.
        Bytes b = {0x0C, 0, 0, 0, 2, 'h', 'i', 0x07};
        Cursor c(b);
        auto v = Value::parse(c);
        EXPECT_EQ(std::get<Value::LongString>(v->value).value.size(), 2u);
        EXPECT_EQ(debug_string(*v), "LongString([104, 105])");
    }
}

TEST(FlvScript, DeepNestingFailsCleanly) {
    Bytes b;
    // Each round opens a strict array with one element, which is the next array; the 0x05 pushed
    // last is the innermost value.
    for (int i = 0; i < 100000; ++i) b.push_back(0x0A), b.insert(b.end(), {0, 0, 0, 1});
    b.push_back(0x05);
    Cursor c(b);
    EXPECT_EQ(Value::parse(c).error().kind, ErrorKind::NestingTooDeep);

    Bytes ok;
    // Exactly MAX_VALUE_DEPTH arrays around one null must still be accepted, so the limit can't be
    // tightened unnoticed.
    for (unsigned i = 0; i < MAX_VALUE_DEPTH; ++i) ok.push_back(0x0A), ok.insert(ok.end(), {0, 0, 0, 1});
    ok.push_back(0x05);
    Cursor c2(ok);
    EXPECT_TRUE(Value::parse(c2));
}

TEST(FlvCursor, PositionBeyondSignedRangeIsIoError) {
    Bytes b = {0};
    // 2^63 doesn't fit a signed 64-bit offset, and the position check comes before the length
    // check, so this is IoError and not EndOfData.
    Cursor c(b, uint64_t{1} << 63);
    auto e = Tag::parse(c).error();
    EXPECT_EQ(e.kind, ErrorKind::IoError);
    EXPECT_EQ(to_string(e).rfind("IO error (", 0), 0u);
}

// Files written by ffmpeg, checked tag by tag against ffprobe's packet list.
class FlvFfmpegFiles : public ::testing::Test {
protected:
    static std::filesystem::path dir() { return FLV_FIXTURE_DIR; }
    static void SetUpTestSuite() {
        // A file named done marks the fixtures as made. After a change to the script it has to be
        // removed, or the old files are used again.
        if (std::filesystem::exists(dir() / "done")) return;
        std::string cmd =
            std::string("sh '") + VINDLE_SOURCE_DIR + "/flv/tests/make-fixtures.sh' '" + dir().string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};

TEST_F(FlvFfmpegFiles, EveryTagMatchesFfprobe) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
        if (entry.path().extension() != ".flv") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        struct Packet {
            std::string type;
            long long pts, dts, size;
        };
        std::vector<Packet> expected;
        std::ifstream probe(entry.path().string() + ".packets");
        for (std::string line; std::getline(probe, line);) {
            // With blanks for commas the stream operators can split the fields: "video,80,40,512"
            // gives type video, pts 80, dts 40 and size 512.
            std::replace(line.begin(), line.end(), ',', ' ');
            std::istringstream s(line);
            Packet p;
            s >> p.type >> p.pts >> p.dts >> p.size;
            expected.push_back(p);
        }
        ASSERT_FALSE(expected.empty());

        Cursor c(bytes);
        auto header = Header::parse(c);
        ASSERT_TRUE(header);
        c.pos = header->data_offset;
        std::vector<Packet> got;
        bool saw_metadata = false;
        for (;;) {
            auto tag = Tag::parse(c);
            // The loop ends on the first error. At the end of a file just the size of the last tag
            // is left, four bytes where a tag needs 15, so EndOfData is the one error expected.
            if (!tag) {
                EXPECT_EQ(tag.error().kind, ErrorKind::EndOfData);
                break;
            }
            ASSERT_FALSE(std::holds_alternative<TagData::Invalid>(tag->data.value));
            // Sequence headers and the AVC end marker are parsed but add nothing to got, which is
            // compared with packets alone.
            if (auto* a = std::get_if<AudioData>(&tag->data.value)) {
                if (auto* raw = std::get_if<AudioDataType::Raw>(&a->data.value))
                    got.push_back({"audio", tag->timestamp, tag->timestamp, (long long)raw->data.size()});
                else if (auto* aac = std::get_if<AudioDataType::AacRaw>(&a->data.value))
                    got.push_back({"audio", tag->timestamp, tag->timestamp, (long long)aac->data.size()});
            } else if (auto* v = std::get_if<VideoData>(&tag->data.value)) {
                // An AVC tag's timestamp is its decoding time, and the offset leads to the
                // presentation time: timestamp 40 with offset 40 gives pts 80 and dts 40.
                if (auto* d = std::get_if<VideoPacket::Data>(&v->data.value))
                    got.push_back({"video", tag->timestamp, tag->timestamp, (long long)d->data.size()});
                else if (auto* n = std::get_if<VideoPacket::AvcNalu>(&v->data.value))
                    got.push_back({"video", tag->timestamp + n->composition_time_offset, tag->timestamp,
                                   (long long)n->data.size()});
            } else if (auto* s = std::get_if<ScriptData>(&tag->data.value)) {
                ASSERT_FALSE(s->variables.empty());
                std::string nm(s->variables[0].name.begin(), s->variables[0].name.end());
                EXPECT_EQ(nm, "onMetaData");
                saw_metadata = true;
            }
        }
        EXPECT_TRUE(saw_metadata);
        EXPECT_EQ(c.pos + 4, bytes.size());  // the last tag's size trails the stream
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, expected[i].type) << i;
            EXPECT_EQ(got[i].pts, expected[i].pts) << i;
            EXPECT_EQ(got[i].dts, expected[i].dts) << i;
            EXPECT_EQ(got[i].size, expected[i].size) << i;
        }
    }
    // Guards against a pass with fixtures absent: an empty directory would run none of the checks
    // above.
    EXPECT_EQ(files, 7);
}
