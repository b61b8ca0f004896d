#include "ReportData.h"

#include "Utf8Text.h"

namespace report {

int TTable::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (EqualsIgnoringAsciiCase(Columns[i], name)) return static_cast<int>(i);
  return -1;
}

bool SplitFieldPath(std::string_view path, std::string& table, std::string& field) {
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == path.size()) return false;
  table.assign(path.substr(0, dot));
  field.assign(path.substr(dot + 1));
  return true;
}

const TTable* TReportData::Find(std::string_view name) const {
  for (const TTable& table : Tables)
    if (EqualsIgnoringAsciiCase(table.Name, name)) return &table;
  return nullptr;
}

TTable* TReportData::Find(std::string_view name) {
  return const_cast<TTable*>(static_cast<const TReportData*>(this)->Find(name));
}

size_t TReportData::RecordCount() const {
  size_t count = 0;
  for (const TTable& table : Tables) count += table.Rows.size();
  return count;
}

}  // namespace report
