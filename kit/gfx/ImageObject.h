// The object behind every KIT_HANDLE_IMAGE handle: a loaded image, a cell of
// a sheet, a derived sub-image, a draw screen or a movie image.
#pragma once
#include <memory>

#include "kit/gfx/PixelStore.h"
#include "kit/internal/Handles.h"

namespace kit::gfx {

class Movie;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

Rect Intersect(const Rect& a, const Rect& b);

struct Image : kit::Object {
  std::shared_ptr<Store> store;
  // A whole image covers its store; otherwise `rect` is where it lies in the
  // store (clipped to the store once the pixels are known).
  bool whole = true;
  Rect rect;
  bool screen = false;      // made by KitMakeScreen (may be a draw target)
  bool backBuffer = false;
  std::shared_ptr<Movie> movie;  // movie images (and images derived from them)

  // Brightness-modulated copy kept for the next draw with the same settings.
  struct Tinted {
    std::shared_ptr<PixelMemory> memory;
    const PixelMemory* from = nullptr;
    uint64_t generation = 0;
    Rect rect;
    uint32_t key = 0;
  } tinted;

  ~Image() override;
  // The image's rectangle in its store; false while the pixels are pending
  // or when nothing of the rectangle lies in the store.
  bool Resolve(Rect* out) const;
};

std::shared_ptr<Image> GetImage(KitHandle handle);

}  // namespace kit::gfx
