/*
 * Checks that the build's commit, times and version have the expected forms and agree with each
 * other, then that the version text, the reports and the about dialog all give these same values.
 */
#include "desktop/build_stamp.hpp"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "desktop/gui/dialogs/about_dialog.hpp"
#include "desktop/reports/desktop_reports.hpp"
#include "desktop/settings/cli.hpp"

namespace vindle::desktop {
namespace {

bool matches(const std::string& text, const char* pattern) {
    // regex_match must cover the whole text, so the patterns need no anchors and a trailing
    // character makes them fail.
    return std::regex_match(text, std::regex(pattern));
}

TEST(BuildStamp, ValuesHaveTheirForms) {
    EXPECT_TRUE(matches(build_stamp::COMMIT, "[0-9a-f]{40}")) << build_stamp::COMMIT;
    EXPECT_TRUE(matches(build_stamp::COMMIT_TIME, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))"))
        << build_stamp::COMMIT_TIME;
    EXPECT_TRUE(matches(build_stamp::BUILD_TIME, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)"))
        << build_stamp::BUILD_TIME;
    // The version names the commit and the commit's date.
    const std::string version = build_stamp::VERSION_STRING;
    const std::string date = std::string(build_stamp::COMMIT_TIME).substr(0, 10);
    EXPECT_TRUE(matches(version, R"(\d+\.\d+\.\d+-local \([0-9a-f]{40} \d{4}-\d\d-\d\d\))")) << version;
    // The pattern above proves only the form. This search ties the hash and date to COMMIT and
    // COMMIT_TIME, and the closing parenthesis keeps anything from following the date.
    EXPECT_NE(version.find(std::string(build_stamp::COMMIT) + " " + date + ")"), std::string::npos)
        << version;
}

TEST(BuildStamp, EveryPlaceShowsTheSameBuild) {
    EXPECT_EQ(version_text(), std::string("Vindle ") + build_stamp::VERSION_STRING + "\n");
    EXPECT_EQ(reports::commit(), build_stamp::COMMIT);
    const auto& about = gui::BuildInfo::current();
    EXPECT_EQ(about.commit_hash, build_stamp::COMMIT);
    EXPECT_EQ(about.commit_time, build_stamp::COMMIT_TIME);
    EXPECT_EQ(about.build_time, build_stamp::BUILD_TIME);
}

}  // namespace
}  // namespace vindle::desktop
