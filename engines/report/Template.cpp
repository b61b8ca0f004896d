#include "Template.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace report {

namespace {

// Which cell covers each grid position (nullptr: none); positions of cells that leave the
// grid are left out.
class TCoverage {
 public:
  explicit TCoverage(const TBand& band)
      : Columns(band.ColumnCount()), Owners(static_cast<size_t>(band.RowCount() * band.ColumnCount()), nullptr) {
    for (int row = 0; row < band.RowCount(); ++row)
      for (const TCell& cell : band.Rows[static_cast<size_t>(row)].Cells)
        for (int r = row; r < row + std::max(cell.RowSpan, 1) && r < band.RowCount(); ++r)
          for (int c = cell.Column; c < cell.Column + std::max(cell.ColumnSpan, 1) && c < Columns; ++c)
            if (c >= 0) {
              const TCell*& owner = Owners[static_cast<size_t>(r * Columns + c)];
              if (owner == nullptr) owner = &cell;
              else Overlaps.insert({r, c});
            }
  }

  const TCell* Owner(int row, int column) const { return Owners[static_cast<size_t>(row * Columns + column)]; }
  const std::set<std::pair<int, int>>& OverlappingPositions() const { return Overlaps; }

 private:
  int Columns;
  std::vector<const TCell*> Owners;
  std::set<std::pair<int, int>> Overlaps;
};

const char* BandName(TBandKind kind) {
  switch (kind) {
    case TBandKind::Title: return "title";
    case TBandKind::PageHeader: return "page header";
    case TBandKind::Detail: return "detail";
    case TBandKind::GroupHeader: return "group header";
    case TBandKind::GroupFooter: return "group footer";
    case TBandKind::PageFooter: return "page footer";
    case TBandKind::Summary: return "summary";
  }
  return "band";
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool KnownSymbology(const std::string& name) {
  static const std::set<std::string> Known = {"", "code128", "ean13", "code39", "qr", "datamatrix"};
  return Known.count(name) > 0;
}

void CheckBand(const TBand& band, const std::string& where, double printableWidth, std::vector<std::string>& problems) {
  if (band.ColumnWidthsMm.empty() && !band.Rows.empty()) problems.push_back(where + " has rows but no columns");
  double width = 0;
  for (size_t c = 0; c < band.ColumnWidthsMm.size(); ++c) {
    if (!(band.ColumnWidthsMm[c] > 0)) problems.push_back(where + ": column " + std::to_string(c) + " has no width");
    width += band.ColumnWidthsMm[c];
  }
  if (width > printableWidth + 0.01)
    problems.push_back(where + " is " + Number(width) + " mm wide; the page prints " + Number(printableWidth) + " mm");
  if ((band.Kind == TBandKind::GroupHeader || band.Kind == TBandKind::GroupFooter) && band.GroupBy.empty())
    problems.push_back(where + " names no field to group by");

  for (int r = 0; r < band.RowCount(); ++r) {
    const TRow& row = band.Rows[static_cast<size_t>(r)];
    const std::string rowName = where + ", row " + std::to_string(r);
    if (!(row.HeightMm > 0)) problems.push_back(rowName + " has no height");
    for (const TCell& cell : row.Cells) {
      const std::string cellName = rowName + ", column " + std::to_string(cell.Column);
      if (cell.Column < 0 || cell.Column >= band.ColumnCount()) {
        problems.push_back(cellName + ": the cell is outside the band's " + std::to_string(band.ColumnCount()) + " columns");
        continue;
      }
      if (cell.ColumnSpan < 1 || cell.RowSpan < 1) problems.push_back(cellName + ": spans must be at least 1");
      if (cell.Column + cell.ColumnSpan > band.ColumnCount() || r + cell.RowSpan > band.RowCount())
        problems.push_back(cellName + ": the cell's span leaves the band's grid");
      if (!(cell.Font.SizePt > 0)) problems.push_back(cellName + ": the font has no size");
      if (cell.Format.Decimals < 0 || cell.Format.Decimals > MaxDecimals)
        problems.push_back(cellName + ": decimals must be 0 to " + std::to_string(MaxDecimals));
      if (cell.Kind == TCellKind::Field && cell.Text.empty()) problems.push_back(cellName + ": the field cell names no field");
      if (cell.Kind == TCellKind::Barcode && !KnownSymbology(cell.Parameter))
        problems.push_back(cellName + ": unknown barcode symbology \"" + cell.Parameter + "\"");
    }
  }
  const TCoverage coverage(band);
  for (const auto& [row, column] : coverage.OverlappingPositions())
    problems.push_back(where + ": two cells cover row " + std::to_string(row) + ", column " + std::to_string(column));
}

}  // namespace

// --- TBand

TCell* TBand::CellAt(int row, int column) {
  return const_cast<TCell*>(static_cast<const TBand*>(this)->CellAt(row, column));
}

const TCell* TBand::CellAt(int row, int column) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  for (const TCell& cell : Rows[static_cast<size_t>(row)].Cells)
    if (cell.Column == column) return &cell;
  return nullptr;
}

TCell* TBand::MakeCell(int row, int column) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return nullptr;
  if (TCell* cell = CellAt(row, column)) return cell;
  if (TCoverage(*this).Owner(row, column) != nullptr) return nullptr;
  std::vector<TCell>& cells = Rows[static_cast<size_t>(row)].Cells;
  const auto at = std::find_if(cells.begin(), cells.end(), [&](const TCell& cell) { return cell.Column > column; });
  TCell cell;
  cell.Column = column;
  return &*cells.insert(at, cell);
}

bool TBand::Merge(int r1, int c1, int r2, int c2) {
  if (r1 < 0 || c1 < 0 || r1 > r2 || c1 > c2 || r2 >= RowCount() || c2 >= ColumnCount()) return false;
  const TCoverage coverage(*this);
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      const TCell* owner = coverage.Owner(r, c);
      if (owner != nullptr && (owner->RowSpan > 1 || owner->ColumnSpan > 1)) return false;
    }
  TCell* corner = MakeCell(r1, c1);
  if (corner == nullptr) return false;
  corner->RowSpan = r2 - r1 + 1;
  corner->ColumnSpan = c2 - c1 + 1;
  for (int r = r1; r <= r2; ++r) {
    std::vector<TCell>& cells = Rows[static_cast<size_t>(r)].Cells;
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&](const TCell& cell) {
                                 return cell.Column >= c1 && cell.Column <= c2 && !(r == r1 && cell.Column == c1);
                               }),
                cells.end());
  }
  return true;
}

// --- TSection, TStyle

const TBand* TSection::FindBand(TBandKind kind, const std::string& groupBy) const {
  for (const TBand& band : Bands)
    if (band.Kind == kind && (groupBy.empty() || band.GroupBy == groupBy)) return &band;
  return nullptr;
}

bool TStyle::operator==(const TStyle& other) const {
  return Name == other.Name && File == other.File && WriteJson(Overrides, false) == WriteJson(other.Overrides, false);
}

// --- Check

std::vector<std::string> Check(const TTemplate& report) {
  std::vector<std::string> problems;
  const TPageSetup& page = report.Page;
  if (!(page.WidthMm > 0) || !(page.HeightMm > 0) || page.WidthMm > 5000 || page.HeightMm > 5000)
    problems.push_back("the page must be 0 to 5000 mm a side, not " + Number(page.WidthMm) + " x " + Number(page.HeightMm));
  const TMargins& m = page.MarginsMm;
  if (m.Left < 0 || m.Top < 0 || m.Right < 0 || m.Bottom < 0) problems.push_back("margins cannot be negative");
  const double printableWidth = page.PrintedWidthMm() - m.Left - m.Right;
  const double printableHeight = page.PrintedHeightMm() - m.Top - m.Bottom;
  if (!(printableWidth > 0) || !(printableHeight > 0)) problems.push_back("the margins leave nothing of the page to print on");

  for (const TRelation& relation : report.Bindings.Relations)
    if (relation.MasterTable.empty() || relation.MasterField.empty() || relation.DetailTable.empty() ||
        relation.DetailField.empty())
      problems.push_back("a relation needs a table and a field on both sides");
  if (report.Bindings.DisplayFields.size() > report.Bindings.DataFields.size())
    problems.push_back("more display fields than data fields");
  for (const TStyle& style : report.Styles)
    if (style.Name.empty()) problems.push_back("a style has no name");

  for (size_t s = 0; s < report.Sections.size(); ++s) {
    const TSection& section = report.Sections[s];
    std::set<TBandKind> once;
    std::set<std::string> groups;
    double pageBandsMm = 0;
    for (size_t b = 0; b < section.Bands.size(); ++b) {
      const TBand& band = section.Bands[b];
      const std::string where = "section " + std::to_string(s) + ", band " + std::to_string(b) + " (" + BandName(band.Kind) + ")";
      CheckBand(band, where, printableWidth, problems);
      const bool single = band.Kind == TBandKind::Title || band.Kind == TBandKind::PageHeader ||
                          band.Kind == TBandKind::PageFooter || band.Kind == TBandKind::Summary;
      if (single && !once.insert(band.Kind).second)
        problems.push_back(where + ": a section has one " + BandName(band.Kind) + " band");
      if (band.Kind == TBandKind::GroupHeader) groups.insert(band.GroupBy);
      if (band.Kind == TBandKind::GroupFooter && !band.GroupBy.empty() && groups.count(band.GroupBy) == 0 &&
          section.FindBand(TBandKind::GroupHeader, band.GroupBy) == nullptr)
        problems.push_back(where + ": no group header groups by \"" + band.GroupBy + "\"");
      if (band.Kind == TBandKind::PageHeader || band.Kind == TBandKind::PageFooter)
        for (const TRow& row : band.Rows) pageBandsMm += row.HeightMm;
    }
    if (printableHeight > 0 && pageBandsMm >= printableHeight)
      problems.push_back("section " + std::to_string(s) + ": the page header and footer leave no room on the page");
  }
  return problems;
}

// --- BuildGrid

void BuildGrid(TBand& band, const std::vector<std::pair<double, std::vector<TSizedCell>>>& rows) {
  constexpr double Tolerance = 0.01;  // mm: edges closer than this are one edge
  std::vector<double> edges = {0};
  for (const auto& row : rows) {
    double x = 0;
    for (const TSizedCell& cell : row.second) {
      if (!(cell.WidthMm > 0)) continue;
      x += cell.WidthMm;
      edges.push_back(x);
    }
  }
  std::sort(edges.begin(), edges.end());
  std::vector<double> merged;
  for (const double edge : edges)
    if (merged.empty() || edge - merged.back() > Tolerance) merged.push_back(edge);
  const auto edgeIndex = [&](double x) {
    const auto at = std::lower_bound(merged.begin(), merged.end(), x - Tolerance);
    return static_cast<int>(at - merged.begin());
  };

  band.ColumnWidthsMm.clear();
  for (size_t i = 1; i < merged.size(); ++i) band.ColumnWidthsMm.push_back(merged[i] - merged[i - 1]);
  band.Rows.clear();
  for (const auto& [height, cells] : rows) {
    TRow row;
    row.HeightMm = height;
    double x = 0;
    for (const TSizedCell& sized : cells) {
      if (!(sized.WidthMm > 0)) continue;
      TCell cell = sized.Cell;
      cell.Column = edgeIndex(x);
      x += sized.WidthMm;
      cell.ColumnSpan = std::max(1, edgeIndex(x) - cell.Column);
      cell.RowSpan = 1;
      row.Cells.push_back(std::move(cell));
    }
    band.Rows.push_back(std::move(row));
  }
}

}  // namespace report
