// API versions, namespaces from the pool (version marks), multinames and
// their text forms, the two match rules and the script-name hash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/avm2/qname.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/trait_map.hpp"

namespace vindle::avm2 {
namespace {

using testing::AbcBuilder;
using testing::Avm2Test;
namespace sa = swf::avm2;

// The numbers matter, not just the names: the transfer table is indexed by them, and namespace
// matching depends on which version came earlier. From SWF_13 on, Flash Player and AIR releases
// alternate (14, 15, 16, 17), so inserting or reordering an enumerator shifts the later values and
// breaks these checks.
TEST(ApiVersions, NamesAndOrder) {
    EXPECT_EQ(debug_name(ApiVersion::AllVersions), "AllVersions");
    EXPECT_EQ(static_cast<int>(ApiVersion::SWF_13), 14);
    EXPECT_EQ(static_cast<int>(ApiVersion::AIR_3_0), 15);
    EXPECT_EQ(static_cast<int>(ApiVersion::SWF_14), 16);
    EXPECT_EQ(static_cast<int>(ApiVersion::AIR_3_1), 17);
    EXPECT_EQ(static_cast<int>(ApiVersion::AIR_4_0), 35);
    EXPECT_EQ(static_cast<int>(ApiVersion::AIR_13_0), 37);
    EXPECT_EQ(static_cast<int>(ApiVersion::SWF_40), 68);
    EXPECT_EQ(static_cast<int>(ApiVersion::AIR_29_0), 69);
    EXPECT_EQ(debug_name(ApiVersion::VM_INTERNAL), "VM_INTERNAL");
}

// Both columns against their rule: releases pair up (FP_10_0 with AIR_1_5,
// ..., SWF_n with the AIR version after it); under Flash Player an AIR-only
// version is internal, under AIR a Flash Player version is its release's AIR
// version.
TEST(ApiVersions, TransferTableFollowsItsRule) {
    // Reads the family from the version's text name, so the expected values below don't depend on
    // the table being tested.
    auto is_air = [](int v) {
        std::string_view n = debug_name(static_cast<ApiVersion>(v));
        return n.starts_with("AIR");
    };
    // The AIR version released with each Flash Player version.
    auto air_of = [&](int v) {
        if (v == 0 || v == 70 || v == 12) return v;  // AllVersions, VM_INTERNAL; SWF_12 has no AIR twin
        if (v == 2) return 3;                        // FP_10_0 ships with AIR_1_5
        if (v == 5) return 6;                        // FP_10_0_32 with AIR_1_5_2
        if (v == 7) return 8;                        // FP_10_1 with AIR_2_0
        if (v == 10) return 11;                      // FP_10_2 with AIR_2_6
        // For example SWF_13 is 14, so its AIR column has to hold 15, which is AIR_3_0. The loop
        // calls this only for versions that aren't AIR ones, so an AIR number never reaches the
        // +1.
        return v + 1;                                // SWF_13 and later: the next (AIR) number
    };
    // Covers rows 0 (AllVersions) to 70 (VM_INTERNAL). A new version has to extend this bound as
    // well as the special numbers in the two expectations.
    for (int v = 0; v < 71; ++v) {
        // The AIR column comes first in a row and the Flash Player column second; swapping the two
        // names would silently test the wrong rule.
        auto [air, fp] = TRANSFER_TABLE[v];
        // Row 15 (AIR_3_0) expects 70 here and 15 for AIR, while row 14 (SWF_13) expects 14 here
        // and 15 for AIR. Row 0 stays 0 in both columns, so AllVersions is never narrowed to a
        // single release.
        int want_fp = v == 0 ? 0 : (is_air(v) || v == 70) ? 70 : v;
        int want_air = is_air(v) ? v : air_of(v);
        EXPECT_EQ(static_cast<int>(fp), want_fp) << debug_name(static_cast<ApiVersion>(v));
        EXPECT_EQ(static_cast<int>(air), want_air) << debug_name(static_cast<ApiVersion>(v));
    }
}

// Compares name_hash with an independent implementation run in a child process. A unit below 256
// is fed as one byte and a larger one as two, low byte first, so the hash depends on the text and
// not on how wide its storage is. The length goes in first as four bytes; the 300-character sample
// makes it spill into the second byte (2C 01 00 00).
TEST(NameHash, MatchesFnv1aOfPython) {
    // The reference: python3 over the length (4 little-endian bytes) and the units.
    const char* script =
        "import sys\n"
        "def h(s):\n"
        "  b=len(s).to_bytes(4,'little')+b''.join(bytes([ord(c)]) if ord(c)<256 else "
        "ord(c).to_bytes(2,'little') for c in s)\n"
        "  x=0xcbf29ce484222325\n"
        "  for c in b: x=((x^c)*0x100000001b3)&0xFFFFFFFFFFFFFFFF\n"
        "  return x\n"
        "for s in ['', 'a', 'toString', 'flash.display', '\\u00e9t\\u00e9', '\\u20ac\\u4e2d', 'x'*300]: "
        "print(h(s))\n";
    std::string cmd = "python3 -c \"" + std::string(script) + "\"";
    // Quote-safe: write the script to a file instead.
    char path[] = "/tmp/vindle_fnv_XXXXXX";
    // mkstemp writes the chosen name over the X's, which is why path is a writable array and not a
    // pointer to a literal.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose releases both and fd needs no close of its
    // own. That fclose must come before python starts, since it flushes the script to disk.
    FILE* f = fdopen(fd, "w");
    fputs(script, f);
    fclose(f);
    FILE* p = popen((std::string("python3 ") + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint64_t> want;
    // Python prints each hash as an unsigned decimal, which can exceed the signed 64-bit range,
    // hence the unsigned type with %llu. The loop ends at end of output or at the first text that
    // isn't a number.
    unsigned long long v;
    while (fscanf(p, "%llu", &v) == 1) want.push_back(v);
    // pclose waits for the child to finish, so the script is removed only after python is done
    // with it.
    pclose(p);
    std::remove(path);
    // popen succeeds as long as the shell starts, even if python3 is not installed. A missing
    // interpreter therefore shows up here as an empty list, before the entries are indexed.
    ASSERT_EQ(want.size(), 7u);
    // Each unit fits in a byte although the buffer is 16 bits wide. The hashed bytes are 03 00 00
    // 00 E9 74 E9, the same as for the narrow literal checked below.
    std::vector<uint16_t> ete = {0xE9, 't', 0xE9};
    std::vector<uint16_t> wide = {0x20AC, 0x4E2D};
    std::string x300(300, 'x');
    EXPECT_EQ(name_hash(wstr::WStr("")), want[0]);
    EXPECT_EQ(name_hash(wstr::WStr("a")), want[1]);
    EXPECT_EQ(name_hash(wstr::WStr("toString")), want[2]);
    EXPECT_EQ(name_hash(wstr::WStr("flash.display")), want[3]);
    EXPECT_EQ(name_hash(wstr::WStr::from_units(std::span<const uint16_t>(ete))), want[4]);
    EXPECT_EQ(name_hash(wstr::WStr("\xE9t\xE9")), want[4]);  // the narrow form hashes alike
    EXPECT_EQ(name_hash(wstr::WStr::from_units(std::span<const uint16_t>(wide))), want[5]);
    EXPECT_EQ(name_hash(wstr::WStr(x300)), want[6]);
}

// Tests on this fixture get an Activation through run. Those that pass true as its second argument
// load their unit as class library code; the others load it as a movie's ABC, and the naming rules
// differ between the two.
class Names : public Avm2Test {};

// A URI whose last code point is a version mark.
std::string marked(const std::string& uri, uint32_t cp) {
    // Encodes the mark by hand as three UTF-8 bytes, which is right only for code points from
    // 0x800 to 0xFFFF. For 0xE2A2 the bytes are EE 8A A2.
    std::string s = uri;
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
}

TEST_F(Names, StringPool) {
    run([&](Activation& act) {
        AbcBuilder b;
        // C3 opens a two-byte UTF-8 sequence but 28 can't continue one. Loading doesn't fail: each
        // byte becomes a unit of its own, giving the length of 2 checked below.
        uint32_t bad = b.string("\xC3\x28");
        uint32_t ascii = b.string("hello");
        auto unit = b.unit(act);
        // Index 0 has no stored entry. The plain lookup reads it as the empty string, while the
        // _or_err lookup refuses it.
        EXPECT_TRUE(unit->pool_string(0, act)->as_wstr().is_empty());
        EXPECT_AVM2_ERROR(unit->pool_string_or_err(0, act), VerifyError, 1032,
                          "Error #1032: Cpool index 0 is out of range 3.");
        // The range in the message counts the implicit entry 0, so two strings give 3 and the last
        // usable index is 2.
        EXPECT_AVM2_ERROR(unit->pool_string(3, act), VerifyError, 1032,
                          "Error #1032: Cpool index 3 is out of range 3.");
        auto s = *unit->pool_string(bad, act);
        ASSERT_EQ(s.as_wstr().len(), 2u);
        EXPECT_EQ(s.as_wstr()[0], 0xC3);
        EXPECT_EQ(s.as_wstr()[1], 0x28);
        auto h = *unit->pool_string(ascii, act);
        EXPECT_FALSE(h.as_wstr().is_wide());
        EXPECT_TRUE(*unit->pool_string(ascii, act) == h);  // cached: the same atom
        // An empty pool still reports a range of 1 because of that implicit entry, so neither
        // index 0 nor index 1 can be read from it.
        EXPECT_AVM2_ERROR(unit->pool_int_or_err(0, act), VerifyError, 1032,
                          "Error #1032: Cpool index 0 is out of range 1.");
        EXPECT_AVM2_ERROR(unit->pool_double_or_err(1, act), VerifyError, 1032,
                          "Error #1032: Cpool index 1 is out of range 1.");
    });
}

// Pool texts become atoms: one interned before the unit is that very atom,
// ASCII or not; a non-ASCII text is decoded from UTF-8 first.
TEST_F(Names, StringPoolInternsToExistingAtoms) {
    run([&](Activation& act) {
        // The third text is not ASCII but its units fit in a byte (E9, 74, E9); the fourth starts
        // with U+263A and needs 16-bit units. Together they take interning through both string
        // widths.
        const std::vector<std::string> texts = {"toString", "x", "\xC3\xA9t\xC3\xA9", "\xE2\x98\xBA!"};
        std::vector<common::AvmAtom> before;
        // This must run before the unit reads its pool, otherwise the pool would create the atoms
        // and the comparison would no longer show that existing ones are found.
        for (const auto& t : texts) before.push_back(act.strings().intern_wstr(wstr::WString::from_utf8(t)));
        AbcBuilder b;
        std::vector<uint32_t> index;
        for (const auto& t : texts) index.push_back(b.string(t));
        uint32_t fresh = b.string("never interned before");
        auto unit = b.unit(act);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            auto a = unit->pool_string(index[i], act);
            ASSERT_TRUE(a);
            EXPECT_TRUE(*a == before[i]);
            EXPECT_TRUE(a->as_wstr() == wstr::WString::from_utf8(texts[i]));
        }
        // The opposite direction: here the pool interns the text first, and a later intern_wstr
        // has to come back with the pool's atom.
        auto f = unit->pool_string(fresh, act);
        ASSERT_TRUE(f);
        EXPECT_TRUE(act.strings().intern_wstr(wstr::WStr("never interned before")) == *f);
    });
}

// A mark at the end of a library URI picks a version, which is then transferred for the running
// player. The later runs cover URIs without a mark and marks in movie code, where they have no
// such meaning.
TEST_F(Names, VersionMarks) {
    struct Case {
        uint32_t mark;
        PlayerRuntime runtime;
        ApiVersion want;
    };
    // In these rows the marks keep step with the version numbers: 0xE2DA is 56 above 0xE2A2, and
    // VM_INTERNAL (70) is 56 above SWF_13 (14). The same mark gives SWF_13 or AIR_3_0 depending on
    // the runtime, because the transfer table is applied after decoding.
    const Case cases[] = {
        {0xE2A2, PlayerRuntime::FlashPlayer, ApiVersion::SWF_13},
        {0xE2A2, PlayerRuntime::AIR, ApiVersion::AIR_3_0},
        {0xE000, PlayerRuntime::FlashPlayer, ApiVersion::AllVersions},
        {0xE2DA, PlayerRuntime::FlashPlayer, ApiVersion::VM_INTERNAL},
        {0xE295, PlayerRuntime::FlashPlayer,
         ApiVersion::VM_INTERNAL},  // AIR_1_0 is internal under Flash Player
        {0xE295, PlayerRuntime::AIR, ApiVersion::AIR_1_0},
    };
    for (const auto& c : cases) {
        run(
            [&](Activation& act) {
                // Has to be set before the namespace is loaded, since the runtime decides which
                // column of the transfer table is used.
                act.avm2().player_runtime = c.runtime;
                AbcBuilder b;
                uint32_t ns = b.package(marked("flash.display", c.mark));
                auto unit = b.unit(act);
                Namespace n = *unit->pool_namespace(ns, act);
                // In library code the mark is consumed: it sets the version and is cut from the
                // URI, so lookups by the plain package name still work.
                EXPECT_EQ(n.uri_wstr().to_utf8(), "flash.display");
                EXPECT_EQ(n.version(), c.want) << std::hex << c.mark;
                act.avm2().player_runtime = PlayerRuntime::FlashPlayer;
            },
            true);
    }
    // Unmarked library namespaces: packages are internal except the two
    // published URIs; Namespace kind is for all versions; index 0 is the root.
    run(
        [&](Activation& act) {
            // SWF_20 differs from both fixed outcomes, VM_INTERNAL and AllVersions, so the
            // expectations below show which namespace really takes its version from the root.
            act.avm2().root_api_version = ApiVersion::SWF_20;
            AbcBuilder b;
            uint32_t pkg = b.package("flash.display");
            uint32_t as3 = b.package(std::string(AS3_NAMESPACE_URI));
            uint32_t nsk = b.ns(sa::namespaces::Namespace{{b.string("urn:x")}});
            // Name index 0 is the empty string, which makes this the unnamed public package. It is
            // the one namespace here that follows root_api_version.
            uint32_t empty = b.ns(sa::namespaces::Package{{0}});
            auto unit = b.unit(act);
            EXPECT_EQ(unit->pool_namespace(pkg, act)->version(), ApiVersion::VM_INTERNAL);
            EXPECT_EQ(unit->pool_namespace(as3, act)->version(), ApiVersion::AllVersions);
            EXPECT_EQ(unit->pool_namespace(nsk, act)->version(), ApiVersion::AllVersions);
            EXPECT_EQ(unit->pool_namespace(empty, act)->version(), ApiVersion::SWF_20);
            act.avm2().root_api_version = ApiVersion::VM_INTERNAL;
        },
        true);
    // In a movie's ABC the mark stays part of the URI and the version is the root's.
    run([&](Activation& act) {
        act.avm2().root_api_version = ApiVersion::SWF_13;
        AbcBuilder b;
        uint32_t ns = b.package(marked("flash.display", 0xE2A2));
        auto unit = b.unit(act);
        Namespace n = *unit->pool_namespace(ns, act);
        // flash.display has 13 units and the mark adds one more, so 14 shows that nothing was cut
        // off.
        EXPECT_EQ(n.uri_wstr().len(), 14u);
        EXPECT_EQ(n.version(), ApiVersion::SWF_13);
        EXPECT_TRUE(*unit->pool_namespace(ns, act) == n);  // cached
        // Index 0 is a valid namespace reference meaning any namespace, unlike index 0 in the
        // strict string lookup, which is an error.
        EXPECT_TRUE(unit->pool_namespace(0, act)->is_any());
        EXPECT_AVM2_ERROR(unit->pool_namespace(2, act), VerifyError, 1032,
                          "Error #1032: Cpool index 2 is out of range 2.");
        act.avm2().root_api_version = ApiVersion::VM_INTERNAL;
    });
}

TEST_F(Names, MatchRules) {
    run([&](Activation& act) {
        auto& mc = act.gc();
        // The concrete namespaces below share this one URI, so only kind, version or identity can
        // make them differ.
        auto uri = act.strings().intern_static("a.b");
        Namespace any;
        Namespace p10 = Namespace::package(mc, uri, ApiVersion::SWF_13);
        Namespace p20 = Namespace::package(mc, uri, ApiVersion::SWF_20);
        Namespace priv1 = Namespace::make(mc, NamespaceKind::Private, uri);
        Namespace priv2 = Namespace::make(mc, NamespaceKind::Private, uri);
        Namespace internal = Namespace::make(mc, NamespaceKind::PackageInternal, uri);
        Namespace internal2 = Namespace::make(mc, NamespaceKind::PackageInternal, uri);
        EXPECT_TRUE(any.matches(any));
        // The any namespace is no wildcard at this level: it matches only itself, in whichever
        // order the two are given. Code that wants wildcard behaviour has to test is_any first.
        EXPECT_FALSE(p10.matches(any));
        EXPECT_FALSE(any.matches(p10));
        EXPECT_TRUE(p10.matches(p20));   // introduced at 14, asked at 28
        EXPECT_FALSE(p20.matches(p10));  // not visible to an earlier version
        // Exact matching drops the ordering, so 14 against 28 fails here although matches accepts
        // it in that direction.
        EXPECT_TRUE(p10.exact_version_match(p10));
        EXPECT_FALSE(p10.exact_version_match(p20));
        // Private namespaces compare by identity: two made from the same URI stay distinct, which
        // keeps private members of different classes apart.
        EXPECT_TRUE(priv1.matches(priv1));
        EXPECT_FALSE(priv1.matches(priv2));
        // The kind has to agree even when the URIs are equal. Package-internal namespaces, unlike
        // private ones, match by content, so two made separately are interchangeable.
        EXPECT_FALSE(internal.matches(p10));
        EXPECT_TRUE(internal.matches(internal2));
    });
}

TEST_F(Names, MultinamesFromThePoolAndTheirTexts) {
    run([&](Activation& act) {
        namespace m = sa::multinames;
        AbcBuilder b;
        uint32_t disp = b.package("flash.display");
        uint32_t vec = b.package("__AS3__.vec");
        uint32_t pub = b.package("");
        uint32_t sprite = b.qname(disp, "Sprite");
        uint32_t plain = b.qname(pub, "Sprite");
        // In a multiname, index 0 for the namespace or the name means any and prints as *.
        uint32_t any_any = b.multiname(m::QName{{0}, {0}});
        uint32_t any_x = b.multiname(m::QName{{0}, {b.string("x")}});
        uint32_t set2 = b.ns_set({disp, pub});
        uint32_t several = b.multiname(m::Multiname{{set2}, {b.string("x")}});
        // The L forms carry no name in the pool; it is supplied at run time. Until then the name
        // part prints as *.
        uint32_t no_name = b.multiname(m::MultinameL{{b.ns_set({disp})}});
        uint32_t vector = b.qname(vec, "Vector");
        uint32_t intn = b.qname(pub, "int");
        uint32_t vint = b.multiname(m::TypeName{{vector}, {{intn}}});
        // Parameter index 0 stands for the untyped parameter, so it is accepted and prints as
        // Vector.<*> and not as a pool error.
        uint32_t vany = b.multiname(m::TypeName{{vector}, {{0}}});
        uint32_t vstr = b.multiname(m::TypeName{{vector}, {{b.qname(pub, "String")}}});
        uint32_t vvstr = b.multiname(m::TypeName{{vector}, {{vstr}}});
        uint32_t attr = b.multiname(m::QNameA{{pub}, {b.string("id")}});
        uint32_t rtq = b.multiname(m::RTQNameL{});
        // A set may not contain the any namespace, so loading this entry fails with error 1080.
        // The empty set below is accepted and simply has length 0.
        uint32_t bad_set = b.multiname(m::Multiname{{b.ns_set({0})}, {b.string("y")}});
        uint32_t empty_set = b.multiname(m::Multiname{{b.ns_set({})}, {b.string("y")}});
        uint32_t two_params = b.multiname(m::TypeName{{vector}, {{intn}, {intn}}});
        // The base of a TypeName has to be known when it is loaded, but this one points at an
        // entry whose namespace and name both come at run time.
        uint32_t lazy_base = b.multiname(m::TypeName{{rtq}, {{intn}}});
        auto unit = b.unit(act);
        // Dereferences the result without checking it, so use it only for entries expected to
        // load; the failing ones are looked up directly further down.
        auto q = [&](uint32_t i) { return (*unit->pool_maybe_uninitialized_multiname(i, act))->m; };
        EXPECT_EQ(q(sprite).to_qualified_name().to_utf8(), "flash.display::Sprite");
        EXPECT_EQ(q(plain).to_qualified_name().to_utf8(), "Sprite");
        EXPECT_EQ(q(any_any).to_qualified_name().to_utf8(), "*::*");
        EXPECT_EQ(q(any_x).to_qualified_name().to_utf8(), "*::x");
        // With several candidate namespaces no single prefix would be right, so only the name is
        // printed. A set with just one namespace does print it, as no_name shows.
        EXPECT_EQ(q(several).to_qualified_name().to_utf8(), "x");
        EXPECT_EQ(q(no_name).to_qualified_name().to_utf8(), "flash.display::*");
        EXPECT_EQ(q(vint).to_qualified_name().to_utf8(), "__AS3__.vec::Vector.<int>");
        EXPECT_EQ(q(vany).to_qualified_name().to_utf8(), "__AS3__.vec::Vector.<*>");
        EXPECT_EQ(q(vvstr).to_qualified_name().to_utf8(),
                  "__AS3__.vec::Vector.<__AS3__.vec::Vector.<String>>");
        EXPECT_EQ(q(several).as_uri().to_utf8(), "x");
        EXPECT_EQ(q(no_name).as_uri().to_utf8(), "flash.display::*");
        EXPECT_EQ(q(any_x).as_uri().to_utf8(), "*::x");
        // as_uri leaves out the type parameters, where to_qualified_name gives Vector.<int>. Two
        // vector types can therefore share one as_uri text.
        EXPECT_EQ(q(vint).as_uri().to_utf8(), "__AS3__.vec::Vector");
        // A dynamic property name has to be in the public namespace and must not be an attribute:
        // attr fails on the second condition and sprite on the first.
        EXPECT_TRUE(q(plain).valid_dynamic_name());
        EXPECT_FALSE(q(attr).valid_dynamic_name());
        EXPECT_FALSE(q(sprite).valid_dynamic_name());
        EXPECT_EQ(q(attr).flags(), MultinameFlags::IS_QNAME | MultinameFlags::ATTRIBUTE);
        EXPECT_EQ(q(rtq).flags(),
                  MultinameFlags::HAS_LAZY_NS | MultinameFlags::HAS_LAZY_NAME | MultinameFlags::IS_QNAME);
        EXPECT_EQ(q(empty_set).namespace_set().len(), 0u);
        EXPECT_EQ(q(plain).debug_string(),
                  "Multiname { ns: Single(Namespace(Namespace(\"\", VM_INTERNAL))), name: Some(\"Sprite\"), "
                  "param: None, "
                  "flags: MultinameFlags(IS_QNAME) }");
        EXPECT_AVM2_ERROR(unit->pool_maybe_uninitialized_multiname(bad_set, act), TypeError, 1080,
                          "Error #1080: Illegal value for namespace.");
        // Only a single type parameter is supported; a second one is reported as corrupt data and
        // not ignored.
        EXPECT_AVM2_ERROR(unit->pool_maybe_uninitialized_multiname(two_params, act), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
        auto lazy = unit->pool_maybe_uninitialized_multiname(lazy_base, act);
        ASSERT_FALSE(lazy);
        // The message carries the index of the lazy base, not of the TypeName that refers to it.
        EXPECT_EQ(lazy.error().debug_string(),
                  "HostError(\"Multiname " + std::to_string(rtq) + " is not static\")");
        EXPECT_AVM2_ERROR(unit->pool_maybe_uninitialized_multiname(0, act), VerifyError, 1032,
                          "Error #1032: Cpool index 0 is out of range " +
                              std::to_string(b.abc.constant_pool.multinames.size() + 1) + ".");
        // The static lookup refuses the very entry that the maybe-uninitialized lookup accepted
        // above, and it does so with a host error, not an ActionScript one.
        auto rt = unit->pool_multiname_static(rtq, act);
        ASSERT_FALSE(rt);
        EXPECT_TRUE(rt.error().is_host_error());
    });
}

// TypeName entries whose parameter names themselves, or a chain of TypeNames
// deeper than the limit, fail cleanly instead of recursing without end.
TEST_F(Names, SelfReferentialTypeNamesStop) {
    run([&](Activation& act) {
        namespace m = sa::multinames;
        AbcBuilder b;
        uint32_t vector = b.qname(b.package("__AS3__.vec"), "Vector");
        // Pool entry 0 is implicit and not stored, so the next entry gets size() + 1. This must be
        // computed after the names above are added and directly before the TypeName, or self would
        // point at another entry.
        uint32_t self = static_cast<uint32_t>(b.abc.constant_pool.multinames.size() + 1);
        b.multiname(m::TypeName{{vector}, {{self}}});
        uint32_t prev = vector;
        // Each entry wraps the one before it, starting from a plain Vector. This chain does end,
        // so it is refused purely for its depth of 100.
        for (int i = 0; i < 100; ++i) prev = b.multiname(m::TypeName{{vector}, {{prev}}});
        auto unit = b.unit(act);
        EXPECT_AVM2_ERROR(unit->pool_maybe_uninitialized_multiname(self, act), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
        EXPECT_AVM2_ERROR(unit->pool_maybe_uninitialized_multiname(prev, act), VerifyError, 1107,
                          "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
    });
}

TEST_F(Names, QualifiedNames) {
    run([&](Activation& act) {
        struct Case {
            const char* text;
            const char* uri;
            const char* name;
        };
        // A "::" takes priority and splits the text even when dots follow it: "a.b::c.d" gives
        // "a.b" and "c.d". Without one, the last dot splits, and with no dot the whole text is the
        // name. Either side may come out empty, as "a." shows.
        const Case cases[] = {{"flash.display::Sprite", "flash.display", "Sprite"},
                              {"flash.display.Sprite", "flash.display", "Sprite"},
                              {"a.b::c.d", "a.b", "c.d"},
                              {"::", "", ""},
                              {"a.", "a", ""},
                              {"Sprite", "", "Sprite"}};
        for (const auto& c : cases) {
            QName q = QName::from_qualified_name(act, wstr::WStr(c.text));
            EXPECT_EQ(q.ns().uri_wstr().to_utf8(), c.uri) << c.text;
            EXPECT_EQ(q.local_name().to_utf8(), c.name) << c.text;
        }
        EXPECT_EQ(QName::from_qualified_name(act, wstr::WStr("Sprite")).ns().version(),
                  ApiVersion::VM_INTERNAL);
        QName sprite = QName::from_qualified_name(act, wstr::WStr("flash.display::Sprite"));
        EXPECT_EQ(sprite.to_qualified_name().to_utf8(), "flash.display::Sprite");
        // Error texts join package and name with a dot, while the qualified name uses "::". With
        // an empty package both drop the separator.
        EXPECT_EQ(sprite.err_message_utf8(), "flash.display.Sprite");
        QName bare = QName::from_qualified_name(act, wstr::WStr("Sprite"));
        EXPECT_EQ(bare.err_message_utf8(), "Sprite");
        EXPECT_EQ(bare.to_qualified_name_no_mc(), "Sprite");
        // Removes at most one dollar sign, and only from the end: "A$$" keeps its first one, "$"
        // becomes empty and "A" is left as it is.
        EXPECT_EQ(Class::dollar_removed_name(act.gc(), AvmString::new_utf8(act.gc(), "A$$")).to_utf8(), "A$");
        EXPECT_EQ(Class::dollar_removed_name(act.gc(), AvmString::new_utf8(act.gc(), "$")).to_utf8(), "");
        EXPECT_EQ(Class::dollar_removed_name(act.gc(), AvmString::new_utf8(act.gc(), "A")).to_utf8(), "A");
        EXPECT_EQ(debug_string(Namespace()), "Namespace()");
        EXPECT_EQ(debug_string(sprite.ns()), "Namespace(Namespace(\"flash.display\", VM_INTERNAL))");
    });
}

TEST_F(Names, TraitNamesMustBeStaticQNames) {
    run([&](Activation& act) {
        namespace m = sa::multinames;
        AbcBuilder b;
        uint32_t pub = b.package("");
        // This set holds just one namespace, yet movie code may not use it for a trait: the form
        // of the entry decides, not how many namespaces it offers.
        uint32_t set_name = b.multiname(m::Multiname{{b.ns_set({pub})}, {b.string("x")}});
        uint32_t any_ns = b.multiname(m::QName{{0}, {b.string("x")}});
        uint32_t no_name = b.multiname(m::QName{{pub}, {0}});
        uint32_t attr = b.multiname(m::QNameA{{pub}, {b.string("x")}});
        auto unit = b.unit(act);
        // The four entries break the rule in different ways (a set, any namespace, no name, an
        // attribute) but fail with the same error, so the message doesn't tell which.
        for (uint32_t i : {set_name, any_ns, no_name, attr})
            EXPECT_AVM2_ERROR(QName::from_abc_multiname(*unit, i, act), VerifyError, 1033,
                              "Error #1033: Cpool entry  is wrong type.");
    });
    // The class library may name traits with a namespace set (its first namespace).
    run(
        [&](Activation& act) {
            namespace m = sa::multinames;
            AbcBuilder b;
            uint32_t disp = b.package("flash.display");
            // The order inside the set matters: flash.display comes first and becomes the trait's
            // namespace, and the public one after it is ignored.
            uint32_t set_name = b.multiname(m::Multiname{{b.ns_set({disp, b.package("")})}, {b.string("x")}});
            auto unit = b.unit(act);
            auto q = QName::from_abc_multiname(*unit, set_name, act);
            ASSERT_TRUE(q);
            EXPECT_EQ(q->ns().uri_wstr().to_utf8(), "flash.display");
        },
        true);
}

}  // namespace
}  // namespace vindle::avm2
