// Shader modules and bind layouts.

#include "render/gpu/pipelines/shaders.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "render/gpu/pipelines/shader_code.hpp"

namespace vindle::render::gpu {

// Turns the embedded SPIR-V into shader modules and makes the bind group layouts and bitmap
// samplers that go with them. Stage code is found by name, paired into Shader values and stored in
// Shaders. Shaders and BindLayouts each derive the transform count from the same device limit, so
// the constant given to the shaders agrees with the smallest buffer the layout accepts. Several
// tables here are indexed by enum value or by position, so their order is part of their meaning.
std::optional<std::span<const uint32_t>> shader_code(std::string_view name) {
    for (const auto& c : shader_codes())
        if (c.name == name) return c.words;
    return std::nullopt;
}

// The division rounds down to whole records: a limit of 16384 gives 170 (16320 bytes), while 65536
// would give 682 and is cut to 200. A limit under 96 gives 0.
uint32_t max_transforms(uint32_t max_uniform_buffer_binding_size) {
    return std::min<uint32_t>(max_uniform_buffer_binding_size / TRANSFORMS_SIZE, 200);
}

std::string_view debug_name(DrawShader s) {
    switch (s) {
        case DrawShader::Color: return "Color";
        case DrawShader::Gradient: return "Gradient";
        case DrawShader::Bitmap: return "Bitmap";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string_view debug_name(TrivialBlend b) {
    // Indexed by the enum's value without a range check, so the names must keep the order of
    // TrivialBlend and a new blend needs a name here.
    static constexpr std::string_view names[] = {"Normal", "Add", "Subtract", "Screen", "Multiply"};
    return names[static_cast<uint8_t>(b)];
}

std::string_view debug_name(ComplexBlend b) {
    // Same order as ComplexBlend: value 3 is Difference.
    static constexpr std::string_view names[] = {"Multiply", "Lighten", "Darken",  "Difference", "Invert",
                                                 "Alpha",    "Erase",   "Overlay", "HardLight"};
    return names[static_cast<uint8_t>(b)];
}

namespace {

vgpu::ShaderModule module(vgpu::Device& device, std::string_view name) {
    auto code = shader_code(name);
    // A name missing from the embedded table ends in a fatal error here, before any module is
    // requested from the device.
    if (!code) vindle::fatal("the shader " + std::string(name) + " is not built in");
    return device.create_shader_module({.spirv = *code});
}

Shader shader(vgpu::Device& device, std::string_view name) {
    // The name is a stem: "color" loads color.vert and color.frag, so both stages must be embedded
    // under it.
    return {module(device, std::string(name) + ".vert"), module(device, std::string(name) + ".frag")};
}

}  // namespace

std::shared_ptr<Shaders> Shaders::create(vgpu::Device& device) {
    auto s = std::make_shared<Shaders>();
    s->max_transforms = gpu::max_transforms(device.limits().max_uniform_buffer_binding_size);
    s->color_shader = shader(device, "color");
    s->bitmap_shader = shader(device, "bitmap");
    s->copy_shader = shader(device, "copy");
    // The filters: colour matrix, blur, glow, bevel, displacement map.
    s->color_matrix_shader = {module(device, "filter.vert"), module(device, "color_matrix.frag")};
    s->blur_shader = shader(device, "blur");
    s->glow_shader = shader(device, "glow");
    s->bevel_shader = shader(device, "bevel");
    // Uses the same vertex stage code as the colour matrix filter, though each call makes a module
    // of its own.
    s->displacement_map_shader = {module(device, "filter.vert"), module(device, "displacement_map.frag")};
    s->gradient_shader = shader(device, "gradient");
    s->alpha_mask_shader = shader(device, "alpha_mask");
    // File name stems in ComplexBlend order, because the loop stores entry i in blend_shaders[i].
    // Entry 8 loads blend_hard_light.frag for HardLight; swapping two names would swap the blends
    // drawn.
    static constexpr std::string_view blends[] = {"multiply", "lighten", "darken",  "difference", "invert",
                                                  "alpha",    "erase",   "overlay", "hard_light"};
    // Made once and shared by all nine blend shaders, which differ only in their fragment stage.
    auto copy_vertex = module(device, "copy_blend.vert");
    for (uint32_t i = 0; i < COMPLEX_BLENDS; ++i)
        s->blend_shaders[i] = {copy_vertex, module(device, "blend_" + std::string(blends[i]) + ".frag")};
    return s;
}

std::vector<vgpu::OverrideConstant> Shaders::draw_constants() const {
    // Must carry the same count that sizes the transforms layout; both come from max_transforms on
    // the device's limit.
    return {{CONSTANT_MAX_TRANSFORMS, max_transforms}};
}

std::shared_ptr<BindLayouts> BindLayouts::create(vgpu::Device& device) {
    using vgpu::BindingType;
    auto l = std::make_shared<BindLayouts>();
    auto make = [&](std::vector<vgpu::BindGroupLayoutEntry> entries) {
        return device.create_bind_group_layout({.entries = std::move(entries)});
    };
    constexpr auto F = vgpu::STAGE_FRAGMENT;
    // The uniforms are bound whole: one Globals record, the whole Transforms array, one Gradient.
    const uint64_t transforms_size =
        uint64_t(gpu::max_transforms(device.limits().max_uniform_buffer_binding_size)) * TRANSFORMS_SIZE;
    l->transforms = make({{.binding = 0,
                           .visibility = vgpu::STAGE_VERTEX,
                           .type = BindingType::UniformBuffer,
                           .min_binding_size = transforms_size}});
    l->globals = make({{.binding = 0,
                        .visibility = vgpu::STAGE_VERTEX,
                        .type = BindingType::UniformBuffer,
                        .min_binding_size = GLOBALS_SIZE}});
    l->bitmap = make({{.binding = 0, .visibility = F, .type = BindingType::FloatTexture},
                      {.binding = 1, .visibility = F, .type = BindingType::FilteringSampler}});
    // Called twice, giving blend and alpha_mask separate layouts with equal entries. Unfilterable
    // textures have to be paired with a non-filtering sampler, so the two types change together.
    auto two_textures = [&] {
        return make({{.binding = 0, .visibility = F, .type = BindingType::UnfilterableFloatTexture},
                     {.binding = 1, .visibility = F, .type = BindingType::UnfilterableFloatTexture},
                     {.binding = 2, .visibility = F, .type = BindingType::NonFilteringSampler}});
    };
    l->blend = two_textures();
    l->gradient =
        make({{.binding = 0, .visibility = F, .type = BindingType::UniformBuffer, .min_binding_size = 16},
              {.binding = 1, .visibility = F, .type = BindingType::FloatTexture},
              {.binding = 2, .visibility = F, .type = BindingType::FilteringSampler}});
    l->alpha_mask = two_textures();
    return l;
}

std::shared_ptr<BitmapSamplers> BitmapSamplers::create(vgpu::Device& device) {
    using vgpu::AddressMode;
    using vgpu::FilterMode;
    auto s = std::make_shared<BitmapSamplers>();
    // index_for relies on the first two pairs: repeat must stay at 0 and clamp at 1, since it
    // computes 0 or 2 from the repeat flag and adds 1 for nearest.
    const std::pair<AddressMode, AddressMode> modes[] = {{AddressMode::Repeat, AddressMode::Repeat},
                                                         {AddressMode::ClampToEdge, AddressMode::ClampToEdge},
                                                         {AddressMode::ClampToEdge, AddressMode::Repeat},
                                                         {AddressMode::Repeat, AddressMode::ClampToEdge}};
    for (uint32_t i = 0; i < 8; ++i) {
        // Each mode takes two neighbouring slots, linear then nearest. For i = 5, i / 2 picks
        // modes[2] (clamp u, repeat v) and the odd index picks nearest.
        FilterMode f = i % 2 == 0 ? FilterMode::Linear : FilterMode::Nearest;
        vgpu::SamplerDescriptor d{.address_mode_u = modes[i / 2].first,
                                  .address_mode_v = modes[i / 2].second,
                                  .address_mode_w = AddressMode::Repeat,
                                  .mag_filter = f,
                                  .min_filter = f,
                                  .mipmap_filter = f,
                                  .lod_min_clamp = 0.0f,
                                  .lod_max_clamp = 100.0f};
        s->fixed_settings[i] = d;
        s->fixed[i] = device.create_sampler(d);
    }
    // Four levels times four address modes give 16 entries. The level goes into the key but not
    // into the descriptor, so entries that differ only in level get samplers with equal settings.
    for (uint8_t level : {2, 4, 8, 16}) {
        for (auto [u, v] : modes) {
            GpuSamplerConfig key{level, u, v};
            vgpu::SamplerDescriptor d{.address_mode_u = u,
                                      .address_mode_v = v,
                                      .address_mode_w = AddressMode::Repeat,
                                      .mag_filter = FilterMode::Linear,
                                      .min_filter = FilterMode::Linear,
                                      .mipmap_filter = FilterMode::Linear,
                                      .lod_min_clamp = 0.0f,
                                      .lod_max_clamp = 100.0f};
            // Both lists grow in step, so entry i of table_settings describes the sampler in entry
            // i of table.
            s->table_settings.emplace_back(key, d);
            s->table.emplace_back(key, device.create_sampler(d));
        }
    }
    return s;
}

const vgpu::Sampler* BitmapSamplers::lookup(const GpuSamplerConfig& config) const {
    // A linear search over 16 entries; a level such as 3 matches none and gives null. The pointer
    // refers into table, so it lasts only while the table is neither changed nor destroyed.
    for (const auto& [k, sampler] : table)
        if (k == config) return &sampler;
    return nullptr;
}

}  // namespace vindle::render::gpu
