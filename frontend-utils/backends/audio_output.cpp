/*
 * Puts SDL2's audio behind the abstract output layer: finds devices, reads their formats and opens
 * streams that pull samples through a data callback. The base stream keeps the playing and gone
 * flags under one mutex and leaves the real starting and stopping to the SDL stream. SDL enters
 * from outside at two points: its audio thread asks for samples, and its event watch tells of a
 * removed device. The layer and its streams share one initialisation object, so SDL's audio
 * subsystem stays up until the last of them goes. A stream opens paused and makes no sound until
 * it is played.
 */
#include "frontend-utils/backends/audio_output.hpp"

#include <cstdlib>
#include <utility>

#include <SDL2/SDL.h>
#include <fmt/format.h>

namespace vindle::frontend_utils::audio_output {

// The 0 for Other doubles as a refusal: build_output_stream turns such a format down before the
// size can become the divisor in the SDL callback.
size_t sample_size(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return 4;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::Other: return 0;
    }
    return 0;
}

std::string StreamError::to_string() const {
    switch (kind) {
        case Kind::DeviceNotAvailable:
            return "The audio device is no longer available (it may have been unplugged)";
        case Kind::Backend: return description;
    }
    return description;
}

// The lock is held across start_unit, so a pause or a removal cannot come between the start and
// the flag. A failed start leaves playing_ false, and the next call tries again.
std::expected<void, std::string> OutputStream::play() {
    std::lock_guard lock(mutex_);
    if (playing_ || gone_) return {};
    auto started = start_unit();
    if (!started) return started;
    playing_ = true;
    return {};
}

std::expected<void, std::string> OutputStream::pause() {
    std::lock_guard lock(mutex_);
    if (!playing_) return {};
    // When the stop fails, playing_ stays true, so a later pause makes another attempt instead of
    // returning early.
    auto stopped = stop_unit();
    if (!stopped) return stopped;
    playing_ = false;
    return {};
}

bool OutputStream::is_playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

bool OutputStream::device_gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

void OutputStream::device_removed() {
    {
        std::lock_guard lock(mutex_);
        if (gone_) return;
        // Set before anything else, under the lock: a second removal returns above, and a later
        // play starts nothing.
        gone_ = true;
        // The result is dropped because the device is gone either way; the flag below is cleared
        // even if the stop failed.
        if (playing_) (void)stop_unit();
        playing_ = false;
    }
    // Reported after the lock is released, so that the error callback may ask is_playing or
    // device_gone without locking the same mutex twice.
    report(StreamError::device_not_available());
}

void OutputStream::report(const StreamError& error) const {
    if (on_error_) on_error_(error);
}

// Both byte orders are spelled out, since SDL's native-order names are aliases of one of them and
// would repeat a case. A format outside the list is shown as at least four hex digits, so 0x10
// becomes "0x0010".
std::string sdl_format_name(uint16_t f) {
    switch (f) {
        case AUDIO_U8: return "U8";
        case AUDIO_S8: return "S8";
        case AUDIO_U16LSB: return "U16LSB";
        case AUDIO_S16LSB: return "S16LSB";
        case AUDIO_U16MSB: return "U16MSB";
        case AUDIO_S16MSB: return "S16MSB";
        case AUDIO_S32LSB: return "S32LSB";
        case AUDIO_S32MSB: return "S32MSB";
        case AUDIO_F32LSB: return "F32LSB";
        case AUDIO_F32MSB: return "F32MSB";
        default: return fmt::format("0x{:04X}", f);
    }
}

namespace {

// Matches the machine's own byte order alone: the same sample type in the other order becomes
// Other.
SampleFormat from_sdl(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_F32SYS: return SampleFormat::F32;
        case AUDIO_S16SYS: return SampleFormat::I16;
        case AUDIO_U16SYS: return SampleFormat::U16;
        default: return SampleFormat::Other;
    }
}

SDL_AudioFormat to_sdl(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return AUDIO_F32SYS;
        case SampleFormat::I16: return AUDIO_S16SYS;
        case SampleFormat::U16: return AUDIO_U16SYS;
        case SampleFormat::Other: break;
    }
    return 0;
}

std::string sdl_error() {
    const char* e = SDL_GetError();
    // SDL gives an empty string when no error is set; the fixed text keeps the message from being
    // blank.
    return e != nullptr && *e != '\0' ? std::string(e) : std::string("unknown SDL error");
}

// Keeps SDL's audio subsystem initialised while the layer or a stream lives.
class SdlAudioInit {
public:
    // SDL counts subsystem initialisations, so the destructor gives back a successful one and
    // leaves the count alone after a failure.
    SdlAudioInit() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        if (!ok_) error_ = sdl_error();
    }
    ~SdlAudioInit() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioInit(const SdlAudioInit&) = delete;
    SdlAudioInit& operator=(const SdlAudioInit&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    bool ok_;
    std::string error_;
};

// SDL holds this object's address as user data for both callbacks, so it must stay in one place
// until the destructor has detached them; the base class already rules out copying.
class SdlStream final : public OutputStream {
public:
    SdlStream(std::shared_ptr<SdlAudioInit> init, DataCallback data, ErrorCallback error, size_t sample_bytes)
        : OutputStream(std::move(error)),
          init_(std::move(init)),
          data_(std::move(data)),
          sample_bytes_(sample_bytes) {}

    ~SdlStream() override {
        // The watch first, so that no removal runs into a closing stream; SDL
        // waits for a watch that is running.
        if (watching_) SDL_DelEventWatch(&SdlStream::watch, this);
        // Closing waits for a running data callback. Members are destroyed after this body, so
        // data_ outlives the last callback and init_ outlives the device. An id of 0 means that
        // opening never succeeded.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    // Opens the device paused; `name` nothing for the default output.
    std::expected<void, std::string> open(const char* name, const StreamConfig& config) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(config.sample_rate);
        want.format = to_sdl(config.sample_format);
        want.channels = static_cast<Uint8>(config.channels);
        want.samples = 0;  // the device's default
        want.callback = &SdlStream::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No format changes are allowed, so SDL converts by itself and the callback gets exactly
        // the layout asked for in `want`.
        device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (device_ == 0) return std::unexpected(sdl_error());
        if (name != nullptr) {
            SDL_AddEventWatch(&SdlStream::watch, this);
            // Remembered so that the destructor removes a watch only where one was added.
            watching_ = true;
        }
        return {};
    }

protected:
    std::expected<void, std::string> start_unit() override {
        SDL_PauseAudioDevice(device_, 0);
        // SDL_PauseAudioDevice returns nothing, so the status is read back to learn whether the
        // change took effect.
        if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING)
            return std::unexpected(std::string("the audio device did not start"));
        return {};
    }
    std::expected<void, std::string> stop_unit() override {
        SDL_PauseAudioDevice(device_, 1);
        if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING)
            return std::unexpected(std::string("the audio device did not stop"));
        return {};
    }

private:
    static void SDLCALL fill(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlStream*>(userdata);
        // SDL counts bytes and the callback counts samples: 4096 bytes of 32-bit float are 1024
        // samples, or 512 stereo frames.
        self->data_(stream, static_cast<size_t>(len) / self->sample_bytes_);
    }

    // A watch sees every SDL event, so it must pick out the removal of an output device with this
    // stream's id. SDL ignores the value a watch returns.
    static int SDLCALL watch(void* userdata, SDL_Event* event) {
        auto* self = static_cast<SdlStream*>(userdata);
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
            event->adevice.which == self->device_)
            self->device_removed();
        return 0;
    }

    std::shared_ptr<SdlAudioInit> init_;
    DataCallback data_;
    size_t sample_bytes_;
    SDL_AudioDeviceID device_ = 0;
    bool watching_ = false;
};

class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput() : init_(std::make_shared<SdlAudioInit>()) {}

    std::expected<std::vector<Device>, std::string> devices() override {
        if (!init_->ok()) return std::unexpected(init_->error());
        // An empty list is a success with no devices; a negative count means that SDL cannot list
        // them and becomes an error.
        const int n = SDL_GetNumAudioDevices(0);
        if (n < 0) return std::unexpected(sdl_error());
        std::vector<Device> out;
        for (int i = 0; i < n; ++i) out.push_back(Device{false, static_cast<uint32_t>(i)});
        return out;
    }

    bool supports_output(const Device& device) override {
        // SDL lists output devices apart from capture devices.
        return init_->ok() &&
               (device.is_default || static_cast<int>(device.index) < SDL_GetNumAudioDevices(0));
    }

    std::optional<std::string> device_name(const Device& device) override {
        if (!init_->ok()) return std::nullopt;
        if (device.is_default) {
            char* name = nullptr;
            SDL_AudioSpec spec{};
            if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0 || name == nullptr) return std::nullopt;
            // SDL allocates the default device's name for the caller, so it is copied and then
            // freed. The name of a listed device, further down, belongs to SDL and is just copied.
            std::string out(name);
            SDL_free(name);
            return out;
        }
        const char* name = SDL_GetAudioDeviceName(static_cast<int>(device.index), 0);
        if (name == nullptr) return std::nullopt;
        return std::string(name);
    }

    std::optional<Device> default_output_device() override {
        if (!init_->ok()) return std::nullopt;
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
            SDL_free(name);
            return Device{true, 0};
        }
        // Drivers that cannot name their default still open it, unless they
        // list no device at all (-1: the driver cannot list them).
        if (SDL_GetNumAudioDevices(0) != 0) return Device{true, 0};
        return std::nullopt;
    }

    std::optional<OutputFormat> current_output_format(const Device& device) override {
        if (!init_->ok()) return std::nullopt;
        SDL_AudioSpec spec{};
        bool known = false;
        std::optional<std::string> name;
        if (device.is_default) {
            char* default_name = nullptr;
            known = SDL_GetDefaultAudioInfo(&default_name, &spec, 0) == 0;
            SDL_free(default_name);
        } else {
            known = SDL_GetAudioDeviceSpec(static_cast<int>(device.index), 0, &spec) == 0;
            // The probe below needs the name, because SDL opens devices by name and not by index;
            // a null name stands for the default.
            name = device_name(device);
            if (!name) return std::nullopt;
        }
        if (!known || spec.freq <= 0 || spec.channels == 0 || spec.format == 0) {
            // The driver does not say: ask it which format it would open.
            SDL_AudioSpec want{};
            // SDL consults each of these variables for a field left at 0, so a proposal is made
            // only where the variable is unset.
            want.freq = std::getenv("SDL_AUDIO_FREQUENCY") != nullptr ? 0 : 44100;
            want.format = std::getenv("SDL_AUDIO_FORMAT") != nullptr ? 0 : AUDIO_F32SYS;
            want.channels = std::getenv("SDL_AUDIO_CHANNELS") != nullptr ? 0 : 2;
            SDL_AudioSpec have{};
            // The probe has no callback and is never unpaused; it is closed as soon as SDL has
            // filled in `have`.
            const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(name ? name->c_str() : nullptr, 0, &want,
                                                                &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
            if (probe == 0) return std::nullopt;
            SDL_CloseAudioDevice(probe);
            spec = have;
            if (spec.freq <= 0 || spec.channels == 0) return std::nullopt;
        }
        return OutputFormat{static_cast<uint32_t>(spec.freq), spec.channels, from_sdl(spec.format),
                            sdl_format_name(spec.format)};
    }

    std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
        const Device& device, const StreamConfig& config, DataCallback data, ErrorCallback error) override {
        if (!init_->ok()) return std::unexpected(init_->error());
        const size_t bytes = sample_size(config.sample_format);
        // The upper bounds are the largest values that survive the casts in open: SDL keeps
        // channels in 8 bits and the rate in a signed int.
        if (bytes == 0 || config.channels == 0 || config.channels > 255 || config.sample_rate == 0 ||
            config.sample_rate > 0x7fffffffu)
            return std::unexpected(std::string("unsupported stream configuration"));
        std::optional<std::string> name;
        if (!device.is_default) {
            name = device_name(device);
            if (!name) return std::unexpected(std::string("the device has no name"));
        }
        auto stream = std::make_unique<SdlStream>(init_, std::move(data), std::move(error), bytes);
        auto opened = stream->open(name ? name->c_str() : nullptr, config);
        // The failed stream is destroyed on this return; with no device id and no watch, its
        // destructor has nothing to undo in SDL.
        if (!opened) return std::unexpected(opened.error());
        return stream;
    }

private:
    std::shared_ptr<SdlAudioInit> init_;
};

}  // namespace

std::shared_ptr<AudioOutput> sdl_audio_output() { return std::make_shared<SdlAudioOutput>(); }

}  // namespace vindle::frontend_utils::audio_output
