// Archive and codec speed: LZ and Huffman decode throughput, and the time to
// read a 50 MB file from an archive (raw, LZ, LZ + Huffman) next to reading
// the same bytes as a plain file. Run from a Release build.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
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
  std::printf("LZ decode:      %8.1f MB/s (ratio %.2f; target >= 400)\n", mb / lzSeconds,
              double(lz.size()) / sample.size());
  std::printf("Huffman decode: %8.1f MB/s (ratio %.2f; target >= 150)\n", mb / huffSeconds,
              double(huff.size()) / sample.size());

  // A 50 MB file in an archive, stored three ways, and the same bytes as a plain file.
  char tmpl[] = "/tmp/bench_formats_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  const size_t kFileSize = 50u << 20;
  const Bytes file = GameData(kFileSize, 2);
  std::ofstream(root + "/plain.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const std::pair<const char*, writer::StoredForm> forms[] = {
      {"raw", writer::StoredForm::kRaw},
      {"lz", writer::StoredForm::kLz},
      {"lzhuffman", writer::StoredForm::kLzHuffman}};
  for (const auto& [name, form] : forms) {
    writer::ArchiveEntry dir, entry;
    dir.directory = true;
    entry.name = "big.bin";
    entry.data = file;
    entry.form = form;
    dir.children.push_back(entry);
    writer::ArchiveWriterOptions o;
    o.keyString = "bench-key";
    Bytes kpd = writer::WriteArchive(dir, o);
    std::ofstream(root + "/" + name + ".kpd", std::ios::binary)
        .write(reinterpret_cast<const char*>(kpd.data()), static_cast<std::streamsize>(kpd.size()));
  }
  KitSetArchiveKeyString("bench-key");
  KitSetArchiveExtension("kpd");
  const KitStreamTable* archive = ArchiveGetStreamTable();
  const KitStreamTable* plain = KitGetPlainStreamTable();
  Bytes buffer(1u << 20);
  ReadAll(plain, U16(root + "/plain.bin"), buffer);  // warm the page cache
  double plainSeconds = BestSeconds(5, [&] { ReadAll(plain, U16(root + "/plain.bin"), buffer); });
  std::printf("50 MB plain file:        %7.1f ms\n", plainSeconds * 1000);
  for (const auto& [name, form] : forms) {
    const std::u16string path = U16(root + "/" + name + "/big.bin");
    if (ReadAll(archive, path, buffer) != kFileSize) std::printf("%s: short read\n", name);
    double s = BestSeconds(5, [&] { ReadAll(archive, path, buffer); });
    std::printf("50 MB from archive, %-10s %7.1f ms (%.2fx plain%s)\n", name, s * 1000, s / plainSeconds,
                form == writer::StoredForm::kRaw ? "; target <= 1.5x" : "");
  }
  ArchiveTerminate();
  KitSetStreamTable(nullptr);
  std::filesystem::remove_all(root);
  return 0;
}
