// Jobs run on a few threads of their own, taken in the order they were given. Only a
// bounded number may wait, so a producer faster than the threads is held back and
// what the jobs hold stays within that bound. Each job's end, or its failure, is
// reported through the future Add returns.
//
//   WorkQueue queue(3, 6);                       // 3 threads, at most 6 waiting
//   std::future<void> done = queue.Add([&] { ... });
//   done.get();                                  // waits; rethrows what the job threw
//
// With one thread the jobs run one after another in order, which makes it a writer
// of its own for work that must stay in sequence.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace fw::gif {

class WorkQueue {
 public:
  // `threads` 0: every job runs at once on the caller's thread, inside Add.
  WorkQueue(int threads, std::size_t waiting);
  // Jobs not begun are dropped (their futures report a broken promise); the running
  // ones end first.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues `job`, first waiting while `waiting` jobs wait already.
  std::future<void> Add(std::function<void()> job);
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  void Run();
  std::size_t waiting_;
  std::mutex m_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;  // last: they start once the rest is made
};

}  // namespace fw::gif
