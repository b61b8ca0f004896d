// Templates as JSON, the one file format of the three report engines:
//   {"page": {"width": 210, "height": 297, "orientation": "portrait",
//             "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}},
//    "action": "preview" | "print", "printer": "",
//    "styles": [{"name": "...", "file": "other.rwx"} | {"name": "...", "overrides": {...}}],
//    "bindings": {"main": "主表", "relations": [["主表.单号", "明细.单号"]],
//                 "dataFields": [...], "displayFields": [...]},
//    "sections": [{"name": "", "bands": [
//      {"kind": "title" | "pageHeader" | "detail" | "groupHeader" | "groupFooter" |
//               "pageFooter" | "summary",
//       "group": "field", "table": "明细", "columns": [30, 40],
//       "rows": [{"height": 6, "cells": [
//         {"column": 0, "columnSpan": 1, "rowSpan": 1, "text": "[单号]",
//          "kind": "text" | "field" | "sum" | "count" | "average" | "min" | "max" |
//                  "pageNumber" | "pageCount" | "barcode" | "qrCode" | "image",
//          "parameter": "", "format": "general" | "number" | "money" | "percent" | "date",
//          "decimals": 2, "font": {"family": "...", "size": 10, "bold": false, "italic": false,
//          "underline": false, "strikeOut": false}, "align": "auto" | "left" | "center" | "right",
//          "valign": "top" | "middle" | "bottom", "wrap": false,
//          "borders": {"left": 0.2, "top": 0.2, "right": 0.2, "bottom": 0.2},
//          "colour": "#000000", "background": "#ffff00"}]}]}]}]}
// Sizes are in mm, font sizes in points. Everything may be left out (its default holds);
// the writer leaves out what is at its default. A template's name is its file's name and
// is not stored.
#pragma once

#include <string>
#include <string_view>

#include "Json.h"
#include "Template.h"

namespace report {

TJson TemplateToJson(const TTemplate& report);
// TParseError at the offending value (malformed JSON, a value of the wrong type, an unknown
// name), its message naming the value's path ("sections[0].bands[1].kind: ...").
TTemplate TemplateFromJson(const TJson& json);

std::string WriteTemplate(const TTemplate& report);
TTemplate ReadTemplate(std::string_view text);

// Applies a style's overrides ("page", "printer", "action") to the template.
void ApplyOverrides(TTemplate& report, const TJson& overrides);

}  // namespace report
