// NetStream through a whole player: FLV files made by ffmpeg (and a few built
// here, for what ffmpeg never writes) served by the null navigator in 4 KiB
// chunks; a fake of the engine's hooks records the status codes and the
// script-data calls in order; ffprobe's packet list is the oracle of seeks.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "audio/tests/ffmpeg_oracle.hpp"
#include "core/audio/mixer.hpp"
#include "core/streams/net_stream.hpp"
#include "core/tests/display/clip_player_util.hpp"

namespace vindle {
namespace {

using namespace clip_testing;
using namespace vindle::audio::testing;

// Owner object for the stream under test. It holds no collected pointers, so there is nothing to
// trace.
struct NetStreamDummy final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// Keeps status events and script-data calls in one log, so tests can compare their order relative
// to each other and not just their presence.
class RecordingHooks final : public NetStreamScriptHooks {
public:
    std::vector<std::string> log;
    void trigger_status_event(UpdateContext&, NetStream, StatusPairs pairs) override {
        std::string line;
        for (const auto& [k, v] : pairs) {
            // The code is put in front and the description behind, so the line reads "code
            // (description)" whichever pair comes first. Other keys are dropped.
            if (k == "code")
                line = std::string(v) + line;
            else if (k == "description")
                line += " (" + std::string(v) + ")";
        }
        log.push_back(line);
    }
    void handle_script_data(UpdateContext&, NetStream, std::span<const uint8_t> name,
                            const flv::Value&) override {
        // Only the name is logged. Tests give their script tags different names and so can tell
        // which tag ran.
        log.push_back("script " + std::string(name.begin(), name.end()));
    }
    // The codes recorded, without the per-chunk Buffer.Full reports.
    std::vector<std::string> without_full() const {
        // Buffer.Full depends on how many chunks the download took, so it is filtered out where a
        // test cares about the sequence of the other events.
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l != "NetStream.Buffer.Full") out.push_back(l);
        return out;
    }
    size_t count(std::string_view code) const {
        // Compares whole lines, so an event logged with a description is not counted under its
        // bare code.
        return static_cast<size_t>(std::count(log.begin(), log.end(), std::string(code)));
    }
};

// ---- hand-made FLV

Bytes be(uint64_t v, int n) {
    // Writes the low n bytes of v, most significant first: be(0x1234, 3) gives 00 12 34. Higher
    // bytes are silently dropped, and n must not exceed 8, since a shift by 64 or more is
    // undefined.
    Bytes b;
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// Builds an FLV file tag by tag. It tracks the size of the last tag because the format stores that
// size in front of the next one.
struct FlvWriter {
    // The nine header bytes: signature, version 1, flags announcing audio and video, and the
    // header length 9. The flags stay the same even when a test writes script tags only.
    Bytes out{'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
    uint32_t last_size = 0;
    void tag(uint8_t type, uint32_t ts, const Bytes& body) {
        auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
        // The size field before the first tag is 0, and each later one describes the tag just
        // written.
        add(be(last_size, 4));
        out.push_back(type);
        add(be(body.size(), 3));
        // The timestamp is split: the low 24 bits come first and the top 8 bits follow in a byte
        // of their own. 0x01000002 is written as 00 00 02 01.
        add(be(ts & 0xFFFFFF, 3));
        out.push_back(static_cast<uint8_t>(ts >> 24));
        add(be(0, 3));
        add(body);
        // A tag's size is its 11 header bytes plus the body, without the size field itself, so a
        // 5-byte body gives 16.
        last_size = static_cast<uint32_t>(11 + body.size());
    }
    Bytes finish() {
        // Adds the closing size field to a copy, leaving the writer able to take more tags.
        Bytes b = out;
        Bytes s = be(last_size, 4);
        b.insert(b.end(), s.begin(), s.end());
        return b;
    }
};

// An AMF0 number entry of an ECMA array.
Bytes amf_entry(const std::string& name, double v) {
    // An array key has a 16-bit length and no type marker. The value that follows does have one: 0
    // for a number.
    Bytes b = be(name.size(), 2);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    uint64_t bits;
    // Copies the bit pattern of the double so it can be written big-endian; 1.0 becomes 3F F0 and
    // six zero bytes.
    std::memcpy(&bits, &v, 8);
    Bytes n = be(bits, 8);
    b.insert(b.end(), n.begin(), n.end());
    return b;
}

// The body of a script-data tag: a string holding the event name (marker 2), then an ECMA array
// (marker 8) with a 32-bit entry count. An empty entry list still makes a well-formed tag.
Bytes metadata(const std::vector<std::pair<std::string, double>>& entries,
               const std::string& name = "onMetaData") {
    Bytes b{2};
    Bytes n = be(name.size(), 2);
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(8);
    Bytes c = be(entries.size(), 4);
    b.insert(b.end(), c.begin(), c.end());
    for (const auto& [k, v] : entries) {
        Bytes e = amf_entry(k, v);
        b.insert(b.end(), e.begin(), e.end());
    }
    // A key of length zero followed by marker 9 ends the array.
    b.insert(b.end(), {0, 0, 9});
    return b;
}

// ---- the fixture

struct StreamFixture {
    MovieFolder folder;
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player;
    RecordingHooks hooks;
    // Roots the stream between calls. The stream is garbage collected, and this handle keeps it
    // alive outside a mutation of the arena.
    gc::DynamicRoot<NetStreamData> stream;

    explicit StreamFixture(const std::string& name) : folder("netstream-" + name) {
        // The navigator's spawner shares the fixture's executor, which is what lets play() drive
        // the download from the test.
        player =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(folder.path(), NullSpawner(executor)))
                .with_audio(std::make_unique<MixerAudioBackend>(2, 44100))
                .build();
        player->lock()->mutate_with_update_context([&](UpdateContext& c) {
            gc::Gc<gc::Object> o = c.gc().alloc<NetStreamDummy>();
            // The stream is given a plain pointer to the hooks member, so the hooks must outlive
            // every call made on the stream.
            stream = c.gc().stash(NetStream::create(c.gc(), o, ScriptObjectKind::Avm1, &hooks).gc());
        });
    }
    ~StreamFixture() {
        // The root is released while the player that owns its arena still exists.
        stream = {};
        executor.reset();
    }

    template <class F>
    void with(F&& f) {
        player->lock()->mutate_with_update_context([&](UpdateContext& c) {
            // Fetches the stream from its root anew on each call. The callback runs before the
            // call returns, so lambdas may capture locals by reference and hand results out
            // through them.
            NetStream s(c.gc().fetch(stream));
            f(c, s);
        });
    }
    // play(file) and the whole download.
    void play(const std::string& file) {
        // Playing only starts the load. Running the executor until idle then completes the whole
        // download, but no tag is read before the first tick.
        with([&](UpdateContext& c, NetStream s) { s.play(c, file); });
        executor->run_until_idle();
    }
    // One player tick of `ms` (the streams and the queued actions).
    void tick(double ms) { player->lock()->tick(ms); }
    // The reference lasts only while the stream keeps this source. A new play() installs another
    // one, so call this again afterwards instead of holding on to the result.
    NetStreamSource& source() {
        NetStreamSource* out = nullptr;
        with([&](UpdateContext&, NetStream s) { out = s->source.get(); });
        return *out;
    }
    bool playing() {
        bool p = false;
        with([&](UpdateContext&, NetStream s) { p = s->playing; });
        return p;
    }
    // Being in the active list is separate from playing: a stream that has just stopped stays
    // listed until its next tick.
    bool active() {
        bool a = false;
        with([&](UpdateContext& c, NetStream s) { a = c.active_streams->contains(s.gc()); });
        return a;
    }
};

// ffmpeg: `seconds` of a test pattern at 10 fps in Sorenson H.263 with a
// keyframe every `gop` frames, with MP3 audio unless `audio` is empty.
bool make_flv(const std::filesystem::path& out, int seconds, int gop, const std::string& audio = "libmp3lame",
              const std::string& vcodec = "flv1") {
    // At 10 frames per second the file holds ten times the given seconds in frames. The 64 by 48
    // picture is the size that tests expect of decoded frames.
    std::string cmd = fmt::format("ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=10:duration={} ", seconds);
    if (!audio.empty())
        cmd += fmt::format("-f lavfi -i sine=f=440:d={}:r=22050 -c:a {} -ar 22050 ", seconds, audio);
    cmd += fmt::format("-c:v {} -g {} -f flv {}", vcodec, gop, out.string());
    return run(cmd);
}

// ffprobe's video packets: (time in ms, keyframe).
std::vector<std::pair<double, bool>> video_packets(const std::filesystem::path& file) {
    std::vector<std::pair<double, bool>> out;
    const std::string cmd =
        "ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 " + file.string();
    FILE* p = popen(cmd.c_str(), "r");
    // If the process cannot be started the list is empty, so a test should check its size before
    // relying on the contents.
    if (p == nullptr) return out;
    char line[256];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        double t = 0;
        char flags[32] = {};
        // A line such as "0.100000,K__" becomes (100, true), and lines that do not parse are
        // skipped. Rounding to whole milliseconds lets the times be compared exactly with the
        // stream's clock.
        if (std::sscanf(line, "%lf,%31s", &t, flags) == 2)
            out.emplace_back(std::round(t * 1000.0), flags[0] == 'K');
    }
    pclose(p);
    return out;
}

// ---- play and status

TEST(NetStream, NewStreamStartsIdle) {
    StreamFixture f("new");
    f.with([&](UpdateContext&, NetStream s) {
        EXPECT_EQ(s->buffer_time, 0.1);
        EXPECT_FALSE(s->playing);
        EXPECT_EQ(s.bytes_total(), 0u);
        EXPECT_EQ(s.bytes_loaded(), 0u);
    });
}

TEST(NetStream, PlayWithoutUrlWaitsSilently) {
    StreamFixture f("nourl");
    // With no URL nothing is loaded, but the stream still joins the active list and reports its
    // start.
    f.with([&](UpdateContext& c, NetStream s) { s.play(c, std::nullopt); });
    EXPECT_TRUE(f.active());
    for (int i = 0; i < 5; ++i) f.tick(100);
    EXPECT_EQ(f.hooks.log, (std::vector<std::string>{"NetStream.Play.Start"}));
    // Time does not advance while there is no data, even after 500 ms of ticks.
    EXPECT_EQ(f.source().stream_time, 0.0);
}

TEST(NetStream, PlaysAnFfmpegFileToTheEnd) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    StreamFixture f("toend");
    ASSERT_TRUE(make_flv(f.folder.path() / "a.flv", 2, 10));
    const auto size = std::filesystem::file_size(f.folder.path() / "a.flv");
    f.play("a.flv");
    // One Buffer.Full per 4 KiB chunk of the download; the total is known.
    EXPECT_EQ(f.hooks.count("NetStream.Buffer.Full"), (size + 4095) / 4096);
    f.with([&](UpdateContext&, NetStream s) {
        EXPECT_EQ(s.bytes_loaded(), size);
        EXPECT_EQ(s.bytes_total(), size);
        // The announced length is cleared once the load ends, and the total then comes from the
        // bytes received.
        EXPECT_FALSE(s->source->expected_total);
    });
    f.tick(60);  // the first video tag stands at 50 ms (after the MP3 encoder's delay)
    // onMetaData registered the stream before the first frame, which was decoded.
    f.with([&](UpdateContext&, NetStream s) {
        ASSERT_TRUE(s->source->stream_type);
        EXPECT_TRUE(s->source->stream_type->video_stream);
        ASSERT_TRUE(s->decoded_frame);
        EXPECT_EQ(s->decoded_frame->width, 64u);
        EXPECT_EQ(s->decoded_frame->height, 48u);
        EXPECT_TRUE(s->source->audio_stream);
    });
    // The loop allows 2.5 seconds for a two-second file and stops early when playback ends, so a
    // stream that never ends fails the test instead of hanging it.
    for (int i = 0; i < 25 && f.playing(); ++i) f.tick(100);
    EXPECT_FALSE(f.playing());
    EXPECT_EQ(f.hooks.without_full(),
              (std::vector<std::string>{"NetStream.Play.Start", "script onMetaData", "NetStream.Buffer.Flush",
                                        "NetStream.Play.Stop", "NetStream.Buffer.Empty"}));
    // Two seconds at 10 frames per second: all 20 frames were consumed.
    f.with([&](UpdateContext&, NetStream s) { EXPECT_EQ(s->source->stream_type->frame_id, 20u); });
    // Playback has stopped already; this extra tick is what takes the stream off the active list.
    f.tick(100);
    EXPECT_FALSE(f.active());
}

// ffmpeg's FLV codecs: every video packet ffprobe lists is decoded, and the
// audio plays as a substream of the right compression.
TEST(NetStream, FfmpegCodecsPlay) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* vcodec;
        const char* acodec;
        AudioCompression compression;
    };
    // Each row pairs a video codec with an audio codec, and the third column is the compression
    // that the audio tag's format must map to.
    const Case cases[] = {
        {"flv1", "adpcm_swf", AudioCompression::Adpcm},
        {"flashsv", "pcm_s16le", AudioCompression::Uncompressed},
        {"flv1", "nellymoser", AudioCompression::Nellymoser},
        {"flashsv", "libmp3lame", AudioCompression::Mp3},
    };
    for (const Case& k : cases) {
        StreamFixture f(std::string("codec-") + k.vcodec + "-" + k.acodec);
        const auto file = f.folder.path() / "c.flv";
        ASSERT_TRUE(make_flv(file, 1, 5, k.acodec, k.vcodec)) << k.vcodec << " " << k.acodec;
        // Counted from the file itself, so the frame check below does not depend on ffmpeg writing
        // exactly ten packets.
        const size_t packets = video_packets(file).size();
        f.play("c.flv");
        f.tick(100);
        // Must hold before the next line reads the format through the pointer.
        ASSERT_TRUE(f.source().audio_stream) << k.acodec;
        EXPECT_EQ(f.source().audio_stream->format.compression, k.compression) << k.acodec;
        EXPECT_TRUE(f.source().sound_instance.has_value()) << k.acodec;
        for (int i = 0; i < 20 && f.playing(); ++i) f.tick(100);
        f.with([&](UpdateContext&, NetStream s) {
            EXPECT_EQ(s->source->stream_type->frame_id, packets) << k.vcodec;
            ASSERT_TRUE(s->decoded_frame) << k.vcodec;
            EXPECT_EQ(s->decoded_frame->width, 64u) << k.vcodec;
        });
    }
}

// An AS3 stream's seek while paused: both seek reports, then it leaves the
// active list without decoding.
TEST(NetStream, PausedAvm2SeekReportsAndDeactivates) {
    StreamFixture f("avm2seek");
    FlvWriter w;
    w.tag(18, 0, metadata({}, "a"));
    w.tag(18, 500, metadata({}, "b"));
    f.folder.write("s.flv", w.finish());
    f.with([&](UpdateContext& c, NetStream s) {
        // The fixture creates an AVM1 stream. The kind is switched before play so that the seek
        // below takes the AVM2 path with its second report.
        s->script_kind = ScriptObjectKind::Avm2;
        s.play(c, "s.flv");
    });
    f.executor->run_until_idle();
    // Drops the reports of the start and the download, leaving just those of the seek.
    f.hooks.log.clear();
    f.with([&](UpdateContext& c, NetStream s) {
        s.pause(c, false);
        // The false arguments keep pause and seek from reporting right away, so what is logged
        // next comes from the tick that carries out the seek.
        s.seek(c, 0.3, false);
    });
    f.tick(100);
    // No "script" line appears: the tick moved the position but read neither tag, because the
    // stream is paused.
    EXPECT_EQ(f.hooks.log, (std::vector<std::string>{"NetStream.Seek.Notify",
                                                     "NetStream.Seek.Complete (Seek Complete -1)"}));
    EXPECT_FALSE(f.active());
}

TEST(NetStream, RunningOutWhileDownloadingReportsFlushAndEmpty) {
    StreamFixture f("partial");
    FlvWriter w;
    w.tag(18, 0, metadata({{"duration", 1}}));
    w.tag(8, 0, Bytes{0x3e, 1, 2, 3, 4});
    const Bytes file = w.finish();
    f.with([&](UpdateContext& c, NetStream s) {
        // Playing without a URL provides a source that the test fills by hand through the load
        // functions.
        s.play(c, std::nullopt);
        // A download still running: the whole file is there, the end is not.
        netstream_load_length(c, s, s->source, file.size() * 2);
        netstream_load_chunk(c, s, s->source, file);
    });
    f.tick(100);
    f.tick(100);
    // The first tick reads both tags and runs dry; the second finds nothing new and reports the
    // same pair again. Play.Stop is absent because the download has not ended.
    EXPECT_EQ(f.hooks.without_full(),
              (std::vector<std::string>{"NetStream.Play.Start", "script onMetaData", "NetStream.Buffer.Flush",
                                        "NetStream.Buffer.Empty", "NetStream.Buffer.Flush",
                                        "NetStream.Buffer.Empty"}));
    EXPECT_TRUE(f.playing());
    // Unlike a stream that has received nothing, this one keeps its clock running while starved:
    // two ticks of 100 ms.
    EXPECT_EQ(f.source().stream_time, 200.0);
}

TEST(NetStream, NonFlvDataIsRejectedOnce) {
    StreamFixture f("notflv");
    f.folder.write("x.flv", Bytes(10000, 'G'));
    f.play("x.flv");
    // Several ticks, to show that the rejection sticks and the data is not examined again.
    for (int i = 0; i < 3; ++i) f.tick(100);
    EXPECT_EQ(f.source().furthest_offset, NetStreamSource::UNUSABLE);
    // 10000 bytes arrive as 4096 + 4096 + 1808, so three chunks are reported even though the
    // content is unusable.
    EXPECT_EQ(f.hooks.count("NetStream.Buffer.Full"), 3u);
    EXPECT_EQ(f.hooks.without_full(), (std::vector<std::string>{"NetStream.Play.Start"}));
    EXPECT_EQ(f.source().stream_time, 0.0);
}

TEST(NetStream, ShortHeaderWaitsForMoreBytes) {
    StreamFixture f("short");
    f.with([&](UpdateContext& c, NetStream s) {
        s.play(c, std::nullopt);
        // Five of the nine header bytes, too few to decide whether this is an FLV file.
        netstream_load_chunk(c, s, s->source, Bytes{'F', 'L', 'V', 1, 5});
    });
    f.tick(10);
    EXPECT_FALSE(f.source().stream_type);
    // The offset is left at zero, so the next tick parses the header again from its beginning.
    EXPECT_EQ(f.source().furthest_offset, 0u);
    f.with([&](UpdateContext& c, NetStream s) { netstream_load_chunk(c, s, s->source, Bytes{0, 0, 0, 9}); });
    f.tick(10);
    // A complete header is enough to set the stream type; no tag has arrived yet.
    EXPECT_TRUE(f.source().stream_type);
}

TEST(NetStream, UnknownTagTypeIsSkipped) {
    StreamFixture f("unknowntag");
    FlvWriter w;
    // 7 is none of the known types (8 audio, 9 video, 18 script). The reader must use the body
    // size to step over it, or the cue point behind it would be lost.
    w.tag(7, 0, Bytes{1, 2, 3});
    w.tag(18, 10, metadata({}, "onCuePoint"));
    f.folder.write("u.flv", w.finish());
    f.play("u.flv");
    f.tick(100);
    EXPECT_EQ(f.hooks.without_full(),
              (std::vector<std::string>{"NetStream.Play.Start", "script onCuePoint", "NetStream.Buffer.Flush",
                                        "NetStream.Play.Stop", "NetStream.Buffer.Empty"}));
}

TEST(NetStream, ATagAtTheEndTimeWaitsAndLaterTagsReportNothing) {
    StreamFixture f("endtime");
    FlvWriter w;
    w.tag(18, 0, metadata({}, "a"));
    w.tag(18, 100, metadata({}, "b"));
    w.tag(18, 500, metadata({}, "c"));
    f.folder.write("t.flv", w.finish());
    f.play("t.flv");
    // A tag is due only when its time lies before the end of the tick. The ticks end at 0, 100,
    // 400 and 600 ms, which brings in nothing, "a", "b" and then "c".
    f.tick(0);  // elapsed 0: the tag at time 0 waits
    EXPECT_EQ(f.hooks.without_full(), (std::vector<std::string>{"NetStream.Play.Start"}));
    f.tick(100);  // "a" only; "b" stands at the end time
    f.tick(300);  // "b"; "c" beyond: nothing reported
    // Stopping at a tag that is not due yet differs from running out of data: no Flush or Empty is
    // reported.
    EXPECT_EQ(f.hooks.without_full(),
              (std::vector<std::string>{"NetStream.Play.Start", "script a", "script b"}));
    f.tick(200);
    // At 600 ms "c" has been read and the file is finished, so the closing reports follow.
    EXPECT_EQ(f.hooks.without_full().back(), "NetStream.Buffer.Empty");
}

TEST(NetStream, AudioLookaheadFeedsFiveLaterTags) {
    StreamFixture f("lookahead");
    FlvWriter w;
    // Eight audio tags at 100, 110 and so on up to 170 ms, each with its index in the payload.
    for (int i = 0; i < 8; ++i) w.tag(8, 100 + 10 * i, Bytes{0x3e, static_cast<uint8_t>(i), 0, 0, 0});
    f.folder.write("a.flv", w.finish());
    f.play("a.flv");
    f.tick(50);  // every tag lies after the end time
    ASSERT_TRUE(f.source().audio_stream);
    // Audio is queued ahead of the clock so that the mixer does not run dry. The look-ahead takes
    // the tags from 100 to 140 ms and leaves the other three.
    EXPECT_EQ(f.source().audio_stream->substream.num_chunks(), 5u);
    // The FLV rate code for 44 kHz is mapped to 44000, not 44100.
    EXPECT_EQ(f.source().audio_stream->format.sample_rate, 44000);
    // The next tick reads them again without appending them twice.
    f.tick(55);
    if (f.source().audio_stream) {
        // The file has only eight audio tags. Appending another look-ahead of five to the five
        // already queued would make at least ten.
        EXPECT_LE(f.source().audio_stream->substream.num_chunks(), 8u);
    }
}

TEST(NetStream, AudioFormatsBecomeStreamFormats) {
    struct Case {
        uint8_t header;
        AudioCompression compression;
        uint16_t rate;
        bool stereo, bits16;
    };
    // The header's high nibble is the format, followed by two rate bits, a sample-size bit and a
    // stereo bit. 0x2a is format 2, rate code 2, 16 bits, mono. Formats 14 (0xe2) and 7 (0x73) run
    // at 8000 whatever their rate bits say.
    const Case cases[] = {
        {0x2a, AudioCompression::Mp3, 22000, false, true},
        {0xe2, AudioCompression::Mp3, 8000, false, true},
        {0x73, AudioCompression::G711ALawPCM, 8000, true, true},
        {0x10, AudioCompression::Adpcm, 5500, false, false},
        {0x65, AudioCompression::Nellymoser, 11000, true, false},
    };
    for (const Case& k : cases) {
        StreamFixture f("formats");
        FlvWriter w;
        w.tag(8, 0, Bytes{k.header, 1, 2, 3, 4});
        f.folder.write("f.flv", w.finish());
        f.play("f.flv");
        f.tick(10);
        // The sound may already have ended and dropped the stream: read the first tick only.
        const auto& a = f.source().audio_stream;
        if (!a) continue;
        EXPECT_EQ(a->format.compression, k.compression) << int(k.header);
        EXPECT_EQ(a->format.sample_rate, k.rate) << int(k.header);
        EXPECT_EQ(a->format.is_stereo, k.stereo) << int(k.header);
        EXPECT_EQ(a->format.is_16_bit, k.bits16) << int(k.header);
    }
    // Format 15 never makes a stream.
    StreamFixture f("format15");
    FlvWriter w;
    w.tag(8, 0, Bytes{0xf2, 1, 2});
    f.folder.write("f.flv", w.finish());
    f.play("f.flv");
    f.tick(10);
    EXPECT_FALSE(f.source().audio_stream);
}

// ---- seeking against ffprobe's packet list

TEST(NetStream, SeeksLandOnKeyframesAsFfprobeListsThem) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    StreamFixture f("seek");
    const auto file = f.folder.path() / "k.flv";
    ASSERT_TRUE(make_flv(file, 10, 20, ""));  // keyframes every 2000 ms
    const auto packets = video_packets(file);
    // Confirms ten seconds at 10 frames per second, and also that ffprobe gave a list at all,
    // before it is used as the reference.
    ASSERT_EQ(packets.size(), 100u);
    auto keyframe_at_or_after = [&](double t) {
        // Packets are in time order, so the first match is the nearest keyframe ahead.
        for (const auto& [pt, k] : packets)
            if (k && pt >= t) return pt;
        return -1.0;
    };
    auto keyframe_at_or_before = [&](double t) {
        double best = -1;
        // For the same reason the last match is the nearest keyframe behind; -1 means there was
        // none.
        for (const auto& [pt, k] : packets)
            if (k && pt <= t) best = pt;
        return best;
    };
    f.play("k.flv");
    // One short tick reads the header and puts the clock near the start, so the next seek goes
    // forward.
    f.tick(1);
    // Forward to 5000 ms: the keyframe at 6000, decoded in the same tick.
    f.with([&](UpdateContext& c, NetStream s) { s.seek(c, 5.0, false); });
    f.tick(1);
    // The seek lands on 6000 and the same tick then adds its own 1 ms, giving 6001.
    EXPECT_EQ(f.source().stream_time, keyframe_at_or_after(5000) + 1);
    EXPECT_EQ(keyframe_at_or_after(5000), 6000);
    // Run on to 9000, then back to 5000: the keyframe at 4000.
    while (f.source().stream_time < 9000) f.tick(100);
    // The same target as before, but now from beyond it. A backward seek rounds down to 4000 where
    // the forward one rounded up to 6000.
    f.with([&](UpdateContext& c, NetStream s) { s.seek(c, 5.0, false); });
    // A tick of zero length carries out the seek without moving the clock, so the position can be
    // compared exactly.
    f.tick(0);
    EXPECT_EQ(f.source().stream_time, keyframe_at_or_before(5000));
    EXPECT_EQ(keyframe_at_or_before(5000), 4000);
    // Back before the first keyframe: the first tag of the file.
    f.with([&](UpdateContext& c, NetStream s) { s.seek(c, -1.0, false); });
    f.tick(0);
    EXPECT_EQ(f.source().stream_time, 0.0);
    // The reader is placed just behind the nine header bytes.
    EXPECT_EQ(f.source().offset, 9u);  // the PreviousTagSize field before the first tag
    // To the current time: only Seek.Notify.
    f.hooks.log.clear();
    f.with([&](UpdateContext& c, NetStream s) {
        s.pause(c, false);
        // Seek takes seconds, as time() returns them, so this asks for the position the stream
        // already has. Pausing first keeps the tick from reading on.
        s.seek(c, s.time(), false);
    });
    f.tick(0);
    EXPECT_EQ(f.hooks.log, (std::vector<std::string>{"NetStream.Seek.Notify"}));
    EXPECT_FALSE(f.active());
}

TEST(NetStream, SeekNotificationsAndPause) {
    StreamFixture f("notify");
    f.with([&](UpdateContext& c, NetStream s) {
        s.seek(c, 2.5, true);
        s.seek(c, -1, true);
        s.pause(c, true);
    });
    // The notifications are sent at once, without a tick. A negative target is shown as 0 in the
    // text.
    EXPECT_EQ(f.hooks.log, (std::vector<std::string>{"NetStream.SeekStart.Notify (Start Seeking 2500)",
                                                     "NetStream.SeekStart.Notify (Start Seeking 0)",
                                                     "NetStream.Pause.Notify (Pausing)"}));
    // The later target replaced the first.
    EXPECT_EQ(f.source().queued_seek, -1000.0);
}

// ---- loads

TEST(NetStream, SecondPlayReplacesTheSourceAndDropsTheOldDownload) {
    StreamFixture f("second");
    FlvWriter w;
    w.tag(18, 0, metadata({}, "one"));
    f.folder.write("1.flv", w.finish());
    // Holding the first source keeps it alive after the stream has let go of it, so its buffer can
    // still be inspected.
    std::shared_ptr<NetStreamSource> first;
    f.with([&](UpdateContext& c, NetStream s) {
        s.play(c, "1.flv");
        first = s->source;
        // This seek is queued on the first source and must not carry over to the one the second
        // play creates.
        s.seek(c, 3.0, false);
        s.play(c, "2.flv");  // missing: the load fails
    });
    f.executor->run_until_idle();
    // The first download was still pending when the executor ran, yet its bytes were dropped
    // because its source was no longer current.
    EXPECT_EQ(first->buffer.len(), 0u);
    EXPECT_FALSE(f.source().queued_seek);
    EXPECT_EQ(f.source().buffer.len(), 0u);
    // A chunk of a replaced source goes nowhere.
    f.with([&](UpdateContext& c, NetStream s) {
        netstream_load_chunk(c, s, first, Bytes{1, 2, 3});
        EXPECT_EQ(s.bytes_loaded(), 0u);
    });
    // Each play reports its start, but no Buffer.Full follows: the old chunks are ignored and the
    // new load never delivers any.
    EXPECT_EQ(f.hooks.log, (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Play.Start"}));
}

TEST(NetStream, FailingChunkReadsEndTheLoad) {
    // The null navigator answers a missing file with a response whose every
    // read fails: the load gives up after a bounded number of tries in a row and
    // marks the download ended.
    StreamFixture f("failing");
    f.play("missing.flv");
    // A cleared announced length means the load was closed, so nothing is left waiting for bytes
    // that cannot come.
    EXPECT_FALSE(f.source().expected_total);
    EXPECT_EQ(f.source().buffer.len(), 0u);
    f.tick(100);
    // A tick on an ended but empty download adds no Flush, Stop or Empty report.
    EXPECT_EQ(f.hooks.log, (std::vector<std::string>{"NetStream.Play.Start"}));
}

TEST(NetStream, HostileLengthAllocatesNothing) {
    StreamFixture f("hostile");
    f.with([&](UpdateContext& c, NetStream s) {
        // The announced length is kept as a number for bytes_total and reserves no buffer space; 2
        // to the power 50 bytes could not be allocated.
        netstream_load_length(c, s, s->source, uint64_t{1} << 50);
        EXPECT_EQ(s.bytes_total(), uint64_t{1} << 50);
        netstream_load_chunk(c, s, s->source, Bytes{'F', 'L', 'V'});
        EXPECT_EQ(s.bytes_loaded(), 3u);
        // Ending the load replaces the announced total with the three bytes that really came.
        netstream_load_end(c, s, s->source);
        EXPECT_EQ(s.bytes_total(), 3u);
    });
}

TEST(NetStream, HugeMetadataSizesRegisterWithoutAllocating) {
    StreamFixture f("hugemeta");
    FlvWriter w;
    // Duration times frame rate would be 1e21 frames, more than a 64-bit count can hold, so
    // registering the video must not convert or reserve by that product unchecked.
    w.tag(18, 0,
          metadata({{"width", 1e9},
                    {"height", 65535},
                    {"videocodecid", 2},
                    {"duration", 1e15},
                    {"framerate", 1e6}}));
    // A tiny valid Sorenson frame is not needed: the frame fails to decode and is logged.
    w.tag(9, 10, Bytes{0x12, 0, 0, 0});
    f.folder.write("h.flv", w.finish());
    f.play("h.flv");
    f.tick(100);
    ASSERT_TRUE(f.source().stream_type);
    EXPECT_TRUE(f.source().stream_type->video_stream);
    // The counter moves on although decoding failed, so one bad frame does not hold up the ones
    // after it.
    EXPECT_EQ(f.source().stream_type->frame_id, 1u);
}

TEST(NetStream, MetadataWithoutFramerateLeavesRegistrationToTheFirstFrame) {
    StreamFixture f("noframerate");
    FlvWriter w;
    w.tag(18, 0, metadata({{"width", 320}, {"height", 240}, {"videocodecid", 2}, {"duration", 10}}));
    f.folder.write("m.flv", w.finish());
    f.play("m.flv");
    f.tick(100);
    // The file header alone sets the stream type. The video stream inside it stays unset, because
    // the metadata lacks a frame rate and the file has no video tag.
    ASSERT_TRUE(f.source().stream_type);
    EXPECT_FALSE(f.source().stream_type->video_stream);
}

// Damaged files: an ffmpeg FLV with bytes flipped and cut at random places,
// played, sought back and forth and played on. Nothing may crash or hang
// (the sanitizers watch); the stream only ever stops or waits.
TEST(NetStream, DamagedFilesPlayOrStopCleanly) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
    StreamFixture source("damaged");
    const auto path = source.folder.path() / "d.flv";
    ASSERT_TRUE(make_flv(path, 2, 5));
    const Bytes original = read_file(path);
    // A fixed seed makes each round repeatable, so the round number in the folder name is enough
    // to reproduce a failure.
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        Bytes bytes = original;
        const int flips = 1 + static_cast<int>(rng() % 16);
        // Damage starts at byte 13, after the nine header bytes and the first size field, so the
        // parser gets into the tags instead of rejecting the file. Each XOR value is 1 to 255, so
        // a flip always changes its byte.
        for (int i = 0; i < flips; ++i)
            bytes[13 + rng() % (bytes.size() - 13)] ^= static_cast<uint8_t>(1 + rng() % 255);
        // The new length lies between 9 and one less than the full size: the header stays whole
        // and at least one byte is lost.
        bytes.resize(9 + rng() % (bytes.size() - 9));
        StreamFixture f("damaged-" + std::to_string(round));
        f.with([&](UpdateContext& c, NetStream s) {
            s.play(c, std::nullopt);
            netstream_load_chunk(c, s, s->source, bytes);
            netstream_load_end(c, s, s->source);
        });
        for (int t = 0; t < 30; ++t) {
            if (t == 10 || t == 20) {
                f.with([&](UpdateContext& c, NetStream s) {
                    // One second in, the seek goes to 1.5 s; after the next ten ticks it goes back
                    // to 0.2 s. Resume restarts a stream that the damage had already stopped.
                    s.seek(c, t == 10 ? 1.5 : 0.2, false);
                    s.resume(c);
                });
            }
            f.tick(100);
        }
    }
}

TEST(NetStream, ErrorTexts) {
    NetstreamError e;
    // The default-constructed error is the unknown-codec kind.
    EXPECT_EQ(to_string(e), "Unknown codec");
    e.kind = NetstreamError::Kind::SubstreamFailed;
    EXPECT_EQ(to_string(e),
              "Substream management error Attempted to add substream chunk from a foreign buffer");
    e.kind = NetstreamError::Kind::DecodingFailed;
    // The text for a decoding failure includes the decoder's own message, so this field is set
    // along with the kind.
    e.decoder = AudioDecoderError::too_many_sounds();
    EXPECT_EQ(to_string(e), "Decoding failed because Too many sounds are playing");
}

TEST(NetStream, RelativeUrlsResolveAgainstTheMovie) {
    // The relative name replaces the last path segment of the movie's address and keeps its
    // folder.
    EXPECT_EQ(resolve_netstream_url("http://example.com/a/movie.swf", "clip.flv"),
              "http://example.com/a/clip.flv");
    EXPECT_EQ(resolve_netstream_url("", "clip.flv"), "clip.flv");
    // A base that is not a URL leaves the relative name unchanged instead of failing.
    EXPECT_EQ(resolve_netstream_url("not a url", "clip.flv"), "clip.flv");
}

}  // namespace
}  // namespace vindle
