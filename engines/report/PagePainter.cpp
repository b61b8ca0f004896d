#include "PagePainter.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include "BarcodeSymbol.h"
#include "LabelStyle.h"
#include "PrintLog.h"
#include "PrintTarget.h"

namespace report {

namespace {

QColor ColourOf(uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

QRectF Box(const TLaidCell& cell) { return QRectF(cell.X, cell.Y, cell.Width, cell.Height); }

}  // namespace

void ScaleToLayout(QPainter& painter) {
  const QPaintDevice* device = painter.device();
  if (device == nullptr) return;
  painter.resetTransform();
  painter.scale(device->logicalDpiX() / LayoutDpi, device->logicalDpiY() / LayoutDpi);
}

void TPagePainter::Paint(QPainter& painter, const TLaidPage& page) {
  CurrentFont = nullptr;
  for (const TLaidCell& cell : page.Cells) {
    if (cell.Cell->Background) painter.fillRect(Box(cell), ColourOf(*cell.Cell->Background));
    switch (cell.Cell->Kind) {
      case TCellKind::Barcode:
      case TCellKind::QrCode: PaintSymbol(painter, cell); break;
      case TCellKind::Image: PaintImage(painter, cell); break;
      default: PaintText(painter, cell); break;
    }
    if (cell.Cell->Borders.Any()) PaintBorders(painter, cell);
  }
}

void TPagePainter::PaintText(QPainter& painter, const TLaidCell& cell) {
  if (cell.Text.empty()) return;
  const QFont& font = Measure.FontOf(cell.Cell->Font);
  if (&font != CurrentFont) {
    painter.setFont(font);
    CurrentFont = &font;
  }
  const QColor colour = ColourOf(cell.Cell->Colour);
  if (painter.pen().color() != colour || painter.pen().style() != Qt::SolidLine) painter.setPen(colour);
  const double padX = MmToDots(CellPaddingXMm), padY = MmToDots(CellPaddingYMm);
  painter.drawText(Box(cell).adjusted(padX, padY, -padX, -padY), TextFlags(*cell.Cell, cell.Numeric),
                   QString::fromStdString(cell.Text));
}

void TPagePainter::PaintSymbol(QPainter& painter, const TLaidCell& cell) {
  if (cell.Text.empty()) return;
  constexpr double DotsPerMm = LayoutDpi / 25.4;
  printkit::TLabelField field;
  field.Barcode = true;
  field.Text = cell.Text;
  field.Box = {cell.X / DotsPerMm, cell.Y / DotsPerMm, cell.Width / DotsPerMm, cell.Height / DotsPerMm};
  field.Symbology = cell.Cell->Kind == TCellKind::QrCode ? "qr" : cell.Cell->Parameter.empty() ? "code128" : cell.Cell->Parameter;
  field.ModuleMm = 0.2;
  painter.save();
  try {
    printkit::DrawBarcode(painter, field, cell.Text, 0, 0, DotsPerMm, false);
  } catch (const printkit::TPrintError& error) {
    // The value still prints, as text, so the page is not silently missing it.
    if (!SymbolFailureReported) printkit::Log("reports", std::string("a barcode printed as text: ") + error.what());
    SymbolFailureReported = true;
    painter.restore();
    PaintText(painter, cell);
    return;
  }
  painter.restore();
  CurrentFont = nullptr;  // the symbol's text may have set another font
}

void TPagePainter::PaintImage(QPainter& painter, const TLaidCell& cell) {
  if (cell.Text.empty()) return;
  auto found = Images.find(cell.Text);
  if (found == Images.end()) {
    QImage image(QString::fromStdString(cell.Text));
    if (image.isNull()) printkit::Log("reports", "cannot read the image \"" + cell.Text + "\"");
    found = Images.emplace(cell.Text, image).first;
  }
  const QImage& image = found->second;
  if (image.isNull()) return;
  QSizeF size = image.size();
  size.scale(Box(cell).size(), Qt::KeepAspectRatio);
  const QRectF target(cell.X + (cell.Width - size.width()) / 2, cell.Y + (cell.Height - size.height()) / 2, size.width(),
                      size.height());
  painter.drawImage(target, image);
}

void TPagePainter::PaintBorders(QPainter& painter, const TLaidCell& cell) {
  const TBorders& borders = cell.Cell->Borders;
  const QRectF box = Box(cell);
  const auto line = [&](double widthMm, QPointF from, QPointF to) {
    if (!(widthMm > 0)) return;
    QPen pen(Qt::black);
    pen.setWidthF(MmToDots(widthMm));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.drawLine(from, to);
  };
  line(borders.Left, box.topLeft(), box.bottomLeft());
  line(borders.Top, box.topLeft(), box.topRight());
  line(borders.Right, box.topRight(), box.bottomRight());
  line(borders.Bottom, box.bottomLeft(), box.bottomRight());
}

}  // namespace report
