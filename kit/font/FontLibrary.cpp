/*
 * Keeps the process-wide FreeType library and the index of registered font files, and finds a face
 * by name or by default. RegisterFontFile parses a file and decodes the names of its scalable
 * faces; FindFace later compares a folded name with them. DefaultFace looks among system files
 * first and then falls back to registered faces. Results are FaceSource values that share
 * ownership of the file bytes, so removing a registration does not pull them from under an open
 * font. One mutex guards the index and another guards FreeType calls; the two are never held
 * together here.
 */
#include "kit/font/FontLibrary.h"

#include <iconv.h>

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kit/font/Cp932Decoder.h"

namespace kit::font {
namespace {

// Faces tried, in order, for the default font. Debian's Japanese gothic faces
// first: the game's own texts are Japanese.
struct SystemFace {
  const char* path;
  int index;
};
constexpr SystemFace kDefaultFaces[] = {
    {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", 0},
    {"/usr/share/fonts/truetype/fonts-japanese-gothic.ttf", 0},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},  // face 0 is the JP one
    {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0},
    {"/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
};

struct RegisteredFace {
  std::shared_ptr<const std::string> bytes;
  int index = 0;
  int styleRank = 0;  // 0 regular; bold and italic add 1 each
  std::vector<std::u32string> names;  // case-folded
  std::string fileKey;
  std::string label;
};

// One entry per registered key; its faces are found in State::faces through the same fileKey.
struct RegisteredFile {
  std::string key;
  std::shared_ptr<const std::string> bytes;
  int faceCount = 0;
};

struct State {
  std::mutex mutex;  // registrations and the index
  std::vector<RegisteredFile> files;
  std::vector<RegisteredFace> faces;
  bool defaultLooked = false;
  FaceSource systemDefault;
  bool haveSystemDefault = false;
};

// Created on first use and never destroyed, so it can still be used while other static objects are
// torn down at exit.
State& St() {
  static State* s = new State();
  return *s;
}

std::mutex& LibMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

FT_Library& Lib() {
  static FT_Library lib = nullptr;
  return lib;
}

// Folds ASCII letters only; full-width and accented letters must match exactly.
char32_t Fold(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

std::u32string FoldName(std::u32string s) {
  for (auto& c : s) c = Fold(c);
  // Trailing spaces and NULs are padding in some name tables.
  while (!s.empty() && (s.back() == U' ' || s.back() == 0)) s.pop_back();
  return s;
}

std::u32string FromUtf16Be(const FT_Byte* p, size_t n) {
  std::u32string out;
  for (size_t i = 0; i + 1 < n; i += 2) {
    char32_t u = static_cast<char32_t>((p[i] << 8) | p[i + 1]);
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600. A surrogate without its partner is passed on unchanged, and an odd last byte is
    // ignored.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
      char32_t lo = static_cast<char32_t>((p[i + 2] << 8) | p[i + 3]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    out.push_back(u);
  }
  return out;
}

// Converts the whole input or nothing: on an unknown charset, a bad sequence or a truncated one,
// it returns false and leaves *out as it was. Empty input also returns false.
bool FromCharset(const char* charset, const FT_Byte* p, size_t n, std::u32string* out) {
  if (n == 0) return false;
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(reinterpret_cast<const char*>(p), n);
  // Room for one 4-byte code point per input byte, plus 8 bytes to spare.
  std::string buf(n * 4 + 8, '\0');
  char* inp = in.data();
  char* outp = buf.data();
  size_t inLeft = n, outLeft = buf.size();
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
  size_t bytes = buf.size() - outLeft;
  out->clear();
  for (size_t i = 0; i + 3 < bytes; i += 4) {
    auto b = reinterpret_cast<const unsigned char*>(buf.data() + i);
    out->push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)));
  }
  return !out->empty();
}

// Windows records in the legacy double-byte encodings store each character as a
// 16-bit unit; single-byte characters have a zero high byte.
std::string StripZeroBytes(const FT_Byte* p, size_t n) {
  std::string s;
  for (size_t i = 0; i + 1 < n; i += 2) {
    // The units 0041 8365 become the bytes 41 83 65, which is the plain double-byte text the
    // converters expect.
    if (p[i] != 0) s.push_back(static_cast<char>(p[i]));
    s.push_back(static_cast<char>(p[i + 1]));
  }
  return s;
}

// Names are folded here just as FindFace folds its argument, so the two can be compared directly.
// Empty names and repeats are dropped.
void AddName(std::vector<std::u32string>* names, std::u32string name) {
  name = FoldName(std::move(name));
  if (name.empty()) return;
  for (const auto& n : *names)
    if (n == name) return;
  names->push_back(std::move(name));
}

// Returns null for an encoding that is not handled, and DecodeRecord then skips it.
const char* MacCharset(int encoding) {
  switch (encoding) {
    case TT_MAC_ID_ROMAN: return "MACINTOSH";
    case TT_MAC_ID_JAPANESE: return "SHIFT_JIS";
    case TT_MAC_ID_TRADITIONAL_CHINESE: return "BIG5";
    case TT_MAC_ID_KOREAN: return "EUC-KR";
    case TT_MAC_ID_SIMPLIFIED_CHINESE: return "GB2312";
    default: return nullptr;
  }
}

const char* MacLanguageCharset(int language) {
  switch (language) {
    case TT_MAC_LANGID_JAPANESE: return "SHIFT_JIS";
    case TT_MAC_LANGID_CHINESE_TRADITIONAL: return "BIG5";
    case TT_MAC_LANGID_KOREAN: return "EUC-KR";
    case TT_MAC_LANGID_CHINESE_SIMPLIFIED: return "GB2312";
    default: return nullptr;
  }
}

// Picks the decoder from the record's platform and encoding, and adds at most one name, or two for
// Macintosh records. Records of other platforms, or ones that fail to convert, add nothing.
void DecodeRecord(const FT_SfntName& rec, std::vector<std::u32string>* names) {
  const FT_Byte* p = rec.string;
  size_t n = rec.string_len;
  std::u32string s;
  switch (rec.platform_id) {
    case TT_PLATFORM_APPLE_UNICODE:
      AddName(names, FromUtf16Be(p, n));
      break;
    case TT_PLATFORM_MICROSOFT:
      switch (rec.encoding_id) {
        case TT_MS_ID_SJIS: {
          std::string b = StripZeroBytes(p, n);
          AddName(names, Cp932ToCodePoints(b.data(), b.size()));
          break;
        }
        case TT_MS_ID_PRC:
        case TT_MS_ID_BIG_5:
        case TT_MS_ID_WANSUNG:
        case TT_MS_ID_JOHAB: {
          // Indexed by the encoding id, from 3 for PRC to 6 for Johab, so a new case above also
          // needs its own slot here.
          static const char* kSets[] = {"", "", "", "GBK", "BIG5", "CP949", "JOHAB"};
          std::string b = StripZeroBytes(p, n);
          if (FromCharset(kSets[rec.encoding_id], reinterpret_cast<const FT_Byte*>(b.data()),
                          b.size(), &s))
            AddName(names, s);
          break;
        }
        default:
          AddName(names, FromUtf16Be(p, n));
          break;
      }
      break;
    case TT_PLATFORM_MACINTOSH: {
      // Japanese Mac records are often marked Roman though they hold Shift_JIS:
      // try the language's charset too and keep whatever converts.
      const char* sets[2] = {MacCharset(rec.encoding_id), MacLanguageCharset(rec.language_id)};
      for (const char* set : sets) {
        if (!set) continue;
        // Shift_JIS goes through the CP932 table, which puts '?' for bad bytes instead of failing.
        // A Roman record in Japanese can thus yield two names; when both charsets are the same,
        // AddName drops the second.
        if (std::string(set) == "SHIFT_JIS") {
          AddName(names, Cp932ToCodePoints(reinterpret_cast<const char*>(p), n));
        } else if (FromCharset(set, p, n, &s)) {
          AddName(names, s);
        }
      }
      break;
    }
    default:
      break;
  }
}

std::u32string Utf8ToCodePoints(const char* s) {
  std::u32string out;
  if (!s) return out;
  // The result is not checked, because a failed conversion leaves out empty and AddName ignores
  // empty names.
  FromCharset("UTF-8", reinterpret_cast<const FT_Byte*>(s), std::char_traits<char>::length(s),
              &out);
  return out;
}

// Opens face `index` of the bytes (library lock held by the caller).
FT_Face OpenFace(const std::string& bytes, int index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), index, &face) != 0)
    return nullptr;
  return face;
}

std::shared_ptr<const std::string> ReadHostFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream ss;
  ss << in.rdbuf();
  auto bytes = std::make_shared<std::string>(ss.str());
  if (bytes->empty()) return nullptr;
  return bytes;
}

// Takes the library lock itself, so the caller must not hold it. Faces with only fixed-size
// bitmaps are refused, since fonts are opened at arbitrary sizes.
bool Usable(const std::shared_ptr<const std::string>& bytes, int index) {
  std::lock_guard<std::mutex> lock(LibMutex());
  FT_Face face = OpenFace(*bytes, index);
  if (!face) return false;
  bool ok = FT_IS_SCALABLE(face);
  FT_Done_Face(face);
  return ok;
}

}  // namespace

FT_Library Library() {
  FT_Library& lib = Lib();
  static std::once_flag once;
  // Initialisation is tried once; if it fails, each later call returns null as well.
  std::call_once(once, [&] {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  });
  return lib;
}

std::mutex& LibraryMutex() { return LibMutex(); }

std::vector<std::u32string> FaceNames(FT_Face face) {
  std::vector<std::u32string> names;
  FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName rec;
    if (FT_Get_Sfnt_Name(face, i, &rec) != 0) continue;
    if (rec.name_id != TT_NAME_ID_FONT_FAMILY && rec.name_id != TT_NAME_ID_FULL_NAME &&
        rec.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY && rec.name_id != TT_NAME_ID_WWS_FAMILY)
      continue;
    DecodeRecord(rec, &names);
  }
  if (face->family_name) AddName(&names, Utf8ToCodePoints(face->family_name));
  return names;
}

// Returns the number of usable faces, or 0 when the data is empty or holds none. Parsing happens
// without the index lock, and the index changes only once it has succeeded, so a bad new file
// leaves the faces already registered under that key in place.
int RegisterFontFile(const std::string& key, std::shared_ptr<const std::string> bytes) {
  if (!bytes || bytes->empty() || !Library()) return 0;
  State& s = St();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& f : s.files)
      if (f.key == key && *f.bytes == *bytes) return f.faceCount;  // registered again
  }
  std::vector<RegisteredFace> faces;
  {
    std::lock_guard<std::mutex> lock(LibMutex());
    // A negative index asks FreeType only to check the format and report how many faces the file
    // holds, which is more than one for collections.
    FT_Face probe = OpenFace(*bytes, -1);
    if (!probe) return 0;
    int count = static_cast<int>(probe->num_faces);
    FT_Done_Face(probe);
    for (int i = 0; i < count; ++i) {
      FT_Face face = OpenFace(*bytes, i);
      if (!face) continue;
      if (FT_IS_SCALABLE(face)) {
        RegisteredFace rf;
        rf.bytes = bytes;
        // The position within the file, which can differ from the position in faces when unusable
        // ones were skipped.
        rf.index = i;
        rf.styleRank = ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 1 : 0) +
                       ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0);
        rf.names = FaceNames(face);
        rf.label = face->family_name ? face->family_name : "?";
        faces.push_back(std::move(rf));
      }
      FT_Done_Face(face);
    }
  }
  if (faces.empty()) return 0;
  std::lock_guard<std::mutex> lock(s.mutex);
  int n = static_cast<int>(faces.size());
  // The same name with new bytes: the file changed since, so it replaces the old faces.
  std::erase_if(s.files, [&](const RegisteredFile& f) { return f.key == key; });
  std::erase_if(s.faces, [&](const RegisteredFace& f) { return f.fileKey == key; });
  for (auto& f : faces) {
    f.fileKey = key;
    s.faces.push_back(std::move(f));
  }
  s.files.push_back(RegisteredFile{key, bytes, n});
  return n;
}

// Returns false when the key was not registered.
bool UnregisterFontFile(const std::string& key) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mutex);
  size_t before = s.files.size();
  std::erase_if(s.files, [&](const RegisteredFile& f) { return f.key == key; });
  std::erase_if(s.faces, [&](const RegisteredFace& f) { return f.fileKey == key; });
  return s.files.size() != before;
}

// The remembered face is not dropped, but DefaultFace ignores it while this flag is false and
// searches again.
void RefreshFaceIndex() {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.defaultLooked = false;  // a newly installed system face may be found now
}

// Needs a full match after folding, not a part of the name. Leaves *out untouched when nothing
// matches.
bool FindFace(const std::u32string& name, FaceSource* out) {
  std::u32string wanted = FoldName(name);
  if (wanted.empty()) return false;
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mutex);
  const RegisteredFace* best = nullptr;
  for (const auto& f : s.faces) {
    bool match = false;
    for (const auto& n : f.names)
      if (n == wanted) match = true;
    // A family name usually matches several faces: with bold (1) registered before regular (0),
    // regular wins. On equal rank the face registered first stays.
    if (match && (!best || f.styleRank < best->styleRank)) best = &f;
  }
  if (!best) return false;
  out->bytes = best->bytes;
  out->index = best->index;
  out->label = best->fileKey + " (" + best->label + ")";
  return true;
}

// Only a system face that was found is remembered; after a search without one, the next call
// searches again. Files are read without the index lock, so registrations are not held up by the
// disk.
bool DefaultFace(FaceSource* out) {
  State& s = St();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.defaultLooked && s.haveSystemDefault) {
      *out = s.systemDefault;
      return true;
    }
  }
  FaceSource found;
  bool have = false;
  auto tryPath = [&](const char* path, int index) {
    // Once a face is found the remaining calls do nothing, so the order of the calls below is the
    // order of preference.
    if (have || !path || !*path) return;
    auto bytes = ReadHostFile(path);
    if (bytes && Usable(bytes, index)) {
      found = FaceSource{bytes, index, path};
      have = true;
    }
  };
  // A player without the Debian faces can name one.
  tryPath(std::getenv("LUMAVALE_DEFAULT_FONT"), 0);
  for (const auto& f : kDefaultFaces) tryPath(f.path, f.index);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.defaultLooked = true;
  s.haveSystemDefault = have;
  if (have) {
    s.systemDefault = found;
    *out = found;
    return true;
  }
  // No system face: the first registered one.
  if (s.faces.empty()) return false;
  // Not stored as the system default, so the choice follows later changes to the registrations.
  out->bytes = s.faces.front().bytes;
  out->index = s.faces.front().index;
  out->label = s.faces.front().label;
  return true;
}

// Clears the index and the remembered default but leaves the FreeType library running, since open
// fonts still depend on it.
void ResetLibrary() {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.files.clear();
  s.faces.clear();
  s.defaultLooked = false;
  s.haveSystemDefault = false;
  s.systemDefault = FaceSource{};
}

}  // namespace kit::font
