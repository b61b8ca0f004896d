// Where a job goes, as the settings name it:
//   cups:QUEUE          a queue of the CUPS server (CUPS_SERVER chooses another server)
//   tcp://HOST:PORT     a printer's raw port, usually 9100
//   /dev/...            a device file: a USB printer (/dev/usb/lp0) or a serial port
//   pdf:DIRECTORY       a PDF file per job in DIRECTORY; "pdf:" alone is the default folder,
//                       a relative DIRECTORY is taken from that folder's parent
// An empty target is "pdf:". Every connection and every write has a time limit; whatever
// fails is a TPrintError whose message says where and why, and nothing is sent elsewhere.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace printkit {

class TPrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TTargetKind { Cups, Tcp, Device, PdfFolder };

struct TTarget {
  TTargetKind Kind = TTargetKind::PdfFolder;
  std::string Where;  // queue name, host:port, device path or folder (with trailing "/")
  std::string Text;   // as written in the settings, for messages
};

// TPrintError for a form none of the above.
TTarget ParseTarget(const std::string& text);

// What a job carries: printer commands that go through unchanged, or a PDF document.
enum class TJobFormat { Raw, Pdf };

// A job's document in a temporary file of its own, removed with the object: a document of
// thousands of labels goes from the disk to the printer in pieces, never whole in memory.
class TSpoolFile {
 public:
  // An empty file in the temporary directory; TPrintError when none can be made.
  TSpoolFile();
  ~TSpoolFile();
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;

  const std::string& Path() const { return FilePath; }

 private:
  std::string FilePath;
};

struct TJob {
  std::string Title;  // the CUPS job's title, and the start of a PDF file's name
  TJobFormat Format = TJobFormat::Raw;
  std::string Bytes;        // the document, unless it is spooled
  std::string CupsOptions;  // "media=Custom.60x40mm ...", for a CUPS queue only
  std::shared_ptr<const TSpoolFile> Spool = nullptr;  // when set, the document is this file (Bytes is empty)
};

// Hands the job's document to `write` in order: Bytes at once, a spooled file in pieces of
// at most 64 KiB as it is read. TPrintError when the spool cannot be read.
void ForEachPiece(const TJob& job, const std::function<void(const char* data, size_t size)>& write);
// The whole document, for the targets that take it in one piece (raw printer commands).
std::string DocumentOf(const TJob& job);

constexpr std::chrono::milliseconds DefaultTimeLimit{5000};

// Sends the job and answers where it went (the CUPS job, the file written, ...). A PDF
// folder takes PDF jobs only; a CUPS queue takes both.
std::string Deliver(const TTarget& target, const TJob& job, std::chrono::milliseconds limit = DefaultTimeLimit);

// The queues of the CUPS server (CUPS_SERVER's, else the system's), instances left out, in
// the server's order; and its default queue, "" when it has none. TPrintError when the
// server cannot be reached within `limit`.
std::vector<std::string> CupsQueueNames(std::chrono::milliseconds limit = DefaultTimeLimit);
std::string DefaultCupsQueue(std::chrono::milliseconds limit = DefaultTimeLimit);
// Whether the server has that queue; TPrintError when the server cannot be asked.
bool CupsQueueExists(const std::string& queue, std::chrono::milliseconds limit = DefaultTimeLimit);

// The pieces, one file each.
std::string DeliverToCups(const std::string& queue, const TJob& job, std::chrono::milliseconds limit);
std::string DeliverToTcp(const std::string& hostAndPort, const std::string& bytes, std::chrono::milliseconds limit);
// A terminal (a serial port) is put in raw mode first, at `baud` when it is not 0.
std::string DeliverToDevice(const std::string& path, const std::string& bytes, std::chrono::milliseconds limit,
                            int baud = 0);
std::string DeliverToPdfFolder(const std::string& folder, const TJob& job);
// The path of a new file in `folder` (made when missing) named after `title` and the time,
// as the PDF folder names its files: "<title>-<yyyymmdd-hhmmss-ms>-<n><extension>".
// TPrintError when the folder cannot be made.
std::string NewFileIn(const std::string& folder, const std::string& title, const std::string& extension);

// The folder that "pdf:" alone means: Printouts/ in the user's data folder (DataFolder()),
// which is also where "pdf:" followed by a relative folder starts from.
std::string DefaultPdfFolder();

}  // namespace printkit
