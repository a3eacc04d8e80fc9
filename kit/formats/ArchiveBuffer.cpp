#include "kit/formats/ArchiveBuffer.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "kit/internal/LargeBlock.h"

namespace formats {

namespace {

constexpr size_t kMapFrom = 1u << 20;

// Large rooms given back are kept for the next large file: mapping fresh pages
// costs more than decoding into them. A few rooms, and no more bytes than this.
constexpr size_t kKeptRooms = 4;
constexpr size_t kKeptBytes = 128u << 20;

struct KeptRooms {
  std::mutex lock;
  std::vector<std::pair<uint8_t*, size_t>> rooms;  // address, mapped length
  size_t bytes = 0;
};

KeptRooms& Kept() {
  static KeptRooms* kept = new KeptRooms();  // lives past static destruction
  return *kept;
}

// A kept room of at least `size` bytes and not much larger, or none.
std::pair<uint8_t*, size_t> TakeKept(size_t size) {
  KeptRooms& k = Kept();
  std::lock_guard<std::mutex> guard(k.lock);
  size_t best = k.rooms.size();
  for (size_t i = 0; i < k.rooms.size(); ++i) {
    const size_t have = k.rooms[i].second;
    if (have < size || have - size > size) continue;
    if (best == k.rooms.size() || have < k.rooms[best].second) best = i;
  }
  if (best == k.rooms.size()) return {nullptr, 0};
  std::pair<uint8_t*, size_t> room = k.rooms[best];
  k.rooms.erase(k.rooms.begin() + static_cast<std::ptrdiff_t>(best));
  k.bytes -= room.second;
  return room;
}

void GiveBack(uint8_t* data, size_t length) {
  KeptRooms& k = Kept();
  {
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.rooms.size() < kKeptRooms && k.bytes + length <= kKeptBytes) {
      k.rooms.emplace_back(data, length);
      k.bytes += length;
      return;
    }
  }
  ::munmap(data, length);
}

}  // namespace

ArchiveBuffer& ArchiveBuffer::operator=(ArchiveBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    block_ = other.block_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = 0;
    other.block_ = 0;
  }
  return *this;
}

bool ArchiveBuffer::Allocate(uint64_t size) {
  Release();
  if (size > SIZE_MAX / 2) return false;
  const size_t n = static_cast<size_t>(size);
  if (n >= kMapFrom) {
    std::pair<uint8_t*, size_t> kept = TakeKept(n);
    if (kept.first) {
      data_ = kept.first;
      mapped_ = kept.second;
    } else {
      void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p == MAP_FAILED) return false;
      data_ = static_cast<uint8_t*>(p);
      mapped_ = n;
    }
  } else if (void* kept = n >= kit::kLargeBlockFrom ? kit::TakeKeptBlock(n) : nullptr) {
    // What the heap would give may be pages given back since they were last
    // used, each faulted in again as the room is first written.
    data_ = static_cast<uint8_t*>(kept);
    block_ = n;
  } else {
    // One spare byte, so even an empty room has an address.
    data_ = new (std::nothrow) uint8_t[n + 1];
    if (!data_) return false;
  }
  size_ = n;
  return true;
}

void ArchiveBuffer::Release() {
  if (data_) {
    if (mapped_) GiveBack(data_, mapped_);
    else if (block_) kit::UnmapLargeBlock(data_, block_);
    else delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  block_ = 0;
}

}  // namespace formats
