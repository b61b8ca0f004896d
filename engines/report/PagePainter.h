// The one painter of laid-out pages, for every output: PDF files, printers and the preview
// all draw through it onto their own QPainter.
#pragma once

#include <map>
#include <string>

#include <QImage>

#include "Layout.h"
#include "TextMeasure.h"

class QPainter;
class QPaintDevice;

namespace report {

// Sets `painter` up so that one unit is one layout dot on its device (whatever the device's
// resolution) with the origin at the page's top left corner.
void ScaleToLayout(QPainter& painter);

class TPagePainter {
 public:
  explicit TPagePainter(TTextMeasure& measure) : Measure(measure) {}

  // Paints the page's cells: background, content (text, barcode, QR code or image), then
  // borders. `painter` must be in layout dots (ScaleToLayout).
  void Paint(QPainter& painter, const TLaidPage& page);

 private:
  void PaintText(QPainter& painter, const TLaidCell& cell);
  void PaintSymbol(QPainter& painter, const TLaidCell& cell);
  void PaintImage(QPainter& painter, const TLaidCell& cell);
  static void PaintBorders(QPainter& painter, const TLaidCell& cell);

  TTextMeasure& Measure;
  std::map<std::string, QImage> Images;  // by file, read once per painter
  const QFont* CurrentFont = nullptr;
  bool SymbolFailureReported = false;
};

}  // namespace report
