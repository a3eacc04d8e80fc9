#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/internal/LargeBlock.h"

namespace {

std::atomic<int64_t> returns{0};

// glibc's trim goes through every arena and drops the pages of its free
// chunks, not only the top of the main heap: a few milliseconds, spent on a
// thread of its own beside the game's frames. Kept pages let go of in a frame
// are unmapped there too.
class Trimmer {
 public:
  void Ask() { Queue({}, true); }
  void GiveBack(std::vector<kit::KeptPages> pages) {
    if (!pages.empty()) Queue(std::move(pages), false);
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !asked_ && pages_.empty() && !busy_; });
  }

 private:
  void Queue(std::vector<kit::KeptPages> pages, bool trim) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = asked_ || trim;
      pages_.insert(pages_.end(), pages.begin(), pages.end());
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    wake_.notify_one();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return asked_ || !pages_.empty(); });
      std::vector<kit::KeptPages> pages;
      pages.swap(pages_);
      const bool trim = asked_;
      asked_ = false;
      busy_ = true;
      lock.unlock();
      kit::UnmapKeptPages(pages);
      if (trim) malloc_trim(0);
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<kit::KeptPages> pages_;
  bool asked_ = false;
  bool busy_ = false;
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
  TheTrimmer().GiveBack(kit::BoundKeptBlocks(bytes > 0 ? static_cast<size_t>(bytes) : 0));
}

int64_t KitHarnessFreedMemoryReturns() { return returns.load(std::memory_order_relaxed); }

void KitHarnessWaitFreedMemoryGivenBack() { TheTrimmer().Wait(); }
