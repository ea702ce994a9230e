/*
 * Expands the message list twice at compile time, into a table indexed by offset from the first id
 * and into a count; look-ups read the table, while the formatter uses only the raw text handed to
 * it.
 */
#include "core/avm2/error_messages.hpp"

#include <array>

#include "base/fatal.hpp"

namespace vindle::avm2 {

namespace {

constexpr size_t SLOTS = LAST_ERROR_ID - FIRST_ERROR_ID + 1;

constexpr std::array<std::string_view, SLOTS> make_table() {
    std::array<std::string_view, SLOTS> t{};
// An id outside the range would index past the array, which constant evaluation rejects, so the
// build fails.
#define X(id, text) t[(id)-FIRST_ERROR_ID] = text;
#include "core/avm2/error_messages.inc"
#undef X
    return t;
}

constexpr auto TABLE = make_table();

constexpr size_t COUNT = 0
#define X(id, text) +1
#include "core/avm2/error_messages.inc"
#undef X
    ;

}  // namespace

std::optional<std::string_view> raw_error_message(uint32_t id) {
    if (id < FIRST_ERROR_ID || id > LAST_ERROR_ID) return std::nullopt;
    std::string_view t = TABLE[id - FIRST_ERROR_ID];
    // Unfilled slots have null data; an empty text would still point at its literal.
    if (t.data() == nullptr) return std::nullopt;
    return t;
}

size_t error_message_count() { return COUNT; }

std::string format_error_message_internal(uint32_t id, std::string_view raw,
                                          std::span<const std::string> args) {
    std::string out = "Error #" + std::to_string(id) + ": ";
    out.reserve(out.size() + raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '%' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        char d = raw[i + 1];
        // So %%1 yields a percent sign followed by the first argument.
        if (d < '1' || d > '9') {
            // A literal percent sign; the next character is looked at again.
            out += '%';
            continue;
        }
        size_t n = static_cast<size_t>(d - '1');
        if (n < args.size())
            out += args[n];
        else
            out += '%';
        // Skips the digit even without an argument: %3 given two arguments leaves no 3 behind.
        ++i;
    }
    return out;
}

}  // namespace vindle::avm2
