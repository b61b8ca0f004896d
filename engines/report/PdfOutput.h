// Rendering a report: its pages painted onto any painter (a printer's, the preview's), or
// into a PDF file that appears under its name only when it is whole.
#pragma once

#include <functional>
#include <string>

#include "Binder.h"
#include "ReportData.h"
#include "Template.h"

class QPainter;

namespace report {

struct TRenderOptions {
  int FirstPage = 1;  // the pages painted, from 1; LastPage 0: to the end
  int LastPage = 0;
  TMissingFieldHook OnMissingField;
  std::string Title;  // the document's title (PDF)
};

struct TRenderResult {
  int Pages = 0;    // the report's pages
  int Painted = 0;  // the pages in the range
};

// Paints the pages in the range onto `painter` (already begun on its device); `newPage` is
// called between two painted pages and answers false when the device cannot give another.
// The painter is scaled to layout units here. TReportError when a page cannot be started.
TRenderResult RenderPages(const TTemplate& report, const TReportData& data, QPainter& painter,
                          const std::function<bool()>& newPage, const TRenderOptions& options = {});

// Renders the report as a PDF (fonts embedded) at `path`: written beside it and renamed into
// place when done; on failure nothing is left and TReportError says why.
TRenderResult RenderPdf(const TTemplate& report, const TReportData& data, const std::string& path,
                        const TRenderOptions& options = {});

}  // namespace report
