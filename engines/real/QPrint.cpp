// QPrint.Dll: the report V10 engine. A page builds a template line by line (CreateReport,
// AddLine, AddCell, EndLine, MergeCell; CloseTemplate saves it in the templates folder),
// loads its data (JSON or delimited text) and runs an action on the template the driver
// opens by style. The program makes a new report object after every EndReport, so what a
// page sets (data, template, style, flags, an open batch) is engine-wide, under one lock
// that is never held while an action runs.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <QCoreApplication>

#include "BatchPrint.h"
#include "DataText.h"
#include "EngineExport.h"
#include "NarrowText.h"
#include "PrintLog.h"
#include "PrintSettings.h"
#include "ReportActions.h"
#include "ReportCounts.h"
#include "ReportError.h"
#include "ReportSettings.h"
#include "Template.h"
#include "TemplateStore.h"
#include "dataset/ClientDataSet.h"
#include "engineabi/QPrint.h"
#include "platform/Mutex.h"
#include "platform/Text.h"

namespace {

constexpr char Engine[] = "QPrint";
constexpr char VersionText[] = "QPrint 10.0 for Linux";

std::string Utf8Of(const ShortString& text) { return printkit::NarrowToUtf8(std::string(text.text, text.length)); }

// Narrow text cut at 255 bytes on a character boundary of the program's code page (UTF-8
// on Linux, where a character takes up to four bytes).
void WriteShortString(const std::string& utf8, ShortString& result) {
  std::string narrow = printkit::Utf8ToNarrow(utf8);
  narrow.resize(trs::NarrowCutLength(narrow, 255));
  result.length = static_cast<uint8_t>(narrow.size());
  narrow.copy(result.text, narrow.size());
}

// Reference counting for the five kinds of object; an object frees itself at 0.
template <typename Interface>
class TCounted : public Interface {
 public:
  TCounted() = default;
  virtual ~TCounted() = default;
  TCounted(const TCounted&) = delete;
  TCounted& operator=(const TCounted&) = delete;

  HRESULT QueryInterface(const GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++Count; }
  ULONG Release() override {
    const uint32_t left = --Count;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32_t> Count{1};
};

// A place the program never calls: called all the same, it fails, so a wrong slot shows.
[[noreturn]] void Placeholder(const char* name) {
  throw std::logic_error(std::string("QPrint: ") + name + " is not an operation of this engine");
}
#define TRS_PLACEHOLDER(name) \
  void name() override { Placeholder(#name); }

// Guards every object's state and the engine's: requests and dialog workers call at once.
trs::TMutex StateLock;

// --- Template building

// A cell as its setters describe it; made into a report cell when its line ends.
class TCell final : public TCounted<IzrCellIntf> {
 public:
  struct TValues {
    std::string Text;
    std::map<int, int32_t> Setters;  // by place
    std::optional<report::TFont> Font;
  };

  TValues Values() const TRS_REQUIRES(StateLock) { return State; }

  TRS_PLACEHOLDER(zrCell_Place1)
  TRS_PLACEHOLDER(zrCell_Place2)
  void SetText(const ShortString& text) override {
    trs::TLockGuard guard(StateLock);
    State.Text = Utf8Of(text);
  }
  TRS_PLACEHOLDER(zrCell_Place4)
  void SetByte5(uint8_t value) override { Set(5, value); }
  TRS_PLACEHOLDER(zrCell_Place6)
  void SetInteger7(int32_t value) override { Set(7, value); }
  TRS_PLACEHOLDER(zrCell_Place8)
  void SetInteger9(int32_t value) override { Set(9, value); }
  TRS_PLACEHOLDER(zrCell_Place10)
  void SetByte11(uint8_t value) override { Set(11, value); }
  TRS_PLACEHOLDER(zrCell_Place12)
  void SetInteger13(int32_t value) override { Set(13, value); }
  TRS_PLACEHOLDER(zrCell_Place14)
  void SetByte15(uint8_t value) override { Set(15, value); }
  TRS_PLACEHOLDER(zrCell_Place16)
  void SetInteger17(int32_t value) override { Set(17, value); }
  TRS_PLACEHOLDER(zrCell_Place18)
  void SetByte19(uint8_t value) override { Set(19, value); }
  TRS_PLACEHOLDER(zrCell_Place20)
  void SetInteger21(int32_t value) override { Set(21, value); }
  TRS_PLACEHOLDER(zrCell_Place22)
  void SetByte23(uint8_t value) override { Set(23, value); }
  TRS_PLACEHOLDER(zrCell_Place24)
  void SetInteger25(int32_t value) override { Set(25, value); }
  TRS_PLACEHOLDER(zrCell_Place26)
  void SetInteger27(int32_t value) override { Set(27, value); }
  TRS_PLACEHOLDER(zrCell_Place28)
  void SetInteger29(int32_t value) override { Set(29, value); }
  TRS_PLACEHOLDER(zrCell_Place30)
  void SetInteger31(int32_t value) override { Set(31, value); }
  TRS_PLACEHOLDER(zrCell_Place32)
  TRS_PLACEHOLDER(zrCell_Place33)
  void SetFont(const ShortString& name, int32_t size, uint8_t bold, uint8_t italic, uint8_t underline,
               uint8_t strikeOut) override {
    report::TFont font;
    if (name.length > 0) font.Family = Utf8Of(name);
    if (size > 0) font.SizePt = size;
    font.Bold = bold != 0;
    font.Italic = italic != 0;
    font.Underline = underline != 0;
    font.StrikeOut = strikeOut != 0;
    trs::TLockGuard guard(StateLock);
    State.Font = font;
  }
  TRS_PLACEHOLDER(zrCell_Place35)

 private:
  void Set(int place, int32_t value) {
    trs::TLockGuard guard(StateLock);
    State.Setters[place] = value;
  }

  TValues State TRS_GUARDED_BY(StateLock);
};

// The setters' places of the page's addcell items 1 to 14, in item order.
constexpr int PlaceOfItem[15] = {0, 9, 7, 19, 21, 11, 13, 15, 17, 23, 25, 5, 27, 29, 31};

// A border width as the page gives it, in screen pixels (96 to the inch); a border turned on
// without a width is a thin line.
double BorderMm(bool on, int32_t width) {
  if (!on) return 0;
  return width > 0 ? width * 25.4 / 96.0 : 0.2;
}

report::TSizedCell ReportCellOf(const TCell::TValues& values) {
  const auto item = [&values](int number) {
    const auto found = values.Setters.find(PlaceOfItem[number]);
    return found == values.Setters.end() ? 0 : found->second;
  };
  report::TSizedCell sized;
  report::TCell& cell = sized.Cell;
  cell.Text = values.Text;
  const int span = std::max(1, item(2));
  sized.WidthMm = item(1) > 0 ? item(1) : 20.0 * span;
  cell.Borders = {BorderMm(item(3) != 0, item(4)), BorderMm(item(5) != 0, item(6)), BorderMm(item(7) != 0, item(8)),
                  BorderMm(item(9) != 0, item(10))};
  switch (item(11)) {
    case 1: cell.HAlign = report::THAlign::Center; break;
    case 2: cell.HAlign = report::THAlign::Right; break;
    default: cell.HAlign = report::THAlign::Left; break;
  }
  // Colours come as 0xBBGGRR.
  const auto rgb = [](int32_t bgr) {
    const auto value = static_cast<uint32_t>(bgr);
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
  };
  cell.Colour = rgb(item(12));
  if (values.Setters.count(PlaceOfItem[13]) != 0 && item(13) != -1) cell.Background = rgb(item(13));
  switch (item(14)) {
    case 1: cell.Format = {report::TFormatKind::Number, 2}; break;
    case 2: cell.Format = {report::TFormatKind::Money, 2}; break;
    case 3: cell.Format = {report::TFormatKind::Percent, 2}; break;
    case 4: cell.Format = {report::TFormatKind::Date, 0}; break;
    default: break;
  }
  if (values.Font) cell.Font = *values.Font;
  cell.Wrap = true;
  return sized;
}

class TLine final : public TCounted<IzrLineIntf> {
 public:
  ~TLine() override {
    for (TCell* cell : Cells) cell->Release();
  }

  // The row: its height in mm and its cells with their widths.
  std::pair<double, std::vector<report::TSizedCell>> Row() const TRS_REQUIRES(StateLock) {
    std::vector<report::TSizedCell> cells;
    for (const TCell* cell : Cells) cells.push_back(ReportCellOf(cell->Values()));
    return {Height > 0 ? Height : 6.0, std::move(cells)};
  }

  TRS_PLACEHOLDER(zrLine_Place1)
  TRS_PLACEHOLDER(zrLine_Place2)
  TRS_PLACEHOLDER(zrLine_Place3)
  void SetHeight(int32_t height) override {
    trs::TLockGuard guard(StateLock);
    Height = height;
  }
  TRS_PLACEHOLDER(zrLine_Place5)
  TRS_PLACEHOLDER(zrLine_Place6)
  void AddCell(IzrCellIntf** result) override { *result = new TCell; }
  void InsertCell(IzrCellIntf* cell) override {
    if (cell == nullptr) throw std::invalid_argument("InsertCell: no cell");
    cell->AddRef();
    trs::TLockGuard guard(StateLock);
    Cells.push_back(static_cast<TCell*>(cell));
  }
  TRS_PLACEHOLDER(zrLine_Place9)
  TRS_PLACEHOLDER(zrLine_Place10)
  TRS_PLACEHOLDER(zrLine_Place11)

 private:
  int32_t Height TRS_GUARDED_BY(StateLock) = 0;
  std::vector<TCell*> Cells TRS_GUARDED_BY(StateLock);  // one reference each
};

// --- The batch

// An open batch and the one thread it is painted on. The batch is one PDF document, open
// from its first report until it is sent, and Qt's fonts (their FreeType faces) belong to
// the thread that first drew with them and are freed when that thread ends. Each action
// runs on a worker that ends with it, so the reports of a batch, its sending and its end are
// all done here, on a thread that outlives them.
class TOpenBatch {
 public:
  explicit TOpenBatch(const std::string& title) : Thread([this] { Serve(); }) {
    try {
      RunOnThread([this, &title] { Batch = std::make_unique<reportengine::TBatchPrint>(title); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~TOpenBatch() {
    RunOnThread([this] { Batch.reset(); });
    Stop();
  }
  TOpenBatch(const TOpenBatch&) = delete;
  TOpenBatch& operator=(const TOpenBatch&) = delete;

  // Runs `work` with the batch on the batch's thread and waits for it; what it throws is
  // thrown here.
  void Run(const std::function<void(reportengine::TBatchPrint&)>& work) {
    RunOnThread([this, &work] { work(*Batch); });
  }

 private:
  void RunOnThread(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    {
      trs::TLockGuard guard(Lock);
      Tasks.push_back(std::move(task));
    }
    Changed.NotifyAll();
    done.get();
  }

  void Serve() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        trs::TLockGuard guard(Lock);
        Changed.Wait(Lock, [this]() TRS_REQUIRES(Lock) { return Stopping || !Tasks.empty(); });
        if (Tasks.empty()) return;
        task = std::move(Tasks.front());
        Tasks.pop_front();
      }
      task();
    }
  }

  void Stop() {
    {
      trs::TLockGuard guard(Lock);
      Stopping = true;
    }
    Changed.NotifyAll();
    Thread.join();
  }

  std::unique_ptr<reportengine::TBatchPrint> Batch;  // used on the thread only
  trs::TMutex Lock;
  trs::TConditionVariable Changed;
  std::deque<std::packaged_task<void()>> Tasks TRS_GUARDED_BY(Lock);
  bool Stopping TRS_GUARDED_BY(Lock) = false;
  std::thread Thread;  // last: starts when the rest is ready
};

// --- The engine's state

struct TEngineState {
  report::TReportData Data;
  std::string TemplateName;  // the template the page works on, ".rwx" included
  int32_t StyleIndex = -1;   // -1: none chosen, the template goes by name
  std::string DataFolder;    // the staged tables; "" the product's data/ folder
  bool AllowPrint = true;
  bool AllowExport = true;
  bool AllowPreviewEdit = true;
  bool NewDesignForm = false;
  int32_t LastResult = 0;
  std::shared_ptr<TOpenBatch> Batch;
};

TEngineState& State() TRS_REQUIRES(StateLock) {
  static TEngineState state;
  return state;
}

// Held while an action prints into the open batch, and while the batch is sent.
trs::TMutex BatchLock;

// Drops an open batch unsent (the program is ending).
void DropOpenBatch() {
  std::shared_ptr<TOpenBatch> dropped;
  {
    trs::TLockGuard guard(StateLock);
    dropped = std::move(State().Batch);
  }
  if (dropped) printkit::Log(Engine, "a batch still open when the program ended was not sent");
}

report::TTemplateStore Store() { return report::TTemplateStore(reportengine::TReportSettings::Current().TemplatesFolder); }

class TTemplate final : public TCounted<IzrTemplateIntf> {
 public:
  ~TTemplate() override {
    for (TLine* line : Lines) line->Release();
  }

  // The template as the page built it: the saved one (or a new one) with the built lines
  // as its detail, the margins set and the merges done.
  report::TTemplate Built() const TRS_REQUIRES(StateLock) {
    const report::TTemplateStore store = Store();
    report::TTemplate result;
    if (!FileName.empty() && store.Exists(FileName)) {
      result = store.Load(FileName);
    } else {
      result.Page = reportengine::PaperPage(reportengine::TReportSettings::Current().Paper);
      result.Name = report::TemplateFileName(FileName.empty() ? "新报表" : FileName);
    }
    report::TMargins& margins = result.Page.MarginsMm;
    for (const auto& [place, value] : Margins) {
      if (place == 11) margins.Left = value;
      if (place == 7) margins.Top = value;
      if (place == 9) margins.Right = value;
      if (place == 13) margins.Bottom = value;
    }
    if (Lines.empty()) return result;
    if (result.Sections.empty()) result.Sections.emplace_back();
    std::vector<report::TBand>& bands = result.Sections.front().Bands;
    // By index: an erase moves the end, and an iterator kept from before it is invalid.
    size_t place = bands.size();
    if (Option == 1) {
      // The built lines replace the detail body, where it was.
      for (size_t band = 0; band < bands.size();) {
        if (bands[band].Kind != report::TBandKind::Detail) {
          ++band;
          continue;
        }
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(band));
        place = std::min(place, band);
      }
    }
    if (place == bands.size())
      place = static_cast<size_t>(std::find_if(bands.begin(), bands.end(), [](const report::TBand& band) {
                                    return band.Kind == report::TBandKind::Summary ||
                                           band.Kind == report::TBandKind::PageFooter;
                                  }) -
                                  bands.begin());
    bands.insert(bands.begin() + static_cast<std::ptrdiff_t>(place), BuiltBand());
    return result;
  }

  // IzrModelIntf
  TRS_PLACEHOLDER(zrModel_Place1)
  TRS_PLACEHOLDER(zrModel_Place2)
  void SetCreateOption(int32_t option) override {
    trs::TLockGuard guard(StateLock);
    Option = option;
  }
  TRS_PLACEHOLDER(zrModel_Place4)
  TRS_PLACEHOLDER(zrModel_Place5)
  TRS_PLACEHOLDER(zrModel_Place6)
  void SetMargin7(int32_t value) override { SetMargin(7, value); }
  TRS_PLACEHOLDER(zrModel_Place8)
  void SetMargin9(int32_t value) override { SetMargin(9, value); }
  TRS_PLACEHOLDER(zrModel_Place10)
  void SetMargin11(int32_t value) override { SetMargin(11, value); }
  TRS_PLACEHOLDER(zrModel_Place12)
  void SetMargin13(int32_t value) override { SetMargin(13, value); }
  TRS_PLACEHOLDER(zrModel_Place14)
  TRS_PLACEHOLDER(zrModel_Place15)
  void AddLine(IzrLineIntf** result) override { *result = new TLine; }
  void EndLine(IzrLineIntf* line) override {
    if (line == nullptr) throw std::invalid_argument("EndLine: no line");
    line->AddRef();
    trs::TLockGuard guard(StateLock);
    Lines.push_back(static_cast<TLine*>(line));
  }
  TRS_PLACEHOLDER(zrModel_Place18)
  uint8_t MergeCell(int32_t r1, int32_t c1, int32_t r2, int32_t c2) override {
    trs::TLockGuard guard(StateLock);
    // Tried on the grid as built so far; kept only when it holds.
    report::TBand band = BuiltBand();
    if (!band.Merge(r1, c1, r2, c2)) return 0;
    Merges.push_back({r1, c1, r2, c2});
    return 1;
  }
  TRS_PLACEHOLDER(zrModel_Place20)
  TRS_PLACEHOLDER(zrModel_Place21)
  TRS_PLACEHOLDER(zrModel_Place22)

  // IzrTemplateIntf
  void LoadFromFile(const ShortString& fileName) override {
    const std::string name = report::TemplateFileName(Utf8Of(fileName));
    trs::TLockGuard guard(StateLock);
    FileName = name;
    State().TemplateName = name;
  }
  TRS_PLACEHOLDER(zrTemplate_Place2)
  TRS_PLACEHOLDER(zrTemplate_Place3)
  TRS_PLACEHOLDER(zrTemplate_Place4)
  TRS_PLACEHOLDER(zrTemplate_Place5)
  TRS_PLACEHOLDER(zrTemplate_Place6)
  TRS_PLACEHOLDER(zrTemplate_Place7)
  TRS_PLACEHOLDER(zrTemplate_Place8)
  TRS_PLACEHOLDER(zrTemplate_Place9)
  TRS_PLACEHOLDER(zrTemplate_Place10)
  TRS_PLACEHOLDER(zrTemplate_Place11)
  TRS_PLACEHOLDER(zrTemplate_Place12)
  TRS_PLACEHOLDER(zrTemplate_Place13)
  TRS_PLACEHOLDER(zrTemplate_Place14)
  TRS_PLACEHOLDER(zrTemplate_Place15)
  TRS_PLACEHOLDER(zrTemplate_Place16)
  TRS_PLACEHOLDER(zrTemplate_Place17)
  TRS_PLACEHOLDER(zrTemplate_Place18)
  TRS_PLACEHOLDER(zrTemplate_Place19)

 private:
  report::TBand BuiltBand() const TRS_REQUIRES(StateLock) {
    std::vector<std::pair<double, std::vector<report::TSizedCell>>> rows;
    for (const TLine* line : Lines) rows.push_back(line->Row());
    report::TBand band;
    band.Kind = report::TBandKind::Detail;
    report::BuildGrid(band, rows);
    for (const auto& merge : Merges) band.Merge(merge[0], merge[1], merge[2], merge[3]);
    return band;
  }

  void SetMargin(int place, int32_t value) {
    trs::TLockGuard guard(StateLock);
    Margins[place] = value;
  }

  std::string FileName TRS_GUARDED_BY(StateLock);
  int32_t Option TRS_GUARDED_BY(StateLock) = 0;
  std::map<int, int32_t> Margins TRS_GUARDED_BY(StateLock);
  std::vector<TLine*> Lines TRS_GUARDED_BY(StateLock);  // the ended lines, one reference each
  std::vector<std::array<int32_t, 4>> Merges TRS_GUARDED_BY(StateLock);
};

// --- The report

// The main table as a packet whose first record holds the style number and name: taken from
// the data when they are there, else the engine's style index and template name.
std::string MainDataPacket(const report::TReportData& data, int32_t style, const std::string& templateName) {
  const std::string numberField = "样式编号", nameField = "样式名称";
  const report::TTable* main = data.Tables.empty() ? nullptr : &data.Tables.front();
  trs::TClientDataSet table;
  std::vector<std::string> columns;
  if (main != nullptr) columns = main->Columns;
  const bool hasNumber = main != nullptr && main->ColumnIndex(numberField) >= 0;
  const bool hasName = main != nullptr && main->ColumnIndex(nameField) >= 0;
  if (!hasNumber) columns.push_back(numberField);
  if (!hasName) columns.push_back(nameField);
  for (const std::string& column : columns) {
    if (column == numberField && !hasNumber) {
      table.AddFieldDef(printkit::Utf8ToNarrow(column), trs::TFieldType::ftInteger, 0);
      continue;
    }
    size_t width = 1;
    if (main != nullptr)
      if (const int index = main->ColumnIndex(column); index >= 0)
        for (const auto& row : main->Rows) width = std::max(width, printkit::Utf8ToNarrow(row[static_cast<size_t>(index)]).size());
    if (column == nameField && !hasName) width = std::max<size_t>(width, printkit::Utf8ToNarrow(templateName).size());
    table.AddFieldDef(printkit::Utf8ToNarrow(column), trs::TFieldType::ftString,
                      static_cast<int>(std::min<size_t>(width, static_cast<size_t>(trs::MaxTextFieldSize))));
  }
  table.CreateDataSet();
  const size_t records = main != nullptr && !main->Rows.empty() ? main->Rows.size() : 1;
  for (size_t record = 0; record < records; ++record) {
    table.Append();
    for (size_t field = 0; field < columns.size(); ++field) {
      const std::string& column = columns[field];
      const int index = main != nullptr ? main->ColumnIndex(column) : -1;
      if (index >= 0 && record < main->Rows.size()) {
        table.SetFieldText(static_cast<int>(field), printkit::Utf8ToNarrow(main->Rows[record][static_cast<size_t>(index)]));
      } else if (column == numberField) {
        table.SetFieldInteger(static_cast<int>(field), style);
      } else if (column == nameField) {
        table.SetFieldText(static_cast<int>(field), printkit::Utf8ToNarrow(templateName));
      }
    }
    table.Post();
  }
  return table.Data();
}

class TReport final : public TCounted<IzrReport> {
 public:
  TRS_PLACEHOLDER(zrReport_Place1)
  TRS_PLACEHOLDER(zrReport_Place2)
  TRS_PLACEHOLDER(zrReport_Place3)
  void GetTemplateName(ShortString& result) override {
    trs::TLockGuard guard(StateLock);
    WriteShortString(State().TemplateName, result);
  }
  void SetTemplateName(const ShortString& name) override {
    const std::string text = Utf8Of(name);
    trs::TLockGuard guard(StateLock);
    State().TemplateName = text.empty() ? text : report::TemplateFileName(text);
  }
  void GetMainData(VARIANT& result) override {
    std::string packet;
    {
      trs::TLockGuard guard(StateLock);
      const TEngineState& state = State();
      packet = MainDataPacket(state.Data, state.Data.Empty() ? -1 : state.StyleIndex,
                              report::TemplateBaseName(state.TemplateName));
    }
    SAFEARRAY* array = SafeArrayCreateByteVector(static_cast<uint32_t>(packet.size()));
    if (array == nullptr) throw std::bad_alloc();
    packet.copy(static_cast<char*>(array->pvData), packet.size());
    result.vt = VT_ARRAY | VT_UI1;
    result.parray = array;
  }
  TRS_PLACEHOLDER(zrReport_Place7)
  TRS_PLACEHOLDER(zrReport_Place8)
  TRS_PLACEHOLDER(zrReport_Place9)
  TRS_PLACEHOLDER(zrReport_Place10)
  TRS_PLACEHOLDER(zrReport_Place11)
  TRS_PLACEHOLDER(zrReport_Place12)
  TRS_PLACEHOLDER(zrReport_Place13)
  TRS_PLACEHOLDER(zrReport_Place14)
  TRS_PLACEHOLDER(zrReport_Place15)
  TRS_PLACEHOLDER(zrReport_Place16)
  int32_t GetLastResult() override {
    trs::TLockGuard guard(StateLock);
    return State().LastResult;
  }
  TRS_PLACEHOLDER(zrReport_Place18)
  TRS_PLACEHOLDER(zrReport_Place19)
  void Print() override { Act(reportengine::TReportAction::Print); }
  void Preview() override { Act(reportengine::TReportAction::Preview); }
  void Design() override { Act(reportengine::TReportAction::Design); }
  void Execute() override { Act(reportengine::TReportAction::Execute); }
  TRS_PLACEHOLDER(zrReport_Place24)
  void GetVersionInfo(ShortString& result) override { WriteShortString(VersionText, result); }
  int32_t GetStyleIndex() override {
    trs::TLockGuard guard(StateLock);
    return State().StyleIndex;
  }
  void SetStyleIndex(int32_t index) override {
    trs::TLockGuard guard(StateLock);
    State().StyleIndex = index;
  }
  const char* ReadStyleNames() override {
    const std::string names =
        report::TStyleRegistry::Load(reportengine::TReportSettings::Current().TemplatesFolder).Names();
    StyleNames = printkit::Utf8ToNarrow(names);
    return StyleNames.c_str();
  }
  void NewTemplate(IzrTemplateIntf** result) override { *result = new TTemplate; }
  void CloseTemplate(IzrTemplateIntf* built) override {
    if (built == nullptr) return;
    report::TTemplate result;
    {
      trs::TLockGuard guard(StateLock);
      result = static_cast<TTemplate*>(built)->Built();
    }
    Store().Save(result);
  }
  void BeginAction() override {
    trs::TLockGuard guard(StateLock);
    State().LastResult = 0;
  }
  void OpenTemplate() override {}
  void GetStyleFileName(int32_t style, ShortString& result) override {
    WriteShortString(report::TStyleRegistry::Load(reportengine::TReportSettings::Current().TemplatesFolder).FileName(style),
                     result);
  }
  void ExportData() override { Act(reportengine::TReportAction::Export); }
  TRS_PLACEHOLDER(zrReport_Place35)
  TRS_PLACEHOLDER(zrReport_Place36)
  TRS_PLACEHOLDER(zrReport_Place37)
  TRS_PLACEHOLDER(zrReport_Place38)
  TRS_PLACEHOLDER(zrReport_Place39)
  TRS_PLACEHOLDER(zrReport_Place40)
  TRS_PLACEHOLDER(zrReport_Place41)
  TRS_PLACEHOLDER(zrReport_Place42)
  TRS_PLACEHOLDER(zrReport_Place43)
  TRS_PLACEHOLDER(zrReport_Place44)
  TRS_PLACEHOLDER(zrReport_Place45)
  TRS_PLACEHOLDER(zrReport_Place46)
  void LoadData(const VARIANT& data, int32_t, int32_t) override {
    const std::u16string_view text = data.vt == VT_BSTR ? BStrView(data.bstrVal) : std::u16string_view();
    // Malformed text throws with its line and column (the page gets -1, the log the
    // message) and leaves no data behind: a print after it must not show the previous
    // order's records.
    report::TReportData loaded;
    try {
      loaded = report::ReadDataText(trs::EncodeUtf8Result(text));
    } catch (...) {
      trs::TLockGuard guard(StateLock);
      State().Data = report::TReportData();
      throw;
    }
    trs::TLockGuard guard(StateLock);
    State().Data = std::move(loaded);
  }
  TRS_PLACEHOLDER(zrReport_Place48)
  void SetDataDirName(const ShortString& name) override {
    std::string folder = Utf8Of(name);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    trs::TLockGuard guard(StateLock);
    State().DataFolder = folder;
  }
  TRS_PLACEHOLDER(zrReport_Place50)
  int32_t GetPrintTimes() override { return reportengine::ReportCounts().PrintTimes(CurrentTemplate()); }
  int32_t GetExportTimes() override { return reportengine::ReportCounts().ExportTimes(CurrentTemplate()); }
  void SetPrintTimesLimit(int32_t limit) override {
    reportengine::ReportCounts().SetPrintTimesLimit(CurrentTemplate(), limit);
  }
  uint8_t BeginBatchPrint() override {
    trs::TLockGuard batch(BatchLock);
    {
      trs::TLockGuard guard(StateLock);
      if (State().Batch) return 1;
    }
    auto opened = std::make_shared<TOpenBatch>("批量打印");
    // A batch still open when the program ends is dropped while its Qt application is
    // there: its thread's fonts are Qt's to free, which it can do only then.
    static std::once_flag dropAtExit;
    std::call_once(dropAtExit, [] { qAddPostRoutine(&DropOpenBatch); });
    trs::TLockGuard guard(StateLock);
    State().Batch = std::move(opened);
    return 1;
  }
  void EndBatchPrint() override {
    trs::TLockGuard batch(BatchLock);
    std::shared_ptr<TOpenBatch> ended;
    {
      trs::TLockGuard guard(StateLock);
      ended = std::move(State().Batch);
    }
    if (!ended) return;
    const reportengine::TReportSettings settings = reportengine::TReportSettings::Current();
    std::string where;
    int reports = 0, pages = 0;
    try {
      ended->Run([&](reportengine::TBatchPrint& print) {
        where = print.Send(reportengine::DefaultTarget(settings.Target, settings.TimeLimit), 1, settings.TimeLimit);
        reports = print.Reports();
        pages = print.Pages();
      });
    } catch (const std::exception& error) {
      // The page only gets -1: the reason is in the log.
      printkit::Log(Engine, std::string("the batch was not sent: ") + error.what());
      throw;
    }
    if (!where.empty())
      printkit::Log(Engine, "sent the batch of " + std::to_string(reports) + " reports (" + std::to_string(pages) +
                                " pages): " + where);
  }
  void SetAllowExport(uint8_t allow) override {
    trs::TLockGuard guard(StateLock);
    State().AllowExport = allow != 0;
  }
  TRS_PLACEHOLDER(zrReport_Place57)
  void PrintWithoutDialog() override { Act(reportengine::TReportAction::PrintWithoutDialog); }
  TRS_PLACEHOLDER(zrReport_Place59)
  void SetAllowPrint(uint8_t allow) override {
    trs::TLockGuard guard(StateLock);
    State().AllowPrint = allow != 0;
  }
  TRS_PLACEHOLDER(zrReport_Place61)
  void SetAllowPreviewEdit(uint8_t allow) override {
    trs::TLockGuard guard(StateLock);
    State().AllowPreviewEdit = allow != 0;
  }
  TRS_PLACEHOLDER(zrReport_Place63)
  TRS_PLACEHOLDER(zrReport_Place64)
  TRS_PLACEHOLDER(zrReport_Place65)
  void SetDefaultUseNewDesignForm(uint8_t use) override {
    trs::TLockGuard guard(StateLock);
    State().NewDesignForm = use != 0;
  }
  void PrepareAction(uint8_t) override {}
  int16_t GetIsBatchPrinting() override {
    trs::TLockGuard guard(StateLock);
    return State().Batch ? 1 : 0;
  }
  TRS_PLACEHOLDER(zrReport_Place69)

 private:
  static std::string CurrentTemplate() {
    trs::TLockGuard guard(StateLock);
    return State().TemplateName;
  }

  // Runs an action on the engine's state as it is now; the result is GetLastResult's.
  static void Act(reportengine::TReportAction action) {
    reportengine::TActionRequest request;
    std::shared_ptr<TOpenBatch> batch;
    {
      trs::TLockGuard guard(StateLock);
      const TEngineState& state = State();
      request.Engine = Engine;
      request.TemplateName = state.TemplateName;
      // The style index numbers the registry's styles, which the driver has turned into the
      // template's file already; it is no index into the template's own variants.
      request.Style = -1;
      request.Data = state.Data;
      request.DataFolder = state.DataFolder.empty() ? printkit::EngineDirectory() + "data/" : state.DataFolder;
      request.AllowPrint = state.AllowPrint;
      request.AllowExport = state.AllowExport;
      batch = state.Batch;
    }
    reportengine::TActionResult result;
    if (batch) {
      trs::TLockGuard guard(BatchLock);
      batch->Run([&](reportengine::TBatchPrint& print) {
        request.Batch = &print;
        result = reportengine::RunAction(action, request);
      });
    } else {
      result = reportengine::RunAction(action, request);
    }
    trs::TLockGuard guard(StateLock);
    State().LastResult = result.Code;
  }

  // What ReadStyleNames answered last: valid until the next call on this report.
  std::string StyleNames;
};

}  // namespace

TRS_EXPORT void CreateReport(IzrReport** report) noexcept {
  try {
    if (report != nullptr) *report = new TReport;
  } catch (...) {
    // An export never throws: without memory the caller gets no report.
  }
}
static_assert(std::is_same_v<decltype(CreateReport), QPrint::CreateReportFn>);
