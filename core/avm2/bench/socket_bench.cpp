// A Socket's read buffer over 16 MiB that arrives in 1 KiB chunks, each chunk
// read out as it comes (readInt over its first half, readBytes of the rest),
// against the same reads of a ByteArray that already holds the 16 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/avm2/object/socket_object.hpp"

namespace {

using namespace vindle;

constexpr size_t TOTAL = size_t{16} << 20;
constexpr size_t CHUNK = 1024;

std::vector<uint8_t> pattern() {
    std::vector<uint8_t> bytes(TOTAL);
    for (size_t i = 0; i < TOTAL; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}

template <class Storage>
int64_t read_chunk(Storage& s, std::vector<uint8_t>& out) {
    int64_t sum = 0;
    for (size_t i = 0; i < CHUNK / 2; i += 4) sum += *s.read_i32();
    auto rest = s.read_bytes(CHUNK / 2);
    out.assign(rest->begin(), rest->end());
    return sum;
}

void socket_reads_ours(benchmark::State& state) {
    const std::vector<uint8_t> bytes = pattern();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        avm2::SocketObjectData socket({}, avm2::Object(), {});
        int64_t sum = 0;
        for (size_t at = 0; at < TOTAL; at += CHUNK) {
            socket.receive(std::span<const uint8_t>(bytes).subspan(at, CHUNK));
            sum += read_chunk(socket.read_buffer(), out);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TOTAL));
}

void socket_reads_anchor(benchmark::State& state) {
    const std::vector<uint8_t> bytes = pattern();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        auto storage =
            common::ByteArrayStorage::from_vec(std::span<const uint8_t>(bytes), lso::AMFVersion::AMF3);
        int64_t sum = 0;
        for (size_t at = 0; at < TOTAL; at += CHUNK) sum += read_chunk(storage, out);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TOTAL));
}

BENCHMARK(socket_reads_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(socket_reads_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
