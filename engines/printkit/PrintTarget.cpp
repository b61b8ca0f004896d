// Reading a target and sending a job to it.
#include "PrintTarget.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PrintSettings.h"

namespace printkit {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TSpoolFile::TSpoolFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trs-job-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw TPrintError("cannot make a spool file " + pattern + ": " + std::strerror(errno));
  ::close(fd);
  FilePath = pattern;
}

TSpoolFile::~TSpoolFile() { ::unlink(FilePath.c_str()); }

void ForEachPiece(const TJob& job, const std::function<void(const char* data, size_t size)>& write) {
  if (!job.Spool) {
    write(job.Bytes.data(), job.Bytes.size());
    return;
  }
  std::ifstream in(job.Spool->Path(), std::ios::binary);
  if (!in) throw TPrintError("cannot read the spooled job " + job.Spool->Path());
  std::string piece(64 * 1024, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    write(piece.data(), static_cast<size_t>(in.gcount()));
  if (in.bad()) throw TPrintError("cannot read the spooled job " + job.Spool->Path());
}

std::string DocumentOf(const TJob& job) {
  if (!job.Spool) return job.Bytes;
  std::string document;
  ForEachPiece(job, [&document](const char* data, size_t size) { document.append(data, size); });
  return document;
}

TTarget ParseTarget(const std::string& text) {
  TTarget target;
  target.Text = text.empty() ? "pdf:" : text;
  if (text.empty() || StartsWith(text, "pdf:")) {
    target.Kind = TTargetKind::PdfFolder;
    target.Where = text.size() > 4 ? text.substr(4) : DefaultPdfFolder();
    // Relative to the folder that holds Printouts/, whatever the working directory is.
    if (target.Where[0] != '/') target.Where = DataFolder() + target.Where;
    if (target.Where.back() != '/') target.Where += '/';
  } else if (StartsWith(text, "cups:") && text.size() > 5) {
    target.Kind = TTargetKind::Cups;
    target.Where = text.substr(5);
  } else if (StartsWith(text, "tcp://") && text.find(':', 6) != std::string::npos) {
    target.Kind = TTargetKind::Tcp;
    target.Where = text.substr(6);
  } else if (StartsWith(text, "/")) {
    target.Kind = TTargetKind::Device;
    target.Where = text;
  } else {
    throw TPrintError("unknown printer target \"" + text +
                      "\" (expected cups:QUEUE, tcp://HOST:PORT, a device path or pdf:FOLDER)");
  }
  return target;
}

std::string Deliver(const TTarget& target, const TJob& job, std::chrono::milliseconds limit) {
  const bool pdf = job.Format == TJobFormat::Pdf;
  switch (target.Kind) {
    case TTargetKind::Cups: return DeliverToCups(target.Where, job, limit);
    case TTargetKind::PdfFolder:
      if (!pdf) throw TPrintError("the target " + target.Text + " takes PDF documents, not printer commands");
      return DeliverToPdfFolder(target.Where, job);
    case TTargetKind::Tcp:
    case TTargetKind::Device:
      if (pdf) throw TPrintError("the target " + target.Text + " takes printer commands, not a PDF document");
      return target.Kind == TTargetKind::Tcp ? DeliverToTcp(target.Where, DocumentOf(job), limit)
                                             : DeliverToDevice(target.Where, DocumentOf(job), limit);
  }
  throw TPrintError("unknown printer target " + target.Text);
}

std::string DefaultPdfFolder() { return DataFolder() + "Printouts/"; }

}  // namespace printkit
