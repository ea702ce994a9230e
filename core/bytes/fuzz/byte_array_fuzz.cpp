// Decompresses arbitrary bytes as ByteArray.uncompress would: the first byte picks
// zlib, raw deflate or LZMA, the rest is the ByteArray's contents.
#include <cstddef>
#include <cstdint>

#include "core/bytes/byte_array.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vindle::common;
    if (size == 0) return 0;
    const auto alg = static_cast<CompressionAlgorithm>(data[0] % 3);
    auto s = ByteArrayStorage::from_vec(std::span<const uint8_t>(data + 1, size - 1),
                                        vindle::lso::AMFVersion::AMF3);
    // A limit well below the real one keeps the fuzzer's memory in bounds; the limit
    // path itself is the same.
    auto r = s.decompress_limited(alg, 64u << 20);
    if (r.status == Decompressed::Status::Ok && r.bytes.size() > (64u << 20)) __builtin_trap();
    return 0;
}
