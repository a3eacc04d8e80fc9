// Archive and codec speed: LZ and Huffman decode throughput, and the time to
// read a 50 MB file from an archive (raw, LZ, Huffman, LZ + Huffman) next to
// reading the same bytes as a plain file and to the decoders alone; then the
// game's whole-file read of each compressed form into a new string, as a load
// does (the first in the process, then min/median/max, with page faults);
// then the game's image loads from the sample data pack, each set of files in
// fresh processes as a scene's first loads meet them, and the PNG writer.
// Run from a Release build; "bench_formats whole" gives only the whole reads,
// "bench_formats images [PACK]" only the image loads.
#include <stdlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kit/KitFile.h"
#include "kit/KitGraphics.h"
#include "kit/gfx/ImageCodec.h"
#include "kit/gfx/ImageObject.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "kit/formats/HuffmanDecode.h"
#include "kit/formats/LzDecode.h"
#include "tools/formats/ArchiveWriter.h"
#include "tools/formats/HuffmanEncoder.h"
#include "tools/formats/LzEncoder.h"

extern char** environ;

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Game-like data: chart text, repeated sample frames and some noise.
Bytes GameData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(size);
  while (b.size() < size) {
    switch (rng() % 3) {
      case 0: {
        char line[64];
        int n = std::snprintf(line, sizeof line, "#%03u11:%u\r\n", static_cast<unsigned>(rng() % 999),
                              static_cast<unsigned>(rng()));
        b.insert(b.end(), line, line + n);
        break;
      }
      case 1: {
        size_t n = 64 + rng() % 512;
        uint8_t v = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v + (i % 16) * 3));
        break;
      }
      default:
        for (int i = 0; i < 48; ++i) b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  b.resize(size);
  return b;
}

template <class F>
double BestSeconds(int runs, F f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

size_t ReadAll(const KitStreamTable* table, const std::u16string& path, Bytes& buffer) {
  KitStreamId s = table->open(path.c_str(), 0, 1, 0);
  if (!s) return 0;
  size_t total = 0;
  int64_t n;
  while ((n = table->read(buffer.data(), 1, buffer.size(), s)) > 0) total += static_cast<size_t>(n);
  table->close(s);
  return total;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long MinorFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void CodecFigures() {
  const size_t kCodecSize = 16u << 20;
  const Bytes sample = GameData(kCodecSize, 1);
  const double mb = kCodecSize / 1048576.0;
  Bytes out(kCodecSize);
  Bytes lz = writer::LzEncode(sample.data(), sample.size());
  double lzSeconds = BestSeconds(5, [&] { formats::LzDecode(lz.data(), lz.size(), out.data(), out.size()); });
  if (out != sample) std::printf("LZ decode gave other bytes\n");
  Bytes huff = writer::HuffmanEncode(sample.data(), sample.size());
  double huffSeconds = BestSeconds(5, [&] { formats::HuffmanDecode(huff.data(), huff.size(), out.data(), out.size()); });
  if (out != sample) std::printf("Huffman decode gave other bytes\n");
  std::printf("LZ decode:      %8.1f MB/s (ratio %.2f; target >= 400: %s)\n", mb / lzSeconds,
              double(lz.size()) / sample.size(), mb / lzSeconds >= 400 ? "met" : "missed");
  std::printf("Huffman decode: %8.1f MB/s (ratio %.2f; target >= 150: %s)\n", mb / huffSeconds,
              double(huff.size()) / sample.size(), mb / huffSeconds >= 150 ? "met" : "missed");
}

#ifndef LUMAVALE_DATAPACK_DIR
#define LUMAVALE_DATAPACK_DIR "gamedata"
#endif

double WallMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One run: the game's load of each file in turn (KitLoadImage, as a scene
// loads its images), in this fresh process. Prints the sums, and a hash of the
// pixels of each file so that two builds can be compared.
int LoadRun(int count, char** paths) {
  double loadMs = 0;
  long faults = 0;
  std::vector<uint64_t> hashes;
  for (int i = 0; i < count; ++i) {
    const long f0 = MinorFaults();
    const double t0 = WallMs();
    const KitHandle handle = KitLoadImage(paths[i], 0);
    loadMs += WallMs() - t0;
    faults += MinorFaults() - f0;
    std::shared_ptr<kit::gfx::Image> image = kit::gfx::GetImage(handle);
    if (handle == -1 || !image || !image->store->memory) {
      std::printf("cannot load %s\n", paths[i]);
      return 1;
    }
    const kit::gfx::PixelMemory& m = *image->store->memory;
    uint64_t h = 1469598103934665603ull ^ (image->store->opaque ? 1 : 0);
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) h = (h ^ m.row(y)[x]) * 1099511628211ull;
    hashes.push_back(h);
  }
  std::printf("@load %.3f %ld\n", loadMs, faults);
  for (uint64_t h : hashes) std::printf("@hash %016llx\n", static_cast<unsigned long long>(h));
  return 0;
}

struct Figures {
  std::vector<double> load, faults;
  std::vector<std::string> hashes;
};

// Runs this program again, fresh, on the files.
bool RunFresh(const std::string& self, const std::vector<std::string>& files, Figures* f) {
  std::vector<char*> args{const_cast<char*>(self.c_str()), const_cast<char*>("--load")};
  for (const std::string& p : files) args.push_back(const_cast<char*>(p.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid;
  int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  FILE* out = fdopen(fds[0], "r");
  char line[256];
  bool got = false;
  std::vector<std::string> hashes;
  while (out && std::fgets(line, sizeof line, out)) {
    double ms;
    long faults;
    char hash[32];
    if (std::sscanf(line, "@load %lf %ld", &ms, &faults) == 2) {
      f->load.push_back(ms);
      f->faults.push_back(static_cast<double>(faults));
      got = true;
    } else if (std::sscanf(line, "@hash %31s", hash) == 1) {
      hashes.push_back(hash);
    } else {
      std::fputs(line, stdout);
    }
  }
  if (out) std::fclose(out);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  if (f->hashes.empty()) f->hashes = hashes;
  else if (f->hashes != hashes) std::printf("a run gave other pixels\n");
  return got;
}

std::string Spread(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  char one[32], text[128] = "";
  for (double x : {v.front(), v[v.size() / 2], v.back()}) {
    std::snprintf(one, sizeof one, format, x);
    if (*text) std::strcat(text, "/");
    std::strcat(text, one);
  }
  return text;
}

// The pack's largest images, and all of its DDS and PNG files, each set in
// fresh processes: ms per load and page faults, min/median/max.
int ImageFigures(const std::string& pack) {
  namespace fs = std::filesystem;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::pair<uintmax_t, std::string>> dds, png;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(pack, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dds") dds.emplace_back(it->file_size(), it->path().string());
    if (ext == ".png") png.emplace_back(it->file_size(), it->path().string());
  }
  if (dds.empty() || png.empty()) {
    std::printf("no DDS or PNG files in %s (make the data pack first)\n", pack.c_str());
    return 1;
  }
  std::sort(dds.rbegin(), dds.rend());
  std::sort(png.rbegin(), png.rend());
  struct Set {
    std::string name;
    std::vector<std::string> files;
  };
  std::vector<Set> sets;
  for (size_t i = 0; i < dds.size() && i < 3; ++i)
    sets.push_back({fs::path(dds[i].second).filename().string(), {dds[i].second}});
  for (size_t i = 0; i < png.size() && i < 2; ++i)
    sets.push_back({fs::path(png[i].second).filename().string(), {png[i].second}});
  Set allDds{"all " + std::to_string(dds.size()) + " DDS", {}}, allPng{"all " + std::to_string(png.size()) + " PNG", {}};
  for (auto& d : dds) allDds.files.push_back(d.second);
  for (auto& p : png) allPng.files.push_back(p.second);
  sets.push_back(allDds);
  sets.push_back(allPng);
  const int kRuns = 9;
  std::printf("Image loads (KitLoadImage) from %s, each set in %d fresh processes, ms and page\n"
              "faults for the set (min/median/max):\n", pack.c_str(), kRuns);
  for (const Set& s : sets) {
    Figures f;
    for (int i = 0; i < kRuns; ++i)
      if (!RunFresh(self, s.files, &f)) {
        std::printf("%s: a run failed\n", s.name.c_str());
        return 1;
      }
    uint64_t mix = 0;
    for (const std::string& h : f.hashes) mix = (mix ^ std::strtoull(h.c_str(), nullptr, 16)) * 1099511628211ull;
    std::printf("  %-18s %s ms; %s page faults; pixels %016llx\n", s.name.c_str(),
                Spread(f.load, "%6.1f").c_str(), Spread(f.faults, "%5.0f").c_str(),
                static_cast<unsigned long long>(mix));
  }
  // The PNG writer (screenshots, the tests' frame dumps) on the largest PNG's
  // pixels, without and with alpha: in this process, ms a write.
  std::string bytes;
  kit::gfx::DecodedImage image;
  if (!KitFileReadAll(png[0].second.c_str(), bytes) ||
      !kit::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image))
    return 1;
  const kit::gfx::PixelMemory& m = *image.memory;
  for (bool opaque : {true, false}) {
    std::vector<double> ms;
    std::string out;
    for (int i = 0; i < kRuns; ++i) {
      const double t0 = WallMs();
      if (!kit::gfx::EncodePng(m.pixels, m.width, m.height, m.stride, opaque, &out)) return 1;
      ms.push_back(WallMs() - t0);
    }
    uint64_t h = 1469598103934665603ull;
    for (char c : out) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    std::printf("PNG write of %s's pixels (%dx%d, %s): %s ms; %zu bytes %016llx\n",
                std::filesystem::path(png[0].second).filename().c_str(), m.width, m.height,
                opaque ? "opaque" : "with alpha", Spread(ms, "%.1f").c_str(), out.size(),
                static_cast<unsigned long long>(h));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--load") == 0) return LoadRun(argc - 2, argv + 2);
  if (argc > 1 && std::strcmp(argv[1], "images") == 0)
    return ImageFigures(argc > 2 ? argv[2] : LUMAVALE_DATAPACK_DIR);
  const bool wholeOnly = argc > 1 && std::strcmp(argv[1], "whole") == 0;
  if (!wholeOnly) CodecFigures();

  // A 50 MB file in an archive, stored three ways, and the same bytes as a plain file.
  std::string root = (std::filesystem::temp_directory_path() / "bench_formats_XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  const size_t kFileSize = 50u << 20;
  const Bytes file = GameData(kFileSize, 2);
  std::ofstream(root + "/plain.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  struct Form {
    const char* name;
    writer::StoredForm form;
    Bytes lz, huffman;  // the streams the archive stores, for the decoders alone
  };
  Form forms[] = {{"raw", writer::StoredForm::kRaw, {}, {}},
                  {"lz", writer::StoredForm::kLz, {}, {}},
                  {"huffman", writer::StoredForm::kHuffman, {}, {}},
                  {"lzhuffman", writer::StoredForm::kLzHuffman, {}, {}}};
  for (Form& f : forms) {
    if (f.form == writer::StoredForm::kLz || f.form == writer::StoredForm::kLzHuffman)
      f.lz = writer::LzEncode(file.data(), file.size());
    if (f.form == writer::StoredForm::kHuffman) f.huffman = writer::HuffmanEncode(file.data(), file.size());
    if (f.form == writer::StoredForm::kLzHuffman) f.huffman = writer::HuffmanEncode(f.lz.data(), f.lz.size());
    writer::ArchiveEntry dir, entry;
    dir.directory = true;
    entry.name = "big.bin";
    entry.data = file;
    entry.form = f.form;
    dir.children.push_back(entry);
    writer::ArchiveWriterOptions o;
    o.keyString = "bench-key";
    Bytes kpd = writer::WriteArchive(dir, o);
    std::ofstream(root + "/" + f.name + ".kpd", std::ios::binary)
        .write(reinterpret_cast<const char*>(kpd.data()), static_cast<std::streamsize>(kpd.size()));
  }
  KitSetArchiveKeyString("bench-key");
  KitSetArchiveExtension("kpd");
  const KitStreamTable* archive = ArchiveGetStreamTable();
  const KitStreamTable* plain = KitGetPlainStreamTable();
  // The game's whole read of each compressed form (KitFileReadAll: the size
  // from a seek to the end, then one read into a new string of that size),
  // before anything else in the process has decoded a file.
  for (const Form& f : forms) {
    if (f.form == writer::StoredForm::kRaw) continue;
    const std::string path = root + "/" + f.name + "/big.bin";
    // Wall time, and the thread's own CPU time (user and system: page faults
    // included), which a machine busy with other work disturbs less.
    const int kRuns = 9;
    std::vector<double> wall, cpu;
    long faults = 0;
    bool same = true;
    for (int i = 0; i < kRuns; ++i) {
      const long before = MinorFaults();
      const double c0 = ThreadCpuMs();
      auto t0 = Clock::now();
      std::string got;
      KitFileReadAll(path.c_str(), got);
      wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      cpu.push_back(ThreadCpuMs() - c0);
      if (i > 0) faults += MinorFaults() - before;
      same = same && got.size() == file.size() && std::memcmp(got.data(), file.data(), file.size()) == 0;
    }
    if (!same) std::printf("%s: the whole read gave other bytes\n", f.name);
    auto spread = [](std::vector<double> v) {
      std::sort(v.begin() + 1, v.end());
      char text[96];
      std::snprintf(text, sizeof text, "first %6.1f, then %5.1f/%5.1f/%5.1f", v[0], v[1],
                    v[1 + (v.size() - 1) / 2], v.back());
      return std::string(text);
    };
    std::printf("50 MB from archive, %-9s whole read into a new string, ms (min/median/max over "
                "%d): wall %s; CPU %s; %ld page faults a read\n",
                f.name, kRuns - 1, spread(wall).c_str(), spread(cpu).c_str(), faults / (kRuns - 1));
  }
  if (wholeOnly) {
    ArchiveTerminate();
    KitSetStreamTable(nullptr);
    std::filesystem::remove_all(root);
    return 0;
  }

  Bytes buffer(1u << 20);
  // Warms the page cache.
  if (ReadAll(plain, U16(root + "/plain.bin"), buffer) != kFileSize) std::printf("plain: short read\n");
  double plainSeconds = BestSeconds(7, [&] { ReadAll(plain, U16(root + "/plain.bin"), buffer); });
  std::printf("50 MB plain file:            %7.1f ms\n", plainSeconds * 1000);
  // The game's own whole-file read (images, songs) into a fresh string each time, as a load does.
  std::string whole;
  double wholeSeconds = BestSeconds(7, [&] {
    std::string fresh;
    KitFileReadAll((root + "/plain.bin").c_str(), fresh);
    whole.swap(fresh);
  });
  if (whole.size() != kFileSize) std::printf("KitFileReadAll: short read\n");
  std::printf("50 MB plain file, whole read %7.1f ms into a new string (%.2fx the read into a buffer)\n",
              wholeSeconds * 1000, wholeSeconds / plainSeconds);
  Bytes coded(kFileSize), decoded(kFileSize);
  for (const Form& f : forms) {
    const std::u16string path = U16(root + "/" + f.name + "/big.bin");
    if (ReadAll(archive, path, buffer) != kFileSize) std::printf("%s: short read\n", f.name);
    double s = BestSeconds(7, [&] { ReadAll(archive, path, buffer); });
    if (f.form == writer::StoredForm::kRaw) {
      std::printf("50 MB from archive, %-9s %7.1f ms (%.2fx plain; target <= 1.2x: %s)\n", f.name,
                  s * 1000, s / plainSeconds, s / plainSeconds <= 1.2 ? "met" : "missed");
      continue;
    }
    // The decoders alone, from the stored streams into rooms already in use.
    double d = BestSeconds(7, [&] {
      const Bytes* lz = &f.lz;
      if (!f.huffman.empty()) {
        Bytes& room = f.lz.empty() ? decoded : coded;
        formats::HuffmanDecode(f.huffman.data(), f.huffman.size(), room.data(),
                               f.lz.empty() ? kFileSize : f.lz.size());
        lz = &room;
      }
      if (!f.lz.empty()) formats::LzDecode(lz->data(), f.lz.size(), decoded.data(), decoded.size());
    });
    if (decoded != file) std::printf("%s: the decoders gave other bytes\n", f.name);
    const double share = d / s;
    std::printf("50 MB from archive, %-9s %7.1f ms, %6.1f MB/s; decoders alone %6.1f ms, %6.1f MB/s "
                "(%.0f%% of theirs; target >= 70%%: %s)\n",
                f.name, s * 1000, 50 / s, d * 1000, 50 / d, share * 100, share >= 0.7 ? "met" : "missed");
  }
  ArchiveTerminate();
  KitSetStreamTable(nullptr);
  std::filesystem::remove_all(root);
  return ImageFigures(LUMAVALE_DATAPACK_DIR);
}
