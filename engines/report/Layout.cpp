#include "Layout.h"

#include <algorithm>
#include <optional>

#include "PrintLog.h"

namespace report {

namespace {

// What a page number or count is measured as before it is known, so that both passes
// break pages alike.
constexpr int MeasuredPageNumber = 88888;
// Rows that fill a page exactly still fit, whatever the rounding of mm into dots.
constexpr double FitTolerance = 0.01;

bool MeasuresText(TCellKind kind) {
  return kind != TCellKind::Barcode && kind != TCellKind::QrCode && kind != TCellKind::Image;
}

// A bound block with the heights of its rows.
struct TMeasuredBlock {
  TBoundBlock Block;
  std::vector<double> RowHeights;
  double Height = 0;
};

}  // namespace

struct TPageStream::TImpl {
  const TTemplate& Report;
  TTextMeasure& Measure;
  TLayoutOptions Options;
  TBinder Binder;

  std::optional<TMeasuredBlock> Pending;
  bool Exhausted = false;
  int Pages = 0;
  int Section = -1;  // of the last page
  bool OversizeReported = false;

  double Left, Top, Bottom;

  TImpl(const TTemplate& report, const TReportData& data, TTextMeasure& measure, TLayoutOptions options)
      : Report(report), Measure(measure), Options(std::move(options)), Binder(report, data, Options.OnMissingField) {
    const TPageSetup& page = Report.Page;
    Left = MmToDots(page.MarginsMm.Left);
    Top = MmToDots(page.MarginsMm.Top);
    Bottom = MmToDots(page.PrintedHeightMm() - page.MarginsMm.Bottom);
  }

  // Columns' left edges in dots from the margin, and the total.
  static std::vector<double> ColumnEdges(const TBand& band) {
    std::vector<double> edges = {0};
    for (const double width : band.ColumnWidthsMm) edges.push_back(edges.back() + MmToDots(width));
    return edges;
  }

  static double Span(const std::vector<double>& edges, int first, int count) {
    const int last = std::min(first + count, static_cast<int>(edges.size()) - 1);
    if (first < 0 || first >= last) return 0;
    return edges[static_cast<size_t>(last)] - edges[static_cast<size_t>(first)];
  }

  TMeasuredBlock MeasureBlock(TBoundBlock block) {
    TMeasuredBlock measured;
    const TBand& band = *block.Band;
    measured.RowHeights.resize(static_cast<size_t>(block.RowCount));
    for (int row = 0; row < block.RowCount; ++row)
      measured.RowHeights[static_cast<size_t>(row)] = MmToDots(band.Rows[static_cast<size_t>(block.FirstRow + row)].HeightMm);
    const std::vector<double> edges = ColumnEdges(band);
    const double padX = 2 * MmToDots(CellPaddingXMm), padY = 2 * MmToDots(CellPaddingYMm);
    // Single rows first, so that a cell spanning rows sees their grown heights.
    for (const int pass : {0, 1})
      for (const TBoundCell& cell : block.Cells) {
        const TCell& style = *cell.Cell;
        if (!MeasuresText(style.Kind) || (style.RowSpan > 1) != (pass == 1)) continue;
        const std::string& text = cell.PageText.empty() ? cell.Text : cell.TextOnPage(MeasuredPageNumber, MeasuredPageNumber);
        if (text.empty()) continue;
        const double need = Measure.TextHeight(style.Font, text, Span(edges, style.Column, style.ColumnSpan) - padX, style.Wrap) + padY;
        const int first = cell.Row - block.FirstRow;
        const int last = std::min(first + std::max(style.RowSpan, 1), block.RowCount) - 1;
        double have = 0;
        for (int row = first; row <= last; ++row) have += measured.RowHeights[static_cast<size_t>(row)];
        if (need > have) measured.RowHeights[static_cast<size_t>(last)] += need - have;
      }
    for (const double height : measured.RowHeights) measured.Height += height;
    measured.Block = std::move(block);
    return measured;
  }

  void Pull() {
    Pending.reset();
    if (Exhausted) return;
    TBoundBlock block;
    if (!Binder.Next(block)) {
      Exhausted = true;
      return;
    }
    Pending = MeasureBlock(std::move(block));
  }

  void Place(const TMeasuredBlock& measured, double y, TLaidPage& page, bool withCells, int pageCount) {
    if (!withCells) return;
    const TBoundBlock& block = measured.Block;
    const std::vector<double> edges = ColumnEdges(*block.Band);
    std::vector<double> rowTops = {y};
    for (const double height : measured.RowHeights) rowTops.push_back(rowTops.back() + height);
    for (const TBoundCell& cell : block.Cells) {
      const TCell& style = *cell.Cell;
      const int first = cell.Row - block.FirstRow;
      const int last = std::min(first + std::max(style.RowSpan, 1), block.RowCount);
      TLaidCell laid;
      laid.Cell = &style;
      laid.X = Left + (style.Column >= 0 && style.Column < static_cast<int>(edges.size()) ? edges[static_cast<size_t>(style.Column)] : 0);
      laid.Y = rowTops[static_cast<size_t>(first)];
      laid.Width = Span(edges, style.Column, style.ColumnSpan);
      laid.Height = rowTops[static_cast<size_t>(last)] - laid.Y;
      laid.Text = cell.TextOnPage(page.Number, pageCount);
      laid.Numeric = cell.Numeric;
      page.Cells.push_back(std::move(laid));
    }
  }

  double PlaceAll(const std::vector<TBoundBlock>& blocks, double y, TLaidPage& page, bool withCells, int pageCount) {
    for (const TBoundBlock& block : blocks) {
      const TMeasuredBlock measured = MeasureBlock(block);
      Place(measured, y, page, withCells, pageCount);
      y += measured.Height;
    }
    return y;
  }

  double HeightOf(const std::vector<TBoundBlock>& blocks) {
    double height = 0;
    for (const TBoundBlock& block : blocks) height += MeasureBlock(block).Height;
    return height;
  }

  void ReportOversize() {
    if (OversizeReported || Options.Counting) return;
    OversizeReported = true;
    printkit::Log("reports", "a row block is taller than the page: it prints alone on its page, cut at its foot");
  }

  bool NextPage(TLaidPage& page, bool withCells) {
    if (Pages == 0 && !Pending) Pull();
    if (!Pending && Pages > 0) return false;
    page.Cells.clear();
    page.Number = ++Pages;
    const int pageCount = Options.PageCount > 0 ? Options.PageCount : MeasuredPageNumber;
    const bool newSection = Pending && Pending->Block.Section != Section;
    page.Section = Section = Pending ? Pending->Block.Section : std::max(Section, 0);

    double y = Top;
    bool titled = false;
    if (newSection)
      while (Pending && Pending->Block.Section == page.Section && Pending->Block.Band->Kind == TBandKind::Title) {
        if (y > Top && y + Pending->Height > Bottom + FitTolerance) break;  // the title's rest on the next page
        if (y + Pending->Height > Bottom + FitTolerance) ReportOversize();
        Place(*Pending, y, page, withCells, pageCount);
        y += Pending->Height;
        titled = true;
        Pull();
      }
    y = PlaceAll(Binder.PageBand(page.Section, TBandKind::PageHeader, Pending.has_value()), y, page, withCells, pageCount);
    const double footerHeight = HeightOf(Binder.PageBand(page.Section, TBandKind::PageFooter, Pending.has_value()));
    const double bodyBottom = Bottom - footerHeight;
    const double bodyTop = y;

    while (Pending && Pending->Block.Section == page.Section) {
      if (y + Pending->Height > bodyBottom + FitTolerance) {
        // Only a block that has a page to itself and still does not fit is cut.
        if (y > bodyTop || titled) break;
        ReportOversize();
      }
      Place(*Pending, y, page, withCells, pageCount);
      y += Pending->Height;
      Pull();
    }
    const std::vector<TBoundBlock> footer = Binder.PageBand(page.Section, TBandKind::PageFooter, Pending.has_value());
    PlaceAll(footer, Bottom - std::max(footerHeight, HeightOf(footer)), page, withCells, pageCount);
    return true;
  }
};

TPageStream::TPageStream(const TTemplate& report, const TReportData& data, TTextMeasure& measure, TLayoutOptions options)
    : Impl(std::make_unique<TImpl>(report, data, measure, std::move(options))) {}

TPageStream::~TPageStream() = default;

bool TPageStream::NextPage(TLaidPage& page, bool withCells) { return Impl->NextPage(page, withCells); }

int CountPages(const TTemplate& report, const TReportData& data, TTextMeasure& measure) {
  TPageStream stream(report, data, measure, TLayoutOptions{nullptr, 0, true});
  TLaidPage page;
  int pages = 0;
  while (stream.NextPage(page, false)) ++pages;
  return pages;
}

bool ShowsPageCount(const TTemplate& report) {
  for (const TSection& section : report.Sections)
    for (const TBand& band : section.Bands)
      for (const TRow& row : band.Rows)
        for (const TCell& cell : row.Cells)
          if (cell.Kind == TCellKind::PageCount || cell.Text.find("[#pages]") != std::string::npos) return true;
  return false;
}

}  // namespace report
