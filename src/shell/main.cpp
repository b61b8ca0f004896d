// Program entry: the tray program on a desktop, the headless service without a display.
// Both live in the desktop module beside the program, which holds the program's Qt part;
// without it the program still serves, headless and without Qt.
#include <cstdlib>
#include <optional>

#include "desktop/DesktopUtils.h"
#include "desktop/LogLine.h"
#include "platform/DynamicLibrary.h"
#include "platform/Exceptions.h"
#include "platform/ProcessControl.h"
#include "platform/ProgramFile.h"
#include "platform/Text.h"
#include "shell/DesktopModuleEntry.h"
#include "shell/HeadlessProgram.h"
#include "shell/ProgramStart.h"

namespace {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

// The desktop module's entries; both null (said once in the log) when it cannot be loaded.
struct TDesktopModule {
  trs::TRunTrayProgram* RunTray = nullptr;
  trs::TRunOffscreenProgram* RunOffscreen = nullptr;
};

TDesktopModule LoadDesktopModule() {
  const std::string path = trs::ProgramDirectory() + trs::DesktopModuleName;
  try {
    trs::TDynamicLibrary module = trs::TDynamicLibrary::Load(path);
    TDesktopModule entries{module.Entry<trs::TRunTrayProgram>(trs::DesktopModuleEntryName),
                           module.Entry<trs::TRunOffscreenProgram>(trs::OffscreenProgramEntryName)};
    if (entries.RunTray == nullptr || entries.RunOffscreen == nullptr)
      throw trs::Exception(path + " lacks the tray or the offscreen program");
    module.KeepLoaded();  // the toolkit's objects live until the process ends
    return entries;
  } catch (const trs::Exception& error) {
    // The service matters more than the icon: serve on without the tray. The print engines
    // then start a Qt application of their own.
    trs::LogLine(std::string("the desktop module ") + trs::DesktopModuleName +
                 " beside the program cannot be loaded, so there is no tray icon; serving "
                 "without a desktop: " + error.what());
    return {};
  }
}

}  // namespace

int main(int argc, char** argv) {
  trs::TStopSignalWatcher stopSignals;  // before any thread exists
  trs::InitNarrowCodePage();
  trs::SetApplicationTitle(trs::ApplicationTitleText);
  // Qt is the program's, one per process, made on this thread in every form: the engines
  // draw with it and never start their own while it exists.
  const TDesktopModule desktop = LoadDesktopModule();
  if (DisplayNamed() && desktop.RunTray != nullptr) {
    // Only a desktop that cannot start falls back to the service alone; once the tray
    // program runs, its end is the program's end.
    const int status = desktop.RunTray(argc, argv, &stopSignals);
    if (status != trs::DesktopUnavailable) return status;
  }
  if (desktop.RunOffscreen != nullptr) return desktop.RunOffscreen(&stopSignals);
  return trs::RunHeadlessProgram(stopSignals);
}
