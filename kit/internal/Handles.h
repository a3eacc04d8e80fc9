// The kit's handle table, shared by every kit module.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "kit/KitTypes.h"

namespace kit {

// Base of every object a handle names. Modules derive their own.
struct Object {
  virtual ~Object() = default;
  std::atomic<int> pendingLoads{0};
  std::atomic<bool> loadFailed{false};
};

// Stores the object and returns its new handle (never 0, -1 or -2), or -1
// when the table is full. Thread-safe.
KitHandle AddObject(int type, std::shared_ptr<Object> object);
// The object of a live handle of this type (any type when type is 0), or null.
std::shared_ptr<Object> GetObject(KitHandle handle, int type);
template <class T>
std::shared_ptr<T> Get(KitHandle handle, int type) {
  return std::static_pointer_cast<T>(GetObject(handle, type));
}
// Replaces the object of a live handle (a background load finishing). False for a dead handle.
bool ReplaceObject(KitHandle handle, std::shared_ptr<Object> object);
// Takes the handle out of the table; the object lives on while someone holds it.
bool RemoveObject(KitHandle handle);
// Live handles of one type, in handle order.
std::vector<KitHandle> HandlesOf(int type);
int TypeOf(KitHandle handle);

}  // namespace kit
