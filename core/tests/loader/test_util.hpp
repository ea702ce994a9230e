/*
 * Drives complete movie loads on one thread and turns what the loader tells the script engines
 * into lines of text. LoadPlayer joins a player, a navigator and a recorder around one executor:
 * files are written to its folder, the root movie is loaded, child clips are added to that root,
 * and only then can a load be aimed at one of them. A load is requested inside a player update but
 * runs afterwards, when the executor is driven until idle. During that run RecordingHooks logs the
 * calls, and the test compares the log, or the part of it that scripts hear, with the expected
 * lines.
 */
#pragma once
// Movie loads into clips for tests: a player whose null navigator serves a fresh
// folder of files, a fake of the script engines' side of loads that records
// what scripts would hear, and helpers that start a load and run it to its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/loader/load_manager.hpp"
#include "core/loader/root_movie.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/script/loader_hooks.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::loader_testing {

using display_object::MovieClip;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so a wrong path shows up only
// in what the caller does with the bytes.
inline Bytes read_fixture(const std::string& relative) {
    std::ifstream in(std::filesystem::path(VINDLE_TEST_FIXTURES) / relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A script object for the fakes: a MovieClipLoader, a LoaderInfo, an AVM1 clip object.
struct FakeObject final : gc::Object {
    explicit FakeObject(std::string n) : name(std::move(n)) {}
    // Empty because the object holds only a string and no references for the collector to follow.
    void trace(gc::Tracer&) const override {}
    std::string name;
};

// The cast is unchecked, so each object that reaches the hooks or the recorder must be a
// FakeObject. Null is allowed and prints as "null".
inline std::string object_name(gc::Gc<gc::Object> o) {
    if (!o) return "null";
    return static_cast<const FakeObject&>(*o).name;
}

// Records every call as one line of text, e.g. "avm1 mcl.broadcastMessage(onLoadStart, target_obj)".
class RecordingHooks final : public loader::LoaderScriptHooks {
public:
    std::vector<std::string> calls;
    // The display object the fake gives as the Loader's (a container).
    DisplayObject loader_object;
    // What avm1_save_root_variables gives.
    loader::Avm1Variables saved;
    // Kept so that a test can compare what the loader gives back with the variables it was handed
    // in saved.
    loader::Avm1Variables restored;
    // "complete" goes out from the n-th call of fire_init_and_complete_events on.
    int complete_after = 1;
    // Counted up before the comparison: with complete_after at 3, the first two calls log "as3
    // init" and return false, and the third logs "as3 init+complete" and returns true.
    int fire_calls = 0;

    // Strings and numbers are printed bare, so the text "404" and the number 404 look the same in
    // a line. The last branch expects a string and would throw for an alternative not handled
    // above it.
    static std::string value(const loader::Avm1Value& v) {
        if (std::holds_alternative<loader::Avm1Undefined>(v)) return "undefined";
        if (const auto* o = std::get_if<gc::Gc<gc::Object>>(&v)) return object_name(*o);
        if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
        return std::get<std::string>(v);
    }

    // The display object passed along is not logged; the target appears in the line only because
    // it is among the arguments.
    void avm1_broadcast_message(UpdateContext&, gc::Gc<gc::Object> broadcaster, DisplayObject,
                                std::vector<loader::Avm1Value> args) override {
        std::string line = "avm1 " + object_name(broadcaster) + ".broadcastMessage(";
        for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + value(args[i]);
        calls.push_back(line + ")");
    }
    void avm1_set_movie_clip_prototype(UpdateContext&, gc::Gc<gc::Object> o, uint8_t v) override {
        calls.push_back(fmt::format("avm1 proto {} v{}", object_name(o), v));
    }
    void avm1_move_to_front_of_exec_list(UpdateContext&, MovieClip&) override {
        calls.push_back("avm1 front");
    }
    void avm1_clear_properties(UpdateContext&, MovieClip&) override { calls.push_back("avm1 clear"); }
    void avm1_define_string_property(UpdateContext&, gc::Gc<gc::Object> o, std::string_view n,
                                     std::string_view v) override {
        calls.push_back(fmt::format("avm1 define {}.{}={}", object_name(o), n, v));
    }
    loader::Avm1Variables avm1_save_root_variables(UpdateContext&, DisplayObject) override {
        calls.push_back("avm1 save vars");
        return saved;
    }
    void avm1_restore_root_variables(UpdateContext&, DisplayObject, const loader::Avm1Variables& v) override {
        calls.push_back("avm1 restore vars");
        restored = v;
    }

    void avm2_dispatch_open(UpdateContext&, gc::Gc<gc::Object>) override { calls.push_back("as3 open"); }
    void avm2_dispatch_progress(UpdateContext&, gc::Gc<gc::Object>, uint64_t l, uint64_t t) override {
        calls.push_back(fmt::format("as3 progress {}/{}", l, t));
    }
    void avm2_dispatch_http_status(UpdateContext&, gc::Gc<gc::Object>, uint16_t s, bool r) override {
        calls.push_back(fmt::format("as3 httpStatus {} {}", s, r));
    }
    void avm2_dispatch_io_error(UpdateContext&, gc::Gc<gc::Object>, std::string_view m) override {
        calls.push_back(fmt::format("as3 ioError {}", m));
    }
    bool avm2_fire_init_and_complete_events(UpdateContext&, gc::Gc<gc::Object>) override {
        ++fire_calls;
        const bool complete = fire_calls >= complete_after;
        calls.push_back(complete ? "as3 init+complete" : "as3 init");
        return complete;
    }
    // State changes carry the prefix "as3 state", which events() does not match, so this line
    // stays apart from the httpStatus event even though the numbers are the same.
    void avm2_set_http_status(UpdateContext&, gc::Gc<gc::Object>, uint16_t s, bool r) override {
        calls.push_back(fmt::format("as3 state http {} {}", s, r));
    }
    void avm2_set_content_type(UpdateContext&, gc::Gc<gc::Object>, ContentType t) override {
        calls.push_back(fmt::format("as3 state type {}", debug_string(t)));
    }
    void avm2_set_errored(UpdateContext&, gc::Gc<gc::Object>) override {
        calls.push_back("as3 state errored");
    }
    void avm2_set_not_yet_loaded(UpdateContext&, gc::Gc<gc::Object>, common::SwfMovie movie,
                                 DisplayObject content, bool) override {
        calls.push_back(fmt::format("as3 state not-yet-loaded url={} len={} content={}", movie->url(),
                                    movie->compressed_length(),
                                    content ? kind_name(content.kind()) : "none"));
    }
    void avm2_set_loaded(UpdateContext&, gc::Gc<gc::Object>, common::SwfMovie,
                         DisplayObject content) override {
        calls.push_back(
            fmt::format("as3 state loaded content={}", content ? kind_name(content.kind()) : "none"));
    }
    void avm2_expose_content(UpdateContext&, gc::Gc<gc::Object>) override { calls.push_back("as3 expose"); }
    // Gives an empty DisplayObject until the test sets loader_object.
    DisplayObject avm2_loader_display_object(UpdateContext&, gc::Gc<gc::Object>) override {
        return loader_object;
    }
    // Allocates a new object on each call, so tests can go by its name but not by its identity.
    gc::Gc<gc::Object> avm2_stage_domain(UpdateContext& c) override {
        return c.gc().alloc<FakeObject>("stage_domain");
    }
    gc::Gc<gc::Object> avm2_application_domain_of(UpdateContext&, gc::Gc<gc::Object>) override {
        return nullptr;
    }
    gc::Gc<gc::Object> avm2_movie_domain(UpdateContext& c, gc::Gc<gc::Object>) override {
        return c.gc().alloc<FakeObject>("movie_domain");
    }
    // The colors get no further than the log, and of them only the first, as eight hex digits; an
    // empty list prints 00000000. The bitmap returned is made from the size alone, with width and
    // height cut to 16 bits.
    DisplayObject avm2_construct_bitmap(UpdateContext& c, uint32_t w, uint32_t h, bool transparent,
                                        std::vector<uint32_t> colors) override {
        calls.push_back(fmt::format("as3 Bitmap {}x{} transparent={} first={:08x}", w, h, transparent,
                                    colors.empty() ? 0u : colors[0]));
        return DisplayObject(display_object::Bitmap::create(c.gc(), 0, static_cast<uint16_t>(w),
                                                            static_cast<uint16_t>(h), false));
    }
    void avm2_set_avm1movie(UpdateContext&, MovieClip&) override { calls.push_back("as3 avm1movie"); }

    // URLLoader loads: the dataFormat the fake loader answers, and what is stored.
    std::string data_format = "text";
    // Answers without leaving a line in the log, as do the other hooks that only look something
    // up.
    std::string avm2_url_loader_data_format(UpdateContext&, gc::Gc<gc::Object>) override {
        return data_format;
    }
    void avm2_url_loader_set_byte_counts(UpdateContext&, gc::Gc<gc::Object>, uint64_t n,
                                         bool as_int) override {
        calls.push_back(fmt::format("as3 bytes {} {}", n, as_int ? "int" : "Number"));
    }
    void avm2_url_loader_set_binary(UpdateContext&, gc::Gc<gc::Object>, std::vector<uint8_t> bytes) override {
        calls.push_back(fmt::format("as3 data binary {}", bytes.size()));
    }
    void avm2_url_loader_set_text(UpdateContext&, gc::Gc<gc::Object>, std::string text) override {
        calls.push_back("as3 data text " + text);
    }
    void avm2_url_loader_set_variables(UpdateContext&, gc::Gc<gc::Object>, std::string text) override {
        calls.push_back("as3 data variables " + text);
    }
    void avm2_dispatch_plain_event(UpdateContext&, gc::Gc<gc::Object>, std::string_view type) override {
        calls.push_back(fmt::format("as3 {}", type));
    }
    // Starts with "as3 ioError" like the variant without an id, so events() keeps both.
    void avm2_dispatch_io_error_with_id(UpdateContext&, gc::Gc<gc::Object>, std::string_view m,
                                        int32_t id) override {
        calls.push_back(fmt::format("as3 ioError {} {}", m, id));
    }

    // The calls that scripts hear (events), without the state changes.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.starts_with("avm1 mcl") || c.starts_with("as3 open") || c.starts_with("as3 progress") ||
                c.starts_with("as3 httpStatus") || c.starts_with("as3 ioError") || c.starts_with("as3 init"))
                out.push_back(c);
        return out;
    }
};

// The null navigator, except that a fetch of a URL under "http://status/" fails
// as a server would answer 404 after a redirect.
class HttpErrorNavigator final : public NavigatorBackend {
public:
    explicit HttpErrorNavigator(std::unique_ptr<NullNavigatorBackend> inner) : inner_(std::move(inner)) {}
    void navigate_to_url(std::string_view u, std::string_view t,
                         std::optional<std::pair<NavigationMethod, FormVariables>> v) override {
        inner_->navigate_to_url(u, t, std::move(v));
    }
    void navigate_to_url_normalized(std::string_view u, std::string_view t,
                                    std::optional<std::pair<NavigationMethod, FormVariables>> v) override {
        inner_->navigate_to_url_normalized(u, t, std::move(v));
    }
    // The failure comes from the fetch itself, before there is a response, which is why no
    // onLoadStart is heard for it. The URL is checked first because the request is moved away when
    // it is passed on.
    Task<FetchResult> fetch(Request request) override {
        if (request.url.starts_with("http://status/"))
            return async_return<FetchResult>(std::unexpected(ErrorResponse{
                request.url, loader::Error{loader::Error::HttpNotOk{request.url, 404, true, 0}}}));
        return inner_->fetch(std::move(request));
    }
    std::expected<url::Url, url::ParseError> resolve_url(std::string_view u) const override {
        return inner_->resolve_url(u);
    }
    // Tasks go to the inner navigator's executor, the one LoadPlayer drives; running them
    // elsewhere would leave them out of run_until_idle.
    void spawn_future(LoadTask task) override { inner_->spawn_future(std::move(task)); }
    Executor* task_executor() const override { return inner_->task_executor(); }
    url::Url pre_process_url(url::Url u) const override { return inner_->pre_process_url(std::move(u)); }
    void connect_socket(std::string h, uint16_t p, std::chrono::milliseconds t, SocketHandle s,
                        Receiver<std::vector<uint8_t>> o, Sender<SocketAction> e) override {
        inner_->connect_socket(std::move(h), p, t, s, std::move(o), std::move(e));
    }

private:
    std::unique_ptr<NullNavigatorBackend> inner_;
};

// A player over a temporary folder, with the recording hooks installed.
struct LoadPlayer {
    std::filesystem::path dir;
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
    SharedPlayerRef player;

    // Works only inside a running test, because the folder is named after it. Two players in one
    // test would have the same folder, and creating the second would delete the files of the
    // first, so one has to be gone before the next is made.
    explicit LoadPlayer(bool with_hooks = true, LoadBehavior behavior = LoadBehavior::Streaming) {
        dir = std::filesystem::temp_directory_path() /
              fmt::format("vindle-loader-{}-{}", ::getpid(),
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier player of the same process and test name may have left, so that a
        // file meant to be missing is missing.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        PlayerBuilder builder;
        builder
            .with_navigator(std::make_unique<HttpErrorNavigator>(
                std::make_unique<NullNavigatorBackend>(dir, NullSpawner(executor))))
            .with_load_behavior(behavior)
            .with_autoplay(true);
        // Without the hooks the recorder still exists but is not connected, so its log stays
        // empty.
        if (with_hooks) builder.with_loader_script_hooks(hooks);
        player = builder.build();
    }
    ~LoadPlayer() {
        executor.reset();  // tasks hold the player
        player.reset();
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Tests compare this text with the URL stored in the movie, so requests and checks should both
    // build it here.
    std::string url(const std::string& name) const { return "file://" + (dir / name).string(); }

    // Loads `name` as the root movie.
    void load_root(const std::string& name) {
        std::optional<std::expected<void, loader::Error>> result;
        auto run = [](LoadTask task, std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
            out = co_await std::move(task);
        };
        // The coroutine writes to the local result by reference, so the executor is driven before
        // this function returns.
        executor->spawn(run(load_root_movie(player, Request::get(url(name)), {}, nullptr), result));
        executor->run_until_idle();
        // A failed ASSERT leaves this helper only; the calling test goes on without a root movie.
        ASSERT_TRUE(result && result->has_value());
    }

    template <class F>
    decltype(auto) update(F&& f) {
        // The guard from lock() lasts until the whole expression is done, so the callback runs
        // with the player locked.
        return player->lock()->update(std::forward<F>(f));
    }

    // Starts a load into the object `pick` chooses and runs it to its end.
    template <class Pick, class Context>
    std::expected<void, loader::Error> load_into(Pick&& pick, const std::string& target_url,
                                                 Context&& make_context) {
        std::optional<std::expected<void, loader::Error>> result;
        auto run = [](LoadTask task, std::optional<std::expected<void, loader::Error>>& out) -> Task<void> {
            out = co_await std::move(task);
        };
        // The target is picked and the load requested within one update, but the task is returned
        // and spawned outside it. The load needs the player for its own steps, so it runs only
        // once this update is over.
        LoadTask task = update([&](UpdateContext& c) {
            DisplayObject target = pick(c);
            return c.load_manager->load_movie_into_clip(c.gc(), player, target, Request::get(target_url),
                                                        std::nullopt, make_context(c, target));
        });
        executor->spawn(run(std::move(task), result));
        executor->run_until_idle();
        // A load that is still waiting when the executor falls idle is reported as Cancelled, so a
        // stuck load and one that was really cancelled look the same to the caller.
        if (!result) return std::unexpected(loader::Error{loader::Error::Cancelled{}});
        return std::move(*result);
    }
};

// A child clip named `name` of the root at `depth`, with an AVM1 object "<name>_obj".
inline gc::Gc<MovieClip> add_child_clip(UpdateContext& c, const std::string& name, int32_t depth) {
    gc::Mutation& mc = c.gc();
    DisplayObject root = c.stage->root_clip();
    // The clip starts out with the root's own movie, so before a load its URL is that of the root.
    // A root clip must be in place, as it is dereferenced here.
    auto clip = MovieClip::create(mc, root->movie());
    clip->set_name(mc, common::AvmString::new_utf8(mc, name));
    // The name given here is what the log prints for this clip: "target" becomes "target_obj" in
    // the event lines.
    clip->set_avm1_object(mc, mc.alloc<FakeObject>(name + "_obj"));
    replace_at_depth(mc, root, DisplayObject(clip), depth);
    return clip;
}

inline DisplayObject child_named(UpdateContext& c, const std::string& name) {
    DisplayObject root = c.stage->root_clip();
    // The first child in the container's order wins when a name occurs twice, and children without
    // a name are passed over.
    for (const DisplayObject& child : root->raw_container()->children())
        if (child->name() && child->name()->to_utf8() == name) return child;
    // An empty object means that no child has the name; callers that dereference the result at
    // once rely on the clip being there.
    return {};
}

}  // namespace vindle::loader_testing
