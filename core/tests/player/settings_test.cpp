/*
 * Checks small core pieces one at a time: environment switches, command-line names, system
 * settings, random numbers, phase timing, the call stack view and collection steps. Most tests
 * build what they need locally and share nothing. The phase timer keeps its depth and totals per
 * thread, outside any test object, so its test starts with a reset. The collection test counts
 * objects through a global that Obj's constructor and destructor adjust, and so compares with a
 * count taken before it allocates.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/gc_hooks.hpp"
#include "core/phase_timer.hpp"
#include "core/rng.hpp"
#include "core/static_callstack.hpp"
#include "core/switches.hpp"
#include "core/system_settings.hpp"

namespace vindle {
namespace {

TEST(PlayerSwitches, OnOffWordsWithBuiltInRulesWhenUnset) {
    struct Case {
        std::optional<std::string> value;
        bool share, verify, bitmap_cache;  // the same text for all three variables
    };
    // An ignored word must give the unset row (true, false, true). The verify column tells it from
    // a word for on, and the other two columns tell it from a word for off.
    const Case cases[] = {
        {std::nullopt, true, false, true},  // unset: the built-in rules
        {"0", false, false, false},        {"off", false, false, false}, {"FALSE", false, false, false},
        {"1", true, true, true},           {"on", true, true, true},     {"True", true, true, true},
        {"yes", true, false, true},  // not a switch word: unset
        {"", true, false, true},           {"\xff", true, false, true},
    };
    for (const Case& c : cases) {
        auto s = PlayerSwitches::read([&](std::string_view) { return c.value; });
        EXPECT_EQ(s.share_caches, c.share) << c.value.value_or("<unset>");
        EXPECT_EQ(s.verify_shares, c.verify) << c.value.value_or("<unset>");
        EXPECT_EQ(s.use_bitmap_cache, c.bitmap_cache) << c.value.value_or("<unset>");
    }
    // Each switch reads its own variable.
    std::map<std::string, std::string, std::less<>> env = {{"VINDLE_VERIFY_CACHE_SHARE", "1"},
                                                           {"VINDLE_BITMAP_CACHE", "off"}};
    auto s = PlayerSwitches::read([&](std::string_view n) -> std::optional<std::string> {
        // The map's std::less<> allows lookup by string_view without building a std::string.
        auto it = env.find(n);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
    // share_caches has no entry and keeps its built-in true. The other two are set against their
    // built-in values, so a switch reading the wrong variable would show.
    EXPECT_TRUE(s.share_caches);
    EXPECT_TRUE(s.verify_shares);
    EXPECT_FALSE(s.use_bitmap_cache);
}

TEST(PlayerEnums, CommandLineNamesRoundTripInOrder) {
    // ASSERT rather than EXPECT, because the next lines index into the list.
    ASSERT_EQ(letterbox_cli_values().size(), 3u);
    EXPECT_EQ(letterbox_cli_values()[0].name, "off");
    EXPECT_EQ(letterbox_cli_values()[1].help,
              "The content will only be letterboxed if the content is running fullscreen");
    for (const auto& v : letterbox_cli_values()) EXPECT_EQ(letterbox_from_cli(v.name), v.value);
    for (const auto& v : player_runtime_cli_values()) {
        EXPECT_EQ(player_runtime_from_cli(v.name), v.value);
        EXPECT_TRUE(v.help.empty());
    }
    for (const auto& v : load_behavior_cli_values()) EXPECT_EQ(load_behavior_from_cli(v.name), v.value);
    EXPECT_EQ(to_cli(PlayerRuntime::FlashPlayer), "flash-player");
    EXPECT_EQ(to_cli(LoadBehavior::Blocking), "blocking");
    // Pins the number behind the name, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(LoadBehavior::Delayed), 1);
    EXPECT_EQ(letterbox_from_cli("On"), std::nullopt);  // exact names only
    EXPECT_EQ(load_behavior_from_cli(""), std::nullopt);
}

TEST(SystemSettings, NamesAndLanguageCodes) {
    SystemSettings s;
    EXPECT_EQ(s.os_name(), "Linux");
    EXPECT_EQ(s.cpu_name(), "x86");
    EXPECT_EQ(s.manufacturer.platform_code(), "LNX");
    // With the same language setting, the argument picks the form of the code: 32 gives the bare
    // language, 6 adds the region.
    EXPECT_EQ(s.language_code(32), "en");
    EXPECT_EQ(s.language_code(6), "en-US");
    s.language = 19;
    EXPECT_EQ(s.language_code(6), "zh-TW");
    // A manufacturer of kind Other brings its own name but has no platform code.
    s.manufacturer = {SystemSettings::Manufacturer::Kind::Other, "Acme"};
    EXPECT_EQ(s.manufacturer.name(), "Acme");
    EXPECT_EQ(s.manufacturer.platform_code(), "");
    s.os = 200;  // out of the table
    EXPECT_EQ(s.os_name(), "Windows XP");
    s.set(SystemSettings::DEBUGGER, true);
    EXPECT_TRUE(s.has(SystemSettings::DEBUGGER));
    s.set(SystemSettings::AUDIO, false);
    EXPECT_FALSE(s.has(SystemSettings::AUDIO));
    // After one flag was set and one cleared, no bit outside the mask may be on.
    EXPECT_EQ(s.capabilities & ~SystemSettings::CAPABILITY_MASK, 0u);
}

TEST(SystemProperties, CapabilityLanguageOfTheHostLanguage) {
    // Case, separator and region do not matter for most languages: "pt_BR" gives "pt". Chinese is
    // the exception: only "zh-TW" keeps Taiwan, while "zh-Hant-TW" falls to "zh-CN". A language
    // without an entry, such as "cs-CZ", becomes "en", but an undetermined one becomes "xu".
    const std::pair<const char*, const char*> cases[] = {
        {"de-AT", "de"},    {"fr", "fr"},    {"pt_BR", "pt"},         {"NO", "no"},
        {"zh-TW", "zh-TW"}, {"zh", "zh-CN"}, {"zh-Hant-TW", "zh-CN"}, {"zh-CN", "zh-CN"},
        {"und", "xu"},      {"", "xu"},      {"cs-CZ", "en"},         {"en-GB", "en"},
        {"nb", "en"},       {"tr", "tr"},
    };
    // at() throws for an index without an entry, so a bad result fails the test instead of reading
    // past the table.
    for (const auto& [host, code] : cases)
        EXPECT_EQ(SystemSettings::LANGUAGES.at(capability_language_for(host)), code) << host;
}

TEST(AvmRng, ThirtyOneBitNumbersAndSelfSeeding) {
    AvmRng a(12345), b(12345);
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t x = a.generate_random_number();
        EXPECT_LT(x, 1u << 31);
        EXPECT_EQ(x, b.generate_random_number());  // the state decides the sequence
        seen.insert(x);
    }
    // The set drops duplicates, so up to nine repeats in the 1000 draws are accepted.
    EXPECT_GT(seen.size(), 990u);
    // A zero state seeds itself and never stays zero.
    AvmRng fresh;
    const uint32_t first = fresh.generate_random_number();
    EXPECT_LT(first, 1u << 31);
    EXPECT_NE(fresh.state(), 0u);
}

TEST(PhaseTimer, OnlyTheOutermostSectionCounts) {
    using namespace phase_timer;
    reset();
    {
        // AbcLoad is entered twice, here and again by time() at depth 3, yet its count ends at 1
        // because the inner sections add nothing. The scopes close in reverse order at the brace,
        // which brings the depth back to 0.
        Scope load(Phase::AbcLoad);
        EXPECT_EQ(depth(), 1u);
        Scope parse(Phase::AbcParse);  // nested: charged to the load
        time(Phase::AbcLoad, [] { EXPECT_EQ(depth(), 3u); });
    }
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(total(Phase::AbcLoad).count, 1u);
    EXPECT_EQ(total(Phase::AbcParse).count, 0u);
    // time() hands back what the callable returns.
    EXPECT_EQ(time(Phase::ScriptInit, [] { return 5; }), 5);
    EXPECT_EQ(total(Phase::ScriptInit).count, 1u);
    add(Phase::GlyphParse, std::chrono::nanoseconds(7));
    add(Phase::GlyphParse, std::chrono::nanoseconds(8));
    EXPECT_EQ(total(Phase::GlyphParse), (Total{std::chrono::nanoseconds(15), 2}));
    // Per thread: another thread starts from nothing.
    std::thread([] { EXPECT_EQ(phase_timer::total(Phase::GlyphParse).count, 0u); }).join();
    // The total already holds 15 ns, so adding the largest duration overflows. The death test runs
    // the statement in a child process, so the abort does not end this one.
    EXPECT_DEATH(add(Phase::GlyphParse, std::chrono::nanoseconds::max()), "overflow when adding durations");
}

TEST(StaticCallstack, ShowsASetNonEmptyStackOnly) {
    struct Stack final : CallStackView {
        std::string frames;
        bool empty() const override { return frames.empty(); }
        std::string display() const override { return frames; }
    } stack;
    StaticCallstack s;
    EXPECT_EQ(s.display(), std::nullopt);
    s.set(&stack);
    EXPECT_EQ(s.display(), std::nullopt);
    // The text is filled in after set(), so display() has to read the stack when called, not a
    // copy taken earlier.
    stack.frames = "\tat Main/init()";
    EXPECT_EQ(s.display(), "\tat Main/init()");
    s.clear();
    EXPECT_EQ(s.display(), std::nullopt);
}

// --- Collection steps

int g_alive = 0;
struct Obj final : gc::Object {
    Obj() { ++g_alive; }
    ~Obj() override { --g_alive; }
    // Without this visit, v1 in the test below would not keep key2 alive.
    void trace(gc::Tracer& t) const override { t.visit(next); }
    gc::Member<Obj> next;
};
using Table = gc::EphemeronTable<Obj, Obj>;
struct Root final : gc::Object {
    void trace(gc::Tracer& t) const override {
        t.visit(key);
        t.visit(table);
    }
    gc::Member<Obj> key;
    gc::Member<Table> table;
};

TEST(CollectGarbage, FullCollectionOnRequestSettlesEphemeronsAndReportsTheCycle) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    const int before = g_alive;
    arena.mutate([](gc::Mutation& mc, Root& root) {
        // key1 (live) -> v1 holds key2 -> v2; key3 is unreachable -> v3.
        auto table = mc.alloc<Table>();
        root.table.set(mc, table);
        auto key1 = mc.alloc<Obj>(), key2 = mc.alloc<Obj>(), key3 = mc.alloc<Obj>();
        auto v1 = mc.alloc<Obj>();
        // This link makes key2 reachable only through the value of key1. Marking therefore has to
        // go on in rounds: key1 brings v1, v1 brings key2, and key2 brings v2.
        v1->next.set(mc, key2);
        table->set(mc, key1, v1);
        table->set(mc, key2, mc.alloc<Obj>());
        table->set(mc, key3, mc.alloc<Obj>());
        root.key.set(mc, key1);
    });
    FullCollectionRequest request;
    std::vector<bool> cycles;
    auto after = [&](bool full) { cycles.push_back(full); };
    // Nothing owed yet: a small heap asleep does no work and ends no cycle.
    auto step = collect_garbage(arena, request, after);
    EXPECT_FALSE(step.full);
    EXPECT_FALSE(step.cycle_finished);
    EXPECT_TRUE(cycles.empty());
    request.request();
    step = collect_garbage(arena, request, after);
    EXPECT_TRUE(step.full);
    EXPECT_TRUE(step.cycle_finished);
    EXPECT_EQ(cycles, std::vector<bool>{true});
    EXPECT_FALSE(request.requested);  // read and cleared
    // Six Obj were allocated and two freed, which leaves four.
    EXPECT_EQ(g_alive, before + 4);   // key1, v1, key2, v2; key3 and v3 are gone
    // The entry of the dead key3 has left the table too.
    arena.mutate([](gc::Mutation&, Root& root) { EXPECT_EQ(root.table->size(), 2u); });
}

}  // namespace
}  // namespace vindle
