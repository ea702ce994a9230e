/*
 * Turns the command line into an Opt and produces the help, version and error texts that go with
 * it. One static table of OptionSpec rows drives this: the help is printed from it, the shapes for
 * cli_parse::parse are built from it, and store uses a row's Field to convert a value and put it
 * in its place. parse_command_line returns either the options or a CliExit, which
 * parse_command_line_or_exit prints before it ends the process. Field values, table rows and
 * shapes share one numbering, so a change to one has to be made in step with the others.
 */
#include "desktop/settings/cli.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "desktop/build_stamp.hpp"
#include "desktop/settings/cli_parse.hpp"

namespace vindle::desktop {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Names of buttons and keys

namespace {

// The code is what parse_gamepad_button hands on, and the row order is the order in which its
// error message lists the names. The size in the type must change with the rows: one row too many
// doesn't compile, and one too few leaves an empty entry at the end.
constexpr std::array<NamedKeyCode, 115> KEY_NAMES{{
    {0, "unknown"},
    {1, "mouse-left"},
    {2, "mouse-right"},
    {4, "mouse-middle"},
    {8, "backspace"},
    {9, "tab"},
    {13, "return"},
    {15, "command"},
    {16, "shift"},
    {17, "control"},
    {18, "alt"},
    {19, "pause"},
    {20, "caps-lock"},
    {21, "numpad"},
    {27, "escape"},
    {32, "space"},
    {33, "pg-up"},
    {34, "pg-down"},
    {35, "end"},
    {36, "home"},
    {37, "left"},
    {38, "up"},
    {39, "right"},
    {40, "down"},
    {45, "insert"},
    {46, "delete"},
    {48, "key0"},
    {49, "key1"},
    {50, "key2"},
    {51, "key3"},
    {52, "key4"},
    {53, "key5"},
    {54, "key6"},
    {55, "key7"},
    {56, "key8"},
    {57, "key9"},
    {65, "a"},
    {66, "b"},
    {67, "c"},
    {68, "d"},
    {69, "e"},
    {70, "f"},
    {71, "g"},
    {72, "h"},
    {73, "i"},
    {74, "j"},
    {75, "k"},
    {76, "l"},
    {77, "m"},
    {78, "n"},
    {79, "o"},
    {80, "p"},
    {81, "q"},
    {82, "r"},
    {83, "s"},
    {84, "t"},
    {85, "u"},
    {86, "v"},
    {87, "w"},
    {88, "x"},
    {89, "y"},
    {90, "z"},
    {96, "numpad0"},
    {97, "numpad1"},
    {98, "numpad2"},
    {99, "numpad3"},
    {100, "numpad4"},
    {101, "numpad5"},
    {102, "numpad6"},
    {103, "numpad7"},
    {104, "numpad8"},
    {105, "numpad9"},
    {106, "multiply"},
    {107, "plus"},
    {108, "numpad-enter"},
    {109, "numpad-minus"},
    {110, "numpad-period"},
    {111, "numpad-slash"},
    {112, "f1"},
    {113, "f2"},
    {114, "f3"},
    {115, "f4"},
    {116, "f5"},
    {117, "f6"},
    {118, "f7"},
    {119, "f8"},
    {120, "f9"},
    {121, "f10"},
    {122, "f11"},
    {123, "f12"},
    {124, "f13"},
    {125, "f14"},
    {126, "f15"},
    {127, "f16"},
    {128, "f17"},
    {129, "f18"},
    {130, "f19"},
    {131, "f20"},
    {132, "f21"},
    {133, "f22"},
    {134, "f23"},
    {135, "f24"},
    {144, "num-lock"},
    {145, "scroll-lock"},
    {186, "semicolon"},
    {187, "equals"},
    {188, "comma"},
    {189, "minus"},
    {190, "period"},
    {191, "slash"},
    {192, "grave"},
    {219, "l-bracket"},
    {220, "backslash"},
    {221, "r-bracket"},
    {222, "apostrophe"},
}};

// Folds A to Z alone, so the result doesn't depend on the locale, and bytes of other characters
// must be equal. The length check comes first because the loop indexes b up to a's size.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// `proj` gives the text of an item, which lets the same code join plain strings, key rows and
// PossibleValue rows. An empty range gives an empty string.
template <class Range, class Proj>
std::string join(const Range& r, Proj proj, std::string_view sep = ", ") {
    std::string out;
    bool first = true;
    for (const auto& v : r) {
        if (!first) out += sep;
        first = false;
        out += proj(v);
    }
    return out;
}

}  // namespace

std::span<const NamedKeyCode> named_key_codes() { return KEY_NAMES; }

// ---------------------------------------------------------------------------
// Value parsers

std::expected<double, std::string> parse_f64(std::string_view text) {
    // The text is checked against the grammar by hand before std::from_chars sees it. from_chars
    // stops at the first character it can't use and still reports success, so "12px" would read as
    // 12; here it is refused, as is "1e". "5.", ".5" and "+2E3" are accepted.
    if (text.empty()) return std::unexpected("cannot parse float from empty string");
    std::string_view body = text;
    bool negative = false;
    // from_chars takes no leading plus, so the sign is cut off here and applied at the end. A
    // second sign fails below, because the scan then finds no digit where it must start.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (eq_ignore_ascii_case(body, "inf") || eq_ignore_ascii_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (eq_ignore_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // digits [. digits] | . digits, then an optional exponent.
    size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::unexpected("invalid float literal");
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::unexpected("invalid float literal");
    }
    // Characters the scan didn't use make the text invalid. After this, from_chars reads the same
    // characters up to the end, so its end pointer needs no check.
    if (i != body.size()) return std::unexpected("invalid float literal");
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero.
        size_t e = body.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        if (!tiny) {
            // A long mantissa of zeros with a huge exponent is still zero.
            bool all_zero =
                body.find_first_of("123456789") >= (e == std::string_view::npos ? body.size() : e);
            tiny = all_zero;
        }
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return std::unexpected("invalid float literal");
    }
    return negative ? -v : v;
}

// parse_f64 does the checking and supplies the messages, so the grammar isn't repeated here.
// body[0] and text[0] can be read below because an empty text has already failed.
std::expected<float, std::string> parse_f32(std::string_view text) {
    auto d = parse_f64(text);
    if (!d) return std::unexpected(d.error());
    if (std::isnan(*d) || std::isinf(*d)) return static_cast<float>(*d);
    // Read the digits again as a float, so that the value is rounded once.
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
    float f = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), f, std::chars_format::general);
    // The double is finite here, so it tells which way the float went out of range: 1e-50 becomes
    // 0 and 1e50 becomes infinity.
    if (r.ec == std::errc::result_out_of_range) {
        f = std::fabs(*d) < 1.0 ? 0.0f : std::numeric_limits<float>::infinity();
    }
    return text[0] == '-' ? -f : f;
}

namespace {

// Percent-encodes a path for a file: URL, keeping "/".
std::string file_url_from_path(const fs::path& p) {
    std::string out = "file://";
    // Unsigned, so that bytes of 0x80 and more print as two hex digits and not as a negative
    // number. A multi-byte character is escaped byte by byte.
    for (unsigned char c : p.native()) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
        // strchr also finds the NUL that ends its set, so without this a zero byte would count as
        // one to keep.
        if (c == 0) keep = false;
        out += keep ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

std::expected<url::Url, std::string> parse_movie_file_or_url(std::string_view text) {
    // An existing path wins over a reading as a URL. symlink_status doesn't follow a link, so a
    // link whose target is gone still counts as a path here.
    fs::path path{std::string(text)};
    std::error_code ec;
    if (!text.empty() && fs::exists(fs::symlink_status(path, ec))) {
        // canonical makes a relative path absolute and resolves links and "..", since a file URL
        // carries no working directory. It fails on a broken link, for instance; the path is then
        // used as typed, which passes the next check when it is absolute.
        fs::path resolved = fs::canonical(path, ec);
        if (ec) resolved = path;
        if (!resolved.is_absolute()) return std::unexpected("Path must be absolute and cannot be a URL");
        auto u = url::Url::parse(file_url_from_path(resolved));
        if (!u) return std::unexpected("Path must be absolute and cannot be a URL");
        return *u;
    }
    auto u = url::Url::parse(text);
    const char* bad = "Input path is not a file and could not be parsed as a URL.";
    if (!u) return std::unexpected(bad);
    // Text can parse as a URL and still be refused: "data:x" has neither a host nor the file
    // scheme. A file URL may go without a host.
    bool has_host = u->host().has_value() && (std::holds_alternative<url::Host::Domain>(u->host()->value) ||
                                              std::holds_alternative<url::Host::Ipv4>(u->host()->value) ||
                                              std::holds_alternative<url::Host::Ipv6>(u->host()->value));
    if (!has_host && u->scheme() != "file") return std::unexpected(bad);
    return *u;
}

std::expected<StageAlign, std::string> parse_align(std::string_view text) {
    auto a = StageAlign::from_str(text);
    if (!a) return std::unexpected("Invalid stage alignment");
    return *a;
}

std::expected<Duration, std::string> parse_duration_seconds(std::string_view text) {
    auto secs = parse_f64(text);
    if (!secs) return std::unexpected(secs.error());
    // NaN is tested first, since it compares false with everything and would pass the check for a
    // negative value.
    if (std::isnan(*secs)) return std::unexpected("a duration cannot be NaN");
    if (*secs < 0) return std::unexpected("a duration cannot be negative");
    // Seconds become whole nanoseconds: 1.5 gives 1500000000, and less than half a nanosecond
    // gives 0. The product may be infinite. The limit below catches that before the cast to
    // int64_t, which is undefined for a value out of range.
    double nanos = std::nearbyint(*secs * 1e9);
    // Up to about 292 years, the reach of a 64-bit count of nanoseconds.
    if (!(nanos < 9.2e18)) return std::unexpected("the duration is too long");
    return Duration(static_cast<int64_t>(nanos));
}

// Splits at the first "=", so "start=space" pairs that button with code 32. Both halves ignore
// case but not spaces: "start = space" fails, because the button is then read as "start " with the
// space.
std::expected<std::pair<GamepadButton, KeyCode>, std::string> parse_gamepad_button(std::string_view text) {
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::unexpected(
            fmt::format("invalid <gamepad button>=<key name>: no `=` found in `{}`", text));
    std::string_view button = text.substr(0, eq), key = text.substr(eq + 1);
    std::optional<GamepadButton> b;
    const auto names = vindle::gamepad_button_names();
    // The index of a name is cast to the button, so gamepad_button_names must list the names in
    // the order of the GamepadButton values, counted from 0.
    for (size_t i = 0; i < names.size(); ++i) {
        if (eq_ignore_ascii_case(names[i], button)) {
            b = static_cast<GamepadButton>(i);
            break;
        }
    }
    if (!b) {
        return std::unexpected(fmt::format(
            "Could not parse <gamepad button>: invalid variant: {}\n  The possible values are: {}", button,
            join(names, [](std::string_view s) { return std::string(s); })));
    }
    // The help of --gamepad-button sends the reader here for the complete key list: "-B
    // start=nonexistent" gets past the button, finds no key and prints the names from the table.
    for (const auto& k : KEY_NAMES)
        if (eq_ignore_ascii_case(k.name, key)) return std::pair{*b, static_cast<KeyCode>(k.code)};
    return std::unexpected(
        fmt::format("Could not parse <key name>: invalid variant: {}\n  The possible values are: {}", key,
                    join(KEY_NAMES, [](const NamedKeyCode& k) { return std::string(k.name); })));
}

// ---------------------------------------------------------------------------
// Default directories

namespace {

// An empty HOME counts as unset, and then the user database is asked. The passwd entry lives in
// storage that later getpwuid calls may reuse, so the path is copied out at once.
std::optional<fs::path> home_directory() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
    return std::nullopt;
}

// An XDG base directory: the variable when it holds an absolute path, else the
// home directory joined with the fallback.
std::optional<fs::path> xdg_dir(const char* var, const char* fallback) {
    // A relative value is ignored, so XDG_CACHE_HOME=tmp still gives .cache under the home
    // directory. The home is looked up after this test, so its absence doesn't matter when the
    // variable holds an absolute path.
    if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
    auto home = home_directory();
    if (!home) return std::nullopt;
    return *home / fallback;
}

}  // namespace

// Worked out on first use and kept, so later changes to the environment have no effect. Nothing is
// created on disk.
const DefaultDirectories& default_directories() {
    static const DefaultDirectories dirs = [] {
        DefaultDirectories d;
        auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
        // The dereferences below rely on fatal not returning. The three directories are needed
        // even when the command line names its own, since option_table puts them into its help
        // texts.
        if (!data) fatal("Couldn't find a valid data_local dir");
        d.save = *data / "vindle" / "SharedObjects";
        auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
        if (!config) fatal("Couldn't find a valid config_local dir");
        d.config = *config / "vindle";
        auto cache = xdg_dir("XDG_CACHE_HOME", ".cache");
        if (!cache) fatal("Couldn't find a valid cache dir");
        d.cache = *cache / "vindle";
        return d;
    }();
    return dirs;
}

// ---------------------------------------------------------------------------
// The option table

namespace {

// The value doubles as the index into option_table and into the parsed values and counts in
// parse_command_line. A new option goes into the same place here and in the table, and needs a
// case in store. Graphics is 2, so spec_of(Field::Graphics) is the third row.
enum class Field : uint8_t {
    Movie,
    Parameters,
    Graphics,
    Power,
    MaxRenderRate,
    Gamemode,
    Storage,
    Width,
    Height,
    MaxExecutionDuration,
    Base,
    Quality,
    Align,
    ForceAlign,
    Scale,
    Volume,
    ForceScale,
    SaveDirectory,
    Config,
    CacheDirectory,
    Proxy,
    SocketAllow,
    TcpConnections,
    UpgradeToHttps,
    Fullscreen,
    LoadBehavior,
    Letterbox,
    SpoofUrl,
    Referer,
    Cookie,
    PlayerVersion,
    PlayerRuntime,
    FrameRate,
    OpenUrlMode,
    FilesystemAccessMode,
    DummyExternalInterface,
    NoGui,
    Title,
    Companions,
    CompanionNames,
    CompanionBeside,
    GamepadButton,
    NoAvm2Optimizer,
};

// Flag takes no value and may be given again without effect, One takes a value and may be given
// once, and Repeat takes a value each time and collects them.
enum class ArgKind : uint8_t { Flag, One, Repeat };

struct PossibleValue {
    std::string name;
    std::string help;
};

// Rows are filled by position, so the order of these members is part of the add calls in
// option_table. default_text is printed by help_text and has no effect on parsing; the real
// defaults of the directories are set at the end of parse_command_line.
struct OptionSpec {
    Field field;
    std::string long_name;  // without "--"; empty for none
    char short_name = 0;
    std::string value_name;
    ArgKind kind = ArgKind::One;
    std::string help;
    std::string long_help;  // empty: the short help
    std::vector<PossibleValue> values;
    std::string default_text;
    bool hidden = false;

    // "--quality <QUALITY>", "-P <PARAMETERS>", "--fullscreen", "[FILE]".
    std::string display() const {
        // Tested by field and not by an empty name, so a row that borrows Field::Movie, as the two
        // made in help_text do, would come out as [FILE] too.
        if (field == Field::Movie) return "[FILE]";
        std::string out = long_name.empty() ? fmt::format("-{}", short_name) : "--" + long_name;
        // The brackets go around the whole value_name, which is why the one of --gamepad-button
        // has a closing and an opening bracket in its middle: it comes out as two bracketed names
        // joined by "=".
        if (kind != ArgKind::Flag) out += " <" + value_name + ">";
        return out;
    }
};

template <class E>
std::vector<PossibleValue> values_of(std::span<const CliValue<E>> cli) {
    std::vector<PossibleValue> out;
    for (const auto& v : cli) out.push_back({std::string(v.name), std::string(v.help)});
    return out;
}

template <class E>
std::vector<PossibleValue> setting_values() {
    std::vector<PossibleValue> out;
    for (const auto& v : texts(E{})) out.push_back({std::string(v.text), std::string(v.help)});
    return out;
}

std::vector<PossibleValue> quality_values() {
    std::vector<PossibleValue> out;
    for (const auto& v : render::stage_quality_cli_values())
        out.push_back({std::string(v.value), std::string(v.help)});
    return out;
}

// Adds the full stop itself, so a short help passed here must not end in one. The empty line makes
// the rest a paragraph of its own.
std::string override_help(std::string_view short_help, std::string_view rest) {
    return fmt::format("{}.\n\n{}", short_help, rest);
}

// Built on first use because the directories shown as defaults are known only at run time. The
// vector isn't changed afterwards, so the row pointers that find_long and help_text keep stay
// valid.
const std::vector<OptionSpec>& option_table() {
    static const std::vector<OptionSpec> table = [] {
        const auto& dirs = default_directories();
        std::vector<OptionSpec> t;
        // Rows must be added in the order of Field, as spec_of looks them up by position; a row
        // out of place would give options each other's specs.
        auto add = [&](OptionSpec s) { t.push_back(std::move(s)); };
        using K = ArgKind;
        add({Field::Movie,
             "",
             0,
             "FILE",
             K::One,
             "Path or URL of a Flash movie (SWF) to play",
             "",
             {},
             "",
             false});
        add({Field::Parameters,
             "",
             'P',
             "PARAMETERS",
             K::Repeat,
             "A \"flashvars\" parameter to provide to the movie. This can be repeated multiple times, for "
             "example "
             "-Pkey=value -Pfoo=bar",
             "",
             {},
             "",
             false});
        const char* graphics =
            "Type of graphics backend to use. Not all options may be supported by your current system";
        add({Field::Graphics, "graphics", 'g', "GRAPHICS", K::One, graphics,
             override_help(graphics,
                           "Default will attempt to pick the most supported graphics backend. This option "
                           "temporarily overrides any stored preference."),
             setting_values<GraphicsBackend>(), "", false});
        const char* power =
            "Power preference for the graphics device used. High power usage tends to prefer dedicated "
            "GPUs, whereas a low power usage tends prefer integrated GPUs";
        add({Field::Power, "power", 'p', "POWER", K::One, power,
             override_help(power,
                           "Default preference is high (likely dedicated GPU). This option temporarily "
                           "overrides any stored preference."),
             setting_values<PowerPreference>(), "", false});
        const char* rate = "The highest rate at which frames are presented";
        add({Field::MaxRenderRate, "max-render-rate", 0, "MAX_RENDER_RATE", K::One, rate,
             override_help(
                 rate,
                 "Default follows the display's refresh rate. This option temporarily overrides any "
                 "stored preference."),
             setting_values<MaxRenderRate>(), "", false});
        // This is the one hidden row: help_text leaves it out, while parsing and store treat it
        // like the others.
        add({Field::Gamemode, "gamemode", 0, "GAMEMODE", K::One, "GameMode preference",
             "GameMode preference.\n\nThis allows enabling or disabling GameMode manually. When enabled, "
             "GameMode "
             "will be requested only when a movie is loaded.\n\nThe default preference enables GameMode when "
             "power "
             "preference is set to high. This option temporarily overrides any stored preference.\n\nSee "
             "<https://github.com/FeralInteractive/gamemode>.",
             setting_values<GameModePreference>(), "", true});
        const char* storage =
            "Type of storage backend to use. This determines where local storage data is saved (e.g. shared "
            "objects)";
        add({Field::Storage, "storage", 0, "STORAGE", K::One, storage,
             override_help(storage, "This option temporarily overrides any stored preference."),
             setting_values<StorageBackend>(), "", false});
        add({Field::Width, "width", 0, "WIDTH", K::One, "Width of window in pixels", "", {}, "", false});
        add({Field::Height, "height", 0, "HEIGHT", K::One, "Height of window in pixels", "", {}, "", false});
        add({Field::MaxExecutionDuration,
             "max-execution-duration",
             'm',
             "MAX_EXECUTION_DURATION",
             K::One,
             "Maximum number of seconds a script can run before scripting is disabled",
             "",
             {},
             "",
             false});
        add({Field::Base,
             "base",
             0,
             "BASE",
             K::One,
             "Base directory or URL used to resolve all relative path statements in the SWF file. The "
             "default is the "
             "current directory",
             "",
             {},
             "",
             false});
        add({Field::Quality, "quality", 'q', "QUALITY", K::One, "Default quality of the movie", "",
             quality_values(), "", false});
        // These names are for the help and aren't used in parsing. parse_align accepts what
        // StageAlign::from_str does, so a change there has to be repeated here.
        add({Field::Align,
             "align",
             'a',
             "ALIGN",
             K::One,
             "The alignment of the stage",
             "",
             {{"top", ""},
              {"bottom", ""},
              {"left", ""},
              {"right", ""},
              {"center", ""},
              {"top_left", ""},
              {"top_right", ""},
              {"bottom_left", ""},
              {"bottom_right", ""}},
             "",
             false});
        add({Field::ForceAlign,
             "force-align",
             0,
             "",
             K::Flag,
             "Prevent movies from changing the stage alignment",
             "",
             {},
             "",
             false});
        add({Field::Scale, "scale", 's', "SCALE", K::One, "The scale mode of the stage", "",
             values_of(stage_scale_mode_cli_values()), "", false});
        add({Field::Volume,
             "volume",
             'v',
             "VOLUME",
             K::One,
             "Audio volume as a number between 0 (muted) and 1 (full volume). Default is 1",
             "",
             {},
             "",
             false});
        add({Field::ForceScale,
             "force-scale",
             0,
             "",
             K::Flag,
             "Prevent movies from changing the stage scale mode",
             "",
             {},
             "",
             false});
        const char* save = "Location to store save data for games";
        add({Field::SaveDirectory,
             "save-directory",
             0,
             "SAVE_DIRECTORY",
             K::One,
             save,
             override_help(save, "This option has no effect if `storage` is not `disk`."),
             {},
             dirs.save.string(),
             false});
        add({Field::Config,
             "config",
             0,
             "CONFIG",
             K::One,
             "Location of a directory to store Vindle configuration",
             "",
             {},
             dirs.config.string(),
             false});
        const char* cache = "Directory that contains non-essential files created by Vindle";
        add({Field::CacheDirectory,
             "cache-directory",
             0,
             "CACHE_DIRECTORY",
             K::One,
             cache,
             override_help(cache, "This directory can be deleted without affecting functionality."),
             {},
             dirs.cache.string(),
             false});
        add({Field::Proxy,
             "proxy",
             0,
             "PROXY",
             K::One,
             "Proxy to use when loading movies via URL",
             "",
             {},
             "",
             false});
        add({Field::SocketAllow,
             "socket-allow",
             0,
             "SOCKET_ALLOW",
             K::Repeat,
             "Add an endpoint (`[host]:[port]`) to the socket whitelist",
             "",
             {},
             "",
             false});
        add({Field::TcpConnections, "tcp-connections", 0, "TCP_CONNECTIONS", K::One,
             "Define how to deal with TCP Socket connections", "", values_of(socket_mode_cli_values()), "",
             false});
        add({Field::UpgradeToHttps,
             "upgrade-to-https",
             0,
             "",
             K::Flag,
             "Replace all embedded HTTP URLs with HTTPS",
             "",
             {},
             "",
             false});
        add({Field::Fullscreen,
             "fullscreen",
             0,
             "",
             K::Flag,
             "Start application in fullscreen",
             "",
             {},
             "",
             false});
        add({Field::LoadBehavior, "load-behavior", 0, "LOAD_BEHAVIOR", K::One, "", "",
             values_of(load_behavior_cli_values()), "", false});
        add({Field::Letterbox, "letterbox", 0, "LETTERBOX", K::One,
             "Specify how Vindle should handle areas outside the movie stage", "",
             values_of(letterbox_cli_values()), "", false});
        add({Field::SpoofUrl,
             "spoof-url",
             0,
             "SPOOF_URL",
             K::One,
             "Spoofs the root SWF URL provided to ActionScript",
             "",
             {},
             "",
             false});
        add({Field::Referer,
             "referer",
             0,
             "REFERER",
             K::One,
             "Spoofs the HTTP referer header",
             "",
             {},
             "",
             false});
        add({Field::Cookie,
             "cookie",
             0,
             "COOKIE",
             K::One,
             "Spoofs the HTTP cookie header. This is a string of the form \"name1=value1; name2=value2\"",
             "",
             {},
             "",
             false});
        add({Field::PlayerVersion,
             "player-version",
             0,
             "PLAYER_VERSION",
             K::One,
             "The version of the player to emulate",
             "",
             {},
             "",
             false});
        add({Field::PlayerRuntime, "player-runtime", 0, "PLAYER_RUNTIME", K::One,
             "The runtime to emulate (Flash Player or Adobe AIR)", "", values_of(player_runtime_cli_values()),
             "", false});
        add({Field::FrameRate,
             "frame-rate",
             0,
             "FRAME_RATE",
             K::One,
             "Set and lock the player's frame rate, overriding the movie's frame rate",
             "",
             {},
             "",
             false});
        add({Field::OpenUrlMode, "open-url-mode", 0, "OPEN_URL_MODE", K::One,
             "The handling mode of links opening a new website", "", setting_values<OpenUrlMode>(), "",
             false});
        // "ask" is what the help prints. Without the option, store isn't called for it and the
        // field keeps the value that Opt starts with.
        add({Field::FilesystemAccessMode, "filesystem-access-mode", 0, "FILESYSTEM_ACCESS_MODE", K::One,
             "How to handle non-interactive filesystem access", "", setting_values<FilesystemAccessMode>(),
             "ask", false});
        add({Field::DummyExternalInterface,
             "dummy-external-interface",
             0,
             "",
             K::Flag,
             "Provide a dummy (completely empty) External Interface to the movie. This may break some movies "
             "that "
             "expect an External Interface to be functional, but may fix others that always require an "
             "External "
             "Interface",
             "",
             {},
             "",
             false});
        add({Field::NoGui,
             "no-gui",
             0,
             "",
             K::Flag,
             "Hides the menu bar (the bar at the top of the window)",
             "",
             {},
             "",
             false});
        add({Field::Title,
             "title",
             0,
             "TITLE",
             K::One,
             "The name the window title shows for the movie, such as its game's, instead of its file name",
             "",
             {},
             "",
             false});
        add({Field::Companions,
             "companion",
             0,
             "COMPANIONS",
             K::Repeat,
             "Path or URL of a movie to play beside the main one, as a web page that embeds both, such as a "
             "game and "
             "its log, plays them. Their LocalConnections reach each other, and the window shows one movie "
             "at a time, "
             "in tabs. This can be repeated for more movies",
             "",
             {},
             "",
             false});
        // Names go into a list of their own, and parse_command_line doesn't compare its length
        // with that of the companions. Code that pairs them by position must allow for either list
        // being the longer one.
        add({Field::CompanionNames,
             "companion-name",
             0,
             "COMPANION_NAMES",
             K::Repeat,
             "The name the tab of a movie played beside the main one shows, such as \"Combat Diary\": the "
             "first names "
             "the first --companion, and so on. Without one, the tab shows the movie's file name. The main "
             "movie's tab "
             "shows the --title, or else \"Game\"",
             "",
             {},
             "",
             false});
        add({Field::CompanionBeside,
             "companion-beside",
             0,
             "",
             K::Flag,
             "Plays the first --companion beside the main movie, on its right, instead of in a tab, as "
             "Wyvernsong's "
             "page plays its Combat Diary: shown and hidden by the main movie, which calls the page's script "
             "for it "
             "(toggleSbS, toggleEx, toggleView and hideLog), and hidden until then. Where the main movie has "
             "it in a "
             "window of its own (toggleEx), as the page's popup does, it's shown in one. The window is made "
             "wide "
             "enough for both while it's beside it",
             "",
             {},
             "",
             false});
        // The long help replaces the short one instead of following it, which is why this text is
        // put in front of it again below.
        const char* gamepad =
            "Remaps a specific button on a gamepad to a keyboard key.\nThis can be used to add new gamepad "
            "support to "
            "existing games, for example mapping\nthe D-pad to the arrow keys with -B d-pad-up=up -B "
            "d-pad-down=down "
            "etc.";
        add({Field::GamepadButton,
             "gamepad-button",
             'B',
             "GAMEPAD BUTTON>=<KEY NAME",
             K::Repeat,
             gamepad,
             std::string(gamepad) +
                 "\n\nA case-insensitive list of supported gamepad-buttons is:\n- north, east, south, "
                 "west\n- d-pad-up, "
                 "d-pad-down, d-pad-left, d-pad-right\n- left-trigger, left-trigger2\n- right-trigger, "
                 "right-trigger2\n- select, start\n\nA case-insensitive (non-exhaustive) list of common "
                 "key-names "
                 "is:\n- a, b, c, ..., z\n- up, down, left, right\n- return\n- space\n- comma, semicolon\n- "
                 "key0, "
                 "key1, ..., key9\n\nThe complete list of supported key-names can be found by using -B "
                 "start=nonexistent.",
             {},
             "",
             false});
        add({Field::NoAvm2Optimizer,
             "no-avm2-optimizer",
             0,
             "",
             K::Flag,
             "Disable AVM2 optimizer. Note that some early opcode conversions (like inlining constant pool "
             "entries) "
             "can't be disabled",
             "",
             {},
             "",
             false});
        return t;
    }();
    return table;
}

const OptionSpec& spec_of(Field f) { return option_table()[static_cast<size_t>(f)]; }

constexpr std::string_view USAGE = "Usage: {} [OPTIONS] [FILE]";

// Takes what follows the last slash: "/usr/bin/player" gives "player". An empty path, or one that
// ends in a slash, gives "vindle".
std::string program_name(std::string_view path) {
    auto slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return name.empty() ? "vindle" : name;
}

// Ends each line with a newline, the last one too, so the text passed in needs none of its own.
// Empty lines get no padding, which avoids trailing spaces between paragraphs. A text that does
// end in a newline yields one more, empty line.
void indent_into(std::string& out, std::string_view text, std::string_view pad) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty()) {
            out += pad;
            out += line;
        }
        out += '\n';
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

}  // namespace

std::string version_text() { return fmt::format("Vindle {}\n", build_stamp::VERSION_STRING); }

// Both forms are printed here. The short one keeps the default and the values on the same line as
// the help. The long one takes long_help where there is one, spreads the parts over paragraphs and
// puts an empty line after each entry.
std::string help_text(bool long_help, std::string_view program) {
    const auto& table = option_table();
    std::string out = fmt::format(fmt::runtime(USAGE), program_name(program));
    out += "\n\nArguments:\n";
    // Listing order: declaration order, with --width after --graphics and
    // --height before --power.
    std::vector<const OptionSpec*> order;
    // Width and Height are taken out of the run and put back beside Graphics and Power. The list
    // thus begins -P, --graphics, --width, --height, --power and goes on in table order.
    for (const auto& s : table) {
        if (s.field == Field::Movie || s.field == Field::Width || s.field == Field::Height || s.hidden)
            continue;
        if (s.field == Field::Power) order.push_back(&spec_of(Field::Height));
        order.push_back(&s);
        if (s.field == Field::Graphics) order.push_back(&spec_of(Field::Width));
    }
    auto entry = [&](const std::string& heading, const OptionSpec* s) {
        out += "  " + heading + "\n";
        std::string body;
        if (long_help) {
            body = s->long_help.empty() ? s->help : s->long_help;
            if (!s->default_text.empty())
                body += (body.empty() ? "" : "\n\n") + fmt::format("[default: {}]", s->default_text);
            // One value with a help is enough for the bulleted list, in which values without one
            // stand bare. If none has a help, as with --align, the names go on one line in
            // brackets.
            bool any_help = std::any_of(s->values.begin(), s->values.end(),
                                        [](const auto& v) { return !v.help.empty(); });
            if (!s->values.empty() && any_help) {
                body += (body.empty() ? "" : "\n\n") + std::string("Possible values:");
                for (const auto& v : s->values)
                    body += "\n- " + v.name + (v.help.empty() ? "" : ": " + v.help);
            } else if (!s->values.empty()) {
                body += (body.empty() ? "" : "\n\n") +
                        fmt::format("[possible values: {}]",
                                    join(s->values, [](const auto& v) { return v.name; }));
            }
        } else {
            body = s->help;
            if (!s->default_text.empty())
                body += (body.empty() ? "" : " ") + fmt::format("[default: {}]", s->default_text);
            if (!s->values.empty())
                body += (body.empty() ? "" : " ") +
                        fmt::format("[possible values: {}]",
                                    join(s->values, [](const auto& v) { return v.name; }));
        }
        // An entry without text gets its heading alone, as indent_into would add an empty line for
        // it.
        if (!body.empty()) indent_into(out, body, "          ");
        if (long_help) out += '\n';
    };
    entry("[FILE]", &spec_of(Field::Movie));
    // In the long form the entry for [FILE] has already ended with an empty line; the short form
    // has to add its own.
    out += long_help ? "Options:\n" : "\nOptions:\n";
    for (const OptionSpec* s : order) {
        // Four spaces are as wide as "-g, ", so the long names line up whether or not there is a
        // short one.
        std::string heading = s->short_name ? fmt::format("-{}", s->short_name) : "    ";
        if (!s->long_name.empty()) heading += (s->short_name ? ", --" : "--") + s->long_name;
        if (s->kind != ArgKind::Flag) heading += " <" + s->value_name + ">";
        entry(heading, s);
    }
    // -h and -V aren't in option_table, because parse_command_line answers them before
    // cli_parse::parse runs, so their rows are made here just for printing. Their Field::Movie
    // isn't read, as the headings are given by hand.
    OptionSpec help_spec{
        Field::Movie,
        "help",
        'h',
        "",
        ArgKind::Flag,
        long_help ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')",
        "",
        {},
        "",
        false};
    OptionSpec version_spec{Field::Movie,    "version", 'V', "", ArgKind::Flag,
                            "Print version", "",        {},  "", false};
    entry("-h, --help", &help_spec);
    entry("-V, --version", &version_spec);
    // The last long entry leaves an empty line at the end, and this takes it off.
    if (long_help && out.ends_with("\n\n")) out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// The message goes in as an argument, so braces typed by the user are printed and not read as
// format fields. The status is 2, where help and version end with 0.
CliExit error_exit(std::string_view program, const std::string& message) {
    CliExit e;
    e.status = 2;
    e.text = fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                         fmt::format(fmt::runtime(USAGE), program_name(program)));
    return e;
}

// Compares the whole name, without its dashes, so a shortened one such as "full" isn't found. Rows
// without a long name are passed over, or an empty name would match them.
const OptionSpec* find_long(std::string_view name) {
    for (const auto& s : option_table())
        if (!s.long_name.empty() && s.long_name == name) return &s;
    return nullptr;
}

// A message without the usage lines; parse_command_line adds those through error_exit, so the
// converters need not know the program's name.
struct Invalid {
    std::string message;
};

template <class T>
using Parsed = std::expected<T, Invalid>;

// Quotes the value as typed and the option in its display() form: "x" for --width gives "invalid
// value 'x' for '--width <WIDTH>': invalid float literal".
Invalid invalid_value(const OptionSpec& s, std::string_view value, std::string_view reason) {
    return {fmt::format("invalid value '{}' for '{}': {}", value, s.display(), reason)};
}

Invalid invalid_name(const OptionSpec& s, std::string_view value) {
    return {fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", value, s.display(),
                        join(s.values, [](const auto& v) { return v.name; }))};
}

// For parsers that return std::expected with a message. The result type is taken from the parser,
// so it needn't be named at the call.
template <class F>
auto convert(const OptionSpec& s, std::string_view value, F parse)
    -> Parsed<typename decltype(parse(value))::value_type> {
    auto r = parse(value);
    if (!r) return std::unexpected(invalid_value(s, value, r.error()));
    return *r;
}

// For lookups that tell just found or not found; the error lists the names of the row instead of a
// reason. E must be named by the caller, since it can't be deduced from the arguments.
template <class E, class F>
Parsed<E> named(const OptionSpec& s, std::string_view value, F lookup) {
    auto v = lookup(value);
    if (!v) return std::unexpected(invalid_name(s, value));
    return *v;
}

// Unlike parse_movie_file_or_url, this doesn't look for a file, so a bare name such as "games"
// fails with the URL parser's reason.
Parsed<url::Url> absolute_url(const OptionSpec& s, std::string_view value) {
    auto u = url::Url::parse(value);
    if (!u) return std::unexpected(invalid_value(s, value, url::to_string(u.error())));
    return *u;
}

// Checks in steps so that different kinds of bad input get their own message: "" is empty, "9x"
// has an invalid digit, "300" parses but isn't in 0..=255, and a number past 64 bits is too large
// or too small. "+9" and "-0" pass.
Parsed<uint8_t> player_version(const OptionSpec& s, std::string_view value) {
    if (value.empty())
        return std::unexpected(invalid_value(s, value, "cannot parse integer from empty string"));
    std::string_view digits = value;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::unexpected(invalid_value(s, value, "invalid digit found in string"));
    int64_t v = 0;
    // The text holds nothing but digits here, so the one way left for from_chars to fail is
    // overflow of int64_t.
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc())
        return std::unexpected(invalid_value(
            s, value,
            negative ? "number too small to fit in target type" : "number too large to fit in target type"));
    if (negative) v = -v;
    if (v < 0 || v > 255)
        return std::unexpected(invalid_value(s, value, fmt::format("{} is not in 0..=255", v)));
    return static_cast<uint8_t>(v);
}

// Stores one value of an option into its field.
std::expected<void, Invalid> store(Opt& o, const OptionSpec& s, const std::string& v) {
// Both macros return the error from store itself, so a bad value leaves its field as it was. The
// expression is evaluated once, into r_, and the loop that runs once makes the macro a single
// statement.
#define VINDLE_SET(field, expr)                                 \
    do {                                                        \
        auto r_ = (expr);                                       \
        if (!r_) return std::unexpected(std::move(r_).error()); \
        field = std::move(*r_);                                 \
    } while (0)
#define VINDLE_PUSH(field, expr)                                \
    do {                                                        \
        auto r_ = (expr);                                       \
        if (!r_) return std::unexpected(std::move(r_).error()); \
        field.push_back(std::move(*r_));                        \
    } while (0)
    // There is no default case, which lets a compiler warn about a Field that has none. The cases
    // for flags ignore v and can't fail.
    switch (s.field) {
        case Field::Movie: VINDLE_SET(o.movie, convert(s, v, parse_movie_file_or_url)); break;
        case Field::Parameters: o.parameters.push_back(v); break;
        case Field::Graphics:
            VINDLE_SET(o.graphics, named<GraphicsBackend>(s, v, from_text<GraphicsBackend>));
            break;
        case Field::Power:
            VINDLE_SET(o.power, named<PowerPreference>(s, v, from_text<PowerPreference>));
            break;
        case Field::MaxRenderRate:
            VINDLE_SET(o.max_render_rate, named<MaxRenderRate>(s, v, from_text<MaxRenderRate>));
            break;
        case Field::Gamemode:
            VINDLE_SET(o.gamemode, named<GameModePreference>(s, v, from_text<GameModePreference>));
            break;
        case Field::Storage:
            VINDLE_SET(o.storage, named<StorageBackend>(s, v, from_text<StorageBackend>));
            break;
        case Field::Width: VINDLE_SET(o.width, convert(s, v, parse_f64)); break;
        case Field::Height: VINDLE_SET(o.height, convert(s, v, parse_f64)); break;
        case Field::MaxExecutionDuration:
            VINDLE_SET(o.max_execution_duration, convert(s, v, parse_duration_seconds));
            break;
        case Field::Base: VINDLE_SET(o.base, absolute_url(s, v)); break;
        case Field::Quality:
            VINDLE_SET(o.quality, named<render::StageQuality>(s, v, render::stage_quality_from_cli));
            break;
        case Field::Align: VINDLE_SET(o.align, convert(s, v, parse_align)); break;
        case Field::ForceAlign: o.force_align = true; break;
        case Field::Scale: VINDLE_SET(o.scale, named<StageScaleMode>(s, v, stage_scale_mode_from_cli)); break;
        case Field::Volume: VINDLE_SET(o.volume, convert(s, v, parse_f32)); break;
        case Field::ForceScale: o.force_scale = true; break;
        case Field::SaveDirectory: o.save_directory = v; break;
        case Field::Config: o.config = v; break;
        case Field::CacheDirectory: o.cache_directory = v; break;
        case Field::Proxy: VINDLE_SET(o.proxy, absolute_url(s, v)); break;
        case Field::SocketAllow: o.socket_allow.push_back(v); break;
        case Field::TcpConnections:
            VINDLE_SET(o.tcp_connections, named<SocketMode>(s, v, socket_mode_from_cli));
            break;
        case Field::UpgradeToHttps: o.upgrade_to_https = true; break;
        case Field::Fullscreen: o.fullscreen = true; break;
        case Field::LoadBehavior:
            VINDLE_SET(o.load_behavior, named<LoadBehavior>(s, v, load_behavior_from_cli));
            break;
        case Field::Letterbox: VINDLE_SET(o.letterbox, named<Letterbox>(s, v, letterbox_from_cli)); break;
        case Field::SpoofUrl: VINDLE_SET(o.spoof_url, absolute_url(s, v)); break;
        case Field::Referer: VINDLE_SET(o.referer, absolute_url(s, v)); break;
        case Field::Cookie: o.cookie = v; break;
        case Field::PlayerVersion: VINDLE_SET(o.player_version, player_version(s, v)); break;
        case Field::PlayerRuntime:
            VINDLE_SET(o.player_runtime, named<PlayerRuntime>(s, v, player_runtime_from_cli));
            break;
        case Field::FrameRate: VINDLE_SET(o.frame_rate, convert(s, v, parse_f64)); break;
        case Field::OpenUrlMode:
            VINDLE_SET(o.open_url_mode, named<OpenUrlMode>(s, v, from_text<OpenUrlMode>));
            break;
        case Field::FilesystemAccessMode:
            VINDLE_SET(o.filesystem_access_mode,
                       named<FilesystemAccessMode>(s, v, from_text<FilesystemAccessMode>));
            break;
        case Field::DummyExternalInterface: o.dummy_external_interface = true; break;
        case Field::NoGui: o.no_gui = true; break;
        case Field::Title: o.title = v; break;
        case Field::Companions: VINDLE_PUSH(o.companions, convert(s, v, parse_movie_file_or_url)); break;
        case Field::CompanionNames: o.companion_names.push_back(v); break;
        case Field::CompanionBeside: o.companion_beside = true; break;
        case Field::GamepadButton: VINDLE_PUSH(o.gamepad_button, convert(s, v, parse_gamepad_button)); break;
        case Field::NoAvm2Optimizer: o.no_avm2_optimizer = true; break;
    }
#undef VINDLE_SET
#undef VINDLE_PUSH
    return {};
}

}  // namespace

// Works in stages: a first pass for help, version and values given to flags, then cli_parse::parse
// to split options from values, then store for the conversions. The first problem met ends the
// work with its CliExit. args[0] is the program's path and is used in the messages.
std::expected<Opt, CliExit> parse_command_line(std::span<const std::string> all_args) {
    // Arguments that begin with -psn_ are dropped before anything else looks at them; macOS is
    // known for adding one to an application it starts.
    std::vector<std::string> args;
    for (const auto& a : all_args)
        if (!a.starts_with("-psn_")) args.push_back(a);
    std::string program = args.empty() ? "vindle" : args[0];
    // The path at index 0 isn't checked. For the rest, bytes that aren't UTF-8 end the work, even
    // in the name of a file that exists.
    for (size_t i = 1; i < args.size(); ++i)
        if (!is_valid_utf8(args[i]))
            return std::unexpected(
                error_exit(program, "invalid UTF-8 was detected in one or more arguments"));

    // Help and version come first, as the option reader meets them; flags never
    // take a value.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The pass ends at "--", so a --help after it isn't answered as a request.
        if (a == "--") break;
        if (a == "-h" || a == "--help")
            return std::unexpected(CliExit{0, help_text(a == "--help", program), true});
        if (a == "-V" || a == "--version") return std::unexpected(CliExit{0, version_text(), true});
        if (a.starts_with("--")) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                const OptionSpec* s = find_long(std::string_view(a).substr(2, eq - 2));
                if (s && s->kind == ArgKind::Flag)
                    return std::unexpected(error_exit(
                        program, fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                             a.substr(eq + 1), s->display())));
            }
        }
        // A one-value option's value is skipped, whatever it looks like.
        if (a.starts_with("--") && a.find('=') == std::string::npos) {
            // In "--title --help" the second word is the title, and stepping over it keeps it from
            // being answered as a request for help. After an unknown name nothing is skipped.
            const OptionSpec* s = find_long(std::string_view(a).substr(2));
            if (s && s->kind != ArgKind::Flag) ++i;
        } else if (a.size() == 2 && a[0] == '-') {
            // The same for a separate value after a short option, as in "-P -h". With the value
            // attached, as in "-Pkey=value", the argument is longer than two characters and
            // nothing is skipped.
            for (const auto& s : option_table())
                if (s.short_name == a[1] && s.kind != ArgKind::Flag) ++i;
        }
    }

    const auto& table = option_table();
    // The shapes keep the row numbers of the table, so the values and counts that come back can be
    // read with the same index.
    std::vector<cli_parse::OptionShape> shapes(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& s = table[i];
        if (s.field == Field::Movie) {
            shapes[i] = {"FILE", false, true};
            continue;
        }
        std::string names = s.short_name ? fmt::format("-{}", s.short_name) : "";
        if (!s.long_name.empty()) names += (names.empty() ? "--" : ",--") + s.long_name;
        shapes[i] = {std::move(names), s.kind == ArgKind::Flag, false};
    }
    // cli_parse::parse is handed the arguments last first. Stopping one before rend() leaves out
    // the program's path, so {player, a, b} becomes {b, a}; an empty list has no path to leave
    // out.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
    auto parsed = cli_parse::parse(shapes, std::move(reversed));
    if (!parsed) {
        const std::string& what = parsed.error();
        // "--title: 1 required TEXT missing" and the like: a value is missing.
        std::string name = what.substr(0, what.find(':'));
        // Matched back to its row, the option can be shown in full, as '--title <TITLE>'. An error
        // text that names no row is passed on as it came.
        const OptionSpec* s = nullptr;
        for (const auto& sp : table)
            if (("--" + sp.long_name) == name || fmt::format("-{}", sp.short_name) == name) s = &sp;
        if (s)
            return std::unexpected(error_exit(
                program, fmt::format("a value is required for '{}' but none was supplied", s->display())));
        return std::unexpected(error_exit(program, what));
    }
    const auto& raw = parsed->values;
    const auto& counts = parsed->counts;
    const auto& extras = parsed->remaining;
    if (!extras.empty()) {
        const std::string& x = extras.front();
        if (x.starts_with("-") && x != "-")
            return std::unexpected(error_exit(program, fmt::format("unexpected argument '{}' found", x)));
        return std::unexpected(error_exit(program, fmt::format("unexpected argument '{}' found", x)));
    }

    Opt opt;
    // The movie is read last, so that an option's error is not hidden behind a
    // movie that does not exist.
    std::vector<size_t> order;
    for (size_t i = 1; i < table.size(); ++i) order.push_back(i);
    order.push_back(0);
    for (size_t i : order) {
        const OptionSpec& s = table[i];
        if (s.kind == ArgKind::Flag) {
            // A flag has no value to read, so its count decides, and giving it twice changes
            // nothing. The result can be dropped because the flag cases of store can't fail.
            if (counts[i] > 0) (void)store(opt, s, "");
            continue;
        }
        // Checked before a value of this option is stored, so "--title a --title b" is an error
        // and the last one doesn't win silently.
        if (s.kind == ArgKind::One && raw[i].size() > 1)
            return std::unexpected(error_exit(
                program, fmt::format("the argument '{}' cannot be used multiple times", s.display())));
        for (const auto& v : raw[i]) {
            auto r = store(opt, s, v);
            if (!r) return std::unexpected(error_exit(program, r.error().message));
        }
    }
    const auto& dirs = default_directories();
    // The test is whether a value was given, not whether the path is empty, so an empty text that
    // was parsed as the value stays.
    if (raw[static_cast<size_t>(Field::SaveDirectory)].empty()) opt.save_directory = dirs.save;
    if (raw[static_cast<size_t>(Field::Config)].empty()) opt.config = dirs.config;
    if (raw[static_cast<size_t>(Field::CacheDirectory)].empty()) opt.cache_directory = dirs.cache;
    return opt;
}

// Overwrites the cookie in the argument memory of the process, which on Linux is what ps shows. It
// works in place, so it must run after the options were copied out, and a later reading of argv
// finds an empty cookie. The walk skips the values of other options as the first pass of
// parse_command_line does, or a title of "--cookie" would get the next argument wiped.
void scrub_cookie(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") break;
        if (a.starts_with("--cookie=")) {
            // 9 is the length of "--cookie=", so the option's name stays and the value turns to
            // zeros.
            std::memset(argv[i] + 9, 0, a.size() - 9);
        } else if (a == "--cookie" && i + 1 < argc) {
            std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
            ++i;
        } else if (a.starts_with("--") && a.find('=') == std::string_view::npos) {
            // Skip the value of another one-value option.
            const OptionSpec* s = find_long(a.substr(2));
            if (s && s->kind != ArgKind::Flag) ++i;
        } else if (a.size() == 2 && a[0] == '-') {
            for (const auto& s : option_table())
                if (s.short_name == a[1] && s.kind != ArgKind::Flag) ++i;
        }
    }
}

// argv is copied into strings before anything else, so wiping the cookie afterwards doesn't touch
// the one in the options. On failure the process ends here with the status of the CliExit, so a
// caller has complete options whenever this returns.
Opt parse_command_line_or_exit(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto r = parse_command_line(args);
    if (!r) {
        std::fputs(r.error().text.c_str(), r.error().to_stdout ? stdout : stderr);
        std::fflush(stdout);
        std::exit(r.error().status);
    }
    scrub_cookie(argc, argv);
    return std::move(*r);
}

}  // namespace vindle::desktop
