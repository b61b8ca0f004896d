// Loading engine libraries and naming what they lack.
#include "drivers/EngineLibrary.h"

#include <cstdint>
#include <set>
#include <utility>

#include "desktop/LogLine.h"
#include "desktop/LibraryVersion.h"
#include "platform/FileNames.h"
#include "platform/Mutex.h"

namespace trs {

namespace {

// Stand-in engines (test doubles that record their calls and print nothing) carry this
// export. A user who copied one beside the program by mistake would otherwise see every
// print answered and nothing come out.
constexpr char StandInMark[] = "TallyReportStandInEngine";

TMutex StandInsSaidLock;
std::set<std::string> StandInsSaid TRS_GUARDED_BY(StandInsSaidLock);

// Says once per file (some engines are loaded at every query) that it is a stand-in.
void SayIfStandIn(const TDynamicLibrary& library, const std::string& path) {
  if (library.Entry<int32_t()>(StandInMark) == nullptr) return;
  {
    TLockGuard guard(StandInsSaidLock);
    if (!StandInsSaid.insert(path).second) return;
  }
  LogLine(path + " is a stand-in engine for tests: it records its calls and prints nothing");
}

}  // namespace

TEngineLibrary TEngineLibrary::Load(const std::string& directory, const std::string& fileName) {
  const std::string path = ResolveFileNameIgnoringCase(directory + fileName);
  try {
    TDynamicLibrary library = TDynamicLibrary::Load(path);
    SayIfStandIn(library, path);
    return TEngineLibrary(std::move(library), path);
  } catch (const Exception& error) {
    throw EEngineError(error.GetMessage());
  }
}

std::string TEngineLibrary::VersionText() const { return LibraryVersionText(FilePath); }

void TEngineLibrary::ThrowMissingExport(const char* name) const {
  throw EEngineError(Format("The library \"%s\" has no export \"%s\"", FilePath.c_str(), name));
}

void LogEngineLoadFailure(const std::string& fileName, const std::string& reason) {
  LogLine(fileName + " is not loaded: " + reason);
}

}  // namespace trs
