// The INI files of the printing settings: what a file means, and that an unchanged file is
// not read again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "PrintSettings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PrintSettingsTest, KeysAndSectionsCompareWithoutCaseAndKeepTheirFirstPlace) {
  printkit::TIniFile file = printkit::TIniFile::Parse(
      "; comment\n[Labels]\nTarget = pdf:\n# other comment\ndpi=203\n[labels]\ntarget=tcp://h:9100\r\n[x]\nno equals\n");
  ASSERT_NE(file.Find("LABELS", "target"), nullptr);
  EXPECT_EQ(*file.Find("LABELS", "target"), "tcp://h:9100");  // the later line wins
  EXPECT_EQ(file.FindExact("labels", "target"), nullptr);     // spelt "Target" in the file
  ASSERT_NE(file.FindExact("labels", "Target"), nullptr);
  file.Set("LABELS", "DPI", "300");
  file.Set("receipt", "cut", "full");
  EXPECT_EQ(file.Text(), "[Labels]\nTarget=tcp://h:9100\ndpi=300\n\n[x]\n\n[receipt]\ncut=full\n");
}

TEST(PrintSettingsTest, UnchangedFileIsReusedAndAChangedOneReadAgain) {
  const fs::path folder = fs::temp_directory_path() / ("trs-settings-cache-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "printing.ini";
  setenv("TALLYREPORTSRV_PRINTING_INI", file.c_str(), 1);
  const auto target = [] { return printkit::TPrintSettings::Current().Text("labels", "target"); };

  std::ofstream(file) << "[labels]\ntarget=pdf:/a\n";
  EXPECT_EQ(target(), "pdf:/a");
  // Another text of the same size under the same time: only a reused parse still says /a.
  const fs::file_time_type time = fs::last_write_time(file);
  std::ofstream(file) << "[labels]\ntarget=pdf:/b\n";
  fs::last_write_time(file, time);
  EXPECT_EQ(target(), "pdf:/a");
  // A new time, or a new size, is a new file.
  fs::last_write_time(file, time + 1s);
  EXPECT_EQ(target(), "pdf:/b");
  std::ofstream(file) << "[labels]\ntarget=pdf:/cc\n";
  fs::last_write_time(file, time + 1s);
  EXPECT_EQ(target(), "pdf:/cc");
  fs::remove(file);
  EXPECT_EQ(target(), "");

  unsetenv("TALLYREPORTSRV_PRINTING_INI");
  fs::remove_all(folder);
}

}  // namespace
