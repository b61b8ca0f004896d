// A batch: one print job that the reports printed while it is open are added to, page
// after page, and that is sent when it ends. Its pages go to a spool file as they are
// painted, never held in memory.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ReportJob.h"

namespace reportengine {

class TBatchPrint {
 public:
  // TReportError when the spool cannot be made.
  explicit TBatchPrint(std::string title);
  ~TBatchPrint();
  TBatchPrint(const TBatchPrint&) = delete;
  TBatchPrint& operator=(const TBatchPrint&) = delete;

  // Paints the job's pages after those already in the batch. TReportError when it cannot.
  void Add(const TReportJob& job);
  int Reports() const { return ReportCount; }
  int Pages() const { return PageCount; }
  // Ends the document and sends it to `target`; answers where it went. TReportError or
  // printkit::TPrintError when it did not. A batch without reports sends nothing ("").
  std::string Send(const std::string& target, int copies, std::chrono::milliseconds limit);

 private:
  struct TDocument;
  std::unique_ptr<TDocument> Document;
  std::string Title;
  int ReportCount = 0;
  int PageCount = 0;
};

}  // namespace reportengine
