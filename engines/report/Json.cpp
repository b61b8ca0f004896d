#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "ReportError.h"
#include "Utf8Text.h"

namespace report {

namespace {

// Deeper nesting than this is refused rather than read by deep recursion.
constexpr size_t MaxDepth = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7F) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
  }
  return std::string("'") + c + "'";
}

}  // namespace

// --- TJson

TJson TJson::Bool(bool value) {
  TJson json;
  json.ValueKind = TJsonKind::Bool;
  json.ValueText = value ? "true" : "false";
  return json;
}

TJson TJson::Number(std::string text) {
  TJson json;
  json.ValueKind = TJsonKind::Number;
  json.ValueText = std::move(text);
  return json;
}

TJson TJson::Number(double value) {
  // Integers as integers; others with as many digits as a double holds, shortest first.
  char text[32];
  if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value)) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (std::isfinite(value)) {
    const auto result = std::to_chars(text, text + sizeof text, value);
    *result.ptr = '\0';
  } else {
    std::snprintf(text, sizeof text, "0");  // JSON has no infinities
  }
  return Number(std::string(text));
}

TJson TJson::String(std::string text) {
  TJson json;
  json.ValueKind = TJsonKind::String;
  json.ValueText = std::move(text);
  return json;
}

TJson TJson::Array() {
  TJson json;
  json.ValueKind = TJsonKind::Array;
  return json;
}

TJson TJson::Object() {
  TJson json;
  json.ValueKind = TJsonKind::Object;
  return json;
}

double TJson::AsNumber(double fallback) const {
  if (ValueKind != TJsonKind::Number && ValueKind != TJsonKind::String) return fallback;
  double value = 0;
  const char* begin = ValueText.data();
  const char* end = begin + ValueText.size();
  const auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr == end ? value : fallback;
}

bool TJson::AsBool(bool fallback) const {
  if (ValueKind == TJsonKind::Bool) return ValueText == "true";
  if (ValueKind == TJsonKind::Number) return AsNumber(0) != 0;
  return fallback;
}

std::string TJson::AsString(const std::string& fallback) const {
  return ValueKind == TJsonKind::String ? ValueText : fallback;
}

const TJson* TJson::Find(std::string_view name) const {
  for (auto it = ObjectMembers.rbegin(); it != ObjectMembers.rend(); ++it)
    if (it->first == name) return &it->second;
  return nullptr;
}

TJson& TJson::Set(std::string name, TJson value) {
  ValueKind = TJsonKind::Object;
  for (auto& member : ObjectMembers)
    if (member.first == name) return member.second = std::move(value);
  ObjectMembers.emplace_back(std::move(name), std::move(value));
  return ObjectMembers.back().second;
}

TJson& TJson::Append(TJson value) {
  ValueKind = TJsonKind::Array;
  ArrayItems.push_back(std::move(value));
  return ArrayItems.back();
}

// --- TJsonReader

TJsonReader::TJsonReader(std::string_view text) : Text(text) {
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Position = LineStart = 3;
}

void TJsonReader::SkipBlanks() {
  while (Position < Text.size()) {
    const char c = Text[Position];
    if (c == '\n') {
      ++Line;
      LineStart = Position + 1;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return;
    }
    ++Position;
  }
}

void TJsonReader::FailAt(size_t offset, const std::string& what) const {
  // Blanks are skipped before anything is read, so the offset is on the current line.
  const size_t start = offset < LineStart ? offset : LineStart;
  const int column = static_cast<int>(Utf8Length(Text.substr(start, offset - start))) + 1;
  throw TParseError(Line, column, what);
}

void TJsonReader::WhereNext(int& line, int& column) {
  SkipBlanks();
  line = Line;
  column = static_cast<int>(Utf8Length(Text.substr(LineStart, Position - LineStart))) + 1;
}

void TJsonReader::FailAtNext(const std::string& what) {
  SkipBlanks();
  FailAt(Position, what);
}

void TJsonReader::Expect(char c, const char* what) {
  if (Position >= Text.size()) FailAt(Position, std::string("unexpected end of text, ") + what);
  if (Text[Position] != c) FailAt(Position, std::string(what) + ", found " + Describe(Text[Position]));
  ++Position;
}

TJsonKind TJsonReader::Peek() {
  SkipBlanks();
  if (Position >= Text.size()) FailAt(Position, "unexpected end of text, expected a value");
  switch (Text[Position]) {
    case '{': return TJsonKind::Object;
    case '[': return TJsonKind::Array;
    case '"': return TJsonKind::String;
    case 't':
    case 'f': return TJsonKind::Bool;
    case 'n': return TJsonKind::Null;
    default:
      if (Text[Position] == '-' || IsDigit(Text[Position])) return TJsonKind::Number;
      FailAt(Position, "expected a value, found " + Describe(Text[Position]));
  }
}

void TJsonReader::Enter() {
  if (Open.size() >= MaxDepth) FailAt(Position, "nested deeper than " + std::to_string(MaxDepth) + " levels");
  Open.push_back(false);
  ++Position;
}

void TJsonReader::BeginObject() {
  if (Peek() != TJsonKind::Object) FailAt(Position, "expected an object");
  Enter();
}

bool TJsonReader::NextMember(std::string& name) {
  SkipBlanks();
  if (Open.back()) {
    if (At('}')) {
      ++Position;
      Open.pop_back();
      return false;
    }
    Expect(',', "expected ',' or '}'");
    SkipBlanks();
  } else {
    if (At('}')) {
      ++Position;
      Open.pop_back();
      return false;
    }
    Open.back() = true;
  }
  if (!At('"')) {
    if (Position >= Text.size()) FailAt(Position, "unexpected end of text, expected a name in double quotes");
    FailAt(Position, "expected a name in double quotes, found " + Describe(Text[Position]));
  }
  name.clear();
  ParseStringInto(name);
  SkipBlanks();
  Expect(':', "expected ':'");
  return true;
}

void TJsonReader::BeginArray() {
  if (Peek() != TJsonKind::Array) FailAt(Position, "expected an array");
  Enter();
}

bool TJsonReader::NextItem() {
  SkipBlanks();
  if (At(']')) {
    // "[1,]" is no array: a comma must be followed by a value.
    Open.pop_back();
    ++Position;
    return false;
  }
  if (Open.back()) {
    Expect(',', "expected ',' or ']'");
    SkipBlanks();
    if (At(']')) FailAt(Position, "expected a value after ','");
  } else {
    Open.back() = true;
  }
  return true;
}

void TJsonReader::ParseStringInto(std::string& out) {
  ++Position;  // the opening quote
  for (;;) {
    const size_t start = Position;
    while (Position < Text.size()) {
      const auto c = static_cast<unsigned char>(Text[Position]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++Position;
    }
    const std::string_view chunk = Text.substr(start, Position - start);
    size_t bad = 0;
    if (!ValidUtf8(chunk, &bad)) FailAt(start + bad, "invalid UTF-8");
    out.append(chunk);
    if (Position >= Text.size()) FailAt(Position, "unexpected end of text inside a string");
    const char c = Text[Position];
    if (c == '"') {
      ++Position;
      return;
    }
    if (c != '\\') FailAt(Position, "control character " + Describe(c) + " inside a string");
    const size_t escape = Position++;
    if (Position >= Text.size()) FailAt(Position, "unexpected end of text inside a string");
    switch (Text[Position++]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const auto readHex = [&](size_t at) -> int {
          if (at + 4 > Text.size()) return -1;
          int value = 0;
          for (size_t i = at; i < at + 4; ++i) {
            const int digit = HexValue(Text[i]);
            if (digit < 0) return -1;
            value = value * 16 + digit;
          }
          return value;
        };
        const int first = readHex(Position);
        if (first < 0) FailAt(escape, "\\u must be followed by four hexadecimal digits");
        Position += 4;
        char32_t code = static_cast<char32_t>(first);
        if (first >= 0xD800 && first <= 0xDBFF) {
          const int second = Text.substr(Position, 2) == "\\u" ? readHex(Position + 2) : -1;
          if (second < 0xDC00 || second > 0xDFFF) FailAt(escape, "a high surrogate without its low surrogate");
          Position += 6;
          code = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (static_cast<char32_t>(second) - 0xDC00);
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
          FailAt(escape, "a low surrogate without its high surrogate");
        }
        AppendUtf8(out, code);
        break;
      }
      default:
        FailAt(escape, "unknown escape \\" + std::string(1, Text[Position - 1]));
    }
  }
}

std::string TJsonReader::ReadString() {
  if (Peek() != TJsonKind::String) FailAt(Position, "expected a string");
  std::string text;
  ParseStringInto(text);
  return text;
}

std::string TJsonReader::ReadNumber() {
  if (Peek() != TJsonKind::Number) FailAt(Position, "expected a number");
  const size_t start = Position;
  if (At('-')) ++Position;
  if (At('0')) {
    ++Position;
  } else if (Position < Text.size() && IsDigit(Text[Position])) {
    while (Position < Text.size() && IsDigit(Text[Position])) ++Position;
  } else {
    FailAt(Position, "expected a digit");
  }
  if (At('.')) {
    ++Position;
    if (Position >= Text.size() || !IsDigit(Text[Position])) FailAt(Position, "expected a digit after '.'");
    while (Position < Text.size() && IsDigit(Text[Position])) ++Position;
  }
  if (At('e') || At('E')) {
    ++Position;
    if (At('+') || At('-')) ++Position;
    if (Position >= Text.size() || !IsDigit(Text[Position])) FailAt(Position, "expected a digit in the exponent");
    while (Position < Text.size() && IsDigit(Text[Position])) ++Position;
  }
  return std::string(Text.substr(start, Position - start));
}

bool TJsonReader::ReadBool() {
  if (Peek() != TJsonKind::Bool) FailAt(Position, "expected true or false");
  for (const std::string_view word : {std::string_view("true"), std::string_view("false")}) {
    if (Text.substr(Position, word.size()) == word) {
      Position += word.size();
      return word == "true";
    }
  }
  FailAt(Position, "expected a value, found " + Describe(Text[Position]));
}

void TJsonReader::ReadNull() {
  if (Peek() != TJsonKind::Null || Text.substr(Position, 4) != "null")
    FailAt(Position, "expected a value, found " + Describe(Text[Position]));
  Position += 4;
}

bool TJsonReader::ReadScalar(std::string& text) {
  switch (Peek()) {
    case TJsonKind::String:
      text.clear();
      ParseStringInto(text);
      return true;
    case TJsonKind::Number: text = ReadNumber(); return true;
    case TJsonKind::Bool: text = ReadBool() ? "true" : "false"; return true;
    case TJsonKind::Null: ReadNull(); text.clear(); return true;
    default: return false;
  }
}

TJson TJsonReader::ReadValue() {
  int line = 0, column = 0;
  WhereNext(line, column);
  TJson value;
  switch (Peek()) {
    case TJsonKind::Object: {
      value = TJson::Object();
      BeginObject();
      std::string name;
      while (NextMember(name)) value.Members().emplace_back(name, ReadValue());
      break;
    }
    case TJsonKind::Array:
      value = TJson::Array();
      BeginArray();
      while (NextItem()) value.Items().push_back(ReadValue());
      break;
    case TJsonKind::String: value = TJson::String(ReadString()); break;
    case TJsonKind::Number: value = TJson::Number(ReadNumber()); break;
    case TJsonKind::Bool: value = TJson::Bool(ReadBool()); break;
    case TJsonKind::Null: ReadNull(); break;
  }
  value.Line = line;
  value.Column = column;
  return value;
}

void TJsonReader::ExpectEnd() {
  SkipBlanks();
  if (Position < Text.size()) FailAt(Position, "unexpected " + Describe(Text[Position]) + " after the value");
}

TJson ParseJson(std::string_view text) {
  TJsonReader reader(text);
  TJson value = reader.ReadValue();
  reader.ExpectEnd();
  return value;
}

// --- Writing

namespace {

void WriteString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void WriteValue(std::string& out, const TJson& value, bool pretty, int depth) {
  const auto newLine = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  switch (value.Kind()) {
    case TJsonKind::Null: out += "null"; break;
    case TJsonKind::Bool: out += value.Text() == "true" ? "true" : "false"; break;
    case TJsonKind::Number: out += value.Text().empty() ? "0" : value.Text(); break;
    case TJsonKind::String: WriteString(out, value.Text()); break;
    case TJsonKind::Array:
      out += '[';
      for (size_t i = 0; i < value.Items().size(); ++i) {
        if (i > 0) out += ',';
        newLine(depth + 1);
        WriteValue(out, value.Items()[i], pretty, depth + 1);
      }
      if (!value.Items().empty()) newLine(depth);
      out += ']';
      break;
    case TJsonKind::Object:
      out += '{';
      for (size_t i = 0; i < value.Members().size(); ++i) {
        if (i > 0) out += ',';
        newLine(depth + 1);
        WriteString(out, value.Members()[i].first);
        out += pretty ? ": " : ":";
        WriteValue(out, value.Members()[i].second, pretty, depth + 1);
      }
      if (!value.Members().empty()) newLine(depth);
      out += '}';
      break;
  }
}

}  // namespace

std::string WriteJson(const TJson& value, bool pretty) {
  std::string out;
  WriteValue(out, value, pretty, 0);
  if (pretty) out += '\n';
  return out;
}

}  // namespace report
