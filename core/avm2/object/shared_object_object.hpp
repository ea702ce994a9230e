#pragma once
// A SharedObject instance: its data object and its storage key. Instances are
// made only by SharedObject.getLocal; the player keeps one per key in
// `Avm2SharedObjects` for its whole life and flushes them when it is dropped.

#include <map>
#include <string>

#include "core/avm2/object/script_object.hpp"

namespace vindle::avm2 {

class SharedObjectObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::SharedObjectObject;
    SharedObjectObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable,
                           avm2::Object data, std::string name)
        : ScriptObjectData(KIND, cls, proto, vtable), data_(data), name_(std::move(name)) {}

    void trace(gc::Tracer& t) const override {
        ScriptObjectData::trace(t);
        data_.trace(t);
    }

    avm2::Object data() const { return data_; }
    // Passes this object through the write barrier.
    void set_data(gc::Mutation& mc, avm2::Object data);
    // The storage key (host/path/[#]name).
    const std::string& name() const { return name_; }

private:
    avm2::Object data_;
    std::string name_;
};

class SharedObjectObject {
public:
    // A new instance of the system class SharedObject (which must be set up)
    // holding `data` under the key `name`; no AS3 constructor runs.
    static avm2::Object from_data_and_name(Activation& activation, avm2::Object data, std::string name);
};

}  // namespace vindle::avm2

namespace vindle {

// The AS3 shared objects of a player by storage key; entries stay while the
// player lives.
class Avm2SharedObjects {
public:
    avm2::Object get(const std::string& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? avm2::Object() : it->second;
    }
    void insert(gc::Mutation& mc, std::string key, avm2::Object object) {
        mc.barrier(object.gc_object().get());
        map_.insert_or_assign(std::move(key), object);
    }
    const std::map<std::string, avm2::Object>& entries() const { return map_; }
    void trace(gc::Tracer& t) const {
        for (const auto& [key, object] : map_) object.trace(t);
    }

private:
    std::map<std::string, avm2::Object> map_;
};

}  // namespace vindle
