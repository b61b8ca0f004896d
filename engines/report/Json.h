// JSON as the report engines read and write it: a reader that keeps the order of an
// object's names (the first table of the data is the main table, and a record's fields print
// in their order) and says where malformed text goes wrong (line and column), and a writer.
// Numbers keep the text they were written with, so a value prints as the page sent it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report {

enum class TJsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

// A JSON value. Invariants: Text holds a string's characters (UTF-8), a number's text, or
// "true"/"false"; Items only for arrays, Members only for objects (in their order, a name
// given twice kept twice as read; Find answers the last).
class TJson {
 public:
  TJson() = default;
  static TJson Bool(bool value);
  static TJson Number(std::string text);
  static TJson Number(double value);
  static TJson String(std::string text);
  static TJson Array();
  static TJson Object();

  TJsonKind Kind() const { return ValueKind; }
  bool Is(TJsonKind kind) const { return ValueKind == kind; }
  const std::string& Text() const { return ValueText; }
  // The number (a number, or a string holding one), else `fallback`.
  double AsNumber(double fallback) const;
  bool AsBool(bool fallback) const;
  // A string's text, or `fallback` for anything else.
  std::string AsString(const std::string& fallback = std::string()) const;

  const std::vector<TJson>& Items() const { return ArrayItems; }
  std::vector<TJson>& Items() { return ArrayItems; }
  const std::vector<std::pair<std::string, TJson>>& Members() const { return ObjectMembers; }
  std::vector<std::pair<std::string, TJson>>& Members() { return ObjectMembers; }
  // The member of that name (the last one when given twice), or nullptr.
  const TJson* Find(std::string_view name) const;
  // Replaces the member of that name, or appends it.
  TJson& Set(std::string name, TJson value);
  TJson& Append(TJson value);

  // Where the value started in the text it was read from (1-based); 0 when built in code.
  int Line = 0;
  int Column = 0;

 private:
  TJsonKind ValueKind = TJsonKind::Null;
  std::string ValueText;
  std::vector<TJson> ArrayItems;
  std::vector<std::pair<std::string, TJson>> ObjectMembers;
};

// Reads JSON text a piece at a time, so large data turns into tables without a tree of the
// whole text in between. Every failure is a TParseError at the offending character.
// A UTF-8 byte order mark at the start is skipped; text must be well-formed UTF-8.
class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text);

  // The kind of the next value (blanks skipped); an error when the text ends or no value
  // starts there.
  TJsonKind Peek();

  // Objects: BeginObject, then NextMember until it answers false (it has then read the
  // closing brace); each true leaves the member's value to be read next.
  void BeginObject();
  bool NextMember(std::string& name);
  // Arrays alike: NextItem answers whether a value follows.
  void BeginArray();
  bool NextItem();

  std::string ReadString();
  std::string ReadNumber();  // the number's text as written
  bool ReadBool();
  void ReadNull();
  // A string, number, boolean (its text) or null (empty) into `text`; false (and nothing
  // read) when the next value is an array or an object.
  bool ReadScalar(std::string& text);
  // The next value whole.
  TJson ReadValue();
  // Only blanks may follow.
  void ExpectEnd();

  // Where the next value starts (after blanks), for messages about its meaning.
  void WhereNext(int& line, int& column);
  [[noreturn]] void FailAtNext(const std::string& what);

 private:
  void SkipBlanks();
  bool At(char c) const { return Position < Text.size() && Text[Position] == c; }
  void Expect(char c, const char* what);
  void Enter();
  void ParseStringInto(std::string& out);
  [[noreturn]] void FailAt(size_t offset, const std::string& what) const;

  std::string_view Text;
  size_t Position = 0;
  int Line = 1;
  size_t LineStart = 0;
  // Per open array or object: whether an element was read (so the next needs a comma).
  std::vector<bool> Open;
};

// The whole text as one value. TParseError when malformed or when more than blanks follow.
TJson ParseJson(std::string_view text);

// The value as JSON text: indented by two blanks per level when `pretty`, else compact.
// Text is written as UTF-8; control characters, quotes and backslashes are escaped.
std::string WriteJson(const TJson& value, bool pretty);

}  // namespace report
