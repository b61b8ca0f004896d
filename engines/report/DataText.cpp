#include "DataText.h"

#include <unordered_map>

#include "Json.h"
#include "ReportError.h"
#include "Utf8Text.h"

namespace report {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The name of a "[name]" table line, or an empty view when the line is none.
std::string_view TableLineName(std::string_view line) {
  line = Trim(line);
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return {};
  const std::string_view name = Trim(line.substr(1, line.size() - 2));
  if (name.empty() || name.find_first_of("[]{}\",:") != std::string_view::npos) return {};
  return name;
}

// --- JSON

// Fills one table from records, adding a column for every new field name.
class TTableBuilder {
 public:
  explicit TTableBuilder(TTable& table) : Table(table) {}

  // Reads one record (an object) from the reader.
  void AddRecord(TJsonReader& reader) {
    if (reader.Peek() != TJsonKind::Object) reader.FailAtNext("a record must be an object");
    std::vector<std::string> row(Table.Columns.size());
    reader.BeginObject();
    std::string name;
    size_t expected = 0;  // records usually repeat the previous record's order
    while (reader.NextMember(name)) {
      const size_t column = ColumnOf(name, expected);
      expected = column + 1;
      if (column >= row.size()) row.resize(column + 1);
      if (!reader.ReadScalar(row[column])) row[column] = WriteJson(reader.ReadValue(), false);
    }
    Table.Rows.push_back(std::move(row));
  }

  // Every row as wide as the columns found in all records.
  void Finish() {
    for (auto& row : Table.Rows) row.resize(Table.Columns.size());
  }

 private:
  size_t ColumnOf(const std::string& name, size_t expected) {
    if (expected < Table.Columns.size() && Table.Columns[expected] == name) return expected;
    const auto found = Index.find(name);
    if (found != Index.end()) return found->second;
    Table.Columns.push_back(name);
    Index.emplace(name, Table.Columns.size() - 1);
    return Table.Columns.size() - 1;
  }

  TTable& Table;
  std::unordered_map<std::string, size_t> Index;
};

// A table's value: an array of records, or one record.
void ReadTable(TJsonReader& reader, TTable& table) {
  TTableBuilder builder(table);
  if (reader.Peek() == TJsonKind::Object) {
    builder.AddRecord(reader);
  } else if (reader.Peek() == TJsonKind::Array) {
    reader.BeginArray();
    while (reader.NextItem()) builder.AddRecord(reader);
  } else {
    reader.FailAtNext("a table must be an array of records");
  }
  builder.Finish();
}

TRelation RelationOf(const TJson& item) {
  TRelation relation;
  const bool pair = item.Is(TJsonKind::Array) && item.Items().size() == 2 &&
                    item.Items()[0].Is(TJsonKind::String) && item.Items()[1].Is(TJsonKind::String);
  if (!pair || !SplitFieldPath(item.Items()[0].Text(), relation.MasterTable, relation.MasterField) ||
      !SplitFieldPath(item.Items()[1].Text(), relation.DetailTable, relation.DetailField))
    throw TParseError(item.Line, item.Column, "a relation is [\"master.field\", \"detail.field\"]");
  return relation;
}

// The members of a top-level object: "tables" (an object) and "relations" make the tables
// shape; otherwise the members are the fields of one record of "main".
TReportData ReadTopObject(TJsonReader& reader) {
  TReportData data;
  TTable record{"main", {}, {}};
  std::vector<std::string> values;
  const TJson* relations = nullptr;
  TJson relationsValue;
  bool tablesShape = false;

  reader.BeginObject();
  std::string name;
  while (reader.NextMember(name)) {
    if (name == "tables" && reader.Peek() == TJsonKind::Object) {
      if (tablesShape) reader.FailAtNext("\"tables\" given twice");
      tablesShape = true;
      reader.BeginObject();
      std::string tableName;
      while (reader.NextMember(tableName)) {
        if (data.Find(tableName) != nullptr) reader.FailAtNext("table \"" + tableName + "\" given twice");
        data.Tables.push_back(TTable{tableName, {}, {}});
        ReadTable(reader, data.Tables.back());
      }
      continue;
    }
    // Kept as a field too, until the shape is known.
    std::string value;
    if (name == "relations" && reader.Peek() == TJsonKind::Array) {
      relationsValue = reader.ReadValue();
      relations = &relationsValue;
      value = WriteJson(relationsValue, false);
    } else if (!reader.ReadScalar(value)) {
      value = WriteJson(reader.ReadValue(), false);
    }
    size_t column = 0;
    while (column < record.Columns.size() && record.Columns[column] != name) ++column;
    if (column == record.Columns.size()) {
      record.Columns.push_back(name);
      values.emplace_back();
    }
    values[column] = std::move(value);
  }
  if (tablesShape) {
    if (relations != nullptr)
      for (const TJson& item : relations->Items()) data.Relations.push_back(RelationOf(item));
    return data;
  }
  record.Rows.push_back(std::move(values));
  data.Tables.push_back(std::move(record));
  return data;
}

// --- Delimited text

class TDelimitedReader {
 public:
  explicit TDelimitedReader(std::string_view text) : Text(text) {
    if (Text.substr(0, ByteOrderMark.size()) == ByteOrderMark) Position = ByteOrderMark.size();
  }

  TReportData Read() {
    size_t bad = 0;
    if (!ValidUtf8(Text, &bad)) FailAt(bad, "invalid UTF-8");
    TReportData data;
    TTable* table = nullptr;
    bool header = false;
    char separator = ',';
    while (Position < Text.size()) {
      const size_t end = LineEnd();
      const std::string_view line = Text.substr(Position, end - Position);
      if (Trim(line).empty()) {
        NextLine(end);
        continue;
      }
      if (const std::string_view name = TableLineName(line); !name.empty()) {
        if (data.Find(name) != nullptr) FailAt(Position + line.find('['), "table \"" + std::string(name) + "\" given twice");
        data.Tables.push_back(TTable{std::string(name), {}, {}});
        table = &data.Tables.back();
        header = false;
        NextLine(end);
        continue;
      }
      if (table == nullptr) {
        data.Tables.push_back(TTable{"main", {}, {}});
        table = &data.Tables.back();
      }
      if (!header) {
        separator = SeparatorOf(line);
        table->Columns = ReadRecord(separator, SIZE_MAX);
        header = true;
      } else {
        std::vector<std::string> row = ReadRecord(separator, table->Columns.size());
        row.resize(table->Columns.size());
        table->Rows.push_back(std::move(row));
      }
    }
    return data;
  }

 private:
  size_t LineEnd() const {
    const size_t end = Text.find('\n', Position);
    return end == std::string_view::npos ? Text.size() : end;
  }
  void NextLine(size_t end) { Position = end < Text.size() ? end + 1 : end; }

  // A tab outside quotes makes a tab-separated table; otherwise commas separate.
  static char SeparatorOf(std::string_view line) {
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '\t') return '\t';
      if (!quoted && c == ',') return ',';
    }
    return ',';
  }

  // Lines are counted only here: errors are rare, and quoted values span lines.
  [[noreturn]] void FailAt(size_t offset, const std::string& what) const {
    int line = 1;
    size_t start = Text.substr(0, ByteOrderMark.size()) == ByteOrderMark ? ByteOrderMark.size() : 0;
    for (size_t i = start; i < offset; ++i)
      if (Text[i] == '\n') {
        ++line;
        start = i + 1;
      }
    throw TParseError(line, static_cast<int>(Utf8Length(Text.substr(start, offset - start))) + 1, what);
  }

  // One record from the current position through its line end (quoted values may hold
  // line breaks); more than `limit` values is an error at the first one too many.
  std::vector<std::string> ReadRecord(char separator, size_t limit) {
    std::vector<std::string> values;
    for (;;) {
      if (values.size() == limit) FailAt(Position, "more values than the header has columns (" + std::to_string(limit) + ")");
      values.push_back(ReadValue(separator));
      if (Position >= Text.size()) return values;
      const char c = Text[Position];
      if (c == separator) {
        ++Position;
        continue;
      }
      // A line end (ReadValue stops only at a separator or one).
      NextLine(Position);
      return values;
    }
  }

  std::string ReadValue(char separator) {
    size_t start = Position;
    while (Position < Text.size() && (Text[Position] == ' ' || (separator != '\t' && Text[Position] == '\t'))) ++Position;
    if (Position < Text.size() && Text[Position] == '"') return ReadQuoted(separator);
    Position = start;
    while (Position < Text.size() && Text[Position] != separator && Text[Position] != '\n') ++Position;
    return std::string(Trim(Text.substr(start, Position - start)));
  }

  std::string ReadQuoted(char separator) {
    const size_t open = Position++;
    std::string value;
    for (;;) {
      const size_t quote = Text.find('"', Position);
      if (quote == std::string_view::npos) FailAt(open, "the quote opened here is not closed");
      value.append(Text.substr(Position, quote - Position));
      Position = quote + 1;
      if (Position < Text.size() && Text[Position] == '"') {  // "" inside quotes
        value += '"';
        ++Position;
        continue;
      }
      break;
    }
    while (Position < Text.size() && (Text[Position] == ' ' || Text[Position] == '\r' ||
                                      (separator != '\t' && Text[Position] == '\t')))
      ++Position;
    if (Position < Text.size() && Text[Position] != separator && Text[Position] != '\n')
      FailAt(Position, "expected a separator or the line's end after the closing quote");
    return value;
  }

  std::string_view Text;
  size_t Position = 0;
};

bool LooksLikeJson(std::string_view text) {
  size_t start = text.substr(0, ByteOrderMark.size()) == ByteOrderMark ? ByteOrderMark.size() : 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  if (start == text.size()) return false;
  if (text[start] == '{') return true;
  if (text[start] != '[') return false;
  const size_t end = text.find('\n', start);
  return TableLineName(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)).empty();
}

}  // namespace

TReportData ReadJsonData(std::string_view text) {
  TJsonReader reader(text);
  TReportData data;
  if (reader.Peek() == TJsonKind::Array) {
    data.Tables.push_back(TTable{"main", {}, {}});
    ReadTable(reader, data.Tables.back());
  } else if (reader.Peek() == TJsonKind::Object) {
    data = ReadTopObject(reader);
  } else {
    reader.FailAtNext("the data must be an object or an array of records");
  }
  reader.ExpectEnd();
  return data;
}

TReportData ReadDelimitedData(std::string_view text) { return TDelimitedReader(text).Read(); }

TReportData ReadDataText(std::string_view text) {
  bool blank = true;
  for (size_t i = text.substr(0, ByteOrderMark.size()) == ByteOrderMark ? ByteOrderMark.size() : 0; i < text.size(); ++i)
    if (!IsBlank(text[i])) {
      blank = false;
      break;
    }
  if (blank) return {};
  return LooksLikeJson(text) ? ReadJsonData(text) : ReadDelimitedData(text);
}

}  // namespace report
