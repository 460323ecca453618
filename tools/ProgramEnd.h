// How a program ends when what it needs cannot be had, or when it does not
// end after a stop: memory or a thread that could not be had ends the run
// with one line ("PROGRAM: out of memory", "PROGRAM: cannot start: no
// thread (REASON)") and exit 1, never an abort; and a stop request
// (SIGINT, SIGTERM, SIGHUP) that a stuck part of the program (a drawing
// driver that waits for threads it could not start) keeps from its end
// still ends the process within kStopDeadlineSeconds.
#pragma once

#include <exception>
#include <string>

namespace MrvTools {

/// How long a program may take to end after a stop request.
inline constexpr int kStopDeadlineSeconds = 10;

/// The words for what an exception tells of: "out of memory" for
/// std::bad_alloc, "cannot start: no thread (REASON)" for std::system_error
/// (what making a thread throws); empty for anything else. Any thread.
std::string ResourceFailureText(const std::exception_ptr& failure);

/// Prints "PROGRAM: TEXT" for an exception ResourceFailureText knows and
/// answers 1; rethrows any other. Call from a catch (...) block.
int EndForResourceFailure(const char* program);

/// Makes an exception that no one caught, on any thread, and that
/// ResourceFailureText knows end the process with "PROGRAM: TEXT" and exit
/// 1 instead of an abort (what is left behind stays, as after a kill;
/// files written whole are whole or as they were); any other goes on to
/// the default end (an abort). Main thread, once, at start.
void EndOnResourceFailure(const char* program);

/// For a program that catches stop requests (Platform::CatchStopRequests)
/// and holds a drawing device: starts a small thread that, once a stop is
/// requested, gives the program kStopDeadlineSeconds to end; past that it
/// prints "PROGRAM: stopped; the run did not end within N s" and ends the
/// process with exit 1. False, after "PROGRAM: cannot start: no thread
/// (REASON)", when that thread cannot be made: the program then ends with
/// exit 1. Main thread, once, after EndOnResourceFailure.
bool WatchStopDeadline();

}  // namespace MrvTools
