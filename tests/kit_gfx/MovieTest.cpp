// Movies on the virtual clock: frames follow the clock, pause, seek, speed,
// loop and the end of a movie played once.
#include <unistd.h>

#include "GfxFixture.h"
#include "kit/KitHarness.h"

namespace {

bool IsRed(uint32_t p) { return ((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 60; }
bool IsBlue(uint32_t p) { return (p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 60; }

class MovieTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    wasVirtual_ = KitHarnessVirtualClock();
    KitHarnessUseVirtualClock(true);
    if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "no ffmpeg";
    // One second at 10 frames a second: red for the first half, blue after.
    movie_ = Path("clip.mp4");
    int rc = KitRunProcess({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=red:s=64x48:r=10:d=1", "-vf",
                            "drawbox=x=0:y=0:w=iw:h=ih:c=blue:t=fill:enable='gte(t,0.5)'", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", "-g", "4", movie_},
                           true);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    GfxTest::TearDown();
    KitHarnessUseVirtualClock(wasVirtual_);
  }
  void Advance(int ms) { KitHarnessAdvanceClock(static_cast<int64_t>(ms) * 1000); }

  bool wasVirtual_ = false;
  std::string movie_;
};

}  // namespace

TEST_F(MovieTest, FramesFollowTheClockAndPauseSeekAndSpeedWork) {
  KitHandle m = Keep(KitLoadImage(movie_.c_str(), 0));
  ASSERT_NE(m, -1);
  int w = 0, h = 0;
  ASSERT_EQ(KitGetImageSize(m, &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(KitGetMovieState(m), 0);
  EXPECT_TRUE(IsRed(KitGetPixel(m, 32, 24)));

  EXPECT_EQ(KitPlayMovie(m, 1, 0), 0);
  EXPECT_EQ(KitGetMovieState(m), 1);
  Advance(200);
  EXPECT_EQ(KitTellMovie(m), 200);
  EXPECT_TRUE(IsRed(KitGetPixel(m, 32, 24)));
  Advance(450);
  kit::gfx::UpdateMovies();
  EXPECT_TRUE(IsBlue(KitGetPixel(m, 32, 24)));
  // It draws like an image: its current frame.
  KitHandle dst = Keep(KitMakeScreen(64, 48, 0));
  KitSetDrawScreen(dst);
  EXPECT_EQ(KitDrawImageStretched(0, 0, 64, 48, m, 0), 0);
  EXPECT_TRUE(IsBlue(KitGetPixel(dst, 10, 10)));

  EXPECT_EQ(KitPauseMovie(m), 0);
  EXPECT_EQ(KitGetMovieState(m), 0);
  Advance(300);
  EXPECT_EQ(KitTellMovie(m), 650);
  EXPECT_EQ(KitSeekMovie(m, 100), 0);
  EXPECT_EQ(KitTellMovie(m), 100);
  EXPECT_TRUE(IsRed(KitGetPixel(m, 32, 24)));

  EXPECT_EQ(KitSetMovieSpeed(m, 2.0), 0);
  EXPECT_EQ(KitPlayMovie(m, 1, 0), 0);
  Advance(150);
  EXPECT_EQ(KitTellMovie(m), 400);
  Advance(100);
  EXPECT_TRUE(IsBlue(KitGetPixel(m, 32, 24)));
  EXPECT_EQ(KitSetMovieSpeed(m, 0.0), -1);
  EXPECT_EQ(KitSetMovieVolume(0, m), 0);
}

TEST_F(MovieTest, PlayedOnceItStopsOnItsLastFrameAndLoopingGoesRound) {
  KitHandle m = Keep(KitLoadImage(movie_.c_str(), 0));
  ASSERT_NE(m, -1);
  KitPlayMovie(m, 1, 0);
  for (int i = 0; i < 30; ++i) {
    Advance(50);
    kit::gfx::UpdateMovies();
  }
  EXPECT_EQ(KitGetMovieState(m), 0);
  EXPECT_EQ(KitTellMovie(m), 1000);
  EXPECT_TRUE(IsBlue(KitGetPixel(m, 32, 24)));
  // Played again after its end it starts over.
  KitPlayMovie(m, 1, 0);
  Advance(100);
  EXPECT_TRUE(IsRed(KitGetPixel(m, 32, 24)));

  KitSeekMovie(m, 0);
  KitPlayMovie(m, 3, 0);
  for (int i = 0; i < 12; ++i) {
    Advance(100);
    kit::gfx::UpdateMovies();
  }
  EXPECT_EQ(KitGetMovieState(m), 1);
  EXPECT_EQ(KitTellMovie(m), 200);
  EXPECT_TRUE(IsRed(KitGetPixel(m, 32, 24)));
  Advance(400);
  EXPECT_TRUE(IsBlue(KitGetPixel(m, 32, 24)));
  // Playing again while it plays changes nothing (the game asks every frame).
  KitPlayMovie(m, 3, 0);
  EXPECT_EQ(KitTellMovie(m), 600);
  EXPECT_EQ(KitDeleteHandle(m), 0);  // stops its decoder
  EXPECT_EQ(KitGetMovieState(m), -1);
}

TEST_F(MovieTest, BackgroundLoadAndUndecodableMovies) {
  KitSetASyncLoadFlag(1);
  KitHandle m = Keep(KitLoadImage(movie_.c_str(), 0));
  KitSetASyncLoadFlag(0);
  ASSERT_NE(m, -1);
  KitWaitASyncLoadAll();
  int w = 0;
  EXPECT_EQ(KitGetImageSize(m, &w, nullptr), 0);
  EXPECT_EQ(w, 64);

  WriteFile("broken.mp4", std::vector<uint8_t>(5000, 0x42));
  KitHandle b = Keep(KitLoadImage(Path("broken.mp4").c_str(), 0));
  ASSERT_NE(b, -1);
  EXPECT_EQ(KitPlayMovie(b, 1, 0), 0);
  Advance(100);
  EXPECT_EQ(KitGetPixel(b, 0, 0), 0xFF000000u);
  EXPECT_EQ(KitGetMovieState(b), 0);
  EXPECT_EQ(KitLoadImage(Path("missing.mp4").c_str(), 0), -1);
}

TEST_F(MovieTest, DerivedMovieImagesShowTheCurrentFrameAndDeletingWhileLoadingIsSafe) {
  KitHandle m = Keep(KitLoadImage(movie_.c_str(), 0));
  ASSERT_NE(m, -1);
  KitHandle part = Keep(KitDeriveImage(8, 8, 16, 16, m));
  ASSERT_NE(part, -1);
  EXPECT_TRUE(IsRed(KitGetPixel(part, 4, 4)));
  KitPlayMovie(m, 1, 0);
  Advance(700);
  EXPECT_TRUE(IsBlue(KitGetPixel(part, 4, 4)));

  KitSetASyncLoadFlag(1);
  KitHandle pending = KitLoadImage(movie_.c_str(), 0);
  KitSetASyncLoadFlag(0);
  ASSERT_NE(pending, -1);
  KitPlayMovie(pending, 3, 0);
  KitDeleteHandle(pending);
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitGetMovieState(pending), -1);
}

// The game thread can stall for seconds (a message box, a slow scene change)
// while a movie plays: the decoder then runs past frames nobody will see and
// reaches the end of the file with nothing queued.
TEST_F(MovieTest, AStallLongerThanTheRestOfTheMovieShowsTheFrameForTheClock) {
  struct Case {
    int playType;
    int stallMs;
    int tellMs;   // where the movie stands after the stall
    bool blue;    // what it shows there
    int state;
  };
  const Case cases[] = {
      {3, 1700, 700, true, 1},   // looping: round two, second half
      {3, 2300, 300, false, 1},  // looping: round three, first half
      {1, 2000, 1000, true, 0},  // once: stopped on its last frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stallMs);
    KitHandle m = Keep(KitLoadImage(movie_.c_str(), 0));
    ASSERT_NE(m, -1);
    KitPlayMovie(m, c.playType, 0);
    Advance(100);
    kit::gfx::UpdateMovies();
    Advance(c.stallMs - 100);
    kit::gfx::UpdateMovies();
    EXPECT_EQ(KitGetMovieState(m), c.state);
    EXPECT_EQ(KitTellMovie(m), c.tellMs);
    uint32_t p = KitGetPixel(m, 32, 24);
    EXPECT_TRUE(c.blue ? IsBlue(p) : IsRed(p)) << std::hex << p;
    // And it goes on from there.
    Advance(50);
    kit::gfx::UpdateMovies();
    EXPECT_EQ(KitGetMovieState(m), c.state);
  }
}
