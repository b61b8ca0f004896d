// The renderer's errors: one base kind whose message the engines show or log as it is, and
// malformed text (data, templates) that says where it went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace report {

class TReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text that cannot be read: the message names the line and the column (both from 1, the
// column counted in characters) ahead of what is wrong there.
class TParseError : public TReportError {
 public:
  TParseError(int line, int column, const std::string& what)
      : TReportError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what),
        Line(line),
        Column(column),
        Problem(what) {}

  const int Line;
  const int Column;
  const std::string Problem;  // the message without its place
};

}  // namespace report
