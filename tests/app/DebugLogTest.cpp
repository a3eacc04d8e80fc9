/*
 * Runs both debug printers from four threads at once and checks that the kit's log gains no line.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/DebugLog.h"
#include "kit/KitCore.h"

namespace {

TEST(DebugLog, PrintsGoNowhereFromAnyThread) {
  const size_t before = KitGetLogLines().size();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 1000; ++i) {
        DbgLog("#WAV%02d missing in %s", i % 100, "1_Easy.bms");
        DebugPrintf("HttpRequest has responed %d", t);
      }
    });
  }
  // Joining first makes sure the prints have finished before the log is counted again.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(KitGetLogLines().size(), before);
  // The lock is free again.
  g_dbgCriticalSection.Enter();
  g_dbgCriticalSection.Leave();
}

}  // namespace
