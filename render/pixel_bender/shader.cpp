/*
 * Builds the operations of the shader model and turns the model into text for debugging and error
 * messages. An operation is one struct tagged by its kind: each factory sets the tag and the
 * fields that kind uses and leaves the others at their defaults, so a reader must look at the kind
 * first. The debug overloads follow the same rule and nest, from the shader through parameters,
 * metadata and operations down to registers and values. A new operation kind therefore needs both
 * a factory and a branch in the operation's text.
 */
#include "render/pixel_bender/shader.hpp"

#include <fmt/format.h>

namespace vindle::pixel_bender {

// Accepts 0x00 to 0x3E and 0xA0 to 0xA5, so 0x3F and 0x9F are refused. `out` is left untouched on
// failure. The ranges are written out by hand and must be kept in step with the opcode list.
bool opcode_from_byte(uint8_t byte, Opcode& out) {
    if (byte <= 0x3E || (byte >= 0xA0 && byte <= 0xA5)) {
        out = static_cast<Opcode>(byte);
        return true;
    }
    return false;
}

std::string_view opcode_name(Opcode op) {
    switch (op) {
#define VINDLE_PIXEL_BENDER_OPCODE_NAME(name, value) \
    case Opcode::name: return #name;
        // The list macro expands to one case per opcode that returns its own identifier as text,
        // so a new list entry gets its name without a change here.
        VINDLE_PIXEL_BENDER_OPCODES(VINDLE_PIXEL_BENDER_OPCODE_NAME)
#undef VINDLE_PIXEL_BENDER_OPCODE_NAME
    }
    return "?";
}

// The only factory that stores an opcode; the other operations are told apart by kind alone, and
// their `opcode` field carries no information.
Operation Operation::normal(Opcode opcode, PixelBenderReg dst, PixelBenderReg src) {
    Operation op;
    op.kind = OperationKind::Normal;
    op.opcode = opcode;
    op.dst = std::move(dst);
    op.src = std::move(src);
    return op;
}

// Does not look at the register kind. The parser chooses between this and `load_float` by
// `dst.kind`, and another caller has to make the same choice.
Operation Operation::load_int(PixelBenderReg dst, int32_t val) {
    Operation op;
    op.kind = OperationKind::LoadInt;
    op.dst = std::move(dst);
    op.int_val = val;
    return op;
}

Operation Operation::load_float(PixelBenderReg dst, float val) {
    Operation op;
    op.kind = OperationKind::LoadFloat;
    op.dst = std::move(dst);
    op.float_val = val;
    return op;
}

// The tested register goes into `src`; the `condition` field is used by Select only. The parser
// has already made sure that it is an Int register.
Operation Operation::if_(PixelBenderReg src) {
    Operation op;
    op.kind = OperationKind::If;
    op.src = std::move(src);
    return op;
}

// The parser passes a two-channel coordinate as `src` and the last byte of the instruction as
// `tf`.
Operation Operation::sample_nearest(PixelBenderReg dst, PixelBenderReg src, uint8_t tf) {
    Operation op;
    op.kind = OperationKind::SampleNearest;
    op.dst = std::move(dst);
    op.src = std::move(src);
    op.tf = tf;
    return op;
}

Operation Operation::sample_linear(PixelBenderReg dst, PixelBenderReg src, uint8_t tf) {
    // Both sampling kinds fill the same fields, so this one reuses the nearest form and changes
    // only the tag. A field added there is carried over here too.
    Operation op = sample_nearest(std::move(dst), std::move(src), tf);
    op.kind = OperationKind::SampleLinear;
    return op;
}

Operation Operation::else_() {
    Operation op;
    op.kind = OperationKind::Else;
    return op;
}

Operation Operation::end_if() {
    Operation op;
    op.kind = OperationKind::EndIf;
    return op;
}

// All four arguments have the same type, so a swapped pair would compile without complaint. The
// order also differs from the byte code, where the condition comes between the sources.
Operation Operation::select(PixelBenderReg src1, PixelBenderReg src2, PixelBenderReg condition,
                            PixelBenderReg dst) {
    Operation op;
    op.kind = OperationKind::Select;
    op.src1 = std::move(src1);
    op.src2 = std::move(src2);
    op.condition = std::move(condition);
    op.dst = std::move(dst);
    return op;
}

// The detail is appended only for I/O, UTF-8 and byte-code errors; the parser leaves it empty for
// the register-kind errors and the missing output, whose text is complete by itself.
std::string to_string(const PixelBenderParsingError& e) {
    switch (e.kind) {
        case PixelBenderParsingErrorKind::InvalidConditionalRegisterKind:
            return "Invalid conditional register kind";
        case PixelBenderParsingErrorKind::IncompatibleRegisterKinds: return "Incompatible register kinds";
        case PixelBenderParsingErrorKind::UnsupportedRegisterKinds:
            return "Unsupported register kinds for opcode";
        case PixelBenderParsingErrorKind::MissingOutputParameter: return "Missing output parameter";
        case PixelBenderParsingErrorKind::IoError: return "IO error: " + e.detail;
        case PixelBenderParsingErrorKind::Utf8Error: return "UTF-8 error: " + e.detail;
        case PixelBenderParsingErrorKind::InvalidByteCode: return "Invalid byte code: " + e.detail;
    }
    // Reached only when the kind is no enumerator.
    return {};
}

// The view refers to a string literal, so it stays valid for the whole run of the program.
std::string_view channel_name(PixelBenderRegChannel c) {
    switch (c) {
        case PixelBenderRegChannel::R: return "R";
        case PixelBenderRegChannel::G: return "G";
        case PixelBenderRegChannel::B: return "B";
        case PixelBenderRegChannel::A: return "A";
        case PixelBenderRegChannel::M2x2: return "M2x2";
        case PixelBenderRegChannel::M3x3: return "M3x3";
        case PixelBenderRegChannel::M4x4: return "M4x4";
    }
    return "?";
}

std::string_view type_name(PixelBenderTypeOpcode t) {
    switch (t) {
        case PixelBenderTypeOpcode::TFloat: return "TFloat";
        case PixelBenderTypeOpcode::TFloat2: return "TFloat2";
        case PixelBenderTypeOpcode::TFloat3: return "TFloat3";
        case PixelBenderTypeOpcode::TFloat4: return "TFloat4";
        case PixelBenderTypeOpcode::TFloat2x2: return "TFloat2x2";
        case PixelBenderTypeOpcode::TFloat3x3: return "TFloat3x3";
        case PixelBenderTypeOpcode::TFloat4x4: return "TFloat4x4";
        case PixelBenderTypeOpcode::TInt: return "TInt";
        case PixelBenderTypeOpcode::TInt2: return "TInt2";
        case PixelBenderTypeOpcode::TInt3: return "TInt3";
        case PixelBenderTypeOpcode::TInt4: return "TInt4";
        case PixelBenderTypeOpcode::TString: return "TString";
        case PixelBenderTypeOpcode::TBool: return "TBool";
        case PixelBenderTypeOpcode::TBool2: return "TBool2";
        case PixelBenderTypeOpcode::TBool3: return "TBool3";
        case PixelBenderTypeOpcode::TBool4: return "TBool4";
    }
    return "?";
}

namespace {

// `each` turns one item into text. The separator goes before every item but the first, so an empty
// list gives "[]" and two items give "[a, b]".
template <typename T, typename F>
std::string pb_debug_list(const std::vector<T>& items, F&& each) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += each(items[i]);
    }
    return out + "]";
}

}  // namespace

// Doubled braces print as single ones. Int register 3 with R and G gives "PixelBenderReg { index:
// 3, channels: [R, G], kind: Int }".
std::string debug_text(const PixelBenderReg& reg) {
    return fmt::format(
        "PixelBenderReg {{ index: {}, channels: {}, kind: {} }}", reg.index,
        pb_debug_list(reg.channels, [](PixelBenderRegChannel c) { return std::string(channel_name(c)); }),
        reg.kind == PixelBenderRegKind::Int ? "Int" : "Float");
}

std::string debug_text(const PixelBenderType& value) {
    // The `:?` format puts the text in quotes and escapes special characters, so a quote or line
    // break inside it cannot be mistaken for the end of the value.
    if (value.type == PixelBenderTypeOpcode::TString)
        return fmt::format("{}({:?})", type_name(value.type), value.text);
    std::string fields;
    auto add = [&](const std::string& s) {
        // An empty `fields` marks the first value, which works because a formatted number is never
        // empty.
        if (!fields.empty()) fields += ", ";
        fields += s;
    };
    for (float f : value.floats) add(fmt::format("{}", f));
    // A value read by the parser fills just one of the two lists, so running both loops needs no
    // test of the type. A TInt2 holding 3 and -1 gives "TInt2(3, -1)".
    for (int16_t i : value.ints) add(fmt::format("{}", i));
    return fmt::format("{}({})", type_name(value.type), fields);
}

std::string debug_text(const PixelBenderMetadata& meta) {
    return fmt::format("PixelBenderMetadata {{ key: {:?}, value: {}, is_meta2: {} }}", meta.key,
                       debug_text(meta.value), meta.is_meta2);
}

std::string debug_text(const PixelBenderParam& param) {
    if (const auto* t = std::get_if<PixelBenderTextureParam>(&param))
        return fmt::format("Texture {{ index: {}, channels: {}, name: {:?} }}", t->index, t->channels,
                           t->name);
    // `std::get` throws if the variant holds anything but a normal parameter, so a further
    // alternative would need its own branch before this point.
    const auto& n = std::get<PixelBenderNormalParam>(param);
    return fmt::format("Normal {{ qualifier: {}, param_type: {}, reg: {}, name: {:?}, metadata: {} }}",
                       n.qualifier == PixelBenderParamQualifier::Output ? "Output" : "Input",
                       type_name(n.param_type), debug_text(n.reg), n.name,
                       pb_debug_list(n.metadata, [](const PixelBenderMetadata& m) { return debug_text(m); }));
}

// Prints only the fields that the factory of the kind has set.
std::string debug_text(const Operation& op) {
    switch (op.kind) {
        case OperationKind::Nop: return "Nop";
        case OperationKind::Normal:
            return fmt::format("Normal {{ opcode: {}, dst: {}, src: {} }}", opcode_name(op.opcode),
                               debug_text(op.dst), debug_text(op.src));
        case OperationKind::LoadInt:
            return fmt::format("LoadInt {{ dst: {}, val: {} }}", debug_text(op.dst), op.int_val);
        case OperationKind::LoadFloat:
            return fmt::format("LoadFloat {{ dst: {}, val: {} }}", debug_text(op.dst), op.float_val);
        case OperationKind::If: return fmt::format("If {{ src: {} }}", debug_text(op.src));
        case OperationKind::SampleNearest:
        case OperationKind::SampleLinear:
            return fmt::format("{} {{ dst: {}, src: {}, tf: {} }}",
                               op.kind == OperationKind::SampleNearest ? "SampleNearest" : "SampleLinear",
                               debug_text(op.dst), debug_text(op.src), op.tf);
        case OperationKind::Else: return "Else";
        case OperationKind::EndIf: return "EndIf";
        case OperationKind::Select:
            // Fields follow the argument order of `Operation::select`, not the order in the byte
            // code.
            return fmt::format("Select {{ src1: {}, src2: {}, condition: {}, dst: {} }}", debug_text(op.src1),
                               debug_text(op.src2), debug_text(op.condition), debug_text(op.dst));
    }
    return "?";
}

// The metadata printed at this level is what came before the first parameter; records that belong
// to a parameter appear inside that parameter's text.
std::string debug_text(const PixelBenderShader& shader) {
    return fmt::format(
        "PixelBenderShader {{ name: {:?}, version: {}, params: {}, metadata: {}, operations: {} }}",
        shader.name, shader.version,
        pb_debug_list(shader.params, [](const PixelBenderParam& p) { return debug_text(p); }),
        pb_debug_list(shader.metadata, [](const PixelBenderMetadata& m) { return debug_text(m); }),
        pb_debug_list(shader.operations, [](const Operation& o) { return debug_text(o); }));
}

std::string ParsedShader::debug_text() const {
    // The namespace qualifier is needed: inside this member the plain name finds the member
    // itself, which hides the free overloads and takes no argument.
    return "ParsedShader { shader: " + pixel_bender::debug_text(shader_) + " }";
}

}  // namespace vindle::pixel_bender
