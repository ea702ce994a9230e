// Bytes as script text for both number readers. The first byte picks the mode
// (bit 0 strict, bit 1 SWF version 10 instead of 11, bit 2 16-bit units, bits
// 3 to 7 the radix of string_to_int); the rest are the units. Each reader is
// held against a model that finds the number's text and lets strtod or
// strtoull give its value: string_to_f64 must land within a few units in the
// last place of strtod, string_to_int exactly on every value below 2^53.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/number_parse.hpp"

namespace {

using namespace vindle;

bool is_space(uint16_t u, bool wide) {
    if ((u >= 9 && u <= 13) || u == 32) return true;
    return wide && ((u >= 0x2000 && u <= 0x200B) || u == 0x2028 || u == 0x2029 || u == 0x205F || u == 0x3000);
}
bool is_digit(uint16_t u) { return u >= '0' && u <= '9'; }

struct Model {
    bool known = false;  // the model can judge this text
    std::optional<double> value;
};

// The grammar of decimal numbers, valued by strtod (single point only).
Model f64_model(const std::vector<uint16_t>& u, bool wide, bool strict) {
    size_t i = 0, n = u.size();
    while (i < n && is_space(u[i], wide)) ++i;
    if (i == n) return {true, strict ? std::optional<double>(0.0) : std::nullopt};
    std::string text;
    if (u[i] == '-' || u[i] == '+') text += static_cast<char>(u[i++]);
    size_t digits = 0;
    while (i < n && is_digit(u[i])) text += static_cast<char>(u[i++]), ++digits;
    if (i < n && u[i] == '.') {
        text += u[i++];
        while (i < n && is_digit(u[i])) text += static_cast<char>(u[i++]), ++digits;
    }
    if (i < n && (u[i] == 'e' || u[i] == 'E')) {
        ++i;
        std::string exp = "e";
        if (i < n && (u[i] == '-' || u[i] == '+')) {
            if (u[i] == '-' && i + 1 == n) return {true, std::nullopt};
            exp += static_cast<char>(u[i++]);
        }
        size_t exp_digits = 0;
        while (i < n && is_digit(u[i])) exp += static_cast<char>(u[i++]), ++exp_digits;
        if (exp_digits) text += exp;
    }
    while (i < n && is_space(u[i], wide)) ++i;
    if (digits == 0) return {false, {}};  // "Infinity" and friends: checked by the tests
    if (strict && i < n && u[i] != 0) return {true, std::nullopt};
    if (text[0] == '+') text.erase(0, 1);
    return {true, std::strtod(text.c_str(), nullptr)};
}

bool close_enough(double got, double want) {
    if (got == want) return true;
    if (std::isnan(got) || std::isnan(want)) return false;
    if (std::signbit(got) != std::signbit(want) && got != 0 && want != 0) return false;
    const double big = std::numeric_limits<double>::max();
    if (std::isinf(want)) return std::fabs(got) >= big * (1 - 1e-14);
    if (std::isinf(got)) return std::fabs(want) >= big * (1 - 1e-14);
    const double diff = std::fabs(got - want);
    const double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
    return diff <= 8 * ulp || diff <= 4 * std::numeric_limits<double>::denorm_min();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const bool strict = mode & 1;
    const uint8_t version = (mode & 2) ? 10 : 11;
    const bool wide = mode & 4;
    const int32_t radix_pick = mode >> 3;  // 0..31
    const int32_t radix = radix_pick == 0 ? 0 : radix_pick == 1 ? 16 : radix_pick == 31 ? 37 : radix_pick + 4;

    std::vector<uint16_t> units;
    if (wide) {
        for (size_t i = 1; i + 1 < size; i += 2)
            units.push_back(static_cast<uint16_t>(data[i] | data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i) units.push_back(data[i]);
    }
    std::vector<uint8_t> narrow(units.begin(), units.end());
    const wstr::WStr text = wide ? wstr::WStr::from_units(std::span<const uint16_t>(units))
                                 : wstr::WStr::from_units(std::span<const uint8_t>(narrow));

    const auto got = avm2::string_to_f64(text, version, strict);
    const auto lenient = avm2::string_to_f64(text, version, false);
    // Whatever strict mode accepts, lenient mode reads alike (white space alone aside).
    if (got && lenient && !(*got == *lenient || (std::isnan(*got) && std::isnan(*lenient))))
        fatal("strict and lenient readings differ");
    size_t points = 0;
    for (auto u : units) points += u == '.';
    if (version == 11 || points <= 1) {
        const Model m = f64_model(units, wide, strict);
        if (m.known) {
            if (got.has_value() != m.value.has_value())
                fatal("string_to_f64 accepts what strtod's model refuses");
            if (got && !close_enough(*got, *m.value)) fatal("string_to_f64 strays from strtod");
        }
    }

    const double as_int = avm2::string_to_int(text, radix, strict);
    // The digits' exact value, where strtoull can give one.
    std::string ascii;
    bool plain = true;
    for (auto u : units) {
        if (u >= 0x80) plain = false;
        ascii += static_cast<char>(u & 0x7F);
    }
    if (plain && radix >= 2 && radix <= 36 && radix != 16 && !ascii.empty()) {
        size_t i = 0;
        while (i < ascii.size() && is_space(static_cast<uint8_t>(ascii[i]), false)) ++i;
        bool neg = false;
        if (i < ascii.size() && (ascii[i] == '-' || ascii[i] == '+')) neg = ascii[i++] == '-';
        if (i < ascii.size() && ascii[i] != '-' && ascii[i] != '+' &&
            !is_space(static_cast<uint8_t>(ascii[i]), false)) {
            errno = 0;
            char* end = nullptr;
            const unsigned long long v = std::strtoull(ascii.c_str() + i, &end, radix);
            const size_t used = static_cast<size_t>(end - (ascii.c_str() + i));
            size_t j = i + used;
            while (j < ascii.size() && is_space(static_cast<uint8_t>(ascii[j]), false)) ++j;
            const bool rest_ok = !strict || j == ascii.size();
            if (used > 0 && errno == 0 && v < (1ull << 53) && rest_ok) {
                const double want = neg ? -static_cast<double>(v) : static_cast<double>(v);
                if (!(as_int == want)) fatal("string_to_int differs from strtoull");
            } else if (used == 0 && !std::isnan(as_int)) {
                fatal("string_to_int reads digits strtoull does not");
            }
        }
    }
    return 0;
}
