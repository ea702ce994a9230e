#pragma once
// A lavapipe device under the validation layer with its Descriptors, for tests
// of the per-device GPU objects.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/descriptors.hpp"

namespace vindle::render::gpu::testing {

class GpuDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Partial and unchanged frames are checked against whole redraws in every GPU test.
        setenv("VINDLE_VERIFY_REDRAW", "on", 0);
        instance = vgpu::testing::validated_instance(messages);
        auto o = vgpu::testing::open_device(instance);
        if (!o) GTEST_SKIP() << instance.failure();
        d = Descriptors::create(instance, o->adapter, o->device, o->queue);
    }
    void TearDown() override {
        if (d) {
            // Queue writes wait for a submission: one is made so that none stays pending.
            d->queue.submit(d->device.create_command_encoder().finish());
            d->device.poll(true);
        }
        for (auto& e : messages.take()) ADD_FAILURE() << "validation: " << e;
    }
    // The bytes of a buffer range, copied out through a read-back buffer.
    std::vector<uint8_t> read(const vgpu::Buffer& buffer, uint64_t offset, uint64_t size) {
        auto out =
            d->device.create_buffer({.size = size, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
        auto enc = d->device.create_command_encoder();
        enc.copy_buffer_to_buffer(buffer, offset, out, 0, size);
        d->queue.submit(enc.finish());
        return vgpu::testing::read_back(d->device, out);
    }
    vgpu::testing::Messages messages;
    vgpu::Instance instance;
    std::shared_ptr<Descriptors> d;
};

inline std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }
template <class T>
std::vector<uint8_t> bytes_of(const T& v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

}  // namespace vindle::render::gpu::testing
