/*
 * Turns sound files into interleaved float samples. OpenFile and OpenMemory fill an Io record, and
 * Open hands it to libsndfile, which then pulls its bytes through the Io callbacks from a kit file
 * or a memory block. Read and Seek share position_, the next frame to be handed out, and DecodeAll
 * calls Read until the sound ends. Wider layouts are cut to their first two channels on the way.
 */
#include "kit/sound/Decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "kit/KitFile.h"

namespace kit::sound {
namespace {

sf_count_t IoLength(void* user) { return static_cast<Decoder::Io*>(user)->size; }

sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
  auto* io = static_cast<Decoder::Io*>(user);
  // A nonzero handle means a kit file, which keeps its own position; io->offset serves memory
  // sounds alone.
  if (io->file != 0) {
    if (KitFileSeek(io->file, offset, whence) != 0) return -1;
    return KitFileTell(io->file);
  }
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io->offset : io->size;
  int64_t next = base + offset;
  if (next < 0) return -1;
  // A seek past the end stops at the end: with size 100 and offset 90, moving on by 20 gives 100.
  // This keeps IoRead's remaining count from going negative.
  io->offset = std::min(next, io->size);
  return io->offset;
}

sf_count_t IoRead(void* ptr, sf_count_t count, void* user) {
  auto* io = static_cast<Decoder::Io*>(user);
  if (count <= 0) return 0;
  if (io->file != 0) {
    int64_t got = KitFileRead(ptr, count, io->file);
    return got < 0 ? 0 : got;
  }
  int64_t n = std::min<int64_t>(count, io->size - io->offset);
  if (n <= 0) return 0;
  std::memcpy(ptr, io->bytes->data() + io->offset, static_cast<size_t>(n));
  io->offset += n;
  return n;
}

// Present only to fill the table; Open uses SFM_READ.
sf_count_t IoWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t IoTell(void* user) {
  auto* io = static_cast<Decoder::Io*>(user);
  return io->file != 0 ? KitFileTell(io->file) : io->offset;
}

SF_VIRTUAL_IO kVirtualIo = {IoLength, IoSeek, IoRead, IoWrite, IoTell};

// The largest sound we decode: an hour of 192 kHz audio.
constexpr int64_t kMaxFrames = int64_t{192000} * 3600;

}  // namespace

std::unique_ptr<Decoder> Decoder::OpenFile(const std::string& path) {
  if (path.empty()) return nullptr;
  KitHandle file = KitFileOpen(path.c_str(), 0);
  if (file == 0 || file == -1) return nullptr;
  std::unique_ptr<Decoder> d(new Decoder());
  // From here the decoder owns the handle and its destructor closes it. The failed seek below
  // closes it by hand, so it clears the field to avoid a second close.
  d->io_.file = file;
  if (KitFileSeek(file, 0, 2) != 0) {
    KitFileClose(file);
    d->io_.file = 0;
    return nullptr;
  }
  d->io_.size = KitFileTell(file);
  KitFileSeek(file, 0, 0);
  if (d->io_.size <= 0 || !d->Open()) return nullptr;
  return d;
}

std::unique_ptr<Decoder> Decoder::OpenMemory(std::shared_ptr<const LargeBytes> bytes) {
  if (!bytes || bytes->empty()) return nullptr;
  std::unique_ptr<Decoder> d(new Decoder());
  d->io_.size = static_cast<int64_t>(bytes->size());
  d->io_.bytes = std::move(bytes);
  if (!d->Open()) return nullptr;
  return d;
}

// libsndfile keeps the address of io_, so the decoder must stay where it is while sf_ is open.
// When the limits below refuse a sound, sf_ stays set and the destructor closes it.
bool Decoder::Open() {
  SF_INFO info{};
  sf_ = sf_open_virtual(&kVirtualIo, SFM_READ, &info, &io_);
  if (!sf_) return false;
  if (info.samplerate <= 0 || info.samplerate > 768000 || info.channels <= 0 ||
      info.channels > 64 || info.frames < 0 || info.frames > kMaxFrames)
    return false;
  rate_ = info.samplerate;
  fileChannels_ = info.channels;
  outChannels_ = info.channels == 1 ? 1 : 2;
  frames_ = info.frames;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int minor = info.format & SF_FORMAT_SUBMASK;
  // Decides how Seek works: directly, or by decoding forward for MP3 and Ogg Vorbis.
  exactSeek_ = major != SF_FORMAT_MPEG && !(major == SF_FORMAT_OGG && minor == SF_FORMAT_VORBIS);
  sf_command(sf_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  return true;
}

Decoder::~Decoder() {
  // Closed before the file, because libsndfile may still use the callbacks while closing.
  if (sf_) sf_close(sf_);
  if (io_.file != 0) KitFileClose(io_.file);
}

int64_t Decoder::Read(float* out, int64_t count) {
  if (count <= 0) return 0;
  int64_t got;
  if (fileChannels_ <= 2) {
    got = sf_readf_float(sf_, out, count);
  } else {
    constexpr int64_t kPiece = 1024;
    got = 0;
    // libsndfile writes every channel of a frame, so wide sounds pass through this scratch buffer
    // in pieces: 2500 frames are read as 1024, 1024 and 452.
    wide_.resize(static_cast<size_t>(kPiece * fileChannels_));
    while (got < count) {
      int64_t want = std::min(kPiece, count - got);
      int64_t n = sf_readf_float(sf_, wide_.data(), want);
      if (n <= 0) break;
      for (int64_t i = 0; i < n; ++i) {
        out[(got + i) * 2] = wide_[i * fileChannels_];
        out[(got + i) * 2 + 1] = wide_[i * fileChannels_ + 1];
      }
      got += n;
      if (n < want) break;
    }
  }
  if (got < 0) got = 0;
  position_ += got;
  return got;
}

bool Decoder::Seek(int64_t frame) {
  if (frame == position_) return true;
  if (frame < 0) return false;
  if (exactSeek_) {
    if (sf_seek(sf_, frame, SEEK_SET) < 0) return false;
    position_ = frame;
    return true;
  }
  // libsndfile 1.2.0 lands its Vorbis and MP3 seeks up to a few thousand
  // frames off the frame it reports. Positions must be exact, so go back to
  // the start (which is exact) when needed and decode forward (~800x real time).
  if (frame < position_) {
    if (sf_seek(sf_, 0, SEEK_SET) != 0) return false;
    position_ = 0;
  }
  std::vector<float> discard(static_cast<size_t>(4096 * outChannels_));
  // Read moves position_ on. From frame 2000 to 10000 it discards 4096 and then 3904 frames. If
  // the sound ends first, the result is false and the position stays where decoding stopped.
  while (position_ < frame) {
    int64_t n = Read(discard.data(), std::min<int64_t>(4096, frame - position_));
    if (n <= 0) return false;
  }
  return true;
}

std::string Decoder::LastError() { return sf_strerror(nullptr); }

std::shared_ptr<PcmData> DecodeAll(Decoder& decoder) {
  auto pcm = std::make_shared<PcmData>();
  pcm->rate = decoder.rate();
  pcm->channels = decoder.channels();
  const int ch = pcm->channels;
  // The header's frame count is only a hint: a damaged file may claim hours.
  constexpr int64_t kReserveLimit = int64_t{48000} * 600;
  constexpr int64_t kPiece = 16384;
  // Room for the last piece's read too: the samples are not moved again.
  if (decoder.frames() > 0)
    pcm->samples.reserve(
        static_cast<size_t>((std::min(decoder.frames(), kReserveLimit) + kPiece) * ch));
  int64_t total = 0;
  for (;;) {
    // Grows by a full piece before each read, as Read writes straight into the vector; the resize
    // after the loop cuts off what was not filled. With 100000 stereo frames declared, room for
    // 116384 is reserved and the seventh and last piece needs 114688.
    pcm->samples.resize(static_cast<size_t>((total + kPiece) * ch));
    int64_t n = decoder.Read(pcm->samples.data() + total * ch, kPiece);
    total += n;
    if (n < kPiece || total > kMaxFrames) break;
  }
  pcm->samples.resize(static_cast<size_t>(total * ch));
  // A copy of a song's samples costs more than the last piece's room.
  if (pcm->samples.capacity() - pcm->samples.size() > pcm->samples.size() / 8)
    pcm->samples.shrink_to_fit();
  pcm->frames = total;
  return pcm;
}

}  // namespace kit::sound
