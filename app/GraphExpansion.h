// Short frame animations ("effects") and one-frame scaled images drawn over a
// scene. An owner keeps ten effect slots and ten image slots.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/KitTypes.h"

// One running animation. The frame images are shared with whoever loaded
// them: the effect never deletes them.
struct Effect {
  int32_t x = 0;  // top-left corner, logical 1280x720 space
  int32_t y = 0;
  int32_t frame = 0;  // index of the next frame to draw
  double scale = 1.0;
  bool loop = false;  // start again after the last frame instead of ending
  std::vector<KitHandle> frames;

  Effect(int x, int y, std::vector<KitHandle> frames, double scale, bool loop);
};

// A list of running effects; the list owns them. Scenes may keep their own.
using EffectList = std::vector<std::unique_ptr<Effect>>;

// One image slot: drawn once by DrawMyGraph, then emptied.
struct MyGraph {
  int32_t x = 0;
  int32_t y = 0;
  KitHandle image = -1;  // -1: empty
  double scale = 1.0;
};

class GraphExpansion {
 public:
  static constexpr int kSlotCount = 10;

  std::array<EffectList, kSlotCount> effectSlots;
  std::array<MyGraph, kSlotCount> imageSlots;

  // Starts an effect (frame 0) in a slot 0..9. An empty frame list adds nothing.
  void SetEffect(int slot, int x, int y, std::vector<KitHandle> frames, double scale, bool loop);
  // Draws every effect of the list at its current frame, advances it, and
  // removes the one-shots that have shown their last frame (loops restart).
  static void DrawEffect(EffectList& list);
  void DrawEffect(int slot);
  // Empties one effect slot (its effects are freed).
  void ClearEffects(int slot);

  // Fills image slot 0..9 for the next DrawMyGraph of that slot.
  void SetMyGraph(int slot, int x, int y, KitHandle image, double scale);
  // Draws the slot's image stretched by its scale, then empties the slot.
  void DrawMyGraph(int slot);

  // Empties all effect slots and image slots.
  void Reset();
};
