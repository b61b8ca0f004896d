// The program's form on a machine without a display.
#pragma once

namespace trs {

class THeadlessDesktop;
class TStopSignalWatcher;

// Runs until a stop signal on `desktop`'s event loop; returns the exit status.
int RunHeadlessProgram(TStopSignalWatcher& stopSignals, THeadlessDesktop& desktop);
// The same on a plain work queue, for a program without Qt (no desktop module beside it).
int RunHeadlessProgram(TStopSignalWatcher& stopSignals);

}  // namespace trs
