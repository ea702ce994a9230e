/*
 * Turns kernel text, or a finished shader model, into byte code through one append-only Writer.
 * assemble cuts the text into lines and tokens, lets the detail helpers parse types, numbers,
 * registers and opcode names, and writes each record as soon as it is read; encode walks a model
 * in a fixed order instead. Nothing is patched afterwards, so the order of the calls is the order
 * of the bytes. Operations and metadata go through shared Writer methods, but the version, name,
 * parameter and texture records are spelled out in both functions and have to be changed together.
 */
#pragma once
// pbjasm: a small Pixel Bender byte-code assembler for tests and fixtures
// (header-only; link vindle_render_pixel_bender for the model). One record
// a line, ";" or "//" starts a comment:
//
//   version 1
//   name "invert"
//   meta1 namespace string "vindle.tests"      ; before any parameter: the kernel's
//   param in float2 f0.rg _OutCoord
//   texture 0 4 src                            ; index, channels, name
//   param out float4 f2.rgba dst
//   meta2 defaultValue float2 0.5 1            ; the last parameter's
//   sample_nearest f1.rgba f0.rg 0
//   load f2.rgb 1.0                            ; load i3.r 7 into an int register
//   sub f2.rgb f1.rgb                          ; any opcode by name, dst then src
//   mov f2.a f1.a
//   vecmatmul f5.rgba f8.m4                    ; a matrix source; f8.m3 as dst is the whole matrix
//   select f2.r f5.r i1.r f6.r                 ; dst, source 1, condition, source 2
//   if i0.r / else / endif / nop
//   bytes 0xA5 0x01                            ; raw bytes, for what the syntax cannot say
//
// Registers are f<N> (float) or i<N> (int) with a channel list (a swizzle for
// sources, a write mask for destinations and parameters; a parameter of a
// matrix type takes the bare register). Types: float..float4, matrix2x2..
// matrix4x4, int..int4, string, bool..bool4. The byte layout is the one
// render/pixel_bender/parser.hpp reads. `encode` writes a whole shader model.

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "render/pixel_bender/shader.hpp"

namespace vindle::tests::pbjasm {

using namespace vindle::pixel_bender;

// Byte sink that also knows the field encodings. Register numbers and the version go out
// little-endian, while float and integer values go out big-endian, so the choice between the le
// and be methods is part of the format.
struct Writer {
    std::vector<uint8_t> bytes;

    // Keeps the low 8 bits only; the wider writers rely on this and pass shifted values without
    // masking them.
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16le(uint32_t v) { u8(v), u8(v >> 8); }
    void u32le(uint32_t v) { u16le(v), u16le(v >> 16); }
    void u16be(uint32_t v) { u8(v >> 8), u8(v); }
    void u32be(uint32_t v) { u16be(v >> 16), u16be(v); }
    // Writes the IEEE bit pattern with the high byte first: 1.0 becomes 3F 80 00 00.
    void f32be(float f) { u32be(std::bit_cast<uint32_t>(f)); }
    void cstr(std::string_view s) {
        // Latin-1 on the wire: two-byte UTF-8 sequences of U+0080..U+00FF fold back.
        for (size_t i = 0; i < s.size(); ++i) {
            const auto b = static_cast<uint8_t>(s[i]);
            // Only lead bytes up to C3 can encode a code point below U+0100. For example C3 A9
            // folds to (3 << 6) | 0x29 = E9. Other bytes, and a lead byte that ends the string,
            // are copied unchanged.
            if ((b & 0xE0) == 0xC0 && b <= 0xC3 && i + 1 < s.size()) {
                u8(((b & 0x1F) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3F));
                ++i;
            } else {
                u8(b);
            }
        }
        // The terminator is the only mark of the string's end, since no length is written.
        u8(0);
    }

    // Packs the index into the low 15 bits and the register file into bit 15: f2 gives 0x0002 and
    // i3 gives 0x8003.
    static uint32_t reg_field(const PixelBenderReg& r) {
        return (r.index & 0x7FFF) | (r.kind == PixelBenderRegKind::Int ? 0x8000u : 0u);
    }
    // Sets one bit per channel with R highest, so rgb gives 8 + 4 + 2 = 14. Order and repeats make
    // no difference here, unlike in swizzle, and a bare or matrix register gives 0.
    static uint32_t write_mask(const PixelBenderReg& r) {
        uint32_t m = 0;
        for (auto c : r.channels) {
            if (c == PixelBenderRegChannel::R) m |= 8;
            if (c == PixelBenderRegChannel::G) m |= 4;
            if (c == PixelBenderRegChannel::B) m |= 2;
            if (c == PixelBenderRegChannel::A) m |= 1;
        }
        return m;
    }
    // Packs two bits per channel, the first channel in the top pair, so order and repeats count.
    // It uses the numeric values of the channel enumerators: with R to A as 0 to 3, rgba gives
    // 0x1B. Unused pairs stay 0, so the channel count has to be written elsewhere.
    static uint32_t swizzle(const PixelBenderReg& r) {
        uint32_t s = 0;
        for (size_t i = 0; i < r.channels.size() && i < 4; ++i)
            s |= (static_cast<uint32_t>(r.channels[i]) & 3) << (6 - 2 * i);
        return s;
    }
    // Gives the matrix code of a register, or 0 when it is not a matrix. Callers use the result
    // both as a field and as a yes or no. A bare register has no channels and so counts as no
    // matrix.
    static uint32_t matrix_size(const PixelBenderReg& r) {
        if (r.channels.size() != 1) return 0;
        switch (r.channels[0]) {
            case PixelBenderRegChannel::M2x2: return 1;
            case PixelBenderRegChannel::M3x3: return 2;
            case PixelBenderRegChannel::M4x4: return 3;
            default: return 0;
        }
    }

    // Writes the payload without a type or a count; the type byte that meta puts before it tells a
    // reader how much follows. Floats take four bytes each, integers and bools two, so -1 becomes
    // FF FF.
    void value(const PixelBenderType& v) {
        if (v.type == PixelBenderTypeOpcode::TString) return cstr(v.text);
        for (float f : v.floats) f32be(f);
        for (int16_t i : v.ints) u16be(static_cast<uint16_t>(i));
    }
    // Only the leading byte tells the two kinds apart. There is no reference to an owner, so
    // metadata belongs to whatever its position in the stream implies.
    void meta(const PixelBenderMetadata& m) {
        u8(m.is_meta2 ? 0xA2 : 0xA0);
        u8(static_cast<uint8_t>(m.value.type));
        cstr(m.key);
        value(m.value);
    }
    // A four-byte source operand: register, swizzle and a zero byte. It carries no channel count,
    // which suits the condition and select operands it is used for.
    void scalar_src(const PixelBenderReg& r) { u16le(reg_field(r)), u8(swizzle(r)), u8(0); }

    // Each operation takes 8 bytes: opcode, destination register, a mask byte, then 4 bytes of
    // source or immediate value. Select is the exception, with three sources and 16 bytes in all.
    // Operations without operands still fill their fields with zeros to keep that size.
    void operation(const Operation& op) {
        switch (op.kind) {
            case OperationKind::Nop: return u8(0x00), u16le(0), u8(0), u32le(0);
            case OperationKind::Else: return u8(0x35), u16le(0), u8(0), u32le(0);
            case OperationKind::EndIf: return u8(0x36), u16le(0), u8(0), u32le(0);
            case OperationKind::If: return u8(0x34), u16le(0), u8(0), scalar_src(op.src);
            case OperationKind::LoadInt:
            case OperationKind::LoadFloat:
                // The write mask sits in the high half of the byte. Loading 7 into i3.r gives 32
                // 03 80 80 00 00 00 07: the register little-endian, mask 8 shifted to 80, then the
                // value big-endian.
                u8(0x32), u16le(reg_field(op.dst)), u8(write_mask(op.dst) << 4);
                if (op.kind == OperationKind::LoadInt) return u32be(static_cast<uint32_t>(op.int_val));
                return f32be(op.float_val);
            case OperationKind::Select:
                u8(0x33), u16le(reg_field(op.dst)), u8(write_mask(op.dst) << 4);
                // The condition goes between the two sources, and this order has to be kept
                // because all three operands look alike in the bytes.
                return scalar_src(op.src1), scalar_src(op.condition), scalar_src(op.src2);
            case OperationKind::SampleNearest:
            case OperationKind::SampleLinear:
                u8(op.kind == OperationKind::SampleNearest ? 0x30 : 0x31);
                // The low bit is the source channel count minus one, in the place where Normal
                // keeps it, so the coordinate is written as two channels. A destination of rgba
                // gives F1.
                u16le(reg_field(op.dst)), u8((write_mask(op.dst) << 4) | 1);
                return u16le(reg_field(op.src)), u8(swizzle(op.src)), u8(op.tf);
            case OperationKind::Normal: {
                u8(static_cast<uint8_t>(op.opcode)), u16le(reg_field(op.dst));
                const uint32_t matrix = matrix_size(op.src);
                // A bare source counts as one channel; otherwise 0 - 1 would wrap and be masked to
                // 3, which stands for four channels.
                const uint32_t count = op.src.channels.empty() ? 1 : op.src.channels.size();
                const uint32_t dst_mask = matrix_size(op.dst) ? 0 : write_mask(op.dst);
                // Three fields share this byte: the write mask in the top four bits, the matrix
                // code in the next two and the source channel count minus one in the last two.
                // "sub f2.rgb f1.rgb" gives E2; "vecmatmul f5.rgba f8.m4" gives FC, from mask 15,
                // matrix code 3 and count 1.
                u8((dst_mask << 4) | (matrix << 2) | ((count - 1) & 3));
                return u16le(reg_field(op.src)), u8(matrix ? 0 : swizzle(op.src)), u8(0);
            }
        }
    }
};

// The byte code of a whole shader model: version, name, the kernel's metadata,
// the parameters with theirs, then the operations.
inline std::vector<uint8_t> encode(const PixelBenderShader& s) {
    Writer w;
    w.u8(0xA5), w.u32le(static_cast<uint32_t>(s.version));
    // The name carries a 16-bit length and has no terminator. Its bytes are copied as they are,
    // without the folding that cstr does for other strings.
    w.u8(0xA4), w.u16le(s.name.size());
    for (char c : s.name) w.u8(static_cast<uint8_t>(c));
    // Kernel metadata has to come before the first parameter, because metadata after a parameter
    // is taken as that parameter's.
    for (const auto& m : s.metadata) w.meta(m);
    for (const auto& p : s.params) {
        if (const auto* t = std::get_if<PixelBenderTextureParam>(&p)) {
            w.u8(0xA3), w.u8(t->index), w.u8(t->channels), w.cstr(t->name);
            continue;
        }
        const auto& n = std::get<PixelBenderNormalParam>(p);
        w.u8(0xA1), w.u8(n.qualifier == PixelBenderParamQualifier::Output ? 2 : 1);
        w.u8(static_cast<uint8_t>(n.param_type)), w.u16le(Writer::reg_field(n.reg));
        w.u8(Writer::matrix_size(n.reg) ? 0 : Writer::write_mask(n.reg)), w.cstr(n.name);
        // Written directly after its own parameter, before the next one starts, since position is
        // the only link between them.
        for (const auto& m : n.metadata) w.meta(m);
    }
    for (const auto& op : s.operations) w.operation(op);
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(w.bytes);
}

namespace detail {

// Splits at white space, but keeps a quoted string together and leaves its opening quote on the
// token. The quote marks the token as a string, so a quoted word cannot match a keyword or type
// name, and an empty string still yields a token.
inline std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '"') {
            std::string t = "\"";
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the string and the backslash itself is dropped. No other escapes are translated:
                // \n gives the letter n.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                t.push_back(line[i]);
            }
            ++i;
            out.push_back(std::move(t));
        } else {
            // A bare token runs to the next white space, so a quote in the middle of it does not
            // start a string.
            size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
            out.emplace_back(line.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 0x7F have where char is signed.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline bool type_of(std::string_view name, PixelBenderTypeOpcode& out) {
    // The order is the encoding: a name's position plus one is its type code, giving float 1,
    // matrix4x4 7, int 8, string 12 and bool 13. type_value_count_of and the metadata branch of
    // assemble calculate with these codes, so entries cannot be reordered freely. Matching is
    // case-sensitive.
    static constexpr std::string_view names[] = {
        "float", "float2", "float3", "float4", "matrix2x2", "matrix3x3", "matrix4x4", "int",
        "int2",  "int3",   "int4",   "string", "bool",      "bool2",     "bool3",     "bool4"};
    for (size_t i = 0; i < std::size(names); ++i) {
        if (names[i] == name) {
            out = static_cast<PixelBenderTypeOpcode>(i + 1);
            return true;
        }
    }
    return false;
}

// Gives how many value tokens a metadata line of this type needs. Matrices and strings are handled
// first because the arithmetic below would be wrong for them: matrix2x2 has code 5 but takes 4
// values. For the others, int3 has code 10 and gives 10 - 7 = 3, and bool2 has code 14 and gives
// 2.
inline size_t type_value_count_of(PixelBenderTypeOpcode type) {
    switch (type) {
        case PixelBenderTypeOpcode::TFloat2x2: return 4;
        case PixelBenderTypeOpcode::TFloat3x3: return 9;
        case PixelBenderTypeOpcode::TFloat4x4: return 16;
        case PixelBenderTypeOpcode::TString: return 1;
        default: break;
    }
    const auto t = static_cast<size_t>(type);
    if (t >= 13) return t - 12;  // bool..bool4
    if (t >= 8) return t - 7;    // int..int4
    return t;                    // float..float4
}

inline bool opcode_of(std::string_view name, uint8_t& out) {
    const std::string n = lower(name);
#define VINDLE_PBJASM_OPCODE(op, value) \
    if (n == lower(#op)) {              \
        out = value;                    \
        return true;                    \
    }
    // Expands to one comparison per entry of the shared opcode list, so an opcode added there can
    // be assembled by name without a change here.
    VINDLE_PIXEL_BENDER_OPCODES(VINDLE_PBJASM_OPCODE)
#undef VINDLE_PBJASM_OPCODE
    return false;
}

// Succeeds only when the whole token is a number, so "1.0x" and quoted strings fail. The output is
// written even on failure and must not be used then.
inline bool number(std::string_view t, double& out) {
    std::string s(t);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // A hexadecimal token is read again as an integer, which also replaces the end pointer, so the
    // final check covers this second parse: 0xA5 gives 165.
    if (s.starts_with("0x") || s.starts_with("0X"))
        out = static_cast<double>(std::strtoll(s.c_str(), &end, 16));
    return !s.empty() && end == s.c_str() + s.size();
}

// "f2.rgb", "i0.r", "f8.m4" or a bare "f4".
inline bool reg_of(std::string_view t, PixelBenderReg& out) {
    if (t.size() < 2 || (t[0] != 'f' && t[0] != 'i')) return false;
    // Clears old channels, since the letters below are appended. On a later failure the register
    // may be left partly filled.
    out = {};
    out.kind = t[0] == 'i' ? PixelBenderRegKind::Int : PixelBenderRegKind::Float;
    const size_t dot = t.find('.');
    const std::string_view digits = t.substr(1, dot == std::string_view::npos ? t.npos : dot - 1);
    const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out.index);
    // The digits have to be used up completely, so "f2a.r" and "f.r" fail. The upper limit keeps
    // bit 15 free for the int flag that reg_field adds.
    if (ec != std::errc() || p != digits.data() + digits.size() || out.index > 0x7FFF) return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view ch = t.substr(dot + 1);
    // Tested before the single letters, because a matrix suffix is stored as one channel;
    // matrix_size depends on that.
    if (ch == "m2" || ch == "m3" || ch == "m4") {
        out.channels = {ch == "m2"   ? PixelBenderRegChannel::M2x2
                        : ch == "m3" ? PixelBenderRegChannel::M3x3
                                     : PixelBenderRegChannel::M4x4};
        return true;
    }
    // The xyzw letters are synonyms of rgba and the two sets may be mixed. Order and repeats are
    // kept for swizzle.
    for (char c : ch) {
        switch (c) {
            case 'r':
            case 'x': out.channels.push_back(PixelBenderRegChannel::R); break;
            case 'g':
            case 'y': out.channels.push_back(PixelBenderRegChannel::G); break;
            case 'b':
            case 'z': out.channels.push_back(PixelBenderRegChannel::B); break;
            case 'a':
            case 'w': out.channels.push_back(PixelBenderRegChannel::A); break;
            default: return false;
        }
    }
    // The swizzle byte has room for four channels, so a longer list is refused.
    return out.channels.size() <= 4;
}

}  // namespace detail

// Assembles the text; an error names the line and what is wrong with it.
inline std::expected<std::vector<uint8_t>, std::string> assemble(std::string_view text) {
    using namespace detail;
    // Records are appended in text order with no shader model in between, which is how a meta2
    // line comes to belong to the parameter above it. The first error returns at once and drops
    // the bytes written so far.
    Writer w;
    size_t line_no = 0;
    while (!text.empty()) {
        // Counted before anything is skipped, so blank and comment lines count too and messages
        // give the line number as an editor shows it, from 1.
        ++line_no;
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline leaves the text empty, which ends the loop after that
        // line.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // One pass for each comment marker, the second on what the first left. The quote state
        // starts afresh in each pass, so the // in "a//b" stays part of the string.
        for (std::string_view c : {";", "//"}) {
            // Comments end a line, except inside a quoted string.
            bool quoted = false;
            for (size_t i = 0; i + c.size() <= line.size(); ++i) {
                if (line[i] == '"') quoted = !quoted;
                if (!quoted && line.substr(i, c.size()) == c) {
                    line = line.substr(0, i);
                    break;
                }
            }
        }
        const auto t = tokens(line);
        if (t.empty()) continue;
        auto fail = [&](std::string what) -> std::unexpected<std::string> {
            return std::unexpected("line " + std::to_string(line_no) + ": " + what);
        };
        // Removes the quote that tokens left in front. Bare words pass unchanged, so names without
        // spaces can be written with or without quotes.
        auto str = [](const std::string& tok) { return tok.starts_with('"') ? tok.substr(1) : tok; };
        const std::string op = lower(t[0]);
        PixelBenderReg a, b, c, d;
        double n = 0;
        if (op == "bytes") {
            for (size_t i = 1; i < t.size(); ++i) {
                // The range is checked before the cast because u8 would silently cut 256 down to
                // 0.
                if (!number(t[i], n) || n < 0 || n > 255) return fail("bad byte " + t[i]);
                w.u8(static_cast<uint32_t>(n));
            }
        } else if (op == "version") {
            if (t.size() != 2 || !number(t[1], n)) return fail("version takes a number");
            // Goes through a signed 64-bit integer because converting a negative double straight
            // to unsigned is undefined; -1 becomes FF FF FF FF.
            w.u8(0xA5), w.u32le(static_cast<uint32_t>(static_cast<int64_t>(n)));
        } else if (op == "name") {
            if (t.size() != 2) return fail("name takes one string");
            const std::string s = str(t[1]);
            w.u8(0xA4), w.u16le(s.size());
            for (char ch : s) w.u8(static_cast<uint8_t>(ch));
        } else if (op == "meta1" || op == "meta2") {
            PixelBenderMetadata m;
            if (t.size() < 4 || !type_of(t[2], m.value.type))
                return fail("meta takes a key, a type and values");
            m.key = str(t[1]);
            m.is_meta2 = op == "meta2";
            if (m.value.type == PixelBenderTypeOpcode::TString) {
                m.value.text = str(t[3]);
            } else {
                // The first three tokens are the record, key and type. "meta2 defaultValue float2
                // 0.5 1" has five tokens, which leaves the two values float2 needs.
                if (t.size() - 3 != type_value_count_of(m.value.type)) return fail("wrong number of values");
                for (size_t i = 3; i < t.size(); ++i) {
                    if (!number(t[i], n)) return fail("bad value " + t[i]);
                    // Codes up to 7 are the float and matrix types. String was handled above, so
                    // what remains is int and bool, both stored as 16-bit integers.
                    if (static_cast<uint8_t>(m.value.type) <= 7) {
                        m.value.floats.push_back(static_cast<float>(n));
                    } else {
                        m.value.ints.push_back(static_cast<int16_t>(n));
                    }
                }
            }
            w.meta(m);
        } else if (op == "param") {
            PixelBenderTypeOpcode type;
            // The checks run from left to right, so the type and the register are set only once
            // all of them have passed.
            if (t.size() != 5 || (t[1] != "in" && t[1] != "out") || !type_of(t[2], type) || !reg_of(t[3], a))
                return fail("param takes in|out, a type, a register and a name");
            const bool matrix =
                type >= PixelBenderTypeOpcode::TFloat2x2 && type <= PixelBenderTypeOpcode::TFloat4x4;
            // "param out float4 f2.rgba dst" gives A1 02 04 02 00 0F, then the name and its zero
            // byte. A matrix parameter gets mask 0, whatever channels its register was written
            // with.
            w.u8(0xA1), w.u8(t[1] == "out" ? 2 : 1), w.u8(static_cast<uint8_t>(type));
            w.u16le(Writer::reg_field(a)), w.u8(matrix ? 0 : Writer::write_mask(a)), w.cstr(str(t[4]));
        } else if (op == "texture") {
            double channels = 0;
            if (t.size() != 4 || !number(t[1], n) || !number(t[2], channels))
                return fail("texture takes an index, a channel count and a name");
            w.u8(0xA3), w.u8(static_cast<uint32_t>(n)), w.u8(static_cast<uint32_t>(channels)),
                w.cstr(str(t[3]));
        } else if (op == "nop" || op == "else" || op == "endif") {
            w.operation(op == "nop"    ? Operation::nop()
                        : op == "else" ? Operation::else_()
                                       : Operation::end_if());
        } else if (op == "if") {
            if (t.size() != 2 || !reg_of(t[1], a)) return fail("if takes a register");
            w.operation(Operation::if_(a));
        } else if (op == "load") {
            if (t.size() != 3 || !reg_of(t[1], a) || !number(t[2], n))
                return fail("load takes a register and a number");
            // The register file picks the immediate's form: an int register drops any fraction,
            // while a float register keeps the value as a 32-bit float.
            w.operation(a.kind == PixelBenderRegKind::Int ? Operation::load_int(a, static_cast<int32_t>(n))
                                                          : Operation::load_float(a, static_cast<float>(n)));
        } else if (op == "select") {
            if (t.size() != 5 || !reg_of(t[1], a) || !reg_of(t[2], b) || !reg_of(t[3], c) || !reg_of(t[4], d))
                return fail("select takes dst, source 1, condition, source 2");
            // The arguments are source 1, source 2, condition and destination, which differs from
            // the order in the text: the fourth token is the condition and the fifth is source 2.
            w.operation(Operation::select(b, d, c, a));
        } else if (op == "sample_nearest" || op == "sample_linear") {
            if (t.size() != 4 || !reg_of(t[1], a) || !reg_of(t[2], b) || !number(t[3], n))
                return fail("sample takes dst, coordinate and a texture index");
            const auto tf = static_cast<uint8_t>(n);
            w.operation(op == "sample_nearest" ? Operation::sample_nearest(a, b, tf)
                                               : Operation::sample_linear(a, b, tf));
        } else {
            uint8_t code = 0;
            // Reached only when no keyword above matched, so records with a layout of their own
            // are taken before the opcode table is searched. The message quotes the token as
            // typed, not in lower case.
            if (!opcode_of(op, code)) return fail("unknown record " + t[0]);
            if (t.size() != 3 || !reg_of(t[1], a) || !reg_of(t[2], b))
                return fail(t[0] + " takes dst and src");
            w.operation(Operation::normal(static_cast<Opcode>(code), a, b));
        }
    }
    return std::move(w.bytes);
}

}  // namespace vindle::tests::pbjasm
