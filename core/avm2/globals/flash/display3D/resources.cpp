// The natives of flash.display3D.IndexBuffer3D, VertexBuffer3D and Program3D:
// uploads into the renderer context that made the object, and the script
// errors of a refused AGAL program.

#include <cstring>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/byte_array_error.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/error_messages.hpp"
#include "core/avm2/globals/flash/display3D/stage3d_natives.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "render/agal_error.hpp"
#include "render/backend.hpp"

namespace vindle::avm2::globals::flash::display3D {

using namespace stage3d_natives;
using render::Context3DCommand;
using K = render::Context3DCommandKind;

namespace {

// Turns script uploads of indices, vertices and AGAL shader pairs into work for a render context.
// Each native finds its receiver's record, checks its data argument, copies the script's data into
// local byte vectors and passes views of them on. A receiver without a record, or an object
// without a context, uploads nothing. Buffers go out as commands. A program goes through
// upload_shaders, and agal_error turns its refusal into a numbered script error, reading an
// out-of-range register from the same shader bytes.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

// `count` bytes of a byte array from `offset`; EOFError 2030 when it holds fewer.
Result<std::vector<uint8_t>> byte_range(Activation& activation, const ByteArrayObjectData& data,
                                        uint32_t offset, uint64_t count) {
    auto storage = data.storage();
    const std::span<const uint8_t> bytes = storage->bytes();
    // The offset is tested first so that the subtraction cannot wrap below zero. With 10 bytes and
    // offset 4, a count of 6 passes and 7 fails; an offset equal to the size passes only with a
    // count of 0.
    if (offset > bytes.size() || bytes.size() - offset < count)
        return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
    const auto from = bytes.subspan(offset, static_cast<size_t>(count));
    // The result is a copy, so the caller can use it after the storage handle here is gone.
    return std::vector<uint8_t>(from.begin(), from.end());
}

void upload_index_buffer_data(IndexBuffer3DObjectData& buffer, std::span<const uint8_t> bytes,
                              uint32_t start) {
    Context3DObjectData* context = buffer.context_data();
    // An upload to a buffer without a context or a renderer handle is dropped silently; the script
    // sees a normal return.
    if (context == nullptr || !buffer.handle) return;
    Context3DCommand c;
    c.kind = K::UploadIndexBufferData;
    c.index_buffer = buffer.handle.get();
    c.start = start;
    // The command holds only a view. The vector behind it belongs to the calling native and lives
    // until this function returns.
    c.bytes = bytes;
    context->with_context([&](render::Context3D& rc) { rc.process_command(c); });
}

void upload_vertex_buffer_data(VertexBuffer3DObjectData& buffer, std::span<const uint8_t> bytes,
                               uint32_t start) {
    Context3DObjectData* context = buffer.context_data();
    if (context == nullptr) return;
    Context3DCommand c;
    c.kind = K::UploadVertexBufferData;
    c.vertex_buffer = buffer.handle;
    // The start goes on unscaled, counted in vertices, with the number of 32-bit values per vertex
    // beside it to give the stride.
    c.start = start;
    c.data32_per_vertex = buffer.values_per_vertex;
    c.bytes = bytes;
    context->with_context([&](render::Context3D& rc) { rc.process_command(c); });
}

// Where a refusal points in the program: "source operand N" or "destination operand".
std::string operand_text(uint8_t operand) {
    return operand == 0 ? std::string("destination operand") : "source operand " + std::to_string(operand);
}

// The refused register of a RegisterOutOfRange refusal, read from the program's
// bytes (the token is counted from 1 after the 7-byte header; operand 0 is the
// destination, 1 and 2 the sources, 3 an index register, 4 a tex sampler):
// its register type and the operand it belongs to.
struct RefusedRegister {
    // Type 2 is a temporary register in the order listed in agal_error, and stays the answer when
    // the token cannot be read.
    uint32_t type = 2;
    uint8_t operand = 0;
};
RefusedRegister refused_register(std::span<const uint8_t> code, const render::agal::AgalError& e) {
    RefusedRegister r{2, e.operand};
    // A token takes 24 bytes: 4 of opcode, 4 of destination, then 8 for each source. Token 3
    // starts at 7 + 2 * 24 = 55, so the program must hold at least 79 bytes for it to be read.
    const size_t at = 7 + (e.token == 0 ? 0 : e.token - 1) * 24;
    // This test must stay ahead of the reads below, which index up to byte 21 of the token without
    // further checks.
    if (e.token == 0 || code.size() < at + 24) return r;
    const uint8_t* t = code.data() + at;
    switch (e.operand) {
        case 0: r.type = t[7] & 0x0Fu; break;       // destination: bits 24-27
        case 1: r.type = t[8 + 4] & 0x0Fu; break;   // source A: bits 32-35
        case 2: r.type = t[16 + 4] & 0x0Fu; break;  // source B
        case 3: {                                   // the index register of an indirect source: bits 40-43
            // The top bit of a source's last byte marks it as indirect. If it is set in byte 15,
            // the index register's type comes from byte 13 and the refusal is put on source 1;
            // otherwise from byte 21 and on source 2.
            const bool a_indirect = (t[8 + 7] & 0x80u) != 0;
            r.type = t[(a_indirect ? 8 : 16) + 5] & 0x0Fu;
            r.operand = a_indirect ? 1 : 2;
            break;
        }
        case 4:  // the sampler of tex, source B
            // The type is set rather than read: 5 is the sampler's place in the id table, so this
            // case ends up as error 3656.
            r.type = 5;
            r.operand = 2;
            break;
        default: break;
    }
    return r;
}

// Picks the message id by the kind of refusal and fills in the shader type, operand and token. An
// empty program, a bad header and a read error become ArgumentErrors; the other kinds go through
// avm2::error. Both programs are passed because only the RegisterOutOfRange case needs to look at
// the bytes, and it chooses between them by shader type.
Error agal_error(Activation& activation, const render::agal::AgalError& e, std::span<const uint8_t> vertex,
                 std::span<const uint8_t> fragment) {
    using AK = render::agal::AgalErrorKind;
    const std::string type(render::agal::to_string(e.shader_type));
    const std::string token = std::to_string(e.token);
    const std::string source = operand_text(e.operand);
    const std::string destination = "destination operand";
    auto err = [&](std::string message, uint32_t id) {
        return Error::from_error_object(avm2::error(activation, message, id));
    };
    switch (e.kind) {
        case AK::EmptyProgram:
            return Error::from_error_object(argument_error(activation, error_message<3615>(""), 3615));
        case AK::InvalidHeader:
        case AK::ReadError:
            return Error::from_error_object(argument_error(activation, error_message<3612>(), 3612));
        case AK::InvalidShaderType:
        case AK::InvalidVersion: return err(error_message<3615>("fragment"), 3615);
        case AK::InvalidOpcode: return err(error_message<3620>(type, std::to_string(e.value), token), 3620);
        case AK::FragmentRegisterAsSource: return err(error_message<3749>(type, source, token), 3749);
        case AK::IndirectNotAllowed: return err(error_message<3639>(type, source, token), 3639);
        case AK::IndirectOnlyIntoConstants: return err(error_message<3640>(type, source, token), 3640);
        case AK::ReadOutputRegister: return err(error_message<3646>(type, source, token), 3646);
        case AK::SamplerRegisterAsSource: return err(error_message<3638>(type, source, token), 3638);
        case AK::SamplerConfigMismatch: return err(error_message<3696>(type, "", token), 3696);
        case AK::WriteAttributeRegister: return err(error_message<3651>(type, destination, token), 3651);
        case AK::WriteConstantRegister: return err(error_message<3652>(type, destination, token), 3652);
        case AK::WriteFragmentRegister: return err(error_message<3749>(type, destination, token), 3749);
        case AK::WriteSamplerRegister: return err(error_message<3649>(type, destination, token), 3649);
        // The refusals of our own checks.
        case AK::InvalidFieldValue: {
            const std::string value = std::to_string(e.value);
            // The field name selects the message. A field other than these four gets 3655, which
            // carries no value.
            if (e.field == "dimension") return err(error_message<3664>(type, source, token, value), 3664);
            if (e.field == "filter") return err(error_message<3665>(type, source, token, value), 3665);
            if (e.field == "mipmap") return err(error_message<3666>(type, source, token, value), 3666);
            if (e.field == "wrapping") return err(error_message<3667>(type, source, token, value), 3667);
            return err(error_message<3655>(type, source, token), 3655);
        }
        case AK::RegisterOutOfRange: {
            // By register type: attribute, constant, temporary, output, varying, sampler, depth.
            static constexpr std::array<uint32_t, 7> IDS = {3658, 3659, 3661, 3660, 3657, 3656, 3749};
            const auto& code = e.shader_type == render::agal::ShaderType::Vertex ? vertex : fragment;
            const RefusedRegister reg = refused_register(code, e);
            // The type is a 4-bit number, so it can reach 15 while the table has 7 entries. Type 1
            // gives 3659; types 7 to 15 give 3655.
            const uint32_t id = reg.type < IDS.size() ? IDS[reg.type] : 3655;
            // The operand comes from reg, not from e: operands 3 and 4 have by now been mapped to
            // the source they belong to, so a refused sampler reads as "source operand 2".
            const std::array<std::string, 3> values = {type, operand_text(reg.operand), token};
            // The id is known only at run time here, so the error_message template, which takes it
            // at compile time, cannot be used. An id added to the table needs a message, since the
            // result is dereferenced directly.
            const auto raw = raw_error_message(id);
            return err(format_error_message_internal(id, *raw, values), id);
        }
        case AK::FragmentOnlyOpcode:
            return err(error_message<3622>(type, std::to_string(e.value), token), 3622);
        case AK::WriteVaryingRegister: return err(error_message<3650>(type, destination, token), 3650);
        case AK::ReadAttributeRegister: return err(error_message<3645>(type, source, token), 3645);
    }
    // Reached only by a kind without a case above. The switch has no default, which lets compiler
    // warnings point out a newly added kind.
    return err(error_message<3615>(type), 3615);
}

}  // namespace

namespace index_buffer3d {

// Packs a Vector's elements as 16-bit indices. The arguments are the vector, the first index to
// replace and the number of indices.
Result<Value> upload_from_vector(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* buffer = record_of<IndexBuffer3DObjectData>(receiver);
    if (buffer == nullptr) return Value::undefined();
    auto* vector = record_of<VectorObjectData>(arg(args, 0));
    if (vector == nullptr) return fail(make_error_2007(activation, "data"));
    const uint32_t start = u32_arg(args, 1), count = u32_arg(args, 2);
    buffer->count = count;
    std::vector<uint8_t> bytes;
    {
        auto storage = vector->storage();
        const std::span<const Value> elements = storage->elements();
        // A vector shorter than the count is not an error, unlike a short byte array: asking for 6
        // indices from 4 elements sends 4, which is 8 bytes.
        const size_t n = std::min<size_t>(count, elements.size());
        bytes.reserve(n * 2);
        for (size_t i = 0; i < n; ++i) {
            const Value& e = elements[i];
            // Non-integer values are wrapped to 32 bits first. Only the low 16 bits are then kept,
            // low byte first: 258 becomes the bytes 2, 1 and 65537 becomes index 1.
            const uint32_t v = e.kind() == Value::Kind::Integer ? static_cast<uint32_t>(e.as_integer())
                                                                : wrapping_u32(e.as_f64());
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    upload_index_buffer_data(*buffer, bytes, start);
    return Value::undefined();
}

Result<Value> upload_from_byte_array(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* buffer = record_of<IndexBuffer3DObjectData>(receiver);
    if (buffer == nullptr) return Value::undefined();
    auto* data = record_of<ByteArrayObjectData>(arg(args, 0));
    if (data == nullptr) return fail(make_error_2007(activation, "byteArray"));
    const uint32_t offset = u32_arg(args, 1), start = u32_arg(args, 2), count = u32_arg(args, 3);
    // An index is 2 bytes. The product is taken in 64 bits, because a count of 2147483648 would
    // double to 0 in 32 bits and pass the range check.
    auto bytes = VINDLE_TRY(byte_range(activation, *data, offset, uint64_t{count} * 2));
    upload_index_buffer_data(*buffer, bytes, start);
    return Value::undefined();
}

}  // namespace index_buffer3d

namespace vertex_buffer3d {

Result<Value> upload_from_vector(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* buffer = record_of<VertexBuffer3DObjectData>(receiver);
    if (buffer == nullptr) return Value::undefined();
    auto* vector = record_of<VectorObjectData>(arg(args, 0));
    if (vector == nullptr) return fail(make_error_2007(activation, "data"));
    const uint32_t start = u32_arg(args, 1), vertices = u32_arg(args, 2);
    // Widened before multiplying, so a huge vertex count cannot wrap to a small one. The count is
    // in values: 3 vertices of 5 values want 15 elements.
    const uint64_t wanted = uint64_t{vertices} * buffer->values_per_vertex;
    std::vector<uint8_t> bytes;
    {
        auto storage = vector->storage();
        const std::span<const Value> elements = storage->elements();
        // Clamped to the vector's length, so a short vector sends what it has, even if that ends
        // in the middle of a vertex.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, elements.size()));
        bytes.reserve(n * 4);
        for (size_t i = 0; i < n; ++i) {
            const float f = static_cast<float>(elements[i].as_f64());
            uint32_t word = 0;
            // The float's bits are copied unchanged and written low byte first whatever the host's
            // byte order: 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
            std::memcpy(&word, &f, 4);
            put_u32(bytes, word);
        }
    }
    upload_vertex_buffer_data(*buffer, bytes, start);
    return Value::undefined();
}

Result<Value> upload_from_byte_array(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* buffer = record_of<VertexBuffer3DObjectData>(receiver);
    if (buffer == nullptr) return Value::undefined();
    auto* data = record_of<ByteArrayObjectData>(arg(args, 0));
    if (data == nullptr) return fail(make_error_2007(activation, "data"));
    const uint32_t offset = u32_arg(args, 1), start = u32_arg(args, 2), vertices = u32_arg(args, 3);
    // Here the bytes are taken as they are, 4 per value, with no conversion: 3 vertices of 5
    // values need 60 bytes from the offset on, or the call fails with the end-of-file error.
    auto bytes =
        VINDLE_TRY(byte_range(activation, *data, offset, uint64_t{vertices} * buffer->values_per_vertex * 4));
    upload_vertex_buffer_data(*buffer, bytes, start);
    return Value::undefined();
}

}  // namespace vertex_buffer3d

namespace program3d {

// Copies both programs out of their byte arrays and offers them to the context. The arguments are
// checked in order, so with both missing the error names source_vertex, and the checks come before
// the test for a context.
Result<Value> upload(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* program = record_of<Program3DObjectData>(receiver);
    if (program == nullptr) return Value::undefined();
    auto* vertex_object = record_of<ByteArrayObjectData>(arg(args, 0));
    if (vertex_object == nullptr) return fail(make_error_2007(activation, "source_vertex"));
    std::vector<uint8_t> vertex;
    {
        // The copy ends with this block, so the storage handle is released before the renderer is
        // called.
        auto storage = vertex_object->storage();
        vertex.assign(storage->bytes().begin(), storage->bytes().end());
    }
    auto* fragment_object = record_of<ByteArrayObjectData>(arg(args, 1));
    if (fragment_object == nullptr) return fail(make_error_2007(activation, "source_fragment"));
    std::vector<uint8_t> fragment;
    {
        auto storage = fragment_object->storage();
        fragment.assign(storage->bytes().begin(), storage->bytes().end());
    }
    Context3DObjectData* context = program->context_data();
    if (context == nullptr) return Value::undefined();
    auto uploaded = context->with_context(
        [&](render::Context3D& c) { return c.upload_shaders(program->cell, vertex, fragment); });
    // The vectors must still be alive here, since agal_error may read the refused token from them.
    if (!uploaded) return fail(agal_error(activation, uploaded.error(), vertex, fragment));
    return Value::undefined();
}

}  // namespace program3d

}  // namespace vindle::avm2::globals::flash::display3D
