// The report engines' settings: the [reports] section of the print kit's printing.ini,
// read afresh for each action (a change applies to the next one without a restart).
//   templates=  the templates folder (default: Templates/ in the user's data folder)
//   target=     where a print goes, as the print kit names targets (default: the CUPS
//               server's default queue, else "pdf:", the Printouts folder)
//   paper=      the paper of a new template (A4, A5, Letter, or WIDTHxHEIGHT in mm)
//   export=     the folder exports go to when no file is chosen (default: Printouts)
//   timeout_ms= the time limit of a connection or a write to a printer
#pragma once

#include <chrono>
#include <string>

#include "Template.h"

namespace reportengine {

struct TReportSettings {
  std::string TemplatesFolder;  // with a trailing "/"
  std::string Target;           // never empty: "pdf:" when nothing else applies
  std::string Paper;
  std::string ExportFolder;     // with a trailing "/"
  std::chrono::milliseconds TimeLimit{10000};

  static TReportSettings Current();
};

// The page of a new template on that paper (A4 when the name is not known).
report::TPageSetup PaperPage(const std::string& paper);

// The target a print takes when neither the page nor the template chose a printer: the
// settings' own, else the CUPS server's default queue, else the Printouts folder.
std::string DefaultTarget(const std::string& configured, std::chrono::milliseconds limit);

}  // namespace reportengine
