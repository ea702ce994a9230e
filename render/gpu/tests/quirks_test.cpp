// The GPU and driver rules over fake adapters.

#include <gtest/gtest.h>

#include "render/gpu/device/unverified.hpp"

namespace vindle::render::gpu {
namespace {

using vgpu::DeviceType;

// Feeds made-up adapter descriptions to the rules that switch GPU features off or work around
// drivers, and checks the answers, so no device is opened. The rules are plain functions of names,
// ids, backend and driver texts. Some answer with a bool, others with an optional reason, where
// empty means that the rule does not apply, and blind_fixes gives a list of texts. Many reasons
// are compared word for word or by prefix, so rewording one in the rules breaks a test here.
AdapterInfo adapter(std::string name, uint32_t vendor, uint32_t device, Backend backend,
                    DeviceType type = DeviceType::DiscreteGpu, std::string driver = "",
                    std::string driver_info = "") {
    AdapterInfo a;
    a.name = std::move(name);
    a.vendor = vendor;
    a.device = device;
    a.backend = backend;
    a.device_type = type;
    a.driver = std::move(driver);
    a.driver_info = std::move(driver_info);
    return a;
}

TEST(GpuQuirks, AdrenoModel) {
    EXPECT_EQ(adreno_model("Adreno 615"), 615u);
    EXPECT_EQ(adreno_model("Qualcomm Adreno (TM) 730"), 730u);
    // Reading stops at the first character that is not a digit, so "4xx" gives 4 and not 400.
    EXPECT_EQ(adreno_model("ADRENO(TM) 4xx"), 4u);
    EXPECT_EQ(adreno_model("Mali-G78"), std::nullopt);
    EXPECT_EQ(adreno_model("adreno"), std::nullopt);
    // The number does not fit in 32 bits (the largest is 4294967295), so there is no model instead
    // of a wrapped one.
    EXPECT_EQ(adreno_model("Adreno 99999999999"), std::nullopt);
}

TEST(GpuQuirks, FramebufferFetchDrawsWrongOnOldMaliGl) {
    // On Mali-G78 the fault ends between r52 and r53, and v2.r10 is right although 10 is below 53,
    // so the major number is compared first. Mali-G925 turns right earlier, between r48 and r50,
    // while Mali-T880 stays wrong even at v9.r99. A missing or unreadable version counts as wrong;
    // ANGLE and Vulkan are exempt.
    struct Case {
        std::string name, info;
        Backend backend;
        bool wrong;
    } cases[] = {
        {"Mali-G78", "OpenGL ES 3.2 v1.r52p0", Backend::Gl, true},
        {"Mali-G78", "OpenGL ES 3.2 v1.r53p0", Backend::Gl, false},
        {"Mali-G78", "OpenGL ES 3.2 v2.r10p0", Backend::Gl, false},
        {"Mali-G925", "OpenGL ES 3.2 v1.r50p0", Backend::Gl, false},
        {"Mali-G925", "OpenGL ES 3.2 v1.r48p0", Backend::Gl, true},
        {"Mali-T880", "OpenGL ES 3.2 v9.r99p0", Backend::Gl, true},
        {"Mali-G78", "OpenGL ES 3.2", Backend::Gl, true},
        {"Mali-G78", "OpenGL ES 3.2 vx.r52p0", Backend::Gl, true},
        {"ANGLE (Mali-G78)", "OpenGL ES 3.2 v1.r52p0", Backend::Gl, false},
        {"Mali-G78", "OpenGL ES 3.2 v1.r52p0", Backend::Vulkan, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(framebuffer_fetch_draws_wrong(c.backend, c.name, c.info), c.wrong)
            << c.name << " " << c.info;
    // The name or the vendor id is enough by itself: an Adreno name with a foreign id counts, and
    // so does the Qualcomm id with another name.
    EXPECT_TRUE(framebuffer_fetch_crashes(Backend::Gl, 0x1234, "Qualcomm Adreno 640"));
    EXPECT_TRUE(framebuffer_fetch_crashes(Backend::Gl, VENDOR_QUALCOMM, "Something"));
    EXPECT_FALSE(framebuffer_fetch_crashes(Backend::Vulkan, VENDOR_QUALCOMM, "Adreno 640"));
}

TEST(GpuQuirks, Multisample8xOff) {
    // Where several rules could match, the first reason counts: Mali with GL gets the GL reason,
    // with Vulkan the vendor one. The vendor id outweighs the name, as the "Apple M2" row with a
    // Qualcomm id shows. RADV is found in the name or the driver text, in either case of letters;
    // the same RX 6800 with the proprietary driver keeps 8x.
    struct Case {
        AdapterInfo a;
        const char* reason;  // prefix, or null
    } cases[] = {
        {adapter("Mali-G78", VENDOR_ARM, 0, Backend::Gl), "GL (MSAA"},
        {adapter("Intel(R) UHD Graphics 630", VENDOR_INTEL, 0x3E92, Backend::Vulkan),
         "Intel (8x is slow there)"},
        {adapter("AMD Radeon Pro 5500M", VENDOR_AMD, 0x7340, Backend::Metal), "an Intel Mac's GPU"},
        {adapter("Apple M2", 0x106B, 0, Backend::Metal), nullptr},
        {adapter("Apple M2", VENDOR_QUALCOMM_QCOM, 0, Backend::Metal), "Qualcomm, Arm or Imagination"},
        {adapter("Mali-G78", VENDOR_ARM, 0, Backend::Vulkan), "Qualcomm, Arm or Imagination"},
        {adapter("AMD Stoney", VENDOR_AMD, 0x98E4, Backend::Vulkan), "AMD Stoney or Pollock"},
        {adapter("AMD Radeon RX 6800", VENDOR_AMD, 0x73BF, Backend::Vulkan, DeviceType::DiscreteGpu,
                 "AMD proprietary driver"),
         nullptr},
        {adapter("AMD Radeon RX 6800 (RADV NAVI21)", VENDOR_AMD, 0x73BF, Backend::Vulkan), "RADV"},
        {adapter("AMD Radeon RX 6800", VENDOR_AMD, 0x73BF, Backend::Vulkan, DeviceType::DiscreteGpu, "RadV"),
         "RADV"},
        {adapter("AMD Radeon RX 7700 XT", VENDOR_AMD, 0x744C, Backend::Vulkan), "AMD RDNA 3"},
        {adapter("AMD Radeon 780M", VENDOR_AMD, 0x15BF, Backend::Vulkan, DeviceType::IntegratedGpu),
         "integrated AMD"},
        {adapter("llvmpipe (LLVM 15.0.7, 256 bits)", 0x10005, 0, Backend::Vulkan, DeviceType::Cpu), nullptr},
        {adapter("NVIDIA GeForce RTX 3070", 0x10DE, 0x2484, Backend::Vulkan), nullptr},
    };
    for (auto& c : cases) {
        auto r = multisample_8x_off(c.a);
        if (c.reason) {
            ASSERT_TRUE(r) << c.a.name;
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means that the reason begins with the prefix.
            EXPECT_EQ(r->rfind(c.reason, 0), 0u) << c.a.name << ": " << *r;
        } else {
            // The message, with its *r, is evaluated only when the check fails, which is when r
            // holds a reason; on success the empty optional is not read.
            EXPECT_FALSE(r) << c.a.name << ": " << *r;
        }
    }
}

TEST(GpuQuirks, GpuRasterOffAndRouter) {
    EXPECT_EQ(gpu_raster_off(
                  adapter("llvmpipe (LLVM 15.0.7, 256 bits)", 0x10005, 0, Backend::Vulkan, DeviceType::Cpu)),
              "a software adapter");
    // The type here is the default DiscreteGpu, so the software adapter must be known by something
    // other than DeviceType::Cpu.
    EXPECT_EQ(gpu_raster_off(adapter("Microsoft Basic Render Driver", VENDOR_MICROSOFT, 0x8C, Backend::Dx12)),
              "a software adapter");
    EXPECT_EQ(gpu_raster_off(adapter("VMware SVGA II", 0x15AD, 0x405, Backend::Gl)), "a virtual GPU");
    EXPECT_EQ(gpu_raster_off(adapter("Intel(R) Iris(TM) Plus Graphics", 0, 0, Backend::Metal))->substr(0, 20),
              "an Intel Mac's GPU, ");
    EXPECT_EQ(gpu_raster_off(adapter("Adreno (TM) 620", VENDOR_QUALCOMM, 0, Backend::Gl)),
              "Adreno 615/620/621 MSAA (Skia: unusable)");
    // 618 lies between 615 and 620 yet stays on, so the rule lists single models and must not
    // become a range.
    EXPECT_FALSE(gpu_raster_off(adapter("Adreno (TM) 618", VENDOR_QUALCOMM, 0, Backend::Gl)));
    EXPECT_FALSE(gpu_raster_off(adapter("Apple M1", 0x106B, 0, Backend::Metal)));
    EXPECT_EQ(router_returns_when_fits(adapter("AMD (RADV NAVI10)", VENDOR_AMD, 0, Backend::Vulkan)),
              "RADV (the stale 4x4 block row is open)");
    EXPECT_EQ(router_returns_when_fits(adapter("Adreno 730", 0, 0, Backend::Gl)),
              "Adreno with GL (the iQOO Neo 7 Pro's Adreno 730 crash is open)");
    EXPECT_FALSE(router_returns_when_fits(adapter("Adreno 730", VENDOR_QUALCOMM, 0, Backend::Vulkan)));
}

TEST(GpuQuirks, BlindFixes) {
    EXPECT_TRUE(blind_fixes(adapter("Apple M1", 0x106B, 0, Backend::Metal)).empty());
    auto gl = blind_fixes(adapter("Adreno (TM) 640", VENDOR_QUALCOMM, 0, Backend::Gl));
    ASSERT_EQ(gl.size(), 2u);
    EXPECT_EQ(gl[0].rfind("Blind fix BF-61 on Adreno (TM) 640 (Gl): partial redraws", 0), 0u) << gl[0];
    EXPECT_EQ(
        gl[1],
        "Blind fix BF-69 on Adreno (TM) 640 (Gl): mesh draws bind the whole index buffer (Adreno with GL); "
        "nothing known says it fails there, so a tester's check is asked");
    auto dx =
        blind_fixes(adapter("Intel(R) HD Graphics 4600", VENDOR_INTEL, 0x0412, Backend::Dx12), {true, 11});
    ASSERT_EQ(dx.size(), 2u);
    EXPECT_NE(dx[0].find("BF-63"), std::string::npos);
    EXPECT_NE(dx[1].find("BF-75"), std::string::npos);
    auto amd = blind_fixes(adapter("AMD Radeon RX 6800", VENDOR_AMD, 0x73BF, Backend::Vulkan));
    ASSERT_EQ(amd.size(), 1u);
    EXPECT_NE(amd[0].find("BF-70"), std::string::npos);
    // Same vendor and backend as the RX 6800 above, which gets one fix, so the device decides
    // here.
    EXPECT_TRUE(blind_fixes(adapter("AMD Radeon RX 7700 XT", VENDOR_AMD, 0x744C, Backend::Vulkan)).empty());
    auto mali = blind_fixes(
        adapter("Mali-G78", VENDOR_ARM, 0, Backend::Gl, DeviceType::IntegratedGpu, "", "v1.r40p0"));
    ASSERT_EQ(mali.size(), 2u);
    EXPECT_NE(mali[0].find("BF-60"), std::string::npos);
}

TEST(GpuQuirks, UnverifiedAndUploadTexts) {
    EXPECT_FALSE(unverified_for(Backend::Metal, VENDOR_INTEL, std::nullopt).describe());
    auto u = unverified_for(Backend::Gl, VENDOR_INTEL, std::nullopt);
    EXPECT_TRUE(u.whole_index_buffer);
    EXPECT_EQ(u.describe(),
              "GL on Mali, Intel or PowerVR: binding the whole index buffer is off until checked on real "
              "hardware with it");
    EXPECT_FALSE(unverified_for(Backend::Gl, VENDOR_INTEL, std::string("off")).describe());
    // The switch word is matched exactly: "off" lifts the restriction, "OFF" leaves it in place.
    EXPECT_TRUE(unverified_for(Backend::Gl, VENDOR_INTEL, std::string("OFF")).whole_index_buffer);
    Unverified two{"GL on Mali, Intel or PowerVR", true, true};
    EXPECT_EQ(two.describe(),
              "GL on Mali, Intel or PowerVR: partial redraws and cache sharing are off until checked on real "
              "hardware with it");
    // The flags are set by position, so reordering the fields of Unverified would change which
    // parts this text names.
    Unverified three{"r", true, true, true};
    EXPECT_EQ(three.describe(),
              "r: partial redraws, cache sharing and the layer atlas part are off until checked on real "
              "hardware with it");
    Uploads up;
    EXPECT_FALSE(up.describe());
    up.bands = true;
    up.pieces = true;
    EXPECT_EQ(up.describe(),
              "Picture uploads go in bands of rows (Intel, Qualcomm or Imagination); go in pieces of at "
              "most 4 MiB, whose staging vindle-gpu reuses (GL)");
    // Unlike describe(), which names just the ways that are on, debug() lists the six flags with
    // their values.
    EXPECT_EQ(
        up.debug(),
        "Uploads { rebind: false, whole: false, bands: true, split: false, belt: false, pieces: true }");
}

}  // namespace
}  // namespace vindle::render::gpu
