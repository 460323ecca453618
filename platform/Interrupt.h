// Platform layer: the user's request to stop a console program.
//
// Stands in for a console control handler: SIGINT, SIGTERM and SIGHUP (a
// closed terminal) only set a flag that the program reads at its next step,
// so it can stop in order (undo its work, remove its per-run folder)
// instead of dying in the middle of it. Interrupted system calls resume.
// A second request while the first is pending ends the process at once, by
// the signal's own default action (what it leaves behind stays, as after a
// kill). A signal the program was started with ignored (nohup, a script's
// background job) stays ignored: whoever started it asked for that.
// Dependencies: POSIX signals.
#pragma once

namespace Platform {

/// Makes SIGINT, SIGTERM and SIGHUP set the stop flag instead of ending
/// the process, except those that were ignored when the program started,
/// which stay ignored; a signal that arrives while the flag is set ends the
/// process as that signal does by default. Also ignores SIGPIPE, as
/// IgnoreClosedPipes does. Main thread, once at start.
void CatchStopRequests();
/// Ignores SIGPIPE: writing to a pipe or socket whose reader has gone then
/// fails with EPIPE, for the program to handle, instead of ending it.
/// Main thread, at start.
void IgnoreClosedPipes();
/// True once a stop was requested (or SetStopRequested(true) was called). Any thread.
bool StopRequested();
/// Sets (true) or clears the flag, as a signal would; once cleared, the
/// next signal counts as a first request again. Any thread.
void SetStopRequested(bool requested);

}  // namespace Platform
