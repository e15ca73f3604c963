/*
 * Checks BackgroundJob's ordering and failure rules: started jobs run one after another in start
 * order. A job that returns false or throws makes later start calls and wait return false, and
 * nothing more runs. The destructor waits for a job still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/BackgroundJob.h"

using namespace aurovel;

TEST(BackgroundJob, JobsRunOneAtATimeInTheOrderStarted)
{
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        BackgroundJob job;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(job.start([&, i] {
                // A non-zero count before this job's increment means another job was running at
                // the same time.
                if (running.fetch_add(1) != 0) overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                order.push_back(i);
                running.fetch_sub(1);
                return true;
            }));
        }
        EXPECT_TRUE(job.wait());
        EXPECT_EQ(order.size(), 20u);
    }
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(BackgroundJob, AFailedOrThrowingJobStopsTheOnesAfter)
{
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "answers false");
        BackgroundJob job;
        int ranAfter = 0;
        ASSERT_TRUE(job.start([throws]() -> bool {
            if (throws) throw std::runtime_error("disk gone");
            return false;
        }));
        EXPECT_FALSE(job.start([&] { return ++ranAfter > 0; }));
        EXPECT_FALSE(job.wait());
        // The job offered after the failure never ran.
        EXPECT_EQ(ranAfter, 0);
    }
}

TEST(BackgroundJob, TheDestructorWaitsForTheRunningJob)
{
    std::atomic<bool> finished{false};
    {
        BackgroundJob job;
        job.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            finished = true;
            return true;
        });
    }
    // This flag is set only at the end of a 30 ms job, so true here shows destruction waited for
    // it.
    EXPECT_TRUE(finished);
}
