// Temporary outputs in flight, removed when SIGINT, SIGTERM, SIGHUP or SIGPIPE
// ends the process, so that a stopped conversion leaves nothing half written
// behind.
#pragma once

#include <functional>

namespace qohost {

// Installs the handlers (once; later calls do nothing).
void removeTempFilesOnSignals();

// Makes a file under path through create (which returns whether it did, and
// may fill in path) and records a copy of path for removal on a signal, as
// one step a signal cannot split: the signal's handler, on whichever thread
// it runs, waits for steps under way, and no step starts once the process is
// ending.
enum class TempFileMade { Yes, CreateFailed, NoSlot, Ending };
TempFileMade createRegisteredTempFile(const char* path, const std::function<bool()>& create);
// Draws a progress bar's update as a step a signal cannot split, skipped
// once the process is ending, and notes whether a bar is left on standard
// error's line: the handler clears that line, so that the shell's prompt does
// not follow a stopped batch's bar, and no worker draws it again after.
void drawBar(const std::function<void()>& draw, bool leftShown);
// Forgets path (once it is renamed or removed), as a step of the same kind.
void unregisterTempFile(const char* path);

}  // namespace qohost
