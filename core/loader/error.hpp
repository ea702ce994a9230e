// The one error type of every load operation, and the sniffed kind of loaded
// data that load errors name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/backend/audio.hpp"
#include "render/error.hpp"
#include "swf/error.hpp"

namespace vindle {

// The kind of a loaded file, decided from its first bytes.
enum class ContentType : uint8_t { Swf, Jpeg, JpegXr, Png, Gif, Unknown };

// "SWF", "JPEG", "JPEG-XR", "PNG", "GIF", "Unknown".
std::string_view to_string(ContentType t);
// The variant name: "Swf", "Jpeg", "JpegXr", "Png", "Gif", "Unknown".
std::string_view debug_string(ContentType t);

// Why a text did not parse as an integer.
enum class ParseIntError : uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };
std::string_view to_string(ParseIntError e);

namespace loader {

struct Error {
    struct Cancelled {};
    struct HttpNotOk {
        std::string url;
        uint16_t status = 0;
        bool redirected = false;
        uint64_t length = 0;
    };
    struct InvalidDomain {
        std::string domain;
    };
    struct BlockedHost {
        std::string host;
    };
    struct InvalidSwf {
        swf::Error error;
    };
    struct InvalidBitmap {
        render::Error error;
    };
    struct InvalidSound {
        AudioDecoderError error;
    };
    struct UnexpectedData {
        ContentType expected;
        ContentType found;
    };
    struct FetchError {
        std::string message;
    };
    struct Avm1Error {
        std::string message;
    };
    struct IoError {
        std::error_code error;
    };
    struct ParseIntError {
        vindle::ParseIntError error;
    };

    using Value = std::variant<Cancelled, HttpNotOk, InvalidDomain, BlockedHost, InvalidSwf, InvalidBitmap,
                               InvalidSound, UnexpectedData, FetchError, Avm1Error, IoError, ParseIntError>;
    Value value;

    template <typename V>
        requires std::is_constructible_v<Value, V&&>
    Error(V&& v) : value(std::forward<V>(v)) {}
    // Compiled once in error.cpp: defined here, every file reading this header would
    // instantiate the variant's machinery.
    Error(const Error&);
    Error(Error&&) noexcept;
    Error& operator=(const Error&);
    Error& operator=(Error&&) noexcept;
    ~Error();

    static Error fetch_error(std::string message);
    // The error of the calling thread's last failed system call.
    static Error last_io_error();

    template <typename V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <typename V>
    const V* get() const {
        return std::get_if<V>(&value);
    }

    // The display text, e.g. "Could not fetch: \"no such file\"".
    std::string to_string() const;
    // The variant name with its payload in parentheses, e.g. FetchError("x").
    std::string debug_string() const;
};

inline std::string to_string(const Error& e) { return e.to_string(); }
inline std::string debug_string(const Error& e) { return e.debug_string(); }

// The text of a system error as the loaders report it: the system's message
// and its number, e.g. "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& error);

}  // namespace loader
}  // namespace vindle
