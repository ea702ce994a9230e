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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/call_stack.hpp"
#include "core/avm2/value.hpp"

namespace vindle::avm2 {

class Activation;
class Multiname;
class Class;
class ClassData;
class QName;
class Method;

// The built-in error classes the builders make instances of.
// clang-format off
#define VINDLE_AVM2_ERROR_CLASSES(X)                                                                      \
    X(Error, error, "Error") X(ArgumentError, argument_error, "ArgumentError")                          \
    X(EvalError, eval_error, "EvalError") X(RangeError, range_error, "RangeError")                     \
    X(ReferenceError, reference_error, "ReferenceError") X(SecurityError, security_error, "SecurityError") \
    X(SyntaxError, syntax_error, "SyntaxError") X(TypeError, type_error, "TypeError")                  \
    X(URIError, uri_error, "URIError") X(VerifyError, verify_error, "VerifyError")                     \
    X(EOFError, eof_error, "flash.errors.EOFError") X(IOError, io_error, "flash.errors.IOError")       \
    X(IllegalOperationError, illegal_operation_error, "flash.errors.IllegalOperationError")             \
    X(ScriptTimeoutError, script_timeout_error, "flash.errors.ScriptTimeoutError")                    \
    X(StackOverflowError, stack_overflow_error, "flash.errors.StackOverflowError")
// clang-format on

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
    Value value;            // ThrownValue
    CallStack stack;        // ThrownValue: at most the 64 innermost frames
    Object object;          // ErrorObject
    std::string host_text;  // Host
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
// "Stack overflow occurred.", a StackOverflowError.
Error make_error_1023(Activation& activation);
// "The system is out of memory.", an Error.
Error make_error_1000(Activation& activation);
Error make_error_1110(Activation& activation, const QName& class_name, const QName& base_name);
Error make_error_1111(Activation& activation, const QName& class_name, const QName& interface_name);
Error make_error_1112(Activation& activation, uint32_t got);
Error make_error_1127(Activation& activation);

// The kinds of reference error; the value is the error id.
enum class ReferenceErrorKind : uint32_t {
    AssignToMethod = 1037,
    InvalidWrite = 1056,
    InvalidRead = 1069,
    WriteToReadOnly = 1074,
    ReadFromWriteOnly = 1077,
    InvalidNsRead = 1081,
    InvalidDelete = 1120,
};

// The XML parser failures; the value is the error id.
enum class XmlErrorKind : uint32_t {
    ElementMalformed = 1090,
    UnterminatedCData = 1091,
    UnterminatedXmlDeclaration = 1092,
    UnterminatedDocTypeDeclaration = 1093,
    UnterminatedComment = 1094,
    UnterminatedAttribute = 1095,
    UnterminatedElement = 1096,
    UnterminatedProcessingInstruction = 1097,
};

// A double as error messages show it: the shortest text that reads back, never
// with an exponent; NaN, inf, -inf and -0 as such.
std::string number_form(double d);

Error make_error_1001(Activation& activation, const Method& method);
Error make_error_1003(Activation& activation, int32_t radix);
Error make_error_1006(Activation& activation);
Error make_error_1010(Activation& activation, const Multiname* name);
// Undefined gives 1010, anything else (null) TypeError 1009; a name accessed is appended.
Error make_null_or_undefined_error(Activation& activation, const Value& value, const Multiname* name);
Error make_error_1011(Activation& activation, const Method& method, uint8_t opcode, uint32_t offset);
Error make_error_1015(Activation& activation, const Method& method);
Error make_error_1016(Activation& activation, const ClassData& operand_class);
Error make_error_1019(Activation& activation, std::optional<uint32_t> index);
Error make_error_1025(Activation& activation, uint32_t reg);
Error make_error_1026(Activation& activation, uint32_t slot, std::optional<uint32_t> count,
                      const ClassData* cls);
Error make_error_1030(Activation& activation, int32_t a, int32_t b);
Error make_error_1031(Activation& activation, int32_t a, int32_t b);
// A string value quoted, an object as its class's scoped name and "@00000000000",
// others by their string conversion.
Error make_error_1034(Activation& activation, const Value& value, const ClassData& target);
Error make_error_1035(Activation& activation);
Error make_reference_error(Activation& activation, ReferenceErrorKind kind, const Multiname& name,
                           const ClassData& cls);
Error make_error_1043(Activation& activation);
// Boolean, Number (numbers and integers), String, or the object's class.
Error make_error_1050(Activation& activation, const Value& value);
Error make_error_1051(Activation& activation);
Error make_error_1052(Activation& activation, std::string_view function_name);
Error make_error_1058(Activation& activation, std::string_view required_type);
Error make_error_1064(Activation& activation, const Method& method);
Error make_error_1068(Activation& activation);
Error make_error_1070(Activation& activation, const Multiname& method_name, const ClassData& cls);
Error make_error_1078(Activation& activation);
Error make_unknown_ns_error(Activation& activation, std::string_view prefix, std::string_view local_name);
Error make_error_1085(Activation& activation, std::string_view element);
Error make_error_1086(Activation& activation, std::string_view method_name);
Error make_xml_error(Activation& activation, XmlErrorKind kind);
Error make_error_1098(Activation& activation, std::string_view prefix);
Error make_error_1104(Activation& activation, std::string_view attribute, std::string_view element);
Error make_error_1115(Activation& activation, std::string_view name);
Error make_error_1117(Activation& activation, std::string_view name);
Error make_error_1119(Activation& activation);
Error make_error_1123(Activation& activation, const ClassData& operand_class);
Error make_error_1125(Activation& activation, double index, uint32_t length);
Error make_error_1128(Activation& activation, const ClassData& cls, uint32_t given);
Error make_error_1507(Activation& activation);
Error make_error_1508(Activation& activation, std::string_view argument);
Error make_error_2001(Activation& activation, uint32_t given);
// By `kind`: 0 Error, 1 ArgumentError, any other TypeError.
Error make_error_2004(Activation& activation, int kind);
Error make_error_2005(Activation& activation, std::string_view expected_type);
Error make_error_2006(Activation& activation, bool range);
Error make_error_2007(Activation& activation, std::string_view param);
Error make_error_2008(Activation& activation, std::string_view param);
Error make_error_2012(Activation& activation, std::string_view class_name);
Error make_error_2022(Activation& activation, std::string_view class_name);
Error make_error_2023(Activation& activation, std::string_view class_name);
Error make_error_2027(Activation& activation, std::string_view param, int32_t value);
Error make_error_2085(Activation& activation, std::string_view param);
Error make_error_2109(Activation& activation, std::string_view label, std::string_view scene);
// `url`: the movie the activation runs for (its caller movie), else the root movie.
Error make_error_2136(Activation& activation, std::string_view url);
Error make_error_2165(Activation& activation, std::string_view input);
Error make_error_2186(Activation& activation, double focal_length);
Error make_error_2187(Activation& activation, std::string_view orientation);
Error make_error_3780(Activation& activation);
Error make_error_3781(Activation& activation);

}  // namespace vindle::avm2
