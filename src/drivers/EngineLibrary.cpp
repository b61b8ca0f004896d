// Loading engine libraries and naming what they lack.
#include "drivers/EngineLibrary.h"

#include <atomic>
#include <cstdint>
#include <map>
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

// Pages poll engines that may not be installed (most Linux users have no V10 engine), and
// the rule is that a library installed later is picked up without a restart: so a load that
// failed is remembered with what it saw, and tried again only when that changes. What it saw:
// the file asked for, its directory (a file added, removed or renamed there changes it), and
// the file the case-insensitive search found, if another.
struct TLoadFailure {
  TFileStamp Asked, Directory, Found;
  std::string FoundPath;
  std::string Message;
};

// Few keys: one per engine file and product directory asked for.
constexpr size_t MostFailuresKept = 256;

TMutex LoadFailuresLock;
std::map<std::string, TLoadFailure> LoadFailures TRS_GUARDED_BY(LoadFailuresLock);

std::atomic<unsigned long> Attempts{0};

// The directory part of `path`, up to its last separator (either kind: Windows takes both).
std::string DirectoryOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
}

}  // namespace

TEngineLibrary TEngineLibrary::Load(const std::string& directory, const std::string& fileName) {
  const std::string asked = directory + fileName;
  const TFileStamp askedStamp = StampOf(asked);
  const TFileStamp directoryStamp = StampOf(DirectoryOf(asked));
  {
    TLockGuard guard(LoadFailuresLock);
    const auto known = LoadFailures.find(asked);
    if (known != LoadFailures.end()) {
      const TLoadFailure& failure = known->second;
      if (failure.Asked == askedStamp && failure.Directory == directoryStamp &&
          (failure.FoundPath == asked || StampOf(failure.FoundPath) == failure.Found))
        throw EEngineError(failure.Message);
      LoadFailures.erase(known);
    }
  }
  const std::string path = ResolveFileNameIgnoringCase(asked);
  const TFileStamp foundStamp = path == asked ? askedStamp : StampOf(path);
  ++Attempts;
  try {
    TDynamicLibrary library = TDynamicLibrary::Load(path);
    SayIfStandIn(library, path);
    return TEngineLibrary(std::move(library), path);
  } catch (const Exception& error) {
    TLockGuard guard(LoadFailuresLock);
    if (LoadFailures.size() >= MostFailuresKept) LoadFailures.clear();
    LoadFailures[asked] = TLoadFailure{askedStamp, directoryStamp, foundStamp, path, error.GetMessage()};
    throw EEngineError(error.GetMessage());
  }
}

unsigned long TEngineLibrary::LoadAttempts() { return Attempts.load(); }

std::string TEngineLibrary::VersionText() const { return LibraryVersionText(FilePath); }

void TEngineLibrary::ThrowMissingExport(const char* name) const {
  throw EEngineError(Format("The library \"%s\" has no export \"%s\"", FilePath.c_str(), name));
}

void LogEngineLoadFailure(const std::string& fileName, const std::string& reason) {
  LogLine(fileName + " is not loaded: " + reason);
}

}  // namespace trs
