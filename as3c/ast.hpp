#pragma once
// The syntax tree of the AS3 subset vindle-as3c compiles: the class library's
// sources. One `File` per source; nodes are tagged records (a kind and the
// fields that kind uses), owned through unique pointers.
//
// The parser fills it; the library assembler (declarations, layout, pools)
// and the body compiler (statements and expressions to method code) read it.
// Nothing here knows the ABC format.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vindle::as3c::ast {

struct SourcePos {
    uint32_t file = 0;  // index into the compiler's list of source paths
    uint32_t line = 1;
    uint32_t column = 1;
};

// A metadata-style directive in brackets before a definition:
//   [Native]  [Native("module::name")]  [Native(instance="array_allocator", call="construct_call_handler")]
//   [API("SWF_13")]  [Slot(3)]  [FastCall]
// The compiler acts on them and never emits them as metadata.
struct DirectiveArg {
    std::string key;    // empty for a positional argument
    std::string value;  // the literal's text (string contents unquoted, numbers as written)
};
struct Directive {
    std::string name;
    std::vector<DirectiveArg> args;
    SourcePos pos;
};

// A type annotation as written: "*", "void", a simple or dotted name, or
// `Vector.<T>` (name "Vector" with one parameter).
struct TypeRef {
    std::string name;
    std::vector<TypeRef> params;
    SourcePos pos;
    bool is_any() const { return name == "*"; }
    bool is_void() const { return name == "void"; }
};

// The namespace attribute of a definition.
enum class Access : uint8_t {
    Default,  // no attribute: internal at package level, internal for members too
    Public,
    Private,
    Protected,
    Internal,
    Namespace,  // a user namespace: AS3, flash_proxy or another namespace constant (`ns_name`)
};

struct Attributes {
    Access access = Access::Default;
    std::string ns_name;  // for Access::Namespace
    bool is_static = false;
    bool is_final = false;
    bool is_override = false;
    bool is_native = false;
    bool is_dynamic = false;  // classes
    SourcePos pos;
};

struct Expr;
struct Stmt;
struct Function;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

// clang-format off
enum class ExprKind : uint8_t {
    Number,       // `number` (integer literals keep `is_integer`, hex included)
    String,       // `text`
    True, False, Null, Undefined,
    This,
    Identifier,   // `name`, optionally qualified `ns_name::name`
    Member,       // children[0].name or children[0].ns_name::name (`name`, `ns_name`)
    Index,        // children[0][children[1]]
    SuperMember,  // super.name (`name`, `ns_name`)
    Call,         // children[0](children[1..]); a SuperMember callee is a super call
    SuperCall,    // super(children[0..]) in a constructor
    New,          // new children[0](children[1..])
    Unary,        // `op` children[0]
    Binary,       // children[0] `op` children[1]
    Logical,      // && and || (`op`), short-circuit
    Conditional,  // children[0] ? children[1] : children[2]
    Assign,       // children[0] `op`= children[1]; `op` None for plain `=`
    IncDec,       // ++/-- (`op` PreInc, PreDec, PostInc, PostDec) on children[0]
    Array,        // [children...] (a null child is a hole)
    Object,       // { keys[i]: children[i] }
    FunctionExpr, // `function` (a closure)
    TypeOf,       // typeof children[0]
    Delete,       // delete children[0] (Member or Index)
    Void,         // void children[0]
    Comma,        // children in order, the last one's value
    VectorLit,    // new <T>[children...] (`type`)
    ApplyType,    // children[0].<type> (`Vector.<int>` as a value)
};

enum class Op : uint8_t {
    None,
    // unary
    Neg, Plus, Not, BitNot,
    // binary
    Add, Sub, Mul, Div, Mod,
    Shl, Shr, UShr, BitAnd, BitOr, BitXor,
    Eq, Ne, StrictEq, StrictNe, Lt, Le, Gt, Ge,
    As, Is, InstanceOf, In,
    // logical
    And, Or,
    // increments
    PreInc, PreDec, PostInc, PostDec,
};
// clang-format on

struct Expr {
    ExprKind kind;
    SourcePos pos;
    Op op = Op::None;
    double number = 0;
    bool is_integer = false;  // Number literals written without fraction or exponent
    std::string text;         // String
    std::string name;         // Identifier, Member, SuperMember
    std::string ns_name;      // the qualifier of `ns::name`, empty when none
    std::vector<ExprPtr> children;
    std::vector<std::string> keys;       // Object
    std::unique_ptr<Function> function;  // FunctionExpr
    std::optional<TypeRef> type;         // VectorLit, ApplyType
};

struct Param {
    std::string name;
    std::optional<TypeRef> type;  // none: untyped (*)
    ExprPtr default_value;        // null when required; a constant expression
    SourcePos pos;
};

struct Signature {
    std::vector<Param> params;
    std::optional<std::string> rest;  // `...rest`
    std::optional<TypeRef> return_type;
};

struct Block {
    std::vector<StmtPtr> statements;
    SourcePos pos;
};

// A function: a method, an accessor, a constructor, a package function, a
// local function or a function expression. `body` is none for native and
// interface methods.
struct Function {
    std::string name;  // empty for an anonymous function expression
    // A function expression: its name, when it has one, is bound inside the
    // function only (to the function itself), never in the enclosing scope.
    bool is_expression = false;
    Signature signature;
    std::optional<Block> body;
    SourcePos pos;
};

struct VarBinding {
    std::string name;
    std::optional<TypeRef> type;
    ExprPtr init;  // null when none
    SourcePos pos;
};

struct CatchClause {
    std::string name;
    std::optional<TypeRef> type;  // none: catches everything
    Block body;
    SourcePos pos;
};

struct SwitchCase {
    ExprPtr test;  // null for `default`
    std::vector<StmtPtr> body;
    SourcePos pos;
};

// clang-format off
enum class StmtKind : uint8_t {
    Expr,       // expr
    Var,        // var/const bindings (`is_const`)
    Block,      // block
    If,         // if (expr) body[0] else body[1] (body[1] null when none)
    While,      // while (expr) body[0]
    DoWhile,    // do body[0] while (expr)
    For,        // for (init; expr; update) body[0]; init is body[1] (Var or Expr statement, may be null)
    ForIn,      // for (var binding in expr) / for (target in expr): `bindings` or `target`
    ForEach,    // for each (... in expr) body[0]
    Return,     // return expr (null when none)
    Throw,      // throw expr
    Try,        // try block catch... finally
    Break, Continue,  // `label` optional
    Switch,     // switch (expr) cases
    Function,   // a local function declaration (`function`)
    Empty,
    Labeled,    // label: body[0]
    UseNamespace,  // use namespace `label`
};
// clang-format on

struct Stmt {
    StmtKind kind;
    SourcePos pos;
    ExprPtr expr;    // Expr, If/While/DoWhile/For tests, ForIn/ForEach object, Return, Throw, Switch
    ExprPtr update;  // For
    ExprPtr target;  // ForIn/ForEach without `var`
    std::vector<StmtPtr> body;         // see the kinds
    std::vector<VarBinding> bindings;  // Var, ForIn/ForEach with `var`
    bool is_const = false;
    std::optional<Block> block;          // Block, Try's block
    std::vector<CatchClause> catches;    // Try
    std::optional<Block> finally;        // Try
    std::vector<SwitchCase> cases;       // Switch
    std::unique_ptr<Function> function;  // Function
    std::string label;                   // Break, Continue, Labeled, UseNamespace
};

// Members of classes and interfaces, and package-level definitions.
enum class MemberKind : uint8_t {
    Var,
    Const,
    Method,
    Getter,
    Setter,
    Constructor,
    Namespace,  // `namespace AS3 = "uri"`
};

struct Member {
    MemberKind kind;
    std::string name;
    Attributes attributes;
    std::vector<Directive> directives;
    std::optional<TypeRef> type;         // Var, Const
    ExprPtr init;                        // Var, Const initial value; null when none
    std::string uri;                     // Namespace
    std::unique_ptr<Function> function;  // Method, Getter, Setter, Constructor
    SourcePos pos;
};

struct ClassDef {
    std::string name;
    bool is_interface = false;
    Attributes attributes;
    std::vector<Directive> directives;
    std::optional<TypeRef> extends;    // classes: one superclass (none: Object, or none for Object itself)
    std::vector<TypeRef> implements;   // classes: `implements`; interfaces: `extends`
    std::vector<Member> members;       // in declaration order (the trait order)
    std::vector<StmtPtr> static_init;  // statements in the class body (class initializer code)
    SourcePos pos;
};

// One `package name { ... }` block.
struct Package {
    std::string name;  // dotted; empty for the top-level package
    std::vector<ClassDef> classes;
    std::vector<Member> members;               // package functions, variables, constants, namespaces
    std::vector<std::string> imports;          // `import a.b.C;` and `import a.b.*;` as written
    std::vector<std::string> open_namespaces;  // `use namespace N;` at package level, in order
    SourcePos pos;
};

struct File {
    std::string path;
    std::vector<Package> packages;
};

}  // namespace vindle::as3c::ast
