/*
 * Runs jobs on a fixed set of threads from a deque guarded by m_, with one condition variable
 * serving both sides: Add waits while the queue holds waiting_ jobs, and each worker waits for a
 * job or for closing. Workers notify after popping so a blocked producer wakes.
 */
#include "app/gif/work_queue.h"

#include <algorithm>

namespace fw::gif {

// waiting_ is at least 1, so a waiting of 0 still lets one job queue instead of blocking Add for
// good.
WorkQueue::WorkQueue(int threads, std::size_t waiting) : waiting_(std::max<std::size_t>(1, waiting)) {
  for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Run(); });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard<std::mutex> lock(m_);
    closing_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::future<void> WorkQueue::Add(std::function<void()> job) {
  std::packaged_task<void()> task(std::move(job));
  std::future<void> done = task.get_future();
  if (threads_.empty()) {
    task();
    return done;
  }
  {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return queue_.size() < waiting_; });
    queue_.push_back(std::move(task));
  }
  changed_.notify_all();
  return done;
}

void WorkQueue::Run() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_);
      changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // The destructor empties the queue before setting closing_, so a worker returns here once
      // its current job ends.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();  // room for the producer
    task();                 // a throw is kept in the task's future
  }
}

}  // namespace fw::gif
