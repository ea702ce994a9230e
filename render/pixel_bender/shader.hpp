#pragma once
// The parsed Pixel Bender shader: its parameters, metadata and operations, the
// error of reading its byte code and `ParsedShader`, the shader object that only
// holds a parsed kernel. All types but the handle are plain values.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/pixel_bender.hpp"

namespace vindle::pixel_bender {

using render::PixelBenderType;
using render::PixelBenderTypeOpcode;

enum class PixelBenderParamQualifier : uint8_t { Input = 1, Output = 2 };
enum class PixelBenderRegKind : uint8_t { Float = 0, Int = 1 };
// R..A name one component; M2x2..M4x4 the whole register used as a matrix.
enum class PixelBenderRegChannel : uint8_t { R = 0, G = 1, B = 2, A = 3, M2x2 = 4, M3x3 = 5, M4x4 = 6 };

struct PixelBenderReg {
    uint32_t index = 0;
    std::vector<PixelBenderRegChannel> channels;
    PixelBenderRegKind kind = PixelBenderRegKind::Float;
    friend bool operator==(const PixelBenderReg&, const PixelBenderReg&) = default;
};

struct PixelBenderMetadata {
    std::string key;
    PixelBenderType value;
    bool is_meta2 = false;
    friend bool operator==(const PixelBenderMetadata&, const PixelBenderMetadata&) = default;
};

struct PixelBenderNormalParam {
    PixelBenderParamQualifier qualifier = PixelBenderParamQualifier::Input;
    PixelBenderTypeOpcode param_type = PixelBenderTypeOpcode::TFloat;
    PixelBenderReg reg;
    std::string name;
    std::vector<PixelBenderMetadata> metadata;
    friend bool operator==(const PixelBenderNormalParam&, const PixelBenderNormalParam&) = default;
};

struct PixelBenderTextureParam {
    uint8_t index = 0;
    uint8_t channels = 0;
    std::string name;
    friend bool operator==(const PixelBenderTextureParam&, const PixelBenderTextureParam&) = default;
};

using PixelBenderParam = std::variant<PixelBenderNormalParam, PixelBenderTextureParam>;

// Every record opcode of the byte code, with its value.
// clang-format off
#define VINDLE_PIXEL_BENDER_OPCODES(X) \
    X(Nop, 0x00) X(Add, 0x01) X(Sub, 0x02) X(Mul, 0x03) X(Rcp, 0x04) X(Div, 0x05) X(Atan2, 0x06) \
    X(Pow, 0x07) X(Mod, 0x08) X(Min, 0x09) X(Max, 0x0A) X(Step, 0x0B) X(Sin, 0x0C) X(Cos, 0x0D) \
    X(Tan, 0x0E) X(Asin, 0x0F) X(Acos, 0x10) X(Atan, 0x11) X(Exp, 0x12) X(Exp2, 0x13) X(Log, 0x14) \
    X(Log2, 0x15) X(Sqrt, 0x16) X(RSqrt, 0x17) X(Abs, 0x18) X(Sign, 0x19) X(Floor, 0x1A) X(Ceil, 0x1B) \
    X(Fract, 0x1C) X(Mov, 0x1D) X(FloatToInt, 0x1E) X(IntToFloat, 0x1F) X(MatMatMul, 0x20) \
    X(VecMatMul, 0x21) X(MatVecMul, 0x22) X(Normalize, 0x23) X(Length, 0x24) X(Distance, 0x25) \
    X(DotProduct, 0x26) X(CrossProduct, 0x27) X(Equal, 0x28) X(NotEqual, 0x29) X(LessThan, 0x2A) \
    X(LessThanEqual, 0x2B) X(LogicalNot, 0x2C) X(LogicalAnd, 0x2D) X(LogicalOr, 0x2E) \
    X(LogicalXor, 0x2F) X(SampleNearest, 0x30) X(SampleLinear, 0x31) X(LoadIntOrFloat, 0x32) \
    X(Select, 0x33) X(If, 0x34) X(Else, 0x35) X(EndIf, 0x36) X(FloatToBool, 0x37) X(BoolToFloat, 0x38) \
    X(IntToBool, 0x39) X(BoolToInt, 0x3A) X(VectorEqual, 0x3B) X(VectorNotEqual, 0x3C) X(BoolAny, 0x3D) \
    X(BoolAll, 0x3E) X(PBJMeta1, 0xA0) X(PBJParam, 0xA1) X(PBJMeta2, 0xA2) X(PBJParamTexture, 0xA3) \
    X(Name, 0xA4) X(Version, 0xA5)
// clang-format on

enum class Opcode : uint8_t {
#define VINDLE_PIXEL_BENDER_OPCODE_ENUM(name, value) name = value,
    VINDLE_PIXEL_BENDER_OPCODES(VINDLE_PIXEL_BENDER_OPCODE_ENUM)
#undef VINDLE_PIXEL_BENDER_OPCODE_ENUM
};

// The opcode of a byte, if the byte is one (0x00 to 0x3E and 0xA0 to 0xA5).
bool opcode_from_byte(uint8_t byte, Opcode& out);
// The opcode's name, e.g. "DotProduct".
std::string_view opcode_name(Opcode op);

enum class OperationKind : uint8_t {
    Nop = 0,
    Normal = 1,
    LoadInt = 2,
    LoadFloat = 3,
    If = 4,
    SampleNearest = 5,
    SampleLinear = 6,
    Else = 7,
    EndIf = 8,
    Select = 9,
};

// One instruction, a tagged record. The fields each kind uses:
//   Normal: opcode, dst, src        LoadInt: dst, int_val     LoadFloat: dst, float_val
//   If: src                         SampleNearest/SampleLinear: dst, src, tf
//   Select: src1, src2, condition, dst
struct Operation {
    OperationKind kind = OperationKind::Nop;
    Opcode opcode = Opcode::Nop;
    PixelBenderReg dst;
    PixelBenderReg src;
    PixelBenderReg src1;
    PixelBenderReg src2;
    PixelBenderReg condition;
    int32_t int_val = 0;
    float float_val = 0.0f;
    uint8_t tf = 0;

    static Operation nop() { return {}; }
    static Operation normal(Opcode opcode, PixelBenderReg dst, PixelBenderReg src);
    static Operation load_int(PixelBenderReg dst, int32_t val);
    static Operation load_float(PixelBenderReg dst, float val);
    static Operation if_(PixelBenderReg src);
    static Operation sample_nearest(PixelBenderReg dst, PixelBenderReg src, uint8_t tf);
    static Operation sample_linear(PixelBenderReg dst, PixelBenderReg src, uint8_t tf);
    static Operation else_();
    static Operation end_if();
    static Operation select(PixelBenderReg src1, PixelBenderReg src2, PixelBenderReg condition,
                            PixelBenderReg dst);
    friend bool operator==(const Operation&, const Operation&) = default;
};

struct PixelBenderShader {
    std::string name;
    int32_t version = 0;
    std::vector<PixelBenderParam> params;
    std::vector<PixelBenderMetadata> metadata;
    std::vector<Operation> operations;
    friend bool operator==(const PixelBenderShader&, const PixelBenderShader&) = default;
};

enum class PixelBenderParsingErrorKind : uint8_t {
    InvalidConditionalRegisterKind = 0,
    IncompatibleRegisterKinds = 1,
    UnsupportedRegisterKinds = 2,
    MissingOutputParameter = 3,
    IoError = 4,
    Utf8Error = 5,
    // A byte that is no opcode, or a type byte that names no type.
    InvalidByteCode = 6,
};

// The error of reading byte code; `detail` is the I/O or UTF-8 error's text.
struct PixelBenderParsingError {
    PixelBenderParsingErrorKind kind = PixelBenderParsingErrorKind::MissingOutputParameter;
    std::string detail;

    // The read ran past the end of the byte code.
    static PixelBenderParsingError unexpected_end() {
        return {PixelBenderParsingErrorKind::IoError, "failed to fill whole buffer"};
    }
    friend bool operator==(const PixelBenderParsingError&, const PixelBenderParsingError&) = default;
};

// The display text, e.g. "Missing output parameter", "IO error: failed to fill whole buffer"
// or "Invalid byte code: unknown opcode 0x40".
std::string to_string(const PixelBenderParsingError& e);

// Structural debug texts (type or variant name, then the fields by name), for logs.
std::string debug_text(const PixelBenderReg& reg);
std::string debug_text(const PixelBenderType& value);
std::string debug_text(const PixelBenderMetadata& meta);
std::string debug_text(const PixelBenderParam& param);
std::string debug_text(const Operation& op);
std::string debug_text(const PixelBenderShader& shader);
std::string_view channel_name(PixelBenderRegChannel c);
std::string_view type_name(PixelBenderTypeOpcode t);  // the variant name, e.g. "TFloat3x3"

// The shader object that only holds a parsed kernel: what the script side keeps
// when no renderer could compile it. It runs nowhere.
class ParsedShader final : public render::PixelBenderShaderImpl {
public:
    explicit ParsedShader(PixelBenderShader shader) : shader_(std::move(shader)) {}
    std::string debug_text() const override;
    const PixelBenderShader& parsed_shader() const override { return shader_; }

private:
    PixelBenderShader shader_;
};

}  // namespace vindle::pixel_bender
