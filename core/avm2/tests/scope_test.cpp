#include <gtest/gtest.h>

#include <vector>

#include "core/avm2/domain.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/scope.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"

namespace vindle::avm2 {
namespace {

class ScopeChains : public testing::Avm2Test {};

// Distinct entries: the number says where it came from, `with` alternates.
std::vector<Scope> numbered_scopes(int first, size_t count) {
    std::vector<Scope> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(Scope{Value::integer(first + static_cast<int>(i)), (first + i) % 2 == 1});
    return out;
}

void expect_entries(const ScopeChain& chain, const std::vector<Scope>& want, const char* what) {
    ASSERT_EQ(chain.len(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(chain.at(i).value.debug_string(), want[i].value.debug_string()) << what << " entry " << i;
        EXPECT_EQ(chain.at(i).with, want[i].with) << what << " entry " << i;
    }
}

// Every split of up to seven outer and seven new entries (short lists are
// copied entry by entry, longer ones in a loop): the outer entries in their
// order, then the new ones, and the outer chain left as it was.
TEST_F(ScopeChains, ChainKeepsOuterThenNewEntriesInOrder) {
    run([&](Activation& act) {
        for (size_t outer_len = 0; outer_len <= 7; ++outer_len) {
            for (size_t inner_len = 0; inner_len <= 7; ++inner_len) {
                const std::vector<Scope> outer_entries = numbered_scopes(100, outer_len);
                const std::vector<Scope> inner_entries = numbered_scopes(200, inner_len);
                const ScopeChain outer =
                    ScopeChain::chain(act.gc(), ScopeChain::new_(act.domain()), outer_entries);
                const ScopeChain chain = ScopeChain::chain(act.gc(), outer, inner_entries);
                std::vector<Scope> want = outer_entries;
                want.insert(want.end(), inner_entries.begin(), inner_entries.end());
                const std::string what =
                    "outer " + std::to_string(outer_len) + ", new " + std::to_string(inner_len);
                expect_entries(chain, want, what.c_str());
                expect_entries(outer, outer_entries, ("the outer chain of " + what).c_str());
                EXPECT_EQ(chain.domain(), act.domain()) << what;
            }
        }
    });
}

// Chains past the short copies, past the flags the count shares its word with
// and past one or two words more, built from chains
// that are themselves long: each entry keeps its value and its own `with`
// flag (set in a pattern that no shift of the flags preserves), whatever
// the lengths.
TEST_F(ScopeChains, LongChainsKeepEachEntrysWithFlag) {
    auto scopes = [](int first, size_t count) {
        std::vector<Scope> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(Scope{Value::integer(first + static_cast<int>(i)), (first + i) % 3 == 0});
        return out;
    };
    run([&](Activation& act) {
        for (size_t outer_len : {8u, 29u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 127u}) {
            for (size_t inner_len : {1u, 3u, 8u, 9u}) {
                const std::vector<Scope> first = scopes(1000, outer_len);
                const std::vector<Scope> second = scopes(2000, inner_len);
                const std::vector<Scope> third = scopes(3001, 2);
                const ScopeChain a = ScopeChain::chain(act.gc(), ScopeChain::new_(act.domain()), first);
                const ScopeChain b = ScopeChain::chain(act.gc(), a, second);
                const ScopeChain c = ScopeChain::chain(act.gc(), b, third);
                std::vector<Scope> want = first;
                want.insert(want.end(), second.begin(), second.end());
                const std::string what =
                    "outer " + std::to_string(outer_len) + ", new " + std::to_string(inner_len);
                expect_entries(b, want, what.c_str());
                want.insert(want.end(), third.begin(), third.end());
                expect_entries(c, want, ("two more on " + what).c_str());
                expect_entries(a, first, ("the outer chain of " + what).c_str());
                for (size_t i = 0; i < c.len(); ++i)
                    EXPECT_EQ(c.value_at(i).debug_string(), want[i].value.debug_string()) << what << " " << i;
            }
        }
    });
}

// What a function object or a frame does with a chain: holds it across
// mutation scopes. The domain is held weakly, to see whether the chain alone
// keeps it.
class ChainHolder final : public gc::Object {
public:
    ChainHolder(const ScopeChain& chain, gc::GcWeak<DomainData> domain) : chain(chain), domain(domain) {}
    void trace(gc::Tracer& t) const override {
        chain.trace(t);
        t.visit_weak(domain);
    }
    ScopeChain chain;
    gc::GcWeak<DomainData> domain;
};

// A chain built level by level (each level a chain on the one before, as
// nested function literals make them) and then held alone through a full
// collection: every entry of every level, the strings they hold and their
// flags are still there, and so is the domain the first level was made in
// (or none, for a chain made from nothing). An empty level gives back the
// chain it was given.
TEST_F(ScopeChains, ANestedChainAloneKeepsEveryLevelAndItsDomain) {
    struct Case {
        std::vector<size_t> levels;
        bool with_domain;
    };
    const Case cases[] = {
        {{1}, true},       {{2, 1}, true},      {{3, 1, 2}, true}, {{1, 1, 1, 1, 1, 1}, true},
        {{2, 0, 1}, true}, {{40, 1, 33}, true}, {{1, 2}, false},   {{0, 3, 1}, false},
    };
    for (const Case& c : cases) {
        std::string what = c.with_domain ? "in a domain:" : "from nothing:";
        for (size_t n : c.levels) what += " " + std::to_string(n);
        gc::DynamicRoot<ChainHolder> kept;
        std::vector<Scope> want_shape;
        run([&](Activation& act) {
            gc::Gc<DomainData> domain = c.with_domain
                                            ? Domain::movie_domain(act.gc(), act.avm2().stage_domain)
                                            : gc::Gc<DomainData>();
            ScopeChain chain = c.with_domain ? ScopeChain::new_(domain) : ScopeChain();
            for (size_t level = 0; level < c.levels.size(); ++level) {
                std::vector<Scope> entries;
                for (size_t i = 0; i < c.levels[level]; ++i) {
                    const std::string text = "level " + std::to_string(level) + " entry " + std::to_string(i);
                    entries.push_back(Scope{Value::string(common::AvmString::new_utf8(act.gc(), text)),
                                            (level + i) % 2 == 1});
                }
                const size_t before = chain.len();
                chain = ScopeChain::chain(act.gc(), chain, entries);
                ASSERT_EQ(chain.len(), before + entries.size()) << what;
                want_shape.insert(want_shape.end(), entries.begin(), entries.end());
            }
            kept = act.gc().stash(act.gc().alloc<ChainHolder>(chain, domain.downgrade()));
        });
        arena_.collect_all();
        run([&](Activation& act) {
            gc::Gc<ChainHolder> holder = act.gc().fetch(kept);
            const ScopeChain& chain = holder->chain;
            ASSERT_EQ(chain.len(), want_shape.size()) << what;
            size_t at = 0;
            for (size_t level = 0; level < c.levels.size(); ++level) {
                for (size_t i = 0; i < c.levels[level]; ++i, ++at) {
                    const std::string text = "level " + std::to_string(level) + " entry " + std::to_string(i);
                    ASSERT_TRUE(chain.value_at(at).is_string()) << what << " " << text;
                    EXPECT_EQ(chain.value_at(at).as_string().to_utf8(), text) << what;
                    EXPECT_EQ(chain.at(at).with, (level + i) % 2 == 1) << what << " " << text;
                }
            }
            if (c.with_domain) {
                EXPECT_FALSE(holder->domain.is_dead(act.gc())) << what;
                EXPECT_TRUE(chain.domain() == holder->domain.upgrade(act.gc())) << what;
            } else {
                EXPECT_FALSE(chain.domain()) << what;
            }
        });
    }
}

// A chain of plain objects, held weakly, so that only the chain's lists keep
// them alive.
struct ObjectChainHolder final : gc::Object {
    void trace(gc::Tracer& t) const override {
        chain.trace(t);
        for (const gc::GcWeak<ObjectBase>& w : objects) t.visit_weak(w);
    }
    ScopeChain chain;
    std::vector<gc::GcWeak<ObjectBase>> objects;  // entry i's object, null for a primitive entry
};

// Lists whose entries are all objects keep the objects' records alone; a
// list with one primitive entry keeps values. Chains of either form on the
// other, short and past the flags the count's word holds (31), held alone
// through a full collection: every object is still alive and is its entry,
// the primitive entries keep their values, and each entry its `with` flag.
TEST_F(ScopeChains, ObjectEntriesHeldOnlyByTheChainLiveOnAsThemselves) {
    struct Level {
        size_t count;
        int primitive_at;  // the entry that is an integer, or -1
    };
    const std::vector<std::vector<Level>> cases = {
        {{2, -1}},         {{1, -1}, {2, -1}, {3, -1}},  {{30, -1}},
        {{31, -1}},        {{32, -1}, {1, -1}},          {{40, -1}, {97, -1}},
        {{3, 1}, {2, -1}}, {{2, -1}, {33, 32}, {2, -1}}, {{1, 0}, {1, -1}, {40, 0}},
    };
    for (const auto& levels : cases) {
        std::string what = "levels:";
        for (const Level& l : levels)
            what += " " + std::to_string(l.count) + "/" + std::to_string(l.primitive_at);
        gc::DynamicRoot<ObjectChainHolder> kept;
        std::vector<bool> withs;
        run([&](Activation& act) {
            gc::Mutation& mc = act.gc();
            gc::Gc<ObjectChainHolder> holder = mc.alloc<ObjectChainHolder>();
            ScopeChain chain = ScopeChain::new_(act.domain());
            for (size_t level = 0; level < levels.size(); ++level) {
                std::vector<Scope> entries;
                for (size_t i = 0; i < levels[level].count; ++i) {
                    const bool with = (level * 7 + i * i) % 3 == 0;
                    withs.push_back(with);
                    if (static_cast<int>(i) == levels[level].primitive_at) {
                        entries.push_back(Scope{Value::integer(static_cast<int>(1000 * level + i)), with});
                        holder->objects.push_back(nullptr);
                        continue;
                    }
                    Object o = ScriptObject::custom_object(mc, nullptr, Object(), nullptr);
                    entries.push_back(Scope{Value::object(o), with});
                    holder->objects.push_back(o.ptr().downgrade());
                }
                chain = ScopeChain::chain(mc, chain, entries);
            }
            holder->chain = chain;
            kept = mc.stash(holder);
        });
        arena_.collect_all();
        run([&](Activation& act) {
            gc::Gc<ObjectChainHolder> holder = act.gc().fetch(kept);
            const ScopeChain& chain = holder->chain;
            ASSERT_EQ(chain.len(), holder->objects.size()) << what;
            size_t at = 0;
            for (size_t level = 0; level < levels.size(); ++level) {
                for (size_t i = 0; i < levels[level].count; ++i, ++at) {
                    const std::string entry =
                        what + ", level " + std::to_string(level) + " entry " + std::to_string(i);
                    const Scope s = chain.at(at);
                    EXPECT_EQ(s.with, withs[at]) << entry;
                    if (!holder->objects[at]) {
                        ASSERT_TRUE(s.value.kind() == Value::Kind::Integer) << entry;
                        EXPECT_EQ(s.value.as_integer(), static_cast<int>(1000 * level + i)) << entry;
                        continue;
                    }
                    ASSERT_FALSE(holder->objects[at].is_dead(act.gc())) << entry;
                    ASSERT_TRUE(s.value.is_object()) << entry;
                    EXPECT_TRUE(s.value.as_object().ptr() == holder->objects[at].upgrade(act.gc())) << entry;
                    EXPECT_TRUE(chain.value_at(at) == s.value) << entry;
                }
            }
        });
    }
}

}  // namespace
}  // namespace vindle::avm2
