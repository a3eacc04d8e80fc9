// Image file readers (from memory) and the PNG writer. Every reader gives
// premultiplied ARGB32 and refuses bad or oversized input without crashing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/gfx/PixelStore.h"

namespace kit::gfx {

enum class ImageFormat { Unknown, Png, Jpeg, Tiff, Bmp, Dds };

struct DecodedImage {
  std::shared_ptr<PixelMemory> memory;
  bool opaque = false;  // every alpha is 255
};

// Picks the reader by the file's first bytes (not by its name).
ImageFormat DetectImageFormat(const uint8_t* data, size_t size);
// `maxPixels` bounds what a header may ask for (the fuzz target uses a small bound).
bool DecodeImage(const uint8_t* data, size_t size, DecodedImage* out,
                 int64_t maxPixels = kMaxImagePixels);

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels);
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels);
bool DecodeTiff(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels);
bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels);
bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels);
// DecodeDds with every uncompressed pixel through the mask divides, and the
// alpha passes apart: the reference its row paths are tested against.
bool DecodeDdsPerPixel(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels);

// An uncompressed DDS of the usual masks (A8R8G8B8, X8R8G8B8) holds the
// pixels as the kit keeps them, row after row: a loader may read its rows
// straight into pixel memory instead of reading the file whole.
struct DdsRows {
  int width = 0;
  int height = 0;
  size_t offset = 0;   // of the first row in the file; each is width * 4 bytes
  bool alpha = false;  // A8 (X8 reads as 255)
};
// From the file's first bytes (148 are enough): false for any other file.
bool DdsRowsInPlace(const uint8_t* head, size_t size, DdsRows* rows,
                    int64_t maxPixels = kMaxImagePixels);
// Once `memory` (width x height) holds the file's rows: what DecodeDds gives.
void FinishDdsRows(const DdsRows& rows, std::shared_ptr<PixelMemory> memory, DecodedImage* out);

// True when a w x h image fits the bounds.
bool SizeAllowed(int64_t w, int64_t h, int64_t maxPixels);

// Straight alpha -> premultiplied, in place.
void Premultiply(PixelMemory& memory);
bool AllOpaque(const PixelMemory& memory);
// Both in one pass: premultiplies, and returns what AllOpaque gave before.
bool PremultiplyNotingOpaque(PixelMemory& memory);
// One row of n pixels premultiplied; returns the AND of their alphas (255: all opaque).
uint32_t PremultiplyRow(uint32_t* pixels, int n);
// Files that claim premultiplied pixels may hold colour above alpha: cut it to alpha.
void ClampToAlpha(PixelMemory& memory);
// One channel value c of alpha a, premultiplied: round(c * a / 255).
inline uint32_t MulDiv255(uint32_t c, uint32_t a) {
  uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// PNG (straight alpha) of a premultiplied view; `opaque` writes alpha 255.
bool EncodePng(const uint32_t* bits, int w, int h, int stridePixels, bool opaque, std::string* out);
// Writes bytes to a host path atomically; false, with the old file kept, on any error.
bool WriteHostFile(const std::string& hostPath, const std::string& bytes);

}  // namespace kit::gfx
