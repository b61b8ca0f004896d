// The known data directories and the removal of interrupted saves.
#include "drivers/DataDirectory.h"

#include <algorithm>

#include "platform/ProductRegistry.h"
#include "platform/ProgramFile.h"
#include "platform/WholeFile.h"

namespace trs {

std::string ProductDirectoryPrefix(const std::string& registered) {
  if (registered.empty()) return registered;
  std::string prefix = IsAbsolutePath(registered) ? registered : ProgramDirectory() + registered;
  if (!EndsWithPathDelimiter(prefix)) prefix += PathDelimiter();
  return prefix;
}

std::vector<std::string> KnownDataDirectories() {
  std::vector<std::string> productDirectories{ProgramDirectory()};
  for (const std::string& directory : ListProductDirectories())
    productDirectories.push_back(ProductDirectoryPrefix(directory));
  std::vector<std::string> dataDirectories;
  for (const std::string& product : productDirectories) {
    std::string data = product + "data" + PathDelimiter();
    if (std::find(dataDirectories.begin(), dataDirectories.end(), data) == dataDirectories.end())
      dataDirectories.push_back(std::move(data));
  }
  return dataDirectories;
}

size_t RemoveStaleSaves() {
  size_t removed = 0;
  for (const std::string& directory : KnownDataDirectories()) removed += RemoveStaleReplacements(directory);
  return removed;
}

}  // namespace trs
