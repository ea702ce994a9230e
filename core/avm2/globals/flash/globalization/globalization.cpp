/*
 * Turns text between script strings and ICU's UTF-16, and packs lists of text into script vectors.
 * On the way in, widen_long spreads the bytes of a narrow string into 16-bit units held by the
 * scratch object; on the way out, string_value makes a script string and both string_vector
 * overloads end in vector_of.
 */
#include "core/avm2/globals/flash/globalization/globalization.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/system_classes.hpp"

namespace vindle::avm2::globals::flash::globalization {

// Short text goes into the buffer inside the object, and only text of more than SMALL units costs
// an allocation. The pointer returned belongs to the scratch, so it must not outlive it.
const char16_t* Utf16Scratch::widen_long(const uint8_t* bytes) {
    char16_t* out = small_;
    if (size_ > SMALL) {
        large_ = std::make_unique<char16_t[]>(size_);
        out = large_.get();
    }
    widen(bytes, size_, out);
    return out;
}

Value string_value(Activation& activation, std::u16string_view text) {
    // The UTF-16 units are passed on as they are, without a detour through UTF-8.
    const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(text.data()), text.size());
    return Value::string(common::AvmString::make(activation.gc(), wstr::WStr::from_units(units)));
}

namespace {

// The element class is String and the last flag leaves the vector growable; an error from making
// the object goes to the caller.
Result<Value> vector_of(Activation& activation, std::vector<Value> values) {
    VectorStorage storage =
        VectorStorage::from_values(std::move(values), activation.avm2().class_defs().string, false);
    return Value::object(VINDLE_TRY(vector_from_vector(activation, std::move(storage))));
}

}  // namespace

Result<Value> string_vector(Activation& activation, const std::vector<std::string>& texts) {
    std::vector<Value> values;
    values.reserve(texts.size());
    for (const std::string& t : texts)
        values.push_back(Value::string(common::AvmString::new_utf8(activation.gc(), t)));
    return vector_of(activation, std::move(values));
}

Result<Value> string_vector(Activation& activation, const std::vector<std::u16string>& texts) {
    std::vector<Value> values;
    values.reserve(texts.size());
    for (const std::u16string& t : texts) values.push_back(string_value(activation, t));
    return vector_of(activation, std::move(values));
}

}  // namespace vindle::avm2::globals::flash::globalization
