// The report host control (QuillHost.ocx) beside the real program, headless, driven as a V11
// page drives it: a template built piece by piece with the page's commands, data in the
// request body, and what the actions made read back (pdftotext for PDFs, the raw port of a
// private CUPS queue for a print). Exports to XLSX, which the page's export command never
// asks for, are checked on the control loaded in this process.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReportEngineHome.h"
#include "engineabi/QuillHost.h"
#include "engines/RealEngine.h"
#include "platform/Text.h"

namespace trs::test {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char V11[] = "ReportV11";
constexpr char BadIndex[] = "The parameter is incorrect.";

// One order and its two lines, related by the order number.
const char OrderJson[] = R"({"tables": {
  "主表": [{"单号": "A1", "客户": "张三", "日期": "2024-05-01"}],
  "明细": [{"单号": "A1", "品名": "绿茶", "数量": "2", "金额": "7.00"},
           {"单号": "A1", "品名": "面包", "数量": "5", "金额": "12.50"}]},
  "relations": [["主表.单号", "明细.单号"]]})";

// A page's commands and the answers they get.
using TSteps = std::vector<std::pair<std::string, std::string>>;

// The order template as a page builds it: a title row and a row of the order's fields over
// the expanded lines (title, captions, lines, totals), the amount as money.
const TSteps OrderTemplate = {
    {"CreateTemplate:销售单,0", "-1"},
    {"AddTemplatePage", "0"},
    {"AddTemplateTable:0", "0"},
    {"AddTemplateTableRow:0,0", "0"},
    {"AddTemplateTableCell:0,0,0,销售单 [单号],190,0", "0"},
    {"SetTemplateTableCellTextAlign:0,0,0,0,1,1", "-1"},
    {"SetTemplateTableCellFont:0,0,0,0,WenQuanYi Zen Hei,16,1,0,0", "-1"},
    {"SetTemplateTableRowHeight:0,0,0,12", "-1"},
    {"AddTemplateTableRow:0,0", "1"},
    {"AddTemplateTableCell:0,0,1,客户：[客户],95,0", "0"},
    {"AddTemplateTableCell:0,0,1,日期：[日期],95,0", "1"},
    {"AddTemplateTable:0", "1"},
    {"ExpandTemplateTableRow:0,1,明细,品名,数量,金额,1,1,1", "-1"},
    // Rows of the expanded table: 0 title, 1 captions, 2 lines, 3 totals.
    {"SetTemplateTableCellFieldFormat:0,1,2,2,2,2", "-1"},
    {"SaveTemplate", "-1"},
};

// The program with the host control beside it, in a home of its own.
struct TV11Program {
  explicit TV11Program(const std::string& reports = "", const std::string& cupsServer = "")
      : Home(reports, cupsServer), Program(ShippedWithReportEngine({"QuillHost.ocx"}), Home.Environment()) {}

  THttpAnswer Call(const std::string& method) { return Program.Call(V11, method); }
  void Run(const TSteps& steps) {
    for (const auto& [method, answer] : steps) EXPECT_EQ(Program.Ok(V11, method), answer) << method << "\n" << Log();
  }
  THttpAnswer Load(const std::string& data) { return Program.Post(V11, "LoadDataFromQuill3", data); }
  void Set(const std::string& property) {
    const std::string query = std::string("type=") + V11 + "&Set=" + UrlEncode(property);
    const THttpAnswer answer = AnswerOf(Get(Program.Program.Port(), query));
    EXPECT_EQ(answer.Status, 200) << property << ": " << answer.Body;
  }
  std::string Property(const std::string& name) { return Program.Ok(V11, "", name); }

  // Runs a window action (answered at once) and waits until it has ended.
  void Act(const std::string& method) {
    const THttpAnswer started = Call(method);
    ASSERT_EQ(started.Status, 200) << method << ": " << started.Body;
    WaitForEnd(method);
  }
  void WaitForEnd(const std::string& method) {
    for (int polls = 0; Property("EndShowDialog") != "1"; ++polls) {
      ASSERT_LT(polls, 1200) << method << " did not end: " << Log();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string Log() const { return Program.Program.ErrorOutput(); }

  TReportHome Home;
  TProgramWithEngines Program;
};


TEST(ReportV11EngineTest, TemplateBuiltByThePagePrintsWithoutDialogAsAPdfOfItsData) {
  TV11Program v11;
  ASSERT_EQ(v11.Load(OrderJson).Body, "3");
  v11.Run(OrderTemplate);
  EXPECT_TRUE(fs::exists(v11.Home.Templates() / "销售单.rwx"));
  v11.Act("PrintWithoutDialog");

  EXPECT_THAT(Lines(v11.Home.OnlyPrintoutText()),
              ElementsAre("销售单 A1", "客户：张三 日期：2024-05-01", "明细", "品名 数量 金额", "绿茶 2 ¥7.00",
                          "面包 5 ¥12.50", "合计 7 ¥19.50"))
      << v11.Log();
  EXPECT_EQ(v11.Property("PrintTimes"), "1");
  EXPECT_THAT(v11.Log(), HasSubstr("printed \"销售单\""));
}

// Without a display every action ends as the report's PDF; Print skips the dialog it has
// no display for, and Execute does the template's default action, the preview.
TEST(ReportV11EngineTest, EveryActionWithoutADisplayWritesTheReportsPdf) {
  TV11Program v11;
  ASSERT_EQ(v11.Load(OrderJson).Status, 200);
  v11.Run(OrderTemplate);
  const struct {
    const char* Method;
    const char* Log;
  } actions[] = {
      {"Preview", "no display for the preview of \"销售单\""},
      {"Execute", "no display for the preview of \"销售单\""},
      {"Design", "no display for the preview of \"销售单\""},
      {"Print", "printed \"销售单\""},
  };
  for (const auto& action : actions) {
    SCOPED_TRACE(action.Method);
    const std::vector<fs::path> before = v11.Home.PrintoutFiles();
    v11.Act(action.Method);
    std::vector<fs::path> added;
    for (const fs::path& file : v11.Home.PrintoutFiles())
      if (std::find(before.begin(), before.end(), file) == before.end()) added.push_back(file);
    ASSERT_EQ(added.size(), 1u) << v11.Log();
    EXPECT_THAT(PdfText(added.front()), AllOf(HasSubstr("张三"), HasSubstr("面包")));
    EXPECT_THAT(v11.Log(), HasSubstr(action.Log));
  }
}

TEST(ReportV11EngineTest, ExportWithoutADisplayWritesAPdfIntoTheExportFolder) {
  TV11Program v11("export=exports");  // beside printing.ini
  const fs::path exports = v11.Home.Folder() / "exports";
  ASSERT_EQ(v11.Load(OrderJson).Status, 200);
  v11.Run(OrderTemplate);
  EXPECT_EQ(v11.Program.Ok(V11, "ExportData:0"), "0");
  v11.WaitForEnd("ExportData");

  ASSERT_TRUE(fs::exists(exports)) << v11.Log();
  const fs::path pdf = fs::directory_iterator(exports)->path();
  EXPECT_EQ(pdf.extension(), ".pdf");
  EXPECT_THAT(PdfText(pdf), HasSubstr("¥19.50"));
  EXPECT_EQ(v11.Property("ExportTimes"), "1");
  EXPECT_TRUE(v11.Home.PrintoutFiles().empty());
}

// 1,500 lines of one table: the captions head every page, and every line prints once, in
// order, with the total after the last.
TEST(ReportV11EngineTest, ThousandsOfLinesPrintOverManyPagesEveryLineOnce) {
  TV11Program v11;
  std::string data = "行号,品名,金额\n";
  for (int line = 1; line <= 1500; ++line)
    data += "R" + std::to_string(10000 + line) + ",货品" + std::to_string(line) + ",1\n";
  ASSERT_EQ(v11.Load(data).Body, "1500");
  v11.Run({{"CreateTemplate:长清单,0", "-1"},
           {"AddTemplatePage", "0"},
           {"AddTemplateTable:0", "0"},
           {"ExpandTemplateTableRow:0,0,,行号,品名,金额,1,1,1", "-1"},
           {"SaveTemplate", "-1"}});
  v11.Act("PrintWithoutDialog");

  const std::vector<fs::path> files = v11.Home.PrintoutFiles();
  ASSERT_EQ(files.size(), 1u) << v11.Log();
  const int pages = PdfPages(files.front());
  EXPECT_GT(pages, 20);
  std::vector<std::string> numbers;
  int captions = 0;
  for (const std::string& line : Lines(PdfText(files.front()))) {
    if (line == "行号 品名 金额") ++captions;
    std::smatch number;
    if (std::regex_match(line, number, std::regex(R"((R\d{5}) 货品\d+ 1)"))) numbers.push_back(number[1]);
  }
  EXPECT_EQ(captions, pages);
  ASSERT_EQ(numbers.size(), 1500u);
  for (int line = 1; line <= 1500; ++line)
    ASSERT_EQ(numbers[static_cast<size_t>(line - 1)], "R" + std::to_string(10000 + line));
  EXPECT_THAT(PdfText(files.front()), testing::ContainsRegex("合计 +1500"));
}

TEST(ReportV11EngineTest, EmptyDataPrintsTitleCaptionsAndZeroTotals) {
  TV11Program v11;
  ASSERT_EQ(v11.Load(OrderJson).Status, 200);
  v11.Run(OrderTemplate);
  ASSERT_EQ(v11.Load("").Body, "0");
  v11.Act("PrintWithoutDialog");
  EXPECT_THAT(Lines(v11.Home.OnlyPrintoutText()),
              ElementsAre("销售单", "客户： 日期：", "明细", "品名 数量 金额", "合计 0 ¥0.00"))
      << v11.Log();
}

TEST(ReportV11EngineTest, MissingTemplatePrintsNothingAndSaysSo) {
  TV11Program v11;
  ASSERT_EQ(v11.Load(OrderJson).Status, 200);
  v11.Set("TemplateName:没有这个模板");
  v11.Act("PrintWithoutDialog");
  EXPECT_TRUE(v11.Home.PrintoutFiles().empty());
  EXPECT_THAT(v11.Log(), HasSubstr("找不到打印模板"));
  EXPECT_EQ(v11.Property("PrintTimes"), "0");
}

TEST(ReportV11EngineTest, PrintToAQueueOfTheCupsServerArrivesAtItsPrinter) {
  if (!TPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup.sh installs it)";
  const TPrivateCups cups;
  const TRawPortListener printer;
  cups.AddRawQueue("v11", printer.Port());
  TV11Program v11("target=cups:v11", cups.Socket());
  ASSERT_EQ(v11.Load(OrderJson).Status, 200);
  v11.Run(OrderTemplate);
  v11.Act("PrintWithoutDialog");

  const std::string bytes = printer.Receive(std::chrono::seconds(20));
  EXPECT_EQ(bytes.substr(0, 5), "%PDF-") << v11.Log();
  EXPECT_TRUE(v11.Home.PrintoutFiles().empty());
  EXPECT_THAT(v11.Log(), HasSubstr("cups:v11"));
}

// A print limit reached, or printing not allowed, refuses the print and says why.
TEST(ReportV11EngineTest, PrintLimitAndAllowPrintRefusePrinting) {
  const struct {
    const char* Setting;
    size_t Printed;  // of two prints
    const char* Log;
  } cases[] = {
      {"PrintTimesLimit:1", 1, "此报表已达到打印次数限制（1 次）"},
      {"AllowPrint:0", 0, "不允许打印此报表"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    TV11Program v11;
    ASSERT_EQ(v11.Load(OrderJson).Status, 200);
    v11.Run(OrderTemplate);
    v11.Set(c.Setting);
    v11.Act("PrintWithoutDialog");
    v11.Act("PrintWithoutDialog");
    EXPECT_EQ(v11.Home.PrintoutFiles().size(), c.Printed);
    EXPECT_EQ(v11.Property("PrintTimes"), std::to_string(c.Printed));
    EXPECT_THAT(v11.Log(), HasSubstr(c.Log));
  }
}

// Lines of a related table, with the relation's key left out when it is not to be seen.
TEST(ReportV11EngineTest, KeyFieldOfTheRelationIsLeftOutWhenNotVisible) {
  TV11Program v11;
  ASSERT_EQ(v11.Load(OrderJson).Status, 200);
  v11.Set("MasterDetailKeyFieldVisible:0");
  v11.Run({{"CreateTemplate:无键,0", "-1"},
           {"SetMasterDetailRelation:主表.单号,明细.单号", "-1"},
           {"AddTemplatePage", "0"},
           {"AddTemplateTable:0", "0"},
           {"ExpandTemplateTableRow:0,0,,单号,品名,金额,1,0,0", "-1"},
           {"SaveTemplate", "-1"}});
  v11.Act("PrintWithoutDialog");
  EXPECT_THAT(Lines(v11.Home.OnlyPrintoutText()), ElementsAre("品名 金额", "绿茶 7.00", "面包 12.50")) << v11.Log();
}

TEST(ReportV11EngineTest, BadIndexOrValueIsAnsweredAsAnError) {
  TV11Program v11;
  v11.Run({{"CreateTemplate:错误,0", "-1"},
           {"AddTemplatePage", "0"},
           {"AddTemplateTable:0", "0"},
           {"AddTemplateTableRow:0,0", "0"},
           {"AddTemplateTableCell:0,0,0,甲,50,0", "0"},
           {"AddTemplateTableRow:0,0", "1"},
           {"AddTemplateTableCell:0,0,1,乙,30,0", "0"}});
  const struct {
    const char* Method;
    const char* Log;
  } cases[] = {
      {"AddTemplateTable:1", "there is no page 1 in the template (it has 1)"},
      {"AddTemplateTableRow:0,-1", "there is no table -1 on page 0"},
      {"AddTemplateTableCell:0,0,2,丙,10,0", "there is no row 2 in table 0"},
      {"AddTemplateTableCell:0,0,0,丙,0,0", "a cell needs a width"},
      {"SetTemplateTableCellFont:0,0,0,1,宋体,9,0,0,0", "there is no cell 1 in row 0"},
      {"SetTemplateTableCellKind:0,0,0,0,12,0", "cell kind 12 is not one of 0 text to 11 image"},
      {"SetTemplateTableCellTextAlign:0,0,0,0,3,0", "horizontal alignment"},
      // The wider cell above reaches out of the narrower one's column.
      {"MergeTemplateTableCell:0,0,0,0,1,0", "do not make a rectangle"},
  };
  for (const auto& c : cases) {
    const THttpAnswer answer = v11.Call(c.Method);
    EXPECT_EQ(answer.Status, 500) << c.Method;
    EXPECT_EQ(answer.Body, BadIndex) << c.Method;
    EXPECT_THAT(v11.Log(), HasSubstr(c.Log)) << c.Method;
  }
  EXPECT_EQ(v11.Program.Ok(V11, "AddTemplateTableCell:0,0,1,丙,20,0"), "1") << "the control goes on";
  EXPECT_EQ(v11.Program.Ok(V11, "MergeTemplateTableCell:0,0,0,0,1,1"), "-1");
  EXPECT_EQ(v11.Call("MergeTemplateTableCell:0,0,1,0,1,1").Status, 500) << "merged already";
}

TEST(ReportV11EngineTest, MalformedDataIsAFailingStatusWithWhereItWentWrong) {
  TV11Program v11;
  const struct {
    const char* Data;
    const char* Where;
  } cases[] = {
      {"{\"tables\": {\"主表\": [\n  {\"单号\": \"A1\",}]}}", "line 2, column 15"},
      {"单号,金额\nA1,\"10\n", "line 2, column 4"},
  };
  for (const auto& c : cases) {
    const THttpAnswer answer = v11.Load(c.Data);
    EXPECT_EQ(answer.Status, 500) << c.Data;
    EXPECT_EQ(answer.Body, BadIndex) << c.Data;
    EXPECT_THAT(v11.Log(), HasSubstr(std::string("the data cannot be read: ") + c.Where)) << c.Data;
  }
  EXPECT_EQ(v11.Load("单号\nA1\nA2\n").Body, "2") << "the control goes on";
}

TEST(ReportV11EngineTest, PropertiesAreLiveValues) {
  TV11Program v11;
  EXPECT_THAT(v11.Property("MacAddress"), testing::MatchesRegex("([0-9A-F]{2}-){5}[0-9A-F]{2}|"));
  EXPECT_EQ(v11.Property("Version"), "11.0.0.0");
  v11.Run({{"CreateTemplate:样式,0", "-1"},
           {"AppendReportStyle:横向,{\"page\": {\"orientation\": \"landscape\"}}", "0"},
           {"AppendReportStyle:直接打印,{\"action\": \"print\"}", "1"},
           {"AppendReportStyles:紧凑", "3"},
           {"SaveTemplate", "-1"},
           {"Close", "-1"}});
  EXPECT_EQ(v11.Property("StyleNames"), "横向\r\n直接打印\r\n紧凑");
  v11.Set("StyleIndex:1");
  EXPECT_EQ(v11.Property("StyleIndex"), "1");
}

// --- The control in this process, through its interface ---

// The sheet's rows, each its non-empty cells' values in column order (strings resolved; the
// texts here hold nothing XML escapes).
std::vector<std::vector<std::string>> SheetRows(const fs::path& xlsx) {
  const std::string unzip = "unzip -p '" + xlsx.string() + "' ";
  const std::string strings = RunForOutput(unzip + "xl/sharedStrings.xml");
  const std::string sheet = RunForOutput(unzip + "xl/worksheets/sheet1.xml");
  std::vector<std::string> shared;
  const std::regex item(R"(<si><t[^>]*>([^<]*)</t></si>)");
  for (auto at = std::sregex_iterator(strings.begin(), strings.end(), item); at != std::sregex_iterator(); ++at)
    shared.push_back((*at)[1]);
  std::map<int, std::vector<std::string>> rows;
  const std::regex cell(R"re(<c r="[A-Z]+(\d+)"([^>]*)>(?:<f>[^<]*</f>)?<v>([^<]*)</v></c>)re");
  for (auto at = std::sregex_iterator(sheet.begin(), sheet.end(), cell); at != std::sregex_iterator(); ++at) {
    const bool isString = (*at)[2].str().find("t=\"s\"") != std::string::npos;
    rows[std::stoi((*at)[1])].push_back(isString ? shared.at(std::stoul((*at)[3])) : (*at)[3].str());
  }
  std::vector<std::vector<std::string>> ordered;
  for (auto& [number, values] : rows) ordered.push_back(std::move(values));
  return ordered;
}

// A text the control takes and the caller frees.
struct TText {
  explicit TText(const std::string& utf8) : Value(AllocBStr(Utf8ToWide(utf8))) {}
  ~TText() { SysFreeString(Value); }
  TText(const TText&) = delete;
  TText& operator=(const TText&) = delete;
  BSTR Value;
};

TEST(ReportV11EngineTest, ExportOfKindTwoIsAnXlsxOfTheReportsRows) {
  const TRealEngine engine("QuillHost.ocx", "[reports]\nexport=exports\n");  // beside its printing.ini
  const fs::path exports = engine.ConfigFolder() / "exports";
  IDispatch* created = nullptr;
  const auto create = engine.Export<QuillHost::CreateReportHostControlFn>(QuillHost::CreateReportHostControlName);
  ASSERT_EQ(create(&created), S_OK);
  void* found = nullptr;
  ASSERT_EQ(created->QueryInterface(QuillHost::IID_IReportHostControl, &found), S_OK);
  created->Release();
  auto* control = static_cast<IReportHostControl*>(found);
  const auto text = [](const char* utf8) { return std::make_unique<TText>(utf8); };

  int32_t result = -1;
  const auto data = text(OrderJson);
  ASSERT_EQ(control->LoadDataFromQuill3(data->Value, 0, &result), S_OK);
  EXPECT_EQ(control->CreateTemplate(text("出库单")->Value, 0), S_OK);
  EXPECT_EQ(control->AddTemplatePage(&result), S_OK);
  EXPECT_EQ(control->AddTemplateTable(0, &result), S_OK);
  EXPECT_EQ(control->AddTemplateTableRow(0, 0, &result), S_OK);
  EXPECT_EQ(control->AddTemplateTableCell(0, 0, 0, text("出库单 [单号]")->Value, 190, 0, &result), S_OK);
  EXPECT_EQ(control->ExpandTemplateTableRow(0, 0, text("")->Value, text("品名,数量,金额")->Value, VARIANT_TRUE,
                                            VARIANT_TRUE, VARIANT_FALSE),
            S_OK);
  EXPECT_EQ(control->SaveTemplate(), S_OK);
  result = -1;
  EXPECT_EQ(control->ExportData(2, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(control->ExportData(4, &result), E_INVALIDARG);
  EXPECT_EQ(control->Release(), 0u);

  ASSERT_TRUE(fs::exists(exports));
  const fs::path xlsx = fs::directory_iterator(exports)->path();
  EXPECT_EQ(xlsx.extension(), ".xlsx");
  EXPECT_THAT(SheetRows(xlsx), ElementsAre(ElementsAre("出库单 A1"), ElementsAre("品名", "数量", "金额"),
                                           ElementsAre("绿茶", "2", "7.00"), ElementsAre("面包", "5", "12.50"),
                                           ElementsAre("合计", "7", "19.5")));
}

}  // namespace
}  // namespace trs::test
