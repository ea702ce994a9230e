/*
 * Opens a GPU in steps: an instance, then an adapter, then a device and queue whose features,
 * limits and memory hints are settled beforehand. request_adapter_and_device ends in
 * request_device, which passes what the adapter reports through the decision functions and hands
 * their results to the library in one descriptor. The decisions take the switches as arguments and
 * return their log text beside the result, so reading the environment and logging stay with the
 * callers. Nothing here keeps state between calls, and a failed opening comes back as text in
 * std::expected.
 */
#include "render/gpu/device/backend.hpp"

#include <charconv>
#include <cstdio>

#include "base/env.hpp"
#include "base/log.hpp"

namespace vindle::render::gpu {

namespace {

auto log() { return vindle::logger("vindle_render_gpu::backend"); }

// The view is narrowed in place, so the result points into the caller's text and must not outlive
// it. Text made of whitespace alone ends empty, which parse_plus_decimal then turns down.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// std::from_chars takes no leading plus, so one is cut off first, and the rest must be digits to
// the end. "+16" gives 16, while "", "+", "++1", "16MB", "-1" for an unsigned T and a number too
// large for T give none.
template <class T>
std::optional<T> parse_plus_decimal(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it can't use without calling that an error, so the
    // end pointer has to be checked as well.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Pads to at least four digits and cuts nothing: 0x1a gives "001a" and 0x12345 gives "12345". The
// 16 bytes hold the longest case, eight digits and the terminator.
std::string hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

}  // namespace

vgpu::Instance create_gpu_instance(vgpu::Backends backends, vgpu::MessageCallback on_message) {
    vgpu::InstanceDescriptor desc;
    desc.backends = backends;
    desc.flags = vgpu::InstanceFlags{}.with_env();
    if (on_message) {
        desc.on_message = std::move(on_message);
    } else {
        // The default handler captures nothing, so it can outlive this call. It looks its logger
        // up for each message, and severities other than Error and Warning go to debug.
        desc.on_message = [](vgpu::MessageSeverity s, std::string_view text) {
            auto l = vindle::logger("vindle_gpu::driver");
            if (s == vgpu::MessageSeverity::Error)
                l->error("{}", text);
            else if (s == vgpu::MessageSeverity::Warning)
                l->warn("{}", text);
            else
                l->debug("{}", text);
        };
    }
    return vgpu::Instance::create(desc);
}

std::vector<std::string> get_backend_names(vgpu::Backends backends) {
    std::vector<std::string> out;
    if (backends & vgpu::BACKEND_VULKAN) out.emplace_back("Vulkan");
    if (backends & vgpu::BACKEND_DX12) out.emplace_back("DirectX 12");
    if (backends & vgpu::BACKEND_METAL) out.emplace_back("Metal");
    if (backends & vgpu::BACKEND_GL) out.emplace_back("Open GL");
    if (backends & vgpu::BACKEND_BROWSER_WEBGPU) out.emplace_back("Web GPU");
    return out;
}

std::string format_list(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    if (names.size() == 1) return names[0];
    std::string out;
    // Joins all names but the last, which follows after "or". Comparing i + 1 with the size,
    // rather than i with the size less one, keeps the unsigned arithmetic from wrapping.
    for (size_t i = 0; i + 1 < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out + " or " + names.back();
}

std::string no_adapter_text(vgpu::Backends backends) {
    auto names = get_backend_names(backends);
    if (names.empty())
        return "Vindle requires hardware acceleration, but no compatible graphics device was found (no "
               "backend "
               "provided?)";
    return "Vindle requires hardware acceleration, but no compatible graphics device was found through " +
           format_list(names);
}

// The two thresholds of 64 match the 64x1x1 workgroup that required_limits asks for when this
// returns true, so the figures in both functions have to change together.
bool compute_usable(const vgpu::Limits& a, const vgpu::DownlevelCapabilities& d) {
    return d.compute_shaders && a.max_storage_textures_per_shader_stage > 0 &&
           a.max_storage_buffers_per_shader_stage > 0 && a.max_compute_invocations_per_workgroup >= 64 &&
           a.max_compute_workgroup_size_x >= 64;
}

// Limits are either taken over from the adapter, where its own figure decides what can be done
// (texture dimensions, uniform binding size, offset alignments), or set to fixed figures. The
// storage and compute limits hang on compute_usable: without it they are all asked as 0, so the
// device opens without compute instead of asking for what the adapter lacks.
vgpu::Limits required_limits(const vgpu::Limits& a, const vgpu::DownlevelCapabilities& d) {
    bool compute = compute_usable(a, d);
    vgpu::Limits l;
    l.max_texture_dimension_1d = a.max_texture_dimension_1d;
    l.max_texture_dimension_2d = a.max_texture_dimension_2d;
    l.max_texture_dimension_3d = a.max_texture_dimension_3d;
    l.max_texture_array_layers = 256;
    l.max_bind_groups = 4;
    l.max_bind_groups_plus_vertex_buffers = 24;
    l.max_bindings_per_bind_group = 1000;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    l.max_dynamic_storage_buffers_per_pipeline_layout = 0;
    l.max_sampled_textures_per_shader_stage = 16;
    l.max_samplers_per_shader_stage = 16;
    l.max_storage_buffers_per_shader_stage = compute ? 1 : 0;
    l.max_storage_textures_per_shader_stage = compute ? 1 : 0;
    l.max_uniform_buffers_per_shader_stage = 11;
    l.max_uniform_buffer_binding_size = a.max_uniform_buffer_binding_size;
    // Takes the smaller of the adapter's figure and 16 MiB (16 << 20 = 16777216 bytes), so an
    // adapter that offers less is asked for no more than it has.
    l.max_storage_buffer_binding_size =
        compute ? std::min<uint32_t>(a.max_storage_buffer_binding_size, 16u << 20) : 0;
    l.max_vertex_buffers = 8;
    l.max_buffer_size = 256u << 20;
    l.max_vertex_attributes = 16;
    l.max_vertex_buffer_array_stride = 255;
    l.max_inter_stage_shader_variables = a.max_inter_stage_shader_variables;
    l.min_uniform_buffer_offset_alignment = a.min_uniform_buffer_offset_alignment;
    l.min_storage_buffer_offset_alignment = a.min_storage_buffer_offset_alignment;
    l.max_color_attachments = 4;
    l.max_color_attachment_bytes_per_sample = 32;
    l.max_compute_workgroup_storage_size = 0;
    l.max_compute_invocations_per_workgroup = compute ? 64 : 0;
    l.max_compute_workgroup_size_x = compute ? 64 : 0;
    l.max_compute_workgroup_size_y = compute ? 1 : 0;
    l.max_compute_workgroup_size_z = compute ? 1 : 0;
    l.max_compute_workgroups_per_dimension = compute ? a.max_compute_workgroups_per_dimension : 0;
    l.max_immediate_size = 0;
    l.max_non_sampler_bindings = 1000000;
    l.max_buffers_and_acceleration_structures_per_shader_stage = 19;
    l.max_binding_array_elements_per_shader_stage = 0;
    l.max_binding_array_sampler_elements_per_shader_stage = 0;
    l.max_task_workgroups_per_dimension = 0;
    l.max_mesh_output_layers = 0;
    l.max_acceleration_structures_per_shader_stage = 0;
    l.max_multiview_view_count = 0;
    return l;
}

// The order of the tests is the precedence. VINDLE_FRAMEBUFFER_FETCH=on comes first and overrides
// the known driver faults as well as VINDLE_NO_TILE_MEMORY; "off" comes next. For
// VINDLE_NO_TILE_MEMORY being set is enough, whatever its text. A switch text other than "on" or
// "off" falls through to the driver checks.
FetchDecision framebuffer_fetch_decision(const AdapterInfo& info, const FetchSwitches& sw) {
    std::optional<std::string_view> reason;
    bool forced_on = sw.framebuffer_fetch && *sw.framebuffer_fetch == "on";
    if (forced_on)
        reason.reset();
    else if (sw.framebuffer_fetch && *sw.framebuffer_fetch == "off")
        reason = "as asked";
    else if (sw.no_tile_memory)
        reason = "as asked";
    else if (framebuffer_fetch_crashes(info.backend, info.vendor, info.name))
        reason = "as it crashes there (Chromium GPU driver bug 314)";
    else if (framebuffer_fetch_draws_wrong(info.backend, info.name, info.driver_info))
        reason =
            "as it draws wrong before Mali driver r53 (Filament), on a Mali not checked with this driver";
    std::string backend(vgpu::debug_name(info.backend));
    // An empty reason means on, so a new ground for turning the fetch off needs no more than
    // another branch that sets the reason.
    if (!reason)
        return {true, "Framebuffer fetch: on with " + info.name + " (" + hex4(info.vendor) + ":" +
                          hex4(info.device) + ", " + backend + ", " + info.driver_info + ")"};
    return {false, "Framebuffer fetch: off on " + info.name + " (" + backend + ", " + info.driver_info +
                       "), " + std::string(*reason) + "; VINDLE_FRAMEBUFFER_FETCH=on keeps it"};
}

MemorySwitches MemorySwitches::from_env() {
    // The values are placed by position and share one type, so a changed order here or in the
    // struct would still compile and mix up the switches.
    return {env_value("VINDLE_GPU_BLOCK_MB"), env_value("VINDLE_SUBALLOC_2D"),
            env_value("VINDLE_TEXTURE_NOT_ZEROED")};
}

namespace {

struct Version4 {
    uint16_t p[4];
    auto operator<=>(const Version4&) const = default;
};

// Reads exactly four dotted numbers, each at most 65535, with spaces around a part allowed.
// "32.0.13031.8021" gives {32, 0, 13031, 8021}; three parts, five parts or an empty part give
// none, which written_texture_fault treats like an old driver.
std::optional<Version4> amd_version(std::string_view driver) {
    Version4 v{};
    size_t part = 0;
    while (true) {
        size_t dot = driver.find('.');
        std::string_view piece = trim(driver.substr(0, dot));
        // Checked before the part is stored, so a fifth part can't be written past the array's
        // end.
        if (part >= 4) return std::nullopt;
        auto n = parse_plus_decimal<uint16_t>(piece);
        if (!n) return std::nullopt;
        v.p[part++] = *n;
        if (dot == std::string_view::npos) break;
        driver.remove_prefix(dot + 1);
    }
    if (part != 4) return std::nullopt;
    return v;
}

// Mesa's version in a driver line: major, minor, patch; none when it cannot be read.
std::optional<std::array<uint32_t, 3>> mesa_version(std::string_view driver_info) {
    size_t at = driver_info.find("Mesa ");
    if (at == std::string_view::npos) return std::nullopt;
    // The version is the run of digits and dots right after "Mesa ", so a suffix ends it: "Mesa
    // 23.1.0-devel" is read as 23.1.0.
    size_t s = at + 5, e = s;
    while (e < driver_info.size() &&
           ((driver_info[e] >= '0' && driver_info[e] <= '9') || driver_info[e] == '.'))
        ++e;
    std::string_view run = driver_info.substr(s, e - s);
    // Parts not given stay 0, so "Mesa 22.2" gives {22, 2, 0} and compares as the first release of
    // that line.
    std::array<uint32_t, 3> v{0, 0, 0};
    for (size_t i = 0; i < 3 && !run.empty(); ++i) {
        size_t dot = run.find('.');
        std::string_view piece = run.substr(0, dot);
        uint32_t n = 0;
        auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        if (piece.empty() || ec != std::errc() || p != piece.data() + piece.size()) return std::nullopt;
        v[i] = n;
        if (dot == std::string_view::npos) {
            run = {};
            break;
        }
        run.remove_prefix(dot + 1);
        if (i == 2) return std::nullopt;  // a fourth part
    }
    // Tells "Mesa " with no number behind it, where the run was empty from the start, from a
    // version that was read as zeros.
    if (v == std::array<uint32_t, 3>{0, 0, 0} && run.empty() && e == s) return std::nullopt;
    return v;
}

// Returns the name of the faulty group for the log texts, or none when no rule matches. The first
// test for each vendor decides: on Dx12 each Intel device ends with some fault, and the sets of
// ids merely choose the wording.
std::optional<std::string> written_texture_fault(const AdapterInfo& info) {
    // The groups are told apart by the second lowest byte of the device id: 0x9A49 gives 0x9A,
    // which is in the Gen12LP set below.
    uint32_t high = (info.device >> 8) & 0xFF;
    auto in = [&](std::initializer_list<uint32_t> set) {
        for (uint32_t x : set)
            if (x == high) return true;
        return false;
    };
    if (info.backend == Backend::Dx12 && info.vendor == VENDOR_AMD) {
        auto v = amd_version(info.driver);
        // A version that can't be read counts as faulty, so doubt leads to textures kept apart.
        // The bound itself is good: 32.0.13031.8021 gives no fault, 32.0.13031.8020 does.
        if (!v || *v < Version4{{32, 0, 13031, 8021}})
            return "AMD with DX12 and a driver before 32.0.13031.8021";
        return std::nullopt;
    }
    if (info.backend == Backend::Dx12 && info.vendor == VENDOR_INTEL) {
        if (in({0x31, 0x3E, 0x59, 0x5A, 0x87, 0x9B})) return "Intel Gen9.5 with DX12";
        if (in({0x45, 0x4E, 0x8A, 0x98})) return "Intel Gen11 with DX12";
        // The driver faults were first tracked in wgpu's issues, which the texts cite.
        return "Intel with DX12 (wgpu #3552 on Xe-LP, players' reports on UHD and HD)";
    }
    if (info.backend == Backend::Vulkan && info.vendor == VENDOR_INTEL &&
        in({0x46, 0x49, 0x4C, 0x9A, 0xA7}) &&
        (info.driver.find("Mesa") != std::string::npos ||
         info.driver_info.find("Mesa") != std::string::npos)) {
        auto v = mesa_version(info.driver_info);
        // Here too an unreadable version counts as faulty. 21.3.5 gives no fault; 21.3.6 and later
        // do.
        if (!v || *v >= std::array<uint32_t, 3>{21, 3, 6})
            return "Intel Gen12LP with Mesa's Vulkan driver from 21.3.6";
    }
    return std::nullopt;
}

}  // namespace

MemoryHintsDecision memory_hints(const AdapterInfo& info, const MemorySwitches& sw) {
    MemoryHintsDecision out;
    constexpr uint64_t MIB = 1u << 20;
    // The default is one fixed block size: the smallest and the largest are both 16 MiB.
    out.hints.block_min = out.hints.block_max = 16 * MIB;
    if (sw.block_mb) {
        std::string_view v = *sw.block_mb;
        size_t dash = v.find('-');
        std::string_view a = trim(v.substr(0, dash));
        // One number stands for both ends. "64" gives blocks of 64 MiB, "64-256" a range from 64
        // to 256 MiB, and "64-" keeps the default, as its second part is empty.
        std::string_view b = dash == std::string_view::npos ? a : trim(v.substr(dash + 1));
        auto na = parse_plus_decimal<uint64_t>(a);
        auto nb = parse_plus_decimal<uint64_t>(b);
        // Sizes whose bytes do not fit in 64 bits, or an empty range, keep the default.
        if (na && nb && *na > 0 && *na <= UINT64_MAX / MIB && *nb <= UINT64_MAX / MIB) {
            out.log.push_back("VINDLE_GPU_BLOCK_MB: GPU memory in blocks of " + std::string(a) + " to " +
                              std::string(b) + " MB");
            out.hints.block_min = *na * MIB;
            // Taking the larger of the two keeps block_max from falling below block_min: "256-64"
            // gives 256 MiB for both.
            out.hints.block_max = std::max(*na, *nb) * MIB;
        }
    }
    // The texture hints below are decided for Vulkan and Dx12 alone. Other backends return with
    // the block sizes and leave the remaining hints at their defaults.
    if (info.backend != Backend::Vulkan && info.backend != Backend::Dx12) return out;

    auto fault = written_texture_fault(info);
    std::string adapter = info.name + " (" + std::string(vgpu::debug_name(info.backend)) + ", driver ";
    std::string drivers;
    for (const std::string* s : {&info.driver, &info.driver_info})
        if (!s->empty()) drivers += (drivers.empty() ? "" : ", ") + *s;
    adapter += drivers + ")";
    const auto& sub = sw.suballoc_2d;
    // "off" keeps the textures apart with or without a fault. "on" matters where a fault is known,
    // and there it overrides it; without one it ends in the last branch, which shares blocks
    // anyway. Other texts count as unset.
    if (sub && *sub == "off") {
        out.hints.written_textures_apart = true;
        out.log.push_back("GPU memory: textures drawn into or copied to get memory of their own on " +
                          adapter + ", as VINDLE_SUBALLOC_2D=off asks");
    } else if (sub && *sub == "on" && fault) {
        out.log.push_back("GPU memory: textures drawn into or copied to share blocks on " + adapter +
                          ", as VINDLE_SUBALLOC_2D=on asks, though they're kept apart on " + *fault);
    } else if (fault) {
        out.hints.written_textures_apart = true;
        out.log.push_back(
            "GPU memory: textures drawn into or copied to get memory of their own on " + adapter +
            ", as on " + *fault +
            " (placed among others, they can be corrupted); VINDLE_SUBALLOC_2D=on shares blocks");
    } else {
        out.log.push_back(
            "GPU memory: textures drawn into or copied to share blocks on " + adapter +
            ", with no known driver bug there; VINDLE_SUBALLOC_2D=off gives them memory of their own");
    }
    if (info.backend == Backend::Dx12) {
        const auto& nz = sw.texture_not_zeroed;
        std::string reason;
        bool zeroed;
        // The switch is named for the negative, so its sense turns around here: "off" means zeroed
        // and "on" means not zeroed.
        if (nz && *nz == "off") {
            zeroed = true;
            reason = "as VINDLE_TEXTURE_NOT_ZEROED=off asks";
        } else if (nz && *nz == "on") {
            zeroed = false;
            reason = "as VINDLE_TEXTURE_NOT_ZEROED=on asks";
        } else if (info.vendor == VENDOR_INTEL) {
            zeroed = true;
            reason = "Intel with DX12 (Dawn dawn:484 on Gen9/Gen11, wgpu #10651 on Iris Xe)";
        } else {
            zeroed = false;
            reason = "with no known driver bug there";
        }
        out.hints.committed_textures_zeroed = zeroed;
        out.log.push_back("GPU memory: textures in memory of their own are made " +
                          std::string(zeroed ? "zeroed" : "not zeroed") + " on " + info.name + ", " + reason +
                          "; VINDLE_TEXTURE_NOT_ZEROED=on|off changes it");
    }
    return out;
}

vgpu::MemoryHints memory_hints(const AdapterInfo& info) {
    auto d = memory_hints(info, MemorySwitches::from_env());
    // d owns the lines, so they stay valid while they are logged, in the order the decision added
    // them.
    for (auto& line : d.log) log()->info("{}", line);
    return d.hints;
}

std::expected<Opened, std::string> request_device(const vgpu::Adapter& adapter) {
    AdapterInfo info = adapter.info();
    vgpu::Limits limits = required_limits(adapter.limits(), adapter.downlevel_capabilities());
    vgpu::Features wanted = WANTED_FEATURES;
    // The decision is made and logged just for adapters that offer the feature. The braces fill
    // FetchSwitches by position, and both members have one type, so their order matters.
    if (adapter.features() & vgpu::FEATURE_FRAMEBUFFER_FETCH) {
        auto d = framebuffer_fetch_decision(
            info, {env_value("VINDLE_FRAMEBUFFER_FETCH"), env_value("VINDLE_NO_TILE_MEMORY")});
        log()->info("{}", d.log);
        if (!d.on) wanted &= ~vgpu::FEATURE_FRAMEBUFFER_FETCH;
    }
    vgpu::DeviceDescriptor desc;
    // Masking the wanted features with the offered ones keeps an optional feature from being asked
    // of an adapter without it. A fetch turned off above is already out of the wanted set.
    desc.required_features = adapter.features() & wanted;
    desc.required_limits = limits;
    desc.memory_hints = memory_hints(info);
    std::string error;
    auto dq = adapter.request_device(desc, &error);
    if (!dq) return std::unexpected(error);
    return Opened{adapter, dq->first, dq->second};
}

std::expected<Opened, std::string> request_adapter_and_device(const vgpu::Instance& instance,
                                                              vgpu::Backends backends,
                                                              vgpu::PowerPreference power) {
    // An adapter is asked for when the set holds the Vulkan bit. With no bit or no match the
    // optional stays empty, and the caller gets the text that names the backends of the set.
    std::optional<vgpu::Adapter> adapter;
    if (backends & vgpu::BACKEND_VULKAN) adapter = instance.request_adapter(power);
    if (!adapter) return std::unexpected(no_adapter_text(backends));
    return request_device(*adapter);
}

}  // namespace vindle::render::gpu
