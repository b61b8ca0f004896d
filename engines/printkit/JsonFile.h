// The JSON files of the engines (label styles, bill layouts): one object of named entries,
// parsed once and reused while the file stays the same (FileCache.h).
#pragma once

#include <QJsonObject>

#include <optional>
#include <string>

namespace printkit {

// The file's top-level object; nothing when the path is empty or the file cannot be read.
// TPrintError for a file that is not a JSON object, its message starting with `what` ("the
// label styles").
std::optional<QJsonObject> ReadJsonObjectFile(const std::string& path, const std::string& what);

}  // namespace printkit
