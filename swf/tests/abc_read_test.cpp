// The ABC file reader on hand-built files: the integer encodings, every
// section's layout and kind tables, the linking of bodies to methods, the
// structural errors, hostile counts and the index accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "swf/avm2/read.hpp"
#include "swf/error.hpp"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a predefined macro, while Clang can be asked through
// __has_feature. That question sits in a nested #if because a preprocessor without __has_feature
// could not parse the call, even behind a defined() test on the same line.
#define VINDLE_ABC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINDLE_ABC_ASAN 1
#endif
#endif
#ifdef VINDLE_ABC_ASAN
// From the sanitizer runtime's allocator interface (the header is not shipped
// with every compiler): hooks called on every allocation and free.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace vindle::swf::avm2 {
namespace {

using read::Reader;
using Bytes = std::vector<uint8_t>;

// Writes ABC bytes field by field.
struct Abc {
    // The bytes written so far. The writers append here and return the same object, so calls chain
    // in file order. Nothing checks that the sequence forms a valid file, which is what lets the
    // tests build broken ones.
    Bytes b;
    Abc& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Abc& raw(std::initializer_list<uint8_t> v) {
        b.insert(b.end(), v);
        return *this;
    }
    // Writes the low seven bits first and sets the top bit while more follow, so 300 becomes 0xAC
    // 0x02. The do-while makes zero take one byte. Values above 30 bits are written whole:
    // 0xFFFFFFFF becomes FF FF FF FF 0F.
    Abc& u30(uint32_t v) {
        do {
            uint8_t byte = v & 0x7F;
            v >>= 7;
            b.push_back(v ? (byte | 0x80) : byte);
        } while (v);
        return *this;
    }
    // Version 46.16.
    Abc& header() { return raw({0x10, 0x00, 0x2E, 0x00}); }
    // `n` empty sections (a zero count each).
    Abc& zeros(int n) {
        for (int i = 0; i < n; ++i) b.push_back(0);
        return *this;
    }
    // One zero count for each of the seven pool sections, in file order: ints, uints, doubles,
    // strings, namespaces, namespace sets and multinames.
    Abc& empty_pool() { return zeros(7); }
};

read::Result<AbcFile> read_abc(const Bytes& b) { return Reader(b).read(); }

// A file that parses gives a fixed text instead of stopping the test, so an unexpected success
// shows up as an ordinary mismatch in the comparison.
std::string error_text(const Bytes& b) {
    auto f = read_abc(b);
    if (f) return "(no error)";
    return to_string(f.error());
}

// A file whose only method has the given signature bytes.
Bytes with_method(std::initializer_list<uint8_t> method) {
    // The signature bytes are the parameter count, return type, parameter types, name and flags,
    // then whatever the flags call for. The four zeros after them are the counts of metadata,
    // classes, scripts and bodies.
    return Abc().header().empty_pool().u30(1).raw(method).zeros(4).b;
}

// A file with one class (instance with no traits and one class-side trait).
Bytes with_class_trait(std::initializer_list<uint8_t> trait) {
    Abc a;
    a.header().empty_pool().zeros(2);  // methods, metadata
    // This single count serves two lists: the instance records come first and the class records
    // follow them, with no count of their own.
    a.u30(1);                          // one class
    a.raw({1, 0, 0x00})
        .zeros(1)
        .u30(0)
        .zeros(1);               // instance: name 1, super 0, flags, no interfaces, init 0, no traits
    a.u30(0).u30(1).raw(trait);  // class: init 0, one trait
    a.zeros(2);                  // scripts, bodies
    return a.b;
}

TEST(AbcRead, EmptyFileAndVersions) {
    // Twelve counts make up a whole file: seven for the pool, then methods, metadata, classes,
    // scripts and bodies.
    Bytes b = Abc().header().zeros(12).b;
    auto f = read_abc(b);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->major_version, 46);
    EXPECT_EQ(f->minor_version, 16);
    EXPECT_EQ(*f, (AbcFile{46, 16, {}, {}, {}, {}, {}, {}, {}}));
    // Further bytes are ignored, and so is any version.
    b.insert(b.end(), {0xFF, 0x00, 0x07});
    // Byte 2 is the low byte of the major version, since the minor version comes first and both
    // are little-endian.
    b[2] = 0x99;
    auto g = read_abc(b);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->major_version, 0x99);
}

TEST(AbcRead, ShortInputFailsWithEof) {
    // The last input has eleven of the twelve counts, so it fails at the count of method bodies.
    // An absent count is therefore an error and not an empty section.
    for (Bytes b : {Bytes{}, Bytes{0x10}, Bytes{0x10, 0x00, 0x2E}, Bytes{0x10, 0x00, 0x2E, 0x00},
                    Abc().header().zeros(11).b}) {
        auto f = read_abc(b);
        ASSERT_FALSE(f) << b.size();
        EXPECT_EQ(to_string(f.error()), "Unexpected end of bytecode");
        EXPECT_TRUE(f.error().is_unexpected_eof());
    }
    // Wrapped in the SWF error.
    auto f = read_abc({});
    EXPECT_EQ(swf::Error(f.error()).to_string(), "Error parsing ABC: Unexpected end of bytecode");
}

TEST(AbcRead, VariableLengthIntegers) {
    struct Case {
        Bytes in;
        uint32_t value;
        size_t consumed;
    };
    // Each byte adds seven bits, lowest first: 0xB9 0x60 is 0x39 + 0x60 * 128 = 57 + 12288 =
    // 12345, or 0x3039. A fifth byte sits at bit 28, so just four of its bits fit in 32. In the
    // row ending in 0x7F they give 0xF0000001, and in the row ending in 0x10 they are all zero.
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x7F, 0x55}, 127, 1},
        {{0x80, 0x01}, 128, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0xFFFFFFFF, 5},  // the fifth byte ends it whatever its top bit
        {{0x80, 0x80, 0x80, 0x80, 0x80}, 0, 5},
        {{0x81, 0x80, 0x80, 0x80, 0x7F}, 0xF0000001, 5},  // only the fifth byte's low 4 bits land
        {{0x80, 0x80, 0x80, 0x80, 0x10}, 0, 5},
        {{0xB9, 0x60}, 0x3039, 2},
    };
    for (const Case& c : cases) {
        Reader r(c.in);
        auto v = r.read_u30();
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, c.value);
        // Some rows have a byte left over after the integer. This check proves that it is left for
        // the next field.
        EXPECT_EQ(c.in.size() - r.remaining(), c.consumed);
        // The same bytes through the short path (nothing after them).
        Reader exact(std::span<const uint8_t>(c.in).first(c.consumed));
        EXPECT_EQ(exact.read_u30(), c.value);
    }
    // Apart from the empty input, these end on a byte whose top bit promises another one, and none
    // has reached the fifth byte that would end the integer anyway.
    for (Bytes cut : {Bytes{}, Bytes{0x80}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        Reader r(cut);
        EXPECT_FALSE(r.read_u30());
    }
    struct I24 {
        Bytes in;
        int32_t value;
    };
    // Three little-endian bytes with the sign in bit 23. 00 00 80 is 0x800000, the lowest value,
    // and FF FF 7F is the highest. FF 7F 00 stays positive because its top byte is zero.
    for (const I24& c :
         {I24{{0xFE, 0xFF, 0xFF}, -2}, I24{{0xFF, 0x7F, 0x00}, 32767}, I24{{0x00, 0x00, 0x80}, -8388608},
          I24{{0xFF, 0xFF, 0x7F}, 8388607}, I24{{0x05, 0x00, 0x00}, 5}}) {
        Reader r(c.in);
        EXPECT_EQ(r.read_i24(), c.value);
    }
    Reader short_i24(Bytes{0x01, 0x02});
    EXPECT_FALSE(short_i24.read_i24());
}

TEST(AbcRead, ConstantPoolSections) {
    Abc a;
    a.header();
    // A pool count is one more than the number of entries, because index 0 is reserved and not
    // stored: 3 announces two ints. The five-byte entry is 0xFFFFFFFF, which reads as -1 here and
    // as the unsigned maximum in the next section.
    a.u30(3).raw({0x7F}).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});  // ints: 127, -1
    a.u30(2).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});              // uints: 0xFFFFFFFF
    // Eight little-endian bytes in IEEE 754 form: 0x3FF8000000000000 is 1.5.
    a.u30(2).raw({0, 0, 0, 0, 0, 0, 0xF8, 0x3F});              // doubles: 1.5
    // The length prefix counts bytes. 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot
    // finish, and the reader must keep the bytes as they are without rejecting or replacing them.
    a.u30(3).u30(3).raw({0xC3, 0x28, 0x41}).u30(0);            // strings: raw invalid UTF-8, ""
    a.u30(3).raw({0x16, 0x01, 0x05, 0x02});                    // namespaces: package "1", private "2"
    // The first 2 is a pool count and means one set. The second is the size of that set and is
    // exact, with no reserved entry.
    a.u30(2).u30(2).u30(1).u30(2);                             // one namespace set {1, 2}
    // The QName is its kind, namespace 1 and name 2. The TypeName is its kind, base type 1, a
    // parameter count of 2 and the parameters 3 and 4.
    a.u30(3).raw({0x07, 0x01, 0x02}).raw({0x1D, 0x01, 0x02, 0x03, 0x04});  // QName, TypeName
    a.zeros(5);
    auto f = read_abc(a.b);
    ASSERT_TRUE(f) << to_string(f.error());
    const ConstantPool& p = f->constant_pool;
    EXPECT_EQ(p.ints, (std::vector<int32_t>{127, -1}));
    EXPECT_EQ(p.uints, (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(p.doubles, (std::vector<double>{1.5}));
    EXPECT_EQ(p.strings, (std::vector<std::string>{"\xC3\x28\x41", ""}));
    EXPECT_EQ(p.namespaces, (std::vector<Namespace>{{namespaces::Package{{1}}}, {namespaces::Private{{2}}}}));
    EXPECT_EQ(p.namespace_sets, (std::vector<NamespaceSet>{{{1}, {2}}}));
    ASSERT_EQ(p.multinames.size(), 2u);
    EXPECT_EQ(p.multinames[0], (Multiname{multinames::QName{{1}, {2}}}));
    EXPECT_EQ(p.multinames[1], (Multiname{multinames::TypeName{{1}, {{3}, {4}}}}));

    // A count of 0 or 1 holds no entries and reads nothing more for its section.
    for (uint8_t count : {0, 1}) {
        // Eleven zeros follow, one for each remaining count. If a count of 1 made the reader take
        // an int, one of those zeros would be used up and the file would end in EOF, so success
        // shows that nothing was read.
        Bytes b = Abc().header().u8(count).zeros(11).b;
        auto g = read_abc(b);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->constant_pool.ints.empty());
    }
}

// Each kind byte with its fields in file order.
TEST(AbcRead, NamespaceAndMultinameKinds) {
    namespace m = multinames;
    struct Case {
        Bytes entry;
        Multiname expected;
    };
    // The operands within an entry differ, so swapped fields show up. Kinds with the L suffix take
    // part of the name at run time and store fewer fields: 0x11 and 0x12 are complete after the
    // kind byte.
    const Case cases[] = {
        {{0x07, 1, 2}, {m::QName{{1}, {2}}}},
        {{0x0D, 1, 2}, {m::QNameA{{1}, {2}}}},
        {{0x0F, 3}, {m::RTQName{{3}}}},
        {{0x10, 3}, {m::RTQNameA{{3}}}},
        {{0x11}, {m::RTQNameL{}}},
        {{0x12}, {m::RTQNameLA{}}},
        {{0x09, 5, 6}, {m::Multiname{{6}, {5}}}},  // name before the set
        {{0x0E, 5, 6}, {m::MultinameA{{6}, {5}}}},
        {{0x1B, 7}, {m::MultinameL{{7}}}},
        {{0x1C, 7}, {m::MultinameLA{{7}}}},
        {{0x1D, 1, 0}, {m::TypeName{{1}, {}}}},
    };
    for (const Case& c : cases) {
        Abc a;
        // Six empty sections lead up to the multinames, whose count of 2 announces the one entry
        // under test. The five zeros added after it close the file.
        a.header().zeros(6).u30(2);
        a.b.insert(a.b.end(), c.entry.begin(), c.entry.end());
        a.zeros(5);
        auto f = read_abc(a.b);
        ASSERT_TRUE(f) << int(c.entry[0]);
        ASSERT_EQ(f->constant_pool.multinames.size(), 1u);
        EXPECT_EQ(f->constant_pool.multinames[0], c.expected) << int(c.entry[0]);
    }
    const std::pair<uint8_t, Namespace> ns_kinds[] = {
        {0x08, {namespaces::Namespace{{4}}}},       {0x16, {namespaces::Package{{4}}}},
        {0x17, {namespaces::PackageInternal{{4}}}}, {0x18, {namespaces::Protected{{4}}}},
        {0x19, {namespaces::Explicit{{4}}}},        {0x1A, {namespaces::StaticProtected{{4}}}},
        {0x05, {namespaces::Private{{4}}}},
    };
    for (const auto& [kind, ns] : ns_kinds) {
        // Seven zeros follow the entry: the two pool sections after the namespaces, then the five
        // lists of the file.
        auto f = read_abc(Abc().header().zeros(4).u30(2).u8(kind).u30(4).zeros(7).b);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->constant_pool.namespaces, std::vector<Namespace>{ns});
        // name() has to give the index back whichever kind of namespace holds it.
        EXPECT_EQ(f->constant_pool.namespaces[0].name(), Index<std::string>{4});
    }
}

TEST(AbcRead, KindErrors) {
    struct Case {
        Bytes file;
        std::string text;
    };
    // The rows also fix when a check happens. For the method with three options for two
    // parameters, just four more bytes follow, enough for two options, so the error must come from
    // the declared count before the options are read. A trait's kind is the low half of its byte:
    // 0x57 is reported as kind 0x7, without the attribute bits.
    const Case cases[] = {
        // The namespace's name is read before its kind is checked: without it, EOF.
        {Abc().header().zeros(4).u30(2).raw({0x09, 0x01}).zeros(7).b, "Invalid namespace kind 0x9"},
        {Abc().header().zeros(4).u30(2).raw({0x09}).b, "Unexpected end of bytecode"},
        // The multiname's kind is checked first: no further byte is needed.
        {Abc().header().zeros(6).u30(2).raw({0x08}).b, "Invalid multiname kind 0x8"},
        {Abc().header().zeros(6).u30(2).raw({0x1E}).b, "Invalid multiname kind 0x1e"},
        {Abc().header().zeros(6).u30(2).raw({0x00}).b, "Invalid multiname kind 0x0"},
        // Methods: 2 params, HAS_OPTIONAL, 3 options.
        {with_method({2, 0, 0, 0, 0, 0x08, 3}),
         "Method declares 3 optional parameters but only has 2 parameters in total"},
        {with_method({1, 0, 0, 0, 0x08, 1, 0, 0x02}), "Invalid default value kind 0x2"},
        {with_method({1, 0, 0, 0, 0x08, 1, 0, 0x1B}), "Invalid default value kind 0x1b"},
        // Traits.
        {with_class_trait({1, 0x57, 0, 0}), "Invalid trait kind 0x7"},
        {with_class_trait({1, 0x0F, 0, 0}), "Invalid trait kind 0xf"},
        {with_class_trait({1, 0x00, 0, 0, 1, 0x07}), "Invalid default value kind 0x7"},
        // One class declared twice over, but only one instance record there.
        {Abc().header().empty_pool().zeros(2).u30(2).raw({1, 0, 0, 0, 0, 0}).b, "Unexpected end of bytecode"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.file), c.text);
    auto f = read_abc(cases[0].file);
    // The structured error keeps the kind as a number. The text alone would not show that callers
    // can read it back.
    EXPECT_EQ(f.error(), AbcParseError{AbcParseError::InvalidNamespace{9}});
    EXPECT_EQ(debug_string(f.error()), "InvalidNamespace { kind: 9 }");
}

TEST(AbcRead, MethodSignatures) {
    namespace dv = default_values;
    // 3 params (types 4, 5, 6), return type 7, name 8, HAS_OPTIONAL | HAS_PARAM_NAMES | NEED_REST,
    // one option (index 0, kind Null), names 9, 10, 11.
    auto f = read_abc(with_method({3, 7, 4, 5, 6, 8, 0x8C, 1, 0, 0x0C, 9, 10, 11}));
    ASSERT_TRUE(f) << to_string(f.error());
    // There is one option for three parameters, and options belong to the last parameters, so the
    // Null default must land on params[2] and leave the first two without a value.
    ASSERT_EQ(f->methods.size(), 1u);
    const Method& m = f->methods[0];
    EXPECT_EQ(m.return_type, Index<Multiname>{7});
    EXPECT_EQ(m.name, Index<std::string>{8});
    EXPECT_EQ(m.flags.bits, 0x8C);
    EXPECT_TRUE(m.flags.contains(MethodFlags::NEED_REST));
    // The link to a body is filled in from the body records, and this file has none.
    EXPECT_FALSE(m.body);
    ASSERT_EQ(m.params.size(), 3u);
    EXPECT_EQ(m.params[0], (MethodParam{{4}, Index<std::string>{9}, std::nullopt}));
    EXPECT_EQ(m.params[1], (MethodParam{{5}, Index<std::string>{10}, std::nullopt}));
    EXPECT_EQ(m.params[2], (MethodParam{{6}, Index<std::string>{11}, DefaultValue{dv::Null{}}}));

    // Every default-value kind (through two options).
    struct Kind {
        uint8_t kind;
        DefaultValue value;
    };
    // An option is an index followed by a kind byte. The index in the file is 6 for each of these
    // kinds, so those that carry no index, such as True and Null, must read it and drop it.
    const Kind kinds[] = {
        {0x03, {dv::Int{{6}}}},
        {0x04, {dv::Uint{{6}}}},
        {0x06, {dv::Double{{6}}}},
        {0x01, {dv::String{{6}}}},
        {0x0B, {dv::True{}}},
        {0x0A, {dv::False{}}},
        {0x0C, {dv::Null{}}},
        {0x00, {dv::Undefined{}}},
        {0x08, {dv::Namespace{{6}}}},
        {0x16, {dv::Package{{6}}}},
        {0x17, {dv::PackageInternal{{6}}}},
        {0x18, {dv::Protected{{6}}}},
        {0x19, {dv::Explicit{{6}}}},
        {0x1A, {dv::StaticProtected{{6}}}},
        {0x05, {dv::Private{{6}}}},
    };
    for (const Kind& k : kinds) {
        // Two parameters and two options: the first option is Null, and the second is index 6 with
        // the kind under test. The flags ask for no parameter names, hence the check below that
        // the name is absent.
        auto g = read_abc(with_method({2, 0, 0, 0, 0, 0x08, 2, 1, 0x0C, 6, k.kind}));
        ASSERT_TRUE(g) << int(k.kind);
        EXPECT_EQ(g->methods[0].params[0].default_value, DefaultValue{dv::Null{}});
        EXPECT_EQ(g->methods[0].params[1].default_value, k.value) << int(k.kind);
        EXPECT_FALSE(g->methods[0].params[1].name);
    }
    // Every other kind byte is invalid.
    int valid = 0;
    for (int kind = 0; kind < 256; ++kind) {
        auto g = read_abc(with_method({1, 0, 0, 0, 0x08, 1, 1, static_cast<uint8_t>(kind)}));
        if (g) {
            ++valid;
        } else {
            // The error must name the very kind byte that was tried, so a failure for some other
            // reason, such as EOF, does not count as a rejection.
            EXPECT_EQ(g.error(),
                      AbcParseError{AbcParseError::InvalidDefaultValue{static_cast<uint8_t>(kind)}});
        }
    }
    // As many as the rows of the table above. A new kind needs a row there as well as a higher
    // count here.
    EXPECT_EQ(valid, 15);
    // HAS_PARAM_NAMES with no parameters reads no names.
    auto h = read_abc(with_method({0, 0, 0, 0x80}));
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->methods[0].params.empty());
}

TEST(AbcRead, MetadataKeysThenValues) {
    Abc a;
    a.header().empty_pool().zeros(1);
    // One record named 5 with two items. The file lists both keys, 10 and 11, before both values,
    // 20 and 21, so the reader has to pair them by position. Reading them as alternating pairs
    // would give (10, 11) and (20, 21).
    a.u30(1).u30(5).u30(2).u30(10).u30(11).u30(20).u30(21);
    a.zeros(3);
    auto f = read_abc(a.b);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->metadata, (std::vector<Metadata>{{{5}, {{{10}, {20}}, {{11}, {21}}}}}));
}

TEST(AbcRead, InstancesClassesScriptsAndTraits) {
    namespace k = trait_kinds;
    Abc a;
    a.header().empty_pool().zeros(2);
    a.u30(1);
    // Instance: name 2, super 3, sealed | final | interface | protected ns (+ high bits ignored), ns 4,
    // interfaces 5 and 6, init method 7, traits: a slot with a value and metadata, a getter.
    a.raw({2, 3, 0xFF, 4, 2, 5, 6, 7, 2});
    // The kind byte 0x40 splits into the low half, 0 for a slot, and the metadata flag in the high
    // half. That flag is what makes the last two bytes, a count and an index, part of the trait.
    a.raw({8, 0x40, 1, 9, 3, 0x03, 1, 0});  // slot 1, type 9, value Int 3, metadata [0]
    // In 0x32 the low half, 2, is the getter kind, and the high half holds the final bit 0x10 and
    // the override bit 0x20.
    a.raw({10, 0x32, 4, 11});               // getter, override, disp 4, method 11
    // Class: init 12, traits: const final with no value (no kind byte read), class, function, method, setter.
    a.raw({12, 5});
    // 0x16 is kind 6, a constant, with the final bit. Its value index is 0, which means there is
    // no value and ends the trait at once. A reader that expected a kind byte here would swallow
    // the name of the next trait, 15.
    a.raw({13, 0x16, 2, 14, 0});
    a.raw({15, 0x04, 3, 0});
    a.raw({16, 0x85, 4, 17});  // bit 0x80 ignored
    a.raw({18, 0x01, 5, 19});
    a.raw({20, 0x03, 6, 21});
    a.u30(1).raw({22, 0});  // one script, init 22, no traits
    a.zeros(1);
    auto f = read_abc(a.b);
    ASSERT_TRUE(f) << to_string(f.error());
    ASSERT_EQ(f->instances.size(), 1u);
    const Instance& in = f->instances[0];
    EXPECT_EQ(in.name, Index<Multiname>{2});
    EXPECT_EQ(in.super_name, Index<Multiname>{3});
    EXPECT_TRUE(in.is_sealed && in.is_final && in.is_interface);
    EXPECT_EQ(in.protected_namespace, Index<Namespace>{4});
    EXPECT_EQ(in.interfaces, (std::vector<Index<Multiname>>{{5}, {6}}));
    EXPECT_EQ(in.init_method, Index<Method>{7});
    ASSERT_EQ(in.traits.size(), 2u);
    // The fields are the name, the kind with its data, final, override and the metadata indices,
    // in that order.
    EXPECT_EQ(in.traits[0],
              (Trait{{8}, k::Slot{1, {9}, DefaultValue{default_values::Int{{3}}}}, false, false, {{0}}}));
    EXPECT_EQ(in.traits[1], (Trait{{10}, k::Getter{4, {11}}, true, true, {}}));  // 0x32: final and override
    ASSERT_EQ(f->classes.size(), 1u);
    const Class& c = f->classes[0];
    EXPECT_EQ(c.init_method, Index<Method>{12});
    ASSERT_EQ(c.traits.size(), 5u);
    // No value is stored as an empty optional, which differs from a default value of Undefined.
    EXPECT_EQ(c.traits[0], (Trait{{13}, k::Const{2, {14}, std::nullopt}, true, false, {}}));
    EXPECT_EQ(c.traits[1], (Trait{{15}, k::Class{3, {0}}, false, false, {}}));
    EXPECT_EQ(c.traits[2], (Trait{{16}, k::Function{4, {17}}, false, false, {}}));
    EXPECT_EQ(c.traits[3], (Trait{{18}, k::Method{5, {19}}, false, false, {}}));
    EXPECT_EQ(c.traits[4], (Trait{{20}, k::Setter{6, {21}}, false, false, {}}));
    EXPECT_EQ(f->scripts, (std::vector<Script>{{{22}, {}}}));

    // An instance without the protected-namespace flag reads no namespace.
    Abc b;
    // The flags are 0x01, sealed alone. The bytes after them are no interfaces, init method 3 and
    // no traits. Were a namespace read here, the fields would shift by one and the 3 would be
    // taken as the number of interfaces.
    b.header().empty_pool().zeros(2).u30(1).raw({1, 0, 0x01, 0, 3, 0}).raw({4, 0}).zeros(2);
    auto g = read_abc(b.b);
    ASSERT_TRUE(g) << to_string(g.error());
    EXPECT_FALSE(g->instances[0].protected_namespace);
    EXPECT_EQ(g->instances[0].init_method, Index<Method>{3});
}

// A body record: method, limits, code, exceptions and traits.
Abc& body(Abc& a, uint8_t method, Bytes code) {
    // The four fixed bytes are the maximum stack, local count, initial scope depth and maximum
    // scope depth. Then come the code's length and bytes, and the two zeros at the end stand for
    // no exceptions and no traits. The record's own count has to be written by the caller.
    a.u30(method).raw({2, 3, 1, 4}).u30(static_cast<uint32_t>(code.size()));
    a.b.insert(a.b.end(), code.begin(), code.end());
    return a.zeros(2);
}

TEST(AbcRead, MethodBodiesAndLinking) {
    Abc a;
    a.header().empty_pool();
    // Each method takes four zero bytes: no parameters, return type 0, name 0 and no flags.
    a.u30(3).raw({0, 0, 0, 0}).raw({0, 0, 0, 0}).raw({0, 0, 0, 0});  // three methods
    a.zeros(3);
    a.u30(2);
    // The first body belongs to method 2 and the second to method 0. With the orders crossed, a
    // link that mixed up the body's position and the method's index would be caught below.
    a.u30(2).raw({5, 6, 7, 8}).u30(3).raw({0xD0, 0x30, 0x47});
    a.u30(1).raw({0, 2, 2, 9, 10});  // exception: from 0 to 2, target 2, type 9, variable 10
    // One trait, named 11: a method with dispatch id 0 that refers to method 12. The file has just
    // three methods, so reading a trait does not check the index it holds.
    a.u30(1).raw({11, 0x01, 0, 12});
    body(a, 0, {0x47});
    auto f = read_abc(a.b);
    ASSERT_TRUE(f) << to_string(f.error());
    ASSERT_EQ(f->method_bodies.size(), 2u);
    const MethodBody& b = f->method_bodies[0];
    EXPECT_EQ(b.method, Index<Method>{2});
    EXPECT_EQ((std::vector<uint32_t>{b.max_stack, b.num_locals, b.init_scope_depth, b.max_scope_depth}),
              (std::vector<uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(b.code, (std::vector<uint8_t>{0xD0, 0x30, 0x47}));
    EXPECT_EQ(b.exceptions, (std::vector<Exception>{{0, 2, 2, {9}, {10}}}));
    EXPECT_EQ(b.traits.size(), 1u);
    EXPECT_EQ(f->methods[0].body, Index<MethodBody>{1});
    // Method 1 has no body record, which is no error; its link stays empty.
    EXPECT_FALSE(f->methods[1].body);
    EXPECT_EQ(f->methods[2].body, Index<MethodBody>{0});

    // Builds a file with three methods and one body for each number given, so a repeated or too
    // large number sets up a linking error.
    auto bodies = [](std::initializer_list<uint8_t> methods) {
        Abc x;
        x.header().empty_pool().u30(3).raw({0, 0, 0, 0}).raw({0, 0, 0, 0}).raw({0, 0, 0, 0}).zeros(3);
        x.u30(static_cast<uint32_t>(methods.size()));
        for (uint8_t m : methods) body(x, m, {0x47});
        return x.b;
    };
    EXPECT_EQ(error_text(bodies({0, 0})), "Duplicate method body for method #0");
    EXPECT_EQ(error_text(bodies({1, 5})), "Method body refers to index 5 but there are only 3 method infos");
    // The error holds the number of methods first and the index that was asked for second.
    EXPECT_EQ(read_abc(bodies({1, 5})).error(), (AbcParseError{AbcParseError::MethodInfoOutOfBounds{3, 5}}));
    // Code longer than what is left.
    Abc c;
    // The body announces 10 bytes of code and one is there. The length has to be checked against
    // the bytes left, not trusted.
    c.header()
        .empty_pool()
        .u30(1)
        .raw({0, 0, 0, 0})
        .zeros(3)
        .u30(1)
        .u30(0)
        .raw({1, 1, 0, 1})
        .u30(10)
        .raw({0x47});
    EXPECT_EQ(error_text(c.b), "Unexpected end of bytecode");
}

// ---------------------------------------------------------------------------
// Hostile counts: every count and length of the format set to 0xFFFFFFFF over
// a short input fails with EOF, and no allocation is larger than a small
// multiple of the input.

#ifdef VINDLE_ABC_ASAN
std::atomic<bool> g_watch{false};
// The size of the biggest single allocation made while g_watch is set, not a running total.
std::atomic<size_t> g_largest{0};
// Runs as part of each allocation, so it must not allocate anything itself and keeps to atomics.
void on_malloc(const volatile void*, size_t size) {
    if (!g_watch.load(std::memory_order_relaxed)) return;
    size_t prev = g_largest.load(std::memory_order_relaxed);
    // When the exchange fails, prev receives the current maximum. The loop then tries again if
    // size is still larger and stops if another thread has stored something bigger, so the maximum
    // never goes down.
    while (size > prev && !g_largest.compare_exchange_weak(prev, size)) {
    }
}
void on_free(const volatile void*) {}
// A result of 0 from the runtime means that the hooks were not installed. The size limits are then
// skipped, while the checks for EOF still run.
bool install_hooks() { return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0; }
#endif

TEST(AbcRead, HostileCountsFailWithoutLargeAllocations) {
    const std::initializer_list<uint8_t> BIG = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    // Each pool section with entries made of one repeated (valid) byte.
    const uint8_t fill[7] = {0x01, 0x01, 0x01, 0x01, 0x08, 0x01, 0x11};
    std::vector<Bytes> files;
    for (int s = 0; s < 7; ++s) {
        // The first s sections are empty and section s gets the huge count, followed by twelve
        // bytes that form valid entries. For namespaces 0x08 serves as both the kind and the name,
        // and 0x11 is a multiname with no fields. The failure therefore comes from running out of
        // input and not from a bad kind.
        Abc a;
        a.header().zeros(s).raw(BIG);
        for (int i = 0; i < 12; ++i) a.u8(fill[s]);
        files.push_back(a.b);
    }
    Bytes tail = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Takes the builder by value and appends the tail, so a few items can be read after the huge
    // count before the input ends.
    auto with = [&](Abc a) {
        a.b.insert(a.b.end(), tail.begin(), tail.end());
        return a.b;
    };
    // From here on, each file is valid up to the count or length named beside it. The zeros and
    // ones before it are the empty sections and the minimal records that lead the reader to that
    // field.
    files.push_back(with(Abc().header().zeros(3).u30(2).raw(BIG)));                      // string length
    files.push_back(with(Abc().header().zeros(5).u30(2).u30(0xFFFFFFFF)));               // namespace set size
    files.push_back(with(Abc().header().zeros(6).u30(2).raw({0x1D, 1}).raw(BIG)));       // type parameters
    files.push_back(with(Abc().header().empty_pool().raw(BIG)));                         // methods
    files.push_back(with(Abc().header().empty_pool().u30(1).raw(BIG)));                  // parameters
    files.push_back(with(Abc().header().empty_pool().zeros(1).raw(BIG)));                // metadata
    files.push_back(with(Abc().header().empty_pool().zeros(1).u30(1).u30(0).raw(BIG)));  // items
    files.push_back(with(Abc().header().empty_pool().zeros(2).raw(BIG)));                // classes
    files.push_back(with(Abc().header().empty_pool().zeros(2).u30(1).raw({0, 0, 0}).raw(BIG)));  // interfaces
    files.push_back(
        with(Abc().header().empty_pool().zeros(2).u30(1).raw({0, 0, 0, 0, 0}).raw(BIG)));  // traits
    files.push_back(with(Abc().header().empty_pool().zeros(3).raw(BIG)));                  // scripts
    // The count of a trait's metadata. The script's one trait is a slot with the metadata flag
    // 0x40, slot id 0, type 0 and no value, which puts the count next.
    files.push_back(
        with(Abc().header().empty_pool().zeros(3).u30(1).u30(0).u30(1).raw({0, 0x40, 0, 0, 0}).raw(BIG)));
    files.push_back(with(Abc().header().empty_pool().zeros(4).raw(BIG)));  // bodies
    // The code length of a body. One empty method is declared first, and the five bytes before the
    // length are the body's method and its four limits.
    files.push_back(
        with(Abc().header().empty_pool().u30(1).zeros(4).zeros(3).u30(1).raw({0, 1, 1, 0, 1}).raw(BIG)));
    // The exception count, reached by giving the body a code length of 0.
    files.push_back(
        with(Abc().header().empty_pool().u30(1).zeros(4).zeros(3).u30(1).raw({0, 1, 1, 0, 1, 0}).raw(BIG)));
    // The count of a body's traits, reached with no code and no exceptions.
    files.push_back(with(
        Abc().header().empty_pool().u30(1).zeros(4).zeros(3).u30(1).raw({0, 1, 1, 0, 1, 0, 0}).raw(BIG)));

#ifdef VINDLE_ABC_ASAN
    // Being static, this runs once per process, so repeating the test does not install the hooks
    // again.
    static const bool hooked = install_hooks();
#endif
    for (size_t i = 0; i < files.size(); ++i) {
#ifdef VINDLE_ABC_ASAN
        g_largest = 0;
        g_watch = true;
#endif
        auto f = read_abc(files[i]);
#ifdef VINDLE_ABC_ASAN
        // Watching stops before the assertions, whose own messages and strings would otherwise be
        // counted.
        g_watch = false;
        if (hooked) {
            // The allowance is a fixed part for a modest first reservation plus a part that grows
            // with the input. The first file has 21 bytes, so that part is 5376 bytes, whereas
            // reserving room for the announced ints would take about 16 GiB.
            EXPECT_LE(g_largest.load(), 64 * sizeof(Trait) + 256 * files[i].size()) << "file " << i;
        }
#endif
        ASSERT_FALSE(f) << "file " << i;
        EXPECT_TRUE(f.error().is_unexpected_eof()) << "file " << i << ": " << to_string(f.error());
    }
    // A huge lookupswitch case count in a short body.
    Bytes code = {0x1B, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3, 4, 5, 6};
#ifdef VINDLE_ABC_ASAN
    g_largest = 0;
    g_watch = true;
#endif
    Reader r(code);
    auto op = read::read_op(r);
#ifdef VINDLE_ABC_ASAN
    g_watch = false;
    if (hooked) {
        EXPECT_LE(g_largest.load(), 1024u);
    }
#endif
    // A lookupswitch has one more case than its count says. Adding 1 to 0xFFFFFFFF in 32 bits
    // would wrap to zero cases and let the op succeed, so the failure shows that the count does
    // not wrap. The six bytes left over hold just two offsets.
    ASSERT_FALSE(op);
    EXPECT_TRUE(op.error().is_unexpected_eof());
}

// ---------------------------------------------------------------------------
// Index accessors

TEST(AbcIndex, AccessorsReportWhatIsMissing) {
    AbcFile f;
    f.constant_pool.strings = {"a", "b"};
    f.constant_pool.multinames = {Multiname{multinames::RTQNameL{}}};
    f.methods.resize(2);
    // Classes and instances are parallel lists: the entry at one position in each describes the
    // same class, so they are given the same length.
    f.classes.resize(1);
    f.instances.resize(1);
    f.instances[0].init_method = {1};
    MethodBody body;
    body.exceptions.resize(1);

    const ConstantPool& p = f.constant_pool;
    // The first star opens the result and the second follows the pointer to the entry. Pool
    // indices count from 1, so index 1 is the first string in the vector.
    EXPECT_EQ(**p.get(Index<std::string>{1}), "a");
    EXPECT_EQ(**p.get(Index<std::string>{2}), "b");
    auto zero = p.get(Index<std::string>{0});
    ASSERT_FALSE(zero);
    // Index 0 gets an error kind of its own. Callers can then tell the reserved index, which the
    // format often uses for absence, from one past the end.
    EXPECT_EQ(zero.error().kind, IndexError::Kind::Reserved);
    EXPECT_EQ(to_string(zero.error()), "String index 0 names no entry");
    auto past = p.get(Index<std::string>{3});
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind, IndexError::Kind::OutOfRange);
    EXPECT_EQ(to_string(past.error()), "String index 3 is out of range (2 entries)");
    // The largest index must fail as well, and not wrap around into the valid range.
    EXPECT_FALSE(p.get(Index<std::string>{0xFFFFFFFF}));
    EXPECT_TRUE(p.get(Index<Multiname>{1}));
    EXPECT_EQ(to_string(p.get(Index<Multiname>{2}).error()), "Multiname index 2 is out of range (1 entries)");
    // With an empty pool section even index 1, the lowest one a pool can hold, is out of range.
    EXPECT_FALSE(p.get(Index<int32_t>{1}));
    EXPECT_FALSE(p.get(Index<Namespace>{1}));

    // Lists counted from 0.
    EXPECT_EQ(*f.get(Index<Method>{0}), &f.methods[0]);
    EXPECT_EQ(*f.get(Index<Method>{1}), &f.methods[1]);
    // With two methods the last valid index is 1. In a pool of two entries, 2 would still be
    // valid.
    EXPECT_EQ(to_string(f.get(Index<Method>{2}).error()), "Method index 2 is out of range (2 entries)");
    EXPECT_TRUE(f.get(Index<Class>{0}));
    // A class index finds the matching instance too. The init method 1 was set on the instance
    // alone, which proves that the answer comes from that list.
    EXPECT_EQ((*f.instance(Index<Class>{0}))->init_method, Index<Method>{1});
    EXPECT_FALSE(f.instance(Index<Class>{1}));
    EXPECT_FALSE(f.get(Index<Metadata>{0}));
    EXPECT_FALSE(f.get(Index<MethodBody>{0}));
    // Exceptions belong to a single body, so they are looked up on the body and not on the file.
    EXPECT_TRUE(body.get(Index<Exception>{0}));
    EXPECT_EQ(to_string(body.get(Index<Exception>{1}).error()),
              "Exception index 1 is out of range (1 entries)");
    EXPECT_EQ(debug_string(Index<Multiname>{3}), "Index<Multiname>(3)");
}

}  // namespace
}  // namespace vindle::swf::avm2
