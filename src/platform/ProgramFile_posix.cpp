// POSIX: the program's own file comes from /proc/self/exe, a library's from dladdr.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform/ProgramFile.h"

namespace trs {

namespace {

std::string ReadProgramFileName() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return path;
}

}  // namespace

// Read once: the running file does not change, and engine lookups ask for it at every poll.
std::string ProgramFileName() {
  static const std::string path = ReadProgramFileName();
  return path;
}

std::string ProgramDirectory() {
  static const std::string directory = [] {
    std::string path = ProgramFileName();
    path.resize(path.rfind('/') + 1);  // npos + 1 == 0: an unknown file gives ""
    return path;
  }();
  return directory;
}

std::string ModuleDirectoryOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  path.resize(path.rfind('/') + 1);
  return path;
}

const char* PathDelimiter() { return "/"; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool EndsWithPathDelimiter(const std::string& path) { return !path.empty() && path.back() == '/'; }

}  // namespace trs
