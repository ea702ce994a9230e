// Helpers shared by the movie-load tests: the script contexts of both engines
// and a recorder of queued method calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/loader/test_util.hpp"

namespace vindle::loader_movie_testing {

using namespace loader_testing;

using display_object::MovieClip;

// The broadcaster is named "mcl" because RecordingHooks::events() picks out AVM1 lines by that
// name. Without a broadcaster the context is that of a plain loadMovie, which has no one to tell.
inline LoaderScriptContext avm1_context(UpdateContext& c, bool with_broadcaster) {
    return LoaderScriptContext{LoaderScriptContext::Avm1{
        c.stage->root_clip(),
        with_broadcaster ? gc::Gc<gc::Object>(c.gc().alloc<FakeObject>("mcl")) : nullptr}};
}

// Each call allocates a new "li" and "domain", so two contexts share no objects.
inline LoaderScriptContext avm2_context(UpdateContext& c,
                                        std::optional<common::SandboxType> sandbox = std::nullopt) {
    return LoaderScriptContext{LoaderScriptContext::Avm2{nullptr, c.gc().alloc<FakeObject>("li"),
                                                         c.gc().alloc<FakeObject>("domain"), sandbox}};
}

// An engine's dispatch that records the queued method calls it is handed and
// runs nothing.
class QueuedCallRecorder final : public PlayerActionDispatch {
public:
    explicit QueuedCallRecorder(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void run_initialize(UpdateContext&, DisplayObject, Types::Initialize&, bool) override {}
    void run_construct(UpdateContext&, DisplayObject, Types::Construct&, bool) override {}
    void run_normal(UpdateContext&, DisplayObject, Types::Normal&, bool) override {}
    // Only the second argument is named, as in "mcl.broadcastMessage(?, a_obj)"; with fewer than
    // two arguments a "?" takes its place.
    void run_method(UpdateContext&, DisplayObject, Types::Method& m) override {
        out_->push_back(object_name(m.object) + "." + m.name.to_utf8() + "(?, " +
                        (m.args.size() > 1 ? object_name(m.args[1]) : "?") + ")");
    }
    void run_notify_listeners(UpdateContext&, DisplayObject, Types::NotifyListeners&) override {}

private:
    // Shared with the test, which can clear and read the list while the recorder goes on
    // appending.
    std::shared_ptr<std::vector<std::string>> out_;
};

// Queued method calls, recorded as "<method> <second argument>".
inline std::shared_ptr<std::vector<std::string>> record_queued_calls(LoadPlayer& t) {
    auto out = std::make_shared<std::vector<std::string>>();
    auto recorder = std::make_shared<QueuedCallRecorder>(out);
    // The context is given a bare pointer, so the recorder lives only through the copy that this
    // lambda captures and the player's hooks hold.
    t.player->lock()->hooks().attach_engines = [recorder](UpdateContext& c, PlayerGcRoot&) {
        c.action_dispatch = recorder.get();
    };
    return out;
}

// The three frames are what the tests count in frames_loaded.
inline Bytes avm1_movie() { return read_fixture("player/three_frames.swf"); }

}  // namespace vindle::loader_movie_testing
