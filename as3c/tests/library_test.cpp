// The library assembler on small libraries written as AS3 snippets: the
// diagnostics of what the loader would refuse, the ABC it writes (namespace
// marks, slot and dispatch ids, method flags, trait kinds, class order), the
// generated tables and headers, and the SWF container read by an outside parser.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "as3c/library.hpp"
#include "as3c/output.hpp"
#include "as3c/parser.hpp"
#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"

namespace vindle::as3c {
namespace {

namespace sa = swf::avm2;

// One source file held in memory. The path does more than label the text: compile() sorts by it,
// so it decides the file's index and the order in which definitions reach assemble().
struct Source {
    std::string path;
    std::string text;
};

// compile() adds these to the snippet without looking for a path that occurs twice, so a snippet
// adds to the prelude and cannot replace a file of it. That is why the tests put top-level
// definitions of their own in "package2.as" and not in "package.as". The dispatch id test also
// counts on Object having exactly three methods here.
const std::vector<Source>& prelude() {
    // Built on the first call and shared by the whole run; compile() works on a copy because it
    // adds files and sorts them.
    static const std::vector<Source> files = {
        {"Object.as",
         "package {\npublic dynamic class Object {\n"
         "  AS3 function isPrototypeOf(v:*):Boolean { return false; }\n"
         "  AS3 function hasOwnProperty(v:*):Boolean { return false; }\n"
         "  AS3 function propertyIsEnumerable(v:*):Boolean { return false; }\n}\n}\n"},
        {"Class.as", "package {\npublic final class Class {\n}\n}\n"},
        {"package.as", "package {\npublic namespace AS3 = \"http://adobe.com/AS3/2006/builtin\";\n}\n"},
        {"Boolean.as", "package { public final class Boolean {} }"},
        {"Function.as", "package { public dynamic class Function {} }"},
        {"Namespace.as", "package { public final class Namespace {} }"},
        {"Number.as", "package { public final class Number {} }"},
        {"String.as", "package { public final class String {} }"},
        {"int.as", "package { public final class int {} }"},
        {"uint.as", "package { public final class uint {} }"},
    };
    return files;
}

// The outcome of one compile() together with what is needed to print it. Entry i of paths belongs
// to the file that was parsed with index i, and the two must stay in step for a diagnostic to be
// printed with its own file.
struct Compiled {
    // Holds either the library or the list of diagnostics. Going through *lib or lib-> while it
    // holds the error is undefined behaviour, which is why the tests use ASSERT_TRUE on it, not
    // EXPECT_TRUE, before they read the ABC.
    std::expected<Library, std::vector<Diagnostic>> lib;
    std::vector<std::string> paths;
    // Gives an empty string for a library that compiled, so a test can stream it into an assertion
    // message without first asking which outcome it has.
    std::string diagnostics() const {
        std::string out;
        if (!lib)
            for (const Diagnostic& d : lib.error()) out += format_diagnostic(d, paths) + "\n";
        return out;
    }
};

// The prelude and the snippet files, in path order as the tool reads them.
Compiled compile(std::vector<Source> extra, bool require_system_classes = false) {
    // A copy, since the prelude is shared between the tests.
    std::vector<Source> all = prelude();
    all.insert(all.end(), extra.begin(), extra.end());
    // Paths compare byte by byte, so capitals come before '_' and '_' before small letters:
    // "Object.as", then "__AS3__/vec/Vector$int.as", then "a/A.as", then "int.as". The order of
    // the snippets in a test's list therefore has no effect; a test that needs a certain file
    // order must get it through the file names.
    std::sort(all.begin(), all.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    // Begins as the error outcome with an empty list, so that the struct can be made before there
    // is a library; the result of assemble() replaces it below.
    Compiled out{std::unexpected(std::vector<Diagnostic>{}), {}};
    std::vector<ast::File> files;
    for (size_t i = 0; i < all.size(); ++i) {
        // The loop index is handed over as the file's index and is also the place its path gets in
        // out.paths.
        auto parsed = parse(all[i].text, all[i].path, static_cast<uint32_t>(i));
        // A syntax error fails the test here and does not count as an expected diagnostic, so even
        // the snippets that must be refused have to parse. EXPECT is needed because the ASSERT
        // macros return without a value and do not compile in a function that returns one.
        EXPECT_TRUE(parsed.ok()) << all[i].path << ": " << (parsed.errors.empty() ? "" : parsed.errors[0]);
        files.push_back(std::move(parsed.file));
        out.paths.push_back(all[i].path);
    }
    Options options;
    // Off unless a test asks for it, because the prelude declares just a handful of classes. With
    // the option on, assemble() also reports the system classes that are not declared, which would
    // make the small snippets fail.
    options.require_system_classes = require_system_classes;
    out.lib = assemble(files, options);
    return out;
}

// ABC pool indices start at 1, and 0 means no entry, so index 1 reads strings[0] and index 0 gives
// an empty string. An index past the end is not caught.
std::string pool_string(const sa::AbcFile& abc, uint32_t index) {
    return index ? abc.constant_pool.strings[index - 1] : std::string();
}

// The local name and namespace URI of a QName.
std::pair<std::string, std::string> qname_of(const sa::AbcFile& abc, uint32_t mn) {
    // The index must be that of a real entry: with 0 the subtraction wraps around to the largest
    // uint32_t. std::get throws if the multiname is of a kind other than QName. The strings in the
    // result are copies, so it may outlive the file.
    const auto& q = std::get<sa::multinames::QName>(abc.constant_pool.multinames[mn - 1].value);
    const sa::Namespace& ns = abc.constant_pool.namespaces[q.ns.value - 1];
    return {pool_string(abc, q.name.value), pool_string(abc, ns.name().value)};
}

// Like qname_of, but gives the whole namespace, whose variant also tells its kind. The same
// conditions hold for the index, and the reference points into abc, so it is good only as long as
// the pool is left alone.
const sa::Namespace& ns_of(const sa::AbcFile& abc, uint32_t mn) {
    const auto& q = std::get<sa::multinames::QName>(abc.constant_pool.multinames[mn - 1].value);
    return abc.constant_pool.namespaces[q.ns.value - 1];
}

int class_index(const sa::AbcFile& abc, std::string_view name) {
    for (size_t i = 0; i < abc.instances.size(); ++i)
        if (qname_of(abc, abc.instances[i].name.value).first == name) return static_cast<int>(i);
    return -1;
}

// Finds the first trait with that local name. A getter and a setter of one property share their
// name, so this cannot reach the second of them, and the dispatch id test indexes the traits by
// position instead. The pointer goes stale when the vector grows.
const sa::Trait* trait(const std::vector<sa::Trait>& traits, const sa::AbcFile& abc, std::string_view name) {
    for (const sa::Trait& t : traits)
        if (qname_of(abc, t.name.value).first == name) return &t;
    return nullptr;
}

// A mark is a single code point, three bytes in UTF-8, that follows the URI of a namespace. The
// public class a.b.C is expected under "a.b" plus MARK_ALL, and the class a.b.D with
// [API("SWF_13")] under "a.b" plus MARK_SWF_13.
const std::string MARK_ALL = "\xEE\x80\x80";       // U+E000
const std::string MARK_SWF_13 = "\xEE\x8A\xA2";    // U+E2A2
const std::string MARK_INTERNAL = "\xEE\x8B\x9A";  // U+E2DA

// --- Diagnostics ---------------------------------------------------------------

struct DiagnosticCase {
    // Also becomes the name of the test, with each character other than a letter or digit turned
    // into '_'. Names must stay unique after that step, as GoogleTest refuses duplicates: "a b"
    // and "a-b" would both be "a_b".
    const char* what;
    // The files added to the prelude. Several cases come in pairs, one refused and a close
    // neighbour accepted, so that a check that grows too strict shows up as well as one that is
    // lost.
    std::vector<Source> files;
    const char* expected;  // a part of the diagnostics; empty: compiles
};

// Needs no state of its own. The plain TESTs further down use the same suite name without a clash,
// because the parameterized runs are listed under the prefix "Cases/".
class LibraryDiagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(LibraryDiagnostics, ReportsWhatTheLoaderWouldRefuse) {
    const DiagnosticCase& c = GetParam();
    Compiled out = compile(c.files);
    // The empty expectation must be handled apart: find("") succeeds in whatever string it
    // searches, so the branch below could not tell success from failure.
    if (std::string_view(c.expected).empty()) {
        EXPECT_TRUE(out.lib.has_value()) << out.diagnostics();
    } else {
        ASSERT_FALSE(out.lib.has_value()) << "compiled, expected: " << c.expected;
        // Looks for a part of the text, so further diagnostics beside the expected one do not fail
        // the case.
        EXPECT_NE(out.diagnostics().find(c.expected), std::string::npos) << out.diagnostics();
    }
}

// clang-format off
const DiagnosticCase DIAGNOSTIC_CASES[] = {
    {"superclass cycle",
     {{"a/A.as", "package a { public class A extends B {} }"}, {"a/B.as", "package a { public class B extends A {} }"}},
     "is its own ancestor"},
    {"unknown superclass", {{"a/A.as", "package a { public class A extends Nowhere {} }"}}, "unknown class Nowhere"},
    {"slot assertion", {{"a/A.as", "package a { public class A { public var x:int; [Slot(1)] public var y:int; } }"}},
     "[Slot(1)] on \"y\" of a.A: its slot id is 2"},
    {"slot assertion after inherited slots",
     {{"a/A.as", "package a { public class A { public var x:int; } }"},
      {"a/B.as", "package a { public class B extends A { [Slot(2)] public var y:int; } }"}},
     ""},
    {"slot over an inherited slot",
     {{"a/A.as", "package a { public class A { public var x:int; } }"},
      {"a/B.as", "package a { public class B extends A { public var x:int; } }"}},
     "conflicts with the inherited slot"},
    {"method over an inherited slot",
     {{"a/A.as", "package a { public class A { public var x:int; } }"},
      {"a/B.as", "package a { public class B extends A { override public function x():void {} } }"}},
     "overrides the variable of a.A (VerifyError 1053)"},
    {"two definitions of one name",
     {{"a/A.as", "package a { public class A { public var x:int; public function x():void {} } }"}},
     "is declared twice"},
    {"getter and setter pair", {{"a/A.as", "package a { public class A { public function get x():int { return 1; } "
                                           "public function set x(v:int):void {} } }"}},
     ""},
    {"hides without override",
     {{"a/A.as", "package a { public class A { public function f():void {} } }"},
      {"a/B.as", "package a { public class B extends A { public function f():void {} } }"}},
     "mark it override (VerifyError 1053)"},
    {"override of nothing", {{"a/A.as", "package a { public class A { override public function f():void {} } }"}},
     "overrides nothing (VerifyError 1053)"},
    {"override of a final method",
     {{"a/A.as", "package a { public class A { final public function f():void {} } }"},
      {"a/B.as", "package a { public class B extends A { override public function f():void {} } }"}},
     "overrides the final method of a.A (VerifyError 1053)"},
    {"override with another return type",
     {{"a/A.as", "package a { public class A { public function f():int { return 0; } } }"},
      {"a/B.as", "package a { public class B extends A { override public function f():String { return null; } } }"}},
     "returns String but the method of a.A it overrides returns int (VerifyError 1053)"},
    {"getter over an inherited setter needs no override",
     {{"a/A.as", "package a { public class A { public function set x(v:int):void {} } }"},
      {"a/B.as", "package a { public class B extends A { public function get x():int { return 0; } } }"}},
     ""},
    {"private methods do not override",
     {{"a/A.as", "package a { public class A { private function f():void {} } }"},
      {"a/B.as", "package a { public class B extends A { private function f():void {} } }"}},
     ""},
    {"extends a final class",
     {{"a/A.as", "package a { public final class A {} }"}, {"a/B.as", "package a { public class B extends A {} }"}},
     "cannot extend the final class a.A (the loader refuses it with VerifyError 1103)"},
    {"extends an interface",
     {{"a/I.as", "package a { public interface I {} }"}, {"a/B.as", "package a { public class B extends I {} }"}},
     "cannot extend the interface a.I (VerifyError 1110)"},
    {"implements a class",
     {{"a/A.as", "package a { public class A {} }"}, {"a/B.as", "package a { public class B implements A {} }"}},
     "a.B cannot implement a.A, which is not an interface (VerifyError 1111)"},
    {"script 1 reads script 0 while it initializes",
     {{"Error.as", "package { public class Error { public static var made:Object = new Foo(); } }"},
      {"Foo.as", "package { public class Foo {} }"}},
     "the class initializer of Error reads Foo, a definition of script 0"},
    {"script 1 may make closures over script 0",
     {{"Error.as", "package { public class Error { public static var make:Function = function():Object { return new Foo(); }; } }"},
      {"Foo.as", "package { public class Foo {} }"}},
     ""},
    {"a class initializer reads its own class through its receiver",
     {{"a/V.as", "package a { public class V { public static const ZERO:V = new V(); public static var self:Object = V; } }"}},
     ""},
    {"a class initializer reads a later class",
     {{"a/A.as", "package a { public class A { public static var b:Object = new B(); } }"},
      {"a/B.as", "package a { public class B {} }"}},
     "reads the class a.B, which its script stores only after the classes before it are made"},
    {"a class initializer reads an earlier class",
     {{"a/A.as", "package a { public class A {} }"},
      {"a/B.as", "package a { public class B { public static var a:Object = new A(); } }"}},
     ""},
    {"script 0 reads script 1 freely",
     {{"Error.as", "package { public class Error {} }"},
      {"Foo.as", "package { public class Foo { public static var e:Object = new Error(); } }"}},
     ""},
    {"[Native] on a method with a body",
     {{"a/A.as", "package a { public class A { [Native] public function f():void {} } }"}},
     "[Native] on \"f\", which is not declared native"},
    {"native without a symbol is a stub", {{"a/A.as", "package a { public class A { public native function f():void; } }"}},
     ""},
    {"derived symbols clash",
     {{"a/A.as", "package a { public class A { [Native] public native function fooBar():void; "
                 "[Native] public static native function fooBar():void; } }"}},
     "have the same native symbol vindle::avm2::globals::a::a::foo_bar"},
    {"explicit symbols may be shared",
     {{"a/A.as", "package a { public class A { [Native(\"a::f\")] public native function f():void; "
                 "[Native(\"a::f\")] public native function g():void; } }"}},
     ""},
    {"[FastCall] needs [Native]", {{"a/A.as", "package a { public class A { [FastCall] public native function f():void; } }"}},
     "[FastCall] on \"f\", which has no [Native]"},
    {"unknown directive", {{"a/A.as", "package a { public class A { [Frobnicate] public var x:int; } }"}},
     "unknown directive [Frobnicate]"},
    {"unknown API version", {{"a/A.as", "package a { [API(\"SWF_99\")] public class A {} }"}},
     "unknown API version \"SWF_99\""},
    {"[API] on an internal definition", {{"a/A.as", "package a { public class A { [API(\"SWF_13\")] internal var x:int; } }"}},
     "[API] marks public definitions only"},
    {"one package a file", {{"a/A.as", "package a { public class A {} } package a { public class B {} }"}},
     "exactly one package block"},
    {"a package definition twice",
     {{"a/package.as", "package a { public function f():void {} }"},
      {"a/more.as", "package a { public var f:int; }"}},
     "a.f is defined twice"},
    {"unknown type", {{"a/A.as", "package a { public class A { public var x:Nowhere; } }"}}, "unknown class Nowhere"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, LibraryDiagnostics, ::testing::ValuesIn(DIAGNOSTIC_CASES),
                         [](const auto& info) {
                             // GoogleTest allows letters, digits and '_' in a parameter name.
                             // "[Native] on a method with a body" becomes
                             // "_Native__on_a_method_with_a_body".
                             std::string name;
                             // The cast to unsigned char in the loop is needed because
                             // std::isalnum is undefined for a negative char.
                             for (char c : std::string_view(info.param.what))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(LibraryDiagnostics, MissingSystemClassesAreNamed) {
    // No snippet at all: the prelude alone, with the check for system classes switched on.
    Compiled out = compile({}, true);
    ASSERT_FALSE(out.lib.has_value());
    std::string d = out.diagnostics();
    EXPECT_NE(d.find("class flash.events.MouseEvent is not declared: the player's start-up looks it up"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("class __AS3__.vec.Vector$int is not declared"), std::string::npos);
    // Object is in the prelude, so it must not be listed as undeclared.
    EXPECT_EQ(d.find("class Object is not"), std::string::npos);
    // The two spaces are meant: this is how the message would look for a class with an empty name.
    EXPECT_EQ(d.find("class  is not"), std::string::npos);
}

TEST(LibraryDiagnostics, VectorSpecializationsMustBeInternal) {
    // The class exists but is public, so this reaches the check of its access and not the one for
    // its absence. With the option on, the classes the prelude lacks are reported as well, hence
    // the search for one message instead of a count.
    Compiled out =
        compile({{"__AS3__/vec/Vector$int.as", "package __AS3__.vec { public class Vector$int {} }"}}, true);
    ASSERT_FALSE(out.lib.has_value());
    EXPECT_NE(out.diagnostics().find("class __AS3__.vec.Vector$int must be internal"), std::string::npos);
}

TEST(LibraryDiagnostics, PackageMustMatchItsFolder) {
    // Goes round compile() because it needs paths below a source root and an option that compile()
    // does not set. The file under test gets index 0 and the prelude the indices from 1 on.
    auto parsed = parse("package a.b { public class C {} }", "/src/a/c/C.as", 0);
    ASSERT_TRUE(parsed.ok());
    std::vector<ast::File> files;
    for (size_t i = 0; i < prelude().size(); ++i) {
        auto p = parse(prelude()[i].text, "/src/" + prelude()[i].path, static_cast<uint32_t>(i + 1));
        files.push_back(std::move(p.file));
    }
    // Put in front so that positions in the vector agree with the indices given to parse().
    files.insert(files.begin(), std::move(parsed.file));
    Options options;
    options.require_system_classes = false;
    // The folder is compared relative to this root. The prelude files lie directly in "/src" and
    // declare the unnamed package, so they match, and the single mismatch is package a.b in the
    // folder a/c.
    options.source_root = "/src";
    auto lib = assemble(files, options);
    ASSERT_FALSE(lib.has_value());
    // Exactly one, which shows that the ten prelude files raise nothing of their own. The read of
    // element 0 below depends on it too.
    ASSERT_EQ(lib.error().size(), 1u);
    EXPECT_EQ(lib.error()[0].message, "package \"a.b\" does not match its folder \"/src/a/c\"");
}

// --- ABC fragments -------------------------------------------------------------

TEST(LibraryAbc, ClassOrderPutsBasesFirst) {
    // B is declared first (file order) but extends A and implements I.
    Compiled out = compile({{"a/B.as", "package a { public class B extends A implements I {} }"},
                            {"a/C.as", "package a { public class C {} }"},
                            {"a/I.as", "package a { public interface I {} }"},
                            {"a/Z.as", "package a { public class A {} }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    // Object and Class have fixed places that file order does not give them: "Boolean.as" and
    // "Class.as" both sort before "Object.as".
    EXPECT_EQ(class_index(abc, "Object"), 0);
    EXPECT_EQ(class_index(abc, "Class"), 1);
    std::vector<std::string> order;
    for (const auto& inst : abc.instances) order.push_back(qname_of(abc, inst.name.value).first);
    // Keeps the names of one letter, which drops the prelude, as its class names are all longer.
    // The files give B, C, I, A in path order. B has to wait for its superclass A and its
    // interface I, and C follows in its turn, which makes A, I, B, C.
    std::vector<std::string> ours;
    for (const std::string& n : order)
        if (n.size() == 1) ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{"A", "I", "B", "C"}));
    // The two lists run in parallel: entry i of one and entry i of the other describe the same
    // class, and class_index() is used for both.
    EXPECT_EQ(abc.instances.size(), abc.classes.size());
    EXPECT_EQ(abc.major_version, 46);
    EXPECT_EQ(abc.minor_version, 16);
    EXPECT_TRUE(abc.metadata.empty());
}

TEST(LibraryAbc, NamespacesCarryTheirMarks) {
    // One member for each kind of access in a single class, so their namespaces can be compared
    // side by side. D and E do the same for the class names themselves.
    Compiled out = compile({{"a/b/C.as",
                             "package a.b {\n"
                             "public class C {\n"
                             "  public var pub:int;\n"
                             "  [API(\"SWF_13\")] public var versioned:int;\n"
                             "  private var priv:int;\n"
                             "  protected var prot:int;\n"
                             "  internal var intern:int;\n"
                             "  AS3 function builtin():void {}\n"
                             "}\n}\n"},
                            {"a/b/D.as", "package a.b { [API(\"SWF_13\")] public class D {} }"},
                            {"a/b/E.as", "package a.b { internal class E {} }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    const auto& c = abc.instances[static_cast<size_t>(class_index(abc, "C"))];
    EXPECT_EQ(qname_of(abc, c.name.value).second, "a.b" + MARK_ALL);
    EXPECT_TRUE(std::holds_alternative<sa::namespaces::Package>(ns_of(abc, c.name.value).value));
    // Both lambdas dereference what trait() returns, so they may be asked only for members that C
    // declares.
    auto uri = [&](std::string_view n) { return qname_of(abc, trait(c.traits, abc, n)->name.value).second; };
    // The kind is the position of the alternative in the namespace variant. The numbers below are
    // tied to the order in which that variant lists its types, so reordering it means changing
    // them.
    auto kind = [&](std::string_view n) {
        return ns_of(abc, trait(c.traits, abc, n)->name.value).value.index();
    };
    // The URI of a public member is the mark by itself, without the package, whereas the name of
    // its class has "a.b" before the mark.
    EXPECT_EQ(uri("pub"), MARK_ALL);
    // The version's mark takes the place of the general one; a URI carries one mark, not both.
    EXPECT_EQ(uri("versioned"), MARK_SWF_13);
    EXPECT_EQ(kind("priv"), 6u);  // Private
    EXPECT_EQ(kind("prot"), 3u);  // Protected
    EXPECT_EQ(kind("intern"), 2u);
    // Same URI as the public name of the class. What sets an internal name apart is the kind of
    // its namespace, checked just above, so a comparison of URIs alone would mix up the two.
    EXPECT_EQ(uri("intern"), "a.b" + MARK_ALL);
    EXPECT_EQ(kind("builtin"), 0u);  // the AS3 namespace constant: Namespace kind, its URI as declared
    EXPECT_EQ(uri("builtin"), "http://adobe.com/AS3/2006/builtin");
    ASSERT_TRUE(c.protected_namespace.has_value());
    EXPECT_EQ(qname_of(abc, abc.instances[static_cast<size_t>(class_index(abc, "D"))].name.value).second,
              "a.b" + MARK_SWF_13);
    EXPECT_EQ(ns_of(abc, abc.instances[static_cast<size_t>(class_index(abc, "E"))].name.value).value.index(),
              2u);
    // No namespace names its URI by string index 0; each class has its own private namespace.
    size_t privates = 0;
    for (const sa::Namespace& ns : abc.constant_pool.namespaces) {
        EXPECT_NE(ns.name().value, 0u);
        // Adds 1 for a private namespace and 0 for another kind.
        privates += ns.value.index() == 6;
    }
    // Equality also covers classes without private members, such as D and E, and the classes of
    // the prelude. It would fail if the pool merged the private namespaces of two classes into one
    // entry.
    EXPECT_EQ(privates, abc.instances.size());
    // The namespace constant is a Const trait of script 1 whose value is the namespace.
    const sa::Trait* as3 = trait(abc.scripts[1].traits, abc, "AS3");
    ASSERT_NE(as3, nullptr);
    const auto& k = std::get<sa::trait_kinds::Const>(as3->kind);
    ASSERT_TRUE(k.value.has_value());
    EXPECT_TRUE(std::holds_alternative<sa::default_values::Namespace>(k.value->value));
}

TEST(LibraryAbc, SlotIdsFollowInheritedOnes) {
    // Vars and consts draw from one row of slot ids, and a subclass goes on where its superclass
    // stopped: a1 is 1, a2 is 2, and b1 of B is 3. Statics live on the class object and have a row
    // of their own, so s1 starts again at 1 and S2 gets 2.
    Compiled out = compile({{"a/A.as",
                             "package a { public class A { public var a1:int; public var a2:Number = 1.5; "
                             "public static var s1:String; public static const S2:int = -3; } }"},
                            {"a/B.as",
                             "package a { public class B extends A { public const b1:String = \"x\"; "
                             "public function B() { super(); } } }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    const auto& a = abc.instances[static_cast<size_t>(class_index(abc, "A"))];
    const auto& b = abc.instances[static_cast<size_t>(class_index(abc, "B"))];
    // The instance holds the traits of the objects, and the entry at the same index in abc.classes
    // holds the statics.
    const auto& as = abc.classes[static_cast<size_t>(class_index(abc, "A"))];
    EXPECT_EQ(std::get<sa::trait_kinds::Slot>(trait(a.traits, abc, "a1")->kind).slot_id, 1u);
    const auto& a2 = std::get<sa::trait_kinds::Slot>(trait(a.traits, abc, "a2")->kind);
    EXPECT_EQ(a2.slot_id, 2u);
    // The initial value sits in the trait itself, as an index into the pool of doubles that starts
    // at 1 like the others.
    ASSERT_TRUE(a2.value.has_value());
    const auto& d = std::get<sa::default_values::Double>(a2.value->value);
    EXPECT_EQ(abc.constant_pool.doubles[d.index.value - 1], 1.5);
    const auto& b1 = std::get<sa::trait_kinds::Const>(trait(b.traits, abc, "b1")->kind);
    EXPECT_EQ(b1.slot_id, 3u);
    ASSERT_TRUE(b1.value.has_value());
    EXPECT_TRUE(std::holds_alternative<sa::default_values::String>(b1.value->value));
    EXPECT_EQ(std::get<sa::trait_kinds::Slot>(trait(as.traits, abc, "s1")->kind).slot_id, 1u);
    const auto& s2 = std::get<sa::trait_kinds::Const>(trait(as.traits, abc, "S2")->kind);
    EXPECT_EQ(s2.slot_id, 2u);
    // The source has a minus sign applied to the literal 3, so the value must be folded to -3
    // while compiling before it can be stored as a constant of the trait.
    const auto& i = std::get<sa::default_values::Int>(s2.value->value);
    EXPECT_EQ(abc.constant_pool.ints[i.index.value - 1], -3);
    // The layout header carries the same ids.
    std::string h = layout_h(*out.lib);
    EXPECT_NE(h.find("namespace vindle::avm2::layout::a::b {\ninline constexpr uint32_t class_index = "),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("inline constexpr SlotId b1{3};"), std::string::npos);
    EXPECT_NE(h.find("inline constexpr SlotId static_s2{2};"), std::string::npos);
}

TEST(LibraryAbc, DispatchIdsAreDenseAndOverridesKeepTheirs) {
    // Ids go on from the superclass: Object takes 0 to 2, then A gives f 3, the getter of x 4 and
    // the setter 5. In B the new g gets 6, while the overrides of f and of the setter reuse 3 and
    // 5. An override that took a new id would leave calls through the base class on the old
    // method.
    Compiled out =
        compile({{"a/A.as",
                  "package a { public class A { public function f():void {} "
                  "public function get x():int { return 0; } public function set x(v:int):void {} } }"},
                 {"a/B.as",
                  "package a { public class B extends A { public function g():void {} "
                  "override public function f():void {} override public function set x(v:int):void {} } }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    const auto& a = abc.instances[static_cast<size_t>(class_index(abc, "A"))];
    const auto& b = abc.instances[static_cast<size_t>(class_index(abc, "B"))];
    // Object's three methods take 0 to 2.
    EXPECT_EQ(std::get<sa::trait_kinds::Method>(trait(a.traits, abc, "f")->kind).disp_id, 3u);
    // Reached by position, in the order of declaration, because the getter and the setter share
    // the name x and trait() would find the getter for both.
    EXPECT_EQ(std::get<sa::trait_kinds::Getter>(a.traits[1].kind).disp_id, 4u);
    EXPECT_EQ(std::get<sa::trait_kinds::Setter>(a.traits[2].kind).disp_id, 5u);
    // g is declared ahead of the overrides, and they use up no ids, so the next free one is 6 and
    // the range 0 to 6 has no gap.
    EXPECT_EQ(std::get<sa::trait_kinds::Method>(trait(b.traits, abc, "g")->kind).disp_id, 6u);
    EXPECT_EQ(std::get<sa::trait_kinds::Method>(trait(b.traits, abc, "f")->kind).disp_id, 3u);
    EXPECT_TRUE(trait(b.traits, abc, "f")->is_override);
    // The third member that B declares. It overrides just the setter, and the id must be that of
    // A's setter, 5, and not the getter's 4.
    EXPECT_EQ(std::get<sa::trait_kinds::Setter>(b.traits[2].kind).disp_id, 5u);
    std::string h = layout_h(*out.lib);
    // An accessor has get_ or set_ in its constant, since the property name alone would give two
    // constants one name.
    EXPECT_NE(h.find("inline constexpr uint32_t disp_get_x = 4;"), std::string::npos) << h;
    EXPECT_NE(h.find("inline constexpr uint32_t disp_set_x = 5;"), std::string::npos);
    EXPECT_NE(h.find("inline constexpr uint32_t disp_is_prototype_of = 0;"), std::string::npos);
}

TEST(LibraryAbc, MethodFlagsAndTraitKinds) {
    Compiled out =
        compile({{"a/I.as", "package a { public interface I { function m():void; } }"},
                 {"a/A.as",
                  "package a { public class A implements I {\n"
                  "  [Native] public native function n(x:int):Number;\n"
                  "  public native function get s():Boolean;\n"
                  "  public function m():void {}\n} }"},
                 {"a/package.as", "package a { public function pf():void {} public var pv:int = 2; }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    const auto& a = abc.instances[static_cast<size_t>(class_index(abc, "A"))];
    const auto& i = abc.instances[static_cast<size_t>(class_index(abc, "I"))];
    // The visitor picks out the trait kinds that have a method field, whatever else they hold.
    // Slots, consts and classes would yield UINT32_MAX, which is no valid index, so pass in
    // methods and accessors only. The return type is spelled out to hand back a reference, because
    // has_body depends on the address.
    auto method_of = [&](const sa::Trait* t) -> const sa::Method& {
        uint32_t m = std::visit(
            [](const auto& k) -> uint32_t {
                if constexpr (requires { k.method; }) return k.method.value;
                return UINT32_MAX;
            },
            t->kind);
        return abc.methods[m];
    };
    // Works out the method index from the distance between the method's address and the start of
    // abc.methods. That holds only while method_of returns a reference into that vector; a copy
    // would give a meaningless number. Bodies name their method by index, so a search decides
    // whether there is one.
    auto has_body = [&](const sa::Trait* t) {
        const sa::Method* m = &method_of(t);
        uint32_t index = static_cast<uint32_t>(m - abc.methods.data());
        for (const auto& b : abc.method_bodies)
            if (b.method.value == index) return true;
        return false;
    };
    const sa::Trait* n = trait(a.traits, abc, "n");
    EXPECT_TRUE(method_of(n).flags.contains(sa::MethodFlags::NATIVE));
    EXPECT_FALSE(has_body(n));
    // A stub carries the flag just like a native with a symbol; the difference between them lies
    // in the generated C++.
    EXPECT_TRUE(method_of(trait(a.traits, abc, "s")).flags.contains(sa::MethodFlags::NATIVE));
    EXPECT_FALSE(method_of(trait(a.traits, abc, "m")).flags.contains(sa::MethodFlags::NATIVE));
    EXPECT_TRUE(has_body(trait(a.traits, abc, "m")));
    // An interface method has neither a body nor the flag, and lives in the interface's namespace.
    const sa::Trait* im = trait(i.traits, abc, "m");
    EXPECT_EQ(method_of(im).flags.bits & sa::MethodFlags::NATIVE, 0);
    EXPECT_FALSE(has_body(im));
    // The package, a colon and the name of the interface, with no mark, unlike the public members
    // of a class.
    EXPECT_EQ(qname_of(abc, im->name.value).second, "a:I");
    EXPECT_TRUE(i.is_interface);
    // Index 0 means no name: an interface has no superclass, not even Object.
    EXPECT_EQ(i.super_name.value, 0u);
    // Package functions are Method traits (kind 1) of script 0; classes are Class traits.
    ASSERT_EQ(abc.scripts.size(), 2u);
    const sa::Trait* pf = trait(abc.scripts[0].traits, abc, "pf");
    ASSERT_NE(pf, nullptr);
    // The numbers are positions in the variant of trait kinds: 0 is a slot, 1 a method and 4 a
    // class.
    EXPECT_EQ(pf->kind.index(), 1u);
    EXPECT_EQ(trait(abc.scripts[0].traits, abc, "pv")->kind.index(), 0u);
    EXPECT_EQ(trait(abc.scripts[0].traits, abc, "A")->kind.index(), 4u);
    EXPECT_EQ(trait(abc.scripts[1].traits, abc, "Object")->kind.index(), 4u);
    // A definition belongs to one script, so Object may not turn up in script 0 as well.
    EXPECT_EQ(trait(abc.scripts[0].traits, abc, "Object"), nullptr);
    // Script 0's initializer is the last method.
    EXPECT_EQ(abc.scripts[0].init_method.value, abc.methods.size() - 1);
    // The native with a symbol and the stub.
    ASSERT_EQ(out.lib->natives.size(), 2u);
    EXPECT_EQ(out.lib->natives[0].symbol, "vindle::avm2::globals::a::a::n");
    // The label says which accessor is meant, so that a getter and a setter of one property can be
    // told apart in the list.
    EXPECT_EQ(out.lib->stubs, (std::vector<std::string>{"a.A.s (getter)"}));
}

// A method's return type names its class; `void` names the class "void" (a
// movie's override of a library method declared void names it alike, and the
// loader compares the two), and only `*` or no annotation leave it unnamed.
TEST(LibraryAbc, ReturnTypesNameVoidAsAClass) {
    Compiled out = compile({{"a/A.as",
                             "package a { public class A {\n"
                             "  public function v():void {}\n"
                             "  public function n():Number { return 1; }\n"
                             "  public function any():* { return 1; }\n"
                             "  public function bare() { return 1; }\n} }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    const auto& a = abc.instances[static_cast<size_t>(class_index(abc, "A"))];
    // Gives the raw multiname index, where 0 means that no type is named. It suits plain methods
    // only, as std::get throws for an accessor.
    auto return_type = [&](std::string_view name) {
        const auto& k = std::get<sa::trait_kinds::Method>(trait(a.traits, abc, name)->kind);
        return abc.methods[k.method.value].return_type.value;
    };
    // Has to stop the test on 0, because qname_of subtracts 1 from the index.
    ASSERT_NE(return_type("v"), 0u);
    EXPECT_EQ(qname_of(abc, return_type("v")), (std::pair<std::string, std::string>{"void", MARK_ALL}));
    EXPECT_TRUE(std::holds_alternative<sa::namespaces::Package>(ns_of(abc, return_type("v")).value));
    EXPECT_EQ(qname_of(abc, return_type("n")), (std::pair<std::string, std::string>{"Number", MARK_ALL}));
    EXPECT_EQ(return_type("any"), 0u);
    EXPECT_EQ(return_type("bare"), 0u);
}

TEST(LibraryAbc, SymbolsAndSnakeNames) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A capital starts a new word after a small letter, and so does the last capital of a run when
    // a small letter follows: "XMLList" gives xml_list and "QName" gives q_name. A digit before a
    // capital makes no break, so "Matrix3D" gives matrix3d. '$' turns into '_', and a C++ keyword
    // such as int or class gets a trailing '_' to be usable as an identifier.
    for (auto [in, expected] :
         {Case{"ByteArray", "byte_array"}, Case{"QName", "q_name"}, Case{"XMLList", "xml_list"},
          Case{"Matrix3D", "matrix3d"}, Case{"Vector$int", "vector_int"},
          Case{"getQualifiedClassName", "get_qualified_class_name"},
          Case{"_initFunctionClass", "_init_function_class"}, Case{"isNaN", "is_na_n"}, Case{"int", "int_"},
          Case{"namespace", "namespace_"}, Case{"class", "class_"}})
        EXPECT_EQ(snake_name(in), expected) << in;
    // A derived symbol is made of the package, the class if there is one and the function, with
    // get_ before a getter. The unnamed package appears as toplevel. A name given in
    // [Native("other::fn")] replaces all of this and is placed directly under vindle::avm2.
    Compiled out =
        compile({{"a/b/package.as", "package a.b { [Native] public native function getThing():int; }"},
                 {"package2.as", "package { [Native] public native function trace(...rest):void; }"},
                 {"a/b/ByteArray.as",
                  "package a.b {\n[Native(instance=\"byte_array_allocator\")]\n"
                  "public class ByteArray { [Native] public native function get length():uint;\n"
                  "[Native(\"other::fn\")] public native function f():void; } }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    std::vector<std::string> symbols;
    for (const auto& n : out.lib->natives) symbols.push_back(n.symbol);
    // Sorted so that the comparison does not depend on the order in which natives are collected.
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"vindle::avm2::globals::a::b::byte_array::get_length",
                                                 "vindle::avm2::globals::a::b::get_thing",
                                                 "vindle::avm2::globals::toplevel::trace",
                                                 "vindle::avm2::other::fn"}));
    // The symbol is split at its last "::": the front becomes the namespace block and the end the
    // function. Allocators are declared with other parameters than natives, so the header must
    // keep the two forms apart.
    std::string h = natives_h(*out.lib);
    EXPECT_NE(
        h.find("namespace vindle::avm2::globals::a::b::byte_array {\nResult<Value> get_length(Activation& "
               "activation, Value receiver, std::span<const Value> args);"),
        std::string::npos)
        << h;
    EXPECT_NE(h.find("namespace vindle::avm2 {\nResult<Object> byte_array_allocator(Activation& activation, "
                     "ClassObject class_object);"),
              std::string::npos)
        << h;
    const sa::AbcFile& abc = out.lib->abc;
    // trace is in script 1, the other package function in script 0.
    EXPECT_NE(trait(abc.scripts[1].traits, abc, "trace"), nullptr);
    EXPECT_NE(trait(abc.scripts[0].traits, abc, "getThing"), nullptr);
    // class_natives is indexed by class, like abc.instances. The symbol has the full prefix
    // although the directive gives only the last part.
    EXPECT_EQ(out.lib->class_natives[static_cast<size_t>(class_index(abc, "ByteArray"))].instance_allocator,
              "vindle::avm2::byte_array_allocator");
}

TEST(LibraryAbc, ScriptOneHoldsTheTopLevelDefinitions) {
    Compiled out =
        compile({{"Error.as", "package { public class Error {} }"},
                 {"flash/Foo.as", "package flash { public class Foo {} }"},
                 {"__AS3__/vec/Vector$int.as", "package __AS3__.vec { internal class Vector$int {} }"},
                 {"package2.as",
                  "package { public const NaN:Number = 0/0; public const Infinity:Number = 1/0; "
                  "public const undefined:* = undefined; public function other():void {} }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const sa::AbcFile& abc = out.lib->abc;
    // Vector$int belongs here in spite of its package, and so do the constants NaN, Infinity and
    // undefined.
    for (const char* n : {"Object", "Class", "Error", "Vector$int", "NaN", "Infinity", "undefined", "AS3"})
        EXPECT_NE(trait(abc.scripts[1].traits, abc, n), nullptr) << n;
    // other is declared in the unnamed package, in the same file as NaN, and still goes to script
    // 0. The package alone thus does not decide the script.
    for (const char* n : {"Foo", "other"}) EXPECT_NE(trait(abc.scripts[0].traits, abc, n), nullptr) << n;
    const sa::Trait* v = trait(abc.scripts[1].traits, abc, "Vector$int");
    // Internal classes carry the general mark too, so they differ from public ones by the kind of
    // namespace and not by the URI.
    EXPECT_EQ(qname_of(abc, v->name.value).second, "__AS3__.vec" + MARK_ALL);
    EXPECT_EQ(ns_of(abc, v->name.value).value.index(), 2u);  // package-internal
}

TEST(LibraryAbc, PackageLevelUseNamespaceOpensItForBodies) {
    // `m` is an AS3 method of a sealed class: unqualified, only an opened namespace finds it.
    const std::string b = "package a { public class B { AS3 function m():int { return 1; } } }";
    // Holds the closing braces of both the class and the package. The callers put the package line
    // in front, which lets the two versions differ by nothing but the use namespace directive.
    const std::string user = "public class C {\n  public function f():int { return new B().m(); }\n} }";
    // Whether a body names `m` as a run-time public name (a name the library does not define).
    auto dynamic_m = [](const sa::AbcFile& abc) {
        // Counts from 1 because index 0 stands for no multiname. The kind is tested before
        // qname_of is called, since qname_of throws for a multiname that is not a QName.
        for (uint32_t i = 1; i <= abc.constant_pool.multinames.size(); ++i)
            if (std::holds_alternative<sa::multinames::QName>(abc.constant_pool.multinames[i - 1].value) &&
                qname_of(abc, i) == std::pair<std::string, std::string>{"m", MARK_INTERNAL})
                return true;
        return false;
    };
    Compiled opened = compile({{"a/B.as", b}, {"a/C.as", "package a {\nuse namespace AS3;\n" + user}});
    ASSERT_TRUE(opened.lib) << opened.diagnostics();
    // With the namespace open, the compiler finds m in B and names it under AS3, so no run-time
    // name for it reaches the pool.
    EXPECT_FALSE(dynamic_m(opened.lib->abc));
    // Leaving the directive out is no compile error. The call is written with a public name marked
    // MARK_INTERNAL, to be looked up when it runs.
    Compiled closed = compile({{"a/B.as", b}, {"a/C.as", "package a {\n" + user}});
    ASSERT_TRUE(closed.lib) << closed.diagnostics();
    EXPECT_TRUE(dynamic_m(closed.lib->abc));
}

TEST(LibraryCode, CallmethodAndFunctionTraitsAreRefused) {
    Compiled out = compile({{"a/A.as", "package a { public class A { public function f():void {} } }"}});
    ASSERT_TRUE(out.lib) << out.diagnostics();
    // The library as assembled must give no findings, so what is found further down comes from the
    // changes made there.
    EXPECT_TRUE(check_abc_code(out.lib->abc, {}).empty());
    // A copy to tamper with; the compiled library stays as it was.
    sa::AbcFile abc = out.lib->abc;
    ASSERT_FALSE(abc.method_bodies.empty());
    // callmethod 0, 0 before the body's returnvoid.
    std::vector<uint8_t>& code = abc.method_bodies[0].code;
    // Three bytes: the opcode and its two operands, both 0.
    code.insert(code.begin(), {0x43, 0x00, 0x00});
    uint32_t m = abc.method_bodies[0].method.value;
    // The names are looked up by method index, so the list must reach as far as m. The other
    // entries stay empty, since just this one is expected in a message.
    std::vector<std::string> names(m + 1);
    names[m] = "a.A.f";
    auto found = check_abc_code(abc, names);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "a.A.f: callmethod, which the verifier always refuses");
    // A callmethod byte inside another instruction's operand is not one.
    code.erase(code.begin(), code.begin() + 3);
    code.insert(code.begin(), {0x24, 0x43, 0x29});  // pushbyte 0x43, pop
    // A search through the raw bytes would report 0x43 here. No finding shows that the check steps
    // from instruction to instruction and skips operands.
    EXPECT_TRUE(check_abc_code(abc, names).empty());
    // The changed body stays in place and passes, so the one finding below must come from this
    // trait.
    sa::Trait t;
    t.kind = sa::trait_kinds::Function{1, {0}};
    abc.scripts[0].traits.push_back(t);
    found = check_abc_code(abc, names);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("must be a Method trait"), std::string::npos);
}

// --- Outputs -------------------------------------------------------------------

Compiled sample_library() {
    // Shared by the output tests and made to reach each path of the generators they check: a call
    // handler on a class, a fast-call native, a stub that returns a String, a setter stub,
    // optional and rest parameters, and a static stub in a subclass. TablesMatchTheAbc spells out
    // names, counts and order from it, so a change here must be carried over there.
    return compile(
        {{"a/A.as",
          "package a {\n[Native(call=\"object::construct_call_handler\")]\npublic class A {\n"
          "  public var x:int;\n  [Native] [FastCall] public native function n():int;\n"
          "  public native function stubbed(v:String):String;\n"
          "  public native function set s(v:int):void;\n"
          "  public function f(a:int, b:String = \"d\", ...rest):Number { return 1; }\n} }"},
         {"a/B.as", "package a { public class B extends A { public static native function make():B; } }"}});
}

TEST(LibraryOutputs, TwoRunsGiveIdenticalBytes) {
    // Compiled twice from the source, not written twice from one library, so that an order that
    // varies from run to run inside assemble() would show as well.
    Compiled one = sample_library();
    Compiled two = sample_library();
    ASSERT_TRUE(one.lib) << one.diagnostics();
    ASSERT_TRUE(two.lib);
    EXPECT_EQ(library_swf(*one.lib), library_swf(*two.lib));
    EXPECT_EQ(native_tables_cpp(*one.lib, 10), native_tables_cpp(*two.lib, 10));
    EXPECT_EQ(natives_h(*one.lib), natives_h(*two.lib));
    EXPECT_EQ(layout_h(*one.lib), layout_h(*two.lib));
}

TEST(LibraryOutputs, AbcReadsBackAsWritten) {
    Compiled out = sample_library();
    ASSERT_TRUE(out.lib) << out.diagnostics();
    // Write, read and write again: equal bytes at the end show that the reader lost nothing the
    // writer puts out, without comparing the structures field by field.
    std::vector<uint8_t> bytes = sa::write::write_abc(out.lib->abc);
    auto back = sa::read::Reader(bytes).read();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->methods.size(), out.lib->abc.methods.size());
    EXPECT_EQ(back->instances.size(), out.lib->abc.instances.size());
    EXPECT_EQ(sa::write::write_abc(*back), bytes);
}

TEST(LibraryOutputs, TablesMatchTheAbc) {
    Compiled out = sample_library();
    ASSERT_TRUE(out.lib) << out.diagnostics();
    const Library& lib = *out.lib;
    std::string t = native_tables_cpp(lib, 123);
    // The row count is part of the searched text, so a table of the wrong size is not found at
    // all.
    std::string head = "std::array<NativeMethodImpl, " + std::to_string(lib.abc.methods.size()) +
                       "> NATIVE_TABLES_METHODS = {{\n";
    size_t at = t.find(head);
    ASSERT_NE(at, std::string::npos) << t;
    // One line per method, filled exactly where the method_info is NATIVE.
    std::string body = t.substr(at + head.size(), t.find("}};", at) - at - head.size());
    std::istringstream lines(body);
    std::string row;
    size_t rows = 0;
    while (std::getline(lines, row)) {
        // This separator has six characters, hence the + 6 below to land on the method index in
        // the row's comment. std::stoul stops at the first character that is not a digit, so text
        // after the number does no harm.
        size_t comment = row.find(",  // ");
        ASSERT_NE(comment, std::string::npos) << row;
        EXPECT_EQ(std::stoul(row.substr(comment + 6)), rows);
        // Stubs are NATIVE as well and need a function in their row, so nullptr is right only for
        // methods without the flag.
        bool filled = row.find("nullptr") == std::string::npos;
        // Must stop the test before the index is used if the table has more rows than there are
        // methods.
        ASSERT_LT(rows, lib.abc.methods.size());
        EXPECT_EQ(filled, lib.abc.methods[rows].flags.contains(sa::MethodFlags::NATIVE)) << rows;
        ++rows;
    }
    // Needed besides the checks in the loop, which would all pass on a table that ends too early.
    EXPECT_EQ(rows, lib.abc.methods.size());
    // These tables have one entry for each class, not for each method.
    for (const char* table : {"AllocatorFn, ", "NativeFn, "}) {
        std::string expect =
            std::string("std::array<") + table + std::to_string(lib.abc.instances.size()) + ">";
        EXPECT_NE(t.find(expect), std::string::npos) << expect;
    }
    EXPECT_NE(t.find("    &object::construct_call_handler,  // a.A\n"), std::string::npos) << t;
    // The fast-call list names the one [FastCall] native.
    EXPECT_EQ(lib.natives[0].symbol, "vindle::avm2::globals::a::a::n");
    EXPECT_NE(t.find("std::array<uint32_t, 1> NATIVE_TABLES_FAST_CALLS = {{" +
                     std::to_string(lib.natives[0].method) + "}}"),
              std::string::npos);
    // Stubs record themselves and return their type's default.
    EXPECT_NE(t.find("record_stub(activation, \"a.A\", \"stubbed\");\n    return Value::null();"),
              std::string::npos);
    // The default follows the declared return type: the stub returning String gives null, while
    // the setter, declared void, gives undefined.
    EXPECT_NE(t.find("record_stub(activation, \"a.A\", \"s (setter)\");\n    return Value::undefined();"),
              std::string::npos);
    // n is missing because it has a symbol. The rest follow class order and then the order of
    // declaration, with A before its subclass B.
    EXPECT_EQ(lib.stubs, (std::vector<std::string>{"a.A.stubbed", "a.A.s (setter)", "a.B.make"}));
}

TEST(LibraryOutputs, SwfHoldsOneDoAbc2) {
    Compiled out = sample_library();
    ASSERT_TRUE(out.lib) << out.diagnostics();
    std::vector<uint8_t> swf = library_swf(*out.lib);
    // The fixed start of the header: three signature bytes, one version byte and four bytes of
    // length. The reads below need all eight.
    ASSERT_GE(swf.size(), 8u);
    EXPECT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
    EXPECT_EQ(swf[3], 19);
    // The length is stored with the lowest byte first and counts the whole file, header included.
    // "FWS" means an uncompressed file, so it must equal the size of the buffer.
    EXPECT_EQ(swf[4] | (swf[5] << 8) | (swf[6] << 16) | (swf[7] << 24), static_cast<int>(swf.size()));
    // An independent parser (python3-yaswfp) splits it.
    const char* parser = "/usr/bin/swfparser";
    // Skips just the outside check; the header tests above have already run by then.
    if (!std::filesystem::exists(parser)) GTEST_SKIP() << "python3-yaswfp is not installed";
    // The process id keeps test processes that run at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("as3c_swf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "playerglobal.swf";
    {
        // The inner block closes the stream and so flushes it; without that Python could open a
        // file that is still incomplete.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(swf.data()), static_cast<std::streamsize>(swf.size()));
    }
    // yaswfp ends its tag list at End and keeps a tag it has no reader for
    // (DoABC, code 82) as raw bytes.
    std::string script =
        "import sys\nfrom yaswfp import swfparser\nfh = open(sys.argv[1], 'rb')\ns = "
        "swfparser.SWFParser(fh)\n"
        "print(s.header.Signature, s.header.Version)\n"
        "for t in s.tags:\n"
        "    p = t.raw_payload\n"
        "    print(t.name, int.from_bytes(p[0:4], 'little'), p[4], len(p) - 5)\n"
        "print('rest', len(fh.read()))\n";
    auto script_path = dir / "split.py";
    std::ofstream(script_path) << script;
    // Error output is joined to the normal output, so if Python fails its message appears in the
    // comparison below.
    std::string cmd = "/usr/bin/python3 " + script_path.string() + " " + path.string() + " 2>&1";
    std::string text;
    // If the command cannot be started, text stays empty and the comparison at the end fails.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        ::pclose(p);
    }
    // Cleans up before the comparison, so the folder goes away whether or not the test passes.
    std::filesystem::remove_all(dir);
    size_t abc_size = sa::write::write_abc(out.lib->abc).size();
    // The tag must hold exactly as many bytes as write_abc gives for the same library, with flags
    // 1, an empty name and nothing after the End tag.
    EXPECT_EQ(text, fmt::format("FWS 19\nDoABC 1 0 {}\nrest 0\n", abc_size));
}

}  // namespace
}  // namespace vindle::as3c
