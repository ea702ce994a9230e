// Helpers shared by the movie-load tests: the script contexts of both engines
// and a recorder of queued method calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tests/loader/test_util.hpp"

namespace vindle::loader_movie_testing {

using namespace loader_testing;

using display_object::MovieClip;

inline LoaderScriptContext avm1_context(UpdateContext& c, bool with_broadcaster) {
    return LoaderScriptContext{LoaderScriptContext::Avm1{
        c.stage->root_clip(), with_broadcaster ? gc::Gc<gc::Object>(c.gc().alloc<FakeObject>("mcl")) : nullptr}};
}

inline LoaderScriptContext avm2_context(UpdateContext& c, std::optional<common::SandboxType> sandbox = std::nullopt) {
    return LoaderScriptContext{LoaderScriptContext::Avm2{nullptr, c.gc().alloc<FakeObject>("li"),
                                                         c.gc().alloc<FakeObject>("domain"), sandbox}};
}

// Queued method calls, recorded as "<method> <second argument>".
inline std::shared_ptr<std::vector<std::string>> record_queued_calls(LoadPlayer& t) {
    auto out = std::make_shared<std::vector<std::string>>();
    t.player->lock()->hooks().run_actions = [out](UpdateContext& c) {
        while (auto entry = c.action_queue->pop_action()) {
            if (const auto* m = std::get_if<ActionTypes<PlayerActionTypes>::Method>(&entry->action))
                out->push_back(object_name(m->object) + "." + m->name.to_utf8() + "(?, " +
                               (m->args.size() > 1 ? object_name(m->args[1]) : "?") + ")");
        }
    };
    return out;
}

inline Bytes avm1_movie() { return read_fixture("player/three_frames.swf"); }


}  // namespace vindle::loader_movie_testing
