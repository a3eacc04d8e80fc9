// Decrypt on any ciphertext text and IV text: no crash, a failure is reported,
// and a text that decrypts is a zero-free string.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Cryptography.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Cryptography::Bytes key = Cryptography::Sha256("fuzz key");
  // Input: IV text, a line break, ciphertext text.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string iv = cut == std::string::npos ? std::string() : input.substr(0, cut);
  const std::string cipher = cut == std::string::npos ? input : input.substr(cut + 1);
  auto plain = Cryptography::Decrypt(cipher, key, iv);
  if (plain && plain->find('\0') != std::string::npos) std::abort();
  // Raw blocks through the lower layer as well.
  Cryptography::Bytes raw(data, data + size);
  Cryptography::Bytes out(raw.size() + 16);
  const unsigned char ivBytes[16] = {};
  int n = Cryptography::AesCbcDecrypt(key.data(), ivBytes, raw.data(), static_cast<int>(raw.size()),
                                      out.data());
  if (n > static_cast<int>(raw.size())) std::abort();
  return 0;
}
