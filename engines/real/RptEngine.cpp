// rptengine.dll, the express report engine. GetIntf hands out a new counted printer object
// (IktPrinter) on every call, and the driver takes a new one after every operation, so
// everything a page sets up (the loaded data, the field lists, the chosen printer, the
// print-button flags) lives in the engine, shared by all its objects under one lock that is
// never held while an action (print, preview, design) runs.
//
// Templates live in the report engines' templates folder; a page that has none yet makes a
// plain list of its data fields with CreateNewTemplate. Printing goes to the queue the page
// chose with SetPrinter; without one, to the template's printer or the settings' target,
// through the print dialog where there is a display.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "DataText.h"
#include "EngineExport.h"
#include "NarrowText.h"
#include "PrintLog.h"
#include "PrintSettings.h"
#include "PrintTarget.h"
#include "ReportActions.h"
#include "ReportData.h"
#include "ReportError.h"
#include "ReportSettings.h"
#include "Template.h"
#include "TemplateStore.h"
#include "Values.h"
#include "engineabi/udReportIntf.h"
#include "platform/Mutex.h"
#include "platform/Text.h"

namespace {

constexpr char Engine[] = "rptengine";

// --- Text across the interface: UTF-16 BSTRs outside, UTF-8 inside.

std::string Utf8Of(BSTR text) { return trs::EncodeUtf8Result(BStrView(text)); }

// Replaces the caller's answer variable (which holds "-1" on entry) with `utf8`, or with
// null for the empty text, which the driver answers as "-1".
void StoreAnswer(BSTR* answer, const std::string& utf8) {
  if (answer == nullptr) return;
  const std::u16string wide = trs::Utf8ToWide(utf8);
  BSTR replacement = wide.empty() ? nullptr : AllocBStr(wide);
  if (!wide.empty() && replacement == nullptr) throw std::bad_alloc();
  SysFreeString(*answer);
  *answer = replacement;
}

// An operation's failure as the program reads it: what() in the narrow code page.
std::runtime_error Failure(const std::string& utf8) { return std::runtime_error(printkit::Utf8ToNarrow(utf8)); }

// "a;b|c" -> {"a", "b", "c"}: items in their places, blanks around each dropped, so that the
// n-th caption stays with the n-th field even when one is left empty.
std::vector<std::string> SplitFieldList(std::string_view text) {
  std::vector<std::string> items;
  if (trs::Trim(text).empty()) return items;
  size_t start = 0;
  for (size_t at = 0; at <= text.size(); ++at)
    if (at == text.size() || text[at] == ';' || text[at] == '|') {
      items.emplace_back(trs::Trim(text.substr(start, at - start)));
      start = at + 1;
    }
  return items;
}

// --- What the page has set up, shared by every printer object.

struct TSetup {
  report::TReportData Data;
  std::vector<std::string> DataFields;
  std::vector<std::string> DisplayFields;
  std::string ChosenQueue;  // "" until the page chooses an existing one
  bool PreviewPrintVisible = true;
  bool DesignPrintVisible = true;
};

trs::TMutex SetupLock;
TSetup Setup TRS_GUARDED_BY(SetupLock);

// --- Printers

// The CUPS server's queues; none when it cannot be reached (said in the log).
std::vector<std::string> QueueNamesOrNone(std::chrono::milliseconds limit) {
  try {
    return printkit::CupsQueueNames(limit);
  } catch (const printkit::TPrintError& error) {
    printkit::Log(Engine, std::string("no printers to list: ") + error.what());
    return {};
  }
}

// The queue a print goes to when the page has chosen none: the settings' target when that
// is a queue, else the server's default queue; "" when prints go elsewhere (a PDF folder).
std::string DefaultQueue(const reportengine::TReportSettings& settings) {
  const std::string target = reportengine::DefaultTarget(settings.Target, settings.TimeLimit);
  constexpr std::string_view cups = "cups:";
  return target.rfind(cups, 0) == 0 ? target.substr(cups.size()) : std::string();
}

// A queue as the shared actions take it. Spelled as a CUPS target so that a name the page
// sends is never read as a folder or a device.
std::string QueueTarget(const std::string& queue) { return queue.empty() ? std::string() : "cups:" + queue; }

// --- The plain list a page gets when it creates a template without a base.

struct TListColumn {
  std::string Field;    // as the fill names it: "名称" or "明细.金额"
  std::string Caption;
  std::optional<report::TFormat> Total;  // none: the column gets no total
};

// The loaded values of `field`, looked up as the binder does: "table.field" in that table; a
// bare name in the main table, else the first table that has it. No table: no such column.
struct TColumnValues {
  const report::TTable* Table = nullptr;
  int Column = -1;
};
TColumnValues FindColumn(const report::TReportData& data, const std::string& field) {
  std::string table, name;
  if (report::SplitFieldPath(field, table, name)) {
    const report::TTable* found = data.Find(table);
    return found != nullptr ? TColumnValues{found, found->ColumnIndex(name)} : TColumnValues{};
  }
  for (const report::TTable& candidate : data.Tables)
    if (const int column = candidate.ColumnIndex(field); column >= 0) return {&candidate, column};
  return {};
}

bool DigitsOnly(std::string_view value) {
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// Prices and rates are numbers whose sum means nothing, whatever the data hold.
bool NamesAPriceOrRate(const TListColumn& column) {
  for (const char* word : {"单价", "价格", "折扣", "率", "price", "rate", "discount"})
    for (const std::string& name : {column.Field, column.Caption})
      if (trs::LowerAscii(name).find(word) != std::string::npos) return true;
  return false;
}

// The format of a total of the loaded column, when its values are amounts worth adding up:
// every value that is not empty is a number, at least one is, and they are no codes (digit
// strings with a leading zero, or all of one length of four or more, as order numbers and
// barcodes are). The total shows as many decimals as the values do.
std::optional<report::TFormat> AmountFormat(const TColumnValues& values) {
  if (values.Table == nullptr || values.Column < 0) return std::nullopt;
  constexpr size_t ShortestCode = 4;
  size_t numbers = 0;
  size_t sameLength = 0;  // the length all digit strings so far share; 0 when they differ
  int decimals = 0;
  for (const std::vector<std::string>& row : values.Table->Rows) {
    const std::string_view value = trs::Trim(row[static_cast<size_t>(values.Column)]);
    if (value.empty()) continue;
    const std::optional<report::TDecimal> number = report::ParseDecimal(value);
    if (!number || (DigitsOnly(value) && value.size() > 1 && value.front() == '0')) return std::nullopt;
    sameLength = DigitsOnly(value) && (numbers == 0 || sameLength == value.size()) ? value.size() : 0;
    decimals = std::max(decimals, number->Scale);
    ++numbers;
  }
  if (numbers == 0 || (numbers > 1 && sameLength >= ShortestCode)) return std::nullopt;
  report::TFormat format;
  if (decimals > 0) format = {report::TFormatKind::Number, std::min(decimals, report::MaxDecimals)};
  return format;
}

// A caption for a field the page gave none: its name without the table.
std::string DefaultCaption(const std::string& field) {
  std::string table, name;
  return report::SplitFieldPath(field, table, name) ? name : field;
}

// The columns of the list: the page's data fields with its captions, else every field of
// the loaded main table.
std::vector<TListColumn> ListColumns(const TSetup& setup) {
  std::vector<std::string> fields = setup.DataFields;
  if (fields.empty() && !setup.Data.Tables.empty()) fields = setup.Data.Tables.front().Columns;
  std::vector<TListColumn> columns;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    TListColumn column;
    column.Field = fields[i];
    const bool captioned = i < setup.DisplayFields.size() && !setup.DisplayFields[i].empty();
    column.Caption = captioned ? setup.DisplayFields[i] : DefaultCaption(fields[i]);
    if (!NamesAPriceOrRate(column)) column.Total = AmountFormat(FindColumn(setup.Data, fields[i]));
    columns.push_back(std::move(column));
  }
  return columns;
}

constexpr double LineMm = 0.2;
constexpr double RowMm = 7;

report::TCell TextCell(std::string text) {
  report::TCell cell;
  cell.Text = std::move(text);
  return cell;
}

report::TCell Boxed(report::TCell cell) {
  cell.Borders = {LineMm, LineMm, LineMm, LineMm};
  return cell;
}

// A band of one full-width row holding `cell`.
report::TBand WideBand(report::TBandKind kind, double widthMm, double heightMm, report::TCell cell) {
  report::TBand band;
  band.Kind = kind;
  band.ColumnWidthsMm = {widthMm};
  cell.Column = 0;
  band.Rows.push_back({heightMm, {std::move(cell)}});
  return band;
}

using TSizedRow = std::pair<double, std::vector<report::TSizedCell>>;

// The captions, repeated at the top of every page.
report::TBand CaptionBand(const std::vector<TListColumn>& columns, double columnMm) {
  TSizedRow row{RowMm, {}};
  for (const TListColumn& column : columns) {
    report::TCell cell = Boxed(TextCell(column.Caption));
    cell.Font.Bold = true;
    cell.HAlign = report::THAlign::Center;
    cell.Wrap = true;
    cell.Background = 0xEEEEEE;
    row.second.push_back({columnMm, std::move(cell)});
  }
  report::TBand band;
  band.Kind = report::TBandKind::PageHeader;
  report::BuildGrid(band, {row});
  return band;
}

// One row per record; long values wrap and the row grows.
report::TBand DetailBand(const std::vector<TListColumn>& columns, double columnMm) {
  TSizedRow row{RowMm, {}};
  for (const TListColumn& column : columns) {
    report::TCell cell = Boxed(TextCell("[" + column.Field + "]"));
    cell.Wrap = true;
    row.second.push_back({columnMm, std::move(cell)});
  }
  report::TBand band;
  band.Kind = report::TBandKind::Detail;
  report::BuildGrid(band, {row});
  return band;
}

// Below the list: the totals of the amount columns (when there are any) and the number of
// records.
report::TBand SummaryBand(const std::vector<TListColumn>& columns, double columnMm, double widthMm) {
  std::vector<TSizedRow> rows;
  if (std::any_of(columns.begin(), columns.end(), [](const TListColumn& c) { return c.Total.has_value(); })) {
    TSizedRow totals{RowMm, {}};
    for (size_t i = 0; i < columns.size(); ++i) {
      report::TCell cell = Boxed(TextCell(i == 0 && !columns[i].Total ? "合计" : ""));
      if (columns[i].Total) {
        cell.Kind = report::TCellKind::Sum;
        cell.Text = columns[i].Field;
        cell.Format = *columns[i].Total;
      }
      totals.second.push_back({columnMm, std::move(cell)});
    }
    rows.push_back(std::move(totals));
  }
  const double labelMm = columns.size() > 1 ? columnMm : widthMm / 2;
  report::TCell count = TextCell("");
  count.Kind = report::TCellKind::Count;  // without a field: the main table's records
  count.HAlign = report::THAlign::Left;
  rows.push_back({RowMm, {{labelMm, TextCell("记录数")}, {widthMm - labelMm, std::move(count)}}});
  report::TBand band;
  band.Kind = report::TBandKind::Summary;
  report::BuildGrid(band, rows);
  return band;
}

// A title, the captions on every page, a row per record, the totals and the page numbers.
report::TTemplate PlainList(const std::string& name, const TSetup& setup, const reportengine::TReportSettings& settings) {
  report::TTemplate list;
  list.Name = report::TemplateFileName(name);
  list.Page = reportengine::PaperPage(settings.Paper);
  const double widthMm = list.Page.PrintedWidthMm() - list.Page.MarginsMm.Left - list.Page.MarginsMm.Right;
  const std::vector<TListColumn> columns = ListColumns(setup);
  for (const TListColumn& column : columns) {
    list.Bindings.DataFields.push_back(column.Field);
    list.Bindings.DisplayFields.push_back(column.Caption);
  }

  report::TSection section;
  report::TCell title = TextCell(report::TemplateBaseName(list.Name));
  title.Font.SizePt = 16;
  title.Font.Bold = true;
  title.HAlign = report::THAlign::Center;
  section.Bands.push_back(WideBand(report::TBandKind::Title, widthMm, 14, std::move(title)));
  if (!columns.empty()) {
    const double columnMm = widthMm / static_cast<double>(columns.size());
    section.Bands.push_back(CaptionBand(columns, columnMm));
    section.Bands.push_back(DetailBand(columns, columnMm));
    section.Bands.push_back(SummaryBand(columns, columnMm, widthMm));
  }
  report::TCell pages = TextCell("第 [#page] 页，共 [#pages] 页");
  pages.Font.SizePt = 9;
  pages.HAlign = report::THAlign::Center;
  section.Bands.push_back(WideBand(report::TBandKind::PageFooter, widthMm, RowMm, std::move(pages)));
  list.Sections.push_back(std::move(section));
  return list;
}

// --- Actions

// What an action works from: the named template and everything the page set up.
reportengine::TActionRequest RequestFor(const std::string& templateName) {
  reportengine::TActionRequest request;
  request.Engine = Engine;
  request.TemplateName = templateName;
  request.DataFolder = printkit::EngineDirectory() + "data/";
  trs::TLockGuard guard(SetupLock);
  request.Data = Setup.Data;
  request.Printer = QueueTarget(Setup.ChosenQueue);
  return request;
}

// Runs `prepare` then the action. The program never hears of an action's failure: it is
// shown in the engine's own box and answered as a negative code.
template <typename Prepare>
int32_t RunReportAction(reportengine::TReportAction action, Prepare prepare) {
  try {
    return reportengine::RunAction(action, prepare()).Code;
  } catch (const std::exception& error) {
    reportengine::ShowEngineError(Engine, error.what());
    return reportengine::ActionFailed;
  }
}

// PrintEx's second text: a queue's name, or options "copies=N;printer=X" (either left out).
struct TPrintChoice {
  std::string Queue;  // "" the chosen one
  int Copies = 1;
};

int CopiesOf(std::string_view text) {
  constexpr int MostCopies = 999;
  int copies = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), copies);
  if (error != std::errc() || end != text.data() + text.size() || copies < 1 || copies > MostCopies)
    throw report::TReportError("份数应为 1 到 " + std::to_string(MostCopies) + "，而不是 \"" + std::string(text) + "\"");
  return copies;
}

TPrintChoice ParsePrintChoice(std::string_view second) {
  TPrintChoice choice;
  if (second.find('=') == std::string_view::npos) {
    choice.Queue = trs::Trim(second);
    return choice;
  }
  size_t start = 0;
  for (size_t at = 0; at <= second.size(); ++at) {
    if (at < second.size() && second[at] != ';') continue;
    const std::string_view item = trs::Trim(second.substr(start, at - start));
    start = at + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const std::string key = trs::LowerAscii(trs::Trim(item.substr(0, equals)));
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : trs::Trim(item.substr(equals + 1));
    if (key == "copies") {
      choice.Copies = CopiesOf(value);
    } else if (key == "printer") {
      choice.Queue = value;
    } else {
      // Options of other engines' pages do no harm; they are only noted.
      printkit::Log(Engine, "PrintEx ignores the option \"" + std::string(item) + "\"");
    }
  }
  return choice;
}

// --- The printer object

// IUnknown's identity, the only interface besides IktPrinter itself (which has none).
constexpr GUID IUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class TPrinter final : public IktPrinter {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!(iid == IUnknownId)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++Count; }
  ULONG Release() override {
    const uint32_t count = --Count;
    if (count == 0) delete this;
    return count;
  }

  int32_t DesignReport(BSTR name) override {
    return RunReportAction(reportengine::TReportAction::Design, [&] {
      reportengine::TActionRequest request = RequestFor(Utf8Of(name));
      trs::TLockGuard guard(SetupLock);
      request.AllowPrint = Setup.DesignPrintVisible;
      return request;
    });
  }

  int32_t Preview(BSTR name) override {
    return RunReportAction(reportengine::TReportAction::Preview, [&] {
      reportengine::TActionRequest request = RequestFor(Utf8Of(name));
      trs::TLockGuard guard(SetupLock);
      request.AllowPrint = Setup.PreviewPrintVisible;
      return request;
    });
  }

  // To the chosen queue at once; without one, through the dialog where there is a display.
  int32_t Print(BSTR name) override {
    return RunReportAction(reportengine::TReportAction::Print, [&] {
      reportengine::TActionRequest request = RequestFor(Utf8Of(name));
      request.QuickPrint = !request.Printer.empty();
      return request;
    });
  }

  // Like Print, to the queue and in the copies that `second` names; the page's choice of
  // printer stays as it was.
  int32_t PrintEx(BSTR name, BSTR second) override {
    return RunReportAction(reportengine::TReportAction::Print, [&] {
      reportengine::TActionRequest request = RequestFor(Utf8Of(name));
      const TPrintChoice choice = ParsePrintChoice(Utf8Of(second));
      if (!choice.Queue.empty()) request.Printer = QueueTarget(choice.Queue);
      request.Copies = choice.Copies;
      request.QuickPrint = !request.Printer.empty();
      return request;
    });
  }

  void GetPrinterNames(BSTR* answer) override {
    std::string names;
    for (const std::string& queue : QueueNamesOrNone(reportengine::TReportSettings::Current().TimeLimit))
      names += (names.empty() ? "" : "\r\n") + queue;
    StoreAnswer(answer, names);
  }

  // VARIANT_TRUE when `name` is a queue of the CUPS server and is now the chosen one; 0
  // (the earlier choice kept) for any other name, also when the server cannot be asked.
  int16_t SetPrinter(BSTR name) override {
    const std::string queue = Utf8Of(name);
    if (queue.empty() || !QueueExists(queue)) {
      printkit::Log(Engine, "\"" + queue + "\" is no printer here; the chosen printer stays");
      return VARIANT_FALSE;
    }
    trs::TLockGuard guard(SetupLock);
    Setup.ChosenQueue = queue;
    return VARIANT_TRUE;
  }

  // The chosen queue, else the one prints go to without a choice ("" when that is no queue).
  // The first text is not needed to answer.
  void GetCurPrinter(BSTR, BSTR* answer) override {
    std::string queue;
    {
      trs::TLockGuard guard(SetupLock);
      queue = Setup.ChosenQueue;
    }
    if (queue.empty()) queue = DefaultQueue(reportengine::TReportSettings::Current());
    StoreAnswer(answer, queue);
  }

  int32_t Set_DataFields(BSTR fields) override {
    std::vector<std::string> list = SplitFieldList(Utf8Of(fields));
    trs::TLockGuard guard(SetupLock);
    Setup.DataFields = std::move(list);
    return 1;
  }

  int32_t Set_DisplayFields(BSTR fields) override {
    std::vector<std::string> list = SplitFieldList(Utf8Of(fields));
    trs::TLockGuard guard(SetupLock);
    Setup.DisplayFields = std::move(list);
    return 1;
  }

  // 1 when template `first` was made: a copy of template `second`, or the plain list of the
  // data fields when there is no such template; 0 when `first` exists already.
  int32_t CreateNewTemplate(BSTR first, BSTR second) override {
    const std::string name = Utf8Of(first);
    const std::string base = Utf8Of(second);
    if (trs::Trim(name).empty()) throw Failure("模板名称不能为空");
    const reportengine::TReportSettings settings = reportengine::TReportSettings::Current();
    const report::TTemplateStore store(settings.TemplatesFolder);
    // Held over the check and the save, so that of two pages creating one name only one
    // hears it was created.
    trs::TLockGuard guard(SetupLock);
    if (store.Exists(name)) return 0;
    report::TTemplate created;
    std::string origin;
    if (!trs::Trim(base).empty() && store.Exists(base)) {
      created = store.Load(base);
      created.Name = report::TemplateFileName(name);
      origin = "from \"" + base + "\"";
    } else {
      created = PlainList(name, Setup, settings);
      origin = "as a list of " + std::to_string(created.Bindings.DataFields.size()) + " fields";
    }
    store.Save(created);
    printkit::Log(Engine, "template \"" + created.Name + "\" created " + origin);
    return 1;
  }

  int16_t CheckTemplateExist(BSTR name) override {
    const std::string wanted = Utf8Of(name);
    if (trs::Trim(wanted).empty()) return VARIANT_FALSE;
    const report::TTemplateStore store(reportengine::TReportSettings::Current().TemplatesFolder);
    return store.Exists(wanted) ? VARIANT_TRUE : VARIANT_FALSE;
  }

  int32_t Set_PreviewPrintVisible(VARIANT_BOOL visible) override {
    trs::TLockGuard guard(SetupLock);
    Setup.PreviewPrintVisible = visible != VARIANT_FALSE;
    return 1;
  }

  int32_t Set_DesginPrintVisible(VARIANT_BOOL visible) override {
    trs::TLockGuard guard(SetupLock);
    Setup.DesignPrintVisible = visible != VARIANT_FALSE;
    return 1;
  }

  // The number of records loaded (all tables). Text that cannot be read is an error naming
  // its line and column, and leaves no data behind: a print after it must not show the
  // previous order's records.
  int32_t LoadDataFromJson(BSTR json) override {
    report::TReportData data;
    try {
      data = report::ReadDataText(Utf8Of(json));
    } catch (const std::exception& error) {
      {
        trs::TLockGuard guard(SetupLock);
        Setup.Data = report::TReportData();
      }
      throw Failure(std::string("数据无法读取，") + error.what());
    }
    const size_t records = data.RecordCount();
    trs::TLockGuard guard(SetupLock);
    Setup.Data = std::move(data);
    return static_cast<int32_t>(std::min<size_t>(records, INT32_MAX));
  }

 private:
  static bool QueueExists(const std::string& queue) {
    try {
      return printkit::CupsQueueExists(queue, reportengine::TReportSettings::Current().TimeLimit);
    } catch (const printkit::TPrintError& error) {
      printkit::Log(Engine, std::string("cannot ask for the printer: ") + error.what());
      return false;
    }
  }

  std::atomic<uint32_t> Count{1};
};

}  // namespace

TRS_EXPORT void GetIntf(IktPrinter** printer) noexcept {
  if (printer == nullptr) return;
  try {
    *printer = new TPrinter;
  } catch (...) {
    *printer = nullptr;
  }
}
static_assert(std::is_same_v<decltype(GetIntf), RptEngine::GetIntfFn>);
