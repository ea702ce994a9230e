/*
 * Turns the byte code of a Pixel Bender kernel into a shader model in one forward pass.
 * `parse_shader` owns the cursor, reads one opcode byte at a time and hands the cursor to a helper
 * that consumes exactly the rest of that record. Records carry no marker to resynchronise on, so a
 * helper that read one byte too few or too many would make the next opcode come from the wrong
 * place. Metadata waits in a pending list until the next parameter or the end of the input shows
 * who owns it. The first error ends the pass and no partial shader is returned.
 */
#include "render/pixel_bender/parser.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"

namespace vindle::pixel_bender {

std::expected<uint8_t, PixelBenderParsingError> ByteCodeReader::read_u8() {
    if (pos >= bytes.size()) {
        // `pos` is a public field and may have been set beyond the end, so it is pulled back to
        // the end before failing.
        pos = bytes.size();
        return std::unexpected(PixelBenderParsingError::unexpected_end());
    }
    return bytes[pos++];
}

// The two reads are separate statements because the operands of `|` have no fixed evaluation
// order. Bytes 34 12 give 0x1234.
std::expected<uint16_t, PixelBenderParsingError> ByteCodeReader::read_u16_le() {
    const auto lo = VINDLE_TRY(read_u8());
    const auto hi = VINDLE_TRY(read_u8());
    return static_cast<uint16_t>(lo | (hi << 8));
}

std::expected<uint16_t, PixelBenderParsingError> ByteCodeReader::read_u16_be() {
    const auto hi = VINDLE_TRY(read_u8());
    const auto lo = VINDLE_TRY(read_u8());
    return static_cast<uint16_t>(lo | (hi << 8));
}

std::expected<uint32_t, PixelBenderParsingError> ByteCodeReader::read_u32_le() {
    const auto lo = VINDLE_TRY(read_u16_le());
    const auto hi = VINDLE_TRY(read_u16_le());
    // The cast comes before the shift: a `uint16_t` would be promoted to a signed int, and a high
    // half of 0x8000 or more would run into its sign bit.
    return static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
}

std::expected<uint32_t, PixelBenderParsingError> ByteCodeReader::read_u32_be() {
    const auto hi = VINDLE_TRY(read_u16_be());
    const auto lo = VINDLE_TRY(read_u16_be());
    return static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
}

// Field 0x8003 with mask 0xC gives Int register 3 with channels R and G. A mask of 0 leaves the
// channel list empty, which the source decoders use to get only index and kind before adding
// channels of their own.
PixelBenderReg read_dst_reg(uint16_t reg, uint8_t mask) {
    PixelBenderReg out;
    out.index = reg & 0x7FFFu;
    out.kind = (reg & 0x8000u) ? PixelBenderRegKind::Int : PixelBenderRegKind::Float;
    if (mask & 8) out.channels.push_back(PixelBenderRegChannel::R);
    if (mask & 4) out.channels.push_back(PixelBenderRegChannel::G);
    if (mask & 2) out.channels.push_back(PixelBenderRegChannel::B);
    if (mask & 1) out.channels.push_back(PixelBenderRegChannel::A);
    return out;
}

// Input that ends before the NUL is an error, and the text gathered so far is discarded.
std::expected<std::string, PixelBenderParsingError> read_string(ByteCodeReader& reader) {
    std::string out;
    for (;;) {
        auto byte = reader.read_u8();
        if (!byte) return std::unexpected(byte.error());
        const uint8_t b = *byte;
        if (b == 0) return out;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9
            // becomes 0xC3 0xA9. The result is therefore valid UTF-8 by construction.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

// Must run before a new parameter is appended, because `params.back()` has to be the parameter the
// records followed. `parse_shader` calls it once per parameter and once at the end, so each owner
// is assigned at most once and replacing its list loses nothing.
void apply_metadata(PixelBenderShader& shader, std::vector<PixelBenderMetadata>& pending) {
    std::vector<PixelBenderMetadata> taken = std::move(pending);
    // A moved-from vector has an unspecified content, so the promised empty state needs this
    // explicit clear.
    pending.clear();
    if (shader.params.empty()) {
        shader.metadata = std::move(taken);
        return;
    }
    if (auto* normal = std::get_if<PixelBenderNormalParam>(&shader.params.back())) {
        normal->metadata = std::move(taken);
        return;
    }
    // A texture parameter followed by no metadata is the ordinary case and stays silent.
    if (!taken.empty()) {
        vindle::logger("vindle_render::pixel_bender")
            ->warn("Dropping {} metadata record(s) after the image input \"{}\"", taken.size(),
                   std::get<PixelBenderTextureParam>(shader.params.back()).name);
    }
}

size_t type_value_count(PixelBenderTypeOpcode type) {
    using T = PixelBenderTypeOpcode;
    switch (type) {
        case T::TFloat:
        case T::TInt:
        case T::TBool:
        case T::TString: return 1;
        case T::TFloat2:
        case T::TInt2:
        case T::TBool2: return 2;
        case T::TFloat3:
        case T::TInt3:
        case T::TBool3: return 3;
        case T::TFloat4:
        case T::TInt4:
        case T::TBool4:
        case T::TFloat2x2: return 4;
        case T::TFloat3x3: return 9;
        case T::TFloat4x4: return 16;
    }
    // Reached only for a value that is no enumerator; `read_type` refuses such bytes before they
    // get here.
    return 1;
}

// Relies on the float kinds, matrices included, being numbered 1 to 7 without a gap.
bool is_float_type(PixelBenderTypeOpcode type) {
    return static_cast<uint8_t>(type) >= 1 && static_cast<uint8_t>(type) <= 7;
}

namespace {

using Error = PixelBenderParsingError;
using Kind = PixelBenderParsingErrorKind;

Error invalid(std::string detail) { return {Kind::InvalidByteCode, std::move(detail)}; }

// The range is checked before the cast, so the switches over the type only meet declared
// enumerators. 0x00 and 0x11 are both refused.
std::expected<PixelBenderTypeOpcode, Error> read_type(ByteCodeReader& r) {
    const uint8_t b = VINDLE_TRY(r.read_u8());
    if (b < 1 || b > 16) return std::unexpected(invalid(fmt::format("unknown type 0x{:02X}", b)));
    return static_cast<PixelBenderTypeOpcode>(b);
}

// Fills just the one container that belongs to the type. A TFloat3x3 takes nine floats, 36 bytes;
// a TBool3 takes three 16-bit values, 6 bytes.
std::expected<PixelBenderType, Error> read_value(ByteCodeReader& r, PixelBenderTypeOpcode type) {
    PixelBenderType value;
    value.type = type;
    if (type == PixelBenderTypeOpcode::TString) {
        value.text = VINDLE_TRY(read_string(r));
        return value;
    }
    const size_t n = type_value_count(type);
    for (size_t i = 0; i < n; ++i) {
        if (is_float_type(type)) {
            // The bits are reinterpreted, not converted: 3F 80 00 00 is 1.0.
            value.floats.push_back(std::bit_cast<float>(VINDLE_TRY(r.read_u32_be())));
        } else {
            value.ints.push_back(static_cast<int16_t>(VINDLE_TRY(r.read_u16_be())));
        }
    }
    return value;
}

// Takes 1, 2 or 3. Any other number, 0 included, yields M4x4, so callers must rule out "no matrix"
// first.
PixelBenderRegChannel matrix_channel(uint32_t size) {
    return size == 1   ? PixelBenderRegChannel::M2x2
           : size == 2 ? PixelBenderRegChannel::M3x3
                       : PixelBenderRegChannel::M4x4;
}

// Channels are taken from the top two bits downwards: swizzle 0x1B (00 01 10 11) with a count of 4
// gives R, G, B, A. `count` must not exceed 4, or the shift amount would wrap below zero.
PixelBenderReg src_reg(uint16_t reg, uint8_t swizzle, uint32_t count) {
    PixelBenderReg out = read_dst_reg(reg, 0);
    for (uint32_t i = 0; i < count; ++i)
        out.channels.push_back(static_cast<PixelBenderRegChannel>((swizzle >> (6 - 2 * i)) & 3));
    return out;
}

// A source field with a one-channel swizzle and the pad byte after it.
std::expected<PixelBenderReg, Error> read_scalar_src(ByteCodeReader& r) {
    const uint16_t reg = VINDLE_TRY(r.read_u16_le());
    const uint8_t swizzle = VINDLE_TRY(r.read_u8());
    (void)VINDLE_TRY(r.read_u8());
    // With a count of 1 only the top two swizzle bits matter; the lower six are ignored.
    return src_reg(reg, swizzle, 1);
}

// Reads byte by byte instead of adding to `pos`, so a truncated record fails here.
std::expected<void, Error> skip(ByteCodeReader& r, size_t n) {
    for (size_t i = 0; i < n; ++i) (void)VINDLE_TRY(r.read_u8());
    return {};
}

// `bad_at` is written only on failure and gives the first byte of the bad sequence, even when a
// later byte of it is at fault.
bool utf8_valid(std::string_view s, size_t& bad_at) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07;
        } else {
            // Lands here for a continuation byte without a lead (0x80 to 0xBF) and for 0xF8 to
            // 0xFF.
            bad_at = i;
            return false;
        }
        // Has to precede the loop below, which indexes `len - 1` bytes ahead.
        if (i + len > s.size()) {
            bad_at = i;
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                bad_at = i;
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point that needs this length; anything lower is an overlong form. C0
        // 80 decodes to 0, below 0x80, and is refused.
        const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        // Also refuses surrogates (ED A0 80 is U+D800) and values beyond Unicode (F4 90 80 80 is
        // 0x110000).
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            bad_at = i;
            return false;
        }
        i += len;
    }
    return true;
}

// The opcode byte is already consumed, so each path reads 7 more bytes, or 15 for Select. Register
// kinds are checked only after the whole record is read, so a truncated record reports the
// unexpected end.
std::expected<Operation, Error> read_instruction(ByteCodeReader& r, Opcode op) {
    using K = PixelBenderRegKind;
    switch (op) {
        case Opcode::Nop: VINDLE_TRY_VOID(skip(r, 7)); return Operation::nop();
        case Opcode::Else: VINDLE_TRY_VOID(skip(r, 7)); return Operation::else_();
        case Opcode::EndIf: VINDLE_TRY_VOID(skip(r, 7)); return Operation::end_if();
        case Opcode::If: {
            VINDLE_TRY_VOID(skip(r, 3));
            PixelBenderReg src = VINDLE_TRY(read_scalar_src(r));
            if (src.kind != K::Int) return std::unexpected(Error{Kind::InvalidConditionalRegisterKind, {}});
            return Operation::if_(std::move(src));
        }
        case Opcode::LoadIntOrFloat: {
            const uint16_t dst_field = VINDLE_TRY(r.read_u16_le());
            const uint8_t mask = VINDLE_TRY(r.read_u8());
            const uint32_t bits = VINDLE_TRY(r.read_u32_be());
            PixelBenderReg dst = read_dst_reg(dst_field, mask >> 4);
            // The destination kind decides what the constant means: 3F 80 00 00 is 1.0 for a Float
            // register and 1065353216 for an Int one.
            if (dst.kind == K::Int) return Operation::load_int(std::move(dst), static_cast<int32_t>(bits));
            return Operation::load_float(std::move(dst), std::bit_cast<float>(bits));
        }
        case Opcode::Select: {
            const uint16_t dst_field = VINDLE_TRY(r.read_u16_le());
            const uint8_t mask = VINDLE_TRY(r.read_u8());
            PixelBenderReg src1 = VINDLE_TRY(read_scalar_src(r));
            // The condition lies between the two sources in the byte code, while
            // `Operation::select` takes it after both.
            PixelBenderReg condition = VINDLE_TRY(read_scalar_src(r));
            PixelBenderReg src2 = VINDLE_TRY(read_scalar_src(r));
            PixelBenderReg dst = read_dst_reg(dst_field, mask >> 4);
            if (condition.kind != K::Int)
                return std::unexpected(Error{Kind::InvalidConditionalRegisterKind, {}});
            // Two comparisons put both sources and the destination in one kind. The condition is
            // exempt, having been required to be Int above.
            if (src1.kind != dst.kind || src2.kind != src1.kind)
                return std::unexpected(Error{Kind::IncompatibleRegisterKinds, {}});
            return Operation::select(std::move(src1), std::move(src2), std::move(condition), std::move(dst));
        }
        default: break;
    }
    const uint16_t dst_field = VINDLE_TRY(r.read_u16_le());
    const uint8_t mask = VINDLE_TRY(r.read_u8());
    const uint16_t src_field = VINDLE_TRY(r.read_u16_le());
    const uint8_t swizzle = VINDLE_TRY(r.read_u8());
    const uint8_t extra = VINDLE_TRY(r.read_u8());
    // Mask 0xF3 means write all four channels, no matrix, four source channels; 0x08 means no
    // write mask and a 3x3 matrix.
    const uint32_t matrix = (mask >> 2) & 3;
    const uint32_t size = (mask & 3) + 1;
    PixelBenderReg dst = read_dst_reg(dst_field, mask >> 4);
    if (op == Opcode::SampleNearest || op == Opcode::SampleLinear) {
        // A sampling coordinate has two channels whatever the size and matrix bits say.
        PixelBenderReg coord = src_reg(src_field, swizzle, 2);
        if (op == Opcode::SampleNearest)
            return Operation::sample_nearest(std::move(dst), std::move(coord), extra);
        return Operation::sample_linear(std::move(dst), std::move(coord), extra);
    }
    PixelBenderReg src;
    if (matrix != 0) {
        src = read_dst_reg(src_field, 0);
        src.channels.push_back(matrix_channel(matrix));
        // An empty write mask makes the destination a matrix of the same size. A non-zero mask
        // keeps its plain channels, so a matrix source can go with a vector destination.
        if (dst.channels.empty()) dst.channels.push_back(matrix_channel(matrix));
    } else {
        src = src_reg(src_field, swizzle, size);
    }
    if ((op == Opcode::Sign || op == Opcode::Ceil) && (src.kind == K::Int || dst.kind == K::Int))
        return std::unexpected(Error{Kind::UnsupportedRegisterKinds, {}});
    return Operation::normal(op, std::move(dst), std::move(src));
}

}  // namespace

// Empty input skips the loop and fails with the missing output parameter.
std::expected<PixelBenderShader, PixelBenderParsingError> parse_shader(std::span<const uint8_t> bytes) {
    ByteCodeReader r{bytes};
    PixelBenderShader shader;
    std::vector<PixelBenderMetadata> pending;
    while (!r.at_end()) {
        const uint8_t byte = VINDLE_TRY(r.read_u8());
        Opcode op;
        if (!opcode_from_byte(byte, op))
            return std::unexpected(invalid(fmt::format("unknown opcode 0x{:02X}", byte)));
        switch (op) {
            case Opcode::PBJMeta1:
            case Opcode::PBJMeta2: {
                PixelBenderMetadata meta;
                const PixelBenderTypeOpcode type = VINDLE_TRY(read_type(r));
                // The type byte comes before the key but describes the value after it, so it is
                // held until then.
                meta.key = VINDLE_TRY(read_string(r));
                meta.value = VINDLE_TRY(read_value(r, type));
                meta.is_meta2 = op == Opcode::PBJMeta2;
                pending.push_back(std::move(meta));
                break;
            }
            case Opcode::PBJParam: {
                apply_metadata(shader, pending);
                PixelBenderNormalParam param;
                const uint8_t qualifier = VINDLE_TRY(r.read_u8());
                // Only 2 marks an output; every other byte is taken as an input.
                param.qualifier =
                    qualifier == 2 ? PixelBenderParamQualifier::Output : PixelBenderParamQualifier::Input;
                param.param_type = VINDLE_TRY(read_type(r));
                const uint16_t reg = VINDLE_TRY(r.read_u16_le());
                const uint8_t mask = VINDLE_TRY(r.read_u8());
                param.name = VINDLE_TRY(read_string(r));
                using T = PixelBenderTypeOpcode;
                if (param.param_type == T::TFloat2x2 || param.param_type == T::TFloat3x3 ||
                    param.param_type == T::TFloat4x4) {
                    // Matrix parameters ignore the mask and are Float even if bit 15 is set. Type
                    // 5 less 4 gives 1, so TFloat2x2 gets M2x2.
                    param.reg.index = reg & 0x7FFFu;
                    param.reg.kind = PixelBenderRegKind::Float;
                    param.reg.channels = {matrix_channel(static_cast<uint32_t>(param.param_type) - 4)};
                } else {
                    // Here the write mask sits in the low four bits, so unlike an instruction mask
                    // it is not shifted.
                    param.reg = read_dst_reg(reg, mask);
                }
                shader.params.emplace_back(std::move(param));
                break;
            }
            case Opcode::PBJParamTexture: {
                apply_metadata(shader, pending);
                PixelBenderTextureParam param;
                param.index = VINDLE_TRY(r.read_u8());
                param.channels = VINDLE_TRY(r.read_u8());
                param.name = VINDLE_TRY(read_string(r));
                shader.params.emplace_back(std::move(param));
                break;
            }
            case Opcode::Name: {
                const uint16_t len = VINDLE_TRY(r.read_u16_le());
                std::string name;
                for (uint16_t i = 0; i < len; ++i) name.push_back(static_cast<char>(VINDLE_TRY(r.read_u8())));
                size_t bad_at = 0;
                // These bytes are copied raw, so unlike the output of `read_string` they must be
                // checked.
                if (!utf8_valid(name, bad_at))
                    return std::unexpected(
                        Error{Kind::Utf8Error, fmt::format("invalid UTF-8 sequence at byte {}", bad_at)});
                // A later Name record replaces an earlier one.
                shader.name = std::move(name);
                break;
            }
            case Opcode::Version: shader.version = static_cast<int32_t>(VINDLE_TRY(r.read_u32_le())); break;
            // If, Else and EndIf are plain entries too, so the order of this list is what carries
            // the nesting.
            default: shader.operations.push_back(VINDLE_TRY(read_instruction(r, op))); break;
        }
    }
    // Hands over records after the last parameter, or all of them when there was no parameter.
    apply_metadata(shader, pending);
    for (const auto& p : shader.params) {
        const auto* n = std::get_if<PixelBenderNormalParam>(&p);
        if (n && n->qualifier == PixelBenderParamQualifier::Output) return shader;
    }
    return std::unexpected(Error{Kind::MissingOutputParameter, {}});
}

}  // namespace vindle::pixel_bender
