/*
 * Turns load errors and the small enums they carry into text. There are two families: to_string
 * gives the sentence for display, while debug_string gives the variant name with its payload. Both
 * visit the same variant with one lambda per alternative, so a new alternative does not compile
 * until each of the two has a case for it. The same source also holds the error type's copy and
 * move members and its two factory functions.
 */
#include "core/loader/error.hpp"

#include "base/debug_quote.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace vindle {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when a kind is added. The return after the switch serves Unknown and a value outside the
// enumerators.
std::string_view to_string(ContentType t) {
    switch (t) {
        case ContentType::Swf: return "SWF";
        case ContentType::Jpeg: return "JPEG";
        case ContentType::JpegXr: return "JPEG-XR";
        case ContentType::Png: return "PNG";
        case ContentType::Gif: return "GIF";
        case ContentType::Unknown: break;
    }
    return "Unknown";
}

// Differs from to_string in spelling only, for example "JpegXr" against "JPEG-XR"; the two are not
// interchangeable in error texts.
std::string_view debug_string(ContentType t) {
    switch (t) {
        case ContentType::Swf: return "Swf";
        case ContentType::Jpeg: return "Jpeg";
        case ContentType::JpegXr: return "JpegXr";
        case ContentType::Png: return "Png";
        case ContentType::Gif: return "Gif";
        case ContentType::Unknown: break;
    }
    return "Unknown";
}

std::string_view to_string(ParseIntError e) {
    switch (e) {
        case ParseIntError::Empty: return "cannot parse integer from empty string";
        case ParseIntError::InvalidDigit: return "invalid digit found in string";
        case ParseIntError::PosOverflow: return "number too large to fit in target type";
        case ParseIntError::NegOverflow: break;
    }
    return "number too small to fit in target type";
}

namespace loader {

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<Error::Value> &&
              std::is_nothrow_move_assignable_v<Error::Value>);

// The static_assert above backs the noexcept on the moves: if an alternative could throw while
// being moved, the exception would end in std::terminate.
Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

Error Error::fetch_error(std::string message) { return Error(FetchError{std::move(message)}); }

namespace {

// The enum is written with its namespace because Error has a nested struct of the same name, which
// wraps this enum.
std::string_view parse_int_debug(vindle::ParseIntError e) {
    switch (e) {
        case vindle::ParseIntError::Empty: return "Empty";
        case vindle::ParseIntError::InvalidDigit: return "InvalidDigit";
        case vindle::ParseIntError::PosOverflow: return "PosOverflow";
        case vindle::ParseIntError::NegOverflow: break;
    }
    return "NegOverflow";
}

// Inherits from each lambda and brings all their call operators into one overload set, so
// std::visit picks the lambda by the alternative's type.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Clang 16 deduces no aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

// Reads errno at the moment of the call, so it must come right after the failed system call,
// before anything else can overwrite the number.
Error Error::last_io_error() { return Error(IoError{std::error_code(errno, std::system_category())}); }

std::string io_error_text(const std::error_code& error) {
    // Only these two categories carry errno numbers, so only they get the "(os error N)" suffix.
    // An error of another category gives its message alone.
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        return fmt::format("{} (os error {})", error.message(), error.value());
    }
    return error.message();
}

// Some payloads are left out of the display text: a bad bitmap reads just "Invalid bitmap", and
// its cause appears only in debug_string.
std::string Error::to_string() const {
    return std::visit(
        Overloaded{
            [](const Cancelled&) -> std::string { return "Load cancelled"; },
            [](const HttpNotOk& e) -> std::string {
                // A 404 without a redirect and with length 0 ends in "status: 404 redirected:
                // false length: 0".
                return fmt::format("HTTP Status is not OK: {} status: {} redirected: {} length: {}", e.url,
                                   e.status, e.redirected, e.length);
            },
            [](const InvalidDomain& e) -> std::string { return "Domain resolution failure: " + e.domain; },
            [](const BlockedHost& e) -> std::string { return "Blocked host: " + e.host; },
            [](const InvalidSwf& e) -> std::string { return "Invalid SWF: " + e.error.to_string(); },
            [](const InvalidBitmap&) -> std::string { return "Invalid bitmap"; },
            [](const InvalidSound& e) -> std::string {
                return "Invalid sound: " + vindle::to_string(e.error);
            },
            [](const UnexpectedData& e) -> std::string {
                // The kind that was found comes first here, whereas debug_string lists the
                // expected kind first, in the order of the struct's fields.
                return fmt::format("Unexpected content of type {}, expected {}", vindle::to_string(e.found),
                                   vindle::to_string(e.expected));
            },
            [](const FetchError& e) -> std::string { return "Could not fetch: " + debug_quoted(e.message); },
            [](const Avm1Error& e) -> std::string { return "Error running avm1 script: " + e.message; },
            [](const IoError& e) -> std::string { return "System I/O error: " + io_error_text(e.error); },
            [](const ParseIntError& e) -> std::string {
                return fmt::format("Cannot parse integer value: {}", vindle::to_string(e.error));
            },
        },
        value);
}

// load_asset_movie puts this text into the error it returns, so a change of format here shows up
// in the messages of failed asset loads too.
std::string Error::debug_string() const {
    return std::visit(
        Overloaded{
            [](const Cancelled&) -> std::string { return "Cancelled"; },
            [](const HttpNotOk& e) -> std::string {
                return fmt::format("HttpNotOk({}, {}, {}, {})", debug_quoted(e.url), e.status, e.redirected,
                                   e.length);
            },
            [](const InvalidDomain& e) -> std::string {
                return "InvalidDomain(" + debug_quoted(e.domain) + ")";
            },
            [](const BlockedHost& e) -> std::string { return "BlockedHost(" + debug_quoted(e.host) + ")"; },
            [](const InvalidSwf& e) -> std::string { return "InvalidSwf(" + e.error.debug_string() + ")"; },
            [](const InvalidBitmap& e) -> std::string {
                return "InvalidBitmap(" + render::debug_string(e.error) + ")";
            },
            [](const InvalidSound& e) -> std::string {
                return "InvalidSound(" + vindle::to_string(e.error) + ")";
            },
            [](const UnexpectedData& e) -> std::string {
                return fmt::format("UnexpectedData({}, {})", vindle::debug_string(e.expected),
                                   vindle::debug_string(e.found));
            },
            [](const FetchError& e) -> std::string { return "FetchError(" + debug_quoted(e.message) + ")"; },
            [](const Avm1Error& e) -> std::string { return "Avm1Error(" + debug_quoted(e.message) + ")"; },
            [](const IoError& e) -> std::string {
                // Doubled braces are fmt's escape for literal ones. Error number 2 gives
                // IoError(Os { code: 2, message: "No such file or directory" }) where that is the
                // system's message.
                return fmt::format("IoError(Os {{ code: {}, message: {} }})", e.error.value(),
                                   debug_quoted(e.error.message()));
            },
            [](const ParseIntError& e) -> std::string {
                // An empty text gives ParseIntError(ParseIntError { kind: Empty }): the outer name
                // is the alternative, the inner one the wrapped error.
                return fmt::format("ParseIntError(ParseIntError {{ kind: {} }})", parse_int_debug(e.error));
            },
        },
        value);
}

}  // namespace loader
}  // namespace vindle
