#include "ReportJob.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>

#include "GridExport.h"
#include "PdfOutput.h"
#include "PrintLog.h"
#include "PrintTarget.h"
#include "ReportError.h"
#include "StagedTables.h"

namespace reportengine {

namespace {

// The PDF of a job in a spool file of its own, removed with the job.
printkit::TJob RenderedJob(const TReportJob& job, std::shared_ptr<printkit::TSpoolFile>& spool) {
  spool = std::make_shared<printkit::TSpoolFile>();
  // The spool file exists already (empty); the PDF replaces it whole.
  report::TRenderOptions options;
  options.Title = job.Title();
  options.OnMissingField = LogMissingFields(job.Engine);
  report::RenderPdf(job.Template, job.Data, spool->Path(), options);
  printkit::TJob printJob;
  printJob.Title = job.Title();
  printJob.Format = printkit::TJobFormat::Pdf;
  printJob.Spool = spool;
  return printJob;
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension;
}

}  // namespace

std::string TReportJob::Title() const {
  const std::string name = report::TemplateBaseName(Template.Name);
  return name.empty() ? "report" : name;
}

TReportJob PrepareJob(const std::string& engine, const report::TTemplateStore& store, const std::string& name,
                      int style, const report::TReportData& loaded, const std::string& dataFolder) {
  if (name.empty()) throw report::TReportError(report::TemplateNotFoundText);
  TReportJob job;
  job.Engine = engine;
  job.Template = store.WithStyle(store.Load(name), style);
  job.Data = loaded;
  if (!dataFolder.empty())
    report::AddStagedTables(dataFolder, job.Data, [&engine](const std::string& file, const std::string& why) {
      printkit::Log(engine.c_str(), "the staged table " + file + " is left out: " + why);
    });
  return job;
}

report::TMissingFieldHook LogMissingFields(const std::string& engine) {
  // Shared by the copies the renderer makes of the hook: one line per fill and job.
  auto logged = std::make_shared<std::pair<std::mutex, std::set<std::string>>>();
  return [engine, logged](const std::string& fill) {
    {
      std::lock_guard<std::mutex> guard(logged->first);
      if (!logged->second.insert(fill).second) return;
    }
    printkit::Log(engine.c_str(), "the data have no field for " + fill + ": it prints empty");
  };
}

std::string PrintJob(const TReportJob& job, const std::string& target, int copies, std::chrono::milliseconds limit) {
  const printkit::TTarget where = printkit::ParseTarget(target);
  std::shared_ptr<printkit::TSpoolFile> spool;
  printkit::TJob printJob = RenderedJob(job, spool);
  if (copies > 1) printJob.CupsOptions = "copies=" + std::to_string(copies);
  return printkit::Deliver(where, printJob, limit);
}

std::string WritePdfInto(const TReportJob& job, const std::string& folder) {
  std::shared_ptr<printkit::TSpoolFile> spool;
  return printkit::DeliverToPdfFolder(folder, RenderedJob(job, spool));
}

TExportFormat FormatOfFile(const std::string& path) {
  const std::string extension = LowerExtension(path);
  if (extension == ".xlsx") return TExportFormat::Xlsx;
  if (extension == ".csv") return TExportFormat::Csv;
  return TExportFormat::Pdf;
}

const char* ExtensionOf(TExportFormat format) {
  switch (format) {
    case TExportFormat::Xlsx: return ".xlsx";
    case TExportFormat::Csv: return ".csv";
    case TExportFormat::Pdf: break;
  }
  return ".pdf";
}

void ExportJob(const TReportJob& job, TExportFormat format, const std::string& path) {
  const report::TMissingFieldHook missing = LogMissingFields(job.Engine);
  switch (format) {
    case TExportFormat::Xlsx: report::ExportXlsx(job.Template, job.Data, path, missing); return;
    case TExportFormat::Csv: report::ExportCsv(job.Template, job.Data, path, missing); return;
    case TExportFormat::Pdf: break;
  }
  report::TRenderOptions options;
  options.Title = job.Title();
  options.OnMissingField = missing;
  report::RenderPdf(job.Template, job.Data, path, options);
}

}  // namespace reportengine
