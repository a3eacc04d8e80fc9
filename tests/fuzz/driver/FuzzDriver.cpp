// A small mutation fuzzer for GCC builds: runs LLVMFuzzerTestOneInput on the
// seed files of a corpus folder and on a fixed number of random mutations of
// them. Sanitizers report what goes wrong; the seed makes a run repeatable.
// Each input is handed over in a heap block of exactly its size, as libFuzzer
// does, so a read just past its end is one the sanitizer sees.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Arguments name seed files or folders, which main loads, runs unchanged, and then uses as
// starting points: each further run copies a random seed, mutates the copy and runs it. Mutants
// are not fed back into the pool. One generator makes all the random choices, so the same seed
// files, options and order repeat a run. The target's return value is ignored; a failure has to
// end the process, so the last line is printed only if none did.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target without an initializer still links; the address is then null, which main tests
// before calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

void Mutate(Bytes& d, std::mt19937_64& rng, const std::vector<Bytes>& pool) {
  // Gives 0 to n - 1, or 0 when n is 0.
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  static const uint8_t kInteresting[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, '\n', '#', ':', ',', '0', '9', 'z'};
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 8) {
      case 0:
        if (!d.empty()) d[pick(d.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!d.empty()) d[pick(d.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:
        d.insert(d.begin() + static_cast<long>(pick(d.size() + 1)), kInteresting[pick(sizeof kInteresting)]);
        break;
      case 3:
        if (!d.empty()) {
          size_t at = pick(d.size());
          // Stays inside the input: with 10 bytes and at 7, n is 1 to 3.
          size_t n = 1 + pick(std::min<size_t>(d.size() - at, 16));
          d.erase(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
        }
        break;
      case 4:
        if (!d.empty()) {  // duplicate a chunk
          size_t at = pick(d.size());
          size_t n = 1 + pick(std::min<size_t>(d.size() - at, 64));
          // Copied first, because a vector must not insert a range of itself.
          Bytes chunk(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
          d.insert(d.begin() + static_cast<long>(pick(d.size() + 1)), chunk.begin(), chunk.end());
        }
        break;
      case 5:
        if (d.size() >= 4) {  // a random 32-bit value
          // The last start is size - 4, so all four bytes fit.
          size_t at = pick(d.size() - 3);
          uint32_t v = static_cast<uint32_t>(rng());
          // Half the time a value below 65536, with the top bit set in half of those.
          if (rng() % 2) v = static_cast<uint32_t>(rng() % 0x10000) | (rng() % 2 ? 0x80000000u : 0);
          std::memcpy(&d[at], &v, 4);
        }
        break;
      case 6:
        if (!pool.empty()) {  // splice with another seed
          const Bytes& other = pool[pick(pool.size())];
          if (!other.empty()) {
            size_t from = pick(other.size());
            size_t n = 1 + pick(other.size() - from);
            size_t at = pick(d.size() + 1);
            d.insert(d.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                     other.begin() + static_cast<long>(from + n));
          }
        }
        break;
      case 7:
        if (!d.empty()) d.resize(pick(d.size() + 1));
        break;
    }
  }
  // Duplicating and splicing can grow the input; mutants are capped at 1 MiB.
  if (d.size() > (1u << 20)) d.resize(1u << 20);
}

// Passing the vector's own storage could hide an over-read in its spare capacity.
void RunExact(const Bytes& input) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(block.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(block.get(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the options are read, as it may change them.
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long runs = 10000;
  uint64_t seed = 1;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-runs=", 6) == 0) runs = std::atol(argv[i] + 6);
    else if (std::strncmp(argv[i], "-seed=", 6) == 0) seed = std::strtoull(argv[i] + 6, nullptr, 10);
    else dirs.push_back(argv[i]);
  }
  std::vector<Bytes> seeds;
  for (const auto& dir : dirs) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir, ec)) {
      std::ifstream in(dir, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      continue;
    }
    // A path that is neither file nor folder is skipped.
    if (!std::filesystem::is_directory(dir, ec)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.is_regular_file()) files.push_back(e.path());
    // Directory order is unspecified; sorting keeps seed indexes repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // One empty seed keeps the modulo below from dividing by zero.
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& s : seeds) RunExact(s);
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; ++i) {
    Bytes input = seeds[rng() % seeds.size()];
    Mutate(input, rng, seeds);
    RunExact(input);
  }
  std::printf("fuzz: %zu seeds, %ld mutated runs, seed %llu: no failure\n", seeds.size(), runs,
              static_cast<unsigned long long>(seed));
  return 0;
}
