// PDF output read back: pdftotext finds the values and every detail row, pdffonts finds
// every font embedded; page ranges; a failed render leaves no file; any painter works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "PdfOutput.h"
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

constexpr int DetailRows = 300;

std::string GoodsName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "货品%04d", i);
  return name;
}

TTemplate BillTemplate() {
  report::TBand header = MakeBand(TBandKind::PageHeader, {{"品名", "数量"}}, 40, 7);
  report::TBand summary = MakeBand(TBandKind::Summary, {{"合计", ""}}, 40, 7);
  summary.Rows[0].Cells[1].Kind = TCellKind::Sum;
  summary.Rows[0].Cells[1].Text = "明细.数量";
  summary.Rows[0].Cells[1].Format = {report::TFormatKind::Number, 2};
  TTemplate report = MakeReport({MakeBand(TBandKind::Title, {{"销售单 [单号]"}}, 80, 12), header,
                                 MakeBand(TBandKind::Detail, {{"[明细.品名]", "[明细.数量]"}}, 40, 7), summary,
                                 MakeBand(TBandKind::PageFooter, {{"第[#page]页 共[#pages]页"}}, 80, 7)});
  for (report::TBand& band : report.Sections[0].Bands)
    for (report::TRow& row : band.Rows)
      for (report::TCell& cell : row.Cells) cell.Borders = {0.1, 0.1, 0.1, 0.1};
  return report;
}

TReportData BillData() {
  TReportData data;
  data.Tables.push_back({"主表", {"单号"}, {{"A1"}}});
  report::TTable detail{"明细", {"单号", "品名", "数量"}, {}};
  for (int i = 1; i <= DetailRows; ++i) detail.Rows.push_back({"A1", GoodsName(i), std::to_string(i)});
  data.Tables.push_back(detail);
  data.Relations.push_back({"主表", "单号", "明细", "单号"});
  return data;
}

int Occurrences(const std::string& text, const std::string& word) {
  int count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

std::string PdfText(const fs::path& pdf) { return CommandOutput(std::string(TRS_PDFTOTEXT) + " " + ShellQuote(pdf) + " -"); }

TEST(PdfOutputTest, ThePdfHoldsTheValuesAndEveryDetailRowWithFontsEmbedded) {
  const TScratchFolder folder("pdf");
  const fs::path pdf = folder.Path() / "销售单.pdf";
  std::vector<std::string> missing;
  const report::TRenderResult result =
      report::RenderPdf(BillTemplate(), BillData(), pdf.string(), {1, 0, [&](const std::string& fill) { missing.push_back(fill); }, "销售单"});
  EXPECT_THAT(missing, testing::ElementsAre());
  EXPECT_THAT(folder.Files(), testing::ElementsAre("销售单.pdf"));  // no part file left beside it
  ASSERT_GT(result.Pages, 3);
  EXPECT_EQ(result.Painted, result.Pages);

  const std::string text = PdfText(pdf);
  EXPECT_EQ(Occurrences(text, "\f"), result.Pages) << "one form feed per page";
  EXPECT_EQ(Occurrences(text, "销售单 A1"), 1);
  EXPECT_EQ(Occurrences(text, "品名"), result.Pages) << "the page header on every page";
  for (int i = 1; i <= DetailRows; ++i) EXPECT_EQ(Occurrences(text, GoodsName(i)), 1) << GoodsName(i);
  EXPECT_EQ(Occurrences(text, report::FormatNumber(DetailRows * (DetailRows + 1) / 2.0, {report::TFormatKind::Number, 2})), 1);
  for (int page = 1; page <= result.Pages; ++page)
    EXPECT_EQ(Occurrences(text, "第" + std::to_string(page) + "页 共" + std::to_string(result.Pages) + "页"), 1);

  // pdffonts: a header of two lines, then one line per font whose "emb" column says yes.
  std::istringstream fonts(CommandOutput(std::string(TRS_PDFFONTS) + " " + ShellQuote(pdf)));
  std::string line;
  int listed = 0;
  for (int n = 0; std::getline(fonts, line); ++n) {
    if (n < 2) continue;
    ++listed;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;
  }
  EXPECT_GT(listed, 0);
}

TEST(PdfOutputTest, APageRangePaintsOnlyThosePagesNumberedAsInTheWhole) {
  const TScratchFolder folder("pdf-range");
  const fs::path pdf = folder.Path() / "range.pdf";
  const report::TRenderResult result = report::RenderPdf(BillTemplate(), BillData(), pdf.string(), {2, 3, nullptr, ""});
  EXPECT_EQ(result.Painted, 2);
  const std::string text = PdfText(pdf);
  EXPECT_EQ(Occurrences(text, "\f"), 2);
  EXPECT_EQ(Occurrences(text, "第2页 共" + std::to_string(result.Pages) + "页"), 1);
  EXPECT_EQ(Occurrences(text, "第3页"), 1);
  EXPECT_EQ(Occurrences(text, "第1页"), 0);
  EXPECT_EQ(Occurrences(text, GoodsName(1)), 0);
}

TEST(PdfOutputTest, AFailedRenderLeavesNoFileThatLooksFinished) {
  const TScratchFolder folder("pdf-fail");
  EXPECT_THROW(report::RenderPdf(BillTemplate(), BillData(), (folder.Path() / "no" / "such" / "x.pdf").string()),
               report::TReportError);
  EXPECT_THROW(report::RenderPdf(BillTemplate(), BillData(), (folder.Path() / "x.pdf").string(), {900, 0, nullptr, ""}),
               report::TReportError);
  EXPECT_THAT(folder.Files(), testing::ElementsAre());
}

TEST(PdfOutputTest, PagesPaintOntoAnyPainter) {
  QImage image(827, 1169, QImage::Format_RGB32);  // A4 at 100 dpi
  image.setDotsPerMeterX(3937);
  image.setDotsPerMeterY(3937);
  image.fill(Qt::white);
  QPainter painter(&image);
  int newPages = 0;
  const report::TRenderResult result =
      report::RenderPages(BillTemplate(), BillData(), painter, [&] { return ++newPages < 1; }, {1, 1, nullptr, ""});
  painter.end();
  EXPECT_EQ(result.Painted, 1);
  EXPECT_EQ(newPages, 0);
  // Ink in the title's place (top left, inside the margins), none in the right margin.
  const auto inked = [&](QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
  };
  EXPECT_TRUE(inked(QRect(40, 40, 300, 50)));
  EXPECT_FALSE(inked(QRect(800, 0, 27, 1169)));
  // A device that cannot give another page ends the rendering with an error.
  QImage second(827, 1169, QImage::Format_RGB32);
  QPainter again(&second);
  EXPECT_THROW(report::RenderPages(BillTemplate(), BillData(), again, [] { return false; }), report::TReportError);
}

}  // namespace
