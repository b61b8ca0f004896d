// The data the pages send: the three JSON shapes, delimited text, and malformed text as an
// error at its line and column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataText.h"
#include "ReportError.h"

namespace {

using report::ReadDataText;
using report::TParseError;
using report::TReportData;
using testing::ElementsAre;

TEST(DataTextTest, TablesShapeKeepsTablesAndFieldsInOrderWithRelations) {
  const TReportData data = ReadDataText(R"({"tables": {
      "主表": [{"单号": "A1", "客户": "甲"}],
      "明细": [{"单号": "A1", "品名": "笔", "数量": 2}, {"单号": "A1", "数量": 3.50, "备注": null}]},
    "relations": [["主表.单号", "明细.单号"]]})");
  ASSERT_EQ(data.Tables.size(), 2u);
  EXPECT_EQ(data.Tables[0].Name, "主表");
  EXPECT_THAT(data.Tables[1].Columns, ElementsAre("单号", "品名", "数量", "备注"));
  EXPECT_THAT(data.Tables[1].Rows[0], ElementsAre("A1", "笔", "2", ""));
  EXPECT_THAT(data.Tables[1].Rows[1], ElementsAre("A1", "", "3.50", ""));
  ASSERT_EQ(data.Relations.size(), 1u);
  EXPECT_EQ(data.Relations[0].MasterTable, "主表");
  EXPECT_EQ(data.Relations[0].DetailField, "单号");
  EXPECT_EQ(data.RecordCount(), 3u);
}

TEST(DataTextTest, BareArrayAndSingleObjectAreTheMainTable) {
  const TReportData array = ReadDataText(R"([{"a": 1, "b": true}, {"b": false, "c": [1, {"x": 2}]}])");
  ASSERT_EQ(array.Tables.size(), 1u);
  EXPECT_EQ(array.Tables[0].Name, "main");
  EXPECT_THAT(array.Tables[0].Columns, ElementsAre("a", "b", "c"));
  EXPECT_THAT(array.Tables[0].Rows[1], ElementsAre("", "false", R"([1,{"x":2}])"));

  const TReportData object = ReadDataText(R"({"单号": "B7", "relations": "none", "tables": 3})");
  ASSERT_EQ(object.Tables.size(), 1u);
  EXPECT_THAT(object.Tables[0].Columns, ElementsAre("单号", "relations", "tables"));
  EXPECT_THAT(object.Tables[0].Rows[0], ElementsAre("B7", "none", "3"));
}

TEST(DataTextTest, EmptyTextIsNoData) {
  for (const char* text : {"", "  \r\n\t", "\xEF\xBB\xBF\n"}) EXPECT_TRUE(ReadDataText(text).Empty()) << text;
}

TEST(DataTextTest, DelimitedTextReadsTablesQuotesAndBothSeparators) {
  const TReportData data = ReadDataText(
      "\xEF\xBB\xBF[主表]\r\n单号,客户\r\nA1, \"甲,乙\" \r\n\n"
      "[明细]\n单号\t品名\t说明\nA1\t\"笔\"\"芯\"\"\"\t\"两行\n说明\"\nA1\t纸\n");
  ASSERT_EQ(data.Tables.size(), 2u);
  EXPECT_THAT(data.Tables[0].Columns, ElementsAre("单号", "客户"));
  EXPECT_THAT(data.Tables[0].Rows[0], ElementsAre("A1", "甲,乙"));
  EXPECT_THAT(data.Tables[1].Rows[0], ElementsAre("A1", "笔\"芯\"", "两行\n说明"));
  EXPECT_THAT(data.Tables[1].Rows[1], ElementsAre("A1", "纸", ""));  // a short record is filled
}

TEST(DataTextTest, DelimitedTextWithoutTableLineIsMain) {
  const TReportData data = ReadDataText("no,amount\n1,10\n2,20");
  ASSERT_EQ(data.Tables.size(), 1u);
  EXPECT_EQ(data.Tables[0].Name, "main");
  EXPECT_EQ(data.Tables[0].Rows.size(), 2u);
}

TEST(DataTextTest, AnOpeningBracketIsATableLineOnlyWhenItLooksLikeOne) {
  EXPECT_EQ(ReadDataText("[明细]\na\n1").Tables[0].Name, "明细");
  EXPECT_EQ(ReadDataText("[{\"a\": 1}]").Tables[0].Name, "main");
  EXPECT_THROW(ReadDataText("[{\"a\": 1}"), TParseError);
}

struct TBadData {
  const char* Text;
  int Line;
  int Column;
  const char* Says;
};

TEST(DataTextTest, MalformedDataIsAnErrorAtItsLineAndColumn) {
  const TBadData cases[] = {
      // JSON of the wrong shape.
      {"[{\"a\": 1}, 5]", 1, 12, "a record must be an object"},
      {"{\"tables\": {\"t\": 5}}", 1, 18, "a table must be an array of records"},
      {"{\"tables\": {\"t\": []},\n \"relations\": [[\"t.a\", \"u\"]]}", 2, 16, "a relation is"},
      {"{\"tables\": {\"t\": [], \"t\": []}}", 1, 27, "given twice"},
      {"[{\"a\": 1}\n,{\"b\": }]", 2, 8, "expected a value"},
      // Delimited text.
      {"a,b\n1,\"x\n2,3\n", 2, 3, "not closed"},
      {"a,b\n1,2,3\n", 2, 5, "more values than the header"},
      {"名称,数量\n\"苹果\"x,1\n", 2, 5, "after the closing quote"},
      {"[t]\na\n1\n[t]\nb\n", 4, 1, "given twice"},
      {"a,b\n1,\xC3\n", 2, 3, "invalid UTF-8"},
  };
  for (const TBadData& bad : cases) {
    try {
      ReadDataText(bad.Text);
      ADD_FAILURE() << "accepted: " << bad.Text;
    } catch (const TParseError& error) {
      EXPECT_EQ(error.Line, bad.Line) << bad.Text << ": " << error.what();
      EXPECT_EQ(error.Column, bad.Column) << bad.Text << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(bad.Says), std::string::npos) << bad.Text << ": " << error.what();
    }
  }
}

}  // namespace
