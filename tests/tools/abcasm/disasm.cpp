/*
 * Turns a parsed ABC file into assembler text, and also wraps ABC bytes in a SWF or pulls them
 * back out of one. The text is built in one pass that appends to a single string: constant pools
 * first, then methods, metadata, classes, scripts and finally the method bodies. References are
 * printed as names derived from the index alone, so the declaration lines and every use agree
 * without a name table. Bodies are decoded in full before any text is written, because labels can
 * point forward. What cannot be expressed as a name, a label or an instruction falls back to a raw
 * index, a raw offset or raw bytes, which lets malformed files survive the trip.
 */
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <fmt/format.h>

#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"
#include "swf/read.hpp"
#include "swf/tag.hpp"
#include "tests/tools/abcasm/abcasm.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::abcasm {

namespace sa = swf::avm2;

namespace {

// Works on bytes, not characters: everything outside printable ASCII becomes a two-digit hex
// escape, so a line feed is written as \x0a and cannot break the line-oriented text. A two-byte
// UTF-8 letter comes out as two escapes. The loop variable is unsigned so that bytes from 0x80 up
// format as 80 to ff and not as negative numbers.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("\\x{:02x}", c);
        }
    }
    return out + "\"";
}

// Holds the output for one file. It keeps a reference to the AbcFile, which must outlive it, and
// out_ is only appended to, so run() is meant to be called once per object.
class Disassembler {
public:
    explicit Disassembler(const sa::AbcFile& abc) : abc_(abc) {}
    std::string run();

private:
    // A reference: the entry's name when the index names one, else "#N".
    std::string ref(const char* prefix, uint32_t index, size_t count, bool one_based) const {
        // Constant pools count from 1, with index 0 reserved, while methods, classes and metadata
        // count from 0. With 3 entries, a one-based index 3 gives "s3" but 0 and 4 give "#0" and
        // "#4"; zero-based, 2 gives "m2" and 3 gives "#3". The prefixes must match the names that
        // run() declares.
        if (one_based ? (index >= 1 && index <= count) : index < count)
            return fmt::format("{}{}", prefix, index);
        return fmt::format("#{}", index);
    }
    std::string str(uint32_t i) const { return ref("s", i, abc_.constant_pool.strings.size(), true); }
    std::string ns(uint32_t i) const { return ref("ns", i, abc_.constant_pool.namespaces.size(), true); }
    std::string set(uint32_t i) const {
        return ref("set", i, abc_.constant_pool.namespace_sets.size(), true);
    }
    std::string mn(uint32_t i) const { return ref("mn", i, abc_.constant_pool.multinames.size(), true); }
    std::string method(uint32_t i) const { return ref("m", i, abc_.methods.size(), false); }
    std::string cls(uint32_t i) const { return ref("c", i, abc_.classes.size(), false); }
    std::string md(uint32_t i) const { return ref("md", i, abc_.metadata.size(), false); }
    std::string value(const sa::DefaultValue& v) const;
    // One overload per index type, so the opcode macros can print any index operand without
    // knowing which table it points into.
    std::string index_ref(sa::Index<sa::Multiname> i) const { return mn(i.value); }
    std::string index_ref(sa::Index<std::string> i) const { return str(i.value); }
    std::string index_ref(sa::Index<int32_t> i) const {
        return ref("i", i.value, abc_.constant_pool.ints.size(), true);
    }
    std::string index_ref(sa::Index<uint32_t> i) const {
        return ref("u", i.value, abc_.constant_pool.uints.size(), true);
    }
    std::string index_ref(sa::Index<double> i) const {
        return ref("d", i.value, abc_.constant_pool.doubles.size(), true);
    }
    std::string index_ref(sa::Index<sa::Namespace> i) const { return ns(i.value); }
    std::string index_ref(sa::Index<sa::Method> i) const { return method(i.value); }
    std::string index_ref(sa::Index<sa::Class> i) const { return cls(i.value); }
    // Exceptions have no names in the text, so the plain number is printed. It counts the .try
    // lines of the body, which are written in table order.
    std::string index_ref(sa::Index<sa::Exception> i) const { return std::to_string(i.value); }
    std::string trait(const sa::Trait& t) const;
    void body(const sa::MethodBody& b);
    std::string op_text(const sa::Op& op, uint32_t pos, uint32_t len, const std::set<uint32_t>& starts);

    const sa::AbcFile& abc_;
    std::string out_;
};

// The prefix before the colon keeps the kind of the constant, which the index alone does not tell:
// seven of the kinds point into the same namespace pool.
std::string Disassembler::value(const sa::DefaultValue& v) const {
    namespace dv = sa::default_values;
    return std::visit(
        [&](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, dv::Int>)
                return "int:" + ref("i", d.index.value, abc_.constant_pool.ints.size(), true);
            if constexpr (std::is_same_v<T, dv::Uint>)
                return "uint:" + ref("u", d.index.value, abc_.constant_pool.uints.size(), true);
            if constexpr (std::is_same_v<T, dv::Double>)
                return "double:" + ref("d", d.index.value, abc_.constant_pool.doubles.size(), true);
            if constexpr (std::is_same_v<T, dv::String>) return "string:" + str(d.index.value);
            if constexpr (std::is_same_v<T, dv::True>) return "true";
            if constexpr (std::is_same_v<T, dv::False>) return "false";
            if constexpr (std::is_same_v<T, dv::Null>) return "null";
            if constexpr (std::is_same_v<T, dv::Undefined>) return "undefined";
            if constexpr (std::is_same_v<T, dv::Namespace>) return "namespace:" + ns(d.index.value);
            if constexpr (std::is_same_v<T, dv::Package>) return "package:" + ns(d.index.value);
            if constexpr (std::is_same_v<T, dv::PackageInternal>) return "internal:" + ns(d.index.value);
            if constexpr (std::is_same_v<T, dv::Protected>) return "protected:" + ns(d.index.value);
            if constexpr (std::is_same_v<T, dv::Explicit>) return "explicit:" + ns(d.index.value);
            if constexpr (std::is_same_v<T, dv::StaticProtected>)
                return "staticprotected:" + ns(d.index.value);
            if constexpr (std::is_same_v<T, dv::Private>) return "private:" + ns(d.index.value);
        },
        v.value);
}

// Gives the trait without its leading keyword or line end; the callers add "trait", "itrait" or
// "ctrait" depending on the owner.
std::string Disassembler::trait(const sa::Trait& t) const {
    namespace k = sa::trait_kinds;
    std::string s = std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, k::Slot> || std::is_same_v<T, k::Const>) {
                std::string r = fmt::format("{} {} id={}", std::is_same_v<T, k::Slot> ? "slot" : "const",
                                            mn(t.name.value), v.slot_id);
                // Type index 0 is left out of the text, so a missing type= stands for 0. A value
                // is tested by presence instead, since a present value can be null or undefined.
                if (v.type_name.value) r += " type=" + mn(v.type_name.value);
                if (v.value) r += " value=" + value(*v.value);
                return r;
            } else if constexpr (std::is_same_v<T, k::Method>) {
                return fmt::format("method {} id={} method={}", mn(t.name.value), v.disp_id,
                                   method(v.method.value));
            } else if constexpr (std::is_same_v<T, k::Getter>) {
                return fmt::format("getter {} id={} method={}", mn(t.name.value), v.disp_id,
                                   method(v.method.value));
            } else if constexpr (std::is_same_v<T, k::Setter>) {
                return fmt::format("setter {} id={} method={}", mn(t.name.value), v.disp_id,
                                   method(v.method.value));
            } else if constexpr (std::is_same_v<T, k::Class>) {
                return fmt::format("class {} id={} class={}", mn(t.name.value), v.slot_id,
                                   cls(v.class_index.value));
            } else {
                return fmt::format("function {} id={} method={}", mn(t.name.value), v.slot_id,
                                   method(v.function.value));
            }
        },
        t.kind);
    // These attributes are common to all trait kinds, so they are added after the visit.
    if (t.is_final) s += " final";
    if (t.is_override) s += " override";
    if (!t.metadata.empty()) {
        s += " meta=(";
        for (size_t i = 0; i < t.metadata.size(); ++i) s += (i ? " " : "") + md(t.metadata[i].value);
        s += ")";
    }
    return s;
}

std::string label(uint32_t pos) { return fmt::format("L{}", pos); }

// Formats one instruction. pos and len are its place and size in the code, needed to turn relative
// offsets into absolute positions. body() passes the positions that get a label line as starts, so
// a label printed here is also defined.
std::string Disassembler::op_text(const sa::Op& op, uint32_t pos, uint32_t len,
                                  const std::set<uint32_t>& starts) {
    // An empty string means no label at that position. The sign is checked before the cast, since
    // a negative target would otherwise wrap to a large unsigned position.
    auto target = [&](int64_t t) {
        return t >= 0 && starts.contains(static_cast<uint32_t>(t)) ? label(static_cast<uint32_t>(t))
                                                                   : std::string();
    };
    std::string m(sa::mnemonic(op));
    // The fallback prints the offset as encoded, not the absolute target. For a branch at 10 with
    // length 4 and offset 6, the target is 20: "L20" if an instruction starts there, "@6" if 20
    // falls inside one.
    auto rel = [&](int32_t off, int64_t base) {
        std::string l = target(base + off);
        return l.empty() ? fmt::format("@{}", off) : l;
    };
    using sa::OpCode;
    namespace o = sa::ops;
// Each macro below handles one operand shape from the opcode table and ends in a return, so the
// generated cases need no break.
#define DISASM_NONE(name) return m;
// Branch offsets count from the end of the instruction, hence pos + len.
#define DISASM_OFFSET(name) return m + " " + rel(op.get<o::name>().offset, pos + len);
// Shapes with a parameter expand in two steps: U30(index) first becomes DISASM_U30_index, which
// then takes the (name) that follows it. The U8 and INDEX shapes work the same way.
#define DISASM_U30(f) DISASM_U30_##f
#define DISASM_U30_index(name) return fmt::format("{} {}", m, op.get<o::name>().index);
#define DISASM_U30_num_args(name) return fmt::format("{} {}", m, op.get<o::name>().num_args);
#define DISASM_U30_line_num(name) return fmt::format("{} {}", m, op.get<o::name>().line_num);
#define DISASM_U8(f) DISASM_U30_index
#define DISASM_BYTE(name) return fmt::format("{} {}", m, op.get<o::name>().value);
#define DISASM_SHORT(name) return fmt::format("{} {}", m, op.get<o::name>().value);
#define DISASM_INDEX(T) DISASM_INDEX_
#define DISASM_INDEX_(name) return m + " " + index_ref(op.get<o::name>().index);
#define DISASM_INDEX_ARGS(T) DISASM_INDEX_ARGS_
#define DISASM_INDEX_ARGS_(name) \
    return fmt::format("{} {} {}", m, index_ref(op.get<o::name>().index), op.get<o::name>().num_args);
#define DISASM_U30_ARGS(name) \
    return fmt::format("{} {} {}", m, op.get<o::name>().index, op.get<o::name>().num_args);
#define DISASM_HAS_NEXT2(name) \
    return fmt::format("{} {} {}", m, op.get<o::name>().object_register, op.get<o::name>().index_register);
// Switch offsets count from the start of the instruction, unlike those of branches. At position 10
// an offset of 6 means 16, whatever the number of cases.
#define DISASM_LOOKUP_SWITCH(name)                                    \
    {                                                                 \
        const auto& sw = *op.get<o::name>().lookupswitch;             \
        std::string r = m + " " + rel(sw.default_offset, pos) + " ("; \
        for (size_t i = 0; i < sw.case_offsets.size(); ++i)           \
            r += (i ? " " : "") + rel(sw.case_offsets[i], pos);       \
        return r + ")";                                               \
    }
#define DISASM_DEBUG(name)                                                                            \
    {                                                                                                 \
        const auto& d = op.get<o::name>();                                                            \
        return fmt::format("{} {} {} {}", m, d.is_local_register ? 1 : 0, str(d.register_name.value), \
                           d.register_index);                                                         \
    }
// Pastes the operand shape from the table onto the prefix to pick one of the macros above. A new
// shape in the table needs a macro here or this stops compiling.
#define DISASM(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: DISASM_##operands(name)
    switch (op.kind()) { VINDLE_AVM2_OPS(DISASM) }
    return m;
}

// Works in three passes: decode the code into pieces, collect the positions that need labels, then
// print. The pieces cover the code without gaps, so the bytes can be rebuilt from the text.
void Disassembler::body(const sa::MethodBody& b) {
    out_ +=
        fmt::format(".body {} max_stack={} locals={} init_scope={} max_scope={}\n", method(b.method.value),
                    b.max_stack, b.num_locals, b.init_scope_depth, b.max_scope_depth);
    // A piece of code at pos. An empty op means the bytes are to be printed as .raw.
    struct Decoded {
        uint32_t pos, len;
        std::optional<sa::Op> op;
    };
    std::vector<Decoded> ops;
    sa::read::Reader r(b.code);
    while (!r.empty()) {
        auto pos = static_cast<uint32_t>(b.code.size() - r.remaining());
        auto op = sa::read::read_op(r);
        if (!op) {
            // After a failed read the next instruction boundary is unknown, so all the remaining
            // bytes become one raw piece and decoding stops.
            ops.push_back({pos, static_cast<uint32_t>(b.code.size() - pos), std::nullopt});
            break;
        }
        auto len = static_cast<uint32_t>(b.code.size() - r.remaining() - pos);
        // An op whose encoding is not ours stays raw.
        sa::write::Writer w;
        sa::write::write_op(w, *op);
        // An operand of 1 stored as 0x81 0x00 decodes fine but is written back as the single byte
        // 0x01; printing the mnemonic would then change the length and shift later offsets.
        // Comparing the sizes first keeps memcmp within the written output.
        bool same = w.output().size() == len && std::memcmp(w.output().data(), b.code.data() + pos, len) == 0;
        ops.push_back({pos, len, same ? std::optional<sa::Op>(std::move(*op)) : std::nullopt});
    }
    std::set<uint32_t> starts;
    for (const auto& d : ops) starts.insert(d.pos);
    // The end of the code counts as a position too, because a try range can end just past the last
    // instruction.
    starts.insert(static_cast<uint32_t>(b.code.size()));
    // Labels: every start something names.
    std::set<uint32_t> used;
    // Targets outside the code or inside a piece are ignored here; they have no line to put a
    // label on and are printed as "@N" later.
    auto mark = [&](int64_t t) {
        if (t >= 0 && starts.contains(static_cast<uint32_t>(t))) used.insert(static_cast<uint32_t>(t));
    };
    for (const auto& d : ops) {
        // Raw pieces are printed as bytes, so their targets need no labels.
        if (!d.op) continue;
        if (const auto* sw = d.op->get_if<sa::ops::LookupSwitch>()) {
            mark(int64_t{d.pos} + sw->lookupswitch->default_offset);
            for (int32_t c : sw->lookupswitch->case_offsets) mark(int64_t{d.pos} + c);
        } else {
            auto b2 = static_cast<uint8_t>(d.op->kind());
            // This opcode range is the AVM2 branches, from ifnlt to ifstrictne with jump among
            // them. Each has a 24-bit signed offset right after the opcode byte.
            if (b2 >= 0x0C && b2 <= 0x1A) {
                sa::write::Writer w;
                // Offset: the first operand of a branch, re-read.
                sa::read::Reader rr(std::span(b.code).subspan(d.pos + 1, 3));
                // Must use the same base as the branch case in op_text, or labels would be defined
                // in the wrong place. The read can be dereferenced because this instruction has
                // already decoded in full.
                mark(int64_t{d.pos} + d.len + *rr.read_i24());
            }
        }
    }
    for (const auto& e : b.exceptions) {
        mark(e.from_offset);
        mark(e.to_offset);
        mark(e.target_offset);
    }
    // Exception offsets are absolute, so "@N" in a .try line is a position in the code, whereas in
    // a branch it is a relative offset.
    auto abs = [&](uint32_t p) { return used.contains(p) ? label(p) : fmt::format("@{}", p); };
    for (const auto& d : ops) {
        if (used.contains(d.pos)) out_ += label(d.pos) + ":\n";
        if (d.op) {
            out_ += "    " + op_text(*d.op, d.pos, d.len, used) + "\n";
        } else {
            // Sixteen bytes per line: a raw piece of 20 bytes gives one line of 16 and one of 4.
            for (uint32_t k = 0; k < d.len; k += 16) {
                out_ += "    .raw";
                for (uint32_t q = k; q < std::min(d.len, k + 16); ++q)
                    out_ += fmt::format(" 0x{:02x}", b.code[d.pos + q]);
                out_ += "\n";
            }
        }
    }
    // The loop prints labels in front of pieces, so one at the very end of the code needs its own
    // step.
    if (used.contains(static_cast<uint32_t>(b.code.size())))
        out_ += label(static_cast<uint32_t>(b.code.size())) + ":\n";
    for (const auto& e : b.exceptions)
        out_ += fmt::format("    .try {} {} {} type={} name={}\n", abs(e.from_offset), abs(e.to_offset),
                            abs(e.target_offset), mn(e.type_name.value), mn(e.variable_name.value));
    for (const auto& t : b.traits) out_ += "    trait " + trait(t) + "\n";
    out_ += ".end\n";
}

std::string Disassembler::run() {
    const auto& p = abc_.constant_pool;
    out_ += fmt::format(".abc minor={} major={}\n", abc_.minor_version, abc_.major_version);
    // Names are numbered from 1 to match the one-based indices that ref() prints. Entries are
    // written in pool order without merging duplicates, so each keeps its index.
    for (size_t i = 0; i < p.ints.size(); ++i) out_ += fmt::format(".int i{} {}\n", i + 1, p.ints[i]);
    for (size_t i = 0; i < p.uints.size(); ++i) out_ += fmt::format(".uint u{} {}\n", i + 1, p.uints[i]);
    for (size_t i = 0; i < p.doubles.size(); ++i) {
        double d = p.doubles[i];
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        // Printing a NaN as a number would lose its sign and payload bits, so the exact bit
        // pattern is given. For finite values, 17 significant digits are enough to read back the
        // same double.
        if (std::isnan(d))
            out_ += fmt::format(".double d{} bits:{:016x}\n", i + 1, bits);
        else
            out_ += fmt::format(".double d{} {:.17g}\n", i + 1, d);
    }
    for (size_t i = 0; i < p.strings.size(); ++i)
        out_ += fmt::format(".string s{} {}\n", i + 1, quoted(p.strings[i]));
    // Indexed by the position of the alternative in the namespace variant, so the order here must
    // follow the order of that variant's types.
    static constexpr const char* NS_KINDS[] = {"namespace", "package",         "internal", "protected",
                                               "explicit",  "staticprotected", "private"};
    for (size_t i = 0; i < p.namespaces.size(); ++i)
        out_ += fmt::format(".ns ns{} {} {}\n", i + 1, NS_KINDS[p.namespaces[i].value.index()],
                            str(p.namespaces[i].name().value));
    for (size_t i = 0; i < p.namespace_sets.size(); ++i) {
        out_ += fmt::format(".nsset set{} (", i + 1);
        for (size_t k = 0; k < p.namespace_sets[i].size(); ++k)
            out_ += (k ? " " : "") + ns(p.namespace_sets[i][k].value);
        out_ += ")\n";
    }
    for (size_t i = 0; i < p.multinames.size(); ++i) {
        namespace m = sa::multinames;
        std::string text = std::visit(
            [&](const auto& v) -> std::string {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, m::QName>)
                    return "qname " + ns(v.ns.value) + " " + str(v.name.value);
                if constexpr (std::is_same_v<T, m::QNameA>)
                    return "qnamea " + ns(v.ns.value) + " " + str(v.name.value);
                if constexpr (std::is_same_v<T, m::RTQName>) return "rtqname " + str(v.name.value);
                if constexpr (std::is_same_v<T, m::RTQNameA>) return "rtqnamea " + str(v.name.value);
                if constexpr (std::is_same_v<T, m::RTQNameL>) return "rtqnamel";
                if constexpr (std::is_same_v<T, m::RTQNameLA>) return "rtqnamela";
                if constexpr (std::is_same_v<T, m::Multiname>)
                    return "multiname " + str(v.name.value) + " " + set(v.namespace_set.value);
                if constexpr (std::is_same_v<T, m::MultinameA>)
                    return "multinamea " + str(v.name.value) + " " + set(v.namespace_set.value);
                if constexpr (std::is_same_v<T, m::MultinameL>)
                    return "multinamel " + set(v.namespace_set.value);
                if constexpr (std::is_same_v<T, m::MultinameLA>)
                    return "multinamela " + set(v.namespace_set.value);
                if constexpr (std::is_same_v<T, m::TypeName>) {
                    // The base and parameters may be multinames that are declared on a later line,
                    // since the name comes from the index alone.
                    std::string r = "typename " + mn(v.base_type.value) + " (";
                    for (size_t k = 0; k < v.parameters.size(); ++k)
                        r += (k ? " " : "") + mn(v.parameters[k].value);
                    return r + ")";
                }
            },
            p.multinames[i].value);
        out_ += fmt::format(".mn mn{} {}\n", i + 1, text);
    }
    // From here on names count from 0, as method, metadata and class indices do.
    for (size_t i = 0; i < abc_.methods.size(); ++i) {
        const auto& m = abc_.methods[i];
        out_ += fmt::format(".method m{} name={} flags=0x{:02x} return={}", i, str(m.name.value),
                            m.flags.bits, mn(m.return_type.value));
        if (!m.params.empty()) {
            out_ += " params=(";
            for (size_t k = 0; k < m.params.size(); ++k)
                out_ += (k ? " " : "") + mn(m.params[k].param_type.value);
            out_ += ")";
        }
        std::string defaults;
        // Only the values are listed, not which parameter they belong to. ABC gives defaults to
        // the last parameters, so with three parameters and two values they belong to the second
        // and third.
        for (const auto& prm : m.params)
            if (prm.default_value) defaults += (defaults.empty() ? "" : " ") + value(*prm.default_value);
        if (!defaults.empty()) out_ += " defaults=(" + defaults + ")";
        // The flag decides, not the stored names. A parameter without a name still prints "#0",
        // which keeps the later names in position.
        if (m.flags.contains(sa::MethodFlags::HAS_PARAM_NAMES) && !m.params.empty()) {
            out_ += " names=(";
            for (size_t k = 0; k < m.params.size(); ++k)
                out_ += (k ? " " : "") + str(m.params[k].name ? m.params[k].name->value : 0);
            out_ += ")";
        }
        out_ += "\n";
    }
    for (size_t i = 0; i < abc_.metadata.size(); ++i) {
        const auto& d = abc_.metadata[i];
        out_ += fmt::format(".metadata md{} name={}", i, str(d.name.value));
        if (!d.items.empty()) {
            out_ += " items=(";
            for (size_t k = 0; k < d.items.size(); ++k)
                out_ += (k ? " " : "") + str(d.items[k].key.value) + " " + str(d.items[k].value.value);
            out_ += ")";
        }
        out_ += "\n";
    }
    // Instances and classes are parallel tables: entry i of both describes one class. The size
    // checks let a file with fewer classes than instances still be printed, without the static
    // part.
    for (size_t i = 0; i < abc_.instances.size(); ++i) {
        const auto& in = abc_.instances[i];
        out_ += fmt::format(".class c{} name={} super={}", i, mn(in.name.value), mn(in.super_name.value));
        if (in.is_sealed) out_ += " sealed";
        if (in.is_final) out_ += " final";
        if (in.is_interface) out_ += " interface";
        if (in.protected_namespace) out_ += " protected=" + ns(in.protected_namespace->value);
        if (!in.interfaces.empty()) {
            out_ += " interfaces=(";
            for (size_t k = 0; k < in.interfaces.size(); ++k)
                out_ += (k ? " " : "") + mn(in.interfaces[k].value);
            out_ += ")";
        }
        out_ += " iinit=" + method(in.init_method.value);
        if (i < abc_.classes.size()) out_ += " cinit=" + method(abc_.classes[i].init_method.value);
        out_ += "\n";
        for (const auto& t : in.traits) out_ += "    itrait " + trait(t) + "\n";
        if (i < abc_.classes.size())
            for (const auto& t : abc_.classes[i].traits) out_ += "    ctrait " + trait(t) + "\n";
        out_ += ".end\n";
    }
    for (const auto& s : abc_.scripts) {
        out_ += ".script init=" + method(s.init_method.value) + "\n";
        for (const auto& t : s.traits) out_ += "    trait " + trait(t) + "\n";
        out_ += ".end\n";
    }
    for (const auto& b : abc_.method_bodies) body(b);
    return out_;
}

}  // namespace

std::string disassemble(const sa::AbcFile& abc) { return Disassembler(abc).run(); }

// Tag order matters: the ABC comes before the SymbolClass that names one of its classes, and both
// precede the frame they belong to. The End tag closes the list.
std::vector<uint8_t> make_swf(std::span<const uint8_t> abc, uint8_t version, bool doabc2,
                              std::string_view name, std::string_view symbol_class) {
    using namespace vindle::tests;
    Bytes tags = file_attributes(0x08);
    // This flag alone chooses the tag; when it is false, name is not used.
    if (doabc2) {
        Bytes body = {1, 0, 0, 0};  // lazy initialization
        body.insert(body.end(), name.begin(), name.end());
        // The name is zero-terminated, and the terminator is written even when the name is empty,
        // because the ABC bytes start right after it.
        body.push_back(0);
        body.insert(body.end(), abc.begin(), abc.end());
        Bytes t = tag(82, body, true);
        tags.insert(tags.end(), t.begin(), t.end());
    } else {
        Bytes t = tag(72, Bytes(abc.begin(), abc.end()), true);
        tags.insert(tags.end(), t.begin(), t.end());
    }
    if (!symbol_class.empty()) {
        // Two little-endian 16-bit fields: one entry, then character id 0, which ties the class to
        // the main timeline.
        Bytes body = {1, 0, 0, 0};
        body.insert(body.end(), symbol_class.begin(), symbol_class.end());
        body.push_back(0);
        Bytes t = tag(76, body);
        tags.insert(tags.end(), t.begin(), t.end());
    }
    Bytes f = show_frame();
    tags.insert(tags.end(), f.begin(), f.end());
    Bytes e = end_tag();
    tags.insert(tags.end(), e.begin(), e.end());
    return swf_file(version, tags);
}

// Returns the payloads in file order. A file without ABC tags gives an empty list, not an error.
std::expected<std::vector<std::vector<uint8_t>>, std::string> abc_tags_of_swf(std::span<const uint8_t> file) {
    if (file.size() < 8 || (file[0] != 'C' && file[0] != 'F') || file[1] != 'W' || file[2] != 'S')
        return std::unexpected(std::string("not an uncompressed or zlib SWF"));
    uint8_t version = file[3];
    // The length is little-endian and counts the 8 header bytes even when the rest is compressed:
    // 10 01 00 00 is 272, leaving a body of 264. The top byte is widened before the shift so that
    // it does not land in the sign bit of an int.
    uLongf len = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uLongf>(file[7]) << 24);
    // Below 8 the subtraction further down would wrap. The 256 MiB limit is checked before the
    // buffer is allocated, so a small file cannot demand a huge one.
    if (len < 8 || len > (256u << 20)) return std::unexpected(std::string("bad length in the SWF header"));
    std::vector<uint8_t> body;
    if (file[0] == 'C') {
        body.resize(len - 8);
        uLongf out = body.size();
        // uncompress fails when the data needs more room than the header promised. If it gives
        // less, that is accepted and the buffer is cut to the real size.
        if (uncompress(body.data(), &out, file.data() + 8, file.size() - 8) != Z_OK)
            return std::unexpected(std::string("the zlib stream of the SWF does not inflate"));
        body.resize(out);
    } else {
        body.assign(file.begin() + 8, file.end());
    }
    swf::Reader r(body, version);
    // The frame size rectangle has a variable length, so it must be parsed to find the 4 bytes of
    // frame rate and frame count after it.
    if (!swf::read_rectangle(r) || !r.skip(4)) return std::unexpected(std::string("the SWF header is short"));
    std::vector<std::vector<uint8_t>> out;
    while (!r.empty()) {
        auto t = swf::read_tag(r);
        // One unreadable tag fails the whole call and drops the payloads found so far.
        if (!t) return std::unexpected(t.error().to_string());
        // The bytes are copied into the result because body is local and ends with this function.
        if (const auto* a = t->get_if<swf::tags::DoAbc>()) out.emplace_back(a->data.begin(), a->data.end());
        if (const auto* a = t->get_if<swf::tags::DoAbc2>()) out.emplace_back(a->data.begin(), a->data.end());
        // Anything after the End tag is ignored. A file that lacks one is accepted if its data
        // stops at a tag boundary.
        if (t->is<swf::tags::End>()) break;
    }
    return out;
}

}  // namespace vindle::abcasm
