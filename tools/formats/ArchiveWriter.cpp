/*
 * Builds a whole archive in memory from a tree of entries and returns its bytes. WriteArchive
 * checks the names, numbers the entries breadth first, then fills one block of name, file and
 * folder tables whose records refer to each other by byte offset. Store puts a file's data into
 * its stored form, which is scrambled with a key made from the key string and the names on its
 * path. The output is a 64-byte plain header, the file data, then the tables block.
 */
#include "tools/formats/ArchiveWriter.h"

#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

#include "BuildSettings.h"
#include "tools/formats/HuffmanEncoder.h"
#include "tools/formats/LzEncoder.h"

namespace writer {

namespace {

// Stands in a record for a value that does not apply: a packing step not used, or the root's
// parent.
constexpr uint64_t kNone = 0xFFFFFFFFFFFFFFFFull;

void Put16(std::vector<uint8_t>& o, size_t at, uint16_t v) {
  o[at] = static_cast<uint8_t>(v);
  o[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& o, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) o[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Judged from the first byte, so that the second byte of a double-byte character is not taken for
// a letter. In code page 932 the bytes 0x83 0x61 are one character, though 0x61 alone is 'a'.
size_t CharLength(uint32_t codePage, uint8_t c) {
  if (codePage == 932) return ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
  if (codePage == 936 || codePage == 949 || codePage == 950) return c >= 0x81 && c <= 0xFE ? 2 : 1;
  if (codePage == 65001) return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (codePage == 1200 || codePage == 1201) return 2;
  if (codePage == 32766 || codePage == 32767) return 4;
  return 1;
}

// Read `at` after a true result; on false it may be unset.
bool IsLowerUnit(uint32_t codePage, const uint8_t* p, size_t n, size_t* at) {
  // The position of the byte holding the letter within a one-unit character.
  if (codePage == 1200 && n == 2 && p[1] == 0) { *at = 0; return p[0] >= 'a' && p[0] <= 'z'; }
  if (codePage == 1201 && n == 2 && p[0] == 0) { *at = 1; return p[1] >= 'a' && p[1] <= 'z'; }
  if (codePage == 32766 && n == 4 && !p[1] && !p[2] && !p[3]) { *at = 0; return p[0] >= 'a' && p[0] <= 'z'; }
  if (codePage == 32767 && n == 4 && !p[0] && !p[1] && !p[2]) { *at = 3; return p[3] >= 'a' && p[3] <= 'z'; }
  if (n == 1) { *at = 0; return p[0] >= 'a' && p[0] <= 'z'; }
  return false;
}

struct Stored {
  std::vector<uint8_t> bytes;
  uint64_t lzSize = kNone;
  uint64_t huffmanSize = kNone;
};

// LZ runs first and Huffman codes its result, so a reader undoes them in the opposite order. A
// size other than kNone marks its step as used.
Stored Store(const std::vector<uint8_t>& data, StoredForm form, uint8_t span) {
  Stored s;
  if (data.empty()) return s;  // a file of size 0 has no stored bytes
  bool lz = form == StoredForm::kLz || form == StoredForm::kLzHuffman;
  bool huff = form == StoredForm::kHuffman || form == StoredForm::kLzHuffman;
  std::vector<uint8_t> t = data;
  if (form == StoredForm::kAuto) {
    std::vector<uint8_t> packed = LzEncode(data.data(), data.size());
    // LZ is kept when it saves more than about a tenth: 1000 bytes must pack to 899 or fewer.
    // Huffman is then tried on whichever bytes won and must save about a twentieth.
    if (packed.size() < data.size() - data.size() / 10) {
      lz = true;
      t = std::move(packed);
    }
    std::vector<uint8_t> coded = HuffmanEncode(t.data(), t.size());
    huff = coded.size() < t.size() - t.size() / 20;
  } else if (lz) {
    t = LzEncode(data.data(), data.size());
  }
  if (lz) s.lzSize = t.size();
  if (!huff) {
    s.bytes = std::move(t);
    return s;
  }
  const uint64_t n = t.size();
  const uint64_t half = static_cast<uint64_t>(span) * 1024;
  // A stream no longer than both ends together is coded whole, since the ends would overlap. With
  // span 4 each end is 4096 bytes: 8192 bytes are coded whole, 10000 leave a raw middle of 1808.
  if (span == 255 || n <= half * 2) {
    s.bytes = HuffmanEncode(t.data(), t.size());
    s.huffmanSize = s.bytes.size();
    return s;
  }
  // Only both ends are coded; the middle follows as it is.
  std::vector<uint8_t> ends(t.begin(), t.begin() + half);
  ends.insert(ends.end(), t.end() - half, t.end());
  s.bytes = HuffmanEncode(ends.data(), ends.size());
  // Taken before the middle is added, so it counts the coded part alone.
  s.huffmanSize = s.bytes.size();
  s.bytes.insert(s.bytes.end(), t.begin() + half, t.end() - half);
  return s;
}

struct Node {
  const ArchiveEntry* entry;
  int parentDir;      // index into dirs of the directory holding it, -1 for the root
  uint64_t fileRecordOffset = 0;
  uint64_t nameOffset = 0;
};

}  // namespace

// Bitwise CRC-32, lowest bit first; the inner mask is all ones when that bit is set, else zero.
uint32_t WriterCrc32(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

const char* WriterDefaultKeyString() { return LUMAVALE_ARCHIVE_DEFAULT_KEY; }

// The string ends at its first zero byte, and one under 4 bytes is lengthened with the default
// key. Bytes at even and odd places are summed apart: ABCDE gives ACE and BD. The key is the four
// bytes of the first CRC, then the low three of the second.
WriterKey WriterMakeKey(const std::string& keyString) {
  std::string s(keyString.c_str());
  if (s.size() < 4) s += WriterDefaultKeyString();
  std::string even, odd;
  for (size_t i = 0; i < s.size(); i += 2) even += s[i];
  for (size_t i = 1; i < s.size(); i += 2) odd += s[i];
  uint32_t e = WriterCrc32(even.data(), even.size());
  uint32_t o = WriterCrc32(odd.data(), odd.size());
  WriterKey k;
  for (int i = 0; i < 4; ++i) k.bytes[i] = static_cast<uint8_t>(e >> (8 * i));
  for (int i = 0; i < 3; ++i) k.bytes[4 + i] = static_cast<uint8_t>(o >> (8 * i));
  return k;
}

// XOR undoes itself, so the same call with the same position restores the data. Position 10 starts
// at key byte 3.
void WriterXor(uint8_t* data, size_t size, uint64_t position, const WriterKey& key) {
  for (size_t i = 0; i < size; ++i) data[i] ^= key.bytes[(position + i) % 7];
}

std::string ArchiveSearchForm(const std::string& name, uint32_t codePage) {
  std::string out = name;
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLength(codePage, static_cast<uint8_t>(out[i]));
    if (n > out.size() - i) n = out.size() - i;
    size_t at;
    if (IsLowerUnit(codePage, reinterpret_cast<const uint8_t*>(out.data()) + i, n, &at))
      out[i + at] = static_cast<char>(out[i + at] - 'a' + 'A');
    i += n;
  }
  return out;
}

namespace {

// Two entries of one kind whose search forms are equal: the reader finds only
// the first, so the other could never be read back. Nor could a file beside a
// folder of its search form below the root: a path through a folder takes the
// folder of that name for its last component too (at the root a path without
// a separator is looked for among the files, so both are reached there).
void CheckNames(const ArchiveEntry& dir, const std::string& prefix, uint32_t codePage) {
  std::map<std::pair<bool, std::string>, const ArchiveEntry*> seen;
  std::map<std::string, const ArchiveEntry*> anyKind;
  for (const ArchiveEntry& e : dir.children) {
    const std::string search = ArchiveSearchForm(e.name, codePage);
    auto [it, fresh] = seen.emplace(std::make_pair(e.directory, search), &e);
    if (!fresh) {
      throw std::invalid_argument("two " + std::string(e.directory ? "folders" : "files") +
                                  " differ only in the case of their names: " + prefix +
                                  it->second->name + " and " + prefix + e.name);
    }
    auto [other, first] = anyKind.emplace(search, &e);
    // A clash here is between a file and a folder, as two of one kind have already thrown. The
    // prefix is empty at the root alone, where such a pair is allowed.
    if (!first && !prefix.empty()) {
      throw std::invalid_argument("a file and a folder differ only in the case of their names: " +
                                  prefix + other->second->name + " and " + prefix + e.name);
    }
    if (e.directory) CheckNames(e, prefix + e.name + "\\", codePage);
  }
}

}  // namespace

std::vector<uint8_t> WriteArchive(const ArchiveEntry& root, const ArchiveWriterOptions& options) {
  CheckNames(root, "", options.codePage);
  const std::string keyString =
      options.keyString ? options.keyString->substr(0, 63) : std::string(WriterDefaultKeyString());
  const uint32_t codePage = options.codePage;

  // Breadth first, so the entries of each directory are consecutive records.
  // nodes[0] is the root's own record.
  std::vector<Node> nodes{{&root, -1}};
  std::vector<size_t> dirs{0};  // node index of each directory, in directory-table order
  std::vector<size_t> firstChild{0}, childCount{0};
  // dirs grows while it is walked, so the loop ends when no folder is left. A root with file a and
  // folder b, which holds file c, gives nodes root, a, b, c, with dirs 0, 2 and firstChild 1, 3.
  for (size_t d = 0; d < dirs.size(); ++d) {
    const ArchiveEntry* dir = nodes[dirs[d]].entry;
    firstChild[d] = nodes.size();
    childCount[d] = dir->children.size();
    for (const ArchiveEntry& c : dir->children) nodes.push_back({&c, static_cast<int>(d)});
    for (size_t i = firstChild[d]; i < firstChild[d] + childCount[d]; ++i) {
      if (nodes[i].entry->directory) {
        dirs.push_back(i);
        firstChild.push_back(0);
        childCount.push_back(0);
      }
    }
  }
  std::vector<int> dirOfNode(nodes.size(), -1);
  for (size_t d = 0; d < dirs.size(); ++d) dirOfNode[dirs[d]] = static_cast<int>(d);

  // Name table.
  std::vector<uint8_t> block;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string& name = i == 0 ? std::string() : nodes[i].entry->name;
    const std::string search = ArchiveSearchForm(name, codePage);
    // One word more than the name fills leaves at least one zero byte after both copies. For
    // a.txt, 5 bytes, w is 2 and the entry takes 4 + 16 = 20 bytes; its parity, summed over A.TXT,
    // is 367.
    const size_t w = name.size() / 4 + 1;
    uint16_t parity = 0;
    for (unsigned char c : search) parity = static_cast<uint16_t>(parity + c);
    nodes[i].nameOffset = block.size();
    size_t at = block.size();
    block.resize(at + 4 + 8 * w, 0);
    Put16(block, at, static_cast<uint16_t>(w));
    Put16(block, at + 2, parity);
    std::memcpy(block.data() + at + 4, search.data(), search.size());
    std::memcpy(block.data() + at + 4 + 4 * w, name.data(), name.size());
  }
  while (block.size() % 8) block.push_back(0);

  // File data, then the records that point at it.
  std::vector<uint8_t> data;
  const uint64_t fileTable = block.size();
  const uint64_t dirTable = fileTable + nodes.size() * 72;
  block.resize(dirTable + dirs.size() * 32, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ArchiveEntry& e = *nodes[i].entry;
    const size_t at = fileTable + i * 72;
    Put64(block, at, nodes[i].nameOffset);
    Put64(block, at + 8, e.directory || i == 0 ? 16 : 32);
    Put64(block, at + 16, e.creationTime);
    Put64(block, at + 24, e.writeTime);
    Put64(block, at + 32, e.writeTime);
    // A folder's record holds the offset of its directory record where a file's holds the data
    // position. The root counts as a folder whatever its flag says.
    if (e.directory || i == 0) {
      Put64(block, at + 40, static_cast<uint64_t>(dirOfNode[i]) * 32);
      Put64(block, at + 48, 0);
      Put64(block, at + 56, kNone);
      Put64(block, at + 64, kNone);
      continue;
    }
    Stored s = Store(e.data, e.form.value_or(options.defaultForm), options.huffmanSpan);
    if (options.scramble && !s.bytes.empty()) {
      // The file key: key string, the file's search form, then its folders' outward.
      std::string fileKey = keyString;
      auto add = [&](const std::string& name) {
        std::string f = ArchiveSearchForm(name, codePage);
        f = std::string(f.c_str());
        // A name that would take the key past 2040 bytes is left out whole; a shorter one after it
        // may still fit.
        if (fileKey.size() + f.size() <= 2040) fileKey += f;
      };
      add(e.name);
      // Stops before directory 0, so the root's name plays no part. A file A.TXT in SUB in DIR
      // adds A.TXT, SUB, DIR.
      for (int d = nodes[i].parentDir; d > 0; d = nodes[dirs[d]].parentDir) add(nodes[dirs[d]].entry->name);
      WriterKey key = WriterMakeKey(fileKey);
      // The key starts at the file's unpacked size, though the bytes scrambled are the stored
      // ones: a file of 10 bytes begins at key byte 3.
      WriterXor(s.bytes.data(), s.bytes.size(), e.data.size(), key);
    }
    Put64(block, at + 40, data.size());
    Put64(block, at + 48, e.data.size());
    Put64(block, at + 56, s.lzSize);
    Put64(block, at + 64, s.huffmanSize);
    data.insert(data.end(), s.bytes.begin(), s.bytes.end());
  }
  for (size_t d = 0; d < dirs.size(); ++d) {
    const size_t at = dirTable + d * 32;
    const size_t node = dirs[d];
    // Links are byte offsets into the file and directory tables. Folder b of the example above,
    // node 2 and directory 1, gets 144, 0, 1 and 216.
    Put64(block, at, node * 72);
    Put64(block, at + 8, d == 0 ? kNone : static_cast<uint64_t>(nodes[node].parentDir) * 32);
    Put64(block, at + 16, childCount[d]);
    Put64(block, at + 24, childCount[d] ? (firstChild[d]) * 72 : 0);
  }

  std::vector<uint8_t> stored;
  if (options.rawTables) {
    stored = block;
  } else {
    std::vector<uint8_t> packed = LzEncode(block.data(), block.size());
    stored = HuffmanEncode(packed.data(), packed.size());
  }
  // The tables hold the names that file keys are made from, so their own key comes from the key
  // string alone.
  if (options.scramble) WriterXor(stored.data(), stored.size(), 0, WriterMakeKey(keyString));

  std::vector<uint8_t> out(64, 0);
  Put16(out, 0, 0x5844);
  Put16(out, 2, 8);
  // The size before packing; the two table offsets below also count within the unpacked block.
  Put32(out, 4, static_cast<uint32_t>(block.size()));
  Put64(out, 8, 64);
  Put64(out, 16, 64 + data.size());
  Put64(out, 24, fileTable);
  Put64(out, 32, dirTable);
  Put32(out, 40, codePage);
  // Bit 0 says the archive is not scrambled, bit 1 that the tables are not packed; with both true
  // the value is 3.
  Put32(out, 44, (options.scramble ? 0 : 1) | (options.rawTables ? 2 : 0));
  out[48] = options.huffmanSpan;
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), stored.begin(), stored.end());
  return out;
}

}  // namespace writer
