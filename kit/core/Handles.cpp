// Handle layout: the kind in bits 24..30, a slot number in bits 0..23.
// Freed slots are reused only after a long queue of others, so a stale
// handle is very unlikely to name a new object.
#include <deque>
#include <mutex>
#include <vector>

#include "kit/KitCore.h"
#include "kit/core/CoreInternal.h"
#include "kit/internal/Handles.h"

namespace kit {
namespace {

constexpr int kSlotBits = 24;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = kSlotMask;  // slot 0 is never used

struct Entry {
  int type = 0;
  uint64_t serial = 0;  // new for every object added; kept by ReplaceObject
  std::shared_ptr<Object> object;
};

struct Table {
  std::mutex mutex;
  std::vector<Entry> entries{1};  // index 0 unused
  // First in, first out: removals push at the back and AddObject takes from the front, so the slot
  // freed longest ago is reused first.
  std::deque<uint32_t> freeSlots;
  uint64_t nextSerial = 1;
};

Table& table() {
  static Table* t = new Table();  // lives past static destruction (exit paths)
  return *t;
}

// Checks only the form of a handle, not whether its slot is live: 0x02000005 gives type 2, slot 5.
// Positive handles have bit 31 clear, so the type stays within 0x7F.
bool Decode(KitHandle handle, int* type, uint32_t* slot) {
  if (handle <= 0) return false;
  uint32_t h = static_cast<uint32_t>(handle);
  *type = static_cast<int>(h >> kSlotBits);
  *slot = h & kSlotMask;
  return *type > 0 && *slot > 0;
}

}  // namespace

KitHandle AddObject(int type, std::shared_ptr<Object> object) {
  // A type above 0x7F would reach the sign bit and make the handle negative, like the -1 returned
  // for failure.
  if (type <= 0 || type > 0x7F || !object) return -1;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t slot;
  // With more than 1024 slots waiting, the front one has seen at least 1024 others freed after it.
  // Once the table cannot grow, that wait is given up and any free slot serves.
  if (t.freeSlots.size() > 1024 || (t.entries.size() > kMaxSlots && !t.freeSlots.empty())) {
    slot = t.freeSlots.front();
    t.freeSlots.pop_front();
  } else if (t.entries.size() <= kMaxSlots) {
    slot = static_cast<uint32_t>(t.entries.size());
    t.entries.emplace_back();
  } else {
    return -1;
  }
  t.entries[slot].type = type;
  // Serials start at 1, which leaves 0 to mean "no object".
  t.entries[slot].serial = t.nextSerial++;
  t.entries[slot].object = std::move(object);
  return static_cast<KitHandle>((static_cast<uint32_t>(type) << kSlotBits) | slot);
}

std::shared_ptr<Object> GetObject(KitHandle handle, int type) {
  int htype;
  uint32_t slot;
  if (!Decode(handle, &htype, &slot)) return nullptr;
  if (type != 0 && htype != type) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (slot >= t.entries.size()) return nullptr;
  const Entry& e = t.entries[slot];
  // A freed slot has type 0, which Decode never yields, so a stale handle fails here until its
  // slot is reused for the same type.
  if (e.type != htype) return nullptr;
  return e.object;
}

bool ReplaceObject(KitHandle handle, std::shared_ptr<Object> object) {
  int htype;
  uint32_t slot;
  if (!Decode(handle, &htype, &slot) || !object) return false;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (slot >= t.entries.size() || t.entries[slot].type != htype) return false;
  t.entries[slot].object = std::move(object);
  return true;
}

// The object dies here only if nobody else holds a reference from GetObject. Its destructor may
// close streams or come back to this table, whose mutex is not recursive, hence the move out of
// the entry.
bool RemoveObject(KitHandle handle) {
  int htype;
  uint32_t slot;
  if (!Decode(handle, &htype, &slot)) return false;
  std::shared_ptr<Object> doomed;  // destroyed outside the lock
  Table& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (slot >= t.entries.size() || t.entries[slot].type != htype) return false;
    doomed = std::move(t.entries[slot].object);
    t.entries[slot].type = 0;
    t.entries[slot].serial = 0;
    t.freeSlots.push_back(slot);
  }
  return true;
}

// A snapshot in slot order, not order of creation; a handle in it may be deleted before the caller
// uses it.
std::vector<KitHandle> HandlesOf(int type) {
  std::vector<KitHandle> out;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (uint32_t i = 1; i < t.entries.size(); ++i)
    if (t.entries[i].type == type && t.entries[i].object)
      out.push_back(static_cast<KitHandle>((static_cast<uint32_t>(type) << kSlotBits) | i));
  return out;
}

int TypeOf(KitHandle handle) {
  int htype;
  uint32_t slot;
  if (!Decode(handle, &htype, &slot)) return 0;
  return GetObject(handle, htype) ? htype : 0;
}

}  // namespace kit

namespace kit::core {

uint64_t HandleSerial(KitHandle handle) {
  int htype;
  uint32_t slot;
  if (!Decode(handle, &htype, &slot)) return 0;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (slot >= t.entries.size() || t.entries[slot].type != htype) return 0;
  return t.entries[slot].serial;
}

// Comparing and removing under one lock leaves no gap for the slot to change hands. If a job noted
// serial 7 and the slot now holds an object with serial 9, nothing is removed.
bool RemoveObjectIfSerial(KitHandle handle, uint64_t serial) {
  int htype;
  uint32_t slot;
  if (!Decode(handle, &htype, &slot) || serial == 0) return false;
  std::shared_ptr<Object> doomed;
  Table& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (slot >= t.entries.size()) return false;
    Entry& e = t.entries[slot];
    if (e.type != htype || e.serial != serial) return false;
    doomed = std::move(e.object);
    e.type = 0;
    e.serial = 0;
    t.freeSlots.push_back(slot);
  }
  return true;
}

}  // namespace kit::core

int KitDeleteHandle(KitHandle handle) { return kit::RemoveObject(handle) ? 0 : -1; }

int KitGetHandleType(KitHandle handle) { return kit::TypeOf(handle); }
