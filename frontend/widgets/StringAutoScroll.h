// One line of text in a fixed strip: centred when it fits, otherwise scrolling
// left without end, a second copy following the first after a gap.
//
// The owner draws the text once (font, colour and edge are its choice) into an
// off-screen image; after a graphics-device reset System calls the strip back
// to draw it again. Always held by a std::shared_ptr. Main thread only.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitTypes.h"

class StringAutoScroll {
 public:
  // Scrolling starts this many frames before the text reaches the strip's left edge.
  static constexpr int kStartCounter = -50;

  // `textWidth` is the width of the whole text in the font `drawText` uses;
  // `drawText` draws the text at (0, 0) of the current draw screen.
  StringAutoScroll(int x, int y, int areaWidth, int areaHeight, double step, int textWidth,
                   std::function<void()> drawText);
  ~StringAutoScroll();
  StringAutoScroll(const StringAutoScroll&) = delete;
  StringAutoScroll& operator=(const StringAutoScroll&) = delete;

  // Draws the text into its image again (the image is not cleared first).
  void RedrawText();
  // Composes this frame's strip and draws it at (x, y) of the current draw screen.
  void Draw();

  // The repeat copy starts once the leading copy has moved left by more than
  // this share of the text width.
  double gapFactor = 0.4;
  int x = 0;
  int y = 0;
  int areaWidth = 0;
  int areaHeight = 0;
  int textWidth = 0;
  double step = 0.0;        // pixels per frame
  int scrollCounter = kStartCounter;  // frames of the leading copy
  int wrapCounter = 0;      // frames of the repeat copy, 0 while there is none
  KitHandle textScreen = -1;  // textWidth x areaHeight, with alpha
  KitHandle areaScreen = -1;  // areaWidth x areaHeight, with alpha
  std::function<void()> drawText;
  std::shared_ptr<std::function<void()>> redraw;  // given to System::AddRestoreCallback
};

// The selection scene's information window: up to two messages that would
// slide in from the right edge. Nothing ever gives it a message, so it shows
// nothing; only its window image is loaded.
class InfoWindow {
 public:
  static constexpr size_t kMaxMessages = 2;
  static constexpr const char* kWindowImagePath = "data\\image\\select\\infowindow.png";

  // Loads the window image (a missing file ends the game, as every image load does).
  InfoWindow();
  explicit InfoWindow(KitHandle image) : windowImage(image) {}
  InfoWindow(const InfoWindow&) = delete;
  InfoWindow& operator=(const InfoWindow&) = delete;

  KitHandle windowImage = -1;
  std::vector<std::string> messages;  // empty
};
