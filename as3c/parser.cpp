/*
 * Turns the source text of one file into a syntax tree, and prints trees as compact prefix text.
 * parse() lexes the whole text first, then a recursive descent parser walks the token list with a
 * single cursor: packages hold classes and members, these hold statements, and statements hold
 * expressions climbed by operator level. The first error sets a flag that is never reset, so every
 * loop stops and the calls unwind, leaving placeholder nodes in a partial tree. A lexical error is
 * then weighed against the parser's own and one of the two is reported. The dump functions are a
 * separate set of recursive walks that only read a finished tree.
 */
#include "as3c/parser.hpp"

#include <fmt/format.h>
#include <array>
#include <cmath>

#include "as3c/lexer.hpp"

namespace vindle::as3c {

namespace {

using ast::Expr;
using ast::ExprKind;
using ast::ExprPtr;
using ast::Stmt;
using ast::StmtKind;
using ast::StmtPtr;

// Words that identifier() refuses as a name. Words with a meaning only in some places, such as
// `get`, `set`, `each`, `namespace`, `final`, `dynamic` and `undefined`, are not listed, so a
// variable may be called `each`; the parser recognises those by position. The lexer gives keywords
// the same token kind as names, so this table is what tells them apart.
constexpr std::array<std::string_view, 46> AS3C_RESERVED = {
    "as",     "break",      "case",    "catch",   "class",      "const",     "continue", "default",
    "delete", "do",         "else",    "extends", "false",      "finally",   "for",      "function",
    "if",     "implements", "import",  "in",      "instanceof", "interface", "internal", "is",
    "new",    "null",       "package", "private", "protected",  "public",    "return",   "super",
    "switch", "this",       "throw",   "true",    "try",        "typeof",    "use",      "var",
    "void",   "while",      "with",    "native",  "override",   "static",
};

bool is_reserved(std::string_view w) {
    for (auto r : AS3C_RESERVED)
        if (r == w) return true;
    return false;
}

// How deep statements and expressions may nest before the parser refuses the
// input (the recursion is driven by it).
constexpr int MAX_NESTING = 300;

// Nodes get their kind and start position here, and the caller fills in the fields that this kind
// uses. Fields left alone keep the defaults of Expr, which is how a missing name or operator is
// recognised later.
ExprPtr make_expr(ExprKind kind, ast::SourcePos pos) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    return e;
}
StmtPtr make_stmt(StmtKind kind, ast::SourcePos pos) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->pos = pos;
    return s;
}

// A row of the binary operator table. A higher `level` binds tighter, and the levels run from 1 to
// 10 without gaps because binary() climbs one at a time and goes to unary() past 10; another tier
// means changing that limit too. `is_word` marks operators spelled as words, which arrive as
// Identifier tokens and not as Punct.
struct BinaryOp {
    std::string_view text;
    int level;
    ast::Op op;
    bool is_word;
};
// clang-format off
constexpr std::array<BinaryOp, 25> AS3C_BINARY_OPS = {{
    {"||", 1, ast::Op::Or, false}, {"&&", 2, ast::Op::And, false},
    {"|", 3, ast::Op::BitOr, false}, {"^", 4, ast::Op::BitXor, false}, {"&", 5, ast::Op::BitAnd, false},
    {"==", 6, ast::Op::Eq, false}, {"!=", 6, ast::Op::Ne, false},
    {"===", 6, ast::Op::StrictEq, false}, {"!==", 6, ast::Op::StrictNe, false},
    {"<", 7, ast::Op::Lt, false}, {">", 7, ast::Op::Gt, false}, {"<=", 7, ast::Op::Le, false},
    {">=", 7, ast::Op::Ge, false}, {"instanceof", 7, ast::Op::InstanceOf, true},
    {"is", 7, ast::Op::Is, true}, {"as", 7, ast::Op::As, true}, {"in", 7, ast::Op::In, true},
    {"<<", 8, ast::Op::Shl, false}, {">>", 8, ast::Op::Shr, false}, {">>>", 8, ast::Op::UShr, false},
    {"+", 9, ast::Op::Add, false}, {"-", 9, ast::Op::Sub, false},
    {"*", 10, ast::Op::Mul, false}, {"/", 10, ast::Op::Div, false}, {"%", 10, ast::Op::Mod, false},
}};
// Maps each assignment operator to the binary operation it combines with, so `+=` is an Assign
// node with Op::Add. Plain `=` has no operation and carries Op::None.
constexpr std::array<std::pair<std::string_view, ast::Op>, 12> AS3C_ASSIGN_OPS = {{
    {"=", ast::Op::None}, {"+=", ast::Op::Add}, {"-=", ast::Op::Sub}, {"*=", ast::Op::Mul},
    {"/=", ast::Op::Div}, {"%=", ast::Op::Mod}, {"<<=", ast::Op::Shl}, {">>=", ast::Op::Shr},
    {">>>=", ast::Op::UShr}, {"&=", ast::Op::BitAnd}, {"|=", ast::Op::BitOr}, {"^=", ast::Op::BitXor},
}};
// clang-format on

class Parser {
public:
    // Takes over the tokens but only views the path, so the path's storage must outlive the
    // parser. The list must not be empty, because peek() falls back to its last token, and the
    // loops below expect that token to be End.
    Parser(std::vector<Token> tokens, std::string_view path) : tokens_(std::move(tokens)), path_(path) {}

    // Holds at most one message, since fail() ignores every call after the first.
    std::vector<std::string> errors;

    // Records the first problem and puts the parser in a failed state it never leaves. Later
    // messages would mostly be consequences of the first, so they are dropped. Nothing is thrown:
    // callers carry on with empty names and placeholder nodes until their loops see `failed_`,
    // which is why each parsing loop has to test it.
    void fail(ast::SourcePos pos, std::string_view message) {
        if (failed_) return;
        failed_ = true;
        errors.push_back(fmt::format("{}:{}:{}: {}", path_, pos.line, pos.column, message));
    }

    ast::File file() {
        ast::File f;
        f.path = std::string(path_);
        // A file is a sequence of packages and nothing else; any other word or sign at this level
        // is an error. Several packages in one file are kept in source order.
        while (!failed_ && peek().kind != TokenKind::End) {
            if (!is_word("package")) {
                fail(peek().pos, "expected 'package'");
                break;
            }
            f.packages.push_back(package());
        }
        return f;
    }

private:
    // --- tokens
    const Token& peek(size_t k = 0) const {
        // Looking past the end gives the last token again, so a lookahead of any distance needs no
        // bounds check at the call.
        size_t i = pos_ + k;
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    // Returns the current token and steps over it, but never steps past the last one: at End,
    // repeated calls keep returning End. The reference stays good after the step because the token
    // list is not resized while parsing.
    const Token& next() {
        const Token& t = peek();
        if (pos_ + 1 < tokens_.size()) ++pos_;
        return t;
    }
    // The kind is compared as well as the text, because a string literal holding `;` has the same
    // text as the sign and must not match it.
    bool is_punct(std::string_view p, size_t k = 0) const {
        return peek(k).kind == TokenKind::Punct && peek(k).text == p;
    }
    bool is_word(std::string_view w, size_t k = 0) const {
        return peek(k).kind == TokenKind::Identifier && peek(k).text == w;
    }
    bool accept_punct(std::string_view p) {
        if (!is_punct(p)) return false;
        next();
        return true;
    }
    bool accept_word(std::string_view w) {
        if (!is_word(w)) return false;
        next();
        return true;
    }
    // Text for the "but found ..." half of a message. parse() searches messages for the wording
    // "end of file" to recognise errors caused by a token list cut short, so that phrase has to
    // stay in step with the search there.
    std::string describe(const Token& t) const {
        switch (t.kind) {
            case TokenKind::End: return "end of file";
            case TokenKind::Identifier: return "'" + t.text + "'";
            case TokenKind::Number: return "number " + t.text;
            case TokenKind::String: return "string";
            case TokenKind::Punct: return "'" + t.text + "'";
        }
        return "token";
    }
    // Does nothing once parsing has failed, so a run of expect calls after an error neither moves
    // the cursor nor adds messages. On a mismatch the offending token is left in place.
    void expect_punct(std::string_view p) {
        if (failed_) return;
        if (!accept_punct(p))
            fail(peek().pos, fmt::format("expected '{}' but found {}", p, describe(peek())));
    }
    void expect_word(std::string_view w) {
        if (failed_) return;
        if (!accept_word(w)) fail(peek().pos, fmt::format("expected '{}' but found {}", w, describe(peek())));
    }
    std::string identifier(std::string_view what = "a name") {
        // An empty string is returned on failure, and also when parsing had already failed.
        // Callers store it without checking, since `failed_` tells them the tree is not usable.
        if (failed_) return {};
        if (peek().kind == TokenKind::Identifier && !is_reserved(peek().text)) return next().text;
        fail(peek().pos, fmt::format("expected {} but found {}", what, describe(peek())));
        return {};
    }
    // Any word (after `.` and `::` keywords are names too).
    std::string any_word() {
        if (failed_) return {};
        if (peek().kind == TokenKind::Identifier) return next().text;
        fail(peek().pos, fmt::format("expected a name but found {}", describe(peek())));
        return {};
    }
    void semicolon() {
        if (failed_) return;
        if (accept_punct(";")) return;
        // A missing semicolon is accepted when the next token starts a new line, closes a block or
        // ends the file. So `a = 1` followed by a line break ends the statement, while `a = 1 b =
        // 2` on one line fails at `b`.
        if (peek().newline_before || is_punct("}") || peek().kind == TokenKind::End) return;
        fail(peek().pos, fmt::format("expected ';' but found {}", describe(peek())));
    }
    // Splits `>>`, `>>>`, `>=`, `>>=` where a type parameter list closes.
    void expect_close_angle() {
        if (failed_) return;
        // The token is edited in place, which is why this reads `tokens_` directly and not through
        // the const peek().
        Token& t = tokens_[pos_];
        // Takes one `>` off a longer token and leaves the rest as the current token, without
        // moving the cursor. In `Vector.<Vector.<int>>` the lexer's `>>` becomes `>` for the inner
        // list, and the outer list then consumes that. With `Vector.<int>= x` the `>=` becomes
        // `=`, so the initialiser is still seen. The column moves by one to keep later error
        // positions right.
        if (t.kind == TokenKind::Punct && t.text.size() > 1 && t.text[0] == '>') {
            t.text.erase(0, 1);
            ++t.pos.column;
            return;
        }
        expect_punct(">");
    }

    // Counts one level of recursion for as long as it lives. A parenthesised expression passes
    // through assignment(), unary() and member_expr(), so each pair of parentheses costs three
    // levels: directly in a method's body, 98 nested pairs reach 298 and are accepted, while 99
    // reach 301 and fail. The count is raised even when the limit is hit, so the destructor's
    // decrement always matches. Functions that recurse must hold a guard somewhere on the cycle.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser) {
            if (++p.depth_ > MAX_NESTING) p.fail(p.peek().pos, "nesting too deep");
        }
        ~DepthGuard() { --p.depth_; }
    };

    // --- declarations
    std::string dotted_name() {
        // The first part must not be a reserved word, but later parts may be. The loop takes a dot
        // only when a word follows it, and `.<` is a token of its own, so `Vector.<int>` gives the
        // name `Vector` and leaves the type parameter to type().
        std::string name = identifier();
        while (!failed_ && is_punct(".") && peek(1).kind == TokenKind::Identifier) {
            next();
            name += ".";
            name += next().text;
        }
        return name;
    }

    ast::Package package() {
        ast::Package pkg;
        // The caller has checked that the current token is `package`, so it is consumed here
        // without a test.
        pkg.pos = next().pos;
        // The name is optional: `package {` leaves it empty, which stands for the unnamed package.
        if (peek().kind == TokenKind::Identifier) pkg.name = dotted_name();
        expect_punct("{");
        while (!failed_ && !is_punct("}")) {
            if (peek().kind == TokenKind::End) {
                fail(peek().pos, "expected '}' at the end of the package");
                break;
            }
            if (accept_word("import")) {
                // Imports are kept as dotted text. `import flash.display.*` builds `flash`, then
                // `flash.display`, then `flash.display.*`, and the star ends the name because
                // nothing may follow it.
                std::string name = identifier();
                while (!failed_ && accept_punct(".")) {
                    if (accept_punct("*")) {
                        name += ".*";
                        break;
                    }
                    name += "." + any_word();
                }
                pkg.imports.push_back(name);
                semicolon();
                continue;
            }
            if (is_word("use") && is_word("namespace", 1)) {
                next();
                next();
                pkg.open_namespaces.push_back(identifier("a namespace name"));
                semicolon();
                continue;
            }
            if (accept_punct(";")) continue;
            // Directives come before attributes, and both are read before it is known what they
            // belong to. They are then handed to the class or the member, so this order is the
            // only one accepted in the source.
            std::vector<ast::Directive> directives = directive_list();
            ast::Attributes attrs = attributes();
            if (failed_) break;
            if (is_word("class") || is_word("interface")) {
                pkg.classes.push_back(class_def(std::move(directives), attrs));
            } else if (is_word("function") || is_word("var") || is_word("const") || is_word("namespace")) {
                member(directives, attrs, "", pkg.members);
            } else {
                fail(peek().pos, fmt::format("expected a definition but found {}", describe(peek())));
            }
        }
        expect_punct("}");
        return pkg;
    }

    // Reads zero or more `[Name(...)]` groups. Values are stored as text whatever their token
    // kind, so a string `"5"` and a number `5` look the same afterwards. A value without a key
    // leaves `key` empty.
    std::vector<ast::Directive> directive_list() {
        std::vector<ast::Directive> out;
        while (!failed_ && is_punct("[")) {
            ast::Directive d;
            d.pos = next().pos;
            d.name = identifier("a directive name");
            if (accept_punct("(")) {
                while (!failed_ && !is_punct(")")) {
                    ast::DirectiveArg arg;
                    // A word is a key only when `=` follows it; otherwise the same word is taken
                    // as a value below. `[Name(a=1, b)]` gives the pair `a`, `1` and then the bare
                    // value `b`.
                    if (peek().kind == TokenKind::Identifier && is_punct("=", 1)) {
                        arg.key = next().text;
                        next();
                    }
                    const Token& v = peek();
                    if (v.kind == TokenKind::String || v.kind == TokenKind::Number ||
                        v.kind == TokenKind::Identifier) {
                        arg.value = next().text;
                    } else if (v.kind == TokenKind::Punct && v.text == "-" &&
                               peek(1).kind == TokenKind::Number) {
                        // The lexer gives the sign and the digits as two tokens, so they are
                        // joined here: `-` and `1` become the text `-1`. A minus before anything
                        // but a number is an error.
                        next();
                        arg.value = "-" + next().text;
                    } else {
                        fail(v.pos, fmt::format("expected a directive argument but found {}", describe(v)));
                        break;
                    }
                    d.args.push_back(std::move(arg));
                    if (!accept_punct(",")) break;
                }
                expect_punct(")");
            }
            expect_punct("]");
            out.push_back(std::move(d));
        }
        return out;
    }

    static bool is_definition_word(std::string_view w) {
        return w == "function" || w == "var" || w == "const" || w == "class" || w == "interface" ||
               w == "namespace";
    }
    static bool is_attribute_word(std::string_view w) {
        return w == "public" || w == "private" || w == "protected" || w == "internal" || w == "static" ||
               w == "final" || w == "override" || w == "native" || w == "dynamic";
    }

    ast::Attributes attributes() {
        ast::Attributes a;
        a.pos = peek().pos;
        bool has_access = false;
        // All namespace-like attributes go through this lambda, so `public private` and `public`
        // next to a user-defined namespace are both refused. The other attributes are plain flags
        // and may be repeated.
        auto set_access = [&](ast::Access access, std::string ns) {
            if (has_access) fail(peek().pos, "more than one namespace attribute");
            has_access = true;
            a.access = access;
            a.ns_name = std::move(ns);
        };
        while (!failed_ && peek().kind == TokenKind::Identifier) {
            // This reference is read before next() is called at the bottom of the loop; the name
            // of a user-defined namespace is copied out of it when it is passed on.
            const std::string& w = peek().text;
            // `namespace N = ...` is a definition; `namespace` alone before a
            // definition word is not an attribute either.
            if (w == "namespace" && peek(1).kind == TokenKind::Identifier &&
                !is_definition_word(peek(1).text))
                break;
            if (w == "public") {
                set_access(ast::Access::Public, "");
            } else if (w == "private") {
                set_access(ast::Access::Private, "");
            } else if (w == "protected") {
                set_access(ast::Access::Protected, "");
            } else if (w == "internal") {
                set_access(ast::Access::Internal, "");
            } else if (w == "static") {
                a.is_static = true;
            } else if (w == "final") {
                a.is_final = true;
            } else if (w == "override") {
                a.is_override = true;
            } else if (w == "native") {
                a.is_native = true;
            } else if (w == "dynamic") {
                a.is_dynamic = true;
            } else if (!is_reserved(w) && !is_definition_word(w) && peek(1).kind == TokenKind::Identifier &&
                       !peek(1).newline_before &&
                       (is_definition_word(peek(1).text) || is_attribute_word(peek(1).text))) {
                // A plain word counts as a namespace attribute only when a definition or attribute
                // word follows on the same line. In `my_ns override function f()` the word `my_ns`
                // qualifies because `override` follows. In a class body, `foo` on its own line
                // before `var x` does not, and is left to be read as a statement.
                set_access(ast::Access::Namespace, w);
            } else {
                break;
            }
            next();
        }
        return a;
    }

    ast::ClassDef class_def(std::vector<ast::Directive> directives, const ast::Attributes& attrs) {
        ast::ClassDef c;
        c.pos = peek().pos;
        // Consumes `class` or `interface`; the caller has checked that it is one of the two.
        c.is_interface = next().text == "interface";
        c.attributes = attrs;
        c.directives = std::move(directives);
        c.name = identifier("a class name");
        if (accept_word("extends")) {
            if (c.is_interface) {
                // An interface may extend several others, and they go into `implements`, so
                // `extends` stays unset for interfaces. Code that wants the parents of an
                // interface must look there.
                do c.implements.push_back(type());
                while (!failed_ && accept_punct(","));
            } else {
                c.extends = type();
            }
        }
        if (!c.is_interface && accept_word("implements")) {
            do c.implements.push_back(type());
            while (!failed_ && accept_punct(","));
        }
        expect_punct("{");
        while (!failed_ && !is_punct("}")) {
            if (peek().kind == TokenKind::End) {
                fail(peek().pos, "expected '}' at the end of the class");
                break;
            }
            if (accept_punct(";")) continue;
            // Remembering the start shows whether any directive or attribute was consumed. If none
            // was and no definition follows, the text is a statement of the class's static
            // initialiser. If some was, a definition had to follow, because a statement cannot
            // carry attributes.
            size_t start = pos_;
            // A `[` at this point is always read as a directive, so a statement directly in a
            // class body cannot begin with an array literal.
            std::vector<ast::Directive> ds = directive_list();
            ast::Attributes a = attributes();
            if (failed_) break;
            if (is_word("function") || is_word("var") || is_word("const") || is_word("namespace")) {
                member(ds, a, c.name, c.members);
            } else if (pos_ == start) {
                if (c.is_interface) {
                    fail(peek().pos,
                         fmt::format("expected a method declaration but found {}", describe(peek())));
                    break;
                }
                // Loose statements are collected in source order, apart from the members. A `use
                // namespace` inside a class body arrives here too, as a UseNamespace statement.
                c.static_init.push_back(statement());
            } else {
                fail(peek().pos, fmt::format("expected a definition but found {}", describe(peek())));
            }
        }
        expect_punct("}");
        return c;
    }

    // Reads one definition after its attributes and appends the result to `out`. A single call may
    // append several members, since `var a, b` declares two. `class_name` is empty for package
    // members, which keeps a package function from being taken for a constructor.
    void member(const std::vector<ast::Directive>& directives, const ast::Attributes& attrs,
                std::string_view class_name, std::vector<ast::Member>& out) {
        ast::SourcePos pos = peek().pos;
        std::string w = next().text;
        if (w == "namespace") {
            ast::Member m;
            m.kind = ast::MemberKind::Namespace;
            m.pos = pos;
            m.attributes = attrs;
            m.directives = directives;
            m.name = identifier("a namespace name");
            if (accept_punct("=")) {
                if (peek().kind != TokenKind::String) {
                    fail(peek().pos, "expected the namespace's URI string");
                    return;
                }
                // The URI is optional; without `=` it stays empty and the member is still
                // recorded.
                m.uri = next().text;
            }
            semicolon();
            out.push_back(std::move(m));
            return;
        }
        if (w == "var" || w == "const") {
            // Every name in the list gets its own member with a copy of the same attributes and
            // directives. `private var a:int = 1, b` gives two private members, and only the first
            // has a type and a value.
            do {
                ast::Member m;
                m.kind = w == "var" ? ast::MemberKind::Var : ast::MemberKind::Const;
                m.pos = peek().pos;
                m.attributes = attrs;
                m.directives = directives;
                m.name = identifier();
                if (accept_punct(":")) m.type = type();
                // An initialiser is read with assignment() and not expression(), because here a
                // comma starts the next variable and is not the comma operator.
                if (accept_punct("=")) m.init = assignment(false);
                out.push_back(std::move(m));
            } while (!failed_ && accept_punct(","));
            semicolon();
            return;
        }
        ast::Member m;
        m.kind = ast::MemberKind::Method;
        m.pos = pos;
        m.attributes = attrs;
        m.directives = directives;
        // `get` and `set` mark an accessor only when another word follows. `function get length()`
        // is a getter called `length`, while `function get()` is an ordinary method called `get`,
        // because a parenthesis comes next.
        if ((is_word("get") || is_word("set")) && peek(1).kind == TokenKind::Identifier) {
            m.kind = next().text == "get" ? ast::MemberKind::Getter : ast::MemberKind::Setter;
        }
        m.name = any_word();
        // A constructor is recognised only by sharing its class's name. An accessor of that name
        // keeps its own kind.
        if (m.kind == ast::MemberKind::Method && !class_name.empty() && m.name == class_name)
            m.kind = ast::MemberKind::Constructor;
        // A missing body is allowed for any declared function here, whether or not it is native or
        // in an interface. The parser does not check that against the attributes.
        m.function = function_rest(m.name, pos, true);
        out.push_back(std::move(m));
    }

    // After `function [name]`: the signature and the body (or, where
    // `allow_no_body`, the semicolon that stands for none).
    std::unique_ptr<ast::Function> function_rest(std::string name, ast::SourcePos pos, bool allow_no_body) {
        auto f = std::make_unique<ast::Function>();
        f->name = std::move(name);
        f->pos = pos;
        expect_punct("(");
        while (!failed_ && !is_punct(")")) {
            if (accept_punct("...")) {
                // Only the name of the rest parameter is kept. A type after it must be well formed
                // but is then discarded.
                f->signature.rest = identifier("a parameter name");
                if (accept_punct(":")) type();
                if (!is_punct(")")) fail(peek().pos, "the rest parameter must be the last");
                break;
            }
            ast::Param p;
            p.pos = peek().pos;
            p.name = identifier("a parameter name");
            if (accept_punct(":")) p.type = type();
            if (accept_punct("=")) {
                // Default values may not be followed by a required parameter: `(a = 1, b)` fails
                // at `b`. Looking at the previous parameter alone is enough, since the same rule
                // was applied to those before it.
                p.default_value = assignment(false);
            } else if (!f->signature.params.empty() && f->signature.params.back().default_value) {
                fail(p.pos, "a required parameter after an optional one");
            }
            f->signature.params.push_back(std::move(p));
            // Leaving the loop when no comma follows lets the `)` check below report a missing
            // separator. After a comma the loop condition is tested again, so a trailing comma
            // before `)` is accepted.
            if (!accept_punct(",")) break;
        }
        expect_punct(")");
        if (accept_punct(":")) f->signature.return_type = type();
        if (failed_) return f;
        if (is_punct("{")) {
            // `body` stays unset when there is only a semicolon, so a function without a body can
            // be told from one with an empty `{}`.
            f->body = block();
        } else if (allow_no_body) {
            semicolon();
        } else {
            fail(peek().pos, fmt::format("expected '{{' but found {}", describe(peek())));
        }
        return f;
    }

    // `*` and `void` are complete types and return at once, without parameters. Other names may
    // have one type parameter, which can itself be parameterised; the guard bounds that recursion.
    ast::TypeRef type() {
        ast::TypeRef t;
        t.pos = peek().pos;
        if (failed_) return t;
        if (accept_punct("*")) {
            t.name = "*";
            return t;
        }
        if (accept_word("void")) {
            t.name = "void";
            return t;
        }
        DepthGuard guard(*this);
        t.name = dotted_name();
        if (accept_punct(".<")) {
            t.params.push_back(type());
            expect_close_angle();
        }
        return t;
    }

    // --- statements
    ast::Block block() {
        ast::Block b;
        b.pos = peek().pos;
        expect_punct("{");
        while (!failed_ && !is_punct("}")) {
            if (peek().kind == TokenKind::End) {
                fail(peek().pos, "expected '}' at the end of the block");
                break;
            }
            b.statements.push_back(statement());
        }
        expect_punct("}");
        return b;
    }

    // `var a:T = e, b` after the keyword.
    std::vector<ast::VarBinding> bindings(bool no_in) {
        // Shared by `var` statements and `for` headers. With `no_in` set, an initialiser stops
        // before the word `in` and does not take it as an operator, so for_statement() can find
        // it.
        std::vector<ast::VarBinding> out;
        do {
            ast::VarBinding b;
            b.pos = peek().pos;
            b.name = identifier();
            if (accept_punct(":")) b.type = type();
            if (accept_punct("=")) b.init = assignment(no_in);
            out.push_back(std::move(b));
        } while (!failed_ && accept_punct(","));
        return out;
    }

    StmtPtr statement() {
        DepthGuard guard(*this);
        // `t`, and `w` below, keep referring to the statement's first token after next() has moved
        // on. That is why the branches can still ask which of two words they matched, as with
        // `var` and `const`.
        const Token& t = peek();
        ast::SourcePos pos = t.pos;
        if (failed_) return make_stmt(StmtKind::Empty, pos);
        if (t.kind == TokenKind::Punct) {
            // A brace at the start of a statement opens a block, so an object literal can appear
            // only further inside an expression, for example within parentheses.
            if (t.text == "{") {
                auto s = make_stmt(StmtKind::Block, pos);
                s->block = block();
                return s;
            }
            if (t.text == ";") {
                next();
                return make_stmt(StmtKind::Empty, pos);
            }
        }
        if (t.kind == TokenKind::Identifier) {
            const std::string& w = t.text;
            if (w == "var" || w == "const") {
                next();
                auto s = make_stmt(StmtKind::Var, pos);
                s->is_const = w == "const";
                s->bindings = bindings(false);
                semicolon();
                return s;
            }
            if (w == "if") {
                next();
                auto s = make_stmt(StmtKind::If, pos);
                s->expr = paren_expr();
                s->body.push_back(statement());
                // An `if` has exactly two entries in `body`: the statement for true, then the one
                // for `else`, null when there is none. Because `else` is tried right after the
                // inner statement, it belongs to the nearest `if` before it.
                s->body.push_back(accept_word("else") ? statement() : nullptr);
                return s;
            }
            if (w == "while") {
                next();
                auto s = make_stmt(StmtKind::While, pos);
                s->expr = paren_expr();
                s->body.push_back(statement());
                return s;
            }
            if (w == "do") {
                next();
                auto s = make_stmt(StmtKind::DoWhile, pos);
                s->body.push_back(statement());
                expect_word("while");
                s->expr = paren_expr();
                // The semicolon after `do ... while (...)` is optional even when more code follows
                // on the same line, so semicolon() is not used.
                if (!failed_) accept_punct(";");
                return s;
            }
            if (w == "for") return for_statement();
            if (w == "return") {
                next();
                auto s = make_stmt(StmtKind::Return, pos);
                // The value must start on the same line. `return` followed by a line break and `x`
                // is a return without a value, and `x` becomes a statement of its own. `throw`
                // below has no such exception, because it needs a value.
                if (!is_punct(";") && !is_punct("}") && !peek().newline_before &&
                    peek().kind != TokenKind::End)
                    s->expr = expression(false);
                semicolon();
                return s;
            }
            if (w == "throw") {
                next();
                auto s = make_stmt(StmtKind::Throw, pos);
                s->expr = expression(false);
                semicolon();
                return s;
            }
            if (w == "try") return try_statement();
            if (w == "break" || w == "continue") {
                next();
                auto s = make_stmt(w == "break" ? StmtKind::Break : StmtKind::Continue, pos);
                // A label must be on the same line and not be reserved, so `break` at the end of a
                // line does not swallow the first word of the next statement.
                if (peek().kind == TokenKind::Identifier && !peek().newline_before &&
                    !is_reserved(peek().text))
                    s->label = next().text;
                semicolon();
                return s;
            }
            if (w == "switch") return switch_statement();
            // Only a function with a name is a declaration statement. `function (` falls through
            // to the expression case and becomes a function expression.
            if (w == "function" && peek(1).kind == TokenKind::Identifier) {
                next();
                auto s = make_stmt(StmtKind::Function, pos);
                std::string name = identifier("a function name");
                s->function = function_rest(name, pos, false);
                return s;
            }
            if (w == "use" && is_word("namespace", 1)) {
                next();
                next();
                auto s = make_stmt(StmtKind::UseNamespace, pos);
                s->label = identifier("a namespace name");
                semicolon();
                return s;
            }
            if (w == "with") {
                fail(pos, "'with' is not supported");
                return make_stmt(StmtKind::Empty, pos);
            }
            // Placed after the keyword tests and limited to unreserved words, so `default:` in a
            // switch is not taken for a label. A qualified name such as `ns::x` does not match,
            // because `::` is a single token.
            if (!is_reserved(w) && is_punct(":", 1)) {
                auto s = make_stmt(StmtKind::Labeled, pos);
                s->label = next().text;
                next();
                s->body.push_back(statement());
                return s;
            }
        }
        auto s = make_stmt(StmtKind::Expr, pos);
        s->expr = expression(false);
        semicolon();
        return s;
    }

    ExprPtr paren_expr() {
        expect_punct("(");
        ExprPtr e = expression(false);
        expect_punct(")");
        return e;
    }

    // Reads the three loop forms that begin with `for`. The start of the header is parsed before
    // the form is known, so it is held in `binds` or `target` until either `in` or a semicolon
    // decides. In the plain form it moves into `init`.
    StmtPtr for_statement() {
        ast::SourcePos pos = next().pos;
        bool each = accept_word("each");
        expect_punct("(");
        StmtPtr init;
        ExprPtr target;
        std::vector<ast::VarBinding> binds;
        bool is_var = false;
        if (is_word("var") || is_word("const")) {
            ast::SourcePos var_pos = peek().pos;
            bool is_const = next().text == "const";
            // The header is read with `no_in` set. Otherwise `for (k in o)` would be read as the
            // single test `k in o`, and the loop would lose both its variable and its object.
            binds = bindings(true);
            is_var = true;
            if (!is_word("in")) {
                init = make_stmt(StmtKind::Var, var_pos);
                init->is_const = is_const;
                init->bindings = std::move(binds);
            }
        } else if (!is_punct(";")) {
            ast::SourcePos expr_pos = peek().pos;
            target = expression(true);
            if (!is_word("in")) {
                init = make_stmt(StmtKind::Expr, expr_pos);
                init->expr = std::move(target);
            }
        }
        if (failed_) return make_stmt(StmtKind::Empty, pos);
        if (accept_word("in")) {
            auto s = make_stmt(each ? StmtKind::ForEach : StmtKind::ForIn, pos);
            if (is_var) {
                // `for (var k in o)` passes. Two variables, or a value as in `var k = 0 in o`, are
                // refused, so consumers can rely on `bindings` having a single entry when `target`
                // is null.
                if (binds.size() != 1 || binds[0].init) {
                    fail(pos, "a for-in loop declares exactly one variable, without a value");
                    return s;
                }
                s->bindings = std::move(binds);
            } else {
                // Each pass of the loop assigns to the target, so it must be something that can be
                // assigned to. A member reached through `super` is refused here, although a plain
                // assignment accepts it.
                if (!target || (target->kind != ExprKind::Identifier && target->kind != ExprKind::Member &&
                                target->kind != ExprKind::Index)) {
                    fail(pos, "the target of a for-in loop must be a variable or a property");
                    return s;
                }
                s->target = std::move(target);
            }
            s->expr = expression(false);
            expect_punct(")");
            s->body.push_back(statement());
            return s;
        }
        // Once `each` has been read, only the `in` form is valid; a header with semicolons is
        // refused.
        if (each) {
            fail(peek().pos, fmt::format("expected 'in' but found {}", describe(peek())));
            return make_stmt(StmtKind::Empty, pos);
        }
        auto s = make_stmt(StmtKind::For, pos);
        expect_punct(";");
        // Either part may be left out, and its pointer then stays null. `for (;;)` has no start,
        // no test and no update.
        if (!is_punct(";")) s->expr = expression(false);
        expect_punct(";");
        if (!is_punct(")")) s->update = expression(false);
        expect_punct(")");
        // The loop body is at index 0 and the starting statement at index 1, which is null if
        // absent. The order differs from the source, and dump_stmt() relies on it.
        s->body.push_back(statement());
        s->body.push_back(std::move(init));
        return s;
    }

    StmtPtr try_statement() {
        auto s = make_stmt(StmtKind::Try, next().pos);
        s->block = block();
        while (!failed_ && is_word("catch")) {
            ast::CatchClause c;
            c.pos = next().pos;
            expect_punct("(");
            c.name = identifier("a catch variable");
            if (accept_punct(":")) {
                ast::TypeRef t = type();
                // A type for which is_any() holds is not stored, so such a clause looks the same
                // as `catch (e)`, and later code has one case to handle instead of two.
                if (!t.is_any()) c.type = std::move(t);
            }
            expect_punct(")");
            c.body = block();
            s->catches.push_back(std::move(c));
        }
        if (accept_word("finally")) s->finally = block();
        // A `try` needs at least one handler, but `finally` alone is enough.
        if (!failed_ && s->catches.empty() && !s->finally)
            fail(peek().pos, fmt::format("expected 'catch' or 'finally' but found {}", describe(peek())));
        return s;
    }

    StmtPtr switch_statement() {
        auto s = make_stmt(StmtKind::Switch, next().pos);
        s->expr = paren_expr();
        expect_punct("{");
        bool has_default = false;
        while (!failed_ && !is_punct("}")) {
            // Cases keep their source order, and `default` is the entry whose `test` is null,
            // wherever it stands. A label directly followed by another gives an entry with an
            // empty body: `case 1: case 2: f();` makes two entries, and only the second holds the
            // call.
            ast::SwitchCase c;
            c.pos = peek().pos;
            if (accept_word("case")) {
                c.test = expression(false);
            } else if (accept_word("default")) {
                if (has_default) fail(c.pos, "more than one 'default' in a switch");
                has_default = true;
            } else {
                fail(peek().pos, fmt::format("expected 'case' or 'default' but found {}", describe(peek())));
                break;
            }
            expect_punct(":");
            // Case bodies have no braces, so one ends at the next `case`, `default` or closing
            // brace. The End test inside is needed because none of these would appear in a file
            // that is cut short.
            while (!failed_ && !is_word("case") && !is_word("default") && !is_punct("}")) {
                if (peek().kind == TokenKind::End) {
                    fail(peek().pos, "expected '}' at the end of the switch");
                    break;
                }
                c.body.push_back(statement());
            }
            s->cases.push_back(std::move(c));
        }
        expect_punct("}");
        return s;
    }

    // --- expressions
    ExprPtr expression(bool no_in) {
        // The comma operator is the loosest level. A Comma node is made only when a comma is
        // present, so `a` returns the plain node and `a, b` a Comma with two children. Places
        // where commas separate items call assignment() instead.
        ast::SourcePos pos = peek().pos;
        ExprPtr first = assignment(no_in);
        if (!is_punct(",")) return first;
        auto comma = make_expr(ExprKind::Comma, pos);
        comma->children.push_back(std::move(first));
        while (!failed_ && accept_punct(",")) comma->children.push_back(assignment(no_in));
        return comma;
    }

    // Parses the left side as an ordinary expression and checks whether it can be assigned to only
    // after an operator is found. `a + b = c` therefore fails at the `=`, because its left side is
    // a Binary node.
    ExprPtr assignment(bool no_in) {
        DepthGuard guard(*this);
        ast::SourcePos pos = peek().pos;
        ExprPtr left = conditional(no_in);
        if (failed_ || peek().kind != TokenKind::Punct) return left;
        for (const auto& [text, op] : AS3C_ASSIGN_OPS) {
            if (peek().text != text) continue;
            if (!left || (left->kind != ExprKind::Identifier && left->kind != ExprKind::Member &&
                          left->kind != ExprKind::Index && left->kind != ExprKind::SuperMember)) {
                fail(peek().pos, "the left side of an assignment must be a variable or a property");
                return left;
            }
            next();
            auto e = make_expr(ExprKind::Assign, pos);
            e->op = op;
            e->children.push_back(std::move(left));
            // Recursing on the right groups chains to the right: `a = b = c` becomes an Assign to
            // `a` whose value is the Assign to `b`. `no_in` is passed along so that the rule for
            // loop headers holds in the value too.
            e->children.push_back(assignment(no_in));
            return e;
        }
        return left;
    }

    ExprPtr conditional(bool no_in) {
        ast::SourcePos pos = peek().pos;
        ExprPtr test = binary(1, no_in);
        if (failed_ || !accept_punct("?")) return test;
        auto e = make_expr(ExprKind::Conditional, pos);
        e->children.push_back(std::move(test));
        // The middle part stands between `?` and `:`, where `in` cannot be confused with a loop
        // header, so it is allowed again. The last part takes a whole assignment, so `a ? b : c ?
        // d : e` nests to the right, and `a ? b : c = d` assigns inside the last branch.
        e->children.push_back(assignment(false));
        expect_punct(":");
        e->children.push_back(assignment(no_in));
        return e;
    }

    const BinaryOp* binary_op(bool no_in) const {
        const Token& t = peek();
        // Strings and numbers are ruled out first, so a literal `"in"` or `"+"` is not mistaken
        // for an operator.
        if (t.kind != TokenKind::Punct && t.kind != TokenKind::Identifier) return nullptr;
        for (const auto& b : AS3C_BINARY_OPS) {
            if (b.text != t.text || b.is_word != (t.kind == TokenKind::Identifier)) continue;
            // Only `in` is hidden in a loop header; the other operators of its level, such as `<`
            // and `is`, still work. Parentheses and brackets parse their contents with `no_in`
            // off, so `in` works inside them.
            if (no_in && b.op == ast::Op::In) return nullptr;
            return &b;
        }
        return nullptr;
    }

    // Parses operators of one level, with operands from the next tighter one. For `a + b * c - d`
    // at level 9, the left side is `a`, then `+` takes `b * c` from level 10, and the loop makes
    // that sum the left side of `- d`. Looping instead of recursing groups equal levels to the
    // left, and long chains do not add to the nesting count. Each node of a chain has the position
    // of its first operand.
    ExprPtr binary(int level, bool no_in) {
        if (level > 10) return unary();
        ast::SourcePos pos = peek().pos;
        ExprPtr left = binary(level + 1, no_in);
        while (!failed_) {
            const BinaryOp* b = binary_op(no_in);
            if (!b || b->level != level) break;
            next();
            // `&&` and `||` get a kind of their own, because their right side may not be evaluated
            // and so they cannot be handled like the other operators.
            bool logical = b->op == ast::Op::And || b->op == ast::Op::Or;
            auto e = make_expr(logical ? ExprKind::Logical : ExprKind::Binary, pos);
            e->op = b->op;
            e->children.push_back(std::move(left));
            e->children.push_back(binary(level + 1, no_in));
            left = std::move(e);
        }
        return left;
    }

    ExprPtr unary() {
        DepthGuard guard(*this);
        const Token& t = peek();
        ast::SourcePos pos = t.pos;
        if (failed_) return make_expr(ExprKind::Undefined, pos);
        // The operand is another unary expression, so prefixes stack, and they bind tighter than
        // any binary operator: `-a * b` is `(-a) * b`. A postfix operator binds tighter still, so
        // `-x++` negates the result of `x++`.
        auto prefix = [&](ExprKind kind, ast::Op op) {
            next();
            auto e = make_expr(kind, pos);
            e->op = op;
            e->children.push_back(unary());
            return e;
        };
        if (t.kind == TokenKind::Punct) {
            if (t.text == "!") return prefix(ExprKind::Unary, ast::Op::Not);
            if (t.text == "~") return prefix(ExprKind::Unary, ast::Op::BitNot);
            if (t.text == "-") return prefix(ExprKind::Unary, ast::Op::Neg);
            if (t.text == "+") return prefix(ExprKind::Unary, ast::Op::Plus);
            if (t.text == "++" || t.text == "--") {
                auto e = prefix(ExprKind::IncDec, t.text == "++" ? ast::Op::PreInc : ast::Op::PreDec);
                check_increment_target(*e);
                return e;
            }
        } else if (t.kind == TokenKind::Identifier) {
            if (t.text == "typeof") return prefix(ExprKind::TypeOf, ast::Op::None);
            if (t.text == "void") return prefix(ExprKind::Void, ast::Op::None);
            if (t.text == "delete") {
                auto e = prefix(ExprKind::Delete, ast::Op::None);
                const Expr* c = e->children[0].get();
                // `delete` accepts `o.x` and `o[k]` but not a plain variable. The failure flag is
                // tested first, because after an error the operand is only a placeholder.
                if (!failed_ && c->kind != ExprKind::Member && c->kind != ExprKind::Index)
                    fail(pos, "'delete' needs a property");
                return e;
            }
        }
        ExprPtr e = postfix();
        // A postfix operator must be on the same line as its operand. `a` followed by a line break
        // and `++b` is therefore two statements, and not `a++` followed by `b`.
        if (!failed_ && (is_punct("++") || is_punct("--")) && !peek().newline_before) {
            auto inc = make_expr(ExprKind::IncDec, pos);
            inc->op = next().text == "++" ? ast::Op::PostInc : ast::Op::PostDec;
            inc->children.push_back(std::move(e));
            check_increment_target(*inc);
            return inc;
        }
        return e;
    }

    // Accepts the same four kinds as the left side of an assignment, since both operators write
    // back to their operand.
    void check_increment_target(const Expr& e) {
        if (failed_) return;
        ExprKind k = e.children[0]->kind;
        if (k != ExprKind::Identifier && k != ExprKind::Member && k != ExprKind::Index &&
            k != ExprKind::SuperMember)
            fail(e.pos, "'++' and '--' need a variable or a property");
    }

    std::vector<ExprPtr> arguments() {
        std::vector<ExprPtr> args;
        expect_punct("(");
        while (!failed_ && !is_punct(")")) {
            // Arguments are read with assignment(), so `f(a, b)` has two arguments and `f((a, b))`
            // has one. A trailing comma is accepted, as in parameter lists.
            args.push_back(assignment(false));
            if (!accept_punct(",")) break;
        }
        expect_punct(")");
        return args;
    }

    ExprPtr postfix() { return member_expr(true); }

    // Reads a primary, `new` or `super` expression and then any number of suffixes. `allow_call`
    // is false only for the class operand of `new`, where an opening parenthesis belongs to `new`
    // and not to a call.
    ExprPtr member_expr(bool allow_call) {
        DepthGuard guard(*this);
        ast::SourcePos pos = peek().pos;
        ExprPtr e;
        if (is_word("new")) {
            next();
            if (accept_punct("<")) {
                e = make_expr(ExprKind::VectorLit, pos);
                // `new <int>[1, 2]` is a vector literal: `type` holds the element type and the
                // children are the elements. Unlike an array literal, it has no holes.
                e->type = type();
                expect_close_angle();
                expect_punct("[");
                while (!failed_ && !is_punct("]")) {
                    e->children.push_back(assignment(false));
                    if (!accept_punct(",")) break;
                }
                expect_punct("]");
            } else {
                e = make_expr(ExprKind::New, pos);
                // The first child is the class, and the rest are the arguments. In `new
                // a.B(x).f()` the inner call stops at the first parenthesis with `a.B`, `x`
                // becomes the argument, and the suffix loop below applies `.f` and its call to the
                // new object. Without parentheses the node has only the class.
                e->children.push_back(member_expr(false));
                if (is_punct("(")) {
                    for (auto& a : arguments()) e->children.push_back(std::move(a));
                }
            }
        } else if (is_word("super")) {
            next();
            // `super(...)` is a node of its own. `super.f(x)` is read as a SuperMember first, and
            // the suffix loop then wraps it in an ordinary Call.
            if (is_punct("(")) {
                e = make_expr(ExprKind::SuperCall, pos);
                e->children = arguments();
            } else {
                expect_punct(".");
                e = make_expr(ExprKind::SuperMember, pos);
                qualified_name(*e);
            }
        } else {
            e = primary();
        }
        while (!failed_) {
            // A suffix's node starts where the whole expression does.
            ast::SourcePos at = pos;
            if (accept_punct(".")) {
                auto m = make_expr(ExprKind::Member, at);
                // Each suffix wraps what has been read so far, so `a.b[c]` becomes an Index whose
                // first child is the Member `a.b`.
                m->children.push_back(std::move(e));
                qualified_name(*m);
                e = std::move(m);
            } else if (accept_punct(".<")) {
                auto m = make_expr(ExprKind::ApplyType, at);
                m->children.push_back(std::move(e));
                m->type = type();
                expect_close_angle();
                e = std::move(m);
            } else if (accept_punct("[")) {
                auto m = make_expr(ExprKind::Index, at);
                m->children.push_back(std::move(e));
                m->children.push_back(expression(false));
                expect_punct("]");
                e = std::move(m);
            } else if (allow_call && is_punct("(")) {
                auto m = make_expr(ExprKind::Call, at);
                m->children.push_back(std::move(e));
                for (auto& a : arguments()) m->children.push_back(std::move(a));
                e = std::move(m);
            } else {
                break;
            }
        }
        return e;
    }

    // `name` or `ns::name` into `e`.
    void qualified_name(Expr& e) {
        if (is_punct("@")) {
            fail(peek().pos, "XML attribute names are not supported");
            return;
        }
        // Read with any_word(), so reserved words work as property names: `o.default` is valid.
        // Only after `::` is it known that the first word was the namespace.
        std::string first = any_word();
        if (accept_punct("::")) {
            e.ns_name = std::move(first);
            e.name = any_word();
        } else {
            e.name = std::move(first);
        }
    }

    // Reads the smallest expressions. On an error it returns an Undefined node and not null, so
    // callers can look at the kind of the result without a null test.
    ExprPtr primary() {
        const Token& t = peek();
        ast::SourcePos pos = t.pos;
        switch (t.kind) {
            case TokenKind::End:
                fail(pos, "unexpected end of file");
                return make_expr(ExprKind::Undefined, pos);
            case TokenKind::Number: {
                auto e = make_expr(ExprKind::Number, pos);
                e->number = t.number;
                e->is_integer = t.is_integer;
                next();
                return e;
            }
            case TokenKind::String: {
                auto e = make_expr(ExprKind::String, pos);
                e->text = next().text;
                return e;
            }
            case TokenKind::Punct: break;
            case TokenKind::Identifier: {
                const std::string& w = t.text;
                // `undefined` is not a reserved word, so it could be declared as a name, but used
                // as an expression it is treated here as a literal. After a dot it is still an
                // ordinary name.
                if (w == "true" || w == "false" || w == "null" || w == "undefined" || w == "this") {
                    ExprKind k = w == "true"    ? ExprKind::True
                                 : w == "false" ? ExprKind::False
                                 : w == "null"  ? ExprKind::Null
                                 : w == "this"  ? ExprKind::This
                                                : ExprKind::Undefined;
                    next();
                    return make_expr(k, pos);
                }
                if (w == "function") {
                    next();
                    auto e = make_expr(ExprKind::FunctionExpr, pos);
                    std::string name;
                    // The name of a function expression is optional. A body is required, hence the
                    // false passed below.
                    if (peek().kind == TokenKind::Identifier && !is_reserved(peek().text)) name = next().text;
                    e->function = function_rest(name, pos, false);
                    if (e->function) e->function->is_expression = true;
                    return e;
                }
                if (is_reserved(w)) {
                    fail(pos, fmt::format("unexpected '{}'", w));
                    return make_expr(ExprKind::Undefined, pos);
                }
                auto e = make_expr(ExprKind::Identifier, pos);
                std::string first = next().text;
                if (accept_punct("::")) {
                    e->ns_name = std::move(first);
                    e->name = any_word();
                } else {
                    e->name = std::move(first);
                }
                return e;
            }
        }
        if (t.text == "(") {
            next();
            ExprPtr e = expression(false);
            expect_punct(")");
            return e;
        }
        if (t.text == "[") {
            next();
            auto e = make_expr(ExprKind::Array, pos);
            while (!failed_ && !is_punct("]")) {
                // A comma where an element should be marks a hole, stored as null. `[1,,2]` gives
                // 1, null, 2, while `[1,]` gives only 1, because the comma after an element is
                // consumed as its separator. Users of `children` must expect null here.
                if (is_punct(",")) {
                    next();
                    e->children.push_back(nullptr);
                    continue;
                }
                e->children.push_back(assignment(false));
                if (!accept_punct(",")) break;
            }
            expect_punct("]");
            return e;
        }
        if (t.text == "{") {
            next();
            auto e = make_expr(ExprKind::Object, pos);
            while (!failed_ && !is_punct("}")) {
                const Token& k = peek();
                if (k.kind == TokenKind::Identifier || k.kind == TokenKind::String) {
                    e->keys.push_back(next().text);
                } else if (k.kind == TokenKind::Number) {
                    // An integer key below 1e15 is stored by its value, so different spellings of
                    // one number give the same key; other numbers keep their source text. `keys`
                    // and `children` run in parallel, entry by entry.
                    e->keys.push_back(k.is_integer && k.number < 1e15 ? fmt::format("{}", k.number) : k.text);
                    next();
                } else {
                    fail(k.pos, fmt::format("expected a property name but found {}", describe(k)));
                    break;
                }
                expect_punct(":");
                e->children.push_back(assignment(false));
                if (!accept_punct(",")) break;
            }
            expect_punct("}");
            return e;
        }
        if (t.text == "<" || t.text == "@") {
            fail(pos, "XML literals are not supported");
            return make_expr(ExprKind::Undefined, pos);
        }
        // Reached only by signs that cannot begin an expression; every other token kind has
        // returned above.
        fail(pos, fmt::format("expected an expression but found {}", describe(t)));
        return make_expr(ExprKind::Undefined, pos);
    }

    std::vector<Token> tokens_;
    std::string_view path_;
    // Index of the current token. next() keeps it below the size of the list.
    size_t pos_ = 0;
    bool failed_ = false;
    // Current recursion depth, changed only by DepthGuard.
    int depth_ = 0;
};

// --- dumps

std::string_view op_text(ast::Op op) {
    // There is no default case, so a compiler can warn about an operator that is missing here. The
    // increment operators are spelled `pre++` and `post++`, because a dump puts the operator first
    // and could not show the side otherwise.
    switch (op) {
        case ast::Op::None: return "";
        case ast::Op::Neg: return "-";
        case ast::Op::Plus: return "+";
        case ast::Op::Not: return "!";
        case ast::Op::BitNot: return "~";
        case ast::Op::Add: return "+";
        case ast::Op::Sub: return "-";
        case ast::Op::Mul: return "*";
        case ast::Op::Div: return "/";
        case ast::Op::Mod: return "%";
        case ast::Op::Shl: return "<<";
        case ast::Op::Shr: return ">>";
        case ast::Op::UShr: return ">>>";
        case ast::Op::BitAnd: return "&";
        case ast::Op::BitOr: return "|";
        case ast::Op::BitXor: return "^";
        case ast::Op::Eq: return "==";
        case ast::Op::Ne: return "!=";
        case ast::Op::StrictEq: return "===";
        case ast::Op::StrictNe: return "!==";
        case ast::Op::Lt: return "<";
        case ast::Op::Le: return "<=";
        case ast::Op::Gt: return ">";
        case ast::Op::Ge: return ">=";
        case ast::Op::As: return "as";
        case ast::Op::Is: return "is";
        case ast::Op::InstanceOf: return "instanceof";
        case ast::Op::In: return "in";
        case ast::Op::And: return "&&";
        case ast::Op::Or: return "||";
        case ast::Op::PreInc: return "pre++";
        case ast::Op::PreDec: return "pre--";
        case ast::Op::PostInc: return "post++";
        case ast::Op::PostDec: return "post--";
    }
    return "?";
}

std::string dump_type(const ast::TypeRef& t) {
    std::string s = t.name;
    // Only the first parameter is printed; type() stores at most one.
    if (!t.params.empty()) s += ".<" + dump_type(t.params[0]) + ">";
    return s;
}

std::string qualified(const std::string& ns, const std::string& name) {
    return ns.empty() ? name : ns + "::" + name;
}

std::string dump_expr(const Expr* e);
std::string dump_stmt(const Stmt* s);

// Puts a space before every item, so callers add none and an empty list leaves no stray space:
// `(call f x)` and `(call f)` come from the same code.
std::string dump_list(const std::vector<ExprPtr>& list, size_t from) {
    std::string s;
    for (size_t i = from; i < list.size(); ++i) s += " " + dump_expr(list[i].get());
    return s;
}

std::string dump_block(const std::vector<StmtPtr>& list) {
    std::string s = "{";
    for (const auto& st : list) s += " " + dump_stmt(st.get());
    return s + " }";
}

std::string dump_function(const ast::Function& f) {
    std::string s = "(function";
    if (!f.name.empty()) s += " " + f.name;
    s += " (";
    bool first = true;
    for (const auto& p : f.signature.params) {
        if (!first) s += " ";
        first = false;
        s += p.name;
        if (p.type) s += ":" + dump_type(*p.type);
        if (p.default_value) s += "=" + dump_expr(p.default_value.get());
    }
    // The rest parameter comes last, with a space only if others precede it. `f(a:int = 1,
    // ...r):void {}` is printed as `(function f (a:int=1 ...r):void { })`; without a body the
    // braces are left out.
    if (f.signature.rest) s += std::string(first ? "" : " ") + "..." + *f.signature.rest;
    s += ")";
    if (f.signature.return_type) s += ":" + dump_type(*f.signature.return_type);
    if (f.body) s += " " + dump_block(f.body->statements);
    return s + ")";
}

std::string dump_number(double v) {
    // Whole numbers below 1e15 are printed as integers, without a fraction or exponent. The bounds
    // come before the cast because converting a double that does not fit the integer type is
    // undefined.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return fmt::format("{}", static_cast<int64_t>(v));
    return fmt::format("{}", v);
}

std::string dump_expr(const Expr* e) {
    // Null is printed as `<hole>`, which is what a skipped array element is: `[1,,2]` becomes `[ 1
    // <hole> 2 ]`.
    if (!e) return "<hole>";
    switch (e->kind) {
        // The `d` suffix marks a literal the lexer did not class as an integer, so a whole value
        // that is not one is printed as `3d` and differs from `3`.
        case ExprKind::Number: return dump_number(e->number) + (e->is_integer ? "" : "d");
        case ExprKind::String: return "\"" + e->text + "\"";
        case ExprKind::True: return "true";
        case ExprKind::False: return "false";
        case ExprKind::Null: return "null";
        case ExprKind::Undefined: return "undefined";
        case ExprKind::This: return "this";
        case ExprKind::Identifier: return qualified(e->ns_name, e->name);
        case ExprKind::Member:
            return "(. " + dump_expr(e->children[0].get()) + " " + qualified(e->ns_name, e->name) + ")";
        case ExprKind::Index: return "([]" + dump_list(e->children, 0) + ")";
        case ExprKind::SuperMember: return "super." + qualified(e->ns_name, e->name);
        case ExprKind::Call: return "(call" + dump_list(e->children, 0) + ")";
        case ExprKind::SuperCall: return "(super" + dump_list(e->children, 0) + ")";
        case ExprKind::New: return "(new" + dump_list(e->children, 0) + ")";
        case ExprKind::Unary:
        case ExprKind::Binary:
        case ExprKind::Logical:
        case ExprKind::IncDec: return "(" + std::string(op_text(e->op)) + dump_list(e->children, 0) + ")";
        case ExprKind::Conditional: return "(?" + dump_list(e->children, 0) + ")";
        case ExprKind::Assign:
            // The operation goes before the `=`, and it is empty for a plain assignment. `a = b +
            // 1` is printed as `(= a (+ b 1))`, and `a += 1` as `(+= a 1)`.
            return "(" + std::string(op_text(e->op)) + "=" + dump_list(e->children, 0) + ")";
        case ExprKind::Array: return "[" + dump_list(e->children, 0) + " ]";
        case ExprKind::Object: {
            std::string s = "{";
            for (size_t i = 0; i < e->keys.size() && i < e->children.size(); ++i)
                s += " " + e->keys[i] + ": " + dump_expr(e->children[i].get());
            return s + " }";
        }
        case ExprKind::FunctionExpr: return e->function ? dump_function(*e->function) : "(function)";
        case ExprKind::TypeOf: return "(typeof" + dump_list(e->children, 0) + ")";
        case ExprKind::Delete: return "(delete" + dump_list(e->children, 0) + ")";
        case ExprKind::Void: return "(void" + dump_list(e->children, 0) + ")";
        case ExprKind::Comma: return "(," + dump_list(e->children, 0) + ")";
        case ExprKind::VectorLit:
            return "(new <" + (e->type ? dump_type(*e->type) : "") + ">" + dump_list(e->children, 0) + ")";
        case ExprKind::ApplyType:
            return "(.<" + dump_list(e->children, 0) + " " + (e->type ? dump_type(*e->type) : "") + ")";
    }
    return "?";
}

std::string dump_bindings(const std::vector<ast::VarBinding>& bs) {
    std::string s;
    for (const auto& b : bs) {
        s += " " + b.name;
        if (b.type) s += ":" + dump_type(*b.type);
        if (b.init) s += "=" + dump_expr(b.init.get());
    }
    return s;
}

std::string dump_stmt(const Stmt* s) {
    if (!s) return "<none>";
    switch (s->kind) {
        case StmtKind::Expr: return dump_expr(s->expr.get()) + ";";
        case StmtKind::Var:
            return std::string(s->is_const ? "(const" : "(var") + dump_bindings(s->bindings) + ")";
        case StmtKind::Block: return s->block ? dump_block(s->block->statements) : "{ }";
        case StmtKind::If:
            return "(if " + dump_expr(s->expr.get()) + " " + dump_stmt(s->body[0].get()) +
                   (s->body.size() > 1 && s->body[1] ? " else " + dump_stmt(s->body[1].get()) : "") + ")";
        case StmtKind::While:
            return "(while " + dump_expr(s->expr.get()) + " " + dump_stmt(s->body[0].get()) + ")";
        case StmtKind::DoWhile:
            return "(do " + dump_stmt(s->body[0].get()) + " " + dump_expr(s->expr.get()) + ")";
        case StmtKind::For:
            // The parts are put back in source order, with `-` for a missing one. `for (;;) ;` is
            // printed as `(for - - - ;)`, and `for (var i = 0; i < 3; i++) f();` as `(for (var
            // i=0) (< i 3) (post++ i) (call f);)`.
            return "(for " + (s->body.size() > 1 && s->body[1] ? dump_stmt(s->body[1].get()) : "-") + " " +
                   (s->expr ? dump_expr(s->expr.get()) : "-") + " " +
                   (s->update ? dump_expr(s->update.get()) : "-") + " " + dump_stmt(s->body[0].get()) + ")";
        case StmtKind::ForIn:
        case StmtKind::ForEach:
            // A null `target` means that the loop declares its own variable: `for (var k in o) ;`
            // is printed as `(for-in var k o ;)`, without the word `var` when an existing variable
            // is used.
            return std::string(s->kind == StmtKind::ForIn ? "(for-in" : "(for-each") +
                   (s->target ? " " + dump_expr(s->target.get()) : " var" + dump_bindings(s->bindings)) +
                   " " + dump_expr(s->expr.get()) + " " + dump_stmt(s->body[0].get()) + ")";
        case StmtKind::Return: return s->expr ? "(return " + dump_expr(s->expr.get()) + ")" : "(return)";
        case StmtKind::Throw: return "(throw " + dump_expr(s->expr.get()) + ")";
        case StmtKind::Try: {
            std::string out = "(try " + (s->block ? dump_block(s->block->statements) : "");
            for (const auto& c : s->catches)
                out += " (catch " + c.name + (c.type ? ":" + dump_type(*c.type) : "") + " " +
                       dump_block(c.body.statements) + ")";
            if (s->finally) out += " (finally " + dump_block(s->finally->statements) + ")";
            return out + ")";
        }
        case StmtKind::Break: return s->label.empty() ? "(break)" : "(break " + s->label + ")";
        case StmtKind::Continue: return s->label.empty() ? "(continue)" : "(continue " + s->label + ")";
        case StmtKind::Switch: {
            std::string out = "(switch " + dump_expr(s->expr.get());
            for (const auto& c : s->cases)
                out += (c.test ? " (case " + dump_expr(c.test.get()) : std::string(" (default")) + " " +
                       dump_block(c.body) + ")";
            return out + ")";
        }
        case StmtKind::Function: return s->function ? dump_function(*s->function) : "(function)";
        case StmtKind::Empty: return ";";
        case StmtKind::Labeled: return "(label " + s->label + " " + dump_stmt(s->body[0].get()) + ")";
        case StmtKind::UseNamespace: return "(use namespace " + s->label + ")";
    }
    return "?";
}

// The order is fixed whatever order the source used, so `static public` and `public static` print
// alike. A missing access attribute prints nothing, which keeps it apart from a written
// `internal`.
std::string dump_attributes(const ast::Attributes& a) {
    std::string s;
    switch (a.access) {
        case ast::Access::Default: break;
        case ast::Access::Public: s += "public "; break;
        case ast::Access::Private: s += "private "; break;
        case ast::Access::Protected: s += "protected "; break;
        case ast::Access::Internal: s += "internal "; break;
        case ast::Access::Namespace: s += a.ns_name + " "; break;
    }
    if (a.is_static) s += "static ";
    if (a.is_final) s += "final ";
    if (a.is_override) s += "override ";
    if (a.is_native) s += "native ";
    if (a.is_dynamic) s += "dynamic ";
    return s;
}

std::string dump_directives(const std::vector<ast::Directive>& ds) {
    std::string s;
    for (const auto& d : ds) {
        s += "[" + d.name;
        if (!d.args.empty()) {
            s += "(";
            for (size_t i = 0; i < d.args.size(); ++i) {
                if (i) s += ",";
                if (!d.args[i].key.empty()) s += d.args[i].key + "=";
                // Values are printed without quotes, because the tree no longer knows which of
                // them were strings.
                s += d.args[i].value;
            }
            s += ")";
        }
        s += "] ";
    }
    return s;
}

std::string dump_member(const ast::Member& m) {
    std::string s = dump_directives(m.directives) + dump_attributes(m.attributes);
    switch (m.kind) {
        case ast::MemberKind::Var:
        case ast::MemberKind::Const:
            s += (m.kind == ast::MemberKind::Var ? "var " : "const ") + m.name;
            if (m.type) s += ":" + dump_type(*m.type);
            if (m.init) s += " = " + dump_expr(m.init.get());
            return s;
        // Variables and namespaces return from inside the switch, since they have no function to
        // print. The remaining kinds add only a word here, and their name comes from
        // dump_function().
        case ast::MemberKind::Namespace: return s + "namespace " + m.name + " = \"" + m.uri + "\"";
        case ast::MemberKind::Method: s += "method "; break;
        case ast::MemberKind::Getter: s += "get "; break;
        case ast::MemberKind::Setter: s += "set "; break;
        case ast::MemberKind::Constructor: s += "constructor "; break;
    }
    return s + (m.function ? dump_function(*m.function) : "");
}

}  // namespace

// Runs the lexer to its end before the parser starts, so both may have something to report; at
// most one message is returned. The tree is handed over even after an error, when it may be cut
// short, so callers must check the errors before using it.
ParseResult parse(std::string_view text, std::string_view path, uint32_t file_index) {
    ParseResult out;
    LexResult lexed = lex(text, file_index);
    Parser p(std::move(lexed.tokens), path);
    out.file = p.file();
    out.errors = std::move(p.errors);
    // A lexical error stops the tokens early: it is the first problem unless
    // the parser met one before reaching it.
    if (!lexed.error.empty()) {
        // Built in the same `path:line:column: message` form that fail() uses, so readers cannot
        // tell which stage reported it.
        std::string lex_error =
            fmt::format("{}:{}:{}: {}", path, lexed.error_pos.line, lexed.error_pos.column, lexed.error);
        bool parser_first = false;
        if (!out.errors.empty()) {
            // The parser's error at the End token the lexer put at the failure
            // is a consequence of it.
            parser_first = out.errors.front().find("end of file") == std::string::npos &&
                           out.errors.front().find("at the end of") == std::string::npos;
        }
        if (!parser_first) out.errors = {lex_error};
    }
    return out;
}

// Prints by category: imports, opened namespaces, classes, then package members. The source order
// is kept within each category but not between them. In a class, the static initialiser's
// statements follow all the members.
std::string dump(const ast::File& file) {
    std::string s;
    for (const auto& pkg : file.packages) {
        s += "package " + pkg.name + "\n";
        for (const auto& i : pkg.imports) s += "import " + i + "\n";
        for (const auto& n : pkg.open_namespaces) s += "use namespace " + n + "\n";
        for (const auto& c : pkg.classes) {
            s += dump_directives(c.directives) + dump_attributes(c.attributes) +
                 (c.is_interface ? "interface " : "class ") + c.name;
            if (c.extends) s += " extends " + dump_type(*c.extends);
            if (!c.implements.empty()) {
                // The parents of an interface are stored in `implements`, so the word is chosen by
                // the kind of definition to match the source.
                s += c.is_interface ? " extends" : " implements";
                for (const auto& t : c.implements) s += " " + dump_type(t);
            }
            s += "\n";
            for (const auto& m : c.members) s += "  " + dump_member(m) + "\n";
            for (const auto& st : c.static_init) s += "  " + dump_stmt(st.get()) + "\n";
        }
        for (const auto& m : pkg.members) s += dump_member(m) + "\n";
    }
    return s;
}

std::string dump(const ast::Expr& expr) { return dump_expr(&expr); }
std::string dump(const ast::Stmt& stmt) { return dump_stmt(&stmt); }

}  // namespace vindle::as3c
