#pragma once
// NetStream: progressive playback of an FLV file fetched over the network.
//
// A script's `play(url)` starts a load that appends the body to the buffer of
// the stream's current source as it arrives (load_netstream). On every player
// tick each active stream advances its time by the elapsed milliseconds, walks
// the FLV tags that became due, decodes video into `decoded_frame` (which a
// `Video` showing the stream draws), feeds audio tags to a mixer substream over
// ranges of the same buffer, and hands script data to the script. What happens
// is reported to the script as status events (AVM1 `onStatus`, AS3 `netStatus`)
// through the engine's `NetStreamScriptHooks`.
//
//     NetStream s = NetStream::create(mc, avm1_object, ScriptObjectKind::Avm1, &hooks);
//     s.play(context, "clip.flv");         // Play.Start; the load is spawned
//     NetStream::tick_active(context, dt); // from Player::tick
//
// Mended input: an announced length reserves at most MAX_RESERVE bytes (the
// rest grows as data arrives); chunk-read failures end the load after
// MAX_FAILED_READS in a row; a load whose source was replaced by a later `play`
// drops its chunks; metadata sizes and frame counts never size an allocation.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backend/audio.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/movie/buffer.hpp"
#include "core/script/net_stream_hooks.hpp"
#include "flv/script.hpp"
#include "flv/tag.hpp"
#include "gc/gc.hpp"
#include "render/bitmap/bitmap.hpp"
#include "video/video.hpp"

namespace vindle {

class NetStream;

// Which engine's object receives the stream's reports.
enum class ScriptObjectKind : uint8_t { None, Avm1, Avm2 };

// The error of the stream's audio path.
struct NetstreamError {
    enum class Kind : uint8_t { DecodingFailed, SubstreamFailed, UnknownCodec };
    Kind kind = Kind::UnknownCodec;
    AudioDecoderError decoder;           // DecodingFailed
    common::SubstreamError substream{};  // SubstreamFailed
};
// "Decoding failed because {}", "Substream management error {}", "Unknown codec".
std::string to_string(const NetstreamError& e);

// What the data of a source has been recognised as (only FLV is known).
struct FlvStreamType {
    uint32_t data_offset = 0;
    uint8_t version = 0;
    uint8_t type_flags = 0;
    std::optional<video::VideoStreamHandle> video_stream;
    // The video backend refused the stream (the failure is logged once): its frames are passed over
    // rather than offered again, tag after tag, to a backend that cannot take them.
    bool video_refused = false;
    uint32_t frame_id = 0;  // the number of the next video frame
};

// The audio substream built from the FLV audio tags.
struct NetStreamAudio {
    explicit NetStreamAudio(common::Substream s) : substream(std::move(s)) {}
    common::Substream substream;
    StreamFormat format;
    std::optional<std::vector<uint8_t>> aac_config;
    size_t last_end = 0;  // where the last appended range ends (0: none yet)
};

// Where the data and the playback state of one `play` live. Holds no collected
// references; loads refer to it to write only into the source they started for.
struct NetStreamSource {
    std::optional<FlvStreamType> stream_type;
    common::Buffer buffer;
    // Present while the download runs (0 until a length is known).
    std::optional<uint64_t> expected_total = 0;
    std::optional<double> queued_seek;  // milliseconds
    size_t offset = 0;
    // 0: not recognised yet; UNUSABLE: never processed; else the furthest offset committed.
    size_t furthest_offset = 0;
    double stream_time = 0.0;  // milliseconds
    std::optional<NetStreamAudio> audio_stream;
    std::optional<SoundInstanceHandle> sound_instance;

    static constexpr size_t UNUSABLE = 3;
};

class NetStreamData final : public gc::Object {
public:
    NetStreamData(gc::Mutation& mc, gc::Gc<gc::Object> script_object, ScriptObjectKind kind,
                  NetStreamScriptHooks* hooks);
    void trace(gc::Tracer& t) const override;

    std::optional<render::BitmapInfo> decoded_frame;
    std::optional<std::string> url;
    gc::Member<gc::Object> script_object;
    ScriptObjectKind script_kind = ScriptObjectKind::None;
    NetStreamScriptHooks* hooks = nullptr;
    gc::Member<gc::Object> client;  // AS3 receiver of script data
    std::shared_ptr<NetStreamSource> source;
    double buffer_time = 0.1;  // seconds
    DisplayObject audio_clip;  // the clip that took the stream's audio (traced)
    bool playing = false;
};

// The streams the player ticks, in order (`active_streams`). Lives in the
// player's collected root.
class NetStreamList {
public:
    void trace(gc::Tracer& t) const;
    // Appends unless listed.
    void activate(gc::Mutation& mc, gc::Gc<NetStreamData> s);
    void deactivate(gc::Gc<NetStreamData> s);
    bool contains(gc::Gc<NetStreamData> s) const;
    const std::vector<gc::Gc<NetStreamData>>& streams() const { return streams_; }

private:
    std::vector<gc::Gc<NetStreamData>> streams_;
};

// The handle scripts and the player use.
class NetStream {
public:
    NetStream() = default;
    explicit NetStream(gc::Gc<NetStreamData> d) : data_(d) {}
    static NetStream create(gc::Mutation& mc, gc::Gc<gc::Object> script_object, ScriptObjectKind kind,
                            NetStreamScriptHooks* hooks);

    NetStreamData* operator->() const { return data_.get(); }
    gc::Gc<NetStreamData> gc() const { return data_; }
    explicit operator bool() const { return static_cast<bool>(data_); }
    friend bool operator==(const NetStream& a, const NetStream& b) { return a.data_ == b.data_; }

    // ---- script operations
    void play(UpdateContext& context, std::optional<std::string> url);
    void pause(UpdateContext& context, bool notify);
    void resume(UpdateContext& context);
    void toggle_paused(UpdateContext& context);
    void seek(UpdateContext& context, double seconds, bool notify);
    uint64_t bytes_loaded() const;
    uint64_t bytes_total() const;
    double time() const;  // seconds
    void attach_audio_to_clip(UpdateContext& context, DisplayObject clip);
    void was_detached(UpdateContext& context);

    // ---- player operations
    void activate(UpdateContext& context) const;
    void trigger_status_event(UpdateContext& context, StatusPairs pairs) const;
    bool sniff_stream_type(UpdateContext& context) const;
    void tick(UpdateContext& context, double elapsed_ms);
    // Ticks a copy of the player's active streams.
    static void tick_active(UpdateContext& context, double elapsed_ms);

private:
    void stop_sound(UpdateContext& context, NetStreamSource& source) const;
    void execute_seek(UpdateContext& context, NetStreamSource& source, std::span<const uint8_t> data,
                      double target) const;
    void audio_tag(NetStreamSource& source, std::span<const uint8_t> buffer_bytes,
                   const flv::AudioData& audio) const;
    void flv_video_tag(UpdateContext& context, NetStreamSource& source, std::span<const uint8_t> tag_bytes,
                       const flv::VideoData& video, size_t tag_end) const;
    void flv_script_tag(UpdateContext& context, NetStreamSource& source, const flv::ScriptData& script,
                        size_t tag_end) const;
    void start_sound(UpdateContext& context, NetStreamSource& source) const;

    gc::Gc<NetStreamData> data_;
};

// ---- loading

// Bounds of the load (mended behaviour).
inline constexpr uint64_t MAX_RESERVE = 64ull << 20;
inline constexpr uint32_t MAX_FAILED_READS = 8;

// The load of a stream's URL into `source` (which must be the stream's source
// when it starts). Completes with success also after a failed fetch.
LoadTask load_netstream(SharedPlayerRef player, std::string url, Request request,
                        gc::DynamicRoot<NetStreamData> root, std::weak_ptr<NetStreamSource> source);

// What a load does inside its updates (tested directly).
void netstream_load_length(UpdateContext& context, NetStream stream,
                           const std::shared_ptr<NetStreamSource>& source, std::optional<uint64_t> length);
void netstream_load_chunk(UpdateContext& context, NetStream stream,
                          const std::shared_ptr<NetStreamSource>& source, std::span<const uint8_t> chunk);
void netstream_load_end(UpdateContext& context, NetStream stream,
                        const std::shared_ptr<NetStreamSource>& source);

// The request URL of `play(url)`: resolved against the root movie's URL when
// both parse, else `url` unchanged.
std::string resolve_netstream_url(std::string_view movie_url, std::string_view url);

}  // namespace vindle
