#include "TemplateJson.h"

#include <array>
#include <cstdio>
#include <utility>

#include "ReportError.h"

namespace report {

namespace {

// Names of enumerations as the file spells them, in the enumerations' order.
constexpr std::array<const char*, 7> BandKindNames = {"title", "pageHeader", "detail", "groupHeader",
                                                      "groupFooter", "pageFooter", "summary"};
constexpr std::array<const char*, 12> CellKindNames = {"text", "field", "sum", "count", "average", "min",
                                                       "max", "pageNumber", "pageCount", "barcode", "qrCode", "image"};
constexpr std::array<const char*, 5> FormatNames = {"general", "number", "money", "percent", "date"};
constexpr std::array<const char*, 4> HAlignNames = {"auto", "left", "center", "right"};
constexpr std::array<const char*, 3> VAlignNames = {"top", "middle", "bottom"};
constexpr std::array<const char*, 2> ActionNames = {"preview", "print"};

std::string ColourText(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFFu);
  return text;
}

// --- Reading, with the path of every value for messages.

std::string Join(const std::string& path, const char* name) { return path.empty() ? name : path + "." + name; }

class TReader {
 public:
  [[noreturn]] static void Fail(const TJson& value, const std::string& path, const std::string& what) {
    throw TParseError(value.Line > 0 ? value.Line : 1, value.Column > 0 ? value.Column : 1, path + ": " + what);
  }

  static const TJson* Member(const TJson& object, const char* name) { return object.Find(name); }

  static void Expect(const TJson& value, TJsonKind kind, const std::string& path, const char* what) {
    if (!value.Is(kind)) Fail(value, path, std::string("expected ") + what);
  }

  static double NumberOf(const TJson& object, const char* name, const std::string& path, double fallback) {
    const TJson* value = Member(object, name);
    if (value == nullptr) return fallback;
    Expect(*value, TJsonKind::Number, Join(path, name), "a number");
    return value->AsNumber(fallback);
  }

  static int IntOf(const TJson& object, const char* name, const std::string& path, int fallback) {
    const double value = NumberOf(object, name, path, fallback);
    if (value != static_cast<double>(static_cast<int>(value)))
      Fail(*Member(object, name), Join(path, name), "expected a whole number");
    return static_cast<int>(value);
  }

  static bool BoolOf(const TJson& object, const char* name, const std::string& path, bool fallback) {
    const TJson* value = Member(object, name);
    if (value == nullptr) return fallback;
    Expect(*value, TJsonKind::Bool, Join(path, name), "true or false");
    return value->AsBool(fallback);
  }

  static std::string TextOf(const TJson& object, const char* name, const std::string& path) {
    const TJson* value = Member(object, name);
    if (value == nullptr) return std::string();
    Expect(*value, TJsonKind::String, Join(path, name), "a string");
    return value->Text();
  }

  template <typename TEnum, size_t N>
  static TEnum EnumOf(const TJson& object, const char* name, const std::string& path,
                      const std::array<const char*, N>& names, TEnum fallback) {
    const TJson* value = Member(object, name);
    if (value == nullptr) return fallback;
    Expect(*value, TJsonKind::String, Join(path, name), "a string");
    for (size_t i = 0; i < N; ++i)
      if (value->Text() == names[i]) return static_cast<TEnum>(i);
    std::string known;
    for (const char* option : names) known += (known.empty() ? "" : ", ") + std::string(option);
    Fail(*value, Join(path, name), "unknown \"" + value->Text() + "\" (known: " + known + ")");
  }

  static std::optional<uint32_t> ColourOf(const TJson& object, const char* name, const std::string& path) {
    const TJson* value = Member(object, name);
    if (value == nullptr) return std::nullopt;
    Expect(*value, TJsonKind::String, Join(path, name), "a colour \"#rrggbb\"");
    const std::string& text = value->Text();
    unsigned colour = 0;
    int used = 0;
    if (text.size() != 7 || text[0] != '#' || std::sscanf(text.c_str() + 1, "%6x%n", &colour, &used) != 1 || used != 6)
      Fail(*value, Join(path, name), "expected a colour \"#rrggbb\"");
    return colour;
  }

  static const TJson* ArrayOf(const TJson& object, const char* name, const std::string& path) {
    const TJson* value = Member(object, name);
    if (value != nullptr) Expect(*value, TJsonKind::Array, Join(path, name), "an array");
    return value;
  }

  static const TJson* ObjectOf(const TJson& object, const char* name, const std::string& path) {
    const TJson* value = Member(object, name);
    if (value != nullptr) Expect(*value, TJsonKind::Object, Join(path, name), "an object");
    return value;
  }

  static std::vector<std::string> TextsOf(const TJson& object, const char* name, const std::string& path) {
    std::vector<std::string> texts;
    if (const TJson* items = ArrayOf(object, name, path))
      for (size_t i = 0; i < items->Items().size(); ++i) {
        const TJson& item = items->Items()[i];
        Expect(item, TJsonKind::String, Join(path, name) + "[" + std::to_string(i) + "]", "a string");
        texts.push_back(item.Text());
      }
    return texts;
  }
};

void ReadPage(const TJson& json, const std::string& path, TPageSetup& page) {
  page.WidthMm = TReader::NumberOf(json, "width", path, page.WidthMm);
  page.HeightMm = TReader::NumberOf(json, "height", path, page.HeightMm);
  const TJson* orientation = json.Find("orientation");
  if (orientation != nullptr) {
    TReader::Expect(*orientation, TJsonKind::String, path + ".orientation", "a string");
    if (orientation->Text() != "portrait" && orientation->Text() != "landscape")
      TReader::Fail(*orientation, path + ".orientation", "expected \"portrait\" or \"landscape\"");
    page.Landscape = orientation->Text() == "landscape";
  }
  if (const TJson* margins = TReader::ObjectOf(json, "margins", path)) {
    const std::string at = path + ".margins";
    page.MarginsMm.Left = TReader::NumberOf(*margins, "left", at, page.MarginsMm.Left);
    page.MarginsMm.Top = TReader::NumberOf(*margins, "top", at, page.MarginsMm.Top);
    page.MarginsMm.Right = TReader::NumberOf(*margins, "right", at, page.MarginsMm.Right);
    page.MarginsMm.Bottom = TReader::NumberOf(*margins, "bottom", at, page.MarginsMm.Bottom);
  }
}

TCell ReadCell(const TJson& json, const std::string& path) {
  TReader::Expect(json, TJsonKind::Object, path, "an object");
  TCell cell;
  cell.Column = TReader::IntOf(json, "column", path, 0);
  cell.ColumnSpan = TReader::IntOf(json, "columnSpan", path, 1);
  cell.RowSpan = TReader::IntOf(json, "rowSpan", path, 1);
  cell.Text = TReader::TextOf(json, "text", path);
  cell.Kind = TReader::EnumOf(json, "kind", path, CellKindNames, TCellKind::Text);
  cell.Parameter = TReader::TextOf(json, "parameter", path);
  cell.Format.Kind = TReader::EnumOf(json, "format", path, FormatNames, TFormatKind::General);
  cell.Format.Decimals = TReader::IntOf(json, "decimals", path, 2);
  if (const TJson* font = TReader::ObjectOf(json, "font", path)) {
    const std::string at = path + ".font";
    if (font->Find("family") != nullptr) cell.Font.Family = TReader::TextOf(*font, "family", at);
    cell.Font.SizePt = TReader::NumberOf(*font, "size", at, cell.Font.SizePt);
    cell.Font.Bold = TReader::BoolOf(*font, "bold", at, false);
    cell.Font.Italic = TReader::BoolOf(*font, "italic", at, false);
    cell.Font.Underline = TReader::BoolOf(*font, "underline", at, false);
    cell.Font.StrikeOut = TReader::BoolOf(*font, "strikeOut", at, false);
  }
  cell.HAlign = TReader::EnumOf(json, "align", path, HAlignNames, THAlign::Auto);
  cell.VAlign = TReader::EnumOf(json, "valign", path, VAlignNames, TVAlign::Middle);
  cell.Wrap = TReader::BoolOf(json, "wrap", path, false);
  if (const TJson* borders = json.Find("borders")) {
    const std::string at = path + ".borders";
    if (borders->Is(TJsonKind::Number)) {
      const double width = borders->AsNumber(0);
      cell.Borders = TBorders{width, width, width, width};
    } else {
      TReader::Expect(*borders, TJsonKind::Object, at, "an object or a number");
      cell.Borders.Left = TReader::NumberOf(*borders, "left", at, 0);
      cell.Borders.Top = TReader::NumberOf(*borders, "top", at, 0);
      cell.Borders.Right = TReader::NumberOf(*borders, "right", at, 0);
      cell.Borders.Bottom = TReader::NumberOf(*borders, "bottom", at, 0);
    }
  }
  cell.Colour = TReader::ColourOf(json, "colour", path).value_or(0);
  cell.Background = TReader::ColourOf(json, "background", path);
  return cell;
}

TBand ReadBand(const TJson& json, const std::string& path) {
  TReader::Expect(json, TJsonKind::Object, path, "an object");
  TBand band;
  band.Kind = TReader::EnumOf(json, "kind", path, BandKindNames, TBandKind::Detail);
  band.GroupBy = TReader::TextOf(json, "group", path);
  band.Table = TReader::TextOf(json, "table", path);
  if (const TJson* columns = TReader::ArrayOf(json, "columns", path))
    for (size_t i = 0; i < columns->Items().size(); ++i) {
      const TJson& width = columns->Items()[i];
      TReader::Expect(width, TJsonKind::Number, path + ".columns[" + std::to_string(i) + "]", "a number");
      band.ColumnWidthsMm.push_back(width.AsNumber(0));
    }
  if (const TJson* rows = TReader::ArrayOf(json, "rows", path))
    for (size_t r = 0; r < rows->Items().size(); ++r) {
      const TJson& rowJson = rows->Items()[r];
      const std::string at = path + ".rows[" + std::to_string(r) + "]";
      TReader::Expect(rowJson, TJsonKind::Object, at, "an object");
      TRow row;
      row.HeightMm = TReader::NumberOf(rowJson, "height", at, row.HeightMm);
      if (const TJson* cells = TReader::ArrayOf(rowJson, "cells", at))
        for (size_t c = 0; c < cells->Items().size(); ++c)
          row.Cells.push_back(ReadCell(cells->Items()[c], at + ".cells[" + std::to_string(c) + "]"));
      band.Rows.push_back(std::move(row));
    }
  return band;
}

TRelation ReadRelation(const TJson& json, const std::string& path) {
  TRelation relation;
  const bool pair = json.Is(TJsonKind::Array) && json.Items().size() == 2 && json.Items()[0].Is(TJsonKind::String) &&
                    json.Items()[1].Is(TJsonKind::String);
  if (!pair || !SplitFieldPath(json.Items()[0].Text(), relation.MasterTable, relation.MasterField) ||
      !SplitFieldPath(json.Items()[1].Text(), relation.DetailTable, relation.DetailField))
    TReader::Fail(json, path, "a relation is [\"master.field\", \"detail.field\"]");
  return relation;
}

// --- Writing: only what differs from the defaults.

TJson NumberJson(double value) { return TJson::Number(value); }

TJson CellToJson(const TCell& cell) {
  const TCell defaults;
  TJson json = TJson::Object();
  json.Set("column", NumberJson(cell.Column));
  if (cell.ColumnSpan != 1) json.Set("columnSpan", NumberJson(cell.ColumnSpan));
  if (cell.RowSpan != 1) json.Set("rowSpan", NumberJson(cell.RowSpan));
  if (!cell.Text.empty()) json.Set("text", TJson::String(cell.Text));
  if (cell.Kind != defaults.Kind) json.Set("kind", TJson::String(CellKindNames[static_cast<size_t>(cell.Kind)]));
  if (!cell.Parameter.empty()) json.Set("parameter", TJson::String(cell.Parameter));
  if (cell.Format.Kind != defaults.Format.Kind)
    json.Set("format", TJson::String(FormatNames[static_cast<size_t>(cell.Format.Kind)]));
  if (cell.Format.Decimals != defaults.Format.Decimals) json.Set("decimals", NumberJson(cell.Format.Decimals));
  if (!(cell.Font == defaults.Font)) {
    TJson font = TJson::Object();
    font.Set("family", TJson::String(cell.Font.Family));
    font.Set("size", NumberJson(cell.Font.SizePt));
    if (cell.Font.Bold) font.Set("bold", TJson::Bool(true));
    if (cell.Font.Italic) font.Set("italic", TJson::Bool(true));
    if (cell.Font.Underline) font.Set("underline", TJson::Bool(true));
    if (cell.Font.StrikeOut) font.Set("strikeOut", TJson::Bool(true));
    json.Set("font", std::move(font));
  }
  if (cell.HAlign != defaults.HAlign) json.Set("align", TJson::String(HAlignNames[static_cast<size_t>(cell.HAlign)]));
  if (cell.VAlign != defaults.VAlign) json.Set("valign", TJson::String(VAlignNames[static_cast<size_t>(cell.VAlign)]));
  if (cell.Wrap) json.Set("wrap", TJson::Bool(true));
  if (cell.Borders.Any()) {
    TJson borders = TJson::Object();
    borders.Set("left", NumberJson(cell.Borders.Left));
    borders.Set("top", NumberJson(cell.Borders.Top));
    borders.Set("right", NumberJson(cell.Borders.Right));
    borders.Set("bottom", NumberJson(cell.Borders.Bottom));
    json.Set("borders", std::move(borders));
  }
  if (cell.Colour != defaults.Colour) json.Set("colour", TJson::String(ColourText(cell.Colour)));
  if (cell.Background) json.Set("background", TJson::String(ColourText(*cell.Background)));
  return json;
}

TJson BandToJson(const TBand& band) {
  TJson json = TJson::Object();
  json.Set("kind", TJson::String(BandKindNames[static_cast<size_t>(band.Kind)]));
  if (!band.GroupBy.empty()) json.Set("group", TJson::String(band.GroupBy));
  if (!band.Table.empty()) json.Set("table", TJson::String(band.Table));
  TJson columns = TJson::Array();
  for (const double width : band.ColumnWidthsMm) columns.Append(NumberJson(width));
  json.Set("columns", std::move(columns));
  TJson rows = TJson::Array();
  for (const TRow& row : band.Rows) {
    TJson rowJson = TJson::Object();
    rowJson.Set("height", NumberJson(row.HeightMm));
    TJson cells = TJson::Array();
    for (const TCell& cell : row.Cells) cells.Append(CellToJson(cell));
    rowJson.Set("cells", std::move(cells));
    rows.Append(std::move(rowJson));
  }
  json.Set("rows", std::move(rows));
  return json;
}

TJson TextsJson(const std::vector<std::string>& texts) {
  TJson json = TJson::Array();
  for (const std::string& text : texts) json.Append(TJson::String(text));
  return json;
}

TJson PageToJson(const TPageSetup& page) {
  TJson json = TJson::Object();
  json.Set("width", NumberJson(page.WidthMm));
  json.Set("height", NumberJson(page.HeightMm));
  json.Set("orientation", TJson::String(page.Landscape ? "landscape" : "portrait"));
  TJson margins = TJson::Object();
  margins.Set("left", NumberJson(page.MarginsMm.Left));
  margins.Set("top", NumberJson(page.MarginsMm.Top));
  margins.Set("right", NumberJson(page.MarginsMm.Right));
  margins.Set("bottom", NumberJson(page.MarginsMm.Bottom));
  json.Set("margins", std::move(margins));
  return json;
}

}  // namespace

TJson TemplateToJson(const TTemplate& report) {
  TJson json = TJson::Object();
  json.Set("page", PageToJson(report.Page));
  json.Set("action", TJson::String(ActionNames[static_cast<size_t>(report.DefaultAction)]));
  if (!report.Printer.empty()) json.Set("printer", TJson::String(report.Printer));
  if (!report.Styles.empty()) {
    TJson styles = TJson::Array();
    for (const TStyle& style : report.Styles) {
      TJson styleJson = TJson::Object();
      styleJson.Set("name", TJson::String(style.Name));
      if (!style.File.empty()) styleJson.Set("file", TJson::String(style.File));
      if (style.Overrides.Is(TJsonKind::Object)) styleJson.Set("overrides", style.Overrides);
      styles.Append(std::move(styleJson));
    }
    json.Set("styles", std::move(styles));
  }
  const TBindings& bindings = report.Bindings;
  TJson bindingsJson = TJson::Object();
  if (!bindings.MainTable.empty()) bindingsJson.Set("main", TJson::String(bindings.MainTable));
  if (!bindings.Relations.empty()) {
    TJson relations = TJson::Array();
    for (const TRelation& relation : bindings.Relations) {
      TJson pair = TJson::Array();
      pair.Append(TJson::String(relation.MasterTable + "." + relation.MasterField));
      pair.Append(TJson::String(relation.DetailTable + "." + relation.DetailField));
      relations.Append(std::move(pair));
    }
    bindingsJson.Set("relations", std::move(relations));
  }
  if (!bindings.DataFields.empty()) bindingsJson.Set("dataFields", TextsJson(bindings.DataFields));
  if (!bindings.DisplayFields.empty()) bindingsJson.Set("displayFields", TextsJson(bindings.DisplayFields));
  json.Set("bindings", std::move(bindingsJson));
  TJson sections = TJson::Array();
  for (const TSection& section : report.Sections) {
    TJson sectionJson = TJson::Object();
    if (!section.Name.empty()) sectionJson.Set("name", TJson::String(section.Name));
    TJson bands = TJson::Array();
    for (const TBand& band : section.Bands) bands.Append(BandToJson(band));
    sectionJson.Set("bands", std::move(bands));
    sections.Append(std::move(sectionJson));
  }
  json.Set("sections", std::move(sections));
  return json;
}

void ApplyOverrides(TTemplate& report, const TJson& overrides) {
  if (!overrides.Is(TJsonKind::Object)) return;
  const std::string path = "overrides";
  if (const TJson* page = TReader::ObjectOf(overrides, "page", path)) ReadPage(*page, path + ".page", report.Page);
  if (overrides.Find("printer") != nullptr) report.Printer = TReader::TextOf(overrides, "printer", path);
  report.DefaultAction = TReader::EnumOf(overrides, "action", path, ActionNames, report.DefaultAction);
}

TTemplate TemplateFromJson(const TJson& json) {
  TReader::Expect(json, TJsonKind::Object, "template", "an object");
  TTemplate report;
  if (const TJson* page = TReader::ObjectOf(json, "page", "")) ReadPage(*page, "page", report.Page);
  report.DefaultAction = TReader::EnumOf(json, "action", "", ActionNames, TAction::Preview);
  report.Printer = TReader::TextOf(json, "printer", "");
  if (const TJson* styles = TReader::ArrayOf(json, "styles", ""))
    for (size_t i = 0; i < styles->Items().size(); ++i) {
      const TJson& styleJson = styles->Items()[i];
      const std::string at = "styles[" + std::to_string(i) + "]";
      TReader::Expect(styleJson, TJsonKind::Object, at, "an object");
      TStyle style;
      style.Name = TReader::TextOf(styleJson, "name", at);
      style.File = TReader::TextOf(styleJson, "file", at);
      if (const TJson* overrides = TReader::ObjectOf(styleJson, "overrides", at)) {
        TTemplate probe;  // refuses overrides it cannot apply now, not when the style is used
        ApplyOverrides(probe, *overrides);
        style.Overrides = *overrides;
      }
      report.Styles.push_back(std::move(style));
    }
  if (const TJson* bindings = TReader::ObjectOf(json, "bindings", "")) {
    report.Bindings.MainTable = TReader::TextOf(*bindings, "main", "bindings");
    if (const TJson* relations = TReader::ArrayOf(*bindings, "relations", "bindings"))
      for (size_t i = 0; i < relations->Items().size(); ++i)
        report.Bindings.Relations.push_back(
            ReadRelation(relations->Items()[i], "bindings.relations[" + std::to_string(i) + "]"));
    report.Bindings.DataFields = TReader::TextsOf(*bindings, "dataFields", "bindings");
    report.Bindings.DisplayFields = TReader::TextsOf(*bindings, "displayFields", "bindings");
  }
  if (const TJson* sections = TReader::ArrayOf(json, "sections", ""))
    for (size_t s = 0; s < sections->Items().size(); ++s) {
      const TJson& sectionJson = sections->Items()[s];
      const std::string at = "sections[" + std::to_string(s) + "]";
      TReader::Expect(sectionJson, TJsonKind::Object, at, "an object");
      TSection section;
      section.Name = TReader::TextOf(sectionJson, "name", at);
      if (const TJson* bands = TReader::ArrayOf(sectionJson, "bands", at))
        for (size_t b = 0; b < bands->Items().size(); ++b)
          section.Bands.push_back(ReadBand(bands->Items()[b], at + ".bands[" + std::to_string(b) + "]"));
      report.Sections.push_back(std::move(section));
    }
  return report;
}

std::string WriteTemplate(const TTemplate& report) { return WriteJson(TemplateToJson(report), true); }

TTemplate ReadTemplate(std::string_view text) { return TemplateFromJson(ParseJson(text)); }

}  // namespace report
