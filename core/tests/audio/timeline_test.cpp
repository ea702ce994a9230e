// The timeline's sounds through a whole player with the software mixer: event
// sounds and their sync modes, the 32-sound limit, stream sounds starting with
// a clip and stopping with it, and the transforms the audio manager computes.

#include <gtest/gtest.h>

#include "core/audio/audio_manager.hpp"
#include "core/audio/mixer.hpp"
#include "core/display_object/display_path.hpp"
#include "core/movie/buffer.hpp"
#include "core/tests/display/clip_player_util.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using namespace clip_testing;
using tests::tag;

// Tag codes of the SWF format.
constexpr uint16_t DEFINE_SOUND = 14;
constexpr uint16_t START_SOUND = 15;
constexpr uint16_t SOUND_STREAM_HEAD = 18;
constexpr uint16_t SOUND_STREAM_BLOCK = 19;
constexpr uint16_t SHOW_FRAME = 1;

// A constant level of 1000 lets a test read the applied gain straight from the output. In the
// format byte 0x3e the bits are 0011 for the codec, 11 for the rate, 1 for 16-bit and 0 for mono.
Bytes define_sound(uint16_t id, uint32_t samples) {
    tests::SwfBuilder b;
    b.u16(id).u8(0x3e);  // uncompressed little-endian, 44 kHz, 16-bit, mono
    b.u32(samples);
    for (uint32_t i = 0; i < samples; ++i) b.i16(1000);
    return tag(DEFINE_SOUND, b.take());
}

// flags: 0x00 Event, 0x10 Start (no multiple), 0x20 or 0x30 Stop.
Bytes start_sound(uint16_t id, uint8_t flags) {
    // The low four flag bits announce optional fields for in point, out point, loops and envelope.
    // The values used here leave them clear, so nothing may follow the flags byte.
    tests::SwfBuilder b;
    b.u16(id).u8(flags);
    return tag(START_SOUND, b.take());
}

// The first byte describes the suggested playback format, the second the format of the stream's
// own data.
Bytes stream_head() {
    tests::SwfBuilder b;
    b.u8(0x0e).u8(0x3e).u16(100);  // 44 kHz 16-bit mono PCM, 100 samples a block
    return tag(SOUND_STREAM_HEAD, b.take());
}

// Uncompressed blocks carry bare samples with no header. A block may hold the 100 samples that the
// stream head announces.
Bytes stream_block(uint32_t samples) {
    tests::SwfBuilder b;
    for (uint32_t i = 0; i < samples; ++i) b.i16(500);
    return tag(SOUND_STREAM_BLOCK, b.take());
}

// Joins the tags and adds the End tag, so callers pass only the content, including a ShowFrame for
// each frame.
Bytes movie(const std::vector<Bytes>& tags) {
    Bytes all;
    for (const Bytes& t : tags) all.insert(all.end(), t.begin(), t.end());
    const Bytes end = tag(0, {});
    all.insert(all.end(), end.begin(), end.end());
    return tests::swf_file(8, all);
}

// Player with the software mixer. Tests step its two clocks separately: frame advances the
// timeline and mix advances the sounds, so neither depends on real time.
struct AudioPlayer {
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player;
    AudioMixer* mixer = nullptr;

    explicit AudioPlayer(const MovieFolder& folder) {
        auto audio = std::make_unique<MixerAudioBackend>(2, 44100);
        // Taken before the backend moves into the player. Moving the unique_ptr leaves the backend
        // at its address, so the pointer remains good while the player owns it.
        mixer = &audio->mixer();
        player =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(folder.path(), NullSpawner(executor)))
                .with_audio(std::move(audio))
                .build();
    }
    ~AudioPlayer() { executor.reset(); }
    // Returns once the executor has nothing left to do, so the fetch is over before the first
    // frame runs.
    void load(const std::string& file) {
        player->lock()->fetch_root_movie(file, {}, nullptr);
        executor->run_until_idle();
    }
    // One frame of the movie; on a busy machine the time-limited preload may
    // need more than one player frame before the movie's frame runs.
    void frame() {
        // Returns after the first pass in which preloading is finished, and gives up after 100.
        // When the root is not a MovieClip, loaded keeps its initial true and one pass is enough.
        for (int i = 0; i < 100; ++i) {
            player->lock()->run_frame();
            bool loaded = true;
            player->lock()->mutate_with_update_context([&](UpdateContext& c) {
                if (auto root = c.stage->root_clip().as<MovieClip>())
                    loaded = root->shared()->preload_finished();
            });
            if (loaded) return;
        }
    }
    // The output is thrown away; the call serves to move the playing sounds forward.
    void mix(size_t frames) {
        std::vector<int16_t> out(frames * 2);
        mixer->mix(std::span<int16_t>(out));
    }
    // An assertion that fails in here leaves only the inner lambda: the callback is skipped and
    // the test is marked failed, but the caller continues with its next line.
    template <class F>
    void with_root(F&& f) {
        player->lock()->mutate_with_update_context([&](UpdateContext& context) {
            auto root = context.stage->root_clip().as<MovieClip>();
            ASSERT_TRUE(root);
            ASSERT_NE(context.audio_manager, nullptr);
            f(context, *root);
        });
    }
    // Counts the audio manager's list, not the mixer's instances. A sound that has run out stays
    // in the count until the next frame's update removes it.
    size_t playing() {
        size_t n = 0;
        with_root([&](UpdateContext& c, MovieClip&) { n = c.audio_manager->sounds().size(); });
        return n;
    }
};

struct SyncCase {
    const char* name;
    std::vector<Bytes> tags;
    std::vector<size_t> playing_after_frame;  // over 4 frames
};

// No case calls mix, so no sound can run out and the counts change only through the start and stop
// tags.
TEST(TimelineSounds, SyncModesAndTheLimitTable) {
    // One more start than the limit of 32, all in a single frame.
    std::vector<Bytes> many = {define_sound(1, 1000)};
    for (int i = 0; i < 33; ++i) many.push_back(start_sound(1, 0x00));
    many.push_back(tag(SHOW_FRAME, {}));
    // Two-frame movies show frames 1, 2, 1, 2. In the first case each visit to frame 1 adds an
    // instance, giving 1, 1, 2, 2; in the stop case frame 1 starts two and frame 2 removes both,
    // giving 2, 0, 2, 0.
    const std::vector<SyncCase> cases = {
        // A two-frame loop: frame 1 starts the sound again each time it runs.
        {"event starts every time",
         {define_sound(1, 1000), start_sound(1, 0x00), tag(SHOW_FRAME, {}), tag(SHOW_FRAME, {})},
         {1, 1, 2, 2}},
        {"start does not start a playing sound",
         {define_sound(1, 1000), start_sound(1, 0x10), tag(SHOW_FRAME, {}), tag(SHOW_FRAME, {})},
         {1, 1, 1, 1}},
        {"stop stops every instance",
         {define_sound(1, 1000), start_sound(1, 0x00), start_sound(1, 0x00), tag(SHOW_FRAME, {}),
          start_sound(1, 0x20), tag(SHOW_FRAME, {})},
         {2, 0, 2, 0}},
        {"unknown ids do nothing", {start_sound(9, 0x00), tag(SHOW_FRAME, {})}, {0, 0, 0, 0}},
        {"the 33rd sound is refused", many, {32, 32, 32, 32}},
    };
    // Each case gets its own folder and player, so sounds of one cannot count in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieFolder folder("sync");
        folder.write("m.swf", movie(c.tags));
        AudioPlayer p(folder);
        p.load("m.swf");
        for (size_t f = 0; f < c.playing_after_frame.size(); ++f) {
            p.frame();
            EXPECT_EQ(p.playing(), c.playing_after_frame[f]) << "frame " << f + 1;
        }
    }
}

// The sound has 10 samples and mix runs 100 frames, which ends it in the mixer; the manager drops
// it in the frame after. The movie has a single frame whose start tag is not run again, so the
// count stays at 0.
TEST(TimelineSounds, FinishedSoundsLeaveTheListAtTheNextFrame) {
    MovieFolder folder("finish");
    folder.write("m.swf", movie({define_sound(1, 10), start_sound(1, 0x00), tag(SHOW_FRAME, {})}));
    AudioPlayer p(folder);
    p.load("m.swf");
    p.frame();
    EXPECT_EQ(p.playing(), 1u);
    p.mix(100);
    p.frame();
    EXPECT_EQ(p.playing(), 0u);
}

// There is no StartSound tag here: reaching a frame with a stream block is what starts the stream.
TEST(TimelineSounds, StreamStartsWithTheClipAndStopsWithIt) {
    MovieFolder folder("stream");
    folder.write("m.swf", movie({stream_head(), stream_block(100), tag(SHOW_FRAME, {}), stream_block(100),
                                 tag(SHOW_FRAME, {}), stream_block(100), tag(SHOW_FRAME, {})}));
    AudioPlayer p(folder);
    p.load("m.swf");
    p.frame();
    // Kept outside the callback, because the clip forgets its handle on stop and the mixer must
    // still be asked about it afterwards.
    SoundInstanceHandle stream;
    p.with_root([&](UpdateContext& c, MovieClip& root) {
        ASSERT_TRUE(root.audio_stream);
        stream = *root.audio_stream;
        ASSERT_EQ(c.audio_manager->sounds().size(), 1u);
        EXPECT_EQ(c.audio_manager->sounds()[0].stream_start_frame, std::optional<uint16_t>(1));
    });
    EXPECT_TRUE(p.mixer->is_sound_playing(stream));
    p.frame();  // the stream keeps playing; no second one starts
    EXPECT_EQ(p.playing(), 1u);
    // Stopping the clip takes effect at once: without another frame the instance is gone from the
    // mixer and from the manager's list, and the clip's own handle is cleared.
    p.with_root([&](UpdateContext& c, MovieClip& root) { root.stop(c); });
    EXPECT_FALSE(p.mixer->is_sound_playing(stream));
    EXPECT_EQ(p.playing(), 0u);
    p.with_root([&](UpdateContext&, MovieClip& root) { EXPECT_FALSE(root.audio_stream); });
}

TEST(TimelineSounds, StreamPlaysItsBlocksFreeRunning) {
    MovieFolder folder("stream-out");
    folder.write("m.swf", movie({stream_head(), stream_block(100), tag(SHOW_FRAME, {}), stream_block(100),
                                 tag(SHOW_FRAME, {})}));
    AudioPlayer p(folder);
    p.load("m.swf");
    // Only one frame is run, yet the block of frame 2 is heard as well: the stream reads ahead
    // through the movie's data instead of waiting for the timeline.
    p.frame();
    std::vector<int16_t> out(2 * 250);
    // 250 frames against two blocks of 100 samples leave 50 frames of silence to check.
    p.mixer->mix(std::span<int16_t>(out));
    // Both blocks play back to back whatever the frame clock did, then silence.
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(out[2 * i], 500) << i;
    for (size_t i = 200; i < 250; ++i) ASSERT_EQ(out[2 * i], 0) << i;
}

TEST(TimelineSounds, TransformsOfObjectAncestorsAndGlobalCombine) {
    MovieFolder folder("transform");
    folder.write("m.swf", movie({define_sound(1, 1000), start_sound(1, 0x00), tag(SHOW_FRAME, {})}));
    AudioPlayer p(folder);
    p.load("m.swf");
    p.frame();
    p.with_root([&](UpdateContext& c, MovieClip& root) {
        ASSERT_EQ(c.audio_manager->sounds().size(), 1u);
        // Half volume with the channels straight.
        set_display_object_sound_transform(c, DisplayObject(root.handle()),
                                           SoundTransform{50, 100, 0, 0, 100});
        c.set_global_sound_transform(SoundTransform{50, 0, 100, 100, 0});  // swaps the channels
        // The volumes multiply, 0.5 * 0.5 = 0.25, and the global swap moves that gain to the
        // crossed pairs. The straight pairs become 0.
        const StereoMix m = c.audio_manager->transform_for_sound(c, c.audio_manager->sounds()[0]);
        EXPECT_FLOAT_EQ(m.left_to_left, 0.0f);
        EXPECT_FLOAT_EQ(m.left_to_right, 0.25f);
        EXPECT_FLOAT_EQ(m.right_to_left, 0.25f);
        EXPECT_FLOAT_EQ(m.right_to_right, 0.0f);
        // Setting a transform only marks the manager; the mixer goes on with the old gains until a
        // frame sends the new ones.
        EXPECT_TRUE(c.audio_manager->transforms_dirty());
    });
    p.frame();  // the changed transforms are re-sent
    p.with_root([&](UpdateContext& c, MovieClip&) { EXPECT_FALSE(c.audio_manager->transforms_dirty()); });
    std::vector<int16_t> out(2);
    p.mixer->mix(std::span<int16_t>(out));
    EXPECT_EQ(out[0], 250);  // the mono sound (1000) at a quarter, on both sides
    EXPECT_EQ(out[1], 250);
}

// Owners of playing sounds, placed under the root ("_level0") unless noted:
//   a1 "a" at depth 1 and a2 "a" at depth 2 (two objects, one path "_level0.a"),
//   b "b" at depth 3, ab "b" inside a1 ("_level0.a.b"), x "a" of another movie
//   at depth 4, n unnamed at depth 5 ("_level0."), and one sound with no owner.
struct StopCase {
    // Labels from the owners table in the test below. Those in stopped are separated by one space
    // and must follow the table's order.
    const char* stop;     // the object asked to stop its sounds ("" for none)
    const char* stopped;  // the owners whose sounds stop
};

TEST(AudioManagerStop, SoundsOfTheObjectAndOfItsMovieAtTheSamePathStop) {
    // clang-format off
    const StopCase cases[] = {
        {"a1", "a1 a2"},  // the same path in the same movie: both
        {"a2", "a1 a2"},
        {"b",  "b"},      // the same name deeper down is another path
        {"ab", "ab"},
        {"x",  "x"},      // the same path in another movie stays apart
        {"n",  "n"},
        {"",   ""},       // no object: the ownerless sound plays on
    };
    // clang-format on
    MovieFolder folder("stop_path");
    folder.write("m.swf", movie({tag(SHOW_FRAME, {})}));
    AudioPlayer p(folder);
    p.load("m.swf");
    p.frame();
    // Nothing is mixed in this test, so these samples never run out and a sound can leave the list
    // only by being stopped.
    std::vector<int16_t> samples(4000, 100);
    p.with_root([&](UpdateContext& c, MovieClip& root) {
        gc::Mutation& mc = c.gc();
        const DisplayObject level(root.handle());
        // A second movie, needed only so that one owner has the same path but a different movie.
        const common::SwfMovie other =
            common::SwfMovie::make(mc, common::SwfMovieData::fake_with_compressed_len(8, std::nullopt, 0));
        // A null name leaves the object unnamed, which makes its path end in a dot. The movie is
        // set explicitly, since the stop rule compares it along with the path.
        auto graphic = [&](const char* name, DisplayObject parent, int32_t depth, common::SwfMovie m) {
            DisplayObject g = test::rect_graphic(mc, 0, 0, 1, 1);
            if (name) g->set_name(mc, common::AvmString::new_utf8(mc, name));
            g->base().set_movie(mc, m);
            replace_at_depth(mc, parent, g, depth);
            return g;
        };
        const common::SwfMovie m = root.movie();
        ASSERT_TRUE(m);
        // a1 is a container, so that "_level0.a.b" exists.
        auto a1 = test::TestSprite::make(mc);
        a1->set_name(mc, common::AvmString::new_utf8(mc, "a"));
        a1->base().set_movie(mc, m);
        replace_at_depth(mc, level, a1, 1);
        struct Owner {
            const char* label;
            DisplayObject object;
        };
        // The order fixes how the stopped labels are joined, as in "a1 a2". The entry ab uses a1
        // as its parent, so a1 has to be in place before this table is built.
        const Owner owners[] = {
            {"a1", a1},
            {"a2", graphic("a", level, 2, m)},
            {"b", graphic("b", level, 3, m)},
            {"ab", graphic("b", a1, 1, m)},
            {"x", graphic("a", level, 4, other)},
            {"n", graphic(nullptr, level, 5, m)},
        };
        // Confirms the paths that the cases rely on before any sound is stopped; if naming worked
        // differently, the table below would test something else.
        EXPECT_TRUE(display_path(owners[0].object) == display_path(owners[1].object));
        EXPECT_TRUE(display_path(owners[3].object) == wstr::WStr("_level0.a.b"));
        EXPECT_TRUE(display_path(owners[5].object) == wstr::WStr("_level0."));
        EXPECT_TRUE(display_path(level) == wstr::WStr("_level0"));

        swf::Sound sound;
        sound.id = 99;
        sound.format = swf::SoundFormat{swf::AudioCompression::Uncompressed, 44100, true, false};
        sound.num_samples = static_cast<uint32_t>(samples.size());
        // A view of the samples as raw bytes, two for each sample. The vector is declared outside
        // the callback and so outlives the view.
        sound.data =
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2);
        auto handle = c.audio->register_sound(sound);
        ASSERT_TRUE(handle);
        for (const StopCase& k : cases) {
            // Clears the survivors of the previous case. Each round starts seven sounds, so
            // without this the 32-sound limit would be reached within a few rounds and starts
            // would be refused.
            c.audio_manager->stop_all_sounds(c);
            std::vector<std::pair<std::string, SoundInstanceHandle>> started;
            for (const Owner& o : owners) {
                auto h =
                    c.audio_manager->start_sound(c, *handle, swf::SoundInfo{}, o.object, {}, std::nullopt);
                ASSERT_TRUE(h);
                started.emplace_back(o.label, *h);
            }
            auto ownerless =
                c.audio_manager->start_sound(c, *handle, swf::SoundInfo{}, DisplayObject(), {}, std::nullopt);
            ASSERT_TRUE(ownerless);
            // Stays null for the case with an empty label, because no owner has that label.
            DisplayObject target;
            for (const Owner& o : owners)
                if (std::string(o.label) == k.stop) target = o.object;
            c.audio_manager->stop_sounds_with_display_object(c, target);
            std::string stopped;
            for (const auto& [label, h] : started) {
                const bool listed = c.audio_manager->is_sound_playing(h);
                // The manager's list and the backend must agree: a stopped sound has to leave
                // both, and a surviving one has to remain in both.
                EXPECT_EQ(listed, c.audio->is_sound_playing(h)) << label;
                if (!listed) stopped += (stopped.empty() ? "" : " ") + label;
            }
            EXPECT_EQ(stopped, k.stopped) << "stopping " << k.stop;
            // A sound without an owner survives each case, including the one where the target
            // itself is null.
            EXPECT_TRUE(c.audio_manager->is_sound_playing(*ownerless)) << "stopping " << k.stop;
        }
        c.audio_manager->stop_all_sounds(c);
    });
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

TEST(NetStreamSound, SubstreamPlaysUnderItsClipAndCountsAgainstTheLimit) {
    MovieFolder folder("substream");
    folder.write("m.swf", movie({define_sound(1, 1000), tag(SHOW_FRAME, {})}));
    // The movie only defines its sound and never starts it, so the list is empty when the
    // substream begins.
    AudioPlayer p(folder);
    p.load("m.swf");
    p.frame();
    common::Buffer buffer;
    std::vector<uint8_t> pcm;
    // 1000 is 0x03e8, stored low byte first; ten samples make 20 bytes.
    for (int i = 0; i < 10; ++i) pcm.insert(pcm.end(), {0xe8, 0x03});  // 1000
    buffer.append(pcm);
    common::Substream stream(buffer);
    // The slice is taken after the data was appended to the buffer, so it covers all 20 bytes. The
    // substream plays the slices it has been given.
    ASSERT_TRUE(stream.append(buffer.to_full_slice()));
    p.with_root([&](UpdateContext& c, MovieClip& root) {
        // Set before the start, so the first mixed frame already has half volume: 1000 becomes
        // 500.
        set_display_object_sound_transform(c, DisplayObject(root.handle()),
                                           SoundTransform{50, 100, 0, 0, 100});
        auto h = c.audio_manager->start_substream(
            c, DisplayObject(root.handle()), stream,
            StreamFormat{AudioCompression::Uncompressed, 44100, true, false}, std::nullopt);
        ASSERT_TRUE(h);
        ASSERT_EQ(c.audio_manager->sounds().size(), 1u);
        // A substream plays from its own data and has no registered sound, so this field is empty.
        EXPECT_FALSE(c.audio_manager->sounds()[0].sound);
    });
    // Two frames; index 0 is the left of the first and index 3 the right of the second, so both
    // channels and both frames are sampled.
    std::vector<int16_t> out(4);
    p.mixer->mix(std::span<int16_t>(out));
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[3], 500);
    // Fill the list to 32: the next start is refused with its message.
    p.with_root([&](UpdateContext& c, MovieClip& root) {
        auto lib = c.library->library_for_movie(root.movie());
        auto sound = lib->sound(1);
        ASSERT_TRUE(sound);
        // Fills up from the current size, so the substream counts towards the 32 if it is still
        // listed.
        while (c.audio_manager->sounds().size() < AudioManager::MAX_SOUNDS)
            ASSERT_TRUE(c.audio_manager->start_sound(c, *sound, swf::SoundInfo{},
                                                     DisplayObject(root.handle()), nullptr, std::nullopt));
        // The limit applies to substreams as it does to event sounds, and the refusal is an error
        // value the caller can print.
        auto refused = c.audio_manager->start_substream(
            c, DisplayObject(root.handle()), stream,
            StreamFormat{AudioCompression::Uncompressed, 44100, true, false}, std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(to_string(refused.error()), "Too many sounds are playing");
        c.audio_manager->stop_all_sounds(c);
        EXPECT_TRUE(c.audio_manager->sounds().empty());
    });
}

}  // namespace
}  // namespace vindle
