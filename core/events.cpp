/*
 * Turns input between the forms people write and the values the player uses: key, mouse and
 * gamepad names, pixel positions, wheel amounts, and whole input scripts. The script parser sits
 * on top of the rest: it cuts text into lines and words, reads numbers and UTF-8 through small
 * helpers, looks keys up by name, and builds one or more scripted events per accepted line. The
 * helpers report bad input as an empty optional, which the parser turns into an error with the
 * line number. Key names come from a fixed table and from a second table generated on first use,
 * which is the one piece of lasting state. Several tables are indexed by enum value, so their
 * order has to follow the enums in the header.
 */
#include "core/events.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace vindle {

namespace {

struct NamedCode {
    uint32_t code;
    std::string_view name;
};

// These codes do not overlap the letters or CODE_RANGES, so a code has one name whichever table is
// searched first. Plain "left" is the arrow key 37; the mouse button is "mouse-left".
constexpr std::array NAMED_CODES{
    NamedCode{0, "unknown"},
    NamedCode{1, "mouse-left"},
    NamedCode{2, "mouse-right"},
    NamedCode{4, "mouse-middle"},
    NamedCode{8, "backspace"},
    NamedCode{9, "tab"},
    NamedCode{13, "return"},
    NamedCode{15, "command"},
    NamedCode{16, "shift"},
    NamedCode{17, "control"},
    NamedCode{18, "alt"},
    NamedCode{19, "pause"},
    NamedCode{20, "caps-lock"},
    NamedCode{21, "numpad"},
    NamedCode{27, "escape"},
    NamedCode{32, "space"},
    NamedCode{33, "pg-up"},
    NamedCode{34, "pg-down"},
    NamedCode{35, "end"},
    NamedCode{36, "home"},
    NamedCode{37, "left"},
    NamedCode{38, "up"},
    NamedCode{39, "right"},
    NamedCode{40, "down"},
    NamedCode{45, "insert"},
    NamedCode{46, "delete"},
    NamedCode{106, "multiply"},
    NamedCode{107, "plus"},
    NamedCode{108, "numpad-enter"},
    NamedCode{109, "numpad-minus"},
    NamedCode{110, "numpad-period"},
    NamedCode{111, "numpad-slash"},
    NamedCode{144, "num-lock"},
    NamedCode{145, "scroll-lock"},
    NamedCode{186, "semicolon"},
    NamedCode{187, "equals"},
    NamedCode{188, "comma"},
    NamedCode{189, "minus"},
    NamedCode{190, "period"},
    NamedCode{191, "slash"},
    NamedCode{192, "grave"},
    NamedCode{219, "l-bracket"},
    NamedCode{220, "backslash"},
    NamedCode{221, "r-bracket"},
    NamedCode{222, "apostrophe"},
};

// The names made by rule: a prefix and a number, e.g. "key" 0-9 from 48.
struct CodeRange {
    uint32_t first;
    // Inclusive: the loop that builds the names runs up to and including this code.
    uint32_t last;
    std::string_view prefix;
    uint32_t first_number;  // the number the first code is named with
};

// With first_number 1, code 112 becomes "f1" and code 135 becomes "f" followed by 1 + (135 - 112),
// so "f24". Every range has to end below 256, because the codes index GeneratedNames::names
// without a bounds check.
constexpr std::array CODE_RANGES{
    CodeRange{48, 57, "key", 0},
    CodeRange{96, 105, "numpad", 0},
    CodeRange{112, 135, "f", 1},
};

// Names for the generated ranges and letters live here, built once.
struct GeneratedNames {
    // Indexed by key code. An empty string marks a code without a generated name, so both lookups
    // have to skip empty entries.
    std::array<std::string, 256> names;
    GeneratedNames() {
        // Code 65 gives "a" and code 90 gives "z"; letter keys are named in lower case only.
        for (uint32_t c = 65; c <= 90; ++c) names[c] = std::string(1, static_cast<char>('a' + (c - 65)));
        for (const CodeRange& r : CODE_RANGES)
            for (uint32_t c = r.first; c <= r.last; ++c)
                names[c] = std::string(r.prefix) + std::to_string(r.first_number + (c - r.first));
    }
};

// The function-local static is built on the first call, and C++ makes that initialization
// thread-safe. The strings are not changed afterwards, which lets KeyCode::name hand out views
// into them.
const GeneratedNames& generated() {
    static const GeneratedNames names;
    return names;
}

}  // namespace

// Searches the fixed table first, then the generated one. The returned view points into static
// storage, so the caller need not keep the KeyCode alive.
std::optional<std::string_view> KeyCode::name() const {
    for (const NamedCode& n : NAMED_CODES)
        if (n.code == value) return n.name;
    // The bound is tested first because a KeyCode may hold any 32-bit value while the table has
    // 256 entries.
    if (value < 256 && !generated().names[value].empty()) return std::string_view(generated().names[value]);
    return std::nullopt;
}

// Matches the exact spelling, including case. "unknown" is a real name and yields code 0, which
// differs from the empty result for a name that is not found.
std::optional<KeyCode> KeyCode::from_name(std::string_view name) {
    for (const NamedCode& n : NAMED_CODES)
        if (n.name == name) return KeyCode{n.code};
    // The index at which a generated name is found is itself the key code, so no separate code is
    // stored.
    const auto& names = generated().names;
    for (uint32_t c = 0; c < names.size(); ++c)
        if (!names[c].empty() && names[c] == name) return KeyCode{c};
    return std::nullopt;
}

// The mapping is spelled out because the enum values are not the key codes: Middle is 3 in
// MouseButton but its key code is 4.
std::optional<KeyCode> key_code_of(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return KeyCode::MOUSE_LEFT;
        case MouseButton::Right: return KeyCode::MOUSE_RIGHT;
        case MouseButton::Middle: return KeyCode::MOUSE_MIDDLE;
        case MouseButton::Unknown: break;
    }
    return std::nullopt;
}

int32_t pixels_to_twips_saturating(double pixels) {
    const double twips = pixels * 20.0;
    // NaN fails both comparisons below and would reach the integer cast, where the behaviour is
    // undefined.
    if (std::isnan(twips)) return 0;
    // The limits are checked on the double before the cast, since converting an out-of-range
    // double to int32_t is undefined. Infinities are caught here and by the upper check too.
    if (twips <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (twips >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    // The cast drops the fraction toward zero: 1.99 pixels is 39.8 twips and becomes 39, and -1.99
    // pixels becomes -39.
    return static_cast<int32_t>(twips);
}

// PlayerEvent's defaulted equality compares its wheel field through this operator, so the rules
// here also decide whether two events are equal.
bool operator==(const MouseWheelDelta& a, const MouseWheelDelta& b) {
    if (std::isnan(a.amount) && std::isnan(b.amount)) return true;
    // Amounts in the same unit are compared as they are, so scaling cannot round or overflow them.
    if (a.unit == b.unit) return a.amount == b.amount;
    // Mixed units are compared in pixels: 0.5 lines becomes 50 and equals a pixel amount of 50.
    const double pa = a.unit == MouseWheelDelta::Unit::Lines ? a.amount * 100.0 : a.amount;
    const double pb = b.unit == MouseWheelDelta::Unit::Lines ? b.amount * 100.0 : b.amount;
    return pa == pb;
}

std::optional<ButtonKeyCode> ButtonKeyCode::from_u8(uint8_t byte) {
    // Byte 0 is accepted and gives UNKNOWN, so a result that holds a value does not by itself mean
    // that a key was named.
    if (byte <= 6 || byte == 8 || (byte >= 13 && byte <= 19) || (byte >= 32 && byte <= 126))
        return ButtonKeyCode{byte};
    return std::nullopt;
}

namespace {

// The words are views into the given line, not copies. The parser relies on this when it subtracts
// line.data() from a word's address to find where free text begins, and the line's storage has to
// outlive the words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        // With trailing blanks, i has already reached the end and j equals i, so no empty word is
        // added.
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Accepts a word only if all of it is one finite number. Range and whole-number checks are left to
// the callers.
std::optional<double> number_of(std::string_view w) {
    if (w.empty() || w.size() > 64) return std::nullopt;
    // strtod needs a terminated string, and the view usually ends in the middle of a line, so the
    // word is copied.
    std::string text(w);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end check refuses leftovers such as the "px" in "12px". The finite check refuses "nan"
    // and "inf", which strtod accepts, and values such as 1e999 that overflow to infinity.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The code points of a UTF-8 text; none when it is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The high bits of the first byte give the sequence length: 110 means 2, 1110 means 3,
        // 11110 means 4. A continuation byte in first position matches none of them and gives 0.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (n == 0 || i + n > s.size()) return std::nullopt;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const auto cb = static_cast<uint8_t>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits. For C3 A9 the first byte leaves 0x03, and 0x03
            // shifted by six combined with 0x29 gives 0xE9.
            c = (c << 6) | (cb & 0x3F);
        }
        // Four bytes carry 21 bits and can exceed the Unicode maximum of 0x10FFFF; surrogates are
        // not characters on their own.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += n;
    }
    return out;
}

// The character a named key gives when the script names none.
char32_t default_character(KeyCode code) {
    const uint32_t v = code.value;
    // Letter codes equal the upper-case ASCII letters, so adding 32 gives lower case: 65 becomes
    // 97, "a".
    if (v >= 65 && v <= 90) return char32_t(v + 32);
    if (v >= 48 && v <= 57) return char32_t(v);
    // Numpad digits give the same characters as the digit row: code 98 gives "2".
    if (v >= 96 && v <= 105) return char32_t('0' + (v - 96));
    switch (v) {
        case 8: return 8;
        case 9: return 9;
        case 13: return 13;
        case 27: return 27;
        case 32: return ' ';
        case 46: return 127;
        // Zero means no character. Punctuation keys end up here as well, so "keydown comma"
        // carries a character only when the script adds CHAR.
        default: return 0;
    }
}

}  // namespace

// Stops at the first bad line and returns only the error, without the events read so far. Events
// keep the order of the lines; they are not sorted by frame.
std::expected<std::vector<ScriptedEvent>, std::string> parse_input_script(std::string_view text) {
    std::vector<ScriptedEvent> out;
    size_t line_no = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the script.
        ++line_no;
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The rest of the text is cut off before the line is examined, so the continue statements
        // below cannot repeat a line. A last line without a newline leaves the text empty and ends
        // the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Scripts with CRLF line ends work too. Without this the carriage return would become part
        // of the last word, and of the characters typed by "text".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fail = [&](std::string_view why) {
            return std::unexpected("line " + std::to_string(line_no) + ": " + std::string(why));
        };
        const auto words = split_words(line);
        // A '#' starts a comment only at the first word. Further on it is ordinary input: "5 text
        // #1" types "#1".
        if (words.empty() || words[0].starts_with('#')) continue;
        if (words.size() < 2) return fail("expected a frame and an event");
        const auto frame = number_of(words[0]);
        // Whole numbers up to 1e15 are exact in a double, so the cast to uint64_t below loses
        // nothing.
        if (!frame || *frame < 0 || *frame != std::floor(*frame) || *frame > 1e15)
            return fail("bad frame number");
        ScriptedEvent e;
        e.frame = static_cast<uint64_t>(*frame);
        const std::string_view kind = words[1];
        // Arguments start at words[2], so words[n + 1] may be read only once args is known to be
        // at least n.
        const size_t args = words.size() - 2;
        // Writes straight into e.event, so the branch has to assign the event of its kind first;
        // assigning it afterwards would reset x and y.
        auto position = [&]() -> bool {
            if (args < 2) return false;
            auto x = number_of(words[2]);
            auto y = number_of(words[3]);
            if (!x || !y) return false;
            e.event.x = *x;
            e.event.y = *y;
            return true;
        };
        // The index counts from the start of the line, so 4 is the word after frame, kind, X and
        // Y. A missing word means the left button, an unrecognized one gives an empty result.
        auto button = [&](size_t index) -> std::optional<MouseButton> {
            if (words.size() <= index) return MouseButton::Left;
            if (words[index] == "left") return MouseButton::Left;
            if (words[index] == "right") return MouseButton::Right;
            if (words[index] == "middle") return MouseButton::Middle;
            return std::nullopt;
        };
        if (kind == "move") {
            e.event = PlayerEvent::of(PlayerEvent::Kind::MouseMove);
            if (args != 2 || !position()) return fail("move takes X Y");
        } else if (kind == "down" || kind == "up") {
            // The event is built without a click index, so a scripted press leaves click_index
            // empty, as from a host that does not count clicks.
            e.event =
                PlayerEvent::of(kind == "down" ? PlayerEvent::Kind::MouseDown : PlayerEvent::Kind::MouseUp);
            if (args < 2 || args > 3 || !position()) return fail(std::string(kind) + " takes X Y [BUTTON]");
            auto b = button(4);
            if (!b) return fail("unknown button (left, right or middle)");
            e.event.button = *b;
        } else if (kind == "leave") {
            if (args != 0) return fail("leave takes nothing");
            e.event = PlayerEvent::of(PlayerEvent::Kind::MouseLeave);
        } else if (kind == "wheel") {
            if (args != 1) return fail("wheel takes LINES or PIXELSpx");
            std::string_view amount = words[2];
            const bool pixels = amount.ends_with("px");
            // The suffix has to go before number_of, which refuses a word with anything after the
            // number.
            if (pixels) amount.remove_suffix(2);
            auto v = number_of(amount);
            if (!v) return fail("bad wheel amount");
            e.event =
                PlayerEvent::mouse_wheel(pixels ? MouseWheelDelta::pixels(*v) : MouseWheelDelta::lines(*v));
        } else if (kind == "keydown" || kind == "keyup") {
            if (args < 1 || args > 2) return fail(std::string(kind) + " takes KEY [CHAR]");
            std::optional<KeyCode> code = KeyCode::from_name(words[2]);
            if (!code) {
                // Names win over numbers, and a bare digit is not a name: "keydown 5" presses key
                // code 5, while the digit key is "key5" or 53.
                auto n = number_of(words[2]);
                if (!n || *n < 0 || *n > 4294967295.0 || *n != std::floor(*n))
                    return fail("unknown key name");
                code = KeyCode{static_cast<uint32_t>(*n)};
            }
            char32_t c = default_character(*code);
            if (args == 2) {
                // CHAR must decode to exactly one code point and replaces the default, so "keydown
                // a A" sends key code 65 with "A". A space cannot be given this way, because it
                // separates words.
                auto chars = decode_utf8(words[3]);
                if (!chars || chars->size() != 1) return fail("CHAR is one character");
                c = (*chars)[0];
            }
            e.event = kind == "keydown" ? PlayerEvent::key_down(*code, c) : PlayerEvent::key_up(*code, c);
        } else if (kind == "text") {
            // The rest of the line after the word "text" and one separator.
            const size_t start = static_cast<size_t>(words[1].data() + words[1].size() - line.data()) + 1;
            // When nothing follows the word, start is one past the line's size and substr would
            // throw; the test gives empty text instead, which is then refused.
            auto chars = decode_utf8(start < line.size() ? line.substr(start) : std::string_view{});
            if (!chars || chars->empty()) return fail("text takes a UTF-8 string");
            // One line yields several events with the same frame, pushed here. The continue skips
            // the shared push at the end of the loop, which would add a stray event of the default
            // kind.
            for (char32_t c : *chars) out.push_back(ScriptedEvent{e.frame, PlayerEvent::text(c)});
            continue;
        } else if (kind == "commit" || kind == "preedit" || kind == "preedit-cursor") {
            // An input method's composition: the rest of the line is its text
            // (none for a preedit ends it); a cursor comes first as two byte offsets.
            std::optional<std::pair<size_t, size_t>> cursor;
            // Index of the last word before the composition's text: the kind itself, or TO when a
            // cursor is given.
            size_t last_word = 1;
            if (kind == "preedit-cursor") {
                const std::string_view usage = "preedit-cursor takes FROM TO [TEXT]";
                auto from = args >= 2 ? number_of(words[2]) : std::nullopt;
                auto to = args >= 2 ? number_of(words[3]) : std::nullopt;
                // The bounds keep the casts to size_t in range and the caret range in order; equal
                // FROM and TO are allowed.
                if (!from || !to || *from < 0 || *to < *from || *to > 1e9 || *from != std::floor(*from) ||
                    *to != std::floor(*to))
                    return fail(usage);
                cursor = std::pair{static_cast<size_t>(*from), static_cast<size_t>(*to)};
                last_word = 3;
            }
            const size_t start =
                static_cast<size_t>(words[last_word].data() + words[last_word].size() - line.data()) + 1;
            const std::string_view rest = start < line.size() ? line.substr(start) : std::string_view{};
            // Decoded only as a check; the event stores the original bytes, which is what the byte
            // offsets of the cursor refer to. Empty text is allowed for a preedit but not for a
            // commit.
            if (!decode_utf8(rest) || (kind == "commit" && rest.empty()))
                return fail(std::string(kind) + " takes a UTF-8 string");
            e.event = kind == "commit" ? PlayerEvent::ime_commit(std::string(rest))
                                       : PlayerEvent::ime_preedit(std::string(rest), cursor);
        } else if (kind == "menu") {
            auto n = args == 1 ? number_of(words[2]) : std::nullopt;
            if (!n || *n < 0 || *n > 4294967295.0 || *n != std::floor(*n))
                return fail("menu takes an item index");
            // The event keeps its default kind, MouseLeave, so a consumer has to look at
            // menu_index before it acts on the event. The same holds for resize.
            e.menu_index = static_cast<uint32_t>(*n);
        } else if (kind == "resize") {
            auto w = args == 2 ? number_of(words[2]) : std::nullopt;
            auto h = args == 2 ? number_of(words[3]) : std::nullopt;
            if (!w || !h || *w < 1 || *h < 1 || *w > 65535 || *h > 65535 || *w != std::floor(*w) ||
                *h != std::floor(*h))
                return fail("resize takes a width and a height in pixels (1 to 65535)");
            e.resize = std::pair{static_cast<uint32_t>(*w), static_cast<uint32_t>(*h)};
        } else if (kind == "controller") {
            // "controller INDEX add NAME [ID:MIN:MAX]...", "controller INDEX remove",
            // "controller INDEX set CONTROL VALUE".
            const std::string_view usage =
                "controller takes INDEX add NAME [ID:MIN:MAX]..., INDEX remove or INDEX set CONTROL VALUE";
            // With fewer than two arguments the index stays empty and the line fails below, before
            // words[3] is read.
            auto index = args >= 2 ? number_of(words[2]) : std::nullopt;
            if (!index || *index != std::floor(*index) || *index < 0 || *index > 2147483647.0)
                return fail(usage);
            const auto device = static_cast<int32_t>(*index);
            const std::string_view action = words[3];
            if (action == "add" && args >= 3) {
                GameInputDeviceInfo info;
                info.index = device;
                // NAME is a single word; anything after it is read as a control description.
                info.name = std::string(words[4]);
                info.id = "controller" + std::to_string(device);
                for (size_t i = 5; i < words.size(); ++i) {
                    const std::string_view spec = words[i];
                    const size_t a = spec.find(':');
                    // When the first colon is missing, b becomes npos too, so the single test
                    // below covers both colons.
                    const size_t b = a == std::string_view::npos ? a : spec.find(':', a + 1);
                    if (b == std::string_view::npos || a == 0) return fail(usage);
                    // For "x:-1:1" the colons are at 1 and 4, so lo is read from "-1" and hi from
                    // "1". A third colon would land in the last part and make number_of refuse it.
                    auto lo = number_of(spec.substr(a + 1, b - a - 1));
                    auto hi = number_of(spec.substr(b + 1));
                    if (!lo || !hi || *hi < *lo) return fail(usage);
                    // The control's starting value is its minimum, so a range of -1 to 1 starts at
                    // -1 and not in the middle.
                    info.controls.push_back(
                        GameInputControlInfo{std::string(spec.substr(0, a)), *lo, *hi, *lo});
                }
                // The device number travels inside info here; the event's own device_index stays
                // 0, unlike for remove and set.
                e.event = PlayerEvent::game_input_device_added(std::move(info));
            } else if (action == "remove" && args == 2) {
                e.event = PlayerEvent::game_input_device_removed(device);
            } else if (action == "set" && args == 4) {
                auto control = number_of(words[4]);
                auto value = number_of(words[5]);
                // CONTROL is a number that fits uint32_t, not the ID text used with "add".
                if (!control || *control != std::floor(*control) || *control < 0 || *control > 4294967295.0 ||
                    !value)
                    return fail(usage);
                e.event =
                    PlayerEvent::game_input_control_changed(device, static_cast<uint32_t>(*control), *value);
            } else {
                return fail(usage);
            }
        } else if (kind == "touch") {
            const std::string_view usage = "touch takes ID start|move|end|cancel X Y";
            if (args != 4) return fail(usage);
            auto id = number_of(words[2]);
            auto x = number_of(words[4]);
            auto y = number_of(words[5]);
            // Touch IDs are signed, so negative whole numbers down to the int32_t minimum are
            // accepted.
            if (!id || *id != std::floor(*id) || *id < -2147483648.0 || *id > 2147483647.0 || !x || !y)
                return fail(usage);
            // Left unset on purpose of the chain below, in which each branch either assigns it or
            // returns an error.
            TouchPhase phase;
            if (words[3] == "start")
                phase = TouchPhase::Started;
            else if (words[3] == "move")
                phase = TouchPhase::Moved;
            else if (words[3] == "end")
                phase = TouchPhase::Ended;
            else if (words[3] == "cancel")
                phase = TouchPhase::Cancelled;
            else
                return fail(usage);
            e.event = PlayerEvent::touch(static_cast<int32_t>(*id), phase, *x, *y);
        } else if (kind == "control") {
            // A text-editing command by its name: "move-left", "select-all", "backspace", ...
            static constexpr std::array<std::string_view, 25> CONTROL_NAMES{"move-left",
                                                                            "move-left-word",
                                                                            "move-left-line",
                                                                            "move-left-document",
                                                                            "move-right",
                                                                            "move-right-word",
                                                                            "move-right-line",
                                                                            "move-right-document",
                                                                            "select-left",
                                                                            "select-left-word",
                                                                            "select-left-line",
                                                                            "select-left-document",
                                                                            "select-right",
                                                                            "select-right-word",
                                                                            "select-right-line",
                                                                            "select-right-document",
                                                                            "select-all",
                                                                            "copy",
                                                                            "paste",
                                                                            "cut",
                                                                            "backspace",
                                                                            "backspace-word",
                                                                            "enter",
                                                                            "delete",
                                                                            "delete-word"};
            // A wrong argument count gives the same end iterator as an unknown name, so one test
            // handles both.
            const auto it = args == 1 ? std::find(CONTROL_NAMES.begin(), CONTROL_NAMES.end(), words[2])
                                      : CONTROL_NAMES.end();
            if (it == CONTROL_NAMES.end()) return fail("control takes a command name");
            // The position in CONTROL_NAMES is cast to the enum, so the list must keep the order
            // of TextControlCode: "copy" is at 17, the value of Copy. A command inserted in one
            // has to go to the same place in the other.
            e.event = PlayerEvent::control(static_cast<TextControlCode>(it - CONTROL_NAMES.begin()));
        } else if (kind == "focus") {
            if (args != 1 || (words[2] != "gained" && words[2] != "lost"))
                return fail("focus takes gained or lost");
            e.event = PlayerEvent::of(words[2] == "gained" ? PlayerEvent::Kind::FocusGained
                                                           : PlayerEvent::Kind::FocusLost);
        } else {
            return fail("unknown event \"" + std::string(kind) + "\"");
        }
        // Shared by the branches that yield exactly one event; failed lines have already returned.
        out.push_back(e);
    }
    return out;
}

namespace {
// Entry i names the GamepadButton with value i. Both lookups below cast between the two, so a
// reordering here would silently rename buttons.
constexpr std::array<std::string_view, 14> GAMEPAD_NAMES{
    "south",          "east",   "north", "west",     "left-trigger", "left-trigger2", "right-trigger",
    "right-trigger2", "select", "start", "d-pad-up", "d-pad-down",   "d-pad-left",    "d-pad-right",
};
}  // namespace

// The span refers to a static array, so it stays valid after the call.
std::span<const std::string_view> gamepad_button_names() { return GAMEPAD_NAMES; }

// The index is not checked, so the button has to be one of the declared enumerators.
std::string_view gamepad_button_name(GamepadButton button) {
    return GAMEPAD_NAMES[static_cast<size_t>(button)];
}

// The reverse of gamepad_button_name: an exact match's position becomes the button, so "north" at
// 2 gives North.
std::optional<GamepadButton> gamepad_button_from_name(std::string_view name) {
    for (size_t i = 0; i < GAMEPAD_NAMES.size(); ++i)
        if (GAMEPAD_NAMES[i] == name) return static_cast<GamepadButton>(i);
    return std::nullopt;
}

}  // namespace vindle
