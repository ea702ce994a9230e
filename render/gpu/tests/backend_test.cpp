// Opening the device: names, limits, the framebuffer-fetch decision, memory hints.

#include <gtest/gtest.h>

#include "gpu/tests/testing.hpp"
#include "render/gpu/device/backend.hpp"

namespace vindle::render::gpu {
namespace {

// Pins down how the device is chosen and configured: backend names and failure texts, requested
// limits, the framebuffer-fetch decision and the memory hints. Most tests feed hand-made adapter
// descriptions and settings straight into the deciding functions, so they need no GPU and read no
// environment variables themselves. Tables of cases cover the boundaries, and log lines are
// compared word for word, so a change of wording in the code has to be made here too. The last
// test opens a real device through lavapipe and checks that it agrees with the same functions.
TEST(GpuBackend, BackendNamesAndLists) {
    EXPECT_EQ(get_backend_names(63),
              (std::vector<std::string>{"Vulkan", "DirectX 12", "Metal", "Open GL", "Web GPU"}));
    EXPECT_TRUE(get_backend_names(vgpu::BACKEND_NOOP).empty());
    EXPECT_EQ(format_list({}), "");
    EXPECT_EQ(format_list({"Vulkan"}), "Vulkan");
    EXPECT_EQ(format_list({"Vulkan", "Metal"}), "Vulkan or Metal");
    EXPECT_EQ(format_list({"Vulkan", "DirectX 12", "Metal"}), "Vulkan, DirectX 12 or Metal");
    EXPECT_EQ(no_adapter_text(0),
              "Vindle requires hardware acceleration, but no compatible graphics device was found (no "
              "backend provided?)");
    // The backends asked for are named (no word of another platform).
    EXPECT_EQ(
        no_adapter_text(vgpu::BACKEND_GL),
        "Vindle requires hardware acceleration, but no compatible graphics device was found through Open GL");
    EXPECT_EQ(no_adapter_text(vgpu::BACKEND_VULKAN | vgpu::BACKEND_GL),
              "Vindle requires hardware acceleration, but no compatible graphics device was found through "
              "Vulkan or Open GL");
}

TEST(GpuBackend, ComputeLimitsFollowTheComputeTest) {
    // The adapter offers more than is needed, so the checks below can tell a capped request from
    // one that copies the adapter. It offers 256 invocations and 64 are requested; it offers a 1
    // GiB storage binding and 16 MiB is requested.
    vgpu::Limits a;
    a.max_storage_buffer_binding_size = 1u << 30;
    a.max_compute_invocations_per_workgroup = 256;
    a.max_compute_workgroup_size_x = 256;
    a.max_compute_workgroups_per_dimension = 65535;
    vgpu::DownlevelCapabilities yes{true}, no{false};
    auto l = required_limits(a, yes);
    EXPECT_EQ(l.max_storage_buffer_binding_size, 16u << 20);
    EXPECT_EQ(l.max_storage_buffers_per_shader_stage, 1u);
    EXPECT_EQ(l.max_compute_invocations_per_workgroup, 64u);
    EXPECT_EQ(l.max_compute_workgroup_size_x, 64u);
    EXPECT_EQ(l.max_compute_workgroup_size_y, 1u);
    // This one is not cut down: it equals the adapter's own 65535.
    EXPECT_EQ(l.max_compute_workgroups_per_dimension, 65535u);
    EXPECT_EQ(l.max_buffer_size, 256u << 20);
    EXPECT_EQ(l.max_texture_array_layers, 256u);
    // Two separate ways to fail the compute test: the downlevel flag is false though the limits
    // are ample, or the flag is true but the workgroup width is 32, below the 64 required. The
    // lambda changes a copy, so the other limits stay good and the width alone causes the second
    // failure.
    for (auto [limits, down] : {std::pair{a, no}, std::pair{[&] {
                                                                auto b = a;
                                                                b.max_compute_workgroup_size_x = 32;
                                                                return b;
                                                            }(),
                                                            yes}}) {
        auto z = required_limits(limits, down);
        // Failure is all or nothing: every compute and storage limit checked here drops to zero,
        // even those the adapter could have met.
        EXPECT_EQ(z.max_storage_buffer_binding_size, 0u);
        EXPECT_EQ(z.max_storage_buffers_per_shader_stage, 0u);
        EXPECT_EQ(z.max_storage_textures_per_shader_stage, 0u);
        EXPECT_EQ(z.max_compute_invocations_per_workgroup, 0u);
        EXPECT_EQ(z.max_compute_workgroup_size_x, 0u);
        EXPECT_EQ(z.max_compute_workgroups_per_dimension, 0u);
    }
}

TEST(GpuBackend, FramebufferFetchDecision) {
    AdapterInfo adreno;
    adreno.name = "Adreno (TM) 640";
    adreno.vendor = 0x5143;
    adreno.device = 0x6040;
    adreno.backend = Backend::Gl;
    adreno.driver_info = "OpenGL ES 3.2 V@0502.0";
    AdapterInfo apple;
    apple.name = "Apple M2";
    apple.vendor = 0x106B;
    apple.backend = Backend::Metal;
    apple.driver_info = "Metal";
    using S = std::optional<std::string>;
    // One adapter with its two settings, and the result expected. The explicit setting is matched
    // without regard to case, so "ON" works, and it wins over the known driver bug on the Adreno.
    // "1" does not count as on: that adapter falls back to its own rule and is turned off for the
    // bug, not "as asked". With nothing set, the Apple adapter gets fetch on.
    struct Case {
        AdapterInfo a;
        S fetch, no_tile;
        bool on;
        const char* reason;
    } cases[] = {
        {adreno, S("on"), S(""), true, nullptr},
        {apple, S("off"), {}, false, "as asked"},
        {apple, {}, S(""), false, "as asked"},
        {apple, S("ON"), {}, true, nullptr},
        {adreno, S("1"), {}, false, "as it crashes there (Chromium GPU driver bug 314)"},
        {apple, {}, {}, true, nullptr},
    };
    for (auto& c : cases) {
        auto d = framebuffer_fetch_decision(c.a, {c.fetch, c.no_tile});
        EXPECT_EQ(d.on, c.on) << d.log;
        // reason is null for the cases that end up on, whose log has another form; the check after
        // the loop covers that one.
        if (c.reason) {
            EXPECT_EQ(d.log, "Framebuffer fetch: off on " + c.a.name + " (" +
                                 std::string(vgpu::debug_name(c.a.backend)) + ", " + c.a.driver_info + "), " +
                                 c.reason + "; VINDLE_FRAMEBUFFER_FETCH=on keeps it");
        }
    }
    // Vendor and device are printed in hex without a prefix, so 0x5143 and 0x6040 read as
    // 5143:6040.
    EXPECT_EQ(framebuffer_fetch_decision(adreno, {S("on"), {}}).log,
              "Framebuffer fetch: on with Adreno (TM) 640 (5143:6040, Gl, OpenGL ES 3.2 V@0502.0)");
}

TEST(GpuBackend, MemoryHintsBlockRange) {
    AdapterInfo metal;
    metal.name = "Apple M2";
    metal.backend = Backend::Metal;
    using S = std::optional<std::string>;
    // Settings are in MB while the hints are in bytes: "32" must come back as 32 * 1048576 =
    // 33554432.
    constexpr uint64_t M = 1u << 20;
    // A single number sets both ends, and a range sets each. An upper end below the lower one is
    // raised to it, so "64-8" gives 64 and 64, though the log repeats the figures as written.
    // Spaces round the value are dropped and a plus sign is accepted. Anything else keeps the
    // default of 16 MB and logs nothing: half a range, a minus sign, no digits, zero, or a number
    // whose size in bytes would not fit in 64 bits.
    struct Case {
        S value;
        uint64_t lo, hi;
        const char* log;
    } cases[] = {
        {{}, 16 * M, 16 * M, nullptr},
        {S("32"), 32 * M, 32 * M, "VINDLE_GPU_BLOCK_MB: GPU memory in blocks of 32 to 32 MB"},
        {S("8-64"), 8 * M, 64 * M, "VINDLE_GPU_BLOCK_MB: GPU memory in blocks of 8 to 64 MB"},
        {S("64-8"), 64 * M, 64 * M, "VINDLE_GPU_BLOCK_MB: GPU memory in blocks of 64 to 8 MB"},
        {S(" +8 "), 8 * M, 8 * M, "VINDLE_GPU_BLOCK_MB: GPU memory in blocks of +8 to +8 MB"},
        {S("8-"), 16 * M, 16 * M, nullptr},
        {S("-5"), 16 * M, 16 * M, nullptr},
        {S("x"), 16 * M, 16 * M, nullptr},
        {S("+"), 16 * M, 16 * M, nullptr},
        {S("0"), 16 * M, 16 * M, nullptr},
        {S("99999999999999999"), 16 * M, 16 * M, nullptr},
    };
    for (auto& c : cases) {
        // The other two settings are given as "off" on purpose: on Metal they must change neither
        // hint nor add a log line.
        auto d = memory_hints(metal, {c.value, S("off"), S("off")});
        EXPECT_EQ(d.hints.block_min, c.lo) << c.value.value_or("unset");
        EXPECT_EQ(d.hints.block_max, c.hi) << c.value.value_or("unset");
        // On Metal only the block line is logged, and both booleans stay false.
        EXPECT_FALSE(d.hints.written_textures_apart);
        EXPECT_FALSE(d.hints.committed_textures_zeroed);
        if (c.log) {
            // ASSERT rather than EXPECT, since the next line indexes the log and must not run on
            // an empty one.
            ASSERT_EQ(d.log.size(), 1u);
            EXPECT_EQ(d.log[0], c.log);
        } else {
            // The streamed log[0] is evaluated only when the check fails, which is when the log
            // has an entry to show.
            EXPECT_TRUE(d.log.empty()) << d.log[0];
        }
    }
}

TEST(GpuBackend, MemoryHintsWrittenTexturesApart) {
    using S = std::optional<std::string>;
    // Each row varies backend, vendor, device and driver strings only; the fixed name "GPU" is
    // what the log texts further down contain.
    auto info = [](Backend b, uint32_t vendor, uint32_t device, std::string driver, std::string driver_info) {
        AdapterInfo a;
        a.name = "GPU";
        a.backend = b;
        a.vendor = vendor;
        a.device = device;
        a.driver = std::move(driver);
        a.driver_info = std::move(driver_info);
        return a;
    };
    // For vendor 0x1002 on Dx12 the boundary is 32.0.13031.8021: that version shares blocks, 8020
    // does not. Parts are compared from the left as numbers, so 31.9.99999.1 is still older. A
    // version without exactly four parts can't be judged and is kept apart. For Mesa the change
    // runs the other way, with 21.3.5 sharing and 21.3.6 apart, and an unreadable version again
    // means apart. The device matters too: 0x3E92 shares on Mesa 22.0 where 0x9A49 does not.
    struct Case {
        AdapterInfo a;
        bool apart;
    } cases[] = {
        {info(Backend::Dx12, 0x1002, 0x73BF, "32.0.13031.8021", ""), false},
        {info(Backend::Dx12, 0x1002, 0x73BF, "32.0.13031.8020", ""), true},
        {info(Backend::Dx12, 0x1002, 0x73BF, "31.9.99999.1", ""), true},
        {info(Backend::Dx12, 0x1002, 0x73BF, "32.0.13031", ""), true},
        {info(Backend::Dx12, 0x1002, 0x73BF, "32.0.13031.8021.1", ""), true},
        {info(Backend::Dx12, 0x1002, 0x73BF, " +33 .0.0.0", ""), false},
        {info(Backend::Dx12, 0x8086, 0x3E92, "", ""), true},
        {info(Backend::Dx12, 0x8086, 0x4680, "", ""), true},
        {info(Backend::Vulkan, 0x8086, 0x9A49, "Intel open-source Mesa driver", "Mesa 21.3.5"), false},
        {info(Backend::Vulkan, 0x8086, 0x9A49, "Intel open-source Mesa driver", "Mesa 21.3.6"), true},
        {info(Backend::Vulkan, 0x8086, 0x9A49, "Intel open-source Mesa driver", "Mesa 22.0"), true},
        {info(Backend::Vulkan, 0x8086, 0x9A49, "Intel open-source Mesa driver", "Mesa x"), true},
        {info(Backend::Vulkan, 0x8086, 0x9A49, "Intel open-source Mesa driver", "22.0"), true},
        {info(Backend::Vulkan, 0x8086, 0x3E92, "Intel open-source Mesa driver", "Mesa 22.0"), false},
        {info(Backend::Vulkan, 0x10005, 0, "llvmpipe", "Mesa 22.3.6 (LLVM 15.0.6)"), false},
    };
    for (auto& c : cases) {
        // No setting is given, so the adapter's backend, vendor, device and driver alone decide.
        auto d = memory_hints(c.a, {});
        EXPECT_EQ(d.hints.written_textures_apart, c.apart) << c.a.driver << " " << c.a.driver_info;
        // Intel on DX12 is zeroed unless asked otherwise; nothing else.
        EXPECT_EQ(d.hints.committed_textures_zeroed, c.a.backend == Backend::Dx12 && c.a.vendor == 0x8086);
    }
    AdapterInfo intel = info(Backend::Dx12, 0x8086, 0x3E92, "31.0", "");
    // Both settings are "on" for an adapter that by default has both hints true, which shows that
    // an explicit request overrides the driver rules.
    auto on = memory_hints(intel, {{}, S("on"), S("on")});
    EXPECT_FALSE(on.hints.written_textures_apart);
    EXPECT_FALSE(on.hints.committed_textures_zeroed);
    // The sharing line comes before the zeroing line. The driver info is empty here, so the text
    // ends at "driver 31.0"; when it is filled, as for llvmpipe below, it follows after a comma.
    EXPECT_EQ(on.log[0],
              "GPU memory: textures drawn into or copied to share blocks on GPU (Dx12, driver 31.0), as "
              "VINDLE_SUBALLOC_2D=on asks, though they're kept apart on Intel Gen9.5 with DX12");
    EXPECT_EQ(on.log[1],
              "GPU memory: textures in memory of their own are made not zeroed on GPU, as "
              "VINDLE_TEXTURE_NOT_ZEROED=on asks; VINDLE_TEXTURE_NOT_ZEROED=on|off changes it");
    AdapterInfo lvp = info(Backend::Vulkan, 0x10005, 0, "llvmpipe", "Mesa 22.3.6 (LLVM 15.0.6)");
    // "yes" is accepted like "on". Sharing was already the default for this adapter, so the text
    // says no driver bug is known instead of naming one being overridden. The zeroing setting is
    // unset and adds no line.
    auto yes = memory_hints(lvp, {{}, S("yes"), {}});
    EXPECT_FALSE(yes.hints.written_textures_apart);
    ASSERT_EQ(yes.log.size(), 1u);
    EXPECT_EQ(yes.log[0],
              "GPU memory: textures drawn into or copied to share blocks on GPU (Vulkan, driver llvmpipe, "
              "Mesa 22.3.6 (LLVM 15.0.6)), with no known driver bug there; VINDLE_SUBALLOC_2D=off gives "
              "them memory of their own");
    // The opposite direction: "off" forces textures apart on an adapter whose default, in the last
    // row of the table, is to share.
    EXPECT_TRUE(memory_hints(lvp, {{}, S("off"), {}}).hints.written_textures_apart);
}

TEST(GpuBackend, RequestAdapterAndDeviceOnLavapipe) {
    // The driver is pinned before the instance is created, so that the instance is made with that
    // choice in place.
    vgpu::testing::pin_lavapipe();
    auto instance = create_gpu_instance(vgpu::BACKEND_VULKAN);
    auto opened =
        request_adapter_and_device(instance, vgpu::BACKEND_VULKAN, vgpu::PowerPreference::HighPerformance);
    // Skips only when the Vulkan instance itself could not be made. If the instance is valid but
    // no device opens, the assertion below fails the test.
    if (!opened && !instance.valid()) GTEST_SKIP() << instance.failure();
    ASSERT_TRUE(opened) << opened.error();
    auto l = opened->device.limits();
    // The device must have exactly the limits computed from its adapter, neither the adapter's
    // full limits nor the defaults.
    EXPECT_EQ(l, required_limits(opened->adapter.limits(), opened->adapter.downlevel_capabilities()));
    EXPECT_EQ(l.max_compute_workgroup_size_x, 64u) << "lavapipe passes the compute test";
    // Wanted features the adapter lacks are left out of the request, so their absence does not
    // stop the device from opening.
    EXPECT_EQ(opened->device.features(), opened->adapter.features() & WANTED_FEATURES);
    // A valid instance is not enough: an empty backend mask has to fail, with the text for no
    // backend provided.
    auto none = request_adapter_and_device(instance, 0, vgpu::PowerPreference::None);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), no_adapter_text(0));
    auto gl = create_gpu_instance(vgpu::BACKEND_GL);
    auto gl_opened = request_adapter_and_device(gl, vgpu::BACKEND_GL, vgpu::PowerPreference::None);
    // Asking for Gl alone is expected to fail here, and the error must name the backend asked for.
    ASSERT_FALSE(gl_opened);
    EXPECT_EQ(gl_opened.error(), no_adapter_text(vgpu::BACKEND_GL));
}

}  // namespace
}  // namespace vindle::render::gpu
