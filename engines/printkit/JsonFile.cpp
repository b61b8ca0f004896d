// Reading the engines' JSON files through the parse cache.
#include "JsonFile.h"

#include <QFile>
#include <QJsonDocument>

#include "FileCache.h"
#include "PrintTarget.h"

namespace printkit {

namespace {

std::optional<QJsonObject> Parse(const std::string& path, const std::string& what) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (!document.isObject()) throw TPrintError(what + " in " + path + " are not valid JSON: " + error.errorString().toStdString());
  return document.object();
}

}  // namespace

std::optional<QJsonObject> ReadJsonObjectFile(const std::string& path, const std::string& what) {
  if (path.empty()) return std::nullopt;
  static TParsedFileCache<std::optional<QJsonObject>> cache;
  // A copy of the object shares its data with the cached one (Qt's implicit sharing).
  return *cache.Get(path, [&what](const std::string& file) { return Parse(file, what); });
}

}  // namespace printkit
