// The tools' standard output when its reader goes away: with SIGPIPE
// ignored (Platform::CatchStopRequests or IgnoreClosedPipes), writing to a
// closed pipe (`mrvarchive list BIG.mrv | head -1`) or a full disk fails
// instead of killing the program. The failure ends the run in order, as a
// stop request does, so the per-run folder goes, and the exit code says
// the output is not whole.
#pragma once

namespace MrvTools {

/// False once a write to standard output failed; the first failure also
/// requests a stop (Platform::SetStopRequested), so loops that read the
/// stop flag end the run as on Ctrl-C. Cheap: it only reads the stream's
/// error flag; call it after writing. Any thread.
bool OutputWritten();
/// Flushes standard output, then OutputWritten. Any thread.
bool FlushOutput();
/// The exit code of a run that ends with result: result when standard
/// output took everything or result is a failure already (its own line
/// said so); else 1, after "PROGRAM: standard output could not be written:
/// REASON" on standard error. Main thread, at the end.
int EndOutput(const char* program, int result);

}  // namespace MrvTools
