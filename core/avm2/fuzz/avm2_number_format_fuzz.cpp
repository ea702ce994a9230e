// Bytes as doubles for toFixed, toExponential and toPrecision. Every eight
// bytes are one double (the last ones padded with zeros); each is written in
// the three forms with every count of places, for SWF 14 and 15, both by
// format_number and by the generator's path alone: the texts must be equal.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/fatal.hpp"
#include "core/avm2/number_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::avm2;
    for (size_t at = 0; at < size && at < 64; at += 8) {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, data + at, size - at < 8 ? size - at : 8);
        double x;
        std::memcpy(&x, bytes, sizeof x);
        for (uint32_t p = 0; p <= 21; ++p) {
            for (auto form : {NumberForm::Fixed, NumberForm::Exponential, NumberForm::Precision}) {
                for (uint8_t swf : {uint8_t{14}, uint8_t{15}}) {
                    const auto direct = format_number(x, p, form, swf);
                    const auto by_digits = format_number_by_digits(x, p, form, swf);
                    if (direct != by_digits) vindle::fatal("format_number differs from the generator's text");
                }
            }
        }
    }
    return 0;
}
