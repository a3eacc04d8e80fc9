// Text conversion between the game's CP932 and the host's UTF-8/UTF-16, and
// the kit's printf buffer.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/KitCore.h"

namespace {

// One converter per thread and direction: loader threads convert paths too.
struct Converter {
  // The value -1 is what iconv_open returns on failure, so a converter that could not be opened
  // looks the same as one never opened, and both later checks test for it.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  // A copy would close the same descriptor a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

// Length of the UTF-8 sequence that starts with `c` (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char c) {
  // C0, C1 and F5 to FF never start a valid sequence, so they count as stray bytes, as do
  // continuation bytes 80 to BF.
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// Converts with iconv; what does not convert becomes '?'. `fromCp932` decides
// how many input bytes one bad character spans.
std::string Convert(Converter& conv, const std::string& in, bool fromCp932) {
  std::string out;
  if (in.empty()) return out;
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: keep ASCII, mark the rest.
    out.reserve(in.size());
    for (unsigned char c : in) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  // The converter is reused for every call on this thread, so state left by an earlier text is
  // cleared first.
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  // A one-byte half-width katakana grows to three UTF-8 bytes; the loop enlarges the buffer if
  // this estimate falls short.
  out.resize(in.size() * 3 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  while (srcLeft > 0) {
    // Recomputed on each pass because a resize may move the buffer. iconv advances src and srcLeft
    // itself, so conversion resumes where it stopped.
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    size_t r = iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: skip one character's worth of input, write '?'.
    size_t skip = 1;
    if (fromCp932) {
      unsigned char c = static_cast<unsigned char>(*src);
      if (KitIsCp932LeadByte(c) && srcLeft >= 2) {
        unsigned char t = static_cast<unsigned char>(src[1]);
        // Only a plausible trail byte is skipped with its lead: for 81 20 just the 81 becomes '?'
        // and the space survives.
        if (t >= 0x40 && t <= 0xFC && t != 0x7F) skip = 2;
      }
    } else {
      skip = Utf8SequenceLength(static_cast<unsigned char>(*src));
      if (skip > srcLeft) skip = srcLeft;
      // A broken sequence: only skip the bytes that belong to it.
      for (size_t i = 1; i < skip; ++i) {
        // For E3 81 41 the loop stops at 41, so two bytes become one '?' and the 'A' is still
        // converted.
        if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) {
          skip = i;
          break;
        }
      }
    }
    src += skip;
    srcLeft -= skip;
    if (out.size() - used < 8) out.resize(out.size() * 2);
    out[used++] = '?';
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

Converter& FromCp932() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}
Converter& ToCp932() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

std::string KitCp932ToUtf8(const std::string& text) {
  // Plain ASCII is the common case (paths, log lines): no converter needed.
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Every two-byte CP932 character has a lead byte of 80 or above, so text with one never gets
  // here, even if its trail byte is in the ASCII range.
  if (ascii) return text;
  return Convert(FromCp932(), text, true);
}

std::string KitUtf8ToCp932(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text;
  return Convert(ToCp932(), text, false);
}

std::u16string KitUtf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t len = Utf8SequenceLength(c);
    uint32_t cp = 0;
    bool ok = len > 1 && i + len <= n;
    if (ok) {
      // Keeps the lead byte's payload bits; each continuation byte adds six more. E3 81 82 gives
      // 3, then C1, then U+3042.
      cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
          ok = false;
          // The byte that broke the sequence is left to be read again as a new start.
          len = k;
          break;
        }
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF do not convert.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(u'?');
      // A sequence cut off by the end of the text advances one byte at a time, so each leftover
      // byte gets its own '?'.
      i += len > 1 && i + len <= n ? len : 1;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves F600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string KitUtf16ToUtf8(const std::u16string& text) {
  std::string out;
  // Three bytes per unit is enough: a surrogate pair takes four bytes for two units.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low half was used up with the high one.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.push_back('?');  // lone surrogate
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string KitCp932ToUtf16(const std::string& text) {
  return KitUtf8ToUtf16(KitCp932ToUtf8(text));
}

std::string KitUtf16ToCp932(const std::u16string& text) {
  // Lone surrogates turn into '?' in the first step, characters that CP932 lacks in the second.
  return KitUtf8ToCp932(KitUtf16ToUtf8(text));
}

bool KitIsCp932LeadByte(unsigned char c) {
  // The gap from A0 to DF holds single-byte codes, among them half-width katakana.
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

size_t KitCp932CharBytes(const std::string& text, size_t at) {
  // A lead byte at the very end counts as one, so stepping through a text never passes its end.
  // The trail byte's value is not checked.
  return KitIsCp932LeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

const char* KitFormatString(const char* format, ...) {
  // The returned pointer refers to this thread's buffer and holds only until the next call on the
  // same thread; copy the text to keep it longer.
  thread_local std::string buffer;
  if (!format) return "";
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up an argument list, so it runs on a copy and the original stays fresh for the
  // real formatting.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error yields an empty string.
  if (n < 0) n = 0;
  buffer.assign(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  // Drops the extra byte that gave vsnprintf room for its terminator.
  buffer.resize(static_cast<size_t>(n));
  return buffer.c_str();
}
