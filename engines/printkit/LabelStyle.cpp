#include "LabelStyle.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

#include "JsonFile.h"
#include "PrintTarget.h"

namespace printkit {

namespace {

std::optional<QJsonObject> ReadStyleFile(const std::string& path) { return ReadJsonObjectFile(path, "the label styles"); }

TBox BoxOf(const QJsonValue& value) {
  const QJsonArray box = value.toArray();
  return {box.at(0).toDouble(), box.at(1).toDouble(), box.at(2).toDouble(), box.at(3).toDouble()};
}

TLabelField FieldOf(const QJsonObject& object) {
  TLabelField field;
  field.Barcode = object.value("type").toString() == "barcode";
  field.Text = object.value("text").toString().toStdString();
  if (field.Text.empty() && object.contains("field")) field.Text = "[" + object.value("field").toString().toStdString() + "]";
  field.Box = BoxOf(object.value("box"));
  field.Font = object.value("font").toString(QString::fromStdString(field.Font)).toStdString();
  field.SizeMm = object.value("size").toDouble(field.SizeMm);
  field.Bold = object.value("bold").toBool(false);
  const QString align = object.value("align").toString();
  field.Align = align == "center" ? TAlign::Center : align == "right" ? TAlign::Right : TAlign::Left;
  field.Symbology = object.value("symbology").toString(QString::fromStdString(field.Symbology)).toStdString();
  field.ModuleMm = object.value("module").toDouble(field.ModuleMm);
  field.HumanReadable = object.value("hrt").toBool(false);
  return field;
}

// What a printable style stays within: a page up to 2 m a side, labels of at least 1 mm a
// side (so a sheet has at most 2000 × 2000 slots and their count cannot overflow), the
// resolutions label printers have, and bars or cells that a printer can make and a scanner
// can still tell apart.
constexpr double MaxPageMm = 2000, MinLabelMm = 1, MaxGridSide = 2000;
constexpr double MinDpi = 100, MaxDpi = 1200;
constexpr double MinModuleMm = 0.05, MaxModuleMm = 50;
// Labels may reach this far over the page's edge (rounding in a sheet's published sizes).
constexpr double EdgeToleranceMm = 0.5;

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// TPrintError naming the style, the value and what it must be, unless `within`.
void Require(bool within, const std::string& style, const std::string& what, double value, const std::string& rule) {
  if (!within)
    throw TPrintError("the label style \"" + style + "\" cannot be printed: " + what + " is " + NumberText(value) +
                      ", " + rule);
}

void RequireRange(const std::string& style, const std::string& what, double value, double min, double max) {
  // Written so that NaN fails too.
  Require(value >= min && value <= max, style, what, value,
          "it must be from " + NumberText(min) + " to " + NumberText(max));
}

void RequireWhole(const std::string& style, const std::string& what, double value, double min, double max) {
  RequireRange(style, what, value, min, max);
  Require(value == static_cast<double>(static_cast<int>(value)), style, what, value, "it must be a whole number");
}

void CheckField(const std::string& style, size_t index, const TLabelField& field, const TLabelStyle& label) {
  const std::string which = "field " + std::to_string(index + 1) + "'s ";
  RequireRange(style, which + "box left", field.Box.X, 0, label.LabelWidthMm);
  RequireRange(style, which + "box top", field.Box.Y, 0, label.LabelHeightMm);
  RequireRange(style, which + "box width", field.Box.Width, 0, MaxPageMm);
  RequireRange(style, which + "box height", field.Box.Height, 0, MaxPageMm);
  if (field.Barcode) {
    RequireRange(style, which + "module", field.ModuleMm, MinModuleMm, MaxModuleMm);
  } else {
    RequireRange(style, which + "font size", field.SizeMm, 0.1, MaxPageMm);
  }
}

// Refuses a style that cannot be printed, before anything is drawn.
void CheckStyle(const TLabelStyle& style) {
  const std::string& name = style.Name;
  RequireRange(name, "the media width", style.PageWidthMm, MinLabelMm, MaxPageMm);
  RequireRange(name, "the media height", style.PageHeightMm, MinLabelMm, MaxPageMm);
  RequireRange(name, "the label width", style.LabelWidthMm, MinLabelMm, style.PageWidthMm);
  RequireRange(name, "the label height", style.LabelHeightMm, MinLabelMm, style.PageHeightMm);
  RequireRange(name, "the grid's left margin", style.LeftMm, 0, style.PageWidthMm);
  RequireRange(name, "the grid's top margin", style.TopMm, 0, style.PageHeightMm);
  RequireRange(name, "the grid's hgap", style.HGapMm, 0, style.PageWidthMm);
  RequireRange(name, "the grid's vgap", style.VGapMm, 0, style.PageHeightMm);
  const double right = style.LeftMm + style.Columns * style.LabelWidthMm + (style.Columns - 1) * style.HGapMm;
  const double bottom = style.TopMm + style.Rows * style.LabelHeightMm + (style.Rows - 1) * style.VGapMm;
  Require(right <= style.PageWidthMm + EdgeToleranceMm, name, "the grid's right edge", right,
          "beyond the media width " + NumberText(style.PageWidthMm));
  Require(bottom <= style.PageHeightMm + EdgeToleranceMm, name, "the grid's bottom edge", bottom,
          "beyond the media height " + NumberText(style.PageHeightMm));
  for (size_t field = 0; field < style.Fields.size(); ++field) CheckField(name, field, style.Fields[field], style);
}

TLabelStyle StyleOf(const std::string& name, const QJsonObject& object) {
  TLabelStyle style;
  style.Name = name;
  const QJsonObject media = object.value("media").toObject();
  style.PageWidthMm = media.value("width").toDouble(60);
  style.PageHeightMm = media.value("height").toDouble(40);
  style.LabelWidthMm = style.PageWidthMm;
  style.LabelHeightMm = style.PageHeightMm;
  if (object.contains("grid")) {
    const QJsonObject grid = object.value("grid").toObject();
    style.Sheet = true;
    // Read as numbers and checked before they become counts: 65536 × 65536 slots overflow.
    const double columns = grid.value("columns").toDouble(1), rows = grid.value("rows").toDouble(1);
    RequireWhole(name, "the grid's columns", columns, 1, MaxGridSide);
    RequireWhole(name, "the grid's rows", rows, 1, MaxGridSide);
    style.Columns = static_cast<int>(columns);
    style.Rows = static_cast<int>(rows);
    style.LeftMm = grid.value("left").toDouble(0);
    style.TopMm = grid.value("top").toDouble(0);
    style.LabelWidthMm = grid.value("width").toDouble(style.PageWidthMm / style.Columns);
    style.LabelHeightMm = grid.value("height").toDouble(style.PageHeightMm / style.Rows);
    style.HGapMm = grid.value("hgap").toDouble(0);
    style.VGapMm = grid.value("vgap").toDouble(0);
  }
  const QString form = object.value("form").toString("pdf");
  if (form != "pdf" && form != "zpl" && form != "tspl")
    throw TPrintError("the label style \"" + name + "\" has an unknown form \"" + form.toStdString() + "\" (pdf, zpl or tspl)");
  style.Form = form == "zpl" ? TLabelForm::Zpl : form == "tspl" ? TLabelForm::Tspl : TLabelForm::Pdf;
  style.Target = object.value("target").toString().toStdString();
  const double dpi = object.value("dpi").toDouble(203);
  RequireWhole(name, "the dpi", dpi, MinDpi, MaxDpi);
  style.Dpi = static_cast<int>(dpi);
  for (const QJsonValue field : object.value("fields").toArray()) style.Fields.push_back(FieldOf(field.toObject()));
  CheckStyle(style);
  return style;
}

// The built-in style: a 60 × 40 mm label, the first column as a barcode, the rest as text.
TLabelStyle BuiltInStyle(const std::vector<std::string>& columns) {
  TLabelStyle style;
  style.Name = "";
  double y = 2;
  for (size_t i = 1; i < columns.size() && y < 20; ++i, y += 4.5) {
    TLabelField text;
    text.Text = "[" + columns[i] + "]";
    text.Box = {3, y, 54, 4.5};
    text.SizeMm = 3.2;
    style.Fields.push_back(text);
  }
  if (!columns.empty()) {
    TLabelField code;
    code.Barcode = true;
    code.Text = "[" + columns[0] + "]";
    code.Symbology = "auto";  // Code 128 for ASCII, QR otherwise
    code.Box = {3, std::max(y, 10.0) + 1, 54, 40 - std::max(y, 10.0) - 3};
    code.HumanReadable = true;
    style.Fields.push_back(code);
  }
  return style;
}

}  // namespace

TBox TLabelStyle::Slot(int slot) const {
  const int column = slot % Columns, row = (slot / Columns) % Rows;
  return {LeftMm + column * (LabelWidthMm + HGapMm), TopMm + row * (LabelHeightMm + VGapMm), LabelWidthMm, LabelHeightMm};
}

const char BuiltInLabelStyleName[] = "内置标签 60×40";

std::vector<std::string> LabelStyleNames(const std::string& path) {
  std::vector<std::string> names;
  const std::optional<QJsonObject> file = ReadStyleFile(path);
  if (file)
    for (const QString& name : file->keys()) names.push_back(name.toStdString());
  if (!file || !file->contains(QString::fromUtf8(BuiltInLabelStyleName))) names.push_back(BuiltInLabelStyleName);
  return names;
}

TLabelStyle LoadLabelStyle(const std::string& path, const std::string& name, const std::vector<std::string>& columns) {
  const std::optional<QJsonObject> file = ReadStyleFile(path);
  if (name.empty() && (!file || file->isEmpty())) return BuiltInStyle(columns);
  if (name == BuiltInLabelStyleName && (!file || !file->contains(QString::fromStdString(name))))
    return BuiltInStyle(columns);
  if (!file) throw TPrintError("no label style \"" + name + "\": there is no style file " + path);
  const QString key = name.empty() ? file->keys().first() : QString::fromStdString(name);
  if (!file->value(key).isObject()) throw TPrintError("no label style \"" + name + "\" in " + path);
  return StyleOf(key.toStdString(), file->value(key).toObject());
}

std::string FillText(const std::string& text, const std::vector<std::string>& columns,
                     const std::vector<std::string>& values) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find('[', at);
    const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::string name = text.substr(open + 1, close - open - 1);
    const auto found = std::find(columns.begin(), columns.end(), name);
    out += found == columns.end() ? text.substr(open, close - open + 1) : values[static_cast<size_t>(found - columns.begin())];
    at = close + 1;
  }
  return out;
}

}  // namespace printkit
