/*
 * Plays FLV data that arrives in pieces: a loader coroutine appends downloaded bytes to a shared
 * source, and the player's tick walks the tags in that buffer up to the stream time, feeding video
 * to the decoder, audio to a substream and script data to the engine. Script calls such as play,
 * pause and seek mostly set state for the next tick, which acts on it only while the stream is in
 * the active list. Each play with a name swaps in a fresh source, so code that outlives a script
 * call compares source pointers to learn whether its data is still current.
 */
#include "core/streams/net_stream.hpp"

#include <algorithm>
#include <cmath>

#include "base/debug_quote.hpp"
#include "base/log.hpp"
#include "core/audio/audio_manager.hpp"
#include "core/backend/ui.hpp"
#include "core/player.hpp"
#include "url/url.hpp"
#include "video/software/backend.hpp"

namespace vindle {

namespace {

std::shared_ptr<spdlog::logger> net_stream_log() {
    // The static is local, so the logger is made at the first message and not during program
    // start-up.
    static auto l = logger("vindle_core::streams");
    return l;
}

constexpr std::pair<std::string_view, std::string_view> STATUS_LEVEL{"level", "status"};

// Short form for events that carry just a code and the status level; events with a description
// build their own pairs.
void report(UpdateContext& context, const NetStream& s, std::string_view code) {
    const std::pair<std::string_view, std::string_view> pairs[] = {{"code", code}, STATUS_LEVEL};
    s.trigger_status_event(context, pairs);
}

}  // namespace

std::string to_string(const NetstreamError& e) {
    switch (e.kind) {
        case NetstreamError::Kind::DecodingFailed: return "Decoding failed because " + to_string(e.decoder);
        case NetstreamError::Kind::SubstreamFailed:
            return "Substream management error " + std::string(common::to_string(e.substream));
        case NetstreamError::Kind::UnknownCodec: break;
    }
    return "Unknown codec";
}

// ---- data and list

NetStreamData::NetStreamData(gc::Mutation& mc, gc::Gc<gc::Object> object, ScriptObjectKind kind,
                             NetStreamScriptHooks* h)
    : script_object(mc, object),
      script_kind(object ? kind : ScriptObjectKind::None),
      hooks(h),
      source(std::make_shared<NetStreamSource>()) {}

// Only the collected references are visited. The source is kept alive by its shared pointer and
// the hooks pointer is not traced.
void NetStreamData::trace(gc::Tracer& t) const {
    t.visit(script_object);
    t.visit(client);
    if (audio_clip) t.visit(audio_clip.gc());
}

void NetStreamList::trace(gc::Tracer& t) const {
    for (const auto& s : streams_) t.visit(s);
}

// A stream appears at most once, since tick_active would otherwise tick it twice and advance its
// time by double the elapsed amount. Callers can therefore activate freely without checking first.
void NetStreamList::activate(gc::Mutation& mc, gc::Gc<NetStreamData> s) {
    if (!s || contains(s)) return;
    mc.barrier(s.get());
    streams_.push_back(s);
}

// Erasing a stream that is not listed changes nothing.
void NetStreamList::deactivate(gc::Gc<NetStreamData> s) { std::erase(streams_, s); }

bool NetStreamList::contains(gc::Gc<NetStreamData> s) const {
    return std::find(streams_.begin(), streams_.end(), s) != streams_.end();
}

// A null script_object makes the data's kind None whatever kind is passed, and
// trigger_status_event then drops every event.
NetStream NetStream::create(gc::Mutation& mc, gc::Gc<gc::Object> script_object, ScriptObjectKind kind,
                            NetStreamScriptHooks* hooks) {
    return NetStream(mc.alloc<NetStreamData>(mc, script_object, kind, hooks));
}

// ---- script operations

std::string resolve_netstream_url(std::string_view movie_url, std::string_view url) {
    // The name is returned unchanged when the movie's URL does not parse or the join fails, so
    // play still has something to request.
    if (auto base = url::Url::parse(movie_url))
        if (auto joined = base->join(url)) return joined->as_str();
    return std::string(url);
}

void NetStream::activate(UpdateContext& context) const {
    if (context.active_streams != nullptr) context.active_streams->activate(context.gc(), data_);
}

void NetStream::stop_sound(UpdateContext& context, NetStreamSource& source) const {
    // The sound may have been started through the audio manager or directly on the audio backend
    // (see start_sound), so both are told to stop it. The handle stays in the source; a caller
    // that keeps using that source has to reset it, as tick does after a seek.
    if (!source.sound_instance) return;
    context.stop_sound(*source.sound_instance);
    if (context.audio != nullptr) context.audio->stop_sound(*source.sound_instance);
}

void NetStream::play(UpdateContext& context, std::optional<std::string> name) {
    // Without a name the current source, position and URL are kept and the stream merely starts
    // playing again. With a name everything that belongs to the data is replaced.
    if (name) {
        std::string movie_url;
        if (common::SwfMovie m = context.root_movie()) movie_url = m->url();
        std::string request_url = resolve_netstream_url(movie_url, *name);
        Request request = Request::get(request_url);
        data_->url = request_url;
        // The sound has to be stopped before the swap, because its handle lives in the old source.
        stop_sound(context, *data_->source);
        data_->source->stream_time = 0.0;
        // Dropping the old source is also what ends an earlier download: its loader holds only a
        // weak pointer and leaves its loop once that no longer locks.
        data_->source = std::make_shared<NetStreamSource>();
        if (context.navigator != nullptr && !context.player.expired()) {
            SharedPlayerRef player = context.player_handle();
            // The stash roots the stream's data, so it survives collections while the loader is
            // suspended. The source travels beside it as a weak pointer.
            gc::DynamicRoot<NetStreamData> root = context.gc().stash(data_);
            context.navigator->spawn_future(load_netstream(std::move(player), request_url, std::move(request),
                                                           std::move(root), data_->source));
        }
    }
    data_->playing = true;
    activate(context);
    report(context, *this, "NetStream.Play.Start");
}

void NetStream::pause(UpdateContext& context, bool notify) {
    // The stream stays in the active list here. The next tick first serves a queued seek and then
    // takes the paused stream out.
    data_->playing = false;
    if (notify) {
        const std::pair<std::string_view, std::string_view> pairs[] = {
            {"description", "Pausing"}, STATUS_LEVEL, {"code", "NetStream.Pause.Notify"}};
        trigger_status_event(context, pairs);
    }
}

void NetStream::resume(UpdateContext& context) {
    data_->playing = true;
    activate(context);
}

// Unlike pause with notify and play, the toggle sends no status event. Switching to paused leaves
// removal from the list to the next tick.
void NetStream::toggle_paused(UpdateContext& context) {
    data_->playing = !data_->playing;
    if (data_->playing) activate(context);
}

void NetStream::seek(UpdateContext& context, double seconds, bool notify) {
    const double ms = seconds * 1000.0;
    // Only the target is stored, and a second seek before the next tick overwrites the first.
    // Activating below matters for a paused stream, which may have left the list and would
    // otherwise never reach the tick that performs the seek.
    data_->source->queued_seek = ms;
    activate(context);
    if (notify) {
        // Converting a NaN, negative or too large double to an unsigned integer is undefined, so
        // those cases are settled before the cast. A seek to 2.5 seconds shows 2500; one to -1
        // shows 0, though the queued target stays -1000.
        const uint64_t shown = std::isnan(ms) || ms <= 0.0 ? 0
                               : ms >= 1.8e19              ? UINT64_MAX
                                                           : static_cast<uint64_t>(ms);
        const std::string description = "Start Seeking " + std::to_string(shown);
        const std::pair<std::string_view, std::string_view> pairs[] = {
            {"description", description}, STATUS_LEVEL, {"code", "NetStream.SeekStart.Notify"}};
        trigger_status_event(context, pairs);
    }
}

uint64_t NetStream::bytes_loaded() const { return data_->source->buffer.len(); }

uint64_t NetStream::bytes_total() const {
    const NetStreamSource& s = *data_->source;
    // Until a length is announced, and again after the download has ended, the total is simply
    // what is held.
    return s.expected_total ? *s.expected_total : s.buffer.len();
}

double NetStream::time() const { return data_->source->stream_time / 1000.0; }

void NetStream::attach_audio_to_clip(UpdateContext& context, DisplayObject clip) {
    NetStreamSource& s = *data_->source;
    if (s.sound_instance) context.stop_sound(*s.sound_instance);
    // Dropping the audio stream also forgets how far audio was appended, so the next tick builds a
    // new substream from the current offset and start_sound plays it on the new clip.
    s.audio_stream.reset();
    data_->audio_clip = clip;
    // The stream's data is a collected object that has just gained a reference to the clip, so the
    // collector must be told; without this it could miss the clip.
    context.gc().write_barrier(data_.get());
}

void NetStream::was_detached(UpdateContext& context) {
    NetStreamSource& s = *data_->source;
    if (s.sound_instance) context.stop_sound(*s.sound_instance);
    s.audio_stream.reset();
    // No barrier is needed, because a reference is removed and none is added. Later sounds start
    // directly on the audio backend.
    data_->audio_clip = DisplayObject();
}

void NetStream::trigger_status_event(UpdateContext& context, StatusPairs pairs) const {
    if (data_->script_kind == ScriptObjectKind::None || !data_->script_object.get() ||
        data_->hooks == nullptr)
        return;
    data_->hooks->trigger_status_event(context, *this, pairs);
}

// Returns true only in the call that recognises the header. False means either that more bytes are
// needed, with furthest_offset still 0 so that the next tick tries again, or that the data was
// given up and marked UNUSABLE.
bool NetStream::sniff_stream_type(UpdateContext& context) const {
    NetStreamSource& s = *data_->source;
    // A non-zero value means the header was already read or the data was refused, so neither the
    // parse nor its error message is repeated.
    if (s.furthest_offset != 0) return false;
    if (s.buffer.len() < 3) return false;
    common::SliceData bytes = s.buffer.to_full_slice().data();
    const std::span<const uint8_t> d = bytes.bytes();
    if (d[0] == 'F' && d[1] == 'L' && d[2] == 'V') {
        flv::Cursor c(d, s.offset);
        auto header = flv::Header::parse(c);
        if (!header) {
            if (header.error().kind == flv::ErrorKind::EndOfData) return false;
            net_stream_log()->error("FLV header parsing failed: {}", flv::to_string(header.error()));
            s.furthest_offset = NetStreamSource::UNUSABLE;
            return false;
        }
        // Both offsets start where the header says the data begins, so the walk never reads the
        // header as a tag.
        s.offset = header->data_offset;
        s.furthest_offset = header->data_offset;
        s.stream_type =
            FlvStreamType{header->data_offset, header->version, header->type_flags, std::nullopt, 0};
        return true;
    }
    net_stream_log()->error("Unrecognized file signature: [{}, {}, {}]", d[0], d[1], d[2]);
    s.furthest_offset = NetStreamSource::UNUSABLE;
    if (data_->url && !data_->url->empty() && context.navigator != nullptr) {
        auto resolved = context.navigator->resolve_url(*data_->url);
        if (resolved) {
            if (context.ui != nullptr) context.ui->display_unsupported_video(*resolved);
        } else {
            net_stream_log()->error("Could not parse URL because of {}, the corrupt URL was: {}",
                         url::to_string(resolved.error()), *data_->url);
        }
    }
    return false;
}

// ---- tick

void NetStream::tick_active(UpdateContext& context, double elapsed_ms) {
    if (context.active_streams == nullptr) return;
    // Works on a copy, since a tick can remove its stream from the list and a script handler can
    // add others; either would invalidate an iteration over the live vector.
    const std::vector<gc::Gc<NetStreamData>> streams = context.active_streams->streams();
    for (const auto& s : streams) NetStream(s).tick(context, elapsed_ms);
}

void NetStream::tick(UpdateContext& context, double elapsed) {
    if (!std::isfinite(elapsed) || elapsed < 0.0) elapsed = 0.0;
    // Holding the source keeps s and its buffer alive to the end of the tick, even when a script
    // handler calls play and the stream drops its own pointer.
    const std::shared_ptr<NetStreamSource> source = data_->source;  // this tick's source
    NetStreamSource& s = *source;
    // 1. A queued seek.
    if (auto target = std::exchange(s.queued_seek, std::nullopt)) {
        // The queue was emptied before this event, so a handler that seeks again queues a new
        // target instead of having it wiped.
        report(context, *this, "NetStream.Seek.Notify");
        const bool known = s.stream_type || sniff_stream_type(context);
        // A target equal to the current stream time moves nothing and sends no Seek.Complete.
        if (known && *target != s.stream_time) {
            if (s.sound_instance) {
                stop_sound(context, s);
                s.sound_instance.reset();
                // The appended audio belongs to the old position. Its last_end would also make
                // audio_tag skip every tag before that point after a backward seek.
                s.audio_stream.reset();
            }
            if (s.stream_type) {
                common::SliceData bytes = s.buffer.to_full_slice().data();
                execute_seek(context, s, bytes.bytes(), *target);
            }
            if (data_->script_kind == ScriptObjectKind::Avm2) {
                const std::pair<std::string_view, std::string_view> pairs[] = {
                    {"description", "Seek Complete -1"}, STATUS_LEVEL, {"code", "NetStream.Seek.Complete"}};
                trigger_status_event(context, pairs);
            }
        }
    }
    // 2. Paused.
    if (!data_->playing) {
        // This comes after the seek, so a paused stream can still move. It then costs nothing per
        // tick until play, resume, seek or a new chunk activates it again.
        if (context.active_streams != nullptr) context.active_streams->deactivate(data_);
        return;
    }
    // 3. The data's type.
    if (!s.stream_type && !sniff_stream_type(context)) return;
    if (s.furthest_offset == NetStreamSource::UNUSABLE) return;
    // 4. A sound that ended.
    if (!s.sound_instance || context.audio == nullptr ||
        !context.audio->is_sound_playing(*s.sound_instance)) {
        // A finished sound cannot go on with its old substream, so both are dropped and the walk
        // below builds a new one from the tags at the current offset. This also clears a substream
        // whose sound failed to start in an earlier tick.
        s.audio_stream.reset();
        s.sound_instance.reset();
    }
    // 5-6. The tag walk.
    const double end = s.stream_time + elapsed;
    bool ran_out = false;
    bool stopped_on_error = false;
    if (s.stream_type) {
        common::SliceData bytes = s.buffer.to_full_slice().data();
        const std::span<const uint8_t> d = bytes.bytes();
        flv::Cursor reader(d, s.offset);
        // Up to five audio tags at or after end are appended ahead of time, so the sound has data
        // beyond this tick. Video and script tags met on the way are passed over. The source's
        // offset does not move for these tags, so the next tick reads them again.
        int lookahead = 5;
        std::optional<bool> last_at_or_after;
        for (;;) {
            const uint64_t tag_start = reader.pos;
            auto tag = flv::Tag::parse(reader);
            if (!tag) {
                const bool eod = tag.error().kind == flv::ErrorKind::EndOfData;
                reader.pos = tag_start;
                // A failed parse behind a tag that is not yet due is ignored for now, as playback
                // has not reached it. Running out counts only once the last tag read is in the
                // past: with the last tag at 1150 and end at 1040 nothing is reported, while with
                // end at 1180 ran_out becomes true.
                if (eod || (last_at_or_after && *last_at_or_after)) {
                    ran_out = eod && !(last_at_or_after && *last_at_or_after);
                } else {
                    net_stream_log()->error("FLV tag parsing failed: {}", flv::to_string(tag.error()));
                    stopped_on_error = true;
                }
                break;
            }
            // The timestamp is read as signed, so 0xFFFFFFFF is -1 and the tag is due at once
            // instead of weeks later.
            const double ts = static_cast<double>(static_cast<int32_t>(tag->timestamp));
            const bool later = ts >= end;
            if (later && lookahead == 0) {
                reader.pos = tag_start;
                break;
            }
            last_at_or_after = later;
            const size_t tag_end = static_cast<size_t>(reader.pos);
            const std::span<const uint8_t> tag_bytes =
                d.subspan(static_cast<size_t>(tag_start), tag_end - static_cast<size_t>(tag_start));
            switch (tag->data.value.index()) {
                case 0:
                    if (later) --lookahead;
                    audio_tag(s, d, std::get<flv::AudioData>(tag->data.value));
                    break;
                case 1:
                    if (!later)
                        flv_video_tag(context, s, tag_bytes, std::get<flv::VideoData>(tag->data.value),
                                      tag_end);
                    break;
                case 2:
                    if (!later)
                        flv_script_tag(context, s, std::get<flv::ScriptData>(tag->data.value), tag_end);
                    break;
                default:
                    net_stream_log()->error("FLV data parsing failed: {}",
                                 flv::to_string(std::get<flv::TagData::Invalid>(tag->data.value).error));
                    break;
            }
            // The offsets move only after the handlers have run, because these compare
            // furthest_offset with tag_end to tell a first visit from a replay. After a backward
            // seek offset falls while furthest_offset keeps its maximum.
            if (!later) {
                s.offset = tag_end;
                s.furthest_offset = std::max(s.furthest_offset, tag_end);
            }
            // A script handler may have replaced the source.
            if (data_->source != source) break;
        }
    }
    // 7. The stream time.
    s.stream_time = end;
    // 8. The sound (not for data a script handler has just replaced).
    if (data_->source == source) start_sound(context, s);
    // 9. Out of data.
    if (ran_out) {
        report(context, *this, "NetStream.Buffer.Flush");
        // An expected total is present while a download of announced length is still running.
        // Running dry is then only a wait: the stream keeps playing and stays active for the next
        // chunk.
        if (s.expected_total) {
            if (data_->source == source) report(context, *this, "NetStream.Buffer.Empty");
        } else {
            report(context, *this, "NetStream.Play.Stop");
            // Each event can run script that plays another file. The check keeps the old file's
            // end from emptying or stopping the new one.
            if (data_->source == source) {
                report(context, *this, "NetStream.Buffer.Empty");
                data_->playing = false;
            }
        }
    }
    // 10. A broken tag.
    if (stopped_on_error) data_->playing = false;
}

void NetStream::execute_seek(UpdateContext&, NetStreamSource& s, std::span<const uint8_t> d,
                             double target) const {
    // The direction is fixed once, from the time before the walk; the loop overwrites stream_time
    // with each tag it visits. With keyframes at 0, 2000 and 4000 and the time at 3000, a seek to
    // 2500 lands on 2000 and one to 3500 lands on 4000.
    const bool backward = s.stream_time > target;
    uint64_t pos = s.offset;
    for (;;) {
        if (backward) {
            flv::Cursor c(d, pos);
            auto size = c.u32();
            if (!size) {
                net_stream_log()->error("FLV tag parsing failed during seek backward: {}", flv::to_string(size.error()));
                break;
            }
            // A previous size of zero marks the first tag, so a backward seek that found no
            // fitting keyframe ends at the start of the data.
            if (*size == 0) break;
            // A position points at the four-byte size of the previous tag, which precedes each
            // tag. The step goes back over that tag and its own size field. From 500 with a size
            // of 87 it gives 500 + 4 - 87 - 8 = 409; the tag then spans 413 to 500. Signed
            // arithmetic lets a bad size show up as a negative result.
            const int64_t back = static_cast<int64_t>(pos) + 4 - static_cast<int64_t>(*size) - 8;
            if (back < 0) {
                net_stream_log()->error(
                    "FLV tag parsing failed during seek backward: {}",
                    flv::to_string(flv::Error::io("invalid input parameter",
                                                  "invalid seek to a negative or overflowing position")));
                pos = c.pos;
                break;
            }
            pos = static_cast<uint64_t>(back);
        }
        flv::Cursor c(d, pos);
        auto tag = flv::Tag::parse(c);
        if (!tag) {
            if (tag.error().kind != flv::ErrorKind::EndOfData)
                net_stream_log()->error("FLV tag parsing failed during seek forward: {}", flv::to_string(tag.error()));
            break;
        }
        const double ts = static_cast<double>(static_cast<int32_t>(tag->timestamp));
        s.stream_time = ts;
        const auto* video = std::get_if<flv::VideoData>(&tag->data.value);
        if (video != nullptr && video->frame_type == flv::FrameType::Keyframe &&
            (backward ? ts <= target : ts >= target))
            break;  // the position stays at the keyframe's start
        // Only a forward walk steps past the tag here; a backward walk keeps the tag's start,
        // where the size of the one before it is read next.
        if (!backward) pos = c.pos;
    }
    // The clamp keeps the offset inside the buffer, which the next tick uses to place its cursor.
    s.offset = static_cast<size_t>(std::min<uint64_t>(pos, d.size()));
}

// ---- tag handlers

void NetStream::audio_tag(NetStreamSource& s, std::span<const uint8_t> d, const flv::AudioData& audio) const {
    std::span<const uint8_t> bytes;
    bool sequence_header = false;
    switch (audio.data.value.index()) {
        case 0: bytes = std::get<0>(audio.data.value).data; break;
        case 1:
            bytes = std::get<1>(audio.data.value).data;
            sequence_header = true;
            break;
        default: bytes = std::get<2>(audio.data.value).data; break;
    }
    // The first audio tag fixes the format for the whole substream. Later tags are appended
    // without looking at their format until the audio stream is dropped.
    if (!s.audio_stream) {
        if (audio.format == flv::SoundFormat::DeviceSpecific) {
            net_stream_log()->error("Error committing sound stream: {}", to_string(NetstreamError{}));
            return;
        }
        StreamFormat f;
        const uint8_t fmt = static_cast<uint8_t>(audio.format);
        static constexpr uint16_t RATES[] = {5500, 11000, 22000, 44000};
        if (audio.format == flv::SoundFormat::Mp38k) {
            // This format has no compression value of its own: it is MP3 with the rate set to 8000
            // whatever the tag's rate field says.
            f.compression = AudioCompression::Mp3;
            f.sample_rate = 8000;
        } else {
            // The cast relies on AudioCompression using the same numbers as the FLV sound formats.
            // For formats 7 and 8 the rate field is ignored; otherwise it indexes RATES, so a
            // field of 3 gives 44000.
            f.compression = static_cast<AudioCompression>(fmt);
            f.sample_rate = (fmt == 7 || fmt == 8) ? 8000 : RATES[static_cast<uint8_t>(audio.rate) & 3];
        }
        f.is_stereo = audio.sound_type == flv::SoundType::Stereo;
        f.is_16_bit = audio.size == flv::SoundSize::Bits16;
        s.audio_stream.emplace(common::Substream(s.buffer));
        s.audio_stream->format = f;
    }
    NetStreamAudio& a = *s.audio_stream;
    if (sequence_header) {
        // The header is decoder configuration and not sound, so it is kept aside for start_sound
        // and never appended. Reading it again in the lookahead just stores it once more.
        a.aac_config = std::vector<uint8_t>(bytes.begin(), bytes.end());
        return;
    }
    // The tag's bytes are a view into d, which starts at the buffer's first byte, so the pointer
    // difference is the position in the buffer. An empty view may have a null pointer, so it is
    // not subtracted.
    const size_t start = bytes.empty() ? 0 : static_cast<size_t>(bytes.data() - d.data());
    const size_t stop = start + bytes.size();
    if (a.last_end > start) return;  // appended before (the lookahead of an earlier tick)
    if (auto r = a.substream.append(common::Slice(s.buffer, start, stop)); !r) {
        NetstreamError e;
        e.kind = NetstreamError::Kind::SubstreamFailed;
        e.substream = r.error();
        net_stream_log()->error("Error committing sound stream: {}", to_string(e));
        return;
    }
    // Set only after a successful append. If a tag at 900 to 1000 was appended ahead, last_end is
    // 1000: reading it again with start 900 is skipped, and the next tag, starting beyond 1000, is
    // taken.
    a.last_end = stop;
}

void NetStream::flv_video_tag(UpdateContext& context, NetStreamSource& s, std::span<const uint8_t> tag_bytes,
                              const flv::VideoData& video, size_t tag_end) const {
    FlvStreamType& type = *s.stream_type;
    const uint8_t codec = static_cast<uint8_t>(video.codec_id);
    const auto& packet = video.data.value;
    auto decode = [&](std::span<const uint8_t> frame_data) {
        if (context.video == nullptr || context.renderer == nullptr) return;
        video::EncodedFrame frame{frame_data, type.frame_id, static_cast<video::VideoCodec>(codec)};
        auto bitmap = context.video->decode_video_stream_frame(*type.video_stream, frame, *context.renderer);
        if (!bitmap) {
            net_stream_log()->error("Decoding video frame {} failed: {}", type.frame_id,
                         video::to_string(bitmap.error()));
            return;
        }
        // Reached only on success, so a frame that fails to decode leaves the previous picture in
        // place. The clip's cached bitmap shows the old frame and has to be dropped before the
        // redraw.
        data_->decoded_frame = *bitmap;
        if (data_->audio_clip) data_->audio_clip->invalidate_cached_bitmap();
        context.set_needs_render();
    };
    if (video.codec_id == flv::CodecId::Jpeg) {
        if (std::holds_alternative<flv::VideoPacket::Command>(packet)) {
            net_stream_log()->warn("Stub: FLV command frame processing");
        } else {
            net_stream_log()->error("FLV video tag has invalid codec id {}", codec);
        }
        ++type.frame_id;
        return;
    }
    switch (packet.index()) {
        case 0:    // a plain frame
        case 1: {  // VP6 with its size adjustment taken off
            if (!type.video_stream) {
                if (context.video == nullptr) return;
                // Used when no complete metadata registered a stream beforehand. The frame count
                // of 1 and the size of 8 by 8 are fixed values, not taken from the file. Only
                // plain and VP6 packets get this fallback; the AVC cases below need a stream that
                // already exists.
                auto id =
                    context.video->register_video_stream(1, {8, 8}, static_cast<video::VideoCodec>(codec),
                                                         video::VideoDeblocking::UseVideoPacketValue);
                if (!id) {
                    net_stream_log()->error("Got error when registering FLV video stream: {}",
                                 video::to_string(id.error()));
                    return;
                }
                type.video_stream = *id;
            }
            std::span<const uint8_t> frame_data =
                packet.index() == 0 ? std::get<0>(packet).data : std::get<1>(packet).data;
            // For these two codecs the decoder is also given the byte just before the data. Data
            // at position 17 of the tag with 200 bytes becomes position 16 with 201. The pointer
            // comparison ensures that this byte still lies within the tag.
            if ((codec == 3 || codec == 6) && !frame_data.empty() && frame_data.data() > tag_bytes.data())
                frame_data = std::span<const uint8_t>(frame_data.data() - 1, frame_data.size() + 1);
            // Preloading happens on the first visit only. When a backward seek replays the tag,
            // furthest_offset is already at or past its end and the frame is just decoded.
            if (s.furthest_offset < tag_end && context.video != nullptr) {
                video::EncodedFrame frame{frame_data, type.frame_id, static_cast<video::VideoCodec>(codec)};
                if (auto p = context.video->preload_video_stream_frame(*type.video_stream, frame); !p)
                    net_stream_log()->error("Preloading video frame {} failed: {}", type.frame_id,
                                 video::to_string(p.error()));
            }
            decode(frame_data);
            break;
        }
        case 2:  // AVC sequence header
            if (type.video_stream && context.video != nullptr) {
                if (auto r = context.video->configure_video_stream_decoder(*type.video_stream,
                                                                           std::get<2>(packet).data);
                    !r)
                    net_stream_log()->error("Configuring video decoder {} failed: {}", type.frame_id,
                                 video::to_string(r.error()));
            } else {
                net_stream_log()->error("No video handle");
            }
            break;
        case 3:  // AVC NALU
            if (type.video_stream) {
                decode(std::get<3>(packet).data);
            } else {
                net_stream_log()->error("No video handle");
            }
            break;
        case 4: net_stream_log()->warn("Stub: FLV AVC/H.264 End of Sequence processing"); break;
        default: net_stream_log()->warn("Stub: FLV command frame processing"); break;
    }
    // The id counts video tags, not pictures: sequence headers and command packets use one up too.
    // It does not go back on a seek.
    ++type.frame_id;
}

namespace {

// Names in the file are raw bytes, so they are compared byte by byte without assuming valid text.
bool name_is(std::span<const uint8_t> name, std::string_view text) {
    return name.size() == text.size() &&
           std::equal(name.begin(), name.end(), text.begin(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

// Clamps to [lo, hi] and truncates; NaN gives lo.
uint64_t clamp_truncate(double v, double hi) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here and never reaches the cast.
    if (!(v > 0.0)) return 0;
    if (v >= hi) return static_cast<uint64_t>(hi);
    return static_cast<uint64_t>(v);
}

}  // namespace

// Does two jobs: it hands each variable to the script engine, and it gathers five numbers from
// onMetaData so that the video stream can be registered before its first frame. The numbers are
// copied out, and registration waits until all the handlers have run.
void NetStream::flv_script_tag(UpdateContext& context, NetStreamSource& s, const flv::ScriptData& script,
                               size_t tag_end) const {
    const bool had_video = s.stream_type && s.stream_type->video_stream;
    std::optional<double> width, height, codec, duration, framerate;
    const std::shared_ptr<NetStreamSource> source = data_->source;
    for (const flv::Variable& var : script.variables) {
        if (name_is(var.name, "onMetaData") && !had_video) {
            const std::vector<flv::Variable>* entries = nullptr;
            if (auto* o = std::get_if<flv::Value::Object>(&var.data.value)) entries = &o->properties;
            if (auto* o = std::get_if<flv::Value::EcmaArray>(&var.data.value)) entries = &o->properties;
            if (entries == nullptr) {
                net_stream_log()->error("Invalid FLV metadata tag!");
            } else {
                for (const flv::Variable& e : *entries) {
                    const auto* n = std::get_if<flv::Value::Number>(&e.data.value);
                    // Entries that are not numbers count as absent, so a width given as a string
                    // leaves the set incomplete.
                    if (n == nullptr) continue;
                    if (name_is(e.name, "width"))
                        width = n->value;
                    else if (name_is(e.name, "height"))
                        height = n->value;
                    else if (name_is(e.name, "videocodecid"))
                        codec = n->value;
                    else if (name_is(e.name, "duration"))
                        duration = n->value;
                    else if (name_is(e.name, "framerate"))
                        framerate = n->value;
                }
            }
        }
        if (data_->script_kind != ScriptObjectKind::None && data_->hooks != nullptr)
            data_->hooks->handle_script_data(context, *this, var.name, var.data);
    }
    // A handler may have played another file: this tag no longer belongs to the stream's data.
    if (data_->source != source || !s.stream_type) return;
    // All five values must be present. A replayed tag, already covered by furthest_offset,
    // registers nothing.
    if (!(width && height && codec && duration && framerate) || s.furthest_offset >= tag_end) return;
    if (s.stream_type->video_stream || context.video == nullptr) return;
    // The frame count is derived: a duration of 10.5 at 24 frames per second gives 252. The clamps
    // keep each value inside the integer type it is cast to, so a negative width becomes 0 and a
    // huge one 65535.
    const uint64_t frames = clamp_truncate(*duration * *framerate, 4294967295.0);
    const auto w = static_cast<uint16_t>(clamp_truncate(*width, 65535.0));
    const auto h = static_cast<uint16_t>(clamp_truncate(*height, 65535.0));
    const auto c = static_cast<uint8_t>(clamp_truncate(*codec, 255.0));
    if (c == 1 || c > 7) {
        net_stream_log()->error("FLV video stream has invalid codec ID {}", *codec);
        return;
    }
    auto id = context.video->register_video_stream(static_cast<uint32_t>(frames), {w, h},
                                                   static_cast<video::VideoCodec>(c),
                                                   video::VideoDeblocking::UseVideoPacketValue);
    if (!id) {
        net_stream_log()->error("Got error when registering FLV video stream: {}", video::to_string(id.error()));
        return;
    }
    s.stream_type->video_stream = *id;
}

void NetStream::start_sound(UpdateContext& context, NetStreamSource& s) const {
    if (!s.audio_stream || context.audio == nullptr) return;
    // Called on every tick that reaches the walk. While the sound plays nothing needs starting, as
    // new tags are appended to the substream it was started with.
    if (s.sound_instance && context.audio->is_sound_playing(*s.sound_instance)) return;
    NetStreamAudio& a = *s.audio_stream;
    AudioResult<SoundInstanceHandle> r;
    if (data_->audio_clip && context.audio_manager != nullptr) {
        r = context.audio_manager->start_substream(context, data_->audio_clip, a.substream, a.format,
                                                   a.aac_config);
    } else {
        r = context.audio->start_substream(a.substream, a.format, a.aac_config);
    }
    if (!r) {
        NetstreamError e;
        e.kind = NetstreamError::Kind::DecodingFailed;
        e.decoder = r.error();
        net_stream_log()->error("Error committing sound stream: {}", to_string(e));
        // The handle stays empty, so the next tick drops the substream and tries again with the
        // audio found from there.
        return;
    }
    s.sound_instance = *r;
}

// ---- loading

void netstream_load_length(UpdateContext&, NetStream stream, const std::shared_ptr<NetStreamSource>& source,
                           std::optional<uint64_t> length) {
    // An unknown length leaves expected_total empty. The pointer comparison turns away news from a
    // download whose source has been replaced.
    if (!length || stream->source != source) return;
    // A hostile length allocates nothing: the reserve is capped, the rest grows as data arrives.
    const size_t held = source->buffer.len();
    const uint64_t want = std::min<uint64_t>(*length, MAX_RESERVE);
    if (held < want) source->buffer.reserve(static_cast<size_t>(want - held));
    // The full announced length is stored even when the reserve was capped, so bytes_total reports
    // it correctly.
    source->expected_total = *length;
}

void netstream_load_chunk(UpdateContext& context, NetStream stream,
                          const std::shared_ptr<NetStreamSource>& source, std::span<const uint8_t> chunk) {
    if (stream->source != source) return;  // replaced by a later play
    source->buffer.append(chunk);
    // The stream may have left the active list while it was paused, so new data puts it back.
    // Whether it plays is still decided by the playing flag in the tick.
    stream.activate(context);
    report(context, stream, "NetStream.Buffer.Full");
}

void netstream_load_end(UpdateContext&, NetStream stream, const std::shared_ptr<NetStreamSource>& source) {
    if (stream->source != source) return;
    // Clearing the total tells the tick that nothing more will come: the next time it runs out of
    // data it reports Play.Stop and stops playing.
    source->expected_total.reset();
}

// Errors are logged here and the task still finishes with an empty success value. The player is
// locked only for single calls and never across a co_await, so it keeps running while the download
// waits.
LoadTask load_netstream(SharedPlayerRef player, std::string url, Request request,
                        gc::DynamicRoot<NetStreamData> root, std::weak_ptr<NetStreamSource> weak_source) {
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    FetchResult response = co_await std::move(fetch);
    if (!response) {
        net_stream_log()->error("Error during netstream load of {}: {}", debug_quoted(url),
                     response.error().error.debug_string());
        player->lock()->update([](UpdateContext&) {});
        co_return std::expected<void, loader::Error>();
    }
    std::unique_ptr<SuccessResponse> body = std::move(*response);
    auto length = body->expected_length();
    {
        // The strong pointer lives only in this block. Held across the awaits below, it would keep
        // a replaced source alive and hide the replacement from the loop.
        std::shared_ptr<NetStreamSource> source = weak_source.lock();
        if (!source) co_return std::expected<void, loader::Error>();
        player->lock()->update([&](UpdateContext& context) {
            NetStream stream(context.gc().fetch(root));
            netstream_load_length(context, stream, source, length ? *length : std::nullopt);
        });
    }
    uint32_t failures = 0;
    for (;;) {
        auto chunk = co_await body->next_chunk();
        // Locked anew after each read and released at the end of the pass. The lock can still
        // succeed on a replaced source that someone else holds, which is why the netstream_load
        // functions compare pointers as well.
        std::shared_ptr<NetStreamSource> source = weak_source.lock();
        // The stream played another file: this download's data has no place any more.
        if (!source) break;
        if (!chunk) {
            // Only consecutive failures count, since a good read resets the counter. After giving
            // up, the load is ended as if complete, so that whatever arrived can play to its end.
            if (++failures < MAX_FAILED_READS) continue;
            net_stream_log()->error("Error during netstream load of {}: {} (giving up after {} failed reads)",
                         debug_quoted(url), chunk.error().debug_string(), failures);
            player->lock()->update([&](UpdateContext& context) {
                netstream_load_end(context, NetStream(context.gc().fetch(root)), source);
            });
            break;
        }
        failures = 0;
        // A successful read without a value marks the end of the body, unlike a failed read, which
        // is handled above.
        const bool done = !chunk->has_value();
        player->lock()->update([&](UpdateContext& context) {
            NetStream stream(context.gc().fetch(root));
            if (done)
                netstream_load_end(context, stream, source);
            else
                netstream_load_chunk(context, stream, source, **chunk);
        });
        if (done) break;
    }
    co_return std::expected<void, loader::Error>();
}

}  // namespace vindle
