// The headless program on the offscreen Qt platform: a headless desktop (message boxes to
// the log, no windows) whose main thread runs Qt's event loop, so that work the engines post
// to the application (QMetaObject::invokeMethod on qApp) and the program's own posted work
// share one loop.
#include "shell/OffscreenProgram.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include "desktop/HeadlessDesktop.h"
#include "platform/Mutex.h"
#include "shell/HeadlessProgram.h"
#include "shell/QtProcessSetup.h"

namespace trs {

namespace {

class TOffscreenDesktop final : public THeadlessDesktop {
 public:
  void RunEventLoop() override TRS_EXCLUDES(LoopLock) {
    {
      TLockGuard guard(LoopLock);
      Running = true;
    }
    QCoreApplication::exec();
    TLockGuard guard(LoopLock);
    Running = false;
    Ended = true;
    // Nothing runs posted work any more: destroying it unrun frees whoever waits for it
    // (a request waiting for the main thread, an engine's blocking call on the application).
    QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
  }

  // A quit posted before the loop starts is taken by the loop as its first event.
  void Quit() override {
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }

  void PostToMainThread(std::function<void()> work) override TRS_EXCLUDES(LoopLock) {
    // Posted under the lock, so nothing arrives after the loop's end has dropped the rest.
    TLockGuard guard(LoopLock);
    if (Ended) return;  // `work` is destroyed here, unrun
    QMetaObject::invokeMethod(qApp, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
  }

  void RunOnMainThread(const std::function<void()>& work) override {
    bool runHere;
    {
      TLockGuard guard(LoopLock);
      // Without a running loop there is no main thread to wait for.
      runHere = !Running || QThread::currentThread() == qApp->thread();
    }
    if (runHere || !PostAndWait(*this, work)) work();
  }

  bool IsMainThread() override TRS_EXCLUDES(LoopLock) {
    TLockGuard guard(LoopLock);
    return Running && QThread::currentThread() == qApp->thread();
  }

 private:
  TMutex LoopLock;
  bool Running TRS_GUARDED_BY(LoopLock) = false;
  bool Ended TRS_GUARDED_BY(LoopLock) = false;
};

}  // namespace

int RunOffscreenProgram(TStopSignalWatcher& stopSignals) {
  // The offscreen platform needs no display and draws fonts as on screen (PDF output).
  static int argc = 3;
  static char name[] = "TallyReportSrv";
  static char option[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  PrepareProcessForQt();
  QGuiApplication application(argc, argv);
  TOffscreenDesktop desktop;
  return RunHeadlessProgram(stopSignals, desktop);
}

}  // namespace trs
