// Archive and codec speed: LZ and Huffman decode throughput, and the time to
// read a 50 MB file from an archive (raw, LZ, Huffman, LZ + Huffman) next to
// reading the same bytes as a plain file and to the decoders alone; then the
// game's whole-file read of each compressed form into a new string, as a load
// does (the first in the process, then min/median/max, with page faults).
// Run from a Release build; "bench_formats whole" gives only the whole reads.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kit/KitFile.h"
#include "kitformats/ArchiveStreamTable.h"
#include "kitformats/HuffmanDecode.h"
#include "kitformats/LzDecode.h"
#include "tools/formats/ArchiveWriter.h"
#include "tools/formats/HuffmanEncoder.h"
#include "tools/formats/LzEncoder.h"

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

}  // namespace

int main(int argc, char** argv) {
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
  return 0;
}
