// The express engine (rptengine.dll) beside the real program, headless, driven as an express
// page drives it: a template made from the data's fields, data in the request body, and the
// print read back from the PDF it became (pdftotext) or from the raw port of a private CUPS
// queue.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "ReportEngineHome.h"

namespace trs::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

constexpr char Express[] = "Express";

// The program with the express engine beside it, in a home of its own.
struct TExpressProgram {
  explicit TExpressProgram(const std::string& cupsServer = "")
      : Home("", cupsServer), Program(ShippedWithReportEngine({"rptengine.dll"}), Home.Environment()) {}

  std::string Ok(const std::string& method) { return Program.Ok(Express, method); }

  // Loads `json` through the request body, as pages send their data; the answer's body.
  std::string Load(const std::string& json) {
    const THttpAnswer answer = Program.Post(Express, "LoadDataFromJson", json);
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    return answer.Body;
  }

  // Runs a window action (answered at once) and waits until it has ended.
  void Act(const std::string& method) {
    EXPECT_EQ(Ok(method), "0");
    for (int polls = 0; Program.Ok(Express, "", "IsPrinting") != "0"; ++polls) {
      ASSERT_LT(polls, 600) << method << " did not end: " << Program.Program.ErrorOutput();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The list template of the given fields and captions ("": the fields' names), made as a
  // page makes it: with no base template.
  void CreateList(const std::string& name, const std::string& fields, const std::string& captions) {
    EXPECT_EQ(Ok("Set_DataFields:" + fields), "1");
    if (!captions.empty()) {
      EXPECT_EQ(Ok("Set_DisplayFields:" + captions), "1");
    }
    EXPECT_EQ(Ok("CreateNewTemplate:" + name + ","), "1");
  }

  std::string Log() const { return Program.Program.ErrorOutput(); }

  TReportHome Home;
  TProgramWithEngines Program;
};

const std::string ThreeSales = R"([{"名称":"绿茶","数量":2,"单价":"3.50","金额":"7.00"},)"
                               R"({"名称":"面包","数量":3,"单价":"12.00","金额":"36.00"},)"
                               R"({"名称":"牛奶","数量":5,"单价":"6.80","金额":"34"}])";


TEST(ExpressEngineTest, APageMakesAListTemplateFromItsFieldsAndPrintsEveryRecord) {
  TExpressProgram express;
  // Loaded first, so the new template knows which of its columns hold amounts to total.
  EXPECT_EQ(express.Load(ThreeSales), "3");
  EXPECT_EQ(express.Ok("CheckTemplateExist:销售单"), "0");
  express.CreateList("销售单", "名称;数量|单价;金额", "品名;数量;单价");
  EXPECT_EQ(express.Ok("CreateNewTemplate:销售单,"), "0");  // exists now
  EXPECT_EQ(express.Ok("CheckTemplateExist:销售单"), "-1");
  EXPECT_TRUE(fs::exists(express.Home.Templates() / "销售单.rwx"));

  express.Act("Print:销售单");
  const std::string text = express.Home.OnlyPrintoutText();
  // Title, captions (the field's name where the page gave none), one line per record, the
  // totals of the quantities and amounts (not of the prices) and the record count.
  EXPECT_THAT(text, HasSubstr("销售单"));
  EXPECT_THAT(text, testing::ContainsRegex("品名 +数量 +单价 +金额"));
  EXPECT_THAT(text, testing::ContainsRegex("绿茶 +2 +3.50 +7.00"));
  EXPECT_THAT(text, testing::ContainsRegex("面包 +3 +12.00 +36.00"));
  EXPECT_THAT(text, testing::ContainsRegex("牛奶 +5 +6.80 +34"));
  EXPECT_THAT(text, testing::ContainsRegex("合计 +10 +77.00"));
  EXPECT_THAT(text, testing::ContainsRegex("记录数 +3"));
  EXPECT_THAT(text, HasSubstr("第 1 页，共 1 页"));
}

// Headless, Print and PrintEx without a printer go to the settings' target (the Printouts
// folder here, where there is no CUPS server); Preview and DesignReport write the PDF of what
// they would show there.
TEST(ExpressEngineTest, EachActionWithoutADisplayEndsAsAPdfInThePrintouts) {
  for (const char* action : {"Print:清单", "PrintEx:清单,copies=1", "Preview:清单", "DesignReport:清单"}) {
    SCOPED_TRACE(action);
    TExpressProgram express;
    express.CreateList("清单", "名称", "");
    EXPECT_EQ(express.Load(ThreeSales), "3");
    express.Act(action);
    const std::string text = express.Home.OnlyPrintoutText();
    EXPECT_THAT(text, testing::ContainsRegex("名称(.|\n)*绿茶(.|\n)*面包(.|\n)*牛奶"));
    // No amount column, so no totals row.
    EXPECT_THAT(text, Not(HasSubstr("合计")));
  }
}

TEST(ExpressEngineTest, FifteenHundredRecordsPrintOnManyPagesWithNoneLeftOut) {
  TExpressProgram express;
  express.CreateList("长清单", "编号;名称;数量", "编号;名称;数量");
  std::string json = "[";
  for (int record = 1; record <= 1500; ++record) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", record);
    json += std::string(record > 1 ? "," : "") + R"({"编号":"R)" + number + R"(","名称":"商品)" + number + R"(","数量":1})";
  }
  EXPECT_EQ(express.Load(json + "]"), "1500");

  express.Act("Print:长清单");
  const std::string text = express.Home.OnlyPrintoutText();
  std::set<std::string> printed;
  const std::regex line(R"(R(\d{4}) +商品(\d{4}) +1)");
  for (auto match = std::sregex_iterator(text.begin(), text.end(), line); match != std::sregex_iterator(); ++match) {
    EXPECT_EQ((*match)[1], (*match)[2]);
    printed.insert((*match)[1]);
  }
  EXPECT_EQ(printed.size(), 1500u);
  EXPECT_EQ(printed.count("0001") + printed.count("1500"), 2u);
  EXPECT_THAT(text, testing::ContainsRegex("记录数 +1500"));
  const int pages = PdfPages(express.Home.PrintoutFiles().at(0));
  EXPECT_GT(pages, 20);
  EXPECT_THAT(text, HasSubstr("共 " + std::to_string(pages) + " 页"));
}

TEST(ExpressEngineTest, EmptyDataStillPrintTheTitleAndCaptions) {
  TExpressProgram express;
  express.CreateList("空单", "名称;数量", "品名;数量");
  for (const char* empty : {"[]", ""}) EXPECT_EQ(express.Load(empty), "0") << "\"" << empty << "\"";
  express.Act("Print:空单");
  const std::string text = express.Home.OnlyPrintoutText();
  EXPECT_THAT(text, HasSubstr("空单"));
  EXPECT_THAT(text, testing::ContainsRegex("品名 +数量"));
  EXPECT_THAT(text, testing::ContainsRegex("记录数 +0"));
}

TEST(ExpressEngineTest, AMissingTemplatePrintsNothingAndSaysSoInTheLog) {
  TExpressProgram express;
  EXPECT_EQ(express.Load(ThreeSales), "3");
  for (const char* action : {"Print:不存在", "Preview:不存在"}) {
    SCOPED_TRACE(action);
    express.Act(action);
    EXPECT_TRUE(express.Home.PrintoutFiles().empty());
  }
  EXPECT_THAT(express.Log(), HasSubstr("找不到打印模板"));
}

TEST(ExpressEngineTest, MalformedDataIsAnsweredWithItsLineAndColumnAndLeavesNoDataBehind) {
  TExpressProgram express;
  express.CreateList("销售单", "名称", "");
  EXPECT_EQ(express.Load(ThreeSales), "3");
  const THttpAnswer answer = express.Program.Post(Express, "LoadDataFromJson", "[\n{\"名称\":\"绿茶\"},\n{\"名称\": }\n]");
  EXPECT_EQ(answer.Status, 500);
  EXPECT_THAT(answer.Body, HasSubstr("line 3, column 8"));

  // The earlier records are gone: a print now shows none of them.
  express.Act("Print:销售单");
  const std::string text = express.Home.OnlyPrintoutText();
  EXPECT_THAT(text, testing::ContainsRegex("记录数 +0"));
  EXPECT_THAT(text, Not(HasSubstr("绿茶")));
}

TEST(ExpressEngineTest, WithoutACupsServerThereAreNoPrintersToChoose) {
  TExpressProgram express;
  EXPECT_EQ(express.Ok("GetPrinterNames"), "-1");
  EXPECT_EQ(express.Ok("SetPrinter:Office"), "0");
  EXPECT_EQ(express.Ok("GetCurPrinter:销售单"), "-1");
}

// Two raw queues of a private CUPS server whose devices are listening ports.
TEST(ExpressEngineTest, APrintGoesToTheChosenQueueAndPrintExToTheOneItNames) {
  if (!TPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed";
  const TPrivateCups cups;
  const TRawPortListener counter, office;
  cups.AddRawQueue("Counter", counter.Port());
  cups.AddRawQueue("Office", office.Port());
  TExpressProgram express(cups.Socket());

  const std::string names = express.Ok("GetPrinterNames");
  EXPECT_TRUE(names == "Counter\r\nOffice" || names == "Office\r\nCounter") << names;
  EXPECT_EQ(express.Ok("SetPrinter:Office"), "-1");
  EXPECT_EQ(express.Ok("SetPrinter:Nowhere"), "0");
  EXPECT_EQ(express.Ok("GetCurPrinter:销售单"), "Office");

  express.CreateList("销售单", "名称;数量", "");
  EXPECT_EQ(express.Load(ThreeSales), "3");
  express.Act("Print:销售单");
  const std::string printed = office.Receive();
  ASSERT_EQ(printed.rfind("%PDF-", 0), 0u) << printed.substr(0, 40) << express.Log();
  const fs::path pdf = express.Home.Folder() / "office.pdf";
  std::ofstream(pdf, std::ios::binary) << printed;
  EXPECT_THAT(RunForOutput("pdftotext -layout '" + pdf.string() + "' -"), testing::ContainsRegex("牛奶 +5"));

  express.Act("PrintEx:销售单,copies=1;printer=Counter");
  EXPECT_EQ(counter.Receive().rfind("%PDF-", 0), 0u) << express.Log();
  EXPECT_EQ(express.Ok("GetCurPrinter:销售单"), "Office");  // PrintEx leaves the choice alone
  EXPECT_TRUE(express.Home.PrintoutFiles().empty());
}

}  // namespace
}  // namespace trs::test
