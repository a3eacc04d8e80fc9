// INI files with the Windows profile semantics. Bytes are bytes: sections,
// keys and values are CP932 and compared ignoring ASCII case, but never on
// the second byte of a double-byte character (ア and ツ differ only there).
// A write rewrites the whole file beside the old one and renames it into
// place, so a crash leaves either the old or the new file, never half of one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

std::mutex& IniMutex() {
  static std::mutex m;
  return m;
}

struct Line {
  std::string text;  // without its line break
  std::string eol;   // "\r\n", "\n" or "" (last line without one)
};

struct IniFile {
  std::vector<Line> lines;
  bool bom = false;
  std::string eol = "\r\n";  // for new lines: the file's own style, else Windows'
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A NUL byte in the file ends the text it stands in: callers get C strings.
std::string CutAtNul(std::string s) {
  size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool NameEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    if (KitIsCp932LeadByte(x) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Lower(x) != Lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Bytes of `s` that fit in `room` without splitting a double-byte character.
size_t FitCp932(const std::string& s, size_t room) {
  if (s.size() <= room) return s.size();
  size_t i = 0;
  while (i < room) {
    size_t step = KitIsCp932LeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    if (i + step > room) break;
    i += step;
  }
  return i;
}

// "[name]" -> name. The closing bracket is found the CP932 way: ']' may be
// the second byte of a character.
bool ParseSection(const std::string& line, std::string* name) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != '[') return false;
  size_t start = ++i;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == ']') {
      *name = CutAtNul(Trim(line.substr(start, i - start)));
      return true;
    }
    i += KitIsCp932LeadByte(c) && i + 1 < line.size() ? 2 : 1;
  }
  return false;
}

bool ParseKey(const std::string& line, std::string* key, std::string* value) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] == ';') return false;
  size_t eq = line.find('=', i);  // '=' is never the second byte of a character
  if (eq == std::string::npos) return false;
  *key = CutAtNul(Trim(line.substr(i, eq - i)));
  if (key->empty()) return false;
  if (value) {
    *value = Trim(line.substr(eq + 1));
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
        value->back() == value->front())
      *value = value->substr(1, value->size() - 2);
    *value = CutAtNul(std::move(*value));
  }
  return true;
}

// False when the file cannot be read; `tooLarge` tells one that is larger
// than any settings file, which is left unread (and must not be replaced).
bool Load(const std::string& host, IniFile* f, bool* tooLarge = nullptr) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not hang us
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string data;
  char chunk[16384];
  bool larger = st.st_size > kKitIniMaxBytes;  // one that grows is caught by what is read
  while (!larger) {
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<size_t>(n));
    larger = static_cast<int64_t>(data.size()) > kKitIniMaxBytes;
  }
  ::close(fd);
  if (larger) {
    KitLogAddFormat("%s is larger than %lld bytes and is not read", host.c_str(),
                    static_cast<long long>(kKitIniMaxBytes));
    if (tooLarge) *tooLarge = true;
    return false;
  }
  size_t pos = 0;
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    f->bom = true;
    pos = 3;
  }
  bool styleSeen = false;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = data.substr(pos);
      pos = data.size();
    } else {
      line.text = data.substr(pos, nl - pos);
      const bool crlf = !line.text.empty() && line.text.back() == '\r';
      if (crlf) line.text.pop_back();
      // Built, not assigned from a literal: GCC 12 at -O2 warns falsely about
      // an overlapping copy in a literal's assignment here.
      line.eol = std::string(crlf ? "\r\n" : "\n");
      pos = nl + 1;
      if (!styleSeen) {
        f->eol = line.eol;
        styleSeen = true;
      }
    }
    f->lines.push_back(std::move(line));
  }
  return true;
}

// Index of the header of the first section called `name`, or -1; `end` is
// the index of the next section's header (or the line count).
long FindSection(const IniFile& f, const std::string& name, size_t* end) {
  std::string n;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (!ParseSection(f.lines[i].text, &n) || !NameEqual(n, name)) continue;
    size_t j = i + 1;
    while (j < f.lines.size() && !ParseSection(f.lines[j].text, &n)) ++j;
    *end = j;
    return static_cast<long>(i);
  }
  return -1;
}

long FindKey(const IniFile& f, size_t begin, size_t end, const std::string& key,
             std::string* value) {
  std::string k;
  for (size_t i = begin; i < end; ++i)
    if (ParseKey(f.lines[i].text, &k, value) && NameEqual(k, key)) return static_cast<long>(i);
  return -1;
}

std::string HostOf(const char* file) { return KitHostPath(file ? file : ""); }

bool Save(const std::string& host, const IniFile& f) {
  // Replace what a link names, not the link.
  std::string target = host;
  struct stat st;
  bool existed = ::lstat(host.c_str(), &st) == 0;
  if (existed && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(host.c_str(), nullptr)) {
      target = real;
      std::free(real);
      existed = ::stat(target.c_str(), &st) == 0;
    }
  }
  // A file the user marked read-only keeps it: the write fails, as it would
  // writing into the file itself.
  if (existed && KitHostFileIsReadOnly(target)) {
    errno = EACCES;
    return false;
  }
  std::string data;
  if (f.bom) data = "\xEF\xBB\xBF";
  for (const Line& l : f.lines) data += l.text + (l.eol.empty() ? f.eol : l.eol);
  // A new file gets 0666 less the umask; an old one keeps its mode.
  return KitWriteFileAtomically(target, data.data(), data.size(),
                                existed ? static_cast<int>(st.st_mode & 07777) : -1);
}

int CopyOut(const std::string& s, char* out, int outSize) {
  size_t n = FitCp932(s, static_cast<size_t>(outSize) - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

// A list of names, each ending with '\0', the list with one more '\0'.
int CopyList(const std::vector<std::string>& names, char* out, int outSize) {
  if (outSize < 2) {
    out[0] = '\0';
    return 0;
  }
  size_t size = static_cast<size_t>(outSize);
  size_t used = 0;
  for (const std::string& n : names) {
    if (used + n.size() + 2 <= size) {
      std::memcpy(out + used, n.data(), n.size());
      used += n.size();
      out[used++] = '\0';
      continue;
    }
    // Cut: Windows fills the buffer and ends it with two terminators.
    size_t at = used < size - 2 ? used : size - 2;
    size_t fit = FitCp932(n, size - 2 - at);
    std::memcpy(out + at, n.data(), fit);
    out[at + fit] = '\0';
    out[at + fit + 1] = '\0';
    return outSize - 2;
  }
  out[used] = '\0';
  if (used == 0) out[1] = '\0';
  return static_cast<int>(used);
}

// Looks a value up; false when the file, the section or the key is missing.
bool Lookup(const char* section, const char* key, const char* file, std::string* value) {
  IniFile f;
  if (!Load(HostOf(file), &f)) return false;
  size_t end = 0;
  long s = FindSection(f, section, &end);
  if (s < 0) return false;
  return FindKey(f, static_cast<size_t>(s) + 1, end, key, value) >= 0;
}

bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

}  // namespace

int KitIniGetString(const char* section, const char* key, const char* defaultValue, char* out,
                    int outSize, const char* file) {
  if (!out || outSize <= 0) return 0;
  std::lock_guard<std::mutex> lock(IniMutex());
  if (!section || !key) {
    // Windows lists the section names (no section) or the keys of a section (no key).
    std::vector<std::string> names;
    IniFile f;
    if (Load(HostOf(file), &f)) {
      std::string n, v;
      if (!section) {
        for (const Line& l : f.lines)
          if (ParseSection(l.text, &n)) names.push_back(n);
      } else {
        size_t end = 0;
        long s = FindSection(f, section, &end);
        if (s >= 0)
          for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
            if (ParseKey(f.lines[i].text, &n, nullptr)) names.push_back(n);
      }
    }
    return CopyList(names, out, outSize);
  }
  std::string value;
  if (!Lookup(section, key, file, &value)) {
    // The default loses its trailing blanks, as Windows does.
    value = defaultValue ? defaultValue : "";
    while (!value.empty() && IsBlank(value.back())) value.pop_back();
  }
  return CopyOut(value, out, outSize);
}

int KitIniGetInt(const char* section, const char* key, int defaultValue, const char* file) {
  if (!section || !key) return defaultValue;
  std::string value;
  {
    std::lock_guard<std::mutex> lock(IniMutex());
    if (!Lookup(section, key, file, &value)) return defaultValue;
  }
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  if (i >= value.size() || value[i] < '0' || value[i] > '9') return defaultValue;
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<int>(n);
}

int KitIniWriteString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !file || !*file) return 0;
  // A line break, a ']' in a section or a '=' in a key would write other
  // sections or keys than the ones asked for.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return 0;
  if (key && (std::strchr(key, '=') || !*key)) return 0;
  {
    std::string probe;
    if (ParseSection(std::string("[") + section + "]", &probe) && probe != Trim(section)) return 0;
  }
  std::lock_guard<std::mutex> lock(IniMutex());
  std::string host = HostOf(file);
  IniFile f;
  bool tooLarge = false;
  bool exists = Load(host, &f, &tooLarge);
  if (tooLarge) return 0;
  size_t end = 0;
  long s = exists ? FindSection(f, section, &end) : -1;
  if (!key) {
    if (s < 0) return 1;  // nothing to remove
    f.lines.erase(f.lines.begin() + s, f.lines.begin() + static_cast<long>(end));
    return Save(host, f) ? 1 : 0;
  }
  long k = s >= 0 ? FindKey(f, static_cast<size_t>(s) + 1, end, key, nullptr) : -1;
  if (!value) {
    if (k < 0) return 1;
    f.lines.erase(f.lines.begin() + k);
    return Save(host, f) ? 1 : 0;
  }
  Line line{std::string(key) + "=" + value, ""};
  if (k >= 0) {
    line.eol = f.lines[static_cast<size_t>(k)].eol;
    f.lines[static_cast<size_t>(k)] = std::move(line);
  } else if (s >= 0) {
    // After the section's last line that is not blank.
    size_t at = static_cast<size_t>(s) + 1;
    for (size_t i = at; i < end; ++i)
      if (!Trim(f.lines[i].text).empty()) at = i + 1;
    if (at > 0 && f.lines[at - 1].eol.empty()) f.lines[at - 1].eol = f.eol;
    f.lines.insert(f.lines.begin() + static_cast<long>(at), std::move(line));
  } else {
    if (!f.lines.empty() && f.lines.back().eol.empty()) f.lines.back().eol = f.eol;
    f.lines.push_back(Line{std::string("[") + section + "]", ""});
    f.lines.push_back(std::move(line));
  }
  return Save(host, f) ? 1 : 0;
}
