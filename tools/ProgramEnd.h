// How a program ends when what it needs cannot be had, or when it does not
// end after a stop: memory or a thread that could not be had ends the run
// with one line ("PROGRAM: out of memory", "PROGRAM: cannot start: no
// thread (REASON)") and exit 1, never an abort; and a stop request
// (SIGINT, SIGTERM, SIGHUP) that a stuck part of the program (a drawing
// driver that waits for threads it could not start) keeps from its end
// still ends the process once that end has stood still for
// kStopDeadlineSeconds; so does the end a program comes to by itself.
#pragma once

#include <exception>
#include <string>

namespace MrvTools {

/// How long the end of a run may stand still (its threads doing next to
/// no work: a wait that cannot be cut) before the process is ended.
inline constexpr int kStopDeadlineSeconds = 10;
/// The processor time the program's threads must use within the deadline
/// for its end to count as moving: a hundredth of what one core gives in
/// that time would be 100 ms, so an end that gets any fair share of a busy
/// core moves, and one whose threads only wait does not. An end that gets
/// less (a machine so busy, or a priority so low, that a thread ready to
/// run seldom gets a processor) is not still either, nor is one that reads
/// from the disk.
inline constexpr long long kStopWorkNs = 50'000'000;

/// The words for what an exception tells of: "out of memory" for
/// std::bad_alloc, "cannot start: no thread (REASON)" for std::system_error
/// (what making a thread throws); empty for anything else. Any thread.
std::string ResourceFailureText(const std::exception_ptr& failure);

/// Prints "PROGRAM: TEXT" for an exception ResourceFailureText knows and
/// answers 1, the rest of the end then under the deadline
/// (EndUnderDeadline(true)); rethrows any other. Call from a catch (...)
/// block.
int EndForResourceFailure(const char* program);

/// Makes an exception that no one caught, on any thread, and that
/// ResourceFailureText knows end the process with "PROGRAM: TEXT" and exit
/// 1 instead of an abort (what is left behind stays, as after a kill;
/// files written whole are whole or as they were); any other goes on to
/// the default end (an abort). Main thread, once, at start.
void EndOnResourceFailure(const char* program);

/// For a program that catches stop requests (Platform::CatchStopRequests)
/// and holds a drawing device: starts a small thread that watches the end
/// of the run once it began (a stop request, or EndUnderDeadline). An end
/// that goes on working is never cut, however long a busy machine makes
/// it; one that stands still for `seconds` (less than kStopWorkNs of work
/// in that time, no read from the disk, and no thread seen ready to run
/// most times the watch looks in its last second: a drawing driver stuck
/// in a wait for threads it
/// could not start; a time the process is held from outside, stopped or
/// suspended, does not count) is: the per-run folders go (Platform::RemoveRunFolders), then
/// after a stop request the process prints "PROGRAM: stopped; the run did
/// not end within N s", after EndUnderDeadline(false) "PROGRAM: the run
/// did not end within N s", after EndUnderDeadline(true) nothing more, and
/// ends with exit 1. False, after "PROGRAM: cannot start: no thread
/// (REASON)", when that thread cannot be made: the program then ends with
/// exit 1. Main thread, once, after EndOnResourceFailure.
bool WatchStopDeadline(int seconds = kStopDeadlineSeconds);

/// The program ends by itself from here on (the end of its input,
/// ":quit", or a failure; true when it has printed that failure's line):
/// its end is watched as a stopped run's is, so no wait on a stuck driver
/// outlasts the deadline. Later calls may only add that the failure was
/// said. Any thread.
void EndUnderDeadline(bool failureSaid);

/// Puts the end of a run under the deadline (EndUnderDeadline(false)) when
/// an exception leaves the scope it guards: the unwinding that follows a
/// resource failure may wait for a stuck driver. Declared after what waits
/// as it goes (a host's engine thread), so that it goes first.
class EndUnderDeadlineOnThrow {
public:
  EndUnderDeadlineOnThrow() = default;
  EndUnderDeadlineOnThrow(const EndUnderDeadlineOnThrow&) = delete;
  EndUnderDeadlineOnThrow& operator=(const EndUnderDeadlineOnThrow&) = delete;
  ~EndUnderDeadlineOnThrow() {
    if (std::uncaught_exceptions() > mUncaught) EndUnderDeadline(false);
  }

private:
  int mUncaught = std::uncaught_exceptions();
};

}  // namespace MrvTools
