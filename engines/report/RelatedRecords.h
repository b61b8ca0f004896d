// The records of a table that belong to a main record: those whose key equals the main
// record's key by a relation "main.key" -> "table.key", or all of the table's records when
// no relation joins the two. Indexed on first use, once per table.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReportData.h"

namespace report {

class TRelatedRecords {
 public:
  // `relations`: the template's and the data's, in that order (the first that joins a
  // table counts). A relation naming a field its table lacks is reported through `missing`
  // and relates nothing. The data and relations must outlive the object.
  TRelatedRecords(const TReportData& data, int mainTable, std::vector<const std::vector<TRelation>*> relations,
                  std::function<void(const std::string&)> missing);

  // Row indexes of `table` for main record `mainRow` (-1: none), in the table's order.
  const std::vector<int>& Of(int table, int mainRow);

 private:
  struct TIndex {
    bool Built = false;
    bool All = true;
    int MasterColumn = -1, DetailColumn = -1;
    std::unordered_map<std::string, std::vector<int>> ByKey;
    std::vector<int> AllRows;
  };
  void Build(int table, TIndex& index);

  const TReportData& Data;
  int Main;
  std::vector<const std::vector<TRelation>*> Relations;
  std::function<void(const std::string&)> Missing;
  std::vector<TIndex> Indexes;
  const std::vector<int> None;
};

}  // namespace report
