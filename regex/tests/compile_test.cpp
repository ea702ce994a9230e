// Compilation: error texts, the optimized instruction lists and start predicates.
#include <gtest/gtest.h>

#include "regex/parse.hpp"
#include "regex/tests/test_util.hpp"

namespace vindle::regex {
namespace {

using test::compile;
using test::compile_error;

// Renders the first n bytes of the instruction, so n must not exceed what its kind fills.
// Printable ASCII, space included, stands as it is. Other bytes become a backslash, an x and two
// lower-case hex digits: for 0xC3, b >> 4 is 12 and b & 15 is 3, which gives \xc3.
std::string bytes_text(const Insn& in, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in.bytes[i];
        if (b >= 0x20 && b < 0x7F)
            s += static_cast<char>(b);
        else
            s += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    }
    return s;
}

// A compact listing of the instructions, e.g. "ByteSeq3(abc) Goal".
std::string dump(const Regex& re) {
    std::string out;
    for (const Insn& in : re.insns) {
        if (!out.empty()) out += ' ';
        // Targets are printed as plain instruction indexes counted from 0, so a reader can follow
        // them by counting words in the listing. Changing any text here means changing the
        // expected strings in the Programs test, which compares whole listings.
        switch (in.kind) {
            case InsnKind::Goal: out += "Goal"; break;
            case InsnKind::Char: out += "Char(" + std::to_string(in.value) + ")"; break;
            case InsnKind::CharICase: out += "CharICase(" + std::to_string(in.value) + ")"; break;
            case InsnKind::StartOfLine: out += "StartOfLine"; break;
            case InsnKind::EndOfLine: out += "EndOfLine"; break;
            case InsnKind::MatchAny: out += "MatchAny"; break;
            case InsnKind::MatchAnyExceptLineTerminator: out += "MatchAnyExceptLT"; break;
            case InsnKind::EnterLoop:
                out += "EnterLoop(" + std::to_string(in.min) + "," +
                       (in.max == UNBOUNDED ? std::string("inf") : std::to_string(in.max)) +
                       ",exit=" + std::to_string(in.target) + ")";
                break;
            case InsnKind::LoopAgain: out += "LoopAgain(" + std::to_string(in.target) + ")"; break;
            // The body of this loop is the single instruction that follows it, so no exit index is
            // printed. Greedy loops have flag set and print nothing extra; "a*?" has it clear and
            // gives "Loop1(0,inf,lazy)".
            case InsnKind::Loop1CharBody:
                out += "Loop1(" + std::to_string(in.min) + "," +
                       (in.max == UNBOUNDED ? std::string("inf") : std::to_string(in.max)) +
                       (in.flag ? "" : ",lazy") + ")";
                break;
            case InsnKind::Jump: out += "Jump(" + std::to_string(in.target) + ")"; break;
            case InsnKind::Alt: out += "Alt(" + std::to_string(in.target) + ")"; break;
            case InsnKind::BeginCaptureGroup: out += "Begin(" + std::to_string(in.group) + ")"; break;
            case InsnKind::EndCaptureGroup: out += "End(" + std::to_string(in.group) + ")"; break;
            case InsnKind::ResetCaptureGroup: out += "Reset(" + std::to_string(in.group) + ")"; break;
            case InsnKind::BackRef: out += "BackRef(" + std::to_string(in.value) + ")"; break;
            case InsnKind::Bracket: out += "Bracket(" + std::to_string(in.value) + ")"; break;
            // The members of the set are left out, so "[a-z]" and "\d" give the same listing. A
            // test that depends on the contents has to check them some other way.
            case InsnKind::AsciiBracket: out += "AsciiBracket"; break;
            case InsnKind::Lookahead: out += "Lookahead(" + std::to_string(in.target) + ")"; break;
            case InsnKind::Lookbehind: out += "Lookbehind(" + std::to_string(in.target) + ")"; break;
            case InsnKind::WordBoundary: out += in.flag ? "NotWordBoundary" : "WordBoundary"; break;
            // All four slots are printed even when fewer characters are distinct. Case-insensitive
            // "é" needs only 201 and 233, and the spare slots repeat 201.
            case InsnKind::CharSet:
                out += "CharSet(" + std::to_string(in.cps[0]) + "," + std::to_string(in.cps[1]) + "," +
                       std::to_string(in.cps[2]) + "," + std::to_string(in.cps[3]) + ")";
                break;
            case InsnKind::ByteSet2:
            case InsnKind::ByteSet3:
            case InsnKind::ByteSet4: {
                // The count comes from the distance to ByteSet2, so the three kinds must stay
                // consecutive and in this order in the enum. ByteSet3 is 1 away, and 1 + 2 gives 3
                // bytes.
                size_t k = static_cast<size_t>(in.kind) - static_cast<size_t>(InsnKind::ByteSet2) + 2;
                out += "ByteSet" + std::to_string(k) + "(" + bytes_text(in, k) + ")";
                break;
            }
            case InsnKind::JustFail: out += "JustFail"; break;
            // Everything without a case of its own is taken to be a byte sequence whose length
            // byte_seq_len knows. A new instruction kind needs its own case above, or it would be
            // listed as a ByteSeq.
            default: {
                size_t k = byte_seq_len(in.kind);
                out += "ByteSeq" + std::to_string(k) + "(" + bytes_text(in, k) + ")";
                break;
            }
        }
    }
    return out;
}

// Gives the start predicate as short text for the StartPredicates test. The bytes are copied raw,
// without the hex form used by bytes_text, so "é" shows up as its two UTF-8 bytes.
std::string pred(const Regex& re) {
    const StartPredicate& p = re.start_pred;
    auto bytes = [&](size_t n) { return std::string(reinterpret_cast<const char*>(p.bytes.data()), n); };
    switch (p.kind) {
        case StartPredicate::AnyPosition: return "Any";
        case StartPredicate::Prefix1: return "Prefix1(" + bytes(1) + ")";
        case StartPredicate::Prefix2: return "Prefix2(" + bytes(2) + ")";
        case StartPredicate::Prefix3: return "Prefix3(" + bytes(3) + ")";
        case StartPredicate::Prefix4: return "Prefix4(" + bytes(4) + ")";
        // Here the two bytes are alternatives, not a sequence as in Prefix2: "ab|cd" gives
        // "Pair(ac)" because a match begins with either a or c.
        case StartPredicate::FirstBytePair: return "Pair(" + bytes(2) + ")";
        case StartPredicate::FirstByteBitmap: {
            std::string s = "Bitmap(";
            // Each byte outside printable ASCII turns into one dot, so the text shows how many
            // there are but not which. The negated class in StartPredicates is therefore checked
            // byte by byte instead.
            for (uint8_t b : p.bitmap.to_vec())
                s += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : ".";
            return s + ")";
        }
    }
    return "?";
}

// One pattern that must be refused. The flags are the letters read by flags_of, and error is the
// complete message, compared exactly.
struct ErrorCase {
    const char* pattern;
    const char* flags;
    const char* error;
};

// A pattern that compiles by mistake fails here too, since compile_error then returns "<compiled>"
// instead of a message. Some patterns appear under several flags because the text depends on the
// mode: "[\d-z]" reports a character range under u and a class set range under v.
TEST(Compile, ErrorTexts) {
    const ErrorCase cases[] = {
        {"a)", "", "Unbalanced parenthesis"},
        {"(a", "", "Unbalanced parenthesis"},
        {"a(?#b", "", "Unbalanced parenthesis"},
        {"(?<n>a)(?<n>b)", "", "Duplicate capture group name"},
        {"(?<n>a)(?P<n>b)", "", "Duplicate capture group name"},
        {"*a", "", "Invalid atom character"},
        {"a|+", "", "Invalid atom character"},
        {"{", "u", "Invalid atom character"},
        {"]", "u", "Invalid atom character"},
        {"{2}", "", "Invalid braced quantifier"},
        {"a{2,1}", "", "Invalid quantifier"},
        {"a{", "u", "Invalid quantifier"},
        {"^*", "", "Quantifier not allowed here"},
        {"$+", "", "Quantifier not allowed here"},
        {"(?<=a)?", "", "Quantifier not allowed here"},
        {"(?=a)*", "u", "Quantifier not allowed here"},
        {"a**", "", "Invalid atom character"},
        {"(?x)", "", "Invalid token at named capture group identifier"},
        {"(?<1>a)", "", "Invalid token at named capture group identifier"},
        {"a\\", "", "Incomplete escape"},
        {"(?<n>a)\\k", "", "Unexpected end of named backreference"},
        {"(?<n>a)\\k<m>", "", "Backreference to invalid named capture group: m"},
        {"\\k<m>", "u", "Backreference to invalid named capture group: m"},
        {"\\2(a)", "u", "Invalid character escape"},
        {"\\01", "u", "Invalid character escape"},
        {"\\x1", "u", "Invalid character escape"},
        {"\\q", "u", "Invalid character escape"},
        {"\\c", "u", "Invalid character escape"},
        {"\\u12", "u", "Invalid unicode escape"},
        {"\\p", "u", "Invalid character at property escape start"},
        {"\\p{Nope}", "u", "Invalid property name"},
        {"\\p{Latin}", "u", "Invalid property name"},
        {"\\p{sc=Latin=x}", "u", "Invalid property name"},
        {"\\p{Foo=Latin}", "u", "Invalid property name"},
        {"\\p{}", "u", "Invalid property name"},
        {"\\p{Lu", "u", "Invalid property name"},
        {"\\P{RGI_Emoji}", "v", "Invalid character escape"},
        {"[a", "", "Unbalanced bracket"},
        {"[z-a]", "", "Range values reversed, start char code is greater than end char code."},
        {"[\\d-z]", "u", "Invalid character range"},
        {"[a\\", "", "Unterminated escape"},
        {"[a", "v", "Unbalanced class set bracket"},
        {"[a&&b&c]", "v", "Unbalanced class set bracket"},
        {"[a&&bc]", "v", "Unexpected character in class set intersection"},
        {"[a--bc]", "v", "Unexpected character in class set subtraction"},
        {"[\\d-z]", "v", "Invalid class set range"},
        {"[z-a]", "v", "Invalid class set range"},
        {"[", "v", "Unbalanced class set bracket"},
        {"[a&&", "v", "Empty class set operand"},
        {"[\\", "v", "Incomplete class set escape"},
        {"[\\qa]", "v", "Invalid class set escape: expected {"},
        {"[\\q{a", "v", "Unbalanced class set string disjunction"},
        {"[a-", "v", "Empty class set operand"},
        {"[(]", "v", "Invalid class set character"},
        {"[a!!]", "v", "Invalid class set character"},
        {"[^\\p{RGI_Emoji}]", "v", "Invalid character escape"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compile_error(c.pattern, c.flags), c.error) << c.pattern << " /" << c.flags;
}

// The permissive side of ErrorTexts: without flags, forms such as "a{", "]", "\q" and "\x1"
// compile, although the u flag turns them into errors. In the pattern with "(?#", the comment ends
// at the first closing parenthesis, even after a backslash, and the parenthesis opened inside it
// does not nest.
TEST(Compile, AcceptedLegacyAndExtendedForms) {
    for (const char* p : {"a{", "a{,5}", "}", "]", "\\k", "\\p{L}", "\\c", "\\u12", "\\x1", "\\8", "(?P<x>a)",
                          "(?<$_\\u0061>a)", "(?=a)*", "\\b*", "a(?#(\\)b", "[\\c]", "\\q"})
        EXPECT_EQ(compile_error(p), "<compiled>") << p;
}

TEST(Compile, ValuesBeyondTheCodePointRangeStandForReplacement) {
    // The pattern is given as raw 32-bit values because no valid UTF-8 string can carry them. The
    // class and the last value each stand for U+FFFD, three bytes in UTF-8, so after the "a" they
    // take bytes 1 to 4 and 4 to 7.
    const uint32_t pattern[] = {'[', 0xFFFFFFFF, '-', 0xFFFFFFFF, ']', 0x110000};
    auto re = Regex::from_unicode(pattern, Flags{});
    ASSERT_TRUE(re);
    EXPECT_EQ(test::first_range(*re, "a\xEF\xBF\xBD\xEF\xBF\xBD"), "1..7");
}

// Pins both limits from each side: 65535 groups or loops compile, and one more gives the error.
// The groups are empty and the loops capture nothing, so neither pattern can run into the other
// limit.
TEST(Compile, CaptureAndLoopLimits) {
    std::string groups;
    for (int i = 0; i < 65535; ++i) groups += "()";
    EXPECT_EQ(compile_error(groups), "<compiled>");
    EXPECT_EQ(compile_error(groups + "()"), "Capture group count limit exceeded");
    std::string loops;
    for (int i = 0; i < 65535; ++i) loops += "a*";
    EXPECT_EQ(compile_error(loops), "<compiled>");
    EXPECT_EQ(compile_error(loops + "a*"), "Loop count limit exceeded");
}

TEST(Compile, NestingDepthIsBounded) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "(";
    // None of these parentheses is closed, so the pattern is also unbalanced. Getting the nesting
    // text shows that the depth check stops the parser before it reaches the end. The run of
    // brackets under v below works the same way.
    EXPECT_EQ(compile_error(deep), NESTING_ERROR_TEXT);
    std::string ok;
    for (int i = 0; i < 300; ++i) ok += "(?:";
    ok += "a";
    for (int i = 0; i < 300; ++i) ok += ")";
    EXPECT_EQ(compile_error(ok), "<compiled>");
    std::string classes;
    for (int i = 0; i < 100000; ++i) classes += "[";
    EXPECT_EQ(compile_error(classes, "v"), NESTING_ERROR_TEXT);
    // Very long alternations stay shallow and still match in order.
    std::string alts = "x";
    // The branches are x, then a0 up to a4999. On the subject below, a4, a49, a499 and a4999 could
    // all match at offset 2. The earliest in the list wins, not the longest, so the match ends at
    // 4.
    for (int i = 0; i < 5000; ++i) alts += "|a" + std::to_string(i);
    Regex re = compile(alts);
    EXPECT_EQ(test::first_range(re, "zza49999"), "2..4");  // "a4" comes before "a49999"
}

// One pattern with the exact text dump must return for it, with single spaces between
// instructions.
struct ProgramCase {
    const char* pattern;
    const char* flags;
    const char* program;
};

// To check a jump, count from 0: in "a|b|c" the first Alt sits at 0 and names 3, the second Alt,
// which in turn names 6, the branch for c. Both Jumps name 7, the Goal. LoopAgain names the index
// of its EnterLoop, whose exit is the instruction after the LoopAgain.
TEST(Compile, Programs) {
    // The rows show where each rewrite stops. "a{3}" is unrolled but "a{6}" stays a loop, "a{2,4}"
    // becomes two fixed copies and a loop of 0 to 2, and "(a){2}" keeps its loop because it holds
    // a capture group. Inside a lookbehind the chunks run last to first, while the bytes within
    // each chunk keep their order. The n flag leaves plain Char instructions.
    const ProgramCase cases[] = {
        {"abc", "", "ByteSeq3(abc) Goal"},
        {"abcdefghijklmnopqrst", "", "ByteSeq16(abcdefghijklmnop) ByteSeq4(qrst) Goal"},
        {"(?<=abcdefghijklmnopqrst)x", "",
         "Lookbehind(4) ByteSeq4(qrst) ByteSeq16(abcdefghijklmnop) Goal ByteSeq1(x) Goal"},
        {"a|b|c", "", "Alt(3) ByteSeq1(a) Jump(7) Alt(6) ByteSeq1(b) Jump(7) ByteSeq1(c) Goal"},
        {"a|b|c", "n", "Alt(3) Char(97) Jump(7) Alt(6) Char(98) Jump(7) Char(99) Goal"},
        {"(?:ab){2,}", "n", "EnterLoop(2,inf,exit=4) Char(97) Char(98) LoopAgain(0) Goal"},
        {"(a)*", "n", "EnterLoop(0,inf,exit=6) Reset(0) Begin(0) Char(97) End(0) LoopAgain(0) Goal"},
        {"[a-z]", "", "AsciiBracket Goal"},
        {"\\d", "", "AsciiBracket Goal"},
        {"[^a]", "", "Bracket(0) Goal"},
        {"[à-ÿ]", "", "Bracket(0) Goal"},
        {"[abc]", "", "ByteSet3(abc) Goal"},
        {"a{3}", "", "ByteSeq3(aaa) Goal"},
        {"a{6}", "", "Loop1(6,6) ByteSeq1(a) Goal"},
        {"a{2,4}", "", "ByteSeq2(aa) Loop1(0,2) ByteSeq1(a) Goal"},
        {"(?:ab){2}", "", "ByteSeq2(ab) ByteSeq2(ab) Goal"},
        {"(a){2}", "", "EnterLoop(2,2,exit=6) Reset(0) Begin(0) ByteSeq1(a) End(0) LoopAgain(0) Goal"},
        {"[a]", "", "ByteSeq1(a) Goal"},
        {"[aeiou]", "", "AsciiBracket Goal"},
        {"[^\\s\\S]", "", "JustFail"},
        {"x[^\\s\\S]y|z", "", "ByteSeq1(z) Goal"},
        {"x[^\\s\\S]y", "", "JustFail"},
        {"abc", "i", "ByteSet2(Aa) ByteSet2(Bb) ByteSet2(Cc) Goal"},
        {"é", "i", "CharSet(201,233,201,201) Goal"},
        {"1", "i", "ByteSeq1(1) Goal"},
        {"a(?=)b", "", "ByteSeq1(a) ByteSeq1(b) Goal"},
        {"a(?!)b", "", "ByteSeq1(a) Lookahead(3) Goal ByteSeq1(b) Goal"},
        {"ab(?<=xyzab)", "", "ByteSeq2(ab) Lookbehind(4) ByteSeq5(xyzab) Goal Goal"},
        {"abc", "n", "Char(97) Char(98) Char(99) Goal"},
        {"a*?", "", "Loop1(0,inf,lazy) ByteSeq1(a) Goal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(compile(c.pattern, c.flags)), c.program) << c.pattern << " /" << c.flags;
}

TEST(Compile, LongLiteralsAreJoinedInOneGo) {
    std::string lit;
    for (int i = 0; i < 40000; ++i) lit += static_cast<char>('a' + i % 26);
    Regex re = compile(lit);
    // 40000 bytes fill exactly 2500 sequences of 16, and the Goal makes 2501.
    EXPECT_EQ(re.insns.size(), 40000u / 16 + 1);
    EXPECT_EQ(test::first_range(re, "--" + lit), "2..40002");
    Regex behind = compile("(?<=" + lit + ")x");
    // The literal repeats the alphabet and so holds many an x itself, but those have fewer than
    // 40000 bytes in front of them. Only the added x at offset 40000 satisfies the lookbehind.
    EXPECT_EQ(test::first_range(behind, lit + "x"), "40000..40001");
}

TEST(Compile, GroupNamesAndCounts) {
    // The terms of a lookbehind are matched in reverse, yet the names must stay in pattern order.
    // Once any group is named, unnamed ones hold an empty string to keep the indexes aligned; with
    // no names at all the list is empty.
    Regex a = compile("(?<=(?<x>a)(?<y>b))c");
    EXPECT_EQ(a.group_names, (std::vector<std::string>{"x", "y"}));
    Regex b = compile("(a)(?<n>b)");
    EXPECT_EQ(b.group_names, (std::vector<std::string>{"", "n"}));
    Regex c = compile("(a)(b)");
    EXPECT_TRUE(c.group_names.empty());
    // The empty class makes the first branch impossible to match, but its group still counts, so
    // the group in the second branch keeps its number.
    Regex d = compile("(a)[]|(b)");
    EXPECT_EQ(d.group_count, 2u);
}

TEST(Compile, StartPredicates) {
    // A prefix covers the bytes that all branches share, two for "abcd|abxy". With none in common,
    // two distinct first bytes give a Pair and three a Bitmap. A pattern that can match nothing at
    // all, such as "^|a", has to be tried everywhere. "[é-ü]" shares only the lead byte 0xC3.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "Prefix3(abc)"},
        {"abcdef", "Prefix4(abcd)"},
        {"abcd|abxy", "Prefix2(ab)"},
        {"ab|cd", "Pair(ac)"},
        {"ab|cd|ef", "Bitmap(ace)"},
        {"a*b", "Any"},
        {"a+b", "Prefix1(a)"},
        {"(?=ab)abc", "Prefix3(abc)"},
        {"^abc", "Prefix3(abc)"},
        {"\\babc", "Prefix3(abc)"},
        {"^", "Any"},
        {"^|a", "Any"},
        {"\\b(?:ab|cd)\\b", "Pair(ac)"},
        {"é", "Prefix2(\xC3\xA9)"},
        {"[é-ü]", "Prefix1(\xC3)"},
        {"(?=a)", "Any"},
    };
    for (auto [p, want] : cases) EXPECT_EQ(pred(compile(p)), want) << p;
    EXPECT_EQ(pred(compile("abc", "i")), "Pair(Aa)");
    EXPECT_EQ(pred(compile("abc", "n")), "Any");
    // Every ASCII byte but "a", and the lead bytes 0xC2..0xF4.
    Regex neg = compile("[^a]");
    // Stops the test on another kind, as the bitmap is what the loop below reads.
    ASSERT_EQ(neg.start_pred.kind, StartPredicate::FirstByteBitmap);
    for (unsigned b = 0; b < 256; ++b) {
        // Bytes 0x80 to 0xBF only continue a character, and 0xC0, 0xC1 and those above 0xF4 do not
        // occur in valid UTF-8, so none of them can start a match.
        bool want = (b < 0x80 && b != 'a') || (b >= 0xC2 && b <= 0xF4);
        EXPECT_EQ(neg.start_pred.bitmap.contains(static_cast<uint8_t>(b)), want) << b;
    }
}

TEST(Compile, ReverseCatsOnlyInsideLookbehinds) {
    IrRegex ir;
    // Parses (?<=a(?=bc)d)e and works on the tree directly. After the call the lookbehind must
    // read d, lookahead, a, while b stays first inside the lookahead, which matches forwards, and
    // e stays behind the lookbehind at the top level.
    auto parsed = parse(
        std::vector<uint32_t>{'(', '?', '<', '=', 'a', '(', '?', '=', 'b', 'c', ')', 'd', ')', 'e'}, Flags{});
    ASSERT_TRUE(parsed);
    Node& root = parsed->root;
    root.reverse_cats();
    ASSERT_EQ(root.kind, NodeKind::Cat);
    const Node& look = root.nodes[0];
    ASSERT_EQ(look.kind, NodeKind::Lookaround);
    const Node& body = *look.left;
    ASSERT_EQ(body.nodes.size(), 3u);
    EXPECT_EQ(body.nodes[0].c, static_cast<uint32_t>('d'));
    EXPECT_EQ(body.nodes[1].kind, NodeKind::Lookaround);
    EXPECT_EQ(body.nodes[1].left->nodes[0].c, static_cast<uint32_t>('b'));
    EXPECT_EQ(body.nodes[2].c, static_cast<uint32_t>('a'));
    EXPECT_EQ(root.nodes[1].c, static_cast<uint32_t>('e'));
}

TEST(Compile, DuplicateStopsBeyondDepth100) {
    // Builds a character wrapped in levels - 1 nested Cat nodes. With the root at depth 0,
    // nest(101) puts the character at depth 100, which can still be copied, and nest(102) puts it
    // at 101, where try_duplicate gives no value.
    auto nest = [](int levels) {
        Node n = Node::character('a', false);
        for (int i = 1; i < levels; ++i) {
            std::vector<Node> v;
            // The child is moved in with push_back because an initializer list would copy it.
            v.push_back(std::move(n));
            n = Node::cat(std::move(v));
        }
        return n;
    };
    EXPECT_TRUE(nest(101).try_duplicate(0).has_value());
    EXPECT_FALSE(nest(102).try_duplicate(0).has_value());
}

}  // namespace
}  // namespace vindle::regex

namespace vindle::regex {
namespace {

TEST(Compile, NestedUnrollingStaysBounded) {
    std::string p = "a";
    // Unrolled in full, twelve levels of five would make 5^12, about 244 million, copies of the
    // innermost a. The bound shows that some of the loops are left as loops.
    for (int i = 0; i < 12; ++i) p = "(?:" + p + "b){5}";
    Regex re = test::compile(p);
    EXPECT_LT(re.insns.size(), 20000u);
    // "+" unrolls one copy per level, doubling the body at each level.
    std::string plus = "a";
    // Thirty doublings would give 2^30, over a billion copies, without a cap.
    for (int i = 0; i < 30; ++i) plus = "(?:" + plus + "b)+";
    EXPECT_LT(test::compile(plus).insns.size(), 20000u);
    // Loops left in place by the cap still match like unrolled ones.
    std::string deep = "x";
    for (int i = 0; i < 6; ++i) deep = "(?:" + deep + "y){2}";
    std::string subject = "x";
    // Mirrors one "{2}" level by writing the body and its y twice, so the length goes from n to 2n
    // + 2: 1, 4, 10, 22, 46, 94, 190. The expected range is therefore 1..191.
    for (int i = 0; i < 6; ++i) subject = subject + "y" + subject + "y";
    Regex d = test::compile(deep);
    EXPECT_EQ(test::first_range(d, "-" + subject), "1.." + std::to_string(1 + subject.size()));
}

}  // namespace
}  // namespace vindle::regex
