/*
 * Turns texts and bytes into encrypted, encoded or digested form and back, using OpenSSL for the
 * ciphers, hashes and random bytes. Encrypt_AllInOne draws a fresh IV, runs the CBC routine and
 * returns ciphertext and IV as text; Decrypt takes those two texts with the same key and reverses
 * the steps. The decoders and Sha256 report failure as an empty result, which the length checks in
 * Decrypt and Encrypt_AllInOne then refuse. Contexts and files are held by small owner types, so
 * early returns release them.
 */
#include "app/Cryptography.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "BuildSettings.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace Cryptography {
namespace {

// A character's position is its six-bit value; Base64Value is the inverse and must change with it.
const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of a base64 character, -1 for anything else ('=' included).
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An AES-256 key has the length of a SHA-256 digest, so the result of Sha256 fits as a key
// unchanged. The IV is one AES block.
constexpr size_t kKeyBytes = 32;
constexpr size_t kIvBytes = 16;
// Small enough to stay in cache, large enough that reads are few.
constexpr size_t kFileChunkBytes = 64 * 1024;

// Allocation can fail, so users test ctx before the first call. Freeing a null context does
// nothing.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// A file read as it lies on the disk, not through the archive layer.
struct PlainFile {
  KitStreamId id;
  explicit PlainFile(const char* path)
      : id(KitPlainStreamOpen(KitCp932ToUtf16(path ? path : "").c_str(), 0, 0, 0)) {}
  ~PlainFile() {
    if (id != 0) KitPlainStreamClose(id);
  }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;
};

}  // namespace

std::string Base64Encode(const Bytes& bytes) {
  std::string out;
  // Rounds up to whole groups of four characters: 3 bytes need 4, 4 bytes need 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four six-bit indexes from the top. The bytes 77, 97, 110
    // give 19, 22, 5, 46, which is "TWFu".
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  // Zero, one or two bytes remain. The missing low bits are zero and '=' fills the group: 77 alone
  // gives "TQ==", 77 and 97 give "TWE=".
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = bytes[i] << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// An empty result stands for an empty text as well as for a refused one, so a caller who must tell
// them apart has to look at the input.
Bytes Base64Decode(const std::string& text) {
  Bytes out;
  if (text.size() % 4 != 0) return {};
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const unsigned char* g = reinterpret_cast<const unsigned char*>(text.data() + i);
    // A group needs at least two real characters, since one carries only six bits of a byte.
    if (g[0] == '=' || g[1] == '=') return {};
    int a = Base64Value(g[0]);
    int b = Base64Value(g[1]);
    if (a < 0 || b < 0) return {};
    if (g[2] == '=') {
      // For "TQ==", a is 19 and b is 16: 76 | 1 gives 77. The low four bits of b are ignored.
      out.push_back(static_cast<unsigned char>((a << 2) | (b >> 4)));
      return out;
    }
    int c = Base64Value(g[2]);
    if (c < 0) return {};
    if (g[3] == '=') {
      out.push_back(static_cast<unsigned char>((a << 2) | (b >> 4)));
      out.push_back(static_cast<unsigned char>(((b & 15) << 4) | (c >> 2)));
      return out;
    }
    int d = Base64Value(g[3]);
    if (d < 0) return {};
    out.push_back(static_cast<unsigned char>((a << 2) | (b >> 4)));
    out.push_back(static_cast<unsigned char>(((b & 15) << 4) | (c >> 2)));
    out.push_back(static_cast<unsigned char>(((c & 3) << 6) | d));
  }
  return out;
}

std::string HexEncode(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

Bytes HexDecode(const std::string& text) {
  // Odd lengths are refused before the loop, which reads text[i + 1] and relies on complete pairs.
  if (text.empty() || text.size() % 2 != 0) return {};
  Bytes out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(static_cast<unsigned char>(text[i]));
    int lo = HexValue(static_cast<unsigned char>(text[i + 1]));
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<unsigned char>((hi << 4) | lo));
  }
  return out;
}

// Fails with an empty vector, not a digest of zeros, so the result cannot pass the 32-byte key
// checks.
Bytes Sha256(std::string text) {
  Bytes digest(32);
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return {};
  }
  return digest;
}

// The digest is built chunk by chunk, so memory use does not grow with the file. The caller's
// buffer is written only on success and stays untouched on an error code.
int Sha256File(const char* path, char* out) {
  const PlainFile file(path);
  if (file.id == 0) return -534;
  // The nothrow form turns a failed allocation into the return value 12 instead of an exception.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileChunkBytes]);
  if (!buffer) return 12;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return 12;
  bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  while (ok) {
    const int64_t got = KitPlainStreamRead(buffer.get(), 1, kFileChunkBytes, file.id);
    // A read error (not the end of the file) must not pass as the digest of a shorter file.
    if (got < 0) ok = false;
    // At the end of the file got is 0 and ok is still true, so the digest is finished below; after
    // a read error ok is already false.
    if (got <= 0) break;
    ok = EVP_DigestUpdate(ctx, buffer.get(), static_cast<size_t>(got)) == 1;
  }
  unsigned char digest[32];
  unsigned int length = 0;
  if (ok) ok = EVP_DigestFinal_ex(ctx, digest, &length) == 1 && length == sizeof digest;
  // Freed before ok is tested, so success and failure both release the context.
  EVP_MD_CTX_free(ctx);
  if (!ok) return -534;
  std::string hex = HexEncode(digest, sizeof digest);
  std::memcpy(out, hex.c_str(), hex.size() + 1);
  return 0;
}

// Encrypt_AllInOne calls this for each message, so equal plaintexts under one key do not give
// equal ciphertexts.
Bytes GenerateIV() {
  Bytes iv(kIvBytes);
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) {
    // No fresh randomness: never hand out a predictable IV.
    std::fputs("RAND_bytes() error\n", stderr);
    std::abort();
  }
  return iv;
}

void AesEcbBlock(const unsigned char* in, unsigned char* out) {
  // Decoded once, at the first call. The build setting must hold 32 hex digits; anything else
  // fails the length test below.
  static const Bytes key = HexDecode(LUMAVALE_IV_GENERATOR_KEY_HEX);
  CipherCtx c;
  int length = 0;
  if (!c.ctx || key.size() != 16 ||
      EVP_EncryptInit_ex(c.ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1) {
    std::fputs("EVP_EncryptInit() error\n", stderr);
    return;
  }
  // With padding on, the final step would write a second 16-byte block behind the caller's 16-byte
  // output. With it off, that step must yield 0 bytes, which is checked.
  EVP_CIPHER_CTX_set_padding(c.ctx, 0);
  if (EVP_EncryptUpdate(c.ctx, out, &length, in, EVP_CIPHER_CTX_block_size(c.ctx)) != 1) {
    std::fputs("EVP_EncryptUpdate() error\n", stderr);
    return;
  }
  int finalLength = 0;
  if (EVP_EncryptFinal_ex(c.ctx, out + length, &finalLength) != 1 || finalLength != 0) {
    std::fputs("EVP_EncryptFinal() error\n", stderr);
  }
}

int AesCbcDecrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                  int count, unsigned char* out) {
  // The lengths of key and iv cannot be seen through the pointers, so the caller must supply 32
  // and 16 bytes. A null input is accepted only with a count of 0.
  if (!key || !iv || !out || count < 0 || (count > 0 && !in)) return -1;
  CipherCtx c;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key, iv) != 1) return -1;
  int length = 0;
  // With padding on, the last block is held back until the final call, which checks and strips the
  // padding. For 32 bytes of ciphertext this yields 16, and the final call adds 0 to 15.
  if (EVP_DecryptUpdate(c.ctx, out, &length, in, count) != 1) return -1;
  int finalLength = 0;
  if (EVP_DecryptFinal_ex(c.ctx, out + length, &finalLength) != 1) return -1;
  return length + finalLength;
}

std::optional<std::string> Decrypt(std::string cipherBase64, Bytes key, std::string ivHex) {
  if (key.size() != kKeyBytes) return std::nullopt;
  Bytes iv = HexDecode(ivHex);
  if (iv.size() != kIvBytes) return std::nullopt;
  Bytes data = Base64Decode(cipherBase64);
  // Whole blocks only; an empty text has no padding block and fails too.
  if (data.empty() || data.size() % 16 != 0 || data.size() > 0x7fffffe0u) return std::nullopt;
  // The spare block meets the output size AesCbcDecrypt asks for. The size limit above keeps the
  // sum and the cast to int in range.
  Bytes plain(data.size() + 16);
  int n = AesCbcDecrypt(key.data(), iv.data(), data.data(), static_cast<int>(data.size()),
                        plain.data());
  if (n < 0) return std::nullopt;
  // Plaintexts are texts: they end at the first zero byte.
  const char* text = reinterpret_cast<const char*>(plain.data());
  // The search is bounded by n, so bytes beyond the plaintext are not taken. An empty plaintext
  // gives an empty string, which differs from the nullopt of a failure.
  return std::string(text, strnlen(text, static_cast<size_t>(n)));
}

int AesCbcEncrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                  int count, unsigned char* out) {
  if (!key || !iv || !out || count < 0 || (count > 0 && !in)) return -1;
  CipherCtx c;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key, iv) != 1) return -1;
  int length = 0;
  // Whole blocks come out here and the padded rest in the final call: 5 bytes give 0 + 16, 16 give
  // 16 + 16, and 20 also give 16 + 16.
  if (EVP_EncryptUpdate(c.ctx, out, &length, in, count) != 1) return -1;
  int finalLength = 0;
  if (EVP_EncryptFinal_ex(c.ctx, out + length, &finalLength) != 1) return -1;
  return length + finalLength;
}

std::shared_ptr<Encrypt_AllInOne_Result> Encrypt_AllInOne(const unsigned char* plain, size_t count,
                                                          Bytes key) {
  // A null pointer is allowed for an empty message, which still encrypts to one padding block. The
  // upper limit lets the count fit an int with the padding added.
  if (key.size() != kKeyBytes || (count > 0 && !plain) || count > 0x7fffffe0u) return nullptr;
  auto result = std::make_shared<Encrypt_AllInOne_Result>();
  Bytes iv = GenerateIV();
  result->ivHex = HexEncode(iv.data(), iv.size());
  Bytes cipher(count + 16);
  int n = AesCbcEncrypt(key.data(), iv.data(), plain, static_cast<int>(count), cipher.data());
  if (n < 0) return nullptr;
  // Drops the unused tail before encoding: for 20 bytes the buffer holds 36, of which 32 are
  // ciphertext. Left in, the extra bytes would break the whole-block check in Decrypt.
  cipher.resize(static_cast<size_t>(n));
  result->cipherBase64 = Base64Encode(cipher);
  return result;
}

// An empty vector may return a null data pointer, which the pointer version accepts for a count of
// 0.
std::shared_ptr<Encrypt_AllInOne_Result> Encrypt_AllInOne(Bytes plain, Bytes key) {
  return Encrypt_AllInOne(plain.data(), plain.size(), std::move(key));
}

// The whole string is encrypted, zero bytes included, but Decrypt returns only what stands before
// the first one.
std::shared_ptr<Encrypt_AllInOne_Result> Encrypt_AllInOne(std::string plain, Bytes key) {
  return Encrypt_AllInOne(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          std::move(key));
}

}  // namespace Cryptography
