// The generational slot map of the network registries: stale handles find
// nothing, freed slots are reused with a new version, handles list in slot order.
#include <gtest/gtest.h>

#include <string>

#include "core/slot_map.hpp"

namespace vindle {
namespace {

struct H {
    uint32_t index = 0;
    uint32_t version = 0;
    friend bool operator==(const H&, const H&) = default;
};

TEST(SlotMap, StaleHandlesFindNothingAndSlotsAreReused) {
    SlotMap<std::string, H> m;
    const H a = m.insert("a"), b = m.insert("b"), c = m.insert("c");
    EXPECT_EQ(*m.get(b), "b");
    EXPECT_EQ(m.remove(b), std::optional<std::string>("b"));
    EXPECT_EQ(m.get(b), nullptr);
    EXPECT_EQ(m.remove(b), std::nullopt);
    // The freed slot comes back with a bumped version; the old handle stays stale.
    const H d = m.insert("d");
    EXPECT_EQ(d.index, b.index);
    EXPECT_NE(d.version, b.version);
    EXPECT_EQ(m.get(b), nullptr);
    EXPECT_EQ(*m.get(d), "d");
    m.remove(c);
    m.remove(a);
    // Last freed first.
    EXPECT_EQ(m.insert("e").index, a.index);
    EXPECT_EQ(m.insert("f").index, c.index);
    EXPECT_EQ(m.size(), 3u);
    const auto hs = m.handles();
    ASSERT_EQ(hs.size(), 3u);
    EXPECT_EQ(*m.get(hs[0]), "e");
    EXPECT_EQ(*m.get(hs[1]), "d");
    EXPECT_EQ(*m.get(hs[2]), "f");
    EXPECT_EQ(m.get(H{99, 0}), nullptr);
}

}  // namespace
}  // namespace vindle
