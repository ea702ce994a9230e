// Bytes through ByteArray.readObject, writeObject and readObject again, with
// the class library loaded: the first byte picks AMF0 (even) or AMF3 (odd).
// Whatever a value read once becomes, writing it, reading that and writing
// again must give the same value (the same bytes but for the order of named
// members); bad input ends in errors, never a crash.
// Two kinds of value are exceptions, where only the second reading is asked
// to succeed: a dictionary with an object key among others (its keys
// enumerate in an order that follows the objects' addresses), and, in AMF0, a
// vector or dictionary (AMF0 writes them as its unsupported marker, which
// reads back as undefined).
// AMF3 read straight into script values must give what reading through the
// value tree gives, and take as many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/tests/amf_canonical.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "lso/amf0.hpp"
#include "lso/amf3.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;
namespace ba = globals::flash::utils::byte_array;

std::vector<uint8_t> bytes_of(Object o) {
    auto s = o.as<ByteArrayObjectData>()->storage();
    return {s->bytes().begin(), s->bytes().end()};
}

bool is_primitive(lso::Kind k) {
    using K = lso::Kind;
    return k == K::Number || k == K::Integer || k == K::Bool || k == K::String || k == K::Null ||
           k == K::Undefined || k == K::Unsupported;
}

// Whether an AMF3 tree holds a dictionary with an object key among two or more.
bool has_address_ordered_keys(const lso::Value& v, unsigned depth = 0) {
    if (depth > lso::MAX_DEPTH) return false;
    if (v.kind == lso::Kind::Dictionary) {
        size_t object_keys = 0;
        for (const auto& [k, x] : v.pairs)
            if (k && !is_primitive(k->kind)) ++object_keys;
        if (object_keys > 0 && v.pairs.size() > 1) return true;
    }
    for (const auto& x : v.values)
        if (x && has_address_ordered_keys(*x, depth + 1)) return true;
    for (const auto& e : v.elements)
        if (e.value && has_address_ordered_keys(*e.value, depth + 1)) return true;
    for (const auto& [k, x] : v.pairs) {
        if (k && has_address_ordered_keys(*k, depth + 1)) return true;
        if (x && has_address_ordered_keys(*x, depth + 1)) return true;
    }
    return false;
}

// Whether an AMF0 tree holds the unsupported marker.
bool has_unsupported(const lso::Value& v, unsigned depth = 0) {
    if (depth > lso::MAX_DEPTH) return false;
    if (v.kind == lso::Kind::Unsupported) return true;
    for (const auto& x : v.values)
        if (x && has_unsupported(*x, depth + 1)) return true;
    for (const auto& e : v.elements)
        if (e.value && has_unsupported(*e.value, depth + 1)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    lso::AMFVersion version = data[0] & 1 ? lso::AMFVersion::AMF3 : lso::AMFVersion::AMF0;
    std::span<const uint8_t> input(data + 1, size - 1);
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        Avm2::load_player_globals(act);
        root.avm2->error_builder = &globals::library_error_builder();
        auto round = [&](std::span<const uint8_t> bytes) -> std::optional<std::vector<uint8_t>> {
            Object in =
                ByteArrayObject::from_storage(act, common::ByteArrayStorage::from_vec(bytes, version));
            auto value = ba::read_object(act, Value::object(in), {});
            if (!value) return std::nullopt;
            Object out = ByteArrayObject::from_storage(
                act, common::ByteArrayStorage::from_vec(common::ByteArrayBytes{}, version));
            Value args[] = {*value};
            if (!ba::write_object(act, Value::object(out), args)) return std::nullopt;
            return bytes_of(out);
        };
        // Reading without the tree gives what the tree gives, or leaves the read to it.
        if (version == lso::AMFVersion::AMF3) {
            size_t consumed = 0;
            if (auto direct = amf::read_amf3_direct(act, input, consumed)) {
                lso::AMF3Decoder decoder;
                auto tree = decoder.parse_single_element(input);
                if (!tree) fatal("read without the tree what the decoder refuses");
                if (input.size() - tree->rest.size() != consumed)
                    fatal("read without the tree another number of bytes");
                auto from_tree = amf::deserialize_value(act, lso::deref(tree->value));
                if (!from_tree) fatal("read without the tree what the tree cannot make");
                auto written = [&](Value v) {
                    amf::ObjectTable table;
                    auto t = amf::serialize_value(act, v, lso::AMFVersion::AMF3, table);
                    return t ? testing::amf_canonical(**t) : std::string("(not written)");
                };
                if (written(*direct) != written(*from_tree))
                    fatal("read without the tree another value than the tree's");
            }
        }
        auto first = round(input);
        if (!first) return;
        auto second = round(*first);
        if (!second) fatal("bytes written by writeObject do not read back");
        if (version == lso::AMFVersion::AMF3) {
            lso::AMF3Decoder decoder;
            auto tree = decoder.parse_single_element(*first);
            if (tree && tree->value && has_address_ordered_keys(*tree->value)) return;
        } else {
            lso::AMF0Decoder decoder;
            auto tree = lso::parse_single_element(decoder, *first);
            if (tree && tree->value && has_unsupported(*tree->value)) return;
        }
        if (*second == *first) return;
        // Members are written in the order their properties enumerate, and two names
        // that collide in the property table trade places when they are set again in
        // that order: the bytes may differ there, the values may not.
        auto form = [&](std::span<const uint8_t> bytes) {
            lso::Result<lso::Parsed<lso::ValueRef>> r;
            if (version == lso::AMFVersion::AMF3) {
                lso::AMF3Decoder decoder;
                r = decoder.parse_single_element(bytes);
            } else {
                lso::AMF0Decoder decoder;
                r = lso::parse_single_element(decoder, bytes);
            }
            return r ? testing::amf_canonical(lso::deref(r->value)) : std::string("unreadable");
        };
        if (form(*second) != form(*first)) fatal("writeObject of a value read back changed the value");
    });
    return 0;
}
