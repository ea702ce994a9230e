// The thread channel: order, disconnection and the receiver's wake-up call.
#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vindle {
namespace {

TEST(Channel, KeepsOrderAndSeesTheLastSenderGo) {
    auto [tx, rx] = channel<int>();
    {
        // A copy is a sender of its own. Its end at the close of this block must not disconnect
        // the channel while tx remains.
        Sender<int> second = tx;
        EXPECT_TRUE(second.send(1));
        EXPECT_TRUE(tx.send(2));
    }
    EXPECT_FALSE(rx.is_disconnected());
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.is_disconnected());  // values are still queued
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_TRUE(rx.is_disconnected());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    // Moving an end into a block's local destroys it there, which the binding itself could not do
    // before the test ends.
    auto [tx, rx] = channel<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, WakeRingsOnEverySendAndWhenTheLastSenderGoes) {
    auto [tx, rx] = channel<int>();
    int rings = 0;
    rx.set_wake([&] { ++rings; });
    Sender<int> copy = tx;
    tx.send(1);
    copy.send(2);
    EXPECT_EQ(rings, 2);
    { auto gone = std::move(copy); }
    EXPECT_EQ(rings, 2);  // another sender is left
    rx.set_wake(nullptr);
    tx.send(3);
    EXPECT_EQ(rings, 2);  // removed: never called again
    rx.set_wake([&] { ++rings; });
    { auto gone = std::move(tx); }
    EXPECT_EQ(rings, 3);
}

TEST(Channel, WakeFromAnotherThreadSeesTheValue) {
    auto [tx, rx] = channel<int>();
    std::atomic<int> rings = 0;
    rx.set_wake([&] { rings.fetch_add(1); });
    // The closure owns the only sender and is destroyed on the writer thread, before join returns.
    // That makes the end-of-sender ring part of the count checked below.
    std::thread writer([tx = std::move(tx)] {
        for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    writer.join();
    EXPECT_EQ(rings.load(), 1001);  // 1000 sends and the sender's end
    // Values outlive their sender: all 1000 are read after it has gone, still in the order sent.
    int expected = 0;
    while (auto v = rx.try_recv()) EXPECT_EQ(*v, expected++);
    EXPECT_EQ(expected, 1000);
}

}  // namespace
}  // namespace vindle
