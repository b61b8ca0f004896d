// A file written beside its final name and renamed into place only when it is whole, so a
// failed print, export or save never leaves a file that looks finished (nor half of one in
// place of the old file).
#pragma once

#include <string>

namespace report {

// Owns "<final>.<process>-<n>.part" until Commit renames it to the final name; the
// destructor removes it when Commit did not run (a failure, an exception).
class TPartFile {
 public:
  explicit TPartFile(std::string finalPath);
  ~TPartFile();
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  const std::string& Path() const { return PartPath; }
  const std::string& FinalPath() const { return Final; }
  // Renames the part file over the final name. TReportError when the part file is missing
  // or empty, or the rename fails.
  void Commit();

 private:
  std::string Final;
  std::string PartPath;
  bool Committed = false;
};

// Writes `bytes` to `path` through a part file. TReportError when it cannot.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace report
