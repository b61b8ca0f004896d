#include "PdfOutput.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "Layout.h"
#include "PagePainter.h"
#include "PartFile.h"
#include "QtRuntime.h"
#include "ReportError.h"
#include "TextMeasure.h"

namespace report {

TRenderResult RenderPages(const TTemplate& report, const TReportData& data, QPainter& painter,
                          const std::function<bool()>& newPage, const TRenderOptions& options) {
  printkit::EnsureGuiApplication();
  TTextMeasure measure;
  TRenderResult result;
  const int pageCount = ShowsPageCount(report) ? CountPages(report, data, measure) : 0;
  TPageStream stream(report, data, measure, TLayoutOptions{options.OnMissingField, pageCount});
  TPagePainter pagePainter(measure);
  TLaidPage page;
  const auto inRange = [&](int number) {
    return number >= options.FirstPage && (options.LastPage <= 0 || number <= options.LastPage);
  };
  // Pages before the range are laid out without their cells: only their breaks matter.
  while (stream.NextPage(page, inRange(page.Number + 1))) {
    ++result.Pages;
    if (!inRange(page.Number)) continue;
    if (result.Painted > 0 && !newPage()) throw TReportError("cannot start page " + std::to_string(page.Number));
    ScaleToLayout(painter);
    pagePainter.Paint(painter, page);
    ++result.Painted;
  }
  return result;
}

TRenderResult RenderPdf(const TTemplate& report, const TReportData& data, const std::string& path,
                        const TRenderOptions& options) {
  printkit::EnsureGuiApplication();
  TPartFile part(path);
  TRenderResult result;
  {
    QPdfWriter writer(QString::fromStdString(part.Path()));
    writer.setResolution(static_cast<int>(LayoutDpi));
    writer.setCreator("TallyReportSrv");
    writer.setTitle(QString::fromStdString(options.Title));
    const TPageSetup& setup = report.Page;
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(setup.WidthMm, setup.HeightMm), QPageSize::Millimeter, QString(),
                                               QPageSize::ExactMatch),
                                     setup.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer)) throw TReportError("cannot write the PDF \"" + path + "\"");
    result = RenderPages(report, data, painter, [&] { return writer.newPage(); }, options);
    if (!painter.end()) throw TReportError("cannot finish the PDF \"" + path + "\"");
  }
  if (result.Painted == 0) throw TReportError("no page of the report is in the range asked for");
  part.Commit();
  return result;
}

}  // namespace report
