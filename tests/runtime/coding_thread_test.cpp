// The video pipeline's coding thread: jobs run one at a time in order, a failure (or an
// escaping exception) reaches the caller's next wait and stops the jobs after it, and the
// caller can give the next job before it waits for the last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/runtime_status.h"
#include "writer/coding_thread.h"

namespace rt::test {
namespace {

// One way a job can fail, with the result that wait() must then give; the name only labels
// messages.
struct Failure {
    const char* name;
    std::function<HRESULT()> job;
    HRESULT expected;
};

// The throwing lambdas state their return type because a body that only throws would be deduced as
// void and would not fit the job type. Running out of memory keeps its own code; another exception
// becomes RT_E_INTERNAL.
const Failure failures[] = {
    {"returned", [] { return RT_E_ENCODER; }, RT_E_ENCODER},
    {"out_of_memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
    {"other_exception", []() -> HRESULT { throw std::runtime_error("lost"); }, RT_E_INTERNAL},
};

// The parameter goes to CodingThread's constructor: true gives the jobs a thread of their own,
// false runs them on the caller's.
class CodingThreadOnEitherThread : public ::testing::TestWithParam<bool> {};

TEST_P(CodingThreadOnEitherThread, AFailureReachesTheNextWaitAndTheJobsAfterItDoNotRun) {
    for (const Failure& failure : failures) {
        // Each failure needs a new object, because a failure stays with the object once it has
        // happened.
        CodingThread coding(GetParam());
        EXPECT_EQ(coding.wait(), S_OK) << "nothing started yet";
        int ran = 0;
        const auto counted = [&] {
            ++ran;
            return S_OK;
        };
        coding.start(counted);
        coding.start(failure.job);
        // Queued behind the failing job, so it must be skipped. The job started after the first
        // wait is skipped too, which leaves ran at 1 from the job before the failure.
        coding.start(counted);
        EXPECT_EQ(coding.wait(), failure.expected) << failure.name;
        coding.start(counted);
        EXPECT_EQ(coding.wait(), failure.expected) << failure.name;
        EXPECT_EQ(ran, 1) << failure.name;
    }
}

TEST_P(CodingThreadOnEitherThread, JobsRunOneAtATimeInOrderAndTheRunningOneEndsBeforeTheThreadGoes) {
    std::atomic<int> running{0};
    std::atomic<int> overlapped{0};
    std::vector<int> order;
    {
        CodingThread coding(GetParam());
        for (int i = 0; i < 20; ++i) {
            coding.start([&, i] {
                // fetch_add returns the count before the addition, so anything but 0 means that
                // another job is still inside. The sleep makes such an overlap more likely to
                // show.
                if (running.fetch_add(1) != 0) overlapped.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                // The vector has no lock and relies on the jobs running one at a time.
                order.push_back(i);
                running.fetch_sub(1);
                return S_OK;
            });
            // Lets one job stay unfinished, so the next is handed over while this one may still be
            // running.
            EXPECT_EQ(coding.wait(1), S_OK);
        }
        EXPECT_EQ(coding.wait(), S_OK);
    }
    EXPECT_EQ(overlapped.load(), 0);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(CodingThread, ItsOwnThreadCodesWhileTheCallerGoesOnAndWaitsForAllButTheLastJob) {
    // Must have its own thread: run inline, the second job would spin for ever, since the caller
    // sets released only after starting it.
    CodingThread coding(true);
    std::atomic<bool> released{false};
    std::atomic<int> ended{0};
    coding.start([&] {
        ended = 1;
        return S_OK;
    });
    coding.start([&] {
        while (!released.load())
            std::this_thread::yield();
        ended = 2;
        return S_OK;
    });
    // The second job waits for the caller, so it runs elsewhere: wait(1) returns with it running.
    EXPECT_EQ(coding.wait(1), S_OK);
    EXPECT_EQ(ended.load(), 1);
    released = true;
    EXPECT_EQ(coding.wait(), S_OK);
    EXPECT_EQ(ended.load(), 2);
}

// The destructor runs while the first job still spins and five more are queued. It has to wait for
// the running job, which adds 1 to ran, and drop the other five, which would have brought it to 6.
TEST(CodingThread, GoingWithJobsQueuedEndsTheRunningOneAndDropsTheRest) {
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<int> ran{0};
    // Declared outside the block so that it outlives the CodingThread, whose destructor depends on
    // this thread to release the running job.
    std::thread releaser;
    {
        CodingThread coding(true);
        coding.start([&] {
            started = true;
            while (!released.load())
                std::this_thread::yield();
            ++ran;
            return S_OK;
        });
        for (int i = 0; i < 5; ++i)
            coding.start([&] {
                ++ran;
                return S_OK;
            });
        // Without this wait the first job might still be queued when the destructor runs and be
        // dropped with the rest, leaving ran at 0.
        while (!started.load())
            std::this_thread::yield();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            released = true;
        });
    }
    releaser.join();
    EXPECT_EQ(ran.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(OwnThreadOrInline, CodingThreadOnEitherThread, ::testing::Bool());

}  // namespace
}  // namespace rt::test
