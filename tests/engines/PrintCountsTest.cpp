// The print counts and the print limit, over the counts file itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "PrintCounts.h"

namespace {

namespace fs = std::filesystem;

class PrintCountsTest : public testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("trs-counts-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }
  std::string File() const { return (Folder / "bill-prints.ini").string(); }

  fs::path Folder;
};

TEST_F(PrintCountsTest, LimitHoldsForEveryNameTheFileCouldMisread) {
  printkit::TPrintCounts counts(File());
  counts.SetLimitEnabled(true);
  counts.SetLimitTimes(2);
  // Names an INI file would take for a comment, trim, cut at "=", or fold together.
  const char* const names[] = {";bill", "#bill", " bill", "bill ", "\tbill", "a=b", "[bill]", "100%", "%25", "Bill", "bill"};
  for (const char* name : names) {
    const std::string document = printkit::DocumentKey(name, "单号=NO.1\n");
    for (int print = 0; print < 2; ++print) {
      ASSERT_TRUE(counts.MayPrint(document)) << "'" << name << "' print " << print + 1;
      counts.CountPrint(document);
    }
    EXPECT_FALSE(counts.MayPrint(document)) << "'" << name << "'";
    EXPECT_EQ(counts.CurrentCount(), 2) << "'" << name << "'";
  }
  // Each name kept its own count: a fresh one is still free.
  EXPECT_TRUE(counts.MayPrint(printkit::DocumentKey("BILL", "单号=NO.1\n")));
}

TEST_F(PrintCountsTest, CountsKeptUnderThePlainKeysOfEarlierVersionsStillCount) {
  const std::string old = printkit::DocumentKey("销售单", "单号=NO.1\n");
  const std::string upper = printkit::DocumentKey("Sale", "单号=NO.1\n");
  std::ofstream(File()) << "[limit]\nenabled=1\ntimes=2\n[counts]\n" << old << "=2\n" << upper << "=2\n";
  printkit::TPrintCounts counts(File());
  EXPECT_FALSE(counts.MayPrint(old));
  EXPECT_EQ(counts.CurrentCount(), 2);
  // A plain key names only the document spelt exactly so.
  EXPECT_TRUE(counts.MayPrint(printkit::DocumentKey("sale", "单号=NO.1\n")));
  EXPECT_FALSE(counts.MayPrint(upper));
  // A count taken now goes on from the old one.
  counts.SetLimitTimes(3);
  counts.CountPrint(old);
  EXPECT_FALSE(counts.MayPrint(old));
}

}  // namespace
