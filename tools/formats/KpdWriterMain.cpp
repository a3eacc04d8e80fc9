// kpdwriter: packs a folder into a kpd archive.
//   kpdwriter [--key TEXT | --default-key] [--no-scramble] [--raw-tables]
//             [--span N] [--form auto|raw|lz|huffman|lzhuffman] FOLDER OUT.kpd
// Without --key the game's own key string is used.
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/ArchiveKey.h"
#include "tools/formats/ArchiveWriter.h"

namespace fs = std::filesystem;
using writer::ArchiveEntry;

namespace {

// Converts the whole input, or returns false and leaves *out as it was. Failure covers an unknown
// encoding, malformed input and a result longer than twice the input plus 4 bytes.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buf(in.size() * 2 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buf.data();
  size_t dstLeft = buf.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return false;
  buf.resize(buf.size() - dstLeft);
  *out = buf;
  return true;
}

bool Utf8ToCp932(const std::string& in, std::string* out) {
  return Convert("CP932", "UTF-8", in, out);
}

// Last write time in 100 ns units from the Windows FILETIME epoch: one second after the Unix epoch
// gives 116444736010000000. A time that cannot be read gives 0.
uint64_t FileTime(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(t);
  int64_t unix100ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count() / 100;
  return static_cast<uint64_t>(unix100ns + 116444736000000000LL);
}

// Fills out with the tree below dir, depth first: each subfolder is complete before it is moved
// into its parent's children. A false result at any depth ends the whole walk.
bool Collect(const fs::path& dir, ArchiveEntry* out) {
  std::vector<fs::path> items;
  for (const auto& e : fs::directory_iterator(dir)) items.push_back(e.path());
  // Directory iteration has no set order; sorting keeps the entry order the same from run to run.
  std::sort(items.begin(), items.end());
  for (const auto& p : items) {
    ArchiveEntry e;
    if (!Utf8ToCp932(p.filename().string(), &e.name)) {
      std::fprintf(stderr, "kpdwriter: name not in CP932: %s\n", p.string().c_str());
      return false;
    }
    // std::filesystem offers no creation time, so the write time serves for both.
    e.writeTime = e.creationTime = FileTime(p);
    if (fs::is_directory(p)) {
      e.directory = true;
      if (!Collect(p, &e)) return false;
    } else {
      std::ifstream in(p, std::ios::binary);
      e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) return false;
    }
    out->children.push_back(std::move(e));
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kpdwriter [--key TEXT | --default-key] [--no-scramble] [--raw-tables]\n"
               "                 [--span N] [--form auto|raw|lz|huffman|lzhuffman] FOLDER OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  writer::ArchiveWriterOptions options;
  options.keyString = BuildArchiveKeyString();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option:
    // --key --raw-tables uses the text --raw-tables as the key. Returns null when no argument is
    // left.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--key") {
      const char* v = value();
      if (!v) return Usage();
      options.keyString = v;
    } else if (a == "--default-key") {
      // Drops the key set before the loop. Both key options change the same field, so the last one
      // given wins.
      options.keyString.reset();
    } else if (a == "--no-scramble") {
      options.scramble = false;
    } else if (a == "--raw-tables") {
      options.rawTables = true;
    } else if (a == "--span") {
      const char* v = value();
      if (!v) return Usage();
      // Numbers out of range are clamped: 300 becomes 255 and -5 becomes 0. Text with no leading
      // number also gives 0.
      options.huffmanSpan = static_cast<uint8_t>(std::clamp(std::atoi(v), 0, 255));
    } else if (a == "--form") {
      const char* v = value();
      if (!v) return Usage();
      std::string f = v;
      if (f == "auto") options.defaultForm = writer::StoredForm::kAuto;
      else if (f == "raw") options.defaultForm = writer::StoredForm::kRaw;
      else if (f == "lz") options.defaultForm = writer::StoredForm::kLz;
      else if (f == "huffman") options.defaultForm = writer::StoredForm::kHuffman;
      else if (f == "lzhuffman") options.defaultForm = writer::StoredForm::kLzHuffman;
      else return Usage();
    } else if (!a.empty() && a[0] == '-') {
      // A folder whose name starts with a dash has to be passed as ./-name.
      return Usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) return Usage();
  ArchiveEntry root;
  root.directory = true;
  std::error_code ec;
  if (!fs::is_directory(args[0], ec)) {
    std::fprintf(stderr, "kpdwriter: not a folder: %s\n", args[0].c_str());
    return 1;
  }
  if (!Collect(args[0], &root)) return 1;
  std::vector<uint8_t> bytes;
  try {
    bytes = writer::WriteArchive(root, options);
  } catch (const std::invalid_argument& e) {
    std::string message = e.what();  // names in CP932
    // message already holds the raw text, so a failed conversion still leaves something to print.
    Convert("UTF-8", "CP932", e.what(), &message);
    std::fprintf(stderr, "kpdwriter: %s: %s\n", args[0].c_str(), message.c_str());
    return 1;
  }
  // Opened only once the archive is complete in memory, so a failure before this point leaves an
  // existing output file untouched.
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so open errors
  // show up here too.
  if (!out) {
    std::fprintf(stderr, "kpdwriter: cannot write %s\n", args[1].c_str());
    return 1;
  }
  return 0;
}
