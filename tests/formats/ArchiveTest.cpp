// Archives made by our writer, read back from memory images: every stored
// form and option, name entries, file keys, lookups, streams and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/formats/Archive.h"
#include "kit/formats/ArchiveFile.h"
#include "kit/formats/ArchiveSearch.h"
#include "kit/formats/ByteOrder.h"
#include "kit/formats/Crc32.h"
#include "tools/formats/ArchiveWriter.h"

using namespace formats;
using Bytes = std::vector<uint8_t>;
using writer::ArchiveEntry;
using writer::StoredForm;

namespace {

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

Bytes Repeating(size_t n) {
  Bytes b(n);
  const char* text = "#BPM 150\r\n#WAV01 kick.wav\r\n#00111:01010101\r\n";
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(text[i % std::strlen(text)]);
  return b;
}

ArchiveEntry File(const std::string& name, Bytes data) {
  ArchiveEntry e;
  e.name = name;
  e.data = std::move(data);
  e.writeTime = 133000000000000000ull;
  return e;
}

ArchiveEntry Dir(const std::string& name, std::vector<ArchiveEntry> children) {
  ArchiveEntry e;
  e.name = name;
  e.directory = true;
  e.children = std::move(children);
  return e;
}

// 表 ends in the byte 0x5C, the code of "\\"; ｂ and Ｂ are full-width letters.
const std::string kHyou = "\x95\x5C";
const std::string kWideSmallB = "\x82\x82";
const std::string kWideB = "\x82\x61";

ArchiveEntry SampleTree() {
  return Dir("", {
      File("readme.txt", Repeating(1000)),
      Dir("data", {Dir("img", {File("a.png", Noise(5000, 1)), File("A.B.PNG", Noise(10, 2)),
                               File("big.bin", Repeating(300000))}),
                   File("empty.dat", {})}),
      Dir(kHyou + "sub", {File(kHyou + ".bms", Repeating(3000))}),
      File(kWideB + ".txt", Noise(50, 3)),
      File("hundred.bin", Noise(100, 4)),
  });
}

struct Opened {
  Bytes image;
  ArchiveState state;
};

std::unique_ptr<Opened> OpenImage(const Bytes& bytes, const char* key, bool copy = true,
                                  bool keepScrambled = false) {
  auto o = std::make_unique<Opened>();
  o->image = bytes;
  if (ArchiveOpenMemory(o->state, o->image.data(), static_cast<uint32_t>(o->image.size()), copy,
                        keepScrambled, key, u"test.kpd") != 0)
    return nullptr;
  return o;
}

bool ReadWhole(ArchiveState& a, const std::string& path, Bytes* out) {
  ArchiveFileStream s;
  if (ArchiveFileOpen(s, a, path, 0) != 0) return false;
  out->clear();
  uint8_t buf[777];
  while (true) {
    int64_t n = ArchiveFileRead(s, buf, sizeof buf);
    if (n < 0) {
      ArchiveFileClose(s);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), buf, buf + n);
  }
  EXPECT_EQ(ArchiveFileEof(s), -1);
  ArchiveFileClose(s);
  return true;
}

void ExpectTreeReads(ArchiveState& a, const ArchiveEntry& dir, const std::string& prefix) {
  for (const ArchiveEntry& e : dir.children) {
    const std::string path = prefix + e.name;
    if (e.directory) {
      ExpectTreeReads(a, e, path + "\\");
      continue;
    }
    Bytes got;
    ASSERT_TRUE(ReadWhole(a, path, &got)) << path;
    EXPECT_EQ(got, e.data) << path;
  }
}

std::vector<std::string> List(ArchiveState& a, const std::string& pattern) {
  std::vector<std::string> names;
  KitFileInfoW info;
  auto search = ArchiveFindFirst(a, pattern, &info);
  if (!search) return names;
  do {
    std::string n;
    for (const char16_t* c = info.name; *c; ++c) n.push_back(static_cast<char>(*c));
    names.push_back(n);
  } while (ArchiveFindNext(*search, &info) == 0);
  return names;
}

}  // namespace

TEST(ArchiveRoundTrip, EveryStoredFormAndOption) {
  struct Case {
    StoredForm form;
    bool scramble;
    bool rawTables;
    uint8_t span;
  };
  const Case cases[] = {
      {StoredForm::kRaw, true, false, 255},      {StoredForm::kRaw, false, true, 255},
      {StoredForm::kLz, true, false, 255},       {StoredForm::kLz, false, false, 255},
      {StoredForm::kHuffman, true, false, 255},  {StoredForm::kHuffman, true, true, 1},
      {StoredForm::kHuffman, false, false, 2},   {StoredForm::kLzHuffman, true, false, 255},
      {StoredForm::kLzHuffman, true, false, 1},  {StoredForm::kAuto, true, false, 1},
  };
  const ArchiveEntry tree = SampleTree();
  for (const Case& c : cases) {
    for (const char* key : {"13090", "", "a-longer-key-string-of-the-game"}) {
      writer::ArchiveWriterOptions o;
      o.defaultForm = c.form;
      o.scramble = c.scramble;
      o.rawTables = c.rawTables;
      o.huffmanSpan = c.span;
      o.keyString = key;
      SCOPED_TRACE(testing::Message() << int(c.form) << " scramble " << c.scramble << " raw "
                                      << c.rawTables << " span " << int(c.span) << " key " << key);
      Bytes bytes = writer::WriteArchive(tree, o);
      for (bool copy : {true, false}) {
        for (bool keep : {false, true}) {
          auto a = OpenImage(bytes, key, copy, keep);
          ASSERT_TRUE(a);
          ExpectTreeReads(a->state, tree, "");
          ArchiveClose(a->state);
          EXPECT_EQ(a->image, bytes) << "image given back unchanged";
        }
      }
      if (c.scramble && !c.rawTables) {
        // Another key string unscrambles the packed tables into nonsense: refused.
        EXPECT_FALSE(OpenImage(bytes, "wrong-key"));
      } else {
        EXPECT_TRUE(OpenImage(bytes, "wrong-key")) << "unscrambled archives ignore the key";
      }
    }
  }
}

TEST(ArchiveRoundTrip, DefaultKeyStringAndUnscrambledArchives) {
  const ArchiveEntry tree = SampleTree();
  writer::ArchiveWriterOptions o;  // no key: the default key string
  auto a = OpenImage(writer::WriteArchive(tree, o), nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state.keyString, ArchiveDefaultKeyString());
  ExpectTreeReads(a->state, tree, "");
  o.scramble = false;
  Bytes plain = writer::WriteArchive(tree, o);
  for (const char* key : {"x", "13090", static_cast<const char*>(nullptr)}) {
    auto b = OpenImage(plain, key);
    ASSERT_TRUE(b);
    ExpectTreeReads(b->state, tree, "");
    EXPECT_EQ(ArchiveDecodeDirInMemory(b->state, kArchiveRoot), -1);
  }
}

TEST(ArchiveTables, NameEntriesCarryWordsParityAndBothForms) {
  const ArchiveEntry tree = Dir("", {File("abcd", {1}), File("Ab.c", {2}), File("xyz12", {3})});
  writer::ArchiveWriterOptions o;
  o.scramble = false;
  o.rawTables = true;
  auto a = OpenImage(writer::WriteArchive(tree, o), nullptr);
  ASSERT_TRUE(a);
  struct Want {
    const char* path;
    uint32_t w;
    const char* search;
    const char* original;
  };
  const Want wants[] = {{"ABCD", 2, "ABCD", "abcd"}, {"ab.C", 2, "AB.C", "Ab.c"},
                        {"xyz12", 2, "XYZ12", "xyz12"}};
  for (const Want& w : wants) {
    auto f = ArchiveFindFileRecord(a->state, w.path);
    ASSERT_TRUE(f) << w.path;
    ArchiveNameView n;
    ASSERT_TRUE(ArchiveNameAt(a->state, f->record.nameOffset, &n));
    EXPECT_EQ(n.w, w.w);
    uint16_t parity = 0;
    for (const char* c = w.search; *c; ++c) parity = static_cast<uint16_t>(parity + *c);
    EXPECT_EQ(n.parity, parity);
    Bytes search(n.search, n.search + 4 * n.w), original(n.original, n.original + 4 * n.w);
    Bytes wantSearch(4 * w.w, 0), wantOriginal(4 * w.w, 0);
    std::memcpy(wantSearch.data(), w.search, std::strlen(w.search));
    std::memcpy(wantOriginal.data(), w.original, std::strlen(w.original));
    EXPECT_EQ(search, wantSearch) << w.path;
    EXPECT_EQ(original, wantOriginal) << w.path;
  }
  // Lookup forms follow the same rule.
  ArchiveSearchName s = ArchiveMakeSearchName(932, reinterpret_cast<const uint8_t*>("abcd\\x"), 6);
  EXPECT_EQ(s.w, 2u);
  EXPECT_EQ(s.consumed, 4u);
  EXPECT_EQ(s.parity, 'A' + 'B' + 'C' + 'D');
}

TEST(ArchiveKeys, PerFileKeyStringsRunFromTheFileOutward) {
  const ArchiveEntry tree = SampleTree();
  for (const char* key : {"13090", ""}) {
    writer::ArchiveWriterOptions o;
    o.keyString = key;
    auto a = OpenImage(writer::WriteArchive(tree, o), key);
    ASSERT_TRUE(a);
    struct Want {
      const char* path;
      std::string keyString;
    };
    const Want wants[] = {
        {"data\\img\\a.png", std::string(key) + "A.PNGIMGDATA"},
        {"readme.txt", std::string(key) + "README.TXT"},
        {"DATA/EMPTY.DAT", std::string(key) + "EMPTY.DATDATA"},
    };
    for (const Want& w : wants) {
      auto f = ArchiveFindFileRecord(a->state, w.path);
      ASSERT_TRUE(f) << w.path;
      EXPECT_EQ(ArchiveMakeFileKeyString(a->state, f->directory, f->record), w.keyString);
    }
  }
}

TEST(ArchiveLayout, HuffmanSplitStartsOneByteAfterTwiceTheSpan) {
  for (size_t size : {size_t{2048}, size_t{2049}, size_t{9000}}) {
    Bytes data = Noise(size, static_cast<uint32_t>(size));
    for (size_t i = 0; i < size; i += 3) data[i] = 'e';
    const ArchiveEntry tree = Dir("", {File("f.bin", data)});
    writer::ArchiveWriterOptions o;
    o.defaultForm = StoredForm::kHuffman;
    o.huffmanSpan = 1;
    auto a = OpenImage(writer::WriteArchive(tree, o), nullptr);
    ASSERT_TRUE(a);
    auto f = ArchiveFindFileRecord(a->state, "f.bin");
    ASSERT_TRUE(f);
    ArchiveStoredExtent e;
    ASSERT_TRUE(ArchiveStoredExtentOf(a->state, f->record, &e));
    EXPECT_EQ(e.half, size > 2048 ? 1024u : 0u) << size;
    EXPECT_EQ(e.length, size > 2048 ? f->record.huffmanSize + size - 2048 : f->record.huffmanSize);
    Bytes got;
    ASSERT_TRUE(ReadWhole(a->state, "f.bin", &got));
    EXPECT_EQ(got, data);
  }
}

TEST(ArchiveLayout, SpanZeroStoresTheWholeStreamAfterAnEmptyHuffmanPart) {
  // No byte is kept at either end: the Huffman stream codes nothing and all of T follows it.
  const Bytes data = Repeating(5000);
  for (StoredForm form : {StoredForm::kHuffman, StoredForm::kLzHuffman}) {
    const ArchiveEntry tree = Dir("", {Dir("d", {File("f.bin", data)})});
    writer::ArchiveWriterOptions o;
    o.defaultForm = form;
    o.huffmanSpan = 0;
    for (bool keep : {false, true}) {
      auto a = OpenImage(writer::WriteArchive(tree, o), nullptr, false, keep);
      ASSERT_TRUE(a);
      auto f = ArchiveFindFileRecord(a->state, "d\\f.bin");
      ASSERT_TRUE(f);
      ArchiveStoredExtent e;
      ASSERT_TRUE(ArchiveStoredExtentOf(a->state, f->record, &e));
      EXPECT_TRUE(e.split);
      EXPECT_EQ(e.length, f->record.huffmanSize + e.coded);
      Bytes got;
      ASSERT_TRUE(ReadWhole(a->state, "d\\f.bin", &got)) << int(form) << keep;
      EXPECT_EQ(got, data);
    }
  }
}

namespace {

void Put(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The key of a key string worked out from its even and odd bytes, apart from ArchiveMakeKey.
ArchiveKey HandKey(const std::string& s) {
  std::string even, odd;
  for (size_t i = 0; i < s.size(); ++i) (i % 2 ? odd : even) += s[i];
  const uint32_t e = Crc32(even.data(), even.size()), o = Crc32(odd.data(), odd.size());
  ArchiveKey k;
  for (int i = 0; i < 4; ++i) k.bytes[i] = static_cast<uint8_t>(e >> (8 * i));
  for (int i = 0; i < 3; ++i) k.bytes[4 + i] = static_cast<uint8_t>(o >> (8 * i));
  return k;
}

}  // namespace

TEST(ArchiveLayout, HandBuiltArchiveIsRead) {
  // Root: "Sub" (a folder holding "a.Txt", stored as it is) and "b" (the LZ stream of
  // "abcabcabca"). Tables stored uncompressed; everything scrambled with "KEY1234".
  const std::string key = "KEY1234";
  const std::string text = "hello, archive";
  const Bytes lz = {0x0A, 0, 0, 0, 0x0F, 0, 0, 0, 0xFF, 'a', 'b', 'c', 0xFF, 0x18, 0x02};
  Bytes tables(408, 0);
  // Names: root at 0, "Sub" at 12, "a.Txt" at 24 (W = 2), "b" at 44.
  Put(tables, 12, 1, 2);
  Put(tables, 14, 'S' + 'U' + 'B', 2);
  std::memcpy(&tables[16], "SUB", 3);
  std::memcpy(&tables[20], "Sub", 3);
  Put(tables, 0, 1, 2);
  Put(tables, 24, 2, 2);
  Put(tables, 26, 'A' + '.' + 'T' + 'X' + 'T', 2);
  std::memcpy(&tables[28], "A.TXT", 5);
  std::memcpy(&tables[36], "a.Txt", 5);
  Put(tables, 44, 1, 2);
  Put(tables, 46, 'B', 2);
  tables[48] = 'B';
  tables[52] = 'b';
  // File table at 56: root, Sub, b, a.Txt.
  auto record = [&](size_t i, uint64_t name, uint64_t attr, uint64_t data, uint64_t size,
                    uint64_t lzSize) {
    const size_t at = 56 + 72 * i;
    Put(tables, at, name, 8);
    Put(tables, at + 8, attr, 8);
    Put(tables, at + 40, data, 8);
    Put(tables, at + 48, size, 8);
    Put(tables, at + 56, lzSize, 8);
    Put(tables, at + 64, kArchiveNone, 8);
  };
  record(0, 0, 16, 0, 0, kArchiveNone);
  record(1, 12, 16, 32, 0, kArchiveNone);
  record(2, 44, 32, 14, 10, 15);
  record(3, 24, 32, 0, 14, kArchiveNone);
  // Directory table at 344: root (entries at 72, 144), Sub (entry at 216).
  Put(tables, 344 + 8, kArchiveNone, 8);
  Put(tables, 344 + 16, 2, 8);
  Put(tables, 344 + 24, 72, 8);
  Put(tables, 376, 72, 8);
  Put(tables, 376 + 8, 0, 8);
  Put(tables, 376 + 16, 1, 8);
  Put(tables, 376 + 24, 216, 8);

  Bytes image(64, 0);
  Put(image, 0, 0x5844, 2);
  Put(image, 2, 8, 2);
  Put(image, 4, tables.size(), 4);
  Put(image, 8, 64, 8);
  Put(image, 16, 64 + 14 + 15, 8);
  Put(image, 24, 56, 8);
  Put(image, 32, 344, 8);
  Put(image, 40, 932, 4);
  Put(image, 44, 2, 4);  // tables uncompressed
  image[48] = 255;
  // A file's byte k is scrambled with its own key at S + k; the tables from 0.
  const ArchiveKey subKey = HandKey(key + "A.TXT" + "SUB");
  for (size_t k = 0; k < text.size(); ++k)
    image.push_back(static_cast<uint8_t>(text[k]) ^ subKey.bytes[(14 + k) % 7]);
  const ArchiveKey rootKey = HandKey(key + "B");
  for (size_t k = 0; k < lz.size(); ++k) image.push_back(lz[k] ^ rootKey.bytes[(10 + k) % 7]);
  const ArchiveKey tablesKey = HandKey(key);
  for (size_t k = 0; k < tables.size(); ++k) image.push_back(tables[k] ^ tablesKey.bytes[k % 7]);

  for (bool copy : {true, false}) {
    auto a = OpenImage(image, key.c_str(), copy);
    ASSERT_TRUE(a);
    Bytes got;
    ASSERT_TRUE(ReadWhole(a->state, "sub\\A.TXT", &got));
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
    ASSERT_TRUE(ReadWhole(a->state, "B", &got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "abcabcabca");
    uint32_t position = 0, size = 0;
    EXPECT_EQ(ArchiveGetFileSize(a->state, 932, "b", &position, &size), 0);
    EXPECT_EQ(position, 78u);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(List(a->state, "SUB\\*"), (std::vector<std::string>{"a.Txt", ".", ".."}));
    ArchiveClose(a->state);
    EXPECT_EQ(a->image, image);
  }
}

TEST(ArchiveLookup, NamesPathsAndCase) {
  const ArchiveEntry tree = SampleTree();
  auto a = OpenImage(writer::WriteArchive(tree, {}), nullptr);
  ASSERT_TRUE(a);
  ArchiveState& s = a->state;
  const std::pair<std::string, bool> cases[] = {
      {"data\\img\\a.png", true},
      {"DATA/Img/A.PNG", true},
      {"/data/img/a.png", true},          // a leading separator starts at the root
      {"data\\\\img\\a.png", false},      // an empty component goes back to the root
      {"data\\img", false},               // a directory is no file
      {"data\\img\\", false},
      {"readme.txt\\a.png", false},       // a file is no folder
      {"nothing\\a.png", false},
      {kHyou + "sub\\" + kHyou + ".bms", true},  // 0x5C inside a character is no separator
      {kHyou + "SUB/" + kHyou + ".BMS", true},
      {kWideB + ".TXT", true},
      {kWideSmallB + ".txt", false},      // full-width letters keep their case
  };
  for (const auto& [path, found] : cases) EXPECT_EQ(ArchiveFindFileRecord(s, path).has_value(), found) << path;

  ArchiveDirCursor cursor = kArchiveRoot;
  EXPECT_EQ(ArchiveChangeDir(s, cursor, ".."), -1);
  EXPECT_EQ(ArchiveChangeDir(s, cursor, "data\\img"), 0);
  EXPECT_NE(cursor, kArchiveRoot);
  EXPECT_EQ(ArchiveChangeDir(s, cursor, ".."), 0);
  EXPECT_EQ(ArchiveChangeDir(s, cursor, "\\"), 0);
  EXPECT_EQ(cursor, kArchiveRoot);
  ArchiveSearchName failing;
  EXPECT_EQ(ArchiveChangeDir(s, cursor, "data\\nope\\x", &failing), -1);
  EXPECT_EQ(std::string(failing.words.begin(), failing.words.begin() + 4), "NOPE");

  uint32_t position = 0, size = 0;
  EXPECT_EQ(ArchiveGetFileSize(s, 932, "hundred.bin", &position, &size), 0);
  EXPECT_EQ(size, 100u);
  EXPECT_GE(position, 64u);
  EXPECT_EQ(ArchiveGetFileSize(s, 932, "missing.bin", &position, &size), -1);
  EXPECT_EQ(ArchiveGetFileImage(s), s.image);
}

TEST(ArchiveStream, ReadSeekTellAndEnd) {
  for (StoredForm form : {StoredForm::kRaw, StoredForm::kLzHuffman}) {
    const ArchiveEntry tree = SampleTree();
    writer::ArchiveWriterOptions o;
    o.defaultForm = form;
    for (bool keep : {false, true}) {
      auto a = OpenImage(writer::WriteArchive(tree, o), nullptr, false, keep);
      ASSERT_TRUE(a);
      ArchiveFileStream f;
      ASSERT_EQ(ArchiveFileOpen(f, a->state, "hundred.bin", 0), 0);
      uint8_t buf[60];
      EXPECT_EQ(ArchiveFileRead(f, buf, 60), 60);
      EXPECT_EQ(ArchiveFileRead(f, buf, 60), 40);
      EXPECT_EQ(ArchiveFileEof(f), 0);
      EXPECT_EQ(std::memcmp(buf, tree.children[4].data.data() + 60, 40), 0);
      EXPECT_EQ(ArchiveFileRead(f, buf, 60), 0);
      EXPECT_EQ(ArchiveFileEof(f), -1);
      EXPECT_EQ(ArchiveFileSeek(f, -5, 0), 0);
      EXPECT_EQ(ArchiveFileEof(f), 0);
      EXPECT_EQ(ArchiveFileTell(f), 0);
      EXPECT_EQ(ArchiveFileSeek(f, 10, 2), 0);
      EXPECT_EQ(ArchiveFileTell(f), 100);
      EXPECT_EQ(ArchiveFileSeek(f, -30, 1), 0);
      EXPECT_EQ(ArchiveFileTell(f), 70);
      EXPECT_EQ(ArchiveFileRead(f, buf, 5), 5);
      EXPECT_EQ(std::memcmp(buf, tree.children[4].data.data() + 70, 5), 0);
      EXPECT_EQ(ArchiveFileSeek(f, INT64_MIN, 1), 0);
      EXPECT_EQ(ArchiveFileTell(f), 0);
      ArchiveFileClose(f);
      // A file of size 0 reads nothing and reaches its end at once.
      ASSERT_EQ(ArchiveFileOpen(f, a->state, "data\\empty.dat", 0), 0);
      EXPECT_EQ(ArchiveFileRead(f, buf, 1), 0);
      EXPECT_EQ(ArchiveFileEof(f), -1);
      ArchiveFileClose(f);
    }
  }
}

namespace {

// One step of a stream script: a read of `n` bytes, or a seek.
struct Step {
  enum Kind { kRead, kSeek } kind;
  int64_t n;
  int origin = 0;
};

constexpr int64_t kWholeFile = -1;  // a read of exactly the file's size
constexpr int64_t kMoreThanTheFile = -2;

// Runs the steps on an open stream and on a model of it over `data`: every
// read returns the model's bytes, writes nothing else of the caller's buffer,
// and leaves the end flag and the position as the model does.
void RunScript(ArchiveFileStream& f, const Bytes& data, const std::vector<Step>& steps) {
  const int64_t size = static_cast<int64_t>(data.size());
  int64_t position = 0;
  bool eof = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    if (st.kind == Step::kSeek) {
      ASSERT_EQ(ArchiveFileSeek(f, st.n, st.origin), 0);
      int64_t target = st.n + (st.origin == 1 ? position : st.origin == 2 ? size : 0);
      position = std::clamp<int64_t>(target, 0, size);
      eof = false;
    } else {
      const int64_t n = st.n == kWholeFile ? size : st.n == kMoreThanTheFile ? size + 100 : st.n;
      Bytes buffer(static_cast<size_t>(n) + 16, 0xA5);
      const int64_t got = ArchiveFileRead(f, buffer.data(), static_cast<uint64_t>(n));
      int64_t want = 0;
      if (!eof && position >= size) {
        eof = true;
      } else if (!eof) {
        want = std::min(n, size - position);
      }
      ASSERT_EQ(got, want);
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + want, data.begin() + position));
      EXPECT_TRUE(std::all_of(buffer.begin() + want, buffer.end(), [](uint8_t b) { return b == 0xA5; }))
          << "bytes written past what was read";
      position += want;
    }
    EXPECT_EQ(ArchiveFileTell(f), position);
    EXPECT_EQ(ArchiveFileEof(f), eof ? -1 : 0);
  }
}

}  // namespace

TEST(ArchiveStream, CompressedFilesReadWholeOrInPiecesAfterAnySeek) {
  // Chart text and noise: every layer has something to do.
  Bytes data = Repeating(200000);
  const Bytes noise = Noise(60000, 21);
  data.insert(data.begin() + 70000, noise.begin(), noise.end());
  struct Form {
    StoredForm form;
    uint8_t span;
  } const forms[] = {{StoredForm::kLz, 255},       {StoredForm::kHuffman, 255},
                     {StoredForm::kHuffman, 1},    {StoredForm::kHuffman, 0},
                     {StoredForm::kLzHuffman, 255}, {StoredForm::kLzHuffman, 2}};
  using S = Step;
  struct Script {
    const char* what;
    std::vector<Step> steps;
    bool keepsARoom;  // a room of the stream's own holds the file afterwards
  } const scripts[] = {
      {"whole", {{S::kRead, kWholeFile}, {S::kRead, 10}}, false},
      {"more than the file", {{S::kRead, kMoreThanTheFile}}, false},
      {"size first, as a whole-file load asks it",
       {{S::kSeek, 0, 2}, {S::kSeek, 0, 0}, {S::kRead, kWholeFile}}, false},
      {"nothing first", {{S::kRead, 0}, {S::kRead, kWholeFile}}, false},
      {"whole twice", {{S::kRead, kWholeFile}, {S::kSeek, 0, 0}, {S::kRead, kWholeFile}}, false},
      {"whole, then a middle part",
       {{S::kRead, kWholeFile}, {S::kSeek, 100, 0}, {S::kRead, 1000}, {S::kRead, kWholeFile}}, true},
      {"pieces", {{S::kRead, 1000}, {S::kRead, kWholeFile}, {S::kRead, 1}}, true},
      {"the tail first",
       {{S::kSeek, -10, 2}, {S::kRead, 10}, {S::kSeek, 0, 0}, {S::kRead, kWholeFile}}, true},
      {"from the end", {{S::kSeek, 0, 2}, {S::kRead, 5}, {S::kRead, 5}}, false},
  };
  for (const Form& form : forms) {
    for (bool scramble : {true, false}) {
      writer::ArchiveWriterOptions o;
      o.defaultForm = form.form;
      o.huffmanSpan = form.span;
      o.scramble = scramble;
      const ArchiveEntry tree = Dir("", {Dir("d", {File("f.bin", data)})});
      const Bytes bytes = writer::WriteArchive(tree, o);
      for (bool copy : {true, false}) {
        for (bool keep : {false, true}) {
          auto a = OpenImage(bytes, nullptr, copy, keep);
          ASSERT_TRUE(a);
          for (const Script& script : scripts) {
            SCOPED_TRACE(testing::Message() << "form " << int(form.form) << " span " << int(form.span)
                                            << " scramble " << scramble << " copy " << copy
                                            << " keep " << keep << ": " << script.what);
            ArchiveFileStream f;
            ASSERT_EQ(ArchiveFileOpen(f, a->state, "d\\f.bin", 0), 0);
            RunScript(f, data, script.steps);
            EXPECT_EQ(f.decoded.size() != 0, script.keepsARoom)
                << "a whole read from the start needs no room of its own";
            ArchiveFileClose(f);
          }
          ArchiveClose(a->state);
          EXPECT_EQ(a->image, bytes);
        }
      }
    }
  }
}

TEST(ArchiveSearch, ListingOrderAndWildcards) {
  const ArchiveEntry tree = Dir("", {File("b.png", {1}), Dir("sub", {File("ABZ", {1}), File("AXZ", {1}),
                                                                       File("AZZ.png", {1}), File("q", {1})}),
                                     File("a.png", {1}), File("A.B.PNG", {1})});
  auto a = OpenImage(writer::WriteArchive(tree, {}), nullptr);
  ASSERT_TRUE(a);
  using V = std::vector<std::string>;
  EXPECT_EQ(List(a->state, "*"), (V{"b.png", "sub", "a.png", "A.B.PNG", "."}));
  EXPECT_EQ(List(a->state, "sub\\*"), (V{"ABZ", "AXZ", "AZZ.png", "q", ".", ".."}));
  EXPECT_EQ(List(a->state, "*.png"), (V{"b.png", "a.png"}));  // the star stops at the first dot
  EXPECT_EQ(List(a->state, "SUB/a?z"), (V{"ABZ", "AXZ"}));
  EXPECT_EQ(List(a->state, "sub\\A*Z"), (V{"ABZ", "AXZ"}));  // no backtracking: AZZ.png fails
  EXPECT_EQ(List(a->state, "sub\\*?"), (V{}));  // the character after a star is literal
  EXPECT_EQ(List(a->state, "nothing\\*"), (V{}));
  EXPECT_EQ(List(a->state, "*.bms"), (V{}));
  EXPECT_EQ(WildcardMatch(932, "A.PNG", "*.PNG"), 0);
  EXPECT_EQ(WildcardMatch(932, "A.B.PNG", "*.PNG"), -1);
  EXPECT_EQ(WildcardMatch(932, "ABZ", "A?Z"), 0);
  EXPECT_EQ(WildcardMatch(932, "AB", "AB**"), 0);
  EXPECT_EQ(WildcardMatch(932, "ABC", "AB"), -1);
  EXPECT_EQ(WildcardMatch(932, kHyou + "X", "?X"), 0);  // one two-byte character
  KitFileInfoW info;
  auto s = ArchiveFindFirst(a->state, "sub\\q", &info);
  ASSERT_TRUE(s);
  EXPECT_EQ(info.size, 1);
  EXPECT_EQ(info.isDirectory, 0);
  EXPECT_GT(info.lastWriteTime.year, 2000);
  s = ArchiveFindFirst(a->state, "su?", &info);
  ASSERT_TRUE(s);
  EXPECT_EQ(info.isDirectory, 1);
}

TEST(ArchiveSearch, NamesThatWouldLeadElsewhereAreNotListed) {
  const ArchiveEntry tree =
      Dir("", {File("ok", {1}), File("..", {1}), File(".", {1}), File("a/b", {1}),
               File("c\\d", {1}), File("e:f", {1}), File(std::string("g\0h", 3), {1})});
  auto a = OpenImage(writer::WriteArchive(tree, {}), nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(List(a->state, "*"), (std::vector<std::string>{"ok", "."}));
}

namespace {

// An unscrambled archive with raw tables, so its records can be changed in place.
struct Patchable {
  Bytes bytes;
  ArchiveHeader header;
  uint8_t* Record(size_t index) {
    return bytes.data() + header.tablesStart + header.fileTableOffset + 72 * index;
  }
  uint8_t* DirRecord(size_t index) {
    return bytes.data() + header.tablesStart + header.dirTableOffset + 32 * index;
  }
};

Patchable MakePatchable() {
  // Records: 0 root, 1 "x", 2 "d", 3 "d\\y"; directories: 0 root, 1 "d".
  const ArchiveEntry tree = Dir("", {File("x", Repeating(100)), Dir("d", {File("y", {7})})});
  writer::ArchiveWriterOptions o;
  o.scramble = false;
  o.rawTables = true;
  Patchable p;
  p.bytes = writer::WriteArchive(tree, o);
  EXPECT_TRUE(ArchiveParseHeader(p.bytes.data(), p.bytes.size(), &p.header));
  return p;
}

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives "x" a name entry of its own at the very end of the tables block: W = 2
// for ABCDE, the search form whole, the form as written cut off by the block's end.
void PutNameAtTheEndCut(Patchable& p) {
  const uint32_t at = LoadU32(p.bytes.data() + 4);
  constexpr uint16_t parity = 'A' + 'B' + 'C' + 'D' + 'E';
  const uint8_t entry[12] = {2, 0, parity & 0xFF, parity >> 8, 'A', 'B', 'C', 'D', 'E', 0, 0, 0};
  p.bytes.insert(p.bytes.end(), entry, entry + sizeof entry);
  for (int i = 0; i < 4; ++i) p.bytes[4 + i] = static_cast<uint8_t>((at + sizeof entry) >> (8 * i));
  Put64(p.Record(1), at);
}

}  // namespace

TEST(ArchiveFaults, BadRecordsAreRefusedWithoutReadingOutside) {
  struct Case {
    const char* what;
    void (*patch)(Patchable&);
    const char* path;
    bool opens;
  };
  const Case cases[] = {
      {"data beyond the image", [](Patchable& p) { Put64(p.Record(1) + 40, 1ull << 40); }, "x", false},
      {"size beyond the image", [](Patchable& p) { Put64(p.Record(1) + 48, ~0ull - 8); }, "x", false},
      {"LZ size wrapping", [](Patchable& p) { Put64(p.Record(1) + 56, ~0ull - 1); }, "x", false},
      {"Huffman size wrapping", [](Patchable& p) { Put64(p.Record(1) + 64, ~0ull - 1); }, "x", false},
      {"name outside the block", [](Patchable& p) { Put64(p.Record(1), 1ull << 62); }, "x", false},
      {"name running past the block", PutNameAtTheEndCut, "abcde", false},
      {"huge entry count", [](Patchable& p) { Put64(p.DirRecord(0) + 16, ~0ull); }, "x", true},
      {"first entry outside", [](Patchable& p) { Put64(p.DirRecord(0) + 24, 1ull << 60); }, "x", false},
      {"directory record outside", [](Patchable& p) { Put64(p.Record(2) + 40, 1ull << 50); }, "d\\y", false},
      {"directory that holds itself", [](Patchable& p) { Put64(p.DirRecord(1) + 24, 2 * 72); }, "d\\d\\d\\d\\y", false},
      {"parent loop", [](Patchable& p) { Put64(p.DirRecord(1) + 8, 32); }, "d\\y", true},
      {"own record outside", [](Patchable& p) { Put64(p.DirRecord(1), 1ull << 61); }, "d\\y", true},
  };
  for (const Case& c : cases) {
    Patchable p = MakePatchable();
    c.patch(p);
    auto a = OpenImage(p.bytes, nullptr);
    ASSERT_TRUE(a) << c.what;
    Bytes got;
    EXPECT_EQ(ReadWhole(a->state, c.path, &got), c.opens) << c.what;
    List(a->state, "*");
    List(a->state, "d\\*");
    auto f = ArchiveFindFileRecord(a->state, "d\\y");
    if (f) ArchiveMakeFileKeyString(a->state, f->directory, f->record);
  }
  // A cycle of subdirectories in a scrambled image is walked once when unscrambling.
  const ArchiveEntry tree = Dir("", {Dir("d", {File("y", Repeating(50))})});
  writer::ArchiveWriterOptions o;
  o.rawTables = true;
  Bytes bytes = writer::WriteArchive(tree, o);
  ArchiveHeader h;
  ASSERT_TRUE(ArchiveParseHeader(bytes.data(), bytes.size(), &h));
  // Unscrambled tables are needed to patch; the writer scrambles them with the default key.
  ArchiveKey key = ArchiveMakeKey(ArchiveDefaultKeyString().c_str(), 8);
  ArchiveXorDecode(bytes.data() + h.tablesStart, h.tablesSize, 0, key);
  Put64(bytes.data() + h.tablesStart + h.dirTableOffset + 32 + 16, 2);  // "d" lists "d" and "y"
  Put64(bytes.data() + h.tablesStart + h.dirTableOffset + 32 + 24, 72);
  ArchiveXorDecode(bytes.data() + h.tablesStart, h.tablesSize, 0, key);
  auto a = OpenImage(bytes, nullptr, false);
  ASSERT_TRUE(a);
  ArchiveClose(a->state);
  EXPECT_EQ(a->image, bytes);
}

TEST(ArchiveFaults, HeadersThatAreNoArchive) {
  Bytes bytes = writer::WriteArchive(SampleTree(), {});
  std::vector<std::pair<const char*, Bytes>> bad;
  Bytes b = bytes;
  b[0] = 'X';
  bad.push_back({"magic", b});
  b = bytes;
  b[2] = 7;
  bad.push_back({"version", b});
  bad.push_back({"cut header", Bytes(bytes.begin(), bytes.begin() + 40)});
  bad.push_back({"cut tables", Bytes(bytes.begin(), bytes.end() - 30)});
  b = bytes;
  Put64(b.data() + 16, ~0ull);
  bad.push_back({"tables start outside", b});
  b = bytes;
  b[4] ^= 0x40;
  bad.push_back({"tables size", b});
  for (const auto& [what, image] : bad) EXPECT_FALSE(OpenImage(image, nullptr)) << what;
}

namespace {

// Every file that opens reads back its own bytes, whichever way the image is
// opened, and an image unscrambled in place is given back unchanged.
void ExpectNoWrongReads(const char* what, const Bytes& image, const ArchiveEntry& tree) {
  for (bool copy : {true, false}) {
    auto a = OpenImage(image, nullptr, copy);
    if (!a) continue;
    std::vector<std::pair<std::string, const ArchiveEntry*>> files;
    for (const ArchiveEntry& e : tree.children) {
      if (!e.directory) files.push_back({e.name, &e});
      for (const ArchiveEntry& c : e.children) files.push_back({e.name + "\\" + c.name, &c});
    }
    for (const auto& [path, e] : files) {
      Bytes got;
      if (ReadWhole(a->state, path, &got)) {
        EXPECT_EQ(got, e->data) << what << ": " << path;
      }
    }
    ArchiveClose(a->state);
    EXPECT_EQ(a->image, image) << what << ": image given back";
  }
}

// The tables of a scrambled archive with raw tables, opened for patching and closed again.
struct ScrambledTables {
  Bytes& bytes;
  ArchiveHeader h;
  ArchiveKey key = ArchiveMakeKey(ArchiveDefaultKeyString().c_str(), 8);
  explicit ScrambledTables(Bytes& b) : bytes(b) {
    EXPECT_TRUE(ArchiveParseHeader(bytes.data(), bytes.size(), &h));
    ArchiveXorDecode(bytes.data() + h.tablesStart, h.tablesSize, 0, key);
  }
  ~ScrambledTables() { ArchiveXorDecode(bytes.data() + h.tablesStart, h.tablesSize, 0, key); }
  uint8_t* DirRecord(size_t i) { return bytes.data() + h.tablesStart + h.dirTableOffset + 32 * i; }
};

}  // namespace

TEST(ArchiveFaults, DamagedTablesNeverUnscrambleANeighbourTwice) {
  // A Huffman file coded whole before two plain ones: with the span byte made 0
  // its extent reaches over the next file.
  ArchiveEntry a = File("a.txt", Repeating(1500));
  a.form = StoredForm::kHuffman;
  const ArchiveEntry three = Dir("", {a, File("b.bin", Noise(5000, 7)), File("c.bin", Noise(300, 8))});
  writer::ArchiveWriterOptions o;
  o.huffmanSpan = 1;
  o.defaultForm = StoredForm::kRaw;
  Bytes bytes = writer::WriteArchive(three, o);
  ASSERT_EQ(bytes[48], 1);
  ExpectNoWrongReads("as written", bytes, three);
  bytes[48] = 0;
  ExpectNoWrongReads("span byte 0", bytes, three);

  // A folder whose listing is the root's: "x" is reached twice, with two keys.
  const ArchiveEntry tree = Dir("", {File("x", Noise(400, 9)), Dir("d", {File("y", Noise(50, 10))})});
  o.rawTables = true;
  Bytes twice = writer::WriteArchive(tree, o);
  {
    ScrambledTables t(twice);
    Put64(t.DirRecord(1) + 16, 1);
    Put64(t.DirRecord(1) + 24, 72);  // record 1 is "x"
  }
  ExpectNoWrongReads("record reached twice", twice, tree);
}

TEST(ArchiveFaults, DataStartOutsideTheHeaderAndTables) {
  const ArchiveEntry tree = Dir("", {File("x", Noise(100, 11))});
  writer::ArchiveWriterOptions o;
  o.defaultForm = StoredForm::kRaw;
  const Bytes bytes = writer::WriteArchive(tree, o);
  ArchiveHeader h;
  ASSERT_TRUE(ArchiveParseHeader(bytes.data(), bytes.size(), &h));
  struct Case {
    uint64_t dataStart;
    bool archive;
  } cases[] = {{9, false}, {0, false}, {63, false}, {64, true}, {h.tablesStart + 1, false}};
  for (const Case& c : cases) {
    Bytes b = bytes;
    Put64(b.data() + 8, c.dataStart);
    auto a = OpenImage(b, nullptr);
    EXPECT_EQ(a != nullptr, c.archive) << c.dataStart;
  }
  // A data start at the tables start leaves room only for empty files.
  const ArchiveEntry empty = Dir("", {File("e", {})});
  Bytes e = writer::WriteArchive(empty, o);
  ASSERT_TRUE(ArchiveParseHeader(e.data(), e.size(), &h));
  Put64(e.data() + 8, h.tablesStart);
  auto a = OpenImage(e, nullptr);
  ASSERT_TRUE(a);
  Bytes got;
  EXPECT_TRUE(ReadWhole(a->state, "e", &got));
  EXPECT_TRUE(got.empty());
}

TEST(ArchiveFaults, StoredBytesReachingIntoTheTablesAreRefused) {
  // The tables block is the last thing in an archive: a file whose stored
  // bytes run into it would be served the tables' own bytes.
  const Bytes data = Noise(100, 12);
  const ArchiveEntry tree = Dir("", {File("x", data)});
  struct Case {
    const char* what;
    bool scrambled;  // only header patches: the tables stay as written
    void (*patch)(Bytes& b, const ArchiveHeader& h);
    bool reads;
  };
  const Case cases[] = {
      {"as written", true, [](Bytes&, const ArchiveHeader&) {}, true},
      {"data start at the tables start", true,
       [](Bytes& b, const ArchiveHeader& h) { Put(b, 8, h.tablesStart, 8); }, false},
      {"the last byte the tables' first", true, [](Bytes& b, const ArchiveHeader&) { Put(b, 8, 65, 8); },
       false},
      {"data offset at the tables", false,
       [](Bytes& b, const ArchiveHeader& h) {
         Put(b, h.tablesStart + h.fileTableOffset + 72 + 40, 100, 8);
       },
       false},
      {"data offset one byte before the tables", false,
       [](Bytes& b, const ArchiveHeader& h) {
         Put(b, h.tablesStart + h.fileTableOffset + 72 + 40, 99, 8);
       },
       false},
  };
  for (const Case& c : cases) {
    for (bool scramble : {false, true}) {
      if (scramble && !c.scrambled) continue;
      writer::ArchiveWriterOptions o;
      o.defaultForm = StoredForm::kRaw;
      o.rawTables = true;  // a block longer than the file
      o.scramble = scramble;
      Bytes bytes = writer::WriteArchive(tree, o);
      ArchiveHeader h;
      ASSERT_TRUE(ArchiveParseHeader(bytes.data(), bytes.size(), &h));
      ASSERT_EQ(h.tablesStart, 64u + data.size());
      ASSERT_GT(h.tablesSize, data.size());
      c.patch(bytes, h);
      for (bool copy : {true, false}) {
        for (bool keep : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.what << " scramble " << scramble << " copy " << copy
                                          << " keep " << keep);
          auto a = OpenImage(bytes, nullptr, copy, keep);
          ASSERT_TRUE(a);
          Bytes got;
          const bool read = ReadWhole(a->state, "x", &got);
          EXPECT_EQ(read, c.reads);
          if (read && c.reads) {
            EXPECT_EQ(got, data);
          }
          uint32_t position = 0, size = 0;
          EXPECT_EQ(ArchiveGetFileSize(a->state, 932, "x", &position, &size), 0) << "still listed";
          ArchiveClose(a->state);
          EXPECT_EQ(a->image, bytes) << "image given back";
        }
      }
    }
  }
}

TEST(ArchiveWriter, NamesOfOneFolderThatDifferOnlyInCaseAreRefused) {
  struct Case {
    const char* what;
    ArchiveEntry tree;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"files", Dir("", {File("abc.txt", {1}), File("ABC.TXT", {2})}), "abc.txt", "ABC.TXT"},
      {"folders", Dir("", {Dir("Dir", {}), Dir("DIR", {File("a", {1})})}), "Dir", "DIR"},
      {"deeper", Dir("", {Dir("d", {File("x.bms", {1}), File("a", {}), File("X.bms", {})})}),
       "d\\x.bms", "d\\X.bms"},
      {"same name", Dir("", {File("same", {1}), File("same", {2})}), "same", "same"},
  };
  for (const Case& c : cases) {
    try {
      writer::WriteArchive(c.tree, {});
      ADD_FAILURE() << c.what << ": written";
    } catch (const std::invalid_argument& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.first), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find(c.second), std::string::npos) << c.what << ": " << m;
    }
  }
  // Full-width letters are not folded: both read back.
  const ArchiveEntry fine = Dir("", {File(kWideSmallB, {1}), File(kWideB, {2})});
  auto a = OpenImage(writer::WriteArchive(fine, {}), nullptr);
  ASSERT_TRUE(a);
  ExpectTreeReads(a->state, fine, "");
}

TEST(ArchiveWriter, AFileAndAFolderOfOneNameAreBothReachedOrRefused) {
  // A path's last component is looked for among the files only at the root;
  // below it the walk takes the folder of that name, and a file beside it
  // could never be read back.
  struct Case {
    const char* what;
    ArchiveEntry tree;
    const char* first;   // null: written, and every file reads back
    const char* second;
  };
  const Case cases[] = {
      {"at the root", Dir("", {File("d", {3}), Dir("D", {File("y", {4})})}), nullptr, nullptr},
      {"at the root, folder first", Dir("", {Dir("X", {File("y", {4})}), File("x", {3})}), nullptr,
       nullptr},
      {"below the root", Dir("", {Dir("sub", {File("x", {1}), Dir("X", {File("y", {2})})})}),
       "sub\\x", "sub\\X"},
      {"below the root, folder first",
       Dir("", {Dir("sub", {Dir("X", {File("y", {2})}), File("x", {1})})}), "sub\\X", "sub\\x"},
      {"deeper, one name", Dir("", {Dir("a", {Dir("b", {File("f", {1}), Dir("f", {})})})}),
       "a\\b\\f", "a\\b\\f"},
  };
  for (const Case& c : cases) {
    if (!c.first) {
      auto a = OpenImage(writer::WriteArchive(c.tree, {}), nullptr);
      ASSERT_TRUE(a) << c.what;
      SCOPED_TRACE(c.what);
      ExpectTreeReads(a->state, c.tree, "");
      continue;
    }
    try {
      Bytes bytes = writer::WriteArchive(c.tree, {});
      ADD_FAILURE() << c.what << ": written";
      // What the readers made of it.
      auto a = OpenImage(bytes, nullptr);
      ASSERT_TRUE(a);
      ExpectTreeReads(a->state, c.tree, "");
    } catch (const std::invalid_argument& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.first), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find(c.second), std::string::npos) << c.what << ": " << m;
    }
  }
}

TEST(ArchiveFaults, CompressedBytesThatDoNotDecodeAreNeverServed) {
  // Unscrambled, tables uncompressed: record 1 is the file, its stored bytes at 64.
  Bytes data = Repeating(30000);
  const Bytes noise = Noise(20000, 22);
  data.insert(data.end(), noise.begin(), noise.end());
  struct Case {
    const char* what;
    StoredForm form;
    void (*patch)(Bytes& b, uint8_t* record);
    bool opens;  // the heads still agree: the damage shows only in decoding
  } const cases[] = {
      {"LZ stream cut short", StoredForm::kLz,
       [](Bytes&, uint8_t* r) { Put64(r + 56, LoadU64(r + 56) - 100); }, true},
      {"LZ packed size beyond the stream", StoredForm::kLz,
       [](Bytes& b, uint8_t*) { Put(b, 64 + 4, LoadU32(b.data() + 64 + 4) + 1, 4); }, true},
      {"LZ reference before the start", StoredForm::kLz,
       [](Bytes& b, uint8_t*) {
         // The first back reference, made to reach back 200 bytes from the 10th.
         size_t at = 64 + 9;
         const uint8_t escape = b[64 + 8];
         while (b[at] != escape || b[at + 1] == escape) at += b[at] == escape ? 2 : 1;
         b[at + 1] = escape == 0 ? 1 : 0;  // code 0: length 4, one distance byte
         b[at + 2] = 200;
       },
       true},
      {"LZ head of another size", StoredForm::kLz,
       [](Bytes& b, uint8_t*) { Put(b, 64, LoadU32(b.data() + 64) + 1, 4); }, false},
      {"Huffman stream cut short", StoredForm::kHuffman,
       [](Bytes&, uint8_t* r) { Put64(r + 64, LoadU64(r + 64) - 100); }, true},
      {"Huffman stream under LZ cut short", StoredForm::kLzHuffman,
       [](Bytes&, uint8_t* r) { Put64(r + 64, LoadU64(r + 64) - 100); }, true},
      {"Huffman header of another size", StoredForm::kLzHuffman,
       [](Bytes&, uint8_t* r) { Put64(r + 56, LoadU64(r + 56) - 1); }, false},
  };
  using S = Step;
  const std::vector<std::vector<Step>> scripts = {
      {{S::kRead, kWholeFile}, {S::kSeek, 0, 0}, {S::kRead, kWholeFile}},
      {{S::kRead, 1000}, {S::kRead, kWholeFile}},
      {{S::kSeek, 100, 0}, {S::kRead, 10}},
  };
  for (const Case& c : cases) {
    writer::ArchiveWriterOptions o;
    o.defaultForm = c.form;
    o.scramble = false;
    o.rawTables = true;
    Bytes bytes = writer::WriteArchive(Dir("", {File("f.bin", data)}), o);
    ArchiveHeader h;
    ASSERT_TRUE(ArchiveParseHeader(bytes.data(), bytes.size(), &h));
    c.patch(bytes, bytes.data() + h.tablesStart + h.fileTableOffset + 72);
    for (bool copy : {true, false}) {
      auto a = OpenImage(bytes, nullptr, copy);
      ASSERT_TRUE(a);
      for (const auto& steps : scripts) {
        SCOPED_TRACE(testing::Message() << c.what << " copy " << copy);
        ArchiveFileStream f;
        const bool opened = ArchiveFileOpen(f, a->state, "f.bin", 0) == 0;
        EXPECT_EQ(opened, c.opens);
        if (!opened) continue;
        for (const Step& st : steps) {
          if (st.kind == Step::kSeek) {
            ArchiveFileSeek(f, st.n, st.origin);
            continue;
          }
          Bytes buffer(st.n == kWholeFile ? data.size() : static_cast<size_t>(st.n));
          EXPECT_EQ(ArchiveFileRead(f, buffer.data(), buffer.size()), -1)
              << "an error, not the end";
          EXPECT_EQ(ArchiveFileEof(f), -1) << "nothing more to wait for";
        }
        ArchiveFileClose(f);
      }
    }
  }
}
