// The work queue of the GIF writer: jobs in order on one thread, a failure through
// its own future only, and no thread at all when none is asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/gif/work_queue.h"

using fw::gif::WorkQueue;

TEST(WorkQueue, OneThreadKeepsTheOrderAndAFailureStaysWithItsJob) {
  std::vector<int> done;
  std::vector<std::future<void>> futures;
  {
    WorkQueue queue(1, 2);
    for (int i = 0; i < 50; ++i)
      futures.push_back(queue.Add([&done, i] {
        if (i == 7) throw std::runtime_error("job 7");
        done.push_back(i);
      }));
    for (int i = 0; i < 50; ++i) {
      if (i == 7) {
        EXPECT_THROW(futures[7].get(), std::runtime_error);
      } else {
        futures[static_cast<std::size_t>(i)].get();
      }
    }
  }
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i)
    if (i != 7) expected.push_back(i);
  EXPECT_EQ(done, expected);
}

TEST(WorkQueue, WithoutThreadsAJobRunsInsideAdd) {
  WorkQueue queue(0, 1);
  EXPECT_EQ(queue.threads(), 0);
  std::thread::id ran;
  std::future<void> f = queue.Add([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(WorkQueue, ManyThreadsRunEveryJob) {
  std::atomic<int> sum{0};
  std::vector<std::future<void>> futures;
  WorkQueue queue(4, 3);
  for (int i = 1; i <= 200; ++i) futures.push_back(queue.Add([&sum, i] { sum += i; }));
  for (auto& f : futures) f.get();
  EXPECT_EQ(sum.load(), 200 * 201 / 2);
}
