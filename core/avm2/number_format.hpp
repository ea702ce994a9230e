#pragma once
// Number text: the exact decimal digits of a double (`Digits`, a free-format
// generator over whole numbers) and the standard string form of a Number that
// ToString gives.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::avm2 {

// The digits of a positive number: 0.d1 d2 ... dn x 10^exponent, digit values
// (not characters), most significant first.
struct Digits {
    std::vector<uint8_t> digits;
    int32_t exponent = 0;

    // The digits of |x| (finite, nonzero): the shortest that the generator's
    // interval accepts, narrowed by 10^extra when `extra` asks for more places.
    // The generator runs on checked 128-bit integers, starts again on checked
    // 1280-bit ones when a number outgrows them, and on `Whole` past those;
    // `generate_whole` takes `Whole` from the start (all give the same digits).
    static Digits generate(double x, uint32_t extra);
    static Digits generate_whole(double x, uint32_t extra);
    // One unit more in the last place, with carry.
    void increment();
    // `count` significant digits in exponential form ("4.94e-324", "1e+21").
    void write_exponential(std::string& out, size_t count) const;
    // Fixed notation: the integer part ("0" below 1, zeros past the digits),
    // then "." and `fraction_digits` digits from the point on when asked for.
    void write_fixed(std::string& out, uint32_t fraction_digits) const;
};

// Nothing for 0, else "e", "+" when positive, and the exponent in decimal.
void write_exponent(std::string& out, int32_t e);

// The standard string form of a Number, in a buffer of its own.
class NumberText {
public:
    static constexpr size_t CAPACITY = 32;
    std::string_view view() const { return std::string_view(buf_.data(), len_); }

private:
    friend NumberText number_to_text(double x);

    std::array<char, CAPACITY> buf_;
    uint8_t len_ = 0;
};

// "NaN", "Infinity", "-Infinity", "0" for both zeros; plain decimals of the
// shortest round-trip digits for 1e-6 <= |x| < 1e21; the generator's digits
// for subnormal values; "1e+308" for 2^1022 and 2^1023; otherwise the shortest
// digits in exponential form, cut to 15 significant digits when the exponent
// is positive.
NumberText number_to_text(double x);

// The three forms of Number's toExponential, toFixed and toPrecision.
enum class NumberForm : uint8_t { Exponential = 0, Fixed = 1, Precision = 2 };

// `x` written in `form` with `digits` places (fraction digits for Fixed and
// Exponential, significant digits for Precision), by the rules of a movie of
// `swf_version`; none when `digits` is outside 0 to 20 (1 to 21 for
// Precision). Values that are not finite give their standard string form.
std::optional<std::string> format_number(double x, uint32_t digits, NumberForm form, uint8_t swf_version);
// The same text, always from `Digits::generate` (format_number takes most
// values from their exact quotients without it; tests compare the two).
std::optional<std::string> format_number_by_digits(double x, uint32_t digits, NumberForm form,
                                                   uint8_t swf_version);

}  // namespace vindle::avm2
