#pragma once
// Vindle's GPU layer: a small WebGPU-shaped API over Vulkan 1.3.
//
// The renderers draw through these objects and never see Vulkan. Objects are
// reference-counted handles (copying one shares the object); an object whose
// making failed a check of this layer, or ran out of memory, is *invalid*: it
// exists, every use of it is a validation error that does nothing, and the
// failure itself went to the device's error scopes or to its uncaptured-error
// handler. Error scopes resolve at once: every check is made on the calling
// thread when the call is made.
//
// Work is ordered as WebGPU orders it: `Queue::write_buffer`/`write_texture`
// happen before the next submission, submissions run in order, and inside one
// command buffer every command sees the effects of the ones before it (the
// layer puts conservative barriers between them). Objects may be dropped while
// the GPU still uses them; their memory is given back once the work submitted
// before the drop is done.
//
// Devices may be used from several threads; a command encoder belongs to the
// thread that records it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vindle::gpu {

namespace detail {
struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct QuerySetImpl;
struct EncoderImpl;
struct CommandBufferImpl;
struct PipelineCacheImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct ShaderModuleImpl;
struct PipelineLayoutImpl;
struct RenderPipelineImpl;
struct ComputePipelineImpl;
struct PassImpl;
struct SurfaceImpl;
}  // namespace detail

// ---------------------------------------------------------------- adapters

// The API behind an adapter. This layer only has Vulkan; the other values exist
// so that rules written for other platforms can be evaluated.
enum class Backend : uint8_t { Noop = 0, Vulkan = 1, Metal = 2, Dx12 = 3, Gl = 4, BrowserWebGpu = 5 };
std::string_view debug_name(Backend b);  // "Vulkan", "Dx12", ...

// A set of backends (bit flags).
using Backends = uint32_t;
inline constexpr Backends BACKEND_NOOP = 1, BACKEND_VULKAN = 2, BACKEND_METAL = 4, BACKEND_DX12 = 8,
                          BACKEND_GL = 16, BACKEND_BROWSER_WEBGPU = 32, BACKENDS_ALL = 63;

enum class DeviceType : uint8_t { Other = 0, IntegratedGpu = 1, DiscreteGpu = 2, VirtualGpu = 3, Cpu = 4 };
std::string_view debug_name(DeviceType t);

struct AdapterInfo {
    std::string name;
    uint32_t vendor = 0;  // PCI vendor id
    uint32_t device = 0;  // PCI device id
    DeviceType device_type = DeviceType::Other;
    std::string driver;       // driver name
    std::string driver_info;  // the driver's version line
    Backend backend = Backend::Noop;
    bool transient_saves_memory = false;  // transient attachments live in tile memory
};

// Optional features (bit flags), under WebGPU's names.
using Features = uint64_t;
inline constexpr Features FEATURE_TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES = 1u << 0;
inline constexpr Features FEATURE_TIMESTAMP_QUERY = 1u << 1;
inline constexpr Features FEATURE_TIMESTAMP_QUERY_INSIDE_ENCODERS = 1u << 2;
inline constexpr Features FEATURE_TIMESTAMP_QUERY_INSIDE_PASSES = 1u << 3;
inline constexpr Features FEATURE_PIPELINE_CACHE = 1u << 4;
inline constexpr Features FEATURE_TEXTURE_COMPRESSION_BC = 1u << 5;
inline constexpr Features FEATURE_FLOAT32_FILTERABLE = 1u << 6;
inline constexpr Features FEATURE_FRAMEBUFFER_FETCH = 1u << 7;  // never offered by this layer
// Names of the set features, in bit order.
std::vector<std::string_view> feature_names(Features f);

// What older or smaller GPUs may lack.
struct DownlevelCapabilities {
    bool compute_shaders = false;
};

// X-macro of the limits, under WebGPU's names: (name, type, WebGPU default, kind)
// where kind is MAX for "higher is better" and ALIGN for "lower is better".
#define VINDLE_GPU_LIMITS(X)                                                       \
    X(max_texture_dimension_1d, uint32_t, 8192, MAX)                               \
    X(max_texture_dimension_2d, uint32_t, 8192, MAX)                               \
    X(max_texture_dimension_3d, uint32_t, 2048, MAX)                               \
    X(max_texture_array_layers, uint32_t, 256, MAX)                                \
    X(max_bind_groups, uint32_t, 4, MAX)                                           \
    X(max_bind_groups_plus_vertex_buffers, uint32_t, 24, MAX)                      \
    X(max_bindings_per_bind_group, uint32_t, 1000, MAX)                            \
    X(max_dynamic_uniform_buffers_per_pipeline_layout, uint32_t, 8, MAX)           \
    X(max_dynamic_storage_buffers_per_pipeline_layout, uint32_t, 4, MAX)           \
    X(max_sampled_textures_per_shader_stage, uint32_t, 16, MAX)                    \
    X(max_samplers_per_shader_stage, uint32_t, 16, MAX)                            \
    X(max_storage_buffers_per_shader_stage, uint32_t, 8, MAX)                      \
    X(max_storage_textures_per_shader_stage, uint32_t, 4, MAX)                     \
    X(max_uniform_buffers_per_shader_stage, uint32_t, 12, MAX)                     \
    X(max_uniform_buffer_binding_size, uint32_t, 65536, MAX)                       \
    X(max_storage_buffer_binding_size, uint32_t, 134217728, MAX)                   \
    X(max_vertex_buffers, uint32_t, 8, MAX)                                        \
    X(max_buffer_size, uint64_t, 268435456, MAX)                                   \
    X(max_vertex_attributes, uint32_t, 16, MAX)                                    \
    X(max_vertex_buffer_array_stride, uint32_t, 2048, MAX)                         \
    X(max_inter_stage_shader_variables, uint32_t, 16, MAX)                         \
    X(min_uniform_buffer_offset_alignment, uint32_t, 256, ALIGN)                   \
    X(min_storage_buffer_offset_alignment, uint32_t, 256, ALIGN)                   \
    X(max_color_attachments, uint32_t, 8, MAX)                                     \
    X(max_color_attachment_bytes_per_sample, uint32_t, 32, MAX)                    \
    X(max_compute_workgroup_storage_size, uint32_t, 16384, MAX)                    \
    X(max_compute_invocations_per_workgroup, uint32_t, 256, MAX)                   \
    X(max_compute_workgroup_size_x, uint32_t, 256, MAX)                            \
    X(max_compute_workgroup_size_y, uint32_t, 256, MAX)                            \
    X(max_compute_workgroup_size_z, uint32_t, 64, MAX)                             \
    X(max_compute_workgroups_per_dimension, uint32_t, 65535, MAX)                  \
    X(max_immediate_size, uint32_t, 0, MAX)                                        \
    X(max_non_sampler_bindings, uint32_t, 1000000, MAX)                            \
    X(max_buffers_and_acceleration_structures_per_shader_stage, uint32_t, 19, MAX) \
    X(max_binding_array_elements_per_shader_stage, uint32_t, 0, MAX)               \
    X(max_binding_array_sampler_elements_per_shader_stage, uint32_t, 0, MAX)       \
    X(max_task_workgroups_per_dimension, uint32_t, 0, MAX)                         \
    X(max_mesh_output_layers, uint32_t, 0, MAX)                                    \
    X(max_acceleration_structures_per_shader_stage, uint32_t, 0, MAX)              \
    X(max_multiview_view_count, uint32_t, 0, MAX)

struct Limits {
#define VINDLE_GPU_LIMIT_FIELD(name, type, def, kind) type name = def;
    VINDLE_GPU_LIMITS(VINDLE_GPU_LIMIT_FIELD)
#undef VINDLE_GPU_LIMIT_FIELD
    friend bool operator==(const Limits&, const Limits&) = default;
};
// Every limit as (name, value), in declaration order (for reports and tests).
std::vector<std::pair<std::string_view, uint64_t>> limit_list(const Limits& l);
// The first limit of `asked` that `allowed` cannot give, as a text, or none.
std::optional<std::string> check_limits(const Limits& asked, const Limits& allowed);

enum class TextureFormat : uint8_t {
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    R16Float,
    Rgba16Float,
    R32Float,
    Rgba32Float,
    Stencil8,
    Depth24PlusStencil8,
    Depth32Float,
    Rg32Float,
    // Block-compressed (4x4 texels a block; they need FEATURE_TEXTURE_COMPRESSION_BC
    // and are only copied into and sampled).
    Bc1RgbaUnorm,
    Bc3RgbaUnorm,
};
std::string_view debug_name(TextureFormat f);
uint32_t bytes_per_texel(TextureFormat f);  // of the colour or stencil aspect that copies move
// Texels across (and down) one block of a copy: 4 for the compressed formats, else 1.
uint32_t block_dimension(TextureFormat f);
// Bytes of one block: bytes_per_texel for the formats of one texel a block.
uint32_t bytes_per_block(TextureFormat f);
bool is_compressed(TextureFormat f);

using TextureUsages = uint32_t;
inline constexpr TextureUsages TEXTURE_COPY_SRC = 1, TEXTURE_COPY_DST = 2, TEXTURE_BINDING = 4,
                               TEXTURE_STORAGE_BINDING = 8, TEXTURE_RENDER_ATTACHMENT = 16,
                               TEXTURE_TRANSIENT = 32;

// What one format can do on an adapter.
struct TextureFormatFeatures {
    TextureUsages allowed_usages = 0;
    bool filterable = false;
    bool resolve = false;  // can be a resolve target of a multisampled pass
    // Supported sample counts as a bit set of the counts themselves (1|2|4|8|16).
    uint32_t sample_counts = 1;
    bool supports_samples(uint32_t n) const { return n != 0 && (sample_counts & n) == n; }
};

// The driver's memory-budget report (absent where the driver gives none).
struct MemoryBudgetReport {
    uint64_t budget = 0;
    uint64_t usage = 0;
    uint64_t size = 0;
    bool unified = false;
};

// ---------------------------------------------------------------- errors

enum class ErrorFilter : uint8_t { Validation, OutOfMemory, Internal };
struct Error {
    ErrorFilter kind = ErrorFilter::Validation;
    std::string message;
};
std::string_view debug_name(ErrorFilter f);

enum class DeviceLostReason : uint8_t { Unknown = 0, Destroyed = 1 };
// Loss messages: the driver reset or took away the device, or it ran out of memory
// while running submitted work.
inline constexpr std::string_view LOST_MESSAGE = "Device is lost";
inline constexpr std::string_view LOST_OOM_MESSAGE = "Out of memory";

using UncapturedErrorHandler = std::function<void(const Error&)>;
using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;

// ---------------------------------------------------------------- instance

struct InstanceFlags {
    bool validation = false;  // the Khronos validation layer
    bool debug = false;       // debug messenger: driver and layer messages reach `on_message`
    // The layer's own switches: VINDLE_GPU_VALIDATION and VINDLE_GPU_DEBUG turn the
    // flags on ("0" off, any other value on).
    InstanceFlags with_env() const;
};

enum class MessageSeverity : uint8_t { Verbose, Info, Warning, Error };
using MessageCallback = std::function<void(MessageSeverity, std::string_view)>;

struct InstanceDescriptor {
    Backends backends = BACKEND_VULKAN;
    InstanceFlags flags;
    // Instance extensions the window system needs for its surfaces (for example
    // "VK_KHR_surface" and "VK_KHR_xlib_surface"); ones the driver lacks are left out.
    std::vector<std::string> surface_extensions;
    MessageCallback on_message;  // called on any thread; none: messages are dropped
};

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };

class Adapter;
class Device;
class Queue;
class Surface;

class Instance {
public:
    Instance() = default;
    // Never fails: without a usable Vulkan the instance has no adapters.
    static Instance create(const InstanceDescriptor& desc);
    bool valid() const;
    // Every adapter of the requested backends, in the driver's order.
    std::vector<Adapter> enumerate_adapters() const;
    // The adapter fitting the preference (discrete first for HighPerformance,
    // integrated first for LowPower), or none.
    std::optional<Adapter> request_adapter(PowerPreference power, bool force_fallback = false) const;
    // Why Vulkan could not be used, or the empty text.
    std::string failure() const;
    // The first adapter in preference order that can present to `surface`.
    std::optional<Adapter> request_adapter_for(PowerPreference power, const Surface& surface) const;
    // The driver's instance handle (a VkInstance), for the window system to make
    // a surface on; null when the instance is invalid.
    void* native_handle() const;
    // Takes ownership of a surface (a VkSurfaceKHR) made on this instance.
    Surface adopt_surface(uint64_t native_surface) const;

    std::shared_ptr<detail::InstanceImpl> impl;
};

struct MemoryHints {
    uint64_t block_min = 16u << 20;
    uint64_t block_max = 16u << 20;
    bool written_textures_apart = false;
    bool committed_textures_zeroed = false;
};

struct DeviceDescriptor {
    std::string label;
    Features required_features = 0;
    Limits required_limits;
    MemoryHints memory_hints;
};

class Adapter {
public:
    AdapterInfo info() const;
    Limits limits() const;
    Features features() const;
    DownlevelCapabilities downlevel_capabilities() const;
    TextureFormatFeatures texture_format_features(TextureFormat f) const;
    // A stable key naming this adapter's driver build, for pipeline cache files.
    std::string pipeline_cache_key() const;
    // Whether the adapter's queue can present to the surface.
    bool is_surface_supported(const Surface& surface) const;
    // Fails with a text when a feature or limit cannot be given.
    std::optional<std::pair<Device, Queue>> request_device(const DeviceDescriptor& desc,
                                                           std::string* error = nullptr) const;

    std::shared_ptr<detail::AdapterImpl> impl;
};

// ---------------------------------------------------------------- resources

using BufferUsages = uint32_t;
inline constexpr BufferUsages BUFFER_MAP_READ = 1, BUFFER_MAP_WRITE = 2, BUFFER_COPY_SRC = 4,
                              BUFFER_COPY_DST = 8, BUFFER_INDEX = 16, BUFFER_VERTEX = 32, BUFFER_UNIFORM = 64,
                              BUFFER_STORAGE = 128, BUFFER_QUERY_RESOLVE = 256;

struct BufferDescriptor {
    std::string label;
    uint64_t size = 0;
    BufferUsages usage = 0;
    bool mapped_at_creation = false;
};

enum class MapMode : uint8_t { Read, Write };
enum class MapStatus : uint8_t { Success, ValidationError, DeviceLost, Aborted };
using MapCallback = std::function<void(MapStatus)>;

class Buffer {
public:
    bool valid() const;
    uint64_t size() const;
    BufferUsages usage() const;
    // Maps the range once the work submitted so far is done; the callback runs
    // from `Device::poll`.
    void map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback);
    // The mapped bytes (empty when not mapped or out of the mapped range).
    std::span<uint8_t> mapped_range(uint64_t offset, uint64_t size);
    void unmap();
    void destroy();

    std::shared_ptr<detail::BufferImpl> impl;
};

struct Extent3d {
    uint32_t width = 1, height = 1, depth_or_array_layers = 1;
    friend bool operator==(const Extent3d&, const Extent3d&) = default;
};

// Textures are 2D with one mip level; `size.depth_or_array_layers` layers (a
// square texture of six layers can be viewed as a cube).
struct TextureDescriptor {
    std::string label;
    Extent3d size;
    uint32_t sample_count = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsages usage = 0;
};

class TextureView {
public:
    bool valid() const;
    std::shared_ptr<detail::TextureViewImpl> impl;
};

// A view of some layers of a texture: one layer as 2D, several as a 2D array,
// or six (of a square texture) as a cube.
enum class TextureViewDimension : uint8_t { D2, D2Array, Cube };
struct TextureViewDescriptor {
    TextureViewDimension dimension = TextureViewDimension::D2;
    uint32_t base_array_layer = 0;
    uint32_t array_layer_count = 1;
};

class Texture {
public:
    bool valid() const;
    Extent3d size() const;
    TextureFormat format() const;
    uint32_t sample_count() const;
    TextureUsages usage() const;
    // The whole texture: 2D for one layer, a 2D array for more.
    TextureView create_view() const;
    // Layers of the texture; an invalid view (and a validation error) when they do not fit.
    TextureView create_view(const TextureViewDescriptor& desc) const;
    void destroy();

    std::shared_ptr<detail::TextureImpl> impl;
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    // The level-of-detail range: 0 <= min <= max.
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    // Above 1 the magnify, minify and mipmap filters are all linear.
    uint16_t anisotropy_clamp = 1;
};
class Sampler {
public:
    bool valid() const;
    std::shared_ptr<detail::SamplerImpl> impl;
};

enum class QueryType : uint8_t { Timestamp };
struct QuerySetDescriptor {
    std::string label;
    QueryType type = QueryType::Timestamp;
    uint32_t count = 0;
};
class QuerySet {
public:
    bool valid() const;
    uint32_t count() const;
    std::shared_ptr<detail::QuerySetImpl> impl;
};

// A driver pipeline cache: made from earlier bytes (bytes from another driver
// build or corrupt ones give an empty cache), its data read back for saving.
struct PipelineCacheDescriptor {
    std::string label;
    std::span<const uint8_t> data;
    bool fallback = true;
};
class PipelineCache {
public:
    bool valid() const;
    std::vector<uint8_t> get_data() const;
    std::shared_ptr<detail::PipelineCacheImpl> impl;
};

// ---------------------------------------------------------------- bind groups

using ShaderStages = uint32_t;
inline constexpr ShaderStages STAGE_VERTEX = 1, STAGE_FRAGMENT = 2, STAGE_COMPUTE = 4;

enum class BindingType : uint8_t {
    UniformBuffer,
    StorageBuffer,  // read-write
    ReadOnlyStorageBuffer,
    FilteringSampler,
    NonFilteringSampler,
    FloatTexture,  // filterable float samples
    UnfilterableFloatTexture,
    StorageTexture,  // write-only, of `storage_format`
};

struct BindGroupLayoutEntry {
    uint32_t binding = 0;
    ShaderStages visibility = 0;
    BindingType type = BindingType::UniformBuffer;
    bool has_dynamic_offset = false;  // buffers
    bool multisampled = false;        // textures
    TextureFormat storage_format = TextureFormat::Rgba8Unorm;
    // Buffers: the smallest range a bind group may give (0: any size).
    uint64_t min_binding_size = 0;
};
struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};
// A bind group layout is a Vulkan descriptor set layout.
class BindGroupLayout {
public:
    bool valid() const;
    std::shared_ptr<detail::BindGroupLayoutImpl> impl;
};

// One resource of a bind group: a buffer range, a sampler or a texture view,
// matching the layout entry of the same binding.
struct BindGroupEntry {
    uint32_t binding = 0;
    Buffer buffer;
    uint64_t offset = 0;
    std::optional<uint64_t> size;  // none: to the end of the buffer
    Sampler sampler;
    TextureView view;
};
struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};
// A bind group is a Vulkan descriptor set. (Textures are bound in the layout for
// sampling or storage; binding groups to passes comes with the pipelines.)
class BindGroup {
public:
    bool valid() const;
    std::shared_ptr<detail::BindGroupImpl> impl;
};

// ---------------------------------------------------------------- shaders and pipelines

// A shader module made from SPIR-V words (one stage per module; the entry point
// is named by the pipeline).
struct ShaderModuleDescriptor {
    std::string label;
    std::span<const uint32_t> spirv;
};
class ShaderModule {
public:
    bool valid() const;
    std::shared_ptr<detail::ShaderModuleImpl> impl;
};

// Bind group layouts by group index; an invalid (default) layout leaves its group empty.
struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};
class PipelineLayout {
public:
    bool valid() const;
    std::shared_ptr<detail::PipelineLayoutImpl> impl;
};

// Unorm8x4: four bytes read as 0.0 to 1.0.
enum class VertexFormat : uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32, Unorm8x4 };
struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x2;
    uint64_t offset = 0;
    uint32_t shader_location = 0;
};
struct VertexBufferLayout {
    uint64_t array_stride = 0;
    std::vector<VertexAttribute> attributes;
};

// A specialisation constant of a stage, by its constant id, as 32 bits (floats and
// booleans are given by their bits: a boolean is 0 or 1).
struct OverrideConstant {
    uint32_t id = 0;
    uint32_t bits = 0;
};
struct ProgrammableStage {
    ShaderModule module;
    std::string entry_point = "main";
    std::vector<OverrideConstant> constants;
};

enum class PrimitiveTopology : uint8_t { TriangleList, TriangleStrip, LineList, LineStrip, PointList };
enum class IndexFormat : uint8_t { Uint16, Uint32 };
enum class BlendFactor : uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
    friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};
struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
    friend bool operator==(const BlendState&, const BlendState&) = default;
};
using ColorWrites = uint8_t;
inline constexpr ColorWrites COLOR_WRITE_RED = 1, COLOR_WRITE_GREEN = 2, COLOR_WRITE_BLUE = 4,
                             COLOR_WRITE_ALPHA = 8, COLOR_WRITE_ALL = 15;
struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;
    ColorWrites write_mask = COLOR_WRITE_ALL;
};

enum class CompareFunction : uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};
enum class StencilOperation : uint8_t {
    Keep,
    Zero,
    Replace,
    IncrementClamp,
    DecrementClamp,
    Invert,
    IncrementWrap,
    DecrementWrap
};
struct StencilFaceState {
    CompareFunction compare = CompareFunction::Always;
    StencilOperation fail_op = StencilOperation::Keep;
    StencilOperation depth_fail_op = StencilOperation::Keep;
    StencilOperation pass_op = StencilOperation::Keep;
    friend bool operator==(const StencilFaceState&, const StencilFaceState&) = default;
};
// By default depth writes stay off and the depth test always passes: only the
// stencil is used.
struct DepthStencilState {
    TextureFormat format = TextureFormat::Stencil8;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    StencilFaceState front;
    StencilFaceState back;
    uint32_t read_mask = 0xff;
    uint32_t write_mask = 0xff;
    friend bool operator==(const DepthStencilState&, const DepthStencilState&) = default;
};

enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };

struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ProgrammableStage vertex;
    std::vector<VertexBufferLayout> buffers;
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    // The winding of front faces in clip space (y up), as the flipped viewport shows it.
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
    std::optional<IndexFormat> strip_index_format;
    std::optional<DepthStencilState> depth_stencil;
    uint32_t sample_count = 1;
    std::optional<ProgrammableStage> fragment;  // with one colour target per entry of `targets`
    std::vector<ColorTargetState> targets;
    PipelineCache cache;  // invalid: none
};
class RenderPipeline {
public:
    bool valid() const;
    std::shared_ptr<detail::RenderPipelineImpl> impl;
};

// A compute pipeline: one compute stage over a layout.
struct ComputePipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ProgrammableStage compute;
    PipelineCache cache;  // invalid: none
};
class ComputePipeline {
public:
    bool valid() const;
    std::shared_ptr<detail::ComputePipelineImpl> impl;
};

// ---------------------------------------------------------------- commands

struct TexelCopyBufferLayout {
    uint64_t offset = 0;
    uint32_t bytes_per_row = 0;   // a multiple of COPY_BYTES_PER_ROW_ALIGNMENT in buffer copies
    uint32_t rows_per_image = 0;  // 0: the copy's height
};
inline constexpr uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;
inline constexpr uint64_t COPY_BUFFER_ALIGNMENT = 4;
// The row pitch of a buffer copy of `width` texels of `format`.
uint32_t padded_bytes_per_row(uint32_t width, TextureFormat format);

struct Origin3d {
    uint32_t x = 0, y = 0, z = 0;
};
struct TexelCopyTextureInfo {
    Texture texture;
    Origin3d origin;
};
struct TexelCopyBufferInfo {
    Buffer buffer;
    TexelCopyBufferLayout layout;
};

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };
struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};
struct RenderPassColorAttachment {
    TextureView view;
    std::optional<TextureView> resolve_target;
    LoadOp load = LoadOp::Clear;
    StoreOp store = StoreOp::Store;
    Color clear_value;
};
struct RenderPassDepthStencilAttachment {
    TextureView view;
    LoadOp stencil_load = LoadOp::Clear;
    StoreOp stencil_store = StoreOp::Store;
    uint32_t stencil_clear_value = 0;
    // The depth aspect (of a format that has one).
    LoadOp depth_load = LoadOp::Clear;
    float depth_clear_value = 1.0f;
};
struct RenderPassTimestampWrites {
    QuerySet query_set;
    std::optional<uint32_t> beginning_of_pass_write_index;
    std::optional<uint32_t> end_of_pass_write_index;
};
struct RenderPassDescriptor {
    std::string label;
    std::vector<RenderPassColorAttachment> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
    std::optional<RenderPassTimestampWrites> timestamp_writes;
};

class CommandBuffer {
public:
    bool valid() const;
    std::shared_ptr<detail::CommandBufferImpl> impl;
};

class CommandEncoder;

// A render pass in progress. Its commands are checked when given and recorded
// when the pass ends, after the textures its bind groups sample have been made
// ready for sampling. A failed check spoils the encoder.
class RenderPass {
public:
    RenderPass(RenderPass&&) noexcept;
    RenderPass& operator=(RenderPass&&) = delete;
    ~RenderPass();  // ends the pass
    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(uint32_t index, const BindGroup& group);
    void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0);
    void set_stencil_reference(uint32_t reference);
    // The viewport in pixels from the top-left corner (the whole attachment until set).
    void set_viewport(float x, float y, float width, float height, float min_depth = 0, float max_depth = 1);
    // The scissor rectangle in pixels from the top-left corner, within the attachment.
    void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
              uint32_t first_instance = 0);
    void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                      int32_t base_vertex = 0, uint32_t first_instance = 0);
    // A timestamp between the pass's draws (needs TIMESTAMP_QUERY_INSIDE_PASSES).
    void write_timestamp(const QuerySet& set, uint32_t index);
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPass(CommandEncoder* encoder) : encoder_(encoder) {}
    CommandEncoder* encoder_;
};

// A compute pass in progress: its commands are checked and recorded when given;
// the textures of the bound groups are made ready (sampled ones for sampling,
// storage ones for writing) before each dispatch. A failed check spoils the encoder.
class ComputePass {
public:
    ComputePass(ComputePass&&) noexcept;
    ComputePass& operator=(ComputePass&&) = delete;
    ~ComputePass();  // ends the pass
    void set_pipeline(const ComputePipeline& pipeline);
    void set_bind_group(uint32_t index, const BindGroup& group);
    void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1);
    void end();

private:
    friend class CommandEncoder;
    explicit ComputePass(CommandEncoder* encoder) : encoder_(encoder) {}
    CommandEncoder* encoder_;
};

class CommandEncoder {
public:
    void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst, uint64_t dst_offset,
                               uint64_t size);
    void copy_buffer_to_texture(const TexelCopyBufferInfo& src, const TexelCopyTextureInfo& dst,
                                Extent3d size);
    void copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                                Extent3d size);
    void copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                                 Extent3d size);
    void clear_buffer(const Buffer& buffer, uint64_t offset, std::optional<uint64_t> size);
    RenderPass begin_render_pass(const RenderPassDescriptor& desc);
    ComputePass begin_compute_pass(std::string_view label = {});
    void write_timestamp(const QuerySet& set, uint32_t index);
    void resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count, const Buffer& dst,
                           uint64_t dst_offset);
    // Ends recording. An encoder that saw an error gives an invalid command buffer.
    CommandBuffer finish();

    std::shared_ptr<detail::EncoderImpl> impl;
};

// ---------------------------------------------------------------- device

using SubmissionIndex = uint64_t;

enum class DeviceLossCause : uint8_t { Hang, OutOfMemory };

class Queue {
public:
    // Submits in order; gives the index that `Device::poll` can wait for.
    SubmissionIndex submit(std::span<const CommandBuffer> buffers);
    SubmissionIndex submit(const CommandBuffer& buffer) { return submit(std::span(&buffer, 1)); }
    void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data);
    // `write_buffer` of `size` bytes that `fill` writes straight into the staging
    // memory the copy reads (every byte; it must not call into the device: it
    // runs under the device's lock). Writes that follow one another in the
    // target buffer are joined into one copy command.
    template <class Fill>
    void write_buffer_with(const Buffer& buffer, uint64_t offset, uint64_t size, Fill&& fill) {
        write_buffer_with_raw(
            buffer, offset, size,
            [](void* f, std::span<uint8_t> to) { (*static_cast<std::remove_reference_t<Fill>*>(f))(to); },
            const_cast<void*>(static_cast<const void*>(&fill)));
    }
    void write_buffer_with_raw(const Buffer& buffer, uint64_t offset, uint64_t size,
                               void (*fill)(void*, std::span<uint8_t>), void* context);
    // A write whose bytes come later: staging memory for `size` bytes into
    // `buffer` at `offset`, recorded now as `write_buffer` records a write (joined
    // with the writes next to it). The caller fills the bytes afterwards, outside
    // the device's lock, and before the next submission, which reads them; once a
    // submission has begun, `can_fill` says no. Empty bytes when the write is
    // refused as `write_buffer` refuses it, or for no bytes.
    struct LaterWrite {
        std::span<uint8_t> bytes;
        uint64_t epoch = 0;    // submissions begun before it was made
        uint64_t staging = 0;  // the staging buffer's handle
        uint64_t at = 0;       // offset of the bytes in that buffer
    };
    LaterWrite write_buffer_later(const Buffer& buffer, uint64_t offset, uint64_t size);
    bool can_fill(const LaterWrite& write) const;
    // Keeps only the first `used` bytes (a multiple of 4) of a later write that
    // still ends the queue's open copy, and gives the rest of its staging memory
    // back when nothing came after it there; otherwise the write keeps its size,
    // and the target gets whatever staging held past `used`.
    void trim_later_write(const LaterWrite& write, uint64_t used);
    void write_texture(const TexelCopyTextureInfo& dst, std::span<const uint8_t> data,
                       const TexelCopyBufferLayout& layout, Extent3d size);
    // As write_texture, with each row of blocks written by `row(out, y)` straight
    // into the queue's staging memory (`out` holds one row, tightly packed):
    // for data that is converted on its way, without a copy of its own first.
    // `row` runs with the device held: it must not call this layer.
    void write_texture_rows(const TexelCopyTextureInfo& dst, Extent3d size,
                            const std::function<void(uint8_t* out, uint32_t y)>& row);
    // Runs `done` from `Device::poll` once the work submitted so far has finished.
    void on_submitted_work_done(std::function<void()> done);
    // Nanoseconds per timestamp tick.
    float timestamp_period() const;

    std::shared_ptr<detail::DeviceImpl> impl;
};

class Device {
public:
    bool valid() const;
    Features features() const;
    Limits limits() const;
    AdapterInfo adapter_info() const;

    Buffer create_buffer(const BufferDescriptor& desc);
    Texture create_texture(const TextureDescriptor& desc);
    Sampler create_sampler(const SamplerDescriptor& desc);
    QuerySet create_query_set(const QuerySetDescriptor& desc);
    PipelineCache create_pipeline_cache(const PipelineCacheDescriptor& desc);
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc);
    BindGroup create_bind_group(const BindGroupDescriptor& desc);
    // Checks the SPIR-V's header and makes the module; the driver's own checks
    // come with the validation layer.
    ShaderModule create_shader_module(const ShaderModuleDescriptor& desc);
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc);
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc);
    ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& desc);
    CommandEncoder create_command_encoder(std::string_view label = {});

    void push_error_scope(ErrorFilter filter);
    // The first error the innermost scope of this thread caught; none when it caught
    // nothing. Popping with no scope pushed is a validation error of its own.
    std::optional<Error> pop_error_scope();
    void on_uncaptured_error(UncapturedErrorHandler handler);
    // Set once, at device making (Device::set_device_lost_callback before any loss).
    void set_device_lost_callback(DeviceLostCallback callback);

    // Runs finished work's callbacks (map, done) and frees dropped objects. With
    // `wait`, first waits until `until` (or everything submitted so far) is done.
    // Gives whether every submission has finished.
    bool poll(bool wait, std::optional<SubmissionIndex> until = std::nullopt);
    bool is_lost() const;
    // The driver's memory budget report, or none where it gives none.
    std::optional<MemoryBudgetReport> memory_budget() const;
    // Device-memory blocks the sub-allocator holds now, and their sizes in bytes.
    std::vector<uint64_t> memory_blocks() const;
    // Counters of the layer: objects made and memory requests served.
    uint64_t allocation_count() const;
    // Render and compute pipelines made so far.
    uint64_t pipeline_count() const;

    // Test hooks. The `n`th memory request from now (1 = the next), and the
    // `count` - 1 after it, fail as if the driver were out of memory. The next
    // submission or poll reports the device lost.
    void inject_out_of_memory_at(uint64_t n, uint64_t count = 1);
    void inject_device_loss(DeviceLossCause cause);

    std::shared_ptr<detail::DeviceImpl> impl;
};

// ---------------------------------------------------------------- surfaces

enum class PresentMode : uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
std::string_view debug_name(PresentMode m);  // "Fifo", "Mailbox", ...

// The colour spaces a surface format can be presented in.
enum class ColorSpace : uint8_t { Srgb, ExtendedSrgbLinear, DisplayP3, Hdr10, Other };
using ColorSpaces = uint32_t;  // bit (1 << ColorSpace)
inline constexpr ColorSpaces color_space_bit(ColorSpace c) { return 1u << static_cast<uint32_t>(c); }

struct SurfaceFormatCapability {
    TextureFormat format = TextureFormat::Bgra8Unorm;
    ColorSpaces color_spaces = 0;
};

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;  // in the driver's order, once each
    std::vector<PresentMode> present_modes;
    std::vector<SurfaceFormatCapability> format_capabilities;
    TextureUsages usages = 0;
};

enum class CompositeAlphaMode : uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceConfiguration {
    TextureUsages usage = TEXTURE_RENDER_ATTACHMENT;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    std::optional<ColorSpace> color_space = ColorSpace::Srgb;  // none: the layer chooses
    uint32_t width = 0;
    uint32_t height = 0;
    PresentMode present_mode = PresentMode::Fifo;
    uint32_t desired_maximum_frame_latency = 2;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::vector<TextureFormat> view_formats;
};

// What asking a surface for its next texture gave.
enum class SurfaceStatus : uint8_t { Good, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
std::string_view debug_name(SurfaceStatus s);

class SurfaceTexture {
public:
    Texture texture;  // invalid unless the status is Good or Suboptimal
    SurfaceStatus status = SurfaceStatus::Validation;
    bool suboptimal() const { return status == SurfaceStatus::Suboptimal; }
    // Shows the texture once the work submitted so far is done. Presenting a
    // texture twice, or one of an older configuration, does nothing.
    void present();
    // Gives the texture back without showing it (it is shown blank at the next
    // present of the surface).
    void discard();

    std::shared_ptr<detail::SurfaceImpl> surface;
    uint32_t image = 0;
    bool presented = false;
};

// A window's surface: configured for one device at a time, it hands out the
// textures shown in the window.
class Surface {
public:
    bool valid() const;
    SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
    // Checks and configures; failures go to the device's error scopes.
    void configure(const Device& device, const SurfaceConfiguration& config);
    std::optional<SurfaceConfiguration> configuration() const;
    // The next texture to draw into, waiting at most `timeout_ns` for one.
    SurfaceTexture get_current_texture(uint64_t timeout_ns = 1'000'000'000);
    // Whether the display shows HDR; none when the platform does not say.
    std::optional<bool> display_hdr() const;

    std::shared_ptr<detail::SurfaceImpl> impl;
};

}  // namespace vindle::gpu
