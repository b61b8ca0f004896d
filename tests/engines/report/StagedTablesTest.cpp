// The staged tables of the data folder, written with the client dataset as the drivers
// write them and read back as report tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ReportFixtures.h"
#include "StagedTables.h"
#include "dataset/ClientDataSet.h"

namespace {

using report::TReportData;
using testing::ElementsAre;

void SaveTable(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  trs::TClientDataSet dataset;
  dataset.AddFieldDef("品名", trs::TFieldType::ftString, 100);
  dataset.AddFieldDef("日期", trs::TFieldType::ftDateTime, 8);
  dataset.CreateDataSet();
  for (const auto& row : rows) {
    dataset.Append();
    dataset.SetFieldText(0, row[0]);
    if (!row[1].empty()) dataset.SetFieldText(1, row[1]);
    dataset.Post();
  }
  dataset.SaveToFile(path);
}

TEST(StagedTablesTest, BothPacketFormatsBecomeTextTablesNamedByTheirFiles) {
  const report::test::TScratchFolder folder("staged");
  SaveTable((folder.Path() / "Goods.cds").string(), {{"笔", "2024-05-06"}, {"纸", ""}});
  SaveTable((folder.Path() / "Head.XML").string(), {{"单", "2024-05-06 08:30:00"}});
  std::ofstream(folder.Path() / "notes.txt") << "not a table";

  TReportData data;
  report::AddStagedTables(folder.Path().string(), data);
  ASSERT_EQ(data.Tables.size(), 2u);
  EXPECT_EQ(data.Tables[0].Name, "Goods");
  EXPECT_THAT(data.Tables[0].Columns, ElementsAre("品名", "日期"));
  EXPECT_THAT(data.Tables[0].Rows[0], ElementsAre("笔", "2024-05-06"));
  EXPECT_THAT(data.Tables[0].Rows[1], ElementsAre("纸", ""));  // NULL is the empty text
  EXPECT_EQ(data.Tables[1].Name, "Head");
  EXPECT_THAT(data.Tables[1].Rows[0], ElementsAre("单", "2024-05-06 08:30:00"));
}

TEST(StagedTablesTest, LoadedTablesWinAndABadFileIsSkippedWithItsReason) {
  const report::test::TScratchFolder folder("staged-bad");
  SaveTable((folder.Path() / "goods.cds").string(), {{"staged", ""}});
  std::ofstream(folder.Path() / "broken.cds") << "no packet";

  TReportData data;
  data.Tables.push_back(report::TTable{"GOODS", {"品名"}, {{"loaded"}}});
  std::vector<std::string> skipped;
  report::AddStagedTables(folder.Path().string(), data,
                          [&](const std::string& file, const std::string& why) { skipped.push_back(file + ": " + why); });
  ASSERT_EQ(data.Tables.size(), 1u);
  EXPECT_THAT(data.Tables[0].Rows[0], ElementsAre("loaded"));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("broken.cds"), std::string::npos);
}

TEST(StagedTablesTest, AMissingFolderAddsNothing) {
  TReportData data;
  report::AddStagedTables("/nonexistent/trs-report-data", data);
  EXPECT_TRUE(data.Empty());
}

}  // namespace
