// URLLoader data loads: the events and the stored data of each outcome, through
// the recording hooks of the AS3 side.
#include <gtest/gtest.h>

#include "core/display_object/bitmap.hpp"
#include "core/loader/url_loader.hpp"
#include "core/tests/loader/test_util.hpp"

namespace vindle {
namespace {

using namespace loader_testing;

// A load that ended in an error and one that never finished both leave succeeded false, so a hung
// task can't pass for a good one.
struct Outcome {
    std::vector<std::string> calls;
    bool succeeded = false;
};

// The task is made inside the player's update but run by the executor outside it, and the log is
// read once nothing is left to run.
Outcome run_load(LoadPlayer& t, const std::string& url) {
    std::optional<std::expected<void, loader::Error>> result;
    // The coroutine lambda captures nothing and takes the task by value, so its frame owns what it
    // needs after the call returns. The result goes by reference, which holds because the executor
    // is idle before run_load returns.
    auto run = [](LoadTask task, std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
        out = co_await std::move(task);
    };
    LoadTask task = t.update([&](UpdateContext& c) {
        return loader::load_data_into_url_loader(c, c.gc().alloc<FakeObject>("url_loader"),
                                                 Request::get(url));
    });
    t.executor->spawn(run(std::move(task), result));
    t.executor->run_until_idle();
    return {t.hooks->calls, result && result->has_value()};
}

TEST(LoaderUrlLoaderTest, EventsAndData) {
    struct Case {
        const char* name;
        std::optional<Bytes> file;  // none: the file is missing
        std::string format;
        std::vector<std::string> calls;
        std::string url = "";  // the file in the player's folder when empty
    };
    const std::string stream_error = "as3 ioError Error #2032: Stream Error 2032";
    // Byte counts are those of the raw file, before decoding: the UTF-16 case reports 8/8 for a
    // mark and three characters, the last being AC 20 = U+20AC, or E2 82 AC in UTF-8. Failed loads
    // send no open event; text and binary still store an empty result.
    const Case cases[] = {
        {"text",
         Bytes{'a', '=', '1'},
         "text",
         {"as3 open", "as3 bytes 3 int", "as3 data text a=1", "as3 progress 3/3", "as3 httpStatus 0 false",
          "as3 complete"}},
        {"binary",
         Bytes{0, 1, 2, 0xFF},
         "binary",
         {"as3 open", "as3 bytes 4 int", "as3 data binary 4", "as3 progress 4/4", "as3 httpStatus 0 false",
          "as3 complete"}},
        {"variables",
         Bytes{'a', '=', '1'},
         "variables",
         {"as3 open", "as3 bytes 3 int", "as3 data variables a=1", "as3 progress 3/3",
          "as3 httpStatus 0 false", "as3 complete"}},
        // An empty variables body leaves data alone; the events still go out.
        {"empty variables",
         Bytes{},
         "variables",
         {"as3 open", "as3 bytes 0 int", "as3 progress 0/0", "as3 httpStatus 0 false", "as3 complete"}},
        {"UTF-16 text",
         Bytes{0xFF, 0xFE, 'h', 0, 'i', 0, 0xAC, 0x20},
         "text",
         {"as3 open", "as3 bytes 8 int", "as3 data text hi\xE2\x82\xAC", "as3 progress 8/8",
          "as3 httpStatus 0 false", "as3 complete"}},
        {"UTF-8 mark",
         Bytes{0xEF, 0xBB, 0xBF, 'x', 0xC3},
         "text",
         {"as3 open", "as3 bytes 5 int", "as3 data text x\xEF\xBF\xBD", "as3 progress 5/5",
          "as3 httpStatus 0 false", "as3 complete"}},
        // Formats compare exactly: "Binary" is text.
        {"Binary is not binary",
         Bytes{'o', 'k'},
         "Binary",
         {"as3 open", "as3 bytes 2 int", "as3 data text ok", "as3 progress 2/2", "as3 httpStatus 0 false",
          "as3 complete"}},
        {"HTTP 404",
         std::nullopt,
         "text",
         {"as3 bytes 0 int", "as3 data text ", "as3 httpStatus 404 true", stream_error},
         "http://status/data.txt"},
        {"unreachable host",
         std::nullopt,
         "binary",
         {"as3 bytes 0 int", "as3 data binary 0", "as3 httpStatus 0 false", stream_error},
         "http://example.com/data.txt"},
        {"failure keeps variables",
         std::nullopt,
         "variables",
         {"as3 bytes 0 int", "as3 httpStatus 0 false", stream_error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlayer t;
        if (c.file) t.write("data.txt", *c.file);
        t.hooks->data_format = c.format;
        const Outcome o = run_load(t, c.url.empty() ? t.url("data.txt") : c.url);
        // Holds for the failing cases too: the failure is told through the events, and the task
        // itself still ends with a value.
        EXPECT_TRUE(o.succeeded);
        EXPECT_EQ(o.calls, c.calls);
    }
}

// bytesLoaded and bytesTotal turn from ints into Numbers at 2^31 bytes.
TEST(LoaderUrlLoaderTest, ByteCountsAtTheIntBoundary) {
    LoadPlayer t;
    t.update([&](UpdateContext& c) {
        const gc::Gc<gc::Object> loader = c.gc().alloc<FakeObject>("url_loader");
        // 2^31 - 1 = 2147483647 is the largest int, so the next call, one higher, gives the first
        // Number.
        loader::url_loader_set_byte_counts(c, loader, (uint64_t{1} << 31) - 1);
        loader::url_loader_set_byte_counts(c, loader, uint64_t{1} << 31);
        loader::url_loader_set_byte_counts(c, loader, uint64_t{1} << 40);
    });
    EXPECT_EQ(t.hooks->calls,
              (std::vector<std::string>{"as3 bytes 2147483647 int", "as3 bytes 2147483648 Number",
                                        "as3 bytes 1099511627776 Number"}));
}

TEST(LoaderUrlLoaderTest, StripBom) {
    const auto text = [](Bytes b) { return loader::strip_bom(b); };
    // FE FF marks big-endian units: 00 41 is A, and the D8 left over can't form a unit, so it
    // becomes U+FFFD.
    EXPECT_EQ(text({0xFE, 0xFF, 0, 'A', 0xD8}), "A\xEF\xBF\xBD");  // odd last byte
    // FF FE marks little-endian units: 00 D8 reads as 0xD800, a high surrogate. The next unit,
    // 0x0042, is no low surrogate, so the first becomes U+FFFD and B survives.
    EXPECT_EQ(text({0xFF, 0xFE, 0x00, 0xD8, 'B', 0}),
              "\xEF\xBF\xBD"
              "B");                                             // unpaired surrogate
    EXPECT_EQ(text({0xFF, 0xFE}), "\xEF\xBF\xBD\xEF\xBF\xBD");  // two bytes: no mark, lossy UTF-8
    // The four-byte sequence is valid and passes through. C0 can't occur in UTF-8, so it gives one
    // U+FFFD and decoding goes on with z.
    EXPECT_EQ(text({0xF0, 0x9F, 0x98, 0x80, 0xC0, 'z'}), "\xF0\x9F\x98\x80\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace vindle
