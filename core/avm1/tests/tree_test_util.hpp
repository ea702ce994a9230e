#pragma once
// A display tree from a movie assembled by tests/tools/avm1asm, played by a real
// player for one frame, with an AVM1 runtime and script objects for its clips
// made inside one update:
//
//   _level0 (x = "rx")
//     a (x = "ax")
//       b (x = "bx", c = "bc")
//         sh          a shape: no script object
//     "a.b" (x = "abx")
//   _level12 (x = "Lx"), made by get_or_create_level
//
// The movie's SWF version is the one asked for.

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/task.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/tests/avm1_test_util.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"

namespace vindle::avm1::testing {

inline const char* const TREE_SOURCE = R"(
.shape 1
.sprite 2 1 {
  .place 1 1 "sh"
}
.sprite 3 1 {
  .place 2 1 "b"
}
.sprite 4 1 {
}
.place 3 1 "a"
.place 4 2 "a.b"
)";

// The clips of the tree, by label.
struct Tree {
    std::map<std::string, DisplayObject> clips;
    Object object(const std::string& label) const { return script_object_of(clips.at(label)); }
    // The label of an object of the tree, the global object, or a value's text.
    std::string describe(Activation& a, Value v) const {
        if (v.kind() == ValueKind::MovieClip)
            if (auto r = clip_ref::resolve_reference(a, v.as_clip_raw())) v = Value(r->object);
        if (Object o = v.object_or_null()) {
            for (const auto& [label, d] : clips)
                if (script_object_of(d) == o) return label;
            if (o == a.global_object()) return "_global";
            return "object";
        }
        if (v.is_undefined()) return "undefined";
        auto s = v.coerce_to_string(a);
        return s ? "\"" + s->to_utf8() + "\"" : "error";
    }
};

// Gives every movie clip below `d` a script object.
inline void attach_script_objects(common::StringContext& s, DisplayObject d) {
    if (auto mc = d.as<display_object::MovieClip>(); mc && !mc->avm1_object()) {
        NativeObject n = NativeObject::of(NativeKind::MovieClip);
        n.display = d;
        Object o = obj::new_impl(s, std::nullopt, n);
        mc->set_avm1_object(s.gc(), gc::Gc<gc::Object>(o.gc()));
    }
    if (const ChildContainer* c = d->raw_container())
        for (const DisplayObject& child : c->children()) attach_script_objects(s, child);
}

class TreePlayer {
public:
    explicit TreePlayer(uint8_t version, const std::string& extra = {}) {
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-tree-" + std::to_string(::getpid()) + "-" + std::to_string(version));
        std::filesystem::create_directories(dir_);
        auto bytes = assemble(".swf " + std::to_string(version) + "\n" + TREE_SOURCE + extra, false);
        std::ofstream(dir_ / "tree.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .build();
        player_->lock()->fetch_root_movie("tree.swf", {}, nullptr);
        executor_->run_until_idle();
        player_->lock()->run_frame();
    }
    ~TreePlayer() {
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Calls f(activation, tree) in one update, the activation running on the clip
    // labelled `start` with the given SWF version.
    template <class F>
    void run(uint8_t version, const std::string& start, F&& f, LogBackend* log = nullptr) {
        player_->lock()->mutate_with_update_context([&](UpdateContext& context) {
            Avm1 avm1(context.gc(), context.strings.interner());
            context.avm1 = &avm1;
            if (log != nullptr) context.log = log;
            context.avm1_run_start = std::chrono::steady_clock::now();
            Tree tree;
            DisplayObject root = context.stage->root_clip();
            ASSERT_TRUE(root);
            tree.clips["_level0"] = root;
            DisplayObject a = child_by_name(root, wstr::WStr("a"), true);
            ASSERT_TRUE(a);
            tree.clips["a"] = a;
            tree.clips["b"] = child_by_name(a, wstr::WStr("b"), true);
            tree.clips["a.b"] = child_by_name(root, wstr::WStr("a.b"), true);
            ASSERT_TRUE(tree.clips["b"] && tree.clips["a.b"]);
            attach_script_objects(context.strings, root);
            {
                ActivationId id;
                id.name = "[Level]";
                Activation maker(context, std::move(id), version, avm1.global_env(version).scope.get(),
                                 avm1.constant_pool.get(), root, Value());
                DisplayObject level = maker.get_or_create_level(12);
                ASSERT_TRUE(level);
                attach_script_objects(context.strings, level);
                tree.clips["_level12"] = level;
            }
            auto set = [&](const char* clip, const char* name, const char* value) {
                obj::set_data(context.gc(), tree.object(clip), AvmString::new_utf8(context.gc(), name),
                              Value(AvmString::new_utf8(context.gc(), value)), version);
            };
            set("_level0", "x", "rx");
            set("a", "x", "ax");
            set("b", "x", "bx");
            set("b", "c", "bc");
            set("a.b", "x", "abx");
            set("_level12", "x", "Lx");
            DisplayObject start_clip = tree.clips.at(start);
            Object start_obj = tree.object(start);
            GlobalEnv& env = avm1.global_env(version);
            auto scope =
                context.gc().alloc<Scope>(context.gc(), ScopeKind::Target, start_obj, env.scope.get());
            ActivationId id;
            id.name = "[Tree]";
            Activation act(context, std::move(id), version, scope, avm1.constant_pool.get(), start_clip,
                           Value(start_obj));
            f(act, tree);
            context.avm1 = nullptr;
        });
    }

private:
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
};

}  // namespace vindle::avm1::testing
