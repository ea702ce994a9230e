// FileReference and FileReferenceList in a player: JavaScript-subset movies
// (compiled by tests/tools/js2avm1) browse, download and upload through a
// scripted dialog host and a navigator that answers each test host its way;
// the listeners' calls are read back from the trace output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"
#include "core/backend/navigator.hpp"
#include "core/loader/file_dialog.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"

namespace vindle::avm1 {
namespace {

using loader::ScriptedDialogAnswers;
using loader::ScriptedDialogRequest;
using loader::ScriptedDialogUiBackend;
using testing::run_source_tool;

// The player owns its log backend, so the lines go into a vector shared with FilePlayer, where
// they can be read at any time.
class SharedLog final : public LogBackend {
public:
    explicit SharedLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// Local files as the null navigator serves them; the test hosts answer:
// ok.test with the file named by the URL's last segment, missing.test with
// HTTP 404 and 512 bytes, reset.test with a transfer error, and
// nowhere.invalid with an unknown domain. Every request is recorded.
class TestHostsNavigator final : public NavigatorBackend {
public:
    TestHostsNavigator(std::filesystem::path dir, NullSpawner spawner,
                       std::shared_ptr<std::vector<Request>> requests)
        : dir_(dir), inner_(dir, std::move(spawner)), requests_(std::move(requests)) {}

    // Navigation is ignored, so requests_ holds only what goes through fetch.
    void navigate_to_url(std::string_view, std::string_view,
                         std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    void navigate_to_url_normalized(std::string_view, std::string_view,
                                    std::optional<std::pair<NavigationMethod, FormVariables>>) override {}
    Task<FetchResult> fetch(Request request) override {
        // Recorded before the host is looked at, so requests that end in an error are counted too.
        // A copy is stored, because the request is still needed below.
        requests_->push_back(request);
        auto url = url::Url::parse(request.url);
        // A URL that does not parse, or has no host, gives an empty name. That matches no test
        // host, so the request falls through to the null navigator, which is how "movie.swf" gets
        // loaded.
        const std::string host = url && url->host_str() ? *url->host_str() : std::string();
        // Wraps an error in a task that is already finished, with the request's URL in the
        // response, so a failure takes the same asynchronous path as a success.
        auto fail = [&](loader::Error e) {
            return async_return<FetchResult>(std::unexpected(ErrorResponse{request.url, std::move(e)}));
        };
        if (host == "ok.test") return fetch_path(request.url, dir_ / loader::download_file_name(*url));
        // The 512 is the length that the download_404 case expects back as "onProgress 512 512",
        // so the two have to change together.
        if (host == "missing.test")
            return fail(loader::Error(loader::Error::HttpNotOk{"Got 404 Not Found", 404, false, 512}));
        if (host == "reset.test") return fail(loader::Error::fetch_error("connection reset"));
        if (host == "nowhere.invalid") return fail(loader::Error(loader::Error::InvalidDomain{request.url}));
        return inner_.fetch(std::move(request));
    }
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view url) const override {
        return inner_.resolve_url(url);
    }
    void spawn_future(LoadTask task) override { inner_.spawn_future(std::move(task)); }
    Executor* task_executor() const override { return inner_.task_executor(); }
    url::Url pre_process_url(url::Url url) const override { return url; }
    void connect_socket(std::string host, uint16_t port, std::chrono::milliseconds timeout,
                        SocketHandle handle, Receiver<std::vector<uint8_t>> outgoing,
                        Sender<SocketAction> events) override {
        inner_.connect_socket(std::move(host), port, timeout, handle, std::move(outgoing), std::move(events));
    }

private:
    std::filesystem::path dir_;
    NullNavigatorBackend inner_;
    std::shared_ptr<std::vector<Request>> requests_;
};

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, not as an error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a whole movie in its constructor: it sets up a folder, compiles the source, scripts the
// dialog answers, loads the movie and plays a few frames. A test then only looks at traces,
// requests, dialogs and files, all of which have to be read before the object is destroyed, since
// the folder goes with it.
class FilePlayer {
public:
    FilePlayer(const std::string& js, const std::string& pick, const std::string& save_as,
               const std::vector<std::pair<std::string, std::string>>& files = {}, uint8_t swf = 8) {
        // The process id separates test processes running at the same time, and the counter
        // separates the players within one process, so no two of them share a folder.
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-file-reference-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        auto movie = run_source_tool("js2avm1", js, " --swf " + std::to_string(swf) + " -o /dev/stdout");
        // The stream is a temporary that closes at the end of the statement, so the movie is
        // complete on disk before it is fetched.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        // Written by size rather than as a C string, because served_bytes() begins with a zero
        // byte.
        for (const auto& [name, bytes] : files)
            std::ofstream(dir_ / name, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ScriptedDialogAnswers answers;
        // Picks and save places are named relative to the movie's folder.
        auto in_dir = [&](std::string text) {
            // The words "cancel" and "error" are answers, not file names, and must not gain a
            // folder. Absolute paths stay as they are, which lets a test name a place outside its
            // folder.
            if (text.empty() || text == "cancel" || text == "error" || text.starts_with("/")) return text;
            std::string out;
            size_t start = 0;
            // Splits at the commas and puts the folder before each name: "photo.png,b.txt" becomes
            // "<dir>/photo.png,<dir>/b.txt". The "<=" lets the loop see an empty last item, so ","
            // stays ",", the answer for a dialog in which an empty list was chosen.
            while (start <= text.size()) {
                size_t comma = text.find(',', start);
                if (comma == std::string::npos) comma = text.size();
                std::string item = text.substr(start, comma - start);
                // The test on start adds the comma even while out is still empty, which happens
                // when the first item was empty.
                if (!out.empty() || start > 0) out += ",";
                if (!item.empty()) out += (dir_ / item).string();
                start = comma + 1;
            }
            return out;
        };
        // An empty argument sets no answer at all, which is different from "cancel": browse() and
        // download() then return false instead of reporting a cancelled dialog.
        if (!pick.empty()) answers.parse_pick(in_dir(pick));
        if (!save_as.empty()) answers.parse_save_as(in_dir(save_as));
        auto ui =
            std::make_unique<ScriptedDialogUiBackend>(std::make_unique<NullUiBackend>(), std::move(answers));
        // Taken before the backend is moved into the builder. The player owns it from then on, so
        // the pointer is good only as long as player_ is.
        ui_ = ui.get();
        player_ =
            PlayerBuilder()
                .with_navigator(std::make_unique<TestHostsNavigator>(dir_, NullSpawner(executor_), requests_))
                .with_log(std::make_unique<SharedLog>(traces_))
                .with_ui(std::move(ui))
                .with_hooks(frame_hooks_with_avm1())
                .build();
        // The load only queues work; the executor has to run before there is a movie to play.
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        executor_->run_until_idle();
        // Forgets the request for the movie itself, so a test that expects one request counts only
        // those made by the script.
        requests_->clear();
        // Dialog answers and transfers are tasks on the executor, so each frame is followed by a
        // full drain. Three frames also give the onEnterFrame handlers in some tests a chance to
        // see the result of a dialog. The lock is a temporary, released before the executor runs,
        // so the tasks can take it themselves.
        for (int i = 0; i < 3; ++i) {
            player_->lock()->run_frame();
            executor_->run_until_idle();
        }
    }
    ~FilePlayer() {
        // The player goes before this object's hold on the executor, and both before the folder,
        // so nothing that still uses the files outlives them. The error code overload keeps a
        // failed removal from throwing out of the destructor.
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Joins the lines with "|". The bar is left out while the text is still empty, so an empty
    // first line leaves no mark in the result.
    std::string traces() const {
        std::string out;
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        return out;
    }
    const std::vector<Request>& requests() const { return *requests_; }
    const ScriptedDialogUiBackend& ui() const { return *ui_; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<Request>> requests_ = std::make_shared<std::vector<Request>>();
    // Not owned; it points into the backend held by the player.
    ScriptedDialogUiBackend* ui_ = nullptr;
    SharedPlayerRef player_;
};

// A listener that traces every event of the file classes, on the prototype's
// broadcaster through `fr`.
const std::string LISTENER = R"(
var l = {};
l.onSelect = function (f) { trace("onSelect " + f.name + " " + (f == fr)); };
l.onCancel = function (f) { trace("onCancel " + f.name + " " + (f == fr)); };
l.onOpen = function (f) { trace("onOpen " + (f == fr)); };
l.onProgress = function (f, a, b) { trace("onProgress " + a + " " + b); };
l.onComplete = function (f) { trace("onComplete " + f.size); };
l.onIOError = function (f, x) { trace("onIOError " + typeof x); };
l.onHTTPError = function (f, x) { trace("onHTTPError " + typeof x); };
var fr = new flash.net.FileReference();
fr.addListener(l);
)";

// Five bytes in all, which is where the sizes and the "onProgress 5 5" in the expectations come
// from.
const std::vector<std::pair<std::string, std::string>> PHOTO = {{"photo.png", "\x89PNG!"}};

// A thousand bytes counting from 0 to 250 and starting over. The period of 251 does not divide the
// usual power-of-two block sizes, so a block that is lost or put in the wrong place changes the
// content. Zero and high bytes are included, so treating the data as text would show as well.
std::string served_bytes() {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += char(i % 251);
    return s;
}

// The js text runs after LISTENER, so it can use fr and l and replace single handlers. An empty
// pick or save_as leaves that dialog without an answer.
struct EventCase {
    const char* name;
    std::string js;
    std::string pick, save_as;
    std::string expected;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class FileReferenceEvents : public ::testing::TestWithParam<EventCase> {};

// Both files exist for every case, so a case picks what it needs by name. The comparison covers
// the whole trace, and an event that is extra, missing or out of order fails it.
TEST_P(FileReferenceEvents, ListenersHearInOrder) {
    const EventCase& c = GetParam();
    FilePlayer p(LISTENER + c.js, c.pick, c.save_as,
                 {{"photo.png", "\x89PNG!"}, {"served.bin", served_bytes()}});
    EXPECT_EQ(p.traces(), c.expected);
}

// Replaces the onSelect of LISTENER, since an upload needs a chosen file and so has to start from
// the selection. It reads the global URL, which must be set before the dialog is answered.
const std::string UPLOAD_ON_SELECT =
    "l.onSelect = function (f) { trace(\"onSelect \" + f.name); trace(\"upload \" + f.upload(URL)); };"
    "trace(\"browse \" + fr.browse());";

// Puts the definition of URL in front of the script that uses it. The address is pasted in
// unescaped, so it must not contain quotes or backslashes.
std::string upload_to(const std::string& url) { return "var URL = \"" + url + "\";" + UPLOAD_ON_SELECT; }

// The result of browse() or download() is traced ahead of any event, so the dialog is answered
// only after the call has returned. A dialog that ends in an error fires nothing, while a
// cancelled one fires onCancel. Downloads and uploads differ on failure: an unknown domain skips
// onOpen for a download but not for an upload, and HTTP 404 gives onIOError followed by onProgress
// for a download, but onHTTPError after onProgress for an upload. The last two rows let a handler
// throw: an error in onOpen ends the download, while one in onSelect leaves name and size set.
const EventCase EVENT_CASES[] = {
    {"browse_select", "trace(\"browse \" + fr.browse());", "photo.png", "",
     "browse true|onSelect photo.png true"},
    {"browse_cancel", "trace(\"browse \" + fr.browse());", "cancel", "",
     "browse true|onCancel undefined true"},
    {"browse_error", "trace(\"browse \" + fr.browse());", "error", "", "browse true"},
    {"browse_no_dialog", "trace(\"browse \" + fr.browse());", "", "", "browse false"},
    {"listeners_shared_through_the_prototype",
     "var fr2 = new flash.net.FileReference(); l.onSelect = function (f) { trace(\"onSelect \" + (f == "
     "fr2)); };"
     "trace(\"browse \" + fr2.browse());",
     "photo.png", "", "browse true|onSelect true"},
    {"download_200", "trace(\"download \" + fr.download(\"http://ok.test/served.bin\"));", "", "out.bin",
     "download true|onSelect out.bin true|onOpen true|onProgress 1000 1000|onComplete 1000"},
    {"download_cancel", "trace(\"download \" + fr.download(\"http://ok.test/served.bin\"));", "", "cancel",
     "download true|onCancel undefined true"},
    {"download_dialog_error", "trace(\"download \" + fr.download(\"http://ok.test/served.bin\"));", "",
     "error", "download true"},
    {"download_404", "trace(\"download \" + fr.download(\"http://missing.test/x.bin\"));", "", "x.bin",
     "download true|onSelect x.bin true|onOpen true|Error opening URL 'http://missing.test/x.bin'|onIOError "
     "undefined|onProgress 512 512"},
    {"download_reset", "trace(\"download \" + fr.download(\"http://reset.test/x.bin\"));", "", "x.bin",
     "download true|onSelect x.bin true|onOpen true|Error opening URL 'http://reset.test/x.bin'|onIOError "
     "undefined"},
    {"download_invalid_domain", "trace(\"download \" + fr.download(\"http://nowhere.invalid/x.bin\"));", "",
     "x.bin",
     "download true|onSelect x.bin true|Error opening URL 'http://nowhere.invalid/x.bin'|onIOError "
     "undefined"},
    {"download_unwritable_place", "trace(\"download \" + fr.download(\"http://ok.test/served.bin\"));", "",
     "/proc/vindle-download.bin",
     "download true|onSelect vindle-download.bin true|onOpen true|onIOError undefined"},
    {"download_refusals",
     "trace(fr.download()); trace(fr.download(\"not a url\")); trace(fr.download(\"http://ok.test/a\"));", "",
     "", "false|false|false"},
    {"upload_200", upload_to("http://ok.test/up"), "photo.png", "",
     "browse true|onSelect photo.png|upload true|onOpen true|onProgress 5 5|onComplete 5"},
    {"upload_404", upload_to("http://missing.test/up"), "photo.png", "",
     "browse true|onSelect photo.png|upload true|onOpen true|onProgress 5 5|onHTTPError undefined"},
    {"upload_reset", upload_to("http://reset.test/up"), "photo.png", "",
     "browse true|onSelect photo.png|upload true|onOpen true|onIOError undefined"},
    {"upload_invalid_domain", upload_to("http://nowhere.invalid/up"), "photo.png", "",
     "browse true|onSelect photo.png|upload true|onOpen true|onIOError undefined"},
    {"upload_ftp", upload_to("ftp://ok.test/up"), "photo.png", "",
     "browse true|onSelect photo.png|upload false"},
    {"upload_without_file", "trace(fr.upload(\"http://ok.test/up\")); trace(fr.upload());", "", "",
     "false|false"},
    {"onOpen_error_stops_the_download",
     "l.onOpen = function (f) { trace(\"onOpen\"); throw \"no\"; };"
     "trace(\"download \" + fr.download(\"http://ok.test/served.bin\"));",
     "", "out.bin", "download true|onSelect out.bin true|onOpen"},
    {"onSelect_error_keeps_the_copied_file",
     "l.onSelect = function (f) { throw \"no\"; }; fr.browse();"
     "this.onEnterFrame = function () {"
     "  if (fr.name != undefined) { trace(fr.name + \" \" + fr.size); delete this.onEnterFrame; } };",
     "photo.png", "", "photo.png 5"},
};

// The case names become part of the test names, so they must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FileReferenceEvents, ::testing::ValuesIn(EVENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows one successful download to the end: the events, the facts read from the finished file,
// the bytes on disk and the request. The three directory entries are movie.swf, served.bin and
// out.bin; a temporary file left behind would make a fourth.
TEST(FileReference, DownloadWritesTheServedFileAndItsFacts) {
    FilePlayer p(LISTENER +
                     "l.onComplete = function (f) { trace(f.size + \" \" + f.type + \" \" + "
                     "typeof f.modificationDate.getTime()); };"
                     "fr.download(\"http://ok.test/served.bin\");",
                 "", "out.bin", {{"served.bin", served_bytes()}});
    // The type is the extension with its dot, taken from the chosen name out.bin. The date is
    // checked only for being a number, since its value depends on when the test runs.
    EXPECT_EQ(p.traces(), "onSelect out.bin true|onOpen true|onProgress 1000 1000|1000 .bin number");
    EXPECT_EQ(read_file(p.dir() / "out.bin"), served_bytes());
    // Only the chosen file and the served one are left: the temporary file was renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.dir()), {}), 3);
    ASSERT_EQ(p.requests().size(), 1u);
    EXPECT_EQ(p.requests()[0].method, NavigationMethod::Get);
    EXPECT_EQ(p.requests()[0].url, "http://ok.test/served.bin");
}

// The request has to wait for a successful dialog answer. The dialog must also be closed exactly
// once on both paths, including "error", where the listener hears nothing.
TEST(FileReference, FailedOrCancelledSaveDialogSendsNoRequest) {
    for (const char* answer : {"cancel", "error"}) {
        FilePlayer p(LISTENER + "fr.download(\"http://ok.test/served.bin\");", "", answer);
        EXPECT_TRUE(p.requests().empty()) << answer;
        EXPECT_EQ(p.ui().closed_dialogs(), 1) << answer;
    }
}

// An exception in onOpen must stop the download before the chosen file is created. The two entries
// left are movie.swf and served.bin, so no temporary file remains either.
TEST(FileReference, OpenErrorWritesNothing) {
    FilePlayer p(
        LISTENER + "l.onOpen = function (f) { throw \"no\"; }; fr.download(\"http://ok.test/served.bin\");",
        "", "out.bin", {{"served.bin", served_bytes()}});
    EXPECT_FALSE(std::filesystem::exists(p.dir() / "out.bin"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.dir()), {}), 2);
}

// The suggested name is the last segment of the URL, without the query and with its percent
// escapes kept; a URL ending in a slash gives an empty name. A second argument takes precedence
// even when it is undefined, which turns into the text "undefined". The title names the domain,
// and a numeric address has none.
TEST(FileReference, DownloadDialogOffersTheNameAndTitle) {
    FilePlayer p(
        "var fr = new flash.net.FileReference();"
        "fr.download(\"http://ok.test/dir/\");"
        "fr.download(\"http://ok.test/a%20b.bin?q=1\");"
        "fr.download(\"http://127.0.0.1/x\", \"given.txt\");"
        "fr.download(\"http://ok.test/\", undefined);",
        "", "");
    // No answers are scripted, so each download is refused, yet the dialog requests are recorded
    // and can be examined.
    const auto& r = p.ui().requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].file_name, "");
    EXPECT_EQ(r[0].title, "Select location for download from ok.test");
    EXPECT_EQ(r[1].file_name, "a%20b.bin");
    EXPECT_EQ(r[2].file_name, "given.txt");
    EXPECT_EQ(r[2].title, "Select location for download from <unknown domain>");
    EXPECT_EQ(r[3].file_name, "undefined");
}

// Checks what is handed to the navigator: a POST whose body pair holds the form and its content
// type, with no extra headers.
TEST(FileReference, UploadPostsTheMultipartForm) {
    FilePlayer p(LISTENER + upload_to("http://ok.test/up"), "photo.png", "", PHOTO);
    ASSERT_EQ(p.requests().size(), 1u);
    const Request& r = p.requests()[0];
    EXPECT_EQ(r.method, NavigationMethod::Post);
    EXPECT_EQ(r.url, "http://ok.test/up");
    ASSERT_TRUE(r.body.has_value());
    EXPECT_EQ(r.body->second, loader::UPLOAD_CONTENT_TYPE);
    const std::string data = "\x89PNG!";
    // The expected body comes from the same upload_body() that the library offers, so this pins
    // the file's bytes and name but not the layout of the form itself.
    EXPECT_EQ(r.body->first,
              loader::upload_body(std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end()),
                                  "photo.png"));
    EXPECT_TRUE(r.headers.empty());
}

// The file's bytes stay the reference's own after an upload, and a download
// makes the downloaded bytes its own: a second upload sends them whole, over
// a file of any size that was there before; until the download is in place
// the reference holds the bytes of the file that was there.
TEST(FileReference, UploadsAgainAndAfterADownloadSendTheWholeFile) {
    // The counter lets only the first onComplete start an upload. Without it each finished upload
    // would begin another one and the executor would never become idle.
    const std::string again =
        "var n = 0; l.onComplete = function (f) { if (n++ == 0) f.upload(\"http://ok.test/up\"); };";
    const std::string download = "fr.download(\"http://ok.test/served.bin\");";
    // The upload opens too: only the download's onOpen uploads.
    const std::string upload_on_open =
        "var u = 0; l.onOpen = function (f) { if (u++ == 0) f.upload(\"http://ok.test/up\"); };";
    // Fills a file with bytes that step by 13 from the seed, wrapping as they go. A different seed
    // gives different content, so bytes left over from the old file cannot pass for downloaded
    // ones.
    const auto pattern = [](size_t size, char seed) {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; ++i) s[i] = char(seed + i * 13);
        return s;
    };
    // sent_name and sent describe the last request only; requests counts all of them, which is two
    // in each case, the first transfer and the upload that follows it.
    struct Case {
        const char* name;
        std::string js, pick, save_as;
        std::string sent_name, sent;
        size_t requests;
        std::string there_before;  // out.bin before the dialog, when not empty
    };
    // The served file has 1000 bytes, so old files of 10, 1000, 1900 and 9000 bytes cover shorter,
    // equal, longer and much longer. A tail of the old file surviving the download would lengthen
    // the upload and fail the comparison. The last case uploads while the download is only
    // opening, so it expects the 1500 old bytes and not the served ones.
    const Case cases[] = {
        {"upload twice", again + upload_to("http://ok.test/up"), "photo.png", "", "photo.png", "\x89PNG!", 2},
        {"download, then upload", again + download, "", "out.bin", "out.bin", served_bytes(), 2},
        {"download over a shorter file", again + download, "", "out.bin", "out.bin", served_bytes(), 2,
         pattern(10, 'a')},
        {"download over a file of its size", again + download, "", "out.bin", "out.bin", served_bytes(), 2,
         pattern(1000, 'b')},
        {"download over a longer file", again + download, "", "out.bin", "out.bin", served_bytes(), 2,
         pattern(1900, 'c')},
        {"download over a much longer file", again + download, "", "out.bin", "out.bin", served_bytes(), 2,
         pattern(9000, 'd')},
        {"upload from onOpen of a download", upload_on_open + download, "", "out.bin", "out.bin",
         pattern(1500, 'e'), 2, pattern(1500, 'e')},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> files = {{"photo.png", "\x89PNG!"},
                                                                  {"served.bin", served_bytes()}};
        // Cases that leave out the last field get an empty string, and then no out.bin exists
        // before the dialog.
        if (!c.there_before.empty()) files.emplace_back("out.bin", c.there_before);
        FilePlayer p(LISTENER + c.js, c.pick, c.save_as, files);
        // Stops here if the count is wrong, since back() on an empty list is undefined, and prints
        // the trace to show how far the movie got.
        ASSERT_EQ(p.requests().size(), c.requests) << c.name << ": " << p.traces();
        const Request& last = p.requests().back();
        EXPECT_EQ(last.method, NavigationMethod::Post) << c.name;
        ASSERT_TRUE(last.body.has_value()) << c.name;
        EXPECT_EQ(last.body->first, loader::upload_body(std::make_shared<const std::vector<uint8_t>>(
                                                            c.sent.begin(), c.sent.end()),
                                                        c.sent_name))
            << c.name;
    }
}

// The bytes contain the text that separates the parts of the form, so the body could not be split
// correctly at the other end. upload() has already returned true by then, and the listener hears
// nothing more: no onOpen, no error and no request.
TEST(FileReference, BoundaryInTheFileSendsNothing) {
    const std::string with_boundary = "abc------------BOUNDARYdef";
    FilePlayer p(LISTENER + upload_to("http://ok.test/up"), "data.bin", "", {{"data.bin", with_boundary}});
    EXPECT_EQ(p.traces(), "browse true|onSelect data.bin|upload true");
    EXPECT_TRUE(p.requests().empty());
}

// Before a file is chosen the getters give undefined, except postData, which starts as an empty
// string and turns what is assigned into text, so 12 reads back as a string. Calling browse on a
// plain object gives undefined rather than false. The properties do not show up in for-in, which
// is why nothing follows "keys ".
TEST(FileReference, GettersBeforeAndAfterABrowse) {
    FilePlayer p(
        "var fr = new flash.net.FileReference();"
        "trace([typeof fr.name, typeof fr.size, typeof fr.type, typeof fr.creator, typeof fr.creationDate,"
        "  typeof fr.modificationDate].join());"
        "trace(\"[\" + fr.postData + \"]\"); fr.postData = 12; trace(fr.postData + \" \" + typeof "
        "fr.postData);"
        "var o = {}; o.browse = fr.browse; trace(o.browse());"
        "trace(flash.net.FileReference.prototype.name);"
        "var keys = []; for (var k in fr) keys.push(k); trace(\"keys \" + keys.join());"
        "var l = {}; fr.addListener(l);"
        "l.onSelect = function (f) { trace([f.name, f.size, f.type, typeof f.creator,"
        "  f.modificationDate instanceof Date].join()); };"
        "fr.browse();",
        "photo.png", "", PHOTO);
    EXPECT_EQ(
        p.traces(),
        "undefined,undefined,undefined,undefined,undefined,undefined|[]|12 string|undefined|undefined|keys "
        "|photo.png,5,.png,undefined,true");
}

// Leaving the argument out is accepted, but passing undefined, null or an empty array is refused.
// Each filter needs a description and an extension that are both non-empty and its own: the
// inherited row finds its description only through __proto__ and is refused. One bad entry, such
// as the 7 after a good filter, rejects the whole list. The number 5 as a description is accepted
// and becomes "5".
TEST(FileReference, BrowseFilterLists) {
    struct Case {
        const char* arg;
        const char* result;
        std::vector<FileFilter> filters;  // when a dialog was asked for
    };
    const Case cases[] = {
        {"", "true", {}},
        {"undefined", "false", {}},
        {"null", "false", {}},
        {"[]", "false", {}},
        {"\"*.png\"", "false", {}},
        {"[\"x\"]", "false", {}},
        {"[{description: \"Images\", extension: \"*.png;*.jpg\"}]",
         "true",
         {{"Images", "*.png;*.jpg", std::nullopt}}},
        {"[{description: \"A\", extension: \"*.a\", macType: \"TEXT\"}, {description: 5, extension: "
         "\"*.b\"}]",
         "true",
         {{"A", "*.a", "TEXT"}, {"5", "*.b", std::nullopt}}},
        {"[{description: \"Images\", extension: \"\"}]", "false", {}},
        {"[{description: \"\", extension: \"*.png\"}]", "false", {}},
        {"[{extension: \"*.png\"}]", "false", {}},
        {"[inherited]", "false", {}},
        {"[{description: \"A\", extension: \"*.a\"}, 7]", "false", {}},
    };
    // The dialog is scripted to be cancelled and no listener is added, so the result of browse()
    // is the only line traced.
    for (const Case& c : cases) {
        FilePlayer p(
            "var fr = new flash.net.FileReference();"
            "var base = {description: \"D\"}; var inherited = {extension: \"*.x\"};"
            "inherited.__proto__ = base;"
            "trace(fr.browse(" +
                std::string(c.arg) + "));",
            "cancel", "");
        EXPECT_EQ(p.traces(), c.result) << c.arg;
        // An accepted call must have opened one dialog with exactly these filters, in order; a
        // refused one must not have opened any.
        if (std::string_view(c.result) == "true") {
            ASSERT_EQ(p.ui().requests().size(), 1u) << c.arg;
            const auto& got = p.ui().requests()[0].filters;
            ASSERT_EQ(got.size(), c.filters.size()) << c.arg;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].description, c.filters[i].description) << c.arg;
                EXPECT_EQ(got[i].extensions, c.filters[i].extensions) << c.arg;
                EXPECT_EQ(got[i].mac_type, c.filters[i].mac_type) << c.arg;
            }
        } else {
            EXPECT_TRUE(p.ui().requests().empty()) << c.arg;
        }
    }
}

// Traces whether the event's target is the list itself, then the number of files and a name:size
// pair for each, as in "onSelect true 2 photo.png:5,b.txt:2". With no files the line ends in a
// blank, because the joined names are empty.
const std::string LIST_LISTENER = R"(
var list = new flash.net.FileReferenceList();
var l = {};
l.onSelect = function (t) {
  var names = [];
  for (var i = 0; i < t.fileList.length; i++) names.push(t.fileList[i].name + ":" + t.fileList[i].size);
  trace("onSelect " + (t == list) + " " + t.fileList.length + " " + names.join());
};
l.onCancel = function (t) { trace("onCancel " + (t == list)); };
list.addListener(l);
)";

// The frame handler waits until fileList is defined, then tries to overwrite and to delete it.
// Getting the same array back afterwards shows that both had no effect. The empty "keys " shows
// that the property is hidden from for-in, and the entries are real FileReference objects with an
// upload method. The handler removes itself, so later frames add no second line.
TEST(FileReferenceList, BrowseMakesAFreshReadOnlyList) {
    FilePlayer p(
        LIST_LISTENER +
            "trace(\"browse \" + list.browse());"
            "this.onEnterFrame = function () { if (list.fileList == undefined) return;"
            "  var first = list.fileList; list.fileList = 5; delete list.fileList;"
            "  var keys = []; for (var k in list) keys.push(k);"
            "  trace(list.fileList.length + \" \" + (list.fileList == first) + \" keys \" + keys.join()"
            "    + \" \" + typeof first[0].upload + \" \" + (first[0] instanceof flash.net.FileReference));"
            "  delete this.onEnterFrame; };",
        "photo.png,b.txt", "", {{"photo.png", "\x89PNG!"}, {"b.txt", "bb"}});
    EXPECT_EQ(p.traces(), "browse true|onSelect true 2 photo.png:5,b.txt:2|2 true keys  function true");
    ASSERT_EQ(p.ui().requests().size(), 1u);
    // The list must ask for a dialog that takes several files, not the single-file kind.
    EXPECT_EQ(p.ui().requests()[0].kind, ScriptedDialogRequest::Kind::OpenMultiple);
}

// Choosing an empty list is still a selection: "," reaches onSelect with zero files, unlike
// "cancel", which reaches onCancel. An error ends silently, and without a scripted answer browse()
// returns false. The last line has an answer ready but passes an empty filter array, so the call
// is refused before any dialog could report a cancel.
TEST(FileReferenceList, EmptyListCancelAndError) {
    EXPECT_EQ(FilePlayer(LIST_LISTENER + "trace(list.browse());", ",", "").traces(), "true|onSelect true 0 ");
    EXPECT_EQ(FilePlayer(LIST_LISTENER + "trace(list.browse());", "cancel", "").traces(),
              "true|onCancel true");
    EXPECT_EQ(FilePlayer(LIST_LISTENER + "trace(list.browse());", "error", "").traces(), "true");
    EXPECT_EQ(FilePlayer(LIST_LISTENER + "trace(list.browse());", "", "").traces(), "false");
    EXPECT_EQ(FilePlayer(LIST_LISTENER + "trace(list.browse([]));", "cancel", "").traces(), "false");
}

}  // namespace
}  // namespace vindle::avm1
