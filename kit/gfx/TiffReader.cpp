// TIFF through libtiff, read from memory; its messages stay out of stderr.
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <new>

#include "kit/gfx/ImageCodec.h"

namespace kit::gfx {
namespace {

// Decodes a TIFF held in memory into premultiplied ARGB pixels. libtiff pulls its bytes through
// the callbacks below, whose handle is a MemoryFile on DecodeTiff's stack, so the TIFF has to be
// closed before that function returns. DecodeTiff checks the size, makes the pixel memory, has
// libtiff paint into it and then puts the channels into the kit's order.
struct MemoryFile {
  const uint8_t* data;
  toff_t size;
  toff_t pos;
};

tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  toff_t left = f->size - f->pos;
  toff_t take = static_cast<toff_t>(n) < left ? static_cast<toff_t>(n) : left;
  std::memcpy(buf, f->data + f->pos, take);
  f->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
toff_t Seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  uint64_t target = base + off;
  if (target < base && whence != SEEK_SET) return static_cast<toff_t>(-1);
  // A position past the end is accepted; Read then gives 0 bytes there.
  f->pos = target;
  return f->pos;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Returning 0 declines the mapping, so libtiff goes through Read and Seek.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}
// The nonzero result keeps libtiff from passing the message on to its global handler.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels) {
  MemoryFile file{data, static_cast<toff_t>(size), 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, Silent, nullptr);
  // Bounds each single allocation by libtiff to 4 bytes a pixel plus 1 MiB: 1,000,000 pixels give
  // 5,048,576 bytes.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(maxPixels) * 4 + (1 << 20));
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &file, Read, Write, Seek, Close, Size, Map, Unmap,
                                opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) &&
            SizeAllowed(w, h, maxPixels);
  std::shared_ptr<PixelMemory> mem;
  char message[1024];
  if (ok) ok = TIFFRGBAImageOK(tif, message) != 0;
  if (ok) ok = (mem = MakeLoadedPixelMemory(static_cast<int>(w), static_cast<int>(h), true)) != nullptr;
  if (ok && mem->stride != mem->width) {
    // The RGBA reader wants packed rows; read packed and spread them out.
    std::unique_ptr<uint32_t[]> tmp(new (std::nothrow) uint32_t[static_cast<size_t>(w) * h]);
    // A failed temporary allocation leaves ok false without reading.
    ok = tmp && TIFFReadRGBAImageOriented(tif, w, h, tmp.get(), ORIENTATION_TOPLEFT, 0);
    if (ok)
      for (uint32_t y = 0; y < h; ++y)
        std::memcpy(mem->row(static_cast<int>(y)), tmp.get() + static_cast<size_t>(y) * w, w * 4);
  } else if (ok) {
    ok = TIFFReadRGBAImageOriented(tif, w, h, mem->pixels, ORIENTATION_TOPLEFT, 0);
  }
  // Closed before ok is looked at, so failed reads release the TIFF too.
  TIFFClose(tif);
  if (!ok) return false;
  // libtiff packs R in the low byte and gives associated (premultiplied) alpha.
  for (int y = 0; y < mem->height; ++y) {
    uint32_t* p = mem->row(y);
    for (int x = 0; x < mem->width; ++x) {
      uint32_t v = p[x];
      // Swaps R and B while A and G stay: 0x80402010 becomes 0x80102040.
      p[x] = (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
  }
  ClampToAlpha(*mem);
  out->opaque = AllOpaque(*mem);
  out->memory = std::move(mem);
  return true;
}

}  // namespace kit::gfx
