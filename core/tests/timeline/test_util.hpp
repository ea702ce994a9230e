#pragma once
// Helpers of the timeline tests: an arena whose root holds the library, the
// action queue and the stage; movies opened from built bytes; the root clip set
// up and preloaded as the player does; AVM1 frames stepped for a whole tree; and
// a compact text form of a display list to compare against.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/library.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/interner.hpp"
#include "gc/gc.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::timeline_test {

using display_object::MovieClip;

struct Root final : gc::Object {
    explicit Root(gc::Mutation& mc) : interner(mc), library(mc) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        library.trace(t);
        action_queue.trace(t);
        t.visit(stage);
    }
    common::AvmStringInterner interner;
    Library library;
    ActionQueue action_queue;
    gc::Member<display_object::Stage> stage;
};

// Captures the warnings and errors of the timeline's log targets during a test.
class LogCapture {
public:
    static constexpr std::string_view TARGETS[] = {"vindle_core::display_object::movie_clip",
                                                   "vindle_core::tag_utils", "vindle_core::library"};
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
        sink_->set_pattern("%v");
        for (auto t : TARGETS) logger(t)->sinks().push_back(sink_);
    }
    ~LogCapture() {
        for (auto t : TARGETS) {
            auto& sinks = logger(t)->sinks();
            std::erase(sinks, sink_);
        }
    }
    std::vector<std::string> messages() const { return sink_->last_formatted(); }
    size_t count(std::string_view m) const {
        size_t n = 0;
        for (const auto& s : messages())
            if (s.find(m) != std::string::npos) ++n;
        return n;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

inline common::SwfMovie open_movie(gc::Mutation& mc, const tests::Bytes& file) {
    auto data = common::SwfMovieData::from_data(file, "file:///test.swf", std::nullopt, std::nullopt);
    if (!data) {
        ADD_FAILURE() << "the test movie does not open: " << data.error().to_string();
        return common::SwfMovie::make(mc, common::SwfMovieData::error_movie("file:///test.swf"));
    }
    return common::SwfMovie::make(mc, std::move(*data));
}

// One mutation scope with a context over a fresh root.
struct Env {
    gc::Mutation& mc;
    Root& root;
    UpdateContext context;
    int32_t counter = 1;

    Env(gc::Mutation& m, Root& r) : mc(m), root(r), context(m, r.interner) {
        context.library = &root.library;
        context.action_queue = &root.action_queue;
        context.instance_counter = &counter;
        root.stage.set(mc, display_object::Stage::create(mc, 550, 400, false, false));
        context.stage = root.stage.get();
    }

    // The root clip of `movie`, placed on the stage, playing, not yet preloaded.
    gc::Gc<MovieClip> root_clip(const common::SwfMovie& movie) {
        auto shared = mc.alloc<MovieClipShared>(mc, movie, common::SwfSlice::from_movie(*movie), 0,
                                                movie->num_frames());
        auto clip = MovieClip::new_with_data(mc, shared);
        clip->base().set_flag(DisplayObjectFlags::IS_ROOT, true);
        clip->set_flag(MovieClipFlags::PLAYING, true);
        clip->set_default_root_name(mc);
        replace_at_depth(mc, root.stage.get(), clip, 0);
        clip->post_instantiation(context, Instantiator::Movie, false);
        return clip;
    }

    // Opens, sets up and fully preloads a root clip (an ImportAssets tag ends a
    // preload call, so this may take a few).
    gc::Gc<MovieClip> load(const tests::Bytes& file) {
        auto clip = root_clip(open_movie(mc, file));
        auto budget = tag_utils::PreloadBudget::unlimited();
        bool done = false;
        for (int i = 0; i < 16 && !done; ++i) done = clip->preload(context, budget);
        EXPECT_TRUE(done);
        return clip;
    }
};

template <class F>
void with_env(F&& f) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        Env env(mc, root);
        f(env);
    });
}

inline void collect_clips(DisplayObject o, std::vector<gc::Gc<MovieClip>>& out) {
    if (auto c = o.as<MovieClip>()) out.push_back(c);
    if (const ChildContainer* children = o->raw_container())
        for (const DisplayObject& child : children->children()) collect_clips(child, out);
}

// One AVM1 frame of a whole tree: every clip present at the start steps once,
// the most recently made first (as the player's AVM1 list orders them).
inline void run_avm1_frame(UpdateContext& context, gc::Gc<MovieClip> root) {
    std::vector<gc::Gc<MovieClip>> clips;
    collect_clips(root, clips);
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        if (*it != root && !(*it)->parent()) continue;  // removed meanwhile
        (*it)->run_avm1_frame_step(context);
    }
}

// The AS3 enter-frame and construct phases over the tree.
inline void run_avm2_frame(UpdateContext& context, gc::Gc<MovieClip> root) {
    root->enter_frame(context);
    root->construct_frame(context);
}

inline std::string fixed(double v) { return fmt::format("{:g}", v); }

// "d1 c2 m(1,0,0,1,20,40) ct(1,1,1,1,0,0,0,0) r0 n'' cd0" for one child;
// identity transforms are written "m=" / "ct=" to keep the tables short.
inline std::string describe(DisplayObject o) {
    const DisplayObjectBase& b = o->base();
    const Matrix m = o->matrix();
    std::string matrix = m == Matrix::identity()
                             ? "m="
                             : fmt::format("m({},{},{},{},{},{})", fixed(m.a), fixed(m.b), fixed(m.c),
                                           fixed(m.d), m.tx.get(), m.ty.get());
    const swf::ColorTransform& ct = o->color_transform();
    std::string cx =
        ct.is_identity()
            ? "ct="
            : fmt::format("ct({},{},{},{},{},{},{},{})", ct.r_multiply.get(), ct.g_multiply.get(),
                          ct.b_multiply.get(), ct.a_multiply.get(), ct.r_add, ct.g_add, ct.b_add, ct.a_add);
    auto name = o->name();
    const bool named_by_timeline = b.has(DisplayObjectFlags::NAME_FROM_TIMELINE);
    return fmt::format("d{} c{} {} {} r{} n'{}' cd{}", b.depth, o->id(), matrix, cx, b.ratio,
                       named_by_timeline && name ? name->to_utf8() : "", b.clip_depth);
}

// The children in render order, one description each, joined by " | ".
inline std::string display_list(DisplayObject container) {
    std::string out;
    for (const DisplayObject& child : container->raw_container()->children()) {
        if (!out.empty()) out += " | ";
        out += describe(child);
    }
    return out;
}

// ExportAssets and ImportAssets tags of (id, name) entries.
inline tests::Bytes export_assets_tag(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    tests::SwfBuilder s;
    s.u16(static_cast<uint16_t>(entries.size()));
    for (const auto& [id, name] : entries) s.u16(id).str(name);
    return tests::tag(tests::tag_codes::EXPORT_ASSETS, s.take());
}

inline tests::Bytes import_assets_tag(const std::string& url,
                                      const std::vector<std::pair<uint16_t, std::string>>& entries) {
    constexpr uint16_t IMPORT_ASSETS = 57;
    tests::SwfBuilder s;
    s.str(url).u16(static_cast<uint16_t>(entries.size()));
    for (const auto& [id, name] : entries) s.u16(id).str(name);
    return tests::tag(IMPORT_ASSETS, s.take());
}

}  // namespace vindle::timeline_test
