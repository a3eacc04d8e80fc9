// A target that reads one byte past every input: the drivers must hand
// inputs over in exactly sized blocks, so the sanitizer reports this read.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  [[maybe_unused]] static volatile uint8_t sink;
  sink = data[size];
  return 0;
}
