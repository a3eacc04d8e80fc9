// The service's reply texts: a status ("a_b_code[_message]") or a single
// payload field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ServerReply {
  std::string text0;    // status form: field 1
  std::string text1;    // status form: field 2
  int32_t code = 0;     // status form: field 3 as a decimal number
  std::string message;  // exactly four fields: field 4
  uint8_t plain = 0;    // 1: a single field (the payload form)
  std::string payload;  // single field: the whole text
  // Status form: field 3 is an optional sign and digits that fit an int. A
  // code that is not is never taken for success: pollers answer it as an
  // unknown reply.
  bool codeReadable = false;
  std::string codeText;  // field 3 as it came
};

// The fields of a reply text: the pieces between '_' characters, empty ones
// kept. The trail byte of a double-byte CP932 character (as in "ダ" or "神")
// is no separator.
std::vector<std::string> SplitReplyFields(const std::string& text);

// Splits a reply text at every '_'. An empty text (9194) and a text of two
// fields (9003) end the game with a fatal message.
ServerReply ParseServerReply(const std::string& text);

// True when the status code was readable and equals `code`.
inline bool ReplyCodeIs(const ServerReply& reply, int32_t code) {
  return reply.plain == 0 && reply.codeReadable && reply.code == code;
}

// The text that follows "_" in the detail of an unknown-reply message: the
// code in decimal, or what field 3 held when it was no number (printable
// ASCII only, at most 16 characters).
std::string ReplyCodeForDetail(const ServerReply& reply);
