#pragma once
// The AVM1 `SharedObject` class: local shared objects named after the movie's
// URL, cached per player, stored as SOL records through the storage backend.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "gc/gc.hpp"

namespace vindle {

// The player's loaded AVM1 shared objects by full name, kept for the player's life.
class Avm1SharedObjects {
public:
    avm1::Object get(const std::string& name) const {
        auto it = map_.find(name);
        return it == map_.end() ? avm1::Object() : avm1::Object(it->second.get());
    }
    void insert(gc::Mutation& mc, std::string name, avm1::Object o) {
        map_.insert_or_assign(std::move(name), gc::Member<avm1::ObjectData>(mc, o.gc()));
    }
    const std::map<std::string, gc::Member<avm1::ObjectData>>& entries() const { return map_; }
    void trace(gc::Tracer& t) const {
        for (const auto& [name, o] : map_) t.visit(o);
    }

private:
    std::map<std::string, gc::Member<avm1::ObjectData>> map_;
};

}  // namespace vindle

namespace vindle::avm1::shared_object {

std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);

// The full name of a shared object (the storage key), or the warning that refuses it.
// `movie_url` is the movie's URL; `local_path` the script's localPath when it is a string.
std::expected<std::string, std::string> full_name(std::string_view movie_url, std::string_view name,
                                                  std::optional<std::string_view> local_path, bool secure);

// Writes every cached shared object (the player's flush at exit).
void flush_all(UpdateContext& context);

}  // namespace vindle::avm1::shared_object
