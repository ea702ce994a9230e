#pragma once
// `Method`: a loaded ABC method, bytecode or a native of the class library,
// with its declared signature, the signature resolved to classes on first use
// and the class it is bound to.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/multiname.hpp"

namespace vindle::avm2 {

class TranslationUnit;
class ClassData;
struct VerifiedMethodInfo;

using NativeMethodImpl = Result<Value> (*)(Activation& activation, Value receiver,
                                           std::span<const Value> args);

struct ParamConfig {
    gc::Gc<MultinameData> param_type;    // null: untyped
    std::optional<Value> default_value;  // the optional parameters
};

struct ResolvedParam {
    std::optional<Value> default_value;
    gc::Gc<ClassData> param_type;  // null: untyped
};

class MethodData final : public gc::Object {
public:
    MethodData();
    ~MethodData() override;
    void trace(gc::Tracer& t) const override;

    gc::Gc<TranslationUnit> unit;
    uint32_t abc_method = 0;
    // The ABC flag bits the calls read, kept once taken from the unit
    // (`method_flags`); `FLAGS_UNREAD` until then.
    static constexpr uint16_t FLAGS_UNREAD = 0x100;
    uint16_t call_flags = FLAGS_UNREAD;
    std::vector<ParamConfig> signature;
    gc::Gc<MultinameData> return_type;  // null: untyped
    std::optional<uint32_t> body;
    bool is_native = false;
    bool is_fast_call = false;
    NativeMethodImpl native = nullptr;
    bool is_function = false;
    // A function whose parameters are all untyped and without default.
    bool lenient_arity = false;

    // Set once by `resolve_info`.
    bool resolved = false;
    std::vector<ResolvedParam> resolved_params;
    gc::Gc<ClassData> resolved_return;

    // Set once by `Class::bind_methods`.
    bool bound = false;
    gc::Gc<ClassData> bound_class;

    // The ops the body runs as, kept after its first verification (through
    // the write barrier of this method).
    std::unique_ptr<VerifiedMethodInfo> verified;
};

class Method {
public:
    Method() = default;
    explicit Method(gc::Gc<MethodData> d) : d_(d) {}
    gc::Gc<MethodData> data() const { return d_; }
    MethodData* operator->() const { return d_.get(); }
    explicit operator bool() const { return static_cast<bool>(d_); }
    friend bool operator==(const Method& a, const Method& b) { return a.d_ == b.d_; }

    // Resolves every parameter type and the return type in the activation's
    // domain, once; a failure stores nothing.
    static Result<void> resolve_info(Activation& activation, Method m);

    // "Method { ptr: 0x... }"
    std::string debug_string() const;
    void trace(gc::Tracer& t) const { t.visit(d_); }

private:
    gc::Gc<MethodData> d_;
};

}  // namespace vindle::avm2
