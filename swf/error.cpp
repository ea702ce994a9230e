/*
 * Implements an error value held in one variant, whose index doubles as the error's kind, so each
 * switch case below can take its alternative with std::get. Wrapping an error through swf_parse
 * builds a chain. to_string and debug_string recurse down that chain and return one text, while
 * cause exposes a single step of it.
 */
#include "swf/error.hpp"

#include <fmt/format.h>

namespace vindle::swf {

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<Error::Value> &&
              std::is_nothrow_move_assignable_v<Error::Value>);

Error::Error(IoError e) : value_(e) {}
Error::Error(avm1::Avm1ParseError e) : value_(e) {}
Error::Error(avm2::AbcParseError e) : value_(std::move(e)) {}
Error::Error(InvalidData e) : value_(std::move(e)) {}
Error::Error(Unsupported e) : value_(std::move(e)) {}
Error::Error(SwfParseError e) : value_(std::move(e)) {}
Error::Error(const Error&) = default;
// noexcept lets std::vector move errors instead of copying them when it grows. A moved-from
// SwfParseError keeps its kind but has a null source, so it may only be assigned to or destroyed,
// not formatted.
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

Error Error::invalid_data(std::string text) { return Error(InvalidData{std::move(text)}); }
Error Error::unsupported(std::string text) { return Error(Unsupported{std::move(text)}); }
// Takes the inner error by value and moves it to the heap as const, since an Error cannot contain
// itself directly. make_shared never returns null, which is what the formatting methods rely on
// when they dereference the source.
Error Error::swf_parse(uint16_t tag_code, Error source) {
    return Error(SwfParseError{tag_code, std::make_shared<const Error>(std::move(source))});
}

std::string Error::to_string() const {
    switch (kind()) {
        case Kind::Avm1ParseError:
            return "Error parsing AVM1 bytecode: " + avm1::to_string(std::get<avm1::Avm1ParseError>(value_));
        case Kind::AbcParseError:
            return "Error parsing ABC: " + avm2::to_string(std::get<avm2::AbcParseError>(value_));
        case Kind::InvalidData: return "Invalid data: " + std::get<InvalidData>(value_).text;
        case Kind::SwfParseError: {
            const auto& e = std::get<SwfParseError>(value_);
            // Recurses once per wrapped tag, outermost first: two levels around an InvalidData
            // give "Error parsing SWF tag A: Error parsing SWF tag B: Invalid data: ...".
            return "Error parsing SWF tag " + tag_number_name(e.tag_code) + ": " + e.source->to_string();
        }
        case Kind::IoError: return std::string(std::get<IoError>(value_).text());
        case Kind::Unsupported: return "Unsupported data: " + std::get<Unsupported>(value_).text;
    }
    // Each enumerator returns above, so this only closes the path for a value outside the enum.
    return {};
}

std::string Error::debug_string() const {
    switch (kind()) {
        case Kind::Avm1ParseError:
            return "Avm1ParseError(" + avm1::debug_string(std::get<avm1::Avm1ParseError>(value_)) + ")";
        case Kind::AbcParseError:
            return "AbcParseError(" + avm2::debug_string(std::get<avm2::AbcParseError>(value_)) + ")";
        case Kind::InvalidData: return fmt::format("InvalidData(\"{}\")", std::get<InvalidData>(value_).text);
        case Kind::SwfParseError: {
            const auto& e = std::get<SwfParseError>(value_);
            return fmt::format("SwfParseError {{ tag_code: {}, source: {} }}", e.tag_code,
                               e.source->debug_string());
        }
        case Kind::IoError: return "IoError(" + swf::debug_string(std::get<IoError>(value_)) + ")";
        case Kind::Unsupported: return fmt::format("Unsupported(\"{}\")", std::get<Unsupported>(value_).text);
    }
    return {};
}

Error::Cause Error::cause() const {
    switch (kind()) {
        case Kind::Avm1ParseError: return std::get<avm1::Avm1ParseError>(value_).source;
        case Kind::AbcParseError:
            // Only the end-of-input case has a further cause; any other ABC error ends the chain
            // here.
            if (std::get<avm2::AbcParseError>(value_).is_unexpected_eof()) return UnexpectedEof{};
            return std::monostate{};
        // The pointer does not own its target. It stays valid only while this error, or a copy
        // sharing the same source, is alive and unchanged.
        case Kind::SwfParseError: return std::get<SwfParseError>(value_).source.get();
        case Kind::InvalidData:
        case Kind::IoError:
        case Kind::Unsupported: return std::monostate{};
    }
    return std::monostate{};
}

}  // namespace vindle::swf
