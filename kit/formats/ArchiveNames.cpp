/*
 * Builds the search form of names, converts text between code pages and matches wildcards, all on
 * raw bytes of the archive's code page. Text is walked one character at a time with
 * ArchiveCharLength, and AsciiOf then tells whether a character is plain ASCII, so separators and
 * letters are recognised alike in one-, two- and four-byte encodings. Conversions between
 * different encodings go through IconvRun, which keeps its descriptors per thread. WildcardMatch
 * compares characters exactly, so callers that want case ignored must bring both texts into upper
 * case first.
 */
#include "kit/formats/ArchiveNames.h"

#include <iconv.h>

#include <cstring>
#include <map>

#include "kit/formats/ArchiveFormat.h"

namespace formats {

namespace {

// The one ASCII character a character of the code page stands for, or -1.
int AsciiOf(uint32_t codePage, const uint8_t* p, size_t n) {
  // The length must be that of a full unit, so a unit cut off at the end of the text is never
  // ASCII. In the default case a two-byte character fails on `n`, whatever its bytes are.
  switch (codePage) {
    case 1200: return n == 2 && p[1] == 0 && p[0] < 0x80 ? p[0] : -1;
    case 1201: return n == 2 && p[0] == 0 && p[1] < 0x80 ? p[1] : -1;
    case 32766: return n == 4 && !p[1] && !p[2] && !p[3] && p[0] < 0x80 ? p[0] : -1;
    case 32767: return n == 4 && !p[0] && !p[1] && !p[2] && p[3] < 0x80 ? p[3] : -1;
    default: return n == 1 && p[0] < 0x80 ? p[0] : -1;
  }
}

// Where the ASCII value sits within a code unit: the last byte for the big-endian pages, otherwise
// the first.
size_t AsciiByteIndex(uint32_t codePage) {
  return codePage == 1201 ? 1 : codePage == 32767 ? 3 : 0;
}

const char* IconvName(uint32_t codePage) {
  switch (codePage) {
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1252: return "CP1252";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 32764: return "ASCII";
    case 32766: return "UTF-32LE";
    case 32767: return "UTF-32BE";
    case 65001: return "UTF-8";
    default: return "CP932";
  }
}

// Converts all of the input or fails: on invalid or incomplete text `*out` is left untouched.
bool IconvRun(const char* to, const char* from, const char* in, size_t inBytes, std::string* out) {
  // iconv descriptors are per thread; the loader threads convert paths too.
  struct Cache {
    std::map<std::pair<std::string, std::string>, iconv_t> open;
    ~Cache() {
      for (auto& e : open) iconv_close(e.second);
    }
  };
  thread_local Cache cache;
  auto key = std::make_pair(std::string(to), std::string(from));
  auto it = cache.open.find(key);
  if (it == cache.open.end()) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    it = cache.open.emplace(key, cd).first;
  }
  iconv_t cd = it->second;
  // Puts the cached descriptor back into its initial state, as an earlier conversion that failed
  // may have left it midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // One input byte can become four, as ASCII does in UTF-32, hence the factor.
  std::string buf(inBytes * 4 + 16, '\0');
  char* src = const_cast<char*>(in);
  size_t srcLeft = inBytes;
  char* dst = buf.data();
  size_t dstLeft = buf.size();
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
  buf.resize(buf.size() - dstLeft);
  *out = std::move(buf);
  return true;
}

}  // namespace

bool ArchiveIsSeparator(uint32_t codePage, const uint8_t* p, size_t n, bool colon) {
  int a = AsciiOf(codePage, p, n);
  return a == '\\' || a == '/' || (colon && a == ':');
}

// Copies characters up to the first separator, with ASCII letters in upper case, and adds up the
// resulting bytes modulo 65536: "ab/c" gives the bytes of "AB", parity 65 + 66 = 131 and consumed
// 2.
ArchiveSearchName ArchiveMakeSearchName(uint32_t codePage, const uint8_t* p, size_t size) {
  ArchiveSearchName s;
  size_t i = 0;
  std::vector<uint8_t> bytes;
  while (i < size) {
    size_t n = ArchiveCharLength(codePage, p + i, size - i);
    if (ArchiveIsSeparator(codePage, p + i, n)) break;
    int a = AsciiOf(codePage, p + i, n);
    for (size_t k = 0; k < n; ++k) bytes.push_back(p[i + k]);
    // The character was just appended, so its first byte lies `n` before the end; only the byte
    // that holds the ASCII value changes.
    if (a >= 'a' && a <= 'z') bytes[bytes.size() - n + AsciiByteIndex(codePage)] -= 'a' - 'A';
    i += n;
  }
  s.consumed = i;
  // The extra word leaves at least one zero byte after the name: 3 bytes give w = 1, 4 bytes give
  // w = 2.
  s.w = static_cast<uint32_t>(bytes.size() / 4 + 1);
  for (uint8_t b : bytes) s.parity = static_cast<uint16_t>(s.parity + b);
  s.words.assign(static_cast<size_t>(s.w) * 4, 0);
  if (!bytes.empty()) std::memcpy(s.words.data(), bytes.data(), bytes.size());
  return s;
}

std::string ArchiveUpperAscii(uint32_t codePage, const std::string& text) {
  std::string out = text;
  // The pointer stays good throughout, because changing case never alters the length of `out`.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(out.data());
  for (size_t i = 0; i < out.size();) {
    size_t n = ArchiveCharLength(codePage, p + i, out.size() - i);
    int a = AsciiOf(codePage, p + i, n);
    if (a >= 'a' && a <= 'z') out[i + AsciiByteIndex(codePage)] -= 'a' - 'A';
    i += n;
  }
  return out;
}

std::string ArchiveAsciiText(uint32_t codePage, const char* ascii) {
  std::string out;
  size_t unit = ArchiveUnitSize(codePage);
  for (const char* c = ascii; *c; ++c) {
    std::string u(unit, '\0');
    u[AsciiByteIndex(codePage)] = *c;
    out += u;
  }
  return out;
}

// The memory of the char16_t units is passed as UTF-16LE, which relies on a little-endian machine.
bool ArchiveFromUtf16(uint32_t codePage, const std::u16string& in, std::string* out) {
  return IconvRun(IconvName(codePage), "UTF-16LE", reinterpret_cast<const char*>(in.data()),
                  in.size() * 2, out);
}

bool ArchiveToUtf16(uint32_t codePage, const std::string& in, std::u16string* out) {
  std::string bytes;
  if (!IconvRun("UTF-16LE", IconvName(codePage), in.data(), in.size(), &bytes)) return false;
  out->assign(bytes.size() / 2, u'\0');
  std::memcpy(out->data(), bytes.data(), out->size() * 2);
  return true;
}

bool ArchiveConvert(uint32_t fromCodePage, uint32_t toCodePage, const std::string& in,
                    std::string* out) {
  // Text that stays in its page is copied unchecked, so this succeeds even where iconv would
  // refuse the bytes.
  if (fromCodePage == toCodePage) {
    *out = in;
    return true;
  }
  return IconvRun(IconvName(toCodePage), IconvName(fromCodePage), in.data(), in.size(), out);
}

// Since a star settles for the first occurrence of the next character, "A.B.TXT" does not match
// "*.TXT": the star stops at the first dot, and then "T" is compared with "B".
int WildcardMatch(uint32_t codePage, const std::string& name, const std::string& pattern) {
  // Characters as byte strings of the code page.
  auto split = [codePage](const std::string& s) {
    // Splitting first lets "?" take a whole character, even one of several bytes.
    std::vector<std::string> chars;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t i = 0; i < s.size();) {
      size_t n = ArchiveCharLength(codePage, p + i, s.size() - i);
      chars.emplace_back(s.substr(i, n));
      i += n;
    }
    return chars;
  };
  const std::vector<std::string> n = split(name), pat = split(pattern);
  const std::string star = ArchiveAsciiText(codePage, "*");
  const std::string any = ArchiveAsciiText(codePage, "?");
  size_t i = 0, j = 0;
  while (true) {
    // With the name used up, only stars may remain in the pattern, as they can stand for nothing.
    if (i == n.size()) {
      while (j < pat.size() && pat[j] == star) ++j;
      return j == pat.size() ? 0 : -1;
    }
    if (j == pat.size()) return -1;
    if (pat[j] == star) {
      while (j < pat.size() && pat[j] == star) ++j;
      if (j == pat.size()) return 0;
      const std::string& want = pat[j];  // compared literally, "?" too
      while (i < n.size() && n[i] != want) ++i;
      if (i == n.size()) return -1;
      ++i;
      ++j;
      continue;
    }
    if (pat[j] != any && pat[j] != n[i]) return -1;
    ++i;
    ++j;
  }
}

}  // namespace formats
