#pragma once
// Test support: small Pixel Bender kernels written as shader models, shared by
// the translator's and the GPU runner's tests.

#include <string_view>

#include "render/pixel_bender/parser.hpp"

namespace vindle::pixelbender::testing {

using namespace vindle::pixel_bender;

// A register from its index, kind and a channel list such as "rgba", "x" or "m3".
inline PixelBenderReg reg(uint32_t index, std::string_view channels,
                          PixelBenderRegKind kind = PixelBenderRegKind::Float) {
    PixelBenderReg r{index, {}, kind};
    for (size_t i = 0; i < channels.size(); ++i) {
        switch (channels[i]) {
            case 'r': r.channels.push_back(PixelBenderRegChannel::R); break;
            case 'g': r.channels.push_back(PixelBenderRegChannel::G); break;
            case 'b': r.channels.push_back(PixelBenderRegChannel::B); break;
            case 'a': r.channels.push_back(PixelBenderRegChannel::A); break;
            case 'm':
                ++i;
                r.channels.push_back(channels[i] == '2'   ? PixelBenderRegChannel::M2x2
                                     : channels[i] == '3' ? PixelBenderRegChannel::M3x3
                                                          : PixelBenderRegChannel::M4x4);
                break;
            default: break;
        }
    }
    return r;
}
inline PixelBenderReg ireg(uint32_t index, std::string_view channels) {
    return reg(index, channels, PixelBenderRegKind::Int);
}

inline PixelBenderParam input(std::string name, PixelBenderTypeOpcode type, PixelBenderReg r) {
    return PixelBenderNormalParam{PixelBenderParamQualifier::Input, type, std::move(r), std::move(name), {}};
}
inline PixelBenderParam output(std::string name, PixelBenderTypeOpcode type, PixelBenderReg r) {
    return PixelBenderNormalParam{PixelBenderParamQualifier::Output, type, std::move(r), std::move(name), {}};
}
inline PixelBenderParam texture(uint8_t index, std::string name, uint8_t channels = 4) {
    return PixelBenderTextureParam{index, channels, std::move(name)};
}
inline Operation normal(Opcode op, PixelBenderReg dst, PixelBenderReg src) {
    return Operation::normal(op, std::move(dst), std::move(src));
}

// dst = 1 - src sampled at the pixel, alpha kept: f0 = _OutCoord, f1 = sample, f2 = dst.
inline PixelBenderShader invert_kernel() {
    using T = PixelBenderTypeOpcode;
    PixelBenderShader s;
    s.name = "invert";
    s.version = 1;
    s.params = {input("_OutCoord", T::TFloat2, reg(0, "rg")), texture(0, "src"),
                output("dst", T::TFloat4, reg(2, "rgba"))};
    s.operations = {
        Operation::sample_nearest(reg(1, "rgba"), reg(0, "rg"), 0),
        Operation::load_float(reg(2, "rgb"), 1.0f),
        normal(Opcode::Sub, reg(2, "rgb"), reg(1, "rgb")),
        normal(Opcode::Mov, reg(2, "a"), reg(1, "a")),
    };
    return s;
}

// A colour transform of parameters: dst = src * scale + offset, with a float4
// scale, a float4 offset and a 4x4 matrix applied first.
inline PixelBenderShader color_transform_kernel() {
    using T = PixelBenderTypeOpcode;
    PixelBenderShader s;
    s.name = "colorTransform";
    s.params = {input("_OutCoord", T::TFloat2, reg(0, "rg")), texture(0, "src"),
                input("matrix", T::TFloat4x4, reg(4, "m4")),  input("scale", T::TFloat4, reg(8, "rgba")),
                input("offset", T::TFloat4, reg(9, "rgba")),  output("dst", T::TFloat4, reg(2, "rgba"))};
    s.operations = {
        Operation::sample_linear(reg(1, "rgba"), reg(0, "rg"), 0),
        normal(Opcode::MatVecMul, reg(1, "rgba"), reg(4, "m4")),
        normal(Opcode::Mov, reg(2, "rgba"), reg(1, "rgba")),
        normal(Opcode::Mul, reg(2, "rgba"), reg(8, "rgba")),
        normal(Opcode::Add, reg(2, "rgba"), reg(9, "rgba")),
    };
    return s;
}

// A loop-free branchy kernel: pixels left of `edge` get red, the others the
// result of a Select on an int parameter between green and blue.
inline PixelBenderShader branchy_kernel() {
    using T = PixelBenderTypeOpcode;
    PixelBenderShader s;
    s.name = "branchy";
    s.params = {input("_OutCoord", T::TFloat2, reg(0, "rg")), input("edge", T::TFloat, reg(3, "r")),
                input("pick", T::TInt, ireg(1, "r")), output("dst", T::TFloat4, reg(2, "rgba"))};
    s.operations = {
        normal(Opcode::Mov, reg(4, "r"), reg(0, "r")),
        normal(Opcode::LessThan, reg(4, "r"), reg(3, "r")),  // int register 0, R
        Operation::if_(ireg(0, "r")),
        Operation::load_float(reg(2, "rgba"), 0.0f),
        Operation::load_float(reg(2, "ra"), 1.0f),
        Operation::else_(),
        Operation::load_float(reg(5, "rgba"), 0.0f),
        Operation::load_float(reg(5, "ga"), 1.0f),
        Operation::load_float(reg(6, "rgba"), 0.0f),
        Operation::load_float(reg(6, "ba"), 1.0f),
        Operation::select(reg(5, "r"), reg(6, "r"), ireg(1, "r"), reg(2, "r")),
        Operation::select(reg(5, "g"), reg(6, "g"), ireg(1, "r"), reg(2, "g")),
        Operation::select(reg(5, "b"), reg(6, "b"), ireg(1, "r"), reg(2, "b")),
        Operation::load_float(reg(2, "a"), 1.0f),
        Operation::end_if(),
    };
    return s;
}

}  // namespace vindle::pixelbender::testing
