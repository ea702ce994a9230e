/*
 * Drives the LZMA SDK decoder with the caller's output buffer as its dictionary, so only the
 * probability tables are allocated here. After init() succeeds, decode() may run repeatedly; the
 * SDK state carries the output position and any half-read symbol from one call to the next.
 */
#include "core/movie/lzma_sdk.hpp"

#include <cstdlib>

#include <lzma/LzmaDec.h>

namespace vindle::common {

namespace {
void* sdk_alloc(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {sdk_alloc, sdk_free};
}  // namespace

struct LzmaDecoder::State {
    CLzmaDec dec;
    bool allocated = false;
};

LzmaDecoder::LzmaDecoder() : state_(std::make_unique<State>()) { LzmaDec_Construct(&state_->dec); }

LzmaDecoder::~LzmaDecoder() {
    // Frees the probability tables alone: dic points into the caller's buffer and must not go to
    // the SDK's free.
    if (state_->allocated) LzmaDec_FreeProbs(&state_->dec, &g_alloc);
}

std::expected<void, std::string> LzmaDecoder::init(const uint8_t props[5]) {
    SRes rc = LzmaDec_AllocateProbs(&state_->dec, props, LZMA_PROPS_SIZE, &g_alloc);
    if (rc == SZ_ERROR_MEM) return std::unexpected(std::string("lzma error: out of memory"));
    if (rc != SZ_OK) return std::unexpected(std::string("lzma error: unsupported LZMA properties"));
    state_->allocated = true;
    state_->dec.dic = nullptr;
    state_->dec.dicBufSize = 0;
    state_->dec.dicPos = 0;
    LzmaDec_Init(&state_->dec);
    return {};
}

std::expected<LzmaDecoder::Step, std::string> LzmaDecoder::decode(uint8_t* out, size_t capacity, size_t limit,
                                                                  std::span<const uint8_t> in) {
    CLzmaDec& d = state_->dec;
    // Set anew on each call because the buffer may have moved; matches copy from earlier output,
    // so those bytes must still be there.
    d.dic = out;
    d.dicBufSize = capacity;
    const size_t before = d.dicPos;
    SizeT src_len = in.size();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // src_len goes in as the bytes available and comes back as the bytes used. With
    // LZMA_FINISH_ANY, stopping at limit in the middle of a match is no error.
    SRes rc = LzmaDec_DecodeToDic(&d, limit, in.data(), &src_len, LZMA_FINISH_ANY, &status);
    if (rc != SZ_OK) return std::unexpected(std::string("lzma error: corrupt LZMA data"));
    Step s;
    s.consumed = src_len;
    s.finished = status == LZMA_STATUS_FINISHED_WITH_MARK;
    // Input can be consumed without output: dicPos staying at 100 gives false.
    s.progressed = d.dicPos != before;
    return s;
}

size_t LzmaDecoder::out_pos() const { return state_->dec.dicPos; }

bool LzmaDecoder::may_end_without_marker() const {
    // A non-zero tempBufSize means input bytes of an incomplete symbol are still held.
    return state_->dec.remainLen == 0 && state_->dec.code == 0 && state_->dec.tempBufSize == 0;
}

long lzma_sdk_decode_one_shot(std::span<uint8_t> out, std::span<const uint8_t> in, const uint8_t props[5]) {
    SizeT dest_len = out.size();
    SizeT src_len = in.size();
    ELzmaStatus status;
    SRes rc = LzmaDecode(out.data(), &dest_len, in.data(), &src_len, props, LZMA_PROPS_SIZE, LZMA_FINISH_ANY,
                         &status, &g_alloc);
    // Input that runs out early still counts as a result: the bytes decoded until then are
    // reported.
    if (rc != SZ_OK && rc != SZ_ERROR_INPUT_EOF) return -1;
    return static_cast<long>(dest_len);
}

}  // namespace vindle::common
