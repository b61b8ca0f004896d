// Small templates and data for the renderer's tests, and what the tests read back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Layout.h"
#include "ReportData.h"
#include "Template.h"

namespace report::test {

// A band with one column per text of the first row (each `widthMm` wide) and rows of
// `heightMm`; each text becomes a text cell (fills allowed).
TBand MakeBand(TBandKind kind, const std::vector<std::vector<std::string>>& rows, double widthMm = 30,
               double heightMm = 8);
// A template of one section holding `bands`, on a page `heightMm` high (A4 wide, 10 mm
// margins).
TTemplate MakeReport(std::vector<TBand> bands, double pageHeightMm = 297);

// `count` records of table `name` with fields "no" (1, 2, ...) and "amount" (no * 10).
TTable NumberedTable(const std::string& name, int count);
TReportData DataOf(std::vector<TTable> tables);

// Every page of the report, laid out as a printout lays it out (page count known).
std::vector<TLaidPage> LayOutAll(const TTemplate& report, const TReportData& data);
// The texts of a page's cells of one band kind, in order.
std::vector<std::string> TextsOf(const TLaidPage& page, const TTemplate& report, TBandKind kind);

// A fresh empty folder under the temporary directory, removed with the object.
class TScratchFolder {
 public:
  explicit TScratchFolder(const std::string& name);
  ~TScratchFolder();
  const std::filesystem::path& Path() const { return Folder; }
  // The names of the files in it, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path Folder;
};

// Runs a command and answers its standard output ("" when it fails).
std::string CommandOutput(const std::string& command);
std::string ShellQuote(const std::string& text);

}  // namespace report::test
