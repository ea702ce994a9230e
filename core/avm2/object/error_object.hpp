#pragma once
// An error object: an instance of one of the built-in error classes with its
// message and error id.

#include <cstdint>
#include <string>

#include "core/avm2/call_stack.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class ErrorObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::ErrorObject;
    // Without a class (the stand-in builders of tests).
    ErrorObjectData(ErrorClass cls, common::AvmString message, uint32_t id)
        : ScriptObjectData(KIND, {}, avm2::Object(), {}), cls_(cls), message_(message), id_(id) {}
    ErrorObjectData(gc::Gc<ClassData> klass, avm2::Object proto, gc::Gc<VTableData> vtable, ErrorClass cls,
                    common::AvmString message, uint32_t id)
        : ScriptObjectData(KIND, klass, proto, vtable), cls_(cls), message_(message), id_(id) {}
    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        t.visit(message_.repr());
        call_stack_.trace(t);
    }
    // As Error.prototype.toString shows it: "VerifyError: Error #1014: ...".
    std::string error_text() const {
        std::string_view q = qualified_name(cls_);
        auto dot = q.rfind('.');
        // A script-made error keeps its message in its slot, not here.
        const std::string message = message_.repr() ? message_.to_utf8() : std::string();
        return std::string(dot == std::string_view::npos ? q : q.substr(dot + 1)) + ": " + message;
    }

    ErrorClass error_class() const { return cls_; }
    common::AvmString message() const { return message_; }
    uint32_t error_id() const { return id_; }
    // The methods that were running when the object was made, outermost
    // first, at most the 64 innermost.
    const CallStack& call_stack() const { return call_stack_; }
    void set_call_stack(CallStack s) { call_stack_ = std::move(s); }

private:
    CallStack call_stack_;
    ErrorClass cls_;
    common::AvmString message_;
    uint32_t id_;
};

class ClassObject;

namespace error_object {
// A new error object of the class, its slots at their defaults, holding a
// copy of the innermost frames of the running call stack; `cls`, `message`
// and `id` are what the engine's error constructors give it.
Object new_object(Activation& activation, const ClassObject& class_object, ErrorClass cls,
                  common::AvmString message = {}, uint32_t id = 0);
// The instance allocator of Error, which its subclasses inherit.
Result<Object> error_allocator(Activation& activation, ClassObject class_object);
}  // namespace error_object

}  // namespace vindle::avm2
