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
