// Rooms for archived files' bytes through a scene change: one of a large
// block's size is made of the pages the left scene freed (resident already),
// and they go back with the keep. Out of the heap they would be pages the
// allocator may have given back since, faulted in again by the decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/KitCore.h"
#include "kit/formats/ArchiveBuffer.h"
#include "kit/internal/LargeBlock.h"
#include "support/OwnMapping.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kJacketFile = 200 * 1024;  // a jacket's stored or decoded bytes

struct KeepOff {
  ~KeepOff() { KitKeepFreedMemory(0); }
};

TEST(ArchiveBuffer, ARoomMadeThroughAChangeIsMadeOfThePagesTheLeftSceneFreed) {
  KeepOff off;
  KitKeepFreedMemory(1);
  char* left = static_cast<char*>(kit::MapLargeBlock(2 * kMiB));
  ASSERT_NE(left, nullptr);
  std::memset(left, 0xAB, 2 * kMiB);
  kit::UnmapLargeBlock(left, 2 * kMiB);

  formats::ArchiveBuffer room;
  ASSERT_TRUE(room.Allocate(kJacketFile));
  ASSERT_EQ(room.size(), kJacketFile);
  EXPECT_EQ(ownmapping::ResidentPages(room.data(), kJacketFile), ownmapping::Pages(kJacketFile))
      << "made of the kept pages";
  uint8_t* const data = room.data();
  formats::ArchiveBuffer moved(std::move(room));
  moved.Release();
  KitKeepFreedMemory(0);
  EXPECT_TRUE(ownmapping::GivenBack(data, kJacketFile)) << "went back with the keep";

  // Outside a change, and for a small file, the heap as before.
  for (const size_t bytes : {kJacketFile, size_t{4096}, size_t{0}}) {
    formats::ArchiveBuffer plain;
    ASSERT_TRUE(plain.Allocate(bytes));
    ASSERT_NE(plain.data(), nullptr);
    std::memset(plain.data(), 0x5A, bytes);
    EXPECT_FALSE(ownmapping::EndsAtAGuardPage(plain.data(), bytes + 1)) << bytes;
  }
}

}  // namespace
