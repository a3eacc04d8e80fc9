// Create-on-first-use holders for the game's managers and scenes, destroyed
// by the exit routine in the reverse order of creation.
#pragma once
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

template <class T>
class Singleton {
 public:
  static T* get() {
    std::call_once(onceFlag_, &Singleton::create);
    return instance_;
  }

 private:
  static void create() {
    T* object = new T();  // a throwing constructor frees the allocation; the flag stays not done
    instance_ = object;
    SingletonFinalizer::addFinalizer(&Singleton::destroy);
  }
  static void destroy() {
    T* object = instance_;
    instance_ = nullptr;
    delete object;
  }

  static inline std::once_flag onceFlag_;
  static inline T* instance_ = nullptr;
};
