/*
 * Spreads a batch of numbered tasks over the calling thread and a set of persistent workers,
 * returning once every task has run. The caller publishes the batch under a mutex and bumps a
 * serial that wakes the workers; all then draw indices from one atomic counter. Workers start on
 * the first batch that needs them and sleep between batches until stopped.
 */
#include "kit/gfx/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace kit::gfx {
namespace {

class Pool {
 public:
  int threads() {
    if (wanted_ == 0) {
      int n = static_cast<int>(std::thread::hardware_concurrency());
      // An unknown core count or non-numeric text gives 0, which the clamp turns into 1:
      // everything then runs on the caller.
      if (const char* env = std::getenv("LUMAVALE_GFX_THREADS")) n = std::atoi(env);
      wanted_ = std::clamp(n, 1, 6);  // leaves room for the mixer and the movie decoders
    }
    return wanted_;
  }

  void Run(int count, const std::function<void(int, int)>& task) {
    int n = threads();
    // One batch at a time: a second caller (never the game's case) just runs its tasks itself.
    std::unique_lock<std::mutex> running(runMutex_, std::try_to_lock);
    if (n <= 1 || count <= 1 || !running.owns_lock()) {
      for (int i = 0; i < count; ++i) task(i, 0);
      return;
    }
    Start(n - 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = count;
      next_.store(0);
      busy_ = static_cast<int>(workers_.size());
      ++jobSerial_;
    }
    wake_.notify_all();
    Work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for workers, not just tasks: `task` belongs to the caller, and a late worker may still
    // read it or `count_`.
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
  }

  void SetThreads(int n) {
    // Start only adds workers, so a lower count needs them all gone first. Stop takes `runMutex_`
    // itself, hence the call before the lock.
    Stop();
    std::lock_guard<std::mutex> running(runMutex_);
    wanted_ = n > 0 ? std::clamp(n, 1, 6) : 0;
  }

  void Stop() {
    std::lock_guard<std::mutex> running(runMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
    // Lets a later Run start workers again.
    quit_ = false;
  }

 private:
  void Start(int n) {
    while (static_cast<int>(workers_.size()) < n) {
      int id = static_cast<int>(workers_.size()) + 1;
      uint64_t serial;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read before the batch is published; a new thread reading it itself could see the bumped
        // serial, skip the batch and leave `busy_` above zero forever.
        serial = jobSerial_;
      }
      workers_.emplace_back([this, id, serial] { Loop(id, serial); });
    }
  }

  void Work(int thread) {
    for (;;) {
      // Overshoots by one per thread: 10 tasks on 4 threads leave it at 14.
      int i = next_.fetch_add(1);
      if (i >= count_) break;
      (*task_)(i, thread);
    }
  }

  void Loop(int id, uint64_t seen) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || jobSerial_ != seen; });
        if (quit_) return;
        seen = jobSerial_;
      }
      Work(id);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  int wanted_ = 0;
  std::vector<std::thread> workers_;
  std::mutex runMutex_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)>* task_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int busy_ = 0;
  uint64_t jobSerial_ = 0;
  bool quit_ = false;
};

Pool& pool() {
  static Pool* p = new Pool();  // outlives static destruction; threads are stopped by Shutdown
  return *p;
}

}  // namespace

int PoolThreads() { return pool().threads(); }
void PoolRun(int count, const std::function<void(int, int)>& task) { pool().Run(count, task); }
void PoolShutdown() { pool().Stop(); }
void PoolSetThreads(int n) { pool().SetThreads(n); }

}  // namespace kit::gfx
