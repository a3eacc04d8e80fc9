#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/internal/LargeBlock.h"

namespace {

std::atomic<int64_t> returns{0};

// glibc's trim goes through every arena and drops the pages of its free
// chunks, not only the top of the main heap: a few milliseconds, spent on a
// thread of its own beside the game's frames.
class Trimmer {
 public:
  void Ask() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = true;
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return asked_; });
      asked_ = false;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool started_ = false;
};

Trimmer& TheTrimmer() {
  static auto* trimmer = new Trimmer();  // its thread runs until the process ends
  return *trimmer;
}

}  // namespace

void KitReturnFreedMemory() {
  returns.fetch_add(1, std::memory_order_relaxed);
  TheTrimmer().Ask();
}

void KitKeepFreedMemory(int on) { kit::KeepFreedBlocks(on != 0); }

void KitBoundKeptFreedMemory(int64_t bytes) {
  kit::BoundKeptBlocks(bytes > 0 ? static_cast<size_t>(bytes) : 0);
}

int64_t KitHarnessFreedMemoryReturns() { return returns.load(std::memory_order_relaxed); }
