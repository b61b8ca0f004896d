// The data a report prints: named tables of text values and the relations between them.
// Every value is text as it arrived (numbers as written, dates as sent); formats, totals and
// alignment parse it when they need a number or a date.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// A table. Invariant: every row has exactly one value per column.
struct TTable {
  std::string Name;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;

  // The column of that name (ASCII letters without regard to case), or -1.
  int ColumnIndex(std::string_view name) const;
};

// "master.key" -> "detail.key": the detail records of a master record are those whose key
// equals the master's.
struct TRelation {
  std::string MasterTable, MasterField;
  std::string DetailTable, DetailField;

  bool operator==(const TRelation&) const = default;
};

// "table.field" split at its first dot; false when either part is empty.
bool SplitFieldPath(std::string_view path, std::string& table, std::string& field);

struct TReportData {
  // The first table is the main table.
  std::vector<TTable> Tables;
  std::vector<TRelation> Relations;

  // The table of that name (ASCII letters without regard to case), or nullptr.
  const TTable* Find(std::string_view name) const;
  TTable* Find(std::string_view name);
  // Records of all tables.
  size_t RecordCount() const;
  bool Empty() const { return Tables.empty(); }
};

}  // namespace report
