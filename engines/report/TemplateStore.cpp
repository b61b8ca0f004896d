#include "TemplateStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PartFile.h"
#include "ReportError.h"
#include "TemplateJson.h"
#include "Utf8Text.h"

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr const char* StyleRegistryFile = "styles.json";

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// The entry of `folder` whose name equals `name` without regard to ASCII case.
std::optional<fs::path> FindIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (EqualsIgnoringAsciiCase(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

}  // namespace

std::string TemplateFileName(const std::string& name) {
  const fs::path path(name);
  return path.has_extension() && path.filename().string().find('.') != 0 ? name : name + TemplateExtension;
}

std::string TemplateBaseName(const std::string& name) { return fs::path(name).stem().string(); }

TTemplateStore::TTemplateStore(std::string folder) : Root(std::move(folder)) {}

std::string TTemplateStore::PathOf(const std::string& fileName) const {
  const fs::path path(fileName);
  return path.is_absolute() ? fileName : (fs::path(Root) / path).string();
}

std::optional<std::string> TTemplateStore::Find(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  const fs::path path(PathOf(TemplateFileName(name)));
  std::error_code error;
  if (fs::is_regular_file(path, error)) return path.string();
  const std::optional<fs::path> found = FindIgnoringCase(path.parent_path(), path.filename().string());
  if (found && fs::is_regular_file(*found, error)) return found->string();
  return std::nullopt;
}

TTemplate TTemplateStore::Load(const std::string& name) const {
  const std::optional<std::string> path = Find(name);
  if (!path) throw TReportError(std::string(TemplateNotFoundText) + ": " + TemplateFileName(name));
  const std::optional<std::string> text = ReadFile(*path);
  if (!text) throw TReportError("cannot read \"" + *path + "\": " + std::strerror(errno));
  TTemplate report;
  try {
    report = ReadTemplate(*text);
  } catch (const TParseError& error) {
    throw TParseError(error.Line, error.Column, fs::path(*path).filename().string() + ": " + error.Problem);
  }
  report.Name = fs::path(*path).filename().string();
  return report;
}

void TTemplateStore::Save(const TTemplate& report) const {
  if (report.Name.empty()) throw TReportError("a template needs a name to be saved");
  const std::string path = Find(report.Name).value_or(PathOf(TemplateFileName(report.Name)));
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) throw TReportError("cannot make the templates folder \"" + fs::path(path).parent_path().string() + "\": " + error.message());
  WriteFileAtomically(path, WriteTemplate(report));
}

std::vector<std::string> TTemplateStore::Names() const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(Root, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (it->is_regular_file(error) && EqualsIgnoringAsciiCase(it->path().extension().string(), TemplateExtension))
      names.push_back(file);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TTemplate TTemplateStore::WithStyle(const TTemplate& report, int index) const {
  if (index < 0 || index >= static_cast<int>(report.Styles.size())) return report;
  const TStyle& style = report.Styles[static_cast<size_t>(index)];
  TTemplate styled = report;
  if (!style.File.empty()) {
    const TTemplate variant = Load(style.File);
    styled.Page = variant.Page;
    styled.Sections = variant.Sections;
  }
  ApplyOverrides(styled, style.Overrides);
  return styled;
}

// --- TStyleRegistry

TStyleRegistry TStyleRegistry::Load(const std::string& folder) {
  TStyleRegistry registry;
  const std::optional<std::string> text = ReadFile((fs::path(folder) / StyleRegistryFile).string());
  if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return registry;
  const TJson json = ParseJson(*text);
  if (!json.Is(TJsonKind::Object)) throw TParseError(json.Line, json.Column, "the style registry must be an object");
  for (const auto& [key, value] : json.Members()) {
    char* end = nullptr;
    const long number = std::strtol(key.c_str(), &end, 10);
    if (key.empty() || *end != '\0' || !value.Is(TJsonKind::Object))
      throw TParseError(value.Line, value.Column, "a style is \"number\": {\"name\": ..., \"file\": ...}");
    const TJson* name = value.Find("name");
    const TJson* file = value.Find("file");
    registry.Entries[static_cast<int>(number)] = {name != nullptr ? name->AsString() : std::string(),
                                                  file != nullptr ? file->AsString() : std::string()};
  }
  return registry;
}

void TStyleRegistry::Save(const std::string& folder) const {
  TJson json = TJson::Object();
  for (const auto& [number, entry] : Entries) {
    TJson style = TJson::Object();
    style.Set("name", TJson::String(entry.Name));
    style.Set("file", TJson::String(entry.File));
    json.Set(std::to_string(number), std::move(style));
  }
  std::error_code error;
  fs::create_directories(folder, error);
  WriteFileAtomically((fs::path(folder) / StyleRegistryFile).string(), WriteJson(json, true));
}

std::string TStyleRegistry::Names() const {
  std::string names;
  for (const auto& [number, entry] : Entries) {
    if (!names.empty()) names += "\r\n";
    names += entry.Name;
  }
  return names;
}

std::string TStyleRegistry::FileName(int number) const {
  const auto found = Entries.find(number);
  return found == Entries.end() ? std::string() : found->second.File;
}

}  // namespace report
