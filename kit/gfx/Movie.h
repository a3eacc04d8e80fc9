// A movie image: FFmpeg decodes on a worker thread a few frames ahead of the
// clock; the game thread shows the frame for the movie's position, which runs
// with KitGetNowMicroseconds (the virtual clock in tests) times the speed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/gfx/PixelStore.h"

namespace kit::gfx {

class Movie {
 public:
  static bool IsMoviePath(const char* path);
  static std::shared_ptr<Movie> Create(std::string path, std::shared_ptr<Store> store);
  ~Movie();

  // Opens the file and shows its first frame (any thread, once). A file that
  // opens but cannot be decoded gets a black frame and never plays; false
  // only when the file cannot be opened at all.
  bool Open();

  // Game thread.
  int Play(int playType);
  int Pause();
  int Seek(int ms);
  int Tell();
  int State();
  int SetSpeed(double speed);
  int SetVolume(int volume);
  int Volume() const { return volume_; }
  // Shows the frame for the clock, waiting briefly for the decoder if it is behind.
  void Update();

  Movie(std::string path, std::shared_ptr<Store> store);  // use Create

 // The FFmpeg side (public so that the I/O callbacks can reach it).
  struct Decoder;

 private:
  struct Frame {
    std::shared_ptr<PixelMemory> memory;
    int64_t pts = 0;  // microseconds on the unwrapped timeline (loops add up)
    uint64_t serial = 0;
  };
  int64_t Position(int64_t now) const;
  int64_t Duration() const;  // exact once the end was reached, else the container's (0 unknown)
  void RequestSeek(int64_t unwrappedUs);
  void WorkerLoop();
  void PublishBlack(int w, int h);

  std::string path_;
  std::shared_ptr<Store> store_;
  // Its frames, made again as each one's last holder lets it go: a frame a
  // drawing still held when the decoder wanted one was a new block.
  std::shared_ptr<PixelRecycler> frames_;
  std::unique_ptr<Decoder> decoder_;
  std::thread worker_;

  // Clock (game thread).
  bool playing_ = false;
  bool loop_ = false;
  double speed_ = 1.0;
  int64_t basePos_ = 0;
  int64_t baseTime_ = 0;
  int volume_ = 255;
  int64_t shownPts_ = 0;
  uint64_t shownSerial_ = 0;

  // Shared with the worker.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Frame> queue_;
  std::vector<std::shared_ptr<PixelMemory>> spare_;
  std::atomic<int64_t> target_{0};
  uint64_t serial_ = 0;        // bumped by each seek
  bool seekPending_ = false;
  int64_t seekTo_ = 0;
  bool workerLoop_ = false;
  bool quit_ = false;
  bool eof_ = false;           // the worker reached the end for serial_
  bool failed_ = false;        // nothing more can be decoded
  std::atomic<int64_t> exactDuration_{0};  // local end of the last frame, once known
  int64_t containerDuration_ = 0;
  bool hasAlpha_ = false;
};

// Movies alive now (UpdateMovies walks them).
std::vector<std::shared_ptr<Movie>> LiveMovies();

}  // namespace kit::gfx
