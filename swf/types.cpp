#include "swf/types.hpp"

#include <array>

namespace vindle::swf {

namespace {

struct BlendName {
    BlendMode mode;
    std::string_view script;
    std::string_view name;
};

constexpr std::array<BlendName, 14> BLEND_NAMES{{
    {BlendMode::Normal, "normal", "Normal"},
    {BlendMode::Layer, "layer", "Layer"},
    {BlendMode::Multiply, "multiply", "Multiply"},
    {BlendMode::Screen, "screen", "Screen"},
    {BlendMode::Lighten, "lighten", "Lighten"},
    {BlendMode::Darken, "darken", "Darken"},
    {BlendMode::Difference, "difference", "Difference"},
    {BlendMode::Add, "add", "Add"},
    {BlendMode::Subtract, "subtract", "Subtract"},
    {BlendMode::Invert, "invert", "Invert"},
    {BlendMode::Alpha, "alpha", "Alpha"},
    {BlendMode::Erase, "erase", "Erase"},
    {BlendMode::Overlay, "overlay", "Overlay"},
    {BlendMode::HardLight, "hardlight", "HardLight"},
}};

const BlendName* find_blend(BlendMode m) {
    for (const auto& b : BLEND_NAMES)
        if (b.mode == m) return &b;
    return nullptr;
}

}  // namespace

std::optional<BlendMode> blend_mode_from_str(std::string_view s) {
    for (const auto& b : BLEND_NAMES)
        if (b.script == s) return b.mode;
    return std::nullopt;
}

std::string_view blend_mode_script_name(BlendMode m) {
    const auto* b = find_blend(m);
    return b ? b->script : std::string_view("normal");
}

std::string_view blend_mode_name(BlendMode m) {
    const auto* b = find_blend(m);
    return b ? b->name : std::string_view("Normal");
}

Result<BlendMode> blend_mode_from_u8(uint8_t n) {
    if (n <= 1) return BlendMode::Normal;
    if (n <= 14) return static_cast<BlendMode>(n);
    return std::unexpected(Error::invalid_data("Invalid blend mode"));
}

Result<Rectangle<Twips>> read_rectangle(Reader& r) {
    BitReader bits(r);
    uint32_t n = VINDLE_TRY(bits.read_ubits(5));
    Rectangle<Twips> rect;
    rect.x_min = VINDLE_TRY(bits.read_sbits_twips(n));
    rect.x_max = VINDLE_TRY(bits.read_sbits_twips(n));
    rect.y_min = VINDLE_TRY(bits.read_sbits_twips(n));
    rect.y_max = VINDLE_TRY(bits.read_sbits_twips(n));
    return rect;
}

Result<Matrix> read_matrix(Reader& r) {
    BitReader bits(r);
    Matrix m;
    if (VINDLE_TRY(bits.read_bit())) {
        uint32_t n = VINDLE_TRY(bits.read_ubits(5));
        m.a = VINDLE_TRY(bits.read_fbits(n));
        m.d = VINDLE_TRY(bits.read_fbits(n));
    }
    if (VINDLE_TRY(bits.read_bit())) {
        uint32_t n = VINDLE_TRY(bits.read_ubits(5));
        m.b = VINDLE_TRY(bits.read_fbits(n));
        m.c = VINDLE_TRY(bits.read_fbits(n));
    }
    uint32_t n = VINDLE_TRY(bits.read_ubits(5));
    m.tx = VINDLE_TRY(bits.read_sbits_twips(n));
    m.ty = VINDLE_TRY(bits.read_sbits_twips(n));
    return m;
}

Result<ColorTransform> read_color_transform(Reader& r, bool has_alpha) {
    BitReader bits(r);
    bool has_add = VINDLE_TRY(bits.read_bit());
    bool has_mult = VINDLE_TRY(bits.read_bit());
    uint32_t n = VINDLE_TRY(bits.read_ubits(4));
    ColorTransform ct;
    auto term = [&]() -> IoResult<int16_t> {
        auto v = bits.read_sbits(n);  // at most 15 bits wide: fits 16 bits
        if (!v) return std::unexpected(v.error());
        return static_cast<int16_t>(*v);
    };
    if (has_mult) {
        ct.r_multiply = Fixed8(VINDLE_TRY(term()));
        ct.g_multiply = Fixed8(VINDLE_TRY(term()));
        ct.b_multiply = Fixed8(VINDLE_TRY(term()));
        if (has_alpha) ct.a_multiply = Fixed8(VINDLE_TRY(term()));
    }
    if (has_add) {
        ct.r_add = VINDLE_TRY(term());
        ct.g_add = VINDLE_TRY(term());
        ct.b_add = VINDLE_TRY(term());
        if (has_alpha) ct.a_add = VINDLE_TRY(term());
    }
    return ct;
}

Result<Color> read_rgba(Reader& r) {
    auto s = r.read_slice(4);
    if (!s) return std::unexpected(Error(s.error()));
    return Color{(*s)[0], (*s)[1], (*s)[2], (*s)[3]};
}

Result<Color> read_rgb(Reader& r) {
    auto s = r.read_slice(3);
    if (!s) return std::unexpected(Error(s.error()));
    return Color{(*s)[0], (*s)[1], (*s)[2], 255};
}

}  // namespace vindle::swf
