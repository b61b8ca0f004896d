// The actions every report engine offers (print, print without a dialog, preview, design,
// export, the template's default action), run the same way for the three of them:
//   - with a display, the windows (preview, print dialog, export dialog) are shown on the
//     Qt application's thread while the calling thread waits for them to close;
//   - without one, Preview and Design write the rendered PDF to the Printouts folder and
//     log its path, Print prints without a dialog, and Export writes a PDF to the export
//     folder;
//   - a failure is shown in the engine's own error box (headless: only the log), logged,
//     and answered as a negative code; nothing that looks like a finished printout is left.
#pragma once

#include <optional>
#include <string>

#include "ReportData.h"
#include "ReportJob.h"

namespace reportengine {

class TBatchPrint;

enum class TReportAction { Print, PrintWithoutDialog, Preview, Design, Export, Execute };

struct TActionRequest {
  std::string Engine;        // the engine's name, in log lines and window titles
  std::string TemplateName;  // as the page named it; "" none
  int Style = 0;             // the style of the template applied (none when out of range)
  report::TReportData Data;  // the data the page loaded
  std::string DataFolder;    // the staged tables' folder; "" none
  bool AllowPrint = true;    // false: the preview has no print button and Print is refused
  bool AllowExport = true;   // false: likewise for exports
  bool QuickPrint = false;   // Print goes without the dialog
  std::string Printer;       // a CUPS queue chosen by the page; "" the template's, else the settings' target
  int Copies = 1;
  bool English = false;      // the windows' language (Chinese otherwise)
  TBatchPrint* Batch = nullptr;  // open: prints are added to it rather than sent
  std::optional<TExportFormat> Format;  // Export: the format; none: asked (PDF headless)
  std::string ExportPath;    // Export: the file; "" the export folder
};

// Codes of GetLastResult and its kin.
constexpr int ActionDone = 0;
constexpr int ActionCancelled = 1;
constexpr int ActionFailed = -1;
constexpr int ActionRefused = -2;  // the flags or the print limit did not allow it

struct TActionResult {
  int Code = ActionDone;
  std::string Message;  // why it failed or was refused
  std::string Output;   // where it went: a file, a CUPS job, "batch"
};

// Runs the action; never throws.
TActionResult RunAction(TReportAction action, const TActionRequest& request);

// Shows `message` in the engine's error box (where there is a display) and logs it; the
// calling thread waits until the box is closed.
void ShowEngineError(const std::string& engine, const std::string& message);

}  // namespace reportengine
