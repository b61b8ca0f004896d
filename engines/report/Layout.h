// Layout: bound blocks measured and placed on pages, one page at a time, so a report of
// any length holds one page in memory. Rows grow to their text (wrapped where the cell
// wraps; a cell spanning rows gives what it lacks to its last row); a block never splits
// across pages (one taller than a page prints alone on its page, cut at its foot); merged
// cells take the place of the columns and rows they span. Each page of a section prints its
// page header and footer; the section's first page prints the title first, then the page
// header. A new section starts a new page. A report without any block still has one page.
//
// Page counts need the whole report laid out first: CountPages does that pass without
// drawing, and the second pass is given the count.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Binder.h"
#include "ReportData.h"
#include "Template.h"
#include "TextMeasure.h"

namespace report {

// A cell's place on its page in layout dots from the page's top left corner.
struct TLaidCell {
  const TCell* Cell = nullptr;
  double X = 0, Y = 0, Width = 0, Height = 0;
  std::string Text;
  bool Numeric = false;
};

struct TLaidPage {
  int Number = 0;  // from 1
  int Section = 0;
  std::vector<TLaidCell> Cells;
};

struct TLayoutOptions {
  TMissingFieldHook OnMissingField;
  int PageCount = 0;  // what "[#pages]" prints; 0 when not known (CountPages)
  bool Counting = false;  // a pass that only counts pages: it reports nothing
};

class TPageStream {
 public:
  // The template, data and measure must outlive the stream.
  TPageStream(const TTemplate& report, const TReportData& data, TTextMeasure& measure, TLayoutOptions options);
  ~TPageStream();
  TPageStream(const TPageStream&) = delete;
  TPageStream& operator=(const TPageStream&) = delete;

  // The next page; false after the last. With `withCells` false only the page breaks are
  // worked out (the page's Cells stay empty), which is all counting needs.
  bool NextPage(TLaidPage& page, bool withCells = true);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// The number of pages the report lays out to.
int CountPages(const TTemplate& report, const TReportData& data, TTextMeasure& measure);
// Whether any text of the template shows the page count (else no counting pass is needed).
bool ShowsPageCount(const TTemplate& report);

}  // namespace report
