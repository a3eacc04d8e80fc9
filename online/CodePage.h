// Text crossing between the game's CP932 strings, the HTTP client's UTF-16
// text and UTF-8. None of these fails: what the target cannot hold becomes '?'.
#pragma once
#include <string>

constexpr int kCodePageSjis = 932;
constexpr int kCodePageUtf8 = 65001;

// The whole text (zero bytes kept), from/to code page 932 or 65001.
std::u16string ToWide(const std::string& text, int codePage);
std::string ToNarrow(const std::u16string& text, int codePage);
// The text up to its first zero.
std::u16string SjisToWide(const std::string& text);
std::string WideToSjis(const std::u16string& text);

// CP932 text to UTF-8 and back, the way the service's UTF-8 payloads need it.
std::string SjisToUtf8(const std::string& text);
std::string Utf8ToSjis(const std::string& text);

// A reply body as CP932 text, by the charset of its Content-Type: UTF-8
// (also when no charset is named and the bytes are valid UTF-8) is converted,
// Shift_JIS family bodies are taken as they are.
std::string BodyToSjis(const std::string& bytes, const std::string& contentType);
