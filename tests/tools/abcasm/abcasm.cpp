/*
 * Turns assembly text into an ABC file model in two passes over the same token lines. The first
 * pass gives every declared name its index, so the second can refer to entries that stand later in
 * the text. Indices counted in the first pass must equal the positions where entries are appended,
 * so both follow source order. Method bodies are laid out, their labels become offsets, and stack,
 * scope and register limits missing from the text are computed. Failures travel up as strings that
 * begin with the line number.
 */
#include "tests/tools/abcasm/abcasm.hpp"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::abcasm {

namespace sa = swf::avm2;

namespace {

// ---------------------------------------------------------------------------
// Tokens

struct Tok {
    // Str is kept apart from Word because a quoted text is always a literal, while a word may be a
    // name, a number or a raw index. Punctuation keeps its character in text so that error
    // messages can show it.
    enum class Kind : uint8_t { Word, Str, LParen, RParen, Eq };
    Kind kind;
    std::string text;
};

// One source line with at least one token. The other methods read toks[0] without a check, which
// holds because tokenize drops empty lines. no counts from 1 and includes the dropped lines, so
// messages match the source.
struct Line {
    int no = 0;
    std::vector<Tok> toks;
};

struct Failure {
    std::string message;
};

using Fail = std::unexpected<std::string>;

std::expected<std::vector<Line>, std::string> tokenize(std::string_view text) {
    std::vector<Line> lines;
    int no = 0;
    size_t i = 0;
    // Using <= lets a last line without a newline, or an empty text, go through the same path. i
    // ends at text.size() + 1, because end is set to the size when no newline is left.
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(i, end - i);
        ++no;
        Line line{no, {}};
        size_t p = 0;
        while (p < l.size()) {
            char c = l[p];
            // Commas count as blanks, so (a, b) and (a b) give the same tokens.
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++p;
            } else if (c == ';') {
                // A semicolon starts a comment that runs to the end of the line. One inside quotes
                // never gets here, because the string branch consumes the whole literal.
                break;
            } else if (c == '(') {
                line.toks.push_back({Tok::Kind::LParen, "("});
                ++p;
            } else if (c == ')') {
                line.toks.push_back({Tok::Kind::RParen, ")"});
                ++p;
            } else if (c == '=') {
                line.toks.push_back({Tok::Kind::Eq, "="});
                ++p;
            } else if (c == '"') {
                std::string s;
                ++p;
                bool closed = false;
                while (p < l.size()) {
                    char d = l[p++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d != '\\') {
                        s += d;
                        continue;
                    }
                    // A backslash as the last character leaves closed false, so the line is
                    // reported as an unterminated string. A string cannot continue on the next
                    // line, since l stops before the newline.
                    if (p >= l.size()) break;
                    char e = l[p++];
                    switch (e) {
                        case 'n': s += '\n'; break;
                        case 't': s += '\t'; break;
                        case 'r': s += '\r'; break;
                        case '0': s += '\0'; break;
                        case 'x': {
                            if (p + 2 > l.size()) return Fail(fmt::format("line {}: bad \\x escape", no));
                            s += static_cast<char>(std::stoi(std::string(l.substr(p, 2)), nullptr, 16));
                            p += 2;
                            break;
                        }
                        default: s += e;
                    }
                }
                if (!closed) return Fail(fmt::format("line {}: unterminated string", no));
                line.toks.push_back({Tok::Kind::Str, std::move(s)});
            } else {
                // A word runs up to the next blank, comma, semicolon, parenthesis, equals sign or
                // quote. Colons, dots, # and @ stay inside it, so int:5, .body, #3 and @-4 are
                // single words.
                size_t q = p;
                while (q < l.size() && !std::strchr(" \t\r,;()=\"", l[q])) ++q;
                line.toks.push_back({Tok::Kind::Word, std::string(l.substr(p, q - p))});
                // "string:" directly followed by a quoted literal stays two tokens.
                p = q;
            }
        }
        if (!line.toks.empty()) lines.push_back(std::move(line));
        i = end + 1;
    }
    return lines;
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so 010 is 8. The whole text
// must be used up, otherwise the result is empty. Callers narrow the value themselves: 4294967295
// stored as an int becomes -1.
std::optional<int64_t> parse_int(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end) {
        // Large unsigned values.
        errno = 0;
        // Values above the signed 64-bit range are read again as unsigned and keep their bits, so
        // 0xFFFFFFFFFFFFFFFF comes back as -1. Text with trailing characters fails here a second
        // time and yields no value.
        unsigned long long u = std::strtoull(s.c_str(), &end, 0);
        if (errno || *end) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    return v;
}

// Separates literals from names for the int, uint and double pools. Because the first character
// decides, a constant whose name begins with a digit or a sign could be declared but not looked up
// by that name.
bool is_number_word(const std::string& s) {
    if (s.empty()) return false;
    char c = s[0];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || s == "inf" || s == "nan" ||
           s.starts_with("bits:");
}

// ---------------------------------------------------------------------------
// The assembler

enum class Cat : uint8_t { Int, Uint, Double, String, Ns, NsSet, Mn, Method, Metadata, Class, COUNT };

// Indexed by Cat, so the entries must stay in the order of the enum. That order also carries
// meaning in declare, which compares categories with <=: up to Double are scalars, up to String
// are stored early, up to Mn are numbered from 1.
constexpr const char* CAT_NAMES[] = {"int",           "uint",      "double", "string",   "namespace",
                                     "namespace set", "multiname", "method", "metadata", "class"};

// Maps the type of entry that an op's index points at to the category in which ref looks up the
// operand. COUNT is not a real category: names_, counts_ and CAT_NAMES have no slot for it, so
// body must read such operands with number instead of ref.
template <class T>
constexpr Cat cat_of() {
    if constexpr (std::is_same_v<T, std::string>)
        return Cat::String;
    else if constexpr (std::is_same_v<T, int32_t>)
        return Cat::Int;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return Cat::Uint;
    else if constexpr (std::is_same_v<T, double>)
        return Cat::Double;
    else if constexpr (std::is_same_v<T, sa::Namespace>)
        return Cat::Ns;
    else if constexpr (std::is_same_v<T, sa::Multiname>)
        return Cat::Mn;
    else if constexpr (std::is_same_v<T, sa::Method>)
        return Cat::Method;
    else if constexpr (std::is_same_v<T, sa::Class>)
        return Cat::Class;
    else
        return Cat::COUNT;  // exception indices: plain numbers
}

// An op of a kind from up to two numeric operands (branch offsets, switch
// cases and debug operands are filled in by the caller).
sa::Op make_op(sa::OpCode kind, uint32_t a, uint32_t b) {
    using namespace sa;
// One macro per operand layout. The op list pastes a layout name onto ABCASM_MAKE_, so a new
// layout in that list needs a macro here as well as in the two similar tables further down.
#define ABCASM_MAKE_NONE(name) return ops::name{};
#define ABCASM_MAKE_OFFSET(name) return ops::name{static_cast<int32_t>(a)};
// A layout with an argument expands in two steps: ABCASM_MAKE_U30(f)(name) first drops the field
// name and leaves ABCASM_MAKE_ONE, which then takes (name) as its own argument.
#define ABCASM_MAKE_U30(f) ABCASM_MAKE_ONE
#define ABCASM_MAKE_U8(f) ABCASM_MAKE_ONE
#define ABCASM_MAKE_ONE(name) return ops::name{a};
// Narrowing keeps the low bits, which is how negative operands work: -1 arrives as 0xFFFFFFFF and
// is stored as 0xFF here, or as 0xFFFF in the short form.
#define ABCASM_MAKE_BYTE(name) return ops::name{static_cast<uint8_t>(a)};
#define ABCASM_MAKE_SHORT(name) return ops::name{static_cast<uint16_t>(a)};
#define ABCASM_MAKE_INDEX(T) ABCASM_MAKE_INDEX_
#define ABCASM_MAKE_INDEX_(name) return ops::name{{a}};
#define ABCASM_MAKE_INDEX_ARGS(T) ABCASM_MAKE_INDEX_ARGS_
#define ABCASM_MAKE_INDEX_ARGS_(name) return ops::name{{a}, b};
#define ABCASM_MAKE_U30_ARGS(name) return ops::name{a, b};
#define ABCASM_MAKE_HAS_NEXT2(name) return ops::name{a, b};
// Only a placeholder with an empty table. body builds the lookupswitch op itself, since it needs
// to know the number of cases.
#define ABCASM_MAKE_LOOKUP_SWITCH(name) return ops::name{swf::Box<LookupSwitch>(LookupSwitch{})};
#define ABCASM_MAKE_DEBUG(name) return ops::name{};
#define ABCASM_MAKE(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: ABCASM_MAKE_##operands(name)
    switch (kind) { VINDLE_AVM2_OPS(ABCASM_MAKE) }
    return ops::Nop{};
}

// These constants select the branch in offset_field at compile time. Only the OFFSET layout is 1;
// lookupswitch stays 0 because it holds a table of offsets, which body fills in directly.
#define ABCASM_IS_OFFSET_NONE 0
#define ABCASM_IS_OFFSET_OFFSET 1
#define ABCASM_IS_OFFSET_U30(f) 0
#define ABCASM_IS_OFFSET_U8(f) 0
#define ABCASM_IS_OFFSET_BYTE 0
#define ABCASM_IS_OFFSET_SHORT 0
#define ABCASM_IS_OFFSET_INDEX(T) 0
#define ABCASM_IS_OFFSET_INDEX_ARGS(T) 0
#define ABCASM_IS_OFFSET_U30_ARGS 0
#define ABCASM_IS_OFFSET_HAS_NEXT2 0
#define ABCASM_IS_OFFSET_LOOKUP_SWITCH 0
#define ABCASM_IS_OFFSET_DEBUG 0

// The relative offset of a branch op.
int32_t* offset_field(sa::Op& op) {
    using namespace sa;
// The cast treats the op struct as its first member, so it relies on each op with the OFFSET
// layout beginning with its int32_t offset. A member placed before it would be overwritten by
// set_offset.
#define ABCASM_OFFSET(name, byte, mnemonic, operands, pops, pushes)  \
    case OpCode::name:                                               \
        if constexpr (ABCASM_IS_OFFSET_##operands) {                 \
            return reinterpret_cast<int32_t*>(&op.get<ops::name>()); \
        }                                                            \
        return nullptr;
    switch (op.kind()) { VINDLE_AVM2_OPS(ABCASM_OFFSET) }
    return nullptr;
}

void set_offset(sa::Op& op, int32_t off) {
    if (int32_t* f = offset_field(op)) *f = off;
}

int32_t branch_offset(const sa::Op& op) {
    // offset_field needs an op it may modify, so a const op is copied first. Ops without an offset
    // give 0.
    sa::Op copy = op;
    int32_t* f = offset_field(copy);
    return f ? *f : 0;
}

// The words of a line after its directive, sorted into three groups. A parenthesised list among
// the positional tokens keeps its parentheses, while a list given as an option value is stored
// without them.
struct Options {
    std::vector<Tok> positional;
    std::map<std::string, std::vector<Tok>> kv;  // a single value is a list of one
    std::set<std::string> flags;
};

// Holds the state of one assembly: the growing file, the name tables and the counters. run moves
// abc_ out and clears neither names nor counts, so an Assembler serves for one text only.
class Assembler {
public:
    Result run(std::string_view text);

private:
    // Builds the failed result for a given source line. It converts to each of the expected types
    // here, so a method can return it directly.
    template <class... A>
    std::unexpected<std::string> err(int line, fmt::format_string<A...> f, A&&... a) {
        return std::unexpected(fmt::format("line {}: ", line) + fmt::format(f, std::forward<A>(a)...));
    }

    std::expected<Options, std::string> options(const Line& l, size_t first, size_t npositional);
    std::expected<uint32_t, std::string> ref(Cat cat, const Tok& t, int line);
    std::expected<uint32_t, std::string> opt_ref(Cat cat, const Options& o, const char* key, int line,
                                                 uint32_t dflt = 0);
    std::expected<int64_t, std::string> number(const Tok& t, int line);
    std::expected<sa::DefaultValue, std::string> value(const std::vector<Tok>& toks, size_t& i, int line);
    std::expected<sa::Trait, std::string> trait(const Line& l, size_t first);
    std::expected<void, std::string> declare(const Line& l);
    std::expected<void, std::string> define(const Line& l);
    std::expected<size_t, std::string> body(const std::vector<Line>& lines, size_t i);

    sa::AbcFile abc_;
    // One table per category, so a method and a class may share a name. Each value is the final
    // index of the entry in the file.
    std::unordered_map<std::string, uint32_t> names_[static_cast<size_t>(Cat::COUNT)];
    uint32_t counts_[static_cast<size_t>(Cat::COUNT)] = {};
    // The item each label stands before, while a body is read.
    std::map<std::string, size_t> label_items_;
};

std::expected<Options, std::string> Assembler::options(const Line& l, size_t first, size_t npositional) {
    Options o;
    size_t i = first;
    // A whole list is taken in one turn, however many tokens it holds, because the limit is tested
    // only between turns. With a limit of 1, (a b) gives four tokens: the parenthesis, a, b and
    // the closing parenthesis. Callers read such lists from position 1 up to the one before the
    // last.
    for (; i < l.toks.size() && o.positional.size() < npositional; ++i) {
        if (l.toks[i].kind == Tok::Kind::LParen) {
            // A positional list: kept with its parentheses.
            o.positional.push_back(l.toks[i]);
            for (++i; i < l.toks.size() && l.toks[i].kind != Tok::Kind::RParen; ++i)
                o.positional.push_back(l.toks[i]);
            o.positional.push_back({Tok::Kind::RParen, ")"});
            npositional += 0;
            continue;
        }
        o.positional.push_back(l.toks[i]);
    }
    while (i < l.toks.size()) {
        const Tok& k = l.toks[i];
        if (k.kind != Tok::Kind::Word) return err(l.no, "expected an option, found '{}'", k.text);
        if (i + 1 < l.toks.size() && l.toks[i + 1].kind == Tok::Kind::Eq) {
            i += 2;
            if (i >= l.toks.size()) return err(l.no, "option {} has no value", k.text);
            std::vector<Tok> v;
            if (l.toks[i].kind == Tok::Kind::LParen) {
                for (++i; i < l.toks.size() && l.toks[i].kind != Tok::Kind::RParen; ++i)
                    v.push_back(l.toks[i]);
                if (i >= l.toks.size()) return err(l.no, "unclosed list");
                ++i;
            } else {
                // Outside parentheses a value is one token, except that a word ending in a colon
                // takes the next token too: value=string:"x" is stored as the two tokens string:
                // and x, which value later joins again.
                v.push_back(l.toks[i++]);
                // "kind:" followed by a literal.
                if (v[0].kind == Tok::Kind::Word && v[0].text.ends_with(':') && i < l.toks.size())
                    v.push_back(l.toks[i++]);
            }
            // A key given twice keeps its last value.
            o.kv[k.text] = std::move(v);
        } else {
            // A word without an equals sign is a flag. Nothing is checked here: trait and the
            // .class code erase the flags they know and report the first one left.
            o.flags.insert(k.text);
            ++i;
        }
    }
    return o;
}

std::expected<int64_t, std::string> Assembler::number(const Tok& t, int line) {
    auto v = parse_int(t.text);
    if (t.kind != Tok::Kind::Word || !v) return err(line, "expected a number, found '{}'", t.text);
    return *v;
}

// Turns an operand into an index: a quoted literal or number is found in its pool or appended, #N
// is used as it stands, and other words must have been declared. It may therefore grow a pool,
// which is harmless to declared indices because the declared scalars and strings were all stored
// in the first pass.
std::expected<uint32_t, std::string> Assembler::ref(Cat cat, const Tok& t, int line) {
    auto c = static_cast<size_t>(cat);
    if (t.kind == Tok::Kind::Str) {
        if (cat != Cat::String) return err(line, "a quoted literal cannot name a {}", CAT_NAMES[c]);
        auto& pool = abc_.constant_pool.strings;
        // The pool vector does not hold the reserved entry 0, so position i has index i + 1: the
        // first string is 1. After an append, the new size is the index of the new entry.
        for (size_t i = 0; i < pool.size(); ++i)
            if (pool[i] == t.text) return static_cast<uint32_t>(i + 1);
        pool.push_back(t.text);
        return static_cast<uint32_t>(pool.size());
    }
    if (t.kind != Tok::Kind::Word)
        return err(line, "expected a {} reference, found '{}'", CAT_NAMES[c], t.text);
    // A raw index only has to fit 32 bits. It is not compared with the pool, so a text can refer
    // to an entry that does not exist.
    if (t.text.starts_with('#')) {
        auto v = parse_int(t.text.substr(1));
        if (!v || *v < 0 || *v > 0xFFFFFFFFll) return err(line, "bad raw index '{}'", t.text);
        return static_cast<uint32_t>(*v);
    }
    if ((cat == Cat::Int || cat == Cat::Uint || cat == Cat::Double) && is_number_word(t.text)) {
        auto& p = abc_.constant_pool;
        if (cat == Cat::Int) {
            auto v = parse_int(t.text);
            if (!v) return err(line, "bad int '{}'", t.text);
            auto x = static_cast<int32_t>(*v);
            for (size_t i = 0; i < p.ints.size(); ++i)
                if (p.ints[i] == x) return static_cast<uint32_t>(i + 1);
            p.ints.push_back(x);
            return static_cast<uint32_t>(p.ints.size());
        }
        if (cat == Cat::Uint) {
            auto v = parse_int(t.text);
            if (!v) return err(line, "bad uint '{}'", t.text);
            auto x = static_cast<uint32_t>(*v);
            for (size_t i = 0; i < p.uints.size(); ++i)
                if (p.uints[i] == x) return static_cast<uint32_t>(i + 1);
            p.uints.push_back(x);
            return static_cast<uint32_t>(p.uints.size());
        }
        double d = std::strtod(t.text.c_str(), nullptr);
        // Comparing bytes keeps 0.0 and -0.0 apart and lets a NaN match an earlier one with the
        // same bits, neither of which == would do.
        for (size_t i = 0; i < p.doubles.size(); ++i)
            if (std::memcmp(&p.doubles[i], &d, sizeof d) == 0) return static_cast<uint32_t>(i + 1);
        p.doubles.push_back(d);
        return static_cast<uint32_t>(p.doubles.size());
    }
    auto it = names_[c].find(t.text);
    if (it == names_[c].end()) return err(line, "no {} named '{}'", CAT_NAMES[c], t.text);
    return it->second;
}

// An absent option gives dflt, which is 0 unless the caller passes another. A present one must
// hold exactly one token and is resolved by ref, so literals and raw indices work here too.
std::expected<uint32_t, std::string> Assembler::opt_ref(Cat cat, const Options& o, const char* key, int line,
                                                        uint32_t dflt) {
    auto it = o.kv.find(key);
    if (it == o.kv.end()) return dflt;
    if (it->second.size() != 1) return err(line, "option {} takes one value", key);
    return ref(cat, it->second[0], line);
}

// Reads one value from the list and moves i past it, so a caller can read several in a row. A
// value takes one token (int:5) or two (string: followed by a quoted text).
std::expected<sa::DefaultValue, std::string> Assembler::value(const std::vector<Tok>& toks, size_t& i,
                                                              int line) {
    namespace dv = sa::default_values;
    if (i >= toks.size()) return err(line, "missing value");
    const Tok& t = toks[i++];
    if (t.kind != Tok::Kind::Word) return err(line, "expected a value, found '{}'", t.text);
    if (t.text == "true") return sa::DefaultValue{dv::True{}};
    if (t.text == "false") return sa::DefaultValue{dv::False{}};
    if (t.text == "null") return sa::DefaultValue{dv::Null{}};
    if (t.text == "undefined") return sa::DefaultValue{dv::Undefined{}};
    auto colon = t.text.find(':');
    if (colon == std::string::npos) return err(line, "bad value '{}'", t.text);
    std::string kind = t.text.substr(0, colon);
    Tok r{Tok::Kind::Word, t.text.substr(colon + 1)};
    // Nothing after the colon means that the operand is the next token. This is how quoted texts
    // arrive, since the tokenizer ends a word at a quote.
    if (r.text.empty()) {
        if (i >= toks.size()) return err(line, "value {} has no index", kind);
        r = toks[i++];
    }
    auto cat = kind == "int"      ? Cat::Int
               : kind == "uint"   ? Cat::Uint
               : kind == "double" ? Cat::Double
               : kind == "string" ? Cat::String
                                  : Cat::Ns;
    // The index is resolved before the kind is checked in full. Kinds that are not scalars or
    // strings use the namespace table, because the remaining constants all refer to a namespace.
    uint32_t idx = VINDLE_TRY(ref(cat, r, line));
    if (kind == "int") return sa::DefaultValue{dv::Int{{idx}}};
    if (kind == "uint") return sa::DefaultValue{dv::Uint{{idx}}};
    if (kind == "double") return sa::DefaultValue{dv::Double{{idx}}};
    if (kind == "string") return sa::DefaultValue{dv::String{{idx}}};
    if (kind == "namespace") return sa::DefaultValue{dv::Namespace{{idx}}};
    if (kind == "package") return sa::DefaultValue{dv::Package{{idx}}};
    if (kind == "internal") return sa::DefaultValue{dv::PackageInternal{{idx}}};
    if (kind == "protected") return sa::DefaultValue{dv::Protected{{idx}}};
    if (kind == "explicit") return sa::DefaultValue{dv::Explicit{{idx}}};
    if (kind == "staticprotected") return sa::DefaultValue{dv::StaticProtected{{idx}}};
    if (kind == "private") return sa::DefaultValue{dv::Private{{idx}}};
    return err(line, "unknown value kind '{}'", kind);
}

// Shared by class, instance, script and body traits. first is the token at which the trait kind
// stands, after the leading word of the line, so with first = 1 the line "trait slot x" has its
// kind at 1 and its name at 2.
std::expected<sa::Trait, std::string> Assembler::trait(const Line& l, size_t first) {
    namespace k = sa::trait_kinds;
    Options o = VINDLE_TRY(options(l, first, 2));
    if (o.positional.size() < 2) return err(l.no, "a trait needs a kind and a name");
    const std::string& kind = o.positional[0].text;
    sa::Trait t;
    t.name = {VINDLE_TRY(ref(Cat::Mn, o.positional[1], l.no))};
    // erase returns how many entries it removed, so one call both reads the flag and takes it out.
    // What remains afterwards is unknown.
    t.is_final = o.flags.erase("final") > 0;
    t.is_override = o.flags.erase("override") > 0;
    if (!o.flags.empty()) return err(l.no, "unknown trait flag '{}'", *o.flags.begin());
    uint32_t id = 0;
    if (auto it = o.kv.find("id"); it != o.kv.end())
        id = static_cast<uint32_t>(VINDLE_TRY(number(it->second.at(0), l.no)));
    if (auto it = o.kv.find("meta"); it != o.kv.end())
        for (const auto& m : it->second) t.metadata.push_back({VINDLE_TRY(ref(Cat::Metadata, m, l.no))});
    if (kind == "slot" || kind == "const") {
        // A slot without a type gets index 0, and v stays empty when no value is given, so "no
        // value" differs from the explicit value undefined.
        uint32_t type = VINDLE_TRY(opt_ref(Cat::Mn, o, "type", l.no));
        std::optional<sa::DefaultValue> v;
        if (auto it = o.kv.find("value"); it != o.kv.end()) {
            size_t i = 0;
            v = VINDLE_TRY(value(it->second, i, l.no));
        }
        if (kind == "slot")
            t.kind = k::Slot{id, {type}, v};
        else
            t.kind = k::Const{id, {type}, v};
    } else if (kind == "method" || kind == "getter" || kind == "setter" || kind == "function") {
        uint32_t m = VINDLE_TRY(opt_ref(Cat::Method, o, "method", l.no));
        if (kind == "method") t.kind = k::Method{id, {m}};
        if (kind == "getter") t.kind = k::Getter{id, {m}};
        if (kind == "setter") t.kind = k::Setter{id, {m}};
        if (kind == "function") t.kind = k::Function{id, {m}};
    } else if (kind == "class") {
        t.kind = k::Class{id, {VINDLE_TRY(opt_ref(Cat::Class, o, "class", l.no))}};
    } else {
        return err(l.no, "unknown trait kind '{}'", kind);
    }
    return t;
}

// Pass 1: every named declaration gets its index.
std::expected<void, std::string> Assembler::declare(const Line& l) {
    static const std::map<std::string, Cat> DECLS = {
        {".int", Cat::Int},       {".uint", Cat::Uint},     {".double", Cat::Double},
        {".string", Cat::String}, {".ns", Cat::Ns},         {".nsset", Cat::NsSet},
        {".mn", Cat::Mn},         {".method", Cat::Method}, {".metadata", Cat::Metadata},
        {".class", Cat::Class}};
    auto it = DECLS.find(l.toks[0].text);
    // Lines with other leading words, such as ops, labels and .body, pass through here without
    // effect. The unknown ones are reported in the second pass.
    if (it == DECLS.end()) return {};
    auto c = static_cast<size_t>(it->second);
    // Constant pool entries are numbered from 1, since index 0 is reserved there; methods,
    // metadata and classes are numbered from 0. The first .string gets 1, the first .method gets
    // 0. Anonymous entries are counted too, which keeps later indices right.
    uint32_t index = it->second <= Cat::Mn ? ++counts_[c] : counts_[c]++;
    // Scalars and strings name nothing else: they are stored now, so that
    // literals added later come after every declared entry.
    if (it->second <= Cat::String) VINDLE_TRY_VOID(define(l));
    // An anonymous entry (".string "x"") has no name.
    if (l.toks.size() >= 2 && l.toks[1].kind == Tok::Kind::Word &&
        !(it->second <= Cat::Double && l.toks.size() == 2)) {
        if (!names_[c].emplace(l.toks[1].text, index).second)
            return err(l.no, "{} '{}' declared twice", CAT_NAMES[c], l.toks[1].text);
    }
    return {};
}

// Appends the entry a directive describes. It must run exactly once per declaring line and in
// source order, because declare has already promised each name the position that the push_back
// here produces.
std::expected<void, std::string> Assembler::define(const Line& l) {
    namespace m = sa::multinames;
    const std::string& d = l.toks[0].text;
    auto& pool = abc_.constant_pool;
    // The value token of a pool declaration: after the name when there is one.
    auto last = [&]() -> const Tok& { return l.toks.back(); };
    if (d == ".abc") {
        Options o = VINDLE_TRY(options(l, 1, 0));
        if (auto it = o.kv.find("minor"); it != o.kv.end())
            abc_.minor_version = static_cast<uint16_t>(VINDLE_TRY(number(it->second[0], l.no)));
        if (auto it = o.kv.find("major"); it != o.kv.end())
            abc_.major_version = static_cast<uint16_t>(VINDLE_TRY(number(it->second[0], l.no)));
    } else if (d == ".int") {
        pool.ints.push_back(static_cast<int32_t>(VINDLE_TRY(number(last(), l.no))));
    } else if (d == ".uint") {
        pool.uints.push_back(static_cast<uint32_t>(VINDLE_TRY(number(last(), l.no))));
    } else if (d == ".double") {
        const std::string& s = last().text;
        double v;
        // bits: gives the 64 bits of the double in hexadecimal, so exact values such as a
        // particular NaN can be written: bits:3FF0000000000000 is 1.0.
        if (s.starts_with("bits:")) {
            uint64_t bits = std::strtoull(s.c_str() + 5, nullptr, 16);
            std::memcpy(&v, &bits, sizeof v);
        } else {
            char* end = nullptr;
            v = std::strtod(s.c_str(), &end);
            if (*end) return err(l.no, "bad double '{}'", s);
        }
        pool.doubles.push_back(v);
    } else if (d == ".string") {
        if (last().kind != Tok::Kind::Str) return err(l.no, ".string needs a quoted text");
        pool.strings.push_back(last().text);
    } else if (d == ".ns") {
        if (l.toks.size() != 4) return err(l.no, ".ns NAME KIND URI");
        namespace n = sa::namespaces;
        const std::string& kind = l.toks[2].text;
        sa::Index<std::string> uri{VINDLE_TRY(ref(Cat::String, l.toks[3], l.no))};
        sa::Namespace ns;
        if (kind == "namespace")
            ns.value = n::Namespace{uri};
        else if (kind == "package")
            ns.value = n::Package{uri};
        else if (kind == "internal")
            ns.value = n::PackageInternal{uri};
        else if (kind == "protected")
            ns.value = n::Protected{uri};
        else if (kind == "explicit")
            ns.value = n::Explicit{uri};
        else if (kind == "staticprotected")
            ns.value = n::StaticProtected{uri};
        else if (kind == "private")
            ns.value = n::Private{uri};
        else
            return err(l.no, "unknown namespace kind '{}'", kind);
        pool.namespaces.push_back(ns);
    } else if (d == ".nsset") {
        // The parentheses are part of the positional tokens, so the loop leaves out the first and
        // the last: "(a b)" yields tokens 0 to 3, of which 1 and 2 are namespaces.
        Options o = VINDLE_TRY(options(l, 2, 1));
        sa::NamespaceSet set;
        for (size_t i = 1; i + 1 < o.positional.size(); ++i)
            set.push_back({VINDLE_TRY(ref(Cat::Ns, o.positional[i], l.no))});
        pool.namespace_sets.push_back(std::move(set));
    } else if (d == ".mn") {
        if (l.toks.size() < 3) return err(l.no, ".mn NAME KIND ...");
        const std::string& kind = l.toks[2].text;
        // Operand i of the multiname, counted after the directive, the name and the kind, which is
        // why 3 is added. A missing operand becomes an error before anything is read past the end
        // of the line.
        auto arg = [&](size_t i, Cat c) -> std::expected<uint32_t, std::string> {
            if (3 + i >= l.toks.size()) return err(l.no, "multiname {} needs more operands", kind);
            return ref(c, l.toks[3 + i], l.no);
        };
        sa::Multiname mn;
        if (kind == "qname")
            mn.value = m::QName{{VINDLE_TRY(arg(0, Cat::Ns))}, {VINDLE_TRY(arg(1, Cat::String))}};
        else if (kind == "qnamea")
            mn.value = m::QNameA{{VINDLE_TRY(arg(0, Cat::Ns))}, {VINDLE_TRY(arg(1, Cat::String))}};
        else if (kind == "rtqname")
            mn.value = m::RTQName{{VINDLE_TRY(arg(0, Cat::String))}};
        else if (kind == "rtqnamea")
            mn.value = m::RTQNameA{{VINDLE_TRY(arg(0, Cat::String))}};
        else if (kind == "rtqnamel")
            mn.value = m::RTQNameL{};
        else if (kind == "rtqnamela")
            mn.value = m::RTQNameLA{};
        else if (kind == "multiname")
            mn.value = m::Multiname{{VINDLE_TRY(arg(1, Cat::NsSet))}, {VINDLE_TRY(arg(0, Cat::String))}};
        else if (kind == "multinamea")
            mn.value = m::MultinameA{{VINDLE_TRY(arg(1, Cat::NsSet))}, {VINDLE_TRY(arg(0, Cat::String))}};
        else if (kind == "multinamel")
            mn.value = m::MultinameL{{VINDLE_TRY(arg(0, Cat::NsSet))}};
        else if (kind == "multinamela")
            mn.value = m::MultinameLA{{VINDLE_TRY(arg(0, Cat::NsSet))}};
        else if (kind == "typename") {
            m::TypeName t;
            t.base_type = {VINDLE_TRY(arg(0, Cat::Mn))};
            // Token 3 is the base type, so the parameter list starts at 4. It is read like the
            // list of a namespace set, without its parentheses.
            Options o = VINDLE_TRY(options(l, 4, 1));
            for (size_t i = 1; i + 1 < o.positional.size(); ++i)
                t.parameters.push_back({VINDLE_TRY(ref(Cat::Mn, o.positional[i], l.no))});
            mn.value = std::move(t);
        } else {
            return err(l.no, "unknown multiname kind '{}'", kind);
        }
        pool.multinames.push_back(std::move(mn));
    } else if (d == ".method") {
        Options o = VINDLE_TRY(options(l, 2, 0));
        sa::Method m;
        m.name = {VINDLE_TRY(opt_ref(Cat::String, o, "name", l.no))};
        m.return_type = {VINDLE_TRY(opt_ref(Cat::Mn, o, "return", l.no))};
        if (auto it = o.kv.find("params"); it != o.kv.end())
            for (const auto& p : it->second)
                m.params.push_back({{VINDLE_TRY(ref(Cat::Mn, p, l.no))}, {}, {}});
        bool has_defaults = false, has_names = false;
        if (auto it = o.kv.find("defaults"); it != o.kv.end()) {
            std::vector<sa::DefaultValue> vals;
            for (size_t i = 0; i < it->second.size();) vals.push_back(VINDLE_TRY(value(it->second, i, l.no)));
            if (vals.size() > m.params.size()) return err(l.no, "more defaults than parameters");
            // Defaults belong to the last parameters: with three parameters and two values, the
            // offset is 3 - 2 = 1, so parameters 1 and 2 receive them and parameter 0 stays
            // required.
            for (size_t i = 0; i < vals.size(); ++i)
                m.params[m.params.size() - vals.size() + i].default_value = vals[i];
            has_defaults = true;
        }
        if (auto it = o.kv.find("names"); it != o.kv.end()) {
            if (it->second.size() != m.params.size()) return err(l.no, "one name per parameter");
            for (size_t i = 0; i < it->second.size(); ++i)
                m.params[i].name = sa::Index<std::string>{VINDLE_TRY(ref(Cat::String, it->second[i], l.no))};
            has_names = true;
        }
        // An explicit flags value replaces the computed bits completely. Without it, only the bits
        // for optional values and parameter names are set, according to which lists are present.
        if (auto it = o.kv.find("flags"); it != o.kv.end())
            m.flags.bits = static_cast<uint8_t>(VINDLE_TRY(number(it->second[0], l.no)));
        else
            m.flags.bits = (has_defaults ? sa::MethodFlags::HAS_OPTIONAL : 0) |
                           (has_names ? sa::MethodFlags::HAS_PARAM_NAMES : 0);
        // Flags written by hand can announce names without a list. Each parameter then gets name
        // index 0, so that its optional name is not left empty.
        if (m.flags.contains(sa::MethodFlags::HAS_PARAM_NAMES) && !has_names)
            for (auto& p : m.params) p.name = sa::Index<std::string>{0};
        abc_.methods.push_back(std::move(m));
    } else if (d == ".metadata") {
        Options o = VINDLE_TRY(options(l, 2, 0));
        sa::Metadata md;
        md.name = {VINDLE_TRY(opt_ref(Cat::String, o, "name", l.no))};
        if (auto it = o.kv.find("items"); it != o.kv.end()) {
            // Keys and values alternate in one flat list, so an odd count would leave the last key
            // without a value and the loop would read past the end.
            if (it->second.size() % 2) return err(l.no, "items come in key-value pairs");
            for (size_t i = 0; i < it->second.size(); i += 2)
                md.items.push_back({{VINDLE_TRY(ref(Cat::String, it->second[i], l.no))},
                                    {VINDLE_TRY(ref(Cat::String, it->second[i + 1], l.no))}});
        }
        abc_.metadata.push_back(std::move(md));
    } else {
        return err(l.no, "unknown directive '{}'", d);
    }
    return {};
}

// ---------------------------------------------------------------------------
// Method bodies

// An op with its operand references still by label.
struct Item {
    int line = 0;
    // Empty for a .raw line, whose bytes are in raw instead. The later steps test op to tell the
    // two forms apart.
    std::optional<sa::Op> op;
    std::vector<uint8_t> raw;
    std::vector<std::string> labels;  // branch targets: one for a branch, default and cases for lookupswitch
    std::vector<bool> label_is_raw;   // "@N": a raw offset instead of a label
    // The byte offset from the start of the code, and the encoded length. Both are filled in once
    // all items have been read, and label resolution depends on them.
    uint32_t pos = 0, size = 0;
};

using OpBuilder = std::function<std::expected<sa::Op, std::string>(const std::vector<Tok>&, Item&)>;

// Relies on the OpCode value being the op's byte. The range covers jump and the conditional
// branches, each with a single offset; lookupswitch lies outside it and is handled separately.
bool is_branch(sa::OpCode k) {
    auto b = static_cast<uint8_t>(k);
    return (b >= 0x0C && b <= 0x1A);
}

// The pops and pushes of an op (for the computed stack size), given the
// multiname pool for run-time name parts.
std::pair<int, int> stack_effect(const sa::Op& op, const sa::AbcFile& abc) {
    using sa::OpCode;
    // Counts the name parts taken from the stack at run time: one for a late namespace or a late
    // name, two when both are late. An index of 0, or one beyond the multinames stored so far,
    // counts as none.
    auto rt = [&](sa::Index<sa::Multiname> i) {
        const auto& p = abc.constant_pool.multinames;
        if (i.value == 0 || i.value > p.size()) return 0;
        namespace m = sa::multinames;
        return std::visit(
            [](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, m::RTQName> || std::is_same_v<T, m::RTQNameA> ||
                              std::is_same_v<T, m::MultinameL> || std::is_same_v<T, m::MultinameLA>)
                    return 1;
                else if constexpr (std::is_same_v<T, m::RTQNameL> || std::is_same_v<T, m::RTQNameLA>)
                    return 2;
                else
                    return 0;
            },
            p[i.value - 1].value);
    };
    auto args = [&](const auto& o) { return static_cast<int>(o.num_args); };
    switch (op.kind()) {
        case OpCode::Throw:
        case OpCode::DxnsLate:
        case OpCode::IfTrue:
        case OpCode::IfFalse:
        case OpCode::LookupSwitch:
        case OpCode::PushWith:
        case OpCode::PushScope:
        case OpCode::Pop:
        case OpCode::ReturnValue:
        case OpCode::SetLocal:
        case OpCode::SetGlobalSlot: return {1, 0};
        case OpCode::IfNLt:
        case OpCode::IfNLe:
        case OpCode::IfNGt:
        case OpCode::IfNGe:
        case OpCode::IfEq:
        case OpCode::IfNe:
        case OpCode::IfLt:
        case OpCode::IfLe:
        case OpCode::IfGt:
        case OpCode::IfGe:
        case OpCode::IfStrictEq:
        case OpCode::IfStrictNe:
        case OpCode::Si8:
        case OpCode::Si16:
        case OpCode::Si32:
        case OpCode::Sf32:
        case OpCode::Sf64:
        case OpCode::SetSlot: return {2, 0};
        case OpCode::GetSuper: return {1 + rt(op.get<sa::ops::GetSuper>().index), 1};
        case OpCode::SetSuper: return {2 + rt(op.get<sa::ops::SetSuper>().index), 0};
        case OpCode::NextName:
        case OpCode::NextValue:
        case OpCode::HasNext: return {2, 1};
        case OpCode::PushNull:
        case OpCode::PushUndefined:
        case OpCode::PushByte:
        case OpCode::PushShort:
        case OpCode::PushTrue:
        case OpCode::PushFalse:
        case OpCode::PushNaN:
        case OpCode::PushString:
        case OpCode::PushInt:
        case OpCode::PushUint:
        case OpCode::PushDouble:
        case OpCode::PushNamespace:
        case OpCode::HasNext2:
        case OpCode::NewFunction:
        case OpCode::NewActivation:
        case OpCode::NewCatch:
        case OpCode::FindDef:
        case OpCode::GetLex:
        case OpCode::GetLocal:
        case OpCode::GetGlobalScope:
        case OpCode::GetScopeObject:
        case OpCode::GetOuterScope:
        case OpCode::GetGlobalSlot: return {0, 1};
        case OpCode::Dup: return {1, 2};
        case OpCode::Swap: return {2, 2};
        // The 2 stands for the function and its receiver, which lie below the arguments: a call
        // with 3 arguments takes 5 values and leaves 1.
        case OpCode::Call: return {args(op.get<sa::ops::Call>()) + 2, 1};
        case OpCode::Construct: return {args(op.get<sa::ops::Construct>()) + 1, 1};
        case OpCode::CallMethod: return {args(op.get<sa::ops::CallMethod>()) + 1, 1};
        case OpCode::CallStatic: return {args(op.get<sa::ops::CallStatic>()) + 1, 1};
        case OpCode::CallSuper: {
            auto& o = op.get<sa::ops::CallSuper>();
            return {args(o) + 1 + rt(o.index), 1};
        }
        case OpCode::CallProperty: {
            // The object comes first, then any run-time name parts, then the arguments. With 2
            // arguments and a multiname of kind MultinameL that makes 2 + 1 + 1 = 4 pops.
            auto& o = op.get<sa::ops::CallProperty>();
            return {args(o) + 1 + rt(o.index), 1};
        }
        case OpCode::CallPropLex: {
            auto& o = op.get<sa::ops::CallPropLex>();
            return {args(o) + 1 + rt(o.index), 1};
        }
        case OpCode::ConstructProp: {
            auto& o = op.get<sa::ops::ConstructProp>();
            return {args(o) + 1 + rt(o.index), 1};
        }
        case OpCode::CallSuperVoid: {
            auto& o = op.get<sa::ops::CallSuperVoid>();
            return {args(o) + 1 + rt(o.index), 0};
        }
        case OpCode::CallPropVoid: {
            auto& o = op.get<sa::ops::CallPropVoid>();
            return {args(o) + 1 + rt(o.index), 0};
        }
        case OpCode::ConstructSuper: return {args(op.get<sa::ops::ConstructSuper>()) + 1, 0};
        case OpCode::ApplyType: return {args(op.get<sa::ops::ApplyType>()) + 1, 1};
        // Each property is a name and a value, so 3 properties take 6 entries.
        case OpCode::NewObject: return {2 * args(op.get<sa::ops::NewObject>()), 1};
        case OpCode::NewArray: return {args(op.get<sa::ops::NewArray>()), 1};
        case OpCode::GetDescendants: return {1 + rt(op.get<sa::ops::GetDescendants>().index), 1};
        case OpCode::FindPropStrict: return {rt(op.get<sa::ops::FindPropStrict>().index), 1};
        case OpCode::FindProperty: return {rt(op.get<sa::ops::FindProperty>().index), 1};
        case OpCode::SetProperty: return {2 + rt(op.get<sa::ops::SetProperty>().index), 0};
        case OpCode::InitProperty: return {2 + rt(op.get<sa::ops::InitProperty>().index), 0};
        case OpCode::GetProperty: return {1 + rt(op.get<sa::ops::GetProperty>().index), 1};
        case OpCode::DeleteProperty: return {1 + rt(op.get<sa::ops::DeleteProperty>().index), 1};
        case OpCode::AsTypeLate:
        case OpCode::IsTypeLate:
        case OpCode::Add:
        case OpCode::Subtract:
        case OpCode::Multiply:
        case OpCode::Divide:
        case OpCode::Modulo:
        case OpCode::LShift:
        case OpCode::RShift:
        case OpCode::URShift:
        case OpCode::BitAnd:
        case OpCode::BitOr:
        case OpCode::BitXor:
        case OpCode::Equals:
        case OpCode::StrictEquals:
        case OpCode::LessThan:
        case OpCode::LessEquals:
        case OpCode::GreaterThan:
        case OpCode::GreaterEquals:
        case OpCode::InstanceOf:
        case OpCode::In:
        case OpCode::AddI:
        case OpCode::SubtractI:
        case OpCode::MultiplyI: return {2, 1};
        case OpCode::Li8:
        case OpCode::Li16:
        case OpCode::Li32:
        case OpCode::Lf32:
        case OpCode::Lf64:
        case OpCode::Sxi1:
        case OpCode::Sxi8:
        case OpCode::Sxi16:
        case OpCode::NewClass:
        case OpCode::GetSlot:
        case OpCode::ConvertS:
        case OpCode::EscXElem:
        case OpCode::EscXAttr:
        case OpCode::ConvertI:
        case OpCode::ConvertU:
        case OpCode::ConvertD:
        case OpCode::ConvertB:
        case OpCode::ConvertO:
        case OpCode::CheckFilter:
        case OpCode::Coerce:
        case OpCode::CoerceB:
        case OpCode::CoerceA:
        case OpCode::CoerceI:
        case OpCode::CoerceD:
        case OpCode::CoerceS:
        case OpCode::AsType:
        case OpCode::CoerceU:
        case OpCode::CoerceO:
        case OpCode::Negate:
        case OpCode::Increment:
        case OpCode::Decrement:
        case OpCode::TypeOf:
        case OpCode::Not:
        case OpCode::BitNot:
        case OpCode::IsType:
        case OpCode::IncrementI:
        case OpCode::DecrementI:
        case OpCode::NegateI: return {1, 1};
        // Jump, local-register ops without a stack operand and the remaining ops leave the depth
        // as it was. An op added to the set without a case of its own would also land here and
        // make the computed max_stack wrong if it moves the stack.
        default: return {0, 0};
    }
}

// True when the op after this one is not reached by falling through. Jump and lookupswitch
// continue elsewhere, and body follows their targets separately.
bool ends_flow(sa::OpCode k) {
    using sa::OpCode;
    return k == OpCode::Jump || k == OpCode::ReturnVoid || k == OpCode::ReturnValue || k == OpCode::Throw ||
           k == OpCode::LookupSwitch;
}

// The registers an op names (for the computed local count).
std::optional<uint32_t> register_of(const sa::Op& op) {
    using sa::OpCode;
    switch (op.kind()) {
        case OpCode::GetLocal: return op.get<sa::ops::GetLocal>().index;
        case OpCode::SetLocal: return op.get<sa::ops::SetLocal>().index;
        case OpCode::Kill: return op.get<sa::ops::Kill>().index;
        case OpCode::IncLocal: return op.get<sa::ops::IncLocal>().index;
        case OpCode::DecLocal: return op.get<sa::ops::DecLocal>().index;
        case OpCode::IncLocalI: return op.get<sa::ops::IncLocalI>().index;
        case OpCode::DecLocalI: return op.get<sa::ops::DecLocalI>().index;
        case OpCode::HasNext2: {
            auto& o = op.get<sa::ops::HasNext2>();
            // The larger of the two is enough, since the caller only looks for the highest
            // register used.
            return std::max(o.object_register, o.index_register);
        }
        default: return std::nullopt;
    }
}

// Assembles lines[i] up to its .end and returns the index of that .end line, from which run
// continues. The steps depend on one another: read items, assign positions, resolve labels, write
// code, then compute limits from the resolved offsets.
std::expected<size_t, std::string> Assembler::body(const std::vector<Line>& lines, size_t i) {
    const Line& head = lines[i];
    Options ho = VINDLE_TRY(options(head, 1, 1));
    if (ho.positional.empty()) return err(head.no, ".body needs a method");
    sa::MethodBody b;
    b.method = {VINDLE_TRY(ref(Cat::Method, ho.positional[0], head.no))};
    std::vector<Item> items;
    std::map<std::string, uint32_t> labels;
    std::vector<std::string> pending_labels;
    // Keeps the label names of an exception range until the layout is known. The type and name
    // references do not depend on positions and are resolved at once.
    struct Try {
        int line;
        std::string from, to, target;
        uint32_t type, name;
    };
    std::vector<Try> tries;

    // The op table: mnemonic to kind and operand layout.
    enum class Layout : uint8_t {
        NONE,
        OFFSET,
        U30,
        U8,
        BYTE,
        SHORT,
        INDEX,
        INDEX_ARGS,
        U30_ARGS,
        HAS_NEXT2,
        LOOKUP_SWITCH,
        DEBUG
    };
    struct OpInfo {
        sa::OpCode kind;
        Layout layout;
        Cat cat;
    };
    // Built once, on the first body, from the same op list that make_op uses, so mnemonics and
    // constructors cannot drift apart. Each layout macro expands to two initialisers, the Layout
    // and the Cat.
    static const std::map<std::string, OpInfo> OPS = [] {
        using namespace vindle::swf::avm2;
        std::map<std::string, OpInfo> m;
#define ABCASM_CAT_Multiname Cat::Mn
#define ABCASM_CAT_std__string Cat::String
#define ABCASM_LAYOUT_NONE Layout::NONE, Cat::COUNT
#define ABCASM_LAYOUT_OFFSET Layout::OFFSET, Cat::COUNT
#define ABCASM_LAYOUT_U30(f) Layout::U30, Cat::COUNT
#define ABCASM_LAYOUT_U8(f) Layout::U8, Cat::COUNT
#define ABCASM_LAYOUT_BYTE Layout::BYTE, Cat::COUNT
#define ABCASM_LAYOUT_SHORT Layout::SHORT, Cat::COUNT
#define ABCASM_LAYOUT_INDEX(T) Layout::INDEX, cat_of<T>()
#define ABCASM_LAYOUT_INDEX_ARGS(T) Layout::INDEX_ARGS, cat_of<T>()
#define ABCASM_LAYOUT_U30_ARGS Layout::U30_ARGS, Cat::COUNT
#define ABCASM_LAYOUT_HAS_NEXT2 Layout::HAS_NEXT2, Cat::COUNT
#define ABCASM_LAYOUT_LOOKUP_SWITCH Layout::LOOKUP_SWITCH, Cat::COUNT
#define ABCASM_LAYOUT_DEBUG Layout::DEBUG, Cat::COUNT
#define ABCASM_OP(name, byte, mnemonic, operands, pops, pushes) \
    m[mnemonic] = OpInfo{sa::OpCode::name, ABCASM_LAYOUT_##operands};
        VINDLE_AVM2_OPS(ABCASM_OP)
        return m;
    }();

    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
        const Line& l = lines[j];
        const std::vector<Tok>& t = l.toks;
        const std::string& w = t[0].text;
        if (w == ".end") break;
        if (t.size() == 1 && t[0].kind == Tok::Kind::Word && w.size() > 1 && w.back() == ':') {
            std::string name = w.substr(0, w.size() - 1);
            if (labels.contains(name) ||
                std::find(pending_labels.begin(), pending_labels.end(), name) != pending_labels.end())
                return err(l.no, "label '{}' defined twice", name);
            // A label waits here until the next op or .raw line gives it an item. Several labels
            // may wait together and then share one position.
            pending_labels.push_back(name);
            continue;
        }
        if (w == "trait") {
            // Trait lines, like .try lines, add no item. They do not use up waiting labels and
            // take no room in the code.
            b.traits.push_back(VINDLE_TRY(trait(l, 1)));
            continue;
        }
        if (w == ".try") {
            Options o = VINDLE_TRY(options(l, 1, 3));
            if (o.positional.size() != 3) return err(l.no, ".try FROM TO TARGET");
            tries.push_back({l.no, o.positional[0].text, o.positional[1].text, o.positional[2].text,
                             VINDLE_TRY(opt_ref(Cat::Mn, o, "type", l.no)),
                             VINDLE_TRY(opt_ref(Cat::Mn, o, "name", l.no))});
            continue;
        }
        Item item;
        item.line = l.no;
        if (w == ".raw") {
            for (size_t k = 1; k < t.size(); ++k)
                item.raw.push_back(static_cast<uint8_t>(VINDLE_TRY(number(t[k], l.no))));
        } else {
            std::string mnemonic = w;
            std::optional<uint32_t> short_reg;
            // getlocal_2 is read as getlocal with register 2. The prefix has 9 characters and one
            // digit follows, so the length must be 10, and substr(0, 8) cuts off the underscore
            // and the digit.
            if ((mnemonic.starts_with("getlocal_") || mnemonic.starts_with("setlocal_")) &&
                mnemonic.size() == 10 && mnemonic[9] >= '0' && mnemonic[9] <= '3') {
                short_reg = static_cast<uint32_t>(mnemonic[9] - '0');
                mnemonic = mnemonic.substr(0, 8);
            }
            auto it = OPS.find(mnemonic);
            if (it == OPS.end()) return err(l.no, "unknown op '{}'", w);
            const OpInfo& info = it->second;
            auto operand = [&](size_t k) -> std::expected<const Tok*, std::string> {
                if (k + 1 >= t.size()) return err(l.no, "{} needs more operands", w);
                // Token 0 is the mnemonic, so operand k is token k + 1.
                return &t[k + 1];
            };
            auto num = [&](size_t k) -> std::expected<uint32_t, std::string> {
                const Tok* tok = VINDLE_TRY(operand(k));
                // Wraps to 32 bits, so pushbyte -1 passes 0xFFFFFFFF on to make_op, which narrows
                // it to the op's own width.
                return static_cast<uint32_t>(VINDLE_TRY(number(*tok, l.no)));
            };
            auto target = [&](const Tok& tok) {
                item.labels.push_back(tok.text);
                item.label_is_raw.push_back(tok.text.starts_with('@'));
            };
            sa::Op op;
            switch (info.layout) {
                case Layout::NONE: op = make_op(info.kind, 0, 0); break;
                case Layout::OFFSET:
                    // The offset stays 0 for now, because the label may stand further down and
                    // positions are not known until every item has been read.
                    target(*VINDLE_TRY(operand(0)));
                    op = make_op(info.kind, 0, 0);
                    break;
                case Layout::U30:
                case Layout::U8:
                case Layout::BYTE:
                case Layout::SHORT:
                    op = make_op(info.kind, short_reg ? *short_reg : VINDLE_TRY(num(0)), 0);
                    break;
                case Layout::INDEX: {
                    const Tok* tok = VINDLE_TRY(operand(0));
                    uint32_t idx;
                    // This operand has no name table behind it, so it is read as a number, with or
                    // without the leading #.
                    if (info.cat == Cat::COUNT)
                        idx = static_cast<uint32_t>(VINDLE_TRY(number(
                            tok->text.starts_with('#') ? Tok{Tok::Kind::Word, tok->text.substr(1)} : *tok,
                            l.no)));
                    else
                        idx = VINDLE_TRY(ref(info.cat, *tok, l.no));
                    op = make_op(info.kind, idx, 0);
                    break;
                }
                case Layout::INDEX_ARGS: {
                    uint32_t idx = VINDLE_TRY(ref(info.cat, *VINDLE_TRY(operand(0)), l.no));
                    op = make_op(info.kind, idx, VINDLE_TRY(num(1)));
                    break;
                }
                case Layout::U30_ARGS:
                case Layout::HAS_NEXT2:
                    op = make_op(info.kind, VINDLE_TRY(num(0)), VINDLE_TRY(num(1)));
                    break;
                case Layout::LOOKUP_SWITCH: {
                    // The default goes into labels first and the cases follow, which the resolving
                    // loop relies on. "lookupswitch D (A B)" gives the labels D, A, B and two
                    // cases.
                    target(*VINDLE_TRY(operand(0)));
                    size_t k = 2;
                    if (k >= t.size() || t[k].kind != Tok::Kind::LParen)
                        return err(l.no, "lookupswitch DEFAULT (CASES...)");
                    size_t cases = 0;
                    for (++k; k < t.size() && t[k].kind != Tok::Kind::RParen; ++k, ++cases) target(t[k]);
                    if (cases == 0) return err(l.no, "lookupswitch needs at least one case");
                    // The table gets its full number of cases now, with zeros as offsets, because
                    // the encoded size depends on that number and the layout step measures the op
                    // before labels are resolved.
                    op = sa::ops::LookupSwitch{
                        swf::Box<sa::LookupSwitch>(sa::LookupSwitch{0, std::vector<int32_t>(cases, 0)})};
                    break;
                }
                case Layout::DEBUG: {
                    uint32_t kind = VINDLE_TRY(num(0));
                    uint32_t name = VINDLE_TRY(ref(Cat::String, *VINDLE_TRY(operand(1)), l.no));
                    op = sa::ops::Debug{kind != 0, {name}, static_cast<uint8_t>(VINDLE_TRY(num(2)))};
                    break;
                }
            }
            item.op = std::move(op);
        }
        items.push_back(std::move(item));
        // Remember which labels precede this item.
        for (auto& name : pending_labels) label_items_[name] = items.size() - 1;
        pending_labels.clear();
    }
    if (j >= lines.size()) return err(head.no, ".body without .end");

    // Layout: op sizes do not depend on label values.
    uint32_t pos = 0;
    for (auto& it : items) {
        // A running sum of sizes: items of 1, 4 and 2 bytes stand at 0, 1 and 5, and pos ends at
        // 7, the length of the code.
        it.pos = pos;
        it.size = it.op ? static_cast<uint32_t>(swf::avm2::write::op_length(*it.op))
                        : static_cast<uint32_t>(it.raw.size());
        pos += it.size;
    }
    for (auto& [name, idx] : label_items_) labels[name] = items[idx].pos;
    // Such labels have no item after them but are still useful, for instance as the end of a .try
    // range that reaches the last op.
    for (auto& name : pending_labels) labels[name] = pos;  // labels at the end of the code
    // The map belongs to the Assembler, so it is emptied here to keep these labels out of the next
    // body.
    label_items_.clear();
    // Gives the distance from base to a label, negative for a backward target. A name with @ is
    // taken as the finished offset and ignores base, which lets a text state an offset that
    // matches no label.
    auto resolve = [&](const std::string& name, int line,
                       uint32_t base) -> std::expected<int32_t, std::string> {
        if (name.starts_with('@')) {
            auto v = parse_int(name.substr(1));
            if (!v) return err(line, "bad raw offset '{}'", name);
            return static_cast<int32_t>(*v);
        }
        auto it = labels.find(name);
        if (it == labels.end()) return err(line, "no label '{}'", name);
        return static_cast<int32_t>(static_cast<int64_t>(it->second) - base);
    };
    // Exception entries hold positions counted from the start of the code rather than distances,
    // so no base is subtracted.
    auto absolute = [&](const std::string& name, int line) -> std::expected<uint32_t, std::string> {
        if (name.starts_with('@')) {
            auto v = parse_int(name.substr(1));
            if (!v) return err(line, "bad raw offset '{}'", name);
            return static_cast<uint32_t>(*v);
        }
        auto it = labels.find(name);
        if (it == labels.end()) return err(line, "no label '{}'", name);
        return it->second;
    };
    swf::avm2::write::Writer w;
    for (auto& it : items) {
        if (!it.op) {
            w.write_bytes(it.raw);
            continue;
        }
        if (auto* sw = it.op->get_if<sa::ops::LookupSwitch>()) {
            // Offsets from the start of the lookupswitch.
            sw->lookupswitch->default_offset = VINDLE_TRY(resolve(it.labels[0], it.line, it.pos));
            for (size_t k = 1; k < it.labels.size(); ++k)
                sw->lookupswitch->case_offsets[k - 1] = VINDLE_TRY(resolve(it.labels[k], it.line, it.pos));
        } else if (!it.labels.empty()) {
            // A branch counts from the op after it, a lookupswitch from its own start. A 4-byte
            // jump at 10 to a label at 20 stores 20 - 14 = 6, while a lookupswitch at 10 with the
            // same target stores 10.
            int32_t off = VINDLE_TRY(resolve(it.labels[0], it.line, it.pos + it.size));
            set_offset(*it.op, off);
        }
        swf::avm2::write::write_op(w, *it.op);
    }
    b.code = std::move(w.output());
    for (const auto& t : tries)
        b.exceptions.push_back({VINDLE_TRY(absolute(t.from, t.line)),
                                VINDLE_TRY(absolute(t.to, t.line)),
                                VINDLE_TRY(absolute(t.target, t.line)),
                                {t.type},
                                {t.name}});

    // Sizes given, else computed.
    auto given = [&](const char* key) -> std::expected<std::optional<uint32_t>, std::string> {
        auto it = ho.kv.find(key);
        if (it == ho.kv.end()) return std::nullopt;
        return static_cast<uint32_t>(VINDLE_TRY(number(it->second[0], head.no)));
    };
    auto max_stack = VINDLE_TRY(given("max_stack"));
    auto locals = VINDLE_TRY(given("locals"));
    auto init_scope = VINDLE_TRY(given("init_scope"));
    auto max_scope = VINDLE_TRY(given("max_scope"));
    b.init_scope_depth = init_scope.value_or(0);
    // One missing limit is enough to run the walk, and a limit given in the text still wins over
    // the computed one. Code that the walk never reaches adds nothing to either.
    if (!max_stack || !max_scope) {
        // Depths at each item, following the flow from the start and every handler.
        std::map<uint32_t, size_t> at;
        // Targets are byte positions, so this map leads back to the items. A .raw line without
        // bytes shares its position with the next item, and the later item takes the entry.
        for (size_t k = 0; k < items.size(); ++k) at[items[k].pos] = k;
        std::vector<std::optional<std::pair<int, int>>> depth(items.size());
        std::vector<size_t> work;
        int best_stack = 0, best_scope = 0;
        auto enter = [&](uint32_t p, int s, int sc) {
            auto it = at.find(p);
            // A position that starts no item, such as the end of the code or a raw offset into the
            // middle of an op, ends that path quietly.
            if (it == at.end()) return;
            // The first depths that reach an op are its depths (as the verifier
            // requires them to agree); a loop is walked once.
            auto& d = depth[it->second];
            if (d) return;
            d = std::pair{s, sc};
            work.push_back(it->second);
        };
        enter(0, 0, 0);
        // A handler starts with the caught exception as the one value on the stack and with an
        // empty scope stack.
        for (const auto& e : b.exceptions) enter(e.target_offset, 1, 0);
        while (!work.empty()) {
            size_t k = work.back();
            work.pop_back();
            auto [s, sc] = *depth[k];
            const Item& it = items[k];
            if (!it.op) {
                // The effect of raw bytes is unknown, so the depths pass over them unchanged. A
                // body whose raw bytes move the stack should state its limits itself.
                enter(it.pos + it.size, s, sc);
                continue;
            }
            auto [pops, pushes] = stack_effect(*it.op, abc_);
            // The clamp keeps code that takes more than it has from driving the depth below zero:
            // with s = 1 and an op that pops 2 and pushes 1, after is 1.
            int after = std::max(0, s - pops) + pushes;
            best_stack = std::max({best_stack, s, after});
            auto kind = it.op->kind();
            int nsc = sc + (kind == sa::OpCode::PushScope || kind == sa::OpCode::PushWith ? 1 : 0) -
                      (kind == sa::OpCode::PopScope && sc > 0 ? 1 : 0);
            best_scope = std::max(best_scope, nsc);
            if (const auto* sw = it.op->get_if<sa::ops::LookupSwitch>()) {
                // The offsets are read from the op itself, after they were resolved, so raw @
                // offsets are followed in the same way as labels.
                enter(static_cast<uint32_t>(it.pos + sw->lookupswitch->default_offset), after, nsc);
                for (int32_t c : sw->lookupswitch->case_offsets)
                    enter(static_cast<uint32_t>(it.pos + c), after, nsc);
            } else if (is_branch(kind)) {
                enter(static_cast<uint32_t>(static_cast<int64_t>(it.pos + it.size) + branch_offset(*it.op)),
                      after, nsc);
            }
            // A conditional branch enters both its target and the next op; a jump enters only its
            // target.
            if (!ends_flow(kind)) enter(it.pos + it.size, after, nsc);
        }
        b.max_stack = max_stack.value_or(static_cast<uint32_t>(best_stack));
        // The walk counts scopes from zero, so the initial depth is added: 2 initial scopes and at
        // most 3 pushed give 5. A max_scope in the text is taken as the full figure, without this
        // addition.
        b.max_scope_depth = max_scope.value_or(b.init_scope_depth + static_cast<uint32_t>(best_scope));
    }
    if (max_stack) b.max_stack = *max_stack;
    if (max_scope) b.max_scope_depth = *max_scope;
    if (locals) {
        b.num_locals = *locals;
    } else {
        // Register 0 holds the receiver, the parameters follow, and one more is needed for a rest
        // or arguments array. Two parameters and a rest array give 1 + 2 + 1 = 4; a setlocal 6
        // then raises the count to 7.
        uint32_t n = 1;
        // abc_.methods grows in source order during this pass, so the .method line has to stand
        // above its .body for the parameters to be counted here and for the link made further
        // down.
        if (b.method.value < abc_.methods.size()) {
            const auto& m = abc_.methods[b.method.value];
            n += static_cast<uint32_t>(m.params.size());
            if (m.flags.contains(sa::MethodFlags::NEED_REST) ||
                m.flags.contains(sa::MethodFlags::NEED_ARGUMENTS))
                ++n;
        }
        for (const auto& it : items)
            if (it.op)
                if (auto r = register_of(*it.op)) n = std::max(n, *r + 1);
        b.num_locals = n;
    }
    uint32_t body_index = static_cast<uint32_t>(abc_.method_bodies.size());
    // The first body of a method is the one linked to it. Further bodies are still stored, and a
    // raw method index outside the list leaves the link unset.
    if (b.method.value < abc_.methods.size() && !abc_.methods[b.method.value].body)
        abc_.methods[b.method.value].body = sa::Index<sa::MethodBody>{body_index};
    abc_.method_bodies.push_back(std::move(b));
    return j;
}

Result Assembler::run(std::string_view text) {
    auto lines = VINDLE_TRY(tokenize(text));
    // Default version numbers, set before any line is handled so that an .abc line can replace
    // either of them.
    abc_.minor_version = 16;
    abc_.major_version = 46;
    // This pass must finish before the next one starts: it makes forward references possible, and
    // it stores all declared scalars and strings before ref can append literals behind them.
    for (const auto& l : lines) VINDLE_TRY_VOID(declare(l));
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const std::string& d = l.toks[0].text;
        if (d == ".class") {
            Options o = VINDLE_TRY(options(l, 2, 0));
            sa::Instance in;
            sa::Class c;
            in.name = {VINDLE_TRY(opt_ref(Cat::Mn, o, "name", l.no))};
            in.super_name = {VINDLE_TRY(opt_ref(Cat::Mn, o, "super", l.no))};
            in.is_sealed = o.flags.erase("sealed") > 0;
            in.is_final = o.flags.erase("final") > 0;
            in.is_interface = o.flags.erase("interface") > 0;
            if (!o.flags.empty()) return err(l.no, "unknown class flag '{}'", *o.flags.begin());
            // The field is set only when the option is present, so a class without a protected
            // namespace stays distinct from one that names index 0.
            if (o.kv.contains("protected"))
                in.protected_namespace =
                    sa::Index<sa::Namespace>{VINDLE_TRY(opt_ref(Cat::Ns, o, "protected", l.no))};
            if (auto it = o.kv.find("interfaces"); it != o.kv.end())
                for (const auto& t : it->second) in.interfaces.push_back({VINDLE_TRY(ref(Cat::Mn, t, l.no))});
            in.init_method = {VINDLE_TRY(opt_ref(Cat::Method, o, "iinit", l.no))};
            c.init_method = {VINDLE_TRY(opt_ref(Cat::Method, o, "cinit", l.no))};
            size_t j = i + 1;
            for (; j < lines.size() && lines[j].toks[0].text != ".end"; ++j) {
                const std::string& w = lines[j].toks[0].text;
                if (w == "itrait")
                    in.traits.push_back(VINDLE_TRY(trait(lines[j], 1)));
                else if (w == "ctrait")
                    c.traits.push_back(VINDLE_TRY(trait(lines[j], 1)));
                else
                    return err(lines[j].no, "expected itrait, ctrait or .end");
            }
            if (j >= lines.size()) return err(l.no, ".class without .end");
            // An instance and its class are two halves of one entry joined by their position, so
            // they are always appended together. Appending only after .end was found also keeps
            // the order that declare counted.
            abc_.instances.push_back(std::move(in));
            abc_.classes.push_back(std::move(c));
            // j is at the .end line, and the loop's ++i steps past it. The script branch and body
            // do the same, so the inner lines never reach define.
            i = j;
        } else if (d == ".script") {
            Options o = VINDLE_TRY(options(l, 1, 0));
            sa::Script s;
            s.init_method = {VINDLE_TRY(opt_ref(Cat::Method, o, "init", l.no))};
            size_t j = i + 1;
            for (; j < lines.size() && lines[j].toks[0].text != ".end"; ++j) {
                if (lines[j].toks[0].text != "trait") return err(lines[j].no, "expected trait or .end");
                s.traits.push_back(VINDLE_TRY(trait(lines[j], 1)));
            }
            if (j >= lines.size()) return err(l.no, ".script without .end");
            abc_.scripts.push_back(std::move(s));
            i = j;
        } else if (d == ".body") {
            i = VINDLE_TRY(body(lines, i));
        } else {
            static const std::set<std::string> EARLY = {".int", ".uint", ".double", ".string"};
            // The first pass has already stored these. Defining them again would add second copies
            // to the pools, so they are passed over here, and everything else, including unknown
            // directives, goes to define.
            if (!EARLY.contains(d)) VINDLE_TRY_VOID(define(l));
        }
    }
    return std::move(abc_);
}

}  // namespace

Result assemble(std::string_view text) {
    // A fresh Assembler for each call keeps names and counters of one text out of the next.
    Assembler a;
    return a.run(text);
}

}  // namespace vindle::abcasm
