#include "kit/gfx/Movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitHarness.h"
#include "kit/gfx/ImageCodec.h"
#include "kit/internal/LargeBlock.h"

namespace kit::gfx {
namespace {

constexpr size_t kQueueFrames = 4;
// A frame kept for the decoder as its last holder lets it go, beside the spares it keeps.
constexpr size_t kKeptFrames = 1;
constexpr int kIoBuffer = 64 * 1024;
constexpr int kMaxBadPackets = 200;

std::mutex& registryMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<std::weak_ptr<Movie>>& registry() {
  static auto* r = new std::vector<std::weak_ptr<Movie>>();
  return *r;
}

int ReadPacket(void* opaque, uint8_t* buf, int size);
int64_t SeekStream(void* opaque, int64_t offset, int whence);

// A decoded picture's plane in a mapping of its own.
AVBufferRef* MapPlane(size_t size) {
  void* block = kit::MapLargeBlock(size, false);  // the decoder writes what it reads
  if (!block) return nullptr;
  AVBufferRef* ref = av_buffer_create(
      static_cast<uint8_t*>(block), size,
      [](void* bytes, uint8_t* data) { kit::UnmapLargeBlock(data, reinterpret_cast<size_t>(bytes)); },
      reinterpret_cast<void*>(size), 0);
  if (!ref) kit::UnmapLargeBlock(block, size);
  return ref;
}

// The decoder's pictures. FFmpeg's own come out of the allocator on its frame
// threads, and the last of them go back as the movie is closed on the game
// thread, leaving holes in the allocator's arenas at every play: large planes
// come from pools of mappings of their own instead, kept per movie.
class PictureBuffers {
 public:
  ~PictureBuffers() { Reset(); }

  // The codec's get_buffer2 (its opaque is the PictureBuffers).
  static int Get(AVCodecContext* c, AVFrame* frame, int flags) {
    auto* self = static_cast<PictureBuffers*>(c->opaque);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!self || !(c->codec->capabilities & AV_CODEC_CAP_DR1) || !desc ||
        (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) || frame->width <= 0 ||
        frame->height <= 0)
      return avcodec_default_get_buffer2(c, frame, flags);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (!self->Fit(c, *frame)) return avcodec_default_get_buffer2(c, frame, flags);
    for (int i = 0; i < 4 && self->pools_[i]; ++i) {
      frame->buf[i] = av_buffer_pool_get(self->pools_[i]);
      if (!frame->buf[i]) {
        av_frame_unref(frame);
        return AVERROR(ENOMEM);
      }
      frame->data[i] = frame->buf[i]->data;
      frame->linesize[i] = self->linesize_[i];
    }
    frame->extended_data = frame->data;
    return 0;
  }

 private:
  // Pools for pictures of the frame's size and format; false when its planes
  // cannot be laid out.
  bool Fit(AVCodecContext* c, const AVFrame& frame) {
    if (frame.width == width_ && frame.height == height_ && frame.format == format_) return true;
    Reset();
    const auto format = static_cast<AVPixelFormat>(frame.format);
    int w = frame.width, h = frame.height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(c, &w, &h, align);
    // Rows widened until each plane's lines have the alignment the decoder needs.
    int lines[4];
    for (int widened = 0;; ++widened) {
      if (widened > 8 || av_image_fill_linesizes(lines, format, w) < 0) return false;
      bool aligned = true;
      for (int i = 0; i < 4; ++i) aligned = aligned && (align[i] <= 0 || lines[i] % align[i] == 0);
      if (aligned) break;
      w += w & -w;
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i) strides[i] = lines[i];
    size_t sizes[4];
    if (av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return false;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
      // A plane FFmpeg's own allocator would refuse is left to it.
      if (sizes[i] > static_cast<size_t>(INT_MAX) - 128) {
        Reset();
        return false;
      }
      // Room past the plane for the decoder's wide reads, as FFmpeg's own buffers have.
      const size_t bytes = sizes[i] + 16 + 64 - 1;
      pools_[i] = av_buffer_pool_init(bytes, bytes >= kit::kLargeBlockFrom ? MapPlane : av_buffer_allocz);
      if (!pools_[i]) {
        Reset();
        return false;
      }
      linesize_[i] = lines[i];
    }
    width_ = frame.width;
    height_ = frame.height;
    format_ = frame.format;
    return true;
  }

  // The pools go once their last picture is let go.
  void Reset() {
    for (AVBufferPool*& pool : pools_) av_buffer_pool_uninit(&pool);
    width_ = height_ = 0;
    format_ = AV_PIX_FMT_NONE;
  }

  std::mutex mutex_;
  int width_ = 0, height_ = 0, format_ = AV_PIX_FMT_NONE;
  int linesize_[4] = {};
  AVBufferPool* pools_[4] = {};
};

}  // namespace

// FFmpeg state: used by Open, then only by the worker thread.
struct Movie::Decoder {
  std::string path;
  KitHandle file = 0;
  int64_t fileSize = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // The newest frame skipped as already passed: decoding clears `frame` when
  // it finds the end, and this is the one to show there.
  AVFrame* skipped = nullptr;
  bool convertFailureLogged = false;
  int stream = -1;
  AVRational timeBase{1, 1};
  int64_t startPts = 0;
  int64_t nominalFrameUs = 33333;
  int64_t lastPts = -1;
  bool draining = false;
  bool ended = false;  // decoder gave its last frame
  int width = 0, height = 0;
  PictureBuffers pictures;  // a member: it goes after the body below has closed the codec

  ~Decoder() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_frame_free(&skipped);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (file > 0) KitFileClose(file);
  }

  bool OpenFile() {
    file = KitFileOpen(path.c_str(), 0);
    if (file <= 0) {
      file = 0;
      return false;
    }
    fileSize = KitFileSize(path.c_str());
    return true;
  }

  bool OpenCodec() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buffer) return false;
    io = avio_alloc_context(buffer, kIoBuffer, 0, this, ReadPacket, nullptr, SeekStream);
    if (!io) {
      av_free(buffer);
      return false;
    }
    format = avformat_alloc_context();
    if (!format) return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
      format = nullptr;  // freed by FFmpeg
      return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* dec = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    if (stream < 0 || !dec) return false;
    AVStream* st = format->streams[stream];
    codec = avcodec_alloc_context3(dec);
    if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0) return false;
    codec->opaque = &pictures;
    codec->get_buffer2 = PictureBuffers::Get;
    codec->thread_count = 2;
    if (avcodec_open2(codec, dec, nullptr) < 0) return false;
    timeBase = st->time_base;
    startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) nominalFrameUs = av_rescale(1000000, rate.den, rate.num);
    if (nominalFrameUs <= 0 || nominalFrameUs > 1000000) nominalFrameUs = 33333;
    width = codec->width;
    height = codec->height;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    skipped = av_frame_alloc();
    return packet && frame && skipped;
  }

  int64_t ContainerDuration() const {
    if (!format) return 0;
    AVStream* st = format->streams[stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      return av_rescale_q(st->duration, timeBase, AVRational{1, 1000000});
    if (format->duration > 0) return format->duration;
    return 0;
  }

  // Next decoded frame into `frame`; false at the end or on a failure (`ended` tells which).
  bool Next(bool* failed) {
    int bad = 0;
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        int64_t ts = frame->best_effort_timestamp;
        int64_t us = ts == AV_NOPTS_VALUE
                         ? (lastPts < 0 ? 0 : lastPts + nominalFrameUs)
                         : av_rescale_q(ts - startPts, timeBase, AVRational{1, 1000000});
        if (us < 0) us = 0;
        if (lastPts >= 0 && us < lastPts) us = lastPts;  // keep the order monotonic
        lastPts = us;
        return true;
      }
      if (r == AVERROR_EOF) {
        ended = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        *failed = true;
        return false;
      }
      if (draining) {
        ended = true;
        return false;
      }
      r = av_read_frame(format, packet);
      if (r < 0) {
        avcodec_send_packet(codec, nullptr);
        draining = true;
        continue;
      }
      if (packet->stream_index == stream) {
        int s = avcodec_send_packet(codec, packet);
        if (s < 0 && s != AVERROR(EAGAIN) && ++bad > kMaxBadPackets) {
          av_packet_unref(packet);
          *failed = true;
          return false;
        }
      }
      av_packet_unref(packet);
    }
  }

  bool SeekTo(int64_t localUs) {
    int64_t ts = av_rescale_q(localUs, AVRational{1, 1000000}, timeBase) + startPts;
    int r = av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(format, stream, startPts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    av_frame_unref(skipped);
    draining = false;
    ended = false;
    lastPts = -1;
    return r >= 0;
  }

  // Keeps the frame just decoded as the skipped one (a reference, no copy).
  void KeepSkipped() {
    av_frame_unref(skipped);
    av_frame_move_ref(skipped, frame);
  }

  // Converts `src` into `mem` (w x h of the movie). Premultiplies when the
  // movie has alpha. A frame swscale cannot take (no size, no known format)
  // is refused here: swscale aborts the process on some of them.
  bool Convert(const AVFrame* src, PixelMemory& mem, bool alpha) {
    const auto format = static_cast<AVPixelFormat>(src->format);
    if (src->width <= 0 || src->height <= 0 || !src->data[0] || format == AV_PIX_FMT_NONE ||
        !av_pix_fmt_desc_get(format) || !sws_isSupportedInput(format)) {
      if (!convertFailureLogged) {
        KitLogAddFormat("Movie frame cannot be converted (%dx%d, format %d), skipped: %s",
                        src->width, src->height, src->format, path.c_str());
        convertFailureLogged = true;
      }
      return false;
    }
    sws = sws_getCachedContext(sws, src->width, src->height, format, mem.width, mem.height,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    int cs = src->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(sws, sws_getCoefficients(cs), src->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(mem.pixels), nullptr, nullptr, nullptr};
    int dstStride[4] = {mem.stride * 4, 0, 0, 0};
    if (sws_scale(sws, src->data, src->linesize, 0, src->height, dst, dstStride) <= 0)
      return false;
    if (alpha) Premultiply(mem);
    return true;
  }
};

namespace {

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* d = static_cast<Movie::Decoder*>(opaque);
  int64_t n = KitFileRead(buf, size, d->file);
  if (n <= 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* d = static_cast<Movie::Decoder*>(opaque);
  if (whence & AVSEEK_SIZE) return d->fileSize >= 0 ? d->fileSize : -1;
  whence &= ~AVSEEK_FORCE;
  int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
  if (KitFileSeek(d->file, offset, origin) != 0) return -1;
  return KitFileTell(d->file);
}

bool VirtualClock() { return KitHarnessVirtualClock(); }

}  // namespace

bool Movie::IsMoviePath(const char* path) {
  if (!path) return false;
  const char* dot = std::strrchr(path, '.');
  if (!dot) return false;
  static const char* kExt[] = {".mp4", ".m4v", ".mov", ".ogv", ".webm", ".avi", ".mkv",
                               ".mpg", ".mpeg", ".wmv"};
  for (const char* e : kExt)
    if (strcasecmp(dot, e) == 0) return true;
  return false;
}

Movie::Movie(std::string path, std::shared_ptr<Store> store)
    : path_(std::move(path)),
      store_(std::move(store)),
      frames_(std::make_shared<PixelRecycler>(kKeptFrames)) {}

std::shared_ptr<Movie> Movie::Create(std::string path, std::shared_ptr<Store> store) {
  auto m = std::make_shared<Movie>(std::move(path), std::move(store));
  std::lock_guard<std::mutex> lock(registryMutex());
  auto& r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [](auto& w) { return w.expired(); }), r.end());
  r.push_back(m);
  return m;
}

std::vector<std::shared_ptr<Movie>> LiveMovies() {
  std::vector<std::shared_ptr<Movie>> out;
  std::lock_guard<std::mutex> lock(registryMutex());
  for (auto& w : registry())
    if (auto m = w.lock()) out.push_back(std::move(m));
  return out;
}

Movie::~Movie() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void Movie::PublishBlack(int w, int h) {
  if (w <= 0 || h <= 0 || !SizeAllowed(w, h, kMaxImagePixels)) w = 1280, h = 720;
  auto mem = MakeLoadedPixelMemory(w, h, true);
  if (!mem) mem = MakePixelMemory(1, 1);
  for (int y = 0; y < mem->height; ++y) std::fill_n(mem->row(y), mem->width, 0xFF000000u);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
  store_->Publish(std::move(mem), true);
}

bool Movie::Open() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });  // broken files are our own report
  auto d = std::make_unique<Decoder>();
  d->path = path_;
  if (!d->OpenFile()) return false;
  if (!d->OpenCodec()) {
    KitLogAddFormat("Movie cannot be decoded: %s", path_.c_str());
    PublishBlack(d->width, d->height);
    return true;
  }
  bool failed = false;
  if (!SizeAllowed(d->width, d->height, kMaxImagePixels) || !d->Next(&failed)) {
    KitLogAddFormat("Movie cannot be decoded: %s", path_.c_str());
    PublishBlack(d->width, d->height);
    return true;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(d->frame->format));
  hasAlpha_ = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
  if (d->width <= 0 || d->height <= 0) d->width = d->frame->width, d->height = d->frame->height;
  auto mem = frames_->Make(d->width, d->height);
  if (!mem || !d->Convert(d->frame, *mem, hasAlpha_)) {
    PublishBlack(d->width, d->height);
    return true;
  }
  containerDuration_ = d->ContainerDuration();
  shownPts_ = d->lastPts;
  decoder_ = std::move(d);
  store_->Publish(std::move(mem), !hasAlpha_);
  worker_ = std::thread([this] { WorkerLoop(); });
  return true;
}

void Movie::WorkerLoop() {
  Decoder& d = *decoder_;
  int64_t loopOffset = 0;
  uint64_t serial = 0;
  bool keptSkipped = false;  // d.frame holds a frame that was skipped (shown at the end if last)
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] {
      return quit_ || seekPending_ || (!eof_ && !failed_ && queue_.size() < kQueueFrames) ||
             (eof_ && workerLoop_ && exactDuration_ > 0 && !failed_);
    });
    if (quit_) return;
    if (seekPending_) {
      seekPending_ = false;
      serial = serial_;
      int64_t to = seekTo_;
      int64_t dur = exactDuration_;
      bool looping = workerLoop_;
      eof_ = false;
      lock.unlock();
      int64_t local = (looping && dur > 0) ? to % dur : to;
      loopOffset = to - local;
      d.SeekTo(local);
      keptSkipped = false;
      lock.lock();
      continue;
    }
    if (eof_) {  // looping after the end was reached: go round again
      eof_ = false;
      loopOffset += exactDuration_;
      lock.unlock();
      d.SeekTo(0);
      keptSkipped = false;
      lock.lock();
      continue;
    }
    lock.unlock();
    bool failed = false;
    bool got = d.Next(&failed);
    lock.lock();
    if (quit_) return;
    if (seekPending_) continue;  // this frame belongs to the old position
    if (!got) {
      if (failed) {
        failed_ = true;
      } else {
        int64_t end = d.lastPts >= 0 ? d.lastPts + d.nominalFrameUs : 0;
        if (end > 0 && loopOffset == 0) exactDuration_ = std::max<int64_t>(exactDuration_.load(), end);
        if (exactDuration_ <= 0) failed_ = true;
        if (keptSkipped && queue_.empty()) {
          // The last frame was skipped as already passed: it is the one to show at the end.
          auto mem = frames_->Make(d.width, d.height);
          lock.unlock();
          bool ok = mem && d.Convert(d.skipped, *mem, hasAlpha_);
          lock.lock();
          if (ok) queue_.push_back(Frame{mem, loopOffset + d.lastPts, serial});
        }
        eof_ = true;
      }
      keptSkipped = false;
      cv_.notify_all();
      continue;
    }
    int64_t pts = loopOffset + d.lastPts;
    if (pts + d.nominalFrameUs <= target_.load()) {
      d.KeepSkipped();  // already passed: no need to convert it
      keptSkipped = true;
      continue;
    }
    keptSkipped = false;
    std::shared_ptr<PixelMemory> mem;
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if (it->use_count() == 1) {
        mem = *it;
        spare_.erase(it);
        break;
      }
    }
    lock.unlock();
    if (!mem) mem = frames_->Make(d.width, d.height);
    bool ok = mem && d.Convert(d.frame, *mem, hasAlpha_);
    lock.lock();
    if (quit_) return;
    if (!ok || seekPending_ || serial != serial_) continue;
    queue_.push_back(Frame{std::move(mem), pts, serial});
    cv_.notify_all();
  }
}

int64_t Movie::Duration() const {
  int64_t exact = exactDuration_.load();
  return exact > 0 ? exact : containerDuration_;
}

int64_t Movie::Position(int64_t now) const {
  if (!playing_) return basePos_;
  return basePos_ + static_cast<int64_t>(static_cast<double>(now - baseTime_) * speed_);
}

void Movie::RequestSeek(int64_t unwrappedUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++serial_;
  seekPending_ = true;
  eof_ = false;  // the end reached belonged to the old position
  seekTo_ = unwrappedUs;
  target_.store(unwrappedUs);
  for (auto& f : queue_) spare_.push_back(std::move(f.memory));
  queue_.clear();
  cv_.notify_all();
}

void Movie::Update() {
  int64_t now = KitGetNowMicroseconds();
  if (!store_->Ready()) {
    baseTime_ = now;  // the clock waits for the first frame
    return;
  }
  if (!decoder_) return;  // a black movie: nothing to show
  int64_t pos = Position(now);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!loop_ && eof_ && exactDuration_ > 0 && pos >= exactDuration_ && playing_) {
    playing_ = false;
    basePos_ = pos = exactDuration_;
  }
  int64_t target = pos;
  target_.store(target);
  bool fresh = shownSerial_ != serial_;
  // Wait for the decoder only as long as a frame can bear; in tests (virtual
  // clock) wait until the exact frame is there, however busy the machine, so
  // runs repeat (the bound only keeps a stuck decoder from holding the run).
  auto budget = VirtualClock() ? std::chrono::milliseconds(60000)
                : fresh        ? std::chrono::milliseconds(20)
                               : std::chrono::milliseconds(0);
  auto deadline = std::chrono::steady_clock::now() + budget;
  Frame pick;
  bool have = false;
  for (;;) {
    while (!queue_.empty() && queue_.front().serial != serial_) {
      spare_.push_back(std::move(queue_.front().memory));
      queue_.pop_front();
    }
    while (!queue_.empty() && queue_.front().pts <= target) {
      if (have) spare_.push_back(std::move(pick.memory));
      pick = std::move(queue_.front());
      queue_.pop_front();
      have = true;
    }
    bool complete = (!queue_.empty() && queue_.front().pts > target) || eof_ || failed_;
    if (complete || std::chrono::steady_clock::now() >= deadline) break;
    cv_.notify_all();
    cv_.wait_until(lock, deadline);
  }
  cv_.notify_all();
  if (!have) return;
  shownPts_ = pick.pts;
  shownSerial_ = pick.serial;
  if (store_->memory) spare_.push_back(store_->memory);
  if (spare_.size() > kQueueFrames + 2) spare_.erase(spare_.begin());
  lock.unlock();
  store_->memory = std::move(pick.memory);
  ++store_->generation;
}

int Movie::Play(int playType) {
  int64_t now = KitGetNowMicroseconds();
  bool loop = playType == KIT_PLAYTYPE_LOOP;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = loop;
    workerLoop_ = loop;
    cv_.notify_all();
  }
  if (playing_) return 0;
  if (store_->Ready() && !decoder_) return 0;  // a movie that cannot be decoded stays black
  int64_t dur = exactDuration_;
  if (!loop && dur > 0 && basePos_ >= dur) {  // ended: play again from the start
    basePos_ = 0;
    if (store_->Ready()) RequestSeek(0);
  }
  playing_ = true;
  baseTime_ = now;
  return 0;
}

int Movie::Pause() {
  basePos_ = Position(KitGetNowMicroseconds());
  int64_t dur = exactDuration_;
  if (!loop_ && dur > 0) basePos_ = std::min(basePos_, dur);
  playing_ = false;
  return 0;
}

int Movie::Seek(int ms) {
  int64_t us = std::max<int64_t>(0, static_cast<int64_t>(ms) * 1000);
  int64_t dur = Duration();
  if (dur > 0) us = loop_ ? us % dur : std::min(us, dur);
  basePos_ = us;
  baseTime_ = KitGetNowMicroseconds();
  if (store_->Ready() && decoder_) RequestSeek(us);
  return 0;
}

int Movie::Tell() {
  int64_t pos = Position(KitGetNowMicroseconds());
  int64_t dur = Duration();
  if (dur > 0) pos = loop_ ? pos % dur : std::min(pos, dur);
  return static_cast<int>(pos / 1000);
}

int Movie::State() {
  Update();
  return playing_ ? 1 : 0;
}

int Movie::SetSpeed(double speed) {
  if (!(speed > 0.0) || speed > 64.0) return -1;
  int64_t now = KitGetNowMicroseconds();
  basePos_ = Position(now);
  baseTime_ = now;
  speed_ = speed;
  return 0;
}

int Movie::SetVolume(int volume) {
  volume_ = std::clamp(volume, 0, 255);
  return 0;
}

}  // namespace kit::gfx
