#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace vindle::avm2
