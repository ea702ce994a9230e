// The natives of flash.net.Socket (lenient: a receiver of another kind does
// nothing) and XMLSocket's domain. Reads take from the front of the socket's
// read buffer and leave it untouched when too few bytes have arrived; writes
// append to its write buffer, which `flush` hands to the connection.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/byte_array_error.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/utils/byte_array_text.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/socket_object.hpp"
#include "core/context.hpp"
#include "core/socket/socket.hpp"
#include "lso/amf0.hpp"
#include "lso/amf3.hpp"
#include "url/url.hpp"

namespace vindle::avm2::globals::flash::net {

namespace {

using common::ByteArrayError;
namespace bat = utils::byte_array;
using bat::TextEncoding;

// Missing arguments read as undefined, so the natives below can index without checking the count.
Value socket_arg(std::span<const Value> args, size_t i) {
    return i < args.size() ? args[i] : Value::undefined();
}

// A non-object is fatal, while an object of another kind gives null, which callers turn into an
// undefined result.
SocketObjectData* socket_of(Value receiver) {
    if (!receiver.is_object()) fatal("Socket native called on a non-object");
    return receiver.as_object().as<SocketObjectData>();
}

// Holding a handle is not enough: the player's sockets must still contain it and report it
// connected. `contains` is asked first so that `is_connected` is not called for a handle they no
// longer know.
bool is_connected(Activation& activation, const SocketObjectData& s) {
    UpdateContext* ctx = activation.context;
    return s.handle && ctx != nullptr && ctx->sockets != nullptr && ctx->sockets->contains(*s.handle) &&
           ctx->sockets->is_connected(*s.handle);
}

// Success also proves that the context, its sockets and the handle are set. `close` and `flush`
// rely on this when they dereference the three without a test of their own.
Result<void> check_connected(Activation& activation, const SocketObjectData& s) {
    if (!is_connected(activation, s))
        return fail(make_error_no_args_runtime(activation, 2002, avm2::io_error));
    return {};
}

// The socket of a native that needs a connection, or null (do nothing).
#define VINDLE_CONNECTED_SOCKET(name, receiver)     \
    SocketObjectData* name = socket_of(receiver);   \
    if (name == nullptr) return Value::undefined(); \
    VINDLE_TRY_VOID(check_connected(activation, *name))

// Makes a script string from UTF-8 text, for the short names and hosts returned below.
Value socket_text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

// A String argument as UTF-8; null reads "null".
std::string utf8_arg(Activation& activation, const Value& v) {
    // A string argument is taken as it is. Other values go through script conversion, and a
    // conversion that fails yields an empty string instead of an error.
    if (v.kind() == Value::Kind::String) return v.as_string().to_utf8();
    if (v.is_nullish()) return "null";
    auto s = v.coerce_to_string(activation);
    return s ? s->to_utf8() : std::string();
}

// Integers keep their bit pattern, so -1 becomes 4294967295; other values go through their double.
uint32_t u32_of(const Value& v) {
    return v.kind() == Value::Kind::Integer ? static_cast<uint32_t>(v.as_integer())
                                            : wrapping_u32(v.as_f64());
}

// `n` bytes from the front, or EOFError 2030 with nothing taken.
Result<std::vector<uint8_t>> take(Activation& activation, SocketObjectData& s, size_t n) {
    // The bytes are copied into a vector of their own, so the result does not depend on what
    // happens to the read buffer later.
    auto bytes = s.read_buffer().read_bytes(n);
    if (!bytes) return fail(to_avm(activation, bytes.error()));
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

// Drops a leading UTF-8 byte-order mark, then ends the text at the first zero byte. EF BB BF 41 00
// 42 gives "A"; the bytes after the zero are lost to the script, since the caller has already
// taken them from the buffer.
Value utf8_text(Activation& activation, std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3);
    // An empty span may have no data pointer, which memchr must not see.
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    // The distance from the start of the span is the length kept, so a zero in first place gives
    // an empty string.
    if (zero != nullptr) bytes = bytes.first(static_cast<const uint8_t*>(zero) - bytes.data());
    return Value::string(common::AvmString::new_utf8_bytes(activation.gc(), bytes));
}

// Turns a buffer read into a script value or its script error. uint32_t has its own branch because
// values above 2147483647 do not fit int32_t: 0xFFFFFFFF would come out as -1. The 8- and 16-bit
// types fit and share the last branch.
template <class T>
Result<Value> number_result(Activation& activation, std::expected<T, ByteArrayError> r) {
    if (!r) return fail(to_avm(activation, r.error()));
    if constexpr (std::is_floating_point_v<T>)
        return Value::number(static_cast<double>(*r));
    else if constexpr (std::is_same_v<T, uint32_t>)
        return Value::from_u32(*r);
    else
        return Value::integer(static_cast<int32_t>(*r));
}

// The common end of the write natives: undefined on success, the buffer's error turned into a
// script error otherwise.
Result<Value> appended(Activation& activation, std::expected<void, ByteArrayError> r) {
    if (!r) return fail(to_avm(activation, r.error()));
    return Value::undefined();
}

// Writes go to the end of the write buffer.
common::ByteArrayStorage& out(SocketObjectData& s) {
    // The position is moved to the end before each write, so bytes waiting for `flush` are not
    // overwritten wherever it stood.
    auto& w = s.write_buffer();
    w.set_position(w.len());
    return w;
}

}  // namespace

namespace socket {

// Starts a connection and keeps its handle. It does not go through the connected check, since this
// is the call that makes a connection.
Result<Value> connect(Activation& activation, Value receiver, std::span<const Value> args) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    std::string host = utf8_arg(activation, socket_arg(args, 0));
    const Value port_value = socket_arg(args, 1);
    // The port stays a signed 32-bit number until the range check. Narrowed first, 65536 would
    // turn into 0 and -1 into 65535, and both would pass; here they raise error 2003, while 0 and
    // 65535 are accepted.
    const int32_t port = port_value.kind() == Value::Kind::Integer ? port_value.as_integer()
                                                                   : wrapping_i32(port_value.as_f64());
    if (port < 0 || port > 65535)
        return fail(make_error_no_args_runtime(activation, 2003, avm2::security_error));
    // The host ends at its first NUL: "a.com", NUL, "x" connects to "a.com".
    if (auto nul = host.find('\0'); nul != std::string::npos) host.resize(nul);
    UpdateContext* ctx = activation.context;
    if (ctx == nullptr || ctx->sockets == nullptr) return Value::undefined();
    // The receiver and the hooks go along with the request, as does the handle of an earlier
    // connection, if there is one. The timeout is read at this moment, so a later change to it has
    // no part in this call.
    const SocketHandle h =
        ctx->sockets->connect(*ctx, receiver.as_object().gc_object(), &avm2_socket_hooks(), std::move(host),
                              static_cast<uint16_t>(port), std::chrono::milliseconds(s->timeout), s->handle);
    // From here on the connected check and the natives that use it refer to the new connection.
    s->handle = h;
    return Value::undefined();
}

// Raises error 2002 when there is no connection, so closing twice is an error the second time if
// the first has taken effect. The handle is not cleared here; is_connected asks the player's
// sockets about it.
Result<Value> close(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    activation.context->sockets->close(*activation.context, *s->handle);
    return Value::undefined();
}

// Moves the pending bytes out of the write buffer and hands them to the connection. Until this
// runs, the write natives have changed nothing but the buffer.
Result<Value> flush(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    common::ByteArrayBytes taken = s->write_buffer().take_bytes();
    // The buffer's bytes are gone, so the old position would lie past its end.
    s->write_buffer().set_position(0);
    activation.context->sockets->send(*s->handle, std::vector<uint8_t>(taken.begin(), taken.end()));
    return Value::undefined();
}

// Like the other property natives, this works without a connection; only the receiver's kind
// matters.
Result<Value> get_timeout(Activation&, Value receiver, std::span<const Value>) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    return Value::from_u32(s->timeout);
}

Result<Value> set_timeout(Activation&, Value receiver, std::span<const Value> args) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    const uint32_t v = u32_of(socket_arg(args, 0));
    // 250 is the floor: 0 and 100 are stored as 250, 251 stays 251. `connect` uses the value as
    // milliseconds.
    s->timeout = v <= 250 ? 250 : v;
    return Value::undefined();
}

// Reports the same test that the connected natives raise error 2002 on, but as a boolean.
Result<Value> get_connected(Activation& activation, Value receiver, std::span<const Value>) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    return Value::boolean(is_connected(activation, *s));
}

// Needs no connection, unlike the reads: bytes still in the buffer are counted after the
// connection has ended, though reading them then raises error 2002.
Result<Value> get_bytes_available(Activation&, Value receiver, std::span<const Value>) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    return Value::from_u32(static_cast<uint32_t>(s->bytes_available()));
}

Result<Value> get_endian(Activation& activation, Value receiver, std::span<const Value>) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    return socket_text(activation, s->endian() == common::Endian::Big ? "bigEndian" : "littleEndian");
}

Result<Value> set_endian(Activation& activation, Value receiver, std::span<const Value> args) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    // The comparison below is exact, so "BigEndian" raises error 2008, and so does null, which
    // reads as "null". The old order stays in place on an error.
    const std::string name = utf8_arg(activation, socket_arg(args, 0));
    if (name == "bigEndian")
        s->set_endian(common::Endian::Big);
    else if (name == "littleEndian")
        s->set_endian(common::Endian::Little);
    else
        return fail(make_error_2008(activation, "endian"));
    return Value::undefined();
}

Result<Value> get_object_encoding(Activation&, Value receiver, std::span<const Value>) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    // Scripts see the numbers 0 and 3, the same two that the setter accepts.
    return Value::integer(s->object_encoding == lso::AMFVersion::AMF0 ? 0 : 3);
}

Result<Value> set_object_encoding(Activation& activation, Value receiver, std::span<const Value> args) {
    SocketObjectData* s = socket_of(receiver);
    if (s == nullptr) return Value::undefined();
    // Any number but 0 and 3 raises error 2008 and leaves the encoding as it was. The choice
    // governs read_object and write_object; the other reads and writes do not look at it.
    const uint32_t v = u32_of(socket_arg(args, 0));
    if (v == 0)
        s->object_encoding = lso::AMFVersion::AMF0;
    else if (v == 3)
        s->object_encoding = lso::AMFVersion::AMF3;
    else
        return fail(make_error_2008(activation, "objectEncoding"));
    return Value::undefined();
}

// Takes one byte, and any value other than 0 is true, not just the 1 that write_boolean sends.
Result<Value> read_boolean(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    auto b = s->read_buffer().read_u8();
    if (!b) return fail(to_avm(activation, b.error()));
    return Value::boolean(*b != 0);
}
Result<Value> read_byte(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Signed: the byte 0xFF reads as -1, while read_unsigned_byte gives 255.
    return number_result(activation, s->read_buffer().read_i8());
}
Result<Value> read_unsigned_byte(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    return number_result(activation, s->read_buffer().read_u8());
}
Result<Value> read_short(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Signed 16 bits: 0xFFFE reads as -2, while read_unsigned_short gives 65534.
    return number_result(activation, s->read_buffer().read_i16());
}
Result<Value> read_unsigned_short(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    return number_result(activation, s->read_buffer().read_u16());
}
Result<Value> read_int(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    return number_result(activation, s->read_buffer().read_i32());
}
Result<Value> read_unsigned_int(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Goes through the uint32_t branch of number_result, so 0xFFFFFFFF stays 4294967295, where
    // read_int gives -1.
    return number_result(activation, s->read_buffer().read_u32());
}
Result<Value> read_float(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // The 32-bit value is widened to the double that script numbers use, so 0.1 sent as a float
    // does not compare equal to the script's 0.1.
    return number_result(activation, s->read_buffer().read_f32());
}
Result<Value> read_double(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    return number_result(activation, s->read_buffer().read_f64());
}

Result<Value> read_utf_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // The count is in bytes, not characters. If more are asked for than have arrived, the script
    // gets the end-of-file error and can try again later with the same bytes.
    std::vector<uint8_t> bytes = VINDLE_TRY(take(activation, *s, u32_of(socket_arg(args, 0))));
    return utf8_text(activation, bytes);
}

// The two length bytes stay taken when the text has not fully arrived.
Result<Value> read_utf(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // A length of 0 is valid: no further bytes are taken and the result is an empty string.
    auto n = s->read_buffer().read_u16();
    if (!n) return fail(to_avm(activation, n.error()));
    std::vector<uint8_t> bytes = VINDLE_TRY(take(activation, *s, *n));
    return utf8_text(activation, bytes);
}

// Reads `n` bytes, cuts them at the first zero, settles the encoding and decodes. All `n` bytes
// leave the buffer, even those after the zero.
Result<Value> read_multi_byte(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    const uint32_t n = u32_of(socket_arg(args, 0));
    // The charset is converted before the bytes are taken, as the conversion of a non-string may
    // run script.
    const std::string charset = utf8_arg(activation, socket_arg(args, 1));
    std::vector<uint8_t> bytes = VINDLE_TRY(take(activation, *s, n));
    if (auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0}); zero != bytes.end())
        bytes.erase(zero, bytes.end());
    // A byte-order mark names the encoding instead of charSet, and is dropped.
    TextEncoding encoding = bat::encoding_for_label(charset);
    // A view into `bytes`, so that a mark can be skipped without moving data; `bytes` has to live
    // until the decoding is done.
    std::span<const uint8_t> text_bytes(bytes);
    // The three marks differ in their first byte, so at most one branch applies. FF FE 2C 67
    // selects UTF-16LE and leaves 2C 67, the single unit 0x672C, whatever charset was asked for.
    if (text_bytes.size() >= 3 && text_bytes[0] == 0xEF && text_bytes[1] == 0xBB && text_bytes[2] == 0xBF) {
        encoding = TextEncoding::Utf8;
        text_bytes = text_bytes.subspan(3);
    } else if (text_bytes.size() >= 2 && text_bytes[0] == 0xFF && text_bytes[1] == 0xFE) {
        encoding = TextEncoding::Utf16Le;
        text_bytes = text_bytes.subspan(2);
    } else if (text_bytes.size() >= 2 && text_bytes[0] == 0xFE && text_bytes[1] == 0xFF) {
        encoding = TextEncoding::Utf16Be;
        text_bytes = text_bytes.subspan(2);
    }
    return Value::string(bat::decode_multi_byte(activation.gc(), text_bytes, encoding));
}

// Moves bytes from the socket into a ByteArray at `offset`. A null target raises error 2007, and
// an object that is no ByteArray does nothing; both are settled before bytes are taken.
Result<Value> read_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    const Value target = socket_arg(args, 0);
    if (target.is_nullish()) return fail(make_error_2007(activation, "bytes"));
    auto* b = target.as_object().as<ByteArrayObjectData>();
    if (b == nullptr) return Value::undefined();
    const uint32_t offset = u32_of(socket_arg(args, 1));
    const uint32_t length = u32_of(socket_arg(args, 2));
    // A length of 0 asks for whatever has arrived, and with nothing there zero bytes are copied
    // without an error.
    const size_t n = length == 0 ? s->bytes_available() : length;
    std::vector<uint8_t> bytes = VINDLE_TRY(take(activation, *s, n));
    // The sum is formed in 64 bits because it could wrap in 32: offset 4294967295 plus 1 byte
    // would come out as 0 and pass.
    if (uint64_t{offset} + bytes.size() > 0xFFFFFFFFu) return fail(make_error_2006(activation, true));
    auto storage = b->storage_mut();
    // Checks the end of the written range, not the number of bytes: offset 10 with 5 bytes asks
    // for a length of 15. It comes before `write_at` so that a refused size leaves the target
    // unchanged.
    VINDLE_TRY_VOID(check_byte_array_growth(activation, storage->len(), uint64_t{offset} + bytes.size()));
    if (auto r = storage->write_at(bytes, offset); !r) return fail(to_avm(activation, r.error()));
    return Value::undefined();
}

Result<Value> write_boolean(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // The value follows script truth rules and is sent as one byte, 1 or 0.
    return appended(activation, out(*s).write_u8(socket_arg(args, 0).coerce_to_boolean() ? 1 : 0));
}
Result<Value> write_byte(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Keeps the low 8 bits: 300 is sent as 44 and -1 as 0xFF. There is no range error.
    return appended(activation, out(*s).write_u8(static_cast<uint8_t>(u32_of(socket_arg(args, 0)))));
}
Result<Value> write_short(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Keeps the low 16 bits: 65537 is sent as 1.
    return appended(activation, out(*s).write_u16(static_cast<uint16_t>(u32_of(socket_arg(args, 0)))));
}
Result<Value> write_int(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Signed and unsigned writes share the same bits: -1 here and 4294967295 in write_unsigned_int
    // both send FF FF FF FF.
    return appended(activation, out(*s).write_u32(u32_of(socket_arg(args, 0))));
}
Result<Value> write_unsigned_int(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    return appended(activation, out(*s).write_u32(u32_of(socket_arg(args, 0))));
}
Result<Value> write_float(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // The script's double is handed over as it is; write_f32 does the narrowing.
    return appended(activation, out(*s).write_f32(socket_arg(args, 0).as_f64()));
}
Result<Value> write_double(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    return appended(activation, out(*s).write_f64(socket_arg(args, 0).as_f64()));
}

// Writes a 16-bit length and then the text, the form that read_utf takes apart.
Result<Value> write_utf(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    const std::string utf8 = utf8_arg(activation, socket_arg(args, 0));
    // The limit and the length count UTF-8 bytes, not characters: "é" has the length 2. The test
    // comes before the first write, so a text of 65536 bytes raises its error with nothing
    // appended.
    if (utf8.size() > 0xFFFF) return fail(make_error_2006(activation, true));
    VINDLE_TRY(appended(activation, out(*s).write_u16(static_cast<uint16_t>(utf8.size()))));
    return appended(activation, out(*s).write_bytes(std::span<const uint8_t>(
                                    reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())));
}

// Sends the text without a length, so the 65535-byte limit of write_utf does not apply, and the
// receiver has to know by other means where the text ends.
Result<Value> write_utf_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    const std::string utf8 = utf8_arg(activation, socket_arg(args, 0));
    return appended(activation, out(*s).write_bytes(std::span<const uint8_t>(
                                    reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())));
}

Result<Value> write_multi_byte(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    const Value value = socket_arg(args, 0);
    // Anything but a string is sent as the text "null", without the conversion that utf8_arg makes
    // for other values.
    const common::AvmString text_value = value.kind() == Value::Kind::String
                                             ? value.as_string()
                                             : common::AvmString(activation.strings().intern_static("null"));
    TextEncoding encoding = bat::encoding_for_label(utf8_arg(activation, socket_arg(args, 1)));
    // Encoded into a separate vector first; the bytes carry no length in front.
    std::vector<uint8_t> bytes = bat::encode_multi_byte(text_value.as_wstr(), encoding);
    return appended(activation, out(*s).write_bytes(bytes));
}

// Appends a part of a ByteArray to the write buffer. The range is checked in full before the copy,
// so a failing call appends nothing.
Result<Value> write_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    const Value source = socket_arg(args, 0);
    if (source.is_nullish()) return fail(make_error_2007(activation, "bytes"));
    auto* b = source.as_object().as<ByteArrayObjectData>();
    if (b == nullptr) return Value::undefined();
    const uint32_t offset = u32_of(socket_arg(args, 1));
    const uint32_t length = u32_of(socket_arg(args, 2));
    // The copy lets the access to the ByteArray's storage end with the block below, before the
    // write buffer is touched.
    std::vector<uint8_t> copy;
    {
        auto storage = b->storage();
        const size_t len = storage->len();
        // Has to come first: `len - offset` is unsigned and would wrap to a huge number if the
        // offset lay past the end. An offset equal to the length is valid.
        if (offset > len) return fail(to_avm(activation, ByteArrayError::EndOfFile));
        // 0 means the rest of the array. With 10 bytes and offset 4, length 0 copies 6 bytes, 6
        // copies the same, and 7 raises the end-of-file error.
        const size_t n = length == 0 ? len - offset : length;
        // Compared by subtraction, since `offset + n` could overflow where size_t has 32 bits.
        if (n > len - offset) return fail(to_avm(activation, ByteArrayError::EndOfFile));
        auto from = storage->bytes().subspan(offset, n);
        copy.assign(from.begin(), from.end());
    }
    return appended(activation, out(*s).write_bytes(copy));
}

// One AMF value of the socket's object encoding decoded from the unread
// bytes; only the bytes the value took are removed, none when it is not whole.
Result<Value> read_object(Activation& activation, Value receiver, std::span<const Value>) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    auto& buffer = s->read_buffer();
    // `subspan` below is undefined for a start past the end, so that case is answered first.
    if (buffer.position() > buffer.len()) return fail(Error::host("Error: Invalid object"));
    std::span<const uint8_t> input = buffer.bytes().subspan(buffer.position());
    lso::Result<lso::Parsed<lso::ValueRef>> parsed;
    if (s->object_encoding == lso::AMFVersion::AMF3) {
        // A new decoder for each call: references inside a value resolve within that value, not to
        // objects of an earlier read.
        lso::AMF3Decoder decoder;
        parsed = decoder.parse_single_element(input);
    } else {
        lso::AMF0Decoder decoder;
        parsed = lso::parse_single_element(decoder, input);
    }
    // The position has not moved yet, so a value that has partly arrived can be read again once
    // more bytes are there.
    if (!parsed) return fail(Error::host("Error: Invalid object"));
    // What the decoder left over tells how much the value took: with 20 unread bytes and 12 left
    // in `rest`, the position moves on by 8.
    const lso::ValueRef decoded = parsed->value;
    // Taken before the conversion, which may run script.
    buffer.set_position(buffer.position() + (input.size() - parsed->rest.size()));
    return amf::deserialize_value(activation, lso::deref(decoded));
}

Result<Value> write_object(Activation& activation, Value receiver, std::span<const Value> args) {
    VINDLE_CONNECTED_SOCKET(s, receiver);
    // Copied once because serializing may run getters, and one of them could set objectEncoding;
    // the value is then still written in the encoding it was serialized for.
    const lso::AMFVersion version = s->object_encoding;
    // The table lasts for one call, so a later write does not refer back to objects sent by this
    // one.
    amf::ObjectTable table;
    lso::ValueRef value = VINDLE_TRY(amf::serialize_value(activation, socket_arg(args, 0), version, table));
    // The encoder fills a local vector, so a failure halfway leaves no partial value in the write
    // buffer.
    std::vector<uint8_t> bytes;
    lso::Result<void> written;
    if (version == lso::AMFVersion::AMF3) {
        lso::AMF3Encoder encoder;
        written = encoder.write_value(bytes, *value);
    } else {
        written = lso::write_value(bytes, *value);
    }
    // A host error and not one of the numbered script errors, as in read_object.
    if (!written) return fail(Error::host("Failed to serialize object"));
    return appended(activation, out(*s).write_bytes(bytes));
}

}  // namespace socket

namespace xml_socket {

// The host of the root movie: "localhost" for a file or a URL without a host;
// null when the URL does not parse.
Result<Value> get_domain(Activation& activation, Value, std::span<const Value>) {
    UpdateContext* ctx = activation.context;
    // Stays empty without a context or a root movie, and is then parsed like any other URL.
    std::string url;
    if (ctx != nullptr)
        if (common::SwfMovie root = ctx->root_movie()) url = root->url();
    auto parsed = url::Url::parse(url);
    if (!parsed) {
        logger("vindle_core::avm2")->error("XMLSocket::connect: Unable to parse movie URL");
        return Value::null();
    }
    if (parsed->scheme() == "file") return socket_text(activation, "localhost");
    // A host that is present but empty is treated as missing and falls through to "localhost".
    if (auto host = parsed->host_str(); host && !host->empty()) return socket_text(activation, *host);
    return socket_text(activation, "localhost");
}

}  // namespace xml_socket

}  // namespace vindle::avm2::globals::flash::net
