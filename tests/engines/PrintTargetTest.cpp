// The print kit's targets: what each form of target receives, and that every failure is
// a clear error within its time limit, never a job elsewhere.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PrintSettings.h"
#include "PrintTarget.h"
#include "support/PrinterDoubles.h"

namespace {

using namespace std::chrono_literals;
using printkit::TJob;
using printkit::TJobFormat;
using printkit::TPrintError;
using printkit::TTargetKind;
using testing::HasSubstr;
namespace fs = std::filesystem;

// Printer commands with every byte value, line feeds included: nothing may be translated.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes + "\n\r\n";
}

TJob RawJob(const std::string& bytes) { return TJob{"receipt", TJobFormat::Raw, bytes, {}}; }

TEST(PrintTargetTest, ReadsEachFormOfTarget) {
  struct TCase {
    std::string Text;
    TTargetKind Kind;
    std::string Where;
  };
  const std::vector<TCase> cases = {
      {"cups:POS80", TTargetKind::Cups, "POS80"},
      {"tcp://192.0.2.7:9100", TTargetKind::Tcp, "192.0.2.7:9100"},
      {"/dev/usb/lp0", TTargetKind::Device, "/dev/usb/lp0"},
      {"pdf:/srv/labels", TTargetKind::PdfFolder, "/srv/labels/"},
  };
  for (const TCase& c : cases) {
    const printkit::TTarget target = printkit::ParseTarget(c.Text);
    EXPECT_EQ(target.Kind, c.Kind) << c.Text;
    EXPECT_EQ(target.Where, c.Where) << c.Text;
  }
  for (const char* wrong : {"lpt1", "cups:", "tcp://host-without-port", "ipp://printer/queue"})
    EXPECT_THROW(printkit::ParseTarget(wrong), TPrintError) << wrong;
}

TEST(PrintTargetTest, NothingConfiguredMeansPdfFilesInTheUsersDataFolder) {
  setenv("XDG_DATA_HOME", "/home/someone/.data", 1);
  const printkit::TTarget target = printkit::ParseTarget("");
  // A relative folder starts beside Printouts/, not in whatever the working directory is.
  const printkit::TTarget relative = printkit::ParseTarget("pdf:Labels/A4");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(target.Kind, TTargetKind::PdfFolder);
  EXPECT_EQ(target.Where, "/home/someone/.data/Tally/Quill/Printouts/");
  EXPECT_EQ(relative.Where, "/home/someone/.data/Tally/Quill/Labels/A4/");
}

TEST(PrintTargetTest, TcpPortReceivesTheBytesUnchanged) {
  const trs::test::TRawPortListener printer;
  const std::string bytes = AllBytes();
  const std::string target = "tcp://127.0.0.1:" + std::to_string(printer.Port());
  EXPECT_EQ(printkit::Deliver(printkit::ParseTarget(target), RawJob(bytes)), target);
  EXPECT_EQ(printer.Receive(), bytes);
}

TEST(PrintTargetTest, TcpFailuresAreClearErrorsWithinTheTimeLimit) {
  int closedPort = 0;
  { closedPort = trs::test::TRawPortListener().Port(); }
  const std::string closed = "tcp://127.0.0.1:" + std::to_string(closedPort);
  EXPECT_THAT([&] { printkit::Deliver(printkit::ParseTarget(closed), RawJob("x"), 1000ms); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("cannot connect to " + closed)));

  // A printer that accepts but never reads: the write gives up at the limit.
  const trs::test::TRawPortListener stuck;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT([&] { printkit::DeliverToTcp("127.0.0.1:" + std::to_string(stuck.Port()), std::string(64 << 20, 'x'), 300ms); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("timed out writing")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(PrintTargetTest, DeviceFileReceivesTheBytesUnchangedAtTheLineSpeed) {
  const trs::test::TPtyPair line;
  const std::string bytes = AllBytes();
  printkit::DeliverToDevice(line.DevicePath(), bytes, 2000ms, 9600);
  EXPECT_EQ(line.Read(bytes.size()), bytes);
  EXPECT_EQ(line.OutputBaud(), 9600);
}

TEST(PrintTargetTest, MissingDeviceIsAClearError) {
  EXPECT_THAT([] { printkit::Deliver(printkit::ParseTarget("/dev/usb/lp-none"), RawJob("x")); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("cannot open /dev/usb/lp-none")));
}

TEST(PrintTargetTest, DeviceTargetMustBeADeviceOrAFifo) {
  const fs::path folder = fs::temp_directory_path() / ("trs-device-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // A regular file would have been written over from its start, its tail left behind.
  const fs::path file = folder / "lp0";
  std::ofstream(file) << "a file that was there before";
  EXPECT_THAT([&] { printkit::Deliver(printkit::ParseTarget(file.string()), RawJob("x")); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("the target " + file.string() + " is not a device")));
  std::ifstream kept(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a file that was there before");
  EXPECT_THAT([&] { printkit::Deliver(printkit::ParseTarget(folder.string()), RawJob("x")); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("cannot open " + folder.string())));
  // A FIFO with a reader takes the job.
  const fs::path fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  printkit::Deliver(printkit::ParseTarget(fifo.string()), RawJob("ESC"));
  char bytes[8] = {};
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 3);
  ::close(reader);
  fs::remove_all(folder);
}

TEST(PrintTargetTest, PdfFolderWritesOneFilePerJobAndTakesPdfOnly) {
  const fs::path folder = fs::temp_directory_path() / ("trs-pdf-folder-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const printkit::TTarget target = printkit::ParseTarget("pdf:" + folder.string());
  const std::string first = printkit::Deliver(target, {"标签/1", TJobFormat::Pdf, "%PDF-1.4 one", {}});
  const std::string second = printkit::Deliver(target, {"标签/1", TJobFormat::Pdf, "%PDF-1.4 two", {}});
  EXPECT_NE(first, second);
  EXPECT_THAT(fs::path(first).filename().string(), testing::StartsWith("标签_1-"));
  std::ifstream in(first);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 one");
  EXPECT_THROW(printkit::Deliver(target, RawJob("\x1b@")), TPrintError);
  EXPECT_THROW(printkit::Deliver(printkit::ParseTarget("/dev/null"), {"x", TJobFormat::Pdf, "%PDF", {}}), TPrintError);
  fs::remove_all(folder);
}

class PrivateCupsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!trs::test::TPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup.sh installs it)";
    Cups = std::make_unique<trs::test::TPrivateCups>();
  }
  std::unique_ptr<trs::test::TPrivateCups> Cups;
};

TEST_F(PrivateCupsTest, RawQueueDeliversTheBytesUnchanged) {
  const trs::test::TRawPortListener printer;
  Cups->AddRawQueue("POS80", printer.Port());
  const std::string bytes = AllBytes();
  EXPECT_THAT(printkit::Deliver(printkit::ParseTarget("cups:POS80"), RawJob(bytes)), HasSubstr("cups:POS80 job"));
  EXPECT_EQ(printer.Receive(10s), bytes);
}

TEST_F(PrivateCupsTest, PdfJobReachesTheQueueWhole) {
  const trs::test::TRawPortListener printer;
  Cups->AddRawQueue("Office", printer.Port());
  const std::string pdf = "%PDF-1.4\n" + AllBytes() + "\n%%EOF\n";
  printkit::Deliver(printkit::ParseTarget("cups:Office"), {"bill", TJobFormat::Pdf, pdf, "media=A5"});
  EXPECT_EQ(printer.Receive(10s), pdf);
}

TEST_F(PrivateCupsTest, SpooledJobReachesTheQueueWholeInPieces) {
  const trs::test::TRawPortListener printer;
  Cups->AddRawQueue("Labels", printer.Port());
  std::string document;
  for (int i = 0; i < 1000; ++i) document += AllBytes();  // about four 64 KiB pieces
  auto spool = std::make_shared<printkit::TSpoolFile>();
  std::ofstream(spool->Path(), std::ios::binary) << document;
  TJob job = RawJob("");
  job.Spool = spool;
  printkit::Deliver(printkit::ParseTarget("cups:Labels"), job);
  EXPECT_EQ(printer.Receive(10s), document);
}

TEST_F(PrivateCupsTest, UnknownQueueFailsAndPrintsNowhere) {
  const trs::test::TRawPortListener printer;
  Cups->AddRawQueue("POS80", printer.Port());
  EXPECT_THAT([] { printkit::Deliver(printkit::ParseTarget("cups:POS58"), RawJob("x")); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("the CUPS queue \"POS58\" does not exist")));
  EXPECT_EQ(printer.Receive(500ms), "");
}

// A server that takes each connection and closes it at once, or after `wait` without a word.
class TSilentServer {
 public:
  explicit TSilentServer(std::chrono::milliseconds wait) : Wait(wait) {
    Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(Socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(Socket, 4) != 0 ||
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listening socket");
    Port = ntohs(address.sin_port);
    Thread = std::thread([this] {
      for (int connection; (connection = ::accept(Socket, nullptr, nullptr)) >= 0;) {
        std::this_thread::sleep_for(Wait);
        ::close(connection);
      }
    });
  }
  ~TSilentServer() {
    ::shutdown(Socket, SHUT_RDWR);  // ends the accept
    Thread.join();
    ::close(Socket);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

 private:
  std::chrono::milliseconds Wait;
  int Socket = -1;
  int Port = 0;
  std::thread Thread;
};

TEST(PrintTargetTest, CupsServerThatDoesNotAnswerIsReportedWithTheRealReason) {
  for (const auto wait : {0ms, 800ms}) {  // closed at once; silent past the time limit
    const TSilentServer server(wait);
    setenv("CUPS_SERVER", server.Address().c_str(), 1);
    try {
      printkit::Deliver(printkit::ParseTarget("cups:POS80"), RawJob("x"), 500ms);
      ADD_FAILURE() << "delivered to a server that never answers";
    } catch (const TPrintError& error) {
      const std::string message = error.what();
      EXPECT_THAT(message, HasSubstr("cannot ask the CUPS server 127.0.0.1 about \"POS80\": "));
      // libcups's own text came from an errno already overwritten.
      EXPECT_THAT(message, testing::Not(testing::EndsWith(": Success"))) << wait.count();
      EXPECT_THAT(message, testing::AnyOf(HasSubstr("the connection failed: "), HasSubstr("the server gave no answer")))
          << message;
    }
    unsetenv("CUPS_SERVER");
  }
}

TEST(PrintTargetTest, UnreachableCupsServerIsAnError) {
  setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  EXPECT_THAT([] { printkit::Deliver(printkit::ParseTarget("cups:POS80"), RawJob("x"), 500ms); },
              testing::ThrowsMessage<TPrintError>(HasSubstr("cannot reach the CUPS server")));
  unsetenv("CUPS_SERVER");
}

}  // namespace
