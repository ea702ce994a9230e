#include "core/movie/tag_utils.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/movie/preparse.hpp"
#include "url/url.hpp"

namespace vindle::common {

namespace {

// The invalid rectangle of the placeholder movies: every coordinate 0x7FFFFFF twips.
constexpr int32_t INVALID_COORD = 0x7FFFFFF;

// One shared empty buffer, so a placeholder's shared_data() is not null and costs no allocation of
// its own.
SwfData empty_data() {
    static const SwfData empty = std::make_shared<const ByteVec>();
    return empty;
}

}  // namespace

SwfMovieData::~SwfMovieData() = default;

swf::Result<SwfMovieData> SwfMovieData::from_data(std::span<const uint8_t> bytes, std::string url,
                                                  std::optional<std::string> loader_url,
                                                  std::optional<SandboxType> sandbox) {
    SwfBuf buf = VINDLE_TRY(unpack_swf(bytes));
    return from_swf_buf(std::move(buf), bytes.size(), std::move(url), std::move(loader_url), sandbox);
}

SwfMovieData SwfMovieData::from_swf_buf(SwfBuf buf, size_t compressed_length, std::string url,
                                        std::optional<std::string> loader_url,
                                        std::optional<SandboxType> sandbox) {
    SwfMovieData m;
    m.url_ = std::move(url);
    m.loader_url_ = std::move(loader_url);
    m.header_ = buf.header;
    m.data_ = std::make_shared<const ByteVec>(std::move(buf.data));
    m.encoding_ = encoding_for_swf_version(m.header_.version);
    m.compressed_length_ = compressed_length;
    m.is_swf_movie_ = true;
    m.sandbox_given_ = sandbox.has_value();
    // Needs url_ and header_ to be filled in already, as the inference reads both.
    m.sandbox_type_ = sandbox ? *sandbox : sandbox_type_infer(m.url_, m.header_.file_attribute_flags);
    m.append_parameters_from_url();
    return m;
}

SwfMovieData SwfMovieData::placeholder() {
    SwfMovieData m;
    m.header_.stage_rect = {swf::Twips(INVALID_COORD), swf::Twips(INVALID_COORD), swf::Twips(INVALID_COORD),
                            swf::Twips(INVALID_COORD)};
    // One frame per second in 8.8 fixed point: 256 / 256 = 1.
    m.header_.frame_rate = 256;
    m.header_.frame_count = 0;
    m.header_.compression = swf::Compression::None;
    m.header_.file_attribute_flags = 0;
    m.data_ = empty_data();
    m.encoding_ = TextEncoding::Utf8;
    return m;
}

SwfMovieData SwfMovieData::error_movie(std::string url) {
    SwfMovieData m = placeholder();
    m.url_ = std::move(url);
    m.header_.version = 0;
    // Negative, so uncompressed_length() reports 0.
    m.header_.uncompressed_length = -1;
    m.sandbox_type_ = sandbox_type_infer(m.url_, 0);
    return m;
}

SwfMovieData SwfMovieData::fake_with_compressed_len(uint8_t version, std::optional<std::string> loader_url,
                                                    size_t compressed_length) {
    SwfMovieData m = placeholder();
    // With flags of 0 this URL infers LocalWithFile below.
    m.url_ = "file:///";
    m.loader_url_ = std::move(loader_url);
    m.header_.version = version;
    m.header_.uncompressed_length = 0;
    m.compressed_length_ = compressed_length;
    m.sandbox_type_ = sandbox_type_infer(m.url_, 0);
    return m;
}

SwfMovieData SwfMovieData::fake_with_compressed_data(uint8_t version, std::optional<std::string> loader_url,
                                                     std::span<const uint8_t> bytes) {
    SwfMovieData m = fake_with_compressed_len(version, std::move(loader_url), bytes.size());
    m.data_ = std::make_shared<const ByteVec>(bytes);
    return m;
}

SwfMovieData SwfMovieData::image_movie(std::string url, size_t length, swf::Rectangle<swf::Twips> stage_rect,
                                       bool sandbox_given) {
    SwfMovieData m = placeholder();
    m.url_ = std::move(url);
    m.append_parameters_from_url();
    m.header_.stage_rect = stage_rect;
    m.header_.frame_count = 1;
    m.header_.version = 0;
    // The header field is a signed 32-bit number, so 3000000000 bytes are stored as 2147483647;
    // compressed_length_ keeps the full size.
    m.header_.uncompressed_length = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
    m.compressed_length_ = length;
    m.sandbox_given_ = sandbox_given;
    m.sandbox_type_ = sandbox_type_infer(m.url_, 0);
    return m;
}

// Adds to the existing parameters and doesn't clear them, so a second call for the same URL would
// double its pairs. An unparsable URL is logged and changes nothing.
void SwfMovieData::append_parameters_from_url() {
    auto parsed = url::Url::parse(url_);
    if (!parsed) {
        static const auto log = vindle::logger("vindle_core::tag_utils");
        log->error("Failed to parse loader URL when extracting query parameters: {}",
                   url::to_string(parsed.error()));
        return;
    }
    if (!parsed->query()) return;
    for (auto& pair : url::form_urlencoded_parse(*parsed->query())) parameters_.push_back(std::move(pair));
}

SwfMovie SwfMovie::make(gc::Mutation& mc, SwfMovieData data) {
    // The tag stream lives outside the heap; its size paces the collector so that
    // movies loaded and dropped in a loop are collected in time.
    const size_t held = data.data().size();
    SwfMovie movie(mc.alloc<SwfMovieRepr>(std::move(data)));
    mc.report_external_bytes(held);
    return movie;
}

SwfSlice SwfSlice::from_movie(const SwfMovieData& movie) {
    return SwfSlice(movie.shared_data(), movie.version(), 0, movie.data().size());
}

std::span<const uint8_t> SwfSlice::data() const {
    const size_t size = entire_data ? entire_data->size() : 0;
    // Checked first so that `end - start` below can't wrap. A slice without data counts as 0
    // bytes, so only the range 0 to 0 passes for it.
    if (start > end) vindle::fatal(fmt::format("SwfSlice start {} is past its end {}", start, end));
    if (end > size) vindle::fatal(fmt::format("SwfSlice end {} is past the data's {} bytes", end, size));
    if (!entire_data) return {};
    return entire_data->view().subspan(start, end - start);
}

// Finds the range by comparing addresses, so `view` must point into the same buffer, not at a
// copy. In a slice starting at 100, a 5-byte view 10 bytes in becomes 110 to 115. An empty view
// exactly at the end is accepted.
SwfSlice SwfSlice::to_subslice(std::span<const uint8_t> view) const {
    auto self = data();
    auto base = reinterpret_cast<uintptr_t>(self.data());
    auto p = reinterpret_cast<uintptr_t>(view.data());
    if (self.empty() || p < base || p > base + self.size() || view.size() > base + self.size() - p)
        return SwfSlice(entire_data, swf_version, start, start);
    const size_t s = start + (p - base);
    return SwfSlice(entire_data, swf_version, s, s + view.size());
}

SwfSlice SwfSlice::from_offset(size_t offset) const {
    // Testing against the length first also keeps `start + offset` from overflowing. For the range
    // 10 to 30, offset 5 gives 15 to 30 and offset 25 gives 30 to 30.
    if (offset >= len()) return SwfSlice(entire_data, swf_version, end, end);
    return SwfSlice(entire_data, swf_version, start + offset, end);
}

swf::Reader SwfSlice::read_from(size_t offset) const {
    auto bytes = data();
    // An offset past the end gives a reader with no bytes, since subspan must not start beyond the
    // end.
    if (offset > bytes.size()) offset = bytes.size();
    return swf::Reader(bytes.subspan(offset), swf_version);
}

// Prints every byte of the shared stream, not just this range, so the text grows with the whole
// movie.
std::string SwfSlice::debug_string() const {
    std::string out = "SwfSlice { entire_data: [";
    if (entire_data) {
        bool first = true;
        for (uint8_t b : entire_data->view()) {
            if (!first) out += ", ";
            first = false;
            out += fmt::format("{}", b);
        }
    }
    out += fmt::format("], swf_version: {}, start: {}, end: {} }}", swf_version, start, end);
    return out;
}

}  // namespace vindle::common
