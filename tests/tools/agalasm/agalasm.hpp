/*
 * Translates AGAL text into the binary token stream of a shader program. assemble cuts the text
 * into lines, finds the mnemonic in a table, splits the rest into operands and gives each to the
 * destination, source or sampler packer according to its position. The packers share the register
 * parser, and report failure by returning false and filling an error string, to which assemble
 * adds the line number. The packed fields are appended to a Program, whose constructor has already
 * written the header. The first error ends the work, so a caller gets a whole program or none.
 */
#pragma once
// agalasm: a small AGAL assembler for tests and fixtures (header-only, needs
// nothing of ours). One instruction a line, "//" starts a comment:
//
//   m44 op, va0, vc0
//   mov v0, va1
//   tex ft0, v0.xy, fs1 <2d, linear, repeat, mipnone>
//   mov vt0, vc[va2.x+4]
//   kil ft0.w
//
// Registers: va (attribute), vc / fc (constant), vt / ft (temporary), op / oc
// (output), v (varying), fs (sampler), fr (fragment register, for tests of
// refusals). A swizzle of fewer than four letters repeats its last one; a
// write mask lists components in order. Sampler options: 2d, cube; nearest,
// linear, anisotropic2x/4x/8x/16x; mipnone (nomip), mipnearest, miplinear;
// clamp, repeat (wrap), clamp_u_repeat_v, repeat_u_clamp_v; ignoresampler;
// a number is the lod bias.
//
// `raw` appends a token from its four fields, for what the syntax cannot say.

#include <cctype>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vindle::tests::agalasm {

// The header is seven bytes: 0xA0, the version in four bytes, 0xA1 and the shader kind. Every
// instruction adds 24 more, so a program of one instruction has 31 bytes.
struct Program {
    std::vector<uint8_t> bytes;

    Program(bool fragment, uint32_t version = 1) {
        bytes = {0xA0};
        put32(version);
        bytes.push_back(0xA1);
        bytes.push_back(fragment ? 1 : 0);
    }
    // Shifting out the low byte first gives little-endian output whatever the byte order of the
    // host: 1 becomes 01 00 00 00.
    void put32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The low half goes first, which keeps the eight bytes together little-endian.
    void put64(uint64_t v) {
        put32(static_cast<uint32_t>(v));
        put32(static_cast<uint32_t>(v >> 32));
    }
    // The size is fixed at 4 + 4 + 8 + 8 bytes, so an instruction without a destination or a
    // second source still passes zeros for them. Returning the program lets calls be chained.
    Program& raw(uint32_t opcode, uint32_t dest, uint64_t a, uint64_t b) {
        put32(opcode);
        put32(dest);
        put64(a);
        put64(b);
        return *this;
    }
};

namespace detail {

struct Opcode {
    std::string_view name;
    uint32_t number;
};
// The numbers have gaps, 0x22 to 0x26 and 0x2B, so a position in the table is not an opcode.
// assemble also tests some of these numbers directly: 0x1C to 0x21, 0x27 and 0x28.
inline constexpr Opcode OPCODES[] = {
    {"mov", 0x00}, {"add", 0x01}, {"sub", 0x02}, {"mul", 0x03}, {"div", 0x04}, {"rcp", 0x05}, {"min", 0x06},
    {"max", 0x07}, {"frc", 0x08}, {"sqt", 0x09}, {"rsq", 0x0A}, {"pow", 0x0B}, {"log", 0x0C}, {"exp", 0x0D},
    {"nrm", 0x0E}, {"sin", 0x0F}, {"cos", 0x10}, {"crs", 0x11}, {"dp3", 0x12}, {"dp4", 0x13}, {"abs", 0x14},
    {"neg", 0x15}, {"sat", 0x16}, {"m33", 0x17}, {"m44", 0x18}, {"m34", 0x19}, {"ddx", 0x1A}, {"ddy", 0x1B},
    {"ife", 0x1C}, {"ine", 0x1D}, {"ifg", 0x1E}, {"ifl", 0x1F}, {"els", 0x20}, {"eif", 0x21}, {"kil", 0x27},
    {"tex", 0x28}, {"sge", 0x29}, {"slt", 0x2A}, {"seq", 0x2C}, {"sne", 0x2D},
};

// The result is a view into the caller's text, which must outlive it. The casts matter because
// isspace is undefined for negative char values. A carriage return counts as space, so lines
// ending in CRLF work.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Position and colour letters are interchangeable, and may be mixed in one swizzle or mask. Any
// other character gives -1, which callers must test before shifting by it.
inline int component(char c) {
    switch (c) {
        case 'x':
        case 'r': return 0;
        case 'y':
        case 'g': return 1;
        case 'z':
        case 'b': return 2;
        case 'w':
        case 'a': return 3;
        default: return -1;
    }
}

// A register name and number: "vt3" -> (2, 3).
inline bool reg(std::string_view s, uint32_t& type, uint32_t& number, std::string& error) {
    size_t i = 0;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    // All the leading letters form the name and are compared whole, so "va0" cannot be taken for
    // the varying "v".
    std::string_view name = s.substr(0, i), digits = s.substr(i);
    struct Name {
        std::string_view text;
        uint32_t type;
    };
    // The vertex and fragment spellings of a register share one type number, and nothing here
    // checks them against the kind of program being assembled.
    static constexpr Name NAMES[] = {{"va", 0}, {"vc", 1}, {"fc", 1}, {"vt", 2}, {"ft", 2}, {"op", 3},
                                     {"oc", 3}, {"v", 4},  {"fs", 5}, {"fr", 6}, {"fd", 6}};
    bool found = false;
    for (const auto& n : NAMES)
        if (n.text == name) {
            type = n.type;
            found = true;
        }
    if (!found) {
        error = "unknown register \"" + std::string(s) + "\"";
        return false;
    }
    // A name without digits is register 0, which is what lets "op" and "oc" be written bare.
    number = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            error = "bad register number in \"" + std::string(s) + "\"";
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

inline bool swizzle(std::string_view s, uint32_t& out, std::string& error) {
    // Also catches a dot with nothing after it, as in "v0.", since source passes on whatever
    // follows the dot.
    if (s.empty() || s.size() > 4) {
        error = "bad swizzle \"" + std::string(s) + "\"";
        return false;
    }
    out = 0;
    int last = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Past the end of the text, last keeps its value and fills the remaining places. "xy"
        // gives components 0, 1, 1, 1, which pack two bits each, lowest first, into 0x54.
        if (i < s.size()) last = component(s[i]);
        if (last < 0) {
            error = "bad swizzle \"" + std::string(s) + "\"";
            return false;
        }
        out |= static_cast<uint32_t>(last) << (2 * i);
    }
    return true;
}

inline bool dest(std::string_view s, uint32_t& out, std::string& error) {
    s = trim(s);
    std::string_view name = s, mask_text;
    if (auto dot = s.find('.'); dot != std::string_view::npos) {
        name = s.substr(0, dot);
        mask_text = s.substr(dot + 1);
    }
    // Without a mask all four components are written: 15 has the bits of x, y, z and w set.
    uint32_t type = 0, number = 0, mask = 15;
    if (!reg(name, type, number, error)) return false;
    if (!mask_text.empty()) {
        mask = 0;
        for (char c : mask_text) {
            int i = component(c);
            if (i < 0) {
                error = "bad write mask \"" + std::string(mask_text) + "\"";
                return false;
            }
            // The bits are joined with OR, so neither order nor repetition changes the result:
            // "xz" and "zx" both give 5.
            mask |= 1u << i;
        }
    }
    // The number sits in the low bits, the mask from bit 16 and the type from bit 24. For "vt3.xz"
    // that is 3, 5 and 2, giving 0x02050003.
    out = number | mask << 16 | type << 24;
    return true;
}

inline bool source(std::string_view s, uint64_t& out, std::string& error) {
    s = trim(s);
    // The swizzle used when none is written is x, y, z, w in order: 0 | 1 << 2 | 2 << 4 | 3 << 6 =
    // 0xE4.
    uint64_t sw = 0xE4;
    std::string_view body = s;
    // The swizzle follows the last '.' that is outside brackets.
    size_t close = s.rfind(']');
    size_t dot = s.rfind('.');
    // In "vc[va2.x+4]" the only dot is before the bracket closes and selects the index component,
    // so the default swizzle stays. In "vc[va2.x+4].xy" the last dot comes after it and starts a
    // swizzle.
    if (dot != std::string_view::npos && (close == std::string_view::npos || dot > close)) {
        uint32_t v = 0;
        if (!swizzle(s.substr(dot + 1), v, error)) return false;
        sw = v;
        body = s.substr(0, dot);
    }
    uint32_t type = 0, number = 0;
    if (auto open = body.find('['); open != std::string_view::npos) {
        // vc[va0.x+4]
        if (!reg(body.substr(0, open), type, number, error)) return false;
        // The length leaves out the opening bracket and the final character of body. For
        // "vc[va2.x+4]" that is 11 - 2 - 2 = 7 characters, "va2.x+4".
        std::string_view inner = body.substr(open + 1, body.size() - open - 2);
        uint32_t offset = 0;
        if (auto plus = inner.find('+'); plus != std::string_view::npos) {
            for (char c : trim(inner.substr(plus + 1))) offset = offset * 10 + static_cast<uint32_t>(c - '0');
            inner = inner.substr(0, plus);
        }
        inner = trim(inner);
        auto idot = inner.find('.');
        // Exactly one letter must follow the dot, because there is room for a single component
        // select. An index without a dot is refused here as well.
        if (idot == std::string_view::npos || idot + 2 != inner.size()) {
            error = "an index register needs one component: \"" + std::string(s) + "\"";
            return false;
        }
        uint32_t itype = 0, inumber = 0;
        if (!reg(inner.substr(0, idot), itype, inumber, error)) return false;
        int select = component(inner[idot + 1]);
        // In the indexed form the low field holds the number of the index register, while the type
        // at bit 32 is still that of the register being indexed. Bit 63 marks the form.
        // "vc[va2.x+4]" has index register 2, offset 4, swizzle 0xE4 and type 1, giving
        // 0x80000001E4040002.
        out = uint64_t(inumber) | uint64_t(offset & 0xFF) << 16 | sw << 24 | uint64_t(type) << 32 |
              uint64_t(itype) << 40 | uint64_t(select) << 48 | uint64_t(1) << 63;
        return true;
    }
    if (!reg(body, type, number, error)) return false;
    // Bit 63 stays clear, which marks a direct register. "v0.xy" has number 0, swizzle 0x54 and
    // type 4, giving 0x0000000454000000.
    out = uint64_t(number) | sw << 24 | uint64_t(type) << 32;
    return true;
}

inline bool sampler(std::string_view s, uint64_t& out, std::string& error) {
    s = trim(s);
    std::string_view name = s, options;
    if (auto open = s.find('<'); open != std::string_view::npos) {
        name = trim(s.substr(0, open));
        auto close = s.find('>', open);
        // Without a closing bracket the options run to the end of the operand.
        options =
            s.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    }
    uint32_t type = 0, number = 0;
    if (!reg(name, type, number, error)) return false;
    // Zero is the value of a plain sampler: 2d, nearest, mipnone, clamp and no bias. Within one
    // group, such as the filters, a later option replaces an earlier one.
    uint64_t dim = 0, filter = 0, mip = 0, wrap = 0, ignore = 0;
    int64_t bias = 0;
    while (!options.empty()) {
        auto comma = options.find(',');
        std::string_view o = trim(options.substr(0, comma));
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
        // Lets "<>" and stray commas through, and guarantees that o[0] below exists.
        if (o.empty()) continue;
        if (o == "2d")
            dim = 0;
        else if (o == "cube")
            dim = 1;
        else if (o == "nearest")
            filter = 0;
        else if (o == "linear")
            filter = 1;
        else if (o == "anisotropic2x")
            filter = 2;
        else if (o == "anisotropic4x")
            filter = 3;
        else if (o == "anisotropic8x")
            filter = 4;
        else if (o == "anisotropic16x")
            filter = 5;
        else if (o == "mipnone" || o == "nomip")
            mip = 0;
        else if (o == "mipnearest")
            mip = 1;
        else if (o == "miplinear")
            mip = 2;
        else if (o == "clamp")
            wrap = 0;
        else if (o == "repeat" || o == "wrap")
            wrap = 1;
        else if (o == "clamp_u_repeat_v")
            wrap = 2;
        else if (o == "repeat_u_clamp_v")
            wrap = 3;
        else if (o == "ignoresampler")
            ignore = 1;
        else if (o == "rgba" || o == "dxt1" || o == "dxt5" || o == "3d")
            continue;
        else if (std::isdigit(static_cast<unsigned char>(o[0])) || o[0] == '-')
            bias = std::stoll(std::string(o));
        else {
            error = "unknown sampler option \"" + std::string(o) + "\"";
            return false;
        }
    }
    // The bias is cut to its low byte in two's complement, so -1 is stored as 0xFF and does not
    // spill into the fields above. "fs1 <2d, linear, repeat, mipnone>" has number 1, type 5, wrap
    // 1 and filter 1, giving 0x1010000500000001.
    out = uint64_t(number) | (uint64_t(bias) & 0xFF) << 16 | uint64_t(type) << 32 | dim << 44 | ignore << 50 |
          wrap << 52 | mip << 56 | filter << 60;
    return true;
}

}  // namespace detail

// The bytes of a program, or the first error with its line number.
inline std::expected<std::vector<uint8_t>, std::string> assemble(std::string_view text, bool fragment,
                                                                 uint32_t version = 1) {
    Program program(fragment, version);
    size_t line_number = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the source text.
        ++line_number;
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (auto c = line.find("//"); c != std::string_view::npos) line = line.substr(0, c);
        line = detail::trim(line);
        if (line.empty()) continue;
        auto fail = [&](const std::string& what) {
            return std::unexpected("line " + std::to_string(line_number) + ": " + what);
        };
        size_t sp = 0;
        while (sp < line.size() && !std::isspace(static_cast<unsigned char>(line[sp]))) ++sp;
        std::string_view op = line.substr(0, sp);
        std::string_view rest = detail::trim(line.substr(sp));
        uint32_t number = 0xFFFFFFFF;
        for (const auto& o : detail::OPCODES)
            if (o.name == op) number = o.number;
        if (number == 0xFFFFFFFF) return fail("unknown opcode \"" + std::string(op) + "\"");
        // Split on commas outside <...> and [...].
        std::vector<std::string_view> operands;
        // While depth is above zero a comma belongs to the operand, which keeps a list such as
        // "<2d, linear>" whole for sampler.
        int depth = 0;
        size_t start = 0;
        // Runs one step past the last character, so the final operand is stored by the same branch
        // as those ended by a comma.
        for (size_t i = 0; i <= rest.size(); ++i) {
            if (i < rest.size() && (rest[i] == '<' || rest[i] == '[')) ++depth;
            if (i < rest.size() && (rest[i] == '>' || rest[i] == ']')) --depth;
            if (i == rest.size() || (rest[i] == ',' && depth == 0)) {
                // An empty piece beside a comma is kept as an operand on purpose: its parser then
                // refuses it as an unknown register, where dropping it would shift the operands
                // after it.
                if (i > start || !operands.empty() || i < rest.size())
                    operands.push_back(rest.substr(start, i - start));
                start = i + 1;
            }
        }
        if (rest.empty()) operands.clear();
        uint32_t dest = 0;
        uint64_t a = 0, b = 0;
        std::string error;
        // These opcodes write no register, so their first operand is already a source. The
        // destination field of their token stays zero, as it does for kil.
        bool no_dest = number >= 0x1C && number <= 0x21;  // if, els, eif
        bool kil = number == 0x27;
        size_t at = 0;
        if (!no_dest && !kil) {
            if (operands.empty()) return fail("missing destination");
            if (!detail::dest(operands[at++], dest, error)) return fail(error);
        }
        // A source that is not given stays zero, which is how one-source instructions such as mov
        // encode the second. The flow opcodes els and eif can come with no operands at all.
        if (at < operands.size() && !detail::source(operands[at++], a, error)) return fail(error);
        if (at < operands.size()) {
            // Opcode 0x28, tex, is the one whose second source is a sampler. Its first source, the
            // coordinates, is an ordinary register.
            bool ok = number == 0x28 ? detail::sampler(operands[at++], b, error)
                                     : detail::source(operands[at++], b, error);
            if (!ok) return fail(error);
        }
        // By now at most a destination and two sources have been taken, or two sources where there
        // is no destination. Whatever is left over is an error.
        if (at != operands.size()) return fail("too many operands");
        program.raw(number, dest, a, b);
    }
    // The move is needed because returning a member of a local object would copy it.
    return std::move(program.bytes);
}

}  // namespace vindle::tests::agalasm
