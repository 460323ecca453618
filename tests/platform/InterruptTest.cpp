#include "platform/Interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

// Each case runs in a child process of its own: signal dispositions and the
// stop flag belong to the whole process.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sets the disposition a program would start with, and lets the signal
// through (the test program may start with some blocked).
void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

bool IsIgnored(int signal) {
  struct sigaction current = {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// 0 when a stop signal the process started with ignored is still ignored
// once stop requests are caught: raising it neither sets the flag nor ends
// the process.
int IgnoredSignalStaysIgnored(int signal) {
  SetDisposition(signal, SIG_IGN);
  Platform::CatchStopRequests();
  raise(signal);
  raise(signal);
  if (!IsIgnored(signal)) return 1;
  return Platform::StopRequested() ? 2 : 0;
}

// 0 when a signal the process started with at its default sets the flag,
// and one more after the flag was cleared counts as a first request again.
int CaughtSignalSetsTheFlag(int signal) {
  SetDisposition(signal, SIG_DFL);
  Platform::CatchStopRequests();
  raise(signal);
  if (!Platform::StopRequested()) return 1;
  Platform::SetStopRequested(false);
  raise(signal);
  return Platform::StopRequested() ? 0 : 2;
}

// Raises first, then second, both caught: ends by second's default action
// when it ends the process; 0 when the second was held like the first and
// the flag is still set, 1 when the flag was lost.
int SecondSignal(int first, int second) {
  SetDisposition(first, SIG_DFL);
  SetDisposition(second, SIG_DFL);
  Platform::CatchStopRequests();
  raise(first);
  raise(second);
  raise(second);
  return Platform::StopRequested() ? 0 : 1;
}

// A second Ctrl-C or SIGTERM ends the process at once; a hang-up never
// does, even repeated: a closed terminal sends the foreground program two
// (the shell's and the kernel's), which ask for one orderly stop.
struct SecondRequest {
  int first, second;
  bool ends;
};
constexpr SecondRequest kSecondRequests[] = {
    {SIGINT, SIGINT, true},   {SIGTERM, SIGTERM, true}, {SIGINT, SIGTERM, true},
    {SIGHUP, SIGINT, true},   {SIGHUP, SIGTERM, true},  {SIGHUP, SIGHUP, false},
    {SIGINT, SIGHUP, false},  {SIGTERM, SIGHUP, false},
};

// 0 when writing to a pipe whose reader has gone fails with EPIPE instead
// of ending the process.
int AClosedPipeIsAWriteError() {
  SetDisposition(SIGPIPE, SIG_DFL);
  Platform::CatchStopRequests();
  int ends[2];
  if (pipe(ends) != 0) return 1;
  close(ends[0]);
  const char byte = 'x';
  const ssize_t written = write(ends[1], &byte, 1);
  return written == -1 && errno == EPIPE ? 0 : 2;
}

TEST(PlatformInterrupt, AStopSignalIgnoredAtStartStaysIgnored) {
  for (int signal : kStopSignals)
    EXPECT_EXIT(std::_Exit(IgnoredSignalStaysIgnored(signal)), ::testing::ExitedWithCode(0), "") << signal;
}

TEST(PlatformInterrupt, AStopSignalSetsTheFlag) {
  for (int signal : kStopSignals)
    EXPECT_EXIT(std::_Exit(CaughtSignalSetsTheFlag(signal)), ::testing::ExitedWithCode(0), "") << signal;
}

TEST(PlatformInterrupt, ASecondCtrlCOrTerminateEndsTheProcessAHangUpNever) {
  for (const SecondRequest& c : kSecondRequests) {
    if (c.ends)
      EXPECT_EXIT(std::_Exit(SecondSignal(c.first, c.second)), ::testing::KilledBySignal(c.second), "")
          << c.first << " then " << c.second;
    else
      EXPECT_EXIT(std::_Exit(SecondSignal(c.first, c.second)), ::testing::ExitedWithCode(0), "")
          << c.first << " then " << c.second;
  }
}

// 0 when the signals a child must start with at their default hold SIGPIPE
// exactly when the program did not start with it ignored, and no stop
// signal.
int ChildDefaultsFollowTheStart(bool pipeIgnoredAtStart) {
  SetDisposition(SIGPIPE, pipeIgnoredAtStart ? SIG_IGN : SIG_DFL);
  Platform::CatchStopRequests();
  // A second call (a program may ignore closed pipes again) changes nothing.
  Platform::IgnoreClosedPipes();
  sigset_t defaults;
  Platform::GetChildDefaultSignals(&defaults);
  if (sigismember(&defaults, SIGPIPE) == pipeIgnoredAtStart) return 1;
  for (int signal : kStopSignals)
    if (sigismember(&defaults, signal)) return 2;
  return 0;
}

TEST(PlatformInterrupt, ChildrenGetSigpipeAtItsDefaultUnlessIgnoredAtStart) {
  for (bool ignored : {false, true})
    EXPECT_EXIT(std::_Exit(ChildDefaultsFollowTheStart(ignored)), ::testing::ExitedWithCode(0), "") << ignored;
}

TEST(PlatformInterrupt, AClosedPipeIsAWriteErrorNotTheEnd) {
  EXPECT_EXIT(std::_Exit(AClosedPipeIsAWriteError()), ::testing::ExitedWithCode(0), "");
}

// The flag is set on one thread and seen on another without a lock (a
// data race ThreadSanitizer reports, were it a plain variable).
TEST(PlatformInterruptThreads, TheFlagSetOnOneThreadIsSeenOnAnother) {
  Platform::SetStopRequested(false);
  std::atomic<bool> seen{false};
  std::thread watcher([&seen] {
    while (!Platform::StopRequested()) std::this_thread::yield();
    seen = true;
  });
  std::thread setter([] { Platform::SetStopRequested(true); });
  setter.join();
  watcher.join();
  EXPECT_TRUE(seen);
  Platform::SetStopRequested(false);
}

}  // namespace
