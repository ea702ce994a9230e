// Game controllers through the host's device events: devices made once per
// index, GameInput objects told about devices on their first frame or device
// event and never twice, removals, control values; and the input mark the
// player sets on its renderer while it handles one host event.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_input.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/testing/forwarding_renderer.hpp"

namespace vindle {
namespace {

struct Named final : gc::Object {
    explicit Named(std::string n) : name(std::move(n)) {}
    void trace(gc::Tracer&) const override {}
    std::string name;
};

std::string name_of(gc::Gc<gc::Object> o) { return o ? gc::static_gc_cast<Named>(o)->name : "null"; }

struct FakeHooks final : game_input::GameInputHooks {
    std::vector<std::string> calls;
    gc::Gc<gc::Object> make_device(UpdateContext& context, const GameInputDeviceInfo& info) override {
        calls.push_back("make " + info.id + " " + std::to_string(info.controls.size()));
        return context.gc().alloc<Named>("device " + info.id);
    }
    void mark_removed(UpdateContext&, gc::Gc<gc::Object> device) override {
        calls.push_back("removed " + name_of(device));
    }
    void dispatch_device_event(UpdateContext&, gc::Gc<gc::Object> input, std::string_view type,
                               gc::Gc<gc::Object> device) override {
        calls.push_back(name_of(input) + " " + std::string(type) + " " + name_of(device));
    }
    std::string take() {
        std::string out;
        for (const auto& c : calls) out += (out.empty() ? "" : "|") + c;
        calls.clear();
        return out;
    }
};

GameInputDeviceInfo pad(std::string id, int32_t index, size_t controls) {
    GameInputDeviceInfo info;
    info.id = std::move(id);
    info.name = "Pad " + info.id;
    info.index = index;
    for (size_t i = 0; i < controls; ++i)
        info.controls.push_back(
            GameInputControlInfo{"AXIS_" + std::to_string(i), -1.0, 1.0, 0.25 * double(i)});
    return info;
}

class GameInputTest : public ::testing::Test {
protected:
    GameInputTest() {
        player = PlayerBuilder().build();
        player->lock()->game_input().hooks = &hooks;
    }
    // A GameInput object a script made (kept alive by the test).
    void new_input(const std::string& name) {
        auto lock = player->lock();
        game_input::GameInputState& state = lock->game_input();
        lock->mutate_with_update_context([&](UpdateContext& c) {
            auto o = c.gc().alloc<Named>(name);
            roots.push_back(c.gc().stash(gc::Gc<gc::Object>(o)));
            state.register_input(o);
        });
    }
    FakeHooks hooks;
    SharedPlayerRef player;
    std::vector<gc::DynamicRoot<gc::Object>> roots;
};

TEST_F(GameInputTest, DevicesAndTheObjectsThatHearOfThem) {
    auto handle = [&](const PlayerEvent& e) { return player->lock()->handle_event(e); };
    EXPECT_TRUE(handle(PlayerEvent::game_input_device_added(pad("p1", 1, 3))));
    EXPECT_TRUE(handle(PlayerEvent::game_input_device_added(pad("p2", 2, 1))));
    EXPECT_EQ(hooks.take(), "make p1 3|make p2 1");
    // A script's GameInput hears of both devices at the next frame, once.
    new_input("gi1");
    player->lock()->run_frame();
    EXPECT_EQ(hooks.take(), "gi1 deviceAdded device p1|gi1 deviceAdded device p2");
    player->lock()->run_frame();
    EXPECT_EQ(hooks.take(), "");
    // Or at the next device event, before that event's own dispatch.
    new_input("gi2");
    EXPECT_TRUE(handle(PlayerEvent::game_input_device_added(pad("p3", 3, 0))));
    EXPECT_EQ(hooks.take(),
              "gi2 deviceAdded device p1|gi2 deviceAdded device p2|make p3 0|gi1 deviceAdded device p3|"
              "gi2 deviceAdded device p3");
    // A second device with a known index makes nothing.
    EXPECT_TRUE(handle(PlayerEvent::game_input_device_added(pad("again", 1, 2))));
    EXPECT_EQ(hooks.take(), "");
    EXPECT_TRUE(handle(PlayerEvent::game_input_device_removed(2)));
    EXPECT_EQ(hooks.take(), "removed device p2|gi1 deviceRemoved device p2|gi2 deviceRemoved device p2");
    EXPECT_TRUE(handle(PlayerEvent::game_input_device_removed(2)));  // unknown now
    EXPECT_EQ(hooks.take(), "");
    auto lock = player->lock();
    ASSERT_EQ(lock->game_input().devices.size(), 2u);
    EXPECT_EQ(lock->game_input().devices[0].index, 1);
    EXPECT_EQ(lock->game_input().devices[1].index, 3);
}

TEST_F(GameInputTest, ControlValues) {
    player->lock()->handle_event(PlayerEvent::game_input_device_added(pad("p1", 7, 3)));
    auto values = [&] { return player->lock()->game_input().devices.at(0).values; };
    EXPECT_EQ(values(), (std::vector<double>{0.0, 0.25, 0.5}));
    player->lock()->handle_event(PlayerEvent::game_input_control_changed(7, 2, -0.75));
    player->lock()->handle_event(PlayerEvent::game_input_control_changed(7, 5, 1.0));  // no control 5
    player->lock()->handle_event(PlayerEvent::game_input_control_changed(8, 0, 1.0));  // no device 8
    EXPECT_EQ(values(), (std::vector<double>{0.0, 0.25, -0.75}));
    EXPECT_EQ(hooks.take(), "make p1 3");
}

TEST(GameInputWithoutEngine, DevicesAreStillKept) {
    auto player = PlayerBuilder().build();
    player->lock()->handle_event(PlayerEvent::game_input_device_added(pad("p1", 1, 2)));
    player->lock()->handle_event(PlayerEvent::game_input_control_changed(1, 1, 0.5));
    auto lock = player->lock();
    ASSERT_EQ(lock->game_input().devices.size(), 1u);
    EXPECT_EQ(lock->game_input().devices[0].values[1], 0.5);
}

// A renderer that records the input mark.
class MarkRecorder final : public render::testing::ForwardingRenderer {
public:
    explicit MarkRecorder(std::shared_ptr<std::vector<bool>> marks)
        : ForwardingRenderer(
              std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0})),
          marks_(std::move(marks)) {}
    bool set_input_in_progress(bool on) override {
        marks_->push_back(on);
        const bool before = current_;
        current_ = on;
        return before;
    }

private:
    std::shared_ptr<std::vector<bool>> marks_;
    bool current_ = false;
};

TEST(InputMark, SetForEachHostEventAndRestored) {
    auto marks = std::make_shared<std::vector<bool>>();
    auto player = PlayerBuilder().with_renderer(std::make_unique<MarkRecorder>(marks)).build();
    player->lock()->handle_event(PlayerEvent::mouse_move(5, 5));
    player->lock()->handle_event(PlayerEvent::key_down(KeyCode{65}, U'a'));
    player->lock()->handle_event(PlayerEvent::touch(1, TouchPhase::Started, 5, 5));
    // Each event sets the mark and puts back what was there, even when the
    // event sends further events of its own (the touch's synthetic mouse).
    EXPECT_EQ(*marks, (std::vector<bool>{true, false, true, false, true, false}));
}

}  // namespace
}  // namespace vindle
