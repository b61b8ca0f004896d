// The program's form without a display, when its Qt part is at hand: the headless service
// with a Qt application of its own on the main thread, on the offscreen platform. The print
// engines draw with that one application rather than each starting its own.
#pragma once

namespace trs {

class TStopSignalWatcher;

// Runs the headless program on Qt's event loop until a stop signal; returns the exit status.
int RunOffscreenProgram(TStopSignalWatcher& stopSignals);

}  // namespace trs
