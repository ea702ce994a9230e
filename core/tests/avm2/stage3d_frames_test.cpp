// The Stage3D layers' once-a-frame settlement in a real player with the class
// library, on a renderer whose context creations follow a script: a GPU being
// replaced keeps the request, a context that is lost on arrival is dropped, a
// lost context is made again with its profile, and a failed remake keeps the
// lost one. The movie (fixtures/stage3d/Lost.hx, built by Haxe) traces the
// events and, each frame, whether its layer holds a context.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"

namespace vindle {
namespace {

// What one context was asked: the vertex buffers it made, and each command
// with the vertex buffer it carried.
struct Seen {
    // Addresses serve as identities only: they are compared and never dereferenced, and they don't
    // keep the buffers alive.
    std::vector<const void*> made;
    std::vector<std::pair<render::Context3DCommandKind, const void*>> commands;
};

// A context that does no graphics work. It reports the loss state it was given and, when it has a
// Seen, records buffer creations and commands so that a test can tell which context received what.
class ScriptedContext final : public render::Context3D {
public:
    // Without a Seen the context works the same but records nothing, which is how the first test
    // uses it.
    ScriptedContext(render::Context3DProfile profile, bool lost, std::shared_ptr<Seen> seen = nullptr)
        : profile_(profile), lost_(lost), seen_(std::move(seen)) {}
    render::Context3DProfile profile() const override { return profile_; }
    bool is_lost() const override { return lost_; }
    // Stops loudly if something tries to draw the layer; should_render below answers false, so a
    // player that honours it has no reason to ask.
    render::BitmapHandle bitmap_handle() const override { fatal("a scripted context is never drawn"); }
    std::optional<render::BitmapHandle> back_buffer_handle() const override { return std::nullopt; }
    std::optional<std::pair<uint32_t, uint32_t>> back_buffer_size() const override { return std::nullopt; }
    bool buffers_cleared() const override { return false; }
    bool should_render() const override { return false; }
    std::unique_ptr<render::IndexBuffer> create_index_buffer(render::Context3DBufferUsage,
                                                             uint32_t) override {
        return std::make_unique<render::IndexBuffer>();
    }
    std::shared_ptr<render::VertexBuffer> create_vertex_buffer(render::Context3DBufferUsage, uint32_t,
                                                               uint8_t) override {
        // The recorded address is that of the object handed to the caller, so it can be matched
        // later with the vertex buffer a command carries, even when that command arrives at
        // another context.
        auto made = std::make_shared<render::VertexBuffer>();
        if (seen_) seen_->made.push_back(made.get());
        return made;
    }
    std::expected<std::shared_ptr<render::Texture>, render::Error> create_texture(
        uint32_t, uint32_t, render::Context3DTextureFormat, render::TextureOptions) override {
        // Textures are answered with an error rather than a dummy, so a fixture movie for these
        // tests has to do without them.
        return std::unexpected(render::Error::unimplemented("textures"));
    }
    std::expected<std::shared_ptr<render::Texture>, render::Error> create_cube_texture(
        uint32_t, render::Context3DTextureFormat, render::TextureOptions) override {
        return std::unexpected(render::Error::unimplemented("textures"));
    }
    std::expected<void, render::agal::AgalError> upload_shaders(render::ShaderModuleCell&,
                                                                std::span<const uint8_t>,
                                                                std::span<const uint8_t>) override {
        // Reports success without touching the shader cell, so shader uploads pass but leave
        // nothing behind.
        return {};
    }
    void process_command(render::Context3DCommand& c) override {
        // Commands are kept in order of arrival. One that carries no vertex buffer is recorded
        // with a null address.
        if (seen_) seen_->commands.emplace_back(c.kind, c.vertex_buffer.get());
    }
    void present() override {}

    // Set by the test: the device behind the context is gone.
    bool* lost_flag() { return &lost_; }

private:
    render::Context3DProfile profile_;
    // is_lost reads this on every call, so a test can lose the device between two frames by
    // writing through lost_flag. That pointer leads into the context itself and is good only while
    // the context lives.
    bool lost_;
    std::shared_ptr<Seen> seen_;
};

// GpuReplaced and Refused both fail the creation but with different errors, device_lost and
// unimplemented, and the player is expected to tell them apart. LostOnArrival succeeds with a
// context that already reports itself lost; Made succeeds with a working one.
enum class Outcome { GpuReplaced, LostOnArrival, Made, Refused };

// The null renderer, but each context creation takes the next outcome.
class ScriptedRenderer final : public render::RenderBackend {
public:
    // The renderer goes into the player while the test keeps the vectors, so these pointers are
    // borrowed and the vectors must outlive the renderer. asked and made are used without a null
    // check; seen may be null.
    ScriptedRenderer(std::vector<Outcome> outcomes, std::vector<render::Context3DProfile>* asked,
                     std::vector<bool*>* made, std::vector<std::shared_ptr<Seen>>* seen = nullptr)
        : null_(render::ViewportDimensions{64, 64, 1.0}),
          outcomes_(std::move(outcomes)),
          asked_(asked),
          made_(made),
          seen_(seen) {}

    std::expected<std::unique_ptr<render::Context3D>, render::Error> create_context3d(
        render::Context3DProfile profile) override {
        // Noted before the outcome is chosen, so failed creations count as well and the length of
        // the list is the number of attempts.
        asked_->push_back(profile);
        // Once the script runs out, further creations are refused. They still show up in asked, so
        // an unexpected extra attempt changes its length.
        const Outcome o = next_ < outcomes_.size() ? outcomes_[next_++] : Outcome::Refused;
        switch (o) {
            case Outcome::GpuReplaced: return std::unexpected(render::Error::device_lost());
            case Outcome::Refused: return std::unexpected(render::Error::unimplemented("createContext3D"));
            case Outcome::LostOnArrival: return std::make_unique<ScriptedContext>(profile, true);
            case Outcome::Made: {
                std::shared_ptr<Seen> seen;
                // The record is shared between the test's vector and the context, so it can still
                // be read after the context has been destroyed.
                if (seen_) seen = seen_->emplace_back(std::make_shared<Seen>());
                auto c = std::make_unique<ScriptedContext>(profile, false, std::move(seen));
                // Taken before c is returned; moving the unique_ptr doesn't move the context, so
                // the address stays right. Only working contexts are listed, so made[0] is the
                // first Made outcome, even if earlier attempts came before it.
                made_->push_back(c->lost_flag());
                return c;
            }
        }
        // The switch returns for every Outcome; this covers the path after it.
        return std::unexpected(render::Error::unimplemented("createContext3D"));
    }

    // From here on most calls pass straight to the null renderer, which lets the player run its
    // ordinary frames; create_context3d is the one that follows the script.
    render::ViewportDimensions viewport_dimensions() const override { return null_.viewport_dimensions(); }
    void set_viewport_dimensions(render::ViewportDimensions d) override { null_.set_viewport_dimensions(d); }
    render::ShapeHandle register_shape(render::DistilledShape shape, render::BitmapSource& source) override {
        return null_.register_shape(std::move(shape), source);
    }
    std::unique_ptr<render::SyncHandle> render_offscreen(render::BitmapHandle target,
                                                         render::CommandList commands,
                                                         render::StageQuality quality,
                                                         render::PixelRegion bounds) override {
        return null_.render_offscreen(std::move(target), std::move(commands), quality, bounds);
    }
    void submit_frame(render::Color clear, render::CommandList commands,
                      std::vector<render::BitmapCacheEntry> entries) override {
        null_.submit_frame(clear, std::move(commands), std::move(entries));
    }
    std::expected<render::BitmapHandle, render::Error> create_empty_texture(uint32_t w, uint32_t h) override {
        return null_.create_empty_texture(w, h);
    }
    std::expected<render::BitmapHandle, render::Error> register_bitmap(render::Bitmap bitmap) override {
        return null_.register_bitmap(std::move(bitmap));
    }
    std::expected<void, render::Error> update_texture(const render::BitmapHandle& handle,
                                                      render::Bitmap bitmap,
                                                      render::PixelRegion region) override {
        return null_.update_texture(handle, std::move(bitmap), region);
    }
    std::string debug_info() const override { return "Renderer: scripted"; }
    std::string_view name() const override { return "scripted"; }
    // Ignored rather than forwarded: nothing in these tests depends on the quality.
    void set_quality(render::StageQuality) override {}
    std::expected<render::PixelBenderShaderHandle, render::Error> compile_pixelbender_shader(
        render::PixelBenderShaderPtr shader) override {
        return null_.compile_pixelbender_shader(std::move(shader));
    }
    std::expected<render::PixelBenderOutput, render::Error> run_pixelbender_shader(
        render::PixelBenderShaderHandle shader,
        const std::vector<render::PixelBenderShaderArgument>& arguments,
        const render::PixelBenderTarget& target) override {
        return null_.run_pixelbender_shader(std::move(shader), arguments, target);
    }
    std::expected<void, render::Error> resolve_sync_handle(std::unique_ptr<render::SyncHandle> handle,
                                                           render::SyncCallback callback) override {
        return null_.resolve_sync_handle(std::move(handle), std::move(callback));
    }

private:
    render::NullRenderer null_;
    std::vector<Outcome> outcomes_;
    // Index of the next outcome to hand out; it stops at the end of the script.
    size_t next_ = 0;
    std::vector<render::Context3DProfile>* asked_;
    std::vector<bool*>* made_;
    std::vector<std::shared_ptr<Seen>>* seen_;
};

// Collects the movie's traces as the list of lines that the tests compare.
struct Stage3dTraces final : LogBackend {
    explicit Stage3dTraces(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void avm_trace(std::string_view text) override {
        // Haxe's native traces begin with the source position ("Lost.hx:17: ").
        std::string line(text);
        // The first colon followed by a space ends the position, since the colon after the file
        // name is followed by a digit: "Lost.hx:17: frame 1 false" is cut at index 10 and leaves
        // "frame 1 false". The file name check keeps a trace that merely contains a colon and a
        // space whole.
        if (auto at = line.find(": ");
            at != std::string::npos && (line.rfind("Lost.hx", 0) == 0 || line.rfind("Kept.hx", 0) == 0))
            line = line.substr(at + 2);
        out_->push_back(std::move(line));
    }
    // Shared with the test, which reads the lines after the backend itself has moved into the
    // player.
    std::shared_ptr<std::vector<std::string>> out_;
};

// The script's first three outcomes answer the movie's one request: a replaced GPU, a context lost
// on arrival, then a working one. The last two answer the remake after the test takes the device
// away, first refused and then made.
TEST(Stage3DFrames, RequestsWaitOutReplacedGpusAndLostContextsAreMadeAgain) {
    const std::filesystem::path fixtures = std::filesystem::path(VINDLE_TEST_FIXTURES) / "stage3d";
    std::ostringstream log;
    // The log is captured because the test also checks for a message that must not appear; it is
    // printed too when a comparison fails.
    set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log)});
    auto executor = std::make_shared<LocalExecutor>();
    auto traces = std::make_shared<std::vector<std::string>>();
    std::vector<render::Context3DProfile> asked;
    std::vector<bool*> made;
    // The hooks start with AVM1's and avm2::install adds to the same object, so both steps come
    // before the hooks are moved into the builder.
    FrameHooks hooks = avm1::frame_hooks_with_avm1();
    avm2::install(hooks);
    SharedPlayerRef player =
        PlayerBuilder()
            .with_navigator(std::make_unique<NullNavigatorBackend>(fixtures, NullSpawner(executor)))
            .with_renderer(std::make_unique<ScriptedRenderer>(
                std::vector<Outcome>{Outcome::GpuReplaced, Outcome::LostOnArrival, Outcome::Made,
                                     Outcome::Refused, Outcome::Made},
                &asked, &made))
            .with_log(std::make_unique<Stage3dTraces>(traces))
            .with_hooks(std::move(hooks))
            .with_autoplay(true)
            .build();
    // This only starts the load; the executor has to run until idle before the first frame so that
    // the movie is there. The lock is a temporary that ends with the statement, leaving the player
    // free for the tasks the executor runs.
    player->lock()->fetch_root_movie("lost.swf", {}, nullptr);
    executor->run_until_idle();
    for (int frame = 1; frame <= 6; ++frame) {
        player->lock()->run_frame();
        // The first context's device goes away after the frame that made it.
        if (frame == 3) {
            // Fails here if the working context came late, before made[0] is touched. It also
            // shows that the two earlier outcomes added no entry.
            ASSERT_EQ(made.size(), 1u);
            *made[0] = true;
        }
    }
    // After "frame 3 true" no line says false: the layer goes on holding the lost context through
    // the refused remake, and the second create event comes only with the replacement.
    const std::vector<std::string> want = {
        "frame 1 false", "frame 2 false",     "create 1 standard", "frame 3 true",
        "frame 4 true",  "create 2 standard", "frame 5 true",
    };
    EXPECT_EQ(*traces, want) << log.str();
    // Five attempts, one for each scripted outcome and no more. The two remake attempts carry the
    // profile of the original request.
    EXPECT_EQ(asked, std::vector<render::Context3DProfile>(5, render::Context3DProfile::Standard));
    // Neither the replaced GPU nor the failed remake is reported as a failure.
    EXPECT_EQ(log.str().find("Couldn't make a Context3D"), std::string::npos) << log.str();
    // The player goes first, while the captured log still exists. The sinks are then replaced
    // because they are global and refer to the local stream, which ends with this test.
    player.reset();
    set_log_sinks({});
}

// The objects a context made stay with it when the context is made again
// after a device loss: an upload into an old buffer reaches the lost context,
// and binding it on the new context hands the new one a buffer it did not
// make (which a renderer's context refuses); the new context's own buffer is
// its own. The movie: fixtures/stage3d/Kept.hx.
TEST(Stage3DFrames, ObjectsOfALostContextStayWithIt) {
    // The script has no failures here, so the two records in seen are the original context and its
    // replacement, in that order.
    const std::filesystem::path fixtures = std::filesystem::path(VINDLE_TEST_FIXTURES) / "stage3d";
    auto executor = std::make_shared<LocalExecutor>();
    auto traces = std::make_shared<std::vector<std::string>>();
    std::vector<render::Context3DProfile> asked;
    std::vector<bool*> made;
    std::vector<std::shared_ptr<Seen>> seen;
    FrameHooks hooks = avm1::frame_hooks_with_avm1();
    avm2::install(hooks);
    SharedPlayerRef player =
        PlayerBuilder()
            .with_navigator(std::make_unique<NullNavigatorBackend>(fixtures, NullSpawner(executor)))
            .with_renderer(std::make_unique<ScriptedRenderer>(
                std::vector<Outcome>{Outcome::Made, Outcome::Made}, &asked, &made, &seen))
            .with_log(std::make_unique<Stage3dTraces>(traces))
            .with_hooks(std::move(hooks))
            .with_autoplay(true)
            .build();
    player->lock()->fetch_root_movie("kept.swf", {}, nullptr);
    executor->run_until_idle();
    for (int frame = 1; frame <= 4; ++frame) {
        player->lock()->run_frame();
        // The loss falls between the second and third frames, which leaves two frames for the
        // remake and for the movie to use its old and new buffers.
        if (frame == 2) {
            ASSERT_EQ(made.size(), 1u);
            *made[0] = true;
        }
    }
    EXPECT_EQ(*traces, (std::vector<std::string>{"made", "made again"}));
    // These size checks are ASSERTs because the lines after them index the vectors.
    ASSERT_EQ(seen.size(), 2u);
    const Seen& lost = *seen[0];
    const Seen& again = *seen[1];
    // One buffer from each context: the remake doesn't create the old buffer again on the new
    // context.
    ASSERT_EQ(lost.made.size(), 1u);
    ASSERT_EQ(again.made.size(), 1u);
    using K = render::Context3DCommandKind;
    // The only command the lost context got is the upload into its own buffer; no binding reached
    // it.
    EXPECT_EQ(lost.commands,
              (std::vector<std::pair<K, const void*>>{{K::UploadVertexBufferData, lost.made[0]}}));
    // The first binding carries the address made by the lost context, which shows that the player
    // passes the old buffer on as it is, neither dropping nor replacing it. The upload and binding
    // after it use the new context's own buffer.
    EXPECT_EQ(again.commands,
              (std::vector<std::pair<K, const void*>>{{K::SetVertexBufferAt, lost.made[0]},
                                                      {K::UploadVertexBufferData, again.made[0]},
                                                      {K::SetVertexBufferAt, again.made[0]}}));
    // Ends the player while the vectors that its renderer points to are still in scope.
    player.reset();
}

}  // namespace
}  // namespace vindle
