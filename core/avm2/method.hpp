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

// The declared parameters of a method. A method loaded from a file keeps them
// in storage its own GC cell carries (`use_storage`, no allocation of its own);
// one built piece by piece (`push_back`, `resize`) keeps them in a heap array.
class ParamList {
public:
    ParamList() = default;
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;
    ~ParamList() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ParamConfig& operator[](size_t i) { return data_[i]; }
    const ParamConfig& operator[](size_t i) const { return data_[i]; }
    ParamConfig* begin() { return data_; }
    ParamConfig* end() { return data_ + size_; }
    const ParamConfig* begin() const { return data_; }
    const ParamConfig* end() const { return data_ + size_; }

    // Makes `n` untyped parameters without default in `storage` (room for `n`
    // entries, suitably aligned), which must outlive the list. The list must be empty.
    void use_storage(void* storage, size_t n);
    void push_back(ParamConfig p);
    void resize(size_t n);

private:
    void grow(size_t n);
    void release();

    ParamConfig* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t heap_capacity_ = 0;  // 0: `data_` is not a heap array of this list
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
    ParamList signature;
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

    // For a body that stands for a native of its receiver's class when
    // called with no arguments (its verified form's `Forwarding`, a
    // `native` one) and whose frames are set up in place: that native, the
    // receiver class its check passes, the class its result is coerced to
    // (none: as it is) and its frame's length in bytes, copied here once its
    // call shape is filled, so that a call of it checks them beside the
    // pointer it has just loaded rather than through the verified form. No
    // `native` for any other method. (The classes are held by the verified
    // ops.)
    struct NoArgumentForwarding {
        NativeMethodImpl native = nullptr;
        const ClassData* receiver_class = nullptr;
        const ClassData* return_class = nullptr;
        uint64_t frame_bytes = 0;
    };
    NoArgumentForwarding no_argument_forwarding;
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
