// The fetch of file: URLs while a bundle plays.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "frontend-utils/backends/navigator/tests/support.hpp"
#include "frontend-utils/content.hpp"

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;
using test::Backend;
using test::run_task;

// The static is filled on the first call by running the Python generator, so later calls only hand
// back the path. The process id in the folder name keeps runs at the same time apart, and
// remove_all clears what an earlier process with the same id left behind.
const fs::path& bundle_fixtures() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vindle-bundle-fetch-" + std::to_string(::getpid()));
        fs::remove_all(d);
        std::string command = "python3 " + std::string(VINDLE_SOURCE_DIR) +
                              "/frontend-utils/tests/make_bundles.py '" + d.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return d;
    }();
    return dir;
}

TEST(BundleFetch, FileUrlsReadTheBundleContentWhateverTheirFolder) {
    for (const char* name : {"good.vndl", "dir"}) {
        SCOPED_TRACE(name);
        auto bundle = Bundle::from_path(bundle_fixtures() / name);
        ASSERT_TRUE(bundle) << bundle.error().to_string();
        // Copied out first, because the bundle itself is moved into the content two lines below
        // and its information can't be relied on afterwards.
        url::Url movie = bundle->information.url;
        NavigatorOptions options(*url::Url::parse("file:///"));
        options.content = PlayingContent::bundle(movie, std::move(*bundle));
        Backend backend(std::move(options));
        struct Case {
            std::string url;
            std::string body;  // empty: the message of the failure
            std::string message;
        } cases[] = {
            {"file:///movie.swf", "FWS-movie", ""},
            {"movie.swf?level=2", "FWS-movie", ""},
            {"file:///elsewhere/../a%20b.swf", "spaced", ""},
            {"file:///sub/x.txt", std::string(5000, 'x'), ""},
            {"file:///missing.swf", "", "No such file or directory (os error 2)"},
            {"file:///bad%FF.swf", "", "invalid utf-8 sequence of 1 bytes from index 3"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url);
            auto result = run_task(*backend.executor, backend.navigator->fetch(Request::get(c.url)));
            // Stands before the branch, so it holds for the failed fetches as well as for the
            // answered ones.
            EXPECT_TRUE(backend.host->opened.empty());
            if (c.body.empty()) {
                ASSERT_FALSE(result.has_value());
                const auto* e = result.error().error.get<loader::Error::FetchError>();
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->message, c.message);
                continue;
            }
            ASSERT_TRUE(result.has_value()) << result.error().error.to_string();
            EXPECT_EQ((*result)->status(), 0);
            if (c.url.find('?') != std::string::npos) {
                EXPECT_EQ((*result)->url(), "file:///movie.swf?level=2");
            }
            // The body call takes the response by move, so status and URL have to be checked
            // before it.
            auto body = run_task(*backend.executor, SuccessResponse::body(std::move(*result)));
            ASSERT_TRUE(body.has_value());
            EXPECT_EQ(std::string(body->begin(), body->end()), c.body);
        }
    }
}

}  // namespace
}  // namespace vindle::frontend_utils
