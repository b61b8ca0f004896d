#include "ReportSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "PrintLog.h"
#include "PrintSettings.h"
#include "PrintTarget.h"

namespace reportengine {

namespace {

constexpr char Section[] = "reports";

std::string AsFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

TReportSettings TReportSettings::Current() {
  const printkit::TPrintSettings settings = printkit::TPrintSettings::Current();
  TReportSettings result;
  const std::string templates = settings.Text(Section, "templates");
  result.TemplatesFolder =
      AsFolder(templates.empty() ? printkit::DataFolder() + "Templates" : printkit::ResolveConfigPath(templates));
  result.TimeLimit = std::chrono::milliseconds(std::max(100, settings.Number(Section, "timeout_ms", 10000)));
  result.Target = settings.Text(Section, "target");
  result.Paper = settings.Text(Section, "paper", "A4");
  const std::string exports = settings.Text(Section, "export");
  result.ExportFolder = AsFolder(exports.empty() ? printkit::DefaultPdfFolder() : printkit::ResolveConfigPath(exports));
  return result;
}

report::TPageSetup PaperPage(const std::string& paper) {
  report::TPageSetup page;
  const std::string name = Lower(paper);
  double width = 0, height = 0;
  char separator = 0;
  if (name == "a5") {
    page.WidthMm = 148, page.HeightMm = 210;
  } else if (name == "letter") {
    page.WidthMm = 215.9, page.HeightMm = 279.4;
  } else if (std::sscanf(name.c_str(), "%lf%c%lf", &width, &separator, &height) == 3 && separator == 'x' &&
             width >= 20 && height >= 20 && width <= 2000 && height <= 2000) {
    page.WidthMm = width, page.HeightMm = height;
  }
  return page;
}

std::string DefaultTarget(const std::string& configured, std::chrono::milliseconds limit) {
  if (!configured.empty()) return configured;
  try {
    const std::string queue = printkit::DefaultCupsQueue(limit);
    if (!queue.empty()) return "cups:" + queue;
  } catch (const printkit::TPrintError&) {
    // No CUPS server to ask: the Printouts folder, as on a machine without printers.
  }
  return "pdf:";
}

}  // namespace reportengine
