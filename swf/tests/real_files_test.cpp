// Reads SWF files made by independent producers (ffmpeg, the Haxe compiler; see
// fixtures/make-fixtures.sh) tag by tag.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "swf/tag.hpp"
#include "swf/tests/log_capture.hpp"

namespace vindle::swf {
namespace {

// tags points into body. Moving a Movie keeps the vector's storage and so the view, but a copy's
// tags would still refer to the source's body.
struct Movie {
    uint8_t version = 0;
    std::vector<uint8_t> body;  // after the 8-byte file header
    Rectangle<Twips> stage{};
    std::span<const uint8_t> tags;
};

// Splits a file into version, stage rectangle and tag bytes. A file that can't be opened or has
// fewer than 8 bytes gives a Movie with version 0 and no tags, so callers notice it through their
// own checks.
Movie load(const std::string& name) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Movie m;
    if (file.size() < 8) return m;
    m.version = file[3];
    // The little-endian length counts the uncompressed file including its 8-byte header, hence len
    // - 8 below. The top byte is widened before the shift so that values from 0x80 up do not land
    // in the sign bit of an int.
    uLongf len = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uLongf>(file[7]) << 24);
    // A leading 'C' marks a zlib-compressed body; the first 8 bytes are plain in either case.
    if (file[0] == 'C') {
        m.body.resize(len - 8);
        // On input out is the buffer's capacity, on return the number of bytes written, to which
        // the body is then cut.
        uLongf out = m.body.size();
        EXPECT_EQ(uncompress(m.body.data(), &out, file.data() + 8, file.size() - 8), Z_OK);
        m.body.resize(out);
    } else {
        m.body.assign(file.begin() + 8, file.end());
    }
    // From here on body must not be resized, since the reader and the tags view point into it.
    Reader r(m.body, m.version);
    m.stage = *read_rectangle(r);
    (void)r.skip(4);  // frame rate and count
    // With the rectangle and the four bytes passed, the rest begins at the first tag.
    m.tags = r.get_ref();
    return m;
}

// Reads up to and including the End tag, or up to the first error, which it reports as a test
// failure while returning the tags read so far. Bytes left after the last tag fail the test too.
std::vector<Tag> read_all(const Movie& m) {
    std::vector<Tag> out;
    Reader r(m.tags, m.version);
    while (true) {
        auto t = read_tag(r);
        if (!t) {
            ADD_FAILURE() << t.error().to_string();
            break;
        }
        // Asked before the move below, because *t is moved from afterwards.
        bool end = t->is<tags::End>();
        out.push_back(std::move(*t));
        if (end) break;
    }
    EXPECT_TRUE(r.empty());
    return out;
}

// Counts tags by variant name. Looking up a name that did not occur gives 0, so a missing tag
// shows up as a count mismatch in the tests.
std::map<std::string, int> kinds(const std::vector<Tag>& ts) {
    std::map<std::string, int> k;
    for (const auto& t : ts) ++k[std::string(t.variant_name())];
    return k;
}

TEST(RealFiles, FfmpegMjpeg) {
    // Has to exist before read_all, as the warnings are raised while the tags are being read.
    testing::LogCapture log;
    Movie m = load("mjpeg.swf");
    ASSERT_FALSE(m.tags.empty());
    auto ts = read_all(m);
    auto k = kinds(ts);
    EXPECT_EQ(k["DefineBitsJpeg2"], 4);
    EXPECT_EQ(k["DefineShape"], 1);
    EXPECT_EQ(k["PlaceObject"], 4);
    EXPECT_EQ(k["RemoveObject"], 3);
    EXPECT_EQ(k["SoundStreamHead2"], 1);
    EXPECT_EQ(k["SoundStreamBlock"], 4);
    EXPECT_EQ(k["ShowFrame"], 4);
    EXPECT_EQ(k["Unknown"], 3);  // ffmpeg writes tag 3 (no name) to free characters
    for (const auto& t : ts) {
        if (auto* s = t.get_if<tags::DefineShape>()) {
            ASSERT_EQ(s->shape->styles.fill_styles.size(), 1u);
            const auto* fill = s->shape->styles.fill_styles[0].get_if<FillStyle::Bitmap>();
            ASSERT_NE(fill, nullptr);
            EXPECT_FALSE(s->shape->shape.empty());
        }
        if (auto* j = t.get_if<tags::DefineBitsJpeg2>()) {
            ASSERT_GE(j->jpeg_data.size(), 4u);
            // FF D8 is the JPEG start-of-image marker, so the data begins at the image itself with
            // no leading header bytes.
            EXPECT_EQ(j->jpeg_data[0], 0xFF);
            EXPECT_EQ(j->jpeg_data[1], 0xD8);
        }
        if (auto* h = t.get_if<tags::SoundStreamHead2>()) {
            EXPECT_EQ(h->head.stream_format.compression, AudioCompression::Mp3);
            EXPECT_EQ(h->head.stream_format.sample_rate, 22050);
            EXPECT_FALSE(h->head.stream_format.is_stereo);
        }
        if (auto* p = t.get_if<tags::PlaceObject>()) {
            // The variant PlaceObject stands for several tag versions; the field tells which one
            // was read. This movie uses 1 and the FLV movie below uses 2.
            EXPECT_EQ(p->place_object->version, 1);
        }
    }
    // Files from real encoders should pass without complaint, so each captured warning becomes a
    // failure that quotes its text.
    for (const auto& msg : log.messages()) ADD_FAILURE() << "unexpected warning: " << msg;
}

TEST(RealFiles, FfmpegFlv) {
    testing::LogCapture log;
    Movie m = load("flv.swf");
    auto ts = read_all(m);
    auto k = kinds(ts);
    EXPECT_EQ(k["DefineVideoStream"], 1);
    EXPECT_EQ(k["VideoFrame"], 4);
    EXPECT_EQ(k["PlaceObject"], 4);
    for (const auto& t : ts) {
        if (auto* v = t.get_if<tags::DefineVideoStream>()) {
            EXPECT_EQ(v->stream.codec, VideoCodec::H263);
            EXPECT_EQ(v->stream.width, 32);
            EXPECT_EQ(v->stream.height, 24);
        }
        if (auto* f = t.get_if<tags::VideoFrame>()) {
            // Frame payloads are checked just for being there; the video data is not decoded.
            EXPECT_FALSE(f->data.empty());
        }
        if (auto* p = t.get_if<tags::PlaceObject>()) {
            EXPECT_EQ(p->place_object->version, 2);
        }
    }
    for (const auto& msg : log.messages()) ADD_FAILURE() << "unexpected warning: " << msg;
}

TEST(RealFiles, HaxeAs3Movie) {
    testing::LogCapture log;
    Movie m = load("haxe.swf");
    EXPECT_EQ(m.version, 13);
    // Stage sizes are in twips, 20 to a pixel: 200 x 100 pixels become 4000 x 2000.
    EXPECT_EQ(m.stage.x_max.get(), 200 * 20);
    EXPECT_EQ(m.stage.y_max.get(), 100 * 20);
    auto ts = read_all(m);
    // Stops the test before ts[0] is touched if the file gave too few tags.
    ASSERT_GE(ts.size(), 6u);
    const auto* fa = ts[0].get_if<tags::FileAttributes>();
    ASSERT_NE(fa, nullptr);
    EXPECT_TRUE(fa->flags.contains(FileAttributesFlags::IS_ACTION_SCRIPT_3));
    // The checks in the loop run just for tags that occur. These flags make the test fail when one
    // of the four kinds never turns up.
    bool saw_bg = false, saw_scene = false, saw_abc = false, saw_symbol = false;
    for (const auto& t : ts) {
        if (auto* bg = t.get_if<tags::SetBackgroundColor>()) {
            // The expected alpha of 255 marks the background as opaque.
            EXPECT_EQ(bg->color, (Color{0x33, 0x66, 0x99, 255}));
            saw_bg = true;
        }
        if (auto* s = t.get_if<tags::DefineSceneAndFrameLabelData>()) {
            ASSERT_EQ(s->data.scenes.size(), 1u);
            EXPECT_EQ(s->data.scenes[0].frame_num, 0u);
            EXPECT_EQ(s->data.scenes[0].label, "Scene1");
            EXPECT_TRUE(s->data.frame_labels.empty());
            saw_scene = true;
        }
        if (auto* a = t.get_if<tags::DoAbc2>()) {
            EXPECT_GT(a->data.size(), 1000u);
            // ABC files begin with minor version 16, major version 46.
            EXPECT_EQ(a->data[0], 16);
            // The two versions are 16-bit little-endian values, so the low byte of the major
            // version sits at index 2.
            EXPECT_EQ(a->data[2], 46);
            saw_abc = true;
        }
        if (auto* s = t.get_if<tags::SymbolClass>()) {
            ASSERT_FALSE(s->links.empty());
            // Haxe links the root timeline (id 0) to its boot class.
            EXPECT_EQ(s->links[0].id, 0);
            EXPECT_EQ(s->links[0].class_name.as_bytes_view().substr(0, 5), "boot_");
            saw_symbol = true;
        }
    }
    EXPECT_TRUE(saw_bg && saw_scene && saw_abc && saw_symbol);
    for (const auto& msg : log.messages()) ADD_FAILURE() << "unexpected warning: " << msg;
}

// Every prefix of a real tag stream reads without crashing, and every failure
// is an error value.
TEST(RealFiles, TruncationsFailCleanly) {
    // The logger is shared by the whole test program, so its level is saved here and put back at
    // the end.
    auto level = read_log().level();
    read_log().set_level(spdlog::level::err);  // cut tags warn about leftovers
    for (const char* name : {"mjpeg.swf", "flv.swf"}) {
        Movie m = load(name);
        // Cuts at every seventh length to keep the run short; steps of 7 land at varying places
        // inside tags.
        for (size_t cut = 0; cut < m.tags.size(); cut += 7) {
            Reader r(m.tags.first(cut), m.version);
            while (true) {
                size_t before = r.remaining();
                auto t = read_tag(r);
                // An error that consumed bytes lets the loop go on to the next tag. One that left
                // the position unchanged would repeat forever, so it ends the loop.
                if (!t && r.remaining() == before) break;
                if (t && t->is<tags::End>()) break;
            }
        }
    }
    read_log().set_level(level);
}

}  // namespace
}  // namespace vindle::swf
