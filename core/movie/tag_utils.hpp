#pragma once
// The movie container: `SwfMovieData`, the immutable record of one loaded movie
// (header values, the shared uncompressed tag stream, URLs, parameters, encoding,
// sandbox, pre-parser), its garbage-collected handle `SwfMovie`, and `SwfSlice`,
// a shared view of a byte range of a movie's tag stream.
//
//     auto data = SwfMovieData::from_data(bytes, "https://example.com/a.swf?x=1", std::nullopt,
//     std::nullopt); if (!data) ... data.error().to_string() ... SwfMovie movie = SwfMovie::make(mc,
//     std::move(*data));   // inside a mutation scope SwfSlice all = SwfSlice::from_movie(*movie);
//     swf::Reader r = all.read_from(0);                        // tag by tag with swf::read_tag
//
// The tag stream (`data`) starts at the first tag: the file header, stage
// rectangle, frame rate and frame count are in `header`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/movie/byte_vec.hpp"
#include "core/movie/decompress.hpp"
#include "core/movie/sandbox.hpp"
#include "core/movie/xml.hpp"
#include "gc/gc.hpp"
#include "swf/error.hpp"
#include "swf/read.hpp"

namespace vindle::common {

class Preparse;

// The tag stream of a movie, shared by the movie, its slices and the pre-parser.
using SwfData = std::shared_ptr<const ByteVec>;

class SwfMovieData {
public:
    // Reads a whole SWF file held in memory (not kept). `sandbox`: the caller's
    // choice, or nothing to infer it from the URL and the FileAttributes flags.
    static swf::Result<SwfMovieData> from_data(std::span<const uint8_t> bytes, std::string url,
                                               std::optional<std::string> loader_url,
                                               std::optional<SandboxType> sandbox);
    // Wraps a movie decompressed in the background; never fails.
    static SwfMovieData from_swf_buf(SwfBuf buf, size_t compressed_length, std::string url,
                                     std::optional<std::string> loader_url,
                                     std::optional<SandboxType> sandbox);
    // The movie that stands for a load that failed.
    static SwfMovieData error_movie(std::string url);
    // The movie that stands for loaded content that is not a SWF (an image), without data.
    static SwfMovieData fake_with_compressed_len(uint8_t version, std::optional<std::string> loader_url,
                                                 size_t compressed_length);
    // The same, holding the loaded bytes.
    static SwfMovieData fake_with_compressed_data(uint8_t version, std::optional<std::string> loader_url,
                                                  std::span<const uint8_t> bytes);
    // The movie that stands for a loaded image of `length` bytes: one frame at 1
    // frame per second, version 0, the stage rectangle given, the URL's query as
    // parameters, the sandbox inferred from the URL (marked as given when the
    // image came from bytes a script handed over).
    static SwfMovieData image_movie(std::string url, size_t length, swf::Rectangle<swf::Twips> stage_rect,
                                    bool sandbox_given);

    SwfMovieData(SwfMovieData&&) noexcept = default;
    SwfMovieData& operator=(SwfMovieData&&) noexcept = default;
    ~SwfMovieData();

    // Gives a movie made by the player itself (a placeholder) the URL it stands for.
    void set_url(std::string url) { url_ = std::move(url); }

    // Appends the query pairs of `url` (application/x-www-form-urlencoded) to `parameters`.
    void append_parameters_from_url();

    // Starts background pre-parsing of the heavy tags, once; see preparse.hpp.
    void parse_ahead();

    // The movie's own URL.
    const std::string& url() const { return url_; }
    const std::optional<std::string>& loader_url() const { return loader_url_; }
    const std::vector<std::pair<std::string, std::string>>& parameters() const { return parameters_; }
    std::vector<std::pair<std::string, std::string>>& parameters_mut() { return parameters_; }
    // The tag stream (offset 0 is the first byte of the first tag).
    std::span<const uint8_t> data() const { return data_ ? data_->view() : std::span<const uint8_t>{}; }
    const SwfData& shared_data() const { return data_; }
    TextEncoding encoding() const { return encoding_; }
    size_t compressed_length() const { return compressed_length_; }
    // Size of the uncompressed file as declared in its header (0 for the placeholders).
    size_t uncompressed_length() const {
        return header_.uncompressed_length < 0 ? 0 : static_cast<size_t>(header_.uncompressed_length);
    }
    const HeaderExt& header() const { return header_; }
    uint8_t version() const { return header_.version; }
    uint16_t num_frames() const { return header_.frame_count; }
    double frame_rate() const { return header_.frame_rate_f64(); }
    const swf::Rectangle<swf::Twips>& stage_rect() const { return header_.stage_rect; }
    // Stage size in pixels (x_max - x_min, y_max - y_min, in twips / 20).
    double width() const { return (header_.stage_rect.x_max - header_.stage_rect.x_min).to_pixels(); }
    double height() const { return (header_.stage_rect.y_max - header_.stage_rect.y_min).to_pixels(); }
    bool is_action_script_3() const { return (header_.file_attribute_flags & 0x08) != 0; }
    bool is_swf_movie() const { return is_swf_movie_; }
    bool avm1_loaded() const { return avm1_loaded_; }
    // Set by an ActionScript 1/2 loader before parse_ahead (keeps ABC out of pre-parsing).
    void set_avm1_loaded(bool v) { avm1_loaded_ = v; }
    bool sandbox_given() const { return sandbox_given_; }
    SandboxType sandbox_type() const { return sandbox_type_; }
    // The pre-parser, once parse_ahead has run.
    const std::shared_ptr<Preparse>& preparse() const { return preparse_; }

private:
    SwfMovieData() = default;
    static SwfMovieData placeholder();

    std::string url_;
    std::vector<std::pair<std::string, std::string>> parameters_;
    std::optional<std::string> loader_url_;
    SwfData data_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    size_t compressed_length_ = 0;
    std::shared_ptr<Preparse> preparse_;
    HeaderExt header_;
    bool is_swf_movie_ = false;
    bool avm1_loaded_ = false;
    bool sandbox_given_ = false;
    SandboxType sandbox_type_ = SandboxType::Remote;
};

// The record of one SwfMovieData inside the arena.
class SwfMovieRepr final : public gc::Object {
public:
    explicit SwfMovieRepr(SwfMovieData data) : data_(std::move(data)) {}
    void trace(gc::Tracer&) const override {}
    const SwfMovieData& data() const { return data_; }
    SwfMovieData& data_mut() { return data_; }

private:
    SwfMovieData data_;
};

// The handle of one movie in the arena; copies share the record. Store it in GC
// objects as gc::Member<SwfMovieRepr> (the handle converts both ways).
class SwfMovie {
public:
    SwfMovie() = default;                                    // null; only for slots filled later
    SwfMovie(gc::Gc<SwfMovieRepr> repr) : repr_(repr) {}     // NOLINT: handle conversion
    operator gc::Gc<SwfMovieRepr>() const { return repr_; }  // NOLINT
    gc::Gc<SwfMovieRepr> repr() const { return repr_; }
    explicit operator bool() const { return static_cast<bool>(repr_); }

    // Moves the record into the arena.
    static SwfMovie make(gc::Mutation& mc, SwfMovieData data);

    const SwfMovieData& operator*() const { return repr_->data(); }
    const SwfMovieData* operator->() const { return &repr_->data(); }
    // The loader's two changes to a fresh movie (before scripts see it).
    void set_avm1_loaded(bool v) const { repr_->data_mut().set_avm1_loaded(v); }
    void parse_ahead() const { repr_->data_mut().parse_ahead(); }

    friend bool operator==(const SwfMovie& a, const SwfMovie& b) { return a.repr_ == b.repr_; }

private:
    gc::Gc<SwfMovieRepr> repr_;
};

// A byte range of a movie's tag stream that keeps the bytes alive on its own.
class SwfSlice {
public:
    SwfData entire_data;
    uint8_t swf_version = 0;
    size_t start = 0;
    size_t end = 0;

    SwfSlice() = default;
    // A range of `data`; start <= end <= size is checked by `data()`.
    SwfSlice(SwfData data, uint8_t version, size_t start, size_t end)
        : entire_data(std::move(data)), swf_version(version), start(start), end(end) {}
    // The whole tag stream of a movie.
    static SwfSlice from_movie(const SwfMovieData& movie);

    // The bytes [start, end); a range outside the data is a fatal error.
    std::span<const uint8_t> data() const;
    size_t len() const { return end >= start ? end - start : 0; }
    bool is_empty() const { return len() == 0; }

    // The slice of the same data that a view into this slice's bytes covers (a tag
    // body read from `data()`); a view that does not lie within this slice gives an
    // empty slice.
    SwfSlice to_subslice(std::span<const uint8_t> view) const;
    // The part from `offset` (relative to this slice) to its end; empty when beyond.
    SwfSlice from_offset(size_t offset) const;
    // A reader over the bytes from `offset` (relative to this slice) with the movie's version.
    swf::Reader read_from(size_t offset) const;

    // SwfSlice { entire_data: [..], swf_version: 10, start: 0, end: 3 }
    std::string debug_string() const;
};

}  // namespace vindle::common
