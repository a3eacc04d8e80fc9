/*
 * Checks the Base64, hex, SHA-256 and AES-256-CBC functions against published vectors, round trips
 * and malformed input. The low-level AES calls work on raw buffers and return a byte count or -1,
 * while Encrypt_AllInOne and Decrypt carry the same data as Base64 text with a hex IV. Failure
 * looks different per layer: empty bytes from the decoders, a negative code from the file digest,
 * a null pointer from encryption and an empty optional from decryption.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "AppTestSupport.h"
#include "app/Cryptography.h"

namespace {

using Cryptography::Bytes;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string S(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// Malformed hex yields empty bytes rather than an error, so a typing slip in a vector shows up
// later as a wrong size or mismatch.
Bytes H(const std::string& hex) { return Cryptography::HexDecode(hex); }
std::string Hex(const Bytes& bytes) { return Cryptography::HexEncode(bytes.data(), bytes.size()); }

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},    {"a", "YQ=="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Cryptography::Base64Encode(B(plain)), encoded);
    EXPECT_EQ(S(Cryptography::Base64Decode(encoded)), plain) << encoded;
  }
  // All 256 byte values go through once, which covers zero bytes and values above 127. As 256
  // leaves a remainder of 1 when divided by 3, the encoding also ends in two padding characters.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(Cryptography::Base64Decode(Cryptography::Base64Encode(all)), all);
  // Bytes fb ff split into the six-bit values 62, 63 and 60, which hits both non-alphanumeric
  // characters of the standard alphabet.
  EXPECT_EQ(Cryptography::Base64Encode(H("fbff")), "+/8=");
}

TEST(Base64, StrictDecoderAndItsQuirks) {
  // An empty result means refusal, so callers cannot tell refused text from empty text. One bad
  // character discards the groups already decoded too: YWJjYW-j gives nothing, not abc.
  const std::pair<const char*, const char*> cases[] = {
      {"YWI=", "ab"},
      {"YWI", ""},           // length not a multiple of 4
      {"YW=j", "a"},         // third '=' ends the decoding; j is not read
      {"YWI=!!!!", "ab"},    // nothing after the end is read
      {"YWJjYWI=", "abcab"},
      {"Y=Jj", ""},          // second character '='
      {"=WJj", ""},          // first character '='
      {"YWJj====", ""},      // a later group starting with '=' empties everything
      {"YW\nj", ""},         // line break
      {"YW j", ""},          // blank
      {"YWJjYW-j", ""},      // URL-safe alphabet is not accepted
      {"YWJjYW_j", ""},
      {"YWJ\x80", ""},
      {"", ""},
  };
  for (const auto& [encoded, plain] : cases) {
    EXPECT_EQ(S(Cryptography::Base64Decode(encoded)), plain) << encoded;
  }
}

TEST(Hex, EncodeAndDecode) {
  EXPECT_EQ(Cryptography::HexDecode("00ff10"), Bytes({0x00, 0xff, 0x10}));
  EXPECT_EQ(Cryptography::HexDecode("00FF10"), Bytes({0x00, 0xff, 0x10}));
  // The list covers empty text, an odd digit count and a non-hex character in either position of a
  // pair; a 0x prefix is refused as well.
  for (const char* bad : {"", "abc", "zz", "0g", "0x"}) {
    EXPECT_TRUE(Cryptography::HexDecode(bad).empty()) << bad;
  }
  const unsigned char iv[16] = {0, 1, 2, 3, 0x0a, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xf0, 0xfe, 0xff, 9};
  // This overload takes no length and encodes 16 bytes. Values such as 0x0a would reveal a lost
  // leading zero, and those from 0x80 up a sign extension.
  const std::string hex = Cryptography::HexEncode(iv);
  EXPECT_EQ(hex, "000102030a0f107f80abcdeff0feff09");
  EXPECT_EQ(Cryptography::HexDecode(hex), Bytes(iv, iv + 16));
}

TEST(Sha256, PublishedDigests) {
  EXPECT_EQ(Hex(Cryptography::Sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Cryptography::Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The message is 56 bytes long, so the marker byte and the 8-byte length no longer fit in its
  // 64-byte block and a second block is needed.
  EXPECT_EQ(Hex(Cryptography::Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Hex(Cryptography::Sha256(std::string("a\0b", 3))),
            Hex(Cryptography::Sha256(std::string("a\0b", 3))));
  // The three-byte text must not be cut at its zero byte, which would make it hash like a single
  // a.
  EXPECT_NE(Hex(Cryptography::Sha256(std::string("a\0b", 3))), Hex(Cryptography::Sha256("a")));
}

TEST(Sha256, FileDigestStreamsTheWholeFile) {
  apptest::ScopedWorkFolder folder;
  // Room for 64 hex digits and the terminating zero.
  char out[65];

  apptest::WriteFile(folder.path() / "empty.bin", "");
  ASSERT_EQ(Cryptography::Sha256File((folder.path() / "empty.bin").c_str(), out), 0);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Several MB, not a multiple of any chunk size.
  std::string big(5 * 1024 * 1024 + 12345, '\0');
  // The fixed seed produces the same content on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (char& c : big) c = static_cast<char>(rng());
  apptest::WriteFile(folder.path() / "big.kpd", big);
  ASSERT_EQ(Cryptography::Sha256File((folder.path() / "big.kpd").c_str(), out), 0);
  EXPECT_EQ(out, Hex(Cryptography::Sha256(big)));

  // Relative game paths with backslashes, from the working folder.
  apptest::WriteFile(folder.path() / "score" / "a.kpd", "abc");
  // The file was created in a real subfolder, so success here shows that the backslash is taken as
  // a folder separator.
  ASSERT_EQ(Cryptography::Sha256File("score\\a.kpd", out), 0);
  EXPECT_STREQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A path that cannot be read as a file gives the same code whether it is missing or a folder.
  EXPECT_EQ(Cryptography::Sha256File((folder.path() / "missing.kpd").c_str(), out), -534);
  EXPECT_EQ(Cryptography::Sha256File(folder.path().c_str(), out), -534);  // a folder
}

// NIST SP 800-38A F.2.5, CBC-AES256.Encrypt.
const char kSpKey[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char kSpIv[] = "000102030405060708090a0b0c0d0e0f";
// Four 16-byte blocks, which makes the padding that follows a block of its own.
const char kSpPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kSpCipher[] =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

TEST(Aes, Sp80038aCbcVectorWithPadding) {
  Bytes key = H(kSpKey), iv = H(kSpIv), plain = H(kSpPlain);
  // Padding adds 1 to 16 bytes, so the output buffer needs up to 16 bytes more than the input.
  Bytes cipher(plain.size() + 16);
  int n = Cryptography::AesCbcEncrypt(key.data(), iv.data(), plain.data(), 64, cipher.data());
  ASSERT_EQ(n, 80);  // a whole block of padding after 64 bytes
  EXPECT_EQ(Hex(Bytes(cipher.begin(), cipher.begin() + 64)), kSpCipher);

  Bytes back(n + 16);
  // The return value is the length without padding, 64 of the 80 bytes passed in; the rest of the
  // buffer is not part of the result.
  EXPECT_EQ(Cryptography::AesCbcDecrypt(key.data(), iv.data(), cipher.data(), n, back.data()), 64);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 64), plain);

  // Without its padding block the vector's ciphertext is refused.
  Bytes raw = H(kSpCipher);
  // The last plaintext byte is hex 10, which reads as a pad length of 16, but the bytes before it
  // do not match. Refusal therefore depends on checking the whole pad and not just its last byte.
  EXPECT_EQ(Cryptography::AesCbcDecrypt(key.data(), iv.data(), raw.data(), 64, back.data()), -1);
}

TEST(Aes, Fips197Aes256Block) {
  // FIPS-197 C.3: with a zero IV the first CBC block is the plain block cipher.
  Bytes key = H("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  Bytes iv(16, 0);
  Bytes plain = H("00112233445566778899aabbccddeeff");
  Bytes cipher(32);
  ASSERT_EQ(Cryptography::AesCbcEncrypt(key.data(), iv.data(), plain.data(), 16, cipher.data()), 32);
  // The second block is encrypted padding and has no counterpart in the published vector, so it is
  // left out.
  EXPECT_EQ(Hex(Bytes(cipher.begin(), cipher.begin() + 16)), "8ea2b7ca516745bfeafc49904b496089");
}

TEST(Aes, EncryptAllInOneRoundTripsAndSizes) {
  // Hashing the text gives the 32 bytes that an AES-256 key must have.
  const Bytes key = Cryptography::Sha256("key text");
  struct Case {
    size_t plainBytes;
    size_t base64Chars;
  };
  // Padding rounds up to the next multiple of 16, and Base64 turns each started group of 3 bytes
  // into 4 characters. For 16 bytes that is 32 bytes of ciphertext, 11 groups and 44 characters;
  // for 1000 it is 1008, 336 and 1344.
  for (Case c : {Case{0, 24}, Case{1, 24}, Case{15, 24}, Case{16, 44}, Case{17, 44}, Case{1000, 1344}}) {
    std::string plain(c.plainBytes, 'x');
    auto result = Cryptography::Encrypt_AllInOne(plain, key);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->cipherBase64.size(), c.base64Chars) << c.plainBytes;
    ASSERT_EQ(result->ivHex.size(), 32u);
    EXPECT_EQ(result->ivHex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Cryptography::Decrypt(result->cipherBase64, key, result->ivHex), plain);
  }
  const unsigned char frames[] = {1, 2, 3, 4, 5};
  // The overload for raw bytes is read back with the low-level call, because Decrypt returns text
  // and would stop at a zero byte.
  auto bytes = Cryptography::Encrypt_AllInOne(frames, sizeof frames, key);
  ASSERT_TRUE(bytes);
  Bytes iv = H(bytes->ivHex);
  Bytes data = Cryptography::Base64Decode(bytes->cipherBase64);
  Bytes back(data.size() + 16);
  ASSERT_EQ(Cryptography::AesCbcDecrypt(key.data(), iv.data(), data.data(),
                                        static_cast<int>(data.size()), back.data()), 5);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), Bytes(frames, frames + 5));

  // A key one byte short is refused with a null pointer; it is neither padded nor stretched.
  EXPECT_EQ(Cryptography::Encrypt_AllInOne(std::string("x"), Bytes(31, 0)), nullptr);
}

TEST(Aes, FreshIvEveryTime) {
  const Bytes key = Cryptography::Sha256("k");
  auto a = Cryptography::Encrypt_AllInOne(std::string("same"), key);
  auto b = Cryptography::Encrypt_AllInOne(std::string("same"), key);
  // Key and text are the same in both calls, so the difference can come from the IV alone. A
  // repeated IV would make equal texts recognisable by their ciphertext.
  EXPECT_NE(a->ivHex, b->ivHex);
  EXPECT_NE(a->cipherBase64, b->cipherBase64);
  Bytes first = Cryptography::GenerateIV(), second = Cryptography::GenerateIV();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_NE(first, second);
}

TEST(Aes, DecryptReportsFailure) {
  const Bytes key = Cryptography::Sha256("the key");
  Bytes iv = H(kSpIv);
  std::string plain = "ok,1,2";
  Bytes cipher(32);
  int n = Cryptography::AesCbcEncrypt(key.data(), iv.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size()), cipher.data());
  ASSERT_EQ(n, 16);
  // Six bytes of text and ten of padding fill one block. The unused half of the buffer must go,
  // since Base64Encode takes the whole vector.
  cipher.resize(16);
  const std::string good = Cryptography::Base64Encode(cipher);
  // The untouched input has to decrypt first; otherwise the refusals below could all stem from a
  // broken setup.
  ASSERT_EQ(Cryptography::Decrypt(good, key, kSpIv), plain);

  Bytes damaged = cipher;
  // The change hits the only block, so decryption scrambles all of it, padding included.
  damaged[15] ^= 0x5a;
  struct Case {
    const char* what;
    std::string base64;
    Bytes key;
    std::string iv;
  };
  // Each row alters one input of the working call. CBC has no integrity check, so a wrong key or
  // damaged block is noticed through its padding alone, and about one in 256 would pass by chance.
  // Key, IV and text are fixed here, which keeps the outcome stable; changing them may turn a row
  // into a valid padding.
  const Case cases[] = {
      {"wrong key", good, Cryptography::Sha256("another key"), kSpIv},
      {"damaged padding", Cryptography::Base64Encode(damaged), key, kSpIv},
      {"short IV", good, key, std::string(kSpIv).substr(0, 30)},
      {"long IV", good, key, std::string(kSpIv) + "00"},
      {"odd IV", good, key, std::string(kSpIv).substr(0, 31)},
      {"non-hex IV", good, key, "zz0102030405060708090a0b0c0d0e0f"},
      {"empty IV", good, key, ""},
      {"bad base64", "*" + good.substr(1), key, kSpIv},
      {"empty text", "", key, kSpIv},
      {"not whole blocks", Cryptography::Base64Encode(Bytes(cipher.begin(), cipher.begin() + 15)), key, kSpIv},
      {"short key", good, Bytes(16, 1), kSpIv},
  };
  for (const Case& c : cases) {
    // Failure is a missing value and not an empty string, since an empty plaintext is a valid
    // result, as the zero-length round trip above shows.
    EXPECT_FALSE(Cryptography::Decrypt(c.base64, c.key, c.iv).has_value()) << c.what;
  }
  // A text ends at its first zero byte.
  std::string withZero("ab\0cd", 5);
  // All five bytes are encrypted, yet only ab comes back, so this pair does not suit binary data.
  auto r = Cryptography::Encrypt_AllInOne(withZero, key);
  EXPECT_EQ(Cryptography::Decrypt(r->cipherBase64, key, r->ivHex), "ab");
}

}  // namespace
