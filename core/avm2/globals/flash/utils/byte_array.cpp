// The natives of flash.utils.ByteArray: its properties, clear, compression,
// toString and the read and write methods. Every native does nothing on a
// receiver that is no byte array. Storage errors become script errors through
// `to_avm`: an end of file is EOFError 2030, a write past the 32-bit range
// RangeError 2006; growth past the player's cap is error 1000.

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/avm2/amf.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/byte_array_error.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/flash/utils/byte_array_text.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/growth.hpp"
#include "lso/amf0.hpp"
#include "lso/amf3.hpp"
#include "wstr/ops.hpp"

namespace vindle::avm2::globals::flash::utils::byte_array {

namespace {

using common::ByteArrayStorage;

// Moves numbers, text, compressed data and AMF values between script values and a
// ByteArrayStorage, which holds the bytes, the position, the byte order and the object encoding.
// Most reads go through read_number or read_block and writes through write_number or write_block,
// so end-of-file, range and cap checks sit there; read_bytes and read_object check for themselves.
// Arguments are converted before bytes are moved, since a conversion can run script that touches
// the same array. Storage handles are kept in short scopes, and data is copied out before another
// handle is taken.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// Null for a primitive and for an object that is no byte array. It serves for the receiver and
// also for the array passed to read_bytes and write_bytes.
ByteArrayObjectData* self_of(const Value& receiver) {
    if (!receiver.is_object()) return nullptr;
    return receiver.as_object().as<ByteArrayObjectData>();
}

// A missing argument is undefined, which converts to 0. A negative number wraps, so a length of -1
// asks for 4294967295 bytes.
Result<uint32_t> u32_arg(Activation& activation, std::span<const Value> args, size_t i) {
    return arg(args, i).coerce_to_u32(activation);
}

Result<int32_t> i32_arg(Activation& activation, std::span<const Value> args, size_t i) {
    return arg(args, i).coerce_to_i32(activation);
}

// The string is interned as static text, so callers must pass text that lives for the whole
// program, such as a literal.
Value text(Activation& activation, std::string_view t) {
    return Value::string(common::AvmString(activation.strings().intern_static(t)));
}

// Writes `data` at the position through the storage's own write, after the
// cap check; the storage refuses an end past 2^32 - 1 with RangeError 2006.
Result<void> write_block(Activation& activation, ByteArrayObjectData& b, std::span<const uint8_t> data) {
    size_t length = 0;
    uint64_t end = 0;
    {
        auto s = b.storage();
        length = s->len();
        // Added in 64 bits so that a position near 2^32 cannot wrap: position 4294967295 plus 1
        // byte gives 4294967296, which the next test sees as too large.
        end = uint64_t{s->position()} + data.size();
    }
    // An end past the 32-bit range skips the cap check on purpose of order: the storage then
    // refuses the write and the script gets RangeError 2006, not the cap's error 1000.
    if (end <= ByteArrayStorage::MAX_LENGTH) VINDLE_TRY(check_byte_array_growth(activation, length, end));
    std::expected<void, common::ByteArrayError> written;
    {
        auto s = b.storage_mut();
        written = s->write_bytes(data);
    }
    // The error is turned into a script error only after the storage handle's scope has ended.
    if (!written) return fail(to_avm(activation, written.error()));
    return {};
}

// A number in the array's byte order.
template <size_t N>
Result<void> write_number(Activation& activation, ByteArrayObjectData& b, uint64_t bits) {
    std::array<uint8_t, N> bytes{};
    bool big = b.storage()->endian() == common::Endian::Big;
    // Takes the value apart from its lowest byte up and places each byte from the front or the
    // back. The two-byte value 0x1234 is stored as 12 34 in big-endian order and as 34 12 in
    // little-endian order.
    for (size_t i = 0; i < N; ++i) {
        uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
        bytes[big ? N - 1 - i : i] = byte;
    }
    // All N bytes go out in one write, so the checks cover the whole number and a refused write
    // does not leave half of it behind.
    return write_block(activation, b, bytes);
}

// Takes `n` bytes at the position (advancing it), or EOFError 2030 with the
// position unchanged.
Result<std::vector<uint8_t>> read_block(Activation& activation, ByteArrayObjectData& b, size_t n) {
    std::expected<std::span<const uint8_t>, common::ByteArrayError> got;
    std::vector<uint8_t> out;
    {
        auto s = b.storage_mut();
        got = s->read_bytes(n);
        // The span points into the storage's own memory, so the bytes are copied while the handle
        // is still held; afterwards only the error in `got` is looked at.
        if (got) out.assign(got->begin(), got->end());
    }
    if (!got) return fail(to_avm(activation, got.error()));
    return out;
}

// The reverse of write_number: bytes 12 34 give 0x1234 in big-endian order and 0x3412 in
// little-endian order. The result is unsigned, and the callers choose the sign by the type they
// cast to.
template <size_t N>
Result<uint64_t> read_number(Activation& activation, ByteArrayObjectData& b) {
    bool big = b.storage()->endian() == common::Endian::Big;
    auto bytes = VINDLE_TRY(read_block(activation, b, N));
    uint64_t bits = 0;
    for (size_t i = 0; i < N; ++i) bits |= uint64_t{bytes[big ? N - 1 - i : i]} << (8 * i);
    return bits;
}

// The text of UTF-8 bytes: an EF BB BF start dropped, then the bytes before
// the first zero byte decoded leniently.
Value utf8_text(Activation& activation, std::span<const uint8_t> bytes) {
    // The mark is removed before the search for a zero byte. EF BB BF 61 00 62 gives "a": the mark
    // goes, and the text ends at the zero. The caller has already moved the position past all the
    // bytes, including those dropped here.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3);
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    if (zero != nullptr) bytes = bytes.first(static_cast<const uint8_t*>(zero) - bytes.data());
    return Value::string(common::AvmString::new_utf8_bytes(activation.gc(), bytes));
}

// Null and undefined raise error 2007 with `param` in the message; without this test they would
// convert to the words "null" and "undefined".
Result<common::AvmString> non_null_string(Activation& activation, const Value& v, std::string_view param) {
    if (v.is_nullish()) return fail(make_error_2007(activation, param));
    return v.coerce_to_string(activation);
}

// The view belongs to a temporary, so the bytes are copied into a string of their own before it is
// gone.
std::string utf8_form(common::AvmString s) { return std::string(s.as_wstr().to_utf8_lossy().view()); }

Error io_error_2058(Activation& activation) { return make_error_no_args_runtime(activation, 2058, io_error); }

// A null name raises error 2007 and an unknown one IOError 2058, the same error that uncompress
// gives for data it cannot decode.
Result<common::CompressionAlgorithm> algorithm_arg(Activation& activation, std::span<const Value> args) {
    auto name = VINDLE_TRY(non_null_string(activation, arg(args, 0), "algorithm"));
    auto algorithm = common::compression_algorithm_from_name(name.to_utf8());
    if (!algorithm) return fail(io_error_2058(activation));
    return *algorithm;
}

}  // namespace

// ---- Properties -------------------------------------------------------------

Result<Value> get_default_object_encoding(Activation& activation, Value, std::span<const Value>) {
    return Value::from_u32(activation.avm2().default_object_encoding);
}

Result<Value> set_default_object_encoding(Activation& activation, Value, std::span<const Value> args) {
    uint32_t v = VINDLE_TRY(u32_arg(activation, args, 0));
    // Any number is accepted and mapped to one of two versions: 0, 1 and 2 give 0, while 3 and
    // above give 3. set_object_encoding is stricter and raises an error for others.
    activation.avm2().default_object_encoding = v >= 3 ? 3 : 0;
    return Value::undefined();
}

Result<Value> get_bytes_available(Activation&, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::from_u32(static_cast<uint32_t>(b->storage()->bytes_available()));
}

Result<Value> get_endian(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return text(activation, b->storage()->endian() == common::Endian::Big ? "bigEndian" : "littleEndian");
}

Result<Value> set_endian(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    auto name = VINDLE_TRY(non_null_string(activation, arg(args, 0), "endian"));
    wstr::WStr w = name.as_wstr();
    common::Endian e;
    // The names are compared unit by unit with the 9 and 12 bytes of the two literals, so case
    // matters and the literal's closing zero is not part of the comparison.
    if (w ==
        wstr::WStr::from_units(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("bigEndian"), 9)))
        e = common::Endian::Big;
    else if (w == wstr::WStr::from_units(
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("littleEndian"), 12)))
        e = common::Endian::Little;
    else
        return fail(make_error_2008(activation, "endian"));
    // Only later reads and writes of numbers are affected; the bytes already stored are not
    // reordered.
    b->storage_mut()->set_endian(e);
    return Value::undefined();
}

Result<Value> get_length(Activation&, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::from_u32(static_cast<uint32_t>(b->storage()->len()));
}

Result<Value> set_length(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t n = VINDLE_TRY(u32_arg(activation, args, 0));
    size_t length = b->storage()->len();
    // The cap is checked before the resize, so a refused length leaves the array as it was.
    VINDLE_TRY(check_byte_array_growth(activation, length, n));
    bool ok = static_cast<bool>(b->storage_mut()->set_length(n));
    if (!ok) return fail(make_out_of_memory_error(activation));
    // Only growth is reported to the collector: going from 40 to 100 bytes reports 60, and
    // shrinking reports nothing.
    if (n > length) activation.gc().report_external_bytes(n - length);
    return Value::undefined();
}

Result<Value> get_object_encoding(Activation&, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::integer(b->storage()->object_encoding() == lso::AMFVersion::AMF0 ? 0 : 3);
}

Result<Value> set_object_encoding(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t v = VINDLE_TRY(u32_arg(activation, args, 0));
    // Only 0 and 3 name an AMF version; other numbers raise error 2008 and the encoding stays as
    // it was.
    if (v != 0 && v != 3) return fail(make_error_2008(activation, "objectEncoding"));
    b->storage_mut()->set_object_encoding(v == 0 ? lso::AMFVersion::AMF0 : lso::AMFVersion::AMF3);
    return Value::undefined();
}

Result<Value> get_position(Activation&, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::from_u32(static_cast<uint32_t>(b->storage()->position()));
}

Result<Value> set_position(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t p = VINDLE_TRY(u32_arg(activation, args, 0));
    // The position is not compared with the length here, so it may lie past the end. That is why
    // read_bytes and read_object test for it before they subtract or take a subspan.
    b->storage_mut()->set_position(p);
    return Value::undefined();
}

// ---- clear, compression, toString --------------------------------------------

Result<Value> clear(Activation&, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    b->storage_mut()->clear();
    return Value::undefined();
}

Result<Value> compress(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    auto algorithm = VINDLE_TRY(algorithm_arg(activation, args));
    // The result is built in a buffer of its own, and the array's bytes are replaced only
    // afterwards.
    common::ByteArrayBytes out = b->storage()->compress(algorithm);
    bool too_long = out.size() > ByteArrayStorage::MAX_LENGTH;
    {
        auto s = b->storage_mut();
        // A result too long for a 32-bit length empties the array before RangeError 2006 is
        // raised.
        if (too_long) {
            s->clear();
        } else {
            // The size is taken before the move, which leaves `out` without a dependable size. The
            // position then stands at the end: 100 bytes packed into 40 leave both length and
            // position at 40.
            size_t n = out.size();
            s->replace_bytes(std::move(out));
            s->set_position(n);
        }
    }
    if (too_long) return fail(make_error_2006(activation, true));
    return Value::undefined();
}

Result<Value> uncompress(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    auto algorithm = VINDLE_TRY(algorithm_arg(activation, args));
    // A bomb stops at the cap: the decoder never holds more than that.
    common::Decompressed result = b->storage()->decompress_limited(algorithm, byte_array_limit(activation));
    // Both failures return before anything is replaced, so the array keeps its compressed bytes
    // and its position.
    switch (result.status) {
        case common::Decompressed::Status::Failed: return fail(io_error_2058(activation));
        case common::Decompressed::Status::TooLong: return fail(make_out_of_memory_error(activation));
        case common::Decompressed::Status::Ok: break;
    }
    if (result.bytes.size() > ByteArrayStorage::MAX_LENGTH) {
        b->storage_mut()->clear();
        return fail(make_error_2006(activation, true));
    }
    activation.gc().report_external_bytes(result.bytes.size());
    {
        auto s = b->storage_mut();
        s->replace_bytes(std::move(result.bytes));
        // Back to the start, so that the script can read the unpacked data at once; compress
        // leaves the position at the end instead.
        s->set_position(0);
    }
    return Value::undefined();
}

Result<Value> to_string(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // The handle stays open through the conversion because bytes() refers to the storage's memory.
    // The whole array is used whatever the position is, and the position does not move.
    auto s = b->storage();
    return Value::string(strip_bom(activation.gc(), s->bytes()));
}

// ---- Reads ------------------------------------------------------------------

Result<Value> read_boolean(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // Any byte other than 0 counts as true, though write_boolean stores only 0 or 1.
    return Value::boolean(VINDLE_TRY(read_number<1>(activation, *b)) != 0);
}

Result<Value> read_byte(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // The cast to int8_t brings in the sign: byte FF gives -1 here and 255 in read_unsigned_byte.
    return Value::integer(static_cast<int8_t>(VINDLE_TRY(read_number<1>(activation, *b))));
}

Result<Value> read_unsigned_byte(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::integer(static_cast<int32_t>(VINDLE_TRY(read_number<1>(activation, *b))));
}

Result<Value> read_short(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // Bits 0xFFFE give -2 here and 65534 in read_unsigned_short.
    return Value::integer(static_cast<int16_t>(VINDLE_TRY(read_number<2>(activation, *b))));
}

Result<Value> read_unsigned_short(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::integer(static_cast<int32_t>(VINDLE_TRY(read_number<2>(activation, *b))));
}

Result<Value> read_int(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::integer(
        static_cast<int32_t>(static_cast<uint32_t>(VINDLE_TRY(read_number<4>(activation, *b)))));
}

Result<Value> read_unsigned_int(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // Goes through from_u32 because values from 2147483648 up do not fit a signed integer;
    // read_int gives the same bits as a negative number.
    return Value::from_u32(static_cast<uint32_t>(VINDLE_TRY(read_number<4>(activation, *b))));
}

Result<Value> read_float(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t bits = static_cast<uint32_t>(VINDLE_TRY(read_number<4>(activation, *b)));
    // The bits are reinterpreted as a float, not converted, and then widened to double without
    // loss. The stored precision remains: 0.1 written by write_float does not read back as exactly
    // 0.1.
    return Value::number(static_cast<double>(std::bit_cast<float>(bits)));
}

Result<Value> read_double(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    return Value::number(std::bit_cast<double>(VINDLE_TRY(read_number<8>(activation, *b))));
}

Result<Value> read_utf(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // The two-byte prefix counts bytes, not characters, and follows the array's byte order. In
    // big-endian order 00 03 61 62 63 gives "abc" and moves the position by 5.
    uint32_t n = static_cast<uint32_t>(VINDLE_TRY(read_number<2>(activation, *b)));
    // The prefix has been consumed by now, so if fewer than n bytes follow, the error leaves the
    // position just after the prefix.
    auto bytes = VINDLE_TRY(read_block(activation, *b, n));
    return utf8_text(activation, bytes);
}

Result<Value> read_utf_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t n = VINDLE_TRY(u32_arg(activation, args, 0));
    // Exactly n bytes are taken or none: asking for more than remain is an end of file, not a
    // shorter text.
    auto bytes = VINDLE_TRY(read_block(activation, *b, n));
    return utf8_text(activation, bytes);
}

Result<Value> read_multi_byte(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t n = VINDLE_TRY(u32_arg(activation, args, 0));
    // Both arguments are converted before the block is read, so a null charset raises error 2007
    // with the position unchanged.
    auto charset = VINDLE_TRY(non_null_string(activation, arg(args, 1), "charSet"));
    auto bytes = VINDLE_TRY(read_block(activation, *b, n));
    TextEncoding encoding = encoding_for_label(utf8_form(charset));
    return Value::string(decode_multi_byte(activation.gc(), bytes, encoding));
}

// Copies from the receiver at its position into `bytes` at `offset`, growing the target when
// needed. The receiver's byte count is settled first, the bytes go through a local copy, and the
// two cases of target are then handled apart.
Result<Value> read_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    Value target_value = arg(args, 0);
    if (target_value.is_nullish()) return fail(make_error_2007(activation, "bytes"));
    auto* target = self_of(target_value);
    if (!target) return Value::undefined();
    uint32_t offset = VINDLE_TRY(u32_arg(activation, args, 1));
    uint32_t length = VINDLE_TRY(u32_arg(activation, args, 2));
    size_t position = b->storage()->position();
    size_t available = 0;
    {
        auto s = b->storage();
        // Tested before the subtraction below, which would wrap for a position past the end.
        if (position > s->len()) return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
        available = s->len() - position;
    }
    // A length of 0, also the result of leaving the argument out, means all that remains: with 10
    // bytes and position 2, n is 8.
    size_t n = length == 0 ? available : length;
    if (n > available) return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
    // The copy is needed because the target may be this same array, where the ranges can overlap
    // and a resize can move the memory.
    std::vector<uint8_t> copy;
    {
        auto s = b->storage();
        auto from = s->bytes().subspan(position, n);
        copy.assign(from.begin(), from.end());
    }
    uint64_t end = uint64_t{offset} + n;
    // An array read into itself has a single storage and a single position, so one handle does the
    // resize, the write and the advance. With 10 bytes, position 2, offset 4 and length 0, the end
    // is 12: the array grows to 12, bytes 2 to 9 land at 4 to 11, and the position becomes 10.
    if (target == b) {
        if (end > ByteArrayStorage::MAX_LENGTH) return fail(make_error_2006(activation, true));
        VINDLE_TRY(check_byte_array_growth(activation, b->storage()->len(), end));
        auto s = b->storage_mut();
        if (s->len() < end && !s->set_length(end)) return fail(make_out_of_memory_error(activation));
        if (n > 0) (void)s->write_at(copy, offset);
        // Set after the resize and the write so that the position ends just behind the bytes that
        // were read, whatever those steps did to it.
        s->set_position(position + n);
        return Value::undefined();
    }
    // Here the receiver's position advances before the target is checked, so a refused target size
    // still leaves these bytes consumed. In the case above, the checks come first.
    b->storage_mut()->set_position(position + n);
    if (end > ByteArrayStorage::MAX_LENGTH) return fail(make_error_2006(activation, true));
    VINDLE_TRY(check_byte_array_growth(activation, target->storage()->len(), end));
    auto t = target->storage_mut();
    if (t->len() < end) {
        // Filling a target must not move its own position, so it is saved across the resize and
        // put back, pulled in to the new end if it lay beyond it.
        size_t keep = t->position();
        if (!t->set_length(end)) return fail(make_out_of_memory_error(activation));
        t->set_position(std::min(keep, static_cast<size_t>(end)));
    }
    // With no bytes to copy the write is skipped, but the resize above has already happened:
    // offset 4 on an empty target leaves it 4 bytes long.
    if (n > 0) (void)t->write_at(copy, offset);
    return Value::undefined();
}

// ---- Writes -----------------------------------------------------------------

Result<Value> write_boolean(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    VINDLE_TRY(write_number<1>(activation, *b, arg(args, 0).coerce_to_boolean() ? 1 : 0));
    return Value::undefined();
}

Result<Value> write_byte(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    int32_t v = VINDLE_TRY(i32_arg(activation, args, 0));
    // Only the low byte is stored: 300 is 0x12C and writes 2C, which is 44; -1 writes FF.
    VINDLE_TRY(write_number<1>(activation, *b, static_cast<uint32_t>(v)));
    return Value::undefined();
}

Result<Value> write_short(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    int32_t v = VINDLE_TRY(i32_arg(activation, args, 0));
    // Keeps the low 16 bits, so 65537 writes the same bytes as 1; values out of range wrap and
    // raise no error.
    VINDLE_TRY(write_number<2>(activation, *b, static_cast<uint32_t>(v)));
    return Value::undefined();
}

Result<Value> write_int(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    int32_t v = VINDLE_TRY(i32_arg(activation, args, 0));
    VINDLE_TRY(write_number<4>(activation, *b, static_cast<uint32_t>(v)));
    return Value::undefined();
}

// Stores the same four bytes as write_int does for an equal bit pattern; the two differ only in
// the conversion of the argument.
Result<Value> write_unsigned_int(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    uint32_t v = VINDLE_TRY(u32_arg(activation, args, 0));
    VINDLE_TRY(write_number<4>(activation, *b, v));
    return Value::undefined();
}

Result<Value> write_float(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    double d = VINDLE_TRY(arg(args, 0).coerce_to_number(activation));
    // The double is narrowed to a float first and its bits are then written as a four-byte number,
    // so the array's byte order applies as it does to integers.
    VINDLE_TRY(write_number<4>(activation, *b, std::bit_cast<uint32_t>(static_cast<float>(d))));
    return Value::undefined();
}

Result<Value> write_double(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    double d = VINDLE_TRY(arg(args, 0).coerce_to_number(activation));
    VINDLE_TRY(write_number<8>(activation, *b, std::bit_cast<uint64_t>(d)));
    return Value::undefined();
}

// Writes a two-byte length and then the text, the layout that read_utf expects. In big-endian
// order "é" becomes 00 02 C3 A9.
Result<Value> write_utf(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    auto value = VINDLE_TRY(non_null_string(activation, arg(args, 0), "value"));
    std::string utf8 = utf8_form(value);
    // The limit is on UTF-8 bytes, as that is what the prefix counts: 30000 characters of three
    // bytes each make 90000 and are refused. The test comes before the prefix is written, so
    // nothing is stored.
    if (utf8.size() > 0xFFFF) return fail(make_error_2006(activation, true));
    // At position 0xFFFFFFFE the two-byte prefix would already end at 2^32, one past the largest
    // end allowed.
    if (b->storage()->position() >= 0xFFFFFFFEu) return fail(make_error_2006(activation, true));
    VINDLE_TRY(write_number<2>(activation, *b, utf8.size()));
    VINDLE_TRY(
        write_block(activation, *b,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())));
    return Value::undefined();
}

// Writes the bytes alone, with no prefix and no length limit of 65535. The script must know the
// byte count itself to read them back with read_utf_bytes.
Result<Value> write_utf_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    auto value = VINDLE_TRY(non_null_string(activation, arg(args, 0), "value"));
    std::string utf8 = utf8_form(value);
    VINDLE_TRY(
        write_block(activation, *b,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())));
    return Value::undefined();
}

// Both strings are converted and checked before encoding, so a null text or charset raises error
// 2007 and nothing is written.
Result<Value> write_multi_byte(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    auto value = VINDLE_TRY(non_null_string(activation, arg(args, 0), "value"));
    auto charset = VINDLE_TRY(non_null_string(activation, arg(args, 1), "charSet"));
    TextEncoding encoding = encoding_for_label(utf8_form(charset));
    std::vector<uint8_t> bytes = encode_multi_byte(value.as_wstr(), encoding);
    VINDLE_TRY(write_block(activation, *b, bytes));
    return Value::undefined();
}

// Copies from `bytes` at `offset` to the receiver's position. The source's own position is neither
// used nor moved, unless the source is the receiver itself.
Result<Value> write_bytes(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    Value source_value = arg(args, 0);
    if (source_value.is_nullish()) return fail(make_error_2007(activation, "bytes"));
    auto* source = self_of(source_value);
    if (!source) return Value::undefined();
    uint32_t offset = VINDLE_TRY(u32_arg(activation, args, 1));
    uint32_t length = VINDLE_TRY(u32_arg(activation, args, 2));
    std::vector<uint8_t> copy;
    {
        auto s = source->storage();
        // An offset equal to the length is allowed: with length 0 it copies nothing, while any
        // other length is then an end of file.
        if (offset > s->len()) return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
        size_t available = s->len() - offset;
        size_t n = length == 0 ? available : length;
        if (n > available) return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
        auto from = s->bytes().subspan(offset, n);
        // Copied out so that the source handle is closed before write_block opens the receiver's,
        // which may be the same storage and may have to grow.
        copy.assign(from.begin(), from.end());
    }
    VINDLE_TRY(write_block(activation, *b, copy));
    return Value::undefined();
}

// ---- AMF ------------------------------------------------------------------

Result<Value> read_object(Activation& activation, Value receiver, std::span<const Value>) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    // Filled when the direct AMF3 reader produced the value itself; otherwise the general decoder
    // fills `decoded`, which has to be turned into a script value afterwards.
    std::optional<Value> direct;
    lso::ValueRef decoded;
    size_t consumed = 0;
    {
        auto s = b->storage();
        // A position past the end would make the subspan below invalid, so it is reported as an
        // end of file first.
        if (s->position() > s->len()) return fail(to_avm(activation, common::ByteArrayError::EndOfFile));
        std::span<const uint8_t> input = s->bytes().subspan(s->position());
        if (s->object_encoding() == lso::AMFVersion::AMF3)
            direct = amf::read_amf3_direct(activation, input, consumed);
        // Taken for AMF0 data, and for AMF3 data that the direct reader did not turn into a value.
        if (!direct) {
            lso::Result<lso::Parsed<lso::ValueRef>> parsed;
            if (s->object_encoding() == lso::AMFVersion::AMF3) {
                lso::AMF3Decoder decoder;
                parsed = decoder.parse_single_element(input);
            } else {
                lso::AMF0Decoder decoder;
                parsed = lso::parse_single_element(decoder, input);
            }
            if (!parsed) return fail(Error::host("Error: Invalid object"));
            decoded = parsed->value;
            // The decoder returns what it did not use: 20 bytes of input with 5 left over means 15
            // consumed.
            consumed = input.size() - parsed->rest.size();
        }
    }
    // Done after the storage handle is closed, since building the value uses the activation and
    // not the raw bytes.
    Value value = direct ? *direct : VINDLE_TRY(amf::deserialize_value(activation, lso::deref(decoded)));
    {
        auto s = b->storage_mut();
        // The position moves only once the value exists, so data that cannot be decoded or turned
        // into a value leaves it where it was.
        s->set_position(s->position() + consumed);
    }
    return value;
}

Result<Value> write_object(Activation& activation, Value receiver, std::span<const Value> args) {
    auto* b = self_of(receiver);
    if (!b) return Value::undefined();
    lso::AMFVersion version = b->storage()->object_encoding();
    std::vector<uint8_t> out;
    // The direct writer is tried for AMF3 only. When it returns false, the value goes through the
    // lso tree below, as AMF0 values do from the start.
    if (version == lso::AMFVersion::AMF3 && amf::write_amf3_direct(activation, arg(args, 0), out)) {
        VINDLE_TRY(write_block(activation, *b, out));
        return Value::undefined();
    }
    // A new table for each call, so no object seen in one write carries over to the next.
    amf::ObjectTable table;
    lso::ValueRef value = VINDLE_TRY(amf::serialize_value(activation, arg(args, 0), version, table));
    lso::Result<void> written;
    if (version == lso::AMFVersion::AMF3) {
        lso::AMF3Encoder encoder;
        written = encoder.write_value(out, *value);
    } else {
        written = lso::write_value(out, *value);
    }
    if (!written) return fail(Error::host("Failed to serialize object"));
    // The encoded form is complete before the array is touched, so a failed serialization adds no
    // bytes and leaves the position alone.
    VINDLE_TRY(write_block(activation, *b, out));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::utils::byte_array
