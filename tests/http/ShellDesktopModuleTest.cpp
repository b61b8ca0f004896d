// The program and its Linux desktop module: displays it cannot reach, a module that is
// missing, and the tray program's failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramUnderTest.h"
#include "support/XvfbSession.h"

namespace trs::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::filesystem::path BuildDirectory() { return std::filesystem::path(TRS_PROGRAM_PATH).parent_path(); }

// A display variable that names no display (a stale one over ssh, a service's environment)
// is said once, and the program serves without a desktop instead of dying in the toolkit.
TEST(ShellProgram, AnUnreachableDisplayIsSaidOnceAndTheServiceRunsWithoutADesktop) {
  const struct {
    const char* Variable;
    const char* Value;
    const char* Said;
  } cases[] = {
      {"DISPLAY", ":9873", "the X display :9873 cannot be opened"},
      {"WAYLAND_DISPLAY", "no-such-compositor", "the Wayland display "},
  };
  for (const auto& display : cases) {
    SCOPED_TRACE(display.Variable);
    TProgramOptions options;
    options.ConfigFile = "PORT=\r\nLISTEN=\r\nEND\r\n";
    options.Files = {{(BuildDirectory() / "TallyReportSrv-desktop.so").string(), "TallyReportSrv-desktop.so"}};
    options.Environment = {{display.Variable, display.Value}};
    TProgramUnderTest program(options);
    EXPECT_EQ(BodyOf(Get(program.Port(), "Get=IsPrinting")), "0");
    const std::string log = program.ErrorOutput();
    EXPECT_EQ(Occurrences(log, display.Said), 1u) << log;
    EXPECT_EQ(Occurrences(log, "serving without a desktop"), 1u) << log;
    EXPECT_EQ(program.Terminate(), 0);
  }
}

// Every line the program writes is a line of its log ("<time> TallyReportSrv: ..."), but for
// the one that says it listens.
std::vector<std::string> LinesOutsideTheLogFormat(const std::string& output) {
  std::vector<std::string> strays;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const bool logLine = line.size() > 20 && line[4] == '-' && line[13] == ':' && line.compare(19, 17, " TallyReportSrv: ") == 0;
    if (!logLine && line.rfind("TallyReportSrv listening on port ", 0) != 0) strays.push_back(line);
  }
  return strays;
}

// Qt's own messages are lines of the program's log, and a program started without a
// session's runtime directory gives Qt one of the user's own instead of letting it warn.
TEST(ShellProgram, QtSpeaksThroughTheProgramsLogAndHasARuntimeDirectory) {
  const struct {
    const char* RuntimeDirectory;  // nullptr: the test's own, which is not private (0755)
    const char* Said;
    const char* Unsaid;
  } cases[] = {
      {nullptr, "TallyReportSrv: Qt warning: QStandardPaths: wrong permissions on runtime directory", nullptr},
      {"", nullptr, "XDG_RUNTIME_DIR not set"},
  };
  // Without a session directory the program's single-instance guard and Qt's directory go
  // to the temporary directory: one of the test's own, so that no other copy shares them.
  const std::filesystem::path temporary =
      std::filesystem::temp_directory_path() / ("trs-no-session-" + std::to_string(::getpid()));
  std::filesystem::remove_all(temporary);
  std::filesystem::create_directories(temporary);
  for (const auto& runtime : cases) {
    SCOPED_TRACE(runtime.RuntimeDirectory == nullptr ? "not private" : "none");
    TProgramOptions options;
    options.ConfigFile = "PORT=\r\nLISTEN=\r\nEND\r\n";
    options.Files = {{(BuildDirectory() / "TallyReportSrv-desktop.so").string(), "TallyReportSrv-desktop.so"}};
    if (runtime.RuntimeDirectory != nullptr)
      options.Environment = {{"XDG_RUNTIME_DIR", runtime.RuntimeDirectory}, {"TMPDIR", temporary.string()}};
    TProgramUnderTest program(options);
    EXPECT_EQ(BodyOf(Get(program.Port(), "Get=IsPrinting")), "0");
    EXPECT_EQ(program.Terminate(), 0);
    const std::string log = program.ErrorOutput();
    EXPECT_EQ(LinesOutsideTheLogFormat(log), std::vector<std::string>()) << log;
    if (runtime.Said != nullptr) {
      EXPECT_NE(log.find(runtime.Said), std::string::npos) << log;
    }
    if (runtime.Unsaid != nullptr) {
      EXPECT_EQ(log.find(runtime.Unsaid), std::string::npos) << log;
    }
  }
  // The directory given to Qt: the user's own, private.
  const std::filesystem::path given = temporary / ("TallyReportSrv-runtime-" + std::to_string(::getuid()));
  EXPECT_TRUE(std::filesystem::is_directory(given));
  EXPECT_EQ(std::filesystem::status(given).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(temporary);
}

TEST(ShellProgram, AMissingDesktopModuleIsSaidOnceAndTheServiceRunsWithoutADesktop) {
  TProgramOptions options;
  options.ConfigFile = "PORT=\r\nLISTEN=\r\nEND\r\n";
  options.Environment = {{"DISPLAY", ":9873"}};
  TProgramUnderTest program(options);
  EXPECT_EQ(BodyOf(Get(program.Port(), "Get=IsPrinting")), "0");
  const std::string log = program.ErrorOutput();
  EXPECT_EQ(Occurrences(log, "the desktop module TallyReportSrv-desktop.so beside the program cannot be loaded"), 1u)
      << log;
  EXPECT_EQ(program.Terminate(), 0);
}

// Once the tray program has started, its failure ends the program: it is not started again
// as a headless service (which would hide the failure and run a different program).
TEST(ShellProgram, AnErrorInTheTrayProgramEndsItWithoutAHeadlessRestart) {
  TXvfbSession session;
  TProgramOptions options;
  options.ConfigFile = "PORT=\r\nLISTEN=\r\nEND\r\n";
  options.WaitUntilListening = false;
  options.Files = {{(BuildDirectory() / "TallyReportSrv-desktop.so").string(), "TallyReportSrv-desktop.so"}};
  // A start port that is no number fails inside the tray program's start.
  options.Environment = {{"DISPLAY", session.DisplayName()}, {"TALLYREPORTSRV_PORT", "80a"}};
  TProgramUnderTest program(options);
  EXPECT_EQ(program.WaitForExit(20), 1);
  const std::string log = program.ErrorOutput();
  // Said once, by the tray program: a headless restart would meet it a second time.
  EXPECT_EQ(Occurrences(log, "'80a' is not a valid integer value"), 1u) << log;
  EXPECT_NE(log.find("error: '80a' is not a valid integer value"), std::string::npos) << log;
}

}  // namespace
}  // namespace trs::test
