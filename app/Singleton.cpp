/*
 * Keeps the destroyers in a fixed table used as a stack; finalize pops until it is empty, so one
 * registered by a running destroyer runs too.
 */
#include "app/Singleton.h"

namespace {
constexpr int kMaxDestroyers = 256;
SingletonFinalizer::Destroyer g_destroyers[kMaxDestroyers];
int g_count = 0;
}  // namespace

void SingletonFinalizer::addFinalizer(Destroyer destroyer) {
  if (g_count < kMaxDestroyers) g_destroyers[g_count++] = destroyer;
}

void SingletonFinalizer::finalize() {
  while (g_count > 0) {
    Destroyer destroyer = g_destroyers[--g_count];
    destroyer();
  }
}

int SingletonFinalizer::count() { return g_count; }
