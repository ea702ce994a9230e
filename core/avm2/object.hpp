#pragma once
// `Object`: the handle of every AVM2 object, a typed GC pointer to the data of
// one object kind. `TObject` is the interface the kinds implement; the kinds
// themselves live in object/.

#include <cstdint>
#include <string>

#include "core/strings/avm_string/avm_string.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2 {

class Activation;
class ClassData;

enum class ObjectKind : uint8_t {
    ScriptObject,
    NamespaceObject,
    ErrorObject,
};

// The operations every object kind answers.
class TObject : public gc::Object {
public:
    virtual ObjectKind kind() const = 0;
    // The text of the object's string conversion, as far as this kind can give
    // it without running script code.
    virtual std::string display_text() const { return "[object Object]"; }
    // The class the object is an instance of, when the kind knows it.
    virtual gc::Gc<ClassData> instance_class() const { return {}; }
};

class Object {
public:
    Object() = default;  // null; only for slots filled later
    explicit Object(gc::Gc<TObject> ptr) : ptr_(ptr) {}
    template <class K>
    K* as() const {
        return ptr_ && ptr_->kind() == K::KIND ? static_cast<K*>(ptr_.get()) : nullptr;
    }
    ObjectKind kind() const { return ptr_->kind(); }
    TObject* operator->() const { return ptr_.get(); }
    gc::Gc<TObject> ptr() const { return ptr_; }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    friend bool operator==(const Object& a, const Object& b) { return a.ptr_ == b.ptr_; }
    void trace(gc::Tracer& t) const { t.visit(ptr_); }

private:
    gc::Gc<TObject> ptr_;
};

}  // namespace vindle::avm2
