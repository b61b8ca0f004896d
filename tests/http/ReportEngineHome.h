// What the report engines' black-box tests share: the program as it ships (its Qt part and
// the real report engine beside it) and a home of its own for each program a test starts:
// printing.ini, the user's data folder (templates, counts, Printouts) and a CUPS server
// that does not exist unless the test brings its own, so "no queue at all" holds anywhere.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PrinterDoubles.h"
#include "support/ProgramWithEngines.h"

namespace trs::test {

// The program's Qt part and the given real engines, from the build folder.
inline std::vector<std::pair<std::string, std::string>> ShippedWithReportEngine(const std::vector<std::string>& engines) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& engine : engines) files.emplace_back(std::string(TRS_REAL_ENGINE_DIR) + "/" + engine, engine);
  files.emplace_back(std::string(TRS_REAL_ENGINE_DIR) + "/TallyReportSrv-desktop.so", "TallyReportSrv-desktop.so");
  return files;
}

class TReportHome {
 public:
  // `reports`: the lines of the [reports] section.
  explicit TReportHome(const std::string& reports = "", const std::string& cupsServer = "")
      : Root(std::filesystem::temp_directory_path() /
             ("trs-reports-" + std::to_string(::getpid()) + "-" + std::to_string(++Count))),
        CupsServer(cupsServer.empty() ? (Root / "no-cups.sock").string() : cupsServer) {
    std::filesystem::create_directories(Templates());
    std::ofstream(Root / "printing.ini") << "[reports]\n" << reports << "\n";
  }
  ~TReportHome() {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }
  TReportHome(const TReportHome&) = delete;
  TReportHome& operator=(const TReportHome&) = delete;

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"TALLYREPORTSRV_PRINTING_INI", (Root / "printing.ini").string()},
            {"XDG_DATA_HOME", (Root / "share").string()},
            {"CUPS_SERVER", CupsServer}};
  }
  std::filesystem::path Quill() const { return Root / "share/Tally/Quill"; }
  std::filesystem::path Templates() const { return Quill() / "Templates"; }
  std::filesystem::path Printouts() const { return Quill() / "Printouts"; }
  const std::filesystem::path& Folder() const { return Root; }

  // The PDFs in the Printouts folder, by name.
  std::vector<std::filesystem::path> PrintoutFiles() const {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(Printouts())) return files;
    for (const auto& entry : std::filesystem::directory_iterator(Printouts())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The text of the only PDF in the Printouts folder ("" and a failure when not one).
  std::string OnlyPrintoutText() const {
    const std::vector<std::filesystem::path> files = PrintoutFiles();
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return std::string();
    return RunForOutput("pdftotext -layout '" + files.front().string() + "' -");
  }

 private:
  static inline int Count = 0;
  std::filesystem::path Root;
  std::string CupsServer;
};

// A PDF's text as pdftotext lays it out, and its page count.
inline std::string PdfText(const std::filesystem::path& pdf) {
  return RunForOutput("pdftotext -layout '" + pdf.string() + "' -");
}
inline int PdfPages(const std::filesystem::path& pdf) {
  std::smatch pages;
  const std::string info = RunForOutput("pdfinfo '" + pdf.string() + "'");
  return std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(pages[1]) : 0;
}

// The text's lines with runs of blanks made one blank, trimmed; empty lines left out.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(line, std::regex(R"([\s\f]+)"), " ");
    line = std::regex_replace(line, std::regex(R"(^ | $)"), "");
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace trs::test
