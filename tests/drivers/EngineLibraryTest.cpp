// Loading engine libraries: a load that failed is repeated from memory, without asking the
// system's loader, until the file or its directory changes, so polls of a missing engine stay
// cheap while an engine installed later is still picked up without a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/EngineLibrary.h"
#include "support/StandInEngines.h"
#include "support/TestOs.h"

namespace trs::test {
namespace {

namespace fs = std::filesystem;

class EngineLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }

  // The loader's error for PosKit.dll in the folder, and how often the system was asked.
  std::string FailureOfLoad(unsigned long& attempts) const {
    const unsigned long before = TEngineLibrary::LoadAttempts();
    std::string message;
    try {
      TEngineLibrary::Load(Directory(), "PosKit.dll");
      message = "(loaded)";
    } catch (const EEngineError& error) {
      message = error.GetMessage();
    }
    attempts = TEngineLibrary::LoadAttempts() - before;
    return message;
  }
  std::string Directory() const { return Folder.string() + PathSeparator; }

  const fs::path Folder = fs::temp_directory_path() / ("trs-engine-library-" + std::to_string(CurrentProcessNumber()));
};

TEST_F(EngineLibraryTest, AMissingEngineIsLookedForOnceUntilItsFolderChanges) {
  unsigned long attempts = 0;
  const std::string first = FailureOfLoad(attempts);
  EXPECT_NE(first, "(loaded)");
  EXPECT_EQ(attempts, 1u);
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_EQ(FailureOfLoad(attempts), first);  // the same reason, from memory
    EXPECT_EQ(attempts, 0u);
  }
  // Another file in the folder changes it: the engine is looked for again.
  std::ofstream(Folder / "other.txt") << "x";
  EXPECT_EQ(FailureOfLoad(attempts), first);
  EXPECT_EQ(attempts, 1u);
  // Installed while the program runs: picked up at the next request.
  fs::copy_file(StandInEngine("PosKit.dll"), Folder / "PosKit.dll");
  EXPECT_EQ(FailureOfLoad(attempts), "(loaded)");
  EXPECT_EQ(attempts, 1u);
}

TEST_F(EngineLibraryTest, AFileThatCannotBeLoadedIsTriedAgainOnceItIsReplaced) {
  std::ofstream(Folder / "PosKit.dll") << "not a library";
  unsigned long attempts = 0;
  const std::string first = FailureOfLoad(attempts);
  EXPECT_NE(first, "(loaded)");
  EXPECT_EQ(FailureOfLoad(attempts), first);
  EXPECT_EQ(attempts, 0u);
  // Overwritten in place (the folder's entries stay as they were): the file itself changed.
  fs::copy_file(StandInEngine("PosKit.dll"), Folder / "PosKit.dll", fs::copy_options::overwrite_existing);
  EXPECT_EQ(FailureOfLoad(attempts), "(loaded)");
  EXPECT_EQ(attempts, 1u);
}

}  // namespace
}  // namespace trs::test
