// The empty movies a clip shows while a load is pending and after it failed.

#include <gtest/gtest.h>

#include "core/builtin_movies.hpp"
#include "core/movie/sandbox.hpp"

namespace vindle {
namespace {

// Checks the placeholder movies made by the three builders in builtin_movies in two layers. This
// helper asserts what they share: no frames, no data, no parameters, no loader URL, and a header
// that claims neither a SWF nor ActionScript 3. The table in the test then checks what differs by
// builder, which is the URL, version, uncompressed length and sandbox.
void expect_empty_movie(const common::SwfMovieData& m) {
    constexpr int32_t INVALID = 0x7FFFFFF;
    EXPECT_EQ(m.stage_rect().x_min.get(), INVALID);
    EXPECT_EQ(m.stage_rect().x_max.get(), INVALID);
    EXPECT_EQ(m.stage_rect().y_min.get(), INVALID);
    EXPECT_EQ(m.stage_rect().y_max.get(), INVALID);
    EXPECT_EQ(m.header().frame_rate, 0x0100);  // 1 frame per second
    EXPECT_EQ(m.num_frames(), 0);
    EXPECT_TRUE(m.data().empty());
    EXPECT_TRUE(m.parameters().empty());
    EXPECT_FALSE(m.loader_url().has_value());
    EXPECT_EQ(m.compressed_length(), 0u);
    EXPECT_FALSE(m.is_action_script_3());
    EXPECT_FALSE(m.is_swf_movie());
    EXPECT_FALSE(m.sandbox_given());
    EXPECT_EQ(m.encoding(), common::TextEncoding::Utf8);
}

TEST(LoaderBuiltinMoviesTest, Fields) {
    struct Case {
        const char* name;
        common::SwfMovieData movie;
        std::string url;
        uint8_t version;
        int32_t uncompressed_length;
        common::SandboxType sandbox;
    };
    auto resolved = url::Url::parse("https://example.com/dir/a.swf");
    ASSERT_TRUE(resolved.has_value());
    Case cases[] = {
        {"loading, unresolved", builtin_movies::loading_movie_unresolved("::not a url::"), "::not a url::", 0,
         -1, common::sandbox_type_infer("::not a url::", 0)},
        {"loading, resolved", builtin_movies::loading_movie_resolved(*resolved, 7),
         "https://example.com/dir/a.swf", 7, 0, common::sandbox_type_infer("file:///", 0)},
        {"error", builtin_movies::error_movie("https://example.com/missing.swf"),
         "https://example.com/missing.swf", 0, -1, common::SandboxType::Remote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_empty_movie(c.movie);
        EXPECT_EQ(c.movie.url(), c.url);
        EXPECT_EQ(c.movie.version(), c.version);
        EXPECT_EQ(c.movie.header().uncompressed_length, c.uncompressed_length);
        EXPECT_EQ(c.movie.sandbox_type(), c.sandbox);
    }
}

}  // namespace
}  // namespace vindle
