// Fuzz target: translation of Pixel Bender kernels. The bytes describe a kernel
// model (parameters, then operations, a few bytes each); the translator must
// refuse a kernel with a text of its own, never by making an invalid module.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "render/pixelbender/builder.hpp"
#include "render/spirv/builder.hpp"

using namespace vindle::pixel_bender;

namespace {

struct PbFuzzBytes {
    std::span<const uint8_t> in;
    size_t at = 0;
    uint8_t next() { return at < in.size() ? in[at++] : 0; }
    bool done() const { return at >= in.size(); }
};

PixelBenderReg pb_fuzz_reg(PbFuzzBytes& b) {
    const uint8_t r = b.next(), c = b.next();
    PixelBenderReg reg{uint32_t(r & 7), {}, (r & 0x80) ? PixelBenderRegKind::Int : PixelBenderRegKind::Float};
    if (c & 0x80) {
        reg.channels.push_back(PixelBenderRegChannel(4 + (c & 3) % 3));
        if (c & 0x40) reg.channels.push_back(PixelBenderRegChannel::R);
        return reg;
    }
    // Up to four channels, two bits each, count in bits 0-2 (0 to 4; 5 to 7 give 5 channels).
    const uint32_t n = c & 7;
    for (uint32_t i = 0; i < n; ++i)
        reg.channels.push_back(PixelBenderRegChannel((c >> (3 + (i % 2) * 2)) & 3));
    return reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PbFuzzBytes b{std::span(data, size)};
    PixelBenderShader s;
    const uint32_t params = b.next() % 8;
    for (uint32_t i = 0; i < params; ++i) {
        const uint8_t kind = b.next();
        if (kind & 1) {
            s.params.emplace_back(PixelBenderTextureParam{uint8_t((kind >> 1) & 3), 4, "t"});
            continue;
        }
        PixelBenderNormalParam p;
        p.qualifier = (kind & 2) ? PixelBenderParamQualifier::Output : PixelBenderParamQualifier::Input;
        p.param_type = PixelBenderTypeOpcode(1 + b.next() % 16);
        p.reg = pb_fuzz_reg(b);
        p.name = (kind & 4) ? "_OutCoord" : "p";
        s.params.emplace_back(std::move(p));
    }
    while (!b.done() && s.operations.size() < 64) {
        const uint8_t kind = b.next() % 10, code = b.next();
        Operation op;
        op.kind = OperationKind(kind);
        op.opcode = Opcode(code % 0x3F);
        op.dst = pb_fuzz_reg(b);
        op.src = pb_fuzz_reg(b);
        if (op.kind == OperationKind::Select) {
            op.src1 = op.src;
            op.src2 = pb_fuzz_reg(b);
            op.condition = pb_fuzz_reg(b);
        }
        op.int_val = int8_t(code);
        op.float_val = float(int8_t(code)) / 4.0f;
        op.tf = code & 3;
        s.operations.push_back(std::move(op));
    }
    // The translator validates what it made: a kernel refused for an invalid
    // module is a translator fault.
    auto built = vindle::pixelbender::ShaderBuilder::build(s);
    if (!built && built.error().rfind("The translated shader is not valid", 0) == 0) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        std::abort();
    }
    // What the player's validator accepted, SPIRV-Tools must accept too.
    if (built) {
        if (auto full = vindle::render::spirv::validate_full(built->fragment_module); !full) {
            std::fprintf(stderr, "validate accepted a module SPIRV-Tools refuses: %s\n",
                         full.error().c_str());
            std::abort();
        }
    }
    return 0;
}
