#include "GridExport.h"

namespace report {

namespace {

void EmitBlock(const TBoundBlock& block, int& nextRow, const std::function<void(const TGridRow&)>& emit) {
  std::vector<TGridRow> rows(static_cast<size_t>(block.RowCount));
  for (int r = 0; r < block.RowCount; ++r) {
    rows[static_cast<size_t>(r)].Index = nextRow + r;
    rows[static_cast<size_t>(r)].Columns = block.Band->ColumnCount();
  }
  for (const TBoundCell& cell : block.Cells) {
    TGridCell grid;
    grid.Cell = cell.Cell;
    grid.Column = cell.Cell->Column;
    grid.ColumnSpan = std::max(cell.Cell->ColumnSpan, 1);
    grid.RowSpan = std::min(std::max(cell.Cell->RowSpan, 1), block.FirstRow + block.RowCount - cell.Row);
    grid.Text = cell.TextOnPage(1, 1);
    grid.Number = cell.Number;
    rows[static_cast<size_t>(cell.Row - block.FirstRow)].Cells.push_back(std::move(grid));
  }
  for (const TGridRow& row : rows) emit(row);
  nextRow += block.RowCount;
}

}  // namespace

void ForEachGridRow(const TTemplate& report, const TReportData& data, const TMissingFieldHook& onMissingField,
                    const std::function<void(const TGridRow&)>& row) {
  TBinder binder(report, data, onMissingField);
  int nextRow = 0;
  int headerShown = -1;  // the section whose page header is out
  TBoundBlock block;
  while (binder.Next(block)) {
    if (block.Band->Kind != TBandKind::Title && headerShown != block.Section) {
      headerShown = block.Section;
      for (const TBoundBlock& header : binder.PageBand(block.Section, TBandKind::PageHeader, false))
        EmitBlock(header, nextRow, row);
    }
    EmitBlock(block, nextRow, row);
  }
}

std::vector<double> GridColumnWidths(const TTemplate& report) {
  std::vector<double> widths;
  for (const TSection& section : report.Sections)
    for (const TBand& band : section.Bands)
      if (band.ColumnWidthsMm.size() > widths.size()) widths = band.ColumnWidthsMm;
  return widths;
}

}  // namespace report
