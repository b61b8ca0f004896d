// One report ready to render: its template (style applied) and its data (the tables the
// page loaded, then the staged tables of the data folder, read now), and the ways it leaves
// the engine: printed to a target, written as a PDF into a folder, exported to a file.
#pragma once

#include <chrono>
#include <string>

#include "Binder.h"
#include "ReportData.h"
#include "Template.h"
#include "TemplateStore.h"

namespace reportengine {

struct TReportJob {
  std::string Engine;  // for log lines
  report::TTemplate Template;
  report::TReportData Data;

  // The template's name without its extension: the title of jobs and files.
  std::string Title() const;
};

// The job of template `name` (looked up in `store`, style `style` applied) over `loaded`
// and the staged tables of `dataFolder` ("" for none). TReportError "找不到打印模板" when
// there is no such template.
TReportJob PrepareJob(const std::string& engine, const report::TTemplateStore& store, const std::string& name,
                      int style, const report::TReportData& loaded, const std::string& dataFolder);

// Fills naming fields the data lack print nothing; each is logged once per job.
report::TMissingFieldHook LogMissingFields(const std::string& engine);

// Renders the job and sends it to `target` (the print kit's form), `copies` times.
// Answers where it went; TReportError or printkit::TPrintError when it did not.
std::string PrintJob(const TReportJob& job, const std::string& target, int copies, std::chrono::milliseconds limit);

// Writes the job's PDF into `folder` under a name of its own (its title and the time) and
// answers the file's path; nothing is left there when it fails.
std::string WritePdfInto(const TReportJob& job, const std::string& folder);

enum class TExportFormat { Pdf, Xlsx, Csv };

// The format a file name's extension names (PDF when it names none of the three).
TExportFormat FormatOfFile(const std::string& path);
const char* ExtensionOf(TExportFormat format);

// Writes the job to `path` in `format`, whole or not at all.
void ExportJob(const TReportJob& job, TExportFormat format, const std::string& path);

}  // namespace reportengine
