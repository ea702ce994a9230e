#pragma once
// The global environments: one complete set of built-ins per SWF version group
// (`GlobalEnv`), made by `GlobalEnv::create` from tables of `Declaration`
// records, with the class registry of `Object.registerClass`.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/avm1/function.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/property_map.hpp"
#include "core/avm1/value.hpp"

namespace vindle::avm1 {

class Scope;

// One built-in member, applied to a prototype, class or object.
struct Declaration {
    enum Kind : uint16_t {
        NativeGetter = 0,     // getter (and setter) served by a dispatcher
        FunctionGetter = 1,   // getter (and setter) given as functions
        NativeMethod = 2,     // method served by a dispatcher
        Function = 3,         // method given as a function
        NativeMethodAlt = 4,  // as NativeMethod
        FunctionWithPrototype = 5,
        String = 6,
        Constant = 7,
    };
    uint16_t kind = Constant;
    uint16_t index_a = 0;                        // getter index (0), method index (2, 4)
    uint16_t has_setter = 0;                     // kind 0
    uint16_t index_b = 0;                        // kind 0: setter index
    IndexedNativeFunction dispatcher = nullptr;  // kinds 0, 2, 4
    NativeFunction function = nullptr;           // kind 1: setter; kinds 3, 5: the function
    NativeFunction getter = nullptr;             // kind 1
    std::string_view text;                       // kind 6
    Value value;                                 // kind 7
    std::string_view name;
    uint16_t attributes = 0;

    static Declaration native_getter(std::string_view name, IndexedNativeFunction d, uint16_t get,
                                     std::optional<uint16_t> set, uint16_t attributes);
    static Declaration function_getter(std::string_view name, NativeFunction get, NativeFunction set,
                                       uint16_t attributes);
    static Declaration native_method(std::string_view name, IndexedNativeFunction d, uint16_t index,
                                     uint16_t attributes);
    static Declaration method(std::string_view name, NativeFunction f, uint16_t attributes);
    static Declaration method_with_prototype(std::string_view name, NativeFunction f, uint16_t attributes);
    static Declaration string(std::string_view name, std::string_view text, uint16_t attributes);
    static Declaration constant(std::string_view name, Value v, uint16_t attributes);

    // Defines the member on `target`; gives the value defined (the getter for
    // virtual properties).
    Value define_on(common::StringContext& s, Object target, Object fn_proto) const;
};

// What declarations and classes of one environment are made with.
struct DeclContext {
    common::StringContext& strings;
    Object fn_proto;
    Object object_proto;

    void define_properties_on(Object target, std::span<const Declaration> table) const;
    // A new prototype (whose "__proto__" is `super_proto`) and its class object.
    std::pair<Object, Object> build_class(gc::Gc<FunctionObject> payload, Value super_proto, bool order,
                                          Value constructor = Value()) const;
};

// One version group's built-ins.
struct GlobalEnv {
    gc::Member<ObjectData> global;
    gc::Member<Scope> scope;
    PropertyMap<Value> constructor_registry;
    gc::Member<ObjectData> object_proto;
    gc::Member<ObjectData> object_class;
    gc::Member<ObjectData> function_proto;
    gc::Member<ObjectData> array_class;
    gc::Member<ObjectData> xml_node_class;
    gc::Member<ObjectData> xml_class;
    gc::Member<ObjectData> shared_object_class;
    gc::Member<ObjectData> date_class;
    gc::Member<ObjectData> file_reference_proto;
    gc::Member<ObjectData> string_class;
    gc::Member<ObjectData> string_proto;
    std::vector<gc::Member<ObjectData>> string_methods;

    void trace(gc::Tracer& t) const;

    // Builds every built-in in the environment's order.
    static void create(gc::Mutation& mc, common::StringContext& s, GlobalEnv& env);

    // The names and counts of the `_global` table, in order (for checks).
    static std::span<const std::string_view> global_names();
};

// Calls `method` with `args` on every listener in the broadcaster's
// "_listeners" list (a snapshot taken first); true when one was called.
Result<bool> broadcast_internal(Activation& a, Object broadcaster, std::span<const Value> args,
                                AvmString method);

}  // namespace vindle::avm1
