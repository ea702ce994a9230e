// The dynamic-property table: hashing, probing, growth and rebuilding against
// an independent python3 model run on the same random operation lists, and
// its edge cases.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/dynamic_map.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"

namespace vindle::avm2 {
namespace {

using Map = DynamicMap<DynamicKey, Value>;
using testing::Avm2Test;

std::string dynamic_map_run_model(const std::string& args) {
    std::string cmd =
        "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/dynamic_map_model.py " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
}

// "n:12" or "s:0061,0100".
DynamicKey parse_key(gc::Mutation& mc, const std::string& text) {
    if (text.rfind("n:", 0) == 0) return DynamicKey::index(static_cast<uint32_t>(std::stoul(text.substr(2))));
    wstr::WString w;
    std::stringstream units(text.substr(2));
    std::string u;
    while (std::getline(units, u, ','))
        if (!u.empty()) w.push(static_cast<uint16_t>(std::stoul(u, nullptr, 16)));
    return DynamicKey::string(AvmString::make(mc, std::move(w)));
}

std::string key_text(const DynamicKey& k) {
    if (k.kind() == DynamicKeyKind::Index) return "n:" + std::to_string(k.as_index());
    std::string out = "s:";
    wstr::WStr s = k.as_string().as_wstr();
    for (size_t i = 0; i < s.len(); ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%s%04x", i ? "," : "", s.unit(i));
        out += b;
    }
    return out;
}

class DynamicMapTest : public Avm2Test {};

// Runs the model's operation lists `out` on the map: after each operation
// its capacity and counts, after each list its full slots and tombstones are
// the model's. `lists` counts the lists.
void replay_model(gc::Mutation& mc, const std::string& out, const std::string& what, int& lists) {
    std::istringstream in(out);
    std::string line;
    Map map;
    std::vector<std::string> want, got;
    int ops = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        if (word == "list") {
            map = Map();
            want.clear();
            ++lists;
        } else if (word == "op") {
            std::string op, key;
            uint32_t cap, used, live;
            ls >> op >> key >> cap >> used >> live;
            DynamicKey k = parse_key(mc, key);
            if (op == "i")
                ASSERT_TRUE(map.insert(k, Value::integer(ops)));
            else
                map.remove(k);
            ++ops;
            ASSERT_EQ(map.capacity(), cap) << what << ": " << line;
            ASSERT_EQ(map.used_count(), used) << what << ": " << line;
            ASSERT_EQ(map.len(), live) << what << ": " << line;
        } else if (word == "slot" || word == "tomb") {
            want.push_back(line);
        } else if (word == "end") {
            got.clear();
            for (uint32_t i = 0; i < map.capacity(); ++i) {
                if (const auto* s = map.entry_at(i))
                    got.push_back("slot " + std::to_string(i) + " " + key_text(s->key()));
                else if (map.state_at(i) == Map::SlotState::Removed)
                    got.push_back("tomb " + std::to_string(i));
            }
            ASSERT_EQ(got, want) << what << ", list " << lists;
        }
    }
}

TEST_F(DynamicMapTest, SlotOrderMatchesThePythonModel) {
    for (int seed : {1, 2, 3, 4}) {
        std::string out = dynamic_map_run_model(std::to_string(seed) + " 25 200");
        ASSERT_FALSE(out.empty()) << "the python3 model printed nothing";
        run([&](Activation& act) {
            int lists = 0;
            replay_model(act.gc(), out, "seed " + std::to_string(seed), lists);
            EXPECT_EQ(lists, 25);
        });
    }
}

// A slot keeps only the low 16 bits of a string key's hash: a table of more
// than 2^16 slots (here 131072, from about 56,000 string keys) places its
// entries by their whole hash again when it grows, and finds each key.
TEST_F(DynamicMapTest, ATablePast65536SlotsKeepsTheModelsSlotOrder) {
    std::string out = dynamic_map_run_model("grow 7 70000");
    ASSERT_FALSE(out.empty()) << "the python3 model printed nothing";
    ASSERT_NE(out.find(" 131072 "), std::string::npos) << "the model's table did not grow past 2^16 slots";
    run([&](Activation& act) {
        int lists = 0;
        replay_model(act.gc(), out, "grow", lists);
        EXPECT_EQ(lists, 1);
    });
}

TEST_F(DynamicMapTest, HashesAreFnv1aOverKindLengthAndUnits) {
    std::istringstream want(dynamic_map_run_model("hash s:0061,0062,0063 n:7 s: s:0100,0041 n:4294967295"));
    run([&](Activation& act) {
        for (const char* k : {"s:0061,0062,0063", "n:7", "s:", "s:0100,0041", "n:4294967295"}) {
            uint64_t expected = 0;
            want >> expected;
            EXPECT_EQ(slot_hash(parse_key(act.gc(), k)), expected) << k;
        }
        // The kind number alone: (basis xor kind) times the prime to the eighth power.
        for (uint64_t kind : {0ull, 2ull, 3ull})
            EXPECT_EQ(fnv_u64(FNV_OFFSET_BASIS, kind), (FNV_OFFSET_BASIS ^ kind) * 0x1efac7090aef4a21ull);
    });
}

TEST_F(DynamicMapTest, GrowthTombstonesAndReplacement) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        Map m;
        EXPECT_EQ(m.capacity(), 0u);
        EXPECT_FALSE(m.get(DynamicKey::index(1)));
        std::vector<uint32_t> caps;
        for (uint32_t i = 0; i < 51; ++i) {
            ASSERT_TRUE(m.insert(DynamicKey::index(100 + i), Value::integer(1)));
            caps.push_back(m.capacity());
        }
        for (auto [n, cap] : {std::pair{1, 4u},
                              {2, 4u},
                              {3, 8u},
                              {5, 8u},
                              {6, 16u},
                              {11, 16u},
                              {12, 32u},
                              {24, 32u},
                              {25, 64u},
                              {50, 64u},
                              {51, 128u}})
            EXPECT_EQ(caps[n - 1], cap) << n << " insertions";

        // Two entries removed leave two tombstones; the next new key rebuilds
        // at the same capacity.
        Map t;
        ASSERT_TRUE(t.insert(DynamicKey::index(1), Value::integer(1)));
        ASSERT_TRUE(t.insert(DynamicKey::index(2), Value::integer(2)));
        EXPECT_TRUE(t.remove(DynamicKey::index(1)));
        EXPECT_TRUE(t.remove(DynamicKey::index(2)));
        EXPECT_FALSE(t.remove(DynamicKey::index(2)));
        EXPECT_EQ(t.used_count(), 2u);
        ASSERT_TRUE(t.insert(DynamicKey::index(3), Value::integer(3)));
        EXPECT_EQ(t.capacity(), 4u);
        EXPECT_EQ(t.used_count(), 1u);

        // Replacing keeps position and flag and never rebuilds.
        Map r;
        for (uint32_t i = 0; i < 5; ++i)
            ASSERT_TRUE(r.insert(DynamicKey::index(i * 8 + 1), Value::integer(0)));
        r.get_mut(DynamicKey::index(9))->set_enumerable(false);
        std::vector<uint32_t> before;
        for (uint32_t i = 0; i < r.capacity(); ++i)
            if (r.entry_at(i)) before.push_back(r.entry_at(i)->key().as_index());
        ASSERT_TRUE(r.insert(DynamicKey::index(9), Value::integer(7)));
        std::vector<uint32_t> after;
        for (uint32_t i = 0; i < r.capacity(); ++i)
            if (r.entry_at(i)) after.push_back(r.entry_at(i)->key().as_index());
        EXPECT_EQ(before, after);
        EXPECT_FALSE(r.get(DynamicKey::index(9))->enumerable());
        EXPECT_EQ(r.get(DynamicKey::index(9))->value.as_integer(), 7);

        // One text in 8-bit and in 16-bit storage is one key.
        Map s;
        AvmString narrow = AvmString::new_utf8(mc, "key");
        wstr::WString wide;
        wide.push(0x100);  // forces 16-bit storage
        wide.push_str(wstr::WStr("key"));
        AvmString wide_key = AvmString::make(mc, wstr::WStr(wide).slice(1, 4));
        ASSERT_TRUE(wide_key.is_wide());
        ASSERT_TRUE(s.insert(DynamicKey::string(narrow), Value::integer(1)));
        ASSERT_TRUE(s.insert(DynamicKey::string(wide_key), Value::integer(2)));
        EXPECT_EQ(s.len(), 1u);
        EXPECT_EQ(s.get(DynamicKey::string(narrow))->value.as_integer(), 2);

        // Index names 0 to 3 come out in order whatever the insertion order.
        Map o;
        for (uint32_t i : {3u, 0u, 2u, 1u}) ASSERT_TRUE(o.insert(DynamicKey::index(i), Value::integer(0)));
        std::vector<uint32_t> order;
        o.for_each([&](const Map::Slot& e) { order.push_back(e.key().as_index()); });
        EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3}));

        // A map that may not grow refuses the insertion and stays as it was.
        Map l;
        l.set_capacity_limit(4);
        ASSERT_TRUE(l.insert(DynamicKey::index(1), Value::integer(1)));
        ASSERT_TRUE(l.insert(DynamicKey::index(2), Value::integer(2)));
        EXPECT_FALSE(l.insert(DynamicKey::index(3), Value::integer(3)));
        EXPECT_EQ(l.len(), 2u);
        EXPECT_EQ(l.used_count(), 2u);
        EXPECT_FALSE(l.contains_key(DynamicKey::index(3)));
        EXPECT_TRUE(l.contains_key(DynamicKey::index(2)));
        Map none;
        none.set_capacity_limit(0);
        EXPECT_FALSE(none.insert(DynamicKey::index(1), Value::integer(1)));
        EXPECT_EQ(none.capacity(), 0u);
    });
}

// The word steps of the hash (with their shortcuts for small values) against
// FNV-1a taken a byte at a time.
TEST(DynamicMapHash, WordStepsAreBytewiseFnv1a) {
    auto bytewise = [](uint64_t h, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * FNV_PRIME;
        return h;
    };
    for (unsigned long long v : {0ull, 1ull, 3ull, 255ull, 256ull, 257ull, 65535ull, 65536ull, 0xFFFFFFFFull,
                                 0x100000000ull, 0x7f12345678abcdefull, 0xFFFFFFFFFFFFFFFFull}) {
        for (uint64_t h : {FNV_OFFSET_BASIS, uint64_t{0}, uint64_t{0x123456789abcdef}}) {
            EXPECT_EQ(fnv_u64(h, v), bytewise(h, v, 8)) << v;
            EXPECT_EQ(fnv_u32(h, static_cast<uint32_t>(v)), bytewise(h, static_cast<uint32_t>(v), 4)) << v;
        }
    }
}

// The entries as the slot scan sees them, as for_each gives them and as the
// cursor walk (next_entry) finds them.
std::vector<uint32_t> scanned_slots(const Map& m) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < m.capacity(); ++i)
        if (m.entry_at(i)) out.push_back(i);
    return out;
}
std::vector<uint32_t> walked_slots(const Map& m) {
    std::vector<uint32_t> out;
    for (uint32_t i = m.next_entry(0); i < m.capacity(); i = m.next_entry(i + 1)) out.push_back(i);
    return out;
}
// The slots for_each visits, placed by their addresses in the slot array.
std::vector<uint32_t> visited_slots(const Map& m) {
    std::vector<uint32_t> out;
    const uint32_t first = m.next_entry(0);
    if (first == m.capacity()) {
        m.for_each([&](const Map::Slot&) { out.push_back(UINT32_MAX); });
        return out;
    }
    const Map::Slot* base = m.entry_at(first) - first;
    m.for_each([&](const Map::Slot& e) { out.push_back(static_cast<uint32_t>(&e - base)); });
    return out;
}

// In a table of 8 slots holding slots 0, 2, 4 and 7, walked once, each entry
// in turn is removed, slot 1 is filled (no rebuild: the tombstone stays), then
// the removed key comes back (a rebuild at the same size), with walks between:
// each walk follows the change before it, at the first and the last slot and
// in between.
TEST_F(DynamicMapTest, WalksFollowARemovalAtEveryPlaceOfASmallTable) {
    run([&](Activation&) {
        const std::vector<uint32_t> keys = {7, 0, 4, 2};
        for (uint32_t gone : keys) {
            Map m;
            for (uint32_t k : keys)
                ASSERT_TRUE(m.insert(DynamicKey::index(k), Value::integer(static_cast<int32_t>(k))));
            ASSERT_EQ(m.capacity(), 8u);
            // The keys for_each gives, each with its own value.
            auto visited_keys = [&] {
                std::vector<uint32_t> out;
                m.for_each([&](const Map::Slot& e) {
                    EXPECT_EQ(e.key().as_index(), static_cast<uint32_t>(e.value.as_integer()));
                    out.push_back(e.key().as_index());
                });
                return out;
            };
            auto expect_walks = [&](const std::vector<uint32_t>& slots, const char* when) {
                EXPECT_EQ(scanned_slots(m), slots) << when << ", key " << gone;
                EXPECT_EQ(walked_slots(m), slots) << when << ", key " << gone;
                EXPECT_EQ(visited_slots(m), slots) << when << ", key " << gone;
                std::vector<uint32_t> keys_in_order;
                for (uint32_t s : slots) keys_in_order.push_back(m.entry_at(s)->key().as_index());
                EXPECT_EQ(visited_keys(), keys_in_order) << when << ", key " << gone;
                EXPECT_EQ(slots.size(), m.len()) << when << ", key " << gone;
            };

            // Walked first, so that each later walk follows a change.
            expect_walks({0, 2, 4, 7}, "built");

            ASSERT_TRUE(m.remove(DynamicKey::index(gone)));
            std::vector<uint32_t> left;
            for (uint32_t s : {0u, 2u, 4u, 7u})
                if (s != gone) left.push_back(s);
            expect_walks(left, "removed");

            ASSERT_TRUE(m.insert(DynamicKey::index(1), Value::integer(1)));
            ASSERT_EQ(m.used_count(), 5u);
            std::vector<uint32_t> with_one = left;
            with_one.insert(with_one.begin() + (gone == 0 ? 0 : 1), 1);
            expect_walks(with_one, "slot 1 filled");

            ASSERT_TRUE(m.insert(DynamicKey::index(gone), Value::integer(static_cast<int32_t>(gone))));
            ASSERT_EQ(m.capacity(), 8u);
            ASSERT_EQ(m.used_count(), 5u);
            expect_walks({0, 1, 2, 4, 7}, "put back");
        }
    });
}

// Walks of short tables (up to four entries are walked without a loop) at
// every length from empty to six entries and back: after each insertion and
// removal, two walks (the first makes the list again, the second reads it) see
// the full slots in slot order, whatever the length was before.
TEST_F(DynamicMapTest, ShortWalksFollowEveryChangeOfLength) {
    run([&](Activation&) {
        const std::vector<uint32_t> keys = {5, 0, 11, 3, 6, 2};
        const std::vector<uint32_t> removals = {3, 5, 2, 11, 6, 0};
        Map m;
        auto expect_walks = [&](const char* when, uint32_t key) {
            const auto scan = scanned_slots(m);
            ASSERT_EQ(scan.size(), m.len()) << when << " " << key;
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(visited_slots(m), scan) << when << " " << key << ", walk " << pass;
                size_t n = 0;
                m.for_each([&](const Map::Slot& e) {
                    EXPECT_EQ(e.key().as_index(), static_cast<uint32_t>(e.value.as_integer()));
                    ++n;
                });
                EXPECT_EQ(n, m.len()) << when << " " << key << ", walk " << pass;
            }
        };
        expect_walks("empty", 0);
        for (uint32_t k : keys) {
            ASSERT_TRUE(m.insert(DynamicKey::index(k), Value::integer(static_cast<int32_t>(k))));
            expect_walks("inserted", k);
        }
        for (uint32_t k : removals) {
            ASSERT_TRUE(m.remove(DynamicKey::index(k)));
            expect_walks("removed", k);
        }
        // Refilled after being emptied (tombstones in the way).
        for (uint32_t k : {7u, 1u}) {
            ASSERT_TRUE(m.insert(DynamicKey::index(k), Value::integer(static_cast<int32_t>(k))));
            expect_walks("refilled", k);
        }
    });
}

// Tables grown to 8 to 2048 slots and then emptied down to one to eight
// entries (five in 8 slots): the walks of a short list (one to three entries walked straight
// on, then four a round after the odd one and the odd pair) and of the
// largest listed table read the right slots, and so do those of a table past
// the list's limit (a bitmap), after the shrinking and after one more
// insertion.
TEST_F(DynamicMapTest, ShortWalksOfGrownTablesSeeTheirEntries) {
    run([&](Activation&) {
        for (uint32_t capacity : {8u, 64u, 1024u, 2048u}) {
            // (A table of 8 slots holds five entries at most.)
            for (uint32_t length = 1; length <= (capacity == 8 ? 5u : 8u); ++length) {
                Map m;
                uint32_t k = 0;
                for (; m.capacity() < capacity || m.len() < length; ++k)
                    ASSERT_TRUE(m.insert(DynamicKey::index(k), Value::integer(static_cast<int32_t>(k))));
                // Every third key stays until the last ones are reached, so the
                // entries left are spread over the table.
                for (uint32_t r = 0; r < k && m.len() > length; ++r)
                    if (r % 3 != 0) (void)m.remove(DynamicKey::index(r));
                for (uint32_t r = 0; r < k && m.len() > length; ++r) (void)m.remove(DynamicKey::index(r));
                ASSERT_EQ(m.capacity(), capacity);
                ASSERT_EQ(m.len(), length);
                for (int step = 0; step < 2; ++step) {
                    const auto scan = scanned_slots(m);
                    for (int pass = 0; pass < 2; ++pass)
                        EXPECT_EQ(visited_slots(m), scan)
                            << capacity << " slots, " << m.len() << " entries, walk " << pass;
                    size_t n = 0;
                    m.for_each([&](const Map::Slot& e) {
                        EXPECT_EQ(e.key().as_index(), static_cast<uint32_t>(e.value.as_integer()));
                        ++n;
                    });
                    EXPECT_EQ(n, m.len()) << capacity << " slots";
                    // One more entry (a tombstone's neighbour or a fresh slot).
                    ASSERT_TRUE(m.insert(DynamicKey::index(k), Value::integer(static_cast<int32_t>(k))));
                    ++k;
                }
            }
        }
    });
}

// A map followed by the storage of its room, as in an object's cell.
template <uint32_t ROOM>
struct RoomMap {
    Map map{Map::RoomAfter{}, ROOM};
    alignas(Map::Slot) std::byte room[ROOM * sizeof(Map::Slot)];
};
static_assert(offsetof(RoomMap<8>, room) == sizeof(Map), "the room must follow the map");

// Every slot of `m` (state, and for a full one key, value and flag), with its
// capacity and counts.
std::string slot_dump(const Map& m) {
    std::string out = std::to_string(m.capacity()) + "/" + std::to_string(m.used_count()) + "/" +
                      std::to_string(m.len()) + ":";
    for (uint32_t i = 0; i < m.capacity(); ++i) {
        if (const Map::Slot* e = m.entry_at(i))
            out += " " + key_text(e->key()) + "=" + std::to_string(e->value.as_integer()) +
                   (e->enumerable() ? "" : "~");
        else
            out += m.state_at(i) == Map::SlotState::Removed ? " x" : " .";
    }
    return out;
}

// Whether the table of `m` lies in `room`.
template <size_t N>
bool in_room(const Map& m, const std::byte (&room)[N]) {
    if (m.len() == 0) return false;
    const auto* at = reinterpret_cast<const std::byte*>(m.entry_at(m.next_entry(0)));
    return at >= room && at < room + N;
}

TEST_F(DynamicMapTest, ATableInItsRoomTakesTheSlotsOfOneWithout) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        // Index keys below 24 collide often in tables of 4 and 8 slots; the
        // strings hash apart. Insertions, replacements and removals grow the
        // tables through the room and past it, and rebuild them in place.
        std::vector<DynamicKey> keys;
        for (uint32_t i = 0; i < 24; ++i) keys.push_back(DynamicKey::index(i));
        for (const char* t : {"a", "b", "c", "length", "x"})
            keys.push_back(DynamicKey::string(AvmString::new_utf8(mc, t)));
        uint64_t state = 5;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>(state >> 33);
        };
        for (int run = 0; run < 300; ++run) {
            Map plain;
            RoomMap<8> big;
            RoomMap<4> small;
            const uint32_t steps = 1 + next() % 14;
            for (uint32_t step = 0; step < steps; ++step) {
                const DynamicKey& k = keys[next() % keys.size()];
                if (next() % 4 == 0) {
                    const auto a = plain.remove(k);
                    ASSERT_EQ(big.map.remove(k).has_value(), a.has_value());
                    ASSERT_EQ(small.map.remove(k).has_value(), a.has_value());
                } else {
                    const Value v = Value::integer(static_cast<int32_t>(step));
                    ASSERT_TRUE(plain.insert(k, v));
                    ASSERT_TRUE(big.map.insert(k, v));
                    ASSERT_TRUE(small.map.insert(k, v));
                }
                const std::string want = slot_dump(plain);
                ASSERT_EQ(slot_dump(big.map), want) << "run " << run << " step " << step;
                ASSERT_EQ(slot_dump(small.map), want) << "run " << run << " step " << step;
                // While the table fits, it is the room's.
                ASSERT_EQ(in_room(big.map, big.room), big.map.len() != 0 && big.map.capacity() <= 8);
                ASSERT_EQ(in_room(small.map, small.room), small.map.len() != 0 && small.map.capacity() == 4);
                std::vector<std::string> walked;
                big.map.for_each([&](const Map::Slot& e) { walked.push_back(key_text(e.key())); });
                std::vector<std::string> plain_walk;
                plain.for_each([&](const Map::Slot& e) { plain_walk.push_back(key_text(e.key())); });
                ASSERT_EQ(walked, plain_walk);
                for (const DynamicKey& q : keys) ASSERT_EQ(big.map.contains_key(q), plain.contains_key(q));
            }
            // A table moved out of the room keeps its slots and leaves the
            // room map empty and usable; a fresh map moved in empties it too.
            const std::string before = slot_dump(big.map);
            Map moved(std::move(big.map));
            EXPECT_EQ(slot_dump(moved), before);
            EXPECT_EQ(big.map.capacity(), 0u);
            ASSERT_TRUE(big.map.insert(keys[0], Value::integer(1)));
            EXPECT_EQ(big.map.get(keys[0])->value.as_integer(), 1);
            small.map = Map();
            EXPECT_EQ(small.map.capacity(), 0u);
            ASSERT_TRUE(small.map.insert(keys[1], Value::integer(2)));
            ASSERT_TRUE(small.map.insert(keys[2], Value::integer(3)));
            ASSERT_TRUE(small.map.insert(keys[3], Value::integer(4)));
            EXPECT_EQ(small.map.capacity(), 8u);
            EXPECT_EQ(small.map.get(keys[2])->value.as_integer(), 3);
        }
        // A layout laid into the room is the one insertion builds there.
        RoomMap<8> laid;
        Map built;
        for (uint32_t i : {1u, 5u, 2u})
            ASSERT_TRUE(built.insert(DynamicKey::index(i), Value::integer(static_cast<int32_t>(i))));
        ASSERT_TRUE(laid.map.start_layout(built.capacity()));
        for (uint32_t i = 0; i < built.capacity(); ++i)
            if (const Map::Slot* e = built.entry_at(i))
                laid.map.place(i, e->key(), slot_hash(e->key()), e->value);
        EXPECT_EQ(slot_dump(laid.map), slot_dump(built));
        ASSERT_TRUE(laid.map.insert(DynamicKey::index(9), Value::integer(9)));
        ASSERT_TRUE(built.insert(DynamicKey::index(9), Value::integer(9)));
        EXPECT_EQ(slot_dump(laid.map), slot_dump(built));
        // A table laid out from the image of one insertion built (its
        // slots without keys and values), then given its keys and values, is
        // that table, in the room, beside it and past it; later insertions
        // and removals go as in the built one. Tables of 4, 8 (walked by
        // their states), 16 and 32 slots (walked by their lists), index keys
        // that collide, and strings.
        const std::vector<std::vector<uint32_t>> key_sets = {
            {1},
            {1, 5, 2},
            {0, 4, 8, 12, 16},
            {3, 24, 25, 26, 27, 28, 7},
            {2, 9, 10, 11, 12, 13, 14, 15, 0, 1, 24, 25, 28}};
        for (const auto& set : key_sets) {
            Map made;
            for (uint32_t i : set) ASSERT_TRUE(made.insert(keys[i], Value::integer(static_cast<int32_t>(i))));
            std::vector<Map::Slot> image(made.capacity());
            for (uint32_t i = 0; i < made.capacity(); ++i) image[i] = Map::without_key(*made.slot_at(i));
            RoomMap<8> in_8;
            RoomMap<4> in_4;
            Map alone;
            for (Map* laid : {&in_8.map, &in_4.map, &alone}) {
                ASSERT_TRUE(laid->lay_out(image.data(), made.capacity(), made.len()));
                for (uint32_t i = 0; i < made.capacity(); ++i)
                    if (const Map::Slot* e = made.entry_at(i)) laid->fill_laid_out(i, e->key(), e->value);
                SCOPED_TRACE(slot_dump(made));
                EXPECT_EQ(slot_dump(*laid), slot_dump(made));
                std::vector<std::string> walked, built_walk;
                laid->for_each([&](const Map::Slot& e) { walked.push_back(key_text(e.key())); });
                made.for_each([&](const Map::Slot& e) { built_walk.push_back(key_text(e.key())); });
                EXPECT_EQ(walked, built_walk);
                for (const DynamicKey& q : keys) EXPECT_EQ(laid->contains_key(q), made.contains_key(q));
            }
            EXPECT_EQ(in_room(in_8.map, in_8.room), made.capacity() <= 8);
            EXPECT_EQ(in_room(in_4.map, in_4.room), made.capacity() <= 4);
            // The same changes to each: a new key, a removal, a key again.
            Map* all[] = {&made, &in_8.map, &in_4.map, &alone};
            for (Map* m : all) {
                ASSERT_TRUE(m->insert(keys[26], Value::integer(90)));
                ASSERT_TRUE(m->remove(keys[set[0]]).has_value());
                ASSERT_TRUE(m->insert(keys[19], Value::integer(91)));
                ASSERT_TRUE(m->insert(keys[set[0]], Value::integer(92)));
            }
            for (Map* m : all) EXPECT_EQ(slot_dump(*m), slot_dump(made));
        }
    });
}

// An image the room cannot take (a removed slot in it, or more or fewer full
// slots than the count given) is declined with the map left as it was made:
// empty, with no slots of its own (the word the room's tags take is the empty
// slot array again), and insertions then fill the room as in a fresh map.
TEST_F(DynamicMapTest, ALayoutTheRoomDeclinesLeavesTheMapAsItWasMade) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        const DynamicKey a = DynamicKey::string(AvmString::new_utf8(mc, "a"));
        const DynamicKey b = DynamicKey::string(AvmString::new_utf8(mc, "b"));
        const DynamicKey c = DynamicKey::string(AvmString::new_utf8(mc, "c"));
        Map made;
        ASSERT_TRUE(made.insert(a, Value::integer(1)));
        ASSERT_TRUE(made.insert(b, Value::integer(2)));
        ASSERT_TRUE(made.insert(c, Value::integer(3)));
        auto image_of = [](const Map& m) {
            std::vector<Map::Slot> image(m.capacity());
            for (uint32_t i = 0; i < m.capacity(); ++i) image[i] = Map::without_key(*m.slot_at(i));
            return image;
        };
        const std::vector<Map::Slot> full = image_of(made);
        Map removed;
        ASSERT_TRUE(removed.insert(a, Value::integer(1)));
        ASSERT_TRUE(removed.insert(b, Value::integer(2)));
        ASSERT_TRUE(removed.remove(a).has_value());
        const std::vector<Map::Slot> with_tomb = image_of(removed);
        struct Case {
            const char* what;
            const std::vector<Map::Slot>* image;
            uint32_t cap, n;
        };
        const Case cases[] = {
            {"a removed slot", &with_tomb, removed.capacity(), removed.len()},
            {"fewer full slots than the count", &full, made.capacity(), made.len() + 1},
            {"more full slots than the count", &full, made.capacity(), made.len() - 1},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            RoomMap<8> r;
            ASSERT_FALSE(r.map.lay_out(k.image->data(), k.cap, k.n));
            EXPECT_EQ(r.map.capacity(), 0u);
            EXPECT_EQ(r.map.len(), 0u);
            EXPECT_FALSE(r.map.has_own_storage());
            Map plain;
            for (const DynamicKey& key : {c, a}) {
                ASSERT_TRUE(plain.insert(key, Value::integer(7)));
                ASSERT_TRUE(r.map.insert(key, Value::integer(7)));
            }
            EXPECT_EQ(slot_dump(r.map), slot_dump(plain));
            EXPECT_TRUE(in_room(r.map, r.room));
            EXPECT_FALSE(r.map.has_own_storage());
        }
    });
}

// A room of E entries (as in an object literal's cell) keeps a table of up to
// 8 slots while an insertion of a new key finds fewer than E entries used;
// such an insertion moves the table to slots of its own, and it stays out.
// In the room and out of it, every step gives the slots, counts, walk and
// lookups a table without room gives. Rooms of 2 to 6 entries; index keys
// that collide, strings, removals (whose entries stay used until a rebuild)
// and moves out of the map.
TEST_F(DynamicMapTest, ATableLeavesARoomOfFewEntriesWhenAnInsertionFindsThemUsed) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        std::vector<DynamicKey> keys;
        for (uint32_t i = 0; i < 16; ++i) keys.push_back(DynamicKey::index(i));
        for (const char* t : {"a", "b", "c", "length", "x", "y"})
            keys.push_back(DynamicKey::string(AvmString::new_utf8(mc, t)));
        uint64_t state = 17;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>(state >> 33);
        };
        struct Room {
            Map map;
            alignas(Map::Slot) std::byte room[Map::room_bytes(Map::ENTRIES_MAX)];
            explicit Room(uint32_t entries) : map(Map::RoomOfEntries{}, entries) {}
        };
        static_assert(offsetof(Room, room) == sizeof(Map), "the room must follow the map");
        int left = 0, stayed = 0;
        for (uint32_t entries = 2; entries <= Map::ENTRIES_MAX; ++entries) {
            for (int run = 0; run < 150; ++run) {
                Map plain;
                Room r(entries);
                bool out = false;
                const uint32_t steps = 1 + next() % 16;
                for (uint32_t step = 0; step < steps; ++step) {
                    const DynamicKey& k = keys[next() % keys.size()];
                    SCOPED_TRACE("entries " + std::to_string(entries) + " run " + std::to_string(run) +
                                 " step " + std::to_string(step) + " before " + slot_dump(plain));
                    if (next() % 4 == 0) {
                        const auto a = plain.remove(k);
                        const auto b = r.map.remove(k);
                        ASSERT_EQ(b.has_value(), a.has_value());
                        if (a) ASSERT_EQ(b->first, a->first);
                    } else {
                        const bool fresh = !plain.contains_key(k);
                        if (fresh && r.map.used_count() >= entries) out = true;
                        const Value v = Value::integer(static_cast<int32_t>(step));
                        ASSERT_TRUE(plain.insert(k, v));
                        ASSERT_TRUE(r.map.insert(k, v));
                    }
                    if (r.map.capacity() > 8) out = true;
                    ASSERT_EQ(slot_dump(r.map), slot_dump(plain));
                    ASSERT_EQ(in_room(r.map, r.room), !out && r.map.len() != 0);
                    ASSERT_EQ(r.map.has_own_storage(), out);
                    std::vector<std::string> walked, plain_walk;
                    r.map.for_each([&](const Map::Slot& e) { walked.push_back(key_text(e.key())); });
                    plain.for_each([&](const Map::Slot& e) { plain_walk.push_back(key_text(e.key())); });
                    ASSERT_EQ(walked, plain_walk);
                    for (const DynamicKey& q : keys) {
                        const Map::Slot* got = r.map.get(q);
                        const Map::Slot* want = plain.get(q);
                        ASSERT_EQ(got != nullptr, want != nullptr);
                        if (want) ASSERT_EQ(got->value, want->value);
                    }
                }
                (out ? left : stayed)++;
                // Moved out of its room, the table keeps its slots.
                const std::string before = slot_dump(r.map);
                Map moved(std::move(r.map));
                EXPECT_EQ(slot_dump(moved), before);
                EXPECT_EQ(r.map.capacity(), 0u);
            }
        }
        // Both happen often.
        EXPECT_GT(left, 100) << stayed << " stayed";
        EXPECT_GT(stayed, 100) << left << " left";
    });
}

TEST_F(DynamicMapTest, EnumerationWalksSeeExactlyTheFullSlots) {
    run([&](Activation&) {
        uint64_t state = 79;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>(state >> 33);
        };
        // Sizes on both sides of 1024 slots (the largest table that lists its
        // full slots; larger ones walk a bitmap), with removals that leave
        // tombstones and refill them.
        for (uint32_t target : {1u, 3u, 40u, 51u, 60u, 130u, 300u, 700u, 900u}) {
            Map m;
            std::vector<uint32_t> keys;
            for (uint32_t step = 0; step < target * 3; ++step) {
                if (keys.size() < target || next() % 3 != 0) {
                    const uint32_t k = next() % (target * 4 + 8);
                    ASSERT_TRUE(m.insert(DynamicKey::index(k), Value::integer(static_cast<int32_t>(k))));
                    keys.push_back(k);
                } else {
                    const uint32_t k = keys[next() % keys.size()];
                    (void)m.remove(DynamicKey::index(k));
                }
                const auto scan = scanned_slots(m);
                ASSERT_EQ(walked_slots(m), scan) << "target " << target << " step " << step;
                ASSERT_EQ(visited_slots(m), scan) << "target " << target << " step " << step;
                ASSERT_EQ(scan.size(), m.len());
                for (uint32_t i : scan) EXPECT_EQ(m.state_at(i), Map::SlotState::Full);
            }
            // A moved map keeps its entries and its walks; the source is empty.
            const auto before = scanned_slots(m);
            Map moved(std::move(m));
            EXPECT_EQ(walked_slots(moved), before);
            EXPECT_EQ(visited_slots(moved), before);
            EXPECT_EQ(m.capacity(), 0u);
            EXPECT_EQ(m.next_entry(0), 0u);
            for (uint32_t i : before) EXPECT_TRUE(moved.get(moved.entry_at(i)->key()));
        }
        // A refused growth takes its entry back out of the walks.
        Map l;
        l.set_capacity_limit(64);
        uint32_t k = 0;
        while (l.insert(DynamicKey::index(k), Value::integer(0))) ++k;
        EXPECT_EQ(l.capacity(), 64u);
        EXPECT_FALSE(l.contains_key(DynamicKey::index(k)));
        EXPECT_EQ(walked_slots(l), scanned_slots(l));
        EXPECT_EQ(visited_slots(l), scanned_slots(l));
        EXPECT_EQ(scanned_slots(l).size(), l.len());
    });
}

// An insertion kept by its outcome (`insert_learning`) is repeated by
// `insert_as` only on a table of the same shape, and there gives exactly what
// insertion gives: the same slots, flags, values and walk. Random tables of
// a few string keys (given by other records of the same texts each time),
// with removals, hidden entries, an index key now and then, and keys whose
// stored hash bits equal another key's, in rooms of 8 and 4 slots; every kept
// insertion is tried on every later table, most of which have other shapes.
TEST_F(DynamicMapTest, AnInsertionKeptByItsOutcomeIsRepeatedOnlyOnTablesOfItsShape) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        // Texts: a few short ones, and two that share the stored hash bits of
        // the first (found by search), so that one cannot be taken for absent.
        std::vector<std::string> texts = {"a", "b", "c", "d", "e"};
        auto hash_bits = [&](const std::string& t) {
            return static_cast<uint32_t>(slot_hash(DynamicKey::string(AvmString::new_utf8(mc, t)))) & 0xFFFF;
        };
        for (uint32_t i = 0, found = 0; found < 2; ++i) {
            const std::string t = "q" + std::to_string(i);
            if (hash_bits(t) == hash_bits(texts[found])) {
                texts.push_back(t);
                ++found;
            }
        }
        auto key_of = [&](uint32_t i) {
            return i < texts.size() ? DynamicKey::string(AvmString::new_utf8(mc, texts[i]))
                                    : DynamicKey::index(i);
        };
        struct Op {
            uint32_t key;  // a text's number, else an index key
            int kind;      // 0 insert, 1 remove, 2 hide
        };
        // A table built from `ops`, with new records for its string keys.
        auto build = [&](Map& m, const std::vector<Op>& ops) {
            for (size_t i = 0; i < ops.size(); ++i) {
                const DynamicKey k = key_of(ops[i].key);
                if (ops[i].kind == 0)
                    ASSERT_TRUE(m.insert(k, Value::integer(static_cast<int32_t>(i))));
                else if (ops[i].kind == 1)
                    m.remove(k);
                else if (Map::Slot* s = m.get_mut(k))
                    s->set_enumerable(false);
            }
        };
        auto walk = [](const Map& m) {
            std::vector<std::string> out;
            m.for_each([&](const Map::Slot& e) { out.push_back(key_text(e.key())); });
            return out;
        };
        uint64_t state = 11;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>(state >> 33);
        };
        // Most often one of the first three texts, so that shapes recur.
        auto some_text = [&] {
            return next() % 4 != 0 ? next() % 3 : next() % static_cast<uint32_t>(texts.size());
        };
        struct Kept {
            Map::Growth growth;
            uint32_t key;
            bool in_line_first;  // tried by the in-line case first
        };
        std::vector<Kept> kept;
        // A room of two entries in exactly its bytes: a kept insertion must
        // not write past them.
        struct FewRoom {
            std::unique_ptr<std::byte[]> cell{new std::byte[sizeof(Map) + Map::room_bytes(2)]};
            Map* map = ::new (cell.get()) Map(Map::RoomOfEntries{}, 2);
            ~FewRoom() { map->~Map(); }
        };
        int repeated = 0, grown = 0, refused = 0, in_line = 0;
        for (int run = 0; run < 1200; ++run) {
            std::vector<Op> ops;
            const uint32_t n = next() % 7;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t r = next() % 16;
                ops.push_back(
                    {r == 0 ? static_cast<uint32_t>(texts.size()) + next() % 4 : some_text(), r < 11   ? 0
                                                                                              : r < 14 ? 1
                                                                                                       : 2});
            }
            // Every kept insertion on this table, beside insertion proper.
            // Half of them (of either room) first by the in-line case alone,
            // which either takes it or leaves the table as it was.
            for (const Kept& k : kept) {
                RoomMap<8> big;
                RoomMap<4> small;
                FewRoom few;
                Map want;
                build(want, ops);
                ASSERT_TRUE(want.insert(key_of(k.key), Value::integer(-1)));
                for (Map* m : {&big.map, &small.map, few.map}) {
                    build(*m, ops);
                    const std::string before = slot_dump(*m);
                    const uint32_t cap = m->capacity();
                    const DynamicKey nk = key_of(k.key);
                    bool taken = false;
                    if (k.in_line_first) {
                        taken = m->insert_as_same_tags(k.growth, nk, slot_hash(nk), Value::integer(-1));
                        if (taken) ++in_line;
                        ASSERT_TRUE(taken || slot_dump(*m) == before) << "run " << run;
                    }
                    if (taken || m->insert_as(k.growth, nk, slot_hash(nk), Value::integer(-1))) {
                        ++repeated;
                        if (m->capacity() != cap) ++grown;
                        ASSERT_EQ(slot_dump(*m), slot_dump(want)) << "run " << run << " " << before;
                        ASSERT_EQ(walk(*m), walk(want)) << "run " << run;
                        for (uint32_t q = 0; q < texts.size() + 8; ++q)
                            ASSERT_EQ(m->contains_key(key_of(q)), want.contains_key(key_of(q)));
                    } else {
                        ++refused;
                        ASSERT_EQ(slot_dump(*m), before) << "run " << run;
                    }
                }
            }
            // A new insertion kept, which is insertion itself, in a room of
            // either size (a kept insertion is repeated in a room like its
            // learner's).
            const uint32_t key = some_text();
            RoomMap<8> big_learner;
            RoomMap<4> small_learner;
            Map& learner = run % 2 == 0 ? big_learner.map : small_learner.map;
            Map want;
            build(learner, ops);
            build(want, ops);
            Map::Growth g;
            ASSERT_TRUE(learner.insert_learning(key_of(key), slot_hash(key_of(key)), Value::integer(-1), g));
            ASSERT_TRUE(want.insert(key_of(key), Value::integer(-1)));
            ASSERT_EQ(slot_dump(learner), slot_dump(want));
            if (kept.size() == 24) kept.erase(kept.begin());
            kept.push_back({g, key, run % 4 < 2});
        }
        // Both ways are taken often, and repeated insertions that grow the
        // table too.
        EXPECT_GT(repeated, 300) << grown << " grown, " << refused << " refused";
        EXPECT_GT(grown, 30) << repeated << " repeated";
        EXPECT_GT(refused, 3000) << repeated << " repeated";
        EXPECT_GT(in_line, 100) << repeated << " repeated";
    });
}

// A slot packs its key, its flag and its hash bits into one word: through
// every rebuild (in the room, out of it, past the list's limit into a
// bitmap), removals and replacements, each entry keeps its key, its value and
// its flag, a key is found by another string record of the same text, and a
// removed key is gone. Index keys (up to the largest index key), strings,
// and object keys.
TEST_F(DynamicMapTest, EntriesKeepTheirKeysFlagsAndValuesThroughEveryRebuild) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        struct Entry {
            DynamicKey key;
            std::string text;  // a string key's text, else empty
            int32_t value;
            bool enumerable;
            bool live;  // inserted and not removed
        };
        std::vector<Entry> entries;
        for (uint32_t i = 0; i < 1500; ++i) {
            Entry e{};
            e.enumerable = i % 3 != 1;
            switch (i % 4) {
                case 0: e.key = DynamicKey::index(i % 8 == 0 ? MAX_INDEX_KEY - i : i); break;
                case 1:
                case 2:
                    e.text = "k" + std::to_string(i);
                    e.key = DynamicKey::string(AvmString::new_utf8(mc, e.text));
                    break;
                default:
                    e.key = DynamicKey::object(ScriptObject::custom_object(mc, nullptr, Object(), nullptr));
                    break;
            }
            entries.push_back(e);
        }
        auto check = [&](const Map& m, const std::string& where) {
            uint32_t live = 0;
            for (const Entry& e : entries) {
                const Map::Slot* s = m.get(e.key);
                if (!e.live) {
                    ASSERT_EQ(s, nullptr) << where << " " << e.value;
                    continue;
                }
                ++live;
                ASSERT_NE(s, nullptr) << where << " " << e.value;
                EXPECT_EQ(s->key().bits(), e.key.bits()) << where << " " << e.value;
                EXPECT_EQ(s->value.as_integer(), e.value) << where;
                EXPECT_EQ(s->enumerable(), e.enumerable) << where << " " << e.value;
                if (!e.text.empty()) {
                    const Map::Slot* again = m.get(DynamicKey::string(AvmString::new_utf8(mc, e.text)));
                    EXPECT_EQ(again, s) << where << " " << e.text;
                }
            }
            EXPECT_EQ(m.len(), live) << where;
            uint32_t walked = 0;
            m.for_each([&](const Map::Slot& s) {
                ++walked;
                EXPECT_EQ(m.get(s.key()), &s) << where;
            });
            EXPECT_EQ(walked, live) << where;
        };
        RoomMap<8> in_room_map;
        Map alone;
        for (Map* m : {&in_room_map.map, &alone}) {
            const std::string which = m == &alone ? "alone" : "in room";
            for (size_t i = 0; i < entries.size(); ++i) {
                entries[i].live = false;
                entries[i].value = static_cast<int32_t>(i);
            }
            for (size_t i = 0; i < entries.size(); ++i) {
                Entry& e = entries[i];
                ASSERT_TRUE(m->insert(e.key, Value::integer(e.value)));
                e.live = true;
                if (!e.enumerable) m->get_mut(e.key)->set_enumerable(false);
                // Every fifth entry so far is removed, then every seventh
                // replaced, at sizes in and past the room and the list.
                if (i % 5 == 4) {
                    Entry& gone = entries[i - 2];
                    if (gone.live) {
                        ASSERT_TRUE(m->remove(gone.key).has_value());
                        gone.live = false;
                    }
                }
                if (i % 7 == 6 && entries[i - 3].live) {
                    Entry& re = entries[i - 3];
                    re.value = -re.value - 1;
                    ASSERT_TRUE(m->insert(re.key, Value::integer(re.value)));
                }
                if (i < 40 || i % 97 == 0) check(*m, which + " after " + std::to_string(i));
            }
            EXPECT_GT(m->capacity(), 1024u) << which;
            check(*m, which + " at the end");
        }
    });
}

// An insertion kept for one key is a record of where that key's hash led:
// repeated for a key of other hash bits on a table of the same shape, it must
// be declined (records are kept a place per name, and names share places).
// Each base table (built by insertion, in a room) takes a kept insertion of
// "c", then, on a table built the same way, each other key through both
// ways, which either decline with the table unchanged or give the table
// insertion gives.
TEST_F(DynamicMapTest, AnInsertionKeptForOneKeyIsNotRepeatedForAnother) {
    run([&](Activation& act) {
        gc::Mutation& mc = act.gc();
        auto key = [&](const std::string& t) { return DynamicKey::string(AvmString::new_utf8(mc, t)); };
        const std::vector<std::vector<std::string>> bases = {
            {"a", "b"}, {"a"}, {"b", "a", "x"}, {"a", "b", "x", "y"}};
        for (const auto& base : bases) {
            auto build = [&](Map& m) {
                for (size_t i = 0; i < base.size(); ++i)
                    ASSERT_TRUE(m.insert(key(base[i]), Value::integer(static_cast<int32_t>(i))));
            };
            RoomMap<8> learner;
            build(learner.map);
            Map::Growth g;
            const DynamicKey c = key("c");
            ASSERT_TRUE(learner.map.insert_learning(c, slot_hash(c), Value::integer(-1), g));
            for (int i = 0; i < 40; ++i) {
                const DynamicKey other = key("k" + std::to_string(i));
                SCOPED_TRACE(base.size());
                SCOPED_TRACE(i);
                Map want;
                build(want);
                ASSERT_TRUE(want.insert(other, Value::integer(-1)));
                for (bool in_line : {true, false}) {
                    RoomMap<8> m;
                    build(m.map);
                    const std::string before = slot_dump(m.map);
                    const bool taken =
                        in_line ? m.map.insert_as_same_tags(g, other, slot_hash(other), Value::integer(-1))
                                : m.map.insert_as(g, other, slot_hash(other), Value::integer(-1));
                    EXPECT_EQ(slot_dump(m.map), taken ? slot_dump(want) : before);
                }
            }
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
