// CSV export of the bound grid.
#include <cstdio>
#include <memory>

#include "GridExport.h"
#include "PartFile.h"
#include "ReportError.h"

namespace report {

namespace {

void AppendCsvValue(std::string& line, const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    line += value;
    return;
  }
  line += '"';
  for (const char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

void ExportCsv(const TTemplate& report, const TReportData& data, const std::string& path,
               const TMissingFieldHook& onMissingField) {
  TPartFile part(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(part.Path().c_str(), "wb"), &std::fclose);
  if (file == nullptr) throw TReportError("cannot write \"" + path + "\"");
  bool written = std::fputs("\xEF\xBB\xBF", file.get()) >= 0;
  std::string line;
  ForEachGridRow(report, data, onMissingField, [&](const TGridRow& row) {
    line.clear();
    int column = 0;
    // Every row as wide as its band, so columns line up in a sheet.
    for (const TGridCell& cell : row.Cells) {
      for (; column < cell.Column; ++column) line += ',';
      AppendCsvValue(line, cell.Text);
    }
    for (++column; column < row.Columns; ++column) line += ',';
    line += "\r\n";
    written = written && std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
  });
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) throw TReportError("cannot write \"" + path + "\"");
  part.Commit();
}

}  // namespace report
