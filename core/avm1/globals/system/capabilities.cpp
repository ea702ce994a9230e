// System.capabilities: 33 getters over the player's SystemSettings, and the
// packed serverString. Number texts are built with std::to_chars, never through
// the C locale.
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/system/system.hpp"
#include "core/context.hpp"
#include "render/backend.hpp"

namespace vindle::avm1::system {

namespace {

using S = SystemSettings;

// When the context has no settings, calls share one default-constructed object, so the getters
// need no null test. The result is a reference to one of the two, not a copy.
const SystemSettings& settings(const Activation& a) {
    static const SystemSettings defaults;
    return a.context.system ? *a.context.system : defaults;
}

// Application/x-www-form-urlencoded: space as "+", letters, digits and "*-._"
// kept, every other byte as %XX.
void form_encode(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : text) {
        // The unsigned cast matters above 0x7F: where char is signed, the byte 0xE9 would be
        // negative and b >> 4 would index outside HEX. As 233 it gives digits 14 and 9, so "%E9".
        const auto b = static_cast<uint8_t>(ch);
        const bool keep = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          b == '*' || b == '-' || b == '.' || b == '_';
        if (keep) {
            out.push_back(ch);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 15]);
        }
    }
}

// Every byte but ASCII letters and digits as %XX (before the form encoding,
// which then encodes the "%" again).
std::string percent_encode_all(std::string_view text) {
    // Stricter than form_encode: punctuation is encoded too, and a space becomes %20 instead of
    // "+". Followed by the form encoding, "A B" turns into "A%20B" and then "A%2520B", so one
    // round of form decoding still leaves percent-encoded text.
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 15]);
        }
    }
    return out;
}

// A uint32_t has at most 10 digits, so the buffer cannot run out and the error code needs no
// check. to_chars writes no terminator; r.ptr marks the end.
std::string u32_text(uint32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Turns a physical size into a logical one: 1920 pixels at scale 1.25 give 1536.
uint32_t logical_pixels(uint32_t physical, double scale) {
    // The negated comparison also catches NaN, for which scale > 0.0 is false just as for zero and
    // negative scales.
    if (!(scale > 0.0)) scale = 1.0;
    const double v = std::round(static_cast<double>(physical) / scale);  // half away from zero
    if (!(v > 0.0)) return 0;
    // Converting a double outside the range of uint32_t is undefined behaviour, so the top is
    // clamped before the cast, as the line above settles the bottom. A tiny scale can push the
    // quotient this far.
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// Both zeros compare equal to 0.0, so -0 leaves as +0, while NaN fails the test and passes
// through. Widening to double is exact, so 1.1f reaches script as about 1.1000000238 and not as
// 1.1.
Value float_value(float f) {
    const double d = static_cast<double>(f);
    return Value(d == 0.0 ? 0.0 : d);  // never -0
}

// The position of an enumerator is the index its getter is registered with, so this order is tied
// to the NAMES array in capabilities_declarations; a new entry has to go in the same place in
// both.
enum Getter : uint16_t {
    HAS_ACCESSIBILITY,
    PIXEL_ASPECT_RATIO,
    SCREEN_COLOR,
    SCREEN_DPI,
    SCREEN_RESOLUTION_Y,
    SCREEN_RESOLUTION_X,
    HAS_TLS,
    HAS_VIDEO_ENCODER,
    HAS_AUDIO_ENCODER,
    HAS_MP3,
    HAS_AUDIO,
    SERVER_STRING,
    VERSION,
    HAS_STREAMING_AUDIO,
    HAS_STREAMING_VIDEO,
    HAS_EMBEDDED_VIDEO,
    HAS_PRINTING,
    HAS_SCREEN_PLAYBACK,
    HAS_SCREEN_BROADCAST,
    IS_DEBUGGER,
    PLAYER_TYPE,
    AV_HARDWARE_DISABLE,
    LOCAL_FILE_READ_DISABLE,
    WINDOWLESS_DISABLE,
    MAX_LEVEL_IDC,
    IS_EMBEDDED_IN_ACROBAT,
    MANUFACTURER,
    OS,
    CPU_ARCHITECTURE,
    LANGUAGE,
    HAS_IME,
    SUPPORTS_32_BIT_PROCESSES,
    SUPPORTS_64_BIT_PROCESSES,
};

// One native serves every property and tells them apart by index alone; the receiver and the
// arguments are ignored. Values are worked out at each read and not cached.
Result<Value> get(Activation& a, Object, std::span<const Value>, uint16_t index) {
    const SystemSettings& s = settings(a);
    const uint8_t pv = a.context.player_version;
    auto text = [&](std::string_view t) { return Value(a.str(t)); };
    auto bit = [&](S::Capability c) { return Value::boolean(s.has(c)); };
    // For the properties named "disable": the settings record what is available, so the answer is
    // turned round.
    auto clear = [&](S::Capability c) { return Value::boolean(!s.has(c)); };
    switch (static_cast<Getter>(index)) {
        case HAS_ACCESSIBILITY: return bit(S::ACCESSIBILITY);
        case PIXEL_ASPECT_RATIO: return float_value(s.pixel_aspect_ratio);
        case SCREEN_COLOR: return text(s.screen_color_name());
        case SCREEN_DPI: return float_value(s.screen_dpi);
        case SCREEN_RESOLUTION_Y:
            return Value(static_cast<double>(screen_resolution(s, a.context.renderer).second));
        case SCREEN_RESOLUTION_X:
            return Value(static_cast<double>(screen_resolution(s, a.context.renderer).first));
        case HAS_TLS: return bit(S::TLS);
        case HAS_VIDEO_ENCODER: return bit(S::VIDEO_ENCODER);
        case HAS_AUDIO_ENCODER: return bit(S::AUDIO_ENCODER);
        case HAS_MP3: return bit(S::MP3);
        case HAS_AUDIO: return bit(S::AUDIO);
        // The resolution is looked up here and passed in, so server_string needs no renderer and
        // its R field comes from the same function as the two resolution properties.
        case SERVER_STRING: return text(server_string(s, pv, screen_resolution(s, a.context.renderer)));
        case VERSION: return text(version_text(s, pv));
        case HAS_STREAMING_AUDIO: return bit(S::STREAMING_AUDIO);
        case HAS_STREAMING_VIDEO: return bit(S::STREAMING_VIDEO);
        case HAS_EMBEDDED_VIDEO: return bit(S::EMBEDDED_VIDEO);
        case HAS_PRINTING: return bit(S::PRINTING);
        case HAS_SCREEN_PLAYBACK: return bit(S::SCREEN_PLAYBACK);
        case HAS_SCREEN_BROADCAST: return bit(S::SCREEN_BROADCAST);
        case IS_DEBUGGER: return bit(S::DEBUGGER);
        case PLAYER_TYPE: return text(s.player_type_name());
        case AV_HARDWARE_DISABLE: return clear(S::AV_HARDWARE);
        case LOCAL_FILE_READ_DISABLE: return clear(S::LOCAL_FILE_READ);
        case WINDOWLESS_DISABLE: return clear(S::WINDOWLESS);
        case MAX_LEVEL_IDC: return text(s.max_h264_level);
        case IS_EMBEDDED_IN_ACROBAT: return bit(S::ACROBAT_EMBEDDED);
        case MANUFACTURER: return text(manufacturer_text(s, pv));
        case OS: return text(s.os_name());
        case CPU_ARCHITECTURE: return text(s.cpu_name());
        case LANGUAGE: return text(s.language_code(pv));
        case HAS_IME: return bit(S::IME);
        case SUPPORTS_32_BIT_PROCESSES: return bit(S::PROCESS_32_BIT);
        case SUPPORTS_64_BIT_PROCESSES: return bit(S::PROCESS_64_BIT);
    }
    // Reached only for an index that matches no enumerator.
    return Value();
}

}  // namespace

std::span<const Declaration> capabilities_declarations() {
    static const std::vector<Declaration> table = [] {
        // "screenDPI" stands fourth, so it is registered with index 3, the value of SCREEN_DPI.
        // Swapping two names would still compile but make each property answer with the other's
        // value.
        constexpr std::string_view NAMES[] = {
            "hasAccessibility",
            "pixelAspectRatio",
            "screenColor",
            "screenDPI",
            "screenResolutionY",
            "screenResolutionX",
            "hasTLS",
            "hasVideoEncoder",
            "hasAudioEncoder",
            "hasMP3",
            "hasAudio",
            "serverString",
            "version",
            "hasStreamingAudio",
            "hasStreamingVideo",
            "hasEmbeddedVideo",
            "hasPrinting",
            "hasScreenPlayback",
            "hasScreenBroadcast",
            "isDebugger",
            "playerType",
            "avHardwareDisable",
            "localFileReadDisable",
            "windowlessDisable",
            "maxLevelIDC",
            "isEmbeddedInAcrobat",
            "manufacturer",
            "os",
            "cpuArchitecture",
            "language",
            "hasIME",
            "supports32BitProcesses",
            "supports64BitProcesses",
        };
        std::vector<Declaration> t;
        for (uint16_t i = 0; i < std::size(NAMES); ++i)
            t.push_back(Declaration::native_getter(NAMES[i], get, i, std::nullopt, 0));
        return t;
    }();
    // The static table is filled once, by the lambda above, and the returned span views it without
    // owning it.
    return table;
}

// The zero test also takes -0, which to_chars would write as "-0". Other finite values get the
// shortest text that reads back as the same float: 72.0f gives "72" and 1.1f gives "1.1". Widening
// to double first would lose that and print the extra digits.
std::string float_text(float v) {
    if (v == 0.0f) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::pair<uint32_t, uint32_t> screen_resolution(const SystemSettings& s,
                                                const render::RenderBackend* renderer) {
    // A configured resolution wins over the viewport, and the second setting counts only when the
    // first is unset. With neither setting nor renderer the size is 0 by 0.
    if (s.screen_resolution) return *s.screen_resolution;
    if (s.second_screen_resolution) return *s.second_screen_resolution;
    if (renderer == nullptr) return {0, 0};
    const render::ViewportDimensions v = renderer->viewport_dimensions();
    // Both axes share one scale factor: a viewport of 2560 by 1440 at scale 2 is reported as 1280
    // by 720.
    return {logical_pixels(v.width, v.scale_factor), logical_pixels(v.height, v.scale_factor)};
}

// The prefix changes at version 9: version 8 still takes the first one. Its trailing space
// separates it from the name.
std::string manufacturer_text(const SystemSettings& s, uint8_t player_version) {
    return std::string(player_version < 9 ? "Macromedia " : "Adobe ") + std::string(s.manufacturer.name());
}

// Only the first of the four numbers varies: version 10 gives the platform code, a space and
// "10,0,0,0".
std::string version_text(const SystemSettings& s, uint8_t player_version) {
    return std::string(s.manufacturer.platform_code()) + " " + u32_text(player_version) + ",0,0,0";
}

std::string server_string(const SystemSettings& s, uint8_t player_version,
                          std::pair<uint32_t, uint32_t> resolution) {
    std::string out;
    auto pair = [&](std::string_view key, std::string_view value) {
        // An empty out marks the first pair, so "&" falls only between pairs. The separators are
        // added outside form_encode, which turns a "&" or "=" inside a value into %26 or %3D, so a
        // value cannot break the field structure.
        if (!out.empty()) out.push_back('&');
        form_encode(out, key);
        out.push_back('=');
        form_encode(out, value);
    };
    auto flag = [&](std::string_view key, bool on) { pair(key, on ? "t" : "f"); };
    flag("A", s.has(S::AUDIO));
    flag("SA", s.has(S::STREAMING_AUDIO));
    flag("SV", s.has(S::STREAMING_VIDEO));
    flag("EV", s.has(S::EMBEDDED_VIDEO));
    flag("MP3", s.has(S::MP3));
    flag("AE", s.has(S::AUDIO_ENCODER));
    flag("VE", s.has(S::VIDEO_ENCODER));
    flag("ACC", !s.has(S::ACCESSIBILITY));
    flag("PR", s.has(S::PRINTING));
    flag("SP", s.has(S::SCREEN_PLAYBACK));
    flag("SB", s.has(S::SCREEN_BROADCAST));
    flag("DEB", s.has(S::DEBUGGER));
    // The manufacturer and OS texts get the extra percent encoding; the other values get only the
    // form encoding that `pair` applies.
    pair("M", percent_encode_all(manufacturer_text(s, player_version)));
    // 1920 by 1080 becomes R=1920x1080, as digits and "x" pass the encoder unchanged.
    pair("R", u32_text(resolution.first) + "x" + u32_text(resolution.second));
    pair("COL", s.screen_color_name());
    pair("AR", float_text(s.pixel_aspect_ratio));
    pair("OS", percent_encode_all(s.os_name()));
    pair("L", s.language_code(player_version));
    flag("IME", s.has(S::IME));
    pair("PT", s.player_type_name());
    // AVD and LFD are inverted like the matching "disable" properties: "t" means that the
    // capability is absent.
    flag("AVD", !s.has(S::AV_HARDWARE));
    flag("LFD", !s.has(S::LOCAL_FILE_READ));
    pair("DP", float_text(s.screen_dpi));
    return out;
}

}  // namespace vindle::avm1::system
