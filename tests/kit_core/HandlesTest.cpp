// Handle rules and background loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

#include "kit/KitCore.h"
#include "kit/internal/Handles.h"

namespace {

// Checks the handle table and the background loader that works on its handles. Tests make handles
// through NewHandle, which stores a Probe in the table, and then look at them from outside by
// type, lookup and deletion. A Probe given a flag sets it when it is destroyed, which shows when
// the last shared reference went. Loader tests hold a body at a promise's gate, look at the
// pending state, open the gate and call KitWaitASyncLoadAll before they check the outcome.
struct Probe : kit::Object {
  explicit Probe(std::atomic<bool>* destroyed = nullptr) : destroyed(destroyed) {}
  ~Probe() override {
    if (destroyed) *destroyed = true;
  }
  std::atomic<bool>* destroyed;
};

KitHandle NewHandle(int type = KIT_HANDLE_IMAGE, std::atomic<bool>* destroyed = nullptr) {
  return kit::AddObject(type, std::make_shared<Probe>(destroyed));
}

TEST(Handles, NeverNoneAndTypedAndRefusedOnceDeleted) {
  // Handles of the six types stay live together until the second loop, so insert() fails if two
  // types are given the same value.
  std::set<KitHandle> seen;
  for (int type : {KIT_HANDLE_IMAGE, KIT_HANDLE_SOUND, KIT_HANDLE_FONT, KIT_HANDLE_FILE,
                   KIT_HANDLE_KEYINPUT, KIT_HANDLE_SEARCH}) {
    KitHandle h = NewHandle(type);
    EXPECT_GT(h, 0);
    EXPECT_TRUE(seen.insert(h).second);
    EXPECT_EQ(KitGetHandleType(h), type);
    EXPECT_NE(kit::GetObject(h, type), nullptr);
    // Type 0 in a lookup matches an object of whatever type.
    EXPECT_NE(kit::GetObject(h, 0), nullptr);
    // Asks for a type the handle does not have: sound for an image, image for the other five.
    EXPECT_EQ(kit::GetObject(h, type == KIT_HANDLE_IMAGE ? KIT_HANDLE_SOUND : KIT_HANDLE_IMAGE),
              nullptr);
  }
  for (KitHandle h : seen) {
    EXPECT_EQ(KitDeleteHandle(h), 0);
    EXPECT_EQ(KitDeleteHandle(h), -1);  // stale
    EXPECT_EQ(KitGetHandleType(h), 0);
    EXPECT_EQ(kit::GetObject(h, 0), nullptr);
  }
}

TEST(Handles, NothingHandlesAndBadObjectsAreRefused) {
  // Three of these are positive, so a test of the sign alone would let them through.
  for (KitHandle h : {0, -1, -2, 0x7FFFFFFF, 0x00000005, 0x01FFFFFF}) {
    EXPECT_EQ(KitDeleteHandle(h), -1) << h;
    EXPECT_EQ(KitGetHandleType(h), 0) << h;
    EXPECT_EQ(kit::GetObject(h, 0), nullptr) << h;
  }
  EXPECT_EQ(kit::AddObject(KIT_HANDLE_IMAGE, nullptr), -1);
  // Type 0 is the wildcard of lookups, so no object may be stored under it.
  EXPECT_EQ(kit::AddObject(0, std::make_shared<Probe>()), -1);
  EXPECT_EQ(kit::AddObject(0x80, std::make_shared<Probe>()), -1);
}

TEST(Handles, DeletedHandleIsNotReusedSoon) {
  KitHandle first = NewHandle();
  ASSERT_EQ(KitDeleteHandle(first), 0);
  // One new handle is live at a time, so a table that gave out the last freed slot first would
  // return the old value in the first round.
  for (int i = 0; i < 1000; ++i) {
    KitHandle h = NewHandle();
    ASSERT_NE(h, first) << "slot reused after " << i << " others";
    KitDeleteHandle(h);
  }
}

TEST(Handles, ObjectOutlivesTheHandleWhileHeld) {
  std::atomic<bool> destroyed{false};
  KitHandle h = NewHandle(KIT_HANDLE_SOUND, &destroyed);
  // The returned pointer shares ownership, so deleting the handle drops the table's reference and
  // leaves this one.
  auto held = kit::GetObject(h, KIT_HANDLE_SOUND);
  EXPECT_EQ(KitDeleteHandle(h), 0);
  EXPECT_FALSE(destroyed);
  held.reset();
  EXPECT_TRUE(destroyed);
}

TEST(Handles, HandlesOfListsLiveOnesInOrder) {
  KitHandle a = NewHandle(KIT_HANDLE_KEYINPUT);
  KitHandle b = NewHandle(KIT_HANDLE_KEYINPUT);
  KitHandle c = NewHandle(KIT_HANDLE_KEYINPUT);
  // Deleting the middle one leaves a gap that the list has to skip.
  KitDeleteHandle(b);
  auto list = kit::HandlesOf(KIT_HANDLE_KEYINPUT);
  // Counts single handles instead of comparing the whole list, which may hold handles of this type
  // made elsewhere.
  EXPECT_EQ(std::count(list.begin(), list.end(), b), 0);
  EXPECT_EQ(std::count(list.begin(), list.end(), a), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), c), 1);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << "handle order";
  KitDeleteHandle(a);
  KitDeleteHandle(c);
}

// ---- Background loads ------------------------------------------------------------

TEST(AsyncLoad, FlagIsProcessWide) {
  int before = KitGetASyncLoadFlag();
  KitSetASyncLoadFlag(1);
  EXPECT_EQ(KitGetASyncLoadFlag(), 1);
  // Joined before the flag is cleared, so the thread must read 1.
  std::thread([] { EXPECT_EQ(KitGetASyncLoadFlag(), 1); }).join();
  KitSetASyncLoadFlag(0);
  EXPECT_EQ(KitGetASyncLoadFlag(), 0);
  KitSetASyncLoadFlag(before);
}

TEST(AsyncLoad, PendingWhileTheBodyRunsThenLoaded) {
  // Loads left from before would disturb the exact count of 2 below.
  KitWaitASyncLoadAll();
  KitHandle h = NewHandle();
  std::promise<void> release;
  // A plain future cannot be copied; the shared one lets both bodies carry their own copy and wait
  // on the same promise.
  std::shared_future<void> gate = release.get_future().share();
  ASSERT_EQ(KitQueueASyncLoad(h, [gate] {
              gate.wait();
              return true;
            }),
            0);
  ASSERT_EQ(KitQueueASyncLoad(h, [gate] {
              gate.wait();
              return true;
            }),
            0);
  // The state belongs to the handle and is 1 however many loads it has, while the count is of
  // loads and gives 2.
  EXPECT_EQ(KitCheckHandleASyncLoad(h), 1);
  EXPECT_EQ(KitGetASyncLoadCount(), 2);
  release.set_value();
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitGetASyncLoadCount(), 0);
  EXPECT_EQ(KitCheckHandleASyncLoad(h), 0);
  EXPECT_EQ(KitGetHandleType(h), KIT_HANDLE_IMAGE);
  KitDeleteHandle(h);
}

TEST(AsyncLoad, BadHandlesAreRefused) {
  EXPECT_EQ(KitQueueASyncLoad(0, [] { return true; }), -1);
  EXPECT_EQ(KitQueueASyncLoad(-1, [] { return true; }), -1);
  KitHandle h = NewHandle();
  KitDeleteHandle(h);
  EXPECT_EQ(KitQueueASyncLoad(h, [] { return true; }), -1);
  // A deleted handle gives -1, which keeps it apart from 0 for loaded.
  EXPECT_EQ(KitCheckHandleASyncLoad(h), -1);
  EXPECT_EQ(KitCheckHandleASyncLoad(-1), -1);
}

TEST(AsyncLoad, FailedLoadDeletesItsHandle) {
  std::atomic<bool> destroyed{false};
  KitHandle h = NewHandle(KIT_HANDLE_SOUND, &destroyed);
  ASSERT_EQ(KitQueueASyncLoad(h, [] { return false; }), 0);
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitGetHandleType(h), 0);
  EXPECT_EQ(KitCheckHandleASyncLoad(h), -1);
  EXPECT_TRUE(destroyed);
}

TEST(AsyncLoad, DeletingDuringTheLoadIsSafe) {
  std::atomic<bool> destroyed{false};
  KitHandle h = NewHandle(KIT_HANDLE_IMAGE, &destroyed);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> ran{false};
  // The body refers to a local of the test, so the test must wait for the load before it returns.
  ASSERT_EQ(KitQueueASyncLoad(h, [gate, &ran] {
              gate.wait();
              ran = true;
              return true;
            }),
            0);
  EXPECT_EQ(KitDeleteHandle(h), 0);
  EXPECT_EQ(KitCheckHandleASyncLoad(h), -1);
  EXPECT_FALSE(destroyed) << "the load still holds its object";
  release.set_value();
  KitWaitASyncLoadAll();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(destroyed);
}

// A load that fails after its handle was deleted and the slot was given to a
// new object must not delete the new one.
TEST(AsyncLoad, LateFailureLeavesAReusedHandleAlone) {
  KitHandle h = NewHandle();
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ASSERT_EQ(KitQueueASyncLoad(h, [gate] {
              gate.wait();
              return false;
            }),
            0);
  ASSERT_EQ(KitDeleteHandle(h), 0);
  KitHandle again = -1;
  // Reuse has to come within 20000 rounds, although DeletedHandleIsNotReusedSoon demands that it
  // does not come within 1000.
  for (int i = 0; i < 20000 && again == -1; ++i) {
    KitHandle n = NewHandle();
    if (n == h) again = n;
    else KitDeleteHandle(n);
  }
  ASSERT_EQ(again, h) << "the slot was never reused";
  release.set_value();
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitGetHandleType(again), KIT_HANDLE_IMAGE);
  // The old load's failure leaves no mark on the new object: neither pending (1) nor refused (-1).
  EXPECT_EQ(KitCheckHandleASyncLoad(again), 0);
  KitDeleteHandle(again);
}

TEST(AsyncLoad, ManyLoadsAllRun) {
  std::atomic<int> runs{0};
  std::vector<KitHandle> handles;
  for (int i = 0; i < 64; ++i) {
    KitHandle h = NewHandle(KIT_HANDLE_FONT);
    handles.push_back(h);
    ASSERT_EQ(KitQueueASyncLoad(h, [&runs, i] {
                ++runs;
                // Even loads succeed and odd ones fail: handle 0 ends as loaded (0), handle 1 is
                // deleted by its load (-1).
                return i % 2 == 0;
              }),
              0);
  }
  KitWaitASyncLoadAll();
  EXPECT_EQ(runs, 64);
  EXPECT_EQ(KitGetASyncLoadCount(), 0);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(KitCheckHandleASyncLoad(handles[i]), i % 2 == 0 ? 0 : -1) << i;
    // For odd i the handle is already gone, and the refusal is ignored.
    KitDeleteHandle(handles[i]);
  }
}

}  // namespace
