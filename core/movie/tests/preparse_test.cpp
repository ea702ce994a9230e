/*
 * Checks that tags decoded ahead on worker threads give the same results as decoding them
 * directly, and that a result is handed over at most once. The builders make tag bodies, movie_of
 * wraps them in a SWF file, parse_ahead starts the workers, and take gives the caller a finished
 * result or leaves the decoding to it. The running count, the worker limit and the decode hook
 * belong to the whole process, so every test that starts workers first waits until none is left
 * from the test before.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "core/movie/preparse.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/movie/tests/movie_test_util.hpp"
#include "swf/shape.hpp"

namespace vindle::common {
namespace {

using testing::Bytes;
using vindle::tests::concat;
using vindle::tests::ShapeRecordWriter;
using vindle::tests::SwfBuilder;
using vindle::tests::tag;

// A DefineShape body with one edge (records when `edges`) and a size depending on `id`.
Bytes shape_body(uint16_t id, bool edges = true) {
    // Without `edges` only the end record is written, and has_records must then come out false.
    // The width 200 + id makes the bounds differ between tags, so a result matched to the wrong
    // body shows up.
    SwfBuilder b;
    b.u16(id).rect(0, 200 + id, 0, 200);
    b.u8(0).u8(0);  // no fill or line styles
    b.u8(0x00);     // 0 fill bits, 0 line bits
    ShapeRecordWriter w{b.bits()};
    if (edges) w.move_to(10, 10).line(100 + id, 0).line(0, 50);
    w.end();
    // The records are a bit stream, so the last byte is padded before the bytes are taken.
    b.align();
    return b.take();
}

// A DefineFont2 body with two glyphs and a name.
Bytes font_body(uint16_t id) {
    SwfBuilder b;
    // With the flags at 0 the offsets below are 16-bit and the character codes take one byte each.
    b.u16(id).u8(0x00).u8(0);  // no flags, language 0
    b.u8(4).bytes({'S', 'a', 'n', 's'});
    b.u16(2);
    // Offset table: two glyph offsets and the code table offset (from the table start).
    SwfBuilder g;
    g.u8(0x10);  // 1 fill bit, 0 line bits
    ShapeRecordWriter w{g.bits()};
    w.move_to(1, 1).line(5, 5).end();
    g.align();
    Bytes glyph = g.take();
    // The table holds three 16-bit offsets, 6 bytes, so the first glyph starts at 6. With a glyph
    // of n bytes the second starts at 6 + n and the codes at 6 + 2n.
    const uint16_t first = 6;
    b.u16(first)
        .u16(static_cast<uint16_t>(first + glyph.size()))
        .u16(static_cast<uint16_t>(first + 2 * glyph.size()));
    b.bytes(glyph).bytes(glyph);
    b.u8('a').u8('b');
    return b.take();
}

// The smallest ABC file: version 46.16, every count 0.
Bytes abc_body() { return Bytes{16, 0, 46, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Polls the process-wide count every 2 ms. After 20 seconds it returns false, so a worker that
// hangs fails the caller's assertion instead of blocking the test run.
bool preparse_wait_until_idle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Preparse::running() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Puts a FileAttributes tag first and an End tag last. Neither becomes a task, so tests can
// compare tags().size() with the number of task tags they passed in. Bit 0x08 of `flags` marks an
// ActionScript 3 movie, which the ABC tasks depend on.
SwfMovieData movie_of(const Bytes& tags, uint8_t flags = 0x08) {
    Bytes all = concat({tag(69, {flags, 0, 0, 0}), tags, tag(0, {})});
    auto m = SwfMovieData::from_data(testing::fws(10, all), "file:///p.swf", std::nullopt, std::nullopt);
    EXPECT_TRUE(m);
    return std::move(*m);
}

// The span of a table entry within the movie data.
std::span<const uint8_t> body_of(const SwfMovieData& m, const Preparse::Tag& t) {
    // This views the movie's own bytes without a copy, so it is valid only while they live. The
    // font checks rely on it when they compare glyph pointers.
    return m.data().subspan(t.offset, t.length);
}

TEST(PreparseTable, WhichTagsAreTasks) {
    const Bytes doabc2 = concat({{1, 0, 0, 0, 'm', 0}, abc_body()});
    // Sixteen tags, of which eleven are tasks. Besides the sprite with its nested shape, codes 1
    // and 10 stay out, and so do two DoAbc2 bodies that are cut short: one has no end to its name,
    // the other only two of its four flag bytes.
    const Bytes tags = concat({
        tag(2, shape_body(1)),
        tag(1, {}),
        tag(22, shape_body(2)),
        tag(32, shape_body(3)),
        tag(83, {}),
        tag(46, {1, 2}),
        tag(84, {3}),
        tag(48, font_body(4)),
        tag(75, {}),
        tag(10, {5}),
        tag(72, abc_body()),
        tag(82, doabc2),
        tag(82, {1, 0, 0, 0, 'x'}),
        tag(82, {1, 0}),
        tag(39, concat({{9, 0, 1, 0}, tag(2, shape_body(9)), tag(0, {})})),  // nested: not scanned
        tag(2, shape_body(5), true),
    });
    auto codes = [](const std::vector<PreparseTableEntry>& t) {
        std::vector<int> out;
        for (auto& e : t) out.push_back(static_cast<int>(e.code));
        return out;
    };
    const auto with_abc = preparse_table(tags, true);
    EXPECT_EQ(codes(with_abc), (std::vector<int>{2, 22, 32, 83, 46, 84, 48, 75, 72, 82, 2}));
    // Without ABC the entries for 72 and 82 go and the others keep their order.
    EXPECT_EQ(codes(preparse_table(tags, false)), (std::vector<int>{2, 22, 32, 83, 46, 84, 48, 75, 2}));
    // DoAbc2 starts after its flags and name.
    const auto& abc2 = with_abc[9];
    EXPECT_EQ(abc2.length, abc_body().size());
    EXPECT_TRUE(std::ranges::equal(std::span(tags).subspan(abc2.offset, abc2.length), abc_body()));
    // Offsets are in stream order; the long-form tag's body follows its 6-byte header.
    EXPECT_TRUE(std::ranges::is_sorted(with_abc, {}, &PreparseTableEntry::offset));
    EXPECT_EQ(with_abc.back().offset, tags.size() - shape_body(5).size());

    // A truncated stream ends the table at the last complete tag; End stops it.
    const Bytes cut(tags.begin(), tags.end() - 3);
    // Three bytes less leave the last shape incomplete, so eleven entries become ten.
    EXPECT_EQ(preparse_table(cut, true).size(), with_abc.size() - 1);
    EXPECT_TRUE(preparse_table(concat({tag(0, {}), tag(2, shape_body(1))}), true).empty());
    // 0x003F is a short header whose length field is 63, the mark of a 32-bit length to follow;
    // only two of those four bytes are there.
    EXPECT_TRUE(preparse_table(Bytes{0x3F, 0x00, 1, 0}, true).empty());
}

// The most workers the process-wide limit lets this machine run: the worker
// counts the tests expect are capped by it (on two cores one worker takes every
// movie's tasks).
unsigned machine_worker_limit() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the CPUs this thread may use, which can be fewer than the machine
    // has. If the call fails, hardware_concurrency may return 0, and worker_limit turns that into
    // 1.
    const unsigned n = sched_getaffinity(0, sizeof(set), &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                                    : std::thread::hardware_concurrency();
    return Preparse::worker_limit(n);
}

TEST(Preparse, WorkerLimit) {
    // The values fit one worker fewer than the cores, held between 1 and 6: 3 cores give 2, 7 give
    // 6, and 64 still give 6.
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {7, 6}, {8, 6}, {64, 6}};
    for (auto [n, limit] : cases) EXPECT_EQ(Preparse::worker_limit(n), limit) << n;
}

TEST(Preparse, ResultsEqualDirectParsing) {
    ASSERT_TRUE(preparse_wait_until_idle());
    Bytes tags;
    // Odd ids become DefineShape and even ones DefineShape2; an id divisible by 3 gets a shape
    // without edges.
    for (uint16_t i = 1; i <= 150; ++i) tags = concat({tags, tag(i % 2 ? 2 : 22, shape_body(i, i % 3 != 0))});
    tags = concat({tags, tag(48, font_body(200)), tag(75, font_body(201)), tag(72, abc_body())});
    SwfMovieData m = movie_of(tags);
    m.parse_ahead();
    auto pre = m.preparse();
    ASSERT_NE(pre, nullptr);
    m.parse_ahead();
    EXPECT_EQ(m.preparse(), pre);  // once only

    // Let the workers finish everything, then take every result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // table_built is asked first, so tags() is read only once the table is there. States below
    // DONE belong to tasks that are still waiting or in a worker's hands.
    while (!pre->table_built() || std::ranges::any_of(pre->tags(), [](const Preparse::Tag& t) {
        return t.state < Preparse::DONE;
    })) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(pre->tags().size(), 153u);
    EXPECT_EQ(pre->workers_started(), std::min(3u, machine_worker_limit()));  // 153 tasks: three workers

    for (const Preparse::Tag& t : pre->tags()) {
        auto body = body_of(m, t);
        auto result = pre->take(m.data(), body);
        ASSERT_TRUE(result) << static_cast<int>(t.code);
        // The same body is decoded again here on the test's thread, and that result is the
        // expected one.
        swf::Reader r(body, m.version());
        if (t.code == swf::TagCode::DefineShape || t.code == swf::TagCode::DefineShape2) {
            auto direct = swf::read_define_shape(r, t.code == swf::TagCode::DefineShape ? 1 : 2);
            ASSERT_TRUE(direct);
            auto* s = std::get_if<Preparsed::Shape>(&result->value);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->id, direct->id);
            EXPECT_EQ(s->shape_bounds, direct->shape_bounds);
            EXPECT_EQ(s->edge_bounds, direct->edge_bounds);
            EXPECT_EQ(s->has_records, !direct->shape.empty());
            EXPECT_EQ(s->has_records, s->id % 3 != 0);
        } else if (t.code == swf::TagCode::DoAbc) {
            auto* a = std::get_if<Preparsed::Abc>(&result->value);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->abc.major_version, 46);
        } else {
            auto* f = std::get_if<Preparsed::Font>(&result->value);
            ASSERT_NE(f, nullptr);
            auto direct =
                swf::read_define_font_2_inner(r, t.code == swf::TagCode::DefineFont2 ? 2 : 3, false);
            ASSERT_TRUE(direct);
            EXPECT_EQ(f->font.name(body), direct->first.name);
            EXPECT_EQ(f->font.font.id, direct->first.id);
            EXPECT_EQ(f->font.font.glyphs.size(), 2u);
            auto views = f->font.glyph_views(body);
            ASSERT_EQ(views.size(), direct->second.size());
            for (size_t i = 0; i < views.size(); ++i) {
                // Equal pointers show that the views point into the movie data and are not copies.
                EXPECT_EQ(views[i].data(), direct->second[i].data());
                EXPECT_EQ(views[i].size(), direct->second[i].size());
            }
        }
        // A result is given once.
        EXPECT_FALSE(pre->take(m.data(), body));
    }
    // Bodies that are not table entries.
    const auto& first = pre->tags()[0];
    EXPECT_FALSE(pre->take(m.data(), body_of(m, first).first(first.length - 1)));
    // The same bytes as the first entry (id 1, with edges), but outside the movie data.
    const Bytes elsewhere = shape_body(1);
    EXPECT_FALSE(pre->take(m.data(), elsewhere));
    EXPECT_TRUE(preparse_wait_until_idle());
}

TEST(Preparse, WorkersPerMovie) {
    struct Case {
        size_t tasks;
        unsigned workers;
    };
    // The step to a second worker lies between 64 and 65 tasks. An empty movie still counts one
    // worker, and 200 tasks give three, although 200 is more than three times 64.
    for (const Case& c : {Case{0, 1}, Case{64, 1}, Case{65, 2}, Case{200, 3}}) {
        SCOPED_TRACE(c.tasks);
        ASSERT_TRUE(preparse_wait_until_idle());
        Bytes tags;
        for (size_t i = 0; i < c.tasks; ++i)
            tags = concat({tags, tag(2, shape_body(static_cast<uint16_t>(i)))});
        SwfMovieData m = movie_of(tags);
        m.parse_ahead();
        // Once the workers are idle the started count no longer moves, so it can be compared.
        ASSERT_TRUE(preparse_wait_until_idle());
        EXPECT_EQ(m.preparse()->workers_started(), std::min(c.workers, machine_worker_limit()));
        EXPECT_EQ(m.preparse()->tags().size(), c.tasks);
    }
}

TEST(Preparse, AbcOnlyForActionScript3MoviesNotLoadedByAvm1) {
    const Bytes tags = concat({tag(72, abc_body()), tag(82, concat({{0, 0, 0, 0, 0}, abc_body()}))});
    struct Case {
        uint8_t flags;
        bool avm1_loaded;
        size_t tasks;
    };
    // The second case lacks the ActionScript 3 bit; the third has it, but AVM1 loaded the movie.
    // Either is enough to drop both ABC tags.
    for (const Case& c : {Case{0x08, false, 2}, Case{0x00, false, 0}, Case{0x08, true, 0}}) {
        ASSERT_TRUE(preparse_wait_until_idle());
        SwfMovieData m = movie_of(tags, c.flags);
        // This has to come before parse_ahead, because the table may be built as soon as that is
        // called.
        m.set_avm1_loaded(c.avm1_loaded);
        m.parse_ahead();
        ASSERT_TRUE(preparse_wait_until_idle());
        EXPECT_EQ(m.preparse()->tags().size(), c.tasks);
    }
}

// Holds the worker at a chosen task until released.
class Gate {
public:
    // Call this before parse_ahead, or the worker may pass the chosen task before the gate knows
    // it.
    void hold(size_t index) {
        std::unique_lock lock(m_);
        held_ = index;
    }
    void arrive(size_t index) {
        std::unique_lock lock(m_);
        if (index != held_) return;
        arrived_ = true;
        cv_.notify_all();
        // Waiting gives up the mutex, so wait_arrived and release can get in. The flag is checked
        // under the lock, so a release that came first is not missed.
        cv_.wait(lock, [&] { return released_; });
        // Thrown on the worker's thread from inside the decode hook, in place of a real decoding
        // failure.
        if (fail_) throw std::runtime_error("decoder failed");
    }
    void wait_arrived() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return arrived_; });
    }
    // Both flags change under one lock, so the worker that wakes sees the right `fail_`.
    // `released_` is not reset anywhere, so a Gate serves one run.
    void release(bool fail) {
        std::unique_lock lock(m_);
        released_ = true;
        fail_ = fail;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    // Shared by the worker's wait and the test's wait, hence notify_all.
    std::condition_variable cv_;
    size_t held_ = SIZE_MAX;
    bool arrived_ = false;
    bool released_ = false;
    bool fail_ = false;
};

TEST(Preparse, TakeClaimsWaitingTasksAndWaitsForRunningOnes) {
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "worker fails mid-task" : "worker succeeds");
        ASSERT_TRUE(preparse_wait_until_idle());
        Bytes tags;
        // Ten tasks get a single worker, so holding it stops all decoding ahead.
        for (uint16_t i = 0; i < 10; ++i) tags = concat({tags, tag(2, shape_body(i))});
        SwfMovieData m = movie_of(tags);
        Gate gate;
        gate.hold(0);
        // The hook refers to the local `gate`, so it is cleared below, after the workers are idle
        // and before the gate is destroyed at the end of the pass.
        Preparse::set_decode_hook_for_testing([&](size_t i) { gate.arrive(i); });
        m.parse_ahead();
        auto pre = m.preparse();
        gate.wait_arrived();  // the only worker is held at task 0

        // A task nobody has started: the caller decodes it, the workers skip it.
        const auto& t5 = pre->tags()[5];
        EXPECT_FALSE(pre->take(m.data(), body_of(m, t5)));
        EXPECT_EQ(t5.state.load(), Preparse::TAKEN);

        // The task in hand: take waits for the worker.
        std::thread releaser([&] {
            // take blocks the test's thread, so the release has to come from another one. The
            // pause gives take time to start waiting first.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.release(fail);
        });
        auto r0 = pre->take(m.data(), body_of(m, pre->tags()[0]));
        releaser.join();
        // When the worker throws, take must still return, without a result, instead of waiting for
        // ever.
        EXPECT_EQ(r0.has_value(), !fail);
        ASSERT_TRUE(preparse_wait_until_idle());
        Preparse::set_decode_hook_for_testing(nullptr);
        if (!fail) {
            // Every other task was done by the worker, task 5 skipped.
            for (size_t i = 1; i < 10; ++i)
                EXPECT_EQ(pre->tags()[i].state.load(), i == 5 ? Preparse::TAKEN : Preparse::DONE) << i;
        }
    }
}

TEST(Preparse, MovieDroppedWhileWorkersRun) {
    ASSERT_TRUE(preparse_wait_until_idle());
    Bytes tags;
    for (uint16_t i = 0; i < 300; ++i) tags = concat({tags, tag(2, shape_body(i))});
    {
        SwfMovieData m = movie_of(tags);
        // The movie is destroyed right after this, while workers may still be busy with its 300
        // bodies. They must all end within the time limit.
        m.parse_ahead();
    }
    EXPECT_TRUE(preparse_wait_until_idle());
}

}  // namespace
}  // namespace vindle::common
