// The text the pages send their data in, read into tables:
//   - JSON: {"tables": {"主表": [{...}], "明细": [...]}, "relations": [["主表.单号", "明细.单号"]]},
//     a bare array of records (one table named "main"), or one object (one record of "main").
//     Fields keep their order; a record's nested array or object is kept as its JSON text;
//     null is the empty text.
//   - anything else is delimited text: "[name]" alone on a line starts a table (without one
//     the table is "main"), its first line names the columns, each further line is a record.
//     The header's first separator outside quotes, a tab or a comma, separates that table.
//     "..." quotes a value (separators and line breaks inside it, "" for a quote); blanks
//     around an unquoted value are dropped; blank lines are skipped; a record shorter than
//     the header is filled with empty values.
// Text starting with "[" is a table line when its first line is "[name]" with none of
// []{}",: inside the brackets, else JSON.
#pragma once

#include <string_view>

#include "ReportData.h"

namespace report {

// The tables in `text`; no tables for empty (or all blank) text. TParseError for malformed
// text, at the character where it goes wrong: JSON that does not parse or does not have one
// of the shapes, a quote left open, text after a closing quote, a record with more values
// than the header, a table named twice, text that is not UTF-8.
TReportData ReadDataText(std::string_view text);

// The two readers on their own, for text known to be of their kind.
TReportData ReadJsonData(std::string_view text);
TReportData ReadDelimitedData(std::string_view text);

}  // namespace report
