/*
 * Drives the kit through its test controls: counted background work, frame dumps, the reset and
 * script files. The fixture starts a headless kit with the frame number at 0, and a flip adds one.
 * Input scripted for frame N is taken by a pump made while the number is still N - 1, so the tests
 * read keys first and flip afterwards. Queues, callbacks and records are state shared by the whole
 * process, and the reset around a test keeps them from reaching the next one.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "kit_platform/PlatformFixture.h"

namespace {

using lumatest::HeadlessKit;
using lumatest::TempDir;

// The four bytes B, G, R, A read as one little-endian uint32_t give 0xAARRGGBB, so masking with
// 0xFFFFFF leaves 0xRRGGBB. The size is written on success alone, but px may already be resized
// when the read fails.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint32_t>* px) {
  png_image image;
  // libpng wants the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  px->resize(static_cast<size_t>(image.width) * image.height);
  // A row stride of 0 means rows without padding, so pixel (x, y) is at y * width + x.
  if (!png_image_finish_read(&image, nullptr, px->data(), 0, nullptr)) return false;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  return true;
}

// Work of the game on a thread of its own (a service request), begun as the
// game begins it; it takes `ms` of real time.
std::thread SlowWork(std::atomic<bool>* done, int ms) {
  // Counted on the caller's thread, so the work is pending before SlowWork returns. Counted inside
  // the new thread, a frame could end before the work was known.
  KitHarnessBeginWork();
  return std::thread([done, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Set before the work is ended: whoever sees the count reach 0 also finds done true.
    done->store(true);
    KitHarnessEndWork();
  });
}

// The clock choice is global to the process, so it is read before the kit starts and put back
// after it ends.
class FrameWork : public HeadlessKit {
 protected:
  void SetUp() override {
    wasVirtual_ = KitHarnessVirtualClock();
    HeadlessKit::SetUp();
  }
  void TearDown() override {
    HeadlessKit::TearDown();
    KitHarnessUseVirtualClock(wasVirtual_);
  }
  bool wasVirtual_ = false;
};

TEST_F(FrameWork, OnTheVirtualClockAFrameEndsOnlyWhenItsWorkIsDone) {
  KitHarnessUseVirtualClock(true);
  // 1 ms may be over before the flip; 300 ms is long enough to show that the frame really waited.
  for (int ms : {1, 300}) {
    std::atomic<bool> done{false};
    std::thread worker = SlowWork(&done, ms);
    EXPECT_EQ(KitHarnessPendingWork(), 1);
    Frame();
    EXPECT_TRUE(done.load()) << ms;
    EXPECT_EQ(KitHarnessPendingWork(), 0);
    // The worker writes to done, a local of this pass, so it has to be joined before the pass
    // ends.
    worker.join();
  }
  // Background loads count too.
  std::atomic<bool> loaded{false};
  KitHandle handle = KitMakeScreen(1, 1, 1);
  ASSERT_EQ(KitQueueASyncLoad(handle, [&loaded] {
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              loaded = true;
              return true;
            }),
            0);
  Frame();
  EXPECT_TRUE(loaded.load());
  KitDeleteHandle(handle);
}

TEST_F(FrameWork, OnTheRealClockAFrameDoesNotWait) {
  KitHarnessUseVirtualClock(false);
  // The work waits for the frame to end (at most a minute, were the frame to wait for it).
  std::atomic<bool> frameEnded{false}, done{false};
  // Begun before the thread exists, so the frame below surely has pending work to ignore.
  KitHarnessBeginWork();
  std::thread worker([&] {
    // The limit turns a frame that waits into a failed check: after 60000 sleeps the worker gives
    // up and sets done.
    for (int i = 0; i < 60000 && !frameEnded.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    KitHarnessEndWork();
  });
  Frame();
  // No race here: the worker cannot set done until frameEnded is set on the next line.
  EXPECT_FALSE(done.load());
  frameEnded = true;
  KitHarnessWaitForWork();
  EXPECT_TRUE(done.load());
  worker.join();
}

class FrameDump : public HeadlessKit {
 protected:
  void BeforeInit() override { KitSetGraphMode(64, 48, 32, 60); }
};

TEST_F(FrameDump, SavesTheBackBufferRightAfterItsFlip) {
  TempDir dir;
  std::string first = dir.File("frame2.png"), never = dir.File("frame9.png");
  KitHarnessDumpFrame(2, first);
  // Only three flips follow, so frame 9 is not reached and its file must not appear.
  KitHarnessDumpFrame(9, never);
  std::vector<int> called;
  KitHarnessOnFrame([&](int frame) { called.push_back(frame); });

  KitSetDrawScreen(kKitBackBuffer);
  KitClearDrawScreen();
  KitScreenFlip();  // frame 1: black
  KitDrawBox(8, 4, 24, 20, KitGetColor(255, 0, 0), 1);
  KitScreenFlip();  // frame 2: the red box is saved
  // Covers the whole 64 x 48 picture. A dump taken later than the second flip would show blue at
  // both pixels checked below.
  KitDrawBox(0, 0, 64, 48, KitGetColor(0, 0, 255), 1);
  KitScreenFlip();

  EXPECT_EQ(called, (std::vector<int>{1, 2, 3}));
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(ReadPng(first, &w, &h, &px));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  // (10, 10) lies inside the red box and (40, 30) outside it.
  EXPECT_EQ(px[10 * 64 + 10] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(px[30 * 64 + 40] & 0xFFFFFFu, 0x000000u);
  EXPECT_FALSE(std::ifstream(never).good());

  KitHarnessReset();
  EXPECT_EQ(KitHarnessFrameNumber(), 0);
  KitScreenFlip();
  EXPECT_EQ(called.size(), 3u);  // the callback went with the reset
}

// Nothing a test queued or the game recorded outlives the reset: a stale
// answer would meet the next test's box.
TEST_F(HeadlessKit, ResetForgetsQueuedAnswersAndWhatWasRecorded) {
  KitHarnessSetScriptedMessageBoxes(true);
  // Two answers are queued and one box is shown, which leaves one No for the reset to drop.
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  EXPECT_EQ(KitMessageBox(nullptr, "q", "c", KIT_MB_YESNO), KIT_IDNO);
  EXPECT_EQ(KitShellOpen("https://127.0.0.1/reset"), 0);
  ASSERT_FALSE(KitHarnessMessageBoxes().empty());
  ASSERT_FALSE(KitHarnessShellOpens().empty());

  KitHarnessReset();
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  EXPECT_TRUE(KitHarnessShellOpens().empty());
  // With an empty queue a scripted Yes/No box answers Yes, so a No here could only come from the
  // old queue.
  EXPECT_EQ(KitMessageBox(nullptr, "q", "c", KIT_MB_YESNO), KIT_IDYES) << "the second No is gone";

  // Boxes a test sent to the screen are scripted again (the run is headless).
  KitHarnessSetScriptedMessageBoxes(false);
  KitHarnessReset();
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  EXPECT_EQ(KitMessageBox(nullptr, "q", "c", KIT_MB_YESNO), KIT_IDNO);
  KitHarnessClearMessageBoxes();
}

class Script : public HeadlessKit {
 protected:
  std::string Write(const std::string& text) {
    std::string path = dir_.File("script.txt");
    // Binary mode keeps "\r\n" and the text's bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  TempDir dir_;
};

// The script mixes line endings, blank lines, indentation, trailing comments and lines out of
// frame order. 0x1C and 28 are the same key, once in hex and once in decimal.
TEST_F(Script, CommandsReachTheirFrames) {
  KitHarnessClearMessageBoxes();
  std::string dump = dir_.File("d.png");
  std::string path = Write(
      "# a comment\r\n"
      "\n"
      "at 1 key 0x1C down\n"
      "at 2 key 28 up\n"
      "at 2 mouse 30 40\n"
      "at 3 click 50 60 right\n"
      "at 3 touch 4 11 12 down\n"
      "at 4 touch 4 11 12 up\n"
      "at 2 wheel -2\n"
      "at 3 close\n"
      "at 2 dump " + dump + "\n"
      "  at 5 quit   # hold F10\n"
      "answer no\n");
  // Starts non-empty, so the check below proves that a successful load clears it.
  std::string error = "x";
  ASSERT_TRUE(KitHarnessLoadScript(path, &error)) << error;
  EXPECT_EQ(error, "");

  char keys[256];
  KitGetAllKeyStates(keys);  // frame 1
  EXPECT_EQ(keys[KIT_KEY_RETURN], 1);
  KitScreenFlip();
  KitGetAllKeyStates(keys);  // frame 2
  EXPECT_EQ(keys[KIT_KEY_RETURN], 0);
  int x = 0, y = 0;
  KitGetMousePosition(&x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(KitGetMouseWheel(1), -2);
  EXPECT_EQ(KitGetWindowUserCloseFlag(0), 0);
  KitScreenFlip();
  EXPECT_TRUE(std::ifstream(dump).good());
  KitGetAllKeyStates(keys);  // frame 3
  int b = 0;
  ASSERT_EQ(KitGetMouseClickLog(&b, &x, &y, 1), 0);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(KitGetMouseButtons(), 2);
  EXPECT_EQ(KitGetTouchCount(), 1);
  EXPECT_EQ(KitGetWindowUserCloseFlag(1), 1);
  KitScreenFlip();
  KitGetAllKeyStates(keys);  // frame 4
  // The click had no release line: it goes down in frame 3 and up by itself in frame 4.
  EXPECT_EQ(KitGetMouseButtons(), 0);
  EXPECT_EQ(KitGetTouchCount(), 0);
  EXPECT_EQ(keys[KIT_KEY_F10], 0);
  KitScreenFlip();
  KitGetAllKeyStates(keys);  // frame 5
  EXPECT_EQ(keys[KIT_KEY_F10], 1);
  KitScreenFlip();
  KitGetAllKeyStates(keys);
  // The quit line keeps F10 down beyond its own frame, with no release.
  EXPECT_EQ(keys[KIT_KEY_F10], 1);  // held

  EXPECT_EQ(KitMessageBox(nullptr, "q", "c", KIT_MB_YESNO), KIT_IDNO);
  KitHarnessClearMessageBoxes();
}

TEST_F(Script, TextLinesTypeUtf8OrCp932) {
  // The u8 literal puts UTF-8 bytes in the file, while the field is compared with a plain literal,
  // so the loader has to convert.
  std::string path = Write("at 1 text " + std::string(reinterpret_cast<const char*>(u8"名前 1")) +
                           "\nat 2 text ab\n");
  ASSERT_TRUE(KitHarnessLoadScript(path, nullptr));
  KitHandle h = KitMakeKeyInput(20, 0, 0, 0);
  KitSetActiveKeyInput(h);
  KitProcessMessages();
  KitScreenFlip();
  KitProcessMessages();
  EXPECT_EQ(KitGetKeyInputText(h), "名前 1ab");
  KitSetActiveKeyInput(-1);
  KitDeleteHandle(h);
}

TEST_F(Script, BadLinesAreReportedAndNothingIsAdded) {
  const char* bad[] = {
      "at 1 key 300 down\n", "at x key 1 down\n", "at 1 key 1 sideways\n", "at 1 fly\n",
      "at -1 close\n",       "answer maybe\n",    "at 1 touch 1 2 down\n",  "at 1 click 1\n",
      "at 1 dump\n",         "at 1 text\n",       "hello\n",
  };
  for (const char* line : bad) {
    std::string path = Write(std::string("at 1 key 57 down\n") + line);
    std::string error;
    EXPECT_FALSE(KitHarnessLoadScript(path, &error)) << line;
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
  char keys[256];
  // This read pumps frame 1, where a kept "key 57 down" would show as Space held.
  KitGetAllKeyStates(keys);
  EXPECT_EQ(keys[KIT_KEY_SPACE], 0);  // the good first lines were not kept
  std::string error;
  EXPECT_FALSE(KitHarnessLoadScript(dir_.File("missing.txt"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
