#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "kit_platform/PlatformFixture.h"

namespace {

using lumatest::HeadlessKit;

class ScriptedInput : public HeadlessKit {};

TEST_F(ScriptedInput, KeysReachTheFrameTheyAreScriptedFor) {
  KitHarnessKey(3, KIT_KEY_RETURN, true);
  KitHarnessKey(5, KIT_KEY_RETURN, false);
  std::vector<int> seen;
  for (int frame = 1; frame <= 6; ++frame) {
    ASSERT_EQ(KitHarnessFrameNumber() + 1, frame);
    char keys[256];
    KitGetAllKeyStates(keys);
    seen.push_back(keys[KIT_KEY_RETURN] != 0);
    EXPECT_EQ(KitCheckKey(KIT_KEY_RETURN), keys[KIT_KEY_RETURN] != 0);
    KitScreenFlip();
    KitProcessMessages();  // the end of the frame pumps again
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 0, 0}));
}

// A tap that begins and ends between two reads of the keys (inside the pump
// that ends a frame, or between two reads of one frame) is seen by every read
// of the next frame and by none after. The menus read once a frame; a play
// reads its shared input and its own at the frame start and again after the
// flip, in the middle of the frame.
TEST_F(ScriptedInput, AQuickTapIsSeenByTheReadsOfTheFrameAfterIt) {
  struct Case {
    const char* loop;
    int readsBeforeFlip;
    bool readAfterFlip;
    std::vector<int> seen;  // per read, frames 1 to 3
  };
  const Case cases[] = {
      {"menus", 1, false, {0, 1, 0}},
      {"play", 2, true, {0, 0, 0, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    KitHarnessReset();
    std::vector<int> seen;
    char keys[256];
    for (int frame = 1; frame <= 3; ++frame) {
      for (int r = 0; r < c.readsBeforeFlip; ++r) {
        KitGetAllKeyStates(keys);
        seen.push_back(keys[KIT_KEY_SPACE] != 0);
      }
      KitScreenFlip();
      if (c.readAfterFlip) {
        KitGetAllKeyStates(keys);
        seen.push_back(keys[KIT_KEY_SPACE] != 0);
      }
      if (frame == 1) {  // down and up, both taken by the pump that ends the frame
        SDL_Event e{};
        e.key.windowID = WindowId();
        e.key.keysym.scancode = SDL_SCANCODE_SPACE;
        e.type = SDL_KEYDOWN;
        Push(e);
        e.type = SDL_KEYUP;
        Push(e);
      }
      KitProcessMessages();
    }
    EXPECT_EQ(seen, c.seen);
  }
  // A key held over frames goes up at the first read after its release.
  KitHarnessReset();
  KitHarnessKey(1, KIT_KEY_SPACE, true);
  char keys[256];
  KitGetAllKeyStates(keys);
  KitScreenFlip();
  KitHarnessKey(2, KIT_KEY_SPACE, false);
  KitGetAllKeyStates(keys);
  EXPECT_EQ(keys[KIT_KEY_SPACE], 0);
}

// A key first read in a frame stays down for the other reads of that frame,
// even when it is released between two of them (a play reads its shared input
// and its own one after the other): every read of the frame sees the press.
// From the next frame on a release counts at the first read after it.
TEST_F(ScriptedInput, AKeyReleasedBetweenTwoReadsOfAFrameIsUpFromTheNextFrame) {
  struct Case {
    const char* what;
    int releasedAfterRead;  // two reads a frame: reads 1 and 2 in frame 1, 3 and 4 in frame 2
    std::vector<int> seen;
  };
  const Case cases[] = {
      {"between the two reads of the frame it was first read in", 1, {1, 1, 0, 0}},
      {"after the last read of that frame", 2, {1, 1, 0, 0}},
      {"between two reads of the next frame", 3, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitHarnessReset();
    SDL_Event e{};
    e.key.windowID = WindowId();
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    e.type = SDL_KEYDOWN;
    Push(e);  // taken by the first read
    std::vector<int> seen;
    char keys[256];
    for (int read = 1; read <= 4; ++read) {
      KitGetAllKeyStates(keys);
      seen.push_back(keys[KIT_KEY_SPACE]);
      if (read == c.releasedAfterRead) {
        e.type = SDL_KEYUP;
        Push(e);  // taken by the next read
      }
      if (read % 2 == 0) KitScreenFlip();
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(ScriptedInput, SdlKeyEventsAreMappedAndCheckKeyReadsWithoutPumping) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = WindowId();
  e.key.keysym.scancode = SDL_SCANCODE_F10;
  Push(e);
  EXPECT_EQ(KitCheckKey(KIT_KEY_F10), 0);  // not pumped yet
  EXPECT_EQ(KitProcessMessages(), 0);
  EXPECT_EQ(KitCheckKey(KIT_KEY_F10), 1);
  e.type = SDL_KEYUP;
  Push(e);
  char keys[256];
  KitGetAllKeyStates(keys);  // released before any read saw it: still this read's press
  EXPECT_EQ(keys[KIT_KEY_F10], 1);
  KitScreenFlip();
  KitGetAllKeyStates(keys);
  EXPECT_EQ(keys[KIT_KEY_F10], 0);
  EXPECT_EQ(KitCheckKey(-1), 0);
  EXPECT_EQ(KitCheckKey(256), 0);
}

TEST(PictureRect, FitKeepsTheShapeAndCentres) {
  struct Case {
    int ww, wh, bw, bh;
    bool fit;
    SDL_Rect want;
  };
  const Case cases[] = {
      {1280, 720, 1920, 1080, true, {0, 0, 1280, 720}},
      {1280, 960, 1920, 1080, true, {0, 120, 1280, 720}},
      {1000, 360, 1280, 720, true, {180, 0, 640, 360}},
      {1920, 1080, 1920, 1080, true, {0, 0, 1920, 1080}},
      {800, 600, 1280, 720, false, {0, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    SDL_Rect r = kit::platform::PictureRect(c.ww, c.wh, c.bw, c.bh, c.fit);
    EXPECT_EQ(std::tie(r.x, r.y, r.w, r.h), std::tie(c.want.x, c.want.y, c.want.w, c.want.h))
        << c.ww << "x" << c.wh;
  }
}

class MouseMapping : public HeadlessKit {
 protected:
  void BeforeInit() override {
    KitSetGraphMode(1280, 720, 32, 60);
    KitSetWindowSize(640, 480);
    KitSetWindowSizeChangeEnable(1, 1);
  }
  void Move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowId();
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
    KitProcessMessages();
  }
};

TEST_F(MouseMapping, WindowPixelsMapThroughTheScaledPicture) {
  // 1280 x 720 shown at 640 x 360, 60 pixels down in a 640 x 480 window.
  struct Case {
    int wx, wy, bx, by;
  };
  for (const Case& c : {Case{0, 60, 0, 0}, Case{320, 240, 640, 360}, Case{639, 419, 1278, 718},
                        Case{1, 61, 2, 2}, Case{10, 30, 20, -60}}) {
    Move(c.wx, c.wy);
    int x = 0, y = 0;
    KitGetMousePosition(&x, &y);
    EXPECT_EQ(x, c.bx) << c.wx << "," << c.wy;
    EXPECT_EQ(y, c.by) << c.wx << "," << c.wy;
  }
  // Without fitting the picture is shown 1:1 at the top-left.
  KitSetWindowSizeChangeEnable(1, 0);
  Move(100, 50);
  int x = 0, y = 0;
  KitGetMousePosition(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
}

TEST_F(MouseMapping, ClickLogKeepsPressesInOrderUntilRemoved) {
  auto press = [&](int wx, int wy, Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = WindowId();
    e.button.button = button;
    e.button.x = wx;
    e.button.y = wy;
    Push(e);
    e.type = SDL_MOUSEBUTTONUP;
    Push(e);
  };
  press(10, 70, SDL_BUTTON_LEFT);
  press(20, 80, SDL_BUTTON_RIGHT);
  KitProcessMessages();
  EXPECT_EQ(KitGetMouseButtons(), 3);  // both seen down once
  int b = 0, x = 0, y = 0;
  ASSERT_EQ(KitGetMouseClickLog(&b, &x, &y, 0), 0);
  EXPECT_EQ(std::tie(b, x, y), std::make_tuple(1, 20, 20));
  ASSERT_EQ(KitGetMouseClickLog(&b, &x, &y, 1), 0);  // same one, now taken off
  EXPECT_EQ(std::tie(b, x, y), std::make_tuple(1, 20, 20));
  ASSERT_EQ(KitGetMouseClickLog(&b, &x, &y, 1), 0);
  EXPECT_EQ(std::tie(b, x, y), std::make_tuple(2, 40, 40));
  EXPECT_EQ(KitGetMouseClickLog(&b, &x, &y, 1), -1);
  KitProcessMessages();
  EXPECT_EQ(KitGetMouseButtons(), 0);

  // Scripted clicks are back-buffer pixels and release at the next frame.
  KitHarnessMouseMove(1, 500, 300);
  KitHarnessMouseButton(1, 1, true);
  KitHarnessMouseButton(2, 1, false);
  KitProcessMessages();
  EXPECT_EQ(KitGetMouseButtons(), 1);
  ASSERT_EQ(KitGetMouseClickLog(&b, &x, &y, 1), 0);
  EXPECT_EQ(std::tie(b, x, y), std::make_tuple(1, 500, 300));
  KitScreenFlip();
  KitProcessMessages();
  EXPECT_EQ(KitGetMouseButtons(), 0);
}

TEST_F(MouseMapping, WheelCountsNotchesUntilReset) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = WindowId();
  e.wheel.y = 2;
  Push(e);
  e.wheel.y = 1;
  e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Push(e);
  KitHarnessWheel(1, -3);
  KitProcessMessages();
  EXPECT_EQ(KitGetMouseWheel(0), -2);
  EXPECT_EQ(KitGetMouseWheel(1), -2);
  EXPECT_EQ(KitGetMouseWheel(0), 0);
}

TEST_F(MouseMapping, TouchPointsKeepTheirIdsUntilTheyEnd) {
  KitHarnessTouch(1, 7, 100, 200, true);
  KitHarnessTouch(1, 9, 300, 400, true);
  KitHarnessTouch(2, 7, 110, 210, true);  // moves
  KitHarnessTouch(3, 7, 110, 210, false);
  std::vector<std::vector<std::tuple<int, int, int>>> frames;
  for (int f = 1; f <= 3; ++f) {
    KitProcessMessages();
    std::vector<std::tuple<int, int, int>> points;
    int x, y, id, device;
    for (int i = 0; KitGetTouchPoint(i, &x, &y, &id, &device) == 0; ++i) points.emplace_back(id, x, y);
    EXPECT_EQ(static_cast<int>(points.size()), KitGetTouchCount());
    frames.push_back(points);
    KitScreenFlip();
  }
  using P = std::vector<std::tuple<int, int, int>>;
  EXPECT_EQ(frames[0], (P{{7, 100, 200}, {9, 300, 400}}));
  EXPECT_EQ(frames[1], (P{{7, 110, 210}, {9, 300, 400}}));
  EXPECT_EQ(frames[2], (P{{9, 300, 400}}));
  EXPECT_EQ(KitGetTouchPoint(1, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(MouseMapping, FingersMapToBackBufferPixelsAndQuickTapsShowOnce) {
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.touchId = 3;
  e.tfinger.fingerId = 12345;
  e.tfinger.x = 0.5f;   // window x 320
  e.tfinger.y = 0.25f;  // window y 120 -> picture y 60
  Push(e);
  e.type = SDL_FINGERUP;
  Push(e);
  KitProcessMessages();
  int x = 0, y = 0, id = 0, device = 0;
  ASSERT_EQ(KitGetTouchPoint(0, &x, &y, &id, &device), 0);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 120);
  EXPECT_GE(id, 0);
  EXPECT_EQ(device, 3);
  KitProcessMessages();
  EXPECT_EQ(KitGetTouchCount(), 0);

  // Two fingers down at once get different ids.
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 1;
  Push(e);
  e.tfinger.fingerId = 2;
  Push(e);
  KitProcessMessages();
  int id0 = -1, id1 = -1;
  ASSERT_EQ(KitGetTouchPoint(0, nullptr, nullptr, &id0, nullptr), 0);
  ASSERT_EQ(KitGetTouchPoint(1, nullptr, nullptr, &id1, nullptr), 0);
  EXPECT_NE(id0, id1);
  e.type = SDL_FINGERUP;
  e.tfinger.fingerId = 1;
  Push(e);
  KitProcessMessages();
  ASSERT_EQ(KitGetTouchCount(), 1);
  int left = -1;
  KitGetTouchPoint(0, nullptr, nullptr, &left, nullptr);
  EXPECT_EQ(left, id1);
}

}  // namespace
