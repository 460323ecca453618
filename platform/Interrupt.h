// Platform layer: the user's request to stop a console program.
//
// Stands in for a console control handler: SIGINT, SIGTERM and SIGHUP (a
// closed terminal) only set a flag that the program reads at its next step,
// so it can stop in order (undo its work, remove its per-run folder)
// instead of dying in the middle of it. Interrupted system calls resume.
// Dependencies: POSIX signals.
#pragma once

namespace Platform {

/// Makes SIGINT, SIGTERM and SIGHUP set the stop flag instead of ending
/// the process. Main thread, once at start.
void CatchStopRequests();
/// True once a stop was requested (or SetStopRequested(true) was called). Any thread.
bool StopRequested();
/// Sets (true) or clears the flag, as a signal would. Any thread.
void SetStopRequested(bool requested);

}  // namespace Platform
