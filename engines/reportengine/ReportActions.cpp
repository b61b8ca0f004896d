#include "ReportActions.h"

#include <chrono>
#include <exception>
#include <memory>

#include "BatchPrint.h"
#include "PrintLog.h"
#include "PrintTarget.h"
#include "ReportCounts.h"
#include "ReportError.h"
#include "ReportSettings.h"
#include "ReportWindows.h"
#include "TemplateStore.h"

namespace reportengine {

namespace {

// An action's failure with its message; `code` says whether it failed or was refused.
struct TActionFailure : std::runtime_error {
  TActionFailure(int failureCode, const std::string& message) : std::runtime_error(message), Code(failureCode) {}
  int Code;
};

// A printer as the page or the template names it: a CUPS queue, or a target of the print
// kit's form ("cups:...", "pdf:...", "tcp://...", a device).
std::string TargetOfPrinter(const std::string& printer) {
  if (printer.find(':') != std::string::npos || (!printer.empty() && printer[0] == '/')) return printer;
  return "cups:" + printer;
}

std::string QueueOfTarget(const std::string& target) { return target.rfind("cups:", 0) == 0 ? target.substr(5) : std::string(); }

class TActionRun {
 public:
  TActionRun(const TActionRequest& request)
      : Request(request), Settings(TReportSettings::Current()), Store(Settings.TemplatesFolder) {}

  TActionResult Run(TReportAction action) {
    if (action == TReportAction::Design) return Design();
    auto job = std::make_shared<TReportJob>(
        PrepareJob(Request.Engine, Store, Request.TemplateName, Request.Style, Request.Data, Request.DataFolder));
    if (action == TReportAction::Execute)
      action = job->Template.DefaultAction == report::TAction::Print ? TReportAction::Print : TReportAction::Preview;
    switch (action) {
      case TReportAction::Print: return Print(*job, !Request.QuickPrint);
      case TReportAction::PrintWithoutDialog: return Print(*job, false);
      case TReportAction::Preview: return Preview(job);
      case TReportAction::Export: return Export(*job, true);
      default: break;
    }
    return TActionResult{};
  }

 private:
  std::string PrintRefusal(const TReportJob& job) const {
    if (!Request.AllowPrint) return Words("不允许打印此报表", "Printing this report is not allowed");
    if (!ReportCounts().MayPrint(job.Template.Name))
      return Words("此报表已达到打印次数限制（", "This report has reached its print limit (") +
             std::to_string(ReportCounts().PrintTimesLimit(job.Template.Name)) + Words(" 次）", " prints)");
    return std::string();
  }

  std::string Words(const char* chinese, const char* english) const { return Request.English ? english : chinese; }

  TActionResult Print(const TReportJob& job, bool withDialog) {
    if (const std::string refusal = PrintRefusal(job); !refusal.empty()) throw TActionFailure(ActionRefused, refusal);
    std::string target = !Request.Printer.empty()        ? TargetOfPrinter(Request.Printer)
                         : !job.Template.Printer.empty() ? TargetOfPrinter(job.Template.Printer)
                                                          : DefaultTarget(Settings.Target, Settings.TimeLimit);
    int copies = Request.Copies;
    if (withDialog && HasDisplay()) {
      const std::optional<TPrinterChoice> choice = AskPrinter(job.Title(), QueueOfTarget(target), Request.English);
      if (!choice) return TActionResult{ActionCancelled, "", ""};
      target = choice->Target;
      copies = choice->Copies;
    }
    TActionResult result;
    if (Request.Batch != nullptr) {
      Request.Batch->Add(job);
      result.Output = "batch";
    } else if (target.rfind("file:", 0) == 0) {
      result.Output = target.substr(5);
      ExportJob(job, TExportFormat::Pdf, result.Output);
    } else {
      result.Output = PrintJob(job, target, copies, Settings.TimeLimit);
    }
    ReportCounts().CountPrint(job.Template.Name);
    printkit::Log(Request.Engine.c_str(), "printed \"" + job.Title() + "\": " + result.Output);
    return result;
  }

  TActionResult Preview(const std::shared_ptr<TReportJob>& job) {
    if (!HasDisplay()) {
      TActionResult result;
      result.Output = WritePdfInto(*job, printkit::DefaultPdfFolder());
      printkit::Log(Request.Engine.c_str(), "no display for the preview of \"" + job->Title() + "\"; its PDF is " + result.Output);
      return result;
    }
    TPreviewButtons buttons;
    buttons.Refusal = PrintRefusal(*job);
    buttons.Print = Request.AllowPrint && buttons.Refusal.empty();
    if (!Request.AllowPrint) buttons.Refusal.clear();  // the button is simply not there
    buttons.Export = Request.AllowExport;
    buttons.English = Request.English;
    buttons.Title = job->Title() + " - " + Words("打印预览", "Print preview");
    const std::optional<TPreviewEnd> end = ShowPreview(job, buttons);
    if (end == TPreviewEnd::Print) return Print(*job, true);
    if (end == TPreviewEnd::Export) return Export(*job, true);
    return TActionResult{};
  }

  TActionResult Export(const TReportJob& job, bool withDialog) {
    if (!Request.AllowExport) throw TActionFailure(ActionRefused, Words("不允许导出此报表", "Exporting this report is not allowed"));
    TExportFormat format = Request.Format.value_or(TExportFormat::Pdf);
    std::string path = Request.ExportPath;
    if (!path.empty()) {
      if (!Request.Format) format = FormatOfFile(path);
    } else if (withDialog && HasDisplay()) {
      const std::optional<TExportChoice> choice = AskExport(job.Title(), Settings.ExportFolder, Request.Format, Request.English);
      if (!choice) return TActionResult{ActionCancelled, "", ""};
      format = choice->Format;
      path = choice->Path;
    } else {
      path = printkit::NewFileIn(Settings.ExportFolder, job.Title(), ExtensionOf(format));
    }
    ExportJob(job, format, path);
    ReportCounts().CountExport(job.Template.Name);
    printkit::Log(Request.Engine.c_str(), "exported \"" + job.Title() + "\": " + path);
    return TActionResult{ActionDone, "", path};
  }

  // Until the designer exists, Design shows the template as it prints; a template that is
  // not there yet is shown blank, as a designer would start it.
  TActionResult Design() {
    auto job = std::make_shared<TReportJob>();
    job->Engine = Request.Engine;
    if (!Request.TemplateName.empty() && Store.Exists(Request.TemplateName)) {
      *job = PrepareJob(Request.Engine, Store, Request.TemplateName, Request.Style, Request.Data, Request.DataFolder);
    } else {
      job->Template.Name = report::TemplateFileName(Request.TemplateName.empty() ? "新报表" : Request.TemplateName);
      job->Template.Page = PaperPage(Settings.Paper);
      job->Template.Sections.emplace_back();
      job->Data = Request.Data;
    }
    return Preview(job);
  }

  const TActionRequest& Request;
  const TReportSettings Settings;
  const report::TTemplateStore Store;
};

}  // namespace

void ShowEngineError(const std::string& engine, const std::string& message) {
  printkit::Log(engine.c_str(), message);
  ShowMessage(engine, message);
}

TActionResult RunAction(TReportAction action, const TActionRequest& request) {
  std::string message;
  int code = ActionFailed;
  try {
    return TActionRun(request).Run(action);
  } catch (const TActionFailure& failure) {
    message = failure.what();
    code = failure.Code;
  } catch (const std::exception& error) {
    message = error.what();
  }
  ShowEngineError(request.Engine, message);
  return TActionResult{code, message, ""};
}

}  // namespace reportengine
