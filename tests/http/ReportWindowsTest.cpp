// The report engines' preview on a private desktop: opened by the page's action while the
// request returns at once, followed by IsPrinting and EndShowDialog until the user closes
// it; and two previews of two engines open at once, closed oldest first, each ending on its
// own (a nested event loop would keep the first open until the second closed).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "ReportEngineHome.h"
#include "support/XvfbSession.h"

namespace trs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 100; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The desktop program with the V10 engine and the V11 control, on the session's display.
struct TDesktopReports {
  TDesktopReports() : Home(), Program(Files(Home), Environment(Home, Desktop)) {}

  static std::vector<std::pair<std::string, std::string>> Files(const TReportHome& home) {
    auto files = ShippedWithReportEngine({"QPrint.Dll", "QuillHost.ocx"});
    // A settings file: without one the tray program would ask for it in a dialog.
    const fs::path config = home.Folder() / "CONFIG.CFG";
    std::ofstream(config) << "PORT=\r\nLISTEN=\r\nEND\r\n";
    files.emplace_back(config.string(), "CONFIG.CFG");
    return files;
  }
  static std::vector<std::pair<std::string, std::string>> Environment(const TReportHome& home, const TXvfbSession& desktop) {
    auto environment = home.Environment();
    environment.emplace_back("DISPLAY", desktop.DisplayName());
    return environment;
  }

  std::string Windows(const std::string& title) const {
    return RunForOutput("DISPLAY=" + Desktop.DisplayName() + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  }
  // Closes the window as a user does (Alt+F4 to the window manager) once it has the
  // keyboard: a key sent while the focus still moves reaches the other window.
  void Close(const std::string& windows) const {
    const std::string window = windows.substr(0, windows.find('\n'));
    const std::string xdotool = "env DISPLAY=" + Desktop.DisplayName() + " timeout 2 xdotool ";
    EXPECT_TRUE(Eventually([&] {
      RunForOutput(xdotool + "windowraise " + window + " windowfocus --sync " + window + " 2>&1");
      return RunForOutput(xdotool + "getwindowfocus 2>/dev/null") == window + "\n";
    })) << "window " << window << " never had the focus";
    std::this_thread::sleep_for(300ms);
    RunForOutput(xdotool + "key --clearmodifiers alt+F4 2>&1");
  }

  std::string Printing(const std::string& type) { return Program.Ok(type, "", "IsPrinting"); }
  std::string Ended(const std::string& type) { return Program.Ok(type, "", "EndShowDialog"); }

  // A one-line V10 template saved under `name`.
  void BuildV10Template(const std::string& name) {
    for (const std::string& method : {"CreateReport:" + name + ",1", std::string("AddLine:0"),
                                     std::string("AddCell:销售日报,80,1,0,0,0,0,0,0,0,0,1,0,-1,0"),
                                     std::string("EndLine"), std::string("EndReport")})
      EXPECT_EQ(Program.Ok("ReportV10", method), method == "EndLine" ? "1" : "0") << method;
  }
  // A one-cell V11 template saved under `name`.
  void BuildV11Template(const std::string& name) {
    const std::pair<std::string, std::string> steps[] = {
        {"CreateTemplate:" + name + ",0", "-1"}, {"AddTemplatePage", "0"}, {"AddTemplateTable:0", "0"},
        {"AddTemplateTableRow:0,0", "0"}, {"AddTemplateTableCell:0,0,0,库存清单,100,0", "0"}, {"SaveTemplate", "-1"}};
    for (const auto& [method, answer] : steps) EXPECT_EQ(Program.Ok("ReportV11", method), answer) << method;
  }

  TXvfbSession Desktop;
  TReportHome Home;
  TProgramWithEngines Program;
};

TEST(ReportWindowsTest, PreviewOpensAndIsFollowedUntilItCloses) {
  TDesktopReports desktop;
  desktop.BuildV10Template("日报");
  EXPECT_EQ(desktop.Program.Ok("ReportV10", "Preview"), "0");
  std::string preview;
  ASSERT_TRUE(Eventually([&] { return !(preview = desktop.Windows("日报 - 打印预览")).empty(); }))
      << desktop.Program.Program.ErrorOutput();
  EXPECT_EQ(desktop.Printing("ReportV10"), "1");
  EXPECT_EQ(desktop.Ended("ReportV10"), "0");
  desktop.Close(preview);
  // Each is polled on its own: the driver does not change the two in one step.
  EXPECT_TRUE(Eventually([&] { return desktop.Ended("ReportV10") == "1"; }));
  EXPECT_TRUE(Eventually([&] { return desktop.Printing("ReportV10") == "0"; }));
  EXPECT_TRUE(desktop.Home.PrintoutFiles().empty());  // a preview prints nothing
}

TEST(ReportWindowsTest, TwoPreviewsAtOnceCloseOldestFirst) {
  TDesktopReports desktop;
  desktop.BuildV10Template("日报");
  desktop.BuildV11Template("清单");
  EXPECT_EQ(desktop.Program.Ok("ReportV10", "Preview"), "0");
  std::string first, second;
  ASSERT_TRUE(Eventually([&] { return !(first = desktop.Windows("日报 - 打印预览")).empty(); }));
  EXPECT_EQ(desktop.Program.Call("ReportV11", "Preview").Status, 200);
  ASSERT_TRUE(Eventually([&] { return !(second = desktop.Windows("清单 - 打印预览")).empty(); }))
      << desktop.Program.Program.ErrorOutput();
  desktop.Close(first);
  EXPECT_TRUE(Eventually([&] { return desktop.Ended("ReportV10") == "1"; }));
  EXPECT_EQ(desktop.Ended("ReportV11"), "0");  // still open
  desktop.Close(second);
  EXPECT_TRUE(Eventually([&] { return desktop.Ended("ReportV11") == "1"; }));
  EXPECT_TRUE(Eventually([&] { return desktop.Printing("ReportV11") == "0"; }));
}

}  // namespace
}  // namespace trs::test
