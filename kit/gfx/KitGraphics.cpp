// The kit's image, screen, drawing and movie calls.
#include "kit/KitGraphics.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/gfx/Draw.h"
#include "kit/gfx/ImageCodec.h"
#include "kit/gfx/Movie.h"
#include "kit/gfx/State.h"
#include "kit/internal/WholeFile.h"

using namespace kit::gfx;

namespace {

// An uncompressed DDS of the usual masks (the effect sheets, up to 22 MB) is
// read straight into its pixels: read whole first, each load paid for a
// second copy of the file and the fresh pages to hold it.
// 1: loaded; 0: another kind of file; -1: cannot be read.
int LoadDdsRows(KitHandle f, DecodedImage* out) {
  // A file shorter than this is no error: the count actually read goes to the check. A read that
  // fails or gives nothing returns 0 too, which leaves the verdict to the whole-file path.
  uint8_t head[148];
  DdsRows rows;
  int64_t got = KitFileRead(head, sizeof head, f);
  if (got <= 0 || !DdsRowsInPlace(head, static_cast<size_t>(got), &rows)) return 0;
  if (KitFileSeek(f, static_cast<int64_t>(rows.offset), 0) != 0) return -1;
  auto mem = MakeLoadedPixelMemory(rows.width, rows.height, false);
  if (!mem) return -1;
  const int64_t rowBytes = int64_t{rows.width} * 4;
  // Without row padding the file's layout equals the memory's, and one read fills it: 1024 pixels
  // are 4096 bytes, a multiple of 64. A width of 100 has 400 bytes in a 448-byte row, so each row
  // is read to its own start. A short read fails the load either way.
  if (mem->stride == mem->width) {
    if (KitFileRead(mem->pixels, rowBytes * rows.height, f) != rowBytes * rows.height) return -1;
  } else {
    for (int y = 0; y < rows.height; ++y)
      if (KitFileRead(mem->row(y), rowBytes, f) != rowBytes) return -1;
  }
  FinishDdsRows(rows, std::move(mem), out);
  return 1;
}

// Tries the direct DDS path first, then reads the whole file and lets DecodeImage pick a reader.
// The store is published only once the pixels are complete, so a failed load leaves it as it was.
bool LoadInto(Store& store, const std::string& path) {
  KitHandle f = KitFileOpen(path.c_str(), 0);
  if (f == 0) {
    KitLogAddFormat("Image file not found: %s", path.c_str());
    return false;
  }
  DecodedImage rows;
  const int direct = LoadDdsRows(f, &rows);
  kit::LargeBytes bytes;
  // LoadDdsRows has moved the file position past the head, so the file must be rewound before the
  // whole read.
  const bool read = direct == 0 && KitFileSeek(f, 0, 0) == 0 && kit::ReadWholeLarge(f, bytes);
  KitFileClose(f);
  if (direct == 1) {
    store.Publish(std::move(rows.memory), rows.opaque);
    return true;
  }
  if (direct == -1) {
    KitLogAddFormat("Image cannot be read: %s", path.c_str());
    return false;
  }
  if (!read) {
    KitLogAddFormat("Image file not found: %s", path.c_str());
    return false;
  }
  DecodedImage decoded;
  if (!DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded)) {
    KitLogAddFormat("Image cannot be read: %s", path.c_str());
    return false;
  }
  store.Publish(std::move(decoded.memory), decoded.opaque);
  return true;
}

KitHandle AddImage(std::shared_ptr<Image> img) {
  return kit::AddObject(KIT_HANDLE_IMAGE, std::move(img));
}

// Queues a background load; on failure to queue the handle goes again.
KitHandle QueueLoad(std::shared_ptr<Image> img, std::function<bool()> body) {
  // The handle comes first because the load is queued under it.
  KitHandle h = AddImage(std::move(img));
  if (h == -1) return -1;
  if (KitQueueASyncLoad(h, std::move(body)) != 0) {
    kit::RemoveObject(h);
    return -1;
  }
  return h;
}

// Null both for a bad handle and for an image without a movie, which the movie calls below turn
// into -1. Derived images share the pointer, so a call on one steers the same movie as its source.
std::shared_ptr<Movie> MovieOf(KitHandle handle) {
  std::shared_ptr<Image> img = GetImage(handle);
  return img ? img->movie : nullptr;
}

// Cells must lie in the sheet.
bool CellsFit(const Store& store, int count, int across, int w, int h) {
  if (!store.memory) return false;
  int usedAcross = std::min(count, across);
  // Rounds up to whole rows: 10 cells, 4 across, use 3 rows. Only the used part must exist, so 3
  // cells from a sheet declared 8 across need just 3 cell widths.
  int usedDown = (count + across - 1) / across;
  return static_cast<int64_t>(usedAcross) * w <= store.memory->width &&
         static_cast<int64_t>(usedDown) * h <= store.memory->height;
}

// Shared by all cells of one asynchronous sheet. The first body to run does the load; call_once
// makes the others wait for it, after which they read the same `ok`.
struct SheetLoad {
  std::once_flag once;
  bool ok = false;
};

// The 1e7 limit, like the test for NaN and infinity, keeps the coordinates of the AA shapes within
// int range when BoundsOf casts them. Shape calls must therefore check before they ask for bounds.
bool Finite(std::initializer_list<double> v) {
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e7) return false;
  return true;
}

// Rounds outward and adds one more pixel on each side. From 2.5 to 7.2 with pad 1 the padded span
// is 1.5 to 8.2, which gives x = 0 and a width of 10.
Rect BoundsOf(std::initializer_list<double> xs, std::initializer_list<double> ys, double pad) {
  double x0 = *std::min_element(xs.begin(), xs.end()) - pad;
  double x1 = *std::max_element(xs.begin(), xs.end()) + pad;
  double y0 = *std::min_element(ys.begin(), ys.end()) - pad;
  double y1 = *std::max_element(ys.begin(), ys.end()) + pad;
  int ix0 = static_cast<int>(std::floor(x0)) - 1, iy0 = static_cast<int>(std::floor(y0)) - 1;
  int ix1 = static_cast<int>(std::ceil(x1)) + 1, iy1 = static_cast<int>(std::ceil(y1)) + 1;
  return Rect{ix0, iy0, ix1 - ix0, iy1 - iy0};
}

pixman_transform_t ToFixed(const pixman_f_transform_t& f) {
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  return t;
}

}  // namespace

// ---- Loading -------------------------------------------------------------------

KitHandle KitLoadImage(const char* path, int option) {
  if (!path || !*path) return -1;
  bool async = KitGetASyncLoadFlag() != 0;
  auto img = std::make_shared<Image>();
  img->store = std::make_shared<Store>();
  std::string p = path;
  // The path alone decides whether this is a movie. The movie writes to the same store the image
  // reads from, so both must be given it here.
  if (Movie::IsMoviePath(path)) {
    auto movie = Movie::Create(p, img->store);
    img->movie = movie;
    // The queued body holds its own reference to the movie, as `img` is moved away.
    if (async) return QueueLoad(std::move(img), [movie] { return movie->Open(); });
    if (!movie->Open()) {
      KitLogAddFormat("Movie file not found: %s", path);
      return -1;
    }
    return AddImage(std::move(img));
  }
  if (async) {
    // Copied before `img` is moved. The body keeps the store alive, not the image, so it can
    // finish even when the image object is gone.
    auto store = img->store;
    return QueueLoad(std::move(img), [store, p] { return LoadInto(*store, p); });
  }
  if (!LoadInto(*img->store, p)) return -1;
  return AddImage(std::move(img));
}

int KitLoadDivImage(const char* path, int count, int across, int down, int w, int h,
                    KitHandle* out, int option) {
  // The 64-bit product keeps large `across` and `down` values from overflowing before they are
  // compared with `count`.
  if (!path || !out || count <= 0 || across <= 0 || down <= 0 || w <= 0 || h <= 0 ||
      static_cast<int64_t>(across) * down < count || w > kMaxImageSide || h > kMaxImageSide)
    return -1;
  auto store = std::make_shared<Store>();
  bool async = KitGetASyncLoadFlag() != 0;
  std::string p = path;
  // A synchronous load fails here before any handle is made. An asynchronous one does the same
  // check inside the queued body, since the sheet's size is unknown until then.
  if (!async && (!LoadInto(*store, p) || !CellsFit(*store, count, across, w, h))) return -1;
  auto sheet = std::make_shared<SheetLoad>();
  std::vector<KitHandle> made;
  made.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto cell = std::make_shared<Image>();
    cell->store = store;
    cell->whole = false;
    // Cells run left to right, then down: with 4 across and 32 x 32 cells, cell 6 lies at x = 64,
    // y = 32.
    cell->rect = Rect{(i % across) * w, (i / across) * h, w, h};
    KitHandle hnd;
    if (async) {
      // Every cell waits for the one sheet; whichever body runs first reads it.
      hnd = QueueLoad(cell, [sheet, store, p, count, across, w, h] {
        std::call_once(sheet->once, [&] {
          sheet->ok = LoadInto(*store, p) && CellsFit(*store, count, across, w, h);
        });
        return sheet->ok;
      });
    } else {
      hnd = AddImage(cell);
    }
    if (hnd == -1) {
      // All or nothing: the handles made so far are deleted, and `out` is written only after the
      // last cell succeeded.
      for (KitHandle m : made) KitDeleteHandle(m);
      return -1;
    }
    made.push_back(hnd);
  }
  std::copy(made.begin(), made.end(), out);
  return 0;
}

KitHandle KitDeriveImage(int x, int y, int w, int h, KitHandle source) {
  if (w <= 0 || h <= 0) return -1;
  std::shared_ptr<Image> src = GetImage(source);
  if (!src || !src->store) return -1;
  auto img = std::make_shared<Image>();
  // The store is shared and no pixels are copied, so later changes to the source's pixels show in
  // the derived image as well.
  img->store = src->store;
  img->movie = src->movie;
  img->whole = false;
  Rect parent;
  bool known = src->Resolve(&parent);
  // While a cell's sheet is still loading, its unclipped rectangle serves as the parent; Resolve
  // cuts the result to the real pixels later.
  if (!known && !src->whole) parent = src->rect;
  if (known || !src->whole) {
    // Coordinates count from the parent's corner, and the result may not reach into neighbouring
    // cells. In a 32 x 32 parent at (64, 32), asking for x = 16 and w = 32 starts at 80 and is cut
    // to 16 wide.
    Rect want{parent.x + x, parent.y + y, w, h};
    img->rect = Intersect(want, parent);
    if (img->rect.empty()) return -1;
  } else {
    img->rect = Rect{x, y, w, h};  // cut to the pixels once they are loaded
  }
  return AddImage(std::move(img));
}

KitHandle KitMakeScreen(int w, int h, int useAlpha) {
  auto mem = MakePixelMemory(w, h);
  if (!mem) return -1;
  // The memory comes cleared, which means transparent. A screen without alpha needs opaque black
  // instead, to agree with the opaque flag published below.
  if (!useAlpha)
    for (int y = 0; y < h; ++y) std::fill_n(mem->row(y), w, 0xFF000000u);
  auto img = std::make_shared<Image>();
  img->store = std::make_shared<Store>();
  img->store->Publish(std::move(mem), !useAlpha);
  img->screen = true;
  return AddImage(std::move(img));
}

int KitGetImageSize(KitHandle image, int* w, int* h) {
  std::shared_ptr<Image> img = GetImage(image);
  Rect r;
  // An image whose pixels are still pending also gives -1, and `w` and `h` stay untouched.
  if (!img || !img->Resolve(&r)) return -1;
  if (w) *w = r.w;
  if (h) *h = r.h;
  return 0;
}

int KitSetUseTransColor(int flag) {
  State().useTransColor = flag != 0;
  return 0;
}

int KitDeleteAllImages(int logOut) {
  for (KitHandle h : kit::HandlesOf(KIT_HANDLE_IMAGE)) KitDeleteHandle(h);
  return 0;
}

// ---- Draw target ------------------------------------------------------------------

int KitSetDrawScreen(KitHandle screen) {
  std::shared_ptr<Image> img = GetImage(screen);
  // Loaded images, cells and derived images are refused, even those derived from a screen, because
  // KitDeriveImage does not copy the `screen` flag.
  if (!img || !(img->screen || img->backBuffer)) return -1;
  State().target = screen;
  return 0;
}

KitHandle KitGetDrawScreen() { return State().target; }

int KitClearDrawScreen(const KitRect* rect) {
  std::shared_ptr<Image> target;
  std::shared_ptr<PixelMemory> mem;
  if (!CurrentTarget(&target, &mem)) return -1;
  Rect all{0, 0, mem->width, mem->height};
  // `right` and `bottom` are exclusive: left 10 and right 20 clear ten columns.
  Rect r = rect ? Intersect(Rect{rect->left, rect->top, rect->right - rect->left,
                                 rect->bottom - rect->top},
                            all)
                : all;
  if (r.empty()) return 0;
  Command c;
  c.op = Op::Fill;
  c.dest = r;
  // An opaque screen clears to black with alpha 255, any other to fully transparent, so the
  // store's opaque flag stays true to its pixels.
  c.fillArgb = target->store->opaque ? 0xFF000000u : 0;
  Submit(mem, std::move(c));
  return 0;
}

int KitSaveDrawScreenPng(int x1, int y1, int x2, int y2, const char* path, int compression) {
  std::shared_ptr<Image> target;
  std::shared_ptr<PixelMemory> mem;
  if (!path || !CurrentTarget(&target, &mem)) return -1;
  // Drawing is submitted as commands, so those for this memory have to be carried out before its
  // pixels are read.
  FlushIfTarget(mem.get());
  // The corners may come in any order, and the larger coordinates are exclusive: (100, 50) and
  // (20, 10) give an 80 x 40 picture from (20, 10). Parts outside the screen are cut off.
  Rect r = Intersect(Rect{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)},
                     Rect{0, 0, mem->width, mem->height});
  if (r.empty()) return -1;
  std::string png;
  if (!EncodePng(mem->row(r.y) + r.x, r.w, r.h, mem->stride, target->store->opaque, &png)) return -1;
  return WriteHostFile(KitHostPath(path), png) ? 0 : -1;
}

// ---- Draw state ---------------------------------------------------------------------

int KitSetDrawBlendMode(int mode, int param) {
  // An unknown mode returns before anything is stored, so the earlier mode and parameter stay in
  // force.
  switch (mode) {
    case KIT_BLEND_NONE: case KIT_BLEND_ALPHA: case KIT_BLEND_ADD: case KIT_BLEND_SUB:
    case KIT_BLEND_MUL: case KIT_BLEND_INVSRC: case KIT_BLEND_PMA_ALPHA: case KIT_BLEND_PMA_ADD:
      break;
    default:
      return -1;
  }
  State().blend = mode;
  State().param = std::clamp(param, 0, 255);
  return 0;
}

int KitGetDrawBlendMode(int* mode, int* param) {
  if (mode) *mode = State().blend;
  if (param) *param = State().param;
  return 0;
}

int KitSetDrawBright(int r, int g, int b) {
  DrawState& s = State();
  s.r = std::clamp(r, 0, 255);
  s.g = std::clamp(g, 0, 255);
  s.b = std::clamp(b, 0, 255);
  return 0;
}

int KitSetDrawMode(int mode) {
  if (mode != KIT_DRAWMODE_NEAREST && mode != KIT_DRAWMODE_BILINEAR) return -1;
  State().drawMode = mode;
  return 0;
}

// Masks each channel instead of clamping as KitSetDrawBright does: 256 becomes 0 and -1 becomes
// 255. The order is red, green, blue from the high end, so (255, 128, 0) gives 0xFF8000, and the
// top byte stays 0.
KitColor KitGetColor(int r, int g, int b) {
  return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
         static_cast<uint32_t>(b & 0xFF);
}

// ---- Drawing ------------------------------------------------------------------------

int KitDrawImage(int x, int y, KitHandle image, int trans) {
  SourceView v;
  if (!PrepareImage(image, trans != 0, &v)) return -1;
  Placement p;
  p.dest = Rect{x, y, v.w, v.h};
  // The offsets are added to a target position to find the source pixel: drawn at x = 100, column
  // 100 reads source column 0.
  p.srcDX = -x;
  p.srcDY = -y;
  return SubmitImage(v, p);
}

int KitDrawImageRect(int dx, int dy, int sx, int sy, int w, int h, KitHandle image, int trans) {
  SourceView v;
  if (!PrepareImage(image, trans != 0, &v)) return -1;
  // Tested after the image, so a bad handle gives -1 even when the requested part is empty.
  if (w <= 0 || h <= 0) return 0;
  Rect part = Intersect(Rect{sx, sy, w, h}, Rect{0, 0, v.w, v.h});
  if (part.empty()) return 0;
  Placement p;
  // What was cut off the source moves the target by the same amount, so the rest stays in place.
  // With dx = 100, sx = -8 and w = 32 on a 64-pixel image, 24 columns remain and land at x = 108.
  p.dest = Rect{dx + (part.x - sx), dy + (part.y - sy), part.w, part.h};
  p.srcDX = part.x - p.dest.x;
  p.srcDY = part.y - p.dest.y;
  return SubmitImage(v, p);
}

// x2 < x1 (or y2 < y1) mirrors the image; an empty rectangle draws nothing.
int KitDrawImageStretched(int x1, int y1, int x2, int y2, KitHandle image, int trans) {
  SourceView v;
  if (!PrepareImage(image, trans != 0, &v)) return -1;
  // Computed in 64 bits because the difference of two ints can overflow. The size limit below then
  // makes the casts back to int exact.
  int64_t dw = static_cast<int64_t>(x2) - x1, dh = static_cast<int64_t>(y2) - y1;
  if (dw == 0 || dh == 0) return 0;
  bool mirrorX = dw < 0, mirrorY = dh < 0;
  int64_t aw = mirrorX ? -dw : dw, ah = mirrorY ? -dh : dh;
  if (aw > (1 << 24) || ah > (1 << 24)) return -1;
  Placement p;
  p.dest = Rect{std::min(x1, x2), std::min(y1, y2), static_cast<int>(aw), static_cast<int>(ah)};
  p.srcDX = -p.dest.x;
  p.srcDY = -p.dest.y;
  // At the original size and unmirrored, a plain copy does, with no transform set up.
  if (!mirrorX && !mirrorY && aw == v.w && ah == v.h) return SubmitImage(v, p);
  // Destination offset u (pixel centres) -> source: u * size / extent, or mirrored.
  double sx = static_cast<double>(v.w) / aw, sy = static_cast<double>(v.h) / ah;
  pixman_f_transform_t f;
  pixman_f_transform_init_identity(&f);
  // Mirroring starts at the far edge and walks back. A 64-pixel image drawn 128 wide has sx = 0.5,
  // so the first pixel centre, 0.5, reads 63.75 and the last, 127.5, reads 0.25.
  f.m[0][0] = mirrorX ? -sx : sx;
  f.m[0][2] = mirrorX ? v.w : 0;
  f.m[1][1] = mirrorY ? -sy : sy;
  f.m[1][2] = mirrorY ? v.h : 0;
  p.transformed = true;
  p.transform = ToFixed(f);
  p.repeat = PIXMAN_REPEAT_PAD;  // edges keep their colour instead of fading out
  return SubmitImage(v, p);
}

// Positive angles turn clockwise on the screen (y points down).
int KitDrawImageRotated(int cx, int cy, double scale, double angle, KitHandle image, int trans) {
  // A scale of zero counts as success with nothing drawn, and is answered before the handle is
  // looked at.
  if (!Finite({scale, angle}) || scale == 0.0) return scale == 0.0 ? 0 : -1;
  SourceView v;
  if (!PrepareImage(image, trans != 0, &v)) return -1;
  double c = std::cos(angle), s = std::sin(angle);
  double hw = v.w * 0.5, hh = v.h * 0.5;
  // Unturned and unscaled, the image can be copied pixel for pixel, but only with even sizes: a
  // width of 5 has its centre at 2.5, which would need a half-pixel shift.
  if (angle == 0.0 && scale == 1.0 && v.w % 2 == 0 && v.h % 2 == 0) {
    int x = cx - v.w / 2, y = cy - v.h / 2;
    Placement p;
    p.dest = Rect{x, y, v.w, v.h};
    p.srcDX = -x;
    p.srcDY = -y;
    return SubmitImage(v, p);
  }
  // Corners on the screen: centre + scale * R(angle) * (corner - half size).
  double xs[4], ys[4];
  const double cornersX[4] = {-hw, hw, hw, -hw}, cornersY[4] = {-hh, -hh, hh, hh};
  // Taking the least and greatest of all four corners holds for any angle, and for a negative
  // scale too, which turns the image by half a circle.
  for (int i = 0; i < 4; ++i) {
    xs[i] = cx + scale * (c * cornersX[i] - s * cornersY[i]);
    ys[i] = cy + scale * (s * cornersX[i] + c * cornersY[i]);
  }
  Rect box = BoundsOf({xs[0], xs[1], xs[2], xs[3]}, {ys[0], ys[1], ys[2], ys[3]}, 0.0);
  // Screen point -> image point: R(-angle) * (p - centre) / scale + half size.
  pixman_f_transform_t f;
  pixman_f_transform_init_identity(&f);
  // The centre is folded into the translation, so the matrix takes screen coordinates directly,
  // unlike the stretched draw, which subtracts the target corner through srcDX and srcDY. Check:
  // the point (cx, cy) maps to (hw, hh), the image's middle.
  f.m[0][0] = c / scale;
  f.m[0][1] = s / scale;
  f.m[0][2] = (-c * cx - s * cy) / scale + hw;
  f.m[1][0] = -s / scale;
  f.m[1][1] = c / scale;
  f.m[1][2] = (s * cx - c * cy) / scale + hh;
  Placement p;
  p.dest = box;
  p.transformed = true;
  p.transform = ToFixed(f);
  // The box is larger than a turned image, and its corners must read as transparent; padding would
  // smear the edge colours into them.
  p.repeat = PIXMAN_REPEAT_NONE;
  return SubmitImage(v, p);
}

// The right and bottom edges are exclusive. A frame from (0, 0) to (10, 5) has 10-pixel rows at y
// = 0 and y = 4 and 3-pixel columns at x = 0 and x = 9. Drawing a corner twice would show under a
// blend mode.
int KitDrawBox(int x1, int y1, int x2, int y2, KitColor color, int fill) {
  int l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
  if (r == l || b == t) return 0;
  if (fill) return SubmitRect(Rect{l, t, r - l, b - t}, color);
  // One-pixel frame inside the rectangle; no pixel is drawn twice.
  int res = SubmitRect(Rect{l, t, r - l, 1}, color);
  if (b - t > 1) SubmitRect(Rect{l, b - 1, r - l, 1}, color);
  if (b - t > 2) {
    SubmitRect(Rect{l, t + 1, 1, b - t - 2}, color);
    if (r - l > 1) SubmitRect(Rect{r - 1, t + 1, 1, b - t - 2}, color);
  }
  return res;
}

int KitDrawBoxAA(float x1, float y1, float x2, float y2, KitColor color, int fill, float thickness) {
  if (!Finite({x1, y1, x2, y2, thickness})) return -1;
  double l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
  double lw = thickness > 0 ? thickness : 1.0;
  // A stroke reaches half its width beyond the outline, also at the mitred right-angle corners, so
  // padding by the full width covers it.
  Rect box = BoundsOf({l, r}, {t, b}, fill ? 0.0 : lw);
  // The callback captures locals by reference, here and in the shapes below, so it must not be
  // kept beyond this call.
  return SubmitShape(box, color, true, [&](cairo_t* cr) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    if (fill) {
      cairo_fill(cr);
    } else {
      cairo_set_line_width(cr, lw);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr);
    }
  });
}

int KitDrawLine(int x1, int y1, int x2, int y2, KitColor color, int thickness) {
  int th = std::max(1, thickness);
  // Thin level and upright lines become rectangles with crisp edges. The larger end is left out
  // whichever way the line runs: x from 2 to 6, or 6 to 2, covers columns 2 to 5, and a line of no
  // length draws nothing.
  if (y1 == y2 && th == 1) return x1 == x2 ? 0 : SubmitRect(Rect{std::min(x1, x2), y1, std::abs(x2 - x1), 1}, color);
  if (x1 == x2 && th == 1) return SubmitRect(Rect{x1, std::min(y1, y2), 1, std::abs(y2 - y1)}, color);
  Rect box = BoundsOf({double(x1), double(x2)}, {double(y1), double(y2)}, th + 1.0);
  return SubmitShape(box, color, false, [&](cairo_t* cr) {
    cairo_set_line_width(cr, th);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Half a pixel moves the line from the pixel corners, where cairo puts whole coordinates, to
    // the pixel centres.
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
    cairo_stroke(cr);
  });
}

int KitDrawQuadrangleAA(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, KitColor color, int fill, float thickness) {
  if (!Finite({x1, y1, x2, y2, x3, y3, x4, y4, thickness})) return -1;
  double lw = thickness > 0 ? thickness : 1.0;
  Rect box = BoundsOf({x1, x2, x3, x4}, {y1, y2, y3, y4}, fill ? 0.0 : lw * 2);
  // The corners are joined in the order given and closed back to the first, so they must run
  // around the outline; swapping the last two gives a crossed shape.
  return SubmitShape(box, color, true, [&](cairo_t* cr) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_line_to(cr, x3, y3);
    cairo_line_to(cr, x4, y4);
    cairo_close_path(cr);
    if (fill) {
      cairo_fill(cr);
    } else {
      cairo_set_line_width(cr, lw);
      cairo_stroke(cr);
    }
  });
}

// `posnum` (the number of segments) is not needed: the circle is drawn exactly.
int KitDrawCircleAA(float x, float y, float r, int posnum, KitColor color, int fill, float thickness) {
  if (!Finite({x, y, r, thickness})) return -1;
  if (r <= 0) return 0;
  double lw = thickness > 0 ? thickness : 1.0;
  // The outline is centred on the radius, so it ends at r + lw / 2, inside this padding.
  Rect box = BoundsOf({x - r, x + r}, {y - r, y + r}, fill ? 0.0 : lw);
  return SubmitShape(box, color, true, [&](cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    if (fill) {
      cairo_fill(cr);
    } else {
      cairo_set_line_width(cr, lw);
      cairo_stroke(cr);
    }
  });
}

// ---- Movies ---------------------------------------------------------------------------

int KitPlayMovie(KitHandle movie, int playType, int sysPlay) {
  auto m = MovieOf(movie);
  return m ? m->Play(playType) : -1;
}
int KitPauseMovie(KitHandle movie) {
  auto m = MovieOf(movie);
  return m ? m->Pause() : -1;
}
int KitSeekMovie(KitHandle movie, int ms) {
  auto m = MovieOf(movie);
  return m ? m->Seek(ms) : -1;
}
int KitTellMovie(KitHandle movie) {
  auto m = MovieOf(movie);
  return m ? m->Tell() : -1;
}
int KitGetMovieState(KitHandle movie) {
  auto m = MovieOf(movie);
  return m ? m->State() : -1;
}
int KitSetMovieSpeed(KitHandle movie, double speed) {
  auto m = MovieOf(movie);
  return m ? m->SetSpeed(speed) : -1;
}
int KitSetMovieVolume(int volume, KitHandle movie) {
  auto m = MovieOf(movie);
  return m ? m->SetVolume(volume) : -1;
}

// ---- Inspection -------------------------------------------------------------------------

uint32_t KitGetPixel(KitHandle image, int x, int y) {
  std::shared_ptr<Image> img = GetImage(image);
  if (!img) return 0;
  // The movie is brought up to date first, so the rectangle and the pixel are both taken from the
  // store as it stands afterwards.
  if (img->movie) img->movie->Update();
  Rect r;
  // A pending image or a point outside it gives 0, the same value as a fully transparent pixel, so
  // callers cannot tell these apart.
  if (!img->Resolve(&r) || x < 0 || y < 0 || x >= r.w || y >= r.h) return 0;
  FlushIfTarget(img->store->memory.get());
  // `x` and `y` count from the image's own corner, so a cell adds its place in the sheet. The
  // value is returned as stored, with colour premultiplied by alpha.
  return img->store->memory->row(r.y + y)[r.x + x];
}

int KitSaveImagePng(KitHandle image, const char* path) {
  std::shared_ptr<Image> img = GetImage(image);
  Rect r;
  if (!path || !img || !img->Resolve(&r)) return -1;
  FlushIfTarget(img->store->memory.get());
  const PixelMemory& m = *img->store->memory;
  std::string png;
  // Starts at the image's first pixel but steps by the stride of the whole memory, so a cell or
  // derived image is saved alone, without the rest of its sheet.
  if (!EncodePng(m.row(r.y) + r.x, r.w, r.h, m.stride, img->store->opaque, &png)) return -1;
  return WriteHostFile(KitHostPath(path), png) ? 0 : -1;
}
