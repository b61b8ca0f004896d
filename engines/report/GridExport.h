// The bound grid that exports write: the report's rows in print order without pages (the
// title, each section's page header once after it, groups and details, the summary; no
// page footers), each band row a sheet row, each cell at its band column with its spans.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Binder.h"
#include "ReportData.h"
#include "Template.h"

namespace report {

struct TGridCell {
  const TCell* Cell = nullptr;
  int Column = 0, ColumnSpan = 1, RowSpan = 1;
  std::string Text;
  std::optional<double> Number;  // numeric formats and totals: the number itself
};

struct TGridRow {
  int Index = 0;    // from 0
  int Columns = 0;  // its band's columns
  std::vector<TGridCell> Cells;  // in order of their column
};

// Calls `row` for each sheet row in order. Page fills print as page 1 of 1.
void ForEachGridRow(const TTemplate& report, const TReportData& data, const TMissingFieldHook& onMissingField,
                    const std::function<void(const TGridRow&)>& row);

// The column widths (mm) a sheet gives its columns: the widest band's grid.
std::vector<double> GridColumnWidths(const TTemplate& report);

// CSV: UTF-8 with a byte order mark, comma-separated, CRLF line ends, values quoted when
// they hold a comma, a quote or a line break. Written beside `path` and renamed into place;
// TReportError when it cannot be written.
void ExportCsv(const TTemplate& report, const TReportData& data, const std::string& path,
               const TMissingFieldHook& onMissingField = nullptr);

// XLSX: one sheet; numbers (numeric formats, totals) as numbers in the cell's format, other
// values as text; merged cells merged; bold, italic, alignment, wrapping and borders kept.
// Written beside `path` and renamed into place; TReportError when it cannot be written.
void ExportXlsx(const TTemplate& report, const TReportData& data, const std::string& path,
                const TMissingFieldHook& onMissingField = nullptr);

}  // namespace report
