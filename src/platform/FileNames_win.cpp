// Windows: the file system already ignores letter case, so a name resolves to itself.
#include "platform/FileNames.h"
#include "platform/Win32_win.h"

namespace trs {

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TFileStamp StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data)) return {};
  const auto join = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
  // FILETIME counts 100 ns steps.
  return TFileStamp{true, join(data.nFileSizeHigh, data.nFileSizeLow),
                    static_cast<int64_t>(join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)) * 100,
                    0};
}

std::string ResolveFileNameIgnoringCase(const std::string& path) { return path; }

}  // namespace trs
