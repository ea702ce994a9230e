/*
 * Feeds argument lists to the command-line parser and checks the resulting options, or the error's
 * text, exit status and output stream. Tests of whole command lines go through parse(), which puts
 * a program name in front; others call the value parsers, the help text and the cookie scrubber
 * directly. The movie test works in a temporary directory and the help test compares with golden
 * files, so those two also depend on the file system.
 */
#include "desktop/settings/cli.hpp"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace vindle::desktop {
namespace {

namespace fs = std::filesystem;

std::expected<Opt, CliExit> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/vindle");
    return parse_command_line(args);
}

// Reads the bytes unchanged, so golden texts must agree down to the last newline. A file that
// cannot be opened reads as an empty string and shows up as a mismatch.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Cli, NoArgumentsGiveTheDefaults) {
    auto r = parse({});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->movie);
    EXPECT_TRUE(r->parameters.empty());
    EXPECT_FALSE(r->fullscreen);
    EXPECT_EQ(r->filesystem_access_mode, FilesystemAccessMode::Ask);
    EXPECT_EQ(r->config, default_directories().config);
    EXPECT_EQ(r->save_directory, default_directories().save);
    EXPECT_EQ(r->cache_directory, default_directories().cache);
    // The comparisons above use default_directories() on both sides and would hold for any names,
    // so the last path components are checked literally here and below.
    EXPECT_EQ(r->config.filename(), "vindle");
    EXPECT_EQ(r->save_directory.filename(), "SharedObjects");
}

TEST(Cli, ValuesReachTheirFields) {
    // The -psn_0_12345 argument has no expectation of its own: the parse must succeed with it in
    // front, and it must not turn up among the parameters. The list also mixes the ways to give a
    // value: as the next argument, attached to a short option (-Pc=d) and after an equals sign
    // (--volume=0.5).
    auto r = parse({"-psn_0_12345",
                    "-P",
                    "a=b",
                    "-Pc=d",
                    "-P",
                    "e",
                    "--quality",
                    "high8x8-linear",
                    "--gamemode",
                    "on",
                    "--filesystem-access-mode",
                    "allow",
                    "--player-version",
                    "0",
                    "--base",
                    "file:///tmp/",
                    "-a",
                    "top_left",
                    "--volume=0.5",
                    "-m",
                    "2.5",
                    "-B",
                    "START=Return",
                    "-B",
                    "d-pad-up=up",
                    "--title=T",
                    "--max-render-rate",
                    "display",
                    "--socket-allow",
                    "h:1",
                    "--socket-allow",
                    "h:2",
                    "--fullscreen",
                    "--config",
                    "/tmp/cfg",
                    "--scale",
                    "no-scale",
                    "--tcp-connections",
                    "ask",
                    "--player-runtime",
                    "air",
                    "--width",
                    "1e3",
                    "--cookie",
                    "a=1; b=2"});
    ASSERT_TRUE(r) << r.error().text;
    // Repeated options add up in the order given, and a parameter without an equals sign is kept
    // as it is.
    EXPECT_EQ(r->parameters, (std::vector<std::string>{"a=b", "c=d", "e"}));
    EXPECT_EQ(r->quality, render::StageQuality::High8x8Linear);
    EXPECT_EQ(r->gamemode, GameModePreference::On);
    EXPECT_EQ(r->filesystem_access_mode, FilesystemAccessMode::Allow);
    // 0 is the lowest accepted version and must arrive as a given value.
    EXPECT_EQ(r->player_version, 0);
    EXPECT_EQ(r->base->as_str(), "file:///tmp/");
    EXPECT_EQ(r->align->bits, 5);
    EXPECT_EQ(r->volume, 0.5f);
    // The option is in seconds and takes fractions: 2.5 becomes 2500 ms.
    EXPECT_EQ(r->max_execution_duration, std::chrono::milliseconds(2500));
    ASSERT_EQ(r->gamepad_button.size(), 2u);
    // The button is written START here and start in other tests, so both spellings must be
    // accepted.
    EXPECT_EQ(r->gamepad_button[0], (std::pair{GamepadButton::Start, KeyCode{13}}));
    EXPECT_EQ(r->gamepad_button[1], (std::pair{GamepadButton::DPadUp, KeyCode{38}}));
    EXPECT_EQ(r->title, "T");
    EXPECT_EQ(r->max_render_rate, MaxRenderRate::Display);
    EXPECT_EQ(r->socket_allow, (std::vector<std::string>{"h:1", "h:2"}));
    EXPECT_TRUE(r->fullscreen);
    EXPECT_EQ(r->config, "/tmp/cfg");
    EXPECT_EQ(r->scale, StageScaleMode::NoScale);
    EXPECT_EQ(r->tcp_connections, SocketMode::Ask);
    EXPECT_EQ(r->player_runtime, PlayerRuntime::AIR);
    EXPECT_EQ(r->width, 1000.0);
    EXPECT_EQ(r->cookie, "a=1; b=2");
}

TEST(Cli, MoviesAndCompanionsBecomeFileUrls) {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / fmt::format("vindle-cli-{}", getpid());
    fs::create_directories(dir / "movies");
    // The temporary stream closes at the end of the statement, so the file is there before the
    // parse. The space and the '#' in the names test the escaping: an unescaped '#' would start a
    // URL fragment and cut the path short.
    std::ofstream(dir / "movies" / "a b.swf") << "x";
    std::ofstream(dir / "movies" / "c#.swf") << "x";
    fs::path old = fs::current_path();
    fs::current_path(dir);
    auto r = parse({"movies/a b.swf", "--companion", "movies/c#.swf", "--companion", "movies",
                    "--companion-name", "Log"});
    // The working directory belongs to the whole process, so it is put back before the ASSERT
    // below, which can leave the test early.
    fs::current_path(old);
    ASSERT_TRUE(r) << r.error().text;
    // The canonical path is needed because the temporary directory may be reached through a
    // symbolic link, while the working directory is reported with links resolved.
    std::string base = "file://" + fs::canonical(dir).string();
    EXPECT_EQ(r->movie->as_str(), base + "/movies/a%20b.swf");
    ASSERT_EQ(r->companions.size(), 2u);
    EXPECT_EQ(r->companions[0].as_str(), base + "/movies/c%23.swf");
    // A directory is accepted as well as a file, and its URL gets no trailing slash.
    EXPECT_EQ(r->companions[1].as_str(), base + "/movies");
    // One name for two companions is no error; the lists may differ in length.
    EXPECT_EQ(r->companion_names, std::vector<std::string>{"Log"});
    fs::remove_all(dir);
}

// The message is everything before the blank line that precedes the usage text, so it may span
// lines, as it does where possible values are listed.
struct ErrorCase {
    std::vector<std::string> args;
    std::string message;  // the first line of the error
};

TEST(Cli, ErrorsExitWithStatus2) {
    // The rows pin down rules as well as wording. Choice names are case-sensitive: HIGH and Metal
    // fail although high and metal are listed. 256 and -1 lie just outside 0..=255 and get the
    // range message, while x and the empty string fail earlier, as integers. In "-m -1" the -1 is
    // taken as the value and refused for its sign, not read as another option. A single-valued
    // option given twice is an error, unlike -P or --companion.
    const ErrorCase cases[] = {
        {{"--quality", "HIGH", "x.swf"},
         "error: invalid value 'HIGH' for '--quality <QUALITY>'\n  [possible values: low, medium, high, "
         "best, high8x8, "
         "high8x8-linear, high16x16, high16x16-linear]"},
        {{"--graphics", "Metal"},
         "error: invalid value 'Metal' for '--graphics <GRAPHICS>'\n  [possible values: default, vulkan, "
         "metal, dx12, gl]"},
        {{"--title", "a", "--title", "b"},
         "error: the argument '--title <TITLE>' cannot be used multiple times"},
        {{"--player-version", "256"},
         "error: invalid value '256' for '--player-version <PLAYER_VERSION>': 256 is not in 0..=255"},
        {{"--player-version=-1"},
         "error: invalid value '-1' for '--player-version <PLAYER_VERSION>': -1 is not in 0..=255"},
        {{"--player-version", "x"},
         "error: invalid value 'x' for '--player-version <PLAYER_VERSION>': invalid digit found in string"},
        {{"--player-version", ""},
         "error: invalid value '' for '--player-version <PLAYER_VERSION>': cannot parse integer from empty "
         "string"},
        {{"--base", "/tmp"}, "error: invalid value '/tmp' for '--base <BASE>': relative URL without a base"},
        {{"--fullscreen=true"},
         "error: unexpected value 'true' for '--fullscreen' found; no more were expected"},
        {{"--width", ""},
         "error: invalid value '' for '--width <WIDTH>': cannot parse float from empty string"},
        {{"--width", "abc"}, "error: invalid value 'abc' for '--width <WIDTH>': invalid float literal"},
        {{"-m", "-1"},
         "error: invalid value '-1' for '--max-execution-duration <MAX_EXECUTION_DURATION>': a duration "
         "cannot be negative"},
        {{"-m", "nan"},
         "error: invalid value 'nan' for '--max-execution-duration <MAX_EXECUTION_DURATION>': a duration "
         "cannot be NaN"},
        {{"-m", "inf"},
         "error: invalid value 'inf' for '--max-execution-duration <MAX_EXECUTION_DURATION>': the duration "
         "is too long"},
        {{"-a", "TOP"}, "error: invalid value 'TOP' for '--align <ALIGN>': Invalid stage alignment"},
        {{"--no-such-option"}, "error: unexpected argument '--no-such-option' found"},
        {{"/nonexistent/a.swf"},
         "error: invalid value '/nonexistent/a.swf' for '[FILE]': Input path is not a file and could not be "
         "parsed as a URL."},
        {{"https://example.com/a.swf", "https://example.com/b.swf"},
         "error: unexpected argument 'https://example.com/b.swf' found"},
        {{"-B", "north"},
         "error: invalid value 'north' for '--gamepad-button <GAMEPAD BUTTON>=<KEY NAME>': invalid <gamepad "
         "button>=<key name>: no `=` found in `north`"},
        {{"-B", "jump=space"},
         "error: invalid value 'jump=space' for '--gamepad-button <GAMEPAD BUTTON>=<KEY NAME>': Could not "
         "parse <gamepad button>: invalid variant: jump\n  The possible values are: south, east, north, "
         "west, left-trigger, left-trigger2, right-trigger, right-trigger2, select, start, d-pad-up, "
         "d-pad-down, d-pad-left, d-pad-right"},
        {{"--title"}, "error: a value is required for '--title <TITLE>' but none was supplied"},
        {{"\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = parse(c.args);
        // Stops the test if the parse succeeded, since error() may not be called on an expected
        // that holds a value.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().status, 2);
        EXPECT_FALSE(r.error().to_stdout);
        // The whole text is compared, so a change to the usage line or the closing hint fails
        // every row.
        EXPECT_EQ(r.error().text,
                  c.message + "\n\nUsage: vindle [OPTIONS] [FILE]\n\nFor more information, try '--help'.\n");
    }
}

TEST(Cli, UnknownKeyNameListsAll115) {
    auto r = parse({"-B", "start=nonexistent"});
    ASSERT_FALSE(r);
    std::string text = r.error().text;
    // 25 is the length of the searched phrase with its trailing space, so the list starts at the
    // first name.
    std::string list = text.substr(text.find("The possible values are: ") + 25);
    list = list.substr(0, list.find('\n'));
    size_t count = 1;
    // Names are separated by commas, so the count starts at 1: 114 commas make 115 names.
    for (char c : list) count += c == ',';
    EXPECT_EQ(count, 115u);
    EXPECT_TRUE(list.starts_with("unknown, mouse-left, mouse-right, mouse-middle, backspace"));
    EXPECT_TRUE(list.ends_with("l-bracket, backslash, r-bracket, apostrophe"));
    // Ties the list in the message to the table of key codes, so that a key added to one must
    // appear in the other.
    EXPECT_EQ(named_key_codes().size(), 115u);
}

TEST(Cli, ValueParsers) {
    EXPECT_EQ(parse_align("top_left")->bits, 5);
    EXPECT_EQ(parse_align("center")->bits, 0);
    for (const char* bad : {"TOP", "tl", ""}) EXPECT_EQ(parse_align(bad).error(), "Invalid stage alignment");
    EXPECT_EQ(parse_duration_seconds("15"), std::chrono::seconds(15));
    EXPECT_EQ(parse_duration_seconds("1e1"), std::chrono::seconds(10));
    EXPECT_EQ(parse_duration_seconds("0.5"), std::chrono::milliseconds(500));
    EXPECT_EQ(parse_duration_seconds("").error(), "cannot parse float from empty string");
    EXPECT_EQ(parse_duration_seconds("abc").error(), "invalid float literal");
    // 1e30 is a valid float, so it passes the number parser and is refused only because the
    // duration type cannot hold that many seconds.
    EXPECT_EQ(parse_duration_seconds("1e30").error(), "the duration is too long");
    EXPECT_EQ(parse_gamepad_button("south=key0"), (std::pair{GamepadButton::South, KeyCode{48}}));
    // The split is at the first equals sign: the button is start and the key name is "up=x", which
    // is then reported as unknown.
    EXPECT_TRUE(parse_gamepad_button("start=up=x")
                    .error()
                    .starts_with("Could not parse <key name>: invalid variant: up=x"));
    // Spaces around the equals sign are not trimmed, so they make the names invalid.
    EXPECT_FALSE(parse_gamepad_button("start = up"));
    EXPECT_EQ(parse_movie_file_or_url("https://example.com/a.swf")->as_str(), "https://example.com/a.swf");
    // A file URL is accepted without the file being there, whereas a plain path must name
    // something that exists.
    EXPECT_EQ(parse_movie_file_or_url("file:///nonexistent/x.swf")->as_str(), "file:///nonexistent/x.swf");
    // Text that parses as a URL is not enough: data, mailto and about are refused with the same
    // message as a name that is neither a file nor a URL.
    for (const char* bad : {"data:text/plain,x", "mailto:a@b.c", "about:blank", "nonexistent-name"})
        EXPECT_EQ(parse_movie_file_or_url(bad).error(),
                  "Input path is not a file and could not be parsed as a URL.");
    EXPECT_EQ(parse_f64("+1.5"), 1.5);
    EXPECT_EQ(parse_f64(".5"), 0.5);
    EXPECT_EQ(parse_f64("5."), 5.0);
    // A number too large for a double, whose limit is about 1.8e308, becomes infinity and not an
    // error. parse_duration_seconds has to refuse infinity itself.
    EXPECT_EQ(parse_f64("1e400"), INFINITY);
    EXPECT_EQ(parse_f64("-Infinity"), -INFINITY);
    EXPECT_FALSE(parse_f64("1_0"));
    // Hexadecimal is refused, although strtod would read it as 16.
    EXPECT_FALSE(parse_f64("0x10"));
    EXPECT_EQ(parse_f32("0.7"), 0.7f);
}

TEST(Cli, HelpAndVersion) {
    for (const char* flag : {"-h", "--help", "-V", "--version"}) {
        // "--quality HIGH" alone ends with status 2, so this shows that a help or version flag
        // wins even over an error that comes before it.
        auto r = parse({"--quality", "HIGH", flag});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().status, 0);
        EXPECT_TRUE(r.error().to_stdout);
    }
    auto v = parse({"--version"});
    EXPECT_TRUE(v.error().text.starts_with("Vindle "));
    EXPECT_NE(v.error().text.find("-local ("), std::string::npos);
    // The golden texts, with the home-dependent defaults put back in place.
    for (bool long_help : {false, true}) {
        std::string text = help_text(long_help, "/usr/bin/vindle");
        const auto& d = default_directories();
        for (auto [path, name] :
             {std::pair{d.save.string(), "<SAVE>"}, std::pair{d.config.string(), "<CONFIG>"},
              std::pair{d.cache.string(), "<CACHE>"}}) {
            // Each search starts again from the front of the text; the loop ends because the
            // placeholders do not contain the paths they replace.
            size_t at;
            while ((at = text.find(path)) != std::string::npos) text.replace(at, path.size(), name);
        }
        fs::path golden = fs::path(VINDLE_TEST_FIXTURES) / (long_help ? "help-long.txt" : "help-short.txt");
        EXPECT_EQ(text, read_file(golden)) << golden;
        // --gamemode is hidden, not removed: the parser still takes it, as ValuesReachTheirFields
        // shows.
        EXPECT_EQ(text.find("--gamemode"), std::string::npos);
    }
    // The short help lists all options but the hidden one, plus help and version.
    std::string s = help_text(false, "vindle");
    size_t listed = 0;
    // A line counts as an option if it starts with two spaces and a dash, the form with a short
    // name, or with six spaces and two dashes, the form with a long name only. Wrapped description
    // lines have neither start.
    for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 1))
        if (s.compare(at + 1, 3, "  -") == 0 || s.compare(at + 1, 8, "      --") == 0) ++listed;
    EXPECT_EQ(listed, 41u + 2u);
    EXPECT_LT(s.find("--graphics"), s.find("--width"));
    EXPECT_LT(s.find("--width"), s.find("--height"));
    EXPECT_LT(s.find("--height"), s.find("--power"));
}

TEST(Cli, CookieIsWipedFromTheArguments) {
    std::string a0 = "vindle", a1 = "--cookie", a2 = "secret=1", a3 = "--title", a4 = "--cookie=x",
                a5 = "--cookie=t=2";
    // The pointers lead into the strings' own buffers, so scrubbing changes the strings
    // themselves. The closing null follows the convention for argv and is not part of the count of
    // 6.
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    scrub_cookie(6, argv);
    EXPECT_EQ(std::strlen(argv[2]), 0u);
    EXPECT_STREQ(argv[4], "--cookie=x");  // the value of --title
    // The value is cut after the first equals sign, so "t=2" goes as a whole and the option's name
    // stays.
    EXPECT_STREQ(argv[5], "--cookie=");
    // The string still has its length of 8, so this checks every byte. The strlen above would be
    // satisfied by one zero at the front with "ecret=1" left behind it.
    EXPECT_EQ(a2, std::string(8, '\0'));
}

}  // namespace
}  // namespace vindle::desktop
