#pragma once
// The small value types of SWF geometry and colour (twips, fixed-point numbers,
// colours, points, rectangles, the 2-D matrix, colour transforms, blend modes),
// the most-significant-bit-first `BitReader`, and the record readers
// `read_rectangle`, `read_matrix`, `read_color_transform`, `read_rgba`, `read_rgb`.

#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "swf/error.hpp"
#include "swf/read.hpp"

namespace vindle::swf {

// A length or coordinate in twentieths of a pixel.
struct Twips {
    static constexpr int32_t TWIPS_PER_PIXEL = 20;

    int32_t value = 0;

    constexpr Twips() = default;
    constexpr explicit Twips(int32_t v) : value(v) {}
    static constexpr Twips zero() { return Twips(0); }
    static constexpr Twips one_pixel() { return Twips(TWIPS_PER_PIXEL); }
    constexpr int32_t get() const { return value; }
    constexpr double to_pixels() const { return static_cast<double>(value) / TWIPS_PER_PIXEL; }

    // Arithmetic wraps at 32 bits, as the integer does in the file.
    friend constexpr Twips operator+(Twips a, Twips b) {
        return Twips(static_cast<int32_t>(static_cast<uint32_t>(a.value) + static_cast<uint32_t>(b.value)));
    }
    friend constexpr Twips operator-(Twips a, Twips b) {
        return Twips(static_cast<int32_t>(static_cast<uint32_t>(a.value) - static_cast<uint32_t>(b.value)));
    }
    friend constexpr Twips operator-(Twips a) {
        return Twips(static_cast<int32_t>(0u - static_cast<uint32_t>(a.value)));
    }
    constexpr Twips& operator+=(Twips o) { return *this = *this + o; }
    constexpr Twips& operator-=(Twips o) { return *this = *this - o; }
    friend constexpr auto operator<=>(Twips, Twips) = default;
};

// A signed 8.8 fixed-point number (256 = 1.0).
struct Fixed8 {
    int16_t value = 0;
    constexpr Fixed8() = default;
    constexpr explicit Fixed8(int16_t raw) : value(raw) {}
    static constexpr Fixed8 from_bits(int16_t raw) { return Fixed8(raw); }
    static constexpr Fixed8 one() { return Fixed8(256); }
    constexpr int16_t get() const { return value; }
    constexpr double to_f64() const { return static_cast<double>(value) / 256.0; }
    constexpr float to_f32() const { return static_cast<float>(value) / 256.0f; }
    friend constexpr auto operator<=>(Fixed8, Fixed8) = default;
};

// A signed 16.16 fixed-point number (65536 = 1.0).
struct Fixed16 {
    int32_t value = 0;
    constexpr Fixed16() = default;
    constexpr explicit Fixed16(int32_t raw) : value(raw) {}
    static constexpr Fixed16 from_bits(int32_t raw) { return Fixed16(raw); }
    static constexpr Fixed16 one() { return Fixed16(65536); }
    constexpr int32_t get() const { return value; }
    constexpr double to_f64() const { return static_cast<double>(value) / 65536.0; }
    constexpr float to_f32() const { return static_cast<float>(to_f64()); }
    friend constexpr auto operator<=>(Fixed16, Fixed16) = default;
};

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    static constexpr Color from_rgb(uint32_t rgb, uint8_t alpha) {
        return Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                     static_cast<uint8_t>(rgb), alpha};
    }
    static constexpr Color black() { return Color{0, 0, 0, 255}; }
    static constexpr Color white() { return Color{255, 255, 255, 255}; }
    friend constexpr bool operator==(Color, Color) = default;
};

template <typename T>
struct Point {
    T x{}, y{};
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

template <typename T>
struct PointDelta {
    T dx{}, dy{};
    friend constexpr bool operator==(const PointDelta&, const PointDelta&) = default;
};

template <typename T>
struct Rectangle {
    T x_min{}, x_max{}, y_min{}, y_max{};
    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

// The SWF 2-D affine matrix: (x, y) -> (a·x + c·y + tx, b·x + d·y + ty).
struct Matrix {
    Fixed16 a = Fixed16::one();
    Fixed16 b{};
    Fixed16 c{};
    Fixed16 d = Fixed16::one();
    Twips tx{};
    Twips ty{};
    static constexpr Matrix identity() { return Matrix{}; }
    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

// A colour transform: channel c becomes c · multiply / 256 + add.
struct ColorTransform {
    Fixed8 r_multiply = Fixed8::one();
    Fixed8 g_multiply = Fixed8::one();
    Fixed8 b_multiply = Fixed8::one();
    Fixed8 a_multiply = Fixed8::one();
    int16_t r_add = 0;
    int16_t g_add = 0;
    int16_t b_add = 0;
    int16_t a_add = 0;
    static constexpr ColorTransform identity() { return ColorTransform{}; }
    constexpr bool is_identity() const { return *this == ColorTransform{}; }
    friend constexpr bool operator==(const ColorTransform&, const ColorTransform&) = default;
};

// Values are the SWF blend-mode numbers; 1 (also Normal in the file) has no member.
enum class BlendMode : uint8_t {
    Normal = 0,
    Layer = 2,
    Multiply = 3,
    Screen = 4,
    Lighten = 5,
    Darken = 6,
    Difference = 7,
    Add = 8,
    Subtract = 9,
    Invert = 10,
    Alpha = 11,
    Erase = 12,
    Overlay = 13,
    HardLight = 14,
};

// The member whose script name ("normal", "hardlight", ...) equals the text exactly.
std::optional<BlendMode> blend_mode_from_str(std::string_view s);
// The script name of a member ("hardlight").
std::string_view blend_mode_script_name(BlendMode m);
// The member name ("HardLight"): the debug form.
std::string_view blend_mode_name(BlendMode m);
// From the SWF byte: 0 and 1 Normal, 2..14 that member, above: InvalidData "Invalid blend mode".
Result<BlendMode> blend_mode_from_u8(uint8_t n);

// ---------------------------------------------------------------------------
// BitReader: reads bit fields most significant bit first from a Reader's input,
// taking whole bytes from it as bits are needed. Reads past the end fail with
// "failed to fill whole buffer".
class BitReader {
public:
    explicit BitReader(Reader& r) : input_(&r.get_mut()) {}
    explicit BitReader(std::span<const uint8_t>& input) : input_(&input) {}

    IoResult<bool> read_bit() {
        if (bits_left_ == 0) {
            if (input_->empty()) return std::unexpected(io_fill_buffer());
            byte_ = (*input_)[0];
            *input_ = input_->subspan(1);
            bits_left_ = 8;
        }
        --bits_left_;
        return ((byte_ >> bits_left_) & 1) != 0;
    }

    // An unsigned field of n bits, 0 <= n <= 32 (n = 0 reads nothing and yields 0).
    IoResult<uint32_t> read_ubits(uint32_t n) {
        if (n > bits_left_ && !has_bits(n)) {
            *input_ = input_->subspan(input_->size());
            bits_left_ = 0;
            return std::unexpected(io_fill_buffer());
        }
        return read_ubits_unchecked(n);
    }

    // True when at least n more bits remain.
    bool has_bits(uint64_t n) const { return bits_left_ + 8 * static_cast<uint64_t>(input_->size()) >= n; }

    // As read_ubits and read_sbits, for callers that checked has_bits() first.
    uint32_t read_ubits_unchecked(uint32_t n) {
        if (n <= bits_left_) {
            bits_left_ -= n;
            return static_cast<uint32_t>((uint64_t{byte_} >> bits_left_) & ((uint64_t{1} << n) - 1));
        }
        // Take the whole bytes the field still needs.
        const uint32_t need = n - bits_left_;
        const size_t bytes = (need + 7) / 8;
        uint64_t v = uint64_t{byte_} & ((uint64_t{1} << bits_left_) - 1);
        const uint8_t* p = input_->data();
        for (size_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
        byte_ = p[bytes - 1];
        *input_ = input_->subspan(bytes);
        bits_left_ = static_cast<uint32_t>(bytes * 8 - need);
        return static_cast<uint32_t>((v >> bits_left_) & ((uint64_t{1} << n) - 1));
    }
    int32_t read_sbits_unchecked(uint32_t n) {
        if (n == 0) return 0;
        int64_t v = read_ubits_unchecked(n);
        if (v & (int64_t{1} << (n - 1))) v -= int64_t{1} << n;
        return static_cast<int32_t>(v);
    }

    // A signed (two's complement) field of n bits, 0 <= n <= 32.
    IoResult<int32_t> read_sbits(uint32_t n) {
        if (n == 0) return 0;
        auto u = read_ubits(n);
        if (!u) return std::unexpected(u.error());
        int64_t v = *u;
        if (v & (int64_t{1} << (n - 1))) v -= int64_t{1} << n;
        return static_cast<int32_t>(v);
    }

    // An unsigned field of a width fixed at compile time.
    template <uint32_t N>
    IoResult<uint32_t> read_ubits_ct() {
        static_assert(N <= 32);
        return read_ubits(N);
    }

    IoResult<Fixed16> read_fbits(uint32_t n) {
        auto v = read_sbits(n);
        if (!v) return std::unexpected(v.error());
        return Fixed16(*v);
    }
    IoResult<Twips> read_sbits_twips(uint32_t n) {
        auto v = read_sbits(n);
        if (!v) return std::unexpected(v.error());
        return Twips(*v);
    }

    // Drops the unread bits of the current byte.
    void byte_align() { bits_left_ = 0; }

private:
    std::span<const uint8_t>* input_;
    uint8_t byte_ = 0;
    uint32_t bits_left_ = 0;
};

// ---------------------------------------------------------------------------
// Record readers. Each starts on a byte boundary; unread bits of the last byte are skipped.

Result<Rectangle<Twips>> read_rectangle(Reader& r);
Result<Matrix> read_matrix(Reader& r);
Result<ColorTransform> read_color_transform(Reader& r, bool has_alpha);
// Four bytes r, g, b, a.
Result<Color> read_rgba(Reader& r);
// Three bytes r, g, b; alpha 255.
Result<Color> read_rgb(Reader& r);

inline Result<Fixed8> read_fixed8(Reader& r) {
    auto v = r.read_i16();
    if (!v) return std::unexpected(Error(v.error()));
    return Fixed8(*v);
}
inline Result<Fixed16> read_fixed16(Reader& r) {
    auto v = r.read_i32();
    if (!v) return std::unexpected(Error(v.error()));
    return Fixed16(*v);
}

}  // namespace vindle::swf
