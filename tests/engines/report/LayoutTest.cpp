// Layout: pagination, headers and footers on every page, title first, blocks never split,
// rows grown to wrapped text, merged cells' places, page N of M and totals per page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

#include "Layout.h"
#include "ReportFixtures.h"

namespace {

using report::MmToDots;
using report::TBandKind;
using report::TCellKind;
using report::TLaidCell;
using report::TLaidPage;
using report::TTemplate;
using report::test::DataOf;
using report::test::LayOutAll;
using report::test::MakeBand;
using report::test::MakeReport;
using report::test::NumberedTable;
using report::test::TextsOf;

constexpr double Margin = 10;  // MakeReport's margins

struct TPaginationCase {
  int Records;
  double RowMm;
  int RowsPerRecord;  // rows joined by a span into one block
  int HeaderRows, FooterRows, TitleRows;
  double PageMm;
};

// The detail cells' "[no]" texts of a page, one per record.
std::vector<int> RecordsOn(const TLaidPage& page, const TTemplate& report) {
  std::vector<int> records;
  // Without records the detail prints once with empty fills: no record on the page.
  for (const std::string& text : TextsOf(page, report, TBandKind::Detail))
    if (!text.empty()) records.push_back(std::stoi(text));
  return records;
}

TEST(LayoutTest, PagesHoldWholeBlocksBetweenTheirHeaderAndFooter) {
  const TPaginationCase cases[] = {
      {0, 8, 1, 1, 1, 0, 100},  {1, 8, 1, 0, 0, 0, 100},  {9, 8, 1, 0, 0, 0, 100},   {10, 8, 1, 0, 0, 0, 100},
      {25, 8, 1, 1, 1, 0, 100}, {25, 8, 1, 1, 1, 2, 100}, {40, 10, 2, 1, 0, 1, 120}, {7, 10, 3, 2, 1, 1, 100},
      {100, 6, 1, 1, 1, 1, 297},
  };
  for (const TPaginationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Records << " records of " << c.RowsPerRecord << " x " << c.RowMm << " mm, header "
                                    << c.HeaderRows << ", footer " << c.FooterRows << ", title " << c.TitleRows << ", page "
                                    << c.PageMm);
    std::vector<std::vector<std::string>> detailRows = {{"[no]"}};
    for (int row = 1; row < c.RowsPerRecord; ++row) detailRows.push_back({""});
    report::TBand detail = MakeBand(TBandKind::Detail, detailRows, 30, c.RowMm);
    detail.Rows[0].Cells[0].RowSpan = c.RowsPerRecord;
    for (int row = 1; row < c.RowsPerRecord; ++row) detail.Rows[static_cast<size_t>(row)].Cells.clear();
    std::vector<report::TBand> bands;
    if (c.TitleRows > 0) bands.push_back(MakeBand(TBandKind::Title, std::vector<std::vector<std::string>>(c.TitleRows, {"T"}), 30, c.RowMm));
    if (c.HeaderRows > 0) bands.push_back(MakeBand(TBandKind::PageHeader, std::vector<std::vector<std::string>>(c.HeaderRows, {"H"}), 30, c.RowMm));
    bands.push_back(detail);
    if (c.FooterRows > 0) bands.push_back(MakeBand(TBandKind::PageFooter, std::vector<std::vector<std::string>>(c.FooterRows, {"F"}), 30, c.RowMm));
    const TTemplate report = MakeReport(bands, c.PageMm);
    const std::vector<TLaidPage> pages = LayOutAll(report, DataOf({NumberedTable("t", c.Records)}));

    // What fits, worked out in whole rows of the page's height.
    const int pageRows = static_cast<int>(std::floor((c.PageMm - 2 * Margin) / c.RowMm + 1e-9));
    const int bodyRows = pageRows - c.HeaderRows - c.FooterRows;
    const int firstBlocks = (bodyRows - c.TitleRows) / c.RowsPerRecord;
    const int otherBlocks = bodyRows / c.RowsPerRecord;
    const int expectedPages =
        c.Records <= firstBlocks ? 1 : 1 + (c.Records - firstBlocks + otherBlocks - 1) / otherBlocks;
    ASSERT_EQ(static_cast<int>(pages.size()), expectedPages);

    std::vector<int> all;
    for (const TLaidPage& page : pages) {
      const std::vector<int> records = RecordsOn(page, report);
      EXPECT_EQ(static_cast<int>(records.size()), std::min(page.Number == 1 ? firstBlocks : otherBlocks, c.Records - static_cast<int>(all.size())));
      all.insert(all.end(), records.begin(), records.end());
      EXPECT_EQ(static_cast<int>(TextsOf(page, report, TBandKind::PageHeader).size()), c.HeaderRows) << "page " << page.Number;
      EXPECT_EQ(static_cast<int>(TextsOf(page, report, TBandKind::PageFooter).size()), c.FooterRows) << "page " << page.Number;
      EXPECT_EQ(static_cast<int>(TextsOf(page, report, TBandKind::Title).size()), page.Number == 1 ? c.TitleRows : 0);
      // Every cell inside the margins; footers at the foot; title above the header.
      double titleBottom = 0, headerTop = 1e9;
      for (const TLaidCell& cell : page.Cells) {
        EXPECT_GE(cell.Y, MmToDots(Margin) - 0.01);
        EXPECT_LE(cell.Y + cell.Height, MmToDots(c.PageMm - Margin) + 0.01);
        for (const report::TBand& band : report.Sections[0].Bands)
          for (const report::TRow& row : band.Rows)
            for (const report::TCell& candidate : row.Cells) {
              if (&candidate != cell.Cell) continue;
              if (band.Kind == TBandKind::Title) titleBottom = std::max(titleBottom, cell.Y + cell.Height);
              if (band.Kind == TBandKind::PageHeader) headerTop = std::min(headerTop, cell.Y);
              if (band.Kind == TBandKind::PageFooter && &row == &band.Rows.back()) {
                EXPECT_NEAR(cell.Y + cell.Height, MmToDots(c.PageMm - Margin), 0.01);
              }
              if (band.Kind == TBandKind::Detail) {
                EXPECT_NEAR(cell.Height, MmToDots(c.RowMm * c.RowsPerRecord), 0.01);  // the block is whole
              }
            }
      }
      if (c.TitleRows > 0 && c.HeaderRows > 0 && page.Number == 1) {
        EXPECT_LE(titleBottom, headerTop + 0.01);
      }
    }
    std::vector<int> expected(static_cast<size_t>(c.Records));
    for (int i = 0; i < c.Records; ++i) expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(all, expected) << "every record once, in order";
  }
}

TEST(LayoutTest, WrappedTextGrowsItsWholeRowAndUnwrappedTextDoesNot) {
  const std::string longText = "这是一段很长的说明文字，需要在窄的格子里换成好几行才能放得下。";
  report::TBand band = MakeBand(TBandKind::Detail, {{longText, "旁边"}, {longText, "x"}}, 20, 6);
  band.Rows[0].Cells[0].Wrap = true;
  const TTemplate report = MakeReport({band});
  const std::vector<TLaidPage> pages = LayOutAll(report, DataOf({NumberedTable("t", 1)}));
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].Cells.size(), 4u);
  const TLaidCell& wrapped = pages[0].Cells[0];
  const TLaidCell& beside = pages[0].Cells[1];
  const TLaidCell& unwrapped = pages[0].Cells[2];

  report::TTextMeasure measure;
  const QFontMetricsF metrics(measure.FontOf(band.Rows[0].Cells[0].Font));
  const double padX = 2 * MmToDots(report::CellPaddingXMm), padY = 2 * MmToDots(report::CellPaddingYMm);
  const double textHeight =
      metrics.boundingRect(QRectF(0, 0, MmToDots(20) - padX, 1e9), Qt::TextWordWrap, QString::fromStdString(longText)).height();
  ASSERT_GT(textHeight, 2 * metrics.height()) << "the text must need several lines in 20 mm";
  EXPECT_NEAR(wrapped.Height, textHeight + padY, 0.5);
  EXPECT_DOUBLE_EQ(beside.Height, wrapped.Height);
  EXPECT_DOUBLE_EQ(beside.Y, wrapped.Y);
  EXPECT_NEAR(unwrapped.Y, wrapped.Y + wrapped.Height, 0.01);
  EXPECT_NEAR(unwrapped.Height, std::max(MmToDots(6), metrics.height() + padY), 0.5);
}

TEST(LayoutTest, MergedCellsTakeThePlaceOfWhatTheySpan) {
  report::TBand band = MakeBand(TBandKind::Detail, {{"A", "B", "C"}, {"D", "E", "F"}}, 10, 6);
  band.ColumnWidthsMm = {20, 30, 40};
  band.Rows[1].HeightMm = 9;
  ASSERT_TRUE(band.Merge(0, 0, 1, 1));
  const std::vector<TLaidPage> pages = LayOutAll(MakeReport({band}), DataOf({NumberedTable("t", 1)}));
  ASSERT_EQ(pages.size(), 1u);
  std::map<std::string, const TLaidCell*> cells;
  for (const TLaidCell& cell : pages[0].Cells) cells[cell.Text] = &cell;
  ASSERT_EQ(cells.size(), 3u) << "the cells under the merge are gone";
  const TLaidCell& merged = *cells.at("A");
  EXPECT_NEAR(merged.X, MmToDots(Margin), 0.01);
  EXPECT_NEAR(merged.Width, MmToDots(50), 0.01);
  EXPECT_NEAR(merged.Height, MmToDots(15), 0.01);
  EXPECT_NEAR(cells.at("C")->X, MmToDots(Margin + 50), 0.01);
  EXPECT_NEAR(cells.at("C")->Width, MmToDots(40), 0.01);
  EXPECT_NEAR(cells.at("F")->Y, merged.Y + MmToDots(6), 0.01);
  EXPECT_NEAR(cells.at("F")->Height, MmToDots(9), 0.01);
}

TEST(LayoutTest, FootersCountPagesAndTotalThePagesSoFar) {
  report::TBand footer = MakeBand(TBandKind::PageFooter, {{"第[#page]页 共[#pages]页", ""}});
  footer.Rows[0].Cells[1].Kind = TCellKind::Sum;
  footer.Rows[0].Cells[1].Text = "amount";
  const TTemplate report = MakeReport({MakeBand(TBandKind::Detail, {{"[no]", "[amount]"}}), footer}, 120);
  const report::TTable table = NumberedTable("t", 61);
  const std::vector<TLaidPage> pages = LayOutAll(report, DataOf({table}));
  ASSERT_GT(pages.size(), 3u);
  long long total = 0;
  for (const TLaidPage& page : pages) {
    const std::vector<std::string> details = TextsOf(page, report, TBandKind::Detail);
    for (size_t i = 1; i < details.size(); i += 2) total += std::stoll(details[i]);
    EXPECT_THAT(TextsOf(page, report, TBandKind::PageFooter),
                testing::ElementsAre("第" + std::to_string(page.Number) + "页 共" + std::to_string(pages.size()) + "页",
                                     std::to_string(total)));
  }
}

TEST(LayoutTest, ABlockTallerThanAPagePrintsAloneCutAtItsFoot) {
  report::TBand detail = MakeBand(TBandKind::Detail, {{"[no]"}}, 30, 8);
  report::TBand giant = MakeBand(TBandKind::Summary, {{"giant"}}, 30, 500);
  const TTemplate report = MakeReport({detail, giant}, 100);
  const std::vector<TLaidPage> pages = LayOutAll(report, DataOf({NumberedTable("t", 3)}));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(RecordsOn(pages[0], report), (std::vector<int>{1, 2, 3}));
  EXPECT_THAT(TextsOf(pages[1], report, TBandKind::Summary), testing::ElementsAre("giant"));
}

TEST(LayoutTest, EachSectionStartsAPageWithItsOwnBandsAndAnEmptyReportHasOnePage) {
  TTemplate report = MakeReport({MakeBand(TBandKind::PageHeader, {{"一"}}), MakeBand(TBandKind::Detail, {{"[no]"}})});
  report.Sections.push_back({"二", {MakeBand(TBandKind::PageHeader, {{"二"}}), MakeBand(TBandKind::Title, {{"T2"}})}});
  const std::vector<TLaidPage> pages = LayOutAll(report, DataOf({NumberedTable("t", 2)}));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].Section, 1);
  EXPECT_THAT(TextsOf(pages[0], report, TBandKind::PageHeader), testing::ElementsAre("一"));
  EXPECT_THAT(TextsOf(pages[1], report, TBandKind::Title), testing::ElementsAre("T2"));
  EXPECT_THAT(TextsOf(pages[1], report, TBandKind::PageHeader), testing::ElementsAre("二"));

  const TTemplate empty = MakeReport({MakeBand(TBandKind::PageHeader, {{"H"}}), MakeBand(TBandKind::Detail, {{"[no]"}})});
  const std::vector<TLaidPage> one = LayOutAll(empty, report::TReportData{});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_THAT(TextsOf(one[0], empty, TBandKind::PageHeader), testing::ElementsAre("H"));
  EXPECT_EQ(LayOutAll(TTemplate{}, report::TReportData{}).size(), 1u);
}

}  // namespace
