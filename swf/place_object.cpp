/*
 * Decodes the PlaceObject tags with their clip-event lists and prints the results. From version 2
 * on, a flags field decides which optional fields follow; a field that is not stored stays an
 * empty optional, which keeps it distinct from a stored zero. The fields have a fixed byte order
 * that differs from the order of the flag bits, so the sequence of the reads must not be
 * rearranged. The debug functions build on each other, from single flags and actions up to the
 * whole object.
 */
#include "swf/place_object.hpp"

#include <fmt/format.h>

#include "swf/debug.hpp"

namespace vindle::swf {

Result<PlaceObject> read_place_object(Reader& r) {
    PlaceObject p;
    p.version = 1;
    p.action = PlaceObjectAction::place(VINDLE_TRY(r.read_u16()));
    p.depth = VINDLE_TRY(r.read_u16());
    p.matrix = VINDLE_TRY(read_matrix(r));
    // Version 1 has no flags, so the color transform counts as present when any bytes are left
    // after the matrix.
    if (!r.empty()) p.color_transform = VINDLE_TRY(read_color_transform(r, false));
    return p;
}

Result<PlaceObject> read_place_object_2_or_3(Reader& r, uint8_t version) {
    // Version 2 has one flags byte, so every test below for 0x0100 or higher fails and those
    // fields stay empty. Later versions have two bytes, of which the top bit is dropped.
    uint16_t flags =
        version >= 3 ? static_cast<uint16_t>(VINDLE_TRY(r.read_u16()) & 0x7FFF) : VINDLE_TRY(r.read_u8());
    const bool move = flags & 0x0001;
    const bool has_character = flags & 0x0002;
    const bool has_image = flags & 0x1000;
    PlaceObject p;
    p.version = version;
    p.depth = VINDLE_TRY(r.read_u16());
    // The class name comes before the character id. An image without a character also implies a
    // name: flags 0x1001 read one although 0x0800 is clear, while 0x1003 do not.
    if ((flags & 0x0800) || (has_image && !has_character)) p.class_name = VINDLE_TRY(r.read_str());
    // The two low bits select the action: 3 replaces, 1 modifies, 2 places, and 0 is an error.
    // Modify has no character id in the data, so none may be read for it.
    if (move && has_character)
        p.action = PlaceObjectAction::replace(VINDLE_TRY(r.read_u16()));
    else if (move)
        p.action = PlaceObjectAction::modify();
    else if (has_character)
        p.action = PlaceObjectAction::place(VINDLE_TRY(r.read_u16()));
    else
        return std::unexpected(Error::invalid_data("Invalid PlaceObject type"));
    if (flags & 0x0004) p.matrix = VINDLE_TRY(read_matrix(r));
    if (flags & 0x0008) p.color_transform = VINDLE_TRY(read_color_transform(r, true));
    if (flags & 0x0010) p.ratio = VINDLE_TRY(r.read_u16());
    if (flags & 0x0020) p.name = VINDLE_TRY(r.read_str());
    if (flags & 0x0040) p.clip_depth = VINDLE_TRY(r.read_u16());
    if (flags & 0x0100) p.filters = VINDLE_TRY(read_filter_list(r));
    // Two reads can fail here: the byte may be missing, or its value may not be accepted as a
    // blend mode.
    if (flags & 0x0200) p.blend_mode = VINDLE_TRY(blend_mode_from_u8(VINDLE_TRY(r.read_u8())));
    // A missing byte does not fail the tag here, unlike with the other optional fields. If the
    // visibility flag is set too, the next read still fails for lack of data.
    if (flags & 0x0400) {
        // A missing byte here still means "cached".
        auto b = r.read_u8();
        p.is_bitmap_cached = b ? *b != 0 : true;
    }
    if (flags & 0x2000) p.is_visible = VINDLE_TRY(r.read_u8()) != 0;
    if (flags & 0x4000) p.background_color = VINDLE_TRY(read_rgba(r));
    // Its flag is one of the low eight bits, but the data comes after all the fields above,
    // including those that exist only from version 3 on.
    if (flags & 0x0080) p.clip_actions = VINDLE_TRY(read_clip_actions(r));
    // Takes whatever is left, so this has to be the last read. The optional is set for version 4
    // even when no bytes remain.
    if (version >= 4) p.amf_data = r.read_to_end();
    p.has_image = has_image;
    return p;
}

namespace {

// A clip-event flags field: 16 bits up to SWF 5, 32 bits from SWF 6; nothing when
// the tag ends before a whole field.
std::optional<uint32_t> read_event_flags(Reader& r) {
    // This is the SWF version of the movie held by the reader, not the version of the PlaceObject
    // tag.
    if (r.version() <= 5) {
        auto v = r.read_u16();
        // A failed read becomes an empty optional instead of an error, which lets the caller treat
        // a cut-off list as finished.
        return v ? std::optional<uint32_t>(*v) : std::nullopt;
    }
    auto v = r.read_u32();
    return v ? std::optional<uint32_t>(*v) : std::nullopt;
}

}  // namespace

// Reads a summary of all events, then one record per handler. In movies up to SWF 5 the 16-bit
// fields cannot hold DRAG_OUT, KEY_PRESS or CONSTRUCT, so no handler there has a key code.
Result<ClipActions> read_clip_actions(Reader& r) {
    ClipActions out;
    (void)VINDLE_TRY(r.read_u16());  // reserved
    out.all_event_flags = ClipEventFlag(read_event_flags(r).value_or(0) & ClipEventFlag::ALL);
    while (true) {
        // The list ends at a zero field, at the end of the data, or at a field with only unknown
        // bits: 0x80000 masked with ALL is 0. Once an event is found, however, a missing size or
        // body is an error.
        uint32_t events = read_event_flags(r).value_or(0) & ClipEventFlag::ALL;
        if (events == 0) break;
        uint32_t size = VINDLE_TRY(r.read_u32());
        ClipAction a;
        a.events = ClipEventFlag(events);
        if (events & ClipEventFlag::KEY_PRESS) {
            // The size includes the key code byte: size 5 means one key code and 4 bytes of
            // actions. Zero must be refused first, since size - 1 is unsigned and would wrap to
            // 4294967295.
            if (size == 0)
                return std::unexpected(Error::invalid_data("keyPress clip action without key code"));
            a.key_code = VINDLE_TRY(r.read_u8());
            a.action_data = VINDLE_TRY(r.read_slice(size - 1));
        } else {
            a.action_data = VINDLE_TRY(r.read_slice(size));
        }
        out.records.push_back(a);
    }
    return out;
}

// ---------------------------------------------------------------------------

namespace {

std::string bytes_debug(std::span<const uint8_t> b) {
    // Bytes are printed as decimal numbers, so 0x00 0xFF becomes "[0, 255]".
    std::string s = "[";
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(b[i]);
    }
    return s + "]";
}

std::string str_debug(const SwfStr& s) { return fmt::format("\"{}\"", s.as_bytes_view()); }

template <typename T, typename F>
std::string opt(const std::optional<T>& v, F&& f) {
    // The formatter f runs only when there is a value: 5 prints as "Some(5)", an empty optional as
    // "None".
    return v ? "Some(" + f(*v) + ")" : std::string("None");
}

}  // namespace

std::string debug_string(const PlaceObjectAction& a) {
    switch (a.kind) {
        case PlaceObjectAction::Kind::Place: return fmt::format("Place({})", a.id);
        case PlaceObjectAction::Kind::Modify: return "Modify";
        case PlaceObjectAction::Kind::Replace: return fmt::format("Replace({})", a.id);
    }
    // Reached only if kind holds a value outside the enumeration.
    return "Modify";
}

std::string debug_string(const ClipEventFlag& f) {
    // This table repeats the constants of ClipEventFlag by hand. A new event needs an entry here
    // as well as its bit in ALL, or the reader masks it away.
    return debug_flags("ClipEventFlag", f.bits,
                       {{"LOAD", 0x00001},
                        {"ENTER_FRAME", 0x00002},
                        {"UNLOAD", 0x00004},
                        {"MOUSE_MOVE", 0x00008},
                        {"MOUSE_DOWN", 0x00010},
                        {"MOUSE_UP", 0x00020},
                        {"KEY_DOWN", 0x00040},
                        {"KEY_UP", 0x00080},
                        {"DATA", 0x00100},
                        {"INITIALIZE", 0x00200},
                        {"PRESS", 0x00400},
                        {"RELEASE", 0x00800},
                        {"RELEASE_OUTSIDE", 0x01000},
                        {"ROLL_OVER", 0x02000},
                        {"ROLL_OUT", 0x04000},
                        {"DRAG_OVER", 0x08000},
                        {"DRAG_OUT", 0x10000},
                        {"KEY_PRESS", 0x20000},
                        {"CONSTRUCT", 0x40000}});
}

std::string debug_string(const ClipAction& a) {
    return fmt::format("ClipAction {{ events: {}, key_code: {}, action_data: {} }}", debug_string(a.events),
                       opt(a.key_code, [](uint8_t k) { return std::to_string(k); }),
                       bytes_debug(a.action_data));
}

std::string debug_string(const ClipActions& a) {
    std::string recs = "[";
    for (size_t i = 0; i < a.records.size(); ++i) {
        if (i) recs += ", ";
        recs += debug_string(a.records[i]);
    }
    recs += "]";
    return fmt::format("ClipActions {{ all_event_flags: {}, records: {} }}", debug_string(a.all_event_flags),
                       recs);
}

std::string debug_string(const PlaceObject& p) {
    auto u16 = [](uint16_t v) { return std::to_string(v); };
    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    // Arguments are matched to the placeholders by position, so a new field has to be added at the
    // same place in both. The order is that of the printed form, not the order in which the fields
    // are read.
    return fmt::format(
        "PlaceObject {{ version: {}, action: {}, depth: {}, matrix: {}, color_transform: {}, ratio: {}, "
        "name: {}, "
        "clip_depth: {}, class_name: {}, filters: {}, background_color: {}, blend_mode: {}, clip_actions: "
        "{}, "
        "has_image: {}, is_bitmap_cached: {}, is_visible: {}, amf_data: {} }}",
        p.version, debug_string(p.action), p.depth,
        opt(p.matrix, [](const Matrix& m) { return debug_string(m); }),
        opt(p.color_transform, [](const ColorTransform& c) { return debug_string(c); }), opt(p.ratio, u16),
        opt(p.name, str_debug), opt(p.clip_depth, u16), opt(p.class_name, str_debug),
        opt(p.filters,
            [](const std::vector<Filter>& fs) {
                std::string s = "[";
                for (size_t i = 0; i < fs.size(); ++i) {
                    if (i) s += ", ";
                    s += debug_string(fs[i]);
                }
                return s + "]";
            }),
        opt(p.background_color, [](Color c) { return debug_string(c); }),
        opt(p.blend_mode, [](BlendMode m) { return debug_string(m); }),
        opt(p.clip_actions, [](const ClipActions& c) { return debug_string(c); }), p.has_image,
        opt(p.is_bitmap_cached, boolean), opt(p.is_visible, boolean),
        opt(p.amf_data, [](std::span<const uint8_t> b) { return bytes_debug(b); }));
}

}  // namespace vindle::swf
