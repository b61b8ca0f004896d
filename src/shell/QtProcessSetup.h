// What the process needs before its one Qt application is made (the tray program's or the
// headless program's offscreen one).
#pragma once

namespace trs {

// Routes Qt's own messages (its platform plugins, QStandardPaths, ...) into the program's
// log, one line each with the time and the program's name like every other line, instead of
// Qt's raw lines on standard error. Gives Qt a runtime directory of the user's own when the
// session names none (a service started outside a login session): Qt would otherwise warn
// and choose one itself.
void PrepareProcessForQt();

}  // namespace trs
