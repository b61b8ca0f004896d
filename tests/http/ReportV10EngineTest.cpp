// The report V10 engine (QPrint.Dll) beside the real program, headless, driven as a V10 page
// drives it: a template built line by line with the page's commands, data posted to
// LoadDataFromQuill3, and actions that the driver runs by style on a worker while the page
// polls EndShowDialog. What the actions made is read back: pdftotext for the PDFs in the
// Printouts folder, the raw port of a private CUPS queue for a print.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReportEngineHome.h"

namespace trs::test {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

constexpr char V10[] = "ReportV10";

// A page's commands and the answers they get.
using TSteps = std::vector<std::pair<std::string, std::string>>;

// A cell as the page adds it (text, then items 1 to 14): width in mm, no span, a thin line
// on all four sides or none, alignment (0 left, 1 centre, 2 right), black text, no
// background, format (0 general, 2 money).
std::string Cell(const std::string& text, int widthMm, int align = 0, int format = 0, bool framed = true) {
  const std::string side = framed ? "1,1," : "0,0,";
  return "AddCell:" + text + "," + std::to_string(widthMm) + ",1," + side + side + side + side + std::to_string(align) +
         ",0,-1," + std::to_string(format);
}

// A line of cells: "AddLine:n" takes n + 1 cells; EndLine answers 1.
TSteps Line(const std::vector<std::string>& cells, int heightMm = 0) {
  TSteps steps = {{"AddLine:" + std::to_string(cells.size() - 1), "0"}};
  if (heightMm > 0) steps.push_back({"SetLineHeight:" + std::to_string(heightMm), "0"});
  for (const std::string& cell : cells) steps.push_back({cell, "0"});
  steps.push_back({"EndLine", "1"});
  return steps;
}

TSteps Joined(std::initializer_list<TSteps> parts) {
  TSteps steps;
  for (const TSteps& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

// The captions and the detail line of an order: the detail's fills name the detail table,
// so the line repeats once per line of the order.
const TSteps OrderLines = Joined({
    Line({Cell("品名", 80), Cell("数量", 40, 2), Cell("金额", 60, 2)}),
    Line({Cell("[明细.品名]", 80), Cell("[明细.数量]", 40, 2), Cell("[明细.金额]", 60, 2, 2)}),
});

// The order template as a page builds it: a bold title, the order's fields, the captions,
// the detail line and the order's total (a field of the main table), then EndReport saves it.
TSteps OrderTemplate(const std::string& name) {
  return Joined({
      {{"CreateReport:" + name + ",1", "0"}, {"SetReportMargin:15,10,15,10", "0"}},
      Line({Cell(name + " [单号]", 180, 1, 0, false)}, 12),
      {{"SetCellFont:WenQuanYi Zen Hei,16,1,0,0,0", "0"}},
      Line({Cell("客户：[客户]", 90, 0, 0, false), Cell("日期：[日期]", 90, 0, 0, false)}),
      OrderLines,
      Line({Cell("合计", 120), Cell("[合计金额]", 60, 2, 2)}),
      {{"EndReport", "0"}},
  });
}

// Two orders with their lines, related by the order number.
const char TwoOrders[] = R"({"tables": {
  "主表": [{"单号": "A1", "客户": "张三", "日期": "2024-05-01", "合计金额": "19.50"},
           {"单号": "B2", "客户": "李四", "日期": "2024-05-02", "合计金额": "3.00"}],
  "明细": [{"单号": "A1", "品名": "绿茶", "数量": "2", "金额": "7.00"},
           {"单号": "B2", "品名": "牛奶", "数量": "1", "金额": "3.00"},
           {"单号": "A1", "品名": "面包", "数量": "5", "金额": "12.50"}]},
  "relations": [["主表.单号", "明细.单号"]]})";

const char OneOrder[] = R"({"tables": {
  "主表": [{"单号": "C3", "客户": "王五", "日期": "2024-06-01", "合计金额": "8.00"}],
  "明细": [{"单号": "C3", "品名": "咖啡", "数量": "1", "金额": "8.00"}]},
  "relations": [["主表.单号", "明细.单号"]]})";

// The program with QPrint.Dll beside it, in a home of its own.
struct TV10Program {
  explicit TV10Program(const std::string& reports = "", const std::string& cupsServer = "")
      : Home(reports, cupsServer), Program(ShippedWithReportEngine({"QPrint.Dll"}), Home.Environment()) {}

  std::string Ok(const std::string& method) { return Program.Ok(V10, method); }
  void Run(const TSteps& steps) {
    for (const auto& [method, answer] : steps) EXPECT_EQ(Ok(method), answer) << method << "\n" << Log();
  }
  THttpAnswer Load(const std::string& data) { return Program.Post(V10, "LoadDataFromQuill3", data); }
  void Set(const std::string& property) {
    const std::string query = std::string("type=") + V10 + "&Set=" + UrlEncode(property);
    const THttpAnswer answer = AnswerOf(Get(Program.Program.Port(), query));
    EXPECT_EQ(answer.Status, 200) << property << ": " << answer.Body;
  }
  std::string Property(const std::string& name) { return Program.Ok(V10, "", name); }

  // Runs a dialog action, which the driver answers at once with 0, and polls EndShowDialog
  // until the action has ended.
  void Act(const std::string& method) {
    ASSERT_EQ(Ok(method), "0") << method;
    for (int polls = 0; Property("EndShowDialog") != "1"; ++polls) {
      ASSERT_LT(polls, 1200) << method << " did not end: " << Log();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string Log() const { return Program.Program.ErrorOutput(); }

  TReportHome Home;
  TProgramWithEngines Program;
};


// The files of `now` that are not in `before`.
std::vector<fs::path> Added(const std::vector<fs::path>& before, const std::vector<fs::path>& now) {
  std::vector<fs::path> added;
  for (const fs::path& file : now)
    if (std::find(before.begin(), before.end(), file) == before.end()) added.push_back(file);
  return added;
}

const std::vector<std::string> TwoOrdersPrinted = {
    "销售单 A1", "客户：张三 日期：2024-05-01", "品名 数量 金额", "绿茶 2 ¥7.00", "面包 5 ¥12.50", "合计 ¥19.50",
    "销售单 B2", "客户：李四 日期：2024-05-02", "品名 数量 金额", "牛奶 1 ¥3.00",  "合计 ¥3.00"};

// The whole body prints once per order, each with its own lines only; without a display
// every other action ends as the same report's PDF.
TEST(ReportV10EngineTest, TemplateBuiltByThePagePrintsEachOrderWithItsLines) {
  TV10Program v10;
  // Built as pages do it, before every print: option 1 replaces the lines built before.
  v10.Run(OrderTemplate("销售单"));
  v10.Run(OrderTemplate("销售单"));
  EXPECT_TRUE(fs::exists(v10.Home.Templates() / "销售单.rwx"));
  EXPECT_EQ(v10.Property("TemplateName"), "销售单.rwx");
  ASSERT_EQ(v10.Load(TwoOrders).Body, "0");
  v10.Act("PrintWithoutDialog");

  EXPECT_THAT(Lines(v10.Home.OnlyPrintoutText()), ElementsAreArray(TwoOrdersPrinted)) << v10.Log();
  EXPECT_THAT(v10.Log(), HasSubstr("printed \"销售单\""));
  EXPECT_EQ(v10.Property("PrintTimes"), "1");

  const struct {
    const char* Method;
    const char* Log;
  } actions[] = {
      {"Preview", "no display for the preview of \"销售单\""},
      {"Execute", "no display for the preview of \"销售单\""},  // the template's default action
      {"Design", "no display for the preview of \"销售单\""},
      {"Print", "printed \"销售单\""},
  };
  for (const auto& action : actions) {
    SCOPED_TRACE(action.Method);
    const std::vector<fs::path> before = v10.Home.PrintoutFiles();
    v10.Act(action.Method);
    const std::vector<fs::path> added = Added(before, v10.Home.PrintoutFiles());
    ASSERT_EQ(added.size(), 1u) << v10.Log();
    EXPECT_THAT(Lines(PdfText(added.front())), ElementsAreArray(TwoOrdersPrinted));
    EXPECT_THAT(v10.Log(), HasSubstr(action.Log));
  }
  EXPECT_EQ(v10.Property("PrintTimes"), "2");
}

TEST(ReportV10EngineTest, ExportWithoutADisplayWritesAPdfIntoTheExportFolder) {
  TV10Program v10("export=exports");  // beside printing.ini
  v10.Run(OrderTemplate("销售单"));
  ASSERT_EQ(v10.Load(TwoOrders).Body, "0");
  v10.Act("ExportData");

  const fs::path exports = v10.Home.Folder() / "exports";
  ASSERT_TRUE(fs::exists(exports)) << v10.Log();
  const fs::path pdf = fs::directory_iterator(exports)->path();
  EXPECT_EQ(pdf.extension(), ".pdf");
  EXPECT_THAT(Lines(PdfText(pdf)), ElementsAreArray(TwoOrdersPrinted));
  EXPECT_EQ(v10.Property("ExportTimes"), "1");
  EXPECT_TRUE(v10.Home.PrintoutFiles().empty());
}

// 1,500 lines of one order: every line prints once, in order, over many pages, and the
// total line after the last.
TEST(ReportV10EngineTest, FifteenHundredLinesPrintOverManyPagesEveryLineOnce) {
  TV10Program v10;
  std::string data = R"({"tables": {"主表": [{"单号": "L1", "行数": "1500"}], "明细": [)";
  for (int line = 1; line <= 1500; ++line)
    data += std::string(line > 1 ? "," : "") + R"({"单号": "L1", "行号": "R)" + std::to_string(10000 + line) +
            R"(", "品名": "货品)" + std::to_string(line) + R"(", "金额": "1"})";
  data += R"(]}, "relations": [["主表.单号", "明细.单号"]]})";
  ASSERT_EQ(v10.Load(data).Body, "0");
  v10.Run(Joined({{{"CreateReport:长清单,1", "0"}},
                  Line({Cell("行号", 50), Cell("品名", 80), Cell("金额", 50, 2)}),
                  Line({Cell("[明细.行号]", 50), Cell("[明细.品名]", 80), Cell("[明细.金额]", 50, 2)}),
                  Line({Cell("共 [行数] 行", 180)}),
                  {{"EndReport", "0"}}}));
  v10.Act("PrintWithoutDialog");

  const std::vector<fs::path> files = v10.Home.PrintoutFiles();
  ASSERT_EQ(files.size(), 1u) << v10.Log();
  EXPECT_GT(PdfPages(files.front()), 20);
  const std::vector<std::string> lines = Lines(PdfText(files.front()));
  std::vector<std::string> numbers;
  for (const std::string& line : lines) {
    std::smatch number;
    if (std::regex_match(line, number, std::regex(R"(R1(\d{4}) 货品(\d+) 1)"))) {
      EXPECT_EQ(std::stoi(number[1]), std::stoi(number[2])) << line;
      numbers.push_back(number[1]);
    }
  }
  ASSERT_EQ(numbers.size(), 1500u);
  for (int line = 1; line <= 1500; ++line) ASSERT_EQ(std::stoi(numbers[static_cast<size_t>(line - 1)]), line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "行号 品名 金额");
  EXPECT_EQ(lines.back(), "共 1500 行");
}

// A template made in the designer (a title, a detail line, a summary totalling the amounts)
// that the page's lines go into: option 1 puts them in place of its detail, option 0 after
// it. The title, captions and summary print with no data at all, the total as 0.
TEST(ReportV10EngineTest, BuiltLinesGoIntoASavedTemplateWhoseTotalsPrintWithAndWithoutData) {
  const char* designed = R"({"sections": [{"bands": [
      {"kind": "title", "columns": [180], "rows": [{"height": 10, "cells": [{"text": "送货单"}]}]},
      {"kind": "detail", "columns": [180], "rows": [{"cells": [{"text": "设计的明细 [明细.品名]"}]}]},
      {"kind": "summary", "columns": [120, 60], "rows": [{"cells": [
          {"text": "合计"}, {"column": 1, "kind": "sum", "text": "明细.金额", "format": "money"}]}]}]}]})";
  const struct {
    int Option;
    const char* Data;
    std::vector<std::string> Printed;
  } cases[] = {
      {1, TwoOrders, {"送货单", "品名 数量 金额", "绿茶 2 ¥7.00", "面包 5 ¥12.50", "品名 数量 金额", "牛奶 1 ¥3.00",
                      "合计 ¥22.50"}},
      {1, "", {"送货单", "品名 数量 金额", "合计 ¥0.00"}},
      {0, OneOrder, {"送货单", "设计的明细 咖啡", "品名 数量 金额", "咖啡 1 ¥8.00", "合计 ¥8.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Option) + " " + c.Data);
    TV10Program v10;
    std::ofstream(v10.Home.Templates() / "送货单.rwx") << designed;
    // Loaded and then cleared, where the case has no data: the empty text leaves none.
    ASSERT_EQ(v10.Load(TwoOrders).Body, "0");
    ASSERT_EQ(v10.Load(c.Data).Body, "0");
    v10.Run(Joined({{{"CreateReport:送货单," + std::to_string(c.Option), "0"}}, OrderLines, {{"EndReport", "0"}}}));
    v10.Act("PrintWithoutDialog");
    EXPECT_THAT(Lines(v10.Home.OnlyPrintoutText()), ElementsAreArray(c.Printed)) << v10.Log();
  }
}

// A template that is not there: nothing prints and the engine says so in its log. The page
// has the driver's answer, given before the action runs, and a print count that stays 0.
TEST(ReportV10EngineTest, MissingTemplatePrintsNothingAndSaysSo) {
  const struct {
    const char* Data;
    const char* Log;
  } cases[] = {
      {R"({"样式编号": -1, "样式名称": "没有这个模板", "单号": "A1"})", "找不到打印模板"},
      {R"({"样式编号": -1, "样式名称": "", "单号": "A1"})", "无效的打印样式文件名称"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    TV10Program v10;
    v10.Run(OrderTemplate("销售单"));
    ASSERT_EQ(v10.Load(c.Data).Body, "0");
    for (const char* action : {"PrintWithoutDialog", "Preview"}) v10.Act(action);
    EXPECT_TRUE(v10.Home.PrintoutFiles().empty());
    EXPECT_THAT(v10.Log(), AllOf(HasSubstr(c.Log), HasSubstr("QPrint: 找不到打印模板")));
    EXPECT_EQ(v10.Property("PrintTimes"), "0");
    // Design starts a blank template instead.
    v10.Act("Design");
    EXPECT_THAT(Lines(v10.Home.OnlyPrintoutText()), ElementsAre());
  }
}

TEST(ReportV10EngineTest, PrintToAQueueOfTheCupsServerArrivesAtItsPrinterAndAnUnknownOneFails) {
  if (!TPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup.sh installs it)";
  const TPrivateCups cups;
  const TRawPortListener printer;
  cups.AddRawQueue("v10", printer.Port());
  TV10Program v10("target=cups:v10", cups.Socket());
  v10.Run(OrderTemplate("销售单"));
  ASSERT_EQ(v10.Load(TwoOrders).Body, "0");
  v10.Act("PrintWithoutDialog");

  const std::string bytes = printer.Receive(std::chrono::seconds(20));
  ASSERT_EQ(bytes.substr(0, 5), "%PDF-") << v10.Log();
  const fs::path pdf = v10.Home.Folder() / "printed.pdf";
  std::ofstream(pdf, std::ios::binary) << bytes;
  EXPECT_THAT(Lines(PdfText(pdf)), ElementsAreArray(TwoOrdersPrinted));
  EXPECT_THAT(v10.Log(), HasSubstr("printed \"销售单\": cups:v10"));
  EXPECT_EQ(v10.Property("PrintTimes"), "1");

  // The settings are read at every action: the next print goes to a queue the server lacks.
  std::ofstream(v10.Home.Folder() / "printing.ini") << "[reports]\ntarget=cups:nowhere\n";
  v10.Act("PrintWithoutDialog");
  EXPECT_THAT(v10.Log(), HasSubstr("QPrint: the CUPS queue \"nowhere\" does not exist"));
  EXPECT_EQ(v10.Property("PrintTimes"), "1");
  EXPECT_TRUE(v10.Home.PrintoutFiles().empty());
  EXPECT_EQ(printer.Receive(std::chrono::seconds(1)), "");
}

// Data that cannot be read: the page gets -1 and the log says where. The data loaded before
// are gone, so a print after it shows no earlier order; the engine goes on.
TEST(ReportV10EngineTest, MalformedDataIsAnsweredMinusOneAndLeavesNoDataBehind) {
  TV10Program v10;
  v10.Run(OrderTemplate("销售单"));
  const struct {
    const char* Data;
    const char* Where;
  } cases[] = {
      {"{\"tables\": {\"主表\": [\n  {\"单号\": \"A1\",}]}}", "line 2, column 15"},
      {"单号,金额\nA1,\"10\n", "line 2, column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    ASSERT_EQ(v10.Load(TwoOrders).Body, "0");
    const THttpAnswer answer = v10.Load(c.Data);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "-1");
    EXPECT_THAT(v10.Log(), HasSubstr(std::string("LoadDataFromQuill3 failed: ") + c.Where));
  }
  v10.Act("PrintWithoutDialog");
  EXPECT_THAT(Lines(v10.Home.OnlyPrintoutText()), ElementsAre("销售单", "客户： 日期：", "品名 数量 金额", "合计"))
      << v10.Log();
  EXPECT_EQ(v10.Load("单号\nA1\nA2\n").Body, "0") << "the engine goes on";
}

// Lines joined by a merge are one block: it repeats per record as a whole and never splits.
// A merge outside the grid, or over a merged cell, is answered -1 and changes nothing.
TEST(ReportV10EngineTest, MergedLinesRepeatTogether) {
  TV10Program v10;
  v10.Run(Joined({{{"CreateReport:合并,1", "0"}},
                  Line({Cell("[明细.品名]", 60), Cell("数量 [明细.数量]", 60)}),
                  Line({Cell("", 60), Cell("金额 [明细.金额]", 60)}),
                  {{"MergeCell:0,0,1,0", "0"}, {"MergeCell:0,0,2,0", "-1"}, {"MergeCell:1,0,1,1", "-1"}},
                  {{"EndReport", "0"}}}));
  ASSERT_EQ(v10.Load(TwoOrders).Body, "0");
  v10.Act("PrintWithoutDialog");
  const std::string text = v10.Home.OnlyPrintoutText();
  std::vector<std::string> values;
  const std::regex value(R"((数量|金额) (\S+))");
  for (auto at = std::sregex_iterator(text.begin(), text.end(), value); at != std::sregex_iterator(); ++at)
    values.push_back((*at)[0]);
  EXPECT_THAT(values, ElementsAre("数量 2", "金额 7.00", "数量 5", "金额 12.50", "数量 1", "金额 3.00")) << text;
  EXPECT_THAT(text, AllOf(HasSubstr("绿茶"), HasSubstr("面包"), HasSubstr("牛奶")));
}

// A batch is one job: the prints while it is open go into it, and EndBatchPrint sends it
// (here to the Printouts folder) as one PDF.
TEST(ReportV10EngineTest, BatchPrintsTwoReportsAsOnePdf) {
  TV10Program v10;
  v10.Run(OrderTemplate("销售单"));
  EXPECT_EQ(v10.Property("IsBatchPrinting"), "0");
  EXPECT_EQ(v10.Ok("BeginBatchPrint"), "0");
  EXPECT_EQ(v10.Property("IsBatchPrinting"), "1");
  EXPECT_EQ(v10.Property("IsPrinting"), "1");
  for (const char* data : {TwoOrders, OneOrder}) {
    ASSERT_EQ(v10.Load(data).Body, "0");
    v10.Act("PrintWithoutDialog");
  }
  EXPECT_TRUE(v10.Home.PrintoutFiles().empty()) << "nothing is sent before the batch ends";
  EXPECT_EQ(v10.Property("IsBatchPrinting"), "1");
  EXPECT_EQ(v10.Ok("EndBatchPrint"), "0");
  EXPECT_EQ(v10.Property("IsBatchPrinting"), "0");
  EXPECT_EQ(v10.Property("IsPrinting"), "0");

  const std::vector<fs::path> files = v10.Home.PrintoutFiles();
  ASSERT_EQ(files.size(), 1u) << v10.Log();
  EXPECT_EQ(PdfPages(files.front()), 2);
  std::vector<std::string> printed = TwoOrdersPrinted;
  for (const char* line : {"销售单 C3", "客户：王五 日期：2024-06-01", "品名 数量 金额", "咖啡 1 ¥8.00", "合计 ¥8.00"})
    printed.push_back(line);
  EXPECT_THAT(Lines(PdfText(files.front())), ElementsAreArray(printed));
  EXPECT_EQ(v10.Property("PrintTimes"), "2");
  EXPECT_THAT(v10.Log(), HasSubstr("sent the batch of 2 reports (2 pages)"));

  // A batch that cannot be sent (a queue on a CUPS server that is not there) is answered -1,
  // with the reason in the log, and is over all the same.
  std::ofstream(v10.Home.Folder() / "printing.ini") << "[reports]\ntarget=cups:nowhere\n";
  EXPECT_EQ(v10.Ok("BeginBatchPrint"), "0");
  v10.Act("PrintWithoutDialog");
  EXPECT_EQ(v10.Ok("EndBatchPrint"), "-1");
  EXPECT_THAT(v10.Log(), HasSubstr("QPrint: the batch was not sent: "));
  EXPECT_EQ(v10.Property("IsBatchPrinting"), "0");
  EXPECT_EQ(v10.Home.PrintoutFiles().size(), 1u);

  // One left open when the program ends goes nowhere, and the program ends cleanly.
  EXPECT_EQ(v10.Ok("BeginBatchPrint"), "0");
  v10.Act("PrintWithoutDialog");
}

// Printing not allowed, or the print limit reached, refuses the print and says why; the
// count says how many prints there were.
TEST(ReportV10EngineTest, AllowPrintAndPrintLimitRefusePrinting) {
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
    TV10Program v10;
    v10.Run(OrderTemplate("销售单"));
    ASSERT_EQ(v10.Load(OneOrder).Body, "0");
    v10.Set(c.Setting);
    v10.Act("PrintWithoutDialog");
    EXPECT_EQ(v10.Property("PrintTimes"), std::to_string(c.Printed));
    v10.Act("PrintWithoutDialog");
    EXPECT_EQ(v10.Home.PrintoutFiles().size(), c.Printed);
    EXPECT_EQ(v10.Property("PrintTimes"), std::to_string(c.Printed));
    EXPECT_THAT(v10.Log(), HasSubstr(c.Log));
  }
}

// The style registry of the templates folder: its names for the page, and the file of the
// style the page chose when the data name none (a style number in the data wins).
TEST(ReportV10EngineTest, StyleRegistryNamesTheStylesAndTheChosenStylesFilePrints) {
  TV10Program v10;
  std::ofstream(v10.Home.Templates() / "styles.json")
      << R"({"1": {"name": "标准", "file": "标准.rwx"}, "2": {"name": "简易", "file": "简易.rwx"}})";
  EXPECT_EQ(v10.Property("StyleNames"), "标准\r\n简易");
  v10.Run(OrderTemplate("标准"));
  v10.Run(Joined({{{"CreateReport:简易,1", "0"}}, Line({Cell("简易 [单号]", 180)}), {{"EndReport", "0"}}}));
  v10.Set("StyleIndex:1");
  EXPECT_EQ(v10.Property("StyleIndex"), "1");

  ASSERT_EQ(v10.Load(OneOrder).Body, "0");
  v10.Act("PrintWithoutDialog");
  EXPECT_THAT(Lines(v10.Home.OnlyPrintoutText()),
              ElementsAre("标准 C3", "客户：王五 日期：2024-06-01", "品名 数量 金额", "咖啡 1 ¥8.00", "合计 ¥8.00"))
      << v10.Log();

  const std::vector<fs::path> before = v10.Home.PrintoutFiles();
  ASSERT_EQ(v10.Load(R"({"样式编号": 2, "单号": "D4"})").Body, "0");
  v10.Act("PrintWithoutDialog");
  const std::vector<fs::path> added = Added(before, v10.Home.PrintoutFiles());
  ASSERT_EQ(added.size(), 1u) << v10.Log();
  EXPECT_THAT(Lines(PdfText(added.front())), ElementsAre("简易 D4"));
}

// Texts the engine answers are cut at 255 bytes on a character boundary: a name of 85
// three-byte characters fills them, and the ".rwx" the engine adds is what goes.
TEST(ReportV10EngineTest, LongTemplateNameIsCutOnACharacterBoundary) {
  TV10Program v10;
  std::string name;
  for (int character = 0; character < 85; ++character) name += "票";
  v10.Set("TemplateName:" + name);
  EXPECT_EQ(v10.Property("TemplateName"), name);
}

}  // namespace
}  // namespace trs::test
