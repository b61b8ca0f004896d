// Binding: a template's bands filled from the data, one row block at a time, in the order
// they print. A block is a band's rows that belong together: rows joined by a cell that
// spans them (they repeat, and move to the next page, as one). Rules:
//   - "[field]" fills from the band's table, else the main table, else the first table that
//     has the field; "[table.field]" from that table; "[#page]" and "[#pages]" are the page
//     number and count, known only when the block is placed on a page.
//   - The detail band prints once per main record (once without a record when there is
//     none, so that the captions and totals of a report built in one band still print); a
//     block whose fills name another table repeats once per record of that table related
//     to the current main record (all of its records when no relation joins the two).
//   - Group bands open and close when their field's value changes between main records.
//   - A total covers the records printed so far in its band's scope: its group for group
//     bands, else its section. Page headers and footers see the section's totals of the
//     records on the pages so far.
// A fill naming no field prints nothing and is reported once through the missing-field
// hook.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReportData.h"
#include "Template.h"

namespace report {

// A piece of a text whose page number or count is not known when it is bound.
struct TPagePiece {
  enum class TKind : uint8_t { Literal, Page, Pages } Kind = TKind::Literal;
  std::string Literal;
};

struct TBoundCell {
  const TCell* Cell = nullptr;  // the template's cell: place, spans, style
  int Row = 0;                  // the band row it starts in
  std::string Text;             // as it prints (formatted)
  std::optional<double> Number; // its number, for numeric formats and totals
  bool Numeric = false;         // its value is a number (automatic alignment puts it right)
  std::vector<TPagePiece> PageText;  // non-empty: the text depends on the page

  // The text on page `page` of `pages`.
  std::string TextOnPage(int page, int pages) const;
};

struct TBoundBlock {
  const TBand* Band = nullptr;
  int Section = 0;
  int FirstRow = 0;
  int RowCount = 0;
  std::vector<TBoundCell> Cells;
};

using TMissingFieldHook = std::function<void(const std::string& fill)>;

class TBinder {
 public:
  // The template and data must outlive the binder.
  TBinder(const TTemplate& report, const TReportData& data, TMissingFieldHook onMissingField = nullptr);
  ~TBinder();
  TBinder(const TBinder&) = delete;
  TBinder& operator=(const TBinder&) = delete;

  // The next block in print order (title, groups and details, summary; section by section);
  // false after the last. Page headers and footers are not in this sequence.
  bool Next(TBoundBlock& block);

  // The blocks of a section's page header or page footer for the current place in the data:
  // a header shows the main record of the block Next returned last, a footer that of the
  // last block on its page. `lastUnplaced`: the block Next returned last is not on the page
  // (it opens the next one), so totals leave it out, and a footer shows the record before
  // it. None when the section has no such band.
  std::vector<TBoundBlock> PageBand(int section, TBandKind kind, bool lastUnplaced);

  int SectionCount() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// Splits a band's rows into blocks: [first, count) pairs in order.
std::vector<std::pair<int, int>> RowBlocks(const TBand& band);

}  // namespace report
