/*
 * Exercises coroutine tasks, the one-shot channel and the executor that runs them on the calling
 * thread. The tests watch order through a shared log: coroutines append to it as they run, and a
 * guard object in a frame appends when that frame is destroyed. Work moves only when a test
 * resumes a task or calls run_until_idle, so each check between those calls sees a settled state.
 */
#include "base/task.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vindle {
namespace {

// Records its destruction, so a test can see a coroutine frame go away.
struct Guard {
    // Written to from the destructor, so the vector must outlive the coroutine frame that holds
    // the guard. The tests declare the log before the task for this reason.
    std::vector<std::string>* log;
    std::string name;
    ~Guard() { log->push_back("destroyed " + name); }
};

Task<int> constant(std::vector<std::string>& log, int v) {
    log.push_back("constant " + std::to_string(v));
    co_return v;
}

Task<int> sum(std::vector<std::string>& log) {
    int a = co_await constant(log, 2);
    int b = co_await constant(log, 3);
    co_return a + b;
}

TEST(Task, IsLazyAndRunsNestedTasksInOrder) {
    std::vector<std::string> log;
    Task<int> task = sum(log);
    // Calling sum only made the frame; its body has not reached the first co_await yet.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(task.done());
    task.resume();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.take_result(), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"constant 2", "constant 3"}));
}

Task<std::unique_ptr<int>> boxed(int v) { co_return std::make_unique<int>(v); }

TEST(Task, CarriesMoveOnlyResults) {
    LocalExecutor executor;
    int seen = 0;
    // The lambda captures nothing and takes `seen` as a parameter. The closure dies at the end of
    // this statement, before the body runs, and captures would die with it, whereas parameters are
    // kept in the coroutine frame.
    executor.spawn([](int& out) -> Task<void> {
        std::unique_ptr<int> p = co_await boxed(7);
        out = *p;
    }(seen));
    EXPECT_EQ(executor.running_tasks(), 1u);
    executor.run_until_idle();
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(executor.running_tasks(), 0u);
}

Task<void> wait_for(OneshotReceiver<std::string> rx, std::vector<std::string>& log,
                    std::thread::id& resumed_on) {
    // Declared before the await, so it is logged both when the coroutine finishes and when it is
    // destroyed while suspended.
    Guard guard{&log, "waiter"};
    std::optional<std::string> v = co_await std::move(rx);
    resumed_on = std::this_thread::get_id();
    log.push_back(v ? "got " + *v : "got nothing");
}

TEST(Task, BackgroundResultResumesOnTheExecutorThread) {
    LocalExecutor executor;
    std::vector<std::string> log;
    std::thread::id resumed_on;
    auto [tx, rx] = oneshot<std::string>(executor);
    TaskId id = executor.spawn(wait_for(std::move(rx), log, resumed_on));
    executor.run_until_idle();  // starts and suspends on the channel
    EXPECT_TRUE(executor.is_running(id));

    std::thread worker([tx = std::move(tx)]() mutable { tx.send("body"); });
    // After the join the send has surely happened, so the empty log below shows that sending did
    // not resume the coroutine on the worker.
    worker.join();
    EXPECT_EQ(log, std::vector<std::string>{});  // nothing runs until the executor does

    executor.run_until_idle();
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
    EXPECT_EQ(log, (std::vector<std::string>{"got body", "destroyed waiter"}));
    EXPECT_FALSE(executor.is_running(id));
}

TEST(Task, ValueSentBeforeAwaitingIsTakenAtOnce) {
    LocalExecutor executor;
    std::vector<std::string> log;
    std::thread::id resumed_on;
    auto [tx, rx] = oneshot<std::string>(executor);
    // No one is waiting yet, so the channel has to hold the value until the receiver is awaited.
    tx.send("early");
    executor.spawn(wait_for(std::move(rx), log, resumed_on));
    executor.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"got early", "destroyed waiter"}));
}

TEST(Task, DroppedSenderWakesTheReceiverWithNothing) {
    LocalExecutor executor;
    std::vector<std::string> log;
    std::thread::id resumed_on;
    auto channel = oneshot<std::string>(executor);
    executor.spawn(wait_for(std::move(channel.second), log, resumed_on));
    executor.run_until_idle();
    { OneshotSender<std::string> dropped = std::move(channel.first); }
    // The sender died at the end of its block without sending, which wakes the waiter with an
    // empty optional.
    executor.run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"got nothing", "destroyed waiter"}));
}

TEST(Task, CancellingDestroysTheFrameAndLaterSendsAreDropped) {
    // Cancelled before and after the send was posted: the waiting frame is
    // destroyed once, never resumed (ASan would catch a resume of a freed frame).
    for (bool send_first : {false, true}) {
        LocalExecutor executor;
        std::vector<std::string> log;
        std::thread::id resumed_on;
        auto [tx, rx] = oneshot<std::string>(executor);
        TaskId id = executor.spawn(wait_for(std::move(rx), log, resumed_on));
        executor.run_until_idle();
        // In this round the wake-up is already pending when the frame is destroyed, so the later
        // run must pass over it.
        if (send_first) {
            tx.send("late");
        }
        EXPECT_TRUE(executor.cancel(id));
        // The guard has logged before the executor runs again: cancel destroys the frame itself.
        EXPECT_EQ(log, std::vector<std::string>{"destroyed waiter"});
        if (!send_first) {
            tx.send("late");
        }
        executor.run_until_idle();
        EXPECT_EQ(log, std::vector<std::string>{"destroyed waiter"}) << send_first;
        EXPECT_FALSE(executor.cancel(id));
    }
}

Task<int> child_waiting(OneshotReceiver<int> rx, std::vector<std::string>& log) {
    Guard guard{&log, "child"};
    std::optional<int> v = co_await std::move(rx);
    co_return v.value_or(-1);
}

TEST(Task, DroppingAParentCancelsTheTaskItAwaits) {
    LocalExecutor executor;
    std::vector<std::string> log;
    auto [tx, rx] = oneshot<int>(executor);
    Task<void> parent = [](OneshotReceiver<int> rx, std::vector<std::string>& log) -> Task<void> {
        Guard guard{&log, "parent"};
        int v = co_await child_waiting(std::move(rx), log);
        log.push_back("parent got " + std::to_string(v));
    }(std::move(rx), log);
    parent.resume();
    EXPECT_FALSE(parent.done());
    // The child task is a temporary of the co_await expression and lives in the parent's frame. It
    // is destroyed before the parent's guard, a local declared earlier, hence the order in the
    // log.
    parent.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed child", "destroyed parent"}));
    tx.send(1);
    // With the receiver gone, the send leaves no job to run.
    EXPECT_EQ(executor.run_until_idle(), 0u);
}

TEST(Task, ExecutorRunsJobsInPostingOrderIncludingJobsPostedByJobs) {
    LocalExecutor executor;
    std::vector<int> order;
    executor.post([&] {
        order.push_back(1);
        executor.post([&] { order.push_back(3); });
    });
    executor.post([&] { order.push_back(2); });
    // Job 3 is posted while job 1 runs and queues behind job 2; one call drains all three and
    // counts them.
    EXPECT_EQ(executor.run_until_idle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace vindle
