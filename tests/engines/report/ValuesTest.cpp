// Numbers and dates in text, the template's formats, and UTF-8 cut on character boundaries.
#include <gtest/gtest.h>

#include "Utf8Text.h"
#include "Values.h"

namespace {

using report::TFormat;
using report::TFormatKind;

struct TFormatCase {
  const char* Text;
  TFormatKind Kind;
  int Decimals;
  const char* Printed;
};

TEST(ValuesTest, FormatsPrintTextAsTheTemplateAsks) {
  const TFormatCase cases[] = {
      {"1234.5", TFormatKind::General, 2, "1234.5"},
      {"1234.5", TFormatKind::Number, 2, "1234.50"},
      {"2.675", TFormatKind::Number, 2, "2.68"},    // half away from zero on the digits written
      {"-2.675", TFormatKind::Number, 2, "-2.68"},
      {"2.665", TFormatKind::Number, 2, "2.67"},
      {"0.004", TFormatKind::Number, 2, "0.00"},
      {"-0.004", TFormatKind::Number, 2, "0.00"},   // no "-0.00"
      {"9.995", TFormatKind::Number, 2, "10.00"},
      {"0.00005", TFormatKind::Number, 4, "0.0001"},
      {"12", TFormatKind::Number, 0, "12"},
      {"1,234.5", TFormatKind::Number, 1, "1234.5"},
      {"1e3", TFormatKind::Number, 1, "1000.0"},
      {"1234.5", TFormatKind::Money, 2, "\xC2\xA5" "1,234.50"},
      {"-1234567.891", TFormatKind::Money, 2, "-\xC2\xA5" "1,234,567.89"},
      {"\xC2\xA5" "88", TFormatKind::Money, 2, "\xC2\xA5" "88.00"},
      {"999.995", TFormatKind::Money, 2, "\xC2\xA5" "1,000.00"},
      {"0.125", TFormatKind::Percent, 2, "12.50%"},
      {"12.5%", TFormatKind::Percent, 1, "12.5%"},
      {"3", TFormatKind::Percent, 0, "300%"},
      {"2024-02-29", TFormatKind::Date, 2, "2024-02-29"},
      {"2024/3/7 08:30", TFormatKind::Date, 2, "2024-03-07"},
      {"20240131", TFormatKind::Date, 2, "2024-01-31"},
      {"2024-01-31T23:59:59.5+08:00", TFormatKind::Date, 2, "2024-01-31"},
      // What does not parse prints as it is.
      {"2023-02-29", TFormatKind::Date, 2, "2023-02-29"},
      {"abc", TFormatKind::Number, 2, "abc"},
      {"12,34", TFormatKind::Money, 2, "12,34"},
      {"", TFormatKind::Money, 2, ""},
  };
  for (const TFormatCase& c : cases)
    EXPECT_EQ(report::FormatValue(c.Text, TFormat{c.Kind, c.Decimals}), c.Printed)
        << c.Text << " as " << static_cast<int>(c.Kind) << "/" << c.Decimals;
}

TEST(ValuesTest, ComputedNumbersPrintInTheirShortestFormOrTheFormat) {
  EXPECT_EQ(report::FormatNumber(0.1 + 0.2, TFormat{}), "0.3");
  EXPECT_EQ(report::FormatNumber(3300, TFormat{}), "3300");
  EXPECT_EQ(report::FormatNumber(-0.5, TFormat{}), "-0.5");
  EXPECT_EQ(report::FormatNumber(1.005 * 1000, TFormat{TFormatKind::Money, 2}), "\xC2\xA5" "1,005.00");
  EXPECT_EQ(report::FormatNumber(10.0 / 3, TFormat{TFormatKind::Number, 3}), "3.333");
}

TEST(ValuesTest, NumbersParseWithSignsCurrencyGroupsAndPercent) {
  struct TCase {
    const char* Text;
    double Value;
  } const numbers[] = {{"42", 42}, {" -3.5 ", -3.5}, {"+7", 7}, {"\xEF\xBF\xA5" "1,000", 1000}, {"$2", 2},
                       {"50%", 0.5}, {".5", 0.5}, {"1.5E2", 150}, {"-1,234,567.25", -1234567.25}};
  for (const auto& c : numbers) {
    ASSERT_TRUE(report::ParseNumber(c.Text).has_value()) << c.Text;
    EXPECT_DOUBLE_EQ(*report::ParseNumber(c.Text), c.Value) << c.Text;
  }
  for (const char* text : {"", "-", "1,23", ",123", "1.2.3", "1e", "0x10", "12a", "1e999", "１２"})
    EXPECT_FALSE(report::ParseNumber(text).has_value()) << text;
}

TEST(ValuesTest, DatesParseOnlyDaysThatExist) {
  const auto date = report::ParseDateTime("2000-02-29 7:05:09");
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(date->Year, 2000);
  EXPECT_EQ(date->Hour, 7);
  EXPECT_EQ(date->Second, 9);
  for (const char* text : {"1900-02-29", "2024-13-01", "2024-04-31", "2024-1-1x", "2024-01-01 24:00", "2024.01/01", "24-01-01"})
    EXPECT_FALSE(report::ParseDateTime(text).has_value()) << text;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(ValuesTest, CuttingNeverSplitsACharacter) {
  struct TCase {
    std::string Text;
    size_t Bytes;
    std::string Kept;
  } const cases[] = {
      {"abc", 2, "ab"},
      {"中文", 5, "中"},          // 3 + 3 bytes
      {"中文", 6, "中文"},
      {"a\xF0\x9F\x98\x80", 4, "a"},  // a 4-byte character does not fit in 3
      {"\xFF\xFE" "a", 2, "\xFF\xFE"},  // malformed bytes count one each
      {std::string(300, 'x'), 255, std::string(255, 'x')},
      // 84 + 57 * 3 = 255: the 58th character would end at byte 258.
      {std::string(84, 'x') + Repeat("中", 100), 255, std::string(84, 'x') + Repeat("中", 57)},
  };
  for (const auto& c : cases) {
    const std::string_view kept = report::CutUtf8(c.Text, c.Bytes);
    EXPECT_EQ(kept, c.Kept) << c.Text.size() << " bytes to " << c.Bytes;
    EXPECT_LE(kept.size(), c.Bytes);
  }
}

TEST(ValuesTest, Utf8IsCheckedAndCountedByCharacter) {
  EXPECT_EQ(report::Utf8Length("a中\xF0\x9F\x98\x80"), 3u);
  size_t bad = 0;
  EXPECT_TRUE(report::ValidUtf8("中文 ok"));
  for (const auto& [text, offset] : {std::pair<std::string, size_t>{"ab\xC0\x80", 2}, {"\xED\xA0\x80", 0},
                                      {"a\xF4\x90\x80\x80", 1}, {"中\xE6\x96", 3}}) {
    EXPECT_FALSE(report::ValidUtf8(text, &bad)) << text;
    EXPECT_EQ(bad, offset) << text;
  }
}

}  // namespace
