// Room for decoded or stored file bytes that is never cleared first: every
// byte is written by a read or a decoder before anyone sees it. Large rooms
// come with their pages already mapped (a fault on each page as the decoder
// first writes it costs more than the decoding), and a few large rooms given
// back are kept for the next large file. Through a scene change, a room of a
// large block's size is made of the pages the left scene freed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace formats {

class ArchiveBuffer {
 public:
  ArchiveBuffer() = default;
  ~ArchiveBuffer() { Release(); }
  ArchiveBuffer(const ArchiveBuffer&) = delete;
  ArchiveBuffer& operator=(const ArchiveBuffer&) = delete;
  ArchiveBuffer(ArchiveBuffer&& other) noexcept { *this = static_cast<ArchiveBuffer&&>(other); }
  ArchiveBuffer& operator=(ArchiveBuffer&& other) noexcept;

  // False when the room cannot be had; what was held before is released either way.
  bool Allocate(uint64_t size);
  void Release();
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // length of the mapping, 0 for a heap room
  size_t block_ = 0;   // size of the block made of kept pages, 0 for none
};

}  // namespace formats
