// The holders of the game's managers and scenes across the orderly exit.
#include <gtest/gtest.h>

#include "app/Singleton.h"

namespace {

struct Counted {
  static inline int made = 0;
  static inline int destroyed = 0;
  int value = 7;
  Counted() { ++made; }
  ~Counted() { ++destroyed; }
};

TEST(Singleton, IsMadeOnceAndAgainAfterTheExitDestroyedIt) {
  const int madeBefore = Counted::made;
  Counted* first = Singleton<Counted>::get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Singleton<Counted>::get(), first);
  EXPECT_EQ(Counted::made, madeBefore + 1);
  first->value = 9;

  // The exit routine destroys every holder's object; whatever still asks for
  // one afterwards (the next test of a test program) gets a fresh object.
  SingletonFinalizer::finalize();
  EXPECT_EQ(Counted::destroyed, Counted::made);
  Counted* second = Singleton<Counted>::get();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->value, 7);
  EXPECT_EQ(Counted::made, madeBefore + 2);
  EXPECT_EQ(SingletonFinalizer::count(), 1);  // registered again, destroyed by the next exit
  SingletonFinalizer::finalize();
  EXPECT_EQ(Counted::destroyed, Counted::made);
}

}  // namespace
