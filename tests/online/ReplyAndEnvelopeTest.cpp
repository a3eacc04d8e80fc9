/*
 * Checks the text layer under the online requests without contacting the service peer. On the way
 * in, BodyToSjis brings a body to CP932 and ParseServerReply splits it into fields; on the way
 * out, ApiEnvelope joins the items into a plaintext, seals it with a key and a fresh IV, and forms
 * the body. CP932 runs through these tests because the second byte of a character can equal a
 * separator, so splitting and checking must go by whole characters.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "OnlineTestSupport.h"
#include "app/Cryptography.h"
#include "online/ApiEnvelope.h"
#include "online/CodePage.h"
#include "online/ServerReply.h"

namespace {

using namespace std::string_literals;

// One reply text and the fields it must parse to. For a plain reply the payload must equal the
// text, so it needs no field here.
struct ReplyCase {
  std::string text;
  bool plain;
  std::string text0, text1;
  int code;
  bool readable;
  std::string message;
};

// A reply with no '_' is plain; otherwise it is text0, text1, code and an optional message. Five
// fields, as in "a_b_203_x_y", still give the code but no message.
TEST(ServerReplyParse, FormsAndFields) {
  const ReplyCase cases[] = {
      {"QUJD", true, "", "", 0, false, ""},
      {"a_b_201", false, "a", "b", 201, true, ""},
      {"a_b_203_the reason", false, "a", "b", 203, true, "the reason"},
      {"a_b_203_x_y", false, "a", "b", 203, true, ""},
      {"__0", false, "", "", 0, true, ""},
      {"_x_7", false, "", "x", 7, true, ""},
      {"a_b_-5", false, "a", "b", -5, true, ""},
      {"a_b_+5", false, "a", "b", 5, true, ""},
      // Not a sign and digits: never taken for the success code 0.
      {"a_b_abc", false, "a", "b", 0, false, ""},
      {"a_b_", false, "a", "b", 0, false, ""},
      {"a_b_201x", false, "a", "b", 201, false, ""},
      {"a_b_ 201", false, "a", "b", 201, false, ""},
      {"a_b_99999999999", false, "a", "b", 2147483647, false, ""},
      // "ダ" and "神" end in the byte of '_' in CP932: they split nothing.
      {"神ダ,ダイ", true, "", "", 0, false, ""},
      {"a_b_1_メンテナンス中ダ", false, "a", "b", 1, true, "メンテナンス中ダ"},
      {"ダ_神_202", false, "ダ", "神", 202, true, ""},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.text);
    ServerReply r = ParseServerReply(c.text);
    // The plain field is compared as a number, 1 or 0.
    EXPECT_EQ(r.plain, c.plain ? 1 : 0);
    EXPECT_EQ(r.payload, c.plain ? c.text : "");
    EXPECT_EQ(r.text0, c.text0);
    EXPECT_EQ(r.text1, c.text1);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.codeReadable, c.readable);
    EXPECT_EQ(r.message, c.message);
  }
  // An unreadable code is stored as 0, so code alone cannot tell it from a real 0. ReplyCodeIs
  // also needs the code to be readable.
  EXPECT_FALSE(ReplyCodeIs(ParseServerReply("a_b_abc"), 0));
  EXPECT_TRUE(ReplyCodeIs(ParseServerReply("a_b_0"), 0));
  // The control byte is left out of the detail text, so x, 0x01, y becomes "xy".
  EXPECT_EQ(ReplyCodeForDetail(ParseServerReply("a_b_x\x01y")), "xy");
  EXPECT_EQ(ReplyCodeForDetail(ParseServerReply("a_b_42")), "42");
}

TEST(ServerReplyParseDeath, EmptyAndTwoFieldRepliesEndTheGame) {
  EXPECT_GAME_END(ParseServerReply(""), 1, "ErrorCode:9194 ");
  // One '_' makes two fields, which is neither a plain reply nor one with a code.
  EXPECT_GAME_END(ParseServerReply("a_b"), 1, "ErrorCode:9003 ");
}

TEST(CodePages, ConversionsAndBodies) {
  const std::string sjis = "名前";  // CP932 bytes
  const std::string utf8 = "\xE5\x90\x8D\xE5\x89\x8D";
  EXPECT_EQ(SjisToUtf8(sjis), utf8);
  EXPECT_EQ(Utf8ToSjis(utf8), sjis);
  // These two conversions stop at the first NUL, while ToWide below keeps it and the text after
  // it, giving 5 units.
  EXPECT_EQ(WideToSjis(u"ab\0cd"s), "ab");
  EXPECT_EQ(SjisToWide("ab\0cd"s), u"ab");
  EXPECT_EQ(ToWide("ab\0cd"s, kCodePageSjis).size(), 5u);
  // Bodies by their charset; without one, UTF-8 is converted, anything else kept.
  EXPECT_EQ(BodyToSjis(utf8, "text/plain; charset=UTF-8"), sjis);
  EXPECT_EQ(BodyToSjis(sjis, "text/plain; charset=Shift_JIS"), sjis);
  EXPECT_EQ(BodyToSjis(utf8, ""), sjis);
  EXPECT_EQ(BodyToSjis(sjis, ""), sjis);
  EXPECT_EQ(BodyToSjis("a_b_0", "text/html"), "a_b_0");
}

// The replacement position counts from 0: position 3 of 20250105 is its second 2, giving 202Q0105.
TEST(Envelope, DateKeyIsNumericAndItsReplacementStaysInside) {
  std::tm day{};
  day.tm_year = 2025 - 1900;
  day.tm_mon = 0;
  day.tm_mday = 5;
  day.tm_yday = 4;
  day.tm_wday = 0;
  EXPECT_EQ(ApiEnvelope::FormatDateKey(day, "%Y%m%d", 3, 'Q', false), "20250105");
  EXPECT_EQ(ApiEnvelope::FormatDateKey(day, "%Y%m%d", 3, 'Q', true), "202Q0105");
  // The day of the year is 005 and %u writes Sunday as 7, so the year 2025 is followed by 0057.
  EXPECT_EQ(ApiEnvelope::FormatDateKey(day, "%Y%j%u", 0, 'Q', false), "20250057");
  // A position past the formatted text changes nothing.
  EXPECT_EQ(ApiEnvelope::FormatDateKey(day, "%d", 5, 'Q', true), "05");
  // 40 letters and six years of 4 digits make 64 characters, one more than the 63 that are kept.
  EXPECT_EQ(
      ApiEnvelope::FormatDateKey(day, std::string(40, 'x') + "%Y%Y%Y%Y%Y%Y", 0, 'Q', false).size(),
      63u);
  // The configured key: two local days differ, the replaced and plain forms differ.
  const std::time_t now = std::time(nullptr);
  EXPECT_NE(ApiEnvelope::DateKeyText(false, now), ApiEnvelope::DateKeyText(false, now + 86400));
  EXPECT_NE(ApiEnvelope::DateKeyText(true, now), ApiEnvelope::DateKeyText(false, now));
  EXPECT_EQ(ApiEnvelope::DateKeyText(true, now).size(),
            ApiEnvelope::DateKeyText(false, now).size());
}

TEST(Envelope, ValuesThatWouldBreakItAreRecognised) {
  EXPECT_TRUE(ApiEnvelope::FitsPlaintext("name with spaces 名前"));
  EXPECT_FALSE(ApiEnvelope::FitsPlaintext("a|b"));
  EXPECT_FALSE(ApiEnvelope::FitsPlaintext("a?b"));
  // "ポ" and "表" end in the bytes '|' and '\\' in CP932: whole characters travel.
  EXPECT_EQ(std::string("ポ"), "\x83\x7C");
  EXPECT_TRUE(ApiEnvelope::FitsPlaintext("ポプラ表"));
  EXPECT_FALSE(ApiEnvelope::FitsPlaintext("ポ|"));
  EXPECT_FALSE(ApiEnvelope::FitsPlaintext("ポ?"));
  EXPECT_FALSE(ApiEnvelope::FitsPlaintext("|ポ"));
  // Form fields are checked more strictly than plaintext values: empty text, blanks, line breaks
  // and the characters with a meaning in a form body are refused too.
  EXPECT_TRUE(ApiEnvelope::FitsFormField("player01"));
  for (const char* bad : {"", "a&b", "a=b", "a b", "a|b", "a?b", "a+b", "a%41", "a\nb"}) {
    EXPECT_FALSE(ApiEnvelope::FitsFormField(bad)) << bad;
  }
  EXPECT_TRUE(ApiEnvelope::IsIvHex("00112233445566778899aabbccddeeff"));
  EXPECT_TRUE(ApiEnvelope::IsIvHex("00112233445566778899AABBCCDDEEFF"));
  // The next three have 31 digits, 34 digits, and 32 characters ending in a g.
  EXPECT_FALSE(ApiEnvelope::IsIvHex("00112233445566778899aabbccddeef"));
  EXPECT_FALSE(ApiEnvelope::IsIvHex("00112233445566778899aabbccddeeff00"));
  EXPECT_FALSE(ApiEnvelope::IsIvHex("00112233445566778899aabbccddeefg"));

  ApiEnvelope::Plaintext plain("AUTH1234");
  // Add returns the object, so calls can be chained. An empty value keeps its key and '?'.
  plain.Add("AccountID", "player01").Add("Pass", "");
  EXPECT_EQ(plain.Text(), "Auth?AUTH1234|AccountID?player01|Pass?");
  EXPECT_TRUE(plain.Fits());
  plain.Add("Name", "x|y");
  // Only the added values count here; the '|' and '?' that join the items do not make it unfit.
  EXPECT_FALSE(plain.Fits());
}

TEST(Envelope, SealOpensWithTheSameKeyAndIvOnly) {
  auto a = ApiEnvelope::Seal("Auth?x|Name?名前", "key text", true);
  auto b = ApiEnvelope::Seal("Auth?x|Name?名前", "key text", true);
  ASSERT_TRUE(a && b);
  // The same text and key are sealed twice; the IV is new each time, so the ciphertexts differ as
  // well.
  EXPECT_NE(a->ivHex, b->ivHex);
  EXPECT_NE(a->cipherBase64, b->cipherBase64);
  // The UTF-8 requests carry UTF-8 inside the ciphertext.
  EXPECT_EQ(ApiEnvelope::Open(a->cipherBase64, "key text", a->ivHex),
            std::optional<std::string>("Auth?x|Name?\xE5\x90\x8D\xE5\x89\x8D"));
  // A wrong key may fail to open or may yield other text. Both pass, as long as the original does
  // not come back.
  EXPECT_FALSE(ApiEnvelope::Open(a->cipherBase64, "other key", a->ivHex).has_value() &&
               *ApiEnvelope::Open(a->cipherBase64, "other key", a->ivHex) ==
                   "Auth?x|Name?\xE5\x90\x8D\xE5\x89\x8D");
  // The IV must have its full length: 30 and 34 digits are both refused rather than padded or cut.
  EXPECT_FALSE(ApiEnvelope::Open(a->cipherBase64, "key text", a->ivHex.substr(0, 30)));
  EXPECT_FALSE(ApiEnvelope::Open(a->cipherBase64, "key text", a->ivHex + "00"));
  EXPECT_EQ(ApiEnvelope::AnonymousBody(*a), "value1=" + a->cipherBase64 + "&value2=" + a->ivHex);
  EXPECT_EQ(ApiEnvelope::AccountNamedBody("id", *a),
            "value1=id&value2=" + a->cipherBase64 + "&value3=" + a->ivHex);
  // A new key has the same form as an IV, 32 hex digits, but in lower case only, and two calls
  // give different keys.
  const std::string key = ApiEnvelope::NewMyKey();
  EXPECT_TRUE(ApiEnvelope::IsIvHex(key));
  EXPECT_EQ(key.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_NE(key, ApiEnvelope::NewMyKey());
}

// The fixed counts make this test fail when an endpoint is added or its encoding changes, so they
// have to be updated together with the table.
TEST(Envelope, EndpointTable) {
  EXPECT_EQ(ServiceEndpoints().size(), 14u);
  const ServiceEndpoint* login = FindServiceEndpoint("AccountLogin.html");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->key, ServiceKeyKind::kDateReplaced);
  EXPECT_EQ(login->body, ServiceBodyShape::kAnonymous);
  const ServiceEndpoint* detail = FindServiceEndpoint("RankingGetDetail.html");
  ASSERT_NE(detail, nullptr);
  // The detail request uses the same auth string as the list request.
  EXPECT_EQ(detail->auth, FindServiceEndpoint("RankingGet.html")->auth);
  int utf8 = 0;
  for (const ServiceEndpoint& e : ServiceEndpoints()) utf8 += e.utf8 ? 1 : 0;
  EXPECT_EQ(utf8, 4);
  EXPECT_EQ(FindServiceEndpoint("Nothing.html"), nullptr);
}

}  // namespace
