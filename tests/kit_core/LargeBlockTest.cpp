// Large blocks while a scene change keeps what is freed: the blocks made
// then are made of the freed blocks' pages (resident already, so nothing is
// faulted in), still zeroed where asked and ending at their guard page; what
// is not taken goes back when the keep ends, and outside a keep a freed block
// goes back at once.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/internal/LargeBlock.h"
#include "support/OwnMapping.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

struct KeepOff {
  ~KeepOff() { KitKeepFreedMemory(0); }
};

TEST(LargeBlocks, BlocksMadeWhileFreedOnesAreKeptAreMadeOfTheirPages) {
  KeepOff off;
  KitKeepFreedMemory(1);
  char* left = static_cast<char*>(kit::MapLargeBlock(3 * kMiB));
  ASSERT_NE(left, nullptr);
  std::memset(left, 0xAB, 3 * kMiB);
  kit::UnmapLargeBlock(left, 3 * kMiB);

  // Taken whole, as it was left (the caller writes it all).
  char* frame = static_cast<char*>(kit::MapLargeBlock(kMiB, false));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(ownmapping::ResidentPages(frame, kMiB), ownmapping::Pages(kMiB)) << "made of the kept pages";
  EXPECT_TRUE(ownmapping::EndsAtAGuardPage(frame, kMiB));
  // Zeroed when asked, and larger than what is left: kept pages, then fresh ones.
  const size_t large = 3 * kMiB;
  char* zeroed = static_cast<char*>(kit::MapLargeBlock(large));
  ASSERT_NE(zeroed, nullptr);
  const size_t kept = ownmapping::ResidentPages(zeroed, large);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, ownmapping::Pages(large));
  EXPECT_TRUE(ownmapping::EndsAtAGuardPage(zeroed, large));
  std::vector<char> zeros(large, 0);
  EXPECT_EQ(std::memcmp(zeroed, zeros.data(), large), 0);
  kit::UnmapLargeBlock(frame, kMiB);
  kit::UnmapLargeBlock(zeroed, large);

  // The keep ends: what it holds goes back, and so does a block freed after it.
  KitKeepFreedMemory(0);
  EXPECT_TRUE(ownmapping::GivenBack(frame, kMiB));
  EXPECT_TRUE(ownmapping::GivenBack(zeroed, large));
  char* fresh = static_cast<char*>(kit::MapLargeBlock(kMiB, false));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ownmapping::ResidentPages(fresh, kMiB), 0u) << "nothing kept to make it of";
  kit::UnmapLargeBlock(fresh, kMiB);
  EXPECT_TRUE(ownmapping::GivenBack(fresh, kMiB));
}

// A bound on the keep gives back the oldest past it, holds for what is freed
// after it, and ends with the keep.
TEST(LargeBlocks, ABoundOnTheKeepGivesBackTheOldestAndLastsUntilTheKeepEnds) {
  KeepOff off;
  // Made before any is freed, so that none is made of another's pages.
  const auto make = [](int n) {
    std::vector<char*> blocks;
    for (int i = 0; i < n; ++i) {
      blocks.push_back(static_cast<char*>(kit::MapLargeBlock(2 * kMiB)));
      EXPECT_NE(blocks.back(), nullptr);
      std::memset(blocks.back(), 0x11, 2 * kMiB);
    }
    return blocks;
  };
  const auto kept = [](const char* block) { return !ownmapping::GivenBack(block, 2 * kMiB); };
  std::vector<char*> b = make(4);
  KitKeepFreedMemory(1);
  for (int i = 0; i < 3; ++i) kit::UnmapLargeBlock(b[i], 2 * kMiB);
  KitBoundKeptFreedMemory(5 * kMiB);
  KitHarnessWaitFreedMemoryGivenBack();
  EXPECT_FALSE(kept(b[0])) << "the oldest";
  EXPECT_TRUE(kept(b[1]));
  EXPECT_TRUE(kept(b[2]));
  kit::UnmapLargeBlock(b[3], 2 * kMiB);
  EXPECT_FALSE(kept(b[1])) << "the bound holds for later frees";
  EXPECT_TRUE(kept(b[2]));
  EXPECT_TRUE(kept(b[3]));

  KitKeepFreedMemory(0);
  b = make(4);
  KitKeepFreedMemory(1);
  for (char* block : b) kit::UnmapLargeBlock(block, 2 * kMiB);
  for (char* block : b) EXPECT_TRUE(kept(block)) << "a new keep has no bound";
}

TEST(LargeBlocks, ABlockOnlyOfKeptPagesIsMadeWhileTheyAreEnough) {
  KeepOff off;
  EXPECT_EQ(kit::TakeKeptBlock(kMiB), nullptr) << "no keep";
  KitKeepFreedMemory(1);
  EXPECT_EQ(kit::TakeKeptBlock(kMiB), nullptr) << "nothing kept yet";
  char* left = static_cast<char*>(kit::MapLargeBlock(2 * kMiB));
  ASSERT_NE(left, nullptr);
  std::memset(left, 0xAB, 2 * kMiB);
  kit::UnmapLargeBlock(left, 2 * kMiB);

  EXPECT_EQ(kit::TakeKeptBlock(3 * kMiB), nullptr) << "more than is kept";
  char* room = static_cast<char*>(kit::TakeKeptBlock(kMiB + 1));
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(ownmapping::ResidentPages(room, kMiB + 1), ownmapping::Pages(kMiB + 1));
  EXPECT_TRUE(ownmapping::EndsAtAGuardPage(room, kMiB + 1));
  // What is left is one page short of another such block.
  EXPECT_EQ(kit::TakeKeptBlock(kMiB), nullptr);
  kit::UnmapLargeBlock(room, kMiB + 1);
  KitKeepFreedMemory(0);
  EXPECT_TRUE(ownmapping::GivenBack(room, kMiB + 1));
}

}  // namespace
