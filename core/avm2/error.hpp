#pragma once
// `avm2::Error`: the error of every fallible AVM2 operation. One owning pointer
// to a record holding a thrown value (with a copy of the call stack), an error
// object, or a host error that scripts can never catch.
//
// Errors for scripts are made by number: one class builder per error class
// (`verify_error`, `type_error`, ...) and a `make_error_<id>` constructor for
// each numbered error the engine raises, formatting the message table's text.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/call_stack.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

class Activation;
class Multiname;
class Class;
class QName;
class Method;

// The built-in error classes the builders make instances of.
#define VINDLE_AVM2_ERROR_CLASSES(X)                                                                      \
    X(Error, error, "Error") X(ArgumentError, argument_error, "ArgumentError")                          \
    X(EvalError, eval_error, "EvalError") X(RangeError, range_error, "RangeError")                     \
    X(ReferenceError, reference_error, "ReferenceError") X(SecurityError, security_error, "SecurityError") \
    X(SyntaxError, syntax_error, "SyntaxError") X(TypeError, type_error, "TypeError")                  \
    X(URIError, uri_error, "URIError") X(VerifyError, verify_error, "VerifyError")                     \
    X(EOFError, eof_error, "flash.errors.EOFError") X(IOError, io_error, "flash.errors.IOError")       \
    X(IllegalOperationError, illegal_operation_error, "flash.errors.IllegalOperationError")             \
    X(ScriptTimeoutError, script_timeout_error, "flash.errors.ScriptTimeoutError")

enum class ErrorClass : uint8_t {
#define VINDLE_AVM2_ERROR_CLASS_ENUM(name, builder, qualified) name,
    VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2_ERROR_CLASS_ENUM)
#undef VINDLE_AVM2_ERROR_CLASS_ENUM
};

// "VerifyError", "flash.errors.IOError".
std::string_view qualified_name(ErrorClass c);

// Makes the error object of a class from its message and id: allocation and
// the class's instance initializer run with (message, id). Installed on `Avm2`
// once the class library has loaded.
class ErrorClassBuilder {
public:
    virtual ~ErrorClassBuilder() = default;
    virtual Object build(Activation& activation, ErrorClass cls, common::AvmString message, uint32_t id) = 0;
};

struct ErrorRecord {
    enum class Form : uint8_t { ThrownValue, ErrorObject, Host };
    Form form = Form::Host;
    Value value;             // ThrownValue
    CallStack stack;         // ThrownValue: at most the 64 innermost frames
    Object object;           // ErrorObject
    std::string host_text;   // Host
};

class Error {
public:
    // A host error with a plain message text.
    static Error host(std::string text);
    static Error from_error_object(Object object);
    // The thrown-value form; an error object is taken as itself.
    static Error thrown(Activation& activation, Value value);

    bool is_avm_error() const { return rec_->form != ErrorRecord::Form::Host; }
    bool is_host_error() const { return rec_->form == ErrorRecord::Form::Host; }
    const ErrorRecord& record() const { return *rec_; }
    // The script value of an AvmError (the thrown value or the error object).
    Value script_value() const;

    // The text form used in logs and uncaught-error reports.
    std::string to_string(Activation& activation) const;
    // "AvmError", or "HostError(\"...\")".
    std::string debug_string() const;

private:
    explicit Error(std::unique_ptr<ErrorRecord> r) : rec_(std::move(r)) {}
    std::unique_ptr<ErrorRecord> rec_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// ---------------------------------------------------------------------------
// Class builders

// The common body of every builder: fatal before the class library exists.
Object error_constructor(Activation& activation, ErrorClass cls, std::string_view message, uint32_t id);

#define VINDLE_AVM2_ERROR_BUILDER(name, builder, qualified) \
    Object builder(Activation& activation, std::string_view message, uint32_t id);
VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2_ERROR_BUILDER)
#undef VINDLE_AVM2_ERROR_BUILDER

using ErrorBuilderFn = Object (*)(Activation&, std::string_view, uint32_t);

// ---------------------------------------------------------------------------
// Constructors by id

// Any id whose text takes no arguments; an id without a text is fatal.
Error make_error_no_args_runtime(Activation& activation, uint32_t id, ErrorBuilderFn builder);

Error make_error_1014(Activation& activation, bool verify, std::string_view class_name);
Error make_error_1027(Activation& activation, uint32_t index, uint64_t count);
Error make_error_1032(Activation& activation, uint32_t index, uint64_t count);
Error make_error_1033(Activation& activation);
Error make_error_1045(Activation& activation, uint32_t kind);
Error make_error_1053(Activation& activation, std::string_view trait_name, std::string_view class_name);
Error make_error_1059(Activation& activation);
Error make_error_1060(Activation& activation, uint32_t index, uint64_t count);
Error make_error_1063(Activation& activation, const Method& method, uint32_t expected, uint32_t got);
Error make_error_1065(Activation& activation, const Multiname& name);
Error make_error_1065_text(Activation& activation, std::string_view local_name);
Error make_error_1079(Activation& activation);
Error make_error_1080(Activation& activation);
Error make_error_1103(Activation& activation, const QName& class_name);
Error make_error_1107(Activation& activation);
Error make_error_1110(Activation& activation, const QName& class_name, const QName& base_name);
Error make_error_1111(Activation& activation, const QName& class_name, const QName& interface_name);
Error make_error_1112(Activation& activation, uint32_t got);
Error make_error_1127(Activation& activation);

}  // namespace vindle::avm2
