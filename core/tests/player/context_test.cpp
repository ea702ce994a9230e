/*
 * Exercises what code reaches through UpdateContext and RenderContext: trace output, the handle to
 * the player, notifications, reports of external memory, rectangle outlines and nested drawing.
 * Services such as the log and the notification sender are plain pointers that a test attaches to
 * the context, and calls made before they are attached have to be harmless. The update tests build
 * their context inside arena.mutate, while the render tests need no arena. One test drives the
 * notification channel directly, without a context.
 */
#include "core/context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/backend/log.hpp"
#include "core/notification.hpp"
#include "core/tests/player/core_test_util.hpp"

namespace vindle::core_testing {
namespace {

class CollectingLog final : public LogBackend {
public:
    std::vector<std::string> traces;
    // Stores a copy, because a string_view does not keep its text alive after the call.
    void avm_trace(std::string_view text) override { traces.emplace_back(text); }
};

TEST(UpdateContext, TraceTurnsEveryCarriageReturnIntoALineFeed) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.avm_trace("no log backend: ignored");
        CollectingLog log;
        ctx.log = &log;
        // Each carriage return is replaced on its own, so "\r\n" is not folded into one line end
        // but becomes two line feeds. The empty message that follows must still reach the backend
        // as an entry of its own.
        ctx.avm_trace("a\rb\r\nc\n");
        ctx.avm_trace("");
        EXPECT_EQ(log.traces, (std::vector<std::string>{"a\nb\n\nc\n", ""}));
    });
}

TEST(UpdateContext, PlayerHandleUpgradesWhileThePlayerLives) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        // A stand-in owner: the handle shares its life (SharedPlayer is defined elsewhere).
        auto owner = std::make_shared<int>(7);
        // The aliasing constructor shares the reference count of owner while holding an unrelated
        // pointer. That pointer is only compared and must not be dereferenced, as it really refers
        // to an int.
        SharedPlayerRef shared(owner, reinterpret_cast<SharedPlayer*>(owner.get()));
        ctx.player = shared;
        EXPECT_EQ(ctx.player_handle(), shared);
        shared.reset();
        // Both references have to go: shared and owner count towards the same object, and either
        // one alone would let the upgrade succeed.
        owner.reset();
        // The death test runs the call in a child process, so the abort does not end the test
        // program.
        EXPECT_DEATH((void)ctx.player_handle(), "Could not upgrade weak reference to player");
    });
}

TEST(UpdateContext, NotificationsReachTheReceiverAndAClosedChannelIsOnlyLogged) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.send_notification(PlayerNotification::input_method_off());  // no channel: nothing
        auto channel = std::make_unique<NotificationChannel>(NotificationChannel::make());
        int wakes = 0;
        channel->receiver.set_waker([&] { ++wakes; });
        ctx.notifications = &channel->sender;
        const auto on = PlayerNotification::input_method_on(true, 1.5, 2, 30, 12.25);
        ctx.send_notification(on);
        ctx.send_notification(PlayerNotification::input_method_off());
        // Each send wakes the receiver once, even though the first item has not been taken yet.
        // The items then come out in the order sent, and an empty channel gives nullopt instead of
        // blocking.
        EXPECT_EQ(wakes, 2);
        EXPECT_EQ(channel->receiver.try_receive(), on);
        EXPECT_EQ(channel->receiver.try_receive(), PlayerNotification::input_method_off());
        EXPECT_EQ(channel->receiver.try_receive(), std::nullopt);

        // The receiver is gone: sending fails with the channel's error, the context logs it.
        NotificationSender sender = channel->sender;
        { NotificationReceiver gone = std::move(channel->receiver); }
        auto sent = sender.send(on);
        // Must hold before error() is read, as a successful result carries no error.
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(to_string(sent.error()), "sending on a closed channel");
        ctx.notifications = &sender;
        ctx.send_notification(on);  // logged, not fatal
    });
}

TEST(NotificationChannel, ClosesWhenTheLastSenderGoesAndItsItemsAreTaken) {
    auto channel = NotificationChannel::make();
    int wakes = 0;
    channel.receiver.set_waker([&] { ++wakes; });
    {
        NotificationSender second = channel.sender;
        // Moved, not copied: a copy would leave channel.sender counted as a live sender, and the
        // channel would not close at the end of this block. The variable first is destroyed before
        // second, so second is the last sender to leave.
        NotificationSender first = std::move(channel.sender);
        ASSERT_TRUE(second.send(PlayerNotification::input_method_off()).has_value());
        EXPECT_FALSE(channel.receiver.is_closed());
    }
    EXPECT_EQ(wakes, 2);                         // one send, one for the last sender leaving
    EXPECT_FALSE(channel.receiver.is_closed());  // an item still waits
    EXPECT_TRUE(channel.receiver.try_receive().has_value());
    EXPECT_TRUE(channel.receiver.is_closed());
}

TEST(UpdateContext, ExternalBytesPaceTheCollector) {
    auto arena = make_arena();
    arena.mutate([](gc::Mutation& mc, Root& root) {
        UpdateContext ctx(mc, root.interner);
        ctx.report_external_bytes(64 * 1000);
    });
    // The metric must equal the reported 64000 bytes exactly, so allocating the root must not add
    // to it.
    EXPECT_EQ(arena.metrics().external_bytes, 64u * 1000);
}

// The rectangles drawn, as (x, y, width, height) in twips after the transform.
std::vector<std::array<float, 4>> drawn_rects(const render::CommandList& list) {
    std::vector<std::array<float, 4>> out;
    for (const auto& c : list.commands) {
        const auto* r = std::get_if<render::DrawRect>(&c.value);
        if (r == nullptr) {
            // A non-fatal failure, so the remaining commands are still collected and the later
            // comparison shows them.
            ADD_FAILURE() << "not a rectangle: " << c.debug_text();
            continue;
        }
        // With b and c at zero there is no rotation or skew, so a and d alone describe the width
        // and height.
        EXPECT_EQ(r->matrix.b, 0.0f);
        EXPECT_EQ(r->matrix.c, 0.0f);
        out.push_back({static_cast<float>(r->matrix.tx.get()), static_cast<float>(r->matrix.ty.get()),
                       r->matrix.a, r->matrix.d});
    }
    return out;
}

TEST(RenderContext, RectOutlineIsFourBarsInsideTheRectangleUnderTheTransform) {
    using R = std::vector<std::array<float, 4>>;
    struct Case {
        render::TwipsRect rect;
        int thickness;
        R expected;
    };
    // Takes two corners as x0, y0, x1, y1, whereas TwipsRect lists both x values before both y
    // values.
    auto rect = [](int x0, int y0, int x1, int y1) {
        return render::TwipsRect{swf::Twips(x0), swf::Twips(x1), swf::Twips(y0), swf::Twips(y1)};
    };
    // At 20 twips to the pixel, the first case gives bars 1000 / 20 = 50 wide and 60 / 20 = 3
    // high. The bottom bar starts at 600 - 60 + 200 = 740 and the right one at 1000 - 60 + 100 =
    // 1040. The side bars fit between the others, (600 - 120) / 20 = 24 high, so no corner is
    // drawn twice. A height of 120 equals two bars exactly and already collapses into one.
    const Case cases[] = {
        // 1000 x 600 twips at (0, 0), bars 60 twips thick; the transform moves by (100, 200) twips.
        // Positions are twips; the scales are pixels (the unit square is one pixel).
        {rect(0, 0, 1000, 600), 60,
         R{{100, 200, 50, 3}, {100, 740, 50, 3}, {100, 260, 3, 24}, {1040, 260, 3, 24}}},
        // Too narrow for two bars side by side: one bar covers it.
        {rect(-50, 0, 50, 600), 60, R{{50, 200, 5, 30}}},
        {rect(0, 0, 1000, 120), 60, R{{100, 200, 50, 6}}},
        {render::invalid_rectangle(), 60, R{}},
        {rect(0, 0, 1000, 600), 0, R{}},
        {rect(10, 10, 10, 600), 60, R{}},  // empty
    };
    for (const Case& c : cases) {
        // A fresh stack and context for each case keep transforms and recorded commands from
        // carrying over.
        render::TransformStack stack;
        render::Transform move;
        move.matrix = render::Matrix::translate(swf::Twips(100), swf::Twips(200));
        stack.push(move);
        RenderContext ctx;
        ctx.transform_stack = &stack;
        ctx.draw_rect_outline(render::Color{255, 255, 0, 255}, c.rect, swf::Twips(c.thickness));
        EXPECT_EQ(drawn_rects(ctx.commands), c.expected)
            << "rect x " << c.rect.x_min.get() << ".." << c.rect.x_max.get();
    }
}

TEST(RenderContext, NestedContextSharesStateButRecordsItsOwnCommands) {
    InBetween between{0.5f};
    std::vector<render::BitmapCacheEntry> draws;
    render::TransformStack outer_stack, inner_stack;
    RenderContext outer;
    outer.transform_stack = &outer_stack;
    outer.in_between = &between;
    outer.cache_draws = &draws;
    outer.cache_scale = 2.0f;
    outer.use_bitmap_cache = false;
    // Gives the outer list a command, so that the check for an empty inner list would catch a
    // copied one.
    outer.commands.push_mask();
    RenderContext inner = outer.nested(inner_stack);
    EXPECT_TRUE(inner.commands.empty());
    EXPECT_EQ(inner.transform_stack, &inner_stack);
    EXPECT_EQ(inner.cache_scale, 2.0f);
    EXPECT_FALSE(inner.use_bitmap_cache);
    // The same address is expected, so entries added by nested drawing land in the outer vector.
    EXPECT_EQ(inner.cache_draws, &draws);
    // The interpolation record is shared: a mark set by nested drawing is seen outside.
    inner.in_between->interpolated = true;
    EXPECT_TRUE(outer.in_between->interpolated);
}

}  // namespace
}  // namespace vindle::core_testing
