// The templates folder: template files by name (".rwx" added to a name without an
// extension, found without regard to case), saved whole or not at all, and the style
// registry beside them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Template.h"

namespace report {

inline constexpr const char* TemplateExtension = ".rwx";

// `name` with ".rwx" added when its last path part has no extension.
std::string TemplateFileName(const std::string& name);
// The name without its extension ("销售单.rwx" -> "销售单").
std::string TemplateBaseName(const std::string& name);

class TTemplateStore {
 public:
  explicit TTemplateStore(std::string folder);

  const std::string& Folder() const { return Root; }
  // The path of an existing template: the exact name first, else the one name in its folder
  // that equals it without regard to ASCII case; nullopt when there is none. An absolute
  // name is taken as it is, a relative one from the folder.
  std::optional<std::string> Find(const std::string& name) const;
  bool Exists(const std::string& name) const { return Find(name).has_value(); }

  // The template of that name, its Name set to its file name. TReportError when there is
  // none ("找不到打印模板"); TParseError when the file is not a template.
  TTemplate Load(const std::string& name) const;
  // Writes the template under its Name (an existing file of that name in another case is
  // replaced), making the folder when needed. TReportError when it cannot.
  void Save(const TTemplate& report) const;
  // The template names in the folder, sorted.
  std::vector<std::string> Names() const;

  // The template with style `index` applied: a style's file replaces the template's page
  // and sections, its overrides the page, printer and action. An index outside the styles
  // leaves it as it is.
  TTemplate WithStyle(const TTemplate& report, int index) const;

 private:
  std::string PathOf(const std::string& fileName) const;

  std::string Root;
};

// The message of a template that cannot be found, as the engines show it.
inline constexpr const char* TemplateNotFoundText = "找不到打印模板";

// The numbered styles of the templates folder, in "styles.json":
//   {"1": {"name": "标准", "file": "标准.rwx"}, "2": {...}}
struct TStyleEntry {
  std::string Name;
  std::string File;
};

class TStyleRegistry {
 public:
  // Reads the registry of `folder`; none (or an empty file) is an empty registry.
  // TParseError for a file that is not one.
  static TStyleRegistry Load(const std::string& folder);
  void Save(const std::string& folder) const;

  void Set(int number, TStyleEntry entry) { Entries[number] = std::move(entry); }
  const std::map<int, TStyleEntry>& All() const { return Entries; }
  // The names by number, joined by "\r\n".
  std::string Names() const;
  // The style's file, "" for an unknown number.
  std::string FileName(int number) const;

 private:
  std::map<int, TStyleEntry> Entries;
};

}  // namespace report
