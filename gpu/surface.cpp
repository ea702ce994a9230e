// Window surfaces: a Vulkan swapchain behind a WebGPU-shaped surface.
//
// Each texture handed out waits for its acquisition in the first submission that
// uses it; presenting records the move to the present layout in a submission of
// its own, which signals the image's present semaphore.

#include <algorithm>
#include <utility>

#include "gpu/internal.hpp"

namespace vindle::gpu {

using namespace detail;

// Turns a surface configuration into a Vulkan swapchain and runs the frame loop on top of it.
// Instance and Adapter pick a device that can present, and get_capabilities translates what Vulkan
// reports into the WebGPU-shaped enums that configure checks against. Then get_current_texture
// acquires one image at a time and present hands it back. SurfaceImpl holds the state they share
// under its own mutex, which is taken before the device's mutex wherever both are needed. Values
// of the device's timeline semaphore tell when a frame or an acquire semaphore is free again.
std::string_view debug_name(PresentMode m) {
    switch (m) {
        case PresentMode::AutoVsync: return "AutoVsync";
        case PresentMode::AutoNoVsync: return "AutoNoVsync";
        case PresentMode::Fifo: return "Fifo";
        case PresentMode::FifoRelaxed: return "FifoRelaxed";
        case PresentMode::Immediate: return "Immediate";
        case PresentMode::Mailbox: return "Mailbox";
    }
    return "Fifo";
}

// The switch has no default, so a compiler that checks enums can point out a status without a
// case. The return after it covers a value outside the enum.
std::string_view debug_name(SurfaceStatus s) {
    switch (s) {
        case SurfaceStatus::Good: return "Good";
        case SurfaceStatus::Suboptimal: return "Suboptimal";
        case SurfaceStatus::Timeout: return "Timeout";
        case SurfaceStatus::Occluded: return "Occluded";
        case SurfaceStatus::Outdated: return "Outdated";
        case SurfaceStatus::Lost: return "Lost";
        case SurfaceStatus::Validation: return "Validation";
    }
    return "Validation";
}

namespace {

// A format without a case gives nullopt and get_capabilities leaves it out, so configure later
// refuses it as unsupported. Adding a format here is what makes it available to surfaces.
std::optional<TextureFormat> from_vk(VkFormat f) {
    switch (f) {
        case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::Rgba8Unorm;
        case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::Rgba8UnormSrgb;
        case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::Bgra8Unorm;
        case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::Bgra8UnormSrgb;
        case VK_FORMAT_R16G16B16A16_SFLOAT: return TextureFormat::Rgba16Float;
        default: return std::nullopt;
    }
}

// Unlike the format conversion this one has no failure: spaces without a case share the single
// value Other, so the format they came with is still listed.
ColorSpace from_vk(VkColorSpaceKHR c) {
    switch (c) {
        case VK_COLOR_SPACE_SRGB_NONLINEAR_KHR: return ColorSpace::Srgb;
        case VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT: return ColorSpace::ExtendedSrgbLinear;
        case VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT: return ColorSpace::DisplayP3;
        case VK_COLOR_SPACE_HDR10_ST2084_EXT: return ColorSpace::Hdr10;
        default: return ColorSpace::Other;
    }
}

VkColorSpaceKHR to_vk(ColorSpace c) {
    switch (c) {
        case ColorSpace::Srgb: return VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        case ColorSpace::ExtendedSrgbLinear: return VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
        case ColorSpace::DisplayP3: return VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
        case ColorSpace::Hdr10: return VK_COLOR_SPACE_HDR10_ST2084_EXT;
        case ColorSpace::Other: break;
    }
    return VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
}

// Modes without a counterpart give nullopt and are dropped from the capabilities, so has() in
// configure does not find them.
std::optional<PresentMode> from_vk(VkPresentModeKHR m) {
    switch (m) {
        case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
        case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
        case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
        case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
        default: return std::nullopt;
    }
}

// The two Auto modes are not Vulkan modes. configure resolves them against the surface's list
// before calling this, and the FIFO fallback is the one mode Vulkan requires of every presentable
// surface.
VkPresentModeKHR to_vk(PresentMode m) {
    switch (m) {
        case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
        case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
        case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
        case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
        case PresentMode::AutoVsync:
        case PresentMode::AutoNoVsync: break;
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

// Builds the barrier that present() records. The old layout must be the one the texture is really
// in. UNDEFINED is allowed too, and then the image's contents need not survive the transition.
VkImageMemoryBarrier2 to_present(VkImage image, VkImageLayout from) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // Any command may have written the image last, so all stages and all kinds of write are made
    // available.
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // Presenting is not a pipeline access. The present semaphore makes the image visible to the
    // presentation engine, so no destination access is named.
    b.dstAccessMask = 0;
    b.oldLayout = from;
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return b;
}

// Blocks until the device's timeline reaches value. Zero means that nothing was ever submitted for
// the slot, so there is nothing to wait for. A lost device may never reach the value, and the wait
// has no time limit, so that case returns at once.
void wait_for(DeviceImpl& d, uint64_t value) {
    if (value == 0 || d.lost.load()) return;
    VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wi.semaphoreCount = 1;
    wi.pSemaphores = &d.timeline;
    wi.pValues = &value;
    vkWaitSemaphores(d.device, &wi, UINT64_MAX);
}

}  // namespace

namespace detail {

// Tears down everything built by configure; the caller holds mu. With keep_handle the swapchain
// itself survives, so that configure can pass it on as the old swapchain. Without a device nothing
// was ever built and the call does nothing.
void SurfaceImpl::release_swapchain_locked(bool keep_handle) {
    if (!device) return;
    DeviceImpl& d = *device;
    // Views and semaphores may still be used by queued work, and Vulkan forbids destroying them
    // until that work is done. Everything below relies on this wait.
    vkDeviceWaitIdle(d.device);
    for (auto& t : images) {
        std::lock_guard lock(d.mu);
        // A caller may still hold the texture through its shared pointer, so it is marked
        // destroyed rather than just dropped. Its wait is cleared because the semaphore is about
        // to go.
        t->destroyed = true;
        t->acquire_wait = VK_NULL_HANDLE;
        // Only the view is destroyed. The image belongs to the swapchain and goes with it.
        if (t->view) vkDestroyImageView(d.device, std::exchange(t->view, VK_NULL_HANDLE), nullptr);
    }
    images.clear();
    for (auto s : present_semaphores) vkDestroySemaphore(d.device, s, nullptr);
    for (auto s : acquire_semaphores) vkDestroySemaphore(d.device, s, nullptr);
    present_semaphores.clear();
    acquire_semaphores.clear();
    acquire_done_at.clear();
    in_flight.clear();
    // With nothing held, a late present() of a texture from the old swapchain returns before it
    // touches the cleared vectors.
    held.reset();
    if (!keep_handle && swapchain) {
        vkDestroySwapchainKHR(d.device, swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }
}

// The order matters: Vulkan wants the swapchain gone before its surface, and the swapchain needs
// the device to be destroyed. So the swapchain goes first, then the device reference, then the
// surface.
SurfaceImpl::~SurfaceImpl() {
    {
        std::lock_guard lock(mu);
        release_swapchain_locked(false);
        device.reset();
    }
    if (surface && instance && instance->instance) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

}  // namespace detail

void* Instance::native_handle() const { return valid() ? static_cast<void*>(impl->instance) : nullptr; }

// Takes over the native handle: ~SurfaceImpl destroys it, so the caller must not. A zero handle is
// accepted here but gives a surface whose valid() is false.
Surface Instance::adopt_surface(uint64_t native_surface) const {
    auto s = std::make_shared<SurfaceImpl>();
    s->instance = impl;
    s->surface = reinterpret_cast<VkSurfaceKHR>(native_surface);
    return Surface{s};
}

// Drops the adapters that cannot present to the surface, then takes the one with the lowest rank.
// With LowPower, a CPU, an integrated and a discrete adapter rank 4, 0 and 1, so the integrated
// one is chosen. Any other preference puts discrete first. The result is empty when no adapter can
// present.
std::optional<Adapter> Instance::request_adapter_for(PowerPreference power, const Surface& surface) const {
    auto all = enumerate_adapters();
    std::erase_if(all, [&](const Adapter& a) { return !a.is_surface_supported(surface); });
    if (all.empty()) return std::nullopt;
    auto rank = [&](const Adapter& a) {
        DeviceType t = a.impl->info.device_type;
        DeviceType first =
            power == PowerPreference::LowPower ? DeviceType::IntegratedGpu : DeviceType::DiscreteGpu;
        DeviceType second =
            power == PowerPreference::LowPower ? DeviceType::DiscreteGpu : DeviceType::IntegratedGpu;
        if (t == first) return 0;
        if (t == second) return 1;
        if (t == DeviceType::VirtualGpu) return 2;
        if (t == DeviceType::Other) return 3;
        return 4;
    };
    // min_element returns the first of equal ranks, so enumeration order breaks ties. The list is
    // not empty here, which makes the dereference valid.
    return *std::min_element(all.begin(), all.end(),
                             [&](const Adapter& x, const Adapter& y) { return rank(x) < rank(y); });
}

// The extension checks come first because the query below belongs to the surface extension. The
// answer holds for the adapter's one queue family, impl->family, and a query that fails counts as
// unsupported.
bool Adapter::is_surface_supported(const Surface& surface) const {
    if (!surface.valid() || !impl->instance->surface_ext || !impl->swapchain_ext) return false;
    // A VkSurfaceKHR means something only to the instance that made it, so an adapter of another
    // instance must not be asked about it.
    if (surface.impl->instance != impl->instance) return false;
    VkBool32 ok = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(impl->physical, impl->family, surface.impl->surface, &ok) !=
        VK_SUCCESS)
        return false;
    return ok == VK_TRUE;
}

bool Surface::valid() const { return impl && impl->surface && impl->instance && impl->instance->surface_ext; }

// Asks Vulkan for formats, present modes and usages and keeps those with a counterpart here. An
// invalid or unsupported surface gives the empty default, in which no format can be found.
SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
    SurfaceCapabilities caps;
    if (!valid() || !adapter.is_surface_supported(*this)) return caps;
    VkPhysicalDevice pd = adapter.impl->physical;
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(pd, impl->surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(pd, impl->surface, &n, formats.data());
    // The second call writes back how many entries it filled, which can be fewer than the first
    // call announced. Trimming keeps zeroed leftovers from being read as formats.
    formats.resize(n);
    for (auto& f : formats) {
        auto tf = from_vk(f.format);
        if (!tf) continue;
        if (std::find(caps.formats.begin(), caps.formats.end(), *tf) == caps.formats.end())
            caps.formats.push_back(*tf);
        // Vulkan lists one entry for each pair of format and colour space. Pairs with the same
        // format are merged: BGRA8 listed with sRGB and again with Display P3 gives one entry with
        // both bits set.
        auto it = std::find_if(caps.format_capabilities.begin(), caps.format_capabilities.end(),
                               [&](const SurfaceFormatCapability& c) { return c.format == *tf; });
        if (it == caps.format_capabilities.end()) {
            caps.format_capabilities.push_back({*tf, 0});
            // push_back may have moved the vector's storage, so the iterator is taken afresh.
            it = caps.format_capabilities.end() - 1;
        }
        it->color_spaces |= color_space_bit(from_vk(f.colorSpace));
    }
    n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(pd, impl->surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(pd, impl->surface, &n, modes.data());
    modes.resize(n);
    for (auto m : modes)
        if (auto pm = from_vk(m)) caps.present_modes.push_back(*pm);
    VkSurfaceCapabilitiesKHR sc{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, impl->surface, &sc) == VK_SUCCESS) {
        if (sc.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
            caps.usages |= TEXTURE_RENDER_ATTACHMENT;
        if (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) caps.usages |= TEXTURE_COPY_SRC;
        if (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) caps.usages |= TEXTURE_COPY_DST;
        if (sc.supportedUsageFlags & VK_IMAGE_USAGE_SAMPLED_BIT) caps.usages |= TEXTURE_BINDING;
    }
    return caps;
}

std::optional<SurfaceConfiguration> Surface::configuration() const {
    if (!impl) return std::nullopt;
    std::lock_guard lock(impl->mu);
    return impl->config;
}

std::optional<bool> Surface::display_hdr() const {
    // Vulkan on this platform does not say whether the display is in HDR mode.
    return std::nullopt;
}

// Checks the whole configuration before touching the surface, so a configuration refused by a
// check leaves the present swapchain working. Only after the checks is the old state released and
// the new swapchain, its textures and its semaphores built. Problems are reported through the
// device, not returned.
void Surface::configure(const Device& device, const SurfaceConfiguration& config) {
    if (!device.valid()) return;
    DeviceImpl& d = *device.impl;
    auto fail = [&](const std::string& why) { d.validation("In Surface::configure: " + why); };
    if (!valid()) return fail("the surface is invalid");
    if (!d.swapchain_ext) return fail("the device was not opened for presenting");
    Adapter adapter{d.adapter};
    if (!adapter.is_surface_supported(*this))
        return fail("the device's adapter cannot present to this surface");
    auto caps = get_capabilities(adapter);
    // get_capabilities does not pass on image counts, transforms or alpha modes, so the raw record
    // is read here as well.
    VkSurfaceCapabilitiesKHR sc{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d.adapter->physical, impl->surface, &sc) != VK_SUCCESS)
        return fail("the surface's capabilities cannot be read");
    if (config.width == 0 || config.height == 0) return fail("the size is empty");
    if (config.width > d.limits.max_texture_dimension_2d || config.height > d.limits.max_texture_dimension_2d)
        return fail("the size " + std::to_string(config.width) + "x" + std::to_string(config.height) +
                    " is over max_texture_dimension_2d");
    if (std::find(caps.formats.begin(), caps.formats.end(), config.format) == caps.formats.end())
        return fail("the format " + std::string(debug_name(config.format)) +
                    " is not supported by the surface");
    // The usage must be a subset of what the surface supports and must include rendering. Asking
    // for TEXTURE_COPY_SRC alone is refused even where copying is supported.
    if ((config.usage & caps.usages) != config.usage || !(config.usage & TEXTURE_RENDER_ATTACHMENT))
        return fail("the usage is not supported by the surface");
    for (auto f : config.view_formats)
        if (f != config.format) return fail("other view formats are not supported");
    PresentMode mode = config.present_mode;
    auto has = [&](PresentMode m) {
        return std::find(caps.present_modes.begin(), caps.present_modes.end(), m) != caps.present_modes.end();
    };
    // Auto modes settle on what the surface offers. With only Fifo and Mailbox listed, AutoVsync
    // becomes Fifo and AutoNoVsync becomes Mailbox.
    if (mode == PresentMode::AutoVsync)
        mode = has(PresentMode::FifoRelaxed) ? PresentMode::FifoRelaxed : PresentMode::Fifo;
    if (mode == PresentMode::AutoNoVsync)
        mode = has(PresentMode::Immediate) ? PresentMode::Immediate
               : has(PresentMode::Mailbox) ? PresentMode::Mailbox
                                           : PresentMode::Fifo;
    // The resolved mode is checked too, so an empty mode list is caught here even for the Auto
    // modes.
    if (!has(mode)) return fail("the present mode " + std::string(debug_name(mode)) + " is not supported");
    VkColorSpaceKHR space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    if (config.color_space) {
        auto it = std::find_if(caps.format_capabilities.begin(), caps.format_capabilities.end(),
                               [&](const SurfaceFormatCapability& c) { return c.format == config.format; });
        // The colour space must be offered together with this very format; another format having
        // it is not enough.
        if (it == caps.format_capabilities.end() ||
            !(it->color_spaces & color_space_bit(*config.color_space)))
            return fail("the format cannot be presented in the colour space asked for");
        space = to_vk(*config.color_space);
    }
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Auto takes the first supported mode in this order: a surface offering inherit and
    // pre-multiplied gets inherit. A mode asked for by name replaces this choice below and fails
    // rather than falling back.
    for (auto a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                   VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
        if (sc.supportedCompositeAlpha & a) {
            alpha = a;
            break;
        }
    if (config.alpha_mode != CompositeAlphaMode::Auto) {
        VkCompositeAlphaFlagBitsKHR want = config.alpha_mode == CompositeAlphaMode::Opaque
                                               ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                           : config.alpha_mode == CompositeAlphaMode::PreMultiplied
                                               ? VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR
                                           : config.alpha_mode == CompositeAlphaMode::PostMultiplied
                                               ? VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR
                                               : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
        if (!(sc.supportedCompositeAlpha & want)) return fail("the alpha mode is not supported");
        alpha = want;
    }
    if (d.lost.load()) return;

    std::lock_guard lock(impl->mu);
    VkSwapchainKHR old = VK_NULL_HANDLE;
    // Vulkan accepts an old swapchain only from the same device. On the same device the handle is
    // kept to hand over to the new one; after a change of device it is destroyed with the rest.
    if (impl->device.get() == &d) {
        impl->release_swapchain_locked(true);
        old = std::exchange(impl->swapchain, VK_NULL_HANDLE);
    } else {
        impl->release_swapchain_locked(false);
    }
    impl->device = device.impl;
    // Cleared before anything can fail, so that after a failed creation get_current_texture
    // reports an unconfigured surface instead of using a missing swapchain.
    impl->config.reset();
    impl->generation++;

    uint32_t latency = std::clamp<uint32_t>(config.desired_maximum_frame_latency, 1, 16);
    // One image more than the frames in flight. A latency of 2 with a minimum of 2 asks for 3
    // images. A maximum of 0 is Vulkan's way of saying there is no limit, so the cap is applied
    // only when it is set.
    uint32_t count = std::max(sc.minImageCount, latency + 1);
    if (sc.maxImageCount) count = std::min(count, sc.maxImageCount);
    VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // The layer zeroes an image whose first use does not write all of it.
    if (sc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // TEXTURE_COPY_DST needs no line of its own. It passed the usage check only if the surface
    // supports it, and then the transfer destination bit is already set above.
    if (config.usage & TEXTURE_COPY_SRC) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (config.usage & TEXTURE_BINDING) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = impl->surface;
    ci.minImageCount = count;
    ci.imageFormat = vk_format(*d.adapter, config.format);
    ci.imageColorSpace = space;
    ci.imageExtent = {config.width, config.height};
    ci.imageArrayLayers = 1;
    ci.imageUsage = usage;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = (sc.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : sc.currentTransform;
    ci.compositeAlpha = alpha;
    ci.presentMode = to_vk(mode);
    ci.clipped = VK_TRUE;
    ci.oldSwapchain = old;
    VkResult r = vkCreateSwapchainKHR(d.device, &ci, nullptr, &impl->swapchain);
    // Passing the old swapchain to the create call retires it even when that call fails, so it is
    // destroyed on both paths.
    if (old) vkDestroySwapchainKHR(d.device, old, nullptr);
    if (r != VK_SUCCESS) {
        impl->swapchain = VK_NULL_HANDLE;
        if (r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_OUT_OF_HOST_MEMORY) {
            d.report(ErrorFilter::OutOfMemory, "In Surface::configure: not enough memory for the swapchain");
            return;
        }
        if (r == VK_ERROR_DEVICE_LOST) {
            d.lose(LOST_MESSAGE);
            return;
        }
        return fail("the swapchain could not be made (" + std::to_string(int(r)) + ")");
    }
    uint32_t n = 0;
    vkGetSwapchainImagesKHR(d.device, impl->swapchain, &n, nullptr);
    std::vector<VkImage> images(n);
    vkGetSwapchainImagesKHR(d.device, impl->swapchain, &n, images.data());
    images.resize(n);
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (VkImage image : images) {
        auto t = std::make_shared<TextureImpl>();
        t->device = device.impl;
        t->label = "surface image";
        t->desc.label = t->label;
        t->desc.size = {config.width, config.height, 1};
        t->desc.format = config.format;
        t->desc.usage = config.usage;
        t->format = ci.imageFormat;
        t->aspects = VK_IMAGE_ASPECT_COLOR_BIT;
        t->image = image;
        // The swapchain owns this image, so the texture must not free it. Only the view made below
        // is released by release_swapchain_locked.
        t->external = true;
        VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vci.image = image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = t->format;
        vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCreateImageView(d.device, &vci, nullptr, &t->view);
        t->ok = true;
        impl->images.push_back(t);
        VkSemaphore s = VK_NULL_HANDLE;
        vkCreateSemaphore(d.device, &sci, nullptr, &s);
        // Pushed in step with images, so one image index finds both the texture and its present
        // semaphore. They go by image because getting an image back from an acquire is what shows
        // that its previous present is over.
        impl->present_semaphores.push_back(s);
    }
    // The loop runs to n inclusive and makes one semaphore more than there are images. The
    // semaphore is chosen before the image is known, so a spare is needed while every image has
    // one tied up. The zero marks a slot as never used.
    for (uint32_t i = 0; i <= n; ++i) {
        VkSemaphore s = VK_NULL_HANDLE;
        vkCreateSemaphore(d.device, &sci, nullptr, &s);
        impl->acquire_semaphores.push_back(s);
        impl->acquire_done_at.push_back(0);
    }
    SurfaceConfiguration kept = config;
    kept.present_mode = config.present_mode;
    // The clamped value is stored, not the one asked for. The frame limit in get_current_texture
    // needs at least 1: with 0 it would read the front of an empty list.
    kept.desired_maximum_frame_latency = latency;
    impl->config = kept;
}

// Waits until a frame may start, acquires an image and remembers it as held until present(). When
// no image is acquired the texture stays empty, which makes a later present() do nothing.
SurfaceTexture Surface::get_current_texture(uint64_t timeout_ns) {
    SurfaceTexture out;
    out.surface = impl;
    if (!valid()) return out;
    std::lock_guard lock(impl->mu);
    if (!impl->config || !impl->swapchain || !impl->device) {
        if (impl->device)
            impl->device->validation("In Surface::get_current_texture: the surface is not configured");
        return out;
    }
    DeviceImpl& d = *impl->device;
    // Only one texture is out at a time. present() depends on this when it works out which acquire
    // semaphore was used.
    if (impl->held) {
        d.validation("In Surface::get_current_texture: the previous texture was not presented");
        return out;
    }
    if (d.lost.load()) {
        out.status = SurfaceStatus::Lost;
        return out;
    }
    // At most the configured number of frames are in flight.
    while (impl->in_flight.size() >= impl->config->desired_maximum_frame_latency) {
        wait_for(d, impl->in_flight.front());
        impl->in_flight.erase(impl->in_flight.begin());
    }
    size_t slot = impl->next_acquire;
    // An acquire semaphore may be used again only after the submission that waited on it has
    // finished, so the slot's last recorded value is waited for first.
    wait_for(d, impl->acquire_done_at[slot]);
    VkSemaphore sem = impl->acquire_semaphores[slot];
    uint32_t index = 0;
    VkResult r = vkAcquireNextImageKHR(d.device, impl->swapchain, timeout_ns, sem, VK_NULL_HANDLE, &index);
    switch (r) {
        case VK_SUCCESS: out.status = SurfaceStatus::Good; break;
        // A suboptimal acquire still delivers an image and signals the semaphore, so it continues
        // like a success. The cases that return have no image to give back.
        case VK_SUBOPTIMAL_KHR: out.status = SurfaceStatus::Suboptimal; break;
        case VK_TIMEOUT:
        case VK_NOT_READY: out.status = SurfaceStatus::Timeout; return out;
        case VK_ERROR_OUT_OF_DATE_KHR: out.status = SurfaceStatus::Outdated; return out;
        case VK_ERROR_SURFACE_LOST_KHR: out.status = SurfaceStatus::Lost; return out;
        case VK_ERROR_DEVICE_LOST:
            d.lose(LOST_MESSAGE);
            out.status = SurfaceStatus::Lost;
            return out;
        default: out.status = SurfaceStatus::Lost; return out;
    }
    // Moved on only after a successful acquire. A timeout leaves the semaphore unsignalled, so the
    // next try can use the same slot.
    impl->next_acquire = (slot + 1) % impl->acquire_semaphores.size();
    auto& tex = impl->images[index];
    {
        std::lock_guard dl(d.mu);
        tex->layout = VK_IMAGE_LAYOUT_UNDEFINED;  // what was shown before is not kept
        tex->acquire_wait = sem;
    }
    // No submission number is known yet. The value is not waited on in the meantime, because a
    // held image makes get_current_texture return earlier.
    impl->acquire_done_at[slot] = UINT64_MAX;  // set when presented
    impl->held = index;
    out.texture = Texture{tex};
    out.image = index;
    return out;
}

// Moves the image to the present layout, queues it for display and records the timeline value that
// frees the frame and its acquire semaphore. A second call, or one after a failed acquire, does
// nothing.
void SurfaceTexture::present() {
    if (!surface || presented || !texture.impl) return;
    presented = true;
    SurfaceImpl& s = *surface;
    std::lock_guard lock(s.mu);
    // The index alone is not enough: after a new configure, image 0 may be held again but be a
    // different texture. Comparing the texture itself keeps an old SurfaceTexture from presenting
    // the new image.
    if (!s.held || *s.held != image || image >= s.images.size() || s.images[image] != texture.impl) return;
    s.held.reset();
    DeviceImpl& d = *s.device;
    // The slot used by the acquire is the one before next_acquire. With 4 semaphores and
    // next_acquire at 0 this gives (0 + 4 - 1) % 4 = 3; adding the size first keeps the unsigned
    // subtraction from wrapping.
    size_t slot = (s.next_acquire + s.acquire_semaphores.size() - 1) % s.acquire_semaphores.size();
    VkResult r = VK_SUCCESS;
    uint64_t index = 0;
    {
        // Held across recording, submitting and presenting, since Vulkan wants one thread at a
        // time on a queue and the timeline number must match the order of submissions.
        std::lock_guard dl(d.mu);
        TextureImpl& t = *texture.impl;
        CmdSlot cs = d.take_slot_locked();
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cs.cb, &bi);
        auto b = to_present(t.image, t.layout);
        VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        di.imageMemoryBarrierCount = 1;
        di.pImageMemoryBarriers = &b;
        vkCmdPipelineBarrier2(cs.cb, &di);
        vkEndCommandBuffer(cs.cb);
        t.layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;

        VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
        // Empty if an earlier submission that used the texture has already taken it. A binary
        // semaphore can be waited on once for each signal, so the wait is added only when it is
        // still there.
        wait.semaphore = std::exchange(t.acquire_wait, VK_NULL_HANDLE);
        wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        VkSemaphoreSubmitInfo sig[2] = {{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO},
                                        {VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO}};
        sig[0].semaphore = d.timeline;
        // The number is claimed only if the submit succeeds. With submitted at 41 this signals 42,
        // and submitted becomes 42 afterwards; a failed submit leaves 42 for the next one.
        sig[0].value = d.submitted + 1;
        sig[0].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        sig[1].semaphore = s.present_semaphores[image];
        sig[1].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        VkCommandBufferSubmitInfo cbi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, cs.cb, 0};
        VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
        si.waitSemaphoreInfoCount = wait.semaphore ? 1 : 0;
        si.pWaitSemaphoreInfos = &wait;
        si.commandBufferInfoCount = 1;
        si.pCommandBufferInfos = &cbi;
        si.signalSemaphoreInfoCount = 2;
        si.pSignalSemaphoreInfos = sig;
        if (!d.lost.load()) {
            // The queue's pending writes stay for the next submission: presenting
            // touches nothing they write.
            r = vkQueueSubmit2(d.queue, 1, &si, VK_NULL_HANDLE);
            if (r == VK_SUCCESS) d.submitted += 1;
        }
        // The pool may not be reset while the GPU can still run its buffer, so the slot goes on
        // the garbage list under the submission number instead of straight back to free_slots.
        d.garbage.push_back({d.submitted, [&d, cs] {
                                 vkResetCommandPool(d.device, cs.pool, 0);
                                 d.free_slots.push_back(cs);
                             }});
        index = d.submitted;
        if (r == VK_SUCCESS) {
            VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
            pi.waitSemaphoreCount = 1;
            pi.pWaitSemaphores = &s.present_semaphores[image];
            pi.swapchainCount = 1;
            pi.pSwapchains = &s.swapchain;
            pi.pImageIndices = &image;
            r = vkQueuePresentKHR(d.queue, &pi);
        }
    }
    // Replaces the placeholder set at acquire. The same value goes into in_flight, so the next
    // get_current_texture can wait on either.
    s.acquire_done_at[slot] = index;
    s.in_flight.push_back(index);
    if (r == VK_ERROR_DEVICE_LOST) d.lose(LOST_MESSAGE);
}

// Goes the same way as present(), which clears held and uses up the acquire semaphore, so the next
// texture can be acquired. The image is queued for display with whatever it holds.
void SurfaceTexture::discard() { present(); }

}  // namespace vindle::gpu
