#pragma once
// The video decoding interface: codec ids, encoded frames, decoded pictures, the
// subsystem's error type and the `VideoDecoder` interface that every decoder
// implements. Nothing here knows the renderer: decoders hand their pictures to
// a callback as a `DecodedFrame` view, and the video backend (which does know
// the renderer) turns it into a renderer bitmap.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vindle::video {

// The SWF codec number of a stream (1 names no codec).
enum class VideoCodec : uint8_t {
    None = 0,
    H263 = 2,
    ScreenVideo = 3,
    Vp6 = 4,
    Vp6WithAlpha = 5,
    ScreenVideoV2 = 6,
    H264 = 7,
};
// The debug name ("H263", "ScreenVideoV2", ...); an unnamed value gives "Unknown(n)".
std::string debug_name(VideoCodec codec);

// The deblocking mode byte of a stream definition, passed unchanged to the H.263
// decoder: 0 filters the pictures that ask for it, 2 every picture, any other
// value none.
enum class VideoDeblocking : uint8_t {
    UseVideoPacketValue = 0,
    Disabled = 1,
    Level1 = 2,
};

// Whether a frame can be decoded on its own (a keyframe) or needs the picture
// decoded just before it.
enum class FrameDependency : uint8_t {
    None = 0,
    Past = 1,
};

// One encoded frame, handed by value for the duration of a call.
struct EncodedFrame {
    std::span<const uint8_t> data;
    uint32_t frame_id = 0;
    VideoCodec codec = VideoCodec::None;
};

// Pixel layout of a decoded picture; the values are those of the render model's
// bitmap formats.
enum class PictureFormat : uint8_t {
    Rgb = 0,       // 3 bytes a pixel
    Rgba = 1,      // 4 bytes a pixel
    Yuv420p = 2,   // Y (w x h), then Cb and Cr (ceil(w/2) x ceil(h/2) each)
    Yuva420p = 3,  // as Yuv420p, then an alpha plane of w x h
};

// The byte count a picture of this format and size needs.
uint64_t picture_size(PictureFormat format, uint32_t width, uint32_t height);

// A decoded picture, its bytes lent by the decoder for the duration of the
// callback that receives it.
struct DecodedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    PictureFormat format = PictureFormat::Rgb;
    std::span<const uint8_t> data;
};

// An error of another type (a decoder's own error, the renderer's error) kept
// inside `video::Error`.
class BoxedError {
public:
    virtual ~BoxedError() = default;
    virtual std::string text() const = 0;
};

template <class E>
class Boxed final : public BoxedError {
public:
    explicit Boxed(E value) : value_(std::move(value)) {}
    std::string text() const override { return std::string(to_string(value_)); }
    const E& value() const { return value_; }

private:
    E value_;
};

enum class ErrorKind : uint8_t {
    OmittedFrameSeek,
    UnsupportedCodec,
    StreamNotRegistered,
    BitmapFailed,
    DecodingNotSupported,
    NoOutputFrame,
    MultipleOutputFrames,
    Decoder,
};

// The one error type of video decoding.
class Error {
public:
    static Error omitted_frame_seek(uint32_t frame) {
        Error e(ErrorKind::OmittedFrameSeek);
        e.frame_ = frame;
        return e;
    }
    static Error unsupported_codec(VideoCodec codec) {
        Error e(ErrorKind::UnsupportedCodec);
        e.codec_ = codec;
        return e;
    }
    static Error stream_not_registered() { return Error(ErrorKind::StreamNotRegistered); }
    static Error decoding_not_supported() { return Error(ErrorKind::DecodingNotSupported); }
    static Error no_output_frame() { return Error(ErrorKind::NoOutputFrame); }
    static Error multiple_output_frames() { return Error(ErrorKind::MultipleOutputFrames); }
    // The renderer's error, kept as the source.
    template <class E>
    static Error bitmap_failed(E render_error) {
        Error e(ErrorKind::BitmapFailed);
        e.source_ = std::make_shared<const Boxed<E>>(std::move(render_error));
        return e;
    }
    // A decoder's own error; its text is the display text.
    template <class E>
    static Error decoder(E decoder_error) {
        Error e(ErrorKind::Decoder);
        e.source_ = std::make_shared<const Boxed<E>>(std::move(decoder_error));
        return e;
    }

    ErrorKind kind() const { return kind_; }
    uint32_t frame() const { return frame_; }
    VideoCodec codec() const { return codec_; }
    // The kept error (decoder or renderer), if any.
    const BoxedError* source() const { return source_.get(); }
    // The kept error as its own type, or null when it is of another type.
    template <class E>
    const E* source_as() const {
        auto* b = dynamic_cast<const Boxed<E>*>(source_.get());
        return b ? &b->value() : nullptr;
    }

private:
    explicit Error(ErrorKind kind) : kind_(kind) {}
    ErrorKind kind_;
    uint32_t frame_ = 0;
    VideoCodec codec_ = VideoCodec::None;
    std::shared_ptr<const BoxedError> source_;
};

std::string to_string(const Error& error);

// A non-owning reference to a callable, valid for the duration of the call it is
// passed to.
template <class Sig>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f)  // NOLINT(google-explicit-constructor)
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

private:
    void* obj_;
    R (*call_)(void*, Args...);
};

using FrameSink = FunctionRef<void(const DecodedFrame&)>;

// The interface of every video decoder.
class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    // Out-of-band set-up; the default ignores the bytes and succeeds.
    virtual std::expected<void, Error> configure_decoder(std::span<const uint8_t> configuration);
    // Whether the frame is a keyframe; never changes what later decodes produce.
    virtual std::expected<FrameDependency, Error> preload_frame(EncodedFrame frame) = 0;
    // Decodes one frame, calling `sink` once for every picture output.
    virtual std::expected<void, Error> decode_frame_dyn(EncodedFrame frame, FrameSink sink) = 0;
};

// Decodes one frame and applies `f` (DecodedFrame -> std::expected<T, Error>)
// to the one picture it outputs. No picture gives `NoOutputFrame`, more than one
// `MultipleOutputFrames` (the first still went through `f`); a decoder failure
// is the answer whatever `f` gave.
template <class F>
auto decode_frame(VideoDecoder& decoder, EncodedFrame frame, F&& f)
    -> std::invoke_result_t<F&, const DecodedFrame&> {
    using Result = std::invoke_result_t<F&, const DecodedFrame&>;
    std::optional<Result> result;
    bool used = false;
    bool multiple = false;
    auto sink = [&](const DecodedFrame& picture) {
        if (!used) {
            used = true;
            result.emplace(f(picture));
        } else {
            multiple = true;
        }
    };
    auto decoded = decoder.decode_frame_dyn(frame, FrameSink(sink));
    if (!decoded) return std::unexpected(std::move(decoded).error());
    if (multiple) return std::unexpected(Error::multiple_output_frames());
    if (!result) return std::unexpected(Error::no_output_frame());
    return std::move(*result);
}

// The key of a registered stream: slot index and slot version.
struct VideoStreamHandle {
    uint32_t index = 0;
    uint32_t version = 0;
    friend bool operator==(const VideoStreamHandle&, const VideoStreamHandle&) = default;
};

// A generational slot map that only grows: a key whose index is past the end or
// whose version differs from its slot's is unknown.
template <class T>
class SlotMap {
public:
    // Adds a value; nullopt when the table is full (2^32 - 1 slots).
    std::optional<VideoStreamHandle> insert(T value) {
        if (slots_.size() >= 0xFFFFFFFFu) return std::nullopt;
        slots_.push_back(Slot{1, std::move(value)});
        return VideoStreamHandle{static_cast<uint32_t>(slots_.size() - 1), 1};
    }
    T* get(VideoStreamHandle key) {
        if (key.index >= slots_.size()) return nullptr;
        Slot& s = slots_[key.index];
        return s.version == key.version ? &s.value : nullptr;
    }
    size_t size() const { return slots_.size(); }

private:
    struct Slot {
        uint32_t version;
        T value;
    };
    std::vector<Slot> slots_;
};

}  // namespace vindle::video
