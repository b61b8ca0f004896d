// Binding: fills, relations and rows repeated per detail record, groups, totals in their
// scope, formats, and fills that name nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Binder.h"
#include "DataText.h"
#include "ReportFixtures.h"

namespace {

using report::TBandKind;
using report::TBinder;
using report::TBoundBlock;
using report::TCellKind;
using report::TReportData;
using report::TTemplate;
using report::test::MakeBand;
using report::test::MakeReport;
using testing::ElementsAre;

// Each bound block as its cells' texts joined by "|".
std::vector<std::string> Bind(const TTemplate& report, const TReportData& data, report::TMissingFieldHook hook = nullptr) {
  TBinder binder(report, data, std::move(hook));
  std::vector<std::string> blocks;
  TBoundBlock block;
  while (binder.Next(block)) {
    std::string texts;
    for (size_t i = 0; i < block.Cells.size(); ++i) texts += (i == 0 ? "" : "|") + block.Cells[i].Text;
    blocks.push_back(texts);
  }
  return blocks;
}

const char* const BillData = R"({"tables": {
    "主表": [{"单号": "A1", "客户": "甲"}, {"单号": "A2", "客户": "乙"}, {"单号": "A3", "客户": "丙"}],
    "明细": [{"单号": "A2", "品名": "墨", "数量": "1"}, {"单号": "A1", "品名": "笔", "数量": "2"},
             {"单号": "A1", "品名": "纸", "数量": "3"}]},
  "relations": [["主表.单号", "明细.单号"]]})";

TEST(BinderTest, DetailRowsRepeatPerRelatedRecordOfTheirMainRecord) {
  const TTemplate report = MakeReport({MakeBand(TBandKind::Detail, {{"[单号]", "[客户]"}, {"[明细.品名]", "[数量]"}})});
  EXPECT_THAT(Bind(report, report::ReadDataText(BillData)),
              ElementsAre("A1|甲", "笔|2", "纸|3", "A2|乙", "墨|1", "A3|丙"));

  // Without the relation every main record gets every detail record.
  TReportData unrelated = report::ReadDataText(BillData);
  unrelated.Relations.clear();
  EXPECT_EQ(Bind(report, unrelated).size(), 3u * (1 + 3));

  // The template's own relation serves as well as the data's.
  TTemplate related = report;
  related.Bindings.Relations.push_back({"主表", "单号", "明细", "单号"});
  EXPECT_EQ(Bind(related, unrelated), Bind(report, report::ReadDataText(BillData)));
}

TEST(BinderTest, ARelationNamingAFieldItsTableLacksRelatesNothingAndSaysSo) {
  TTemplate report = MakeReport({MakeBand(TBandKind::Detail, {{"[单号]"}, {"[明细.品名]"}})});
  TReportData data = report::ReadDataText(BillData);
  data.Relations = {{"主表", "单号", "明细", "编号"}};
  std::vector<std::string> reported;
  EXPECT_THAT(Bind(report, data, [&](const std::string& fill) { reported.push_back(fill); }), ElementsAre("A1", "A2", "A3"));
  EXPECT_THAT(reported, ElementsAre("明细.编号"));
}

TEST(BinderTest, BareNamesLookInTheBandsTableThenTheMainTableThenAnyTable) {
  TTemplate report = MakeReport({MakeBand(TBandKind::Detail, {{"[单号]:[品名]"}})});
  const TReportData data = report::ReadDataText(BillData);
  // "单号" is the main table's, "品名" only the detail's (which makes the row repeat).
  EXPECT_THAT(Bind(report, data), ElementsAre("A1:笔", "A1:纸", "A2:墨"));
  // Unrelated, every main record gets every detail record: whose "单号" prints shows
  // where the bare name was found.
  TReportData unrelated = data;
  unrelated.Relations.clear();
  EXPECT_THAT(Bind(report, unrelated),
              ElementsAre("A1:墨", "A1:笔", "A1:纸", "A2:墨", "A2:笔", "A2:纸", "A3:墨", "A3:笔", "A3:纸"));
  report.Sections[0].Bands[0].Table = "明细";
  EXPECT_THAT(Bind(report, unrelated),
              ElementsAre("A2:墨", "A1:笔", "A1:纸", "A2:墨", "A1:笔", "A1:纸", "A2:墨", "A1:笔", "A1:纸"));
  report.Bindings.MainTable = "明细";  // now the detail table is the main one: no repeats
  EXPECT_THAT(Bind(report, data), ElementsAre("A2:墨", "A1:笔", "A1:纸"));
}

TEST(BinderTest, RowsJoinedByASpanRepeatTogether) {
  report::TBand band = MakeBand(TBandKind::Detail, {{"[品名]", "x"}, {"", "[数量]"}});
  ASSERT_TRUE(band.Merge(0, 0, 1, 0));
  const auto blocks = report::RowBlocks(band);
  EXPECT_THAT(blocks, ElementsAre(std::pair(0, 2)));
  EXPECT_THAT(Bind(MakeReport({band}), report::ReadDataText(BillData)), ElementsAre("笔|x|2", "纸|x|3", "墨|x|1"));
}

TEST(BinderTest, FillsNamingNothingPrintEmptyAndAreReportedOnce) {
  report::TBand band = MakeBand(TBandKind::Detail, {{"a[nope]b", "[明细.无]", "[#other]", "[]", "[open"}, {"", "", "", "", ""}});
  band.Rows[1].Cells[0].Kind = TCellKind::Field;
  band.Rows[1].Cells[0].Text = "[缺]";
  band.Rows[1].Cells[1].Kind = TCellKind::Sum;
  band.Rows[1].Cells[1].Text = "缺额";
  std::vector<std::string> reported;
  const auto blocks = Bind(MakeReport({band}), report::ReadDataText(BillData), [&](const std::string& fill) { reported.push_back(fill); });
  EXPECT_THAT(reported, testing::UnorderedElementsAre("nope", "明细.无", "#other", "缺", "缺额"));
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0], "ab|||[]|[open");
  EXPECT_EQ(blocks[1], "|0|||");

  // Without any data nothing is missing: there is nothing yet.
  reported.clear();
  Bind(MakeReport({band}), TReportData{}, [&](const std::string& fill) { reported.push_back(fill); });
  EXPECT_THAT(reported, ElementsAre());
}

TEST(BinderTest, FormatsApplyToFieldValues) {
  report::TBand band = MakeBand(TBandKind::Detail, {{"[amount]", "合计: [amount]", "[no]"}});
  for (auto& cell : band.Rows[0].Cells) cell.Format = {report::TFormatKind::Money, 2};
  band.Rows[0].Cells[2].Format = {};
  const TTemplate report = MakeReport({band});
  const TReportData data = report::test::DataOf({report::test::NumberedTable("t", 1)});
  TBinder binder(report, data);
  TBoundBlock block;
  ASSERT_TRUE(binder.Next(block));
  EXPECT_EQ(block.Cells[0].Text, "\xC2\xA5" "10.00");
  ASSERT_TRUE(block.Cells[0].Number.has_value());
  EXPECT_DOUBLE_EQ(*block.Cells[0].Number, 10);
  EXPECT_EQ(block.Cells[1].Text, "合计: \xC2\xA5" "10.00");
  EXPECT_TRUE(block.Cells[2].Numeric);  // "1": right-aligned when the alignment is automatic
  EXPECT_FALSE(block.Cells[2].Number.has_value());
}

// Records of (dept, amount); totals of amounts by group and over all.
TEST(BinderTest, TotalsCoverTheRecordsPrintedSoFarInTheirGroupOrSection) {
  const std::vector<std::pair<std::string, int>> records = {{"东", 5}, {"东", 7}, {"西", 1}, {"西", 4}, {"西", 10}, {"南", 3}};
  report::TTable table{"main", {"dept", "amount"}, {}};
  for (const auto& [dept, amount] : records) table.Rows.push_back({dept, std::to_string(amount)});
  table.Rows.push_back({"南", "n/a"});  // counts as a record, adds no number

  const auto totals = [](report::TBand band, std::vector<TCellKind> kinds) {
    for (size_t i = 0; i < kinds.size(); ++i) {
      band.Rows[0].Cells[i].Kind = kinds[i];
      band.Rows[0].Cells[i].Text = "amount";
    }
    return band;
  };
  const std::vector<TCellKind> kinds = {TCellKind::Sum, TCellKind::Count, TCellKind::Average, TCellKind::Min, TCellKind::Max};
  report::TBand header = MakeBand(TBandKind::GroupHeader, {{"[dept]"}});
  header.GroupBy = "dept";
  report::TBand footer = totals(MakeBand(TBandKind::GroupFooter, {{"", "", "", "", ""}}), kinds);
  footer.GroupBy = "dept";
  report::TBand detail = totals(MakeBand(TBandKind::Detail, {{""}}), {TCellKind::Sum});  // a running total
  report::TBand summary = totals(MakeBand(TBandKind::Summary, {{"", ""}}), {TCellKind::Sum, TCellKind::Count});
  const auto blocks = Bind(MakeReport({header, detail, footer, summary}), report::test::DataOf({table}));

  std::vector<std::string> expected;
  double running = 0;
  size_t at = 0;
  while (at < table.Rows.size()) {
    const std::string dept = table.Rows[at][0];
    expected.push_back(dept);
    double sum = 0, low = 1e9, high = -1e9;
    int count = 0, numbers = 0;
    for (; at < table.Rows.size() && table.Rows[at][0] == dept; ++at) {
      ++count;
      if (table.Rows[at][1] == "n/a") {
        expected.push_back(report::GeneralNumberText(running));
        continue;
      }
      const double amount = std::stod(table.Rows[at][1]);
      running += amount;
      sum += amount;
      low = std::min(low, amount);
      high = std::max(high, amount);
      ++numbers;
      expected.push_back(report::GeneralNumberText(running));
    }
    expected.push_back(report::GeneralNumberText(sum) + "|" + std::to_string(count) + "|" +
                       report::GeneralNumberText(sum / numbers) + "|" + report::GeneralNumberText(low) + "|" +
                       report::GeneralNumberText(high));
  }
  expected.push_back(report::GeneralNumberText(running) + "|" + std::to_string(table.Rows.size()));
  EXPECT_EQ(blocks, expected);
}

TEST(BinderTest, EmptyDataStillPrintsTitleDetailCaptionsAndSummaryWithZeroTotals) {
  report::TBand summary = MakeBand(TBandKind::Summary, {{"合计", "", ""}});
  summary.Rows[0].Cells[1].Kind = TCellKind::Sum;
  summary.Rows[0].Cells[1].Text = "amount";
  summary.Rows[0].Cells[1].Format = {report::TFormatKind::Money, 2};
  summary.Rows[0].Cells[2].Kind = TCellKind::Count;
  const TTemplate report = MakeReport({MakeBand(TBandKind::Title, {{"标题 [no]"}}), MakeBand(TBandKind::Detail, {{"[no]"}}), summary});
  for (const TReportData& data : {TReportData{}, report::test::DataOf({report::test::NumberedTable("t", 0)})})
    EXPECT_THAT(Bind(report, data), ElementsAre("标题 ", "", "合计|\xC2\xA5" "0.00|0"));
}

TEST(BinderTest, PageBandsShowTheirRecordAndTheTotalsOfThePagesSoFar) {
  report::TBand footer = MakeBand(TBandKind::PageFooter, {{"[no]", ""}});
  footer.Rows[0].Cells[1].Kind = TCellKind::Sum;
  footer.Rows[0].Cells[1].Text = "amount";
  report::TBand header = MakeBand(TBandKind::PageHeader, {{"[no]"}});
  const TTemplate report = MakeReport({header, MakeBand(TBandKind::Detail, {{"[no]"}}), footer});
  const TReportData data = report::test::DataOf({report::test::NumberedTable("t", 3)});
  TBinder binder(report, data);
  TBoundBlock block;
  ASSERT_TRUE(binder.Next(block));
  ASSERT_TRUE(binder.Next(block));  // record 2 was bound, but goes to the next page
  const auto footerNow = binder.PageBand(0, TBandKind::PageFooter, true);
  EXPECT_EQ(footerNow[0].Cells[0].Text, "1");
  EXPECT_EQ(footerNow[0].Cells[1].Text, "10");
  const auto headerNext = binder.PageBand(0, TBandKind::PageHeader, true);
  EXPECT_EQ(headerNext[0].Cells[0].Text, "2");
  const auto footerPlaced = binder.PageBand(0, TBandKind::PageFooter, false);
  EXPECT_EQ(footerPlaced[0].Cells[0].Text, "2");
  EXPECT_EQ(footerPlaced[0].Cells[1].Text, "30");
}

}  // namespace
