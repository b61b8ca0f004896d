#include "TextMeasure.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace report {

int TextFlags(const TCell& cell, bool numeric) {
  int flags = 0;
  switch (cell.HAlign) {
    case THAlign::Left: flags |= Qt::AlignLeft; break;
    case THAlign::Center: flags |= Qt::AlignHCenter; break;
    case THAlign::Right: flags |= Qt::AlignRight; break;
    case THAlign::Auto: flags |= numeric ? Qt::AlignRight : Qt::AlignLeft; break;
  }
  switch (cell.VAlign) {
    case TVAlign::Top: flags |= Qt::AlignTop; break;
    case TVAlign::Middle: flags |= Qt::AlignVCenter; break;
    case TVAlign::Bottom: flags |= Qt::AlignBottom; break;
  }
  if (cell.Wrap) flags |= Qt::TextWordWrap;
  return flags;
}

TTextMeasure::TEntry& TTextMeasure::EntryOf(const TFont& font) {
  const auto key = std::make_tuple(font.Family, font.SizePt, font.Bold, font.Italic, font.Underline, font.StrikeOut);
  auto found = Entries.find(key);
  if (found == Entries.end()) {
    QFont qfont(QString::fromStdString(font.Family));
    // Points are 1/72 inch; at least one dot so that a zero size still makes a font.
    qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(font.SizePt * LayoutDpi / 72.0))));
    qfont.setBold(font.Bold);
    qfont.setItalic(font.Italic);
    qfont.setUnderline(font.Underline);
    qfont.setStrikeOut(font.StrikeOut);
    // Metrics in layout dots whatever the device: no hinting to a screen's pixels.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    found = Entries.emplace(key, TEntry{qfont, QFontMetricsF(qfont)}).first;
  }
  return found->second;
}

const QFont& TTextMeasure::FontOf(const TFont& font) { return EntryOf(font).Font; }

double TTextMeasure::LineHeight(const TFont& font) { return EntryOf(font).Metrics.height(); }

double TTextMeasure::TextHeight(const TFont& font, const std::string& text, double width, bool wrap) {
  TEntry& entry = EntryOf(font);
  const double line = entry.Metrics.height();
  if (text.empty()) return line;
  const auto lines = static_cast<double>(std::count(text.begin(), text.end(), '\n') + 1);
  if (!wrap) return line * lines;
  const QString qtext = QString::fromStdString(text);
  // One line that fits needs no layout of its lines.
  if (lines == 1 && entry.Metrics.horizontalAdvance(qtext) <= width) return line;
  return entry.Metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e9), Qt::TextWordWrap, qtext).height();
}

}  // namespace report
