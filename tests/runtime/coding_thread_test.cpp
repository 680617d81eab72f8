// The video pipeline's coding thread: a job's result, a failure or an escaping exception
// included, reaches the caller at the next wait or start, and nothing of a job is lost when
// the thread goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/runtime_status.h"
#include "writer/coding_thread.h"

namespace rt::test {
namespace {

class CodingThreadOnEitherThread : public ::testing::TestWithParam<bool> {};

TEST_P(CodingThreadOnEitherThread, AJobsFailureReachesTheNextWaitAndTheNextJobRunsStill) {
    CodingThread coding(GetParam());
    EXPECT_EQ(coding.wait(), S_OK);  // nothing in flight yet
    int ran = 0;
    coding.start([&] {
        ++ran;
        return RT_E_ENCODER;
    });
    EXPECT_EQ(coding.wait(), RT_E_ENCODER);
    EXPECT_EQ(coding.wait(), RT_E_ENCODER);  // kept until another job ends
    coding.start([&]() -> HRESULT {
        ++ran;
        throw std::bad_alloc();
    });
    EXPECT_EQ(coding.wait(), E_OUTOFMEMORY);
    coding.start([&]() -> HRESULT { throw std::runtime_error("lost"); });
    EXPECT_EQ(coding.wait(), RT_E_INTERNAL);
    coding.start([&] {
        ++ran;
        return S_OK;
    });
    EXPECT_EQ(coding.wait(), S_OK);
    EXPECT_EQ(ran, 3);
}

TEST_P(CodingThreadOnEitherThread, JobsRunOneAtATimeInOrderAndTheLastEndsBeforeTheThreadGoes) {
    std::atomic<int> running{0};
    std::atomic<int> overlapped{0};
    std::vector<int> order;
    {
        CodingThread coding(GetParam());
        for (int i = 0; i < 20; ++i) {
            coding.start([&, i] {
                if (running.fetch_add(1) != 0) overlapped.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                order.push_back(i);
                running.fetch_sub(1);
                return S_OK;
            });
        }
    }
    EXPECT_EQ(overlapped.load(), 0);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(CodingThread, ItsOwnThreadRunsTheJobWhileTheCallerGoesOn) {
    CodingThread coding(true);
    std::atomic<bool> released{false};
    std::atomic<bool> ended{false};
    coding.start([&] {
        while (!released.load())
            std::this_thread::yield();
        ended = true;
        return S_OK;
    });
    // start() returned with the job still waiting for the caller: it runs elsewhere.
    EXPECT_FALSE(ended.load());
    released = true;
    EXPECT_EQ(coding.wait(), S_OK);
    EXPECT_TRUE(ended.load());
}

INSTANTIATE_TEST_SUITE_P(OwnThreadOrInline, CodingThreadOnEitherThread, ::testing::Bool());

}  // namespace
}  // namespace rt::test
