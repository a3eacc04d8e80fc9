// Create-on-first-use holders for the game's managers and scenes, destroyed
// by the exit routine in the reverse order of creation.
#pragma once
#include <atomic>
#include <mutex>

class SingletonFinalizer {
 public:
  using Destroyer = void (*)();
  static void addFinalizer(Destroyer destroyer);
  // Runs the destroyers from the last registered to the first. An entry is
  // taken off the table before it runs, so a destroyer that ends the game
  // through the exit routine is not run a second time.
  static void finalize();
  static int count();
};

// An object destroyed by the exit routine is made again (and registered
// again) when it is asked for afterwards: a holder never hands out null.
template <class T>
class Singleton {
 public:
  static T* get() {
    if (T* object = instance_.load(std::memory_order_acquire)) return object;
    std::lock_guard<std::mutex> lock(mutex_);
    T* object = instance_.load(std::memory_order_relaxed);
    if (!object) {
      object = new T();  // a throwing constructor frees the allocation; nothing is kept
      instance_.store(object, std::memory_order_release);
      SingletonFinalizer::addFinalizer(&Singleton::destroy);
    }
    return object;
  }

 private:
  static void destroy() {
    T* object;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      object = instance_.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete object;
  }

  static inline std::mutex mutex_;
  static inline std::atomic<T*> instance_{nullptr};
};
