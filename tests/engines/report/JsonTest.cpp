// The JSON reader and writer: order kept, numbers kept as written, escapes, and where
// malformed text goes wrong.
#include <gtest/gtest.h>

#include "Json.h"
#include "ReportError.h"

namespace {

using report::ParseJson;
using report::TJson;
using report::TJsonKind;
using report::TParseError;

TEST(JsonTest, ObjectsKeepTheirOrderAndNumbersTheirText) {
  const TJson json = ParseJson(R"({"z": 1.50, "a": [true, null, -2e3], "m": {"k": "v"}})");
  ASSERT_EQ(json.Members().size(), 3u);
  EXPECT_EQ(json.Members()[0].first, "z");
  EXPECT_EQ(json.Members()[1].first, "a");
  EXPECT_EQ(json.Members()[2].first, "m");
  EXPECT_EQ(json.Find("z")->Text(), "1.50");
  EXPECT_DOUBLE_EQ(json.Find("z")->AsNumber(0), 1.5);
  const TJson& array = *json.Find("a");
  ASSERT_EQ(array.Items().size(), 3u);
  EXPECT_TRUE(array.Items()[0].AsBool(false));
  EXPECT_TRUE(array.Items()[1].Is(TJsonKind::Null));
  EXPECT_EQ(array.Items()[2].Text(), "-2e3");
  EXPECT_EQ(json.Find("m")->Find("k")->Text(), "v");
}

TEST(JsonTest, EscapesDecodeToUtf8AndSurrogatePairsJoin) {
  const TJson json = ParseJson(R"(["\u4e2d\u6587", "\ud83d\ude00", "a\"b\\c\/d\n\t"])");
  EXPECT_EQ(json.Items()[0].Text(), "中文");
  EXPECT_EQ(json.Items()[1].Text(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(json.Items()[2].Text(), "a\"b\\c/d\n\t");
}

TEST(JsonTest, WritingAndReadingAgainGivesTheSameValue) {
  const std::string text = R"({"名称":"a\"b","list":[1,2.50,{"x":null}],"flag":false,"ctl":"\u0001"})";
  const TJson json = ParseJson(text);
  for (const bool pretty : {false, true}) {
    const std::string written = report::WriteJson(json, pretty);
    EXPECT_EQ(report::WriteJson(ParseJson(written), false), report::WriteJson(json, false)) << written;
  }
  EXPECT_EQ(report::WriteJson(json, false), text);
}

TEST(JsonTest, BuiltNumbersAreWrittenShortest) {
  EXPECT_EQ(TJson::Number(210.0).Text(), "210");
  EXPECT_EQ(TJson::Number(0.1).Text(), "0.1");
  EXPECT_EQ(TJson::Number(-12.25).Text(), "-12.25");
}

struct TBadJson {
  const char* Text;
  int Line;
  int Column;
  const char* Says;
};

TEST(JsonTest, MalformedTextIsAnErrorAtItsLineAndColumn) {
  const TBadJson cases[] = {
      {"{\"a\": 1,}", 1, 9, "expected a name"},
      {"[1, 2,]", 1, 7, "expected a value after ','"},
      {"{\"a\" 1}", 1, 6, "expected ':'"},
      {"{\n  \"a\": tru\n}", 2, 8, "expected a value"},
      {"[\"abc", 1, 6, "end of text inside a string"},
      {"[01]", 1, 3, "expected ',' or ']'"},
      {"[1.]", 1, 4, "digit after '.'"},
      {"[\"\\x\"]", 1, 3, "unknown escape"},
      {"[\"\\ud800\"]", 1, 3, "high surrogate"},
      {"[\"a\tb\"]", 1, 4, "control character"},
      {"{\"名称\": \"\xFF\"}", 1, 9, "invalid UTF-8"},
      {"{} x", 1, 4, "after the value"},
      {"", 1, 1, "end of text"},
  };
  for (const TBadJson& bad : cases) {
    try {
      ParseJson(bad.Text);
      ADD_FAILURE() << "accepted: " << bad.Text;
    } catch (const TParseError& error) {
      EXPECT_EQ(error.Line, bad.Line) << bad.Text;
      EXPECT_EQ(error.Column, bad.Column) << bad.Text;
      EXPECT_NE(std::string(error.what()).find(bad.Says), std::string::npos) << bad.Text << ": " << error.what();
    }
  }
}

TEST(JsonTest, NestingBeyondTheLimitIsRefusedNotRecursedInto) {
  EXPECT_THROW(ParseJson(std::string(100000, '[')), TParseError);
  EXPECT_NO_THROW(ParseJson(std::string(100, '[') + std::string(100, ']')));
}

}  // namespace
