#include "PartFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "ReportError.h"

namespace report {

namespace {

// Part names are unique within the process and between processes, so two outputs of one
// final name never write into each other's part.
std::string PartNameOf(const std::string& finalPath) {
  static std::atomic<unsigned> counter{0};
  return finalPath + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

TPartFile::TPartFile(std::string finalPath) : Final(std::move(finalPath)), PartPath(PartNameOf(Final)) {}

TPartFile::~TPartFile() {
  if (!Committed) std::remove(PartPath.c_str());
}

void TPartFile::Commit() {
  std::error_code error;
  const auto size = std::filesystem::file_size(PartPath, error);
  if (error || size == 0)
    throw TReportError("cannot write \"" + Final + "\": nothing was written" + (error ? " (" + error.message() + ")" : ""));
  std::filesystem::rename(PartPath, Final, error);
  if (error) throw TReportError("cannot write \"" + Final + "\": " + error.message());
  Committed = true;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  TPartFile part(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(part.Path().c_str(), "wb"), &std::fclose);
  if (file == nullptr) throw TReportError("cannot write \"" + path + "\": " + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int savedErrno = errno;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed)
    throw TReportError("cannot write \"" + path + "\": " + std::strerror(written ? errno : savedErrno));
  part.Commit();
}

}  // namespace report
