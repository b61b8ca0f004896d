// The staged tables: the .cds and .xml files pages save under the product's data folder
// with the client dataset, read as report tables at the moment an action runs (never kept:
// the page may have saved them again since).
#pragma once

#include <functional>
#include <string>

#include "ReportData.h"

namespace report {

// Adds each table file of `folder` (".cds" or ".xml", any case, told apart by content) as a
// table named by its file name without the extension, in name order, after the loaded
// tables; a loaded table of the same name wins and the file is not read. Every value is
// text (narrow text of the program's code page, in UTF-8; dates in the process format;
// NULL the empty text). A missing folder adds nothing. A file that cannot be read is
// skipped and reported through `skipped` (its name and why), so one bad file does not stop
// a print.
using TSkippedTable = std::function<void(const std::string& file, const std::string& why)>;
void AddStagedTables(const std::string& folder, TReportData& data, const TSkippedTable& skipped = nullptr);

// One staged table file as a report table. Throws what the dataset throws for a file it
// cannot read.
TTable ReadStagedTable(const std::string& path);

}  // namespace report
