#pragma once
// AGAL, the bytecode of Stage3D programs: decoding a program into tokens with
// the register rules every token must follow (parse_bytecode), and the limits
// of the register files our shader modules have (check_limits), which a
// context applies at upload beside the parse.
//
// File: 0xA0, version u32 (1 or 2), 0xA1, shader type (0 vertex, 1 fragment),
// then 24-byte tokens to the end: opcode u32, destination u32, source A u64,
// source B u64 (a sampler field for tex). Little-endian throughout.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/agal_error.hpp"

namespace vindle::render::agal {

// clang-format off
// X(name, number, mnemonic, destination validated, sources validated: 0 none, 1 A, 2 A and B)
#define VINDLE_AGAL_OPCODES(X) \
    X(Mov, 0x00, "mov", true, 2) X(Add, 0x01, "add", true, 2) X(Sub, 0x02, "sub", true, 2) \
    X(Mul, 0x03, "mul", true, 2) X(Div, 0x04, "div", true, 2) X(Rcp, 0x05, "rcp", true, 2) \
    X(Min, 0x06, "min", true, 2) X(Max, 0x07, "max", true, 2) X(Frc, 0x08, "frc", true, 2) \
    X(Sqt, 0x09, "sqt", true, 2) X(Rsq, 0x0A, "rsq", true, 2) X(Pow, 0x0B, "pow", true, 2) \
    X(Log, 0x0C, "log", true, 2) X(Exp, 0x0D, "exp", true, 2) X(Nrm, 0x0E, "nrm", true, 2) \
    X(Sin, 0x0F, "sin", true, 2) X(Cos, 0x10, "cos", true, 2) X(Crs, 0x11, "crs", true, 2) \
    X(Dp3, 0x12, "dp3", true, 2) X(Dp4, 0x13, "dp4", true, 2) X(Abs, 0x14, "abs", true, 2) \
    X(Neg, 0x15, "neg", true, 2) X(Sat, 0x16, "sat", true, 2) X(M33, 0x17, "m33", true, 2) \
    X(M44, 0x18, "m44", true, 2) X(M34, 0x19, "m34", true, 2) X(Ddx, 0x1A, "ddx", true, 2) \
    X(Ddy, 0x1B, "ddy", true, 2) X(Ife, 0x1C, "ife", false, 2) X(Ine, 0x1D, "ine", false, 2) \
    X(Ifg, 0x1E, "ifg", false, 2) X(Ifl, 0x1F, "ifl", false, 2) X(Els, 0x20, "els", false, 0) \
    X(Eif, 0x21, "eif", false, 0) X(Kil, 0x27, "kil", false, 1) X(Tex, 0x28, "tex", true, 1) \
    X(Sge, 0x29, "sge", true, 2) X(Slt, 0x2A, "slt", true, 2) X(Seq, 0x2C, "seq", true, 2) \
    X(Sne, 0x2D, "sne", true, 2)
// clang-format on

#define VINDLE_ENUM_VALUE(name, number, mnemonic, dest, sources) name = number,
enum class Opcode : uint32_t { VINDLE_AGAL_OPCODES(VINDLE_ENUM_VALUE) };
#undef VINDLE_ENUM_VALUE

// The opcode of a file's opcode word, or none when the word names none.
std::optional<Opcode> opcode_from_word(uint32_t word);
std::string_view mnemonic(Opcode op);
// The opcode whose mnemonic this is ("m44"), or none.
std::optional<Opcode> opcode_from_mnemonic(std::string_view text);
std::string_view debug_name(Opcode op);
// Whether the instruction reads source B (one-source instructions keep it zero).
bool reads_source_b(Opcode op);

enum class RegisterType : uint8_t {
    Attribute = 0,
    Constant = 1,
    Temporary = 2,
    Output = 3,
    Varying = 4,
    Sampler = 5,
    FragmentRegister = 6,
};
enum class Dimension : uint8_t { TwoD = 0, Cube = 1 };
enum class Wrapping : uint8_t { Clamp = 0, Repeat = 1, ClampURepeatV = 2, RepeatUClampV = 3 };
enum class Mipmap : uint8_t { Disable = 0, Nearest = 1, Linear = 2 };
enum class Filter : uint8_t {
    Nearest = 0,
    Linear = 1,
    Anisotropic2x = 2,
    Anisotropic4x = 3,
    Anisotropic8x = 4,
    Anisotropic16x = 5,
};
std::string_view debug_name(RegisterType v);
std::string_view debug_name(Dimension v);
std::string_view debug_name(Wrapping v);
std::string_view debug_name(Mipmap v);
std::string_view debug_name(Filter v);

// A write mask: bits X 1, Y 2, Z 4, W 8.
using Mask = uint8_t;
inline constexpr Mask MASK_X = 1, MASK_Y = 2, MASK_Z = 4, MASK_W = 8, MASK_ALL = 15;

struct DestField {
    Mask write_mask = MASK_ALL;
    uint16_t reg_num = 0;
    RegisterType register_type = RegisterType::Temporary;
    static DestField parse(uint32_t bits);
    friend bool operator==(const DestField&, const DestField&) = default;
};

struct SourceField {
    uint16_t reg_num = 0;
    uint8_t indirect_offset = 0;
    uint8_t swizzle = 0xE4;  // x y z w
    RegisterType register_type = RegisterType::Attribute;
    RegisterType index_type = RegisterType::Attribute;
    uint8_t index_select = 0;  // 0-3
    bool indirect = false;
    static SourceField parse(uint64_t bits);
    friend bool operator==(const SourceField&, const SourceField&) = default;
};

struct Special {
    bool ignore_sampler = false;
    friend bool operator==(const Special&, const Special&) = default;
};

struct SamplerField {
    Filter filter = Filter::Nearest;
    Mipmap mipmap = Mipmap::Disable;
    Wrapping wrapping = Wrapping::Clamp;
    Dimension dimension = Dimension::TwoD;
    Special special;
    int8_t texture_lod_bias = 0;
    uint16_t reg_num = 0;
    RegisterType reg_type = RegisterType::Sampler;
    static SamplerField parse(uint64_t bits);
    friend bool operator==(const SamplerField&, const SamplerField&) = default;
};

// Source B: a sampler field for tex, a source field for every other opcode.
struct Source2 {
    enum class Kind : uint8_t { Source, Sampler };
    Kind kind = Kind::Source;
    SourceField source;
    SamplerField sampler;
    friend bool operator==(const Source2&, const Source2&) = default;
};

struct Token {
    Opcode opcode = Opcode::Mov;
    DestField dest;
    SourceField source1;
    Source2 source2;
    friend bool operator==(const Token&, const Token&) = default;
};

struct AgalProgram {
    std::vector<Token> tokens;
    uint32_t version = 1;
    ShaderType shader_type = ShaderType::Vertex;
};

// Debug forms, as the translator's error texts show them.
std::string debug_string(const DestField& d);
std::string debug_string(const SamplerField& s);

std::expected<AgalProgram, AgalError> parse_bytecode(std::span<const uint8_t> bytes);

// The register files of our modules: 8 attributes; 128 vertex and 28 fragment
// constants; 8 temporaries (26 from version 2); 8 varyings (10 from version
// 2); one output; 8 samplers.
uint32_t register_count(RegisterType type, ShaderType shader, uint32_t version);

// What a parsed program must also meet before it is translated: register
// numbers within their files (matrix sources with all their registers; an
// indirect read is clamped when it runs, so only its index register is
// checked), tex, kil, ddx and ddy only in fragment programs, and in a fragment
// program no writes of varyings and no reads of attributes.
std::expected<void, AgalError> check_limits(const AgalProgram& program);

}  // namespace vindle::render::agal
