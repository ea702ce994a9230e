/*
 * Interprets a parsed kernel on the CPU, one output pixel at a time. `run` builds a single
 * evaluator and calls `pixel` for each position; `pixel` refills the registers through
 * `bind_params`, walks the operation list while it tracks nested conditionals, hands the active
 * instructions to `step` and finally reads the output parameter. Instructions pass values to each
 * other only through the two register files, which are cleared per pixel, so nothing carries over
 * to the next one. The first error ends the whole run without a partial image.
 */
#pragma once
// Test support: a CPU evaluator of parsed Pixel Bender operations, the oracle
// the GPU runs are checked against. It runs the kernel once per pixel of a
// width x height output, in single precision, with the arguments a run takes
// (value inputs by parameter position, float images by texture index).
//
// Covered: LoadInt/LoadFloat, Mov, the arithmetic and common functions,
// Min/Max/Step, Mod (floor-based), FloatToInt/IntToFloat, the comparisons
// (into int register 0, R), LogicalAnd/LogicalOr, DotProduct/Length/Distance,
// MatVecMul/VecMatMul, If/Else/EndIf, Select, and SampleNearest/SampleLinear
// of Floats images at pixel centres (where both give the texel). Anything else
// fails the evaluation with its opcode's name.

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "render/pixel_bender.hpp"
#include "render/pixel_bender/shader.hpp"

namespace vindle::pixel_bender::testing {

class Evaluator {
public:
    // Four floats a pixel, row by row: the kernel's output (a float3 output gets 1 as its fourth).
    static std::expected<std::vector<float>, std::string> run(
        const PixelBenderShader& s, const std::vector<render::PixelBenderShaderArgument>& args,
        uint32_t width, uint32_t height) {
        Evaluator e(s, args);
        // A width or height of 0 skips the loops and succeeds with an empty vector, so the kernel
        // is not even checked.
        std::vector<float> out;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // Coordinates are pixel centres: pixel (2, 1) gets (2.5, 1.5), which a sample
                // floors back to texel (2, 1).
                auto px = e.pixel(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                if (!px) return std::unexpected(px.error());
                out.insert(out.end(), px->begin(), px->end());
            }
        }
        return out;
    }

private:
    using Vec = std::array<double, 4>;
    // Both references are borrowed from the caller of `run`; the private constructor keeps an
    // evaluator from outliving that call.
    const PixelBenderShader& s_;
    const std::vector<render::PixelBenderShaderArgument>& args_;
    // Float and int registers are separate files, so f2 and i2 do not overlap. Looking up an index
    // for the first time creates it as four zeros, hence a register read before any write gives 0.
    std::map<uint32_t, Vec> f_, i_;

    Evaluator(const PixelBenderShader& s, const std::vector<render::PixelBenderShaderArgument>& args)
        : s_(s), args_(args) {}

    static double f32(double v) { return static_cast<float>(v); }
    Vec& file(const PixelBenderReg& r) { return (r.kind == PixelBenderRegKind::Int ? i_ : f_)[r.index]; }
    static int chan(PixelBenderRegChannel c) { return static_cast<int>(c); }
    static bool is_matrix(const PixelBenderReg& r) { return !r.channels.empty() && chan(r.channels[0]) >= 4; }
    // Relies on the enum values: M2x2 is 4 and gives 2, M4x4 is 6 and gives 4. The register must
    // have a channel, which `is_matrix` checks first.
    static int matrix_size(const PixelBenderReg& r) { return chan(r.channels[0]) - 2; }

    // The register's listed channels, widened with A to four.
    Vec read(const PixelBenderReg& r) {
        Vec v{};
        const Vec& reg = file(r);
        for (size_t k = 0; k < 4; ++k) {
            // Packs the channels in their listed order: f1.bg reads as (B, G, A, A).
            const int c = k < r.channels.size() ? chan(r.channels[k]) : 3;
            v[k] = c < 4 ? reg[c] : 0.0;  // a matrix is read by `m`
        }
        return v;
    }
    void write(const PixelBenderReg& r, const Vec& v) {
        Vec& reg = file(r);
        // Value k goes to the k-th listed channel, not to channel k: writing (7, 8, ...) to f2.ba
        // sets B to 7 and A to 8 and leaves R and G alone. This mirrors the packing in `read`, so
        // results line up with their operands.
        for (size_t k = 0; k < r.channels.size() && k < 4; ++k) {
            if (chan(r.channels[k]) >= 4) continue;  // no matrix results here
            const double x = v[k];
            reg[chan(r.channels[k])] = r.kind == PixelBenderRegKind::Int ? std::trunc(x) : f32(x);
        }
    }
    // Column c, row r of a matrix register.
    double m(const PixelBenderReg& reg, int c, int r) {
        // A 2x2 matrix fits in one register, column after column, so column 1, row 0 is component
        // 2. Larger ones take a register per column: column 2 of a 3x3 matrix at f4 is in f6.
        // `bind_params` must store matrices in the same layout.
        if (matrix_size(reg) == 2) return f_[reg.index][c * 2 + r];
        return f_[reg.index + c][r];
    }

    // Gives null when no argument has this index, or when the one that does has no texture or one
    // that does not hold floats. The result points into the caller's arguments.
    const render::ImageInputFloats* image(uint8_t tf) const {
        for (const auto& a : args_) {
            const auto* in = std::get_if<render::PixelBenderImageInput>(&a);
            if (in && in->index == tf && in->texture)
                if (const auto* f = std::get_if<render::ImageInputFloats>(&*in->texture)) return f;
        }
        return nullptr;
    }

    // Sets the registers a kernel starts with. Inputs without a matching argument stay 0; their
    // `defaultValue` metadata is not consulted.
    void bind_params(float x, float y) {
        f_.clear();
        i_.clear();
        // The position counts texture parameters too: with _OutCoord, a texture and then `amount`,
        // the value for `amount` must carry index 2.
        for (size_t index = 0; index < s_.params.size(); ++index) {
            const auto* p = std::get_if<PixelBenderNormalParam>(&s_.params[index]);
            if (!p || p->qualifier != PixelBenderParamQualifier::Input) continue;
            if (p->name == "_OutCoord") {
                write(p->reg, {x, y, 0, 0});
                continue;
            }
            for (const auto& a : args_) {
                const auto* v = std::get_if<render::PixelBenderValueInput>(&a);
                if (!v || v->index != index) continue;
                if (is_matrix(p->reg)) {
                    const int n = matrix_size(p->reg);
                    for (int c = 0; c < n; ++c)
                        for (int r = 0; r < n; ++r) {
                            // Arguments list matrices column by column: for a 3x3 matrix, float 5
                            // is column 1, row 2. `at` throws if there are fewer than n * n
                            // floats.
                            const double e = v->value.floats.at(size_t(c * n + r));
                            if (n == 2) {
                                f_[p->reg.index][c * 2 + r] = e;
                            } else {
                                f_[p->reg.index + c][r] = e;
                            }
                        }
                } else {
                    Vec vals{};
                    for (size_t k = 0; k < 4; ++k) {
                        // Values may come as floats or as ints, and ints win where both are
                        // present. Components the argument does not give stay 0.
                        if (k < v->value.floats.size()) vals[k] = v->value.floats[k];
                        if (k < v->value.ints.size()) vals[k] = v->value.ints[k];
                    }
                    write(p->reg, vals);
                }
            }
        }
    }

    std::expected<Vec, std::string> pixel(float x, float y) {
        bind_params(x, y);
        // Per open If: whether its branch runs, and whether the If itself was reached.
        struct Block {
            bool outer, taken;
        };
        std::vector<Block> blocks;
        bool active = true;
        for (const auto& op : s_.operations) {
            switch (op.kind) {
                case OperationKind::If: {
                    const bool cond = read(op.src)[0] != 0;
                    // The block is pushed even inside a skipped branch, so that each EndIf pops
                    // its own If. It has to record `active` before the next statement changes it.
                    blocks.push_back({active, cond});
                    active = active && cond;
                    continue;
                }
                case OperationKind::Else:
                    if (blocks.empty()) return std::unexpected("Else without If");
                    // An Else inside a skipped branch stays off whatever its If's condition was,
                    // because `outer` is false there.
                    active = blocks.back().outer && !blocks.back().taken;
                    continue;
                case OperationKind::EndIf:
                    if (blocks.empty()) return std::unexpected("EndIf without If");
                    active = blocks.back().outer;
                    blocks.pop_back();
                    continue;
                default: break;
            }
            // Skipped instructions are not looked at, so an opcode that `step` cannot evaluate
            // fails only on pixels that reach it.
            if (!active) continue;
            if (auto r = step(op); !r) return std::unexpected(r.error());
        }
        // Searching from the back makes the last output parameter the result when a kernel
        // declares several.
        for (auto it = s_.params.rbegin(); it != s_.params.rend(); ++it) {
            const auto* p = std::get_if<PixelBenderNormalParam>(&*it);
            if (!p || p->qualifier != PixelBenderParamQualifier::Output) continue;
            Vec v = read(p->reg);
            if (p->param_type != render::PixelBenderTypeOpcode::TFloat4) v[3] = 1.0;
            return v;
        }
        return std::unexpected("no output");
    }

    // Runs one instruction other than the conditionals, which `pixel` handles itself. Kinds with
    // operand fields of their own finish in the first switch; Normal ones go on to the second, by
    // opcode.
    std::expected<void, std::string> step(const Operation& op) {
        using O = Opcode;
        switch (op.kind) {
            case OperationKind::Nop: return {};
            case OperationKind::LoadInt:
                write(op.dst,
                      {double(op.int_val), double(op.int_val), double(op.int_val), double(op.int_val)});
                return {};
            case OperationKind::LoadFloat:
                write(op.dst, {op.float_val, op.float_val, op.float_val, op.float_val});
                return {};
            case OperationKind::Select: {
                // Only exactly 1 picks src1, while an If takes any non-zero value: a condition of
                // 2 selects src2 here but would enter an If.
                const bool c = read(op.condition)[0] == 1;
                write(op.dst, read(c ? op.src1 : op.src2));
                return {};
            }
            case OperationKind::SampleNearest:
            case OperationKind::SampleLinear: {
                const auto* img = image(op.tf);
                if (!img) return std::unexpected("no float image for texture " + std::to_string(op.tf));
                const Vec c = read(op.src);
                // Flooring before the cast sends -0.5 to -1, which the range check refuses; a
                // plain cast would give texel 0.
                const auto tx = static_cast<int64_t>(std::floor(c[0])),
                           ty = static_cast<int64_t>(std::floor(c[1]));
                if (tx < 0 || ty < 0 || tx >= img->width || ty >= img->height)
                    return std::unexpected("a sample outside the image");
                const uint32_t n = img->data.floats_per_pixel();
                // Missing channels read as the GPU gives them: (0, 0, 1) after one or
                // two, and 0 as the fourth of three.
                Vec v{0, 0, 0, n == 3 ? 0.0 : 1.0};
                // Texels are stored row by row with their channels together: at width 4 with 3
                // channels, texel (2, 1) starts at value (1 * 4 + 2) * 3 = 18.
                for (uint32_t k = 0; k < n; ++k)
                    v[k] = img->data.values[(size_t(ty) * img->width + tx) * n + k];
                write(op.dst, v);
                return {};
            }
            default: break;
        }
        // Both operands are copied before anything is written, so an instruction may swizzle a
        // register into itself. The destination is also the left operand: Sub stores dst - src.
        const Vec S = read(op.src);
        const Vec D = read(op.dst);
        Vec out{};
        auto each = [&](auto f) {
            for (size_t k = 0; k < 4; ++k) out[k] = f(D[k], S[k]);
        };
        // Scalar results fill all four slots, so they reach whichever channel the destination
        // lists.
        auto spread = [&](double v) { out = {v, v, v, v}; };
        const size_t ns = op.src.channels.size();
        switch (op.opcode) {
            // Add and Sub leave the rounding to single precision to `write`, which does it for
            // float registers.
            case O::Add: each([](double d, double s) { return d + s; }); break;
            case O::Sub: each([](double d, double s) { return d - s; }); break;
            case O::Mul: each([](double d, double s) { return f32(d * s); }); break;
            case O::Div: each([](double d, double s) { return f32(d / s); }); break;
            case O::Rcp: each([](double, double s) { return f32(1.0 / s); }); break;
            // With a NaN on either side the comparison inside is false and the first argument
            // comes back, so the order of the arguments makes Min and Max return the source value.
            case O::Min: each([](double d, double s) { return std::min(s, d); }); break;
            case O::Max: each([](double d, double s) { return std::max(s, d); }); break;
            // The source is the threshold and equality counts as reached: dst 0.5 with src 0.5
            // gives 1.
            case O::Step: each([](double d, double s) { return d < s ? 0.0 : 1.0; }); break;
            // The result takes the divisor's sign: -1 mod 3 is -1 - 3 * floor(-1/3) = 2, where
            // `std::fmod` would give -1.
            case O::Mod: each([](double d, double s) { return f32(d - s * std::floor(d / s)); }); break;
            case O::Pow: each([](double d, double s) { return f32(std::pow(d, s)); }); break;
            case O::Atan2: each([](double d, double s) { return f32(std::atan2(d, s)); }); break;
            case O::Mov:
            case O::IntToBool: each([](double, double s) { return s; }); break;
            case O::Abs: each([](double, double s) { return std::fabs(s); }); break;
            case O::Floor: each([](double, double s) { return std::floor(s); }); break;
            case O::Ceil: each([](double, double s) { return std::ceil(s); }); break;
            case O::Fract: each([](double, double s) { return f32(s - std::floor(s)); }); break;
            case O::Sin: each([](double, double s) { return f32(std::sin(s)); }); break;
            case O::Cos: each([](double, double s) { return f32(std::cos(s)); }); break;
            case O::Exp: each([](double, double s) { return f32(std::exp(s)); }); break;
            case O::Sqrt: each([](double, double s) { return f32(std::sqrt(s)); }); break;
            case O::RSqrt: each([](double, double s) { return f32(1.0 / std::sqrt(s)); }); break;
            case O::Sign: each([](double, double s) { return s > 0 ? 1.0 : s < 0 ? -1.0 : 0.0; }); break;
            // Rounds to nearest, ties to even in the default rounding mode: 2.7 gives 3 and 2.5
            // gives 2. Without it, the truncation in `write` would turn 2.7 into 2.
            case O::FloatToInt: each([](double, double s) { return std::nearbyint(s); }); break;
            case O::IntToFloat: each([](double, double s) { return s; }); break;
            case O::LogicalAnd: each([](double d, double s) { return d != 0 && s != 0 ? 1.0 : 0.0; }); break;
            case O::LogicalOr: each([](double d, double s) { return d != 0 || s != 0 ? 1.0 : 0.0; }); break;
            case O::DotProduct: {
                double sum = 0;
                // The sum stops at the source's channel count, since `read` padded the remaining
                // slots with A, which would otherwise be added for a float2. Length and Distance
                // do the same.
                for (size_t k = 0; k < ns; ++k) sum += D[k] * S[k];
                spread(f32(sum));
                break;
            }
            case O::Length: {
                double sum = 0;
                for (size_t k = 0; k < ns; ++k) sum += S[k] * S[k];
                spread(f32(std::sqrt(sum)));
                break;
            }
            case O::Distance: {
                double sum = 0;
                for (size_t k = 0; k < ns; ++k) sum += (D[k] - S[k]) * (D[k] - S[k]);
                spread(f32(std::sqrt(sum)));
                break;
            }
            case O::MatVecMul:
            case O::VecMatMul: {
                if (!is_matrix(op.src)) return std::unexpected("a matrix product without a matrix");
                const int n = matrix_size(op.src);
                // With matrix columns (1, 2) and (3, 4) and the vector (5, 6), MatVecMul gives
                // (1*5 + 3*6, 2*5 + 4*6) = (23, 34), and VecMatMul, which takes the vector against
                // each column, gives (17, 39).
                for (int r = 0; r < n; ++r) {
                    double sum = 0;
                    for (int c = 0; c < n; ++c)
                        sum += op.opcode == O::MatVecMul ? m(op.src, c, r) * D[c] : D[c] * m(op.src, r, c);
                    out[r] = f32(sum);
                }
                break;
            }
            case O::Equal:
            case O::NotEqual:
            case O::LessThan:
            case O::LessThanEqual: {
                const double d = D[0], s = S[0];
                const bool v = op.opcode == O::Equal      ? d == s
                               : op.opcode == O::NotEqual ? d != s
                               : op.opcode == O::LessThan ? d < s
                                                          : d <= s;
                // The result goes to i0.r whatever `dst` says, and returning here skips the common
                // write, so `dst` keeps its left operand.
                i_[0][0] = v ? 1 : 0;
                return {};
            }
            default: return std::unexpected("no evaluation of " + std::string(opcode_name(op.opcode)));
        }
        write(op.dst, out);
        return {};
    }
};

}  // namespace vindle::pixel_bender::testing
