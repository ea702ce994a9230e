// Assembled negative fixtures (fixtures/negative/*.abcasm): each movie ABC
// fails to load with the error class, id and text its first line expects.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/avm2/tests/stand_in_library.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;

// Directory iteration order is unspecified, so the paths are sorted to keep the order and
// numbering of the tests stable between runs. A missing directory makes the iterator throw.
std::vector<std::string> fixtures() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(std::string(VINDLE_TEST_FIXTURES) + "/negative"))
        if (e.path().extension() == ".abcasm") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

class NegativeAbc : public Avm2Test, public ::testing::WithParamInterface<std::string> {};

TEST_P(NegativeAbc, FailsWithTheExpectedError) {
    std::string text = testing::read_text(GetParam());
    // "; expect VerifyError 1014 Error #1014: ..."
    std::string first = text.substr(0, text.find('\n'));
    ASSERT_TRUE(first.starts_with("; expect ")) << GetParam();
    // The prefix "; expect " is nine characters long, so the stream starts at the class name.
    std::istringstream s(first.substr(9));
    std::string cls;
    uint32_t id = 0;
    s >> cls >> id;
    std::string message;
    std::getline(s, message);
    // Reading the id leaves the space after it in the stream. Dropping one character makes the
    // text begin at "Error #"; an expectation line needs something after its id, since substr(1)
    // throws on an empty string.
    message = message.substr(1);
    auto abc = abcasm::assemble(text);
    ASSERT_TRUE(abc) << abc.error();
    run([&](Activation& act) {
        auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<swf::avm2::AbcFile>(std::move(*abc)),
                                              act.domain(), std::nullopt, {});
        std::optional<Error> error;
        // Classes load in index order, and each is exported to the domain before the next one
        // loads, so a later class can refer to an earlier one by name. The first failure ends the
        // loop and is the one compared.
        for (uint32_t i = 0; i < unit->abc().classes.size() && !error; ++i) {
            auto c = unit->load_class(i, act);
            if (!c) {
                error = std::move(c).error();
                break;
            }
            Domain::export_class(act.gc(), act.domain(), (*c)->name.local_name(), (*c)->name.ns(), *c);
        }
        ASSERT_TRUE(error) << GetParam() << " loaded";
        auto f = testing::facts(*error);
        ASSERT_TRUE(f) << error->debug_string();
        EXPECT_EQ(qualified_name(f->cls), cls);
        EXPECT_EQ(f->id, id);
        EXPECT_EQ(f->message, message);
    });
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NegativeAbc, ::testing::ValuesIn(fixtures()), [](const auto& info) {
    std::string n = std::filesystem::path(info.param).stem().string();
    // Test names may hold only letters, digits and underscores, so "bad-base" becomes "bad_base".
    // Stems that differ only in punctuation would clash.
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
}  // namespace vindle::avm2
