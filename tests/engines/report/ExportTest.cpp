// CSV and XLSX exports of the bound grid, read back: the CSV's bytes, the sheet's cells
// (shared strings resolved, numbers as numbers) and merges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "GridExport.h"
#include "ReportError.h"
#include "ReportFixtures.h"

namespace {

namespace fs = std::filesystem;
using report::TBandKind;
using report::TCellKind;
using report::TReportData;
using report::TTemplate;
using report::test::CommandOutput;
using report::test::MakeBand;
using report::test::MakeReport;
using report::test::ShellQuote;
using report::test::TScratchFolder;

// Goods (name, quantity, price) under a merged title and a header, and a total.
const std::vector<std::vector<std::string>> Goods = {{"笔, \"好\"", "2", "3.5"}, {"纸", "10", "0.125"}, {"墨\n水", "1", "12"}};

TTemplate GoodsTemplate() {
  report::TBand title = MakeBand(TBandKind::Title, {{"销售单", "", ""}});
  title.Merge(0, 0, 0, 2);
  report::TBand detail = MakeBand(TBandKind::Detail, {{"[name]", "[qty]", "[price]"}});
  detail.Rows[0].Cells[2].Format = {report::TFormatKind::Money, 2};
  report::TBand summary = MakeBand(TBandKind::Summary, {{"合计", "", ""}});
  summary.Rows[0].Cells[1].Kind = TCellKind::Sum;
  summary.Rows[0].Cells[1].Text = "qty";
  summary.Rows[0].Cells[1].Borders = {0.2, 0.2, 0.2, 0.2};
  report::TBand footer = MakeBand(TBandKind::PageFooter, {{"第[#page]页"}});
  return MakeReport({title, MakeBand(TBandKind::PageHeader, {{"品名", "数量", "单价"}}), detail, summary, footer});
}

TReportData GoodsData() {
  report::TTable table{"goods", {"name", "qty", "price"}, Goods};
  return report::test::DataOf({table});
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ExportTest, CsvIsUtf8WithBomOneLinePerRowQuotedWhereNeeded) {
  const TScratchFolder folder("csv");
  const fs::path csv = folder.Path() / "goods.csv";
  report::ExportCsv(GoodsTemplate(), GoodsData(), csv.string());
  EXPECT_THAT(folder.Files(), testing::ElementsAre("goods.csv"));

  const auto quoted = [](const std::string& value) {
    if (value.find_first_of(",\"\n") == std::string::npos) return value;
    std::string out = "\"";
    for (const char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  std::string expected = "\xEF\xBB\xBF" "销售单,,\r\n品名,数量,单价\r\n";
  int total = 0;
  for (const auto& goods : Goods) {
    expected += quoted(goods[0]) + "," + goods[1] + "," + report::FormatValue(goods[2], {report::TFormatKind::Money, 2}) + "\r\n";
    total += std::stoi(goods[1]);
  }
  expected += "合计," + std::to_string(total) + ",\r\n";
  EXPECT_EQ(ReadAll(csv), expected);
}

// The sheet's cells by reference ("B3"), numbers as their text, strings resolved.
struct TSheet {
  std::map<std::string, std::string> Cells;
  std::map<std::string, bool> IsNumber;
  std::vector<std::string> Merges;
};

TSheet ReadSheet(const fs::path& xlsx) {
  const std::string unzip = std::string(TRS_UNZIP) + " -p " + ShellQuote(xlsx.string()) + " ";
  pugi::xml_document strings, sheet;
  EXPECT_TRUE(strings.load_string(CommandOutput(unzip + "xl/sharedStrings.xml").c_str()));
  EXPECT_TRUE(sheet.load_string(CommandOutput(unzip + "xl/worksheets/sheet1.xml").c_str()));
  std::vector<std::string> shared;
  for (const pugi::xml_node item : strings.child("sst").children("si")) shared.push_back(item.child("t").text().get());
  TSheet read;
  for (const pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row"))
    for (const pugi::xml_node cell : row.children("c")) {
      const std::string ref = cell.attribute("r").value();
      const std::string value = cell.child("v").text().get();
      const bool isString = std::string(cell.attribute("t").value()) == "s";
      if (cell.child("v").empty()) continue;
      read.Cells[ref] = isString ? shared.at(std::stoul(value)) : value;
      read.IsNumber[ref] = !isString;
    }
  for (const pugi::xml_node merge : sheet.child("worksheet").child("mergeCells").children("mergeCell"))
    read.Merges.push_back(merge.attribute("ref").value());
  return read;
}

TEST(ExportTest, XlsxKeepsTextAsTextNumbersAsNumbersAndMerges) {
  const TScratchFolder folder("xlsx");
  const fs::path xlsx = folder.Path() / "goods.xlsx";
  report::ExportXlsx(GoodsTemplate(), GoodsData(), xlsx.string());
  EXPECT_THAT(folder.Files(), testing::ElementsAre("goods.xlsx"));
  const TSheet sheet = ReadSheet(xlsx);

  EXPECT_EQ(sheet.Cells.at("A1"), "销售单");
  EXPECT_THAT(sheet.Merges, testing::ElementsAre("A1:C1"));
  EXPECT_EQ(sheet.Cells.at("C2"), "单价");
  int total = 0;
  for (size_t i = 0; i < Goods.size(); ++i) {
    const std::string row = std::to_string(3 + i);
    EXPECT_EQ(sheet.Cells.at("A" + row), Goods[i][0]);
    EXPECT_EQ(sheet.Cells.at("B" + row), Goods[i][1]) << "a general field stays text";
    EXPECT_FALSE(sheet.IsNumber.at("B" + row));
    EXPECT_TRUE(sheet.IsNumber.at("C" + row)) << "a money field is a number";
    EXPECT_DOUBLE_EQ(std::stod(sheet.Cells.at("C" + row)), std::stod(Goods[i][2]));
    total += std::stoi(Goods[i][1]);
  }
  const std::string last = std::to_string(3 + Goods.size());
  EXPECT_EQ(sheet.Cells.at("A" + last), "合计");
  EXPECT_TRUE(sheet.IsNumber.at("B" + last));
  EXPECT_EQ(std::stoi(sheet.Cells.at("B" + last)), total);
  EXPECT_EQ(sheet.Cells.count("A" + std::to_string(4 + Goods.size())), 0u) << "no page footer in an export";
}

TEST(ExportTest, AnExportThatCannotBeWrittenFailsAndLeavesNothing) {
  const TScratchFolder folder("export-fail");
  fs::create_directory(folder.Path() / "taken.csv");
  fs::create_directory(folder.Path() / "taken.xlsx");
  EXPECT_THROW(report::ExportCsv(GoodsTemplate(), GoodsData(), (folder.Path() / "taken.csv").string()), report::TReportError);
  EXPECT_THROW(report::ExportXlsx(GoodsTemplate(), GoodsData(), (folder.Path() / "taken.xlsx").string()), report::TReportError);
  EXPECT_THROW(report::ExportXlsx(GoodsTemplate(), GoodsData(), (folder.Path() / "none" / "x.xlsx").string()),
               report::TReportError);
  EXPECT_THAT(folder.Files(), testing::ElementsAre("taken.csv", "taken.xlsx"));
}

}  // namespace
