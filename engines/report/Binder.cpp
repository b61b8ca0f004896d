#include "Binder.h"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

#include "RelatedRecords.h"
#include "Totals.h"
#include "Utf8Text.h"
#include "Values.h"

namespace report {

namespace {

struct TPiece {
  enum class TKind : uint8_t { Literal, Field, Page, Pages } Kind = TKind::Literal;
  std::string Literal;
  TFieldRef Field;
};

struct TCompiledCell {
  const TCell* Cell = nullptr;
  int Row = 0;
  std::vector<TPiece> Pieces;
  bool PageDependent = false;
  bool SingleField = false;  // the text is one field's value and nothing else
  int Total = -1;      // a total: its place in the binder's totals
};

struct TCompiledBlock {
  int FirstRow = 0, RowCount = 0;
  int RepeatTable = -1;  // the table whose records the block repeats over
  std::vector<TCompiledCell> Cells;
};

struct TCompiledBand {
  const TBand* Band = nullptr;
  int Section = 0;
  std::vector<TCompiledBlock> Blocks;
};

struct TCompiledSection {
  std::vector<TCompiledBand> Titles, Details, Summaries;
  std::optional<TCompiledBand> PageHeader, PageFooter;
  // Per group level, outermost first.
  std::vector<int> GroupColumns;  // the main table's column, -1 when it has none
  std::vector<std::vector<TCompiledBand>> GroupHeaders, GroupFooters;
};

bool IsTotal(TCellKind kind) {
  return kind == TCellKind::Sum || kind == TCellKind::Count || kind == TCellKind::Average || kind == TCellKind::Min ||
         kind == TCellKind::Max;
}

std::string_view StripBrackets(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

std::vector<std::pair<int, int>> RowBlocks(const TBand& band) {
  std::vector<std::pair<int, int>> blocks;
  const int rows = band.RowCount();
  int row = 0;
  while (row < rows) {
    const int first = row;
    int end = row + 1;
    for (; row < end && row < rows; ++row)
      for (const TCell& cell : band.Rows[static_cast<size_t>(row)].Cells) end = std::max(end, row + std::max(cell.RowSpan, 1));
    end = std::min(end, rows);
    row = end;
    blocks.emplace_back(first, end - first);
  }
  return blocks;
}

std::string TBoundCell::TextOnPage(int page, int pages) const {
  if (PageText.empty()) return Text;
  std::string text;
  for (const TPagePiece& piece : PageText) {
    switch (piece.Kind) {
      case TPagePiece::TKind::Literal: text += piece.Literal; break;
      case TPagePiece::TKind::Page: text += std::to_string(page); break;
      case TPagePiece::TKind::Pages: text += std::to_string(pages); break;
    }
  }
  return text;
}

struct TBinder::TImpl {
  const TTemplate& Report;
  const TReportData& Data;
  TMissingFieldHook OnMissingField;
  std::set<std::string> Reported;

  int Main = -1;
  std::vector<TCompiledSection> Sections;
  std::vector<TTotal> Totals;
  bool PageTotals = false;  // page bands show totals: keep the state before each block

  std::optional<TRelatedRecords> Related;

  // --- The walk through the data.
  struct TStep {
    enum class TKind : uint8_t { Block, Feed, OpenGroup } Kind = TKind::Block;
    const TCompiledBand* Band = nullptr;
    size_t Block = 0;
    int MainRow = -1;
    int Level = 0;
  };
  std::deque<TStep> Steps;
  int Section = -1;
  enum class TStage : uint8_t { SectionStart, Records, Done } Stage = TStage::SectionStart;
  int NextMainRow = 0;
  std::vector<std::string> GroupValues;

  // A block repeating over a table's records.
  const TCompiledBand* RepeatBand = nullptr;
  const TCompiledBlock* RepeatBlock = nullptr;
  const std::vector<int>* RepeatRows = nullptr;
  size_t RepeatAt = 0;
  int RepeatMainRow = -1;
  bool RepeatFeeds = false;
  std::vector<bool> FedForRecord;  // per table: its records were counted for this main record

  int CurrentMainRow = -1;
  int MainRowBefore = -1;
  std::vector<TTotal> TotalsBefore;

  TImpl(const TTemplate& report, const TReportData& data, TMissingFieldHook hook)
      : Report(report), Data(data), OnMissingField(std::move(hook)) {
    if (!Report.Bindings.MainTable.empty()) {
      for (size_t t = 0; t < Data.Tables.size(); ++t)
        if (EqualsIgnoringAsciiCase(Data.Tables[t].Name, Report.Bindings.MainTable)) Main = static_cast<int>(t);
      if (Main < 0) Missing(Report.Bindings.MainTable);
    } else if (!Data.Tables.empty()) {
      Main = 0;
    }
    Related.emplace(Data, Main, std::vector<const std::vector<TRelation>*>{&Report.Bindings.Relations, &Data.Relations},
                    [this](const std::string& fill) { Missing(fill); });
    FedForRecord.assign(Data.Tables.size(), false);
    for (size_t s = 0; s < Report.Sections.size(); ++s) Sections.push_back(CompileSection(static_cast<int>(s)));
  }

  void Missing(const std::string& fill) {
    // Without any data every fill is empty, and that is no fault of the template.
    if (Data.Tables.empty() || !OnMissingField || !Reported.insert(fill).second) return;
    OnMissingField(fill);
  }

  // --- Compiling

  std::optional<TFieldRef> FindField(std::string_view path, const std::string& bandTable) {
    const auto inTable = [&](int table, std::string_view field) -> std::optional<TFieldRef> {
      if (table < 0) return std::nullopt;
      const int column = Data.Tables[static_cast<size_t>(table)].ColumnIndex(field);
      if (column < 0) return std::nullopt;
      return TFieldRef{table, column};
    };
    const auto tableIndex = [&](std::string_view name) {
      for (size_t t = 0; t < Data.Tables.size(); ++t)
        if (EqualsIgnoringAsciiCase(Data.Tables[t].Name, name)) return static_cast<int>(t);
      return -1;
    };
    std::string table, field;
    if (SplitFieldPath(path, table, field))
      if (auto found = inTable(tableIndex(table), field)) return found;
    if (!bandTable.empty())
      if (auto found = inTable(tableIndex(bandTable), path)) return found;
    if (auto found = inTable(Main, path)) return found;
    for (size_t t = 0; t < Data.Tables.size(); ++t)
      if (auto found = inTable(static_cast<int>(t), path)) return found;
    return std::nullopt;
  }

  // "[...]" fills of a text into pieces; neighbouring literals joined.
  std::vector<TPiece> CompileText(const std::string& text, const std::string& bandTable) {
    std::vector<TPiece> pieces;
    const auto literal = [&](std::string_view part) {
      if (part.empty()) return;
      if (!pieces.empty() && pieces.back().Kind == TPiece::TKind::Literal) {
        pieces.back().Literal.append(part);
      } else {
        pieces.push_back({TPiece::TKind::Literal, std::string(part), {}});
      }
    };
    size_t at = 0;
    while (at < text.size()) {
      const size_t open = text.find('[', at);
      const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open + 1);
      if (close == std::string::npos) {
        literal(std::string_view(text).substr(at));
        break;
      }
      literal(std::string_view(text).substr(at, open - at));
      const std::string_view fill = std::string_view(text).substr(open + 1, close - open - 1);
      if (fill.empty()) {
        literal("[]");
      } else if (fill == "#page") {
        pieces.push_back({TPiece::TKind::Page, {}, {}});
      } else if (fill == "#pages") {
        pieces.push_back({TPiece::TKind::Pages, {}, {}});
      } else if (const std::optional<TFieldRef> field = FindField(fill, bandTable)) {
        pieces.push_back({TPiece::TKind::Field, {}, *field});
      } else {
        Missing(std::string(fill));
      }
      at = close + 1;
    }
    return pieces;
  }

  static int GroupLevelOf(const TBand& band, const std::vector<std::string>& groupFields) {
    if (band.Kind != TBandKind::GroupHeader && band.Kind != TBandKind::GroupFooter) return -1;
    for (size_t level = 0; level < groupFields.size(); ++level)
      if (groupFields[level] == band.GroupBy) return static_cast<int>(level);
    return -1;
  }

  TCompiledCell CompileCell(const TCell& cell, int row, const TBand& band, int groupLevel) {
    TCompiledCell compiled;
    compiled.Cell = &cell;
    compiled.Row = row;
    switch (cell.Kind) {
      case TCellKind::Field: {
        const std::string_view path = StripBrackets(cell.Text);
        if (const std::optional<TFieldRef> field = FindField(path, band.Table)) {
          compiled.Pieces.push_back({TPiece::TKind::Field, {}, *field});
        } else {
          Missing(std::string(path));
        }
        break;
      }
      case TCellKind::Sum:
      case TCellKind::Count:
      case TCellKind::Average:
      case TCellKind::Min:
      case TCellKind::Max: {
        TTotal total;
        total.Kind = cell.Kind;
        total.GroupLevel = groupLevel;
        const std::string_view path = StripBrackets(cell.Text);
        if (path.empty()) {
          total.Field = {Main, -1};  // a count of the main table's records
        } else if (const std::optional<TFieldRef> field = FindField(path, band.Table)) {
          total.Field = *field;
        } else {
          Missing(std::string(path));
        }
        compiled.Total = static_cast<int>(Totals.size());
        Totals.push_back(total);
        if (band.Kind == TBandKind::PageHeader || band.Kind == TBandKind::PageFooter) PageTotals = true;
        break;
      }
      case TCellKind::PageNumber: compiled.Pieces.push_back({TPiece::TKind::Page, {}, {}}); break;
      case TCellKind::PageCount: compiled.Pieces.push_back({TPiece::TKind::Pages, {}, {}}); break;
      default: compiled.Pieces = CompileText(cell.Text, band.Table); break;
    }
    for (const TPiece& piece : compiled.Pieces)
      if (piece.Kind == TPiece::TKind::Page || piece.Kind == TPiece::TKind::Pages) compiled.PageDependent = true;
    compiled.SingleField = compiled.Pieces.size() == 1 && compiled.Pieces[0].Kind == TPiece::TKind::Field;
    return compiled;
  }

  TCompiledBand CompileBand(const TBand& band, int section, int groupLevel) {
    TCompiledBand compiled;
    compiled.Band = &band;
    compiled.Section = section;
    const bool pageBand = band.Kind == TBandKind::PageHeader || band.Kind == TBandKind::PageFooter;
    for (const auto& [first, count] : RowBlocks(band)) {
      TCompiledBlock block;
      block.FirstRow = first;
      block.RowCount = count;
      for (int row = first; row < first + count; ++row)
        for (const TCell& cell : band.Rows[static_cast<size_t>(row)].Cells) {
          block.Cells.push_back(CompileCell(cell, row, band, groupLevel));
          if (pageBand || IsTotal(cell.Kind) || block.RepeatTable >= 0) continue;
          for (const TPiece& piece : block.Cells.back().Pieces)
            if (piece.Kind == TPiece::TKind::Field && piece.Field.Table != Main) {
              block.RepeatTable = piece.Field.Table;
              break;
            }
        }
      compiled.Blocks.push_back(std::move(block));
    }
    return compiled;
  }

  TCompiledSection CompileSection(int index) {
    const TSection& section = Report.Sections[static_cast<size_t>(index)];
    TCompiledSection compiled;
    std::vector<std::string> groupFields;
    for (const TBand& band : section.Bands)
      if ((band.Kind == TBandKind::GroupHeader || band.Kind == TBandKind::GroupFooter) &&
          std::find(groupFields.begin(), groupFields.end(), band.GroupBy) == groupFields.end())
        groupFields.push_back(band.GroupBy);
    compiled.GroupHeaders.resize(groupFields.size());
    compiled.GroupFooters.resize(groupFields.size());
    for (const std::string& field : groupFields) {
      const std::optional<TFieldRef> ref = FindField(field, std::string());
      compiled.GroupColumns.push_back(ref && ref->Table == Main ? ref->Column : -1);
      if (!ref || ref->Table != Main) Missing(field);
    }
    for (const TBand& band : section.Bands) {
      const int level = GroupLevelOf(band, groupFields);
      TCompiledBand compiledBand = CompileBand(band, index, level);
      switch (band.Kind) {
        case TBandKind::Title: compiled.Titles.push_back(std::move(compiledBand)); break;
        case TBandKind::Detail: compiled.Details.push_back(std::move(compiledBand)); break;
        case TBandKind::Summary: compiled.Summaries.push_back(std::move(compiledBand)); break;
        case TBandKind::PageHeader:
          if (!compiled.PageHeader) compiled.PageHeader = std::move(compiledBand);
          break;
        case TBandKind::PageFooter:
          if (!compiled.PageFooter) compiled.PageFooter = std::move(compiledBand);
          break;
        case TBandKind::GroupHeader: compiled.GroupHeaders[static_cast<size_t>(level)].push_back(std::move(compiledBand)); break;
        case TBandKind::GroupFooter: compiled.GroupFooters[static_cast<size_t>(level)].push_back(std::move(compiledBand)); break;
      }
    }
    return compiled;
  }

  // --- Data access

  const std::vector<int>& RelatedRows(int table, int mainRow) { return Related->Of(table, mainRow); }

  struct TContext {
    int MainRow = -1;
    int DetailTable = -1;
    int DetailRow = -1;
    const std::vector<TTotal>* Totals = nullptr;
  };

  const std::string* Value(const TFieldRef& field, const TContext& context) {
    if (field.Table < 0 || field.Column < 0) return nullptr;
    const TTable& table = Data.Tables[static_cast<size_t>(field.Table)];
    int row = -1;
    if (field.Table == Main) {
      row = context.MainRow;
    } else if (field.Table == context.DetailTable) {
      row = context.DetailRow;
    } else {
      const std::vector<int>& rows = RelatedRows(field.Table, context.MainRow);
      row = rows.empty() ? -1 : rows.front();
    }
    if (row < 0 || static_cast<size_t>(row) >= table.Rows.size()) return nullptr;
    return &table.Rows[static_cast<size_t>(row)][static_cast<size_t>(field.Column)];
  }

  void Feed(int table, int row) {
    if (table < 0 || row < 0) return;
    const TTable& data = Data.Tables[static_cast<size_t>(table)];
    for (TTotal& total : Totals)
      if (total.Field.Table == table)
        total.Add(total.Field.Column >= 0
                            ? &data.Rows[static_cast<size_t>(row)][static_cast<size_t>(total.Field.Column)]
                            : nullptr);
  }

  // --- Binding

  TBoundCell BindCell(const TCompiledCell& cell, const TContext& context) {
    TBoundCell bound;
    bound.Cell = cell.Cell;
    bound.Row = cell.Row;
    const TFormat& format = cell.Cell->Format;
    if (cell.Total >= 0) {
      const double value = (*context.Totals)[static_cast<size_t>(cell.Total)].Value();
      bound.Text = FormatNumber(value, format);
      bound.Number = value;
      bound.Numeric = true;
      return bound;
    }
    if (cell.SingleField) {
      const std::string* value = Value(cell.Pieces[0].Field, context);
      if (value == nullptr) return bound;
      // Parsing costs: only formats and automatic alignment need the number.
      if (format.Kind == TFormatKind::General && cell.Cell->HAlign != THAlign::Auto) {
        bound.Text = *value;
        return bound;
      }
      const std::optional<double> number = ParseNumber(*value);
      bound.Numeric = number.has_value();
      if (number && format.Numeric()) bound.Number = number;
      bound.Text = FormatValue(*value, format);
      return bound;
    }
    std::string text;
    for (const TPiece& piece : cell.Pieces) {
      switch (piece.Kind) {
        case TPiece::TKind::Literal: text += piece.Literal; break;
        case TPiece::TKind::Field:
          if (const std::string* value = Value(piece.Field, context)) text += FormatValue(*value, format);
          break;
        case TPiece::TKind::Page:
        case TPiece::TKind::Pages:
          if (!text.empty()) bound.PageText.push_back({TPagePiece::TKind::Literal, std::move(text)});
          text.clear();
          bound.PageText.push_back({piece.Kind == TPiece::TKind::Page ? TPagePiece::TKind::Page : TPagePiece::TKind::Pages, {}});
          break;
      }
    }
    if (cell.PageDependent) {
      if (!text.empty()) bound.PageText.push_back({TPagePiece::TKind::Literal, std::move(text)});
    } else {
      bound.Text = std::move(text);
    }
    return bound;
  }

  void Bind(const TCompiledBand& band, const TCompiledBlock& block, const TContext& context, TBoundBlock& out) {
    out.Band = band.Band;
    out.Section = band.Section;
    out.FirstRow = block.FirstRow;
    out.RowCount = block.RowCount;
    out.Cells.clear();
    out.Cells.reserve(block.Cells.size());
    for (const TCompiledCell& cell : block.Cells) out.Cells.push_back(BindCell(cell, context));
    CurrentMainRow = context.MainRow;
  }

  void AddBandSteps(const std::vector<TCompiledBand>& bands, int mainRow) {
    for (const TCompiledBand& band : bands)
      for (size_t block = 0; block < band.Blocks.size(); ++block)
        Steps.push_back({TStep::TKind::Block, &band, block, mainRow, 0});
  }

  int MainRecords() const { return Main < 0 ? 0 : static_cast<int>(Data.Tables[static_cast<size_t>(Main)].Rows.size()); }

  // Queues the steps of the next stage; false when the data is done.
  bool Advance() {
    for (;;) {
      if (Stage == TStage::Done) return false;
      if (Stage == TStage::SectionStart) {
        if (++Section >= static_cast<int>(Sections.size())) {
          Stage = TStage::Done;
          return false;
        }
        for (TTotal& total : Totals) total.Reset();
        AddBandSteps(Sections[static_cast<size_t>(Section)].Titles, MainRecords() > 0 ? 0 : -1);
        NextMainRow = 0;
        GroupValues.clear();
        Stage = TStage::Records;
        if (!Steps.empty()) return true;
        continue;
      }
      const TCompiledSection& section = Sections[static_cast<size_t>(Section)];
      const size_t levels = section.GroupColumns.size();
      if (NextMainRow < MainRecords()) {
        const int row = NextMainRow++;
        const auto& values = Data.Tables[static_cast<size_t>(Main)].Rows[static_cast<size_t>(row)];
        std::vector<std::string> groupValues(levels);
        for (size_t level = 0; level < levels; ++level)
          if (section.GroupColumns[level] >= 0) groupValues[level] = values[static_cast<size_t>(section.GroupColumns[level])];
        size_t changed = 0;
        if (row > 0)
          while (changed < levels && groupValues[changed] == GroupValues[changed]) ++changed;
        if (row == 0 || changed < levels) {
          if (row > 0)
            for (size_t level = levels; level-- > changed;) AddBandSteps(section.GroupFooters[level], row - 1);
          for (size_t level = changed; level < levels; ++level) {
            Steps.push_back({TStep::TKind::OpenGroup, nullptr, 0, row, static_cast<int>(level)});
            AddBandSteps(section.GroupHeaders[level], row);
          }
        }
        GroupValues = std::move(groupValues);
        Steps.push_back({TStep::TKind::Feed, nullptr, 0, row, 0});
        AddBandSteps(section.Details, row);
        return true;
      }
      if (MainRecords() == 0 && NextMainRow == 0) {
        // No main record: the detail band prints once all the same, so that its captions
        // and totals show; its repeating rows find no records and its fills print empty.
        NextMainRow = 1;
        AddBandSteps(section.Details, -1);
        if (!Steps.empty()) return true;
      }
      const int last = MainRecords() - 1;
      if (last >= 0)
        for (size_t level = levels; level-- > 0;) AddBandSteps(section.GroupFooters[level], last);
      AddBandSteps(section.Summaries, last);
      Stage = TStage::SectionStart;
      if (!Steps.empty()) return true;
    }
  }

  bool Next(TBoundBlock& block) {
    MainRowBefore = CurrentMainRow;
    if (PageTotals) TotalsBefore = Totals;
    for (;;) {
      if (RepeatBlock != nullptr) {
        if (RepeatAt < RepeatRows->size()) {
          const int row = (*RepeatRows)[RepeatAt++];
          if (RepeatFeeds) Feed(RepeatBlock->RepeatTable, row);
          Bind(*RepeatBand, *RepeatBlock, {RepeatMainRow, RepeatBlock->RepeatTable, row, &Totals}, block);
          return true;
        }
        RepeatBlock = nullptr;
      }
      if (Steps.empty() && !Advance()) return false;
      const TStep step = Steps.front();
      Steps.pop_front();
      switch (step.Kind) {
        case TStep::TKind::Feed:
          Feed(Main, step.MainRow);
          FedForRecord.assign(FedForRecord.size(), false);
          continue;
        case TStep::TKind::OpenGroup:
          for (TTotal& total : Totals)
            if (total.GroupLevel >= step.Level) total.Reset();
          continue;
        case TStep::TKind::Block: break;
      }
      const TCompiledBlock& compiled = step.Band->Blocks[step.Block];
      if (compiled.RepeatTable >= 0) {
        RepeatBand = step.Band;
        RepeatBlock = &compiled;
        RepeatRows = &RelatedRows(compiled.RepeatTable, step.MainRow);
        RepeatAt = 0;
        RepeatMainRow = step.MainRow;
        RepeatFeeds = !FedForRecord[static_cast<size_t>(compiled.RepeatTable)];
        FedForRecord[static_cast<size_t>(compiled.RepeatTable)] = true;
        continue;
      }
      Bind(*step.Band, compiled, {step.MainRow, -1, -1, &Totals}, block);
      return true;
    }
  }

  std::vector<TBoundBlock> PageBand(int section, TBandKind kind, bool lastUnplaced) {
    std::vector<TBoundBlock> blocks;
    if (section < 0 || section >= static_cast<int>(Sections.size())) return blocks;
    const TCompiledSection& compiled = Sections[static_cast<size_t>(section)];
    const bool header = kind == TBandKind::PageHeader;
    const std::optional<TCompiledBand>& band = header ? compiled.PageHeader : compiled.PageFooter;
    if (!band) return blocks;
    // A header shows the record its page starts with, a footer the last one on its page.
    const int mainRow = lastUnplaced && !header ? MainRowBefore : CurrentMainRow;
    const TContext context{mainRow, -1, -1, lastUnplaced && PageTotals ? &TotalsBefore : &Totals};
    const int current = CurrentMainRow;
    for (const TCompiledBlock& block : band->Blocks) {
      blocks.emplace_back();
      Bind(*band, block, context, blocks.back());
    }
    CurrentMainRow = current;  // a page band is no step through the data
    return blocks;
  }
};

TBinder::TBinder(const TTemplate& report, const TReportData& data, TMissingFieldHook onMissingField)
    : Impl(std::make_unique<TImpl>(report, data, std::move(onMissingField))) {}

TBinder::~TBinder() = default;

bool TBinder::Next(TBoundBlock& block) { return Impl->Next(block); }

std::vector<TBoundBlock> TBinder::PageBand(int section, TBandKind kind, bool lastUnplaced) {
  return Impl->PageBand(section, kind, lastUnplaced);
}

int TBinder::SectionCount() const { return static_cast<int>(Impl->Sections.size()); }

}  // namespace report
