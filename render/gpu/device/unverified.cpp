/*
 * Matches an adapter's backend, vendor, device number, name and driver text against fixed rules,
 * and answers with flags or with the reason a feature is off. The rules share a few text helpers
 * and build on each other: the table of blind fixes asks the Mali, Adreno and 8x multisampling
 * rules again, so a change to one of those also changes the report. Where a function returns a
 * reason, the first matching rule wins, so the order of the tests decides the text. The describing
 * methods turn sets of flags into one sentence, or none when nothing is set.
 */
#include "render/gpu/device/unverified.hpp"

#include <charconv>

namespace vindle::render::gpu {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes keep
// their place.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool equals_ignoring_case(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

bool is_radv(const AdapterInfo& info) {
    return info.backend == Backend::Vulkan &&
           (equals_ignoring_case(info.driver, "radv") || contains(info.name, "RADV"));
}

// The whole text must be digits that fit in 32 bits; an empty text, a sign, a trailing letter or
// an overflow gives none.
std::optional<uint32_t> parse_u32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<uint32_t> adreno_model(std::string_view name) {
    std::string l = lower(name);
    size_t at = l.find("adreno");
    if (at == std::string::npos) return std::nullopt;
    // Skips the word itself and then everything up to the next digit, so " (tm) " in between does
    // no harm. A name without digits leaves an empty range, which parses to none.
    size_t d = at + 6;
    while (d < l.size() && !(l[d] >= '0' && l[d] <= '9')) ++d;
    size_t e = d;
    while (e < l.size() && l[e] >= '0' && l[e] <= '9') ++e;
    return parse_u32(std::string_view(l).substr(d, e - d));
}

bool framebuffer_fetch_crashes(Backend backend, uint32_t vendor, std::string_view name) {
    return backend == Backend::Gl && (vendor == VENDOR_QUALCOMM || contains(lower(name), "adreno"));
}

// Reads the driver version from a text such as "OpenGL ES 3.2 v1.r38p1", where the major number is
// 1 and the release 38. True means the GPU must be treated as drawing wrong, so a version that
// cannot be found or parsed also gives true.
bool framebuffer_fetch_draws_wrong(Backend backend, std::string_view name, std::string_view driver_info) {
    if (backend != Backend::Gl || !contains(name, "Mali") || contains(name, "ANGLE")) return false;
    size_t v = driver_info.find(" v");
    if (v == std::string_view::npos) return true;
    size_t r = driver_info.find(".r", v + 2);
    if (r == std::string_view::npos) return true;
    std::string_view major_text = driver_info.substr(v + 2, r - v - 2);
    if (!major_text.empty() && major_text[0] == '+') major_text.remove_prefix(1);
    size_t e = r + 2;
    while (e < driver_info.size() && driver_info[e] >= '0' && driver_info[e] <= '9') ++e;
    auto major = parse_u32(major_text);
    auto release = parse_u32(driver_info.substr(r + 2, e - r - 2));
    if (!major || !release) return true;
    if (contains(name, "Mali-T")) return true;
    // With major 1, release 38 is below 53 and gives true, and release 53 gives false. A Mali-G925
    // is already accepted from release 49, and a major number of 2 or more passes with any
    // release.
    return *major <= 1 && *release < 53 && !(*major == 1 && *release >= 49 && contains(name, "Mali-G925"));
}

std::optional<std::string_view> multisample_8x_off(const AdapterInfo& info) {
    uint32_t v = info.vendor, d = info.device;
    // Tested before the vendors, so with GL this is the reason given whoever made the GPU.
    if (info.backend == Backend::Gl) return "GL (MSAA beyond 4x is capped or hangs on several GL drivers)";
    if (v == VENDOR_INTEL) return "Intel (8x is slow there)";
    if (info.backend == Backend::Metal && !info.name.starts_with("Apple"))
        return "an Intel Mac's GPU (8x is slow or unchecked there)";
    if (v == VENDOR_IMAGINATION || v == VENDOR_ARM || v == VENDOR_QUALCOMM || v == VENDOR_QUALCOMM_QCOM)
        return "Qualcomm, Arm or Imagination graphics (MSAA rows of their own are open)";
    if (v == VENDOR_AMD && (d == 0x15D8 || d == 0x98E4))
        return "AMD Stoney or Pollock graphics (Chromium caps MSAA at 4x there)";
    // Must come before the tests below, which look only at vendor, device type and device number
    // and would let some RADV adapters through.
    if (is_radv(info)) return "RADV (the stale 4x4 block row of multisampled partial redraws is open)";
    // From here on only AMD is left to judge; a vendor without a rule above keeps 8x.
    if (v != VENDOR_AMD) return std::nullopt;
    if (info.device_type == vgpu::DeviceType::IntegratedGpu)
        return "integrated AMD graphics (8x costs too much GPU time there)";
    if ((d >= 0x7440 && d <= 0x744F) || d == 0x745E || (d >= 0x7460 && d <= 0x749F))
        return "AMD RDNA 3 (samples lost along a shared edge at 8x: our RX 7700 XT screenshot, BF-16)";
    return std::nullopt;
}

// The returned texts are literals, so the views stay valid after `info` is gone. Names are
// compared in lower case, which is why the parts searched for must be written in lower case.
std::optional<std::string_view> gpu_raster_off(const AdapterInfo& info) {
    std::string n = lower(info.name);
    uint32_t v = info.vendor;
    auto any = [&](std::initializer_list<std::string_view> parts) {
        for (auto p : parts)
            if (contains(n, p)) return true;
        return false;
    };
    // Software adapters are tested before virtual ones, so an adapter matching both is reported as
    // software.
    if (info.device_type == vgpu::DeviceType::Cpu || v == VENDOR_MICROSOFT ||
        any({"llvmpipe", "lavapipe", "softpipe", "swiftshader", "basic render"}))
        return "a software adapter";
    if (info.device_type == vgpu::DeviceType::VirtualGpu || v == VENDOR_VMWARE || v == VENDOR_VIRTUALBOX ||
        v == VENDOR_PARALLELS || v == VENDOR_VIRTIO || v == VENDOR_QEMU ||
        any({"svga3d", "vmware", "virtualbox", "parallels", "virgl", "virtio"}))
        return "a virtual GPU";
    if (info.backend == Backend::Metal && (v == VENDOR_INTEL || contains(n, "intel")))
        return "an Intel Mac's GPU, where the GPU path drew cached art as noise (BugTracker 487657)";
    if (info.backend == Backend::Gl) {
        auto m = adreno_model(info.name);
        if (m && (*m == 615 || *m == 620 || *m == 621)) return "Adreno 615/620/621 MSAA (Skia: unusable)";
    }
    return std::nullopt;
}

std::optional<std::string_view> router_returns_when_fits(const AdapterInfo& info) {
    if (is_radv(info)) return "RADV (the stale 4x4 block row is open)";
    // Tests whether a model number was found, not its value, so any Adreno name with a number
    // matches even if the vendor number is another one.
    if (info.backend == Backend::Gl && (info.vendor == VENDOR_QUALCOMM || adreno_model(info.name)))
        return "Adreno with GL (the iQOO Neo 7 Pro's Adreno 730 crash is open)";
    return std::nullopt;
}

// Each row pairs a condition with the text for it. All conditions are evaluated while the table is
// built, and the loop then writes the rows that hold, so several lines may come out for one
// adapter.
std::vector<std::string> blind_fixes(const AdapterInfo& info, Dx12FeatureLevel level) {
    struct Row {
        int number;
        bool holds;
        std::string_view text;
    };
    bool gl = info.backend == Backend::Gl;
    bool adreno_gl = gl && (info.vendor == VENDOR_QUALCOMM || adreno_model(info.name));
    const Row rows[] = {
        {60, framebuffer_fetch_draws_wrong(info.backend, info.name, info.driver_info),
         "frames the CPU could fit stay on the GPU (Mali with GL before driver r53)"},
        {61, gl,
         "partial redraws, cache sharing, the layer atlas part, cache scrolling and whole index buffers (not "
         "on "
         "Mali, Intel or PowerVR) are on (desktop GL)"},
        {63, info.backend == Backend::Dx12 && level.known && level.major < 12,
         "partial redraws and the layer atlas part are on (DX12 below feature level 12_0)"},
        {69, adreno_gl, "mesh draws bind the whole index buffer (Adreno with GL)"},
        {70, info.vendor == VENDOR_AMD && !multisample_8x_off(info),
         "High quality may multisample 8x (AMD outside RDNA 3, Stoney and Pollock)"},
        {75, !gl && (info.vendor == VENDOR_INTEL || contains(info.name, "Intel")),
         "small caches' blurs are made full size in the filter atlas (Intel)"},
    };
    std::vector<std::string> out;
    for (auto& r : rows)
        if (r.holds)
            out.push_back("Blind fix BF-" + std::to_string(r.number) + " on " + info.name + " (" +
                          std::string(vgpu::debug_name(info.backend)) + "): " + std::string(r.text) +
                          "; nothing known says it fails there, so a tester's check is asked");
    return out;
}

std::optional<std::string> Unverified::describe() const {
    std::vector<std::string_view> labels;
    if (partial_redraws) labels.push_back("partial redraws");
    if (cache_sharing) labels.push_back("cache sharing");
    if (layer_atlas_part) labels.push_back("the layer atlas part");
    if (cache_scrolling) labels.push_back("cache scrolling");
    if (whole_index_buffer) labels.push_back("binding the whole index buffer");
    if (labels.empty()) return std::nullopt;
    std::string out = reason + ": ";
    for (size_t i = 0; i < labels.size(); ++i) {
        // Puts " and " before the last label and a comma before the ones between, giving "a, b and
        // c". A single label gets no separator and the verb "is".
        if (i > 0) out += i + 1 == labels.size() ? " and " : ", ";
        out += labels[i];
    }
    out += labels.size() == 1 ? " is" : " are";
    out += " off until checked on real hardware with it";
    return out;
}

// Only the exact text "off" lifts the restriction; an unset variable or any other value keeps it.
// An empty set is described as none, so such a device adds no line.
Unverified unverified_for(Backend backend, uint32_t vendor,
                          const std::optional<std::string>& unverified_switch) {
    if (unverified_switch && *unverified_switch == "off") return {};
    if (backend == Backend::Gl &&
        (vendor == VENDOR_ARM || vendor == VENDOR_INTEL || vendor == VENDOR_IMAGINATION)) {
        Unverified u;
        u.reason = "GL on Mali, Intel or PowerVR";
        u.whole_index_buffer = true;
        return u;
    }
    return {};
}

// The flags are independent, so several parts may appear, joined by semicolons in the order tested
// here.
std::optional<std::string> Uploads::describe() const {
    std::vector<std::string> parts;
    if (rebind) parts.emplace_back("bind the texture anew (Mali GL driver r17-r23)");
    if (whole) parts.emplace_back("upload the whole picture (Adreno 4xx/630 or PowerVR with GL)");
    if (bands) parts.emplace_back("go in bands of rows (Intel, Qualcomm or Imagination)");
    if (split) parts.emplace_back("split in two calls, the last row apart (PowerVR GDB 482)");
    if (belt) parts.emplace_back("go through a reused staging belt (GL)");
    if (pieces)
        parts.push_back("go in pieces of at most 4 MiB, whose staging " + std::string(GPU_LIBRARY) +
                        " reuses (GL)");
    if (parts.empty()) return std::nullopt;
    std::string out = "Picture uploads ";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out;
}

std::string Uploads::debug() const {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("Uploads { rebind: ") + b(rebind) + ", whole: " + b(whole) + ", bands: " + b(bands) +
           ", split: " + b(split) + ", belt: " + b(belt) + ", pieces: " + b(pieces) + " }";
}

}  // namespace vindle::render::gpu
