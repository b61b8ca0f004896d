// The report renderer: a report of 10,000 detail rows (two columns, a total, "page N of M")
// rendered to PDF, beside the same rows painted to a QPdfWriter by a bare loop that knows
// the page breaks in advance, in the same run: time, ratio to the bare loop, pages per
// second and the peak memory of the process (pages stream, so it stays flat: ten times the
// rows are shown too). Then reading and binding 100,000 JSON records, beside one pass over
// the same bytes.
#include <sys/resource.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchClock.h"
#include "Binder.h"
#include "DataText.h"
#include "PdfOutput.h"
#include "TextMeasure.h"
#include "Layout.h"

namespace {

namespace fs = std::filesystem;
using report::MmToDots;

constexpr int Rows = 10000;
constexpr int Records = 100000;
constexpr double RowMm = 6, ColumnMm = 60, MarginMm = 10, PageMm = 297;

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

report::TBand Band(report::TBandKind kind, std::vector<std::string> texts) {
  report::TBand band;
  band.Kind = kind;
  band.ColumnWidthsMm.assign(texts.size(), ColumnMm);
  report::TRow row;
  row.HeightMm = RowMm;
  for (size_t column = 0; column < texts.size(); ++column) {
    report::TCell cell;
    cell.Column = static_cast<int>(column);
    cell.Text = texts[column];
    cell.Borders.Bottom = 0.1;
    row.Cells.push_back(cell);
  }
  band.Rows.push_back(row);
  return band;
}

report::TTemplate RowsReport() {
  report::TBand summary = Band(report::TBandKind::Summary, {"合计", "amount"});
  summary.Rows[0].Cells[1].Kind = report::TCellKind::Sum;
  summary.Rows[0].Cells[1].Format = {report::TFormatKind::Money, 2};
  report::TBand detail = Band(report::TBandKind::Detail, {"[name]", "[amount]"});
  detail.Rows[0].Cells[1].Format = {report::TFormatKind::Money, 2};
  report::TTemplate report;
  report.Page.MarginsMm = {MarginMm, MarginMm, MarginMm, MarginMm};
  report.Sections.push_back({"", {Band(report::TBandKind::PageHeader, {"品名", "金额"}), detail, summary,
                                  Band(report::TBandKind::PageFooter, {"第[#page]页 共[#pages]页"})}});
  return report;
}

report::TReportData RowsData(int rows) {
  report::TTable table{"main", {"name", "amount"}, {}};
  for (int i = 1; i <= rows; ++i) table.Rows.push_back({"货品名称 " + std::to_string(i), std::to_string(i) + ".50"});
  report::TReportData data;
  data.Tables.push_back(std::move(table));
  return data;
}

// The rows as a hand-written loop paints them: the same texts (formatted alike), fonts,
// flags and lines at the same places, with the page breaks known beforehand (no binding,
// measuring or counting pass).
int BareLoop(const std::string& path, const report::TReportData& data) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setResolution(static_cast<int>(report::LayoutDpi));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  QPainter painter(&writer);
  report::TTextMeasure measure;
  painter.setFont(measure.FontOf(report::TFont{}));
  QPen line(Qt::black);
  line.setWidthF(MmToDots(0.1));
  const double row = MmToDots(RowMm), width = MmToDots(ColumnMm), left = MmToDots(MarginMm), pad = MmToDots(0.5);
  const int perPage = static_cast<int>((PageMm - 2 * MarginMm) / RowMm) - 2;  // less the header and footer
  const auto& rows = data.Tables[0].Rows;
  const int pages = static_cast<int>((rows.size() + 1 + perPage - 1) / perPage);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter;
  const report::TFormat money{report::TFormatKind::Money, 2};
  const auto cell = [&](double x, double y, const QString& text, int align) {
    painter.setPen(Qt::black);
    painter.drawText(QRectF(x + pad, y + MmToDots(0.3), width - 2 * pad, row - MmToDots(0.6)), align, text);
    painter.setPen(line);
    painter.drawLine(QPointF(x, y + row), QPointF(x + width, y + row));
  };
  double total = 0;
  size_t next = 0;
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) writer.newPage();
    double y = MmToDots(MarginMm);
    cell(left, y, QStringLiteral("品名"), flags);
    cell(left + width, y, QStringLiteral("金额"), flags);
    for (int i = 0; i < perPage && next <= rows.size(); ++i, ++next) {
      y += row;
      if (next == rows.size()) {
        cell(left, y, QStringLiteral("合计"), flags);
        cell(left + width, y, QString::fromStdString(report::FormatNumber(total, money)), Qt::AlignRight | Qt::AlignVCenter);
        continue;
      }
      total += std::stod(rows[next][1]);
      cell(left, y, QString::fromStdString(rows[next][0]), flags);
      cell(left + width, y, QString::fromStdString(report::FormatValue(rows[next][1], money)), Qt::AlignRight | Qt::AlignVCenter);
    }
    cell(left, MmToDots(PageMm - MarginMm) - row, QStringLiteral("第%1页 共%2页").arg(page).arg(pages), flags);
  }
  return pages;
}

void RowsToPdf(const fs::path& folder) {
  const report::TTemplate report = RowsReport();
  const report::TReportData data = RowsData(Rows);
  const std::string rendered = (folder / "report.pdf").string(), bare = (folder / "bare.pdf").string();
  // Rounds taken in turns, best of each: a machine busy with something else slows both alike.
  report::TRenderResult result;
  int barePages = 0;
  double seconds = 1e300, bareSeconds = 1e300;
  for (int round = 0; round < 5; ++round) {
    seconds = std::min(seconds, trs::bench::BestSeconds(1, [&] { result = report::RenderPdf(report, data, rendered); }));
    bareSeconds = std::min(bareSeconds, trs::bench::BestSeconds(1, [&] { barePages = BareLoop(bare, data); }));
  }
  const double peak = PeakMegabytes();
  std::printf("10,000 rows to PDF: %d pages in %.3f s (%.0f pages/s, %.0f KB), peak RSS %.1f MB (goal <= 150 MB)\n",
              result.Pages, seconds, result.Pages / seconds, static_cast<double>(fs::file_size(rendered)) / 1024.0, peak);
  std::printf("bare QPdfWriter loop: %d pages in %.3f s (%.0f pages/s)   ratio %.2fx (goal <= 1.5x)\n", barePages,
              bareSeconds, barePages / bareSeconds, seconds / bareSeconds);
  {
    report::TTextMeasure measure;
    int pages = 0;
    const double count = trs::bench::BestSeconds(3, [&] { pages = report::CountPages(report, data, measure); });
    const double layout = trs::bench::BestSeconds(3, [&] {
      report::TPageStream stream(report, data, measure, report::TLayoutOptions{nullptr, pages});
      report::TLaidPage page;
      while (stream.NextPage(page)) {}
    });
    std::printf("of which binding and layout: counting pass %.3f s, pass with cells %.3f s\n", count, layout);
  }
}

// Ten times the rows: the peak grows by the data's own size, not by the pages (they stream).
void ManyRowsToPdf(const fs::path& folder) {
  const report::TReportData data = RowsData(10 * Rows);
  const double withData = PeakMegabytes();
  report::TRenderResult result;
  const double seconds =
      trs::bench::BestSeconds(1, [&] { result = report::RenderPdf(RowsReport(), data, (folder / "many.pdf").string()); });
  std::printf("100,000 rows to PDF: %d pages in %.3f s (%.0f pages/s), peak RSS %.1f MB (%.1f MB with the data loaded)\n",
              result.Pages, seconds, result.Pages / seconds, PeakMegabytes(), withData);
}

std::string RecordsJson() {
  std::string text = "[";
  for (int i = 0; i < Records; ++i) {
    if (i > 0) text += ",\n";
    text += "{\"no\": " + std::to_string(i) + ", \"name\": \"货品名称 " + std::to_string(i) + "\", \"amount\": \"" +
            std::to_string(i % 1000) + ".25\", \"dept\": \"部门" + std::to_string(i / 5000) + "\"}";
  }
  return text + "]";
}

void LoadAndBind() {
  const std::string json = RecordsJson();
  report::TBand detail = Band(report::TBandKind::Detail, {"[no]", "[name]", "[amount]"});
  detail.Rows[0].Cells[2].Format = {report::TFormatKind::Money, 2};
  report::TBand summary = Band(report::TBandKind::Summary, {"amount"});
  summary.Rows[0].Cells[0].Kind = report::TCellKind::Sum;
  report::TTemplate report;
  report.Sections.push_back({"", {detail, summary}});
  size_t blocks = 0;
  const double seconds = trs::bench::BestSeconds(3, [&] {
    const report::TReportData data = report::ReadDataText(json);
    report::TBinder binder(report, data);
    report::TBoundBlock block;
    blocks = 0;
    while (binder.Next(block)) ++blocks;
  });
  size_t braces = 0;
  const double scan = trs::bench::BestSeconds(3, [&] {
    braces = 0;
    for (const char* at = json.data(); (at = static_cast<const char*>(std::memchr(at, '{', json.data() + json.size() - at))); ++at)
      ++braces;
  });
  const double megabytes = static_cast<double>(json.size()) / (1024.0 * 1024.0);
  std::printf("100,000 JSON records (%.1f MB) read and bound: %.3f s, %.1f MB/s (%zu blocks)   one pass over the bytes %.4f s, "
              "%.0f MB/s (%zu records)\n",
              megabytes, seconds, megabytes / seconds, blocks, scan, megabytes / scan, braces);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);  // the host's, as the program makes it
  std::printf("peak RSS with Qt started: %.1f MB\n", PeakMegabytes());
  const fs::path folder = fs::temp_directory_path() / ("trs-bench-report-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  RowsToPdf(folder);
  ManyRowsToPdf(folder);
  LoadAndBind();
  fs::remove_all(folder);
  return 0;
}
