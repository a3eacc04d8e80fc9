// Text drawing and measuring, font registration and the default font.
//
// Fonts made while the premultiplied-glyph flag is set draw exactly like the
// others: glyphs always reach the compositor premultiplied, and blend modes 1
// and 17 treat such a source alike. The flag is kept per font and queryable.
//
// A face name that no registered font has falls back to the default face
// (with a log line) instead of failing: the game never checks for -1 and
// would otherwise show no text at all.
#include "kit/KitFont.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/font/Cp932Decoder.h"
#include "kit/font/FontLibrary.h"
#include "kit/font/FontRegistry.h"
#include "kit/font/TextLayout.h"
#include "kit/internal/Gfx.h"
#include "kit/internal/Subsystems.h"

namespace kit::font {
namespace {

constexpr int kMaxFontSize = 512;
constexpr int kMaxEdgeSize = 32;
// Kept text images per font; one image larger than a quarter of it is not kept.
constexpr size_t kTextBudget = 4u << 20;

// State shared by the calls below. The mutex is not recursive, so code that holds it must not call
// Invalidate, CurrentDefaults or DefaultFont, which take it themselves.
struct Globals {
  std::mutex mutex;
  FontSettings defaults;  // size 16, thickness 6, 256 levels, edge 1
  bool premulFlag = false;
  uint64_t generation = 1;  // bumped when the default font must be made again
  uint64_t defaultGeneration = 0;
  std::shared_ptr<Font> defaultFont;
};

Globals& G() {
  static Globals* g = new Globals();
  return *g;
}

void Invalidate() {
  std::lock_guard<std::mutex> lock(G().mutex);
  ++G().generation;
}

// Compares generations, so a change of settings costs nothing until the default font is next
// needed. The mutex stays held while the face is opened, which keeps two threads from each making
// one.
std::shared_ptr<Font> DefaultFont() {
  Globals& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.defaultFont && g.defaultGeneration == g.generation) return g.defaultFont;
  FontSettings s = g.defaults;
  FaceSource src;
  auto font = std::make_shared<Font>();
  // A failure is stored as null, which the test above does not accept as a kept font, so the next
  // call tries again.
  if (!DefaultFace(&src) || !font->OpenFace(src, s)) font = nullptr;
  g.defaultFont = font;
  g.defaultGeneration = g.generation;
  return font;
}

// Registering and removing both pass their path through here, so a file added as fonts\a.ttf can
// be removed as fonts/a.ttf. Letter case is kept.
std::string Normalise(const char* path) {
  std::string key = path ? path : "";
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string VFormat(const char* format, va_list args) {
  if (!format) return {};
  // The first pass uses up its argument list, so it works on a copy and leaves args whole for the
  // second pass.
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n < 0) return {};
  // A result of 511 characters still fits with its NUL; one of 512 is formatted again into 513
  // bytes and the extra byte is cut off.
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(n);
  return out;
}

int Draw(int x, int y, const char* text, size_t length, KitColor color, KitHandle handle,
         KitColor edgeColor) {
  if (handle == 0 || handle == -1) return -1;
  auto font = Resolve(handle);
  if (!font) return -1;
  if (!text) return 0;
  std::lock_guard<std::recursive_mutex> lock(font->mutex);
  // Most texts are drawn again frame after frame: the image made the first
  // time is drawn as it is.
  thread_local std::string key;
  // The key is the text up to its first NUL, where LayOut stops too, followed by both colours. The
  // colours have a fixed size at the end, so different texts cannot run into the same key.
  key.assign(text, strnlen(text, length));
  key.append(reinterpret_cast<const char*>(&color), sizeof(color));
  key.append(reinterpret_cast<const char*>(&edgeColor), sizeof(edgeColor));
  auto kept = font->texts.find(key);
  // A new image may lose every other holder while its draw waits (too big to
  // keep, forgotten, its font deleted): the draw tells the compositor so.
  bool made = kept == font->texts.end();
  if (made) {
    thread_local TextLayout layout;
    LayOut(*font, handle, text, length, &layout);
    TextImage image = RenderLayout(layout, color, edgeColor);
    size_t bytes = image.pixels ? kit::gfx::KeptBytes(*image.pixels) : 0;
    // With a budget of 4 MiB the limit is 1 MiB. A larger image is drawn once and not stored, so
    // it cannot push out the others.
    if (bytes > kTextBudget / 4) {
      kit::gfx::CompositeKept(image.pixels, x + image.left, y + image.top, true);
      return 0;
    }
    // The font's kept images are given up together when the new one would go over the budget. This
    // can invalidate the iterator from the lookup, which is why it is set again from emplace
    // below.
    if (font->textBytes + bytes > kTextBudget) font->ForgetTexts();
    font->textBytes += bytes + key.size();
    kept = font->texts.emplace(key, std::move(image)).first;
  }
  const TextImage& image = kept->second;
  kit::gfx::CompositeKept(image.pixels, x + image.left, y + image.top, made);
  return 0;
}

int Width(const char* text, size_t length, KitHandle handle) {
  if (handle == 0 || handle == -1) return -1;
  auto font = Resolve(handle);
  if (!font) return -1;
  if (!text) return 0;
  std::lock_guard<std::recursive_mutex> lock(font->mutex);
  thread_local TextLayout layout;
  LayOut(*font, handle, text, length, &layout);
  return layout.width;
}

// A negative length means the whole string. Otherwise the text's own end limits it: for "abc", 10
// gives 3 and 2 gives 2.
size_t Length(const char* text, int length) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  return length < 0 ? n : std::min(n, static_cast<size_t>(length));
}

}  // namespace

FontSettings CurrentDefaults() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().defaults;
}

std::shared_ptr<Font> Resolve(KitHandle handle) {
  if (handle == kKitDefaultFont) return DefaultFont();
  if (handle <= 0) return nullptr;
  auto font = kit::Get<Font>(handle, KIT_HANDLE_FONT);
  if (!font || font->pendingLoads.load() > 0 || font->loadFailed.load()) return nullptr;
  return font;
}

// Tries the named face first and then the default one. A null or empty name goes to the default
// without a log line; a face that is found but does not open ends there too, with the same line as
// an unknown name.
std::shared_ptr<Font> MakeFaceFont(const char* cp932Face, const FontSettings& settings) {
  auto font = std::make_shared<Font>();
  FaceSource src;
  bool named = cp932Face && *cp932Face;
  if (named && FindFace(Cp932ToCodePoints(cp932Face, std::strlen(cp932Face)), &src) &&
      font->OpenFace(src, settings))
    return font;
  if (named) KitLogAddFormat("Font face not found, using the default face: %s", cp932Face);
  if (DefaultFace(&src) && font->OpenFace(src, settings)) return font;
  KitLogAddFormat("No font face can be opened");
  return nullptr;
}

bool Init() { return Library() != nullptr; }

void Shutdown() {
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().defaultFont = nullptr;
    ++G().generation;
  }
  ResetLibrary();
}

}  // namespace kit::font

using kit::font::G;

int KitAddFontResource(const char* path) {
  if (!path || !*path) return 0;
  std::string bytes;
  if (!KitFileReadAll(path, bytes)) return 0;
  int faces = kit::font::RegisterFontFile(
      kit::font::Normalise(path), std::make_shared<const std::string>(std::move(bytes)));
  if (faces > 0) kit::font::Invalidate();
  return faces;
}

int KitRemoveFontResource(const char* path) {
  if (!path) return 0;
  bool removed = kit::font::UnregisterFontFile(kit::font::Normalise(path));
  if (removed) kit::font::Invalidate();
  return removed ? 1 : 0;
}

// The index is rebuilt first: a default font made by another thread between the two calls would
// otherwise count as current though it was chosen before the refresh.
int KitBroadcastFontChange() {
  kit::font::RefreshFaceIndex();
  kit::font::Invalidate();
  return 0;
}

// A negative thickness, type or edge and a size of 0 or less take the current defaults, while
// charSet and italic come from the call. Too large values are cut: size 600 becomes 512, thickness
// 12 becomes 9, edge 40 becomes 32.
KitHandle KitCreateFont(const char* face, int size, int thick, int fontType, int charSet,
                        int edgeSize, int italic, KitHandle handle) {
  kit::font::FontSettings s = kit::font::CurrentDefaults();
  if (size > 0) s.size = std::min(size, kit::font::kMaxFontSize);
  if (thick >= 0) s.thick = std::min(thick, 9);
  if (fontType >= 0) s.fontType = fontType;
  s.charSet = charSet;
  if (edgeSize >= 0) s.edgeSize = std::min(edgeSize, kit::font::kMaxEdgeSize);
  s.italic = italic ? 1 : 0;
  auto font = kit::font::MakeFaceFont(face, s);
  if (!font) return -1;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    font->premulAlpha = G().premulFlag;
  }
  // The new font is ready before the old one is replaced, so a failure above leaves the handle's
  // font in place. When the handle is not a font, or replacing fails, the font gets a new handle.
  if (handle > 0 && kit::TypeOf(handle) == KIT_HANDLE_FONT && kit::ReplaceObject(handle, font))
    return handle;
  return kit::AddObject(KIT_HANDLE_FONT, font);
}

int KitSetFontPremulAlphaFlag(int flag) {
  std::lock_guard<std::mutex> lock(G().mutex);
  G().premulFlag = flag != 0;
  return 0;
}

int KitGetFontPremulAlphaFlag() {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().premulFlag ? 1 : 0;
}

// The inner block gives up the mutex before Invalidate takes it again. The new size applies to the
// default font and to fonts created later; fonts behind existing handles are not touched.
int KitSetFontSize(int size) {
  if (size <= 0) return -1;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().defaults.size = std::min(size, kit::font::kMaxFontSize);
  }
  kit::font::Invalidate();
  return 0;
}

int KitSetFontThickness(int thick) {
  if (thick < 0) return -1;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().defaults.thick = std::min(thick, 9);
  }
  kit::font::Invalidate();
  return 0;
}

int KitChangeFontType(int fontType) {
  if (fontType < 0) return -1;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().defaults.fontType = fontType;
  }
  kit::font::Invalidate();
  return 0;
}

int KitDrawStringToFont(int x, int y, const char* text, KitColor color, KitHandle font,
                        KitColor edgeColor) {
  return kit::font::Draw(x, y, text, kit::font::Length(text, -1), color, font, edgeColor);
}

int KitDrawFormatStringToFont(int x, int y, KitColor color, KitHandle font, const char* format,
                              ...) {
  va_list args;
  va_start(args, format);
  std::string text = kit::font::VFormat(format, args);
  va_end(args);
  return kit::font::Draw(x, y, text.c_str(), text.size(), color, font, 0);
}

int KitDrawString(int x, int y, const char* text, KitColor color, KitColor edgeColor) {
  return kit::font::Draw(x, y, text, kit::font::Length(text, -1), color, kKitDefaultFont,
                         edgeColor);
}

int KitGetStringWidthToFont(const char* text, int length, KitHandle font) {
  return kit::font::Width(text, kit::font::Length(text, length), font);
}

int KitGetFormatStringWidthToFont(KitHandle font, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = kit::font::VFormat(format, args);
  va_end(args);
  return kit::font::Width(text.c_str(), text.size(), font);
}

int KitGetStringWidth(const char* text, int length) {
  return kit::font::Width(text, kit::font::Length(text, length), kKitDefaultFont);
}

int KitGetFontSize(KitHandle font) {
  auto f = kit::font::Resolve(font);
  if (!f) return -1;
  std::lock_guard<std::recursive_mutex> lock(f->mutex);
  return f->settings.size;
}

// This is also the distance LayOut moves down per line feed: a line height of 20 with an edge of 1
// gives 22.
int KitGetFontLineHeight(KitHandle font) {
  auto f = kit::font::Resolve(font);
  if (!f) return -1;
  std::lock_guard<std::recursive_mutex> lock(f->mutex);
  return f->lineHeight + 2 * f->EdgeSize();
}
