// The global functions (trace, parseInt, parseFloat, isNaN, isFinite,
// isXMLName, escape, unescape and the four URI functions), the XML name test
// and the stub record.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/stubs.hpp"
#include "core/avm2/globals/toplevel.hpp"
#include "core/avm2/globals/trace_sink.hpp"
#include "core/avm2/number_parse.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/context.hpp"
#include "core/stub.hpp"

namespace vindle::avm2 {

namespace {

// Implements script-visible global functions as natives that take an activation, an unnamed
// receiver they ignore and a span of arguments, and hand back a Result. Text arguments are walked
// unit by unit and the output is built in a local string, which becomes a garbage-collected one
// only at the end, so a failure part way leaves nothing behind. Output and stub reports go to the
// player's context when the activation has one, and otherwise to process-wide variables that tools
// without a player can read. The name test stands apart: it classifies code points by binary
// search over the range tables that follow, which must therefore stay sorted and free of overlaps.
struct CodeRange {
    uint16_t first, last;
};

// Letters (base characters and ideographs, merged) and combining characters
// of XML 1.0, sorted; digits and extenders are few.
constexpr CodeRange XML_LETTERS[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x0131},
    {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3}, {0x01CD, 0x01F0},
    {0x01F4, 0x01F5}, {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1}, {0x0386, 0x0386},
    {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE}, {0x03D0, 0x03D6},
    {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0}, {0x03E2, 0x03F3},
    {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481}, {0x0490, 0x04C4},
    {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5}, {0x04F8, 0x04F9},
    {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0561, 0x0586}, {0x05D0, 0x05EA}, {0x05F0, 0x05F2},
    {0x0621, 0x063A}, {0x0641, 0x064A}, {0x0671, 0x06B7}, {0x06BA, 0x06BE}, {0x06C0, 0x06CE},
    {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x0905, 0x0939}, {0x093D, 0x093D},
    {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8}, {0x09AA, 0x09B0},
    {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09E1}, {0x09F0, 0x09F1},
    {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28}, {0x0A2A, 0x0A30}, {0x0A32, 0x0A33},
    {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E}, {0x0A72, 0x0A74},
    {0x0A85, 0x0A8B}, {0x0A8D, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8}, {0x0AAA, 0x0AB0},
    {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AE0, 0x0AE0}, {0x0B05, 0x0B0C},
    {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B36, 0x0B39},
    {0x0B3D, 0x0B3D}, {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A}, {0x0B8E, 0x0B90},
    {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F}, {0x0BA3, 0x0BA4},
    {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9}, {0x0C05, 0x0C0C}, {0x0C0E, 0x0C10},
    {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61}, {0x0C85, 0x0C8C},
    {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9}, {0x0CDE, 0x0CDE},
    {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D28}, {0x0D2A, 0x0D39},
    {0x0D60, 0x0D61}, {0x0E01, 0x0E2E}, {0x0E30, 0x0E30}, {0x0E32, 0x0E33}, {0x0E40, 0x0E45},
    {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E87, 0x0E88}, {0x0E8A, 0x0E8A}, {0x0E8D, 0x0E8D},
    {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3}, {0x0EA5, 0x0EA5}, {0x0EA7, 0x0EA7},
    {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB0, 0x0EB0}, {0x0EB2, 0x0EB3}, {0x0EBD, 0x0EBD},
    {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69}, {0x10A0, 0x10C5}, {0x10D0, 0x10F6},
    {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109}, {0x110B, 0x110C},
    {0x110E, 0x1112}, {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140}, {0x114C, 0x114C},
    {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155}, {0x1159, 0x1159}, {0x115F, 0x1161},
    {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169}, {0x116D, 0x116E},
    {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8}, {0x11AB, 0x11AB},
    {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2}, {0x11EB, 0x11EB},
    {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59},
    {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC},
    {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB},
    {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126}, {0x212A, 0x212B},
    {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3041, 0x3094},
    {0x30A1, 0x30FA}, {0x3105, 0x312C}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
};

// Characters allowed inside a name but not as its first character, since is_letter does not look
// here. The table is searched on its own, so it has to be sorted by itself but need not be merged
// with the letters.
constexpr CodeRange XML_COMBINING[] = {
    {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0483, 0x0486}, {0x0591, 0x05A1}, {0x05A3, 0x05B9},
    {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x064B, 0x0652},
    {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0901, 0x0903},
    {0x093C, 0x093C}, {0x093E, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0983},
    {0x09BC, 0x09BC}, {0x09BE, 0x09C4}, {0x09C7, 0x09C8}, {0x09CB, 0x09CD}, {0x09D7, 0x09D7},
    {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A42}, {0x0A47, 0x0A48},
    {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5},
    {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0B01, 0x0B03}, {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B43},
    {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B56, 0x0B57}, {0x0B82, 0x0B83}, {0x0BBE, 0x0BC2},
    {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C3E, 0x0C44},
    {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0C82, 0x0C83}, {0x0CBE, 0x0CC4},
    {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6}, {0x0D02, 0x0D03}, {0x0D3E, 0x0D43},
    {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD},
    {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F3E, 0x0F3F},
    {0x0F71, 0x0F84}, {0x0F86, 0x0F8B}, {0x0F90, 0x0F95}, {0x0F97, 0x0F97}, {0x0F99, 0x0FAD},
    {0x0FB1, 0x0FB7}, {0x0FB9, 0x0FB9}, {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x302A, 0x302F},
    {0x3099, 0x309A},
};

constexpr CodeRange XML_DIGITS[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
};

// Consulted last by is_name_char. U+00B7, for instance, may continue a name but cannot begin one.
constexpr CodeRange XML_EXTENDERS[] = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D1}, {0x0387, 0x0387}, {0x0640, 0x0640}, {0x0E46, 0x0E46},
    {0x0EC6, 0x0EC6}, {0x3005, 0x3005}, {0x3031, 0x3035}, {0x309D, 0x309E}, {0x30FC, 0x30FE},
};

// Finds the first range that starts after `c`; only the range just before it can hold `c`. For
// 0x00D7 the search stops at {0x00D8, 0x00F6}, and the range before ends at 0x00D6, so the answer
// is false. An unsorted or overlapping table would give wrong answers without any error.
bool in_ranges(std::span<const CodeRange> ranges, uint32_t c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](uint32_t v, const CodeRange& r) { return v < r.first; });
    // When `c` lies below the first range there is no previous element, so the begin test has to
    // come before std::prev.
    return it != ranges.begin() && c <= std::prev(it)->last;
}

// The tables hold 16-bit bounds, so a code point above U+FFFF is never a letter here.
bool is_letter(uint32_t c) { return c <= 0xFFFF && in_ranges(XML_LETTERS, c); }

// Covers the second and later characters of a name. The three ASCII marks are tested first because
// they are in none of the tables; a colon is in none of them either, so "a:b" is not a name.
bool is_name_char(uint32_t c) {
    if (c == '.' || c == '-' || c == '_') return true;
    if (c > 0xFFFF) return false;
    return in_ranges(XML_LETTERS, c) || in_ranges(XML_DIGITS, c) || in_ranges(XML_COMBINING, c) ||
           in_ranges(XML_EXTENDERS, c);
}

}  // namespace

// Tells whether the whole text is one XML name: a letter or underscore, then name characters.
// Empty text is not a name. "_a1" passes, while "1a" fails on its first character because digits
// count only from the second one on.
bool is_xml_name(wstr::WStr s) {
    if (s.is_empty()) return false;
    size_t i = 0;
    bool first = true;
    while (i < s.len()) {
        uint32_t c = s.unit(i++);
        // Joins a surrogate pair before the classification. 0xD835 followed by 0xDC00 gives
        // 0x10000 + (0x35 << 10) + 0 = 0x1D400. Both classifiers refuse values above U+FFFF, so a
        // name containing a pair is rejected whether or not the pair is well formed.
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A pair is one code point above U+FFFF; anything else is unpaired.
            if (c >= 0xDC00 || i >= s.len() || s.unit(i) < 0xDC00 || s.unit(i) > 0xDFFF) return false;
            // The second unit is consumed here by the i++, so the next turn of the loop starts
            // after the pair.
            c = 0x10000 + ((c - 0xD800) << 10) + (s.unit(i++) - 0xDC00);
        }
        if (first ? !(is_letter(c) || c == '_') : !is_name_char(c)) return false;
        first = false;
    }
    return true;
}

}  // namespace vindle::avm2

namespace vindle::avm2::globals {

namespace {

// Borrowed, not owned: whoever sets the sink must keep the vector alive until another one, or
// null, is set. Null means that trace output without a player is dropped.
std::vector<std::string>* g_trace_sink = nullptr;
// Filled only by record_stub when the activation has no context. It lives as long as the process,
// so entries carry over from one run to the next until clear_recorded_stubs is called.
std::vector<std::string> g_stubs;

}  // namespace

void set_trace_sink(std::vector<std::string>* sink) { g_trace_sink = sink; }

// Turns the suffix on `member` into the kind of stub and strips it from the name: "width (getter)"
// becomes a getter stub for "width". A member without either suffix is taken as a method.
void record_stub(Activation& activation, std::string_view owner, std::string_view member) {
    constexpr std::string_view GETTER = " (getter)";
    constexpr std::string_view SETTER = " (setter)";
    Stub stub;
    if (member.ends_with(GETTER))
        stub = Stub::avm2_getter(std::string(owner),
                                 std::string(member.substr(0, member.size() - GETTER.size())));
    else if (member.ends_with(SETTER))
        stub = Stub::avm2_setter(std::string(owner),
                                 std::string(member.substr(0, member.size() - SETTER.size())));
    else
        stub = Stub::avm2_method(std::string(owner), std::string(member));
    // With a player the stub is handed over on every call; the duplicate check below applies to
    // the process list only.
    if (UpdateContext* ctx = activation.context) {
        ctx->encounter_stub(stub);
        return;
    }
    // The key keeps the suffix, so the getter and the setter of one property are two separate
    // entries.
    std::string key = std::string(owner) + "." + std::string(member);
    // A linear search keeps the order of first meeting. Returning here also skips the warning, so
    // a stub is logged once per entry rather than once per call.
    for (const std::string& s : g_stubs)
        if (s == key) return;
    g_stubs.push_back(key);
    logger("vindle_core::stub")->warn("Encountered stub: {}", to_string(stub));
}

// Returns a reference to the live list, not a copy, so later stubs and a clear show through it,
// and iterators into it can be invalidated by the next record_stub.
const std::vector<std::string>& recorded_stubs() { return g_stubs; }
// After a clear, a stub already seen counts as new: it is recorded and logged again.
void clear_recorded_stubs() { g_stubs.clear(); }

namespace toplevel {

// Joins the arguments with single spaces into one line; with no arguments the line is empty but is
// still sent. Each argument is coerced in order, and a coercion that fails returns its error
// before anything has been output.
Result<Value> trace(Activation& activation, Value, std::span<const Value> args) {
    wstr::WString text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text.push_str(wstr::WStr(" "));
        auto s = VINDLE_TRY(args[i].coerce_to_string<Error>(activation));
        text.push_str(s.as_wstr());
    }
    std::string line = text.to_utf8();
    if (UpdateContext* ctx = activation.context) {
        ctx->avm_trace(line);
        return Value::undefined();
    }
    if (g_trace_sink != nullptr) {
        // Carriage returns become line feeds in the sink's copy only; the player's context above
        // receives the text unchanged.
        for (char& c : line)
            if (c == '\r') c = '\n';
        g_trace_sink->push_back(std::move(line));
    }
    return Value::undefined();
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr char HEX[] = "0123456789ABCDEF";

// A declared String parameter: a string, or null read as the text "null".
wstr::WStr text_arg(Activation&, std::span<const Value> args, size_t i) {
    // A value that is neither a string nor null, like a missing argument, ends up as empty text.
    // Callers that need another reading for a missing argument test args.empty() before calling.
    if (i < args.size() && args[i].is_string()) return args[i].as_string().as_wstr();
    if (i < args.size() && args[i].is_null()) return wstr::WStr("null");
    return wstr::WStr();
}

// A missing argument reads as NaN, which makes isNaN() true and isFinite() false.
double number_arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i].as_f64() : NaN; }

Value string_value(Activation& activation, wstr::WString&& text) {
    return Value::string(common::AvmString::make(activation.gc(), std::move(text)));
}

// Asks the player's root movie first and falls back to root_swf_version when there is no context
// or no root movie. parse_float passes the result on to the number parser.
uint8_t root_version(Activation& activation) {
    if (activation.context != nullptr) {
        if (common::SwfMovie root = activation.context->root_movie()) return root->version();
    }
    return root_swf_version(activation);
}

// Accepts both letter cases and returns -1 for anything else, so callers must check the sign
// before using the value.
int hex_value(uint16_t u) {
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Writes three characters with upper-case digits: 0x0A becomes "%0A".
void push_percent_byte(wstr::WString& out, uint8_t b) {
    out.push_byte('%');
    out.push_byte(static_cast<uint8_t>(HEX[b >> 4]));
    out.push_byte(static_cast<uint8_t>(HEX[b & 15]));
}

// The code point at `i` of a text, moving past it; none for an unpaired
// surrogate.
std::optional<uint32_t> next_code_point(wstr::WStr s, size_t& i) {
    const uint32_t u = s.unit(i++);
    if (u < 0xD800 || u > 0xDFFF) return u;
    // A low surrogate in first place, or a high one at the end of the text, has no partner. The
    // length test must come before the read of the next unit.
    if (u >= 0xDC00 || i >= s.len()) return std::nullopt;
    const uint32_t lo = s.unit(i);
    if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
    // The second unit is consumed only once it has proved to be a low surrogate.
    ++i;
    return 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
}

// Shared by both URI encoders. ASCII characters in `kept` are copied, and everything else becomes
// its UTF-8 bytes, each percent-escaped. An unpaired surrogate fails with error 1052, where `name`
// tells which function was called.
Result<Value> encode(Activation& activation, wstr::WStr s, std::string_view kept, std::string_view name) {
    wstr::WString out;
    size_t i = 0;
    while (i < s.len()) {
        // In a narrow text each unit is already a whole code point, so only wide text needs
        // surrogate handling.
        std::optional<uint32_t> c =
            s.is_wide() ? next_code_point(s, i) : std::optional<uint32_t>(s.unit(i++));
        if (!c) return fail(make_error_1052(activation, name));
        // The range test comes before the cast to char; without it U+0141 would be cut down to
        // 0x41 and mistaken for "A".
        if (*c < 0x80 && kept.find(static_cast<char>(*c)) != std::string_view::npos) {
            out.push_byte(static_cast<uint8_t>(*c));
            continue;
        }
        uint8_t bytes[4];
        size_t n;
        // Picks the shortest UTF-8 form. U+00E9 takes two bytes, 0xC0 | 3 and 0x80 | 0x29, written
        // as "%C3%A9"; U+20AC takes three and gives "%E2%82%AC"; U+1F600 takes four and gives
        // "%F0%9F%98%80".
        if (*c < 0x80) {
            bytes[0] = static_cast<uint8_t>(*c);
            n = 1;
        } else if (*c < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | (*c >> 6));
            bytes[1] = static_cast<uint8_t>(0x80 | (*c & 0x3F));
            n = 2;
        } else if (*c < 0x10000) {
            bytes[0] = static_cast<uint8_t>(0xE0 | (*c >> 12));
            bytes[1] = static_cast<uint8_t>(0x80 | ((*c >> 6) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (*c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<uint8_t>(0xF0 | (*c >> 18));
            bytes[1] = static_cast<uint8_t>(0x80 | ((*c >> 12) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | ((*c >> 6) & 0x3F));
            bytes[3] = static_cast<uint8_t>(0x80 | (*c & 0x3F));
            n = 4;
        }
        for (size_t k = 0; k < n; ++k) push_percent_byte(out, bytes[k]);
    }
    return string_value(activation, std::move(out));
}

// The byte of "%" and two hexadecimal digits at `i`, moving past them.
std::optional<uint8_t> escaped_byte(wstr::WStr s, size_t& i) {
    // The length test guards all three reads below. On every failure `i` stays where it was.
    if (i + 3 > s.len() || s.unit(i) != '%') return std::nullopt;
    const int hi = hex_value(s.unit(i + 1)), lo = hex_value(s.unit(i + 2));
    if (hi < 0 || lo < 0) return std::nullopt;
    i += 3;
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Reverses encode: plain characters are copied, and escapes are gathered into UTF-8 sequences and
// turned back into code points. Any malformed escape or sequence fails the whole call with error
// 1052; unlike unescape, nothing is passed through as it stands.
Result<Value> decode(Activation& activation, wstr::WStr s, std::string_view reserved, std::string_view name) {
    wstr::WString out;
    size_t i = 0;
    while (i < s.len()) {
        if (s.unit(i) != '%') {
            std::optional<uint32_t> c =
                s.is_wide() ? next_code_point(s, i) : std::optional<uint32_t>(s.unit(i++));
            if (!c) return fail(make_error_1052(activation, name));
            out.push_char(static_cast<char32_t>(*c));
            continue;
        }
        // A percent sign must begin a full escape here, so "100%" is an error.
        const std::optional<uint8_t> lead = escaped_byte(s, i);
        if (!lead) return fail(make_error_1052(activation, name));
        if (*lead < 0x80) {
            // An escaped character from `reserved` stays escaped, so that it cannot be confused
            // with the same character written plainly. It is written out afresh, so its hex digits
            // come out in upper case.
            if (reserved.find(static_cast<char>(*lead)) != std::string_view::npos) {
                push_percent_byte(out, *lead);
            } else {
                out.push_byte(*lead);
            }
            continue;
        }
        size_t n;
        uint32_t cp, least;
        // The lead byte gives the sequence length, the first payload bits and the smallest value
        // that needs this length. Bytes 0x80 to 0xBF and 0xF8 to 0xFF cannot lead and are refused.
        if (*lead >= 0xC0 && *lead <= 0xDF) {
            n = 2, cp = *lead & 0x1F, least = 0x80;
        } else if (*lead >= 0xE0 && *lead <= 0xEF) {
            n = 3, cp = *lead & 0x0F, least = 0x800;
        } else if (*lead >= 0xF0 && *lead <= 0xF7) {
            n = 4, cp = *lead & 0x07, least = 0x10000;
        } else {
            return fail(make_error_1052(activation, name));
        }
        // Every further byte must itself be an escape in the range 0x80 to 0xBF and adds six bits.
        // For "%E2%82%AC" cp goes from 0x2 to 0x82 to 0x20AC.
        for (size_t k = 1; k < n; ++k) {
            const std::optional<uint8_t> b = escaped_byte(s, i);
            if (!b || *b < 0x80 || *b > 0xBF) return fail(make_error_1052(activation, name));
            cp = (cp << 6) | (*b & 0x3F);
        }
        // The lower bound refuses overlong forms: "%C0%80" gives 0, below the 0x80 that two bytes
        // require. The upper bound is needed because four bytes can express values past the last
        // code point, such as "%F4%90%80%80" for 0x110000.
        if (cp > 0x10FFFF || cp < least) return fail(make_error_1052(activation, name));
        out.push_char(static_cast<char32_t>(cp));
    }
    return string_value(activation, std::move(out));
}

constexpr std::string_view ALNUM = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

// A missing text is read as "NaN", while a missing radix stays 0, leaving the choice of base to
// string_to_int.
Result<Value> parse_int(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr text = args.empty() ? wstr::WStr("NaN") : text_arg(activation, args, 0);
    int32_t radix = 0;
    if (args.size() > 1) {
        // A radix that is not stored as an integer goes through wrapping_u32, because casting an
        // out-of-range double straight to int32_t is undefined behaviour in C++.
        radix = args[1].kind() == Value::Kind::Integer ? args[1].as_integer()
                                                       : static_cast<int32_t>(wrapping_u32(args[1].as_f64()));
    }
    return Value::number(string_to_int(text, radix, false));
}

Result<Value> parse_float(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr text = args.empty() ? wstr::WStr("NaN") : text_arg(activation, args, 0);
    // A parse that yields no value becomes NaN instead of an error.
    return Value::number(string_to_f64(text, root_version(activation), false).value_or(NaN));
}

Result<Value> is_nan(Activation&, Value, std::span<const Value> args) {
    return Value::boolean(std::isnan(number_arg(args, 0)));
}

Result<Value> is_finite(Activation&, Value, std::span<const Value> args) {
    return Value::boolean(std::isfinite(number_arg(args, 0)));
}

Result<Value> is_xml_name(Activation& activation, Value, std::span<const Value> args) {
    // Null and undefined are answered before the coercion; as the texts "null" and "undefined"
    // they would pass for names.
    if (args.empty() || args[0].is_nullish()) return Value::boolean(false);
    const common::AvmString text = VINDLE_TRY(args[0].coerce_to_string<Error>(activation));
    // The qualifier is needed: inside this namespace the plain name finds the native function
    // itself, not the test on text.
    return Value::boolean(avm2::is_xml_name(text.as_wstr()));
}

// Works on single 16-bit units, not code points, so it cannot fail on an unpaired surrogate. Units
// below 0x100 become "%XX" and larger ones "%uXXXX": U+00E9 gives "%E9", and U+20AC gives
// "%u20AC".
Result<Value> escape(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr s = args.empty() ? wstr::WStr("undefined") : text_arg(activation, args, 0);
    constexpr std::string_view KEPT = "@-_.*+/";
    wstr::WString out;
    for (size_t i = 0; i < s.len(); ++i) {
        const uint16_t u = s.unit(i);
        if (u < 0x80 && (ALNUM.find(static_cast<char>(u)) != std::string_view::npos ||
                         KEPT.find(static_cast<char>(u)) != std::string_view::npos)) {
            out.push_byte(static_cast<uint8_t>(u));
        } else if (u < 0x100) {
            push_percent_byte(out, static_cast<uint8_t>(u));
        } else {
            out.push_byte('%');
            out.push_byte('u');
            // Takes the four hex digits from the highest to the lowest, with leading zeros kept,
            // since unescape expects exactly four after "%u".
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_byte(static_cast<uint8_t>(HEX[(u >> shift) & 15]));
        }
    }
    return string_value(activation, std::move(out));
}

// Undoes both forms written by escape and never fails on bad input: an incomplete or invalid
// escape is kept as plain text.
Result<Value> unescape(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr s = args.empty() ? wstr::WStr("undefined") : text_arg(activation, args, 0);
    wstr::WString out;
    size_t i = 0;
    while (i < s.len()) {
        const uint16_t u = s.unit(i);
        if (u != '%') {
            out.push(u);
            ++i;
            continue;
        }
        const bool wide = i + 1 < s.len() && s.unit(i + 1) == 'u';
        const size_t start = wide ? i + 2 : i + 1;
        const size_t count = wide ? 4 : 2;
        uint32_t value = 0;
        // The length is checked first, so the digit loop never reads past the end of the text.
        bool ok = start + count <= s.len();
        for (size_t k = 0; ok && k < count; ++k) {
            const int h = hex_value(s.unit(start + k));
            if (h < 0) ok = false;
            value = value * 16 + static_cast<uint32_t>(std::max(h, 0));
        }
        if (!ok) {
            // Only the percent sign is consumed, so the characters after it are scanned again as
            // ordinary text: "%zz" comes out unchanged.
            out.push('%');
            ++i;
            continue;
        }
        // Pushes a raw unit, at most 0xFFFF from four digits. "%uD83D%uDE00" therefore yields two
        // units that together form one surrogate pair.
        out.push(static_cast<uint16_t>(value));
        i = start + count;
    }
    return string_value(activation, std::move(out));
}

Result<Value> encode_uri(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr s = args.empty() ? wstr::WStr("undefined") : text_arg(activation, args, 0);
    // Keeps the characters that separate the parts of a URI, so a whole address stays usable. The
    // percent sign is not kept, so text that is already escaped is escaped again: "%23" becomes
    // "%2523".
    return encode(activation, s,
                  "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@;/?:@&=+$,#-_.!~*'()",
                  "encodeURI");
}

Result<Value> encode_uri_component(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr s = args.empty() ? wstr::WStr("undefined") : text_arg(activation, args, 0);
    // Leaves out the separators that encodeURI keeps, so "a/b" becomes "a%2Fb" and fits inside a
    // single part of a URI.
    return encode(activation, s, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.!~*'()",
                  "encodeURIComponent");
}

Result<Value> decode_uri(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr s = args.empty() ? wstr::WStr("undefined") : text_arg(activation, args, 0);
    // Each of these characters is also kept by encode_uri, so the two lists should change
    // together. "%23" stays as it is, while "%2523" decodes to "%23", which restores what
    // encodeURI was given.
    return decode(activation, s, "#$&+,/:;=?@", "decodeURI");
}

Result<Value> decode_uri_component(Activation& activation, Value, std::span<const Value> args) {
    const wstr::WStr s = args.empty() ? wstr::WStr("undefined") : text_arg(activation, args, 0);
    return decode(activation, s, "", "decodeURIComponent");
}

}  // namespace toplevel

}  // namespace vindle::avm2::globals
