// The pipeline cache file: hashing, temporaries, loads and saves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/pipeline_cache.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/tests/log_capture.hpp"

namespace vindle::render::gpu {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::LogCapture;

// Vectors from tests/siphash13.py.
TEST(GpuPipelineCache, SipHash13Vectors) {
    // Lengths 0, 1, 8, 16 and 64 cover empty input, a lone partial word and whole 8-byte words, so
    // both the word loop and the tail handling of the hash are exercised.
    std::vector<uint8_t> range64(64);
    for (int i = 0; i < 64; ++i) range64[i] = uint8_t(i);
    auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Row {
        std::vector<uint8_t> data;
        // The same bytes are hashed three ways: the default key, cache_data_hash, and the key pair
        // 1, 2. The first two differ even for empty input, so one can't stand in for the other.
        uint64_t plain, with_length, keyed;
    };
    const Row rows[] = {
        {{}, 0xd1fba762150c532cull, 0xbd60acb658c79e45ull, 0x6bb1f8f8805663a0ull},
        {bytes("a"), 0x407448d2b89b1813ull, 0xbeb9a6bbf61b58b4ull, 0x24372da9509dc584ull},
        {bytes("abcdefgh"), 0x3f7b849c0b8e35eaull, 0xc1a21d009ceb0ef5ull, 0xca5cd4c8c234fd6aull},
        {bytes("hello, pipelines"), 0x7f27f75754e7888aull, 0xf64fa80eb5a51c83ull, 0x0bab0fe5014e7404ull},
        {range64, 0x75e05fd5bbc870c6ull, 0x47ee413eb5b62e62ull, 0x79612d63ac3cc95bull},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(siphash13(r.data), r.plain) << r.data.size();
        EXPECT_EQ(cache_data_hash(r.data), r.with_length) << r.data.size();
        EXPECT_EQ(siphash13(r.data, 1, 2), r.keyed) << r.data.size();
    }
}

// Owns a fresh folder for one test and deletes it with its contents when the test's scope ends,
// also after a failed ASSERT. The process id separates test processes running at once; the counter
// separates several folders within one process.
class TempDir {
public:
    TempDir() {
        static int n = 0;
        path = fs::temp_directory_path() /
               ("vindle-pipecache-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // Process ids are reused, so a folder left by a run that ended early could have this name
        // and bring old files into the test.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Replaces whatever the file held, with size copies of one byte. Writing also renews the
// modification time, so an age has to be set afterwards.
void write(const fs::path& p, size_t size, uint8_t fill = 7) {
    std::ofstream(p, std::ios::binary) << std::string(size, char(fill));
}

// Sets a file's (or a link's own) modification time.
void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // The time is split into whole seconds and the remaining nanoseconds: 1500000000 becomes 1 and
    // 500000000. Access and modification time get the same value.
    timespec ts[2] = {{time_t(ns / 1000000000), long(ns % 1000000000)},
                      {time_t(ns / 1000000000), long(ns % 1000000000)}};
    // Without AT_SYMLINK_NOFOLLOW, ageing a link would change its target instead and leave the
    // link itself looking new.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(GpuPipelineCache, StaleTemporaries) {
    TempDir dir;
    TempDir outside;
    const std::string key = "vulkan-10005-0000-abcdef";
    EXPECT_EQ(temporary_name(key, 42, 7), key + ".42.7.tmp");
    // One instant serves both for the file times and for the call under test, so the ages stay
    // exact however long the test takes.
    auto now = std::chrono::system_clock::now();
    struct Row {
        std::string name;
        std::chrono::seconds age;
        bool removed;
    };
    const uint64_t own = 1000;
    // Only two rows go. The first four bracket the age limits: between two hours and two days for
    // the own pid, between 30 seconds and two minutes for another. The rest are two days old, so
    // only their names can be what spares them.
    const Row rows[] = {
        {key + ".1000.0.tmp", 2 * 86400s, true},    // own, two days
        {key + ".1000.1.tmp", 2h, false},           // own, two hours: survives for a day
        {key + ".2000.0.tmp", 2min, true},          // another process, two minutes
        {key + ".2000.1.tmp", 30s, false},          // another process, half a minute
        {key + ".x.0.tmp", 2 * 86400s, false},      // no pid
        {key + ".2000.tmp", 2 * 86400s, false},     // no counter
        {key + "2000.0.tmp", 2 * 86400s, false},    // no dot after the key
        {"other.2000.0.tmp", 2 * 86400s, false},    // another key
        {key + ".2000.0.tmpx", 2 * 86400s, false},  // not .tmp
        {key, 2 * 86400s, false},                   // the cache file itself
    };
    for (const auto& r : rows) {
        write(dir.path / r.name, 4);
        set_mtime(dir.path / r.name, now - r.age);
    }
    // A link and a folder named like stale temporaries are not touched, nor what the link points at.
    write(outside.path / "precious", 4);
    // The target is as old as the link, so its age can't be what keeps it.
    set_mtime(outside.path / "precious", now - 2 * 86400s);
    fs::create_symlink(outside.path / "precious", dir.path / (key + ".2000.5.tmp"));
    set_mtime(dir.path / (key + ".2000.5.tmp"), now - 2 * 86400s);
    fs::create_directory(dir.path / (key + ".2000.6.tmp"));
    set_mtime(dir.path / (key + ".2000.6.tmp"), now - 2 * 86400s);

    auto removed = remove_stale_temporaries(dir.path, key, own, now);
    for (const auto& r : rows) EXPECT_EQ(!fs::exists(dir.path / r.name), r.removed) << r.name;
    // Two matches the rows marked removed; the link and the folder add nothing to the result.
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_TRUE(fs::is_symlink(dir.path / (key + ".2000.5.tmp")));
    EXPECT_TRUE(fs::exists(outside.path / "precious"));
    EXPECT_TRUE(fs::is_directory(dir.path / (key + ".2000.6.tmp")));
    // A folder that doesn't exist gives an empty result, not an error.
    EXPECT_TRUE(remove_stale_temporaries(dir.path / "missing", key, own, now).empty());
}

// A record over a fake cache whose data and pipeline count the test sets.
struct Fake {
    std::vector<uint8_t> data;
    uint64_t pipelines = 0;
    std::chrono::steady_clock::time_point clock{};
    // Both callbacks hold this pointer and read the fields at each call. A test can therefore
    // change data or pipelines after opening, but the Fake must stay in place for as long as the
    // file may call them.
    PipelineCacheSource source() {
        return {[this]() -> std::optional<std::vector<uint8_t>> { return data; },
                [this] { return pipelines; }};
    }
    // The pid is fixed and time moves only when a test advances clock, so waits are checked
    // without sleeping.
    PipelineCacheEnv env() {
        return {.pid = 77, .monotonic = [this] { return clock; }};
    }
};

// A file that can't be opened reads as empty.
std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GpuPipelineCache, SavesOnlyGrownChangedData) {
    TempDir dir;
    Fake fake;
    fake.data.assign(32, 1);
    auto path = dir.path / "sub" / "cache";
    LogCapture logs("vindle_render_gpu::pipeline_cache");
    auto f = PipelineCacheFile::open(path, fake.source(), fake.env());
    EXPECT_EQ(logs.take(),
              std::vector<std::string>{"info Read 0 bytes of compiled pipelines from " + path.string()});
    // The file gave 0 bytes, yet the length starts at 32: growth is measured from what the cache
    // holds after opening, not from what was read.
    EXPECT_EQ(f->last_len(), 32u);

    struct Step {
        std::vector<uint8_t> data;
        bool written;
    };
    // Starting from 32, lengths 32 and 20 are no growth, 40 is written, the second 40 is equal and
    // skipped, and 48 is written. The session total goes from 40 to 88.
    const Step steps[] = {
        {std::vector<uint8_t>(32, 2), false},  // changed, same length
        {std::vector<uint8_t>(20, 3), false},  // shrank
        {std::vector<uint8_t>(40, 4), true},   // grew
        {std::vector<uint8_t>(40, 4), false},  // the same
        {std::vector<uint8_t>(48, 5), true},
    };
    uint64_t total = 0;
    for (const auto& s : steps) {
        fake.data = s.data;
        f->save();
        if (s.written) {
            total += s.data.size();
            EXPECT_EQ(read_all(path), s.data);
            EXPECT_EQ(logs.take(), std::vector<std::string>{"info Wrote " + std::to_string(s.data.size()) +
                                                            " bytes of compiled pipelines (" +
                                                            std::to_string(total) + " this session)"});
        } else {
            EXPECT_TRUE(logs.take().empty()) << s.data.size();
        }
    }
    EXPECT_EQ(f->written(), total);
    // No temporaries are left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    // Reopened, the written bytes are read back.
    auto again = PipelineCacheFile::open(path, fake.source(), fake.env());
    EXPECT_EQ(again->initial_bytes(), 48u);
}

TEST(GpuPipelineCache, SizeCapOnReadAndWrite) {
    TempDir dir;
    Fake fake;
    auto path = dir.path / "cache";
    write(path, PIPELINE_CACHE_MAX_BYTES);
    // The limit is inclusive: exactly the maximum is read in full, while one byte more counts as 0
    // bytes read.
    EXPECT_EQ(PipelineCacheFile::open(path, fake.source(), fake.env())->initial_bytes(),
              PIPELINE_CACHE_MAX_BYTES);
    write(path, PIPELINE_CACHE_MAX_BYTES + 1);
    auto f = PipelineCacheFile::open(path, fake.source(), fake.env());
    EXPECT_EQ(f->initial_bytes(), 0u);
    fake.data.assign(PIPELINE_CACHE_MAX_BYTES + 1, 9);
    f->save();
    EXPECT_EQ(fs::file_size(path), PIPELINE_CACHE_MAX_BYTES + 1) << "too large data is not written";
}

TEST(GpuPipelineCache, FailedWriteKeepsTheRecordAndWarns) {
    TempDir dir;
    Fake fake;
    write(dir.path / "file", 1);
    auto path = dir.path / "file" / "cache";  // its folder is a file
    auto f = PipelineCacheFile::open(path, fake.source(), fake.env());
    fake.data.assign(64, 1);
    // Capturing starts after open, so the single line expected below comes from save alone.
    LogCapture logs("vindle_render_gpu::pipeline_cache");
    f->save();
    auto lines = logs.take();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The reason after the colon is left open.
    EXPECT_EQ(lines[0].rfind("warning Couldn't write compiled pipelines to " + path.string() + ": ", 0), 0u)
        << lines[0];
    EXPECT_EQ(f->written(), 0u);
    // The length stays at 0 and doesn't become 64, so a later save still sees the same data as
    // growth.
    EXPECT_EQ(f->last_len(), 0u);
}

TEST(GpuPipelineCache, MayHaveGrown) {
    TempDir dir;
    Fake fake;
    // Three pipelines exist before opening and become the baseline; only a count beyond it is
    // news.
    fake.pipelines = 3;
    auto f = PipelineCacheFile::open(dir.path / "cache", fake.source(), fake.env());
    EXPECT_FALSE(f->may_have_grown()) << "no pipeline made since the load";
    fake.pipelines = 4;
    EXPECT_TRUE(f->may_have_grown()) << "nothing written yet";
    fake.data.assign(64, 1);
    f->save();
    EXPECT_EQ(f->written(), 64u);
    fake.pipelines = 5;
    // The write happened at clock 0. At 59 seconds the fifth pipeline is held back, at exactly 60
    // it is reported.
    fake.clock += 59s;
    EXPECT_FALSE(f->may_have_grown()) << "within a minute of a write";
    fake.clock += 1s;
    EXPECT_TRUE(f->may_have_grown());
    // A save that writes nothing still counts the pipelines.
    f->save();
    // A minute has passed since the write, so the wait can't explain this result: the save has
    // moved the baseline to 5.
    EXPECT_FALSE(f->may_have_grown());
}

// Opens a device per test and turns validation messages into failures. Members are destroyed in
// reverse order, so opened goes first, then instance, and messages outlives both.
class GpuPipelineCacheDevice : public ::testing::Test {
protected:
    void SetUp() override {
        instance = vgpu::testing::validated_instance(messages);
        auto o = vgpu::testing::open_device(instance);
        // Skipping here keeps the test body from running, so tests may use opened unchecked.
        // TearDown still runs and has to check it.
        if (!o) GTEST_SKIP() << instance.failure();
        opened = *o;
    }
    void TearDown() override {
        // Polling comes before the messages are taken, so anything reported during it still fails
        // this test.
        if (opened) opened->device.poll(true);
        for (auto& e : messages.take()) ADD_FAILURE() << "validation: " << e;
    }
    vgpu::testing::Messages messages;
    vgpu::Instance instance;
    std::optional<vgpu::testing::Opened> opened;
};

TEST_F(GpuPipelineCacheDevice, ForeignHeadersGiveAnEmptyCache) {
    TempDir dir;
    auto& dev = opened->device;
    ASSERT_TRUE(dev.features() & vgpu::FEATURE_PIPELINE_CACHE);
    std::string key = opened->adapter.pipeline_cache_key();
    auto first = PipelineCacheFile::load(dev, opened->adapter, dir.path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path(), dir.path / key);
    EXPECT_EQ(first->initial_bytes(), 0u);
    // Taken before any pipeline is made, so this is the data of an empty cache, which each row
    // below is compared with.
    auto own = first->cache().get_data();
    ASSERT_GE(own.size(), 32u);
    // The driver's own bytes are taken; a header of another device or driver
    // build, or a broken one, gives an empty cache without an error.
    struct Row {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    // The edits follow the Vulkan cache header: length at byte 0, version at 4, vendor at 8,
    // device at 12, and the UUID in bytes 16 to 31. Cutting to 20 bytes ends inside the UUID.
    const Row rows[] = {
        {"own", [](auto&) {}},
        {"vendor", [](auto& b) { b[8] ^= 1; }},
        {"device", [](auto& b) { b[12] ^= 1; }},
        {"uuid", [](auto& b) { b[31] ^= 1; }},
        {"version", [](auto& b) { b[4] = 2; }},
        {"length", [](auto& b) { b[0] = 200; }},
        {"truncated", [](auto& b) { b.resize(20); }},
    };
    for (const auto& r : rows) {
        // Each row edits a new copy, so one row's damage doesn't carry into the next.
        auto bytes = own;
        r.edit(bytes);
        std::ofstream(dir.path / key, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        auto f = PipelineCacheFile::load(dev, opened->adapter, dir.path);
        ASSERT_TRUE(f) << r.name;
        EXPECT_TRUE(f->cache().valid()) << r.name;
        // This counts the bytes read from the file, even when the driver drops them: the truncated
        // row gives 20.
        EXPECT_EQ(f->initial_bytes(), bytes.size()) << r.name;
        EXPECT_EQ(f->cache().get_data(), own) << r.name;
    }
}

TEST_F(GpuPipelineCacheDevice, CountsPipelinesMade) {
    TempDir dir;
    auto f = PipelineCacheFile::load(opened->device, opened->adapter, dir.path);
    EXPECT_FALSE(f->may_have_grown());
    auto shaders = Shaders::create(opened->device);
    auto layouts = BindLayouts::create(opened->device);
    auto p =
        Pipelines::create(opened->device, *shaders, *layouts, 1, vgpu::TextureFormat::Rgba8Unorm, f->cache());
    EXPECT_TRUE(p->color->get(std::nullopt).valid());
    EXPECT_TRUE(f->may_have_grown());
    f->save();  // lavapipe's data is its header only: nothing grows, nothing is written
    EXPECT_FALSE(fs::exists(f->path()));
    // The save wrote nothing but still took the new pipeline count as its baseline.
    EXPECT_FALSE(f->may_have_grown());
}

TEST_F(GpuPipelineCacheDevice, DescriptorsLoadOnceFromTheirFolder) {
    TempDir dir;
    auto d = Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
    EXPECT_EQ(d->pipeline_cache(), nullptr) << "not loaded yet";
    EXPECT_FALSE(d->pipeline_cache_may_have_grown());
    d->set_pipeline_cache_dir(dir.path.string());
    // The first folder set wins; a second call is ignored.
    d->set_pipeline_cache_dir("/elsewhere");
    EXPECT_EQ(d->pipeline_cache_dir(), dir.path.string());
    auto* f = d->load_pipeline_cache();
    ASSERT_NE(f, nullptr);
    // A second load returns the same object, so pointers handed out earlier still match.
    EXPECT_EQ(d->load_pipeline_cache(), f);
    EXPECT_EQ(d->pipeline_cache(), f);
    auto p = d->pipelines(1, vgpu::TextureFormat::Rgba8Unorm);
    // Comparing impl shows that both handles refer to one cache object, not to two with equal
    // contents.
    EXPECT_EQ(p->base->cache.impl, f->cache().impl) << "records made after the load use its cache";
    EXPECT_TRUE(p->color->get(std::nullopt).valid());
    EXPECT_TRUE(d->pipeline_cache_may_have_grown());
}

TEST_F(GpuPipelineCacheDevice, NoFolderNoFile) {
    auto d = Descriptors::create(instance, opened->adapter, opened->device, opened->queue);
    // With no folder set, loading gives null, and the growth query answers false without a file.
    EXPECT_EQ(d->load_pipeline_cache(), nullptr);
    EXPECT_FALSE(d->pipeline_cache_may_have_grown());
}

}  // namespace
}  // namespace vindle::render::gpu
