// Fonts and text sizes in layout units. The layout works in dots of 1/1200 inch on the
// page; fonts are sized in those dots (pixel sizes), so that a painter scaled to any device
// draws text exactly as it was measured.
#pragma once

#include <QFont>
#include <QFontMetricsF>

#include <map>
#include <string>
#include <tuple>

#include "Template.h"

namespace report {

inline constexpr double LayoutDpi = 1200;
inline constexpr double MmToDots(double mm) { return mm * LayoutDpi / 25.4; }
// The blank kept between a cell's edges and its text.
inline constexpr double CellPaddingXMm = 0.5;
inline constexpr double CellPaddingYMm = 0.3;

// The flags text is drawn and measured with.
int TextFlags(const TCell& cell, bool numeric);

// QFonts and their metrics by template font, made once each. Needs the Qt application (the
// print kit's EnsureGuiApplication); not shared between threads.
class TTextMeasure {
 public:
  const QFont& FontOf(const TFont& font);
  // Height of one line.
  double LineHeight(const TFont& font);
  // Height `text` takes in a box `width` dots wide: its lines, wrapped when `wrap`.
  double TextHeight(const TFont& font, const std::string& text, double width, bool wrap);

 private:
  struct TEntry {
    QFont Font;
    QFontMetricsF Metrics;
  };
  TEntry& EntryOf(const TFont& font);

  std::map<std::tuple<std::string, double, bool, bool, bool, bool>, TEntry> Entries;
};

}  // namespace report
