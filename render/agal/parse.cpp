/*
 * Turns an AGAL program from bytes into tokens and refuses those that break the register rules.
 * parse_bytecode reads the header and then one 24-byte token at a time: the opcode word is looked
 * up, the operands are decoded as raw bit fields, check_fields rejects enum values out of range,
 * and check_token applies the rules on what may be written, read or indexed. check_limits is a
 * second step on the parsed program and covers register numbers and further rules of the shader
 * stage. Both steps stop at the first error and consult the same opcode table.
 */
#include <fmt/format.h>

#include "render/agal/agal.hpp"

namespace vindle::render::agal {

namespace {

// One row of the opcode table. The two validated members steer check_token and check_limits: tex
// has 1 source validated because its source B is a sampler field, and kil has no destination to
// validate.
struct OpcodeInfo {
    Opcode op;
    std::string_view name;
    std::string_view mnemonic;
    bool dest_validated;
    uint8_t sources_validated;
};

#define VINDLE_INFO(name, number, text, dest, sources) {Opcode::name, #name, text, dest, sources},
// Expands the same list as the Opcode enum, so a new opcode added there gets its enumerator and
// its row together.
constexpr OpcodeInfo OPCODES[] = {VINDLE_AGAL_OPCODES(VINDLE_INFO)};
#undef VINDLE_INFO

// Searches instead of indexing because the opcode numbers have gaps, such as 0x22 to 0x26. A word
// that names no opcode gives null.
const OpcodeInfo* info_of(uint32_t word) {
    for (const auto& info : OPCODES)
        if (static_cast<uint32_t>(info.op) == word) return &info;
    return nullptr;
}

// Relies on op being a declared enumerator, each of which has a row. File words must therefore go
// through opcode_from_word and not be cast to Opcode.
const OpcodeInfo& info_of(Opcode op) { return *info_of(static_cast<uint32_t>(op)); }

// Builds the value byte by byte, which gives the little-endian result on any host and needs no
// alignment. Tokens start at offset 7, so their words are not aligned within the file.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t read_u64(const uint8_t* p) { return uint64_t(read_u32(p)) | uint64_t(read_u32(p + 4)) << 32; }

// The operand says which part of the token is at fault: 0 the destination or the opcode, 1 source
// A, 2 source B, 3 the index register of an indirect source, 4 the sampler number. Token numbers
// count from 1.
AgalError at_token(AgalErrorKind kind, size_t token, ShaderType type, uint8_t operand = 0,
                   uint32_t value = 0) {
    AgalError e;
    e.kind = kind;
    e.token = token;
    e.shader_type = type;
    e.operand = operand;
    e.value = value;
    return e;
}

// For errors in the header or a file that ends too early, where no token is named.
AgalError plain(AgalErrorKind kind) {
    AgalError e;
    e.kind = kind;
    return e;
}

// Enumerated fields outside their ranges (the decoders keep the raw nibble).
std::optional<AgalError> check_fields(const Token& t, size_t token, ShaderType type) {
    auto bad = [&](std::string_view field, uint8_t operand, uint32_t value) {
        AgalError e = at_token(AgalErrorKind::InvalidFieldValue, token, type, operand, value);
        e.field = field;
        return e;
    };
    auto reg = [](RegisterType r) { return static_cast<uint32_t>(r); };
    // Applies to each token, even one whose opcode has no destination, such as els. The decoders
    // keep four bits, so values 7 to 15 can arrive here.
    if (reg(t.dest.register_type) > 6) return bad("register_type", 0, reg(t.dest.register_type));
    auto source = [&](const SourceField& s, uint8_t operand) -> std::optional<AgalError> {
        if (reg(s.register_type) > 6) return bad("register_type", operand, reg(s.register_type));
        // Checked for direct sources too, although the index type matters only for indirect ones.
        if (reg(s.index_type) > 6) return bad("index_type", operand, reg(s.index_type));
        return std::nullopt;
    };
    if (auto e = source(t.source1, 1)) return e;
    // Tokens other than tex end here; what follows reads the sampler, which is filled in for tex
    // alone.
    if (t.source2.kind == Source2::Kind::Source) return source(t.source2.source, 2);
    const SamplerField& s = t.source2.sampler;
    if (reg(s.reg_type) > 6) return bad("reg_type", 2, reg(s.reg_type));
    if (static_cast<uint32_t>(s.dimension) > 1)
        return bad("dimension", 2, static_cast<uint32_t>(s.dimension));
    if (static_cast<uint32_t>(s.wrapping) > 3) return bad("wrapping", 2, static_cast<uint32_t>(s.wrapping));
    if (static_cast<uint32_t>(s.mipmap) > 2) return bad("mipmap", 2, static_cast<uint32_t>(s.mipmap));
    if (static_cast<uint32_t>(s.filter) > 5) return bad("filter", 2, static_cast<uint32_t>(s.filter));
    return std::nullopt;
}

// Rules that hold for one source by its register type. Attribute reads in a fragment program pass
// here and are refused later by check_limits, as is an indirect source with an unsuitable index
// register.
std::optional<AgalError> check_source(const SourceField& s, uint8_t operand, size_t token, ShaderType type) {
    using K = AgalErrorKind;
    switch (s.register_type) {
        case RegisterType::Output: return at_token(K::ReadOutputRegister, token, type, operand);
        case RegisterType::Sampler: return at_token(K::SamplerRegisterAsSource, token, type, operand);
        case RegisterType::FragmentRegister:
            return at_token(K::FragmentRegisterAsSource, token, type, operand);
        default: break;
    }
    if (s.indirect) {
        // The stage is tested before the register type, so an indirect source in a fragment
        // program gives IndirectNotAllowed whatever register it names.
        if (type == ShaderType::Fragment) return at_token(K::IndirectNotAllowed, token, type, operand);
        if (s.register_type != RegisterType::Constant)
            return at_token(K::IndirectOnlyIntoConstants, token, type, operand);
    }
    return std::nullopt;
}

// Applies the table's flags to one token. It expects check_fields to have passed, because a
// register type above 6 would fall into the default case and be accepted.
std::optional<AgalError> check_token(const Token& t, size_t token, ShaderType type) {
    using K = AgalErrorKind;
    const OpcodeInfo& info = info_of(t.opcode);
    if (info.dest_validated) {
        switch (t.dest.register_type) {
            case RegisterType::Attribute: return at_token(K::WriteAttributeRegister, token, type);
            case RegisterType::Constant: return at_token(K::WriteConstantRegister, token, type);
            case RegisterType::Sampler: return at_token(K::WriteSamplerRegister, token, type);
            case RegisterType::FragmentRegister: return at_token(K::WriteFragmentRegister, token, type);
            // Temporary, Output and Varying can be written as far as this step goes; check_limits
            // takes varyings away from fragment programs.
            default: break;
        }
    }
    if (info.sources_validated >= 1)
        if (auto e = check_source(t.source1, 1, token, type)) return e;
    // Also runs for one-source instructions like mov. Their zeroed source B decodes as a direct
    // Attribute 0, which check_source accepts.
    if (info.sources_validated >= 2)
        if (auto e = check_source(t.source2.source, 2, token, type)) return e;
    return std::nullopt;
}

// Indexed by the number of the RegisterType, so the order must follow that enum.
constexpr std::string_view REGISTER_NAMES[] = {"Attribute", "Constant", "Temporary",       "Output",
                                               "Varying",   "Sampler",  "FragmentRegister"};

}  // namespace

// Lets check_limits skip the unused operand. A zeroed source B looks like Attribute 0, so without
// this a fragment mov would be refused for reading an attribute. A new one-source opcode must be
// listed here, as the default is true.
bool reads_source_b(Opcode op) {
    switch (op) {
        case Opcode::Mov:
        case Opcode::Rcp:
        case Opcode::Frc:
        case Opcode::Sqt:
        case Opcode::Rsq:
        case Opcode::Log:
        case Opcode::Exp:
        case Opcode::Nrm:
        case Opcode::Sin:
        case Opcode::Cos:
        case Opcode::Abs:
        case Opcode::Neg:
        case Opcode::Sat:
        case Opcode::Ddx:
        case Opcode::Ddy:
        case Opcode::Kil:
        case Opcode::Tex:
        case Opcode::Els:
        case Opcode::Eif: return false;
        default: return true;
    }
}

// The way from a raw file word to an Opcode; a word that passes is sure to have a table row for
// info_of.
std::optional<Opcode> opcode_from_word(uint32_t word) {
    const OpcodeInfo* info = info_of(word);
    if (!info) return std::nullopt;
    return info->op;
}

std::string_view mnemonic(Opcode op) { return info_of(op).mnemonic; }
std::string_view debug_name(Opcode op) { return info_of(op).name; }

// The match is exact and in lower case, so "m44" is found and "M44" is not.
std::optional<Opcode> opcode_from_mnemonic(std::string_view text) {
    for (const auto& info : OPCODES)
        if (info.mnemonic == text) return info.op;
    return std::nullopt;
}

// The decoders can leave a raw value up to 15 in the enum, so the index is checked before the
// array is read.
std::string_view debug_name(RegisterType v) {
    auto i = static_cast<size_t>(v);
    return i < 7 ? REGISTER_NAMES[i] : "Invalid";
}
std::string_view debug_name(Dimension v) { return v == Dimension::TwoD ? "TwoD" : "Cube"; }
std::string_view debug_name(Wrapping v) {
    constexpr std::string_view NAMES[] = {"Clamp", "Repeat", "ClampURepeatV", "RepeatUClampV"};
    auto i = static_cast<size_t>(v);
    return i < 4 ? NAMES[i] : "Invalid";
}
std::string_view debug_name(Mipmap v) {
    constexpr std::string_view NAMES[] = {"Disable", "Nearest", "Linear"};
    auto i = static_cast<size_t>(v);
    return i < 3 ? NAMES[i] : "Invalid";
}
std::string_view debug_name(Filter v) {
    constexpr std::string_view NAMES[] = {"Nearest",       "Linear",        "Anisotropic2x",
                                          "Anisotropic4x", "Anisotropic8x", "Anisotropic16x"};
    auto i = static_cast<size_t>(v);
    return i < 6 ? NAMES[i] : "Invalid";
}

// Bits 0-15 hold the register number, 16-19 the write mask and 24-27 the register type; the rest
// is ignored. For example 0x020F0001 is temporary 1 with all four components written.
DestField DestField::parse(uint32_t bits) {
    DestField d;
    d.reg_num = static_cast<uint16_t>(bits & 0xFFFF);
    d.write_mask = static_cast<Mask>((bits >> 16) & 0xF);
    d.register_type = static_cast<RegisterType>((bits >> 24) & 0xF);
    return d;
}

// The low word holds the register number, the indirect offset and the swizzle; the high word holds
// the types, the index component and, in bit 63, the indirect flag. For an indirect source reg_num
// is the number of the index register, which is how check_limits reads it.
SourceField SourceField::parse(uint64_t bits) {
    SourceField s;
    s.reg_num = static_cast<uint16_t>(bits & 0xFFFF);
    s.indirect_offset = static_cast<uint8_t>((bits >> 16) & 0xFF);
    // Two bits per component with x lowest, so 0xE4, binary 11 10 01 00, is the identity x y z w.
    s.swizzle = static_cast<uint8_t>((bits >> 24) & 0xFF);
    s.register_type = static_cast<RegisterType>((bits >> 32) & 0xF);
    s.index_type = static_cast<RegisterType>((bits >> 40) & 0xF);
    s.index_select = static_cast<uint8_t>((bits >> 48) & 0x3);
    s.indirect = (bits >> 63) != 0;
    return s;
}

SamplerField SamplerField::parse(uint64_t bits) {
    SamplerField s;
    s.reg_num = static_cast<uint16_t>(bits & 0xFFFF);
    // The byte is reinterpreted as signed, so 0xF8 becomes a bias of -8.
    s.texture_lod_bias = static_cast<int8_t>(static_cast<uint8_t>((bits >> 16) & 0xFF));
    s.reg_type = static_cast<RegisterType>((bits >> 32) & 0xF);
    s.dimension = static_cast<Dimension>((bits >> 44) & 0xF);
    // Only bit 50 of the special bits is kept.
    s.special.ignore_sampler = ((bits >> 50) & 1) != 0;
    s.wrapping = static_cast<Wrapping>((bits >> 52) & 0xF);
    s.mipmap = static_cast<Mipmap>((bits >> 56) & 0xF);
    s.filter = static_cast<Filter>((bits >> 60) & 0xF);
    return s;
}

// Names the set bits in order, so a mask of 5 prints as X | Z.
std::string debug_string(const DestField& d) {
    std::string mask;
    const char* names[] = {"X", "Y", "Z", "W"};
    for (int i = 0; i < 4; ++i)
        if (d.write_mask & (1 << i)) mask += mask.empty() ? names[i] : std::string(" | ") + names[i];
    if (mask.empty()) mask = "(empty)";
    // Doubled braces are how fmt writes a literal brace.
    return fmt::format("DestField {{ write_mask: {}, reg_num: {}, register_type: {} }}", mask, d.reg_num,
                       debug_name(d.register_type));
}

std::string debug_string(const SamplerField& s) {
    return fmt::format(
        "SamplerField {{ filter: {}, mipmap: {}, wrapping: {}, dimension: {}, special: Special {{ "
        "ignore_sampler: {} "
        "}}, texture_lod_bias: {}, reg_num: {}, reg_type: {} }}",
        debug_name(s.filter), debug_name(s.mipmap), debug_name(s.wrapping), debug_name(s.dimension),
        s.special.ignore_sampler, s.texture_lod_bias, s.reg_num, debug_name(s.reg_type));
}

// The header takes 7 bytes and the tokens 24 each, so a file of exactly 7 bytes is a valid program
// with no tokens. On an error the tokens decoded so far are discarded.
std::expected<AgalProgram, AgalError> parse_bytecode(std::span<const uint8_t> bytes) {
    using K = AgalErrorKind;
    if (bytes.empty()) return std::unexpected(plain(K::EmptyProgram));
    // The fixed-offset header reads below depend on this length check.
    if (bytes.size() < 7) return std::unexpected(plain(K::ReadError));
    if (bytes[0] != 0xA0) return std::unexpected(plain(K::InvalidHeader));
    uint32_t version = read_u32(bytes.data() + 1);
    if (version != 1 && version != 2) return std::unexpected(plain(K::InvalidVersion));
    if (bytes[5] != 0xA1) return std::unexpected(plain(K::InvalidHeader));
    if (bytes[6] > 1) return std::unexpected(plain(K::InvalidShaderType));
    AgalProgram program;
    program.version = version;
    program.shader_type = bytes[6] == 0 ? ShaderType::Vertex : ShaderType::Fragment;
    // The size of the input bounds this reservation: 55 bytes give (55 - 7) / 24 = 2 tokens.
    program.tokens.reserve((bytes.size() - 7) / 24);
    size_t at = 7;
    while (at < bytes.size()) {
        size_t number = program.tokens.size() + 1;
        // Catches a partial token at the end. A file of 60 bytes has two whole tokens and 5 bytes
        // left over, so it fails here on the third pass.
        if (bytes.size() - at < 24) return std::unexpected(plain(K::ReadError));
        const uint8_t* p = bytes.data() + at;
        uint32_t word = read_u32(p);
        auto op = opcode_from_word(word);
        if (!op) return std::unexpected(at_token(K::InvalidOpcode, number, program.shader_type, 0, word));
        Token t;
        t.opcode = *op;
        t.dest = DestField::parse(read_u32(p + 4));
        t.source1 = SourceField::parse(read_u64(p + 8));
        // The opcode alone decides how source B is decoded, since the same 64 bits are laid out
        // differently for a sampler. source2.kind records the choice.
        if (*op == Opcode::Tex) {
            t.source2.kind = Source2::Kind::Sampler;
            t.source2.sampler = SamplerField::parse(read_u64(p + 16));
        } else {
            t.source2.source = SourceField::parse(read_u64(p + 16));
        }
        // The field ranges must be settled before check_token, whose switches know just the
        // declared register types.
        if (auto e = check_fields(t, number, program.shader_type)) return std::unexpected(*e);
        if (auto e = check_token(t, number, program.shader_type)) return std::unexpected(*e);
        program.tokens.push_back(t);
        at += 24;
    }
    return program;
}

// The count is also the first invalid number: with one output only register 0 passes.
// FragmentRegister has none, so no number of that type is in range.
uint32_t register_count(RegisterType type, ShaderType shader, uint32_t version) {
    switch (type) {
        case RegisterType::Attribute: return 8;
        case RegisterType::Constant: return shader == ShaderType::Vertex ? 128 : 28;
        case RegisterType::Temporary: return version >= 2 ? 26 : 8;
        case RegisterType::Output: return 1;
        case RegisterType::Varying: return version >= 2 ? 10 : 8;
        case RegisterType::Sampler: return 8;
        case RegisterType::FragmentRegister: return 0;
    }
    // Reached for a value outside the enum, which then has no valid register either.
    return 0;
}

// Expects tokens that parse_bytecode accepted and does not repeat its checks. Token numbers are
// one-based here too, so errors from both steps point at the same instruction.
std::expected<void, AgalError> check_limits(const AgalProgram& program) {
    using K = AgalErrorKind;
    const ShaderType type = program.shader_type;
    const bool fragment = type == ShaderType::Fragment;
    for (size_t i = 0; i < program.tokens.size(); ++i) {
        const Token& t = program.tokens[i];
        const size_t number = i + 1;
        const OpcodeInfo& info = info_of(t.opcode);
        auto count = [&](RegisterType r) { return register_count(r, type, program.version); };
        auto out_of_range = [&](uint8_t operand, uint32_t value) {
            return std::unexpected(at_token(K::RegisterOutOfRange, number, type, operand, value));
        };
        bool fragment_only = t.opcode == Opcode::Tex || t.opcode == Opcode::Kil || t.opcode == Opcode::Ddx ||
                             t.opcode == Opcode::Ddy;
        if (fragment_only && !fragment)
            return std::unexpected(
                at_token(K::FragmentOnlyOpcode, number, type, 0, static_cast<uint32_t>(t.opcode)));
        // Instructions such as kil and ife have no destination, so that field is not judged for
        // them.
        if (info.dest_validated) {
            // Tested before the number, so a fragment program that writes a varying is told so
            // even when the number is also too high.
            if (fragment && t.dest.register_type == RegisterType::Varying)
                return std::unexpected(at_token(K::WriteVaryingRegister, number, type));
            if (t.dest.reg_num >= count(t.dest.register_type)) return out_of_range(0, t.dest.reg_num);
        }
        // Matrix instructions read 3 or 4 consecutive registers through source B.
        uint32_t span_b = t.opcode == Opcode::M44                                ? 4
                          : (t.opcode == Opcode::M33 || t.opcode == Opcode::M34) ? 3
                                                                                 : 1;
        // Checks one source that spans the given count of registers. For m44 in a vertex program,
        // constant 124 passes because 124 + 4 = 128, while 125 gives 129 and is refused.
        auto source = [&](const SourceField& s, uint8_t operand,
                          uint32_t span) -> std::expected<void, AgalError> {
            if (fragment && s.register_type == RegisterType::Attribute)
                return std::unexpected(at_token(K::ReadAttributeRegister, number, type, operand));
            if (s.indirect) {
                // check_source looked at the register being read, not at the index register, so
                // output, sampler and fragment types are refused for the index here.
                switch (s.index_type) {
                    case RegisterType::Output:
                        return std::unexpected(at_token(K::ReadOutputRegister, number, type, operand));
                    case RegisterType::Sampler:
                        return std::unexpected(at_token(K::SamplerRegisterAsSource, number, type, operand));
                    case RegisterType::FragmentRegister:
                        return std::unexpected(at_token(K::FragmentRegisterAsSource, number, type, operand));
                    default: break;
                }
                // The number is held against the file of the index type, not the constants, and is
                // reported as operand 3.
                if (s.reg_num >= count(s.index_type)) return out_of_range(3, s.reg_num);
                return {};
            }
            if (uint32_t(s.reg_num) + span > count(s.register_type)) return out_of_range(operand, s.reg_num);
            return {};
        };
        // Only the sources an instruction reads: one-source instructions keep B zero.
        if (info.sources_validated >= 1)
            if (auto r = source(t.source1, 1, 1); !r) return r;
        if (info.sources_validated >= 2 && reads_source_b(t.opcode))
            if (auto r = source(t.source2.source, 2, span_b); !r) return r;
        // tex validates only source A through the table, so its sampler number needs this separate
        // test.
        if (t.opcode == Opcode::Tex && t.source2.sampler.reg_num >= count(RegisterType::Sampler))
            return out_of_range(4, t.source2.sampler.reg_num);
    }
    return {};
}

}  // namespace vindle::render::agal
