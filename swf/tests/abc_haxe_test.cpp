// Reads the ABC of SWF files built by the Haxe compiler (fixtures/haxe/) and
// decodes every method body op by op.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "swf/avm2/read.hpp"
#include "swf/tests/abc_movie.hpp"

namespace vindle::swf::avm2 {
namespace {

using read::Reader;

struct Decoded {
    std::vector<uint32_t> starts;  // byte position of every op
    std::vector<Op> ops;
};

// Decodes a whole body; a failure is reported with the op's position.
Decoded decode(const MethodBody& body, const std::string& where) {
    Decoded d;
    Reader r(body.code);
    while (!r.empty()) {
        uint32_t pos = static_cast<uint32_t>(body.code.size() - r.remaining());
        auto op = read::read_op(r);
        if (!op) {
            ADD_FAILURE() << where << " at byte " << pos << ": " << to_string(op.error());
            break;
        }
        d.starts.push_back(pos);
        d.ops.push_back(std::move(*op));
    }
    return d;
}

const char* const PROGRAMS[] = {"classes", "closures", "exceptions", "switches", "strmath", "big"};

class HaxeAbc : public ::testing::TestWithParam<const char*> {};

// Every body decodes to exactly its length, every branch, lookupswitch case and
// exception handler lands on an op boundary, and every index an op or record
// holds names an entry of its pool (the Haxe compiler writes no dangling ones).
TEST_P(HaxeAbc, BodiesDecodeAndTargetsLandOnOps) {
    auto movie = swf::testing::load_abc_tags(swf::testing::haxe_fixture(GetParam()));
    ASSERT_EQ(movie.error, "");
    ASSERT_FALSE(movie.abcs.empty());
    std::map<std::string, int> seen;
    for (auto abc : movie.abcs) {
        Reader reader(abc);
        auto file = reader.read();
        ASSERT_TRUE(file) << to_string(file.error());
        EXPECT_TRUE(reader.empty()) << "the file ends with its last body";
        EXPECT_EQ(file->major_version, 46);
        EXPECT_EQ(file->minor_version, 16);
        EXPECT_EQ(file->instances.size(), file->classes.size());
        const ConstantPool& pool = file->constant_pool;

        for (size_t b = 0; b < file->method_bodies.size(); ++b) {
            const MethodBody& body = file->method_bodies[b];
            std::string where = std::string(GetParam()) + " body " + std::to_string(b);
            // Each body is linked back from its method.
            auto method = file->get(body.method);
            ASSERT_TRUE(method) << where;
            EXPECT_EQ((*method)->body, Index<MethodBody>{static_cast<uint32_t>(b)});

            Decoded d = decode(body, where);
            std::set<int64_t> boundaries(d.starts.begin(), d.starts.end());
            auto on_op = [&](int64_t target) { return boundaries.count(target) == 1; };
            for (size_t i = 0; i < d.ops.size(); ++i) {
                const Op& op = d.ops[i];
                const int64_t start = d.starts[i];
                const int64_t end = i + 1 < d.starts.size() ? d.starts[i + 1] : int64_t(body.code.size());
                ++seen[std::string(mnemonic(op))];
                avm2::visit(
                    [&](const auto& o) {
                        using T = std::decay_t<decltype(o)>;
                        if constexpr (requires { o.offset; }) {
                            // Relative to the end of the branch. The Haxe compiler leaves
                            // unreachable jumps to the very end of the code after a return.
                            const int64_t target = end + o.offset;
                            EXPECT_TRUE(on_op(target) || target == int64_t(body.code.size()))
                                << where << ": " << debug_string(op) << " at " << start;
                        } else if constexpr (std::is_same_v<T, ops::LookupSwitch>) {
                            // Relative to the start of the lookupswitch.
                            EXPECT_TRUE(on_op(start + o.lookupswitch->default_offset)) << where;
                            for (int32_t c : o.lookupswitch->case_offsets)
                                EXPECT_TRUE(on_op(start + c)) << where << ": case " << c << " at " << start;
                        } else if constexpr (requires { pool.get(o.index); }) {
                            EXPECT_TRUE(pool.get(o.index)) << where << ": " << debug_string(op);
                        } else if constexpr (requires { file->get(o.index); }) {
                            EXPECT_TRUE(file->get(o.index)) << where << ": " << debug_string(op);
                        } else if constexpr (requires { body.get(o.index); }) {
                            EXPECT_TRUE(body.get(o.index)) << where << ": " << debug_string(op);
                        }
                    },
                    op);
            }
            for (const Exception& e : body.exceptions) {
                ++seen["(exception record)"];
                EXPECT_TRUE(on_op(e.target_offset)) << where << ": handler at " << e.target_offset;
                EXPECT_TRUE(on_op(e.from_offset)) << where << ": try from " << e.from_offset;
                EXPECT_TRUE(on_op(e.to_offset) || e.to_offset == body.code.size()) << where;
                EXPECT_LE(e.from_offset, e.to_offset) << where;
                if (e.type_name.value != 0) {
                    EXPECT_TRUE(pool.get(e.type_name)) << where;
                }
            }
        }
        // Pool entries refer to entries that exist.
        for (const Namespace& ns : pool.namespaces) {
            if (ns.name().value != 0) {
                EXPECT_TRUE(pool.get(ns.name()));
            }
        }
        for (const Multiname& m : pool.multinames) {
            if (const auto* q = std::get_if<multinames::QName>(&m.value)) {
                EXPECT_TRUE(pool.get(q->ns));
                if (q->name.value != 0) {
                    EXPECT_TRUE(pool.get(q->name));
                }
            }
        }
        for (size_t c = 0; c < file->classes.size(); ++c) {
            EXPECT_TRUE(file->get(file->classes[c].init_method));
            EXPECT_TRUE(file->get(file->instances[c].init_method));
            auto name = pool.get(file->instances[c].name);
            ASSERT_TRUE(name);
        }
        for (const Script& s : file->scripts) {
            EXPECT_TRUE(file->get(s.init_method));
        }
    }
    EXPECT_GT(seen["returnvoid"] + seen["returnvalue"], 0);
    // Show that each program exercises what it was written for.
    std::string p = GetParam();
    if (p == "switches") {
        EXPECT_GT(seen["lookupswitch"], 0);
    }
    if (p == "exceptions") {
        EXPECT_GT(seen["(exception record)"], 0);
        EXPECT_GT(seen["throw"], 0);
    }
    if (p == "closures") {
        EXPECT_GT(seen["newfunction"], 0);
    }
    if (p == "classes") {
        EXPECT_GT(seen["constructsuper"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HaxeAbc, ::testing::ValuesIn(PROGRAMS));

// The classes of the classes program come out with their names, supers,
// interfaces and traits.
TEST(HaxeAbcClasses, NamesAndTraits) {
    auto movie = swf::testing::load_abc_tags(swf::testing::haxe_fixture("classes"));
    ASSERT_EQ(movie.error, "");
    std::map<std::string, const Instance*> by_name;
    std::vector<AbcFile> files;
    for (auto abc : movie.abcs) {
        auto f = Reader(abc).read();
        ASSERT_TRUE(f);
        files.push_back(std::move(*f));
    }
    auto qname = [](const AbcFile& f, Index<Multiname> i) -> std::string {
        auto m = f.constant_pool.get(i);
        if (!m) return "?";
        const auto* q = std::get_if<multinames::QName>(&(*m)->value);
        if (!q) return "?";
        auto s = f.constant_pool.get(q->name);
        return s ? **s : "?";
    };
    bool found_square = false, found_shape = false;
    for (const AbcFile& f : files) {
        for (const Instance& in : f.instances) {
            std::string name = qname(f, in.name);
            if (name == "Square") {
                found_square = true;
                EXPECT_EQ(qname(f, in.super_name), "Rect");
                bool has_get_side = false;
                for (const Trait& t : in.traits)
                    if (std::holds_alternative<trait_kinds::Method>(t.kind) && qname(f, t.name) == "get_side")
                        has_get_side = true;
                EXPECT_TRUE(has_get_side);
            }
            if (name == "Shape") {
                found_shape = true;
                EXPECT_TRUE(in.is_interface);
            }
            if (name == "Rect") {
                ASSERT_EQ(in.interfaces.size(), 1u);
                EXPECT_TRUE(f.constant_pool.get(in.interfaces[0]));
            }
        }
    }
    EXPECT_TRUE(found_square);
    EXPECT_TRUE(found_shape);
}

// Cutting a real file anywhere before its end fails with "Unexpected end of
// bytecode": the file has nothing after its last body, so every cut lands
// inside some field.
TEST(HaxeAbcTruncated, EveryPrefixFailsWithEof) {
    for (const char* p : {"classes", "switches", "exceptions"}) {
        auto movie = swf::testing::load_abc_tags(swf::testing::haxe_fixture(p));
        ASSERT_EQ(movie.error, "");
        auto abc = movie.abcs.front();
        for (size_t n = 0; n < abc.size(); ++n) {
            auto f = Reader(abc.first(n)).read();
            ASSERT_FALSE(f) << p << " cut at " << n;
            ASSERT_EQ(to_string(f.error()), "Unexpected end of bytecode") << p << " cut at " << n;
        }
    }
}

// Every body of a real file, cut at every byte: a cut that falls inside an op
// fails with EOF and the ops before it decode as before.
TEST(HaxeAbcTruncated, EveryCodePrefixDecodesUpToTheCut) {
    auto movie = swf::testing::load_abc_tags(swf::testing::haxe_fixture("switches"));
    ASSERT_EQ(movie.error, "");
    auto f = Reader(movie.abcs.front()).read();
    ASSERT_TRUE(f);
    for (const MethodBody& body : f->method_bodies) {
        Decoded full = decode(body, "switches");
        for (size_t n = 0; n < body.code.size(); ++n) {
            Reader r(std::span<const uint8_t>(body.code).first(n));
            size_t i = 0;
            while (!r.empty()) {
                auto op = read::read_op(r);
                if (!op) {
                    EXPECT_TRUE(op.error().is_unexpected_eof());
                    // The failing op straddles the cut.
                    ASSERT_LT(i, full.starts.size());
                    EXPECT_LT(full.starts[i], n);
                    EXPECT_TRUE(i + 1 == full.starts.size() || full.starts[i + 1] > n);
                    break;
                }
                ASSERT_LT(i, full.ops.size());
                EXPECT_EQ(*op, full.ops[i]);
                ++i;
            }
        }
    }
}

}  // namespace
}  // namespace vindle::swf::avm2
