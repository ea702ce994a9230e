// Command encoders: copies, render passes, timestamps.

#include <algorithm>

#include "gpu/internal.hpp"

namespace vindle::gpu {

using namespace detail;

namespace detail {

namespace {

// Gives back the command buffer of a recording that was never submitted.
void discard(DeviceImpl& d, std::unique_ptr<Recording> rec) {
    // Accepts null. The kept references and textures move to locals declared before the lock, so
    // they are released after d.mu is given back. Dropping the last reference to an object can run
    // a destructor that itself takes d.mu, which would deadlock if it happened inside the block.
    if (!rec) return;
    std::vector<std::shared_ptr<void>> keep = std::move(rec->keep);
    std::vector<TextureUse> textures = std::move(rec->textures);
    {
        std::lock_guard lock(d.mu);
        // The pool is reset before its slot joins free_slots, so whoever takes the slot next finds
        // no leftover commands. Both steps stay under d.mu, because a command pool must not be
        // used from two threads at once.
        vkResetCommandPool(d.device, rec->slot.pool, 0);
        d.free_slots.push_back(rec->slot);
        for (auto& c : rec->staging) d.free_chunks.push_back(c);
        rec.reset();
    }
}

}  // namespace

// rec is still set here only if finish() never moved it into a command buffer. The destructor body
// runs before the members are destroyed, so device is still alive for discard().
EncoderImpl::~EncoderImpl() {
    if (rec) discard(*device, std::move(rec));
}

CommandBufferImpl::~CommandBufferImpl() {
    if (rec) discard(*device, std::move(rec));
}

}  // namespace detail

// The encoder holds a recording, and with it a command pool slot, from this moment. The slot
// passes to the command buffer in finish(), or goes back through discard() if the encoder is
// dropped first. begin_recording_locked() runs with the device mutex held.
CommandEncoder Device::create_command_encoder(std::string_view label) {
    auto e = std::make_shared<EncoderImpl>();
    e->device = impl;
    e->label = label;
    {
        std::lock_guard lock(impl->mu);
        e->rec = impl->begin_recording_locked();
    }
    return CommandEncoder{e};
}

// False for a handle with no impl, for a buffer made by a spoilt encoder, and for one returned by
// a second finish().
bool CommandBuffer::valid() const { return impl && impl->ok; }

namespace {

// Made on the stack at the start of a CommandEncoder method and gone when it returns, so plain
// references are enough. what is the method's name and goes into the error messages.
struct Ctx {
    EncoderImpl& e;
    DeviceImpl& d;
    const char* what;
    // A failed check: the encoder is spoilt and the error reported now.
    void fail(const std::string& why) {
        // The flag is never cleared: from here on open() refuses further commands and finish()
        // returns a command buffer whose ok is false.
        e.error = true;
        d.validation(std::string("In CommandEncoder::") + what + " '" + e.label + "': " + why);
    }
    // Gate for the recording methods: they touch impl->rec only after it returns true. Once
    // finish() has run, rec has been moved away, so a call then is reported without marking the
    // encoder. An encoder that is already spoilt returns false silently when no pass is open, so
    // one mistake does not set off a chain of messages.
    bool open() {
        if (e.finished) {
            d.validation(std::string("In CommandEncoder::") + what + ": the encoder is finished");
            return false;
        }
        if (e.in_pass) {
            fail("a pass is open");
            return false;
        }
        return !e.error;
    }
    // The null test comes first, so callers may pass an empty handle. They must call this before
    // reading usage, size or desc, which all go through the pointer.
    bool mine(const std::shared_ptr<BufferImpl>& b) const {
        return b && b->ok && !b->destroyed && b->device.get() == &d;
    }
    bool mine(const std::shared_ptr<TextureImpl>& t) const {
        return t && t->ok && !t->destroyed && t->device.get() == &d;
    }
};

// Checks shared by both directions of copy; the caller says which usage each side needs. Returns
// the first problem found, or an empty string when the copy is valid. The two mine() tests have to
// stay at the top because the references below dereference the handles.
std::string check_buffer_texture(const Ctx& c, const TexelCopyBufferInfo& b, BufferUsages bneed,
                                 const TexelCopyTextureInfo& t, TextureUsages tneed, Extent3d size) {
    if (!c.mine(b.buffer.impl)) return "the buffer is invalid, destroyed or of another device";
    if (!c.mine(t.texture.impl)) return "the texture is invalid, destroyed or of another device";
    const auto& bi = *b.buffer.impl;
    const auto& td = t.texture.impl->desc;
    if (!(bi.usage & bneed))
        return bneed == BUFFER_COPY_SRC ? "the buffer has no COPY_SRC usage"
                                        : "the buffer has no COPY_DST usage";
    if (bi.map_state != BufferImpl::MapState::Unmapped) return "the buffer is mapped";
    if (!(td.usage & tneed))
        return tneed == TEXTURE_COPY_SRC ? "the texture has no COPY_SRC usage"
                                         : "the texture has no COPY_DST usage";
    if (td.sample_count != 1) return "the texture is multisampled";
    if (has_depth(td.format)) return "depth is not copied";
    // origin.z picks the array layer and the copy covers exactly that one, so a texture with 6
    // layers takes z from 0 to 5.
    if (size.depth_or_array_layers != 1 || t.origin.z >= td.size.depth_or_array_layers)
        return "one layer of the texture is copied";
    // Widened to 64 bits before adding: in 32 bits a huge origin plus a width could wrap to a
    // small number and pass.
    if (uint64_t(t.origin.x) + size.width > td.size.width ||
        uint64_t(t.origin.y) + size.height > td.size.height)
        return "the region goes past the texture";
    const auto& l = b.layout;
    // Rows of blocks: of one texel but for compressed formats.
    uint32_t bpt = bytes_per_block(td.format), bd = block_dimension(td.format);
    // Bytes in one row of blocks, rounding a partial block up. With 4x4 blocks of 8 bytes and a
    // width of 10, (10 + 3) / 4 gives 3 blocks and a row of 24 bytes. For uncompressed formats bd
    // is 1 and this is just width times texel size.
    uint64_t row = (uint64_t(size.width) + bd - 1) / bd * bpt;
    uint64_t rows = (uint64_t(size.height) + bd - 1) / bd;
    // The origin must sit on a block corner. The size may end inside a block only where the region
    // reaches the texture's edge: with 4x4 blocks and a texture 10 wide, x = 8 with width 2
    // passes, while x = 4 with width 2 is refused.
    if (t.origin.x % bd || t.origin.y % bd || (size.width % bd && t.origin.x + size.width != td.size.width) ||
        (size.height % bd && t.origin.y + size.height != td.size.height))
        return "the region is not made of whole blocks";
    if (l.bytes_per_row % COPY_BYTES_PER_ROW_ALIGNMENT != 0)
        return "bytes_per_row " + std::to_string(l.bytes_per_row) + " is not a multiple of 256";
    // The stride matters only from one row to the next, so a copy of a single row may leave
    // bytes_per_row at 0, which also passes the multiple of 256 test.
    if (rows > 1 && l.bytes_per_row < row) return "bytes_per_row is less than a row";
    if (l.rows_per_image != 0 && l.rows_per_image < rows) return "rows_per_image is less than the height";
    // The offset must be a multiple of the block size, and of at least 4 for stencil formats,
    // where Vulkan asks for a 4-byte aligned buffer offset even though a stencil texel is smaller.
    if (l.offset % std::max<uint32_t>(bpt, has_stencil(td.format) ? 4 : 1) != 0)
        return "the offset is misaligned";
    // An empty region is skipped: with no rows, rows - 1 would wrap to a huge number. The last row
    // needs only its own bytes, not the full stride: 3 rows of 24 bytes with a stride of 256 need
    // 2 * 256 + 24 = 536. Testing the offset first keeps bi.size - l.offset from wrapping.
    if (size.width && size.height) {
        uint64_t need = uint64_t(l.bytes_per_row) * (rows - 1) + row;
        if (l.offset > bi.size || need > bi.size - l.offset)
            return "the copy goes past the end of the buffer";
    }
    return {};
}

// An image with a stencil aspect is copied through that aspect alone, even if it also has a depth
// aspect; other images use all the aspects they have.
VkImageAspectFlags copy_aspect(const TextureImpl& t) {
    return (t.aspects & VK_IMAGE_ASPECT_STENCIL_BIT) ? VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT)
                                                     : t.aspects;
}

}  // namespace

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst,
                                           uint64_t dst_offset, uint64_t size) {
    Ctx c{*impl, *impl->device, "copy_buffer_to_buffer"};
    if (!c.open()) return;
    std::string err;
    // The order of this chain matters. The handles are proved usable before they are dereferenced,
    // and each offset is compared with its buffer's size before the subtraction, which therefore
    // cannot wrap. With a 16-byte buffer and offset 12, a size of 8 is refused because 8 > 4.
    if (!c.mine(src.impl) || !c.mine(dst.impl))
        err = "a buffer is invalid, destroyed or of another device";
    else if (src.impl == dst.impl)
        err = "source and destination are the same buffer";
    else if (!(src.impl->usage & BUFFER_COPY_SRC) || !(dst.impl->usage & BUFFER_COPY_DST))
        err = "the source needs COPY_SRC and the destination COPY_DST";
    else if (src_offset % 4 || dst_offset % 4 || size % 4)
        err = "offsets and size are multiples of 4";
    else if (src_offset > src.impl->size || size > src.impl->size - src_offset ||
             dst_offset > dst.impl->size || size > dst.impl->size - dst_offset)
        err = "the copy goes past the end of a buffer";
    else if (src.impl->map_state != BufferImpl::MapState::Unmapped ||
             dst.impl->map_state != BufferImpl::MapState::Unmapped)
        err = "a buffer is mapped";
    if (!err.empty()) return c.fail(err);
    // An empty copy is valid but records nothing, since Vulkan does not accept a region of size 0.
    // It returns after the checks, so bad arguments are still reported.
    if (size == 0) return;
    Recording& rec = *impl->rec;
    use_textures(rec, {});
    VkBufferCopy region{src_offset, dst_offset, size};
    vkCmdCopyBuffer(rec.slot.cb, src.impl->buffer, dst.impl->buffer, 1, &region);
    // The command buffer stores bare Vulkan handles, so the recording holds shared references to
    // both buffers. Without them the caller could drop its last handle while the commands still
    // name the buffer.
    rec.keep.push_back(src.impl);
    rec.keep.push_back(dst.impl);
}

void CommandEncoder::clear_buffer(const Buffer& buffer, uint64_t offset, std::optional<uint64_t> size) {
    Ctx c{*impl, *impl->device, "clear_buffer"};
    if (!c.open()) return;
    std::string err;
    uint64_t n = 0;
    if (!c.mine(buffer.impl))
        err = "the buffer is invalid, destroyed or of another device";
    else if (!(buffer.impl->usage & BUFFER_COPY_DST))
        err = "the buffer has no COPY_DST usage";
    else if (offset > buffer.impl->size)
        err = "the offset is past the end";
    else {
        // Without a size the clear runs to the end of the buffer. The subtraction relies on the
        // offset test above. The multiple of 4 rule applies to the derived length too: an 18-byte
        // buffer cleared from offset 4 gives n = 14, which is refused.
        n = size.value_or(buffer.impl->size - offset);
        if (offset % 4 || n % 4)
            err = "offset and size are multiples of 4";
        else if (n > buffer.impl->size - offset)
            err = "the range goes past the end";
    }
    if (!err.empty()) return c.fail(err);
    if (n == 0) return;
    Recording& rec = *impl->rec;
    use_textures(rec, {});
    vkCmdFillBuffer(rec.slot.cb, buffer.impl->buffer, offset, n, 0);
    rec.keep.push_back(buffer.impl);
}

void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& src, const TexelCopyTextureInfo& dst,
                                            Extent3d size) {
    Ctx c{*impl, *impl->device, "copy_buffer_to_texture"};
    if (!c.open()) return;
    auto err = check_buffer_texture(c, src, BUFFER_COPY_SRC, dst, TEXTURE_COPY_DST, size);
    if (!err.empty()) return c.fail(err);
    if (!size.width || !size.height) return;
    // The last argument gives the direction: true copies into the texture, false, in
    // copy_texture_to_buffer, copies out of it.
    record_buffer_texture_copy(*impl->rec, src.buffer.impl->buffer, src.layout, dst.texture.impl, dst.origin,
                               size, true);
    // The helper receives the texture as a shared pointer but the buffer only as a bare handle, so
    // the reference to the buffer has to be added here.
    impl->rec->keep.push_back(src.buffer.impl);
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                                            Extent3d size) {
    Ctx c{*impl, *impl->device, "copy_texture_to_buffer"};
    if (!c.open()) return;
    auto err = check_buffer_texture(c, dst, BUFFER_COPY_DST, src, TEXTURE_COPY_SRC, size);
    if (!err.empty()) return c.fail(err);
    if (!size.width || !size.height) return;
    record_buffer_texture_copy(*impl->rec, dst.buffer.impl->buffer, dst.layout, src.texture.impl, src.origin,
                               size, false);
    impl->rec->keep.push_back(dst.buffer.impl);
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                                             Extent3d size) {
    Ctx c{*impl, *impl->device, "copy_texture_to_texture"};
    if (!c.open()) return;
    std::string err;
    if (!c.mine(src.texture.impl) || !c.mine(dst.texture.impl)) {
        err = "a texture is invalid, destroyed or of another device";
    } else {
        const auto& s = src.texture.impl->desc;
        const auto& t = dst.texture.impl->desc;
        // One texture cannot serve as both ends: the uses list below would ask for it in the
        // source layout and the destination layout at once.
        if (src.texture.impl == dst.texture.impl)
            err = "source and destination are the same texture";
        else if (!(s.usage & TEXTURE_COPY_SRC) || !(t.usage & TEXTURE_COPY_DST))
            err = "the source needs COPY_SRC and the destination COPY_DST";
        else if (s.format != t.format)
            err = "the formats differ";
        else if (s.sample_count != t.sample_count)
            err = "the sample counts differ";
        else if (s.sample_count > 1 && (size != s.size || size != t.size))
            err = "multisampled textures are copied whole";
        else if (has_depth(s.format))
            err = "depth is not copied";
        else if (size.depth_or_array_layers != 1 || src.origin.z || dst.origin.z)
            err = "only one layer is copied";
        else if (uint64_t(src.origin.x) + size.width > s.size.width ||
                 uint64_t(src.origin.y) + size.height > s.size.height ||
                 uint64_t(dst.origin.x) + size.width > t.size.width ||
                 uint64_t(dst.origin.y) + size.height > t.size.height)
            err = "the region goes past a texture";
    }
    if (!err.empty()) return c.fail(err);
    if (!size.width || !size.height) return;
    Recording& rec = *impl->rec;
    std::pair<std::shared_ptr<TextureImpl>, VkImageLayout> uses[] = {
        {src.texture.impl, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {dst.texture.impl, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}};
    // Must come before the copy: vkCmdCopyImage names the two transfer layouts and needs the
    // images to be in them when it executes.
    use_textures(rec, uses);
    note_copied_into(rec, dst.texture.impl, dst.origin, size);
    VkImageCopy region{};
    // Mip level 0, first layer, one layer. This matches the checks above, which refuse a nonzero
    // origin.z and more than one layer.
    region.srcSubresource = {copy_aspect(*src.texture.impl), 0, 0, 1};
    region.dstSubresource = {copy_aspect(*dst.texture.impl), 0, 0, 1};
    region.srcOffset = {int32_t(src.origin.x), int32_t(src.origin.y), 0};
    region.dstOffset = {int32_t(dst.origin.x), int32_t(dst.origin.y), 0};
    region.extent = {size.width, size.height, 1};
    vkCmdCopyImage(rec.slot.cb, src.texture.impl->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   dst.texture.impl->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

namespace {

// A query has to be reset before it is written again, and Vulkan forbids the reset inside a render
// pass. Callers outside a pass can let this function do it with reset = true; those passing false
// must have recorded the reset earlier. The ALL_COMMANDS stage makes the time wait for the
// commands recorded before it.
void timestamp(Recording& rec, QuerySetImpl& q, uint32_t index, bool reset) {
    if (reset) vkCmdResetQueryPool(rec.slot.cb, q.pool, index, 1);
    vkCmdWriteTimestamp2(rec.slot.cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, q.pool, index);
    std::lock_guard lock(q.device->mu);
    // Marked when the command is recorded, not when the GPU runs it. resolve_query_set() reads
    // these flags to decide which queries have results. The lock is needed because encoders on
    // other threads may use the same set.
    q.written[index] = true;
}

}  // namespace

void CommandEncoder::write_timestamp(const QuerySet& set, uint32_t index) {
    Ctx c{*impl, *impl->device, "write_timestamp"};
    if (!c.open()) return;
    if (!(c.d.features & FEATURE_TIMESTAMP_QUERY_INSIDE_ENCODERS))
        return c.fail("the device was not opened with TIMESTAMP_QUERY_INSIDE_ENCODERS");
    if (!set.valid() || set.impl->device.get() != &c.d) return c.fail("the query set is invalid");
    if (index >= set.impl->count) return c.fail("the index is past the query set");
    Recording& rec = *impl->rec;
    use_textures(rec, {});
    // Resetting here is allowed because open() has already refused the call if a pass is open.
    timestamp(rec, *set.impl, index, true);
    rec.keep.push_back(set.impl);
}

void CommandEncoder::resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count, const Buffer& dst,
                                       uint64_t dst_offset) {
    Ctx c{*impl, *impl->device, "resolve_query_set"};
    if (!c.open()) return;
    std::string err;
    if (!set.valid() || set.impl->device.get() != &c.d)
        err = "the query set is invalid";
    else if (!c.mine(dst.impl))
        err = "the buffer is invalid, destroyed or of another device";
    else if (!(dst.impl->usage & BUFFER_QUERY_RESOLVE))
        err = "the buffer has no QUERY_RESOLVE usage";
    else if (dst_offset % 256 != 0)
        err = "the offset is not a multiple of 256";
    else if (uint64_t(first) + count > set.impl->count)
        err = "the range is past the query set";
    else if (dst_offset > dst.impl->size || uint64_t(count) * 8 > dst.impl->size - dst_offset)
        err = "the results go past the end of the buffer";
    if (!err.empty()) return c.fail(err);
    Recording& rec = *impl->rec;
    use_textures(rec, {});
    std::vector<bool> written;
    {
        // The flags are copied under the lock, so the loop below works on a steady snapshot and
        // records its commands without holding the mutex.
        std::lock_guard lock(c.d.mu);
        written = set.impl->written;
    }
    // Queries never written resolve to 0.
    uint32_t i = first;
    // Splits the range into runs of queries with the same flag and records one command per run.
    // With first = 2, count = 4 and flags 1, 1, 0, 1, it copies queries 2 and 3 to dst_offset,
    // fills 8 bytes with zero at dst_offset + 16 and copies query 5 to dst_offset + 24. The split
    // is needed because WAIT_BIT on a query that is never written would not complete. A count of 0
    // records nothing.
    while (i < first + count) {
        uint32_t j = i;
        while (j < first + count && written[j] == written[i]) ++j;
        uint64_t at = dst_offset + uint64_t(i - first) * 8;
        if (written[i])
            vkCmdCopyQueryPoolResults(rec.slot.cb, set.impl->pool, i, j - i, dst.impl->buffer, at, 8,
                                      VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        else
            vkCmdFillBuffer(rec.slot.cb, dst.impl->buffer, at, uint64_t(j - i) * 8, 0);
        i = j;
    }
    rec.keep.push_back(set.impl);
    rec.keep.push_back(dst.impl);
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    Ctx c{*impl, *impl->device, "begin_render_pass"};
    RenderPass pass(this);
    if (!c.open()) {
        // Detaching the pass makes its end() do nothing. This matters most when the refusal came
        // from another pass being open: otherwise the destructor of this refused pass would end
        // the open one.
        pass.encoder_ = nullptr;
        return pass;
    }
    std::string err;
    std::optional<Extent3d> size;
    uint32_t samples = 0;
    // Checks one attachment, leaving any message in err. The first accepted attachment sets size
    // and samples, and later ones must match them; samples == 0 means none has been accepted yet.
    // The test color == ds catches both mismatches: a colour slot with a depth or stencil format,
    // and the depth-stencil slot with a colour format.
    auto attach = [&](const TextureView& v, bool color) -> bool {
        if (!v.valid() || v.impl->texture->device.get() != &c.d) {
            err = "an attachment is invalid, destroyed or of another device";
            return false;
        }
        const auto& td = v.impl->texture->desc;
        bool ds = has_stencil(td.format) || has_depth(td.format);
        if (!(td.usage & TEXTURE_RENDER_ATTACHMENT))
            err = "an attachment has no RENDER_ATTACHMENT usage";
        else if (color == ds)
            err = color ? "a colour attachment has a depth or stencil format"
                        : "the depth-stencil attachment has a colour format";
        else if (size && *size != td.size)
            err = "the attachments differ in size";
        else if (samples && samples != td.sample_count)
            err = "the attachments differ in sample count";
        if (!err.empty()) return false;
        size = td.size;
        samples = td.sample_count;
        return true;
    };
    if (desc.color_attachments.size() > c.d.limits.max_color_attachments)
        err = "more colour attachments than max_color_attachments";
    else if (desc.color_attachments.empty() && !desc.depth_stencil_attachment)
        err = "the pass has no attachment";
    for (auto& a : desc.color_attachments) {
        // Stops at the first error, including one set before the loop. The resolve checks below
        // read a.view's texture, so they rely on attach() having accepted that view.
        if (!err.empty() || !attach(a.view, true)) break;
        if (a.resolve_target) {
            const auto& r = *a.resolve_target;
            if (!r.valid() || r.impl->texture->device.get() != &c.d) {
                err = "a resolve target is invalid";
                break;
            }
            const auto& rd = r.impl->texture->desc;
            const auto& sd = a.view.impl->texture->desc;
            if (sd.sample_count == 1)
                err = "a resolve target is given for a single-sampled attachment";
            else if (rd.sample_count != 1)
                err = "a resolve target is multisampled";
            else if (rd.format != sd.format)
                err = "a resolve target's format differs";
            else if (rd.size != sd.size)
                err = "a resolve target's size differs";
            else if (!(rd.usage & TEXTURE_RENDER_ATTACHMENT))
                err = "a resolve target has no RENDER_ATTACHMENT usage";
            else if (!Adapter{c.d.adapter}.texture_format_features(rd.format).resolve)
                err = "the format cannot be resolved";
            if (!err.empty()) break;
        }
    }
    // The result can be ignored because a failure is left in err, which is tested below.
    if (err.empty() && desc.depth_stencil_attachment) attach(desc.depth_stencil_attachment->view, false);
    if (err.empty() && desc.timestamp_writes) {
        const auto& tw = *desc.timestamp_writes;
        if (!(c.d.features & FEATURE_TIMESTAMP_QUERY))
            err = "the device was not opened with TIMESTAMP_QUERY";
        else if (!tw.query_set.valid())
            err = "the timestamp query set is invalid";
        else if ((tw.beginning_of_pass_write_index &&
                  *tw.beginning_of_pass_write_index >= tw.query_set.count()) ||
                 (tw.end_of_pass_write_index && *tw.end_of_pass_write_index >= tw.query_set.count()))
            err = "a timestamp index is past the query set";
    }
    if (!err.empty()) {
        c.fail(err);
        pass.encoder_ = nullptr;
        return pass;
    }

    // No Vulkan command is recorded yet. The pass gathers its commands in a PassImpl and
    // record_pass() writes them all when it ends, because sampled textures and query resets must
    // be dealt with before rendering begins, and they are known only once all the commands are in.
    auto p = std::make_unique<PassImpl>();
    p->desc = desc;
    p->sample_count = samples;
    for (auto& a : desc.color_attachments) p->formats.push_back(a.view.impl->texture->desc.format);
    if (desc.depth_stencil_attachment)
        p->depth_stencil = desc.depth_stencil_attachment->view.impl->texture->desc.format;
    impl->pass = std::move(p);
    // From here until RenderPass::end(), open() refuses the encoder's other commands, so nothing
    // gets recorded ahead of the pass out of order.
    impl->in_pass = true;
    return pass;
}

namespace {

// Records a whole pass: the layouts of its attachments and sampled textures, the
// pass itself and its commands.
void record_pass(EncoderImpl& e, const PassImpl& p) {
    const RenderPassDescriptor& desc = p.desc;
    std::shared_ptr<QuerySetImpl> pass_end_query;
    uint32_t pass_end_index = 0;
    // begin_render_pass() has made sure that there is at least one attachment and that all have
    // the same size, so whichever is present gives the render area.
    Extent3d size_value = desc.color_attachments.empty()
                              ? desc.depth_stencil_attachment->view.impl->texture->desc.size
                              : desc.color_attachments[0].view.impl->texture->desc.size;
    const Extent3d* size = &size_value;
    Recording& rec = *e.rec;
    std::vector<std::pair<std::shared_ptr<TextureImpl>, VkImageLayout>> uses;
    for (auto& a : desc.color_attachments) {
        uses.push_back({a.view.impl->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        if (a.resolve_target)
            uses.push_back({a.resolve_target->impl->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    if (desc.depth_stencil_attachment)
        uses.push_back({desc.depth_stencil_attachment->view.impl->texture,
                        VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL});
    // Attachments cleared by the pass, and resolve targets, are written whole:
    // their first use in this recording needs no zeroing before it.
    std::vector<std::shared_ptr<TextureImpl>> whole;
    for (auto& a : desc.color_attachments) {
        if (a.load == LoadOp::Clear) whole.push_back(a.view.impl->texture);
        if (a.resolve_target) whole.push_back(a.resolve_target->impl->texture);
    }
    // A depth-stencil texture counts as written whole only if every aspect is cleared; loading one
    // of them would still need its earlier content.
    if (desc.depth_stencil_attachment && desc.depth_stencil_attachment->stencil_load == LoadOp::Clear &&
        (desc.depth_stencil_attachment->depth_load == LoadOp::Clear ||
         !has_depth(desc.depth_stencil_attachment->view.impl->texture->desc.format)))
        whole.push_back(desc.depth_stencil_attachment->view.impl->texture);
    // Textures this recording has already used are dropped, since only a first use matters here.
    // This must run before use_textures(), which adds the pass's textures to rec.textures and
    // would make them all look already used.
    std::erase_if(whole, [&](const std::shared_ptr<TextureImpl>& t) {
        return std::any_of(rec.textures.begin(), rec.textures.end(),
                           [&](const TextureUse& u) { return u.texture == t; });
    });
    // A texture is added only if it is not yet in the list, which also covers one sampled several
    // times. An attachment therefore keeps its attachment layout instead of being listed twice
    // with two layouts.
    for (auto& t : p.sampled)
        if (std::none_of(uses.begin(), uses.end(), [&](auto& u) { return u.first == t; }))
            uses.push_back({t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    use_textures(rec, uses);
    for (auto& u : rec.textures)
        if (std::find(whole.begin(), whole.end(), u.texture) != whole.end()) u.overwritten = true;
    // Queries written inside the pass are reset before it (Vulkan allows no reset inside).
    for (const auto& c : p.commands)
        if (c.kind == PassCommand::Kind::Timestamp) vkCmdResetQueryPool(rec.slot.cb, c.query->pool, c.a, 1);
    for (const auto& q : p.queries) rec.keep.push_back(q);
    if (desc.timestamp_writes) {
        auto& q = *desc.timestamp_writes->query_set.impl;
        // The end query is reset now but written after vkCmdEndRendering, so its set and index are
        // remembered. The beginning query is reset and written at once, just before rendering
        // starts.
        if (auto i = desc.timestamp_writes->end_of_pass_write_index)
            vkCmdResetQueryPool(rec.slot.cb, q.pool, *i, 1);
        if (auto i = desc.timestamp_writes->beginning_of_pass_write_index) timestamp(rec, q, *i, true);
        if (desc.timestamp_writes->end_of_pass_write_index) {
            pass_end_query = desc.timestamp_writes->query_set.impl;
            pass_end_index = *desc.timestamp_writes->end_of_pass_write_index;
        }
        rec.keep.push_back(desc.timestamp_writes->query_set.impl);
    }

    std::vector<VkRenderingAttachmentInfo> colors;
    for (auto& a : desc.color_attachments) {
        VkRenderingAttachmentInfo ai{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        ai.imageView = a.view.impl->handle();
        // The PassImpl is destroyed when RenderPass::end() returns, so the recording needs its own
        // reference to each view whose handle it uses.
        rec.keep.push_back(a.view.impl);
        ai.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        if (a.resolve_target) {
            ai.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            ai.resolveImageView = a.resolve_target->impl->handle();
            rec.keep.push_back(a.resolve_target->impl);
            ai.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        // Anything that is not Clear loads the earlier content; the clear value below is then
        // ignored by Vulkan.
        ai.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        ai.storeOp =
            a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        ai.clearValue.color.float32[0] = float(a.clear_value.r);
        ai.clearValue.color.float32[1] = float(a.clear_value.g);
        ai.clearValue.color.float32[2] = float(a.clear_value.b);
        ai.clearValue.color.float32[3] = float(a.clear_value.a);
        colors.push_back(ai);
    }
    // Declared outside the branch because ri only points at them: they must live until
    // vkCmdBeginRendering. For the same reason colors must not grow once ri.pColorAttachments is
    // set.
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {size->width, size->height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = static_cast<uint32_t>(colors.size());
    ri.pColorAttachments = colors.data();
    if (desc.depth_stencil_attachment) {
        const auto& ds = *desc.depth_stencil_attachment;
        const auto& t = *ds.view.impl->texture;
        rec.keep.push_back(ds.view.impl);
        // The aspects of the image decide which of the two pointers is set; the other stays null,
        // which tells Vulkan that there is no such attachment. A combined format uses the same
        // view for both.
        if (t.aspects & VK_IMAGE_ASPECT_STENCIL_BIT) {
            stencil.imageView = ds.view.impl->handle();
            stencil.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            stencil.loadOp =
                ds.stencil_load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
            stencil.storeOp = ds.stencil_store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                                 : VK_ATTACHMENT_STORE_OP_DONT_CARE;
            stencil.clearValue.depthStencil.stencil = ds.stencil_clear_value;
            ri.pStencilAttachment = &stencil;
        }
        if (t.aspects & VK_IMAGE_ASPECT_DEPTH_BIT) {
            depth.imageView = ds.view.impl->handle();
            depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            depth.loadOp =
                ds.depth_load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
            // Depth is always stored, while the stencil follows its own store setting.
            depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            depth.clearValue.depthStencil.depth = ds.depth_clear_value;
            ri.pDepthAttachment = &depth;
        }
    }
    vkCmdBeginRendering(rec.slot.cb, &ri);
    VkCommandBuffer cb = rec.slot.cb;
    // As in WebGPU, a pass starts with the stencil reference 0 (Vulkan leaves it unset).
    if (ri.pStencilAttachment) vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    bool viewport_set = false, scissor_set = false;
    // Replays the gathered commands in order. The fields a to d are shared between kinds and
    // change meaning with each: a set index for BindGroup, a binding slot for VertexBuffer, a
    // query index for Timestamp, counts and first elements for draws.
    for (const auto& c : p.commands) {
        switch (c.kind) {
            case PassCommand::Kind::Pipeline:
                vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, c.pipeline);
                // A pipeline command with a nonzero a gets a viewport and a scissor covering the
                // whole attachment, until the pass sets its own. The flags keep a later pipeline
                // change from overwriting the caller's values.
                if (c.a && !viewport_set) {
                    // WebGPU's clip space has y up: the viewport is flipped (origin at the
                    // bottom edge, negative height) so that y = +1 is the top row.
                    VkViewport vp{0, float(size->height), float(size->width), -float(size->height), 0, 1};
                    vkCmdSetViewport(cb, 0, 1, &vp);
                }
                if (c.a && !scissor_set) {
                    VkRect2D sc{{0, 0}, {size->width, size->height}};
                    vkCmdSetScissor(cb, 0, 1, &sc);
                }
                break;
            case PassCommand::Kind::Viewport: {
                // The same flip as above: y moves to the bottom edge and the height turns
                // negative. A rect with y = 10 and height 100 becomes y = 110 and height -100.
                VkViewport vp{c.rect[0], c.rect[1] + c.rect[3], c.rect[2], -c.rect[3], c.rect[4], c.rect[5]};
                vkCmdSetViewport(cb, 0, 1, &vp);
                viewport_set = true;
                break;
            }
            case PassCommand::Kind::Scissor: {
                // Clamped to the attachment, as Vulkan asks.
                uint32_t x = std::min(c.a, size->width), y = std::min(c.b, size->height);
                // The origin is clamped first, so the subtractions cannot wrap. On an 800x600
                // attachment, x = 700 with width 200 gives width 100, and x = 900 gives x = 800
                // with width 0, which draws nothing.
                VkRect2D sc{{int32_t(x), int32_t(y)},
                            {std::min(c.c, size->width - x), std::min(c.d, size->height - y)}};
                vkCmdSetScissor(cb, 0, 1, &sc);
                scissor_set = true;
                break;
            }
            case PassCommand::Kind::BindGroup:
                vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, c.layout, c.a, 1, &c.set, 0,
                                        nullptr);
                break;
            case PassCommand::Kind::VertexBuffer:
                vkCmdBindVertexBuffers(cb, c.a, 1, &c.buffer, &c.offset);
                break;
            case PassCommand::Kind::IndexBuffer:
                vkCmdBindIndexBuffer(cb, c.buffer, c.offset, c.index_type);
                break;
            case PassCommand::Kind::StencilReference:
                vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, c.a);
                break;
            case PassCommand::Kind::Draw: vkCmdDraw(cb, c.a, c.b, c.c, c.d); break;
            case PassCommand::Kind::DrawIndexed:
                // The vertex offset has its own field because Vulkan takes it as a signed number,
                // while a to d are passed as unsigned ones.
                vkCmdDrawIndexed(cb, c.a, c.b, c.c, c.base_vertex, c.d);
                break;
            case PassCommand::Kind::Timestamp: timestamp(rec, *c.query, c.a, false); break;
        }
    }
    vkCmdEndRendering(cb);
    if (pass_end_query) timestamp(rec, *pass_end_query, pass_end_index, false);
}

}  // namespace

// The source is emptied so that one handle alone ends the pass; otherwise the moved-from object's
// destructor would end it early.
RenderPass::RenderPass(RenderPass&& o) noexcept : encoder_(o.encoder_) { o.encoder_ = nullptr; }
RenderPass::~RenderPass() { end(); }

// Can be called more than once: encoder_ is cleared on the first call, so the destructor after an
// explicit end() does nothing. The pass reaches the encoder through the CommandEncoder it was
// begun on, so that object must outlive it.
void RenderPass::end() {
    if (!encoder_) return;
    auto& e = *encoder_->impl;
    encoder_ = nullptr;
    if (!e.in_pass) return;
    // Cleared even for a spoilt encoder, whose commands are then dropped unrecorded, so that
    // finish() does not also complain about an open pass.
    e.in_pass = false;
    auto p = std::move(e.pass);
    if (!e.error && p) record_pass(e, *p);
}

// Always returns a handle with an impl, so a failure shows in valid() rather than as a null. A
// second call returns one with no recording.
CommandBuffer CommandEncoder::finish() {
    auto cb = std::make_shared<CommandBufferImpl>();
    cb->device = impl->device;
    if (impl->finished) {
        impl->device->validation("In CommandEncoder::finish: the encoder is finished");
        return CommandBuffer{cb};
    }
    impl->finished = true;
    if (impl->in_pass) {
        // Besides making the command buffer invalid, this keeps a later RenderPass::end() from
        // calling record_pass(), which would use the recording moved away below.
        impl->error = true;
        impl->device->validation("In CommandEncoder::finish '" + impl->label + "': a pass is open");
    }
    // The recording moves over even when the encoder is spoilt; the command buffer's destructor
    // then hands its slot and staging chunks back.
    cb->rec = std::move(impl->rec);
    cb->ok = !impl->error;
    return CommandBuffer{cb};
}

}  // namespace vindle::gpu
