// Fuzz target: the report engines' data reader (JSON in its three shapes, delimited text)
// on arbitrary bytes. Malformed text is an error at a line and column that exist in it;
// read data has every row as wide as its table; and written back as JSON tables, it reads
// again as the same tables.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "DataText.h"
#include "Json.h"
#include "ReportError.h"

namespace {

report::TJson AsTablesJson(const report::TReportData& data) {
  report::TJson tables = report::TJson::Object();
  for (const report::TTable& table : data.Tables) {
    report::TJson records = report::TJson::Array();
    for (const auto& row : table.Rows) {
      report::TJson record = report::TJson::Object();
      for (size_t column = 0; column < table.Columns.size(); ++column)
        record.Members().emplace_back(table.Columns[column], report::TJson::String(row[column]));
      records.Append(std::move(record));
    }
    tables.Members().emplace_back(table.Name, std::move(records));
  }
  report::TJson json = report::TJson::Object();
  json.Set("tables", std::move(tables));
  return json;
}

// Records only bring columns that have values: a table of rows must keep its columns.
bool RoundTrips(const report::TReportData& data) {
  for (const report::TTable& table : data.Tables) {
    if (table.Rows.empty() && !table.Columns.empty()) return false;
    if (std::set<std::string>(table.Columns.begin(), table.Columns.end()).size() != table.Columns.size()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  report::TReportData data;
  try {
    data = report::ReadDataText(text);
  } catch (const report::TParseError& error) {
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (error.Line < 1 || error.Line > lines || error.Column < 1 || static_cast<size_t>(error.Column) > size + 1) std::abort();
    return 0;
  }
  for (const report::TTable& table : data.Tables)
    for (const auto& row : table.Rows)
      if (row.size() != table.Columns.size()) std::abort();
  if (!RoundTrips(data)) return 0;
  const report::TReportData again = report::ReadJsonData(report::WriteJson(AsTablesJson(data), false));
  if (again.Tables.size() != data.Tables.size()) std::abort();
  for (size_t t = 0; t < data.Tables.size(); ++t) {
    const report::TTable& a = data.Tables[t];
    const report::TTable& b = again.Tables[t];
    if (a.Name != b.Name || a.Columns != b.Columns || a.Rows != b.Rows) std::abort();
  }
  return 0;
}
