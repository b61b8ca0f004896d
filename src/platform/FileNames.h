// File names as the engines' own platform treats them: without regard to letter case.
#pragma once

#include <cstdint>
#include <string>

namespace trs {

// `path` itself when that file exists; otherwise the first entry of its directory whose name
// equals the last part of `path` without regard to ASCII case ("qprint.dll" finds
// "QPrint.Dll"); otherwise `path` unchanged, so that the caller's own error names it.
std::string ResolveFileNameIgnoringCase(const std::string& path);

// Whether `path` names an existing regular file (following links).
bool FileExists(const std::string& path);

// What tells one state of a file or directory from another without reading it: absent, or
// its size, modification time and identity on its volume. Creating, removing or renaming an
// entry changes its directory's stamp; writing a file changes the file's.
struct TFileStamp {
  bool Exists = false;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;
  uint64_t Id = 0;  // the inode (0 where the system has none to offer cheaply)

  bool operator==(const TFileStamp& other) const {
    return Exists == other.Exists && Size == other.Size && ModifiedNs == other.ModifiedNs && Id == other.Id;
  }
  bool operator!=(const TFileStamp& other) const { return !(*this == other); }
};
TFileStamp StampOf(const std::string& path);

}  // namespace trs
