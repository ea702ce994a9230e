// VectorObject: which names address elements, the errors of bad indices by
// SWF version (with the Vector.<T> names they show), writes that append,
// fixed vectors, element coercion, enumeration, the Vector class names, the
// generic class's allocator, and storage growth that cannot be allocated.
#include <gtest/gtest.h>

#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/tests/object_test_util.hpp"
#include "core/avm2/tests/stand_in_library.hpp"

namespace vindle::avm2 {
namespace vector_object_test {

using Kind = VectorElementName::Kind;

AvmString str(Activation& act, std::string_view text) { return AvmString::new_utf8(act.gc(), text); }

// The text is taken unchanged, so "3", "1.5" and "foo" all become public names, and it is left to
// the vector code to decide which of them address an element.
Multiname pub_name(Activation& act, std::string_view text) {
    return Multiname::new_qname(act.avm2().namespaces.public_all(), str(act, text));
}

// Ends the test through fatal when the object is not a vector, so callers use the result without a
// check. The reference is not a root: a vector that must outlive a collection has to be stashed,
// as the last test does.
VectorObjectData& data(Object o) {
    auto* v = o.as<VectorObjectData>();
    if (!v) fatal("not a vector");
    return *v;
}

// The kind is part of the text so that an expectation can tell the integer 7 from the number 7 and
// the string '7'. This matters for uint elements, where 12 is kept as an integer but 4294967295 as
// a number.
std::string shown(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Integer: return "int " + v.to_display();
        case Value::Kind::Number: return "number " + v.to_display();
        case Value::Kind::String: return "'" + v.to_display() + "'";
        default: return v.to_display();
    }
}

std::vector<std::string> elements(const VectorObjectData& v) {
    std::vector<std::string> out;
    for (const auto& e : v.storage()->elements()) out.push_back(shown(e));
    return out;
}

// The stand-in library with the primitive classes and the Vector classes set up
// as start-up does.
struct Library {
    // Filled by set_up: the four primitives from their class objects, the two display classes by
    // name, and generic from the unparametrized Vector class. An empty class handle is not kept
    // here; tests pass {} to mean the element type *.
    gc::Gc<ClassData> number, int_, uint, string, sprite, movie_clip, generic;
};

// A missing class comes back as an empty handle rather than as an error, so set_up checks the
// display classes it finds before tests use them.
gc::Gc<ClassData> lookup(Activation& act, std::string_view package, std::string_view name) {
    auto ns = Namespace::package(act.gc(), act.strings().intern_static(package), ApiVersion::AllVersions);
    return Domain::get_class_inner(act.avm2().playerglobals_domain, Multiname::new_qname(ns, str(act, name)));
}

// The defined value of a class library class: its class object.
struct ClassObjectDefinitions final : DefinitionHooks {
    // The script argument is ignored. The name is resolved to a class, and the first live class
    // object made for that class is the answer; undefined means the class exists without one or is
    // not found. This is why set_up can export every name with the same blank script.
    Result<Value> get_defined_value(Activation& act, gc::Gc<ScriptData>, const QName& name) override {
        auto cls = Domain::get_class_inner(act.avm2().playerglobals_domain,
                                           Multiname::new_qname(name.ns(), name.local_name()));
        if (cls)
            for (const auto& o : cls->class_objects)
                if (ClassObject::from_object(o)) return Value::object(o);
        return Value::undefined();
    }
    // The remaining hooks give empty answers. They are here to complete the interface, since
    // set_up installs this object just for the call to setup_vector_class_object.
    Result<Value> vector_class_object(Activation&) override { return Value::undefined(); }
    std::optional<Result<Value>> parametrize_vector(Activation&, Value) override { return std::nullopt; }
    gc::Gc<ClassData> class_of_class_object(Value) override { return {}; }
};

// The system classes, the stand-in library, the Vector classes and their class
// objects set up as start-up does.
Library set_up(Activation& act) {
    // The hooks have no state, so one static instance can serve every test, and the pointer stored
    // in avm2 cannot dangle.
    static ClassObjectDefinitions definitions;
    Avm2& avm2 = act.avm2();
    testing::load_stand_in_library(act);
    Library lib;
    auto inner = [](Object o) { return ClassObject::from_object(o)->inner_class_definition(); };
    lib.number = inner(avm2.system.number);
    lib.int_ = inner(avm2.system.int_);
    lib.uint = inner(avm2.system.uint);
    lib.string = inner(avm2.system.string);
    // Takes the three numeric classes as arguments, so they must be resolved before this call. The
    // generic class and the Vector$ classes are fetched after it.
    setup_vector_class(act, lib.number, lib.int_, lib.uint);
    lib.sprite = lookup(act, "flash.display", "Sprite");
    lib.movie_clip = lookup(act, "flash.display", "MovieClip");
    lib.generic = avm2.generic_vector_class;
    EXPECT_TRUE(lib.sprite && lib.movie_clip);
    auto object_co = ClassObject::from_object(avm2.system.object);
    for (const char* name : {"Vector", "Vector$double", "Vector$int", "Vector$uint", "Vector$object"}) {
        // The generic class comes from the handle already held, the four internal ones by name
        // from their package.
        auto cls = name == std::string_view("Vector") ? lib.generic : lookup(act, "__AS3__.vec", name);
        auto co = ClassObject::from_class(act, cls, object_co);
        // Records the failure and goes on, so one run reports each class object that could not be
        // made.
        if (!co) {
            ADD_FAILURE() << "class object of " << name;
            continue;
        }
        if (cls == lib.generic) {
            // The system class table is about to hold a new pointer to a collected object. The
            // barrier precedes the store so that an incremental collection already under way does
            // not miss it.
            act.gc().barrier(co->as_object().ptr().get());
            avm2.system.vector = co->as_object();
        }
    }
    // The internal classes as a script of the library defines them.
    auto script = act.gc().alloc<ScriptData>();
    // Exported under the namespace whose names the definition hooks look up. The exports must be
    // in place before setup_vector_class_object runs, as must the class objects made in the loop
    // above.
    for (const char* name : {"Vector$double", "Vector$int", "Vector$uint", "Vector$object"})
        Domain::export_definition(act.gc(), avm2.playerglobals_domain,
                                  QName(avm2.namespaces.vector_public, str(act, name)), script);
    // The hooks are in place for this one call and are set to null afterwards, so the tests
    // themselves run without them.
    avm2.definitions = &definitions;
    EXPECT_TRUE(setup_vector_class_object(act));
    avm2.definitions = nullptr;
    return lib;
}

// An empty type makes a Vector.<*>. The callers here pass values that already have the form of the
// element type; tests of coercion write through vector_set_element instead.
VectorObjectData& new_vector(Activation& act, gc::Gc<ClassData> type, std::vector<Value> values,
                             bool fixed = false) {
    auto o = vector_from_vector(act, VectorStorage::from_values(std::move(values), type, fixed));
    if (!o) fatal("vector_from_vector failed");
    return data(*o);
}

// Holds 1, 2, 3. Its length of 3 is the limit shown in most of the range errors below, and index 3
// is the position where a write appends.
VectorObjectData& int_vector(Activation& act, const Library& lib, bool fixed = false) {
    return new_vector(act, lib.int_, {Value::integer(1), Value::integer(2), Value::integer(3)}, fixed);
}

class Vectors : public testing::ObjectTest {
protected:
    template <class F>
    void run(F&& f) {
        // This run hides one inherited from a base class, so a test that wants the plain fixture's
        // version has to name it in full.
        run_objects(std::forward<F>(f));
    }
};

TEST_F(Vectors, ElementNames) {
    run([&](Activation& act) {
        struct Case {
            const char* text;
            Kind kind;
            double value;
        };
        // The whole text must be a number, or the kind is Other. A number is Integral when it is
        // whole and within 0 to 4294967295, so "1.0" and "1e3" count but "4294967296" and "-1" do
        // not. Leading zeros do not matter at 15 digits or at 16. "12345678901234567" is odd and
        // above 2^53, where doubles are 2 apart, so it rounds to 12345678901234568.
        const Case cases[] = {
            {"0", Kind::Integral, 0},
            {"7", Kind::Integral, 7},
            {"1.0", Kind::Integral, 1},
            {"+2", Kind::Integral, 2},
            {"1e3", Kind::Integral, 1000},
            {"-0", Kind::Integral, 0},
            {"4294967295", Kind::Integral, 4294967295.0},
            {"4294967296", Kind::NonIntegral, 4294967296.0},
            {"007", Kind::Integral, 7},
            {"000000000000042", Kind::Integral, 42},
            {"0000000000000042", Kind::Integral, 42},
            {"999999999999999", Kind::NonIntegral, 999999999999999.0},
            {"12345678901234567", Kind::NonIntegral, 12345678901234568.0},
            {"1.5", Kind::NonIntegral, 1.5},
            {"-1", Kind::NonIntegral, -1},
            {".5", Kind::NonIntegral, 0.5},
            {"NaN", Kind::Other, 0},
            {"Infinity", Kind::Other, 0},
            {"inf", Kind::Other, 0},
            {"foo", Kind::Other, 0},
            {"", Kind::Other, 0},
            {" 1", Kind::Other, 0},
            {"1e", Kind::Other, 0},
            {"0x10", Kind::Other, 0},
        };
        for (const auto& c : cases) {
            VectorElementName e = vector_element_name(pub_name(act, c.text));
            EXPECT_EQ(e.kind, c.kind) << '"' << c.text << '"';
            // The value is compared just for numeric names; for Other it carries no meaning. As
            // -0.0 equals 0.0 in this comparison, the "-0" case does not pin down the sign of the
            // zero.
            if (c.kind != Kind::Other) {
                EXPECT_EQ(e.value, c.value) << '"' << c.text << '"';
            }
        }
        // The text alone does not make an element name. The same "1" is Other in a private
        // namespace, and also in the public one when the name is marked as an attribute.
        auto pub = act.avm2().namespaces.public_all();
        auto priv = Namespace::make(act.gc(), NamespaceKind::Private, act.strings().intern_static("V"));
        EXPECT_EQ(vector_element_name(Multiname::new_qname(priv, str(act, "1"))).kind, Kind::Other);
        EXPECT_EQ(vector_element_name(
                      Multiname(NamespaceSet::single(pub), str(act, "1"), MultinameFlags::ATTRIBUTE))
                      .kind,
                  Kind::Other);
    });
}

TEST_F(Vectors, ClassNamesAndClassesOfNewVectors) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        // Makes a new empty vector on each call, so comparing two results for the same type shows
        // whether the class was reused or made again.
        auto class_of = [&](gc::Gc<ClassData> type) { return new_vector(act, type, {}).instance_class(); };
        EXPECT_EQ(class_of(lib.number)->name.local_name().to_utf8(), "Vector.<Number>");
        EXPECT_EQ(class_of(lib.int_)->name.local_name().to_utf8(), "Vector.<int>");
        EXPECT_EQ(class_of(lib.uint)->name.local_name().to_utf8(), "Vector.<uint>");
        EXPECT_EQ(class_of({})->name.local_name().to_utf8(), "Vector.<*>");
        EXPECT_TRUE(class_of(lib.int_) == lookup(act, "__AS3__.vec", "Vector$int")) << "the built-in class";
        auto of_sprite = class_of(lib.sprite);
        EXPECT_EQ(of_sprite->name.local_name().to_utf8(), "Vector.<flash.display::Sprite>");
        EXPECT_TRUE(class_of(lib.sprite) == of_sprite) << "made once";
        // A specialisation for an ordinary class extends Vector.<*>, not the generic Vector.
        EXPECT_TRUE(of_sprite->superclass == class_of({}));
        EXPECT_EQ(class_of(lib.int_)->param, lib.int_);
        // has_param is separate from param because Vector.<*> is a specialisation whose parameter
        // is empty. Testing param alone would confuse it with a class that has no parameter at
        // all.
        EXPECT_TRUE(class_of({})->has_param && !class_of({})->param);

        // The applications of the generic class object are the specialisations' class objects.
        auto generic = *ClassObject::from_object(act.avm2().system.vector);
        auto uint_co = generic.parametrize(act, lib.uint);
        ASSERT_TRUE(uint_co);
        EXPECT_TRUE(uint_co->inner_class_definition() == class_of(lib.uint));
        // An empty argument asks for the element type *, whose class is the internal
        // Vector$object.
        auto any_co = generic.parametrize(act, {});
        ASSERT_TRUE(any_co);
        EXPECT_TRUE(any_co->inner_class_definition() == lookup(act, "__AS3__.vec", "Vector$object"));
        // The allocator takes the element type from its class.
        auto o = vector_allocator(act, *uint_co);
        ASSERT_TRUE(o);
        EXPECT_TRUE(data(*o).storage()->value_type() == lib.uint);
        EXPECT_FALSE(data(*o).storage()->is_fixed());
        EXPECT_EQ(data(*o).storage()->length(), 0u);
        // The rest of the text is an address that changes from run to run, so just the start is
        // compared.
        EXPECT_TRUE(debug_string(data(*o)).starts_with("VectorObject { ptr: 0x"));

        // The generic class has no element type to give its storage, so allocating an instance of
        // it is an error instead of falling back to *.
        EXPECT_AVM2_ERROR(generic_vector_allocator(act, generic), TypeError, 1007,
                          "Error #1007: Instantiation attempted on a non-constructor.");
    });
}

// What one read or write gives: the element, "lookup" when the ordinary
// lookup runs, "ok" for a write, or the error's id and message.
std::string outcome(Result<std::optional<Value>> r) {
    // Three layers are unwrapped in turn: a failure gives the error, a success without a value
    // gives "lookup", and a success with one gives the element. An error for which no facts were
    // recorded falls back to its debug text, so an unexpected failure still shows up in the
    // comparison.
    if (!r) {
        auto f = testing::facts(r.error());
        return f ? std::to_string(f->id) + " " + f->message : r.error().debug_string();
    }
    return *r ? shown(**r) : "lookup";
}
std::string outcome(Result<void> r) {
    if (!r) {
        auto f = testing::facts(r.error());
        return f ? std::to_string(f->id) + " " + f->message : r.error().debug_string();
    }
    return "ok";
}

TEST_F(Vectors, BadIndicesBySwfVersion) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        struct Case {
            uint8_t swf;
            bool write;
            const char* name;
            const char* want;
        };
        const std::string range3 = "1125 Error #1125: The index ";
        // A whole index past the end gives 1125 at each version tried. Versions differ on numbers
        // that are not valid indices: at 11 they give 1125 too, while at 10 a read of 1.5 gives
        // 1069, a read of -1 or -0.5 goes on to the ordinary lookup, and a write gives 1056. A
        // name that is no number is looked up on read and refused with 1056 on write.
        const Case cases[] = {
            {9, false, "2", "int 3"},
            {9, false, "3", "1125 Error #1125: The index 3 is out of range 3."},
            {11, false, "3", "1125 Error #1125: The index 3 is out of range 3."},
            {11, false, "1.5", "1125 Error #1125: The index 1.5 is out of range 3."},
            {10, false, "1.5",
             "1069 Error #1069: Property 1.5 not found on __AS3__.vec.Vector.<int> and there is no default "
             "value."},
            {10, false, "4294967296",
             "1069 Error #1069: Property 4294967296 not found on __AS3__.vec.Vector.<int> and there is no "
             "default "
             "value."},
            {10, false, "-1", "lookup"},
            {10, false, "-0.5", "lookup"},
            {11, false, "-1", "1125 Error #1125: The index -1 is out of range 3."},
            {12, false, "foo", "lookup"},
            {10, true, "1.5", "1056 Error #1056: Cannot create property 1.5 on __AS3__.vec.Vector.<int>."},
            {10, true, "-1", "1056 Error #1056: Cannot create property -1 on __AS3__.vec.Vector.<int>."},
            {11, true, "1.5", "1125 Error #1125: The index 1.5 is out of range 3."},
            {11, true, "foo", "1056 Error #1056: Cannot create property foo on __AS3__.vec.Vector.<int>."},
            {10, true, "4", "1125 Error #1125: The index 4 is out of range 3."},
            {10, true, "1", "ok"},
        };
        for (const auto& c : cases) {
            // Each case gets its own vector, so a successful write cannot affect the cases after
            // it.
            VectorObjectData& v = int_vector(act, lib);
            // The version is an argument of these functions, so one activation can cover several
            // versions. Access through get_property and set_property takes it from the root movie
            // instead.
            std::string got = c.write
                                  ? outcome(vector_set_property_local(act, v, pub_name(act, c.name),
                                                                      Value::integer(9), c.swf))
                                  : outcome(vector_get_property_local(act, v, pub_name(act, c.name), c.swf));
            EXPECT_EQ(got, c.want) << "SWF " << int(c.swf) << (c.write ? " write " : " read ") << c.name;
            // Holds for the writes as well: "1" replaces an element, and "4" leaves a gap after
            // index 2, so it is refused rather than filled up.
            EXPECT_EQ(v.storage()->length(), 3u) << c.name;
        }
        VectorObjectData& v = int_vector(act, lib);
        // This function returns the error itself, so it is wrapped in a failed result to be shown
        // by the same helper.
        EXPECT_EQ(outcome(Result<void>(fail(vector_property_not_found(act, v, pub_name(act, "foo"))))),
                  "1069 Error #1069: Property foo not found on __AS3__.vec.Vector.<int> and there is no "
                  "default value.");
        // Other element types show their own names.
        VectorObjectData& sprites = new_vector(act, lib.sprite, {});
        // Here the element class is written with "::" before its name, as in the class name of the
        // vector. The coercion errors tested further down write the same class with a dot.
        EXPECT_EQ(
            outcome(vector_set_property_local(act, sprites, pub_name(act, "x"), Value::null(), 10)),
            "1056 Error #1056: Cannot create property x on __AS3__.vec.Vector.<flash.display::Sprite>.");
        VectorObjectData& any = new_vector(act, {}, {});
        EXPECT_EQ(outcome(vector_get_property_local(act, any, pub_name(act, "0.5"), 10)),
                  "1069 Error #1069: Property 0.5 not found on __AS3__.vec.Vector.<*> and there is no "
                  "default value.");
    });
}

TEST_F(Vectors, WritesAtTheLengthAppendUnlessFixed) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        VectorObjectData& v = int_vector(act, lib);
        // Index 3 equals the length 3, which is the one position past the elements where a write
        // is accepted. The length becomes 4, and the range errors that follow show 4.
        EXPECT_EQ(outcome(vector_set_property_local(act, v, pub_name(act, "3"), Value::integer(4), 11)),
                  "ok");
        EXPECT_EQ(elements(v), (std::vector<std::string>{"int 1", "int 2", "int 3", "int 4"}));
        EXPECT_EQ(outcome(vector_set_element(act, v, 5, Value::integer(6))),
                  "1125 Error #1125: The index 5 is out of range 4.");
        // The largest 32-bit index: adding 1 to it in 32 bits would give 0, so this covers a
        // length computation that wraps round.
        EXPECT_EQ(outcome(vector_set_element(act, v, 4294967295u, Value::integer(6))),
                  "1125 Error #1125: The index 4294967295 is out of range 4.");

        VectorObjectData& fixed = int_vector(act, lib, true);
        // On a vector that is not fixed this same write would append, as it did above.
        EXPECT_EQ(outcome(vector_set_element(act, fixed, 3, Value::integer(4))),
                  "1125 Error #1125: The index 3 is out of range 3.");
        EXPECT_EQ(outcome(vector_set_element(act, fixed, 0, Value::integer(7))), "ok")
            << "fixed is only the length";
        EXPECT_EQ(elements(fixed), (std::vector<std::string>{"int 7", "int 2", "int 3"}));

        // Deleting reports success but does not shorten the vector, which still has the 4 elements
        // left by the append.
        EXPECT_TRUE(vector_delete_property_local(v, pub_name(act, "0")));
        EXPECT_EQ(v.storage()->length(), 4u);
    });
}

TEST_F(Vectors, StoredValuesTakeTheElementTypesForm) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        auto object = act.avm2().object_class;
        // Three instances that differ in class: plain is unrelated to Sprite and must be refused,
        // while sprite and the MovieClip are both accepted by a Sprite vector.
        auto plain = Value::object(ScriptObject::custom_object(act.gc(), object, Object(), nullptr));
        auto sprite = Value::object(ScriptObject::custom_object(act.gc(), lib.sprite, Object(), nullptr));
        auto clip = Value::object(ScriptObject::custom_object(act.gc(), lib.movie_clip, Object(), nullptr));
        struct Case {
            gc::Gc<ClassData> type;
            Value value;
            const char* want;
        };
        // Undefined becomes null for class types and even for *, but 0 for int. Conversion to int
        // drops the fraction, so -1.9 gives -1, and wraps at 2^32, so 4294967297 gives 1. For
        // uint, -1 wraps to 4294967295, which does not fit a signed integer and is therefore held
        // as a number, while 12 stays an integer.
        const Case cases[] = {
            {object, Value::undefined(), "null"},
            {{}, Value::undefined(), "null"},
            {{}, Value::string(str(act, "s")), "'s'"},
            {lib.int_, Value::string(str(act, "7")), "int 7"},
            {lib.int_, Value::number(-1.9), "int -1"},
            {lib.int_, Value::number(4294967297.0), "int 1"},
            {lib.int_, Value::undefined(), "int 0"},
            {lib.uint, Value::integer(-1), "number 4294967295"},
            {lib.uint, Value::string(str(act, "12")), "int 12"},
            {lib.number, Value::string(str(act, "2.5")), "number 2.5"},
            {lib.number, Value::null(), "number 0"},
            {lib.string, Value::integer(5), "'5'"},
            {lib.string, Value::undefined(), "null"},
            {lib.sprite, Value::undefined(), "null"},
            {lib.sprite, sprite, "[object Sprite]"},
            {lib.sprite, clip, "[object MovieClip]"},
        };
        for (const auto& c : cases) {
            VectorObjectData& v = new_vector(act, c.type, {});
            // Index 0 of an empty vector is the append position, so these cases show that appended
            // values are coerced just as replaced ones are.
            ASSERT_TRUE(vector_set_element(act, v, 0, c.value)) << c.want;
            EXPECT_EQ(shown(*v.storage()->get(0)), c.want);
        }
        VectorObjectData& sprites = new_vector(act, lib.sprite, {sprite});
        // Index 1 would append and index 0 would replace. Both writes fail in the coercion, so
        // together they show that it comes before any change to the storage on either path.
        EXPECT_AVM2_ERROR(vector_set_element(act, sprites, 1, plain), TypeError, 1034,
                          "Error #1034: Type Coercion failed: cannot convert Object@00000000000 to "
                          "flash.display.Sprite.");
        EXPECT_AVM2_ERROR(
            vector_set_element(act, sprites, 0, Value::string(str(act, "abc"))), TypeError, 1034,
            "Error #1034: Type Coercion failed: cannot convert \"abc\" to flash.display.Sprite.");
        EXPECT_EQ(sprites.storage()->length(), 1u) << "a failed coercion changes nothing";
        EXPECT_TRUE(*sprites.storage()->get(0) == sprite);
    });
}

TEST_F(Vectors, DefaultValuesFillNewSlots) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        // Builds the storage directly, without a vector object, so what is seen is the fill value
        // itself and not the result of a later coercion.
        auto filled = [&](gc::Gc<ClassData> type) {
            auto s = VectorStorage::with_length(2, type, false);
            EXPECT_TRUE(s);
            std::vector<std::string> out;
            for (const auto& e : s->elements()) out.push_back(shown(e));
            return out;
        };
        EXPECT_EQ(filled(lib.int_), (std::vector<std::string>{"int 0", "int 0"}));
        EXPECT_EQ(filled(lib.uint), (std::vector<std::string>{"int 0", "int 0"}));
        // The fill for Number is the integer 0, not the number 0 that coercing null gives. Code
        // that reads the kind of a Number element has to accept both.
        EXPECT_EQ(filled(lib.number), (std::vector<std::string>{"int 0", "int 0"}));
        EXPECT_EQ(filled(lib.string), (std::vector<std::string>{"null", "null"}));
        EXPECT_EQ(filled({}), (std::vector<std::string>{"null", "null"}));
        EXPECT_EQ(filled(lib.sprite), (std::vector<std::string>{"null", "null"}));
    });
}

TEST_F(Vectors, EnumerationAndOwnProperties) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        VectorObjectData& v = int_vector(act, lib);
        std::vector<std::string> names;
        // Enumeration positions count from 1, because 0 both starts the walk and ends it. For
        // three elements the positions are 1, 2, 3 and then 0, and position c names index c - 1.
        for (uint32_t c = vector_get_next_enumerant(v, 0); c != 0; c = vector_get_next_enumerant(v, c))
            names.push_back(shown(vector_get_enumerant_name(v, c)));
        EXPECT_EQ(names, (std::vector<std::string>{"int 0", "int 1", "int 2"}));
        // Position 4 would be index 3, which is past the end, and its name is null.
        EXPECT_TRUE(vector_get_enumerant_name(v, 4).is_null());

        // A numeric name gets a definite answer: "3" is false because it equals the length, and
        // "1.0" is true because it addresses index 1. An empty result means that the vector has no
        // say and the caller must look further.
        const std::pair<const char*, std::optional<bool>> own[] = {
            {"2", true}, {"3", false}, {"1.5", false}, {"1.0", true}, {"-1", false}, {"foo", std::nullopt}};
        for (const auto& [name, want] : own)
            EXPECT_EQ(vector_has_own_property(v, pub_name(act, name)), want) << name;

        EXPECT_EQ(shown(*vector_get_index_property(v, 2)), "int 3");
        EXPECT_FALSE(vector_get_index_property(v, 3));

        // Other names: the instance traits of the class, else the dynamic properties decide.
        auto pub = act.avm2().namespaces.public_all();
        // A class with one public slot, needed because the answer for other names depends on the
        // instance traits of the vector's class.
        auto with_trait = testing::complete_class(
            act, QName(act.avm2().namespaces.vector_public, str(act, "Vector$traits")),
            act.avm2().object_class, 0,
            {Trait::slot(QName(pub, str(act, "extra")), TraitKind::Slot, 0, PropertyClass(),
                         Value::undefined())});
        // Marks the class by hand as a specialisation for int, matching the storage given to the
        // object below.
        with_trait->has_param = true;
        with_trait->param = lib.int_;
        // Allocated directly, since vector_from_vector picks the class from the element type and
        // would not use this one.
        auto o = act.gc().alloc<VectorObjectData>(with_trait, Object(), with_trait->vtable,
                                                  VectorStorage(lib.int_, false));
        EXPECT_EQ(vector_has_own_property(*o, pub_name(act, "extra")), true);
        // No trait has this name, so the result is left open rather than false.
        EXPECT_EQ(vector_has_own_property(*o, pub_name(act, "other")), std::nullopt);
    });
}

TEST_F(Vectors, GrowthThatCannotBeAllocatedIsRefused) {
    run([&](Activation& act) {
        // 0x100000000 is one more than the largest 32-bit length, so it is refused before the
        // amount of memory matters.
        Library lib = set_up(act);
        // Past the length limit, whatever the machine.
        EXPECT_EQ(VectorStorage::with_length(0x100000000, lib.int_, false).error(), GrowthError::OutOfMemory);
        VectorStorage s(lib.int_, false);
        ASSERT_TRUE(s.push(Value::integer(1)));
        EXPECT_FALSE(s.resize(0x100000000));
        EXPECT_EQ(s.length(), 1u) << "a refused growth changes nothing";
        // More bytes than the machine holds.
        if (machine_memory_bytes() / sizeof(Value) < 0xFFFFFFFFu) {
            EXPECT_FALSE(s.resize(0xFFFFFFFF));
            EXPECT_EQ(s.length(), 1u);
        }
        EXPECT_EQ(std::string(to_string(GrowthError::OutOfMemory)), "out of memory");
        EXPECT_EQ(outcome(Result<void>(fail(make_out_of_memory_error(act)))),
                  "1000 Error #1000: The system is out of memory.");
    });
}

// Returns a fraction on purpose: storing 7 shows that the result of valueOf was itself coerced to
// int.
Result<Value> seven(Activation&, Value, std::span<const Value>) { return Value::number(7.9); }

TEST_F(Vectors, VectorsThroughPropertyAccess) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        VectorObjectData& data = int_vector(act, lib);
        // A second handle to the same vector, so changes made through property access can be
        // checked in data.
        Object o(gc::Gc<ObjectBase>::from_raw(&data));
        Value v = Value::object(o);
        auto read = [&](const char* name) {
            // The result is widened to an optional that holds a value on success, so "lookup"
            // cannot appear here: the ordinary lookup has already run.
            return outcome(Result<std::optional<Value>>(get_property(act, v, pub_name(act, name))));
        };
        auto write = [&](const char* name, Value value) {
            return outcome(set_property(act, v, pub_name(act, name), value));
        };
        EXPECT_EQ(read("1"), "int 2");
        EXPECT_EQ(read("3"), "1125 Error #1125: The index 3 is out of range 3.");
        EXPECT_EQ(read("1.5"), "1125 Error #1125: The index 1.5 is out of range 3.")
            << "the root movie is SWF 11";
        // Nothing on the vector or its prototype chain has this name yet, so the ordinary lookup
        // ends in 1069.
        EXPECT_EQ(read("foo"),
                  "1069 Error #1069: Property foo not found on __AS3__.vec.Vector.<int> and there is no "
                  "default value.");
        // The ordinary lookup reaches the prototype chain.
        ASSERT_TRUE(o.proto().set_dynamic_property(str(act, "foo"), Value::integer(5), act));
        EXPECT_EQ(read("foo"), "int 5");
        // The property now on the prototype makes reads work but does not let a write create one
        // on the vector.
        EXPECT_EQ(write("foo", Value::integer(1)),
                  "1056 Error #1056: Cannot create property foo on __AS3__.vec.Vector.<int>.");
        // Stored values take the element type; an object goes through its valueOf.
        EXPECT_EQ(write("3", Value::string(str(act, " 0x10 "))), "ok");
        Object convertible =
            ScriptObject::new_object(act.gc(), *ClassObject::from_object(act.avm2().system.object));
        // A native function object, set below as the valueOf of an ordinary object so that the
        // conversion to int has to call it.
        Object f = FunctionObject::from_method(act, testing::native_method(act.gc(), seven),
                                               ScopeChain::new_(act.domain()), std::nullopt, Object());
        ASSERT_TRUE(convertible.set_dynamic_property(str(act, "valueOf"), Value::object(f), act));
        EXPECT_EQ(write("0", Value::object(convertible)), "ok");
        EXPECT_EQ(elements(data), (std::vector<std::string>{"int 7", "int 2", "int 3", "int 16"}));

        EXPECT_TRUE(*delete_property(act, v, pub_name(act, "0")));
        EXPECT_EQ(data.storage()->length(), 4u);
        EXPECT_TRUE(o.has_own_property(pub_name(act, "3")));
        EXPECT_TRUE(o.has_own_property(pub_name(act, "1.0")));
        EXPECT_FALSE(o.has_own_property(pub_name(act, "4")));
        EXPECT_FALSE(o.has_own_property(pub_name(act, "foo"))) << "on the prototype only";
        EXPECT_EQ(o.get_index_property(1)->debug_string(), "Integer(2)");
        EXPECT_FALSE(o.get_index_property(4));

        std::vector<std::string> names, values;
        // The name and the value are read at the same position, so the two lists stay in step. The
        // position returned is passed back in until it is 0.
        for (uint32_t c = *o.get_next_enumerant(0, act); c != 0; c = *o.get_next_enumerant(c, act)) {
            names.push_back(shown(*o.get_enumerant_name(c, act)));
            values.push_back(shown(*o.get_enumerant_value(c, act)));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"int 0", "int 1", "int 2", "int 3"}));
        EXPECT_EQ(values, (std::vector<std::string>{"int 7", "int 2", "int 3", "int 16"}));

        // A Vector class object constructs through the vector allocator.
        auto uint_co = ClassObject::from_object(act.avm2().system.vector)->parametrize(act, lib.uint);
        ASSERT_TRUE(uint_co);
        // The class is already managed by the collector, so the barrier comes before the change to
        // it.
        act.gc().write_barrier(uint_co->inner_class_definition());
        // The allocator is set by hand here, since construction goes through the class's own
        // allocator to get a vector rather than a plain object.
        uint_co->inner_class_definition()->allocator = vector_allocator;
        auto made = uint_co->construct_with_args(act, {});
        ASSERT_TRUE(made && made->is_object());
        ASSERT_TRUE(made->as_object().as<VectorObjectData>());
        // No element type is passed to the constructor, so uint can come just from the class.
        EXPECT_TRUE(made->as_object().as<VectorObjectData>()->storage()->value_type() == lib.uint);
    });
}

// Makes error objects as the recording builder does, after writing to a vector
// the way an error class's initializer script could.
struct BorrowingBuilder final : ErrorClassBuilder {
    // Asks for mutable access to the storage in the middle of making an error. If the vector code
    // still held a borrow at that point, the two would conflict. The access ends with the inner
    // block, before the real builder runs.
    Object build(Activation& activation, ErrorClass cls, common::AvmString message, uint32_t id) override {
        if (vector) {
            auto w = vector->storage_mut(activation.gc());
            ++borrows;
        }
        return inner.build(activation, cls, message, id);
    }
    // Null until a test sets it, and while it is null the builder just passes the call on.
    VectorObjectData* vector = nullptr;
    int borrows = 0;
    testing::RecordingBuilder inner;
};

TEST_F(Vectors, NoBorrowIsHeldWhileErrorsAreMade) {
    run([&](Activation& act) {
        Library lib = set_up(act);
        BorrowingBuilder builder;
        act.avm2().error_builder = &builder;
        // Fixed, so that the write at index 3 fails and makes an error instead of appending.
        VectorObjectData& v = int_vector(act, lib, true);
        builder.vector = &v;
        EXPECT_FALSE(vector_set_element(act, v, 3, Value::integer(1)));
        EXPECT_FALSE(vector_get_property_local(act, v, pub_name(act, "7"), 10));
        EXPECT_FALSE(vector_get_property_local(act, v, pub_name(act, "1.5"), 11));
        EXPECT_FALSE(vector_set_property_local(act, v, pub_name(act, "1.5"), Value::integer(1), 11));
        EXPECT_FALSE(vector_set_property_local(act, v, pub_name(act, "x"), Value::integer(1), 11));
        // Each of the five calls above fails and makes exactly one error. The count proves that
        // the builder was reached on each path, since a path that made no error through it would
        // test nothing.
        EXPECT_EQ(builder.borrows, 5);
        // The builder is local to this lambda, so the fixture's own must be put back before it
        // goes out of scope. The checks above do not return early, so this line is reached even
        // when they fail.
        act.avm2().error_builder = &builder_;
    });
}

TEST_F(Vectors, ElementsAndTheElementTypeAreTraced) {
    // Declared outside both runs because it is what carries the vector from the first to the
    // second.
    gc::DynamicRoot<VectorObjectData> kept;
    run([&](Activation& act) {
        set_up(act);
        VectorObjectData& v = new_vector(act, {}, {Value::string(str(act, "kept"))});
        // One string comes in with the initial values and the other through a write, so both ways
        // into the storage are covered.
        ASSERT_TRUE(vector_set_element(act, v, 1, Value::string(str(act, "appended"))));
        kept = act.gc().stash(gc::Gc<VectorObjectData>::from_raw(&v));
    });
    // Runs between the two activations, when the stashed root is what keeps the vector alive. Its
    // strings survive just if tracing the vector reaches its elements.
    arena_.collect_all();
    // Uses the base class version, so the vector is read back without going through run_objects
    // again.
    testing::Avm2Test::run([&](Activation& act) {
        EXPECT_EQ(elements(*act.gc().fetch(kept)), (std::vector<std::string>{"'kept'", "'appended'"}));
    });
}

}  // namespace vector_object_test
}  // namespace vindle::avm2
