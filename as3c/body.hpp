#pragma once
// The seam between the library assembler and the body compiler.
//
// The assembler (declarations, class and trait layout, pools, outputs) asks
// the body compiler for the code of each function it lays out; the body
// compiler (statements and expressions to method code) asks the assembler,
// through `BodyEnv`, what a name stands for and for pool entries. Neither side
// sees the other's data structures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "as3c/ast.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::as3c {

// What the compiler knows of an expression's type: nothing (`*` or an untyped
// value), an instance of a library class, or a class object itself (a class
// name used as a value: its statics are its members).
struct StaticType {
    enum class Kind : uint8_t { Unknown, Instance, ClassObject, Void };
    Kind kind = Kind::Unknown;
    std::string class_name;  // qualified, dotted: "flash.display.Sprite", "Object", "__AS3__.vec.Vector"
    static StaticType unknown() { return {}; }
};

// How a name that is not a local is reached.
struct NameRef {
    enum class Kind : uint8_t {
        // A trait of the current class (instance side) or of one of its
        // ancestors: `getlocal0` then get/set/call/init property `multiname`.
        ThisTrait,
        // A trait of the current class's class side, or a definition of the
        // library (class, package function, variable, constant): found with
        // `findpropstrict`/`getlex` `multiname` (the class object and the
        // global object are on the scope chain of every method).
        Lexical,
        // A trait of a value of known type (`member` answers): get/set/call
        // property `multiname` on that value.
        Member,
    };
    Kind kind = Kind::Lexical;
    uint32_t multiname = 0;  // index into the multiname pool
    StaticType type;         // the static type of the value read (the return type for methods)
    bool is_method = false;  // a method trait (a call through it is `callproperty`)
    bool is_class = false;   // a class definition (the value is its class object)
    bool read_only = false;  // a const or a getter without setter
};

// A namespace constant that qualifies names (`AS3::push`, `flash_proxy::getProperty`).
struct NamespaceRef {
    uint32_t ns = 0;  // index into the namespace pool
};

// What the assembler offers the body compiler.
class BodyEnv {
public:
    virtual ~BodyEnv() = default;

    // Pool entries; equal entries share one index.
    virtual uint32_t string(std::string_view utf8) = 0;
    virtual uint32_t integer(int32_t v) = 0;
    virtual uint32_t uinteger(uint32_t v) = 0;
    virtual uint32_t number(double v) = 0;
    // A QName in the public namespace seen at every version (marked as the
    // library marks names a movie may define): for dynamic properties, names
    // of values of unknown type, catch-variable and local names.
    virtual uint32_t dynamic_name(std::string_view local) = 0;
    // A multiname for a run-time name with the public namespace set
    // (`obj[expr]`: MultinameL).
    virtual uint32_t runtime_name() = 0;
    // The multiname of a type annotation (for coerce, astypelate targets,
    // parameter and return types); 0 for `*` and `void`. Unknown types are an error.
    virtual uint32_t type_name(const ast::TypeRef& type) = 0;
    // The multiname of a return type: as type_name, except that `void` is the
    // class "void" itself, which a subclass's override must name alike.
    virtual uint32_t return_type_name(const ast::TypeRef& type) { return type_name(type); }
    virtual StaticType static_type(const ast::TypeRef& type) = 0;

    // A name that is not a local of the running function, looked up in the
    // current class (and its ancestors), then in the library's definitions.
    // `ns` is the qualifier (`AS3` in `AS3::x`), empty when none.
    virtual std::optional<NameRef> lookup_lexical(std::string_view name, std::string_view ns) = 0;
    // A member of a value of type `type` (never Unknown); none when the class
    // has no such trait (the caller then uses `dynamic_name`, or reports an
    // error for a sealed class).
    virtual std::optional<NameRef> lookup_member(const StaticType& type, std::string_view name,
                                                 std::string_view ns) = 0;
    // A trait of the current class's superclass, for `super.x` and `super.f()`.
    virtual std::optional<NameRef> lookup_super_member(std::string_view name, std::string_view ns) = 0;
    virtual std::optional<NamespaceRef> lookup_namespace(std::string_view name) = 0;

    // Registers a compiled nested function (a closure or a local function)
    // and gives its method index; the body's `method` field is filled in here.
    virtual uint32_t add_method(swf::avm2::Method info, swf::avm2::MethodBody body) = 0;

    // Reports an error at `pos`; compilation goes on to find more, and the
    // run fails at the end.
    virtual void error(ast::SourcePos pos, std::string message) = 0;
};

// Where a function's code runs, which decides its scopes and receiver.
struct FunctionContext {
    enum class Kind : uint8_t {
        InstanceMethod,    // methods, getters, setters of the instance side
        Constructor,       // the instance initializer
        StaticMethod,      // methods, getters, setters of the class side
        ClassInitializer,  // the class initializer (static variable initializers, then class-body statements)
        PackageFunction,   // a package-level function of a script
    };
    Kind kind = Kind::InstanceMethod;
    std::string class_name;  // qualified; empty for package functions
    // Initializers run first in the body: the instance variables' initial
    // values in a constructor (before the super call is made implicit or
    // explicit), the static variables' in a class initializer. Only members
    // whose value is not a compile-time constant are listed (constants become
    // trait default values).
    std::vector<const ast::Member*> field_initializers;
    // Statements of the class body (class initializer only).
    std::span<const ast::StmtPtr> class_statements;
    // The method_info's name string (shown in stack traces); 0 for none.
    uint32_t name = 0;
    // The method_info's parameter and return types (from the declaration).
    bool is_native = false;  // no body: only the method_info is made
    // Namespaces opened by `use namespace` around the function (its package's):
    // unqualified names not found as written are looked up in each.
    std::vector<std::string> open_namespaces;
};

struct CompiledFunction {
    swf::avm2::Method info;
    std::optional<swf::avm2::MethodBody> body;  // none for native and interface methods
};

// Compiles one function (its method_info and its body). Nested closures are
// registered with `env.add_method` as they are met. Errors go to `env.error`;
// the result is then incomplete and must not be written out.
CompiledFunction compile_function(const ast::Function& function, const FunctionContext& context,
                                  BodyEnv& env);

// One class of a script, in the order its initializer defines them.
struct ScriptClass {
    uint32_t class_index = 0;
    uint32_t name = 0;  // the class's multiname (a QName)
    // The superclass chain to push before `newclass`, outermost first
    // (Object, ..., the direct superclass), as multinames; empty for
    // Object and for interfaces (which push null).
    std::vector<uint32_t> superclasses;
    bool is_interface = false;
};

// The initializer of a script: the global object pushed as a scope, then for
// each class its base classes' scopes, `newclass` and `initproperty` of its
// name; then the statements and the package variables' initializers.
CompiledFunction compile_script_initializer(std::span<const ScriptClass> classes,
                                            std::span<const ast::Member* const> variable_initializers,
                                            BodyEnv& env);

}  // namespace vindle::as3c
