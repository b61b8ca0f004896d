// Telling whether a file changed since it was parsed.
#include "FileCache.h"

namespace printkit {

TFileStamp StampOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return {};
  TFileStamp stamp;
  stamp.Size = fs::file_size(path, error);
  if (error) return {};
  stamp.Time = fs::last_write_time(path, error);
  if (error) return {};
  stamp.Exists = true;
  return stamp;
}

}  // namespace printkit
