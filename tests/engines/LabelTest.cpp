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
  EXPECT_THAT(printkit::LabelStyleNames(path), ElementsAre("a"));
  // Another text of the same size under the same time: only a reused parse still says "a".
  const fs::file_time_type time = fs::last_write_time(path);
  UseStyles(R"({"b": {}})");
  fs::last_write_time(path, time);
  EXPECT_THAT(printkit::LabelStyleNames(path), ElementsAre("a"));
  fs::last_write_time(path, time + 1s);
  EXPECT_THAT(printkit::LabelStyleNames(path), ElementsAre("b"));
  // A broken file is an error each time it is asked for, never a stale answer.
  UseStyles(R"({"b": )");
  EXPECT_THROW(printkit::LabelStyleNames(path), TPrintError);
  EXPECT_THROW(printkit::LabelStyleNames(path), TPrintError);
}

}  // namespace
