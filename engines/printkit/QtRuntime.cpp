#include "QtRuntime.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PrintLog.h"

namespace printkit {

namespace {

// The kit's own offscreen application, for hosts without one (a test's bare loader). It lives on its own thread
// running the event loop (the engines are never unloaded: they are linked with -z nodelete,
// because this thread runs their code).
//
// That thread never ends. Qt on a thread other than the process's first cannot end cleanly:
// when that thread ends, Qt releases its thread data once more than it took it, and the
// plugin objects Qt deletes at exit still point at the freed data (the heap is corrupted at
// exit, now and then). So at the end of the process an exit handler stops the loop and waits
// until the application is destroyed on its thread; the thread then sleeps until the process
// is gone, and no Qt code runs beside the exit handlers that follow. The handler is
// registered once the application is running, so it comes before the destructors of what
// Qt set up while starting (handlers run in reverse order).
class TOwnApplication {
 public:
  void Start() {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    std::thread([this, &ready] {
      static int argc = 3;
      static char name[] = "TallyReportSrv";
      static char option[] = "-platform";
      static char platform[] = "offscreen";
      static char* argv[] = {name, option, platform, nullptr};
      auto application = std::make_unique<QGuiApplication>(argc, argv);
      Application = application.get();
      LoopThread = std::this_thread::get_id();
      ready.set_value();
      application->exec();
      application.reset();
      Destroyed.set_value();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }).detach();
    started.wait();
    static TOwnApplication* running = this;
    std::atexit([] { running->Stop(); });
  }

 private:
  void Stop() {
    if (std::this_thread::get_id() == LoopThread) return;  // exit() called from the loop itself
    std::future<void> destroyed = Destroyed.get_future();
    QMetaObject::invokeMethod(Application, &QCoreApplication::quit, Qt::QueuedConnection);
    // An engine call stuck on the loop must not hold the end of the process for ever.
    if (destroyed.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      Log("print kit", "the print kit's Qt application did not end within 5 s; the process ends without it");
  }

  QGuiApplication* Application = nullptr;
  std::thread::id LoopThread;
  std::promise<void> Destroyed;
};

TOwnApplication OwnApplication;

std::once_flag ApplicationChecked;

// Each engine links its own copy of this kit, so a flag of ours is one per library, not one
// per process; and QCoreApplication::instance() is set early in the application's
// construction, so seeing it is no sign that another copy's application is ready. The
// process-wide decision is a name in the abstract socket namespace (per process, gone with
// it, no file): the first copy to bind it takes the host's application or starts its own,
// then listens on it; the others wait until they can connect, and use the application that
// is ready by then.
class TProcessWideClaim {
 public:
  TProcessWideClaim() {
    Address.sun_family = AF_UNIX;
    const std::string name = "TallyReportSrv-printkit-qt-" + std::to_string(::getpid());
    name.copy(Address.sun_path + 1, sizeof Address.sun_path - 2);  // sun_path[0] = 0: abstract
    Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  }

  // Whether this copy won the claim (then it must call Ready once its application runs).
  bool Take() {
    Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) return true;  // no sockets at all: nobody else can claim either
    if (::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), Length) == 0) return true;
    ::close(Socket);
    Socket = -1;
    return false;
  }
  void Ready() const {
    if (Socket >= 0) ::listen(Socket, 64);  // kept open until the process ends
  }
  // Waits, up to `limit`, until the winner's application runs.
  bool WaitForWinner(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (probe < 0) return false;
      const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&Address), Length);
      const int error = errno;
      ::close(probe);
      if (result == 0 || error == EAGAIN) return true;  // listening (a full backlog too)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  sockaddr_un Address{};
  socklen_t Length = 0;
  int Socket = -1;
};

void MakeSureOfOneApplicationPerProcess() {
  TProcessWideClaim claim;
  if (claim.Take()) {
    // The host made its application (if it has one) before it loaded any engine.
    if (QCoreApplication::instance() == nullptr) OwnApplication.Start();
    claim.Ready();
  } else if (!claim.WaitForWinner(std::chrono::seconds(10))) {
    Log("print kit", "another engine's Qt application did not start within 10 s");
  }
}

}  // namespace

void EnsureGuiApplication() {
  // A host with Qt (the program, in every form) has made its application before loading
  // any engine: that one is used, and no engine ever starts another.
  std::call_once(ApplicationChecked, MakeSureOfOneApplicationPerProcess);
}

bool CanShowWindows() {
  EnsureGuiApplication();
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

void RunOnGuiThread(const std::function<void()>& work) {
  EnsureGuiApplication();
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {  // the host has ended its application: the process is ending
    Log("print kit", "no Qt application any more; a window was not made");
    return;
  }
  if (QThread::currentThread() == application->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(application, work, Qt::BlockingQueuedConnection);
}

}  // namespace printkit
