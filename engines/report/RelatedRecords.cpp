#include "RelatedRecords.h"

#include "Utf8Text.h"

namespace report {

TRelatedRecords::TRelatedRecords(const TReportData& data, int mainTable,
                                 std::vector<const std::vector<TRelation>*> relations,
                                 std::function<void(const std::string&)> missing)
    : Data(data), Main(mainTable), Relations(std::move(relations)), Missing(std::move(missing)), Indexes(data.Tables.size()) {}

void TRelatedRecords::Build(int table, TIndex& index) {
  index.Built = true;
  const TTable& detail = Data.Tables[static_cast<size_t>(table)];
  if (Main >= 0) {
    const TTable& main = Data.Tables[static_cast<size_t>(Main)];
    for (const auto* list : Relations)
      for (const TRelation& relation : *list) {
        if (!index.All || !EqualsIgnoringAsciiCase(relation.DetailTable, detail.Name) ||
            !EqualsIgnoringAsciiCase(relation.MasterTable, main.Name))
          continue;
        index.All = false;
        index.MasterColumn = main.ColumnIndex(relation.MasterField);
        index.DetailColumn = detail.ColumnIndex(relation.DetailField);
        if (index.MasterColumn < 0 && Missing) Missing(relation.MasterTable + "." + relation.MasterField);
        if (index.DetailColumn < 0 && Missing) Missing(relation.DetailTable + "." + relation.DetailField);
      }
  }
  if (index.All) {
    for (size_t row = 0; row < detail.Rows.size(); ++row) index.AllRows.push_back(static_cast<int>(row));
  } else if (index.DetailColumn >= 0) {
    for (size_t row = 0; row < detail.Rows.size(); ++row)
      index.ByKey[detail.Rows[row][static_cast<size_t>(index.DetailColumn)]].push_back(static_cast<int>(row));
  }
}

const std::vector<int>& TRelatedRecords::Of(int table, int mainRow) {
  TIndex& index = Indexes[static_cast<size_t>(table)];
  if (!index.Built) Build(table, index);
  if (index.All) return index.AllRows;
  if (mainRow < 0 || index.MasterColumn < 0) return None;
  const std::string& key =
      Data.Tables[static_cast<size_t>(Main)].Rows[static_cast<size_t>(mainRow)][static_cast<size_t>(index.MasterColumn)];
  const auto found = index.ByKey.find(key);
  return found == index.ByKey.end() ? None : found->second;
}

}  // namespace report
