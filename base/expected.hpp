#pragma once
// Failures are values.
//
// A fallible function returns `std::expected<T, E>` where `E` is a small
// `enum class` (or a struct holding one plus data) with a free function
// `to_string(E)` that gives the exact text shown to users or written to logs:
//
//     enum class ReadError : uint8_t { Eof, BadSignature };
//     std::string_view to_string(ReadError e);
//     std::expected<Header, ReadError> read_header(std::span<const uint8_t> bytes);
//
// Library exceptions are caught at the boundary and turned into such values; our
// code does not throw. `VINDLE_TRY` propagates an error to the caller:
//
//     std::expected<Movie, ReadError> open(std::span<const uint8_t> bytes) {
//         Header h = VINDLE_TRY(read_header(bytes));
//         ...
//     }

#include <expected>
#include <utility>

// Evaluates `expr` (a std::expected); on error returns it from the enclosing
// function, otherwise yields the value (moved out). Uses a statement expression,
// which GCC and Clang both support.
#define VINDLE_TRY(expr)                                                     \
    ({                                                                       \
        auto&& vindle_try_result_ = (expr);                                  \
        if (!vindle_try_result_.has_value())                                 \
            return ::std::unexpected(std::move(vindle_try_result_).error()); \
        std::move(vindle_try_result_).value();                               \
    })

// As VINDLE_TRY for std::expected<void, E>.
#define VINDLE_TRY_VOID(expr)                                                \
    do {                                                                     \
        auto&& vindle_try_result_ = (expr);                                  \
        if (!vindle_try_result_.has_value())                                 \
            return ::std::unexpected(std::move(vindle_try_result_).error()); \
    } while (0)
