// The report engines' windows, each made and shown on the Qt application's thread while the
// calling thread waits for its end (never a nested exec(): two windows at once must close
// in any order). Each answers false at once when there is no display to show it on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ReportJob.h"

namespace reportengine {

// What the user ended the preview with.
enum class TPreviewEnd { Closed, Print, Export };

struct TPreviewButtons {
  bool Print = true;
  bool Export = true;
  bool English = false;
  std::string Title;
  std::string Refusal;  // shown in the window instead of printing (e.g. the print limit)
};

// The pages of the job, one at a time, with zoom, page turns, a page setup (orientation),
// and print and export buttons as `buttons` says. nullopt without a display. The job's
// page setup is changed when the user changes it.
std::optional<TPreviewEnd> ShowPreview(const std::shared_ptr<TReportJob>& job, const TPreviewButtons& buttons);

struct TPrinterChoice {
  std::string Target;  // "cups:QUEUE", or "file:PATH" for a PDF file the user named
  int Copies = 1;
};

// The print dialog over the CUPS queues, `preferred` (a queue name) chosen first. nullopt
// when cancelled or without a display (see HasDisplay).
std::optional<TPrinterChoice> AskPrinter(const std::string& title, const std::string& preferred, bool english);

struct TExportChoice {
  TExportFormat Format = TExportFormat::Pdf;
  std::string Path;
};

// The export dialog: a format and a file, starting in `folder`. nullopt when cancelled.
std::optional<TExportChoice> AskExport(const std::string& title, const std::string& folder,
                                       std::optional<TExportFormat> format, bool english);

// A message box of the engine; waits until it is closed. False without a display.
bool ShowMessage(const std::string& title, const std::string& message);

bool HasDisplay();

}  // namespace reportengine
