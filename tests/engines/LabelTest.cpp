// Label settings, styles and jobs in process: what the kit refuses before anything is
// drawn or sent, and what it makes of the [labels] section.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "LabelOutput.h"
#include "LabelStyle.h"
#include "PrintSettings.h"
#include "PrintTarget.h"
#include "support/PrinterDoubles.h"

namespace {

namespace fs = std::filesystem;
using printkit::TPrintError;
using testing::HasSubstr;

// A settings file and a style file of the test's own, named by the environment while the
// object lives.
class LabelTest : public testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("trs-labels-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Folder);
    setenv("TALLYREPORTSRV_PRINTING_INI", (Folder / "printing.ini").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TALLYREPORTSRV_PRINTING_INI");
    fs::remove_all(Folder);
  }
  void UseSettings(const std::string& text) const { std::ofstream(Folder / "printing.ini") << text; }
  std::string UseStyles(const std::string& json) const {
    std::ofstream(Folder / "labels.json") << json;
    return (Folder / "labels.json").string();
  }

  fs::path Folder;
};

TEST_F(LabelTest, DeliveryTimeLimitIsClampedLikeTheOtherDevices) {
  struct TCase {
    const char* Setting;
    int Expected;
  };
  const TCase cases[] = {
      {"", 10000},             // the default
      {"timeout_ms=2500\n", 2500},
      {"timeout_ms=0\n", 100},  // would give up before a printer could answer
      {"timeout_ms=-5\n", 100},
      {"timeout_ms=999999999\n", 120000},  // would hold the label requests for days
  };
  for (const TCase& c : cases) {
    UseSettings(std::string("[labels]\n") + c.Setting);
    EXPECT_EQ(printkit::LabelTimeLimitMs(printkit::TPrintSettings::Current()), c.Expected) << c.Setting;
  }
}

TEST_F(LabelTest, UnchangedStyleFileIsReusedAndAChangedOneReadAgain) {
  using namespace std::chrono_literals;
  using testing::ElementsAre;
  const std::string path = UseStyles(R"({"a": {}})");
  const std::string builtIn = printkit::BuiltInLabelStyleName;
  EXPECT_THAT(printkit::LabelStyleNames(path), ElementsAre("a", builtIn));
  // Another text of the same size under the same time: only a reused parse still says "a".
  const fs::file_time_type time = fs::last_write_time(path);
  UseStyles(R"({"b": {}})");
  fs::last_write_time(path, time);
  EXPECT_THAT(printkit::LabelStyleNames(path), ElementsAre("a", builtIn));
  fs::last_write_time(path, time + 1s);
  EXPECT_THAT(printkit::LabelStyleNames(path), ElementsAre("b", builtIn));
  // A broken file is an error each time it is asked for, never a stale answer.
  UseStyles(R"({"b": )");
  EXPECT_THROW(printkit::LabelStyleNames(path), TPrintError);
  EXPECT_THROW(printkit::LabelStyleNames(path), TPrintError);
}

TEST_F(LabelTest, ImpossibleStylesAreRefusedNamingTheStyleAndTheValue) {
  struct TCase {
    const char* Style;     // the style "s"
    const char* Expected;  // in the message, after the style's name
  };
  const TCase cases[] = {
      {R"("grid": {"columns": 65536, "rows": 65536})", "the grid's columns is 65536"},  // slots overflowed to 0
      {R"("grid": {"columns": 3, "rows": 0})", "the grid's rows is 0"},
      {R"("grid": {"columns": 2.5})", "the grid's columns is 2.5, it must be a whole number"},
      {R"("media": {"width": 0, "height": 40})", "the media width is 0"},
      {R"("media": {"width": 60, "height": -40})", "the media height is -40"},
      {R"("media": {"width": 1e9, "height": 40})", "the media width is 1e+09"},
      {R"("grid": {"columns": 3, "width": 30})", "the grid's right edge is 90, beyond the media width 60"},
      {R"("grid": {"rows": 2, "vgap": -5})", "the grid's vgap is -5"},
      {R"("dpi": 20000)", "the dpi is 20000"},
      {R"("dpi": 50)", "the dpi is 50"},
      {R"("fields": [{"type": "barcode", "box": [1, 1, 50, 20], "module": 0}])", "field 1's module is 0"},
      {R"("fields": [{"type": "text", "box": [1, 1, 50, 5]}, {"type": "barcode", "box": [1, 1, 50, 20], "module": -1}])",
       "field 2's module is -1"},
      {R"("fields": [{"type": "text", "box": [1, 1, 50, 5], "size": 0}])", "field 1's font size is 0"},
      {R"("fields": [{"type": "text", "box": [70, 1, 5, 5]}])", "field 1's box left is 70"},
  };
  for (const TCase& c : cases) {
    const std::string path = UseStyles(std::string(R"({"s": {"media": {"width": 60, "height": 40}, )") + c.Style + "}}");
    try {
      printkit::LoadLabelStyle(path, "s", {"code"});
      ADD_FAILURE() << "accepted: " << c.Style;
    } catch (const TPrintError& error) {
      EXPECT_THAT(error.what(), HasSubstr(std::string("\"s\" cannot be printed: ") + c.Expected)) << c.Style;
    }
  }
  // What real sheets and rolls look like passes.
  const std::string path = UseStyles(R"({"A4": {"media": {"width": 210, "height": 297},
      "grid": {"columns": 3, "rows": 8, "left": 7, "top": 10.5, "width": 64, "height": 35, "hgap": 2.5}},
      "roll": {"media": {"width": 100, "height": 150}, "form": "zpl", "dpi": 300,
      "fields": [{"type": "barcode", "box": [5, 5, 90, 40], "module": 0.33}]}})");
  EXPECT_EQ(printkit::LoadLabelStyle(path, "A4", {}).SlotsPerPage(), 24);
  EXPECT_EQ(printkit::LoadLabelStyle(path, "roll", {}).Dpi, 300);
}

TEST_F(LabelTest, RasterLabelTooLargeForALabelPrinterIsRefusedNotSentBlank) {
  // Within what a style may be, but 94488 dots a side at 1200 dpi.
  const std::string path = UseStyles(R"({"huge": {"media": {"width": 2000, "height": 2000}, "form": "zpl", "dpi": 1200}})");
  const printkit::TLabelStyle style = printkit::LoadLabelStyle(path, "huge", {"code"});
  EXPECT_THAT([&] { printkit::LabelJob(style, {{"code"}, {{"1"}}}, 1, 1); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("\"huge\" is too large for a raster label: 94488 × 94488 dots")));
}

TEST_F(LabelTest, PdfLabelsAreSpooledToAFileAndDeliveredFromIt) {
  const std::string path = UseStyles(R"({"roll": {"media": {"width": 50, "height": 30},
      "fields": [{"type": "text", "text": "[name]", "box": [2, 2, 46, 6]}]}})");
  const printkit::TLabelStyle style = printkit::LoadLabelStyle(path, "roll", {"name"});
  std::string spooled;
  {
    const printkit::TJob job = printkit::LabelJob(style, {{"name"}, {{"一"}, {"二"}}}, 40, 1);
    // The document is in the spool file, not in memory.
    EXPECT_TRUE(job.Bytes.empty());
    ASSERT_TRUE(job.Spool);
    spooled = job.Spool->Path();
    EXPECT_THAT(trs::test::RunForOutput("pdfinfo '" + spooled + "'"), testing::ContainsRegex("Pages: +80\n"));
    // The folder gets the spooled document whole.
    const std::string written = printkit::DeliverToPdfFolder((Folder / "out/").string(), job);
    std::ifstream a(spooled, std::ios::binary), b(written, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    EXPECT_EQ(printkit::DocumentOf(job).substr(0, 5), "%PDF-");
  }
  EXPECT_FALSE(fs::exists(spooled));  // gone with the last job that held it
}

}  // namespace
