// The AVM1 Camera class: a placeholder, since the player offers no camera.
// Every member records that a movie reached it and answers a fixed value.
#include <array>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/media/sound.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"

namespace vindle::avm1::camera {

namespace {

// Two routes lead from script into this code. The prototype methods and the `names` getter share
// the dispatcher `method`, which tells them apart by an index, while `get` is bound to a function
// of its own. Indices below the length of PROTO_METHODS pick a method by position, and the named
// constants stand well above that range. Both tables are built on first use and then handed out as
// spans over static storage.
constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
constexpr uint16_t GET = 200;
constexpr uint16_t NAMES = 201;

// A name's position is the index `method` receives, so "setQuality" arrives as 1. proto_table
// writes one entry per name into an array whose size is stated separately, so both sizes must
// change together.
constexpr std::array<std::string_view, 6> PROTO_METHODS = {
    "setMode", "setQuality", "setKeyFrameInterval", "setMotionLevel", "setLoopback", "setCursor"};

void record(Activation& a, std::string_view member) {
    a.context.encounter_stub(Stub::avm1_method("Camera", std::string(member)));
}

Result<Value> get(Activation& a, Object, std::span<const Value>) {
    record(a, "get");
    return Value::null();
}

const std::array<Declaration, 6>& proto_table() {
    static const std::array<Declaration, 6> t = [] {
        std::array<Declaration, 6> d;
        for (size_t i = 0; i < PROTO_METHODS.size(); ++i)
            d[i] = Declaration::native_method(PROTO_METHODS[i], method, static_cast<uint16_t>(i), HIDDEN);
        return d;
    }();
    return t;
}

const std::array<Declaration, 2>& class_table() {
    static const std::array<Declaration, 2> t = {
        Declaration::method_with_prototype("get", get, 0),
        Declaration::native_getter("names", method, NAMES, std::nullopt, 0),
    };
    return t;
}

}  // namespace

// A new empty array made by the Array class of the caller's environment.
Result<Value> empty_names(Activation& a) {
    Object cls(a.avm1().global_env(a.swf_version).array_class.get());
    // Without a callable Array class in the environment the result is undefined, and nothing is
    // constructed.
    if (!cls || !fn::as_function(cls)) return Value();
    return fn::construct(a, cls, {});
}

Result<Value> method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index < PROTO_METHODS.size()) {
        record(a, PROTO_METHODS[index]);
        return Value();
    }
    if (index == GET) return get(a, self, args);
    if (index == NAMES) {
        record(a, "names");
        return empty_names(a);
    }
    return Value();
}

std::span<const Declaration> proto_declarations() { return proto_table(); }
std::span<const Declaration> class_declarations() { return class_table(); }

}  // namespace vindle::avm1::camera
