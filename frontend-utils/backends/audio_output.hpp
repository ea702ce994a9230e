#pragma once
// The audio output layer under the device audio backend: the few operations
// it needs of the system's sound output, and their implementation on SDL2.
//
// A layer lists its output devices and tells their names, finds the default
// output device, reads a device's current output format, and builds output
// streams that pull interleaved samples through a data callback. A stream on
// the default device follows the system's default output; a stream on a device
// chosen by name is watched, and when that device goes away the stream stops
// and reports `StreamError::Kind::DeviceNotAvailable` to its error callback.
//
// Threads: the layer's operations and a stream's `play`, `pause` and
// destruction run on the thread that owns the player; the data callback runs
// on the layer's audio thread, the removal watch on a thread of the layer's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vindle::frontend_utils::audio_output {

// The sample formats the device backend feeds, and the rest.
enum class SampleFormat : uint8_t { F32, I16, U16, Other };

// Bytes of one sample of a format the backend feeds (0 for Other).
size_t sample_size(SampleFormat format);

// A device's output format as the layer reads it.
struct OutputFormat {
    uint32_t sample_rate = 0;  // frames per second
    uint16_t channels = 0;
    SampleFormat sample_format = SampleFormat::Other;
    std::string format_name;  // the layer's name of the format, e.g. "F32", "S16", "S32"
};

// What a stream is built for. The buffer size is the device's default.
struct StreamConfig {
    uint16_t channels = 2;
    uint32_t sample_rate = 44100;
    SampleFormat sample_format = SampleFormat::F32;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// An error a running stream reports.
struct StreamError {
    enum class Kind : uint8_t {
        DeviceNotAvailable,  // the device chosen by name went away
        Backend,             // anything the layer's library reports
    };
    Kind kind = Kind::Backend;
    std::string description;  // for Backend

    static StreamError device_not_available() { return {Kind::DeviceNotAvailable, {}}; }
    static StreamError backend(std::string text) { return {Kind::Backend, std::move(text)}; }
    std::string to_string() const;
};

// Fills one device buffer: `count` interleaved samples of the stream's sample
// format at `samples` (the buffer's byte size divided by the sample size).
// Runs on the audio thread; it must neither allocate nor wait for I/O.
using DataCallback = std::function<void(void* samples, size_t count)>;
using ErrorCallback = std::function<void(const StreamError& error)>;

// One open output stream. It is built paused; destroying it closes it, and
// no callback runs once the destructor has returned.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Starts the output when it is not playing; nothing otherwise (nor after
    // the device went away). The error is the layer's text.
    std::expected<void, std::string> play();
    // Stops the output when it is playing; nothing otherwise.
    std::expected<void, std::string> pause();
    bool is_playing() const;
    // Whether the device chosen by name went away.
    bool device_gone() const;

protected:
    explicit OutputStream(ErrorCallback on_error) : on_error_(std::move(on_error)) {}

    virtual std::expected<void, std::string> start_unit() = 0;
    virtual std::expected<void, std::string> stop_unit() = 0;

    // The removal watch: the device chosen by name went away. Stops the unit
    // and clears the playing flag, then reports DeviceNotAvailable (once).
    void device_removed();
    // Hands a stream error to the error callback.
    void report(const StreamError& error) const;

private:
    mutable std::mutex mutex_;
    bool playing_ = false;
    bool gone_ = false;
    ErrorCallback on_error_;
};

// A device as the layer lists it.
struct Device {
    bool is_default = false;  // the system's default output (followed when it changes)
    uint32_t index = 0;       // place in the layer's list, when not the default
    friend bool operator==(const Device&, const Device&) = default;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // The output devices, or the layer's error when they cannot be listed.
    virtual std::expected<std::vector<Device>, std::string> devices() = 0;
    virtual bool supports_output(const Device& device) = 0;
    // Nothing when the name cannot be read.
    virtual std::optional<std::string> device_name(const Device& device) = 0;
    // Nothing when there is no output device at all.
    virtual std::optional<Device> default_output_device() = 0;
    // Nothing when the format cannot be read.
    virtual std::optional<OutputFormat> current_output_format(const Device& device) = 0;
    // A stream on the device, paused, or the layer's error text.
    virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
        const Device& device, const StreamConfig& config, DataCallback data, ErrorCallback error) = 0;
};

// The layer on SDL2's audio (its subsystem is initialised while the layer or
// one of its streams lives; SDL_AUDIODRIVER chooses the driver as usual).
//
// A device's current format is what the driver reports for it. Drivers that
// report nothing (among them SDL's dummy and disk drivers and ALSA) are asked
// which format they would open: 44,100 Hz, two channels and 32-bit float are
// proposed and the driver may change any of them; SDL_AUDIO_FREQUENCY,
// SDL_AUDIO_FORMAT and SDL_AUDIO_CHANNELS, when set, take the place of the
// proposal. Streams are opened with exactly the configuration given (SDL
// converts when the device differs) and the device's default buffer size.
std::shared_ptr<AudioOutput> sdl_audio_output();

// The name this layer gives an SDL sample format ("F32", "S16", "U16MSB", ...).
std::string sdl_format_name(uint16_t sdl_format);

}  // namespace vindle::frontend_utils::audio_output
