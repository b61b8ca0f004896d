#include "ReportCounts.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "PrintLog.h"
#include "PrintSettings.h"
#include "TemplateStore.h"

namespace reportengine {

namespace {

// The template's key: its file name in lower case (names are found without regard to case),
// with what an INI line would misread written as %XX.
std::string KeyOf(const std::string& templateName) {
  const std::string name = report::TemplateFileName(templateName);
  std::string key;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '=' || c == '%' || c == '[' || c == ']' || c == ';' || c == '#' || c == ' ') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      key += escaped;
    } else {
      key += byte < 0x80 ? static_cast<char>(std::tolower(byte)) : c;
    }
  }
  return key;
}

int CountIn(const printkit::TIniFile& file, const char* section, const std::string& templateName) {
  const std::string* value = file.Find(section, KeyOf(templateName));
  if (value == nullptr) return 0;
  try {
    return std::stoi(*value);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

int TReportCounts::Read(const char* section, const std::string& templateName) {
  return CountIn(printkit::TIniFile::Load(Path), section, templateName);
}

// One read and one write of the file.
void TReportCounts::Update(const char* section, const std::string& templateName, const std::function<int(int)>& change) {
  printkit::TIniFile file = printkit::TIniFile::Load(Path);
  file.Set(section, KeyOf(templateName), std::to_string(change(CountIn(file, section, templateName))));
  try {
    file.Save(Path);
  } catch (const std::exception& error) {
    // The count is lost for this print only; the print itself went.
    printkit::Log("reports", std::string("cannot save the report counts: ") + error.what());
  }
}

int TReportCounts::PrintTimes(const std::string& templateName) {
  trs::TLockGuard guard(Lock);
  return Read("prints", templateName);
}

int TReportCounts::ExportTimes(const std::string& templateName) {
  trs::TLockGuard guard(Lock);
  return Read("exports", templateName);
}

int TReportCounts::PrintTimesLimit(const std::string& templateName) {
  trs::TLockGuard guard(Lock);
  return Read("limits", templateName);
}

void TReportCounts::SetPrintTimesLimit(const std::string& templateName, int limit) {
  trs::TLockGuard guard(Lock);
  Update("limits", templateName, [limit](int) { return limit < 0 ? 0 : limit; });
}

bool TReportCounts::MayPrint(const std::string& templateName) {
  trs::TLockGuard guard(Lock);
  const printkit::TIniFile file = printkit::TIniFile::Load(Path);
  const int limit = CountIn(file, "limits", templateName);
  return limit <= 0 || CountIn(file, "prints", templateName) < limit;
}

void TReportCounts::CountPrint(const std::string& templateName) {
  trs::TLockGuard guard(Lock);
  Update("prints", templateName, [](int count) { return count + 1; });
}

void TReportCounts::CountExport(const std::string& templateName) {
  trs::TLockGuard guard(Lock);
  Update("exports", templateName, [](int count) { return count + 1; });
}

TReportCounts& ReportCounts() {
  // Made at the first use (never in a static initialiser), with the folder of that moment.
  static TReportCounts counts(printkit::DataFolder() + "report-counts.ini");
  return counts;
}

}  // namespace reportengine
