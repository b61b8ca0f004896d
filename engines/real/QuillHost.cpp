// QuillHost.ocx, the report host control: pages build a report template piece by piece
// (pages, tables, rows and cells, expanded detail rows, charts, styles), load their data as
// JSON or delimited text, and print, preview, design or export the saved template through
// the report engines' shared actions.
//
// How the page's pieces become the report model:
//   - a page is a section; its tables' rows, in the order they were added, make its bands;
//   - the rows before an expanded table's column captions make the title band, the captions
//     the page header (repeated on every page), the expanded record row the detail band, and
//     the rows after it (totals, later tables) the summary; a page without an expanded row
//     prints all its rows once, as its title;
//   - each band's grid is cut at every cell edge of its rows (report::BuildGrid), so rows of
//     different divisions and of different tables share one band;
//   - a chart prints as a table of its categories and values on a page of its own after its
//     page: the renderer draws no charts.
// Indexes are 0-based; a bad one, or a value out of its range, fails with E_INVALIDARG. The
// state (the template being built, the data, the properties) is the engine's, shared by
// every control object, and guarded by one mutex that no action holds while it runs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "DataText.h"
#include "EngineExport.h"
#include "PrintLog.h"
#include "PrintSettings.h"
#include "ReportActions.h"
#include "ReportCounts.h"
#include "ReportError.h"
#include "ReportSettings.h"
#include "Template.h"
#include "TemplateJson.h"
#include "TemplateStore.h"
#include "Values.h"
#include "engineabi/QuillHost.h"
#include "platform/Mutex.h"
#include "platform/Text.h"

namespace {

using QuillHost::TPropertyId;

constexpr char Engine[] = "QuillHost";
constexpr HRESULT TypeMismatch = static_cast<HRESULT>(0x80020005);  // DISP_E_TYPEMISMATCH

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A cell's line, when the page makes it visible.
constexpr double LineWidthMm = 0.2;
// The rows ExpandTemplateTableRow makes.
constexpr double ExpandedRowMm = 7;
constexpr double ExpandedTitleRowMm = 10;
constexpr char TotalsCaption[] = "合计";

// A failing call with the status the caller gets and what the log says about it.
class THostFailure : public std::runtime_error {
 public:
  THostFailure(HRESULT status, const std::string& message) : std::runtime_error(message), Status(status) {}
  const HRESULT Status;
};

[[noreturn]] void Invalid(const std::string& message) { throw THostFailure(E_INVALIDARG, message); }

std::string Utf8(BSTR text) { return trs::EncodeUtf8Result(BStrView(text)); }
BSTR AllocText(const std::string& utf8) { return AllocBStr(trs::Utf8ToWide(utf8)); }
bool IsTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

std::string Trimmed(const std::string& text) { return std::string(trs::Trim(text)); }

std::vector<std::string> SplitText(const std::string& text, const std::string& separators) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of(separators, start);
    if (std::string item = Trimmed(text.substr(start, end == std::string::npos ? end : end - start)); !item.empty())
      items.push_back(std::move(item));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

// --- The template as the page builds it ---

enum class TRowRole : uint8_t { Plain, ExpandedTitle, Captions, Records, Totals };

struct TDraftCell {
  double WidthMm = 0;
  report::TCell Cell;
  bool ForNumber = false;  // right-aligned; on a record row, summed in its totals row
};

struct TDraftRow {
  double HeightMm = 6;
  std::vector<TDraftCell> Cells;
  TRowRole Role = TRowRole::Plain;
};

// Rows r1..r2 from cell c1 of row r1 to cell c2 of row r2, as the page counts them.
struct TMergeRange {
  int Row1 = 0, Cell1 = 0, Row2 = 0, Cell2 = 0;
};

struct TDraftTable {
  std::vector<TDraftRow> Rows;
  std::vector<TMergeRange> Merges;
  std::string RecordsTable;  // the data table of its expanded record row ("" the main table)
};

struct TChart {
  int Kind = 0;
  double WidthMm = 0;
  std::string Title, CategoryField, ValueField;
};

struct TDraftPage {
  std::vector<TDraftTable> Tables;
  std::vector<TChart> Charts;
};

struct TTemplateDraft {
  report::TPageSetup Page;
  std::vector<TDraftPage> Pages;
  std::vector<report::TStyle> Styles;
  int ChartCount = 0;

  double PrintableWidthMm() const { return Page.PrintedWidthMm() - Page.MarginsMm.Left - Page.MarginsMm.Right; }
};

template <typename Item>
Item& ItemAt(std::vector<Item>& items, int32_t index, const std::string& what, const std::string& where) {
  if (index < 0 || static_cast<size_t>(index) >= items.size())
    Invalid("there is no " + what + " " + std::to_string(index) + " " + where + " (it has " +
            std::to_string(items.size()) + ")");
  return items[static_cast<size_t>(index)];
}

TDraftPage& PageAt(TTemplateDraft& draft, int32_t page) { return ItemAt(draft.Pages, page, "page", "in the template"); }
TDraftTable& TableAt(TTemplateDraft& draft, int32_t page, int32_t table) {
  return ItemAt(PageAt(draft, page).Tables, table, "table", "on page " + std::to_string(page));
}
TDraftRow& RowAt(TTemplateDraft& draft, int32_t page, int32_t table, int32_t row) {
  return ItemAt(TableAt(draft, page, table).Rows, row, "row", "in table " + std::to_string(table));
}
TDraftCell& CellAt(TTemplateDraft& draft, int32_t page, int32_t table, int32_t row, int32_t cell) {
  return ItemAt(RowAt(draft, page, table, row).Cells, cell, "cell", "in row " + std::to_string(row));
}

int32_t LastIndex(size_t size) { return static_cast<int32_t>(size) - 1; }

// --- Bands from draft rows ---

// A row of a band and the table it came from.
struct TBandRow {
  const TDraftTable* Table = nullptr;
  int Row = 0;
};

// Which cell (by its place in its band row's cells) covers each grid position; -1 none.
// The cells in `gone` (merged away, not yet removed) cover nothing.
class TGridCover {
 public:
  TGridCover(const report::TBand& band, const std::set<std::pair<int, int>>& gone) : Columns(band.ColumnCount()) {
    Cells.assign(static_cast<size_t>(band.RowCount() * Columns), {-1, -1});
    for (int row = 0; row < band.RowCount(); ++row) {
      const std::vector<report::TCell>& cells = band.Rows[static_cast<size_t>(row)].Cells;
      for (size_t i = 0; i < cells.size(); ++i) {
        if (gone.count({row, static_cast<int>(i)}) > 0) continue;
        for (int r = row; r < row + cells[i].RowSpan && r < band.RowCount(); ++r)
          for (int c = cells[i].Column; c < cells[i].Column + cells[i].ColumnSpan && c < Columns; ++c)
            Cells[static_cast<size_t>(r * Columns + c)] = {row, static_cast<int>(i)};
      }
    }
  }
  // The covering cell as (its row, its place in that row), or (-1, -1).
  std::pair<int, int> At(int row, int column) const { return Cells[static_cast<size_t>(row * Columns + column)]; }

 private:
  int Columns;
  std::vector<std::pair<int, int>> Cells;
};

// Merges band rows r1..r2 from cell c1 of row r1 to cell c2 of row r2 into the first cell:
// false, and nothing changes, when a cell in the range reaches out of it or is merged
// already. The cells merged away are emptied and marked in `gone` (removed by the caller).
bool MergeInBand(report::TBand& band, const TMergeRange& range, std::set<std::pair<int, int>>& gone) {
  const auto cellOf = [&](int row, int index) -> report::TCell* {
    if (row < 0 || row >= band.RowCount()) return nullptr;
    std::vector<report::TCell>& cells = band.Rows[static_cast<size_t>(row)].Cells;
    if (index < 0 || static_cast<size_t>(index) >= cells.size() || gone.count({row, index}) > 0) return nullptr;
    return &cells[static_cast<size_t>(index)];
  };
  report::TCell* first = cellOf(range.Row1, range.Cell1);
  const report::TCell* last = cellOf(range.Row2, range.Cell2);
  if (first == nullptr || last == nullptr || range.Row2 < range.Row1) return false;
  const int column1 = first->Column;
  const int column2 = last->Column + last->ColumnSpan - 1;
  if (column2 < column1) return false;
  const TGridCover cover(band, gone);
  std::set<std::pair<int, int>> inside;
  for (int r = range.Row1; r <= range.Row2; ++r)
    for (int c = column1; c <= column2; ++c)
      if (const std::pair<int, int> owner = cover.At(r, c); owner.first >= 0) inside.insert(owner);
  for (const auto& [row, index] : inside) {
    const report::TCell& cell = band.Rows[static_cast<size_t>(row)].Cells[static_cast<size_t>(index)];
    const bool within = row >= range.Row1 && cell.Column >= column1 && cell.Column + cell.ColumnSpan - 1 <= column2;
    if (!within || cell.RowSpan > 1 || row + cell.RowSpan - 1 > range.Row2) return false;
  }
  for (const std::pair<int, int>& owner : inside)
    if (owner != std::make_pair(range.Row1, range.Cell1)) gone.insert(owner);
  first->ColumnSpan = column2 - column1 + 1;
  first->RowSpan = range.Row2 - range.Row1 + 1;
  return true;
}

void RemoveMergedAway(report::TBand& band, const std::set<std::pair<int, int>>& gone) {
  for (auto at = gone.rbegin(); at != gone.rend(); ++at) {
    std::vector<report::TCell>& cells = band.Rows[static_cast<size_t>(at->first)].Cells;
    cells.erase(cells.begin() + at->second);
  }
}

// The band of `kind` made of `rows`, with the merges of their tables that lie wholly
// inside it. A merge that reaches into another band, or that the grid no longer allows,
// is left out and logged.
report::TBand MakeBand(report::TBandKind kind, const std::vector<TBandRow>& rows) {
  report::TBand band;
  band.Kind = kind;
  std::vector<std::pair<double, std::vector<report::TSizedCell>>> sized;
  for (const TBandRow& row : rows) {
    const TDraftRow& draft = row.Table->Rows[static_cast<size_t>(row.Row)];
    std::vector<report::TSizedCell> cells;
    for (const TDraftCell& cell : draft.Cells) cells.push_back({cell.WidthMm, cell.Cell});
    sized.emplace_back(draft.HeightMm, std::move(cells));
  }
  report::BuildGrid(band, sized);

  std::set<std::pair<int, int>> gone;
  std::set<const TDraftTable*> tables;
  for (const TBandRow& row : rows) tables.insert(row.Table);
  for (const TDraftTable* table : tables)
    for (const TMergeRange& merge : table->Merges) {
      const auto bandRowOf = [&](int tableRow) {
        for (size_t i = 0; i < rows.size(); ++i)
          if (rows[i].Table == table && rows[i].Row == tableRow) return static_cast<int>(i);
        return -1;
      };
      const int row1 = bandRowOf(merge.Row1), row2 = bandRowOf(merge.Row2);
      if (row1 < 0 && row2 < 0) continue;  // another band's
      if (row1 < 0 || row2 < 0 || row2 - row1 != merge.Row2 - merge.Row1 ||
          !MergeInBand(band, {row1, merge.Cell1, row2, merge.Cell2}, gone))
        printkit::Log(Engine, "the merge of rows " + std::to_string(merge.Row1) + " to " + std::to_string(merge.Row2) +
                                  " is left out: its rows print in different parts of the report");
    }
  RemoveMergedAway(band, gone);
  return band;
}

// Where each row of a page prints.
struct TPageRegions {
  std::vector<TBandRow> Title, Captions, Records, Rest;
  std::string RecordsTable;
};

TPageRegions SplitPage(const TDraftPage& page) {
  TPageRegions regions;
  std::vector<TBandRow> all;
  for (const TDraftTable& table : page.Tables)
    for (size_t row = 0; row < table.Rows.size(); ++row) all.push_back({&table, static_cast<int>(row)});
  const auto roleOf = [](const TBandRow& row) { return row.Table->Rows[static_cast<size_t>(row.Row)].Role; };
  const auto records =
      std::find_if(all.begin(), all.end(), [&](const TBandRow& row) { return roleOf(row) == TRowRole::Records; });
  if (records == all.end()) {
    regions.Title = std::move(all);
    return regions;
  }
  auto captions = records;
  if (records != all.begin() && roleOf(*(records - 1)) == TRowRole::Captions) captions = records - 1;
  regions.Title.assign(all.begin(), captions);
  regions.Captions.assign(captions, records);
  regions.Records.assign(records, records + 1);
  regions.Rest.assign(records + 1, all.end());
  regions.RecordsTable = records->Table->RecordsTable;
  return regions;
}

report::TSection PageSection(const TDraftPage& page) {
  const TPageRegions regions = SplitPage(page);
  report::TSection section;
  const auto add = [&](report::TBandKind kind, const std::vector<TBandRow>& rows) {
    if (!rows.empty()) section.Bands.push_back(MakeBand(kind, rows));
  };
  add(report::TBandKind::Title, regions.Title);
  add(report::TBandKind::PageHeader, regions.Captions);
  add(report::TBandKind::Detail, regions.Records);
  if (!regions.Records.empty()) section.Bands.back().Table = regions.RecordsTable;
  add(report::TBandKind::Summary, regions.Rest);
  return section;
}

std::string FieldCaption(const std::string& field) {
  const size_t dot = field.find('.');
  return dot == std::string::npos ? field : field.substr(dot + 1);
}

report::TCell TextCell(const std::string& text, bool bold, bool lines) {
  report::TCell cell;
  cell.Text = text;
  cell.Font.Bold = bold;
  if (lines) cell.Borders = {LineWidthMm, LineWidthMm, LineWidthMm, LineWidthMm};
  return cell;
}

// The renderer has no chart: a chart prints as the table of its categories and values.
report::TSection ChartSection(const TChart& chart, double printableWidthMm) {
  const double width = chart.WidthMm > 0 && chart.WidthMm <= printableWidthMm ? chart.WidthMm : printableWidthMm;
  const double categoryWidth = std::round(width * 0.6);
  const double valueWidth = width - categoryWidth;
  std::vector<std::pair<double, std::vector<report::TSizedCell>>> head;
  if (!chart.Title.empty()) {
    report::TCell title = TextCell(chart.Title, true, false);
    title.HAlign = report::THAlign::Center;
    title.Font.SizePt = 12;
    head.push_back({ExpandedTitleRowMm, {{width, title}}});
  }
  head.push_back({ExpandedRowMm,
                  {{categoryWidth, TextCell(FieldCaption(chart.CategoryField), true, true)},
                   {valueWidth, TextCell(FieldCaption(chart.ValueField), true, true)}}});
  report::TCell value = TextCell("[" + chart.ValueField + "]", false, true);
  value.HAlign = report::THAlign::Right;

  report::TSection section;
  section.Bands.resize(2);
  section.Bands[0].Kind = report::TBandKind::Title;
  report::BuildGrid(section.Bands[0], head);
  section.Bands[1].Kind = report::TBandKind::Detail;
  report::BuildGrid(section.Bands[1], {{ExpandedRowMm,
                                        {{categoryWidth, TextCell("[" + chart.CategoryField + "]", false, true)},
                                         {valueWidth, value}}}});
  std::string table, field;
  if (report::SplitFieldPath(chart.CategoryField, table, field)) section.Bands[1].Table = table;
  return section;
}

report::TTemplate BuildTemplate(const TTemplateDraft& draft, const std::string& name,
                                const std::vector<report::TRelation>& relations) {
  report::TTemplate result;
  result.Name = report::TemplateFileName(name);
  result.Page = draft.Page;
  result.Styles = draft.Styles;
  result.Bindings.Relations = relations;
  for (const TDraftPage& page : draft.Pages) {
    result.Sections.push_back(PageSection(page));
    for (const TChart& chart : page.Charts) result.Sections.push_back(ChartSection(chart, draft.PrintableWidthMm()));
  }
  return result;
}

// --- Expanded rows ---

bool AllNumbers(const report::TTable& table, int column) {
  bool any = false;
  for (const std::vector<std::string>& row : table.Rows) {
    const std::string& value = row[static_cast<size_t>(column)];
    if (Trimmed(value).empty()) continue;
    if (!report::ParseNumber(value)) return false;
    any = true;
  }
  return any;
}

// What the loaded data say about the fields of an expanded row.
class TFieldResolver {
 public:
  TFieldResolver(const report::TReportData& data, const std::vector<report::TRelation>& relations)
      : Data(data), Relation(FirstRelation(data, relations)) {}

  // "table.field": a field named with its table stays so; a bare name is the detail
  // table's when the relation's detail table has it (or is not loaded), else the main
  // table's, else that of the first loaded table that has it.
  std::string Resolve(const std::string& field) const {
    std::string table, name;
    if (report::SplitFieldPath(field, table, name)) return field;
    if (Relation) {
      const report::TTable* detail = Data.Find(Relation->DetailTable);
      if (detail == nullptr || detail->ColumnIndex(field) >= 0) return Relation->DetailTable + "." + field;
    }
    if (Data.Tables.empty() || Data.Tables.front().ColumnIndex(field) >= 0) return field;
    for (const report::TTable& other : Data.Tables)
      if (other.ColumnIndex(field) >= 0) return other.Name + "." + field;
    return field;
  }

  // Whether the field is a key of the relation.
  bool IsKey(const std::string& resolved) const {
    if (!Relation) return false;
    std::string table, name;
    if (!report::SplitFieldPath(resolved, table, name)) {
      table = Data.Tables.empty() ? Relation->MasterTable : Data.Tables.front().Name;
      name = resolved;
    }
    const auto same = [](const std::string& a, const std::string& b) { return trs::SameTextAscii(a, b); };
    return (same(table, Relation->DetailTable) && same(name, Relation->DetailField)) ||
           (same(table, Relation->MasterTable) && same(name, Relation->MasterField));
  }

  // Whether every loaded value of the field is a number (and one at least is there).
  bool Numeric(const std::string& resolved) const {
    std::string table, name;
    const report::TTable* data = nullptr;
    if (report::SplitFieldPath(resolved, table, name)) {
      data = Data.Find(table);
    } else {
      name = resolved;
      data = Data.Tables.empty() ? nullptr : &Data.Tables.front();
    }
    const int column = data == nullptr ? -1 : data->ColumnIndex(name);
    return column >= 0 && AllNumbers(*data, column);
  }

  // The table of the records (a detail table), "" for the main table.
  std::string RecordsTable(const std::vector<std::string>& resolved) const {
    for (const std::string& field : resolved) {
      std::string table, name;
      if (!report::SplitFieldPath(field, table, name)) continue;
      if (Data.Tables.empty() || !trs::SameTextAscii(table, Data.Tables.front().Name)) return table;
    }
    return std::string();
  }

 private:
  static std::optional<report::TRelation> FirstRelation(const report::TReportData& data,
                                                        const std::vector<report::TRelation>& relations) {
    if (!relations.empty()) return relations.front();
    if (!data.Relations.empty()) return data.Relations.front();
    return std::nullopt;
  }

  const report::TReportData& Data;
  const std::optional<report::TRelation> Relation;
};

// The totals cell under a record cell: its sum when the record cell is a number, else
// the caption in the first column and nothing elsewhere.
void SetTotalsCell(TDraftCell& totals, const TDraftCell& record, size_t column) {
  const report::TBorders borders = totals.Cell.Borders;
  const bool bold = totals.Cell.Font.Bold;
  totals.Cell = report::TCell();
  totals.Cell.Borders = borders;
  totals.Cell.Font.Bold = bold;
  if (record.ForNumber) {
    std::string text = record.Cell.Text;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    totals.Cell.Kind = report::TCellKind::Sum;
    totals.Cell.Text = text;
    totals.Cell.Format = record.Cell.Format;
    totals.Cell.HAlign = report::THAlign::Right;
    totals.ForNumber = true;
  } else if (column == 0) {
    totals.Cell.Text = TotalsCaption;
  }
}

struct TExpandRequest {
  std::string Title;
  std::vector<std::string> Fields;
  bool Captions = true, Totals = true, Lines = true;
  bool KeyFieldsVisible = true;
};

void ExpandRows(TDraftTable& table, const TExpandRequest& request, double printableWidthMm,
                const TFieldResolver& resolver) {
  std::vector<std::string> fields;
  for (const std::string& field : request.Fields) {
    const std::string resolved = resolver.Resolve(field);
    if (request.KeyFieldsVisible || !resolver.IsKey(resolved)) fields.push_back(resolved);
  }
  if (fields.empty()) Invalid("the expanded row names no field to print");
  const double width = std::floor(printableWidthMm / static_cast<double>(fields.size()) * 10) / 10;

  if (!request.Title.empty()) {
    TDraftRow title{ExpandedTitleRowMm, {}, TRowRole::ExpandedTitle};
    report::TCell cell = TextCell(request.Title, true, false);
    cell.HAlign = report::THAlign::Center;
    cell.Font.SizePt = 12;
    title.Cells.push_back({width * static_cast<double>(fields.size()), cell, false});
    table.Rows.push_back(std::move(title));
  }
  if (request.Captions) {
    TDraftRow captions{ExpandedRowMm, {}, TRowRole::Captions};
    for (const std::string& field : fields) {
      report::TCell cell = TextCell(FieldCaption(field), true, request.Lines);
      cell.HAlign = report::THAlign::Center;
      captions.Cells.push_back({width, cell, false});
    }
    table.Rows.push_back(std::move(captions));
  }
  TDraftRow records{ExpandedRowMm, {}, TRowRole::Records};
  for (const std::string& field : fields) {
    TDraftCell cell{width, TextCell("[" + field + "]", false, request.Lines), resolver.Numeric(field)};
    if (cell.ForNumber) cell.Cell.HAlign = report::THAlign::Right;
    records.Cells.push_back(std::move(cell));
  }
  if (request.Totals) {
    TDraftRow totals{ExpandedRowMm, {}, TRowRole::Totals};
    for (size_t i = 0; i < fields.size(); ++i) {
      TDraftCell cell{width, TextCell("", true, request.Lines), false};
      SetTotalsCell(cell, records.Cells[i], i);
      totals.Cells.push_back(std::move(cell));
    }
    table.Rows.push_back(std::move(records));
    table.Rows.push_back(std::move(totals));
  } else {
    table.Rows.push_back(std::move(records));
  }
  table.RecordsTable = resolver.RecordsTable(fields);
}

// --- Other pieces ---

// The first non-loopback interface's hardware address, "00-16-3E-12-AB-CD"; "" when there
// is none.
std::string FirstMacAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string();
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen != 6 || std::all_of(link->sll_addr, link->sll_addr + 6, [](unsigned char b) { return b == 0; }))
      continue;
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", link->sll_addr[0], link->sll_addr[1],
                  link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    return text;
  }
  return std::string();
}

std::string VersionText() {
#ifdef TRS_ENGINE_VERSION
  constexpr int numbers[] = {TRS_ENGINE_VERSION};
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
         std::to_string(numbers[3]);
#else
  return "11.0.0.0";
#endif
}

report::TRelation ParseRelation(const std::string& master, const std::string& detail) {
  report::TRelation relation;
  if (!report::SplitFieldPath(master, relation.MasterTable, relation.MasterField) ||
      !report::SplitFieldPath(detail, relation.DetailTable, relation.DetailField))
    Invalid("a relation joins \"table.field\" to \"table.field\", not \"" + master + "\" to \"" + detail + "\"");
  return relation;
}

// A style as AppendReportStyle gives it: overrides as a JSON object ({"page": ...}), else
// the file of another template ("" none: the template as it is).
report::TStyle ParseStyle(const std::string& name, const std::string& style) {
  if (Trimmed(name).empty()) Invalid("a style needs a name");
  report::TStyle result;
  result.Name = Trimmed(name);
  const std::string text = Trimmed(style);
  if (!text.empty() && text.front() == '{') {
    try {
      report::TJsonReader reader(text);
      result.Overrides = reader.ReadValue();
      reader.ExpectEnd();
      report::TTemplate probe;
      report::ApplyOverrides(probe, result.Overrides);  // refuses what it could not apply when printing
    } catch (const report::TParseError& error) {
      Invalid(std::string("the style \"") + result.Name + "\" cannot be read: " + error.what());
    }
  } else if (!text.empty()) {
    result.File = report::TemplateFileName(text);
  }
  return result;
}

report::TFormatKind FormatKindOf(int32_t format) {
  switch (format) {
    case 0: return report::TFormatKind::General;
    case 1: return report::TFormatKind::Number;
    case 2: return report::TFormatKind::Money;
    case 3: return report::TFormatKind::Percent;
    case 4: return report::TFormatKind::Date;
    default:
      Invalid("format " + std::to_string(format) + " is none of 0 general, 1 number, 2 money, 3 percent, 4 date");
  }
}

// A barcode's symbology by the number the page gives.
std::string SymbologyOf(double parameter) {
  static constexpr std::array<const char*, 4> Names = {"code128", "ean13", "code39", "datamatrix"};
  const long number = std::lround(parameter);
  if (number < 0 || number >= static_cast<long>(Names.size()))
    Invalid("barcode symbology " + std::to_string(number) +
            " is none of 0 Code 128, 1 EAN-13, 2 Code 39, 3 Data Matrix");
  return Names[static_cast<size_t>(number)];
}

// --- The engine's state ---

enum class TValueKind : uint8_t { Text, Integer, Boolean };
using TValue = std::variant<std::string, int32_t, bool>;

struct TProperty {
  TPropertyId Id;
  TValueKind Kind;
  bool Writable;
};

constexpr TProperty Properties[] = {
    {TPropertyId::TemplateName, TValueKind::Text, true},
    {TPropertyId::Version, TValueKind::Text, false},
    {TPropertyId::StyleNames, TValueKind::Text, false},
    {TPropertyId::StyleIndex, TValueKind::Integer, true},
    {TPropertyId::VersionInfo, TValueKind::Text, false},
    {TPropertyId::PrintTimes, TValueKind::Integer, false},
    {TPropertyId::PrintTimesLimit, TValueKind::Integer, true},
    {TPropertyId::QuickPrint, TValueKind::Boolean, true},
    {TPropertyId::AllowExport, TValueKind::Boolean, true},
    {TPropertyId::AllowPrint, TValueKind::Boolean, true},
    {TPropertyId::ExportTimes, TValueKind::Integer, false},
    {TPropertyId::LanguageKind, TValueKind::Integer, true},
    {TPropertyId::MasterDetailKeyFieldVisible, TValueKind::Boolean, true},
    {TPropertyId::DefaultUsePosPrint, TValueKind::Boolean, true},
    {TPropertyId::UseQuillPos, TValueKind::Boolean, true},
    {TPropertyId::MacAddress, TValueKind::Text, false},
    {TPropertyId::AllowSaveBaseStyle, TValueKind::Boolean, true},
};

const TProperty* FindProperty(int32_t id) {
  for (const TProperty& property : Properties)
    if (property.Id == id) return &property;
  return nullptr;
}

class TEngineState {
 public:
  // --- Template building

  void CreateTemplate(const std::string& name, int32_t kind) TRS_EXCLUDES(Lock) {
    if (kind != 0) printkit::Log(Engine, "template kind " + std::to_string(kind) + " is built as a report (kind 0)");
    TTemplateDraft draft;
    draft.Page = reportengine::PaperPage(reportengine::TReportSettings::Current().Paper);
    trs::TLockGuard guard(Lock);
    Draft = std::move(draft);
    if (!name.empty()) TemplateName = name;
  }

  // Runs `edit` on the template being built, started when there is none.
  template <typename Edit>
  auto EditDraft(const Edit& edit) TRS_EXCLUDES(Lock) {
    const report::TPageSetup paper = reportengine::PaperPage(reportengine::TReportSettings::Current().Paper);
    trs::TLockGuard guard(Lock);
    if (!Draft) {
      Draft.emplace();
      Draft->Page = paper;
    }
    return edit(*Draft);
  }

  // Runs `edit` on the template being built; no template, no page of that index.
  template <typename Edit>
  auto EditExisting(const Edit& edit) TRS_EXCLUDES(Lock) {
    trs::TLockGuard guard(Lock);
    if (!Draft) Invalid("no template is being built (CreateTemplate starts one)");
    return edit(*Draft);
  }

  void ExpandRow(int32_t page, int32_t table, TExpandRequest request) TRS_EXCLUDES(Lock) {
    trs::TLockGuard guard(Lock);
    if (!Draft) Invalid("no template is being built (CreateTemplate starts one)");
    request.KeyFieldsVisible = Flags[TPropertyId::MasterDetailKeyFieldVisible];
    ExpandRows(TableAt(*Draft, page, table), request, Draft->PrintableWidthMm(), TFieldResolver(Data, Relations));
  }

  void CloseDraft() TRS_EXCLUDES(Lock) {
    trs::TLockGuard guard(Lock);
    Draft.reset();
  }

  void SaveTemplate() TRS_EXCLUDES(Lock) {
    report::TTemplate built;
    {
      trs::TLockGuard guard(Lock);
      if (!Draft) throw THostFailure(E_FAIL, "no template is being built (CreateTemplate starts one)");
      if (TemplateName.empty()) Invalid("the template has no name (CreateTemplate or TemplateName gives it one)");
      built = BuildTemplate(*Draft, TemplateName, Relations);
    }
    for (const std::string& problem : report::Check(built))
      printkit::Log(Engine, "template \"" + built.Name + "\": " + problem);
    report::TTemplateStore(reportengine::TReportSettings::Current().TemplatesFolder).Save(built);
  }

  // Adds the style to the template being built, else to the saved template of TemplateName;
  // answers how many styles it has now.
  int32_t AddStyle(const report::TStyle& style) TRS_EXCLUDES(Lock) {
    std::string name;
    {
      trs::TLockGuard guard(Lock);
      if (Draft) {
        Draft->Styles.push_back(style);
        return static_cast<int32_t>(Draft->Styles.size());
      }
      name = TemplateName;
    }
    if (name.empty()) Invalid("no template to add a style to (CreateTemplate or TemplateName names one)");
    const report::TTemplateStore store(reportengine::TReportSettings::Current().TemplatesFolder);
    report::TTemplate saved = store.Load(name);
    saved.Styles.push_back(style);
    store.Save(saved);
    return static_cast<int32_t>(saved.Styles.size());
  }

  // --- Data

  int32_t LoadData(const std::string& text, bool replace) TRS_EXCLUDES(Lock) {
    report::TReportData loaded = report::ReadDataText(text);
    const auto records = static_cast<int32_t>(std::min<size_t>(loaded.RecordCount(), INT32_MAX));
    trs::TLockGuard guard(Lock);
    if (replace || Trimmed(text).empty()) {
      Data = std::move(loaded);
      return records;
    }
    for (report::TTable& table : loaded.Tables) {
      if (report::TTable* existing = Data.Find(table.Name)) *existing = std::move(table);
      else Data.Tables.push_back(std::move(table));
    }
    Data.Relations.insert(Data.Relations.end(), loaded.Relations.begin(), loaded.Relations.end());
    return records;
  }

  void ClearData() TRS_EXCLUDES(Lock) {
    trs::TLockGuard guard(Lock);
    Data = report::TReportData();
  }

  // A relation for the detail table replaces the one it had.
  void SetRelation(const report::TRelation& relation) TRS_EXCLUDES(Lock) {
    trs::TLockGuard guard(Lock);
    std::erase_if(Relations, [&](const report::TRelation& old) {
      return trs::SameTextAscii(old.DetailTable, relation.DetailTable);
    });
    Relations.push_back(relation);
  }

  // --- Actions

  reportengine::TActionRequest ActionRequest() TRS_EXCLUDES(Lock) {
    reportengine::TActionRequest request;
    request.Engine = Engine;
    request.DataFolder = printkit::EngineDirectory() + "data/";
    trs::TLockGuard guard(Lock);
    request.TemplateName = TemplateName;
    request.Style = StyleIndex;
    request.Data = Data;
    request.Data.Relations.insert(request.Data.Relations.begin(), Relations.begin(), Relations.end());
    request.AllowPrint = Flags[TPropertyId::AllowPrint];
    request.AllowExport = Flags[TPropertyId::AllowExport];
    request.QuickPrint = Flags[TPropertyId::QuickPrint];
    request.English = LanguageKind == 1;
    return request;
  }

  // --- Properties

  TValue Get(TPropertyId id) TRS_EXCLUDES(Lock) {
    switch (id) {
      case TPropertyId::Version: return VersionText();
      case TPropertyId::VersionInfo:
        return "QuillHost.ocx " + VersionText() + ", the report host control of TallyReportSrv for Linux";
      case TPropertyId::MacAddress: return FirstMacAddress();
      case TPropertyId::StyleNames: return StyleNames();
      case TPropertyId::PrintTimes: return reportengine::ReportCounts().PrintTimes(CountedName());
      case TPropertyId::ExportTimes: return reportengine::ReportCounts().ExportTimes(CountedName());
      case TPropertyId::PrintTimesLimit: return reportengine::ReportCounts().PrintTimesLimit(CountedName());
      default: break;
    }
    trs::TLockGuard guard(Lock);
    switch (id) {
      case TPropertyId::TemplateName: return TemplateName;
      case TPropertyId::StyleIndex: return StyleIndex;
      case TPropertyId::LanguageKind: return LanguageKind;
      default: return Flags[id];
    }
  }

  void Put(TPropertyId id, const TValue& value) TRS_EXCLUDES(Lock) {
    if (id == TPropertyId::PrintTimesLimit) {
      const int32_t limit = std::get<int32_t>(value);
      if (limit < 0) Invalid("a print limit cannot be negative (0: none)");
      const std::string name = CountedName();
      if (name.empty()) Invalid("name the template (TemplateName) before its print limit");
      reportengine::ReportCounts().SetPrintTimesLimit(name, limit);
      return;
    }
    trs::TLockGuard guard(Lock);
    switch (id) {
      case TPropertyId::TemplateName: TemplateName = std::get<std::string>(value); return;
      case TPropertyId::StyleIndex: StyleIndex = std::get<int32_t>(value); return;
      case TPropertyId::LanguageKind: LanguageKind = std::get<int32_t>(value); return;
      default: Flags[id] = std::get<bool>(value); return;
    }
  }

 private:
  // The template's file name, as the counts know it; "" when none is named.
  std::string CountedName() TRS_EXCLUDES(Lock) {
    trs::TLockGuard guard(Lock);
    return TemplateName.empty() ? std::string() : report::TemplateFileName(TemplateName);
  }

  std::string StyleNames() TRS_EXCLUDES(Lock) {
    std::vector<report::TStyle> styles;
    std::string name;
    {
      trs::TLockGuard guard(Lock);
      if (Draft) styles = Draft->Styles;
      else name = TemplateName;
    }
    if (!name.empty()) {
      const report::TTemplateStore store(reportengine::TReportSettings::Current().TemplatesFolder);
      if (store.Exists(name)) styles = store.Load(name).Styles;
    }
    std::string names;
    for (const report::TStyle& style : styles) names += (names.empty() ? "" : "\r\n") + style.Name;
    return names;
  }

  trs::TMutex Lock;
  std::optional<TTemplateDraft> Draft TRS_GUARDED_BY(Lock);
  report::TReportData Data TRS_GUARDED_BY(Lock);
  std::vector<report::TRelation> Relations TRS_GUARDED_BY(Lock);
  std::string TemplateName TRS_GUARDED_BY(Lock);
  int32_t StyleIndex TRS_GUARDED_BY(Lock) = -1;  // -1: the template as built, no style
  int32_t LanguageKind TRS_GUARDED_BY(Lock) = 0;
  std::map<int32_t, bool> Flags TRS_GUARDED_BY(Lock) = {
      {TPropertyId::QuickPrint, false},        {TPropertyId::AllowExport, true},
      {TPropertyId::AllowPrint, true},         {TPropertyId::MasterDetailKeyFieldVisible, true},
      {TPropertyId::DefaultUsePosPrint, false}, {TPropertyId::UseQuillPos, false},
      {TPropertyId::AllowSaveBaseStyle, true},
  };
};

// Made on first use: nothing runs while the library loads.
TEngineState& State() {
  static TEngineState state;
  return state;
}

// --- The ABI boundary ---

void LogFailure(const char* call, const char* message) noexcept {
  try {
    printkit::Log(Engine, std::string(call) + ": " + message);
  } catch (...) {
    // Nothing left to tell it with.
  }
}

// Runs one call of the control: every failure becomes its status, and is logged.
template <typename Work>
HRESULT Guarded(const char* call, const Work& work) noexcept {
  try {
    work();
    return S_OK;
  } catch (const THostFailure& failure) {
    LogFailure(call, failure.what());
    return failure.Status;
  } catch (const std::bad_alloc&) {
    LogFailure(call, "out of memory");
    return E_OUTOFMEMORY;
  } catch (const std::exception& error) {
    LogFailure(call, error.what());
    return E_FAIL;
  } catch (...) {
    LogFailure(call, "unknown failure");
    return E_FAIL;
  }
}

template <typename Work>
HRESULT GuardedResult(const char* call, int32_t* result, const Work& work) noexcept {
  if (result == nullptr) return E_INVALIDARG;
  return Guarded(call, [&] { *result = work(); });
}

// Runs an action without the engine's lock; a failed or refused one has told the user in
// the engine's box already, and answers a failing status.
HRESULT Act(const char* call, reportengine::TReportAction action,
            std::optional<reportengine::TExportFormat> format = std::nullopt, int32_t* code = nullptr) noexcept {
  return Guarded(call, [&] {
    reportengine::TActionRequest request = State().ActionRequest();
    request.Format = format;
    const reportengine::TActionResult result = reportengine::RunAction(action, request);
    if (code != nullptr) *code = result.Code;
    if (result.Code != reportengine::ActionDone && result.Code != reportengine::ActionCancelled)
      throw THostFailure(E_FAIL, result.Message);
  });
}

// The value of a property put, converted as automation converts it.
TValue PutValue(const TProperty& property, const VARIANT& value) {
  switch (property.Kind) {
    case TValueKind::Text:
      if (value.vt == VT_BSTR) return Utf8(value.bstrVal);
      if (value.vt == VT_EMPTY) return std::string();
      break;
    case TValueKind::Integer:
      if (value.vt == VT_I4) return value.lVal;
      if (value.vt == VT_I2) return static_cast<int32_t>(value.iVal);
      if (value.vt == VT_BOOL) return static_cast<int32_t>(value.boolVal);
      break;
    case TValueKind::Boolean:
      if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE;
      if (value.vt == VT_I4) return value.lVal != 0;
      if (value.vt == VT_I2) return value.iVal != 0;
      break;
  }
  throw THostFailure(TypeMismatch, "the value has the wrong type");
}

void StoreResult(const TValue& value, VARIANT& result) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    result.bstrVal = AllocText(*text);
    if (result.bstrVal == nullptr) throw std::bad_alloc();
    result.vt = VT_BSTR;
  } else if (const auto* number = std::get_if<int32_t>(&value)) {
    result.vt = VT_I4;
    result.lVal = *number;
  } else {
    result.vt = VT_BOOL;
    result.boolVal = std::get<bool>(value) ? VARIANT_TRUE : VARIANT_FALSE;
  }
}

// A failing property call with its description in EXCEPINFO, for the page to see.
HRESULT PropertyFailure(const THostFailure& failure, EXCEPINFO* exception) noexcept {
  if (exception == nullptr || failure.Status == TypeMismatch) return failure.Status;
  try {
    exception->bstrSource = AllocText(Engine);
    exception->bstrDescription = AllocText(failure.what());
  } catch (...) {
    return failure.Status;
  }
  exception->scode = failure.Status;
  return DISP_E_EXCEPTION;
}

class TReportHostControl final : public IReportHostControl {
 public:
  // --- IUnknown ---
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!(iid == QuillHost::IID_IReportHostControl) && !(iid == IID_IUnknown) && !(iid == IID_IDispatch))
      return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IReportHostControl*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++References; }
  ULONG Release() override {
    const ULONG left = --References;
    if (left == 0) delete this;
    return left;
  }

  // --- IDispatch: the properties ---
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const GUID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, const GUID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT*) override {
    const TProperty* property = FindProperty(id);
    if (property == nullptr) return DISP_E_MEMBERNOTFOUND;
    try {
      if ((flags & QuillHost::PropertyGetFlags) != 0 && (params == nullptr || params->cArgs == 0)) {
        if (result == nullptr) return E_INVALIDARG;
        StoreResult(State().Get(property->Id), *result);
        return S_OK;
      }
      if ((flags & QuillHost::PropertyPutFlags) != 0 && property->Writable) {
        if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr) return E_INVALIDARG;
        State().Put(property->Id, PutValue(*property, params->rgvarg[0]));
        return S_OK;
      }
      return DISP_E_MEMBERNOTFOUND;
    } catch (const THostFailure& failure) {
      LogFailure("Invoke", failure.what());
      return PropertyFailure(failure, exception);
    } catch (const std::exception& error) {
      LogFailure("Invoke", error.what());
      return PropertyFailure(THostFailure(E_FAIL, error.what()), exception);
    } catch (...) {
      LogFailure("Invoke", "unknown failure");
      return E_FAIL;
    }
  }

  // --- IReportHostControl ---
  HRESULT Design() override { return Act("Design", reportengine::TReportAction::Design); }
  HRESULT Probe() override { return S_OK; }
  HRESULT zrHost_Place3() override { return E_NOTIMPL; }
  HRESULT zrHost_Place4() override { return E_NOTIMPL; }
  HRESULT zrHost_Place5() override { return E_NOTIMPL; }
  HRESULT zrHost_Place6() override { return E_NOTIMPL; }
  HRESULT ClearDataSet() override {
    return Guarded("ClearDataSet", [] { State().ClearData(); });
  }
  HRESULT SetMasterDetailRelation(BSTR master, BSTR detail) override {
    return Guarded("SetMasterDetailRelation",
                   [&] { State().SetRelation(ParseRelation(Trimmed(Utf8(master)), Trimmed(Utf8(detail)))); });
  }
  HRESULT Preview() override { return Act("Preview", reportengine::TReportAction::Preview); }
  HRESULT Close() override {
    return Guarded("Close", [] { State().CloseDraft(); });
  }
  HRESULT Print() override { return Act("Print", reportengine::TReportAction::Print); }
  HRESULT PrintWithoutDialog() override {
    return Act("PrintWithoutDialog", reportengine::TReportAction::PrintWithoutDialog);
  }
  HRESULT zrHost_Place13() override { return E_NOTIMPL; }
  HRESULT zrHost_Place14() override { return E_NOTIMPL; }
  HRESULT zrHost_Place15() override { return E_NOTIMPL; }
  HRESULT CreateTemplate(BSTR name, int32_t kind) override {
    return Guarded("CreateTemplate", [&] { State().CreateTemplate(Trimmed(Utf8(name)), kind); });
  }
  HRESULT SetTempatePageMargin(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    return Guarded("SetTempatePageMargin", [&] {
      if (left < 0 || top < 0 || right < 0 || bottom < 0) Invalid("margins cannot be negative");
      State().EditDraft([&](TTemplateDraft& draft) {
        const report::TPageSetup& page = draft.Page;
        if (left + right >= page.PrintedWidthMm() || top + bottom >= page.PrintedHeightMm())
          Invalid("the margins leave nothing of the page to print on");
        draft.Page.MarginsMm = {static_cast<double>(left), static_cast<double>(top), static_cast<double>(right),
                                static_cast<double>(bottom)};
      });
    });
  }
  HRESULT ClearTemplatePages() override {
    return Guarded("ClearTemplatePages", [] {
      State().EditDraft([](TTemplateDraft& draft) {
        draft.Pages.clear();
        draft.ChartCount = 0;
      });
    });
  }
  HRESULT AddTemplatePage(int32_t* result) override {
    return GuardedResult("AddTemplatePage", result, [] {
      return State().EditDraft([](TTemplateDraft& draft) {
        draft.Pages.emplace_back();
        return LastIndex(draft.Pages.size());
      });
    });
  }
  HRESULT AddTemplateTable(int32_t page, int32_t* result) override {
    return GuardedResult("AddTemplateTable", result, [&] {
      return State().EditExisting([&](TTemplateDraft& draft) {
        std::vector<TDraftTable>& tables = PageAt(draft, page).Tables;
        tables.emplace_back();
        return LastIndex(tables.size());
      });
    });
  }
  HRESULT AddTemplateTableRow(int32_t page, int32_t table, int32_t* result) override {
    return GuardedResult("AddTemplateTableRow", result, [&] {
      return State().EditExisting([&](TTemplateDraft& draft) {
        std::vector<TDraftRow>& rows = TableAt(draft, page, table).Rows;
        rows.emplace_back();
        return LastIndex(rows.size());
      });
    });
  }
  HRESULT AddTemplateTableCell(int32_t page, int32_t table, int32_t row, BSTR text, int32_t width, double value,
                               int32_t* result) override {
    return GuardedResult("AddTemplateTableCell", result, [&] {
      if (width <= 0) Invalid("a cell needs a width (mm), not " + std::to_string(width));
      TDraftCell cell;
      cell.WidthMm = width;
      cell.Cell.Text = Utf8(text);
      // A cell without text shows the value it was given.
      if (cell.Cell.Text.empty() && value != 0 && std::isfinite(value))
        cell.Cell.Text = report::GeneralNumberText(value);
      return State().EditExisting([&](TTemplateDraft& draft) {
        std::vector<TDraftCell>& cells = RowAt(draft, page, table, row).Cells;
        cells.push_back(std::move(cell));
        return LastIndex(cells.size());
      });
    });
  }
  HRESULT SetTemplateTableCellTextAlign(int32_t page, int32_t table, int32_t row, int32_t cell, int32_t horizontal,
                                        int32_t vertical) override {
    return Guarded("SetTemplateTableCellTextAlign", [&] {
      static constexpr report::THAlign Horizontal[] = {report::THAlign::Left, report::THAlign::Center,
                                                       report::THAlign::Right};
      static constexpr report::TVAlign Vertical[] = {report::TVAlign::Top, report::TVAlign::Middle,
                                                     report::TVAlign::Bottom};
      if (horizontal < 0 || horizontal > 2) Invalid("horizontal alignment is 0 left, 1 centre or 2 right");
      if (vertical < 0 || vertical > 2) Invalid("vertical alignment is 0 top, 1 middle or 2 bottom");
      State().EditExisting([&](TTemplateDraft& draft) {
        report::TCell& target = CellAt(draft, page, table, row, cell).Cell;
        target.HAlign = Horizontal[horizontal];
        target.VAlign = Vertical[vertical];
      });
    });
  }
  HRESULT SetTemplateTableCellFont(int32_t page, int32_t table, int32_t row, int32_t cell, BSTR fontName, int32_t size,
                                   VARIANT_BOOL bold, VARIANT_BOOL italic, VARIANT_BOOL underline) override {
    return Guarded("SetTemplateTableCellFont", [&] {
      const std::string family = Trimmed(Utf8(fontName));
      if (size < 0 || size > 500) Invalid("a font size is 1 to 500 pt (0 keeps the size), not " + std::to_string(size));
      State().EditExisting([&](TTemplateDraft& draft) {
        report::TFont& font = CellAt(draft, page, table, row, cell).Cell.Font;
        if (!family.empty()) font.Family = family;
        if (size > 0) font.SizePt = size;
        font.Bold = IsTrue(bold);
        font.Italic = IsTrue(italic);
        font.Underline = IsTrue(underline);
      });
    });
  }
  HRESULT MergeTemplateTableCell(int32_t page, int32_t table, int32_t row1, int32_t cell1, int32_t row2,
                                 int32_t cell2) override {
    return Guarded("MergeTemplateTableCell", [&] {
      State().EditExisting([&](TTemplateDraft& draft) {
        CellAt(draft, page, table, row1, cell1);
        CellAt(draft, page, table, row2, cell2);
        TDraftTable& target = TableAt(draft, page, table);
        // Tried on the table's own grid with its earlier merges.
        TDraftTable trial = target;
        trial.Merges.clear();
        std::vector<TBandRow> rows;
        for (size_t r = 0; r < trial.Rows.size(); ++r) rows.push_back({&trial, static_cast<int>(r)});
        report::TBand band = MakeBand(report::TBandKind::Detail, rows);
        std::set<std::pair<int, int>> gone;
        for (const TMergeRange& earlier : target.Merges) MergeInBand(band, earlier, gone);
        const TMergeRange merge{row1, cell1, row2, cell2};
        if (!MergeInBand(band, merge, gone))
          Invalid("cells " + std::to_string(row1) + "," + std::to_string(cell1) + " to " + std::to_string(row2) + "," +
                  std::to_string(cell2) + " do not make a rectangle of unmerged cells");
        target.Merges.push_back(merge);
      });
    });
  }
  HRESULT SaveTemplate() override {
    return Guarded("SaveTemplate", [] { State().SaveTemplate(); });
  }
  HRESULT zrHost_Place27() override { return E_NOTIMPL; }
  // Option 0 replaces the data; any other adds its tables to those loaded.
  HRESULT LoadDataFromQuill3(BSTR data, int32_t option, int32_t* result) override {
    return GuardedResult("LoadDataFromQuill3", result, [&] {
      try {
        return State().LoadData(Utf8(data), option == 0);
      } catch (const report::TParseError& error) {
        Invalid(std::string("the data cannot be read: ") + error.what());
      }
    });
  }
  // Kind 0: the format the user chooses (PDF without a display); 1 PDF, 2 XLSX, 3 CSV.
  HRESULT ExportData(int32_t kind, int32_t* result) override {
    static constexpr reportengine::TExportFormat Formats[] = {
        reportengine::TExportFormat::Pdf, reportengine::TExportFormat::Xlsx, reportengine::TExportFormat::Csv};
    if (result == nullptr) return E_INVALIDARG;
    if (kind < 0 || kind > 3) {
      LogFailure("ExportData", "the kind is 0 (ask), 1 PDF, 2 XLSX or 3 CSV");
      return E_INVALIDARG;
    }
    std::optional<reportengine::TExportFormat> format;
    if (kind > 0) format = Formats[kind - 1];
    return Act("ExportData", reportengine::TReportAction::Export, format, result);
  }
  HRESULT SetTemplateTableCellLineVisible(int32_t page, int32_t table, int32_t row, int32_t cell, VARIANT_BOOL left,
                                          VARIANT_BOOL top, VARIANT_BOOL right, VARIANT_BOOL bottom) override {
    return Guarded("SetTemplateTableCellLineVisible", [&] {
      const auto width = [](VARIANT_BOOL visible) { return IsTrue(visible) ? LineWidthMm : 0.0; };
      State().EditExisting([&](TTemplateDraft& draft) {
        CellAt(draft, page, table, row, cell).Cell.Borders = {width(left), width(top), width(right), width(bottom)};
      });
    });
  }
  HRESULT SetTemplateTableRowHeight(int32_t page, int32_t table, int32_t row, double height) override {
    return Guarded("SetTemplateTableRowHeight", [&] {
      State().EditExisting([&](TTemplateDraft& draft) {
        TDraftRow& target = RowAt(draft, page, table, row);
        if (!std::isfinite(height) || height <= 0 || height > draft.Page.PrintedHeightMm())
          Invalid("a row height is more than 0 mm and fits on the page");
        target.HeightMm = height;
      });
    });
  }
  HRESULT SetTemplateTableCellKind(int32_t page, int32_t table, int32_t row, int32_t cell, int32_t kind,
                                   double parameter) override {
    return Guarded("SetTemplateTableCellKind", [&] {
      if (kind < 0 || kind > static_cast<int32_t>(report::TCellKind::Image))
        Invalid("cell kind " + std::to_string(kind) + " is not one of 0 text to 11 image");
      const auto cellKind = static_cast<report::TCellKind>(kind);
      const std::string symbology = cellKind == report::TCellKind::Barcode ? SymbologyOf(parameter) : std::string();
      State().EditExisting([&](TTemplateDraft& draft) {
        report::TCell& target = CellAt(draft, page, table, row, cell).Cell;
        target.Kind = cellKind;
        target.Parameter = symbology;
      });
    });
  }
  HRESULT zrHost_Place33() override { return E_NOTIMPL; }
  HRESULT zrHost_Place34() override { return E_NOTIMPL; }
  HRESULT zrHost_Place35() override { return E_NOTIMPL; }
  HRESULT zrHost_Place36() override { return E_NOTIMPL; }
  HRESULT zrHost_Place37() override { return E_NOTIMPL; }
  HRESULT zrHost_Place38() override { return E_NOTIMPL; }
  HRESULT zrHost_Place39() override { return E_NOTIMPL; }
  HRESULT zrHost_Place40() override { return E_NOTIMPL; }
  HRESULT zrHost_Place41() override { return E_NOTIMPL; }
  HRESULT zrHost_Place42() override { return E_NOTIMPL; }
  HRESULT zrHost_Place43() override { return E_NOTIMPL; }
  HRESULT zrHost_Place44() override { return E_NOTIMPL; }
  HRESULT zrHost_Place45() override { return E_NOTIMPL; }
  HRESULT zrHost_Place46() override { return E_NOTIMPL; }
  HRESULT zrHost_Place47() override { return E_NOTIMPL; }
  HRESULT zrHost_Place48() override { return E_NOTIMPL; }
  HRESULT zrHost_Place49() override { return E_NOTIMPL; }
  HRESULT zrHost_Place50() override { return E_NOTIMPL; }
  HRESULT zrHost_Place51() override { return E_NOTIMPL; }
  HRESULT Execute() override { return Act("Execute", reportengine::TReportAction::Execute); }
  HRESULT zrHost_Place53() override { return E_NOTIMPL; }
  HRESULT zrHost_Place54() override { return E_NOTIMPL; }
  HRESULT zrHost_Place55() override { return E_NOTIMPL; }
  HRESULT zrHost_Place56() override { return E_NOTIMPL; }
  HRESULT zrHost_Place57() override { return E_NOTIMPL; }
  HRESULT zrHost_Place58() override { return E_NOTIMPL; }
  // `names`: the fields, separated by commas (or ";" and "|").
  HRESULT ExpandTemplateTableRow(int32_t page, int32_t table, BSTR title, BSTR names, VARIANT_BOOL captions,
                                 VARIANT_BOOL totals, VARIANT_BOOL lines) override {
    return Guarded("ExpandTemplateTableRow", [&] {
      TExpandRequest request;
      request.Title = Trimmed(Utf8(title));
      request.Fields = SplitText(Utf8(names), ",;|");
      request.Captions = IsTrue(captions);
      request.Totals = IsTrue(totals);
      request.Lines = IsTrue(lines);
      State().ExpandRow(page, table, std::move(request));
    });
  }
  HRESULT zrHost_Place60() override { return E_NOTIMPL; }
  HRESULT zrHost_Place61() override { return E_NOTIMPL; }
  HRESULT zrHost_Place62() override { return E_NOTIMPL; }
  HRESULT zrHost_Place63() override { return E_NOTIMPL; }
  // A bar chart of `value` per `category` on page `page`, `width` mm wide (0: the page's
  // width). The chart prints as the table of its values (the renderer draws no charts), so
  // its height, the value and legend switches and the axis range change nothing.
  HRESULT AddTemplateChart(int32_t page, int32_t kind, int32_t width, int32_t /*height*/, BSTR title, BSTR category,
                           BSTR value, VARIANT_BOOL /*showValues*/, VARIANT_BOOL /*showLegend*/, double /*minimum*/,
                           double /*maximum*/, int32_t* result) override {
    return GuardedResult("AddTemplateChart", result, [&] {
      TChart chart{kind, static_cast<double>(width), Trimmed(Utf8(title)), Trimmed(Utf8(category)),
                   Trimmed(Utf8(value))};
      if (chart.CategoryField.empty() || chart.ValueField.empty())
        Invalid("a chart needs a category and a value field");
      return State().EditExisting([&](TTemplateDraft& draft) {
        PageAt(draft, page).Charts.push_back(std::move(chart));
        if (draft.ChartCount == 0) printkit::Log(Engine, "charts print as tables of their values");
        return draft.ChartCount++;
      });
    });
  }
  HRESULT zrHost_Place65() override { return E_NOTIMPL; }
  HRESULT SetTemplateTableCellFieldFormat(int32_t page, int32_t table, int32_t row, int32_t cell, int32_t format,
                                          int32_t decimals) override {
    return Guarded("SetTemplateTableCellFieldFormat", [&] {
      const report::TFormatKind kind = FormatKindOf(format);
      if (decimals < 0 || decimals > report::MaxDecimals)
        Invalid("decimals are 0 to " + std::to_string(report::MaxDecimals));
      State().EditExisting([&](TTemplateDraft& draft) {
        TDraftTable& target = TableAt(draft, page, table);
        CellAt(draft, page, table, row, cell).Cell.Format = {kind, decimals};
        UpdateTotals(target, row, cell);
      });
    });
  }
  HRESULT AppendReportStyle(BSTR name, BSTR style, int32_t* result) override {
    return GuardedResult("AppendReportStyle", result,
                         [&] { return State().AddStyle(ParseStyle(Utf8(name), Utf8(style))) - 1; });
  }
  HRESULT SetTemplateTableCellForNumber(int32_t page, int32_t table, int32_t row, int32_t cell,
                                        VARIANT_BOOL on) override {
    return Guarded("SetTemplateTableCellForNumber", [&] {
      State().EditExisting([&](TTemplateDraft& draft) {
        TDraftTable& target = TableAt(draft, page, table);
        TDraftCell& number = CellAt(draft, page, table, row, cell);
        number.ForNumber = IsTrue(on);
        number.Cell.HAlign = number.ForNumber ? report::THAlign::Right : report::THAlign::Auto;
        UpdateTotals(target, row, cell);
      });
    });
  }
  HRESULT zrHost_Place69() override { return E_NOTIMPL; }
  // Styles one a line (or separated by ";"), each "name=style" or a name alone; answers
  // how many styles the template has now.
  HRESULT AppendReportStyles(BSTR styles, int32_t* result) override {
    return GuardedResult("AppendReportStyles", result, [&] {
      const std::vector<std::string> items = SplitText(Utf8(styles), "\r\n;");
      if (items.empty()) Invalid("no style given");
      std::vector<report::TStyle> parsed;
      for (const std::string& item : items) {
        const size_t equals = item.find('=');
        parsed.push_back(equals == std::string::npos ? ParseStyle(item, "")
                                                     : ParseStyle(item.substr(0, equals), item.substr(equals + 1)));
      }
      int32_t count = 0;
      for (const report::TStyle& style : parsed) count = State().AddStyle(style);
      return count;
    });
  }

 private:
  ~TReportHostControl() = default;

  // A record cell's totals cell follows its number switch and format.
  static void UpdateTotals(TDraftTable& table, int32_t row, int32_t cell) {
    const auto index = static_cast<size_t>(row);
    if (table.Rows[index].Role != TRowRole::Records || index + 1 >= table.Rows.size() ||
        table.Rows[index + 1].Role != TRowRole::Totals)
      return;
    std::vector<TDraftCell>& totals = table.Rows[index + 1].Cells;
    if (static_cast<size_t>(cell) < totals.size())
      SetTotalsCell(totals[static_cast<size_t>(cell)], table.Rows[index].Cells[static_cast<size_t>(cell)],
                    static_cast<size_t>(cell));
  }

  std::atomic<ULONG> References{1};
};

}  // namespace

TRS_EXPORT HRESULT CreateReportHostControl(IDispatch** control) noexcept {
  if (control == nullptr) return E_INVALIDARG;
  *control = nullptr;
  try {
    *control = new TReportHostControl;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
static_assert(std::is_same_v<decltype(CreateReportHostControl), QuillHost::CreateReportHostControlFn>);
