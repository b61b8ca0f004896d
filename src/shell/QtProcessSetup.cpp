// Qt's messages into the program's log, and a runtime directory for Qt where none is set.
#include "shell/QtProcessSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "desktop/LogLine.h"

namespace trs {

namespace {

const char* KindOf(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
  }
  return "message";
}

// "Qt warning: ..." or, for a message of a named category, "Qt warning (qt.qpa.xcb): ...".
void LogQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::string line = std::string("Qt ") + KindOf(type);
  if (context.category != nullptr && std::string(context.category) != "default")
    line += std::string(" (") + context.category + ")";
  LogLine(line + ": " + message.toStdString());
  // A fatal message ends the process after the handler, as Qt's own handler would.
}

// The runtime directory Qt would otherwise pick with a warning: one per user under the
// temporary directory, private to the user. An existing one is used only when it is ours and
// private; else Qt is left to choose (and to say why).
void SetRuntimeDirectory() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set != nullptr && *set != 0) return;
  const char* temp = std::getenv("TMPDIR");
  const std::string directory = std::string(temp != nullptr && *temp != 0 ? temp : "/tmp") +
                                "/TallyReportSrv-runtime-" + std::to_string(::getuid());
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat info;
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return;
  if ((info.st_mode & 0777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) return;
  ::setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
}

}  // namespace

void PrepareProcessForQt() {
  qInstallMessageHandler(LogQtMessage);
  SetRuntimeDirectory();
}

}  // namespace trs
