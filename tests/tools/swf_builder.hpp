#pragma once
// A small writer of SWF data for tests: the records and tags that no outside
// tool produces on demand, written by hand.
//
//     using namespace vindle::tests;
//     SwfBuilder b;                       // little-endian byte writer
//     b.u16(1).rect(0, 200, 0, 100);      // character id, RECT with automatic bit width
//     BitWriter& bits = b.bits();         // bit-packed fields, most significant bit first
//     bits.ubits(1, 1).sbits(-2, 2);
//     b.align();                          // flush the partial byte
//     auto tag_bytes = tag(2, b.take());  // a tag header (short or long form) and the body
//     auto file = swf_file(10, {tag_bytes, tag(0, {})});  // "FWS" header, frame RECT, rate, count
//
// Header-only, so that any component's tests can use it without linking.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::tests {

using Bytes = std::vector<uint8_t>;

// The number of bits a signed value needs in a SB field (at least 1).
inline uint32_t sbits_needed(int32_t v) {
    uint32_t n = 1;
    while (n < 32) {
        int64_t lo = -(int64_t{1} << (n - 1)), hi = (int64_t{1} << (n - 1)) - 1;
        if (v >= lo && v <= hi) break;
        ++n;
    }
    return n;
}
inline uint32_t sbits_needed(std::initializer_list<int32_t> vs) {
    uint32_t n = 0;
    for (int32_t v : vs) n = std::max(n, sbits_needed(v));
    return n;
}

// Bit fields, most significant bit first, appended to a byte vector.
class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(&out) {}

    BitWriter& bit(bool b) { return ubits(b ? 1 : 0, 1); }
    BitWriter& ubits(uint32_t v, uint32_t n) {
        for (uint32_t i = n; i > 0; --i) put(((v >> (i - 1)) & 1) != 0);
        return *this;
    }
    BitWriter& sbits(int32_t v, uint32_t n) { return ubits(static_cast<uint32_t>(v), n); }
    // Pads the current byte with zero bits.
    void flush() { used_ = 0; }
    bool aligned() const { return used_ == 0; }

private:
    void put(bool b) {
        if (used_ == 0) out_->push_back(0);
        if (b) out_->back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes* out_;
    uint32_t used_ = 0;
};

// A little-endian writer of SWF records.
class SwfBuilder {
public:
    SwfBuilder() : bits_(data_) {}
    SwfBuilder(const SwfBuilder&) = delete;
    SwfBuilder& operator=(const SwfBuilder&) = delete;

    SwfBuilder& u8(uint8_t v) {
        align();
        data_.push_back(v);
        return *this;
    }
    SwfBuilder& u16(uint16_t v) { return le(v, 2); }
    SwfBuilder& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
    SwfBuilder& u32(uint32_t v) { return le(v, 4); }
    SwfBuilder& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    SwfBuilder& u64(uint64_t v) { return le(v, 8); }
    SwfBuilder& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    SwfBuilder& bytes(const Bytes& b) {
        align();
        data_.insert(data_.end(), b.begin(), b.end());
        return *this;
    }
    SwfBuilder& bytes(std::initializer_list<uint8_t> b) { return bytes(Bytes(b)); }
    // A NUL-terminated string.
    SwfBuilder& str(std::string_view s) {
        align();
        data_.insert(data_.end(), s.begin(), s.end());
        data_.push_back(0);
        return *this;
    }
    SwfBuilder& rgb(uint8_t r, uint8_t g, uint8_t b) { return u8(r).u8(g).u8(b); }
    SwfBuilder& rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return u8(r).u8(g).u8(b).u8(a); }
    // A variable-length u32 (7 bits per byte, low groups first).
    SwfBuilder& encoded_u32(uint32_t v) {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            u8(v ? (b | 0x80) : b);
        } while (v);
        return *this;
    }

    // RECT with the smallest bit width that holds the four values.
    SwfBuilder& rect(int32_t x_min, int32_t x_max, int32_t y_min, int32_t y_max) {
        align();
        uint32_t n = sbits_needed({x_min, x_max, y_min, y_max});
        bits_.ubits(n, 5).sbits(x_min, n).sbits(x_max, n).sbits(y_min, n).sbits(y_max, n);
        return align();
    }
    // MATRIX; scale and rotate terms are raw 16.16 values, omitted when identity / zero.
    SwfBuilder& matrix(int32_t a = 65536, int32_t b = 0, int32_t c = 0, int32_t d = 65536, int32_t tx = 0,
                       int32_t ty = 0) {
        align();
        bool has_scale = a != 65536 || d != 65536;
        bits_.bit(has_scale);
        if (has_scale) {
            uint32_t n = sbits_needed({a, d});
            bits_.ubits(n, 5).sbits(a, n).sbits(d, n);
        }
        bool has_rotate = b != 0 || c != 0;
        bits_.bit(has_rotate);
        if (has_rotate) {
            uint32_t n = sbits_needed({b, c});
            bits_.ubits(n, 5).sbits(b, n).sbits(c, n);
        }
        uint32_t n = (tx == 0 && ty == 0) ? 0 : sbits_needed({tx, ty});
        bits_.ubits(n, 5).sbits(tx, n).sbits(ty, n);
        return align();
    }
    // CXFORM / CXFORMWITHALPHA with both term groups and 16-bit-safe width.
    SwfBuilder& cxform(bool with_alpha, std::initializer_list<int32_t> mult,
                       std::initializer_list<int32_t> add) {
        align();
        uint32_t n = std::max(sbits_needed(mult), sbits_needed(add));
        bits_.bit(add.size() > 0).bit(mult.size() > 0).ubits(n, 4);
        size_t count = with_alpha ? 4 : 3;
        size_t i = 0;
        for (int32_t v : mult)
            if (i++ < count) bits_.sbits(v, n);
        i = 0;
        for (int32_t v : add)
            if (i++ < count) bits_.sbits(v, n);
        return align();
    }

    // Bit-level access; call align() before the next byte-level write.
    BitWriter& bits() { return bits_; }
    SwfBuilder& align() {
        bits_.flush();
        return *this;
    }

    const Bytes& data() const { return data_; }
    size_t size() const { return data_.size(); }
    Bytes take() {
        align();
        Bytes out = std::move(data_);
        data_.clear();
        return out;
    }

private:
    SwfBuilder& le(uint64_t v, int n) {
        align();
        for (int i = 0; i < n; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }

    Bytes data_;
    BitWriter bits_;
};

// Shape records over a BitWriter (see the SWF SHAPERECORD layout).
struct ShapeRecordWriter {
    BitWriter& bits;
    uint32_t fill_bits = 0;
    uint32_t line_bits = 0;

    ShapeRecordWriter& end() {
        bits.ubits(0, 6);
        return *this;
    }
    ShapeRecordWriter& move_to(int32_t x, int32_t y) {
        uint32_t n = sbits_needed({x, y});
        bits.bit(false).ubits(0b00001, 5).ubits(n, 5).sbits(x, n).sbits(y, n);
        return *this;
    }
    // A style change with any of: move (when `move`), fill 0, fill 1, line (when >= 0).
    ShapeRecordWriter& style_change(bool move, int32_t x, int32_t y, int64_t fill0, int64_t fill1,
                                    int64_t line) {
        uint32_t flags =
            (move ? 1u : 0u) | (fill0 >= 0 ? 2u : 0u) | (fill1 >= 0 ? 4u : 0u) | (line >= 0 ? 8u : 0u);
        bits.bit(false).ubits(flags, 5);
        if (move) {
            uint32_t n = sbits_needed({x, y});
            bits.ubits(n, 5).sbits(x, n).sbits(y, n);
        }
        if (fill0 >= 0) bits.ubits(static_cast<uint32_t>(fill0), fill_bits);
        if (fill1 >= 0) bits.ubits(static_cast<uint32_t>(fill1), fill_bits);
        if (line >= 0) bits.ubits(static_cast<uint32_t>(line), line_bits);
        return *this;
    }
    ShapeRecordWriter& line(int32_t dx, int32_t dy) {
        uint32_t n = std::max<uint32_t>(2, sbits_needed({dx, dy}));
        bits.bit(true).bit(true).ubits(n - 2, 4);
        if (dx != 0 && dy != 0) {
            bits.bit(true).sbits(dx, n).sbits(dy, n);
        } else if (dx == 0) {
            bits.bit(false).bit(true).sbits(dy, n);
        } else {
            bits.bit(false).bit(false).sbits(dx, n);
        }
        return *this;
    }
    ShapeRecordWriter& curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        uint32_t n = std::max<uint32_t>(2, sbits_needed({cdx, cdy, adx, ady}));
        bits.bit(true).bit(false).ubits(n - 2, 4).sbits(cdx, n).sbits(cdy, n).sbits(adx, n).sbits(ady, n);
        return *this;
    }
};

// A tag: header word (code << 6 | length, or the long form with 0x3F and a u32) and body.
inline Bytes tag(uint16_t code, const Bytes& body, bool force_long = false) {
    Bytes out;
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    if (body.size() < 0x3F && !force_long) {
        put16(static_cast<uint16_t>((code << 6) | body.size()));
    } else {
        put16(static_cast<uint16_t>((code << 6) | 0x3F));
        uint32_t n = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Concatenation of tags (a tag stream).
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The header fields after the signature, version and length: frame RECT, frame rate
// (8.8) and frame count. This is where the tag stream of a SWF body begins.
inline Bytes swf_body_header(int32_t width_twips = 11000, int32_t height_twips = 8000,
                             uint16_t rate_8_8 = 24 << 8, uint16_t frames = 1) {
    SwfBuilder b;
    b.rect(0, width_twips, 0, height_twips).u16(rate_8_8).u16(frames);
    return b.take();
}

// An uncompressed SWF file: "FWS", version, total length, then the body header and tags.
inline Bytes swf_file(uint8_t version, const Bytes& tags, int32_t width_twips = 11000,
                      int32_t height_twips = 8000) {
    Bytes body = swf_body_header(width_twips, height_twips);
    body.insert(body.end(), tags.begin(), tags.end());
    Bytes out{'F', 'W', 'S', version};
    uint32_t len = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---------------------------------------------------------------------------
// Timeline tags: the definition and display-list tags of small test movies.

// Tag codes used below.
namespace tag_codes {
inline constexpr uint16_t END = 0, SHOW_FRAME = 1, DEFINE_SHAPE = 2, PLACE_OBJECT = 4, REMOVE_OBJECT = 5,
                          SET_BACKGROUND_COLOR = 9, DO_ACTION = 12, PLACE_OBJECT2 = 26, REMOVE_OBJECT2 = 28,
                          DEFINE_BITS_LOSSLESS = 20, DEFINE_BITS_LOSSLESS2 = 36, DEFINE_SPRITE = 39,
                          FRAME_LABEL = 43, DEFINE_MORPH_SHAPE = 46, EXPORT_ASSETS = 56, FILE_ATTRIBUTES = 69,
                          DO_ABC = 72, SYMBOL_CLASS = 76, DO_ABC2 = 82,
                          DEFINE_SCENE_AND_FRAME_LABEL_DATA = 86, DEFINE_BINARY_DATA = 87;
}  // namespace tag_codes

inline Bytes show_frame() { return tag(tag_codes::SHOW_FRAME, {}); }
inline Bytes end_tag() { return tag(tag_codes::END, {}); }

// DefineShape (version 1): a solid `rgb` rectangle from (0, 0), w by h twips.
inline Bytes define_shape(uint16_t id, int32_t w, int32_t h, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0) {
    SwfBuilder s;
    s.u16(id).rect(0, w, 0, h);
    s.u8(1).u8(0x00).rgb(r, g, b);  // one solid fill style
    s.u8(0);                        // no line styles
    s.u8(0x10);                     // 1 fill bit, 0 line bits
    ShapeRecordWriter rec{s.bits(), 1, 0};
    rec.style_change(true, 0, 0, -1, 1, -1).line(w, 0).line(0, h).line(-w, 0).line(0, -h).end();
    return tag(tag_codes::DEFINE_SHAPE, s.take());
}

// A PlaceObject2 tag, field by field (its flags follow from what is set):
//     Place2(1).id(4).translate(20, 40).name("box").bytes()
struct Place2 {
    explicit Place2(uint16_t depth) : depth_(depth) {}
    Place2& move() {
        move_ = true;
        return *this;
    }
    Place2& id(uint16_t id) {
        id_ = id;
        return *this;
    }
    // a, b, c, d (16.16 fixed point), tx, ty (twips).
    Place2& matrix(std::array<int32_t, 6> m) {
        matrix_ = m;
        return *this;
    }
    Place2& translate(int32_t tx, int32_t ty) { return matrix({65536, 0, 0, 65536, tx, ty}); }
    // r, g, b, a multiply (8.8), then r, g, b, a add.
    Place2& cxform(std::array<int32_t, 8> c) {
        cxform_ = c;
        return *this;
    }
    Place2& ratio(uint16_t r) {
        ratio_ = r;
        return *this;
    }
    Place2& name(std::string n) {
        name_ = std::move(n);
        return *this;
    }
    Place2& clip_depth(uint16_t d) {
        clip_depth_ = d;
        return *this;
    }

    Bytes bytes() const {
        SwfBuilder s;
        uint8_t flags = (move_ ? 0x01 : 0) | (id_ ? 0x02 : 0) | (matrix_ ? 0x04 : 0) | (cxform_ ? 0x08 : 0) |
                        (ratio_ ? 0x10 : 0) | (name_ ? 0x20 : 0) | (clip_depth_ ? 0x40 : 0);
        s.u8(flags).u16(depth_);
        if (id_) s.u16(*id_);
        if (matrix_) {
            const auto& m = *matrix_;
            s.matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        }
        if (cxform_) {
            const auto& c = *cxform_;
            s.cxform(true, {c[0], c[1], c[2], c[3]}, {c[4], c[5], c[6], c[7]});
        }
        if (ratio_) s.u16(*ratio_);
        if (name_) s.str(*name_);
        if (clip_depth_) s.u16(*clip_depth_);
        return tag(tag_codes::PLACE_OBJECT2, s.take());
    }

private:
    uint16_t depth_;
    bool move_ = false;
    std::optional<uint16_t> id_;
    std::optional<std::array<int32_t, 6>> matrix_;
    std::optional<std::array<int32_t, 8>> cxform_;
    std::optional<uint16_t> ratio_;
    std::optional<std::string> name_;
    std::optional<uint16_t> clip_depth_;
};

// PlaceObject (version 1) with a translation and, when given, a colour transform
// without alpha (multiply r, g, b then add r, g, b).
inline Bytes place_object1(uint16_t id, uint16_t depth, int32_t tx, int32_t ty,
                           std::optional<std::array<int32_t, 6>> cxform = std::nullopt) {
    SwfBuilder s;
    s.u16(id).u16(depth).matrix(65536, 0, 0, 65536, tx, ty);
    if (cxform) {
        const auto& c = *cxform;
        s.cxform(false, {c[0], c[1], c[2]}, {c[3], c[4], c[5]});
    }
    return tag(tag_codes::PLACE_OBJECT, s.take());
}

inline Bytes remove_object1(uint16_t id, uint16_t depth) {
    SwfBuilder s;
    s.u16(id).u16(depth);
    return tag(tag_codes::REMOVE_OBJECT, s.take());
}

inline Bytes remove_object2(uint16_t depth) {
    SwfBuilder s;
    s.u16(depth);
    return tag(tag_codes::REMOVE_OBJECT2, s.take());
}

// DefineSprite: id, frame count and the nested tag stream.
inline Bytes define_sprite(uint16_t id, uint16_t frames, const Bytes& tags) {
    SwfBuilder s;
    s.u16(id).u16(frames).bytes(tags);
    return tag(tag_codes::DEFINE_SPRITE, s.take());
}

inline Bytes frame_label(std::string_view label) {
    SwfBuilder s;
    s.str(label);
    return tag(tag_codes::FRAME_LABEL, s.take());
}

// FileAttributes with the given flags (0x08: ActionScript 3).
inline Bytes file_attributes(uint32_t flags) {
    SwfBuilder s;
    s.u32(flags);
    return tag(tag_codes::FILE_ATTRIBUTES, s.take());
}

// An uncompressed SWF file with a frame count in its header.
inline Bytes swf_file_frames(uint8_t version, uint16_t frames, const Bytes& tags,
                             uint16_t rate_8_8 = 24 << 8) {
    Bytes body = swf_body_header(11000, 8000, rate_8_8, frames);
    body.insert(body.end(), tags.begin(), tags.end());
    Bytes out{'F', 'W', 'S', version};
    uint32_t len = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---------------------------------------------------------------------------
// Buttons and embedded video.

namespace tag_codes {
inline constexpr uint16_t DEFINE_BUTTON = 7, DEFINE_BUTTON_SOUND = 17, DEFINE_BUTTON_CXFORM = 23,
                          DEFINE_BUTTON2 = 34, DEFINE_VIDEO_STREAM = 60, VIDEO_FRAME = 61;
}  // namespace tag_codes

// One button record: the state bits (1 up, 2 over, 4 down, 8 hit test), the
// character, the depth and a translation; DefineButton2 records also carry a
// colour transform (8.8 multiply r, g, b, a, then add r, g, b, a).
struct ButtonRecordSpec {
    uint8_t states = 1;
    uint16_t id = 0;
    uint16_t depth = 1;
    int32_t tx = 0;
    int32_t ty = 0;
    std::array<int32_t, 8> cxform{256, 256, 256, 256, 0, 0, 0, 0};
};

inline void button_records(SwfBuilder& b, const std::vector<ButtonRecordSpec>& records, uint8_t version) {
    for (const ButtonRecordSpec& r : records) {
        b.u8(r.states).u16(r.id).u16(r.depth).matrix(65536, 0, 0, 65536, r.tx, r.ty);
        if (version >= 2) {
            const auto& c = r.cxform;
            b.cxform(true, {c[0], c[1], c[2], c[3]}, {c[4], c[5], c[6], c[7]});
        }
    }
    b.u8(0);
}

// DefineButton: records, then the actions run on release (ending with 0).
inline Bytes define_button1(uint16_t id, const std::vector<ButtonRecordSpec>& records, const Bytes& actions) {
    SwfBuilder b;
    b.u16(id);
    button_records(b, records, 1);
    b.bytes(actions).u8(0);
    return tag(tag_codes::DEFINE_BUTTON, b.take());
}

// DefineButton2: records, then each (condition word, action bytes) block; the
// action bytes get their closing 0.
inline Bytes define_button2(uint16_t id, bool track_as_menu, const std::vector<ButtonRecordSpec>& records,
                            const std::vector<std::pair<uint16_t, Bytes>>& actions) {
    SwfBuilder recs;
    button_records(recs, records, 2);
    Bytes rec_bytes = recs.take();
    SwfBuilder b;
    b.u16(id).u8(track_as_menu ? 1 : 0);
    b.u16(actions.empty() ? 0 : static_cast<uint16_t>(rec_bytes.size() + 2));
    b.bytes(rec_bytes);
    for (size_t i = 0; i < actions.size(); ++i) {
        const Bytes& body = actions[i].second;
        const bool last = i + 1 == actions.size();
        b.u16(last ? 0 : static_cast<uint16_t>(body.size() + 5)).u16(actions[i].first).bytes(body).u8(0);
    }
    return tag(tag_codes::DEFINE_BUTTON2, b.take());
}

// DefineButtonCxform: one colour transform without alpha per record
// (multiply r, g, b, then add r, g, b).
inline Bytes define_button_cxform(uint16_t id, const std::vector<std::array<int32_t, 6>>& transforms) {
    SwfBuilder b;
    b.u16(id);
    for (const auto& c : transforms) b.cxform(false, {c[0], c[1], c[2]}, {c[3], c[4], c[5]});
    return tag(tag_codes::DEFINE_BUTTON_CXFORM, b.take());
}

// DefineButtonSound: the sounds of over-to-up, up-to-over, over-to-down and
// down-to-over (0: none), each played as a plain event.
inline Bytes define_button_sound(uint16_t id, std::array<uint16_t, 4> sounds) {
    SwfBuilder b;
    b.u16(id);
    for (uint16_t s : sounds) {
        b.u16(s);
        if (s != 0) b.u8(0);
    }
    return tag(tag_codes::DEFINE_BUTTON_SOUND, b.take());
}

// DefineVideoStream: id, frame count, size, flags (deblocking << 1 | smoothing), codec.
inline Bytes define_video_stream(uint16_t id, uint16_t frames, uint16_t width, uint16_t height, uint8_t codec,
                                 uint8_t flags = 0) {
    SwfBuilder b;
    b.u16(id).u16(frames).u16(width).u16(height).u8(flags).u8(codec);
    return tag(tag_codes::DEFINE_VIDEO_STREAM, b.take());
}

// VideoFrame: stream id, frame number, the encoded frame.
inline Bytes video_frame(uint16_t stream_id, uint16_t frame, const Bytes& data) {
    SwfBuilder b;
    b.u16(stream_id).u16(frame).bytes(data);
    return tag(tag_codes::VIDEO_FRAME, b.take());
}

}  // namespace vindle::tests
