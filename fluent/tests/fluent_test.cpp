/*
 * Checks parsing, bundling and formatting of Fluent resources in two ways: against the answers of
 * an external reference, when that is installed, and against texts and faults written out here.
 * One shared corpus feeds the reference comparison and most of the fixed expectations, so editing
 * a message in it can affect several tests. Small helpers turn an id such as "msg" or "msg.attr"
 * into a formatted string, so that a test case needs little more than an id and the expected text.
 */
#include "fluent/fluent.hpp"

#include <gtest/gtest.h>

#include "fluent/tests/oracle.hpp"

namespace vindle::fluent {
namespace {

// The id is split at its first dot into message and attribute. A missing message or pattern gives
// a marker text instead of a failure, and in those cases nerrors is left untouched, so callers
// initialize it.
std::string format(const Bundle& b, std::string_view id, const Args* args = nullptr,
                   std::size_t* nerrors = nullptr) {
    std::string_view attr;
    if (auto dot = id.find('.'); dot != std::string_view::npos) {
        attr = id.substr(dot + 1);
        id = id.substr(0, dot);
    }
    const Message* m = b.get_message(id);
    if (m == nullptr) return "<missing>";
    const Pattern* p = attr.empty() ? (m->has_value ? &m->value : nullptr) : m->attribute(attr);
    if (p == nullptr) {
        return "<no pattern>";
    }
    std::vector<FormatError> errors;
    std::string out = b.format_pattern(*p, args, errors);
    if (nerrors) *nerrors = errors.size();
    return out;
}

// The id must name an existing message with the requested pattern, since neither pointer is
// checked; the caller builds its ids from the parsed messages. Looking at the top level is enough,
// because a reference is itself an element that yields false.
bool only_variables(const Bundle& b, std::string_view id) {
    std::string_view attr;
    if (auto dot = id.find('.'); dot != std::string_view::npos) {
        attr = id.substr(dot + 1);
        id = id.substr(0, dot);
    }
    const Message* m = b.get_message(id);
    const Pattern* p = attr.empty() ? &m->value : m->attribute(attr);
    for (const auto& el : *p) {
        if (el.kind == Element::Kind::StringLiteral || el.kind == Element::Kind::MessageReference)
            return false;
    }
    return true;
}

// Each search restarts at the front and each erase shortens the string by a whole mark, so the
// loop ends once none is left.
std::string strip_marks(std::string s) {
    for (std::string_view mark : {FSI, PDI}) {
        for (auto at = s.find(mark); at != std::string::npos; at = s.find(mark)) s.erase(at, mark.size());
    }
    return s;
}

// EXPECT is used because ASSERT macros need a function returning void. A source that fails to
// parse thus marks the test as failed and still yields a bundle, only an empty one. The
// conditional in the message keeps error() from being called on a result that holds a value.
Bundle bundle_of(std::string_view src, bool isolating = true) {
    auto res = Resource::parse(src);
    EXPECT_TRUE(res.has_value()) << (res ? "" : res.error().to_string());
    Bundle b("en-US", isolating);
    if (res) {
        EXPECT_TRUE(b.add_resource(std::make_shared<Resource>(std::move(*res))).has_value());
    }
    return b;
}

// Sources that exercise every construct of the subset; each message and
// attribute is formatted here and by the reference and must agree.
const char* const CORPUS = R"(# A comment
## Group comment
### Resource comment
#
simple = Hello
trailing = Text with trailing spaces   
port = (port { $port })
only-var = { $port }
leading-space = { " " }secs
literal-mid = a{ "b" }c
escapes = { "\u0041\\\"\U01F600" }
lone-surrogate = { "\uD800" }
ref = Before { simple } after
ref-alone = { simple }
attr-ref = { with-attrs.title }!
with-attrs = Value
    .title = The title
    .tooltip =
        Block attribute
        on two lines
attrs-only =
    .label = Label only
block =
    First line
    Second line
block-indented =
    First
      Indented more
    Back
inline-then-block = Inline
    continued
paragraphs =
    First paragraph.

    Second paragraph.
blank-lines-inside =
    One


    Two
ends-with-blank =
    Text

placeable-block =
    { $port }
    after
placeable-line-start = Start
  { $port } middle { "lit" } end
braces-spaced = {    $port    }
nested = { { $port } }
cyclic-a = { cyclic-b }
cyclic-b = A { cyclic-a }
self = x { self }
missing-ref = See { nothing-here }
missing-attr = See { with-attrs.nope }
no-value-ref = { attrs-only }
tabs = a	b
unicode = שלום { $port } עולם
crlf-a = one
  two
)";

struct Call {
    const char* id;
    bool with_args;
};

TEST(FluentTest, MatchesReferenceBundleByteForByte) {
    if (!vindle::fluent::testing::oracle_available())
        GTEST_SKIP() << "node and tests/tools/fluent-oracle not installed";
    auto res = Resource::parse(CORPUS);
    ASSERT_TRUE(res.has_value()) << res.error().to_string();
    // Both bundles, with and without isolation, share this one parsed resource.
    auto shared = std::make_shared<Resource>(std::move(*res));
    Args args{{"port", "8080"}};
    for (bool isolating : {true, false}) {
        Bundle b("en-US", isolating);
        ASSERT_TRUE(b.add_resource(shared).has_value());
        nlohmann::json calls = nlohmann::json::array();
        // Runs parallel to calls: entry i here must describe call i there, because the answers are
        // matched by index. Both lists are therefore appended to together.
        std::vector<std::pair<std::string, bool>> ours_ids;
        for (const auto& m : shared->messages) {
            for (bool with_args : {true, false}) {
                // A null stands for a call without arguments, matching the null pointer passed to
                // our side, so unresolved variables are compared as well.
                nlohmann::json a = with_args ? nlohmann::json{{"port", "8080"}} : nlohmann::json(nullptr);
                if (m.has_value) {
                    // The null in second place asks for the message's value; the attribute calls
                    // below put the attribute's name there.
                    calls.push_back({m.id, nullptr, a});
                    ours_ids.emplace_back(m.id, with_args);
                }
                for (const auto& [name, p] : m.attributes) {
                    calls.push_back({m.id, name, a});
                    // Joined with a dot because the format helper splits the id at that character
                    // again.
                    ours_ids.emplace_back(m.id + "." + name, with_args);
                }
            }
        }
        auto answer = vindle::fluent::testing::ask_oracle({{"mode", "format"},
                                                           {"locale", "en-US"},
                                                           {"isolating", isolating},
                                                           {"resources", {std::string(CORPUS)}},
                                                           {"calls", calls}});
        ASSERT_TRUE(answer.has_value());
        // Stops the test before the loop could index past a short answer.
        ASSERT_EQ(answer->size(), ours_ids.size());
        for (std::size_t i = 0; i < ours_ids.size(); ++i) {
            const auto& [id, with_args] = ours_ids[i];
            const auto& want = (*answer)[i];
            ASSERT_FALSE(want.is_null()) << id;
            std::size_t nerrors = 0;
            std::string got = format(b, id, with_args ? &args : nullptr, &nerrors);
            // The reference also isolates string literals and message references;
            // ours isolates variables only. Patterns holding nothing but text and
            // variables must agree exactly; the others agree once the marks are
            // taken out (and exactly without isolation).
            std::string theirs = want["text"].get<std::string>();
            if (isolating && !only_variables(b, id)) {
                got = strip_marks(got);
                theirs = strip_marks(theirs);
            }
            EXPECT_EQ(got, theirs) << id << " isolating=" << isolating << " args=" << with_args;
            // Only the presence of errors is compared, not their number or kind.
            EXPECT_EQ(nerrors > 0, want["errors"].get<int>() > 0) << id << " args=" << with_args;
        }
    }
}

TEST(FluentTest, IsolatesVariablesOnlyInPatternsOfSeveralElements) {
    Bundle b = bundle_of(CORPUS);
    Args args{{"port", "8080"}};
    // The pattern has text around the variable, so the marks appear; in the next case the variable
    // is the sole element and stands bare.
    EXPECT_EQ(format(b, "port", &args), "(port \u20688080\u2069)");
    EXPECT_EQ(format(b, "only-var", &args), "8080");
    // String literals are never wrapped, so a leading space is a plain space.
    EXPECT_EQ(format(b, "leading-space"), " secs");
    EXPECT_EQ(format(b, "literal-mid"), "abc");
    EXPECT_EQ(format(b, "ref"), "Before Hello after");
}

TEST(FluentTest, FormattingFaults) {
    Bundle b = bundle_of(CORPUS);
    struct Case {
        const char* id;
        const char* text;
        std::size_t errors;
    } cases[] = {
        {"port", "(port \u2068{$port}\u2069)", 1},
        {"cyclic-a", "A {???}", 1},
        {"self", "x {???}", 1},
        {"missing-ref", "See {nothing-here}", 1},
        {"missing-attr", "See {with-attrs.nope}", 1},
        {"no-value-ref", "{attrs-only}", 1},
        {"simple", "Hello", 0},
    };
    for (const auto& c : cases) {
        std::size_t n = 0;
        EXPECT_EQ(format(b, c.id, nullptr, &n), c.text) << c.id;
        EXPECT_EQ(n, c.errors) << c.id;
    }
}

TEST(FluentTest, MultiLineValues) {
    Bundle b = bundle_of(CORPUS);
    EXPECT_EQ(format(b, "block"), "First line\nSecond line");
    // The lines are indented by 4, 6 and 4 spaces in the corpus. The common 4 are removed, so the
    // middle line keeps 2.
    EXPECT_EQ(format(b, "block-indented"), "First\n  Indented more\nBack");
    EXPECT_EQ(format(b, "paragraphs"), "First paragraph.\n\nSecond paragraph.");
    EXPECT_EQ(format(b, "ends-with-blank"), "Text");
    EXPECT_EQ(format(b, "trailing"), "Text with trailing spaces");
    EXPECT_EQ(format(b, "with-attrs.tooltip"), "Block attribute\non two lines");
    EXPECT_EQ(format(b, "attrs-only.label"), "Label only");
}

TEST(FluentTest, RefusesWhatTheSubsetLeavesOut) {
    struct Case {
        const char* src;
        const char* fault;
        std::size_t line;
    } cases[] = {
        {"-term = Term\n", "terms are not supported", 1},
        {"a = { -term }\n", "terms are not supported", 1},
        {"a = { $n ->\n  *[other] x\n}\n", "select expressions are not supported", 1},
        {"a = { NUMBER($n) }\n", "function calls are not supported", 1},
        {"a = { 5 }\n", "number literals are not supported", 1},
        {"a = ok\nb = { $x\n", "unclosed placeable", 2},
        {"a = x }\n", "unbalanced closing brace", 1},
        {"a = { \"open }\n", "unclosed string literal", 1},
        {"a = { \"\\q\" }\n", "unknown escape sequence", 1},
        {"a =\n", "expected a message value or attributes", 1},
        {"a\n", "expected '=' after the message id", 1},
        {"#comment\n", "a comment's marks must be followed by a space or the end of the line", 1},
        {"a = x\n  .5 = y\n", "text that continues no message", 2},
        {"a = x\n  [one] y\n", "select expressions are not supported", 2},
        {"!junk\n", "expected a message, a comment or a blank line", 1},
        {"a = x\n  .t = 1\n  .t = 2\n", "attribute defined twice", 3},
    };
    for (const auto& c : cases) {
        auto r = Resource::parse(c.src);
        // Must stop the test here, since calling error() on a result that holds a value is
        // undefined.
        ASSERT_FALSE(r.has_value()) << c.src;
        EXPECT_EQ(r.error().message, c.fault) << c.src;
        EXPECT_EQ(r.error().line, c.line) << c.src;
    }
}

TEST(FluentTest, DuplicateIdAcrossResourcesIsRefused) {
    Bundle b("de-DE");
    ASSERT_TRUE(b.add_resource(std::make_shared<Resource>(*Resource::parse("a = 1\n"))).has_value());
    // The first message of this resource is new, so the clash is met at its second one, and the
    // error has to name that id.
    auto added = b.add_resource(std::make_shared<Resource>(*Resource::parse("b = 2\na = 3\n")));
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().id, "a");
}

TEST(FluentTest, EmptyAndCommentOnlyResources) {
    // The last source has no final newline, so a comment must also be able to end at the end of
    // the input.
    for (const char* src : {"", "\n\n", "# only a comment\n", "## group\n\n### res"}) {
        auto r = Resource::parse(src);
        ASSERT_TRUE(r.has_value()) << src;
        EXPECT_TRUE(r->messages.empty());
    }
}

// Each message refers to the previous one twice, so the placeable count follows c(i) = 2 + 2 * c(i
// - 1): 2, 6, 14, 30, 62, 126. The text doubles at each level, giving 2^5 = 32 letters for m5. The
// two cases accept a limit from 62 to 125 placeables.
TEST(FluentTest, TooManyPlaceablesGiveUp) {
    std::string src = "m0 = x\n";
    for (int i = 1; i <= 8; ++i)
        src += "m" + std::to_string(i) + " = { m" + std::to_string(i - 1) + " }{ m" + std::to_string(i - 1) +
               " }\n";
    Bundle b = bundle_of(src);
    std::size_t n = 0;
    // m5 expands 62 placeables, m6 126.
    EXPECT_EQ(format(b, "m5", nullptr, &n), std::string(32, 'x'));
    EXPECT_EQ(n, 0u);
    // Going over the limit discards the text expanded so far: the whole result is the fallback,
    // with a single error rather than one for each level.
    EXPECT_EQ(format(b, "m6", nullptr, &n), "{???}");
    EXPECT_EQ(n, 1u);
}

}  // namespace
}  // namespace vindle::fluent
