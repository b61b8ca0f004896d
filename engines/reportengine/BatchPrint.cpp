#include "BatchPrint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "PdfOutput.h"
#include "PrintTarget.h"
#include "QtRuntime.h"
#include "ReportError.h"
#include "TextMeasure.h"

namespace reportengine {

namespace {

QPageLayout LayoutOf(const report::TPageSetup& setup) {
  return QPageLayout(QPageSize(QSizeF(setup.WidthMm, setup.HeightMm), QPageSize::Millimeter, QString(),
                               QPageSize::ExactMatch),
                     setup.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

}  // namespace

// The open document: its spool, the writer over it and the painter begun on the first report.
struct TBatchPrint::TDocument {
  std::shared_ptr<printkit::TSpoolFile> Spool = std::make_shared<printkit::TSpoolFile>();
  std::unique_ptr<QPdfWriter> Writer;
  QPainter Painter;
};

TBatchPrint::TBatchPrint(std::string title) : Title(std::move(title)) {
  try {
    Document = std::make_unique<TDocument>();
  } catch (const printkit::TPrintError& error) {
    throw report::TReportError(error.what());
  }
}

TBatchPrint::~TBatchPrint() {
  if (Document && Document->Painter.isActive()) Document->Painter.end();
}

void TBatchPrint::Add(const TReportJob& job) {
  printkit::EnsureGuiApplication();
  TDocument& document = *Document;
  if (!document.Writer) {
    document.Writer = std::make_unique<QPdfWriter>(QString::fromStdString(document.Spool->Path()));
    document.Writer->setResolution(static_cast<int>(report::LayoutDpi));
    document.Writer->setCreator("TallyReportSrv");
    document.Writer->setTitle(QString::fromStdString(Title));
    document.Writer->setPageLayout(LayoutOf(job.Template.Page));
    if (!document.Painter.begin(document.Writer.get())) throw report::TReportError("cannot start the batch's document");
  } else {
    // Each report starts on a page of its own paper.
    document.Writer->setPageLayout(LayoutOf(job.Template.Page));
    if (!document.Writer->newPage()) throw report::TReportError("cannot add a page to the batch");
  }
  report::TRenderOptions options;
  options.Title = Title;
  options.OnMissingField = LogMissingFields(job.Engine);
  const report::TRenderResult result =
      report::RenderPages(job.Template, job.Data, document.Painter, [&] { return document.Writer->newPage(); }, options);
  ++ReportCount;
  PageCount += result.Painted;
}

std::string TBatchPrint::Send(const std::string& target, int copies, std::chrono::milliseconds limit) {
  if (ReportCount == 0) return std::string();
  TDocument& document = *Document;
  if (!document.Painter.end()) throw report::TReportError("cannot finish the batch's document");
  document.Writer.reset();  // flushed and closed
  printkit::TJob job;
  job.Title = Title;
  job.Format = printkit::TJobFormat::Pdf;
  job.Spool = document.Spool;
  if (copies > 1) job.CupsOptions = "copies=" + std::to_string(copies);
  return printkit::Deliver(printkit::ParseTarget(target), job, limit);
}

}  // namespace reportengine
