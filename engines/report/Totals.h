// A total's running state: sum, count, average, minimum or maximum of a field over the
// records added since it was last reset. Every record counts; only values that parse as
// numbers add to the sum, the average and the extremes. With nothing added it is 0.
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "Template.h"
#include "Values.h"

namespace report {

struct TFieldRef {
  int Table = -1;   // in the data's tables; -1: no such field
  int Column = -1;  // -1 with a table: the table's records themselves (what a count counts)
};

struct TTotal {
  TFieldRef Field;
  TCellKind Kind = TCellKind::Sum;
  int GroupLevel = -1;  // the group whose start resets it; -1: the section's

  void Reset() {
    Sum = Min = Max = 0;
    Records = Numbers = 0;
  }

  // One record; `value` its field's text (nullptr: none).
  void Add(const std::string* value) {
    ++Records;
    if (value == nullptr) return;
    const std::optional<double> number = ParseNumber(*value);
    if (!number) return;
    Sum += *number;
    Min = Numbers == 0 ? *number : std::min(Min, *number);
    Max = Numbers == 0 ? *number : std::max(Max, *number);
    ++Numbers;
  }

  double Value() const {
    switch (Kind) {
      case TCellKind::Count: return static_cast<double>(Records);
      case TCellKind::Average: return Numbers == 0 ? 0 : Sum / static_cast<double>(Numbers);
      case TCellKind::Min: return Min;
      case TCellKind::Max: return Max;
      default: return Sum;
    }
  }

 private:
  double Sum = 0, Min = 0, Max = 0;
  long long Records = 0, Numbers = 0;
};

}  // namespace report
