#pragma once
// The one error type of the SWF tag and record readers and of the movie
// container. Tag readers wrap the error of a tag body with the tag's number
// (`SwfParseError`), once per nesting level.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "base/expected.hpp"
#include "swf/avm1/error.hpp"
#include "swf/avm2/error.hpp"
#include "swf/read.hpp"

namespace vindle::swf {

class Error {
public:
    struct InvalidData {
        std::string text;
        friend bool operator==(const InvalidData&, const InvalidData&) = default;
    };
    struct SwfParseError {
        uint16_t tag_code = 0;
        // Never null. Immutable and shared, so errors copy cheaply across threads.
        std::shared_ptr<const Error> source;
    };
    struct Unsupported {
        std::string text;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };

    // Variants in this order.
    enum class Kind : uint8_t {
        Avm1ParseError,
        AbcParseError,
        InvalidData,
        SwfParseError,
        IoError,
        Unsupported
    };
    using Value = std::variant<avm1::Avm1ParseError, avm2::AbcParseError, InvalidData, SwfParseError, IoError,
                               Unsupported>;

    // The constructors, copies and destructor are compiled once in error.cpp: defined
    // here, every file reading this header would instantiate the variant's machinery.
    Error(IoError e);               // NOLINT: implicit so that short reads propagate with VINDLE_TRY
    Error(avm1::Avm1ParseError e);  // NOLINT
    Error(avm2::AbcParseError e);   // NOLINT
    Error(InvalidData e);           // NOLINT
    Error(Unsupported e);           // NOLINT
    Error(SwfParseError e);         // NOLINT
    Error(const Error&);
    Error(Error&&) noexcept;
    Error& operator=(const Error&);
    Error& operator=(Error&&) noexcept;
    ~Error();

    static Error invalid_data(std::string text);
    static Error unsupported(std::string text);
    // Wraps the error of a tag body with the tag's number.
    static Error swf_parse(uint16_t tag_code, Error source);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The display text, e.g. "Error parsing SWF tag DefineShape: unexpected end of file".
    std::string to_string() const;
    // The debug form, e.g. SwfParseError { tag_code: 2, source: IoError(Kind(UnexpectedEof)) }.
    std::string debug_string() const;

    // The next error in the chain: an `UnexpectedEof` marker (AVM1, and the ABC
    // end-of-input case), the source of a `SwfParseError`, or nothing.
    using Cause = std::variant<std::monostate, UnexpectedEof, const Error*>;
    Cause cause() const;

private:
    Value value_;
};

inline std::string to_string(const Error& e) { return e.to_string(); }
inline std::string debug_string(const Error& e) { return e.debug_string(); }

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace vindle::swf
