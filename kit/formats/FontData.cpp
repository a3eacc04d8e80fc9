/*
 * Turns the bytes of a font file into lookup tables once, then hands out glyph pixels on demand.
 * Parse checks the plain 24-byte head, unpacks the rest of the header behind it, brings version 0
 * to the layout of version 1 and fills the glyph, code and kerning tables. A glyph taken from Find
 * goes to GlyphImage, which returns a pointer either into the kept file copy or into a work area
 * that the next packed glyph overwrites.
 */
#include "kit/formats/FontData.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kit/formats/ByteOrder.h"
#include "kit/formats/LzDecode.h"

namespace formats {

namespace {

constexpr uint64_t kLzMaxRatio = 4098;  // see Archive.cpp

bool TryResize(std::vector<uint8_t>& v, uint64_t size) {
  // Above max_size, resize would throw length_error, which the handler below does not catch.
  if (size > v.max_size()) return false;
  try {
    v.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<FontDataImage> FontDataImage::Parse(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size < kFontDataHeadSize || std::memcmp(p, "FNTF", 4) != 0) return nullptr;
  auto font = std::make_shared<FontDataImage>();
  FontDataHeader& h = font->header_;
  h.version = LoadU32(p + 4);
  if (h.version > 1) return nullptr;
  h.imageOffset = LoadU32(p + 8);
  h.workAreaSize = LoadU32(p + 12);
  h.glyphCount = LoadU32(p + 16);
  h.bigCodeCount = LoadU32(p + 20);
  // Keeps the subtraction of imageArea_ from the file size in GlyphImage from wrapping below zero.
  if (h.imageOffset > size) return nullptr;

  // The header rest, addressed from header offset 24 on.
  const uint8_t* packed = p + kFontDataHeadSize;
  const size_t packedSize = size - kFontDataHeadSize;
  // The pass without an output buffer gives the unpacked size, which is held against the packed
  // size before memory is taken for it.
  int64_t unpacked = LzDecode(packed, packedSize, nullptr, 0);
  if (unpacked < 0 || static_cast<uint64_t>(unpacked) > packedSize * kLzMaxRatio) return nullptr;
  std::vector<uint8_t> rest;
  // The spare bytes remain as capacity after the shrink below, so the insert for version 0 needs
  // no new allocation.
  if (!TryResize(rest, static_cast<uint64_t>(unpacked) + kFontDataV0Gap)) return nullptr;
  if (LzDecode(packed, packedSize, rest.data(), rest.size()) != unpacked) return nullptr;
  rest.resize(static_cast<size_t>(unpacked));
  const size_t gapAt = 300 - kFontDataHeadSize;
  if (h.version == 0) {
    if (rest.size() < gapAt) return nullptr;
    // The zeros fill header offsets 300 to 343, the last 44 bytes of the description. The image
    // format then lands at 344 as in version 1, and the pair count, read at 300, is 0.
    rest.insert(rest.begin() + gapAt, kFontDataV0Gap, 0);
  }
  auto at = [](size_t headerOffset) { return headerOffset - kFontDataHeadSize; };
  uint64_t glyphBytes, recordsEnd;
  // The records start at 412 - 24 = 388 in `rest`, so passing this check also covers the fixed
  // fields read below, which end at 322.
  if (!CheckedMul(h.glyphCount, 32, &glyphBytes) ||
      !CheckedAdd(at(kFontDataGlyphOffset), glyphBytes, &recordsEnd) || recordsEnd > rest.size())
    return nullptr;

  for (size_t i = 0; i < 127; ++i) {
    char16_t c = static_cast<char16_t>(LoadU16(rest.data() + at(24) + 2 * i));
    if (!c) break;
    font->name_.push_back(c);
  }
  FontDataDescription& d = font->description_;
  const uint8_t* desc = rest.data() + at(280);
  std::memcpy(d.bytes, desc, 64);
  d.size = LoadU16(desc);
  d.thickness = LoadU16(desc + 2);
  d.lineHeight = LoadU16(desc + 4);
  d.baseLine = LoadU16(desc + 6);
  d.italic = desc[8];
  d.cellSize = LoadU16(desc + 10);
  d.charSet = LoadU16(desc + 12);
  d.pairCount = LoadU32(desc + 20);
  font->imageFormat_ = LoadU16(rest.data() + at(344));

  uint64_t pairBytes;
  if (d.pairCount && (!CheckedMul(d.pairCount, 16, &pairBytes) ||
                      !InRange(recordsEnd, pairBytes, rest.size())))
    return nullptr;

  font->glyphs_.resize(h.glyphCount);
  font->codeTable_.assign(0x10000, -1);
  for (uint32_t i = 0; i < h.glyphCount; ++i) {
    const uint8_t* r = rest.data() + at(kFontDataGlyphOffset) + 32ull * i;
    FontDataGlyph& g = font->glyphs_[i];
    g.code = LoadU32(r);
    g.packed = r[4];
    g.xOffset = LoadI16(r + 6);
    g.yOffset = LoadI16(r + 8);
    g.advance = LoadI16(r + 10);
    g.width = LoadU16(r + 12);
    g.height = LoadU16(r + 14);
    g.imageOffset = LoadU32(r + 16);
    g.pitch = LoadU32(r + 20);
    if (g.code < 0x10000) font->codeTable_[g.code] = static_cast<int32_t>(i);  // later wins
    else font->bigCodes_.push_back(static_cast<int32_t>(i));
  }
  for (uint32_t i = 0; i < d.pairCount; ++i) {
    const uint8_t* r = rest.data() + recordsEnd + 16ull * i;
    font->kerning_.push_back({LoadU32(r), LoadU32(r + 4), LoadI32(r + 8)});
  }
  std::stable_sort(font->kerning_.begin(), font->kerning_.end(),
                   [](const FontDataKerningPair& a, const FontDataKerningPair& b) {
                     return a.first < b.first;
                   });
  font->file_.assign(p, p + size);
  font->imageArea_ = h.imageOffset;
  return font;
}

// Codes below 0x10000 take one table read, larger ones a scan in file order. The pointer leads
// into glyphs_ and must not outlive this object.
const FontDataGlyph* FontDataImage::Find(uint32_t code) const {
  if (code < 0x10000) {
    int32_t i = codeTable_[code];
    return i < 0 ? nullptr : &glyphs_[static_cast<size_t>(i)];
  }
  for (int32_t i : bigCodes_)
    if (glyphs_[static_cast<size_t>(i)].code == code) return &glyphs_[static_cast<size_t>(i)];
  return nullptr;
}

const uint8_t* FontDataImage::GlyphImage(const FontDataGlyph& g, int bitsPerPixel) {
  // Bytes a row needs, rounded up: a width of 10 takes 2 bytes when bitsPerPixel is 0 (one bit
  // each), and a width of 5 takes 3 bytes at 4 bits.
  const uint64_t rowBytes = bitsPerPixel == 0   ? (g.width + 7u) / 8
                            : bitsPerPixel == 4 ? (g.width + 1u) / 2
                                                : g.width;
  if (g.height > 0 && g.pitch < rowBytes) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(g.pitch) * g.height;
  const uint64_t areaSize = file_.size() - imageArea_;
  if (g.imageOffset > areaSize) return nullptr;
  const uint8_t* src = file_.data() + imageArea_ + g.imageOffset;
  if (!g.packed) return InRange(g.imageOffset, bytes, areaSize) ? src : nullptr;
  const size_t streamSize = static_cast<size_t>(areaSize - g.imageOffset);
  int64_t n = LzDecode(src, streamSize, nullptr, 0);
  // The head's sizes are outside bytes: the work area is grown only to what
  // the stream could unpack to.
  const int64_t packedSize = LzPackedSize(src, streamSize);
  // The unpacked size must cover every row, or a caller would read past the image, and must stay
  // within the work area size the header declares.
  if (n < 0 || packedSize < 0 || static_cast<uint64_t>(packedSize) > streamSize ||
      static_cast<uint64_t>(n) > static_cast<uint64_t>(packedSize) * kLzMaxRatio ||
      static_cast<uint64_t>(n) < bytes || static_cast<uint64_t>(n) > header_.workAreaSize)
    return nullptr;
  // The work area grows to what the glyphs drawn so far needed, at most the header's size.
  if (workArea_.size() < static_cast<uint64_t>(n) && !TryResize(workArea_, static_cast<uint64_t>(n)))
    return nullptr;
  if (LzDecode(src, streamSize, workArea_.data(), workArea_.size()) != n) return nullptr;
  return workArea_.data();
}

int FontDataFontType(uint16_t imageFormat, int edgeSize, int fallbackFontType, int* bitsPerPixel) {
  const bool edge = edgeSize > 0;
  switch (imageFormat) {
    case 0: *bitsPerPixel = 0; return edge ? 1 : 0;
    case 1: *bitsPerPixel = 4; return edge ? 19 : 18;
    case 2: *bitsPerPixel = 8; return edge ? 35 : 34;
    default:
      // Clearing the lowest bit folds each pair of types into one case: 19 becomes 18 and gives 4
      // bits, 35 becomes 34 and gives 8. The fallback itself is returned unchanged, whatever the
      // edge size.
      switch (fallbackFontType & ~1) {
        case 18: *bitsPerPixel = 4; break;
        case 34: *bitsPerPixel = 8; break;
        default: *bitsPerPixel = 0; break;
      }
      return fallbackFontType;
  }
}

}  // namespace formats
