// Platform layer: the user's request to stop a console program.
//
// Stands in for a console control handler: SIGINT, SIGTERM and SIGHUP (a
// closed terminal) only set a flag that the program reads at its next step,
// so it can stop in order (undo its work, remove its per-run folder)
// instead of dying in the middle of it. Interrupted system calls resume.
// A second Ctrl-C (SIGINT) or SIGTERM while the first request is pending
// ends the process at once, by the signal's own default action (what it
// leaves behind stays, as after a kill). A SIGHUP never does: a closed
// terminal sends its foreground program two (the shell passes its own on,
// and the kernel sends one once the shell has gone), and together they are
// one request. A signal the program was started with ignored (nohup, a
// script's background job) stays ignored: whoever started it asked for that.
// Programs started from here (GetChildDefaultSignals) get SIGPIPE back at
// its default unless it was ignored at the start as well.
// Dependencies: POSIX signals.
#pragma once

#include <signal.h>

namespace Platform {

/// Makes SIGINT, SIGTERM and SIGHUP set the stop flag instead of ending
/// the process, except those that were ignored when the program started,
/// which stay ignored; a SIGINT or SIGTERM that arrives while the flag is
/// set ends the process as that signal does by default, a SIGHUP then
/// changes nothing. Also ignores SIGPIPE, as IgnoreClosedPipes does. Main
/// thread, once at start.
void CatchStopRequests();
/// Ignores SIGPIPE: writing to a pipe or socket whose reader has gone then
/// fails with EPIPE, for the program to handle, instead of ending it. The
/// first call notes whether SIGPIPE was ignored already (see
/// GetChildDefaultSignals). Main thread, at start.
void IgnoreClosedPipes();
/// Fills out with the signals a child program must start with at their
/// default action (POSIX_SPAWN_SETSIGDEF): SIGPIPE, unless this program
/// was started with it ignored. The stop signals need no entry: the ones
/// caught here go back to their default at exec, and the ones ignored at
/// the start stay ignored for the child as for this program. Any thread.
void GetChildDefaultSignals(sigset_t* out);
/// True once a stop was requested (or SetStopRequested(true) was called). Any thread.
bool StopRequested();
/// Sets (true) or clears the flag, as a signal would; once cleared, the
/// next signal counts as a first request again. Any thread.
void SetStopRequested(bool requested);

}  // namespace Platform
