#include "online/ServerReply.h"

#include <climits>
#include <vector>

#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"

namespace {

// Field 3 read the lenient way (leading blanks, a sign, the longest run of
// digits; 0 when there is none) and, beside it, whether it is a number at all.
int32_t ReadCode(const std::string& text, bool* readable) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t signAt = i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digitsAt = i;
  long long value = 0;
  bool overflow = false;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) {
      overflow = true;
      value = static_cast<long long>(INT_MAX) + 1;
    }
    ++i;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX, overflow = true;
  if (value < INT_MIN) value = INT_MIN, overflow = true;
  // Strict: exactly an optional sign and digits, nothing around them.
  *readable = signAt == 0 && i > digitsAt && i == n && !overflow;
  return static_cast<int32_t>(value);
}

}  // namespace

std::vector<std::string> SplitReplyFields(const std::string& text) {
  std::vector<std::string> fields(1);
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    n = KitCp932CharBytes(text, i);
    if (n == 1 && text[i] == '_') {
      fields.emplace_back();
    } else {
      fields.back().append(text, i, n);
    }
  }
  return fields;
}

ServerReply ParseServerReply(const std::string& text) {
  ServerReply reply;
  // Both messages are fatal; the returns only keep the reader safe.
  if (text.empty()) {
    DialogHelper::ShowMessageByCode(9194);
    return reply;
  }
  const std::vector<std::string> fields = SplitReplyFields(text);
  if (fields.size() == 1) {
    reply.plain = 1;
    reply.payload = text;
    return reply;
  }
  if (fields.size() == 2) {
    DialogHelper::ShowMessageByCode(9003);
    return reply;
  }
  reply.plain = 0;
  reply.text0 = fields[0];
  reply.text1 = fields[1];
  reply.codeText = fields[2];
  reply.code = ReadCode(fields[2], &reply.codeReadable);
  if (fields.size() == 4) reply.message = fields[3];
  return reply;
}

std::string ReplyCodeForDetail(const ServerReply& reply) {
  if (reply.plain || reply.codeReadable) return ToString(reply.code);
  std::string shown;
  for (char c : reply.codeText) {
    if (c >= 0x20 && c < 0x7F) shown.push_back(c);
    if (shown.size() >= 16) break;
  }
  return shown;
}
