// What the game encrypts and digests: AES-256-CBC (PKCS#7) under the SHA-256
// of a key text, ciphertexts as base64, IVs as lower-case hex.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Cryptography {

using Bytes = std::vector<unsigned char>;

struct Encrypt_AllInOne_Result {
  std::string cipherBase64;  // standard base64
  std::string ivHex;         // the IV used, 32 lower-case hex characters
};

// Standard base64 with '=' padding and no line breaks; "" for no bytes.
std::string Base64Encode(const Bytes& bytes);
// Strict decoder: the length must be a multiple of 4 and every character read
// must be in the alphabet, else the result is empty. A group whose third or
// fourth character is '=' ends the decoding (what follows is not read).
Bytes Base64Decode(const std::string& text);

// "%02x" per byte; 16 bytes unless `count` says otherwise.
std::string HexEncode(const unsigned char* bytes, size_t count = 16);
// Pairs of hex digits (either case) to bytes. Empty for an empty text, an odd
// length or a character that is not a hex digit.
Bytes HexDecode(const std::string& text);

// SHA-256 of the text's bytes (32 bytes).
Bytes Sha256(std::string text);
// SHA-256 of a file as 64 lower-case hex characters and a zero byte in `out`
// (at least 65 bytes). 0 ok; -534 when the file cannot be opened or read;
// 12 when the read buffer cannot be allocated.
int Sha256File(const char* path, char* out);

// A fresh IV: 16 bytes from the operating system's random source.
Bytes GenerateIV();

// AES-256-CBC encryption with PKCS#7 padding of `count` bytes into `out` (at
// least count + 16 bytes). Returns the ciphertext length (count rounded up to
// the next multiple of 16, a whole padding block when already a multiple), or
// -1 on failure.
int AesCbcEncrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                  int count, unsigned char* out);
// AES-256-CBC decryption of `count` bytes into `out` (at least count + 16
// bytes). Returns the plaintext length, or -1 when the key is not 32 bytes,
// the IV not 16, or the data or its padding is bad.
int AesCbcDecrypt(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                  int count, unsigned char* out);
// Decrypts a base64 ciphertext with a 32-byte key and a 32-hex-digit IV.
// The plaintext ends at its first zero byte. Empty (nullopt) on any failure:
// bad base64, an IV that is not 16 bytes, a wrong key or damaged data.
std::optional<std::string> Decrypt(std::string cipherBase64, Bytes key, std::string ivHex);

// Encrypts under a fresh IV. Null only when the key is not 32 bytes or the
// cipher fails.
std::shared_ptr<Encrypt_AllInOne_Result> Encrypt_AllInOne(Bytes plain, Bytes key);
std::shared_ptr<Encrypt_AllInOne_Result> Encrypt_AllInOne(std::string plain, Bytes key);
std::shared_ptr<Encrypt_AllInOne_Result> Encrypt_AllInOne(const unsigned char* plain, size_t count,
                                                          Bytes key);

// One AES-128-ECB block under the block helper's built-in key (16 bytes in,
// 16 out).
void AesEcbBlock(const unsigned char* in, unsigned char* out);

}  // namespace Cryptography
