#include "StagedTables.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "NarrowText.h"
#include "Utf8Text.h"
#include "dataset/ClientDataSet.h"

namespace report {

namespace fs = std::filesystem;

namespace {

bool IsTableFile(const fs::path& path) {
  const std::string extension = path.extension().string();
  return EqualsIgnoringAsciiCase(extension, ".cds") || EqualsIgnoringAsciiCase(extension, ".xml");
}

}  // namespace

TTable ReadStagedTable(const std::string& path) {
  trs::TClientDataSet dataset;
  dataset.LoadFromFile(path);
  TTable table;
  table.Name = printkit::NarrowToUtf8(fs::path(path).stem().string());
  const int fields = dataset.FieldCount();
  for (int field = 0; field < fields; ++field) table.Columns.push_back(printkit::NarrowToUtf8(dataset.FieldInfo(field).Name));
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    std::vector<std::string> row;
    row.reserve(static_cast<size_t>(fields));
    for (int field = 0; field < fields; ++field)
      row.push_back(dataset.FieldIsNull(field) ? std::string() : printkit::NarrowToUtf8(dataset.FieldAsString(field)));
    table.Rows.push_back(std::move(row));
  }
  return table;
}

void AddStagedTables(const std::string& folder, TReportData& data, const TSkippedTable& skipped) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (IsTableFile(it->path()) && it->is_regular_file(error)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (data.Find(printkit::NarrowToUtf8(file.stem().string())) != nullptr) continue;
    try {
      data.Tables.push_back(ReadStagedTable(file.string()));
    } catch (const std::exception& failure) {
      if (skipped) skipped(file.string(), failure.what());
    }
  }
}

}  // namespace report
