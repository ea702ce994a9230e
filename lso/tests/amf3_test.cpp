/*
 * Checks the AMF3 encoder and decoder against hand-written byte strings and against each other.
 * write3 and read3 run a whole sequence of values through one coder, because strings, traits and
 * objects are numbered per coder and a later value may be nothing but a number pointing back. The
 * order of values within a case is therefore part of what is tested. Several tests compare
 * addresses instead of contents, to show that a back reference yields the same node again. Failure
 * cases call the coder directly, since the helpers expect success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lso/amf3.hpp"
#include "lso/tests/test_util.hpp"

namespace vindle::lso {
namespace {
using namespace test;
using errors::ParseFailure;

// The encoder lives for one call, so numbering starts at 0 in each call and runs on across the
// listed values. A value that fails is reported but does not end the loop.
std::vector<uint8_t> write3(std::initializer_list<Value> values) {
    AMF3Encoder enc;
    std::vector<uint8_t> out;
    for (const auto& v : values) {
        auto r = enc.write_value(out, v);
        EXPECT_TRUE(r.has_value());
    }
    return out;
}

// Reads values until the bytes run out. Passing dec lets a test keep the decoder, with its tables,
// after the call; otherwise a fresh one is used.
std::vector<ValueRef> read3(const std::vector<uint8_t>& bytes, AMF3Decoder* dec = nullptr) {
    AMF3Decoder local;
    AMF3Decoder& d = dec ? *dec : local;
    std::vector<ValueRef> out;
    std::span<const uint8_t> in(bytes);
    while (!in.empty()) {
        auto r = d.parse_single_element(in);
        EXPECT_TRUE(r.has_value()) << (r ? "" : errors::debug_string(r.error()));
        // After a failure there is no rest to go on from, so without this break the loop would
        // never end. The result then holds just the values read before the failure.
        if (!r) break;
        out.push_back(r->value);
        in = r->rest;
    }
    return out;
}

// A U29 holds seven bits in each of its first three bytes, whose top bit means "more follows", and
// eight bits in a fourth. The cases sit on both sides of each change of length: 0x3FFF is the last
// value of two bytes, 0x4000 the first of three. For 0x200000 the low eight bits go to the last
// byte and bit 21 lands in the second, giving 80 C0 80 00.
TEST(Amf3, U29Forms) {
    struct Case {
        uint32_t value;
        const char* bytes;
    } cases[] = {
        {0x7F, "7F"},           {0x80, "81 00"},           {0x3FFF, "FF 7F"},           {0x4000, "81 80 00"},
        {0x1FFFFF, "FF FF 7F"}, {0x200000, "80 C0 80 00"}, {0x1FFFFFFF, "FF FF FF FF"}, {0, "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> out;
        AMF3Encoder::write_int(out, static_cast<int32_t>(c.value));
        EXPECT_EQ(out, hex(c.bytes));
        auto r = AMF3Decoder::read_int(hex(c.bytes));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value, c.value);
        EXPECT_TRUE(r->rest.empty());
    }
}

// Integers are 29-bit two's complement, so bit 28 is the sign. -1 becomes 0x1FFFFFFF, and
// -0x10000000 becomes 0x10000000, whose single bit shows up as 0x40 in the first byte, C0 with the
// continuation bit. 0x0FFFFFFF is the largest positive value and starts with BF.
TEST(Amf3, SignedIntegers) {
    EXPECT_EQ(write3({Value::make_integer(-1)}), hex("04 FF FF FF FF"));
    EXPECT_EQ(read3(hex("04 FF FF FF FF"))[0]->integer, -1);
    EXPECT_EQ(write3({Value::make_integer(-0x10000000)}), hex("04 C0 80 80 00"));
    EXPECT_EQ(read3(hex("04 C0 80 80 00"))[0]->integer, -0x10000000);
    EXPECT_EQ(read3(hex("04 BF FF FF FF"))[0]->integer, 0x0FFFFFFF);
    // Outside 29 bits an integer becomes a double.
    EXPECT_EQ(write3({Value::make_integer(0x10000000)}), hex("05 41 B0 00 00 00 00 00 00"));
    // -2^31 has the exponent 1023 + 31 = 0x41E; with the sign bit the double starts C1 E0.
    EXPECT_EQ(write3({Value::make_integer(INT32_MIN)}), hex("05 C1 E0 00 00 00 00 00 00"));
}

// The low bit of a string header tells inline from reference: 05 is length 2 inline (2 << 1 | 1),
// 00 is a reference to string 0. The empty string is written inline as length 0, 01.
TEST(Amf3, StringTableGolden) {
    auto bytes = write3({Value::make_string("ab"), Value::make_string("ab"), Value::make_string("")});
    EXPECT_EQ(bytes, hex("06 05 61 62  06 00  06 01"));
    auto values = read3(bytes);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1]->text, "ab");
    EXPECT_EQ(values[2]->text, "");
}

TEST(Amf3, ManyStringsKeepTheirNumbersAsTheTableGrows) {
    // Thousands of distinct texts, some sharing their first eight bytes or differing
    // only in length, each written twice in an interleaved order: every second
    // occurrence is the back reference to the first one's number.
    std::vector<std::string> texts;
    // Repeated letters come round again after 520 steps: i = 1 and i = 521 both give "bb". The
    // lengths run from 1 to 40, so no text is empty and each one takes a number.
    for (int i = 0; i < 3000; ++i)
        texts.push_back(i % 3 == 0 ? "member-" + std::to_string(i) : std::string(1 + i % 40, 'a' + i % 26));
    // std::unique drops adjacent duplicates only, hence the sort. With duplicates gone, the
    // position of a text in the vector is also its number in the string table.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    AMF3Encoder enc;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(enc.write_value(out, Value::make_string(texts[i])).has_value());
        // On odd i an earlier text is written again, and i / 2 < i guarantees it is already in the
        // table. A reference takes no number of its own, so texts[i] keeps number i. At i = 3, for
        // example, texts[1] must come out as 06 02.
        if (i % 2 == 1) {
            const size_t before = out.size();
            ASSERT_TRUE(enc.write_value(out, Value::make_string(texts[i / 2])).has_value());
            std::vector<uint8_t> ref;
            AMF3Encoder::write_int(ref, static_cast<int32_t>((i / 2) << 1));
            // write_int gives the bare U29, so the string marker has to be put in front by hand.
            ref.insert(ref.begin(), 0x06);
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(before), out.end()), ref)
                << texts[i / 2];
        }
    }
    // Reading follows the same interleaving: k steps once for each even i and twice for each odd
    // i, and must end exactly at the last value read.
    auto back = read3(out);
    size_t k = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_LT(k, back.size());
        EXPECT_EQ(back[k++]->text, texts[i]);
        if (i % 2 == 1) {
            EXPECT_EQ(back[k++]->text, texts[i / 2]);
        }
    }
    EXPECT_EQ(k, back.size());
}

// In the expected bytes 0B announces inline traits (dynamic, no sealed names) with the empty class
// name 01. The later objects start 0A 01, which means a new object using traits 0. A name such as
// 02 is string 1 shifted left by one, and the empty name 01 closes each object.
TEST(Amf3, MemberNamesInAnotherOrderAreReferencesToTheirOwnNumbers) {
    // Consecutive anonymous objects naming their members alike, swapped, and anew:
    // "a" is string 0, "b" 1, "c" 2, whatever place they take in the object.
    auto obj = [](std::vector<std::pair<std::string, int32_t>> members) {
        std::vector<Element> es;
        for (auto& [n, v] : members) es.push_back({n, make_ref(Value::make_integer(v))});
        return make_ref(Value::make_object(ObjectId{}, std::move(es), std::nullopt));
    };
    Value list = Value::make_strict_array(
        ObjectId{}, {obj({{"a", 1}, {"b", 2}}), obj({{"b", 3}, {"a", 4}}), obj({{"a", 5}, {"c", 6}}),
                     obj({{"c", 7}, {"a", 8}, {"b", 9}})});
    const auto bytes = write3({list});
    EXPECT_EQ(bytes, hex("09 09 01"
                         "0A 0B 01  03 61 04 01  03 62 04 02  01"
                         "0A 01  02 04 03  00 04 04  01"
                         "0A 01  00 04 05  03 63 04 06  01"
                         "0A 01  04 04 07  00 04 08  02 04 09  01"));
    auto back = read3(bytes);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0]->values.size(), 4u);
    std::string read;
    for (const auto& o : back[0]->values)
        for (const auto& e : o->elements) read += e.name + std::to_string(e.value->integer) + " ";
    // The reader must keep the members in the order written, not in the order of their string
    // numbers.
    EXPECT_EQ(read, "a1 b2 b3 a4 a5 c6 c7 a8 b9 ");
}

// Each value must give exactly these bytes, and these bytes must give back an equal value.
// Containers use ObjectId{1} because that is the id a fresh decoder gives its first object. In the
// class case, 1B is binary 1 1011: one sealed name, dynamic, not externalizable, traits and object
// inline. After the name "C" and the sealed name "a" comes the value of "a" without its name, then
// the dynamic member "d" with its name, then the closing 01.
TEST(Amf3, ScalarGoldenVectors) {
    struct Case {
        Value value;
        const char* bytes;
    } cases[] = {
        {Value::make_undefined(), "00"},
        {Value::make_null(), "01"},
        {Value::make_bool(false), "02"},
        {Value::make_bool(true), "03"},
        {Value::make_number(1.0), "05 3F F0 00 00 00 00 00 00"},
        {Value::make_xml("<a/>", false), "07 09 3C 61 2F 3E"},
        {Value::make_xml("<a/>", true), "0B 09 3C 61 2F 3E"},
        {Value::make_date(1.0, std::nullopt), "08 01 3F F0 00 00 00 00 00 00"},
        {Value::make_byte_array({1, 2}), "0C 05 01 02"},
        {Value::make_vector_int({-1}, true), "0D 03 01 FF FF FF FF"},
        {Value::make_vector_uint({7}, false), "0E 03 00 00 00 00 07"},
        {Value::make_vector_double({1.0}, false), "0F 03 00 3F F0 00 00 00 00 00 00"},
        {Value::make_strict_array(ObjectId{1}, {integer(1)}), "09 03 01 04 01"},
        {Value::make_ecma_array(ObjectId{1}, {integer(1)}, {{"k", null()}}, 1), "09 03 03 6B 01 01 04 01"},
        {Value::make_object(ObjectId{1}, {{"a", integer(2)}, {"d", null()}},
                            ClassDefinition{"C", Attributes{}.insert(Attribute::Dynamic), {"a"}}),
         "0A 1B 03 43 03 61 04 02 03 64 01 01"},
        {Value::make_vector_object(ObjectId{1}, {null()}, "T", false), "10 03 00 03 54 01"},
        {Value::make_dictionary(ObjectId{1}, {{str("k"), integer(1)}}, true), "11 03 01 06 03 6B 04 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_string(c.value));
        EXPECT_EQ(write3({c.value}), hex(c.bytes));
        auto back = read3(hex(c.bytes));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(*back[0], c.value);
    }
}

// The wire counts objects from 0 while ids start at 1, so 0A 00 turns into a reference to
// ObjectId{1}. The object is still being read at that point, so the member holds an id instead of
// a pointer; a pointer would make the object own itself.
TEST(Amf3, SelfContainingObjectReadsAsReferenceToItsOwnId) {
    // Anonymous dynamic object whose member "me" refers to object 0 (itself).
    auto values = read3(hex("0A 0B 01 05 6D 65 0A 00 01"));
    ASSERT_EQ(values.size(), 1u);
    const Value& o = *values[0];
    EXPECT_EQ(o.kind, Kind::Object);
    EXPECT_EQ(o.id, ObjectId{1});
    ASSERT_EQ(o.elements.size(), 1u);
    EXPECT_EQ(*o.elements[0].value, Value::make_amf3_object_reference(ObjectId{1}));
    // Writing it back gives the same bytes: the reference finds the id.
    EXPECT_EQ(write3({o}), hex("0A 0B 01 05 6D 65 0A 00 01"));
}

// Dates carry no id here, so the writer has to recognise the second one by its content. 08 00 is a
// reference to object 0.
TEST(Amf3, EqualDatesWrittenTwiceBecomeABackReference) {
    EXPECT_EQ(write3({Value::make_date(2.0, std::nullopt), Value::make_date(2.0, std::nullopt)}),
              hex("08 01 40 00 00 00 00 00 00 00  08 00"));
}

// The objects take indexes 0 and 1 although they are equal and have no usable id. If the writer
// counted them as one, its reference to the date would name index 1, an object, on the reading
// side.
TEST(Amf3, EqualObjectsWrittenInFullKeepReaderAndWriterTablesInStep) {
    // Two equal anonymous objects (as read from AMF0, id -1), then a date written
    // twice: the date's back reference must name the reader's index 2.
    Value obj = Value::make_object(ObjectId{}, {}, std::nullopt);
    Value date = Value::make_date(3.0, std::nullopt);
    auto bytes = write3({obj, obj, date, date});
    auto values = read3(bytes);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[3]->kind, Kind::Date);
    // The same address proves that the last value was read through the reference and not as a
    // second full date.
    EXPECT_EQ(values[3].get(), values[2].get());
}

// Arrays 2 to 39 cost about five bytes each: marker, count and empty name for the array, then two
// bytes for the reference that stands in for its second element. That is roughly 200 bytes in all,
// against 2^38 copies of the innermost array if everything were written out.
TEST(Amf3, SharedArraysAreWrittenOnceAndComeBackShared) {
    // Each level holds the previous array twice: without back references the
    // bytes would double with every level.
    ValueRef a = make_ref(Value::make_strict_array(ObjectId{1}, {integer(1)}));
    for (int i = 2; i < 40; ++i) a = make_ref(Value::make_strict_array(ObjectId{i}, {a, a}));
    auto bytes = write3({*a});
    EXPECT_LT(bytes.size(), 400u);
    auto back = read3(bytes);
    ASSERT_EQ(back.size(), 1u);
    // Read back, the ids are the reader's own; the shape is the same.
    const Value* x = back[0].get();
    // Walks from the outermost array inward. Equal contents would not prove sharing, so the
    // addresses of the two elements are compared.
    for (int i = 2; i < 40; ++i) {
        ASSERT_EQ(x->values.size(), 2u);
        EXPECT_EQ(x->values[0].get(), x->values[1].get());
        x = x->values[0].get();
    }
}

// An id alone is not enough for a back reference: the contents must still match what was written
// under it. Otherwise the changed array would be lost and the reader would get the old one.
TEST(Amf3, AnArrayHandedInAgainUnderItsIdIsABackReferenceUntilItChanges) {
    // The writer keeps its own copy of an array handed in by reference, to know it again.
    const Value dense = Value::make_strict_array(ObjectId{5}, {integer(1), integer(2)});
    const Value mixed = Value::make_ecma_array(ObjectId{5}, {integer(1)}, {{"k", integer(3)}}, 1);
    Value dense_changed = dense;
    // Puts a new node into the copy. Altering the old node in place would also change dense, which
    // shares it.
    dense_changed.values[1] = integer(9);
    Value mixed_changed = mixed;
    mixed_changed.elements[0].value = integer(4);
    const struct {
        const Value* value;
        const Value* changed;
    } cases[] = {{&dense, &dense_changed}, {&mixed, &mixed_changed}};
    for (const auto& c : cases) {
        AMF3Encoder enc;
        // Three buffers but one encoder: the tables carry over from one to the next, and each
        // buffer shows what a single call added.
        std::vector<uint8_t> first, again, changed;
        ASSERT_TRUE(enc.write_value(first, *c.value));
        ASSERT_TRUE(enc.write_value(again, *c.value));
        ASSERT_TRUE(enc.write_value(changed, *c.changed));
        EXPECT_EQ(again, hex("09 00")) << debug_string(*c.value);
        // A reference here is two bytes, 09 00, so anything longer means that the array was
        // written out.
        EXPECT_GT(changed.size(), 2u) << debug_string(*c.value);  // in full
    }
}

// Both inputs are empty containers (count byte 01) followed by the flag byte. The value 02 must
// read as false, so the decoder may not treat any nonzero byte as true.
TEST(Amf3, WeakKeysAndFixedFlagsAreTrueOnlyForOne) {
    EXPECT_FALSE(read3(hex("11 01 02"))[0]->flag);
    EXPECT_FALSE(read3(hex("0D 01 02"))[0]->flag);
    EXPECT_TRUE(read3(hex("0D 01 01"))[0]->flag);
}

// The missing class definition is written as header 0B with an empty class name, which makes "a" a
// dynamic member that carries its own name and needs the closing 01.
TEST(Amf3, ObjectWithoutClassDefinitionIsWrittenAnonymousAndDynamic) {
    Value obj = Value::make_object(ObjectId{}, {{"a", integer(1)}}, std::nullopt);
    auto bytes = write3({obj});
    EXPECT_EQ(bytes, hex("0A 0B 01 03 61 04 01 01"));
    auto back = read3(bytes);
    ASSERT_EQ(back[0]->elements.size(), 1u);
    EXPECT_EQ(back[0]->elements[0].name, "a");
}

// Sealed values travel without names, so they must be written in the order of the traits and not
// in the order the object lists them. Written as listed, the 2 meant for "y" would come back as
// "x".
TEST(Amf3, SealedMembersFollowTheOrderOfTheSealedNames) {
    ClassDefinition def{"P", {}, {"x", "y"}};
    Value obj = Value::make_object(ObjectId{1}, {{"y", integer(2)}, {"x", integer(1)}}, def);
    auto back = read3(write3({obj}));
    ASSERT_EQ(back[0]->elements.size(), 2u);
    EXPECT_EQ(back[0]->elements[0].name, "x");
    EXPECT_EQ(back[0]->elements[0].value->integer, 1);
    EXPECT_EQ(back[0]->elements[1].value->integer, 2);
}

// The header 13 means one sealed name, not dynamic, traits inline. The second object repeats
// neither class nor member name: 01 is a new object with traits 0, followed directly by its value.
// The two ids differ, so it is not reduced to an object reference.
TEST(Amf3, TraitsAndStringsAreSharedAcrossValues) {
    ClassDefinition def{"P", {}, {"x"}};
    auto bytes = write3({Value::make_object(ObjectId{1}, {{"x", integer(1)}}, def),
                         Value::make_object(ObjectId{2}, {{"x", integer(2)}}, def)});
    EXPECT_EQ(bytes, hex("0A 13 03 50 03 78 04 01  0A 01 04 02"));
    auto back = read3(bytes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1]->class_def->name, "P");
    EXPECT_EQ(back[1]->id, ObjectId{2});
}

TEST(Amf3, WriterRefusesWhatAmf3CannotCarry) {
    AMF3Encoder enc;
    std::vector<uint8_t> out;
    EXPECT_FALSE(enc.write_value(out, Value::make_reference(Reference{1})));
    // Nothing was written under id 42 with this encoder, so there is no index the reference could
    // name.
    EXPECT_FALSE(enc.write_value(out, Value::make_amf3_object_reference(ObjectId{42})));
    EXPECT_FALSE(enc.write_value(out, Value::make_custom({}, {}, ClassDefinition{"X", {}, {}})));
    EXPECT_FALSE(enc.write_value(
        out, Value::make_object(ObjectId{5}, {},
                                ClassDefinition{"X", Attributes{}.insert(Attribute::External), {}})));
}

// 06 00, 0A 00 and 0A 01 refer to string 0, object 0 and traits 0 while the tables are still
// empty. A count of elements that the remaining bytes cannot hold is TooLarge: 0D 09 promises four
// integers, 16 bytes, and only four follow the flag. A byte array or string that is too short is
// EndOfInput instead. 0A 07 is an externalizable class and fails as Tag, yet the last case has
// that bit set as well and reports its huge sealed count.
TEST(Amf3, ReadFailures) {
    struct Case {
        const char* bytes;
        errors::Error::Kind kind;
        ParseFailure failure;
    } cases[] = {
        {"", errors::Error::Kind::Parse, ParseFailure::EndOfInput},
        {"12", errors::Error::Kind::UnsupportedType, ParseFailure::Tag},
        {"FF", errors::Error::Kind::UnsupportedType, ParseFailure::Tag},
        {"05 00 00", errors::Error::Kind::Parse, ParseFailure::EndOfInput},
        {"04 FF FF", errors::Error::Kind::Parse, ParseFailure::EndOfInput},
        {"06 00", errors::Error::Kind::Parse, ParseFailure::BadIndex},
        {"06 05 61", errors::Error::Kind::Parse, ParseFailure::EndOfInput},
        {"06 03 FF", errors::Error::Kind::Parse, ParseFailure::InvalidUtf8},
        {"0A 00", errors::Error::Kind::Parse, ParseFailure::BadIndex},
        {"0A 01", errors::Error::Kind::Parse, ParseFailure::BadIndex},
        {"0A 07 01", errors::Error::Kind::Parse, ParseFailure::Tag},
        {"09 FF FF FF 7F 01", errors::Error::Kind::Parse, ParseFailure::TooLarge},
        {"0D 09 00 00 00 00 00", errors::Error::Kind::Parse, ParseFailure::TooLarge},
        {"0F 05 00 00 00 00 00 00 00 00", errors::Error::Kind::Parse, ParseFailure::TooLarge},
        {"11 05 00 01", errors::Error::Kind::Parse, ParseFailure::TooLarge},
        {"10 03 00 03 FF 01", errors::Error::Kind::Parse, ParseFailure::InvalidUtf8},
        {"10 FF FF FF 7F 00 01", errors::Error::Kind::Parse, ParseFailure::TooLarge},
        {"0C 07 01 02", errors::Error::Kind::Parse, ParseFailure::EndOfInput},
        {"08 01 00", errors::Error::Kind::Parse, ParseFailure::EndOfInput},
        {"0A F3 FF FF FF 01", errors::Error::Kind::Parse, ParseFailure::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A fresh decoder for each case keeps entries left by one case from satisfying a reference
        // in the next.
        AMF3Decoder d;
        auto r = d.parse_single_element(hex(c.bytes));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        // For an unsupported type just the kind is checked; the failure given in those rows only
        // fills the field.
        if (c.kind == errors::Error::Kind::Parse) {
            EXPECT_EQ(r.error().failure, c.failure);
        }
    }
}

// The byte array announces three bytes and has one. Its table entry is made before the contents
// are read, so that nested values get the right indexes, and a failure does not take it back.
TEST(Amf3, PlaceholdersStayInTheTableAfterAFailure) {
    AMF3Decoder d;
    EXPECT_FALSE(d.parse_single_element(hex("0C 07 01")));
    ASSERT_EQ(d.object_table().size(), 1u);
    EXPECT_EQ(d.object_table()[0]->kind, Kind::ByteArray);
}

// The byte array is object 0 and the outer array object 1, so 09 02 (1 << 1) names the array.
// Unlike a reference to an object still being read, these yield the finished node itself.
TEST(Amf3, ReferencesToFinishedValuesShareThem) {
    AMF3Decoder d;
    // A byte array, then a reference to it, then an array and a reference to it.
    auto values = read3(hex("0C 03 07  0C 00  09 03 01 04 01  09 02"), &d);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].get(), values[1].get());
    EXPECT_EQ(values[2].get(), values[3].get());
}

// Every three bytes open one more array with a single element, 100000 levels deep, with a null
// inside. The decoder must stop with an error before such input can exhaust the stack.
TEST(Amf3, NestingBeyondTheLimitFailsCleanly) {
    std::vector<uint8_t> deep;
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
    deep.push_back(0x01);
    AMF3Decoder d;
    auto r = d.parse_single_element(deep);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_parse(ParseFailure::TooLarge));
}

}  // namespace
}  // namespace vindle::lso
