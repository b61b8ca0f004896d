// How often each template has been printed and exported, and its print limit, kept in
// report-counts.ini in the user's data folder so that they survive a restart:
//   [prints] <template>=N   [exports] <template>=N   [limits] <template>=N (0: none)
// Templates are keyed by file name without regard to case; bytes that INI reading would
// take for syntax are written as %XX.
#pragma once

#include <functional>
#include <string>

#include "platform/Mutex.h"

namespace reportengine {

class TReportCounts {
 public:
  explicit TReportCounts(std::string path) : Path(std::move(path)) {}

  int PrintTimes(const std::string& templateName);
  int ExportTimes(const std::string& templateName);
  int PrintTimesLimit(const std::string& templateName);
  void SetPrintTimesLimit(const std::string& templateName, int limit);
  // Whether the template may be printed once more under its limit.
  bool MayPrint(const std::string& templateName);
  void CountPrint(const std::string& templateName);
  void CountExport(const std::string& templateName);

 private:
  int Read(const char* section, const std::string& templateName);
  // Replaces the template's value in `section` by `change` of it.
  void Update(const char* section, const std::string& templateName, const std::function<int(int)>& change);

  trs::TMutex Lock;
  const std::string Path;
};

// The counts of this user (report-counts.ini in the print kit's data folder).
TReportCounts& ReportCounts();

}  // namespace reportengine
