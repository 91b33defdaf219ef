// The stop idiom: stopAndJoin returns at once for a thread never started,
// and otherwise only after the thread has really ended, even when the loop
// goes on working after its acknowledgement.
#include "status/threads/stoppable_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

// Ticks until asked to stop, acknowledges, then still works for a while
// before it returns, as a loop that cleans up after itself does.
class LingeringLoop : public StoppableThread {
public:
    explicit LingeringLoop(int lingerMs, std::atomic<bool>* ended = nullptr)
        : lingerMs(lingerMs), ended(ended)
    { }
    ~LingeringLoop() override { stopAndJoin(); }
    std::atomic<int> ticks {0};
    std::atomic<bool> returned {false};

protected:
    void run() override
    {
        while (!stopRequested()) {
            ++ticks;
            msleep(2);
        }
        acknowledgeStop();
        msleep(lingerMs);
        returned = true;
        if (ended)
            *ended = true;
    }

private:
    int lingerMs;
    std::atomic<bool>* ended;
};
}  // namespace

TEST(StoppableThreadTest, NeverStartedThreadStopsAtOnce)
{
    LingeringLoop loop(0);
    const auto start = Clock::now();
    loop.stopAndJoin();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(loop.isRunning());
}

TEST(StoppableThreadTest, JoinsAfterTheAcknowledgement)
{
    for (int lingerMs : {0, 200}) {
        SCOPED_TRACE(lingerMs);
        LingeringLoop loop(lingerMs);
        loop.start();
        while (loop.ticks < 3)
            QThread::msleep(1);
        loop.stopAndJoin();
        // The handshake alone would return while the loop still lingers.
        EXPECT_TRUE(loop.returned);
        EXPECT_TRUE(loop.isFinished());
        EXPECT_FALSE(loop.stopRequested()) << "the loop's acknowledgement cleared the flag";
    }
}

TEST(StoppableThreadTest, StopFlagIsTheFlagTheLoopSees)
{
    LingeringLoop loop(0);
    const std::atomic<bool>* flag = loop.stopFlag();
    ASSERT_NE(nullptr, flag);
    EXPECT_FALSE(flag->load());
    loop.requestStop();
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(loop.stopRequested());
}

TEST(StoppableThreadTest, DestructorOfARunningThreadJoins)
{
    std::atomic<bool> ended {false};
    auto* loop = new LingeringLoop(100, &ended);
    loop->start();
    while (loop->ticks < 1)
        QThread::msleep(1);
    // Without the join, ~QThread would abort on a thread still lingering.
    delete loop;
    EXPECT_TRUE(ended);
}
