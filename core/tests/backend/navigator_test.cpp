/*
 * Runs the navigator that serves local files, from resolving a URL through fetching to reading the
 * response, and also covers its sockets, its task spawner and the texts of loader errors. Fetches
 * and reads return tasks, which run_now() resumes once and expects to be finished, so no event
 * loop is needed. Failures travel as values: a bad URL fails the fetch, while a file that can't be
 * opened gives a response whose reads fail. Spawned tasks go to an executor instead and wait until
 * it is run.
 */
#include "core/backend/navigator.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>
#include <fstream>
#include <sstream>

#include "base/log.hpp"

namespace vindle {
namespace {

template <typename T>
T run_now(Task<T> task) {
    // Tasks do not start by themselves; this single resume has to carry the task to its end,
    // because nothing here would wake one that suspends. The result is then moved out, so a task
    // can be run this way once.
    task.resume();
    EXPECT_TRUE(task.done()) << "the task should complete when it first runs";
    return task.take_result();
}

// Gives each test its own folder, named after the process and the test so that parallel runs don't
// collide, with a subfolder "m" for cases that need a parent to climb to.
class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-nav-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "m");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Fills the file with the low byte of i * 7, so position 37 holds 259 - 256 = 3. The stream
    // closes on return, before the caller reads the file.
    std::filesystem::path write(const std::string& name, std::size_t size) {
        std::filesystem::path p = dir_ / name;
        std::ofstream out(p, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            out.put(static_cast<char>(i * 7));
        }
        return p;
    }

    std::filesystem::path dir_;
};

TEST_F(NavigatorTest, ResolvesAgainstTheBaseDirectory) {
    // The base counts as a folder: "a.swf" lands inside m instead of replacing it, and "../b.swf"
    // climbs out of it.
    NullNavigatorBackend nav(dir_ / "m");
    // Built from the plain path, so the expected texts hold only while the temporary folder's path
    // has no characters that a URL escapes.
    std::string base = "file://" + dir_.string();
    struct Case {
        const char* input;
        std::string expected;
    } cases[] = {
        {"a.swf", base + "/m/a.swf"},
        {"../b.swf", base + "/b.swf"},
        {"http://example.com/x.swf", "http://example.com/x.swf"},
        {"sub/c.swf?x=1#f", base + "/m/sub/c.swf?x=1#f"},
    };
    for (const auto& c : cases) {
        auto url = nav.resolve_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->as_str(), c.expected) << c.input;
    }
}

TEST_F(NavigatorTest, DirectoryUrlsEscapeWhatAPathSegmentCannotHold) {
    auto url = directory_file_url("/tmp/a b/100%/#x");
    ASSERT_TRUE(url);
    // An unescaped # would start a fragment, and a bare % would read as an escape. The result ends
    // in a slash, so that relative URLs resolve inside the folder, and the conversion back to a
    // path below undoes the escapes.
    EXPECT_EQ(url->as_str(), "file:///tmp/a%20b/100%25/%23x/");
    EXPECT_EQ(file_url_to_path(*url), std::filesystem::path("/tmp/a b/100%/#x/"));
    EXPECT_FALSE(directory_file_url("relative/dir"));
}

TEST_F(NavigatorTest, FetchFailuresCarryTheirUrlAndText) {
    // Without a base only absolute URLs can be resolved, so the file URLs below get as far as the
    // path step while "movie.swf" stops at parsing.
    NullNavigatorBackend no_base;
    NullNavigatorBackend with_base(dir_);
    struct Case {
        NullNavigatorBackend* nav;
        const char* request;
        std::string url;
        std::string message;
    } cases[] = {
        {&no_base, "movie.swf", "movie.swf", "Invalid URL movie.swf: relative URL without a base"},
        {&with_base, "http://example.com/x.swf", "http://example.com/x.swf",
         "NullNavigatorBackend can't fetch non-local URL http://example.com/x.swf"},
        {&no_base, "file://example.com/a.swf?q", "file://example.com/a.swf?q",
         "Unable to create path out of URL file://example.com/a.swf?q"},
        {&no_base, "file://127.0.0.1/a.swf", "file://127.0.0.1/a.swf",
         "Unable to create path out of URL file://127.0.0.1/a.swf"},
    };
    for (const auto& c : cases) {
        FetchResult result = run_now(c.nav->fetch(Request::get(c.request)));
        ASSERT_FALSE(result) << c.request;
        // The error names the URL even when it couldn't be parsed; then it is the request's own
        // text.
        EXPECT_EQ(result.error().url, c.url);
        const auto* fetch_error = result.error().error.get<loader::Error::FetchError>();
        // get() gives null for another kind of error, so this must stop the test before the
        // message is read.
        ASSERT_NE(fetch_error, nullptr);
        EXPECT_EQ(fetch_error->message, c.message);
    }
}

TEST_F(NavigatorTest, LocalhostAndEscapedPathsReachTheFileAndKeepQueryAndFragment) {
    write("a b.swf", 10);
    NullNavigatorBackend nav;
    for (std::string host : {"", "localhost"}) {
        std::string url = "file://" + host + dir_.string() + "/a%20b.swf?x=1#f";
        FetchResult result = run_now(nav.fetch(Request::get(url)));
        ASSERT_TRUE(result) << url;
        // The cast is unchecked and relies on this navigator answering file URLs with a
        // LocalResponse.
        auto& response = static_cast<LocalResponse&>(**result);
        // The path has its escapes decoded and carries neither query nor fragment, while the URL
        // keeps all three.
        EXPECT_EQ(response.path(), dir_ / "a b.swf");
        EXPECT_EQ(response.url(), "file://" + dir_.string() + "/a%20b.swf?x=1#f");
        EXPECT_EQ(response.status(), 0);
        EXPECT_FALSE(response.redirected());
        EXPECT_FALSE(response.text_encoding());
    }
}

TEST_F(NavigatorTest, ReadsInChunksOf4096Bytes) {
    write("big.swf", 10000);
    NullNavigatorBackend nav(dir_);
    FetchResult result = run_now(nav.fetch(Request::get("big.swf")));
    ASSERT_TRUE(result);
    // Takes ownership out of the result, because body() further down consumes the response.
    std::unique_ptr<SuccessResponse> response = std::move(*result);
    auto length = response->expected_length();
    ASSERT_TRUE(length);
    EXPECT_EQ(*length, std::optional<uint64_t>(10000));
    std::vector<std::size_t> sizes;
    std::vector<uint8_t> all;
    for (;;) {
        auto chunk = run_now(response->next_chunk());
        ASSERT_TRUE(chunk);
        // An empty optional marks the end of the file; a failed read would instead show in the
        // outer result, which is checked first.
        if (!*chunk) {
            break;
        }
        sizes.push_back((*chunk)->size());
        all.insert(all.end(), (*chunk)->begin(), (*chunk)->end());
    }
    // 10000 - 2 * 4096 = 1808 bytes are left for the last chunk.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808}));
    // The body is read whole from the file again, independent of the chunks.
    auto body = run_now(SuccessResponse::body(std::move(response)));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, all);
}

TEST_F(NavigatorTest, ReadingHappensWhenTheChunkIsAskedFor) {
    std::filesystem::path p = write("grow.swf", 3);
    NullNavigatorBackend nav(dir_);
    FetchResult result = run_now(nav.fetch(Request::get("grow.swf")));
    ASSERT_TRUE(result);
    // The task is made here but not resumed until the file's name is gone. An open file stays
    // readable after its name is removed, so the test holds only if the file has been opened by
    // the time next_chunk() returns.
    Task<std::expected<std::optional<std::vector<uint8_t>>, loader::Error>> first = (*result)->next_chunk();
    std::filesystem::remove(p);  // already open and read
    auto chunk = run_now(std::move(first));
    ASSERT_TRUE(chunk && *chunk);
    EXPECT_EQ((*chunk)->size(), 3u);
}

TEST_F(NavigatorTest, EmptyAndMissingFiles) {
    write("empty.swf", 0);
    NullNavigatorBackend nav(dir_);

    FetchResult empty = run_now(nav.fetch(Request::get("empty.swf")));
    ASSERT_TRUE(empty);
    auto empty_length = (*empty)->expected_length();
    ASSERT_TRUE(empty_length);
    EXPECT_EQ(*empty_length, std::optional<uint64_t>(0));
    auto none = run_now((*empty)->next_chunk());
    ASSERT_TRUE(none);
    // An empty file ends at once, without first giving a chunk of no bytes.
    EXPECT_FALSE(*none);

    // A missing file is no fetch failure: reading it is.
    FetchResult missing = run_now(nav.fetch(Request::get("missing.swf")));
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)->status(), 0);
    auto length = (*missing)->expected_length();
    ASSERT_FALSE(length);
    // The same missing file shows up as different kinds of error: the length gives an IoError with
    // the system's code, the chunk a FetchError with only a text.
    ASSERT_TRUE(length.error().is<loader::Error::IoError>());
    EXPECT_EQ(length.error().get<loader::Error::IoError>()->error.value(), ENOENT);
    auto chunk = run_now((*missing)->next_chunk());
    ASSERT_FALSE(chunk);
    EXPECT_TRUE(chunk.error().is<loader::Error::FetchError>());
    // Comes last because it moves the response away.
    auto body = run_now(SuccessResponse::body(std::move(*missing)));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().to_string(), "Could not fetch: \"No such file or directory (os error 2)\"");
}

TEST_F(NavigatorTest, SocketsFailAtOnce) {
    NullNavigatorBackend nav;
    auto [out_tx, out_rx] = channel<std::vector<uint8_t>>();
    auto [ev_tx, ev_rx] = channel<SocketAction>();
    // The receiving end of the outgoing data moves into the navigator, while the test keeps its
    // sender and the receiver of events to watch both directions.
    nav.connect_socket("example.com", 80, std::chrono::seconds(5), SocketHandle{3, 7}, std::move(out_rx),
                       ev_tx);
    auto event = ev_rx.try_recv();
    ASSERT_TRUE(event);
    const auto* connect = std::get_if<SocketAction::Connect>(&event->value);
    ASSERT_NE(connect, nullptr);
    // The event repeats the caller's handle, which is how a caller can tell its connections apart.
    EXPECT_EQ(connect->handle, (SocketHandle{3, 7}));
    EXPECT_EQ(connect->state, ConnectionState::Failed);
    // The failure is the only event; nothing follows it, not even a close.
    EXPECT_FALSE(ev_rx.try_recv());
    // Sending fails once the receiver is destroyed, so a caller learns that nobody will read its
    // data.
    EXPECT_FALSE(out_tx.send({1}));  // the navigator let go of the outgoing data
}

TEST(NullSpawner, RunsTasksOnItsExecutorAndLogsFailures) {
    std::ostringstream log_text;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    auto log = logger("vindle_core::backend::navigator");
    // The sink refers to the local log_text, so it has to come off the logger before the test
    // returns. Keep checks that can leave early out of the part in between.
    log->sinks().push_back(sink);

    auto executor = std::make_shared<LocalExecutor>();
    NullNavigatorBackend nav({}, NullSpawner(executor));
    int ran = 0;
    // The lambda takes ran as a parameter and captures nothing. The lambda object dies at the end
    // of this statement, before the task runs, and a capture would die with it; a parameter is
    // kept in the coroutine's own frame.
    nav.spawn_future([](int& ran) -> LoadTask {
        ++ran;
        co_return std::unexpected(loader::Error(loader::Error::Cancelled{}));
    }(ran));
    // Spawning only queues the task; its body starts when the executor runs.
    EXPECT_EQ(ran, 0);
    executor->run_until_idle();
    EXPECT_EQ(ran, 1);
    log->sinks().pop_back();
    EXPECT_NE(log_text.str().find("Asynchronous error occurred: Load cancelled"), std::string::npos);
}

TEST(NullSpawner, DropsTasksWhenItsExecutorIsGone) {
    auto nav = NullNavigatorBackend::with_discarded_executor();
    int ran = 0;
    nav->spawn_future([](int& ran) -> LoadTask {
        ++ran;
        co_return std::expected<void, loader::Error>();
    }(ran));
    // With no executor left the task is dropped without running, and spawning it must not crash.
    EXPECT_EQ(ran, 0);
}

TEST(ValueSets, SocketModeNamesAndHelpTexts) {
    auto values = socket_mode_cli_values();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1].help, "Refuse all socket connection requests");
    EXPECT_EQ(to_cli(SocketMode::Ask), "ask");
    EXPECT_EQ(socket_mode_from_cli("allow"), SocketMode::Allow);
    // Names must match exactly, including case.
    EXPECT_EQ(socket_mode_from_cli("Allow"), std::nullopt);
}

TEST(LoaderError, DisplayAndDebugTexts) {
    using E = loader::Error;
    // The display text is a sentence for people, and the debug text spells out the variant with
    // its fields, strings quoted and escaped. FetchError quotes its message in both, so a quote or
    // line break in it appears as an escape even in the display text.
    struct Case {
        E error;
        std::string display;
        std::string debug;
    } cases[] = {
        {E::Cancelled{}, "Load cancelled", "Cancelled"},
        {E::HttpNotOk{"http://a/b", 404, true, 12},
         "HTTP Status is not OK: http://a/b status: 404 redirected: true length: 12",
         "HttpNotOk(\"http://a/b\", 404, true, 12)"},
        {E::InvalidDomain{"x.y"}, "Domain resolution failure: x.y", "InvalidDomain(\"x.y\")"},
        {E::BlockedHost{"h"}, "Blocked host: h", "BlockedHost(\"h\")"},
        {E::UnexpectedData{ContentType::Swf, ContentType::JpegXr},
         "Unexpected content of type JPEG-XR, expected SWF", "UnexpectedData(Swf, JpegXr)"},
        {E::FetchError{"say \"hi\"\n"}, "Could not fetch: \"say \\\"hi\\\"\\n\"",
         "FetchError(\"say \\\"hi\\\"\\n\")"},
        {E::Avm1Error{"boom"}, "Error running avm1 script: boom", "Avm1Error(\"boom\")"},
        {E::IoError{std::error_code(ENOENT, std::system_category())},
         "System I/O error: No such file or directory (os error 2)",
         "IoError(Os { code: 2, message: \"No such file or directory\" })"},
        {E::ParseIntError{ParseIntError::InvalidDigit},
         "Cannot parse integer value: invalid digit found in string",
         "ParseIntError(ParseIntError { kind: InvalidDigit })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.display);
        EXPECT_EQ(c.error.debug_string(), c.debug);
    }
    // The display text leaves out the render error held inside.
    EXPECT_EQ(E(E::InvalidBitmap{render::Error{}}).to_string(), "Invalid bitmap");
    EXPECT_EQ(debug_string(ContentType::Unknown), "Unknown");
}

}  // namespace
}  // namespace vindle
