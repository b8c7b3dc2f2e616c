// Temporary outputs in flight, removed when SIGINT, SIGTERM or SIGHUP ends the
// process, so that a stopped conversion leaves nothing half written behind.
#pragma once

namespace qohost {

// Installs the handlers (once; later calls do nothing).
void removeTempFilesOnSignals();

// Records a path to remove on a signal; the string must stay alive and
// unchanged until unregisterTempFile. False when every slot is in use.
bool registerTempFile(const char* path);
void unregisterTempFile(const char* path);

}  // namespace qohost
