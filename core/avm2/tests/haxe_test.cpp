// Haxe movies (hierarchies, interfaces, overrides, accessors, namespaced
// members, Vector.<T> fields; SWF versions 9 to 43) load class by class over
// the assembled stand-in library, and every own trait lands where an
// independent python3 model of the layout rules puts it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/avm2/tests/stand_in_library.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;

const char* const FIXTURES[] = {"hierarchy-9", "hierarchy-43", "vectors-10", "vectors-30"};

class HaxeClasses : public Avm2Test, public ::testing::WithParamInterface<const char*> {};

// A path that cannot be opened gives an empty vector and no error, so a missing fixture is first
// noticed by whoever parses the bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The model's placements: (class, trait) -> "slot 3", "method 5", "accessor 4 -".
std::map<std::pair<uint32_t, uint32_t>, std::string> model(const swf::avm2::AbcFile& abc) {
    // The process id keeps test processes that share the temp directory from overwriting each
    // other's listing. Cases within one process reuse the path, which works because they run one
    // after another.
    std::string path = ::testing::TempDir() + "/vindle_layout_" + std::to_string(::getpid()) + ".abcasm";
    {
        // The inner block closes the stream, and so flushes it, before python opens the file.
        // Without it the script could read a truncated listing.
        std::ofstream out(path);
        out << abcasm::disassemble(abc);
    }
    std::string cmd =
        "python3 " + std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/layout_model.py " + path;
    FILE* p = popen(cmd.c_str(), "r");
    std::map<std::pair<uint32_t, uint32_t>, std::string> out;
    if (!p) return out;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        // A line "0 2 slot 3" gives the key {0, 2} and the rest " slot 3", from which substr(1)
        // drops the leading space.
        std::istringstream s(line);
        uint32_t c, t;
        std::string rest;
        s >> c >> t;
        std::getline(s, rest);
        out[{c, t}] = rest.substr(1);
    }
    pclose(p);
    std::remove(path.c_str());
    return out;
}

// The result is compared with the model's output as text, so the spelling must agree exactly. A
// getter with dispatch id 4 and no setter gives "accessor 4 -", and a const slot reads like a
// plain one.
std::string placement(const Property& p) {
    auto opt = [](std::optional<uint32_t> v) { return v ? std::to_string(*v) : std::string("-"); };
    switch (p.kind()) {
        case Property::Kind::Slot:
        case Property::Kind::ConstSlot: return "slot " + std::to_string(p.slot_id());
        case Property::Kind::Method: return "method " + std::to_string(p.disp_id());
        case Property::Kind::Virtual: return "accessor " + opt(p.get()) + " " + opt(p.set());
    }
    return "?";
}

TEST_P(HaxeClasses, EveryClassLoadsAndTheLayoutMatchesTheModel) {
    auto file = read_bytes(std::string(VINDLE_TEST_FIXTURES) + "/haxe/" + GetParam() + ".swf");
    auto tags = abcasm::abc_tags_of_swf(file);
    ASSERT_TRUE(tags) << tags.error();
    // Only the first tag is tested below, so a fixture with a second one would go partly
    // unchecked.
    ASSERT_EQ(tags->size(), 1u);
    auto abc = swf::avm2::read::Reader((*tags)[0]).read();
    ASSERT_TRUE(abc);
    auto want = model(*abc);
    ASSERT_FALSE(want.empty()) << "the python3 model printed nothing";
    run([&](Activation& act) {
        testing::load_stand_in_library(act);
        act.avm2().root_api_version = ApiVersion::SWF_13;
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<swf::avm2::AbcFile>(*abc),
                                              act.domain(), std::string("frame1"), {});
        auto classes = testing::load_in_dependency_order(act, unit);
        ASSERT_TRUE(classes) << classes.error().to_string(act);
        size_t checked = 0;
        // The index doubles as the class number in the model's key, so the loaded classes must be
        // listed in the file's order, whatever order their dependencies made them load in.
        for (uint32_t i = 0; i < classes->size(); ++i) {
            auto c = (*classes)[i];
            ASSERT_TRUE(c) << "class " << i << " did not load";
            const auto& traits = c->traits_checked();
            for (uint32_t t = 0; t < traits.size(); ++t) {
                const Property* p =
                    c->vtable_checked()->resolved_traits.get_for_multiname(traits[t].name().to_multiname());
                ASSERT_TRUE(p) << c->name.to_qualified_name_no_mc() << " trait " << t;
                auto it = want.find({i, t});
                ASSERT_NE(it, want.end()) << c->name.to_qualified_name_no_mc() << " trait " << t;
                EXPECT_EQ(placement(*p), it->second)
                    << c->name.to_qualified_name_no_mc() << "." << traits[t].name().local_name().to_utf8();
                ++checked;
            }
            // Dispatch ids are dense and every one has its method.
            auto vt = c->vtable_checked();
            for (uint32_t d = 0; d < vt->method_count(); ++d) EXPECT_TRUE(vt->get_method(d).method);
            ASSERT_TRUE(c->c_class()->vtable);
        }
        // The loop shows that each loaded trait is in the model. Equal totals show the reverse,
        // that the model places no trait which the classes lack.
        EXPECT_EQ(checked, want.size());
        // A few names the programs declare, found through the domain.
        for (const char* n : {"Rect", "Square", "Base", "Main"}) {
            Multiname m = Multiname::new_qname(
                Namespace::package(act.gc(), act.strings().intern_static(""), ApiVersion::SWF_13),
                AvmString(act.strings().intern_static(n)));
            EXPECT_TRUE(*Domain::get_class(act, act.domain(), m)) << n;
        }
    });
}

// No name generator is given, so cases are numbered from 0 and the one ending in /2 is vectors-10.
INSTANTIATE_TEST_SUITE_P(Fixtures, HaxeClasses, ::testing::ValuesIn(FIXTURES));

}  // namespace
}  // namespace vindle::avm2
