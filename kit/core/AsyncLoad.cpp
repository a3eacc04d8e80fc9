// Background loads: a small pool of worker threads runs the bodies that the
// image, sound, movie and font-data loaders queue for their handles. Scripted
// runs on the virtual clock also wait here for the game's other work on
// threads of its own (service requests, the update check).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kit/KitCore.h"
#include "kit/core/CoreInternal.h"
#include "kit/internal/Handles.h"

namespace {

constexpr int kWorkers = 3;

struct Job {
  KitHandle handle;
  uint64_t serial;
  // Held so that deleting the handle while the load runs is safe.
  std::shared_ptr<kit::Object> object;
  std::function<bool()> body;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;  // workers: a job is queued
  std::condition_variable idle;  // waiters: the pending or the work count reached 0
  std::deque<Job> jobs;
  int pending = 0;               // queued + running
  int work = 0;                  // begun through KitHarnessBeginWork and not yet ended
  bool started = false;
  std::atomic<int> flag{0};

  void Start() {
    started = true;
    for (int i = 0; i < kWorkers; ++i) std::thread([this] { Run(); }).detach();
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      bool ok = job.body ? job.body() : true;
      if (!ok) {
        job.object->loadFailed = true;
        // Only the handle of this load: it may have been deleted and its slot reused.
        kit::core::RemoveObjectIfSerial(job.handle, job.serial);
      }
      job.object->pendingLoads.fetch_sub(1);
      job.body = nullptr;
      job.object.reset();  // a handle deleted meanwhile releases its object here
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (--pending == 0) idle.notify_all();
      }
    }
  }
};

Pool& P() {
  static Pool* p = new Pool();  // its threads outlive static destruction
  return *p;
}

}  // namespace

int KitSetASyncLoadFlag(int flag) {
  P().flag = flag ? 1 : 0;
  return 0;
}

int KitGetASyncLoadFlag() { return P().flag.load(); }

int KitGetASyncLoadCount() {
  Pool& p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.pending;
}

int KitCheckHandleASyncLoad(KitHandle handle) {
  auto object = kit::GetObject(handle, 0);
  if (!object || object->loadFailed) return -1;
  return object->pendingLoads.load() > 0 ? 1 : 0;
}

int KitQueueASyncLoad(KitHandle handle, std::function<bool()> body) {
  auto object = kit::GetObject(handle, 0);
  uint64_t serial = kit::core::HandleSerial(handle);
  if (!object || serial == 0) return -1;
  Pool& p = P();
  object->pendingLoads.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.started) p.Start();
    ++p.pending;
    p.jobs.push_back(Job{handle, serial, std::move(object), std::move(body)});
  }
  p.wake.notify_one();
  return 0;
}

void KitWaitASyncLoadAll() {
  Pool& p = P();
  std::unique_lock<std::mutex> lock(p.mutex);
  p.idle.wait(lock, [&p] { return p.pending == 0; });
}

void KitHarnessBeginWork() {
  Pool& p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  ++p.work;
}

void KitHarnessEndWork() {
  Pool& p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.work > 0 && --p.work == 0) p.idle.notify_all();
}

void KitHarnessWaitForWork() {
  Pool& p = P();
  std::unique_lock<std::mutex> lock(p.mutex);
  p.idle.wait(lock, [&p] { return p.pending == 0 && p.work == 0; });
}

int KitHarnessPendingWork() {
  Pool& p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.pending + p.work;
}

namespace {
std::atomic<bool> flipWaits{true};
}

void KitHarnessSetFlipWaitsForWork(bool on) { flipWaits.store(on); }
bool KitHarnessFlipWaitsForWork() { return flipWaits.load(); }
