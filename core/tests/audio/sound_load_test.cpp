// Sound loads through a whole player: the null navigator serves MP3 files made
// by ffmpeg (tagged by id3v2), and a fake of the engines' hooks records what
// the scripts would see, in order.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "audio/tests/ffmpeg_oracle.hpp"
#include "core/audio/mixer.hpp"
#include "core/audio/sound_load.hpp"
#include "core/script/audio_hooks.hpp"
#include "core/tests/display/clip_player_util.hpp"

namespace vindle {
namespace {

using namespace clip_testing;
using namespace vindle::audio::testing;

// Smallest collectable object: it holds no references, so trace has nothing to visit. The fake
// hooks ignore which object they are given.
struct Dummy final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

// Appends one line to the log for most calls, so a single comparison checks both which hooks ran
// and their order. The record, id3_fails and avm2_state fields are set by a test before the load
// and steer the path it takes.
class FakeHooks final : public audio_manager::AudioScriptHooks {
public:
    std::vector<std::string> log;
    // Returned for whatever object is asked about. Its first value is the load number the script
    // object currently expects, its second whether the sound is streaming.
    ExternalSound record;
    bool id3_fails = false;
    // With the default 1 an AVM2 load goes ahead; the last AVM2 case sets 2, and the load then
    // ends without touching the object.
    uint8_t avm2_state = 1;
    std::vector<audio::Id3Frame> id3;

    void avm1_set_sound_position(UpdateContext&, gc::Gc<gc::Object>, uint32_t p) override {
        log.push_back(fmt::format("position {}", p));
    }
    void avm1_queue_sound_complete(UpdateContext&, gc::Gc<gc::Object>) override {
        log.push_back("onSoundComplete");
    }
    void avm2_sound_complete(UpdateContext&, gc::Gc<gc::Object>) override { log.push_back("soundComplete"); }
    std::optional<ExternalSound> avm1_external_sound(UpdateContext&, gc::Gc<gc::Object>) override {
        return record;
    }
    void avm1_set_loading(UpdateContext&, gc::Gc<gc::Object>, bool l) override {
        log.push_back(fmt::format("loading {}", l));
    }
    void avm1_set_sound(UpdateContext&, gc::Gc<gc::Object>, SoundHandle) override {
        log.push_back("set_sound");
    }
    // Only zero and non-zero are told apart, because the exact length of the encoded file depends
    // on the encoder's padding.
    void avm1_set_duration(UpdateContext&, gc::Gc<gc::Object>, std::optional<uint32_t> d) override {
        log.push_back(d ? (*d == 0 ? "duration 0" : "duration >0") : "duration none");
    }
    bool avm1_fill_id3(UpdateContext&, gc::Gc<gc::Object>,
                       const std::vector<audio::Id3Frame>& frames) override {
        // Copied before the result is returned, so the frames can be checked even when the hook
        // reports failure.
        id3 = frames;
        log.push_back("id3");
        return !id3_fails;
    }
    void avm1_call_method(UpdateContext&, gc::Gc<gc::Object>, std::string_view m, bool a) override {
        log.push_back(fmt::format("{}({})", m, a));
    }
    std::optional<std::string> avm1_start(UpdateContext&, gc::Gc<gc::Object>) override {
        log.push_back("start");
        return std::nullopt;
    }
    uint8_t avm2_sound_load_state(UpdateContext&, gc::Gc<gc::Object>) override { return avm2_state; }
    void avm2_set_sound(UpdateContext&, gc::Gc<gc::Object>, SoundHandle) override {
        log.push_back("set_sound");
    }
    void avm2_dispatch_open(UpdateContext&, gc::Gc<gc::Object>) override { log.push_back("open"); }
    void avm2_dispatch_progress(UpdateContext&, gc::Gc<gc::Object>, uint64_t l, uint64_t t) override {
        log.push_back(fmt::format("progress {} {}", l, t));
    }
    void avm2_read_and_call_id3_event(UpdateContext&, gc::Gc<gc::Object>, std::span<const uint8_t>) override {
        log.push_back("id3 event");
    }
    void avm2_dispatch_complete(UpdateContext&, gc::Gc<gc::Object>) override { log.push_back("complete"); }
    void avm2_dispatch_io_error(UpdateContext&, gc::Gc<gc::Object>, std::string_view text,
                                int32_t id) override {
        log.push_back(fmt::format("ioError {} {}", text, id));
    }
};

// Whole player over a temporary folder, with loads run on a local executor. Files written to the
// folder are what the navigator serves.
struct LoadFixture {
    MovieFolder folder{"soundload"};
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player;
    FakeHooks* hooks = nullptr;
    size_t mp3_size = 0;

    LoadFixture() {
        auto h = std::make_unique<FakeHooks>();
        // The player takes ownership of the hooks below; this raw pointer stays usable only as
        // long as the player keeps them.
        hooks = h.get();
        player =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(folder.path(), NullSpawner(executor)))
                .with_audio(std::make_unique<MixerAudioBackend>(2, 44100))
                .build();
        player->lock()->set_audio_hooks(std::move(h));
    }
    // The body runs before any member is destroyed, so the fixture's reference to the executor
    // goes first. Reverse declaration order alone would destroy the player before it.
    ~LoadFixture() { executor.reset(); }

    // Returns false as soon as one tool fails, and callers assert on that. ffmpeg is told to write
    // no ID3v2 tag, so the frames seen later are the ones id3v2 adds: a title and two comments
    // with different descriptions.
    bool make_mp3() {
        const auto mp3 = (folder.path() / "song.mp3").string();
        if (!run("ffmpeg -y -f lavfi -i \"sine=f=440:d=0.5\" -c:a libmp3lame -id3v2_version 0 " + mp3))
            return false;
        if (!run("id3v2 --id3v2-only -t Song " + mp3) || !run("id3v2 --id3v2-only -c a:A:eng " + mp3) ||
            !run("id3v2 --id3v2-only -c b:B:eng " + mp3))
            return false;
        // Measured after tagging, since the tags make the file longer and the progress event
        // reports the full size.
        mp3_size = std::filesystem::file_size(mp3);
        // A run of one repeated byte without any MP3 frame sync, so the file is found and fetched
        // but cannot be registered.
        folder.write("junk.mp3", Bytes(3000, 0x33));
        return true;
    }

    // The stashed root keeps the object alive after the update context ends; a plain Gc pointer
    // must not be kept beyond it.
    gc::DynamicRoot<gc::Object> new_sound() {
        gc::DynamicRoot<gc::Object> root;
        player->lock()->mutate_with_update_context([&](UpdateContext& c) {
            gc::Gc<gc::Object> o = c.gc().alloc<Dummy>();
            root = c.gc().stash(o);
        });
        return root;
    }

    // Runs one load to its end and returns its result. The load number matters to AVM1 only; the
    // AVM2 branch ignores it.
    std::expected<void, loader::Error> load(const std::string& file, bool avm2, uint32_t load_number = 1) {
        // The outer optional separates a task that never finished from one that finished with an
        // error.
        std::optional<std::expected<void, loader::Error>> out;
        // The task is moved into the coroutine's frame, while the result goes through a reference
        // to the local above. That is valid because the executor runs until idle before this
        // function returns.
        auto task = [](LoadTask t, std::optional<std::expected<void, loader::Error>>& o) -> Task<void> {
            o = co_await std::move(t);
        };
        auto sound = new_sound();
        LoadTask t = avm2 ? load_sound_avm2(player, Request::get(file), sound)
                          : load_sound_avm1(player, Request::get(file), sound, load_number);
        executor->spawn(task(std::move(t), out));
        executor->run_until_idle();
        EXPECT_TRUE(out);
        // If the task did not finish, the expectation above has already failed the test; a plain
        // success is returned instead of reading an empty optional.
        return out ? *out : std::expected<void, loader::Error>{};
    }
};

TEST(SoundLoads, Avm1SuccessWithId3) {
    if (!have_ffmpeg() || !run("id3v2 --version")) GTEST_SKIP() << "ffmpeg or id3v2 missing";
    LoadFixture f;
    ASSERT_TRUE(f.make_mp3());
    // Number 1 matches the load's default number, so the result is still wanted.
    f.hooks->record = {1, false};
    ASSERT_TRUE(f.load("song.mp3", false));
    // The duration is 0 while the ID3 handler runs and gets its real value only afterwards; onLoad
    // comes last.
    EXPECT_EQ(f.hooks->log, (std::vector<std::string>{"set_sound", "duration 0", "id3", "onID3(true)",
                                                      "duration >0", "loading false", "onLoad(true)"}));
    std::vector<std::string> comments;
    for (const auto& fr : f.hooks->id3)
        if (fr.id == "COMM") comments.push_back(fr.text);
    // Both COMM frames arrive separately and in file order.
    EXPECT_EQ(comments, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(audio_manager::id3_extra_property("TIT2"), "songname");
    EXPECT_EQ(audio_manager::id3_extra_property("COMM"), "comment");
    EXPECT_EQ(audio_manager::id3_extra_property("TXXX"), "");
    size_t registered = 0;
    f.player->lock()->mutate_with_update_context(
        [&](UpdateContext& c) { registered = c.script_sounds->sounds().size(); });
    // The loaded sound must also be listed among the player's script sounds.
    EXPECT_EQ(registered, 1u);
}

// The load_number is what the load is started with, while the record holds the number current when
// it finishes. Where they differ, as with 1 and 2, a newer load has taken over.
struct Avm1Case {
    const char* name;
    const char* file;
    FakeHooks::ExternalSound record;
    uint32_t load_number;
    bool id3_fails;
    std::vector<std::string> want;
};

TEST(SoundLoads, Avm1OutcomesTable) {
    if (!have_ffmpeg() || !run("id3v2 --version")) GTEST_SKIP() << "ffmpeg or id3v2 missing";
    const std::vector<Avm1Case> cases = {
        {"superseded", "song.mp3", {2, true}, 1, false, {}},
        {"missing file, streaming: start anyway",
         "missing.mp3",
         {1, true},
         1,
         false,
         {"loading false", "onLoad(false)", "start"}},
        {"not MP3", "junk.mp3", {1, false}, 1, false, {"loading false", "onLoad(false)"}},
        {"id3 raises: no onID3, duration stays 0",
         "song.mp3",
         {1, false},
         1,
         true,
         {"set_sound", "duration 0", "id3", "loading false", "onLoad(false)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case, so the log starts empty and no sound carries over.
        LoadFixture f;
        ASSERT_TRUE(f.make_mp3());
        f.hooks->record = c.record;
        f.hooks->id3_fails = c.id3_fails;
        // Even a missing or unreadable file counts as success here: AVM1 failures reach the script
        // through onLoad(false), not through the task's result.
        EXPECT_TRUE(f.load(c.file, false, c.load_number));
        EXPECT_EQ(f.hooks->log, c.want);
    }
}

TEST(SoundLoads, Avm2EventsInOrderAndFailures) {
    if (!have_ffmpeg() || !run("id3v2 --version")) GTEST_SKIP() << "ffmpeg or id3v2 missing";
    {
        LoadFixture f;
        ASSERT_TRUE(f.make_mp3());
        EXPECT_TRUE(f.load("song.mp3", true));
        // The whole file arrives at once, so there is one progress event with loaded equal to
        // total, and it comes after open.
        EXPECT_EQ(f.hooks->log,
                  (std::vector<std::string>{"set_sound", "open",
                                            fmt::format("progress {} {}", f.mp3_size, f.mp3_size),
                                            "id3 event", "complete"}));
    }
    {
        LoadFixture f;
        // A failed fetch becomes an ioError event and the task itself succeeds.
        EXPECT_TRUE(f.load("missing.mp3", true));
        EXPECT_EQ(f.hooks->log, (std::vector<std::string>{"ioError Error #2032: Stream Error 2032"}));
    }
    {
        LoadFixture f;
        ASSERT_TRUE(f.make_mp3());
        auto r = f.load("junk.mp3", true);
        // Unlike in AVM1, data that is not MP3 comes back as the task's error, and the script sees
        // no event at all.
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<loader::Error::InvalidSound>());
        EXPECT_TRUE(f.hooks->log.empty());
    }
    {
        LoadFixture f;
        ASSERT_TRUE(f.make_mp3());
        f.hooks->avm2_state = 2;  // data arrived meanwhile
        EXPECT_TRUE(f.load("song.mp3", true));
        EXPECT_TRUE(f.hooks->log.empty());
    }
}

}  // namespace
}  // namespace vindle

namespace vindle {
namespace {

// The per-frame upkeep: an AVM1 Sound's instance reports its position while it
// plays; once over, its duration and onSoundComplete, an AS3 channel its
// soundComplete, in list order.
TEST(SoundUpkeep, FinishedInstancesReportToTheirScriptObjects) {
    // Needs no MP3 file and so no external tools; the sound is registered directly from PCM.
    LoadFixture f;
    const std::vector<uint8_t> pcm(2 * 441, 0x10);  // 441 frames: 10 ms at 44.1 kHz
    swf::Sound s;
    s.format = swf::SoundFormat{AudioCompression::Uncompressed, 44100, true, false};
    s.num_samples = 441;
    s.data = pcm;
    auto avm1 = f.new_sound();
    f.player->lock()->mutate_with_update_context([&](UpdateContext& c) {
        auto handle = c.audio->register_sound(s);
        ASSERT_TRUE(handle);
        ASSERT_TRUE(c.audio_manager->start_sound(c, *handle, swf::SoundInfo{}, nullptr, avm1.fetch(c.gc()),
                                                 std::nullopt));
    });
    // The cast holds because the fixture built its player with this backend. Mixing by hand
    // replaces the audio device and sets how far playback gets.
    auto& mixer = static_cast<MixerAudioBackend&>(f.player->lock()->audio()).mixer();
    std::vector<int16_t> out(2 * 221);
    mixer.mix(std::span<int16_t>(out));
    f.player->lock()->mutate_with_update_context(
        [&](UpdateContext& c) { c.audio_manager->update_sounds(c); });
    EXPECT_EQ(f.hooks->log, (std::vector<std::string>{"position 5"}));  // 220 frames played: 4.99 ms
    f.hooks->log.clear();
    // Longer than what is left of the 441 frames, so the instance ends inside this call.
    out.assign(2 * 400, 0);
    mixer.mix(std::span<int16_t>(out));
    f.player->lock()->mutate_with_update_context([&](UpdateContext& c) {
        c.audio_manager->update_sounds(c);
        EXPECT_TRUE(c.audio_manager->sounds().empty());
    });
    // The final position is reported before onSoundComplete, and the update that reports the end
    // also removes the instance from the list.
    EXPECT_EQ(f.hooks->log, (std::vector<std::string>{"position 10", "onSoundComplete"}));
}

}  // namespace
}  // namespace vindle
