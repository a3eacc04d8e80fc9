// Movies on the virtual clock: frames follow the clock, pause, seek, speed,
// loop and the end of a movie played once.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <functional>

#include "GfxFixture.h"
#include "kit/KitHarness.h"
#include "kit/gfx/ImageObject.h"
#include "support/OwnMapping.h"

namespace {

bool IsRed(uint32_t p) { return ((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 60; }
bool IsBlue(uint32_t p) { return (p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 60; }
bool IsGreen(uint32_t p) {
  return ((p >> 8) & 0xFF) > 100 && ((p >> 16) & 0xFF) < 60 && (p & 0xFF) < 60;
}

enum Colour { kRed, kBlue, kGreen };

// One second of 64x48 (or another size) at 10 frames a second, each frame one
// colour: H.264 in MP4 as the game's movies are (MPEG-4 part 2 where
// libavcodec has no H.264 encoder), written here so that the clips never
// depend on a program being installed. A key frame every fourth frame,
// B-frames between.
std::string WriteClip(const std::string& path, const std::function<Colour(int)>& colourOf,
                      int width = 64, int height = 48) {
  const int kW = width, kH = height;
  constexpr int kFps = 10;
  // BT.601 limited range, as the decoder reads a clip that names no colour space.
  static const uint8_t kYuv[3][3] = {{81, 90, 240}, {41, 240, 110}, {145, 54, 34}};
  // The encoder's own notes are no part of the test; failures are told by the result.
  const int logLevel = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", path.c_str()) < 0) {
    av_log_set_level(logLevel);
    return "no muxer";
  }
  std::string error;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) == 0) {
      av_packet_rescale_ts(packet, c->time_base, st->time_base);
      packet->stream_index = st->index;
      if (av_interleaved_write_frame(fmt, packet) < 0) error = "write";
    }
  };
  if (!c || !st || !frame || !packet) {
    error = "no encoder";
  } else {
    c->width = kW;
    c->height = kH;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, kFps};
    c->framerate = {kFps, 1};
    c->gop_size = 4;
    c->max_b_frames = 2;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    frame->format = c->pix_fmt;
    frame->width = kW;
    frame->height = kH;
    if (avcodec_open2(c, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(st->codecpar, c) < 0 ||
        av_frame_get_buffer(frame, 0) < 0 || avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
      error = "cannot open";
  }
  if (error.empty()) {
    st->time_base = c->time_base;
    st->avg_frame_rate = c->framerate;
    if (avformat_write_header(fmt, nullptr) < 0) error = "header";
  }
  for (int i = 0; error.empty() && i < kFps; ++i) {
    if (av_frame_make_writable(frame) < 0) error = "frame";
    const uint8_t* yuv = kYuv[colourOf(i)];
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane == 0 ? kH : kH / 2;
      const int cols = plane == 0 ? kW : kW / 2;
      for (int y = 0; y < rows; ++y)
        std::fill_n(frame->data[plane] + y * frame->linesize[plane], cols, yuv[plane]);
    }
    frame->pts = i;
    if (avcodec_send_frame(c, frame) < 0) error = "encode";
    drain();
  }
  if (error.empty()) {
    avcodec_send_frame(c, nullptr);
    drain();
    if (av_write_trailer(fmt) < 0) error = "trailer";
  }
  if (fmt->pb) avio_closep(&fmt->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  avformat_free_context(fmt);
  av_log_set_level(logLevel);
  return error;
}

class MovieTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    wasVirtual_ = KitHarnessVirtualClock();
    KitHarnessUseVirtualClock(true);
    // Red for the first half, blue after.
    movie_ = MakeClip("clip.mp4", [](int i) { return i < 5 ? kRed : kBlue; });
  }
  std::string MakeClip(const std::string& name, const std::function<Colour(int)>& colourOf,
                       int w = 64, int h = 48) {
    const std::string path = Path(name);
    EXPECT_EQ(WriteClip(path, colourOf, w, h), "") << name;
    return path;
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

// A movie's frames are decoded on a thread of its own (the first on a loader)
// and let go of on the game thread: a large one lives in a mapping of its
// own, given back whole once the movie is gone.
TEST_F(MovieTest, LargeFramesLiveInMappingsOfTheirOwn) {
  const std::string clip = MakeClip("large.mp4", [](int i) { return i < 5 ? kRed : kBlue; }, 320, 240);
  KitHandle m = KitLoadImage(clip.c_str(), 0);
  ASSERT_NE(m, -1);
  KitPlayMovie(m, 1, 0);
  Advance(700);
  kit::gfx::UpdateMovies();
  ASSERT_TRUE(IsBlue(KitGetPixel(m, 160, 120))) << "a frame of the movie's own thread";
  const kit::gfx::PixelMemory* frame = kit::gfx::GetImage(m)->store->memory.get();
  ASSERT_NE(frame, nullptr);
  const uint32_t* pixels = frame->pixels;
  const size_t bytes = static_cast<size_t>(frame->stride) * frame->height * 4;
  EXPECT_TRUE(ownmapping::EndsAtAGuardPage(pixels, bytes));
  EXPECT_EQ(KitDeleteHandle(m), 0);
  EXPECT_TRUE(ownmapping::GivenBack(pixels, bytes));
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
// reaches the end of the file with nothing queued. The clip's last frame is
// green, so that a movie played once shows it there, not the last frame it
// had converted before.
TEST_F(MovieTest, AStallLongerThanTheRestOfTheMovieShowsTheFrameForTheClock) {
  const std::string clip =
      MakeClip("lastgreen.mp4", [](int i) { return i < 5 ? kRed : i < 9 ? kBlue : kGreen; });
  struct Case {
    int playType;
    int stallMs;
    int tellMs;     // where the movie stands after the stall
    Colour shown;   // what it shows there
    int state;
  };
  const Case cases[] = {
      {3, 1700, 700, kBlue, 1},    // looping: round two, second half
      {3, 2300, 300, kRed, 1},     // looping: round three, first half
      {3, 1950, 950, kGreen, 1},   // looping: round two, its last frame
      {1, 2000, 1000, kGreen, 0},  // once: stopped on its last frame, skipped on the way
      {1, 1000, 1000, kGreen, 0},  // once: the stall ends right at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "play type " << c.playType << ", stall " << c.stallMs);
    KitHandle m = Keep(KitLoadImage(clip.c_str(), 0));
    ASSERT_NE(m, -1);
    KitPlayMovie(m, c.playType, 0);
    Advance(100);
    kit::gfx::UpdateMovies();
    Advance(c.stallMs - 100);
    kit::gfx::UpdateMovies();
    EXPECT_EQ(KitGetMovieState(m), c.state);
    EXPECT_EQ(KitTellMovie(m), c.tellMs);
    uint32_t p = KitGetPixel(m, 32, 24);
    const bool right = c.shown == kRed ? IsRed(p) : c.shown == kBlue ? IsBlue(p) : IsGreen(p);
    EXPECT_TRUE(right) << "pixel " << std::hex << p;
    // And it goes on from there.
    Advance(50);
    kit::gfx::UpdateMovies();
    EXPECT_EQ(KitGetMovieState(m), c.state);
  }
}
