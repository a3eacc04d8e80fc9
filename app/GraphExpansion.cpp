/*
 * Keeps and draws effects and one-frame images for a scene, once per draw call. Each DrawEffect
 * call shows an effect's current frame and advances it, so speed depends on how often the scene
 * draws. Afterwards finished one-shots are freed and loops go back to frame 0. Image slots have to
 * be filled again before each draw. Image handles are borrowed throughout and are not deleted
 * here.
 */
#include "app/GraphExpansion.h"

#include <string>
#include <utility>

#include "app/DialogHelper.h"
#include "kit/KitGraphics.h"

namespace {

bool SlotInRange(int slot) { return slot >= 0 && slot < GraphExpansion::kSlotCount; }

void SlotOutOfRange(const char* where) {
  std::string text = "GraphExpansion Error -";
  text += where;
  text += "-\nエフェクト種類の値が範囲外です。";
  // The code resolves to the silent entry, so this returns without showing or logging the text.
  DialogHelper::ShowErrorWithDetail(DialogHelper::kSilentCode, text);
}

}  // namespace

Effect::Effect(int x, int y, std::vector<KitHandle> frames, double scale, bool loop)
    : x(x), y(y), frame(0), scale(scale), loop(loop), frames(std::move(frames)) {}

void GraphExpansion::SetEffect(int slot, int x, int y, std::vector<KitHandle> frames,
                               double scale, bool loop) {
  if (!SlotInRange(slot)) {
    SlotOutOfRange("SetEffect");
    return;
  }
  if (frames.empty()) return;  // nothing to show
  effectSlots[slot].push_back(std::make_unique<Effect>(x, y, std::move(frames), scale, loop));
}

void GraphExpansion::DrawEffect(EffectList& list) {
  for (const std::unique_ptr<Effect>& e : list) {
    if (!e || e->frame < 0 || e->frame >= static_cast<int>(e->frames.size())) continue;
    KitHandle image = e->frames[e->frame];
    if (e->scale == 1.0) {
      KitDrawImage(e->x, e->y, image, 1);
    } else {
      int w = 0, h = 0;
      if (KitGetImageSize(image, &w, &h) == 0) {
        // The far corner is truncated to whole pixels: x 100, width 64 and scale 1.5 give 196.
        KitDrawImageStretched(e->x, e->y, static_cast<int>(e->x + w * e->scale),
                              static_cast<int>(e->y + h * e->scale), image, 1);
      }
    }
    // Advances even when the image size could not be read, so the animation keeps its pace.
    ++e->frame;
  }
  // An effect without frames (or with a frame index a scene moved out of
  // range) has nothing left to show: it ends like a one-shot that has finished.
  std::erase_if(list, [](std::unique_ptr<Effect>& e) {
    if (!e) return true;
    const int count = static_cast<int>(e->frames.size());
    if (count == 0) return true;
    // With 3 frames, the call that draws frame 2 leaves the index at 3; a one-shot is removed in
    // that same call and a loop restarts at 0.
    if (e->frame < count && e->frame >= 0) return false;
    if (!e->loop) return true;
    e->frame = 0;
    return false;
  });
}

void GraphExpansion::DrawEffect(int slot) {
  if (!SlotInRange(slot)) return;
  DrawEffect(effectSlots[slot]);
}

void GraphExpansion::ClearEffects(int slot) {
  if (!SlotInRange(slot)) return;
  effectSlots[slot].clear();
}

void GraphExpansion::SetMyGraph(int slot, int x, int y, KitHandle image, double scale) {
  if (!SlotInRange(slot)) {
    SlotOutOfRange("SetMyGraph");
    return;
  }
  // Overwrites the slot: of two images set before a draw, the second is shown.
  imageSlots[slot] = MyGraph{x, y, image, scale};
}

void GraphExpansion::DrawMyGraph(int slot) {
  if (!SlotInRange(slot)) {
    SlotOutOfRange("DrawMyGraph");
    return;
  }
  MyGraph& g = imageSlots[slot];
  if (g.image != -1) {
    int w = 0, h = 0;
    if (KitGetImageSize(g.image, &w, &h) == 0) {
      KitDrawImageStretched(g.x, g.y, static_cast<int>(w * g.scale + g.x),
                            static_cast<int>(h * g.scale + g.y), g.image, 1);
    }
  }
  // Emptied even if nothing could be drawn, so an old image does not turn up in a later frame.
  g.image = -1;
}

void GraphExpansion::Reset() {
  for (EffectList& list : effectSlots) list.clear();
  for (MyGraph& g : imageSlots) g.image = -1;
}
