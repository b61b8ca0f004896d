#include "ReportFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace report::test {

namespace fs = std::filesystem;

TBand MakeBand(TBandKind kind, const std::vector<std::vector<std::string>>& rows, double widthMm, double heightMm) {
  TBand band;
  band.Kind = kind;
  const size_t columns = rows.empty() ? 1 : rows.front().size();
  band.ColumnWidthsMm.assign(columns, widthMm);
  for (const auto& texts : rows) {
    TRow row;
    row.HeightMm = heightMm;
    for (size_t column = 0; column < texts.size(); ++column) {
      TCell cell;
      cell.Column = static_cast<int>(column);
      cell.Text = texts[column];
      row.Cells.push_back(cell);
    }
    band.Rows.push_back(row);
  }
  return band;
}

TTemplate MakeReport(std::vector<TBand> bands, double pageHeightMm) {
  TTemplate report;
  report.Name = "test.rwx";
  report.Page.HeightMm = pageHeightMm;
  report.Sections.push_back(TSection{"", std::move(bands)});
  return report;
}

TTable NumberedTable(const std::string& name, int count) {
  TTable table{name, {"no", "amount"}, {}};
  for (int i = 1; i <= count; ++i) table.Rows.push_back({std::to_string(i), std::to_string(i * 10)});
  return table;
}

TReportData DataOf(std::vector<TTable> tables) {
  TReportData data;
  data.Tables = std::move(tables);
  return data;
}

std::vector<TLaidPage> LayOutAll(const TTemplate& report, const TReportData& data) {
  TTextMeasure measure;
  const int count = CountPages(report, data, measure);
  TPageStream stream(report, data, measure, TLayoutOptions{nullptr, count});
  std::vector<TLaidPage> pages;
  TLaidPage page;
  while (stream.NextPage(page)) pages.push_back(page);
  return pages;
}

std::vector<std::string> TextsOf(const TLaidPage& page, const TTemplate& report, TBandKind kind) {
  std::vector<std::string> texts;
  for (const TLaidCell& cell : page.Cells)
    for (const TBand& band : report.Sections[static_cast<size_t>(page.Section)].Bands)
      if (band.Kind == kind)
        for (const TRow& row : band.Rows)
          for (const TCell& candidate : row.Cells)
            if (&candidate == cell.Cell) texts.push_back(cell.Text);
  return texts;
}

TScratchFolder::TScratchFolder(const std::string& name)
    : Folder(fs::temp_directory_path() / ("trs-report-" + name + "-" + std::to_string(::getpid()))) {
  fs::remove_all(Folder);
  fs::create_directories(Folder);
}

TScratchFolder::~TScratchFolder() {
  std::error_code error;
  fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(Folder, error);
}

std::vector<std::string> TScratchFolder::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (pipe == nullptr) return std::string();
  std::string output;
  std::array<char, 4096> buffer{};
  size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), read);
  return output;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace report::test
