// The report model: a template is a page, a default action and printer, styles, bindings
// and sections; a section is a list of bands; a band is a grid of columns (widths in mm)
// and rows (heights in mm) whose cells may span rows and columns.
//
// Invariants the renderer relies on (Check reports every breach): a cell starts inside its
// band's grid, its spans keep it there, and no two cells cover one grid position. A grid
// position no cell covers prints nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Json.h"
#include "ReportData.h"
#include "Values.h"

namespace report {

enum class TBandKind : uint8_t { Title, PageHeader, Detail, GroupHeader, GroupFooter, PageFooter, Summary };

// In the order the host control numbers them (0 text ... 11 image).
enum class TCellKind : uint8_t {
  Text,        // literal text with fills
  Field,       // a field's value: the text names it ("单号", "明细.金额" or "[单号]")
  Sum,         // totals of the field the text names, over the records printed so far in
  Count,       //   the band's scope (its group, else its section); Count without a field
  Average,     //   counts the main table's records
  Min,
  Max,
  PageNumber,
  PageCount,
  Barcode,     // the text (with fills) as a barcode; Parameter names the symbology
  QrCode,      // the text (with fills) as a QR code
  Image,       // the image file the text (with fills) names
};

enum class THAlign : uint8_t { Auto, Left, Center, Right };  // Auto: numbers right, text left
enum class TVAlign : uint8_t { Top, Middle, Bottom };

struct TFont {
  std::string Family = "WenQuanYi Zen Hei";
  double SizePt = 10;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;

  bool operator==(const TFont&) const = default;
};

// Line widths in mm; 0 draws no line.
struct TBorders {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;

  bool operator==(const TBorders&) const = default;
  bool Any() const { return Left > 0 || Top > 0 || Right > 0 || Bottom > 0; }
};

// Colours are 0xRRGGBB.
struct TCell {
  int Column = 0;
  int ColumnSpan = 1;
  int RowSpan = 1;
  std::string Text;
  TCellKind Kind = TCellKind::Text;
  std::string Parameter;
  TFormat Format;
  TFont Font;
  THAlign HAlign = THAlign::Auto;
  TVAlign VAlign = TVAlign::Middle;
  bool Wrap = false;
  TBorders Borders;
  uint32_t Colour = 0x000000;
  std::optional<uint32_t> Background;

  bool operator==(const TCell&) const = default;
};

// Cells in order of their column.
struct TRow {
  double HeightMm = 6;
  std::vector<TCell> Cells;

  bool operator==(const TRow&) const = default;
};

struct TBand {
  TBandKind Kind = TBandKind::Detail;
  std::string GroupBy;  // group bands: the main table's field whose change starts a group
  std::string Table;    // where bare field names are looked up first (a detail table)
  std::vector<double> ColumnWidthsMm;
  std::vector<TRow> Rows;

  bool operator==(const TBand&) const = default;

  int ColumnCount() const { return static_cast<int>(ColumnWidthsMm.size()); }
  int RowCount() const { return static_cast<int>(Rows.size()); }
  // The cell that starts at (row, column), or nullptr.
  TCell* CellAt(int row, int column);
  const TCell* CellAt(int row, int column) const;
  // The cell starting at (row, column), made (empty) when there is none; nullptr when the
  // position is outside the grid or inside another cell's span.
  TCell* MakeCell(int row, int column);
  // Merges rows r1..r2 and columns c1..c2 (inclusive, from 0) into the top left cell, which
  // keeps its text; the other cells in the range go. False, and nothing changes, when the
  // range is empty or leaves the grid, or overlaps a cell spanning more than one position.
  bool Merge(int r1, int c1, int r2, int c2);
};

struct TSection {
  std::string Name;
  std::vector<TBand> Bands;

  bool operator==(const TSection&) const = default;
  // The first band of that kind (for group bands: of that group field), or nullptr.
  const TBand* FindBand(TBandKind kind, const std::string& groupBy = std::string()) const;
};

struct TMargins {
  double Left = 10, Top = 10, Right = 10, Bottom = 10;

  bool operator==(const TMargins&) const = default;
};

struct TPageSetup {
  double WidthMm = 210, HeightMm = 297;  // as the paper is named (A4 portrait or landscape)
  bool Landscape = false;
  TMargins MarginsMm;

  bool operator==(const TPageSetup&) const = default;
  // The page as printed: width and height swapped in landscape.
  double PrintedWidthMm() const { return Landscape ? HeightMm : WidthMm; }
  double PrintedHeightMm() const { return Landscape ? WidthMm : HeightMm; }
};

// A named variant of the template: another template file, or overrides of the page, the
// printer and the default action (an object with any of "page", "printer", "action").
struct TStyle {
  std::string Name;
  std::string File;
  TJson Overrides;

  bool operator==(const TStyle& other) const;
};

struct TBindings {
  std::string MainTable;  // empty: the data's first table
  std::vector<TRelation> Relations;
  std::vector<std::string> DataFields;     // which fields print (express lists)
  std::vector<std::string> DisplayFields;  // their captions, in the same order

  bool operator==(const TBindings&) const = default;
};

enum class TAction : uint8_t { Preview, Print };

struct TTemplate {
  std::string Name;  // the file name in the templates folder, ".rwx" included
  TPageSetup Page;
  TAction DefaultAction = TAction::Preview;
  std::string Printer;
  std::vector<TStyle> Styles;
  TBindings Bindings;
  std::vector<TSection> Sections;

  bool operator==(const TTemplate&) const = default;
};

// What is wrong with the template, one sentence each; empty when it can be printed.
std::vector<std::string> Check(const TTemplate& report);

// A band's grid from rows of cells given by their widths (as pages build them: each cell
// with its own width, rows of different divisions): the columns are cut at every cell edge
// of every row, and each cell spans the columns between its edges. `cells[r][i]` is the
// i-th cell of row r, its Column and ColumnSpan ignored; widths in mm.
struct TSizedCell {
  double WidthMm = 0;
  TCell Cell;
};
void BuildGrid(TBand& band, const std::vector<std::pair<double, std::vector<TSizedCell>>>& rows);

}  // namespace report
