#pragma once
// Tag walking for timelines: the error a tag handler reports (`tag_utils::Error`),
// the loop that splits a tag stream into tags and hands each known one to a
// handler (`decode_tags`), and the work allowance of one preload step
// (`PreloadBudget`).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "render/error.hpp"
#include "swf/error.hpp"
#include "swf/read.hpp"

namespace vindle::tag_utils {

// The error of a tag handler; the variants keep this order.
class Error {
public:
    struct InvalidSwf {
        swf::Error error;
    };
    struct InvalidBitmap {
        render::Error error;
    };
    struct InvalidFont {
        std::string text;
    };
    struct PreloadVideoIntoInvalidCharacter {
        uint16_t id = 0;
    };
    struct IOError {
        swf::IoError error;
    };
    struct InvalidSwfUrl {};
    using Value = std::variant<InvalidSwf, InvalidBitmap, InvalidFont, PreloadVideoIntoInvalidCharacter,
                               IOError, InvalidSwfUrl>;

    // The constructors, copies and destructor are compiled once in tag_utils.cpp:
    // defined here, every file reading this header would instantiate the variant's
    // machinery.
    Error(swf::Error e);     // NOLINT: reader errors propagate with VINDLE_TRY
    Error(swf::IoError e);   // NOLINT: a short fixed field
    Error(render::Error e);  // NOLINT
    Error(Value v);          // NOLINT
    Error(const Error&);
    Error(Error&&) noexcept;
    Error& operator=(const Error&);
    Error& operator=(Error&&) noexcept;
    ~Error();

    // The end-of-data read error of a body too short for its fixed fields.
    static Error eof();
    // An InvalidSwf carrying the reader's invalid-data text ("Invalid bitmap format.").
    static Error invalid_data(std::string text);
    static Error io(swf::IoError e);

    const Value& value() const { return value_; }
    size_t index() const { return value_.index(); }

    // "Couldn't read SWF: unexpected end of file", ...
    std::string to_string() const;
    // "InvalidSwf(IoError(Kind(UnexpectedEof)))", "InvalidSwfUrl", ...
    std::string debug_string() const;

private:
    Value value_;
};

inline std::string to_string(const Error& e) { return e.to_string(); }

template <class T>
using Result = std::expected<T, Error>;

// What a handler asks of the loop after a tag.
enum class ControlFlow : uint8_t { Continue, Stop };

// A handler: a reader over the tag body, the tag's code and the body length.
using TagHandler = std::function<Result<ControlFlow>(swf::Reader& body, swf::TagCode code, size_t length)>;

// The tag loop. true: a handler asked to stop (the reader stands after that tag);
// false: a tag was cut short (logged as "Unexpected EOF when reading tag"; the
// reader stands at the end); an error: a tag header could not be read, which is
// how a stream without an End tag ends. Unknown tag numbers are logged and
// skipped; a failing handler is logged and the loop goes on.
// FreeCharacter (tag number 3, an early tag without a TagCode) is handed to
// `on_free` with the id it names when one is given; without one it is skipped as
// unknown. A body too short for the id is logged.
using FreeCharacterHandler = std::function<void(uint16_t id)>;
inline constexpr uint16_t FREE_CHARACTER_TAG = 3;
Result<bool> decode_tags(swf::Reader& reader, const TagHandler& handler,
                         const FreeCharacterHandler& on_free = {});

// The id of a FreeCharacter body, or nothing (logged) when it is too short.
std::optional<uint16_t> free_character_id(std::span<const uint8_t> body);

// A tag header: the code number and the body length; an error when the header is cut.
Result<std::pair<uint16_t, size_t>> read_tag_header(swf::Reader& reader);

// The work allowance of one preload step, shared by nested sprite preloads. The
// unit is the tag body byte; the clock is read only when `op_allowance` runs out.
struct PreloadBudget {
    std::optional<uint64_t> op_allowance;
    std::optional<uint64_t> ops_per_check;
    std::chrono::nanoseconds time_limit{};
    // The start of the current update, which the time limit counts from.
    std::chrono::steady_clock::time_point update_start{};
    // The clock (replaceable by tests).
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };

    // No limit at all.
    static PreloadBudget unlimited();
    // The frame step's allowance: `ops_per_check` units between time checks and
    // three quarters of one frame at `frame_rate`.
    static PreloadBudget for_frame(std::chrono::steady_clock::time_point update_start, double frame_rate,
                                   uint64_t ops_per_check = 10000);

    // Charges n units; true when the caller must stop now.
    bool spend(uint64_t n);
};

}  // namespace vindle::tag_utils
