/*
 * The text is drawn into an image of its full width, and each frame that image is pasted into a
 * strip-sized screen, which cuts off what sticks out, before the strip goes to the caller's
 * screen. Two frame counters place the leading copy and its repeat; when the first has left, the
 * repeat's count carries on as the leading one.
 */
#include "frontend/widgets/StringAutoScroll.h"

#include <utility>

#include "app/GraphEx.h"
#include "app/System.h"
#include "kit/Kit.h"

StringAutoScroll::StringAutoScroll(int x, int y, int areaWidth, int areaHeight, double step,
                                   int textWidth, std::function<void()> drawText)
    : x(x),
      y(y),
      areaWidth(areaWidth),
      areaHeight(areaHeight),
      textWidth(textWidth),
      step(step),
      drawText(std::move(drawText)) {
  areaScreen = KitMakeScreen(areaWidth, areaHeight, 1);
  textScreen = KitMakeScreen(textWidth, areaHeight, 1);
  RedrawText();
  // The callback holds a bare this, so it must not outlive the object.
  redraw = std::make_shared<std::function<void()>>([this] { RedrawText(); });
  Singleton<System>::get()->AddRestoreCallback(redraw);
}

StringAutoScroll::~StringAutoScroll() {
  KitDeleteHandle(textScreen);
  KitDeleteHandle(areaScreen);
  // System keeps only a weak reference: the entry expires with this pointer.
  redraw.reset();
}

void StringAutoScroll::RedrawText() {
  const KitHandle previous = KitGetDrawScreen();
  KitSetDrawScreen(textScreen);
  KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 255);
  // A strip without a drawing function simply stays empty.
  if (drawText) drawText();
  KitSetDrawScreen(previous);
  // The caller's blend mode is not restored: it ends as none.
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}

void StringAutoScroll::Draw() {
  const KitHandle previous = KitGetDrawScreen();
  KitSetDrawScreen(areaScreen);
  KitClearDrawScreen();

  int x1;
  if (areaWidth >= textWidth) {
    x1 = (areaWidth - textWidth) / 2;
  } else {
    x1 = static_cast<int>(-scrollCounter * step);
    ++scrollCounter;
    if (x1 <= -textWidth) {
      // The leading copy has left the strip: the repeat takes its place.
      scrollCounter = wrapCounter;
      wrapCounter = 0;
      // Without this second calculation the text would be missing for one frame.
      x1 = static_cast<int>(-scrollCounter * step);
    }
  }
  KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 255);
  KitDrawImage(x1, 0, textScreen, 1);

  // A centred text has x1 of at least 0, so it gets no repeat.
  if (-(textWidth * gapFactor) > x1) {
    int k = wrapCounter;
    // The negative start puts the repeat at x = textWidth, past the narrower strip's right edge:
    // width 300 and step 2 give k = -150, drawn at 300.
    if (k == 0) k = static_cast<int>(-textWidth / step);
    wrapCounter = k + 1;
    KitDrawImage(static_cast<int>(-k * step), 0, textScreen, 1);
  }

  KitSetDrawScreen(previous);
  KitDrawImage(x, y, areaScreen, 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}

InfoWindow::InfoWindow() : windowImage(GraphEx::LoadGraphFile(kWindowImagePath, false)) {}
