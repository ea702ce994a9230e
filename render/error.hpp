#pragma once
// The one error type of the render model: renderers, bitmap registration and the
// decoding of embedded images report with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/handles.hpp"

namespace vindle::render {

enum class ErrorKind : uint8_t {
    TooLarge = 0,
    UnknownType = 1,
    InvalidZlibCompression = 2,
    InvalidJpeg = 3,
    InvalidPng = 4,
    InvalidGif = 5,
    EmptyGif = 6,
    UnknownHandle = 7,
    Unimplemented = 8,
    OutOfMemory = 9,
    DeviceLost = 10,
};

// A render error: its kind plus what the kind carries.
//  - InvalidZlibCompression: `detail` is the display text of the zlib stream's I/O error;
//  - InvalidJpeg / InvalidPng / InvalidGif: `detail` is the decoder's error text (the source);
//  - UnknownHandle: `handle` is the handle that was not recognised;
//  - Unimplemented: `detail` names the missing feature.
struct Error {
    ErrorKind kind = ErrorKind::TooLarge;
    std::string detail;
    std::optional<BitmapHandle> handle;

    static Error too_large() { return {ErrorKind::TooLarge, {}, {}}; }
    static Error unknown_type() { return {ErrorKind::UnknownType, {}, {}}; }
    static Error invalid_zlib(std::string io_error) {
        return {ErrorKind::InvalidZlibCompression, std::move(io_error), {}};
    }
    static Error invalid_jpeg(std::string decoder_error) {
        return {ErrorKind::InvalidJpeg, std::move(decoder_error), {}};
    }
    static Error invalid_png(std::string decoder_error) {
        return {ErrorKind::InvalidPng, std::move(decoder_error), {}};
    }
    static Error invalid_gif(std::string decoder_error) {
        return {ErrorKind::InvalidGif, std::move(decoder_error), {}};
    }
    static Error empty_gif() { return {ErrorKind::EmptyGif, {}, {}}; }
    static Error unknown_handle(BitmapHandle h) { return {ErrorKind::UnknownHandle, {}, std::move(h)}; }
    static Error unimplemented(std::string what) { return {ErrorKind::Unimplemented, std::move(what), {}}; }
    static Error out_of_memory() { return {ErrorKind::OutOfMemory, {}, {}}; }
    static Error device_lost() { return {ErrorKind::DeviceLost, {}, {}}; }

    // The underlying error: the decoder's error for the three image decoders, none
    // otherwise (a zlib error is only shown in the display text).
    std::optional<std::string_view> source() const;
};

// The display text, e.g. "Not yet implemented: createContext3D".
std::string to_string(const Error& e);
// The debug form: the variant name, with what it holds in parentheses.
std::string debug_string(const Error& e);
std::string_view kind_name(ErrorKind k);

}  // namespace vindle::render
