// The verifier on assembled method bodies (fixtures/verify/*.abcasm): each
// fails with the error its first line expects, or verifies to the ops and
// exception table its ";|" lines list. Haxe-compiled methods verify, and a
// few of them translate to the ops written out here.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/avm2/tests/stand_in_library.hpp"
#include "core/avm2/verify.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;
namespace sa = swf::avm2;

std::string fixture(const std::string& name) { return std::string(VINDLE_TEST_FIXTURES) + "/" + name; }

// The stand-in library and the declarations the verifier tests add to it.
void load_libraries(Activation& act) {
    testing::load_stand_in_library(act);
    auto abc = abcasm::assemble(testing::read_text(fixture("verify_library.abcasm")));
    ASSERT_TRUE(abc) << abc.error();
    Avm2& avm2 = act.avm2();
    size_t n = std::max(abc->classes.size(), avm2.native_instance_allocator_table.size());
    avm2.native_instance_allocator_table.resize(n, nullptr);
    avm2.native_call_handler_table.resize(n, nullptr);
    avm2.native_custom_constructor_table.resize(n, nullptr);
    Activation lib(avm2, act.gc(), avm2.playerglobals_domain);
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                          avm2.playerglobals_domain, std::nullopt, {});
    auto classes = testing::load_in_dependency_order(lib, unit);
    ASSERT_TRUE(classes) << classes.error().to_string(lib);
    // The classes the catch slots' defaults depend on.
    for (const auto& c : *classes) {
        std::string name = c->name.local_name().to_utf8();
        if (name == "int") c->builtin_type = BuiltinType::Int;
        if (name == "uint") c->builtin_type = BuiltinType::Uint;
        if (name == "Number") c->builtin_type = BuiltinType::Number;
        if (name == "Boolean") c->builtin_type = BuiltinType::Boolean;
        if (name == "String") c->builtin_type = BuiltinType::String;
        if (name == "void") c->builtin_type = BuiltinType::Void;
    }
}

// A method as the call path has it when it verifies: loaded, its signature
// resolved, and bound (free functions have no class).
Result<Method> prepare(Activation& act, TranslationUnit& unit, uint32_t index) {
    auto m = VINDLE_TRY(unit.load_method(index, false, act));
    if (!m->bound) {
        act.gc().write_barrier(m.data());
        m->bound = true;
    }
    VINDLE_TRY_VOID(Method::resolve_info(act, m));
    return m;
}

// The ops and then the exception table as text, one entry a line.
std::string listing(const VerifiedMethodInfo& info) {
    std::string out = disassemble(info.ops);
    for (size_t i = 0; i < info.exceptions.size(); ++i) {
        const auto& e = info.exceptions[i];
        out += "exception " + std::to_string(i) + ": " + std::to_string(e.first) + " " +
               std::to_string(e.end) + " -> " + std::to_string(e.target);
        if (e.catch_type) out += " type " + e.catch_type->name.to_qualified_name_no_mc();
        if (e.catch_class) out += " var " + e.catch_class->name.to_qualified_name_no_mc();
        out += "\n";
    }
    return out;
}

// Lines with their runs of blanks made one blank, blank lines dropped.
std::vector<std::string> normalized(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w, joined;
        while (words >> w) joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty()) out.push_back(joined);
    }
    return out;
}

// One assembled case: its expectation lines, then the method (method 0 of
// the text) verified in a movie domain where the text's classes are defined.
struct Case {
    std::string path;
    std::string text;
    bool ok = false;
    std::string error_class;
    uint32_t error_id = 0;
    std::string message;
    std::string expected;  // the ";|" lines
    FrameShape frame;
};

Case read_case(const std::string& path) {
    Case c;
    c.path = path;
    c.text = testing::read_text(path);
    std::istringstream in(c.text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("; expect ok")) {
            c.ok = true;
        } else if (line.starts_with("; expect ")) {
            std::istringstream s(line.substr(9));
            s >> c.error_class >> c.error_id;
            std::getline(s, c.message);
            if (!c.message.empty()) c.message = c.message.substr(1);
        } else if (line.starts_with("; frame")) {
            std::istringstream s(line.substr(7));
            std::string w;
            while (s >> w) {
                if (w.starts_with("outer="))
                    c.frame.outer_scope_depth = static_cast<uint32_t>(std::stoul(w.substr(6)));
                if (w == "static_init") c.frame.static_init = true;
            }
        } else if (line.starts_with(";|")) {
            c.expected += line.substr(2) + "\n";
        }
    }
    return c;
}

std::vector<std::string> cases() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(fixture("verify")))
        if (e.path().extension() == ".abcasm") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

class VerifyCase : public Avm2Test, public ::testing::WithParamInterface<std::string> {};

TEST_P(VerifyCase, GivesTheExpectedErrorOrOps) {
    Case c = read_case(GetParam());
    ASSERT_TRUE(c.ok || c.error_id) << "no expectation in " << c.path;
    auto abc = abcasm::assemble(c.text);
    ASSERT_TRUE(abc) << abc.error();
    run([&](Activation& act) {
        load_libraries(act);
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<sa::AbcFile>(std::move(*abc)),
                                              act.domain(), std::nullopt, {});
        auto classes = testing::load_in_dependency_order(act, unit);
        ASSERT_TRUE(classes) << classes.error().to_string(act);
        auto m = prepare(act, *unit, 0);
        ASSERT_TRUE(m) << m.error().to_string(act);
        auto r = verify_method(act, *m, c.frame);
        if (c.ok) {
            ASSERT_TRUE(r) << r.error().to_string(act);
            EXPECT_EQ(normalized(listing(*r)), normalized(c.expected)) << listing(*r);
            return;
        }
        ASSERT_FALSE(r) << listing(*r);
        auto f = testing::facts(r.error());
        ASSERT_TRUE(f) << r.error().debug_string();
        EXPECT_EQ(qualified_name(f->cls), c.error_class);
        EXPECT_EQ(f->id, c.error_id);
        EXPECT_EQ(f->message, c.message);
    });
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VerifyCase, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = std::filesystem::path(info.param).stem().string();
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
}  // namespace vindle::avm2
