/*
 * Creates byte array objects and carries out their reads and writes by integer name. The property
 * functions first ask whether a name is an index; if not, they report that and leave the name to
 * the caller. Index writes go through `set_element`, which converts the value, checks the player's
 * cap and only then borrows the storage for writing. Reads borrow it just long enough to fetch one
 * byte or the length.
 */
#include "core/avm2/object/byte_array_object.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/expected.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/growth.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/library.hpp"

namespace vindle::avm2 {

namespace {

constexpr uint64_t DEFAULT_LIMIT = uint64_t{1} << 30;

// VINDLE_BYTE_ARRAY_LIMIT: a decimal byte count; anything else keeps 1 GiB.
uint64_t limit_from_environment() {
    const char* text = std::getenv("VINDLE_BYTE_ARRAY_LIMIT");
    if (text == nullptr || *text == '\0') return DEFAULT_LIMIT;
    uint64_t n = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, n);
    // The whole text must be digits: "12MB" parses as 12 but stops short of the end, so the
    // default applies. Zero is turned down too.
    if (ec != std::errc() || ptr != end || n == 0) return DEFAULT_LIMIT;
    return n;
}

lso::AMFVersion default_encoding(const Activation& activation) {
    return activation.avm2().default_object_encoding == 0 ? lso::AMFVersion::AMF0 : lso::AMFVersion::AMF3;
}

// The cast is unchecked, so the caller must already know that the object is a byte array.
ByteArrayObjectData& record(avm2::Object o) { return *static_cast<ByteArrayObjectData*>(o.ptr().get()); }

// Whether `cls` is flash.utils.ByteArray itself (not yet known while the class
// library loads: then no).
bool is_byte_array_class(const Activation& activation, const ClassObject& cls) {
    const Avm2& avm2 = activation.avm2();
    return avm2.system_classes &&
           cls.inner_class_definition() == avm2.system_classes->byte_array.inner_class_definition();
}

// The URL of the movie whose code runs (the root movie's when none is known).
std::string running_movie_url(const Activation& activation) {
    const UpdateContext* context = activation.context;
    if (context == nullptr) return {};
    if (context->caller_movie) return context->caller_movie->url();
    if (context->root_swf != nullptr && *context->root_swf) return (*context->root_swf)->url();
    return {};
}

}  // namespace

Result<avm2::Object> byte_array_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    common::ByteArrayBytes bytes;
    // A class that a SymbolClass tag linked starts with the bytes of its
    // DefineBinaryData character.
    if (std::optional<Avm2::ClassSymbol> link =
            Avm2::class_symbol(activation, class_object.inner_class_definition().get())) {
        gc::Gc<BinaryData> data;
        if (activation.context != nullptr && activation.context->library != nullptr) {
            if (auto library = activation.context->library->library_for_movie(link->movie))
                data = library->binary_data(link->id);
        }
        // A linked class whose data cannot be found fails with an error instead of starting out
        // empty.
        if (!data) return fail(make_error_2136(activation, running_movie_url(activation)));
        std::span<const uint8_t> view = data->data().data();
        bytes.assign(view.begin(), view.end());
        activation.gc().report_external_bytes(bytes.size());
    }
    return avm2::Object(activation.gc().alloc<ByteArrayObjectData>(
        parts.cls, parts.proto, parts.vtable,
        common::ByteArrayStorage::from_vec(std::move(bytes), default_encoding(activation)),
        is_byte_array_class(activation, class_object)));
}

avm2::Object ByteArrayObject::from_storage(Activation& activation, common::ByteArrayStorage storage) {
    ClassObject cls = activation.avm2().classes().byte_array;
    auto parts = script_object::instance_parts(cls);
    return avm2::Object(activation.gc().alloc<ByteArrayObjectData>(
        parts.cls, parts.proto, parts.vtable, std::move(storage), is_byte_array_class(activation, cls)));
}

uint64_t byte_array_limit(const Activation& activation) {
    // A nonzero cap on the player wins. The environment is read once per process, on the first
    // call that needs it, so later changes to the variable have no effect.
    uint64_t set = activation.avm2().byte_array_limit;
    if (set != 0) return set;
    static const uint64_t from_environment = limit_from_environment();
    return from_environment;
}

Result<void> check_byte_array_growth(Activation& activation, uint64_t current, uint64_t end) {
    // An end within the current size passes even above the cap. With a cap of 100 and 150 bytes
    // held, an end of 120 is allowed and 151 fails.
    if (end <= current || end <= byte_array_limit(activation)) return {};
    return fail(make_out_of_memory_error(activation));
}

Result<void> ByteArrayObject::set_element(Activation& activation, avm2::Object self, uint32_t index,
                                          Value value) {
    // The conversion runs before the storage is borrowed: valueOf may use the array.
    uint32_t converted = VINDLE_TRY(value.coerce_to_u32(activation));
    ByteArrayObjectData& b = record(self);
    // The length is read after the conversion, which may have resized the array. This borrow ends
    // with its statement; if it were still held, the write below would be a fatal conflict.
    size_t length = b.storage()->len();
    // The sum is made in 64 bits, so index 4294967295 asks for 4294967296 bytes and does not wrap
    // to 0.
    VINDLE_TRY(check_byte_array_growth(activation, length, uint64_t{index} + 1));
    // Only the low 8 bits are kept: 300 is stored as 44 and -1 as 255.
    auto stored = b.storage_mut()->set(index, static_cast<uint8_t>(converted & 0xFF));
    if (!stored) return fail(make_out_of_memory_error(activation));
    if (index >= length) activation.gc().report_external_bytes(index + 1 - length);
    return {};
}

std::optional<Value> byte_array_get_property_local(const ByteArrayObjectData& b, const Multiname& name) {
    auto index = array_index_name(name);
    // None means that the name is no index. An index past the end gives undefined instead, which
    // ends the lookup.
    if (!index) return std::nullopt;
    return byte_array_get_index_property(b, *index).value_or(Value::undefined());
}

Result<bool> byte_array_set_property_local(Activation& activation, avm2::Object self, const Multiname& name,
                                           const Value& value) {
    auto index = array_index_name(name);
    if (!index) return false;
    VINDLE_TRY(ByteArrayObject::set_element(activation, self, *index, value));
    return true;
}

std::optional<bool> byte_array_has_own_property(const ByteArrayObjectData& b, const Multiname& name) {
    auto index = array_index_name(name);
    if (!index) return std::nullopt;
    // An index past the end is a definite false, unlike the none given for other names.
    return *index < b.storage()->len();
}

std::optional<Value> byte_array_get_index_property(const ByteArrayObjectData& b, uint32_t index) {
    auto byte = b.storage()->get(index);
    // A missing byte reads as undefined, so this function always returns a value.
    if (!byte) return Value::undefined();
    return Value::integer(*byte);
}

}  // namespace vindle::avm2
