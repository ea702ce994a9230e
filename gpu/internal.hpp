#pragma once
// The Vulkan side of the GPU layer: shared by its translation units only.

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "gpu/gpu.hpp"

namespace vindle::gpu::detail {

struct InstanceImpl {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    MessageCallback on_message;
    Backends backends = 0;
    std::string failure;
    bool surface_ext = false;  // VK_KHR_surface is enabled
    ~InstanceImpl();
};

struct AdapterImpl {
    std::shared_ptr<InstanceImpl> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    uint32_t family = 0;
    AdapterInfo info;
    Limits limits;
    Features features = 0;
    VkPhysicalDeviceProperties props{};
    VkPhysicalDeviceMemoryProperties memory{};
    bool memory_budget_ext = false;
    bool swapchain_ext = false;
    bool anisotropy = false;
    bool bc = false;
    VkFormat stencil8 = VK_FORMAT_S8_UINT;
    VkFormat depth24_stencil8 = VK_FORMAT_D24_UNORM_S8_UINT;
    float timestamp_period = 1.0f;
    // Format capabilities, asked once per format.
    mutable std::mutex formats_mu;
    mutable std::map<TextureFormat, TextureFormatFeatures> formats;
};

VkFormat vk_format(const AdapterImpl& a, TextureFormat f);
bool has_stencil(TextureFormat f);
bool has_depth(TextureFormat f);

// One piece of device memory: a range of a block, or a dedicated allocation.
struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;
    uint32_t type = 0;
    bool linear = true;  // buffers; images get blocks of their own (no granularity mixing)
    uint8_t* mapped = nullptr;
    std::map<uint64_t, uint64_t> free;  // offset -> size, non-touching
    uint64_t used = 0;
};
struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint8_t* mapped = nullptr;  // host address of `offset`, when host-visible
    Block* block = nullptr;     // none: dedicated
    bool host_coherent = true;
};

struct CmdSlot {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
};

// Work recorded for one command buffer: textures met and their first and last layout.
struct TextureUse {
    std::shared_ptr<TextureImpl> texture;
    VkImageLayout first = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout last = VK_IMAGE_LAYOUT_UNDEFINED;
    bool overwritten = false;  // the first use writes every texel: no zeroing needed
    // While every use so far copies into the texture: the rectangles written
    // (x, y, width, height). Copies that together write every texel make it
    // overwritten as one whole copy does.
    bool copies_only = false;
    std::vector<std::array<uint32_t, 4>> written;
};

// A host-visible buffer that queue writes go through (the staging belt).
struct StagingChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation memory;
    uint64_t size = 0;
    uint64_t used = 0;
};

struct Recording {
    CmdSlot slot;
    std::vector<TextureUse> textures;
    std::vector<std::shared_ptr<void>> keep;  // objects used, alive until submitted
    std::vector<StagingChunk> staging;        // back to the belt once the submission is done
    bool any_command = false;
    // The last queue write's copy, not yet recorded: a write that follows it in
    // both the staging memory and the target buffer joins it, so that many small
    // writes in a row cost one copy command. Recorded before any other command.
    struct OpenCopy {
        VkBuffer src = VK_NULL_HANDLE;
        VkBuffer dst = VK_NULL_HANDLE;
        VkBufferCopy region{};
    };
    std::optional<OpenCopy> open_copy;
};

struct DeviceImpl : std::enable_shared_from_this<DeviceImpl> {
    std::shared_ptr<AdapterImpl> adapter;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkSemaphore timeline = VK_NULL_HANDLE;
    Features features = 0;
    Limits limits;
    MemoryHints hints;
    bool anisotropy = false;
    bool memory_budget_ext = false;
    bool swapchain_ext = false;

    mutable std::mutex mu;
    uint64_t submitted = 0;
    uint64_t completed = 0;
    struct Deferred {
        uint64_t after;
        std::function<void()> run;
    };
    std::vector<Deferred> garbage;    // run under `mu`: frees Vulkan objects and memory
    std::vector<Deferred> callbacks;  // run without `mu`: the user's callbacks
    std::vector<CmdSlot> free_slots;
    std::vector<StagingChunk> free_chunks;
    std::vector<std::unique_ptr<Block>> blocks;
    uint64_t memory_requests = 0;
    uint64_t oom_at = 0;    // memory request number that fails; 0 none
    uint64_t oom_more = 0;  // requests after it that fail too
    std::optional<DeviceLossCause> loss_armed;
    std::unique_ptr<Recording> pending;  // the queue's writes before the next submission
    // Raised each time a submission takes `pending`: the staging bytes of later
    // writes made before may no longer be filled.
    std::atomic<uint64_t> pending_taken{0};

    std::map<std::thread::id, std::vector<std::pair<ErrorFilter, std::optional<Error>>>> scopes;
    UncapturedErrorHandler uncaptured;
    DeviceLostCallback lost_callback;
    std::atomic<bool> lost{false};
    bool lost_told = false;
    std::atomic<uint64_t> pipelines_made{0};

    ~DeviceImpl();

    // Errors go to the calling thread's innermost scope of their kind, else to the
    // uncaptured handler; after loss they are dropped.
    void report(ErrorFilter kind, std::string message);
    void validation(std::string message) { report(ErrorFilter::Validation, std::move(message)); }
    // Marks the device lost and tells the callback once (call without `mu`).
    void lose(std::string_view message);

    // Memory (call with `mu` held). Gives none and an error kind on failure.
    std::optional<Allocation> allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags required,
                                       VkMemoryPropertyFlags preferred, bool linear, bool dedicated,
                                       std::string& why);
    void free(const Allocation& a);
    // Frees with `mu` held once the work submitted before now is done, and the
    // queue's pending writes too (they are submitted with the next submission).
    void defer_locked(std::function<void()> fn) {
        garbage.push_back({submitted + (pending ? 1 : 0), std::move(fn)});
    }
    void defer(std::function<void()> fn) {
        std::lock_guard lock(mu);
        defer_locked(std::move(fn));
    }

    CmdSlot take_slot_locked();
    // Runs due garbage (with `mu`) and collects due callbacks; caller runs them unlocked.
    std::vector<std::function<void()>> collect_locked();
    uint64_t read_completed_locked();

    // Begins a recording (with a full barrier against earlier work).
    std::unique_ptr<Recording> begin_recording_locked();
    Recording& pending_locked();
    // Room for `size` bytes (aligned to `align`) in the pending recording's staging
    // belt; none when out of memory (reported by the caller).
    std::optional<std::pair<StagingChunk*, uint64_t>> staging_locked(uint64_t size, uint64_t align,
                                                                     std::string& why);
    void recycle_locked(std::unique_ptr<Recording> rec);  // once the submitted work is done
};

struct BufferImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation memory;
    uint64_t size = 0;
    BufferUsages usage = 0;
    bool ok = false;
    bool destroyed = false;
    enum class MapState : uint8_t { Unmapped, Pending, Mapped };
    std::atomic<MapState> map_state{MapState::Unmapped};  // read by encoders on other threads
    MapMode map_mode = MapMode::Read;
    uint64_t map_offset = 0, map_size = 0;
    void release();
    ~BufferImpl() { release(); }
};

struct TextureImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    Allocation memory;
    TextureDescriptor desc;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspects = 0;
    bool ok = false;
    bool destroyed = false;
    // Queue-side state, under the device's `mu`.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // A surface's image: the swapchain owns the image and its memory.
    bool external = false;
    // The semaphore the image's acquisition signals, waited for by the next
    // submission that uses it (under the device's `mu`).
    VkSemaphore acquire_wait = VK_NULL_HANDLE;
    void release();
    ~TextureImpl() { release(); }
};

struct TextureViewImpl {
    std::shared_ptr<TextureImpl> texture;
    // A view of its own (some layers); none: the texture's whole view.
    VkImageView own = VK_NULL_HANDLE;
    VkImageView handle() const { return own ? own : texture->view; }
    ~TextureViewImpl();
};

struct SamplerImpl {
    std::shared_ptr<DeviceImpl> device;
    VkSampler sampler = VK_NULL_HANDLE;
    bool ok = false;
    ~SamplerImpl();
};

struct QuerySetImpl {
    std::shared_ptr<DeviceImpl> device;
    VkQueryPool pool = VK_NULL_HANDLE;
    uint32_t count = 0;
    bool ok = false;
    std::vector<bool> written;  // at record time, under the device's `mu`
    ~QuerySetImpl();
};

struct PipelineCacheImpl {
    std::shared_ptr<DeviceImpl> device;
    VkPipelineCache cache = VK_NULL_HANDLE;
    bool ok = false;
    ~PipelineCacheImpl();
};

struct BindGroupLayoutImpl {
    std::shared_ptr<DeviceImpl> device;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
    bool ok = false;
    ~BindGroupLayoutImpl();
};

struct BindGroupImpl {
    std::shared_ptr<DeviceImpl> device;
    std::shared_ptr<BindGroupLayoutImpl> layout;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<void>> resources;       // kept alive with the group
    std::vector<std::shared_ptr<TextureImpl>> sampled;  // its sampled textures
    std::vector<std::shared_ptr<TextureImpl>> storage;  // its storage textures
    bool ok = false;
    ~BindGroupImpl();
};

struct ShaderModuleImpl {
    std::shared_ptr<DeviceImpl> device;
    VkShaderModule module = VK_NULL_HANDLE;
    bool ok = false;
    ~ShaderModuleImpl();
};

struct PipelineLayoutImpl {
    std::shared_ptr<DeviceImpl> device;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;  // null: an empty group
    bool ok = false;
    ~PipelineLayoutImpl();
};

struct RenderPipelineImpl {
    std::shared_ptr<DeviceImpl> device;
    std::shared_ptr<PipelineLayoutImpl> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<TextureFormat> targets;
    std::optional<TextureFormat> depth_stencil;
    uint32_t sample_count = 1;
    std::vector<uint64_t> strides;  // per vertex buffer slot
    bool ok = false;
    ~RenderPipelineImpl();
};

struct ComputePipelineImpl {
    std::shared_ptr<DeviceImpl> device;
    std::shared_ptr<PipelineLayoutImpl> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    bool ok = false;
    ~ComputePipelineImpl();
};

// The state of an open compute pass.
struct ComputePassImpl {
    std::string label;
    std::shared_ptr<ComputePipelineImpl> pipeline;
    std::vector<std::shared_ptr<BindGroupImpl>> groups;  // bound, by index
};

// One command of an open render pass, recorded when the pass ends.
struct PassCommand {
    enum class Kind : uint8_t {
        Pipeline,
        BindGroup,
        VertexBuffer,
        IndexBuffer,
        StencilReference,
        Draw,
        DrawIndexed,
        Viewport,
        Scissor,
        Timestamp
    };
    Kind kind = Kind::Draw;
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;  // slot or counts, by kind
    int32_t base_vertex = 0;
    float rect[6] = {};  // viewport: x, y, width, height, min and max depth
    uint64_t offset = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkIndexType index_type = VK_INDEX_TYPE_UINT32;
    QuerySetImpl* query = nullptr;  // Timestamp: the set (held by the pass), its index in `a`
};

struct PassImpl {
    RenderPassDescriptor desc;
    std::vector<PassCommand> commands;
    std::vector<std::shared_ptr<TextureImpl>> sampled;         // textures of the bind groups set
    std::shared_ptr<RenderPipelineImpl> pipeline;              // the current pipeline
    std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;  // bind groups set, by index
    std::vector<uint64_t> vertex_sizes;                        // bytes bound past each slot's offset
    bool vertex_set[8] = {};
    uint64_t index_count = 0;  // indices in the bound index range
    bool index_set = false;
    uint32_t sample_count = 1;
    std::vector<TextureFormat> formats;
    std::optional<TextureFormat> depth_stencil;
    std::vector<std::shared_ptr<QuerySetImpl>> queries;  // of the timestamps written inside the pass
};

struct EncoderImpl {
    std::shared_ptr<DeviceImpl> device;
    std::unique_ptr<Recording> rec;
    std::string label;
    bool error = false;
    bool finished = false;
    bool in_pass = false;
    std::unique_ptr<PassImpl> pass;            // the open render pass
    std::unique_ptr<ComputePassImpl> compute;  // the open compute pass
    ~EncoderImpl();
};

struct CommandBufferImpl {
    std::shared_ptr<DeviceImpl> device;
    std::unique_ptr<Recording> rec;
    bool ok = false;
    bool submitted = false;
    ~CommandBufferImpl();
};

struct SurfaceImpl {
    std::shared_ptr<InstanceImpl> instance;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::mutex mu;
    std::shared_ptr<DeviceImpl> device;  // of the configuration
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::optional<SurfaceConfiguration> config;
    uint64_t generation = 0;  // counts configurations
    std::vector<std::shared_ptr<TextureImpl>> images;
    std::vector<VkSemaphore> present_semaphores;  // per image
    std::vector<VkSemaphore> acquire_semaphores;  // a ring
    std::vector<uint64_t> acquire_done_at;        // submission after which each may be used again
    size_t next_acquire = 0;
    std::vector<uint64_t> in_flight;  // submissions of presented frames, oldest first
    std::optional<uint32_t> held;     // the acquired image not presented yet
    // Drops the swapchain and its images (waits for the device to be idle).
    void release_swapchain_locked(bool keep_handle);
    ~SurfaceImpl();
};

// Records the layout a texture must be in for the next command, with the barrier
// from its previous layout in this recording (the first layout is settled at
// submission). Also a full memory barrier against the recording's earlier commands.
void use_textures(Recording& rec,
                  std::span<const std::pair<std::shared_ptr<TextureImpl>, VkImageLayout>> uses);
// A full memory barrier between commands of one recording.
void full_barrier(VkCommandBuffer cb);
// Records the recording's open copy, if any.
void flush_open_copy(Recording& rec);

// Buffer-to-texture copy into a recording (checked by the caller).
// Notes a copy into `texture`'s first layer (see TextureUse::written).
void note_copied_into(Recording& rec, const std::shared_ptr<TextureImpl>& texture, Origin3d origin,
                      Extent3d size);
// Whether the rectangles (x, y, width, height) cover every texel of a
// `width` x `height` picture.
bool rectangles_cover(uint32_t width, uint32_t height, std::span<const std::array<uint32_t, 4>> rects);
void record_buffer_texture_copy(Recording& rec, VkBuffer buffer, const TexelCopyBufferLayout& layout,
                                const std::shared_ptr<TextureImpl>& texture, Origin3d origin, Extent3d size,
                                bool to_texture);

}  // namespace vindle::gpu::detail
