// XLSX export of the bound grid, through libxlsxwriter.
#include <xlsxwriter.h>

#include <map>
#include <memory>
#include <tuple>

#include "GridExport.h"
#include "PartFile.h"
#include "ReportError.h"

namespace report {

namespace {

// An open workbook; closing writes it (and frees it), so an abandoned one is closed too,
// into the part file that is removed after it.
struct TWorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using TWorkbook = std::unique_ptr<lxw_workbook, TWorkbookCloser>;

// A sheet's column is as wide as so many "0" digits of the default font; one is about 1.9 mm.
constexpr double MmPerCharacter = 1.9;

std::string NumberFormatOf(const TFormat& format) {
  const std::string decimals = format.Decimals > 0 ? "." + std::string(static_cast<size_t>(format.Decimals), '0') : "";
  switch (format.Kind) {
    case TFormatKind::Number: return "0" + decimals;
    case TFormatKind::Money: return "\"\xC2\xA5\"#,##0" + decimals;
    case TFormatKind::Percent: return "0" + decimals + "%";
    default: return "General";
  }
}

// One lxw_format per distinct look, made on first use (the workbook owns them).
class TFormats {
 public:
  explicit TFormats(lxw_workbook* workbook) : Workbook(workbook) {}

  lxw_format* Of(const TCell& cell, bool number) {
    const std::string numberFormat = number ? NumberFormatOf(cell.Format) : "@";
    const auto key = std::make_tuple(cell.Font.Bold, cell.Font.Italic, static_cast<int>(cell.HAlign),
                                     static_cast<int>(cell.VAlign), cell.Wrap, cell.Borders.Left > 0, cell.Borders.Top > 0,
                                     cell.Borders.Right > 0, cell.Borders.Bottom > 0, numberFormat);
    const auto found = Formats.find(key);
    if (found != Formats.end()) return found->second;
    lxw_format* format = workbook_add_format(Workbook);
    if (cell.Font.Bold) format_set_bold(format);
    if (cell.Font.Italic) format_set_italic(format);
    switch (cell.HAlign) {
      case THAlign::Left: format_set_align(format, LXW_ALIGN_LEFT); break;
      case THAlign::Center: format_set_align(format, LXW_ALIGN_CENTER); break;
      case THAlign::Right: format_set_align(format, LXW_ALIGN_RIGHT); break;
      case THAlign::Auto: break;  // the sheet aligns numbers right and text left itself
    }
    switch (cell.VAlign) {
      case TVAlign::Top: format_set_align(format, LXW_ALIGN_VERTICAL_TOP); break;
      case TVAlign::Middle: format_set_align(format, LXW_ALIGN_VERTICAL_CENTER); break;
      case TVAlign::Bottom: format_set_align(format, LXW_ALIGN_VERTICAL_BOTTOM); break;
    }
    if (cell.Wrap) format_set_text_wrap(format);
    if (cell.Borders.Left > 0) format_set_left(format, LXW_BORDER_THIN);
    if (cell.Borders.Top > 0) format_set_top(format, LXW_BORDER_THIN);
    if (cell.Borders.Right > 0) format_set_right(format, LXW_BORDER_THIN);
    if (cell.Borders.Bottom > 0) format_set_bottom(format, LXW_BORDER_THIN);
    if (number) format_set_num_format(format, numberFormat.c_str());
    Formats.emplace(key, format);
    return format;
  }

 private:
  lxw_workbook* Workbook;
  std::map<std::tuple<bool, bool, int, int, bool, bool, bool, bool, bool, std::string>, lxw_format*> Formats;
};

[[noreturn]] void Fail(const std::string& path, lxw_error error) {
  throw TReportError("cannot write \"" + path + "\": " + lxw_strerror(error));
}

}  // namespace

void ExportXlsx(const TTemplate& report, const TReportData& data, const std::string& path,
                const TMissingFieldHook& onMissingField) {
  TPartFile part(path);
  TWorkbook workbook(workbook_new(part.Path().c_str()));
  if (!workbook) throw TReportError("cannot write \"" + path + "\"");
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
  if (sheet == nullptr) throw TReportError("cannot write \"" + path + "\"");
  TFormats formats(workbook.get());

  const std::vector<double> widths = GridColumnWidths(report);
  for (size_t column = 0; column < widths.size(); ++column)
    worksheet_set_column(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), widths[column] / MmPerCharacter,
                         nullptr);

  lxw_error failure = LXW_NO_ERROR;
  ForEachGridRow(report, data, onMissingField, [&](const TGridRow& row) {
    for (const TGridCell& cell : row.Cells) {
      if (failure != LXW_NO_ERROR) return;
      const auto first = static_cast<lxw_row_t>(row.Index);
      const auto column = static_cast<lxw_col_t>(cell.Column);
      lxw_format* format = formats.Of(*cell.Cell, cell.Number.has_value());
      if (cell.ColumnSpan > 1 || cell.RowSpan > 1) {
        // The range takes the text; a number is written into its first cell after it.
        failure = worksheet_merge_range(sheet, first, column, static_cast<lxw_row_t>(row.Index + cell.RowSpan - 1),
                                        static_cast<lxw_col_t>(cell.Column + cell.ColumnSpan - 1),
                                        cell.Number ? "" : cell.Text.c_str(), format);
        if (failure != LXW_NO_ERROR || !cell.Number) continue;
      }
      if (cell.Number) {
        failure = worksheet_write_number(sheet, first, column, *cell.Number, format);
      } else if (!cell.Text.empty()) {
        failure = worksheet_write_string(sheet, first, column, cell.Text.c_str(), format);
      } else if (cell.Cell->Borders.Any()) {
        failure = worksheet_write_blank(sheet, first, column, format);
      }
    }
  });
  if (failure != LXW_NO_ERROR) Fail(path, failure);
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) Fail(path, closed);
  part.Commit();
}

}  // namespace report
