// The one thread idiom: a stop request wakes every wait of the loop at once
// (its sleeps, a descriptor wait, an event loop); stopAndJoin returns at
// once for a thread never started, and otherwise only after the thread has
// really ended, even when the loop goes on working after its
// acknowledgement. A descriptor wait ends on its event, its time or the
// stop, with or without a stop descriptor. A blocking call made stoppable
// is left to finish on its own thread when the stop comes.
#include "status/threads/stoppable_call.h"
#include "status/threads/stoppable_thread.h"
#include "tests/support/eventfd_fault.h"
#include "tests/support/syscall_state.h"
#include "tests/support/wait_until.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using lume_test::Clock;
using lume_test::ms_since;
using lume_test::wait_until;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Event loops run inside an application, as in every program that uses
// them.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "stoppable_thread_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}
const bool appMade = (app(), true);

// Works until asked to stop, acknowledges, then still works for a while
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

// The three loops of the idiom, each with a wait far longer than a test.
class Loops : public StoppableThread {
public:
    enum Kind { Ticks, Every, EventLoop, DescriptorWait };
    explicit Loops(Kind kind) : kind(kind) { }
    ~Loops() override { stopAndJoin(); }
    std::atomic<int> bodies {0};
    std::atomic<int> lasts {0};
    std::atomic<bool> waiting {false};
    int tick = 0;

protected:
    void run() override
    {
        switch (kind) {
        case Ticks:
            runTicks(tick, seconds(60), [this] { ++bodies; });
            break;
        case Every:
            runEvery(
                seconds(60), [this] { ++bodies; }, [this] { ++lasts; });
            break;
        case EventLoop:
            runEventLoop();
            break;
        case DescriptorWait: {
            pollfd wait = {stopSignal()->fd(), POLLIN, 0};
            waiting = true;
            ++bodies;
            poll(&wait, 1, 60000);
            acknowledgeStop();
            break;
        }
        }
    }

private:
    Kind kind;
};

}  // namespace

TEST(StoppableThreadTest, NeverStartedThreadStopsAtOnce)
{
    LingeringLoop loop(0);
    const auto start = Clock::now();
    loop.stopAndJoin();
    EXPECT_LT(ms_since(start), 50);
    EXPECT_FALSE(loop.isRunning());
}

TEST(StoppableThreadTest, JoinsAfterTheAcknowledgement)
{
    for (int lingerMs : {0, 200}) {
        SCOPED_TRACE(lingerMs);
        LingeringLoop loop(lingerMs);
        loop.start();
        ASSERT_TRUE(wait_until([&] { return loop.ticks >= 3; }, seconds(10)));
        loop.stopAndJoin();
        // The acknowledgement alone would return while the loop still lingers.
        EXPECT_TRUE(loop.returned);
        EXPECT_TRUE(loop.isFinished());
        EXPECT_FALSE(loop.stopRequested()) << "the loop's acknowledgement cleared the request";
    }
}

// Every wait ends as soon as the stop is asked: a minute-long tick, a
// minute-long pause, an idle event loop and a descriptor wait all let
// stopAndJoin return at once.
TEST(StoppableThreadTest, AStopWakesEveryKindOfWaitAtOnce)
{
    for (Loops::Kind kind : {Loops::Ticks, Loops::Every, Loops::EventLoop, Loops::DescriptorWait}) {
        SCOPED_TRACE(kind);
        Loops loop(kind);
        loop.start();
        if (kind == Loops::EventLoop)
            ASSERT_TRUE(wait_until([&] { return loop.isRunning(); }, seconds(10)));
        else
            ASSERT_TRUE(wait_until([&] { return loop.bodies >= 1; }, seconds(10)));
        const auto start = Clock::now();
        loop.stopAndJoin();
        EXPECT_LT(ms_since(start), 500);
        EXPECT_TRUE(loop.isFinished());
        EXPECT_FALSE(loop.stopRequested());
        EXPECT_EQ(loop.bodies.load(), kind == Loops::EventLoop ? 0 : 1);
        EXPECT_EQ(loop.lasts.load(), kind == Loops::Every ? 1 : 0);
        EXPECT_EQ(loop.tick, kind == Loops::Ticks ? 1 : 0);
    }
}

// A stop asked before the start: the loop body never runs, not even an
// event loop, and the request is cleared on the way out.
TEST(StoppableThreadTest, AStopBeforeTheStartEndsTheLoopAtOnce)
{
    for (Loops::Kind kind : {Loops::Ticks, Loops::Every, Loops::EventLoop}) {
        SCOPED_TRACE(kind);
        Loops loop(kind);
        loop.requestStop();
        loop.start();
        ASSERT_TRUE(loop.wait(5000));
        EXPECT_EQ(loop.bodies.load(), 0);
        EXPECT_FALSE(loop.stopRequested());
    }
}

// A stop that comes while the event loop is only starting must not be lost
// (a quit between QThread::exec()'s start and its loop's start would be):
// started and stopped at once, many times, every loop ends.
TEST(StoppableThreadTest, AnEventLoopStoppedAsItStartsEnds)
{
    for (int i = 0; i < 1000; ++i) {
        Loops loop(Loops::EventLoop);
        loop.start();
        // The thread's start takes some tens of microseconds: stop at
        // moments spread over it.
        const auto stopAt = Clock::now() + std::chrono::microseconds(i % 200);
        while (Clock::now() < stopAt) { }
        loop.requestStop();
        ASSERT_TRUE(loop.wait(5000)) << "round " << i;
    }
}

TEST(StoppableThreadTest, TheStopSignalIsWhatTheDevicesSee)
{
    LingeringLoop loop(0);
    const StopSignal* stop = loop.stopSignal();
    ASSERT_NE(nullptr, stop);
    ASSERT_GE(stop->fd(), 0);
    pollfd readable = {stop->fd(), POLLIN, 0};
    EXPECT_EQ(poll(&readable, 1, 0), 0);
    EXPECT_TRUE(stop->sleepFor(milliseconds(1)));
    loop.requestStop();
    EXPECT_TRUE(stop->requested());
    EXPECT_EQ(poll(&readable, 1, 0), 1);
    const auto start = Clock::now();
    EXPECT_FALSE(stop->sleepFor(seconds(60)));
    EXPECT_LT(ms_since(start), 100);
}

TEST(StoppableThreadTest, DestructorOfARunningThreadJoins)
{
    std::atomic<bool> ended {false};
    auto* loop = new LingeringLoop(100, &ended);
    loop->start();
    ASSERT_TRUE(wait_until([&] { return loop->ticks >= 1; }, seconds(10)));
    // Without the join, ~QThread would abort on a thread still lingering.
    delete loop;
    EXPECT_TRUE(ended);
}

// A descriptor wait ends on its event, on its time or on the stop, and it
// does so whether or not the stop descriptor could be made (eventfd() may
// fail): without one it looks at the flag in short slices.
TEST(StopWaitTest, ADescriptorWaitEndsOnItsEventItsTimeOrTheStop)
{
    enum Ending { Event, Time, Stop };
    for (bool descriptor : {true, false}) {
        for (Ending ending : {Event, Time, Stop}) {
            SCOPED_TRACE(std::string(descriptor ? "stop descriptor, " : "no stop descriptor, ")
                         + (ending == Event ? "event" : ending == Time ? "time" : "stop"));
            std::unique_ptr<StopSignal> stop;
            {
                std::unique_ptr<lume_test::EventfdFailure> failure;
                if (!descriptor)
                    failure.reset(new lume_test::EventfdFailure);
                stop.reset(new StopSignal);
            }
            ASSERT_EQ(stop->fd() >= 0, descriptor);
            int pipeFds[2];
            ASSERT_EQ(pipe(pipeFds), 0);
            if (ending == Event) {
                ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
            }
            // The stop comes once this thread waits in poll().
            std::thread stopper;
            std::atomic<bool> sawTheWait {false};
            const pid_t waiter = pid_t(syscall(SYS_gettid));
            if (ending == Stop)
                stopper = std::thread([&] {
                    sawTheWait = lume_test::wait_blocked_in(getpid(), waiter, SYS_poll, -1,
                                                            milliseconds(10000));
                    stop->request();
                });
            const auto start = Clock::now();
            const StopWait result
                = wait_for_fd(pipeFds[0], POLLIN, stop.get(), ending == Time ? 120 : 60000);
            const long long took = ms_since(start);
            if (stopper.joinable()) {
                stopper.join();
                EXPECT_TRUE(sawTheWait);
            }
            EXPECT_EQ(result, ending == Event  ? StopWait::Ready
                              : ending == Time ? StopWait::TimedOut
                                               : StopWait::Stopped);
            if (ending == Time) {
                EXPECT_GE(took, 120);
            }
            EXPECT_LT(took, 1000);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
    }
}

// A stop ends the caller's wait at once while the call goes on, on a thread
// of its own, to its end, and then frees what it holds.
TEST(StoppableCallTest, AStopAbandonsTheCallWhichFinishesOnItsOwn)
{
    struct Progress {
        std::atomic<bool> started {false};
        std::atomic<bool> finished {false};
    };
    auto progress = std::make_shared<Progress>();
    auto held = std::make_shared<int>(0);  // something only the call keeps
    const std::weak_ptr<int> heldByCall = held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    StopSignal stop;
    std::atomic<bool> returned {false};
    std::optional<int> result = 7;
    std::thread asker([&] {
        result = call_until_stop<int>(
            [progress, released, held = std::move(held)] {
                progress->started = true;
                released.wait();
                progress->finished = true;
                return 1;
            },
            &stop);
        returned = true;
    });
    ASSERT_TRUE(wait_until([&] { return progress->started.load(); }, seconds(10)));
    stop.request();
    EXPECT_TRUE(wait_until([&] { return returned.load(); }, seconds(10)));
    EXPECT_FALSE(progress->finished);
    release.set_value();
    asker.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(wait_until([&] { return heldByCall.expired(); }, seconds(10)));
    EXPECT_TRUE(progress->finished);
}

TEST(StoppableCallTest, ACallThatEndsHandsItsResultOver)
{
    const StopSignal stop;
    for (const StopSignal* asked : {static_cast<const StopSignal*>(nullptr), &stop})
        EXPECT_EQ(std::optional<int>(42), call_until_stop<int>([] { return 42; }, asked));
}

// Asked to stop before it starts, or without a completion descriptor.
TEST(StoppableCallTest, ACallThatCannotStartNeverRuns)
{
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped before" : "no eventfd");
        StopSignal stop;
        if (stopped)
            stop.request();
        std::unique_ptr<lume_test::EventfdFailure> failure;
        if (!stopped)
            failure.reset(new lume_test::EventfdFailure);
        auto ran = std::make_shared<std::atomic<bool>>(false);
        EXPECT_FALSE(run_until_stop([ran] { *ran = true; }, &stop));
        EXPECT_EQ(1, ran.use_count());  // no thread holds the call
        EXPECT_FALSE(*ran);
    }
}
