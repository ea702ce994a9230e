#include <gtest/gtest.h>

#include <vector>

#include "core/avm2/domain.hpp"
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

}  // namespace
}  // namespace vindle::avm2
