#pragma once
// Building AMF0 element trees while numbering values as AMF0 back references
// count them, and remembering which source objects were already written.
//
//     Amf0Writer root;
//     root.number("n", 1.0);
//     auto opened = root.object(key_of(obj));
//     if (auto* child = std::get_if<ObjectWriter>(&*opened)) {
//         child->string("s", "x");
//         root.add_element("o", make_ref(child->into_object()), false);
//     } else {
//         root.reference("o", std::get<Reference>(*opened).value);   // already written
//     }
//
// One counter (16 bits) per root numbers every counted value and every opened
// container; running out of numbers is an error, never a wrap-around.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lso/value.hpp"

namespace vindle::lso {

// The identity of a source object (its address in the script heap).
using CacheKey = uintptr_t;

class ObjectWriter;
class ArrayWriter;
class TypedObjectWriter;

// A new child writer, or the number of the object when it was already written.
template <class W>
using Opened = std::variant<W, Reference>;

class ObjWriter {
public:
    virtual ~ObjWriter() = default;

    // Appends (name, value); when `counts`, the value takes the next number.
    Result<void> add_element(std::string name, ValueRef value, bool counts);

    Result<Opened<ObjectWriter>> object(CacheKey key);
    Result<Opened<ArrayWriter>> array(CacheKey key);
    Result<Opened<ArrayWriter>> strict_array(CacheKey key);
    Result<Opened<TypedObjectWriter>> typed_object(std::string class_name, CacheKey key);

    Result<void> string(std::string name, std::string text);
    Result<void> number(std::string name, double v);
    // A back reference: takes no number.
    void reference(std::string name, uint16_t number);
    Result<void> undefined(std::string name);
    Result<void> null(std::string name);
    Result<void> boolean(std::string name, bool v);
    Result<void> date(std::string name, double millis, std::optional<uint16_t> time_zone);
    Result<void> xml(std::string name, std::string text, bool e4x);

    // The next number (the root's counter, advanced by one); fails when all 65,535 are used.
    virtual Result<uint16_t> make_reference() = 0;
    virtual std::optional<Reference> cache_get(CacheKey key) const = 0;
    virtual void cache_add(CacheKey key, Reference r) = 0;

    const std::vector<Element>& elements() const { return elements_; }
    std::vector<Element> take_elements() { return std::move(elements_); }

protected:
    std::vector<Element> elements_;

private:
    template <class W, class... A>
    Result<Opened<W>> open(CacheKey key, A&&... extra);
};

class Amf0Writer final : public ObjWriter {
public:
    Result<uint16_t> make_reference() override;
    std::optional<Reference> cache_get(CacheKey key) const override;
    void cache_add(CacheKey key, Reference r) override;
    // The next number to be given.
    uint32_t counter() const { return counter_; }

private:
    std::map<CacheKey, Reference> cache_;
    uint32_t counter_ = 0;
};

// The children: they forward numbering and the cache to the writer that opened them.
class ChildWriter : public ObjWriter {
public:
    ChildWriter(ObjWriter& parent, uint16_t number) : parent_(&parent), number_(number) {}
    Result<uint16_t> make_reference() override { return parent_->make_reference(); }
    std::optional<Reference> cache_get(CacheKey key) const override { return parent_->cache_get(key); }
    void cache_add(CacheKey key, Reference r) override { parent_->cache_add(key, r); }
    // The number this container took when it was opened.
    uint16_t own_reference() const { return number_; }

private:
    ObjWriter* parent_;
    uint16_t number_;
};

class ObjectWriter final : public ChildWriter {
public:
    using ChildWriter::ChildWriter;
    Value into_object() { return Value::make_object(ObjectId{}, take_elements(), std::nullopt); }
};

class ArrayWriter final : public ChildWriter {
public:
    using ChildWriter::ChildWriter;
    // An ECMA array of the elements, with the given length.
    Value into_ecma_array(uint32_t length) {
        return Value::make_ecma_array(ObjectId{}, {}, take_elements(), length);
    }
    // A strict array of the elements' values, in order.
    Value into_strict_array();
};

class TypedObjectWriter final : public ChildWriter {
public:
    TypedObjectWriter(ObjWriter& parent, uint16_t number, std::string class_name)
        : ChildWriter(parent, number), class_name_(std::move(class_name)) {}
    const std::string& class_name() const { return class_name_; }
    Value into_object();

private:
    std::string class_name_;
};

}  // namespace vindle::lso
