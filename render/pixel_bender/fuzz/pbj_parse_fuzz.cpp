// Fuzz target: the record loop over Pixel Bender byte code. Any input is read
// to a shader or an error, never past its end; an accepted shader has an output
// parameter, and writing it out again reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "render/pixel_bender/parser.hpp"
#include "tests/tools/pbjasm/pbjasm.hpp"

using namespace vindle::pixel_bender;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = parse_shader(std::span(data, size));
    if (!parsed) {
        (void)to_string(parsed.error());
        return 0;
    }
    bool has_output = false;
    for (const auto& p : parsed->params) {
        const auto* n = std::get_if<PixelBenderNormalParam>(&p);
        has_output = has_output || (n && n->qualifier == PixelBenderParamQualifier::Output);
    }
    if (!has_output) {
        std::fprintf(stderr, "a shader without an output parameter was accepted\n");
        std::abort();
    }
    (void)debug_text(*parsed);
    const auto once = vindle::tests::pbjasm::encode(*parsed);
    auto again = parse_shader(once);
    if (!again || vindle::tests::pbjasm::encode(*again) != once) {
        std::fprintf(stderr, "a written shader did not read back the same\n");
        std::abort();
    }
    return 0;
}
