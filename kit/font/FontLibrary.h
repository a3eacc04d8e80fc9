// The FreeType library and the faces the game registered, found by family name.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kit::font {

// A face that a font can be opened from: the font file's bytes and the face index.
struct FaceSource {
  std::shared_ptr<const std::string> bytes;
  int index = 0;
  std::string label;  // for the log (UTF-8 path and family)
};

// FreeType's library. Creating and destroying faces needs LibraryMutex();
// work on one face needs only that face's owner's lock.
FT_Library Library();
std::mutex& LibraryMutex();

// Registers every face of a font file (bytes read by the caller). Returns the
// number of faces, 0 when the bytes are not a font.
int RegisterFontFile(const std::string& key, std::shared_ptr<const std::string> bytes);
// Forgets a registered file. True when it was registered.
bool UnregisterFontFile(const std::string& key);
// Rebuilds the name index (after registrations changed).
void RefreshFaceIndex();

// The registered face whose name (family, typographic family or full name, in
// any language and platform of its name table) equals `name` (UTF-32, ASCII
// letters compared without case). Regular faces win over bold or italic ones.
bool FindFace(const std::u32string& name, FaceSource* out);
// The face used for fonts without a face name and for names that are not found.
bool DefaultFace(FaceSource* out);

// Every name of a face (tests and the log).
std::vector<std::u32string> FaceNames(FT_Face face);

// Forgets every registration (kit shut-down).
void ResetLibrary();

}  // namespace kit::font
