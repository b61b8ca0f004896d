// The report model: merges on a band's grid, the grid built from cells of their own widths,
// and the check of what cannot print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ReportFixtures.h"
#include "Template.h"

namespace {

using report::TBand;
using report::TBandKind;
using report::TCell;
using report::test::MakeBand;

TBand Grid3x3() { return MakeBand(TBandKind::Detail, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}); }

struct TMergeCase {
  int R1, C1, R2, C2;
  bool Merges;
};

TEST(TemplateTest, MergesJoinARangeIntoItsTopLeftCellUnlessOutOfRangeOrOverlapping) {
  // Every case on a grid that already has rows 0-1 x columns 1-2 merged.
  const TMergeCase cases[] = {
      {1, 0, 2, 0, true},    // beside the merge
      {2, 0, 2, 2, true},    // below it
      {0, 0, 0, 1, false},   // into it
      {1, 2, 2, 2, false},   // overlaps its corner
      {0, 1, 1, 2, false},   // the same range again
      {2, 2, 3, 2, false},   // past the last row
      {0, 0, 0, 3, false},   // past the last column
      {-1, 0, 0, 0, false},
      {1, 0, 0, 0, false},   // reversed
      {2, 1, 2, 1, true},    // one cell: nothing to join, nothing wrong
  };
  for (const TMergeCase& c : cases) {
    TBand band = Grid3x3();
    ASSERT_TRUE(band.Merge(0, 1, 1, 2));
    const TBand before = band;
    EXPECT_EQ(band.Merge(c.R1, c.C1, c.R2, c.C2), c.Merges) << c.R1 << "," << c.C1 << "-" << c.R2 << "," << c.C2;
    if (!c.Merges) {
      EXPECT_EQ(band, before) << "a refused merge changes nothing";
      continue;
    }
    const TCell* corner = band.CellAt(c.R1, c.C1);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->RowSpan, c.R2 - c.R1 + 1);
    EXPECT_EQ(corner->ColumnSpan, c.C2 - c.C1 + 1);
    EXPECT_EQ(corner->Text, before.CellAt(c.R1, c.C1)->Text);
    for (int r = c.R1; r <= c.R2; ++r)
      for (int col = c.C1; col <= c.C2; ++col)
        if (r != c.R1 || col != c.C1) {
          EXPECT_EQ(band.CellAt(r, col), nullptr) << r << "," << col;
        }
    EXPECT_TRUE(report::Check(report::test::MakeReport({band})).empty());
  }
}

TEST(TemplateTest, CellsAreMadeOnlyWhereNoSpanCovers) {
  TBand band = Grid3x3();
  ASSERT_TRUE(band.Merge(0, 0, 1, 1));
  EXPECT_EQ(band.MakeCell(1, 1), nullptr);
  EXPECT_EQ(band.MakeCell(0, 3), nullptr);
  band.Rows[2].Cells.clear();
  TCell* made = band.MakeCell(2, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Column, 1);
  EXPECT_EQ(band.MakeCell(2, 1), made);
}

TEST(TemplateTest, RowsOfDifferentDivisionsShareColumnsCutAtEveryEdge) {
  TBand band;
  const auto cell = [](double width, const char* text) {
    TCell c;
    c.Text = text;
    return report::TSizedCell{width, c};
  };
  report::BuildGrid(band, {{8, {cell(30, "a"), cell(30, "b")}}, {5, {cell(20, "c"), cell(40, "d")}}, {6, {cell(60, "e")}}});
  ASSERT_EQ(band.ColumnWidthsMm.size(), 3u);
  EXPECT_DOUBLE_EQ(band.ColumnWidthsMm[0], 20);
  EXPECT_DOUBLE_EQ(band.ColumnWidthsMm[1], 10);
  EXPECT_DOUBLE_EQ(band.ColumnWidthsMm[2], 30);
  const auto spans = [&](int row) {
    std::vector<std::pair<int, int>> out;
    for (const TCell& c : band.Rows[static_cast<size_t>(row)].Cells) out.emplace_back(c.Column, c.ColumnSpan);
    return out;
  };
  EXPECT_THAT(spans(0), testing::ElementsAre(std::pair(0, 2), std::pair(2, 1)));
  EXPECT_THAT(spans(1), testing::ElementsAre(std::pair(0, 1), std::pair(1, 2)));
  EXPECT_THAT(spans(2), testing::ElementsAre(std::pair(0, 3)));
  EXPECT_DOUBLE_EQ(band.Rows[1].HeightMm, 5);
  EXPECT_TRUE(report::Check(report::test::MakeReport({band})).empty());
}

struct TCheckCase {
  const char* What;
  void (*Break)(report::TTemplate&);
  const char* Says;
};

TEST(TemplateTest, CheckSaysWhatCannotPrint) {
  const TCheckCase cases[] = {
      {"zero page", [](report::TTemplate& t) { t.Page.WidthMm = 0; }, "the page must be"},
      {"margins", [](report::TTemplate& t) { t.Page.MarginsMm.Left = 200; }, "leave nothing of the page"},
      {"negative margin", [](report::TTemplate& t) { t.Page.MarginsMm.Top = -1; }, "cannot be negative"},
      {"too wide", [](report::TTemplate& t) { t.Sections[0].Bands[0].ColumnWidthsMm[0] = 500; }, "mm wide; the page prints 190 mm"},
      {"no width", [](report::TTemplate& t) { t.Sections[0].Bands[0].ColumnWidthsMm[1] = 0; }, "column 1 has no width"},
      {"no height", [](report::TTemplate& t) { t.Sections[0].Bands[0].Rows[0].HeightMm = 0; }, "row 0 has no height"},
      {"outside", [](report::TTemplate& t) { t.Sections[0].Bands[0].Rows[0].Cells[1].Column = 7; }, "outside the band's 2 columns"},
      {"span out", [](report::TTemplate& t) { t.Sections[0].Bands[0].Rows[0].Cells[1].ColumnSpan = 2; }, "span leaves the band's grid"},
      {"overlap", [](report::TTemplate& t) { t.Sections[0].Bands[0].Rows[0].Cells[0].RowSpan = 2; }, "two cells cover row 1, column 0"},
      {"font", [](report::TTemplate& t) { t.Sections[0].Bands[0].Rows[0].Cells[0].Font.SizePt = 0; }, "the font has no size"},
      {"decimals", [](report::TTemplate& t) { t.Sections[0].Bands[0].Rows[0].Cells[0].Format.Decimals = 11; }, "decimals must be 0 to 10"},
      {"field", [](report::TTemplate& t) {
         auto& cell = t.Sections[0].Bands[0].Rows[0].Cells[0];
         cell.Kind = report::TCellKind::Field;
         cell.Text.clear();
       }, "names no field"},
      {"symbology", [](report::TTemplate& t) {
         auto& cell = t.Sections[0].Bands[0].Rows[0].Cells[0];
         cell.Kind = report::TCellKind::Barcode;
         cell.Parameter = "morse";
       }, "unknown barcode symbology"},
      {"group", [](report::TTemplate& t) { t.Sections[0].Bands[0].Kind = TBandKind::GroupHeader; }, "names no field to group by"},
      {"footer", [](report::TTemplate& t) {
         t.Sections[0].Bands.push_back(MakeBand(TBandKind::GroupFooter, {{"x"}}));
         t.Sections[0].Bands.back().GroupBy = "dept";
       }, "no group header groups by \"dept\""},
      {"two titles", [](report::TTemplate& t) {
         t.Sections[0].Bands.push_back(MakeBand(TBandKind::Title, {{"x"}}));
         t.Sections[0].Bands.push_back(MakeBand(TBandKind::Title, {{"y"}}));
       }, "a section has one title band"},
      {"page bands fill the page", [](report::TTemplate& t) {
         t.Sections[0].Bands.push_back(MakeBand(TBandKind::PageHeader, {{"h"}}, 30, 200));
         t.Sections[0].Bands.push_back(MakeBand(TBandKind::PageFooter, {{"f"}}, 30, 80));
       }, "leave no room on the page"},
      {"relation", [](report::TTemplate& t) { t.Bindings.Relations.push_back({"a", "", "b", "c"}); }, "needs a table and a field"},
      {"captions", [](report::TTemplate& t) { t.Bindings.DisplayFields = {"x"}; }, "more display fields than data fields"},
  };
  const report::TTemplate good = report::test::MakeReport({MakeBand(TBandKind::Detail, {{"[a]", "[b]"}, {"c", "d"}})});
  ASSERT_TRUE(report::Check(good).empty());
  for (const TCheckCase& c : cases) {
    report::TTemplate broken = good;
    c.Break(broken);
    const std::vector<std::string> problems = report::Check(broken);
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [&](const std::string& problem) { return problem.find(c.Says) != std::string::npos; }))
        << c.What << ": " << testing::PrintToString(problems);
  }
}

}  // namespace
