#pragma once
// An error object: an instance of one of the built-in error classes with its
// message and error id.

#include <cstdint>
#include <string>

#include "core/avm2/error.hpp"
#include "core/avm2/object.hpp"

namespace vindle::avm2 {

class ErrorObjectData final : public TObject {
public:
    static constexpr ObjectKind KIND = ObjectKind::ErrorObject;
    ErrorObjectData(ErrorClass cls, common::AvmString message, uint32_t id)
        : cls_(cls), message_(message), id_(id) {}
    ObjectKind kind() const override { return KIND; }
    void trace(gc::Tracer& t) const override { t.visit(message_.repr()); }
    // As Error.prototype.toString shows it: "VerifyError: Error #1014: ...".
    std::string display_text() const override {
        std::string_view q = qualified_name(cls_);
        auto dot = q.rfind('.');
        return std::string(dot == std::string_view::npos ? q : q.substr(dot + 1)) + ": " + message_.to_utf8();
    }

    ErrorClass error_class() const { return cls_; }
    common::AvmString message() const { return message_; }
    uint32_t error_id() const { return id_; }

private:
    ErrorClass cls_;
    common::AvmString message_;
    uint32_t id_;
};

}  // namespace vindle::avm2
