// Files the engines read for every job (printing.ini, labels.json, bills.json), parsed once
// and reused while the file stays the same: a large file costs its parse once, not per job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Mutex.h"

namespace printkit {

// What tells that a file changed without reading it: existence, size and modification time
// (to the nanosecond on the usual Linux file systems). A file rewritten with the same size
// within one tick of its file system's clock is the one change it misses.
struct TFileStamp {
  bool Exists = false;
  std::uintmax_t Size = 0;
  std::filesystem::file_time_type Time{};

  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const std::string& path);

// The parse of each path, kept with the stamp the file had before it was read; a call with
// another stamp parses afresh. A parse that throws is not kept. Safe from any thread.
template <typename T>
class TParsedFileCache {
 public:
  using TParse = std::function<T(const std::string& path)>;

  std::shared_ptr<const T> Get(const std::string& path, const TParse& parse) {
    // The stamp before the read: a change during the read shows as a new stamp next time.
    const TFileStamp stamp = StampOf(path);
    {
      trs::TLockGuard guard(Lock);
      const auto found = Entries.find(path);
      if (found != Entries.end() && found->second.Stamp == stamp) return found->second.Parsed;
    }
    auto parsed = std::make_shared<const T>(parse(path));
    trs::TLockGuard guard(Lock);
    Entries[path] = {stamp, parsed};
    return parsed;
  }

 private:
  struct TEntry {
    TFileStamp Stamp;
    std::shared_ptr<const T> Parsed;
  };
  trs::TMutex Lock;
  std::map<std::string, TEntry> Entries TRS_GUARDED_BY(Lock);
};

}  // namespace printkit
