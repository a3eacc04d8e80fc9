/*
 * Checks string splitting, integer parsing and value formatting against tables of inputs and exact
 * expected results. The tests share no state, so they can run in any order. The table loops use
 * EXPECT_EQ, so one bad row does not hide the rows after it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/StringUtil.h"

namespace {

struct SplitCase {
  std::string text;
  char separator;
  std::vector<std::string> pieces;
};

TEST(StringUtil, SplitKeepsEveryPiece) {
  // A text with n separators gives n + 1 pieces: "a,b," has two commas, so three pieces, the last
  // one empty.
  const SplitCase cases[] = {
      {"", ',', {""}},
      {",", ',', {"", ""}},
      {"a,,b", ',', {"a", "", "b"}},
      {"a,b,", ',', {"a", "b", ""}},
      {",a", ',', {"", "a"}},
      {"abc", ',', {"abc"}},
      {"1:2:3", ':', {"1", "2", "3"}},
      // CP932 bytes pass through; the second byte of 表 is '\\' (0x5C).
      {"表,x", ',', {"表", "x"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(Split(c.text, c.separator), c.pieces) << "text: " << c.text;
  }
}

TEST(StringUtil, StringToIntReadsTheLeadingInteger) {
  // Parsing stops at the first character that cannot continue a decimal number, so "0x1A" gives 0;
  // values outside int clamp to INT_MIN or INT_MAX.
  const std::pair<std::string, int> cases[] = {
      {"007", 7},           {"2147483647", 2147483647}, {"-2147483648", INT_MIN},
      {" -7", -7},          {"+5", 5},                  {"12ab", 12},
      {"0x1A", 0},          {"\t42,3", 42},             {"", 0},
      {"abc", 0},           {"99999999999", INT_MAX},   {"-99999999999", INT_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StringToInt(text), value) << text;
}

TEST(StringUtil, ToStringFormatsLikeADefaultStream) {
  EXPECT_EQ(ToString(0), "0");
  EXPECT_EQ(ToString(-42), "-42");
  EXPECT_EQ(ToString(true), "1");
  EXPECT_EQ(ToString(false), "0");
  EXPECT_EQ(ToString("text"), "text");
  EXPECT_EQ(ToString(static_cast<const char*>(nullptr)), "");
  // The minimum is written as a subtraction because 9223372036854775808 does not fit in long long.
  EXPECT_EQ(ToString<long long>(-9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(ToString<unsigned long long>(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(ToString(1234567890), "1234567890");  // no digit grouping

  // Six significant digits are kept, so 1234567.0 rounds to 1.23457e+06; 0.0001 stays fixed, while
  // 0.00001 switches to an exponent.
  const std::pair<double, const char*> doubles[] = {
      {0.0, "0"},           {100.0, "100"},     {123456.0, "123456"}, {1234567.0, "1.23457e+06"},
      {0.05, "0.05"},       {1.0, "1"},         {-0.1, "-0.1"},       {0.00001, "1e-05"},
      {0.0001, "0.0001"},   {-1.0, "-1"},       {0.125, "0.125"},     {1e100, "1e+100"},
  };
  for (const auto& [value, text] : doubles) EXPECT_EQ(ToString(value), text) << text;
}

}  // namespace
