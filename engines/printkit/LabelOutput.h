// Labels laid out in a style and turned into a job: a PDF of sheets (or of roll labels),
// or for label printers a 1-bit raster per label packed as ZPL (^GFA) or TSPL (BITMAP).
#pragma once

#include <string>
#include <vector>

#include "LabelStyle.h"
#include "PrintTarget.h"

namespace printkit {

class TPrintSettings;

// The time limit of one label job's delivery, in ms: [labels] timeout_ms, clamped like the
// receipt printer's so that a wrong value can neither give up at once nor wait for ever.
int LabelTimeLimitMs(const TPrintSettings& settings);

struct TLabelData {
  std::vector<std::string> Columns;             // UTF-8 names
  std::vector<std::vector<std::string>> Rows;   // UTF-8 values
};

// The most copies of each row one print takes: far more than a shop ever prints in one go,
// few enough that one request (any web page can send one) cannot keep the label printer
// and this engine busy for hours.
constexpr int MaxLabelCopies = 10000;

// `copies` labels of each row, in order. A PDF is spooled into a file as it is drawn (the
// job's Spool); raster forms send one image per row with the copy count for the printer. Sheets: the first label goes to the 1-based
// `startSlot` of the first sheet, later sheets start at their first slot; rolls ignore it.
TJob LabelJob(const TLabelStyle& style, const TLabelData& data, int copies, int startSlot);

}  // namespace printkit
