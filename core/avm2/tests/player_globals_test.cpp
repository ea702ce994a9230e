// Start-up of the AS3 engine over small class libraries assembled here: every
// class that the system-class records name, empty, in the two scripts the
// real library has, plus the pieces a case needs (NaN constants, Function's
// class initializer as a native).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/library.hpp"
#include "core/avm2/library_check.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "swf/avm2/read.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2 {
namespace {

using testing::PlainErrorBuilder;
using testing::TestRoot;

// Names one class of the generated library. Elsewhere it is keyed as package, "::" and name, so a
// top-level class has an empty package part, as in "::Object".
struct LibraryClass {
    std::string package;
    std::string name;
    bool internal = false;  // package-internal (the Vector specializations)
};

// The top-level script's classes, in an order where superclasses come first.
std::vector<LibraryClass> toplevel_classes() {
    // Object has to stay first: `library_text` makes each other class a direct subclass of Object,
    // and the script initializer fetches Object by name before creating it.
    std::vector<LibraryClass> out;
    for (const char* n : {"Object",      "Class",      "Function",       "Array",
                          "Boolean",     "int",        "Number",         "String",
                          "uint",        "Namespace",  "QName",          "XML",
                          "XMLList",     "Error",      "ArgumentError",  "DefinitionError",
                          "EvalError",   "RangeError", "ReferenceError", "SecurityError",
                          "SyntaxError", "TypeError",  "URIError",       "UninitializedError",
                          "VerifyError"})
        out.push_back({"", n});
    out.push_back({"__AS3__.vec", "Vector"});
    for (const char* n : {"Vector$double", "Vector$int", "Vector$uint", "Vector$object"})
        out.push_back({"__AS3__.vec", n, true});
    return out;
}

// The main script's classes: every other class the records name.
std::vector<LibraryClass> main_classes() {
    std::vector<LibraryClass> out;
    std::set<std::string> seen;
    auto add = [&](std::string_view package, std::string_view name) {
        // Both tables can name the same class. The `seen` set lets the first mention through and
        // drops repeats, since a second definition of one name would clash within the script.
        std::string key = std::string(package) + "::" + std::string(name);
        if (seen.insert(key).second) out.push_back({std::string(package), std::string(name)});
    };
    for (const auto& row : SYSTEM_CLASS_ROWS)
        if (row.phase == SystemClassPhase::Native) add(row.package, row.name);
    for (const auto& row : SYSTEM_CLASS_DEF_ROWS)
        if (row.phase == SystemClassDefPhase::Native) add(row.package, row.name);
    return out;
}

// Method 0 is Function's class initializer, a native.
constexpr uint32_t FUNCTION_CINIT = 0;

// The assembler text of a library without the classes named in `omit`
// ("flash.events::MouseEvent"); with `broken_body`, a function whose body
// pops from an empty stack.
std::string library_text(const std::set<std::string>& omit, bool broken_body) {
    // Index 0 is the main script and index 1 the top-level one, which is also the order in which
    // the scripts are written out.
    std::vector<std::vector<LibraryClass>> scripts = {main_classes(), toplevel_classes()};
    for (auto& s : scripts)
        std::erase_if(s, [&](const LibraryClass& c) { return omit.contains(c.package + "::" + c.name); });

    std::string t;
    // Every URI ends in the all-versions mark U+E000.
    std::map<std::string, std::string> package_ns;
    // Returns the label of a class's namespace, declaring it in `t` on first use. Callers build
    // their whole line before appending it, so the declaration lands ahead of the line that needs
    // it. Internal and package namespaces have separate keys: "__AS3__.vec" gets one of each, with
    // the same URI.
    auto ns_of = [&](const LibraryClass& c) {
        std::string key = (c.internal ? "i:" : "p:") + c.package;
        auto found = package_ns.find(key);
        if (found != package_ns.end()) return found->second;
        std::string id = "n" + std::to_string(package_ns.size());
        t += ".string s" + id + " \"" + c.package + "\\xee\\x80\\x80\"\n";
        t += ".ns " + id + (c.internal ? " internal s" : " package s") + id + "\n";
        package_ns.emplace(key, id);
        return id;
    };
    std::string pub = ns_of({"", ""});
    // Both NaN constants are stored as 1.5. A test that reads NaN from them therefore shows that
    // the value came from the engine and not from the ABC.
    t += ".double d15 1.5\n";
    t += ".mn Object qname " + pub + " \"Object\"\n";
    t += ".mn Number qname " + pub + " \"Number\"\n";
    t += ".mn NaN qname " + pub + " \"NaN\"\n";
    // Has to remain the first `.method` line, because `FUNCTION_CINIT` counts on index 0. It gets
    // no `.body`; `TestLibrary` puts a native function in that slot.
    t += ".method cinitFunction flags=0x20\n";
    t += ".method sinit0\n.method sinit1\n";
    // No class or script refers to this method, so loading the library does not call it. Its name
    // is there for the library check to report.
    if (broken_body) t += ".method broken name=\"broken\"\n";

    // Classes, scripts and bodies collect in their own strings because `t` keeps receiving names
    // and namespaces during the loop, and those declarations have to come before their uses.
    std::string classes, script_text[2], bodies;
    size_t k = 0;
    // Runs from the top-level script down to the main one, so the top-level classes take the low
    // numbers. With nothing omitted, Object is k0, Class k1 and Function k2, and the 30 top-level
    // classes end at k29, leaving k30 for the main script's first class.
    for (int s = 1; s >= 0; --s) {
        std::string init = "    getlocal_0\n    pushscope\n";
        for (const auto& c : scripts[s]) {
            std::string id = std::to_string(k++);
            t += ".mn m" + id + " qname " + ns_of(c) + " \"" + c.name + "\"\n";
            bool is_object = c.package.empty() && c.name == "Object";
            bool is_function = c.package.empty() && c.name == "Function";
            bool is_number = c.package.empty() && c.name == "Number";
            t += ".method i" + id + "\n";
            if (!is_function) t += ".method c" + id + "\n";
            classes += ".class k" + id + " name=m" + id + (is_object ? "" : " super=Object") +
                       (c.package.empty() && c.name == "Class" ? " final" : "") + " iinit=i" + id +
                       " cinit=" + (is_function ? std::string("cinitFunction") : "c" + id) + "\n";
            if (is_number) classes += "    ctrait const NaN id=0 type=Number value=double:d15\n";
            classes += ".end\n";
            script_text[s] += "    trait class m" + id + " id=0 class=k" + id + "\n";
            // For each class the global object is pushed as the target, then the superclass object
            // (null for Object itself). `newclass` replaces the superclass with the new class
            // object, and `initproperty` stores that on the global, which leaves the stack empty
            // for the next class.
            init += "    getscopeobject 0\n";
            init += is_object ? "    pushnull\n" : "    getlex Object\n";
            init += "    newclass k" + id + "\n    initproperty m" + id + "\n";
            bodies += ".body i" + id + "\n    getlocal_0\n    pushscope\n    returnvoid\n.end\n";
            if (!is_function) bodies += ".body c" + id + "\n    returnvoid\n.end\n";
        }
        bodies += ".body sinit" + std::to_string(s) + "\n" + init + "    returnvoid\n.end\n";
    }
    script_text[1] += "    trait const NaN id=0 type=Number value=double:d15\n";
    t += classes;
    for (int s = 0; s < 2; ++s)
        t += ".script init=sinit" + std::to_string(s) + "\n" + script_text[s] + ".end\n";
    t += bodies;
    if (broken_body) t += ".body broken\n    pop\n    returnvoid\n.end\n";
    return t;
}

// Writes the low 16 bits in little-endian order; higher bits are dropped.
void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

struct Tag {
    uint16_t code;
    std::vector<uint8_t> body;
};

// An uncompressed version-19 SWF of the given tags, with long tag headers.
std::vector<uint8_t> swf_of(const std::vector<Tag>& tags) {
    // After the signature and version come four length bytes, filled in at the end, and one zero
    // byte that is an empty stage rectangle. The frame rate is 8.8 fixed point, so 24 << 8 means
    // 24 frames per second, and the last field is a frame count of 1.
    std::vector<uint8_t> out = {'F', 'W', 'S', 19, 0, 0, 0, 0, 0x00};
    put_u16(out, 24 << 8);
    put_u16(out, 1);
    for (const auto& tag : tags) {
        // The low six bits hold a short length, and 0x3F there says that a 32-bit length follows.
        // Code 82 becomes 82 * 64 + 63 = 5311, or 0x14BF.
        put_u16(out, (tag.code << 6) | 0x3F);
        put_u32(out, static_cast<uint32_t>(tag.body.size()));
        out.insert(out.end(), tag.body.begin(), tag.body.end());
    }
    uint32_t len = static_cast<uint32_t>(out.size());
    // The length covers the whole file, header included, so it can be written once all tags are in
    // place.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(len >> (8 * i));
    return out;
}

Tag do_abc2(std::span<const uint8_t> abc) {
    // The body starts with a 32-bit flags word of 1 and the zero byte that ends an empty name; the
    // ABC data follows directly.
    Tag tag{82, {1, 0, 0, 0, 0}};
    tag.body.insert(tag.body.end(), abc.begin(), abc.end());
    return tag;
}

// Whether Function's class initializer stores its class object in the short
// form alone, as natives written against it do.
bool g_function_into_short_form = false;

// Function's class initializer hands over its class object.
Result<Value> init_function_class(Activation& activation, Value receiver, std::span<const Value>) {
    // A class initializer's receiver is the class object being set up. Depending on the flag it is
    // handed to `set_function_class` or written to `system.function` alone, in which case start-up
    // has to carry it over to the record.
    auto co = ClassObject::from_object(receiver.as_object());
    if (!co) fatal("Function's class initializer runs on its class object");
    if (g_function_into_short_form)
        activation.avm2().system.function = co->as_object();
    else
        activation.avm2().set_function_class(activation.gc(), *co);
    return Value::undefined();
}

// A library image and the storage its tables point into.
struct TestLibrary {
    std::vector<uint8_t> abc;
    std::vector<uint8_t> swf;
    std::vector<NativeMethodImpl> methods;
    std::vector<AllocatorFn> allocators;
    std::vector<NativeFn> call_handlers;
    std::vector<NativeFn> constructors;
    // Refers to the vectors above, so the library has to outlive the load, and a copied
    // `TestLibrary` would carry an image that still points at the source's storage.
    globals::LibraryImage image;

    explicit TestLibrary(const std::set<std::string>& omit = {}, bool broken_body = false) {
        auto parsed = abcasm::assemble(library_text(omit, broken_body));
        if (!parsed) fatal("test library: " + parsed.error());
        abc = swf::avm2::write::write_abc(*parsed);
        // The method table is indexed by ABC method index and the other three by class index, so
        // their sizes must match the parsed file. Slots stay null except the one for Function's
        // class initializer.
        methods.assign(parsed->methods.size(), nullptr);
        methods[FUNCTION_CINIT] = init_function_class;
        allocators.assign(parsed->classes.size(), nullptr);
        call_handlers.assign(parsed->classes.size(), nullptr);
        constructors.assign(parsed->classes.size(), nullptr);
        // The default container is one DoABC2 tag followed by an End tag, code 0.
        set_tags({do_abc2(abc), {0, {}}});
    }
    void set_tags(const std::vector<Tag>& tags) {
        // Replacing `swf` can move its storage, so the image is rebuilt right after. Tests use
        // this to swap the container while the native tables stay the same.
        swf = swf_of(tags);
        image = {swf, {methods, allocators, call_handlers, constructors, {}}};
    }
};

class PlayerGlobalsTest : public ::testing::Test {
protected:
    PlayerGlobalsTest() : arena_([](gc::Mutation& mc) { return mc.alloc<TestRoot>(mc); }) {}

    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, TestRoot& root) {
            root.avm2->error_builder = &builder_;
            Activation act(*root.avm2, mc, root.avm2->playerglobals_domain);
            f(act);
        });
    }
    // Loads `library` and then runs `f` in the same mutation scope.
    template <class F>
    void load_and(const TestLibrary& library, F&& f) {
        run([&](Activation& act) {
            Avm2::load_player_globals_from(act, library.image);
            f(act);
        });
    }

    // Declared before the arena so that it is destroyed after it: the engine inside the arena
    // holds a pointer to this builder.
    PlainErrorBuilder builder_;
    gc::Arena<TestRoot> arena_;
};

// Gives an empty class object when the lookup fails, when the value is no object, and when the
// object is no class.
ClassObject toplevel_class_object(Activation& act, const char* name) {
    auto v = Domain::get_defined_value(
        act, act.avm2().playerglobals_domain,
        QName(act.avm2().namespaces.public_all(), common::AvmString(act.strings().intern_static(name))));
    if (!v || !v->is_object()) return ClassObject();
    return ClassObject::from_object(v->as_object()).value_or(ClassObject());
}

// A failed read comes back as undefined, so callers check the kind of the value before using it.
Value read_public(Activation& act, Object o, const char* name) {
    auto mn = Multiname::new_qname(act.avm2().namespaces.public_all(),
                                   common::AvmString(act.strings().intern_static(name)));
    auto v = get_property(act, Value::object(o), mn);
    return v ? *v : Value::undefined();
}

TEST_F(PlayerGlobalsTest, StartUpFillsEveryRecordFromTheLibrary) {
    TestLibrary library;
    load_and(library, [&](Activation& act) {
        Avm2& avm2 = act.avm2();
        const SystemClasses& c = avm2.classes();
        const SystemClassDefs& d = avm2.class_defs();
        ClassObject object = toplevel_class_object(act, "Object");
        ASSERT_TRUE(object);
        EXPECT_EQ(c.object, object);
        EXPECT_EQ(c.broadcast_filter, object);
        EXPECT_EQ(c.type_error, toplevel_class_object(act, "TypeError"));
        EXPECT_EQ(c.error, toplevel_class_object(act, "Error"));
        EXPECT_EQ(c.class_, toplevel_class_object(act, "Class"));
        // Every field but the broadcast filter has left its placeholder, and
        // each holds the class object of its own class.
        for (const auto& row : SYSTEM_CLASS_ROWS) {
            // The rows hold member pointers, so a record added to the table is covered here
            // without a change to the test. Object is skipped because it is itself the placeholder
            // that the others are compared with.
            ClassObject co = c.*row.field;
            if (row.field == &SystemClasses::broadcast_filter || row.field == &SystemClasses::object)
                continue;
            EXPECT_NE(co, object) << row.name;
            std::string local = co.inner_class_definition()->name.local_name().to_utf8();
            // The one record whose class is not named like its row: the specialization for any
            // type carries the name "Vector.<*>".
            if (row.field == &SystemClasses::object_vector)
                EXPECT_EQ(local, "Vector.<*>");
            else
                EXPECT_EQ(local, row.name);
        }
        for (const auto& row : SYSTEM_CLASS_DEF_ROWS) {
            if (row.field == &SystemClassDefs::object) continue;
            EXPECT_NE(d.*row.field, d.object) << row.name;
        }
        EXPECT_EQ(d.object, object.inner_class_definition());
        EXPECT_EQ(d.function, c.function.inner_class_definition());
        EXPECT_EQ(d.void_->builtin_type, BuiltinType::Void);
        EXPECT_EQ(d.int_->builtin_type, BuiltinType::Int);
        EXPECT_EQ(d.object->builtin_type, BuiltinType::Object);
        EXPECT_EQ(d.generic_vector->attributes, ClassAttributes::FINAL | ClassAttributes::GENERIC);
        // The library declares this class as "Vector$int". Start-up has to give it int as its
        // parameter and rename it to "Vector.<int>".
        EXPECT_EQ(d.int_vector->param, d.int_);
        EXPECT_EQ(d.int_vector->name.local_name().to_utf8(), "Vector.<int>");
        // The short forms agree with the records.
        EXPECT_EQ(avm2.object_class, d.object);
        EXPECT_EQ(avm2.class_class, d.class_);
        EXPECT_EQ(avm2.generic_vector_class, d.generic_vector);
        EXPECT_EQ(avm2.system.vector, c.vector.as_object());
        EXPECT_EQ(avm2.system.function, c.function.as_object());
        ASSERT_TRUE(avm2.toplevel_global_object);
    });
}

TEST_F(PlayerGlobalsTest, FunctionFieldIsFilledByFunctionsClassInitializer) {
    TestLibrary library;
    load_and(library, [&](Activation& act) {
        ClassObject function = toplevel_class_object(act, "Function");
        ASSERT_TRUE(function);
        // Object is the placeholder for unfilled records, so being different from it shows that
        // the initializer's hand-over took place.
        EXPECT_NE(function, act.avm2().classes().object);
        EXPECT_EQ(act.avm2().classes().function, function);
    });
}

TEST_F(PlayerGlobalsTest, AFunctionClassStoredInTheShortFormReachesTheRecord) {
    TestLibrary library;
    // The flag is global to the process, so it is set before loading and cleared afterwards;
    // otherwise later tests would run with the short form too.
    g_function_into_short_form = true;
    load_and(library, [&](Activation& act) {
        ClassObject function = toplevel_class_object(act, "Function");
        EXPECT_NE(function, act.avm2().classes().object);
        EXPECT_EQ(act.avm2().classes().function, function);
        EXPECT_EQ(act.avm2().system.function, function.as_object());
    });
    g_function_into_short_form = false;
}

TEST_F(PlayerGlobalsTest, NaNConstantsOfTheGlobalAndOfNumberReadAsNaN) {
    TestLibrary library;
    load_and(library, [&](Activation& act) {
        Avm2& avm2 = act.avm2();
        Value global = read_public(act, avm2.toplevel_global_object, "NaN");
        ASSERT_TRUE(global.is_number()) << global.debug_string();
        // Checked with `isnan` because NaN compares unequal to itself, which rules out an equality
        // check.
        EXPECT_TRUE(std::isnan(global.as_number()));
        Value number = read_public(act, avm2.classes().number.as_object(), "NaN");
        ASSERT_TRUE(number.is_number()) << number.debug_string();
        EXPECT_TRUE(std::isnan(number.as_number()));
    });
}

TEST_F(PlayerGlobalsTest, VectorApplicationsAreTheRegisteredSpecializations) {
    TestLibrary library;
    load_and(library, [&](Activation& act) {
        Avm2& avm2 = act.avm2();
        const SystemClassDefs& d = avm2.class_defs();
        auto int_vector = avm2.classes().vector.parametrize(act, d.int_);
        ASSERT_TRUE(int_vector);
        EXPECT_EQ(int_vector->inner_class_definition(), d.int_vector);
        // A null class stands for the any type `*`. Applying Vector to it must return the recorded
        // specialization itself and not a fresh class.
        auto any = avm2.classes().vector.parametrize(act, gc::Gc<ClassData>());
        ASSERT_TRUE(any);
        EXPECT_EQ(*any, avm2.classes().object_vector);
        // The same through a name, as getDefinitionByName asks.
        auto named = Domain::get_defined_value_handling_vector(act, avm2.playerglobals_domain,
                                                               wstr::WStr("Vector.<int>"));
        ASSERT_TRUE(named) << named.error().to_string(act);
        EXPECT_EQ(named->as_object(), int_vector->as_object());
    });
}

TEST_F(PlayerGlobalsTest, AnEndTagBeforeMoreDataDoesNotEndTheWalk) {
    TestLibrary library;
    // Two End tags stand in front of the ABC data. The global object is set only if the reader
    // goes on past both of them.
    library.set_tags({{0, {}}, {0, {}}, do_abc2(library.abc), {0, {}}});
    load_and(library, [&](Activation& act) {
        ASSERT_TRUE(act.avm2().toplevel_global_object);
        EXPECT_EQ(act.avm2().classes().type_error, toplevel_class_object(act, "TypeError"));
    });
}

TEST_F(PlayerGlobalsTest, AliasesFindTheirClassInEitherStringWidth) {
    TestLibrary library;
    load_and(library, [&](Activation& act) {
        Avm2& avm2 = act.avm2();
        gc::Mutation& mc = act.gc();
        EXPECT_FALSE(avm2.get_class_by_alias(common::AvmString::new_utf8(mc, "point")));
        avm2.register_class_alias(mc, common::AvmString::new_utf8(mc, "point"), avm2.classes().point);
        // The same five letters in 16-bit units. The assertion below makes sure the string really
        // stays wide, since a narrowed one would not test lookup across widths.
        const uint16_t units[] = {'p', 'o', 'i', 'n', 't'};
        common::AvmString wide = common::AvmString::make(mc, wstr::WStr::from_units(std::span(units)));
        ASSERT_TRUE(wide.as_wstr().is_wide());
        auto found = avm2.get_class_by_alias(wide);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, avm2.classes().point);
        EXPECT_FALSE(avm2.get_class_by_alias(common::AvmString::new_utf8(mc, "poin")));

        // Registered in 16-bit form, found in 8-bit form; the class knows its latest alias.
        avm2.register_class_alias(mc, wide, avm2.classes().rectangle);
        // The second registration of "point" replaces the first, so the alias now leads to the
        // rectangle class and not the point class.
        found = avm2.get_class_by_alias(common::AvmString::new_utf8(mc, "point"));
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, avm2.classes().rectangle);
        auto alias = avm2.get_alias_by_class(avm2.classes().rectangle.inner_class_definition().get());
        ASSERT_TRUE(alias);
        EXPECT_EQ(alias->to_utf8(), "point");
    });
}

TEST_F(PlayerGlobalsTest, TheLibraryCheckPassesALibraryWhoseBodiesVerify) {
    TestLibrary library;
    load_and(library, [&](Activation& act) {
        auto problems = verify_library_bodies(act);
        // The streamed text is evaluated only when the expectation fails, so `front()` is not
        // called on an empty list.
        EXPECT_TRUE(problems.empty()) << problems.front();
    });
}

TEST_F(PlayerGlobalsTest, TheLibraryCheckNamesABodyTheVerifierRefuses) {
    // The broken method pops from an empty stack. Loading still succeeds because nothing calls it;
    // the fault surfaces when the check verifies all bodies, as exactly one problem.
    TestLibrary library({}, true);
    load_and(library, [&](Activation& act) {
        auto problems = verify_library_bodies(act);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("(broken): VerifyError"), std::string::npos) << problems[0];
    });
}

// The parsed records of the library a runtime loaded (through Object's
// initializer, a method of the library's unit); null when it loaded none.
const swf::avm2::AbcFile* library_records(Activation& act) {
    gc::Gc<ClassData> object = act.avm2().class_defs().object;
    // Call this after a load: `class_defs()` stops the process if start-up has not made the
    // definitions, so null covers just an Object whose initializer has no unit.
    if (!object || !object->initializer || !object->initializer->unit) return nullptr;
    return &object->initializer->unit->abc();
}

// Runtimes that load the same library bytes (from one image or from two images
// made apart) share one parse of them; other bytes get their own parse, equal
// to what reading them gives.
TEST_F(PlayerGlobalsTest, RuntimesLoadingTheSameLibraryBytesShareTheirParse) {
    TestLibrary library;
    TestLibrary same;
    TestLibrary other({}, true);
    // The test rests on these two conditions: separate buffers with equal bytes, and a third that
    // differs through the extra broken method.
    ASSERT_EQ(library.abc, same.abc);
    ASSERT_NE(library.abc, other.abc);
    const swf::avm2::AbcFile* first = nullptr;
    // The pointer is used after this scope ends. The fixture's arena keeps the first runtime
    // alive, so the parse it points to still exists while the later runtimes are compared with it.
    load_and(library, [&](Activation& act) { first = library_records(act); });
    ASSERT_NE(first, nullptr);
    // The runtime made here ends with the call, so `check` has to look at the records inside and
    // must not keep the pointer.
    auto records_in_a_new_runtime = [](const TestLibrary& lib, auto&& check) {
        PlainErrorBuilder builder;
        gc::Arena<TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<TestRoot>(mc); });
        arena.mutate([&](gc::Mutation& mc, TestRoot& root) {
            root.avm2->error_builder = &builder;
            Activation act(*root.avm2, mc, root.avm2->playerglobals_domain);
            Avm2::load_player_globals_from(act, lib.image);
            check(library_records(act));
        });
    };
    records_in_a_new_runtime(library, [&](const swf::avm2::AbcFile* r) { EXPECT_EQ(r, first); });
    records_in_a_new_runtime(same, [&](const swf::avm2::AbcFile* r) { EXPECT_EQ(r, first); });
    records_in_a_new_runtime(other, [&](const swf::avm2::AbcFile* r) {
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, first);
        // Reads the same bytes independently and compares by content, so the separate parse is
        // shown to be correct and not merely at another address.
        auto fresh = swf::avm2::read::Reader(other.abc).read();
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(*r == *fresh);
    });
}

TEST_F(PlayerGlobalsTest, ErrorsMadeByNumberAreInstancesOfTheLibrarysClasses) {
    run([&](Activation& act) {
        TestLibrary library;
        // The plain builder that `run` installed is removed before loading, which is why
        // `load_and` is not used. Errors then have to be built from the library's own classes.
        act.avm2().error_builder = nullptr;
        Avm2::load_player_globals_from(act, library.image);
        const SystemClasses& c = act.avm2().classes();
        Error made = make_error_no_args_runtime(act, 1007, avm2::type_error);
        ASSERT_EQ(made.record().form, ErrorRecord::Form::ErrorObject);
        EXPECT_EQ(made.record().object.instance_class(), c.type_error.inner_class_definition());
        Error reference_error = make_error_1065_text(act, "x");
        EXPECT_EQ(reference_error.record().object.instance_class(),
                  c.reference_error.inner_class_definition());
        EXPECT_NE(reference_error.to_string(act).find("1065"), std::string::npos);
    });
}

TEST_F(PlayerGlobalsTest, AnUncaughtErrorLogsItsContextAndText) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // Prints level and message with a bar between them, which gives the expected line its "error|"
    // prefix.
    sink->set_pattern("%l|%v");
    set_log_sinks({sink});
    TestLibrary library;
    std::string text;
    load_and(library, [&](Activation& act) {
        Error error = make_error_1065_text(act, "Missing");
        // Taken before the error is moved into `uncaught_error`, so it can be compared with the
        // log afterwards.
        text = error.to_string(act);
        Avm2::uncaught_error(act, std::move(error), "Error running AVM2 frame script");
    });
    // Log sinks are shared by the whole process, and the capturing sink refers to the local
    // stream. It has to be replaced before that stream goes out of scope.
    set_log_sinks({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()});
    ASSERT_NE(text.find("1065"), std::string::npos) << text;
    EXPECT_NE(out.str().find("error|Error running AVM2 frame script: " + text + "\n"), std::string::npos)
        << out.str();
}

using PlayerGlobalsDeathTest = PlayerGlobalsTest;

TEST_F(PlayerGlobalsDeathTest, OtherTagsThanDoAbc2StopTheProcess) {
    TestLibrary library;
    struct Case {
        std::vector<Tag> tags;
        const char* name;
    };
    // The stray tag appears once before and once after valid ABC data, so accepting a good DoABC2
    // tag must not end the checking.
    const Case cases[] = {
        {{{72, library.abc}, {0, {}}}, "DoAbc"},
        {{{1, {}}, do_abc2(library.abc), {0, {}}}, "ShowFrame"},
        {{do_abc2(library.abc), {1, {}}, {0, {}}}, "ShowFrame"},
    };
    for (const auto& c : cases) {
        library.set_tags(c.tags);
        // The load runs in a child process that is expected to die, so the fixture's own runtime
        // stays unloaded and the loop can use it again for the next case.
        EXPECT_DEATH(run([&](Activation& act) { Avm2::load_player_globals_from(act, library.image); }),
                     std::string("playerglobal should only contain `DoAbc2` tag - found tag ") + c.name);
    }
}

TEST_F(PlayerGlobalsDeathTest, AMissingSystemClassStopsTheProcessWithTheFailedLookup) {
    // Omitting the class removes its definition and its script trait together, so looking it up by
    // name fails with ReferenceError 1065. The expected text is a regular expression, hence the
    // escaped dot.
    TestLibrary library({"flash.events::MouseEvent"});
    EXPECT_DEATH(run([&](Activation& act) { Avm2::load_player_globals_from(act, library.image); }),
                 "Failed to lookup flash\\.events::MouseEvent: ReferenceError.*1065");
}

TEST_F(PlayerGlobalsDeathTest, AMissingClassDefinitionStopsTheProcess) {
    TestLibrary library({"flash.ui::ContextMenuItem"});
    EXPECT_DEATH(run([&](Activation& act) { Avm2::load_player_globals_from(act, library.image); }),
                 "Failed to lookup flash\\.ui::ContextMenuItem");
}

TEST_F(PlayerGlobalsDeathTest, BrokenContainersStopTheProcess) {
    TestLibrary library;
    struct Case {
        std::vector<Tag> tags;
        const char* text;
    };
    // The first body is too short for the flags word, and the second has a name without its ending
    // zero, so both fail while the container is read. The third is a well-formed tag, but the
    // bytes 1, 2, 3 after the empty name are not valid ABC, so it fails one stage later.
    const Case cases[] = {
        {{{82, {1, 0}}}, "playerglobal_avm2.swf should be valid: "},
        {{{82, {1, 0, 0, 0, 'a'}}}, "playerglobal_avm2.swf should be valid: "},
        {{{82, {1, 0, 0, 0, 0, 1, 2, 3}}}, "Builtin ABC should be valid"},
    };
    for (const auto& c : cases) {
        library.set_tags(c.tags);
        EXPECT_DEATH(run([&](Activation& act) { Avm2::load_player_globals_from(act, library.image); }),
                     c.text);
    }
}

TEST_F(PlayerGlobalsDeathTest, RecordsAreReadOnlyOnceStartUpMadeThem) {
    // `run` is used without a load, so neither record exists yet. Each accessor needs its own
    // statement because the first death ends its child process.
    EXPECT_DEATH(run([&](Activation& act) { (void)act.avm2().classes(); }), "System classes should be set");
    EXPECT_DEATH(run([&](Activation& act) { (void)act.avm2().class_defs(); }),
                 "System class definitions should be set");
}

}  // namespace
}  // namespace vindle::avm2
